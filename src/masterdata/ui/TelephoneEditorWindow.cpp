/*
 * Builds one input line per telephone kind of a customer and stores the texts as that customer's
 * entries. The kinds, the caption, the customer number and the database work come from m_entries;
 * open() has to succeed first, as it creates the inputs that save() reads back. F3 and the save
 * button leave after a successful save, Esc and the exit button go through exit(), and both ways
 * end in leave(), which emits closed() once. m_changed, set by typing, decides whether exit() asks
 * first.
 */
#include "TelephoneEditorWindow.h"

#include "Messages.h"
#include "Session.h"
#include "TextRules.h"
#include "Texts.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QToolBar>
#include <QVBoxLayout>

namespace pondra {

TelephoneEditorWindow::TelephoneEditorWindow(DatabaseFiles& files, const QString& user, QWidget* parent)
    : QWidget(parent), m_entries(files), m_user(user)
{
    // The close() in leave() also ends the object: Qt deletes it afterwards, so nobody may keep a
    // pointer to it past closed().
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* toolBar = new QToolBar(this);
    QAction* exitAction = toolBar->addAction(tx(1341), this, &TelephoneEditorWindow::exit);
    exitAction->setObjectName(QStringLiteral("exit"));
    exitAction->setToolTip(tx(1128));
    QAction* saveAction = toolBar->addAction(tx(1342), this, [this] {
        if (save())
            leave();
    });
    saveAction->setObjectName(QStringLiteral("save"));
    saveAction->setToolTip(tx(1129));
    layout->addWidget(toolBar);
    m_area = new QWidget(this);
    layout->addWidget(m_area, 1);
}

// Meant to run once per window, since each successful call appends its inputs to m_inputs.
bool TelephoneEditorWindow::open(int mode, const QString& request)
{
    const db::Error e = m_entries.open(mode, request);
    if (e) {
        showNotice(e.description, MsgIcon::Critical);
        return false;
    }
    setWindowTitle(m_entries.caption());
    // Rows are 400 twips apart: 3 kinds sit at 1000, 1400 and 1800, top ends at 2200 and the area
    // becomes at least 2600 twips high.
    int top = 1000;
    QWidget* previous = nullptr;
    for (const TelephoneKind& kind : m_entries.kinds()) {
        auto* label = new QLabel(kind.label(), m_area);
        label->setGeometry(twipsToPixels(100), twipsToPixels(top), twipsToPixels(2450), twipsToPixels(300));
        auto* input = new QLineEdit(m_area);
        input->setGeometry(twipsToPixels(2650), twipsToPixels(top), twipsToPixels(4000), twipsToPixels(300));
        input->installEventFilter(this);
        connect(input, &QLineEdit::textEdited, this, [this] { m_changed = true; });
        if (previous)
            QWidget::setTabOrder(previous, input);
        previous = input;
        m_inputs.append(input);
        top += 400;
    }
    m_area->setMinimumHeight(twipsToPixels(top + 400));
    return true;
}

bool TelephoneEditorWindow::save()
{
    QStringList texts;
    // Text i belongs to kind i because open() appended the inputs in the order of kinds(); empty
    // inputs are passed too, so the positions hold.
    for (QLineEdit* input : m_inputs)
        texts.append(input->text());
    const db::Error e = m_entries.save(texts, m_user);
    if (e) {
        showMessage({tx(4906), e.description, MsgIcon::Critical, MsgButtons::Ok});
        return false;
    }
    m_changed = false;
    emit saved(m_entries.customer());
    return true;
}

void TelephoneEditorWindow::exit()
{
    // Yes stores, and a failed save keeps the window open. No and an unedited window both take the
    // else branch, which emits saved() because save() did not.
    if (m_changed && showMessage({tx(1001), tx(1004), MsgIcon::Question, MsgButtons::YesNo}) == MsgAnswer::Yes) {
        if (!save())
            return;
    } else {
        emit saved(m_entries.customer()); // the tab is refreshed either way
    }
    leave();
}

// In the main window the editor sits in a sub-window of its own, which goes
// with it (as the record editor's does); the navigator then comes forward.
void TelephoneEditorWindow::leave()
{
    if (m_leaving)
        return;
    // Set before anything closes, so a nested call returns at once.
    m_leaving = true;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    close(); // deleted later: the signal below is still safe
    emit closed();
}

void TelephoneEditorWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F3 && !(event->modifiers() & Qt::ShiftModifier)) {
        if (save())
            leave();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        exit();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TelephoneEditorWindow::eventFilter(QObject* watched, QEvent* event)
{
    auto* input = qobject_cast<QLineEdit*>(watched);
    if (input && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
    } else if (input && event->type() == QEvent::FocusIn) {
        // The low byte is red, then green, then blue: 0x00C0FFFF gives #ffffc0.
        const qint32 c = Session::instance().config.bgColor;
        input->setStyleSheet(QStringLiteral("background-color: %1;")
                                 .arg(QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff).name()));
    } else if (input && event->type() == QEvent::FocusOut) {
        input->setStyleSheet(QString());
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace pondra
