#pragma once

#include "DatabaseFiles.h"
#include "ListModel.h"
#include "SelectionRules.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QTableView;
class QTimer;
class QToolBar;
class QAction;
class QKeyEvent;

namespace pondra {

// The modal selection dialog: a list of one master-data table, filtered by
// what the user types; a double-click, Enter or "copy" hands the row back,
// Esc or "back" hands back nothing, "new" asks the caller for a new record.
class SelectionDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SelectionDialog(QWidget* parent = nullptr, DatabaseFiles& files = DatabaseFiles::instance());

    // Opens the dialog modally. The answer comes back in *request, the caller
    // context is changed as the dialog's rules say.
    static void select(QWidget* parent, QString* request, QString* callerContext,
                       DatabaseFiles& files = DatabaseFiles::instance());

    // Before showing: the request text and the caller context.
    void setRequest(const QString& request, const QString& callerContext);
    QString answer() const { return m_rules.answer(); }
    QString callerContext() const { return m_rules.callerContext(); }

    // Loads the initial list (also 100 ms after showing).
    void loadList();
    // Runs the search with the search box's text at once.
    void runSearch();
    // Tests shorten the pause after typing.
    void setSearchDelay(int ms);

    SelectionRules& rules() { return m_rules; }
    ListModel* model() const { return m_model; }
    QTableView* view() const { return m_view; }
    QLineEdit* searchBox() const { return m_search; }
    QAction* backAction() const { return m_back; }
    QAction* copyAction() const { return m_copy; }
    QAction* newAction() const { return m_new; }

public slots:
    void reject() override; // Esc: "back"

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void bind(const ListQuery& query);
    void selectFirstRow();
    void takeOverCurrent();
    void sortByColumn(int column);
    static bool movesInList(int key);
    void moveInList(const QKeyEvent* key);

    SelectionRules m_rules;
    DatabaseFiles& m_files;
    ListModel* m_model;
    QToolBar* m_toolBar;
    QAction* m_back;
    QAction* m_copy;
    QAction* m_new;
    QLabel* m_searchLabel;
    QLineEdit* m_search;
    QTableView* m_view;
    QTimer* m_searchTimer;
    bool m_loadPending = false;
};

} // namespace pondra
