#pragma once

#include "Evaluation.h"

#include <QPointer>
#include <QWidget>

class QAction;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSpinBox;
class QToolBar;
class QToolButton;

namespace pondra {

class DatabaseFiles;
class SpreadsheetSetupFrame;

// The evaluation window: the selection controls of one evaluation key, and
// the toolbar that fills the temporary database and hands it to the report
// print engine ("preview", "print") or the spreadsheet export ("Excel",
// "excel"), or shows the spreadsheet's column settings ("setup"). "back"
// asks the opener to show the navigator again and closes the window.
class EvaluationWindow : public QWidget
{
    Q_OBJECT

public:
    // request: key;caption;... as the navigator sets it (field 3 on for the registers).
    explicit EvaluationWindow(const QString& request, DatabaseFiles& files, QWidget* parent = nullptr);

    const EvaluationRequest& request() const { return m_request; }
    // The current selection as the controls show it.
    EvaluationSelection selection() const;
    QToolBar* toolBar() const { return m_toolBar; }
    QAction* action(const QString& key) const;

    // The toolbar's operations.
    void preview();
    void print();
    void makeSpreadsheet();
    void setup();
    void back();
    // The picker button: the selection dialog on the key's list.
    void pick();

signals:
    // "back": the opener shows the navigator with REK (registers) or BERICHTE.
    void backRequested(bool registerList);
    void statusMessage(const QString& text);
    // The temporary database was made afresh: lists read from it are gone.
    void temporaryDatabaseReplaced();

private:
    void buildToolBar();
    void buildControls();
    void printReport(bool preview);
    // Runs the evaluation on a fresh temporary database; false when nothing
    // is to be output (messages shown).
    bool getData(int purpose, QString* printRequest);
    void showProgress(int value, int maximum);
    void setToolBarEnabled(bool enabled);
    void finishAction();

    DatabaseFiles& m_files;
    EvaluationRequest m_request;
    EvaluationControls m_controls;
    QToolBar* m_toolBar = nullptr;
    QDateEdit* m_from = nullptr;
    QDateEdit* m_to = nullptr;
    QComboBox* m_choice = nullptr;
    QLineEdit* m_number = nullptr;
    QToolButton* m_picker = nullptr;
    QSpinBox* m_year = nullptr;
    QLabel* m_unavailable = nullptr;
    QProgressBar* m_progress = nullptr;
    QPointer<SpreadsheetSetupFrame> m_setup;
};

} // namespace pondra
