#pragma once

#include "RecordEditor.h"
#include "RecordEditorApi.h"

#include <QElapsedTimer>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QScrollArea;
class QToolBar;
class QAbstractButton;

namespace pondra {

// The record editor window: controls built from the table's field rows,
// placed in a scrolling area; the rules live in RecordEditor.
class RecordEditorWindow : public QWidget
{
    Q_OBJECT

public:
    // The card reader of the card picker (vehicles, weighing cards): reads a
    // card, checks it and writes the id into *cardId ("" when removed).
    // Returns whether *cardId changed. The weighing station installs it.
    using CardPicker = std::function<bool(QWidget* parent, QString* cardId)>;
    static void setCardPicker(CardPicker picker);

    RecordEditorWindow(DatabaseFiles& files, const RecordEditor::Environment& env, QWidget* parent = nullptr);

    // Builds the editor for the request; false when nothing can be edited.
    bool open(const RecordEditorOpen& args);

    RecordEditor& editor() { return m_editor; }
    RecordEditorEvents* events() const { return m_events; }
    QWidget* area() const { return m_area; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QAction* saveAction() const { return m_save; }
    QAction* exitAction() const { return m_exit; }
    QAction* deleteAction() const { return m_delete; }
    // The widgets of item i (control, label, picker button or nullptr).
    QWidget* control(int i) const { return m_controls.value(i); }
    QLabel* label(int i) const { return m_labels.value(i); }
    QAbstractButton* pickerButton(int i) const { return m_buttons.value(i); }
    int controlCount() const { return int(m_controls.size()); }

    // Toolbar commands.
    bool save();
    void exit();
    void deleteRecord();
    void pick(int button);
    // Before the program closes every working window (compaction): a changed
    // record is saved (Ja), dropped (Nein), or keeps the editor open and
    // stops the closing (Abbrechen). True when the editor may close.
    Q_INVOKABLE bool mayClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildToolBar();
    void buildControls();
    QWidget* createControl(int i);
    void showValue(int i);
    void pullValue(int i);
    void pullAll();
    void applyLock(int i);
    void onEdited(int i);
    bool typeAhead(int i, QKeyEvent* event);
    void highlight(QWidget* w, bool on);
    QString selectOn(const QString& list, const QString& title, const QString& context);
    void goBack();

    RecordEditor m_editor;
    DatabaseFiles& m_files;
    RecordEditorEvents* m_events;
    RecordEditorOpen m_args;
    QToolBar* m_toolBar = nullptr;
    QAction* m_exit = nullptr;
    QAction* m_save = nullptr;
    QAction* m_delete = nullptr;
    QAction* m_help = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_area = nullptr;
    QList<QWidget*> m_controls;
    QList<QLabel*> m_labels;
    QList<QAbstractButton*> m_buttons;
    bool m_loading = false;
    bool m_closing = false;
    ComboTypeAhead m_typeAhead;
    QElapsedTimer m_clock;
};

// Receives the weighing window's requests for a new record (openRecordEditorFor).
class RecordEditorRelay : public QObject
{
    Q_OBJECT

public:
    RecordEditorRelay(QObject* source, QWidget* editorParent, DatabaseFiles& files, RecordEditorHandBack handBack);

public slots:
    void onRequested(const QString& table, int titleText, int slot, const QString& preset);

private:
    QWidget* m_editorParent;
    DatabaseFiles& m_files;
    RecordEditorHandBack m_handBack;
};

} // namespace pondra
