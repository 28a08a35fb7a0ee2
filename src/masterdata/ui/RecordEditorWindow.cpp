/*
 * Shows one master record as a form of generated controls and lets the user save, delete or leave
 * it. RecordEditor holds the values and rules; the window copies values into widgets with
 * showValue and back with pullValue. An item has the same index in the editor, m_controls,
 * m_labels and m_buttons. open has to succeed before the window is shown, as it builds those
 * controls. Edits arrive through onEdited, and save, exit and mayClose pull every control again
 * first. Results leave through the events object, which the free functions at the end return or
 * connect.
 */
#include "RecordEditorWindow.h"

#include "FieldTypes.h"

#include "HelpTopics.h"

#include "Platform.h"

#include "MainWindow.h"
#include "Messages.h"
#include "SelectionDialog.h"
#include "Session.h"
#include "TextRules.h"
#include "Texts.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <QStyle>
#include <QTextEdit>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace pondra {

namespace {

// One picker serves all editor windows. As a function-local static it is created on first use and
// stays empty until setCardPicker fills it, so pick tests it before the call.
RecordEditorWindow::CardPicker& cardPicker()
{
    static RecordEditorWindow::CardPicker picker;
    return picker;
}

// The password field never shows the stored form: a fixed mask stands for it.
const QString PasswordMask = QStringLiteral("********");

int px(int twips)
{
    return twipsToPixels(twips);
}

// Converts position and size, not the edges: QRect::right() is left + width - 1, so scaling
// right() and bottom() would shift the box's far sides.
QRect pxRect(const QRect& twips)
{
    return {px(twips.left()), px(twips.top()), px(twips.width()), px(twips.height())};
}

// The lowest byte is red and the third is blue, the reverse of the usual RRGGBB: 0x0000FF gives
// QColor(255, 0, 0), which is red. Bits above the third byte are dropped.
QColor vbColor(qint32 bgr)
{
    return QColor(bgr & 0xff, (bgr >> 8) & 0xff, (bgr >> 16) & 0xff);
}

} // namespace

// Takes effect for windows already open too, since pick looks the picker up at each click.
void RecordEditorWindow::setCardPicker(CardPicker picker)
{
    cardPicker() = std::move(picker);
}

// Only the frame is set up here; the controls need a record and come with open. buildToolBar has
// to run before the tool bar goes into the layout, because it creates m_toolBar. The window
// deletes itself on closing, so a pointer to it must not be used after that.
RecordEditorWindow::RecordEditorWindow(DatabaseFiles& files, const RecordEditor::Environment& env, QWidget* parent)
    : QWidget(parent), m_editor(files, env), m_files(files), m_events(new RecordEditorEvents(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    buildToolBar();
    layout->addWidget(m_toolBar);
    m_scroll = new QScrollArea(this);
    // The area keeps the size buildControls gives it, so a form larger than the window scrolls
    // instead of being squeezed.
    m_scroll->setWidgetResizable(false);
    m_area = new QWidget;
    m_scroll->setWidget(m_area);
    layout->addWidget(m_scroll);
    m_clock.start();
}

void RecordEditorWindow::buildToolBar()
{
    m_toolBar = new QToolBar(this);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_exit = m_toolBar->addAction(tx(1341), this, &RecordEditorWindow::exit);
    m_exit->setObjectName(QStringLiteral("editorExit"));
    m_exit->setToolTip(tx(1128));
    m_save = m_toolBar->addAction(tx(1342), this, [this] { save(); });
    m_save->setObjectName(QStringLiteral("editorSave"));
    m_save->setToolTip(tx(1129));
    m_delete = m_toolBar->addAction(tx(1014), this, &RecordEditorWindow::deleteRecord);
    m_delete->setObjectName(QStringLiteral("editorDelete"));
    m_delete->setToolTip(tx(5308));
    m_help = m_toolBar->addAction(tx(1069));
    // The records are kept in the navigator: its page explains them.
    connectHelpAction(m_help, this, QStringLiteral("uebersicht"));
}

// Returns false before any control is built when the editor turns the request down. buildControls
// appends to the widget lists without clearing them, so a window is opened once and not reused for
// a second record.
bool RecordEditorWindow::open(const RecordEditorOpen& args)
{
    // Kept for save, which reads the caller's context to fill the hand-back.
    m_args = args;
    if (!m_editor.open(args.mode, args.request))
        return false;
    setWindowTitle(m_editor.caption());
    buildControls();
    m_save->setEnabled(m_editor.canSave());
    m_delete->setEnabled(m_editor.mode() == 0 && m_editor.canSave());
    // Has to follow buildControls, where applyLock sets the state of every button and would undo
    // this. pick tests customerFixed again for button 2.
    if (m_editor.customerFixed()) {
        for (int i = 0; i < m_buttons.size(); ++i) {
            if (m_buttons[i] && m_editor.item(i).row.button == 2)
                m_buttons[i]->setEnabled(false);
        }
    }
    return true;
}

namespace {

// A short field holds its widest value whole: a status "9999", a year "2027"
// (the width from the length leaves no room for the frame at four digits).
int shortFieldWidth(const FieldRow& row, const QFontMetrics& metrics)
{
    // Byte and Integer override the row's length with three and four digits. For other types a
    // length of 5 gives the width of "00000" plus 12 pixels, while 0 or anything above 6 gives 0,
    // which leaves the laid-out width alone.
    int digits = row.length > 0 && row.length <= 6 ? row.length : 0;
    if (row.type == db::FieldType::Byte)
        digits = 3;
    else if (row.type == db::FieldType::Integer)
        digits = 4;
    return digits > 0 ? metrics.horizontalAdvance(QString(digits, u'0')) + 12 : 0;
}

} // namespace

// Turns the editor's layout into widgets in one pass, then chains the tab order and sizes the
// area. Position i of the layout has to match item(i) of the editor, since createControl,
// showValue and applyLock look the item up by index.
void RecordEditorWindow::buildControls()
{
    // Setting a value can fire the same signals as a user's change. While this is set, onEdited
    // ignores them, so building the form does not write values back into the editor.
    m_loading = true;
    const QFontMetrics metrics(font());
    // The layout calculates in twips, so the width goes in converted, counted as at least 800
    // pixels. The callback measures captions in the window's own font with 4 pixels to spare.
    const int inner = pixelsToTwips(qMax(width(), 800));
    const EditorLayout layout = m_editor.layout(inner, [&](const QString& caption) {
        return pixelsToTwips(metrics.horizontalAdvance(caption) + 4);
    });
    QList<QPair<int, QWidget*>> tabs;
    int right = 0;
    for (int i = 0; i < layout.items.size(); ++i) {
        const EditorItem& item = layout.items[i];
        auto* label = new QLabel(tx(item.row.captionNumber()) + u' ', m_area);
        label->setGeometry(pxRect(item.label));
        m_labels.append(label);
        QWidget* control = createControl(i);
        control->setGeometry(pxRect(item.control));
        // Line edits are only ever widened: with a least width of 40 pixels, a laid-out 30 becomes
        // 40 and 60 stays 60.
        if (const int least = shortFieldWidth(item.row, metrics); qobject_cast<QLineEdit*>(control))
            control->resize(qMax(control->width(), least), control->height());
        control->setToolTip(item.row.linkName());
        control->setObjectName(QStringLiteral("field_") + item.row.linkName()); // for scripted checks
        control->setProperty("fieldType", QString::number(item.row.type));
        control->setProperty("fieldPosition", item.position);
        control->setProperty("linkName", item.row.linkName());
        // Appended before showValue and applyLock run, because both read m_controls[i].
        m_controls.append(control);
        QToolButton* button = nullptr;
        if (!item.button.isEmpty()) {
            button = new QToolButton(m_area);
            button->setText(QStringLiteral("..."));
            button->setObjectName(QStringLiteral("pick_") + item.row.linkName());
            button->setGeometry(pxRect(item.button));
            const int tip = leadingInt32(item.row.btext);
            button->setToolTip(tx(tip > 0 ? tip : 1055));
            // Copied for the lambda, as item refers into the local layout, which is gone by the
            // time the button is clicked.
            const int index = item.row.button;
            connect(button, &QToolButton::clicked, this, [this, index] { pick(index); });
            tabs.append({item.buttonTab, button});
        }
        // An item without a picker adds nullptr, which keeps the index in step with m_controls.
        m_buttons.append(button);
        tabs.append({item.controlTab, control});
        showValue(i);
        applyLock(i);
        right = qMax(right, item.control.right());
        right = qMax(right, item.button.right());
    }
    // Tab numbers need not follow the item order, so the pairs are sorted before each widget is
    // chained to its predecessor: 3, 1, 2 is visited as 1, 2, 3.
    std::sort(tabs.begin(), tabs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (int k = 1; k < tabs.size(); ++k)
        QWidget::setTabOrder(tabs[k - 1].second, tabs[k].second);
    // Leaves 400 twips free to the right of the rightmost control or picker button.
    m_area->resize(px(right + 400), px(layout.areaHeight));
    m_area->setStyleSheet(QStringLiteral("*[editorFocus=\"true\"] { background-color: %1; }")
                              .arg(vbColor(Session::instance().config.bgColor).name()));
    m_loading = false;
}

// Creates the widget for the item's kind without a value; showValue fills it later. Change signals
// are connected after the entries are in, and the lambdas carry the index, so an item must keep
// its position as long as the window lives.
QWidget* RecordEditorWindow::createControl(int i)
{
    const EditorItem& item = m_editor.item(i);
    QWidget* w = nullptr;
    switch (item.kind) {
    case ControlKind::Text: {
        auto* edit = new QLineEdit(m_area);
        // Type 20 is the password. It is left out of setMaxLength below because a length under
        // eight would cut the mask, and pullValue would then take the shortened mask for a newly
        // typed password.
        if (item.row.type == 20)
            edit->setEchoMode(QLineEdit::Password);
        // A looked-up text is not bound by the length of the stored code.
        if (item.row.length > 0 && item.row.type != 20 && !isDisplayOnly(item.row.type))
            edit->setMaxLength(item.row.length);
        connect(edit, &QLineEdit::textEdited, this, [this, i] { onEdited(i); });
        w = edit;
        break;
    }
    case ControlKind::Combo: {
        auto* combo = new QComboBox(m_area);
        for (const ComboEntry& entry : m_editor.comboEntries(i))
            combo->addItem(entry.text);
        connect(combo, &QComboBox::currentIndexChanged, this, [this, i] { onEdited(i); });
        w = combo;
        break;
    }
    case ControlKind::Check: {
        auto* check = new QCheckBox(m_area);
        connect(check, &QCheckBox::toggled, this, [this, i] { onEdited(i); });
        w = check;
        break;
    }
    case ControlKind::List: {
        // Bits and rights show as ticks: a highlighted row is easily taken
        // for the current row only.
        auto* list = new QListWidget(m_area);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        for (const ListEntry& entry : m_editor.listEntries(i)) {
            auto* row = new QListWidgetItem(entry.text, list);
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            row->setCheckState(Qt::Unchecked);
        }
        connect(list, &QListWidget::itemChanged, this, [this, i] { onEdited(i); });
        w = list;
        break;
    }
    case ControlKind::RichText: {
        auto* text = new QTextEdit(m_area);
        text->setAcceptRichText(false);
        // The third part of the flag sets the wrap width in units of 122 twips: "a;b;60" gives 60
        // * 122 = 7320 twips. A number that is not above zero falls back to 45, which is 5490
        // twips.
        const int wrap = leadingInt32(item.row.flag.section(u';', 2, 2));
        text->setLineWrapMode(QTextEdit::FixedPixelWidth);
        text->setLineWrapColumnOrWidth(px((wrap > 0 ? wrap : 45) * 122));
        connect(text, &QTextEdit::textChanged, this, [this, i] { onEdited(i); });
        w = text;
        break;
    }
    case ControlKind::TimePicker: {
        auto* time = new QTimeEdit(m_area);
        time->setDisplayFormat(QStringLiteral("HH:mm"));
        connect(time, &QTimeEdit::timeChanged, this, [this, i] { onEdited(i); });
        w = time;
        break;
    }
    case ControlKind::DatePicker: {
        auto* date = new QDateEdit(m_area);
        date->setDisplayFormat(localeValues().shortDateFormat); // as every list shows dates
        date->setCalendarPopup(true);
        connect(date, &QDateEdit::dateChanged, this, [this, i] { onEdited(i); });
        w = date;
        break;
    }
    }
    // Gives each control the focus colour, Enter as a step to the next field, and the character
    // checks in eventFilter.
    w->installEventFilter(this);
    return w;
}

// Counterpart of pullValue. Both have to agree on the text form per widget: "1" or "0" for a check
// box, HH:mm for a time, ISO for a date.
void RecordEditorWindow::showValue(int i)
{
    const QString v = m_editor.value(i);
    QWidget* w = m_controls[i];
    const int type = m_editor.item(i).row.type;
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // An empty password stays visibly empty, so the user can tell whether one is set.
        edit->setText(type == 20 ? (v.isEmpty() ? QString() : PasswordMask) : v);
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // A value matching no entry makes findText return -1, which leaves nothing chosen.
        combo->setCurrentIndex(combo->findText(v));
    } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
        check->setChecked(v == QLatin1String("1"));
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
        // All ticks are cleared first, because listSelection names only the rows to tick and an
        // earlier value may have ticked others.
        for (int r = 0; r < list->count(); ++r)
            list->item(r)->setCheckState(Qt::Unchecked);
        for (int row : listSelection(type, m_editor.listEntries(i), v))
            list->item(row)->setCheckState(Qt::Checked);
    } else if (auto* text = qobject_cast<QTextEdit*>(w)) {
        text->setPlainText(v);
    } else if (auto* time = qobject_cast<QTimeEdit*>(w)) {
        time->setTime(QTime::fromString(v, QStringLiteral("HH:mm")));
    } else if (auto* date = qobject_cast<QDateEdit*>(w)) {
        const QDate d = QDate::fromString(v, Qt::ISODate);
        // A date edit has no empty state, so an empty or unreadable value shows today's date.
        date->setDate(d.isValid() ? d : QDate::currentDate());
    }
}

void RecordEditorWindow::pullValue(int i)
{
    QWidget* w = m_controls[i];
    const int type = m_editor.item(i).row.type;
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        if (type == 20) {
            // Only a newly typed password replaces the stored form.
            if (edit->text() != PasswordMask)
                m_editor.setPassword(i, edit->text());
            return;
        }
        m_editor.setValue(i, edit->text());
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        m_editor.setValue(i, combo->currentText());
    } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
        m_editor.setValue(i, check->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
        // Ticked rows are collected from top to bottom; listStoredValue turns them into the stored
        // form, the way back from listSelection in showValue.
        QList<int> selected;
        for (int r = 0; r < list->count(); ++r) {
            if (list->item(r)->checkState() == Qt::Checked)
                selected.append(r);
        }
        m_editor.setValue(i, listStoredValue(type, m_editor.listEntries(i), selected));
    } else if (auto* text = qobject_cast<QTextEdit*>(w)) {
        m_editor.setValue(i, text->toPlainText());
    } else if (auto* time = qobject_cast<QTimeEdit*>(w)) {
        m_editor.setValue(i, time->time().toString(QStringLiteral("HH:mm")));
    } else if (auto* date = qobject_cast<QDateEdit*>(w)) {
        m_editor.setValue(i, date->date().toString(Qt::ISODate));
    }
}

// Brings the editor up to date before saving or asking about changes. A line edit that still has
// the focus has not been through FocusOut, so its text is formatted here. setText does not emit
// textEdited, which is why pullValue has to follow it.
void RecordEditorWindow::pullAll()
{
    // A change noted before the loop stays noted, whatever setting the values again does to the
    // flag.
    const bool changed = m_editor.isChanged();
    for (int i = 0; i < m_controls.size(); ++i) {
        if (auto* edit = qobject_cast<QLineEdit*>(m_controls[i]))
            edit->setText(formatOnLeave(m_editor.item(i).row.type, edit->text(),
                                        m_editor.environment().roundingUnit));
        pullValue(i);
    }
    m_editor.setChanged(changed || m_editor.isChanged());
}

// Line and text edits become read-only, the other kinds are disabled. NoFocus also takes a locked
// control out of the tab order.
void RecordEditorWindow::applyLock(int i)
{
    const EditorItem& item = m_editor.item(i);
    QWidget* w = m_controls[i];
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setReadOnly(item.locked);
    else if (auto* text = qobject_cast<QTextEdit*>(w))
        text->setReadOnly(item.locked);
    else if (qobject_cast<QComboBox*>(w))
        w->setEnabled(!item.locked);
    else
        w->setEnabled(!item.locked);
    w->setFocusPolicy(item.locked ? Qt::NoFocus : Qt::StrongFocus);
    if (QAbstractButton* button = m_buttons[i]) {
        // With bshow set, a locked field keeps its picker: typing is blocked while pick can still
        // set the value.
        const bool enabled = !item.locked || item.row.bshow;
        button->setEnabled(enabled);
        button->setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
    }
}

// Common target of the change signals. Code that changes a line edit with setText has to call this
// or pullValue itself, because setText does not emit textEdited.
void RecordEditorWindow::onEdited(int i)
{
    if (m_loading)
        return;
    pullValue(i);
}

// The focused control shows the workstation's colour through a rule of the
// area's one style sheet, switched by a property and a re-polish. Setting a
// sheet on the control itself would replace its style object inside its own
// focus change, and a drop-down loses the focus to its popup while
// QComboBox::showPopup still uses the old style object: a crash.
void RecordEditorWindow::highlight(QWidget* w, bool on)
{
    if (qobject_cast<QTimeEdit*>(w) || qobject_cast<QDateEdit*>(w))
        return;
    w->setProperty("editorFocus", on);
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
    // With everything selected, the first typed character replaces the old value.
    if (auto* edit = qobject_cast<QLineEdit*>(w); edit && on)
        edit->selectAll();
}

// Returns true for every printable key on a combo, with or without a match, so that the combo's
// own key search does not act on it as well. Cursor keys and other controls get false and normal
// handling. A new index reaches the editor through currentIndexChanged.
bool RecordEditorWindow::typeAhead(int i, QKeyEvent* event)
{
    auto* combo = qobject_cast<QComboBox*>(m_controls[i]);
    const QString typed = event->text();
    if (!combo || typed.isEmpty() || !typed.at(0).isPrint())
        return false;
    QStringList entries;
    for (int k = 0; k < combo->count(); ++k)
        entries.append(combo->itemText(k));
    const int found = m_typeAhead.keyTyped(combo, typed, m_clock.elapsed(), entries);
    if (found >= 0)
        combo->setCurrentIndex(found);
    return true;
}

// Finds the control by its place in m_controls. An event that arrives before the control has been
// appended gives -1 and passes through untouched.
bool RecordEditorWindow::eventFilter(QObject* watched, QEvent* event)
{
    const int i = m_controls.indexOf(qobject_cast<QWidget*>(watched));
    if (i < 0)
        return QWidget::eventFilter(watched, event);
    QWidget* w = m_controls[i];
    switch (event->type()) {
    case QEvent::FocusIn:
        highlight(w, true);
        m_scroll->ensureWidgetVisible(w, 0, 20);
        break;
    case QEvent::FocusOut:
        highlight(w, false);
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            const QString formatted =
                formatOnLeave(m_editor.item(i).row.type, edit->text(), m_editor.environment().roundingUnit);
            // The comparison keeps merely leaving a field from counting as an edit, and read-only
            // fields stay as shown. onEdited is called by hand because setText does not emit
            // textEdited.
            if (formatted != edit->text() && !edit->isReadOnly()) {
                edit->setText(formatted);
                onEdited(i);
            }
        }
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter moves on like Tab, except in a multi-line text, where it has to insert a line
        // break.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !qobject_cast<QTextEdit*>(w)) {
            focusNextChild();
            return true;
        }
        if (key->key() == Qt::Key_F3 || key->key() == Qt::Key_Escape)
            return false; // handled by the window
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            const QString typed = key->text();
            // acceptsChar may refuse the character or replace it through the pointer. A refused
            // one is swallowed, a replaced one is inserted here instead of the typed one, and an
            // unchanged one goes on to the line edit. Keys without a single printable character,
            // such as Backspace, skip the check.
            if (typed.size() == 1 && typed.at(0).isPrint() && !edit->isReadOnly()) {
                QChar c = typed.at(0);
                if (!acceptsChar(m_editor.item(i).row.type, &c))
                    return true;
                if (c != typed.at(0)) {
                    edit->insert(QString(c));
                    onEdited(i);
                    return true;
                }
            }
        }
        if (qobject_cast<QComboBox*>(w) && typeAhead(i, key))
            return true;
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Gets the keys the focused control did not use; eventFilter lets F3 and Esc through for this
// purpose. With Shift held, neither shortcut acts. F3 follows the save button, so it does nothing
// while saving is disabled.
void RecordEditorWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() & Qt::ShiftModifier)
        return QWidget::keyPressEvent(event);
    if (event->key() == Qt::Key_F3 && m_save->isEnabled()) {
        save();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        exit(); // as "Zurück [Esc]": changes are not dropped without asking
        return;
    }
    QWidget::keyPressEvent(event);
}

// Returns true once the record is stored and the window is closing. On a refusal it returns false,
// leaves the window open and moves the focus to the item the editor names, if it names one.
bool RecordEditorWindow::save()
{
    pullAll();
    auto* main = qobject_cast<MainWindow*>(window());
    if (main)
        main->showStatusMessage(tx(5304));
    // A refusal is told in a message: "saving" must be gone by then.
    MessageHandler previous;
    // The wrapper clears the status text and passes the message to the handler that was active
    // before. previous is captured by reference because it gets its value only when
    // setMessageHandler returns. The old handler must be put back before this function ends, since
    // the wrapper refers to its locals.
    previous = setMessageHandler([&previous, main](const Message& message) {
        if (main)
            main->showStatusMessage(QString());
        return previous ? previous(message) : MsgAnswer::Ok;
    });
    const int refused = m_editor.saveData();
    setMessageHandler(previous);
    if (main)
        main->showStatusMessage(QString());
    if (refused) {
        const int focus = m_editor.focusItem();
        if (focus >= 0)
            m_controls[focus]->setFocus();
        m_editor.setChanged(false);
        return false;
    }
    const EditorSaveInfo& info = m_editor.saved();
    RecordEditorSaved result;
    result.table = m_editor.table();
    result.mode = m_editor.mode();
    result.key = info.key;
    result.text1 = info.text1;
    result.text2 = info.text2;
    result.text3 = info.text3;
    result.database = m_editor.role() == DbRole::Documents ? 3 : 0;
    result.callerContext = m_args.callerContext;
    // A context such as "WIEGEN;2;", as built by RecordEditorRelay, asks for a hand-back to slot
    // 2. For FZG the key is text2 and the text joins all three parts. Other tables use text1 as
    // key and text2 as text, except ART, which gets no text here.
    if (m_args.callerContext.startsWith(QLatin1String("WIEGEN"))) {
        result.handBackSlot = leadingInt32(NthField(m_args.callerContext, u';', 2));
        if (result.table == QLatin1String("FZG")) {
            result.handBackKey = info.text2;
            result.handBackText = info.text1 + u';' + info.text2 + u';' + info.text3;
        } else {
            result.handBackKey = info.text1;
            if (result.table != QLatin1String("ART"))
                result.handBackText = info.text2;
        }
    }
    // Sent before goBack, so listeners hear saved before closed and while the window still exists.
    emit m_events->saved(result);
    goBack();
    return true;
}

// Asks about unsaved changes with Yes and No only. While saving is disabled there is no question,
// as Yes could not be carried out. A successful save closes the window itself.
void RecordEditorWindow::exit()
{
    pullAll();
    if (m_editor.isChanged() && m_save->isEnabled()) {
        const MsgAnswer answer = showMessage({tx(1001), tx(1004), MsgIcon::Question, MsgButtons::YesNo});
        if (answer == MsgAnswer::Yes) {
            save();
            return; // a refused save keeps the editor open
        }
    }
    goBack();
}

// Unlike exit, this offers Cancel and leaves the closing to the caller after No. After Yes with a
// successful save, goBack has already run when it returns true. Any answer other than Yes or No
// keeps the editor open.
bool RecordEditorWindow::mayClose()
{
    pullAll();
    if (!m_editor.isChanged() || !m_save->isEnabled())
        return true;
    switch (showMessage({tx(1001), tx(1004), MsgIcon::Question, MsgButtons::YesNoCancel})) {
    case MsgAnswer::Yes:
        return save(); // a refused save keeps the editor and its values
    case MsgAnswer::No:
        return true;
    default:
        return false;
    }
}

void RecordEditorWindow::deleteRecord()
{
    if (showMessage({tx(1001), tx(1046), MsgIcon::Question, MsgButtons::YesNo}) != MsgAnswer::Yes) {
        goBack();
        return;
    }
    // Zero means the record is gone, and only then are listeners told, with the table and the
    // request's first key.
    if (m_editor.deleteData() == 0)
        emit m_events->deleted(m_editor.table(), m_editor.request().k1);
    goBack();
}

// Runs the list modally and returns its answer, which comes back in the request string itself.
// context is joined straight to the title, so it has to bring its own leading semicolon: "FZG"
// with ";FORM2;100001" gives "FZG;top;title;FORM2;100001".
QString RecordEditorWindow::selectOn(const QString& list, const QString& title, const QString& context)
{
    // Below the editor: bottom of the main window less the editor's height.
    int top = 0;
    if (QWidget* main = window())
        top = pixelsToTwips(main->geometry().top() + main->height() - height()) - 100 + 800;
    QString request = list + u';' + QString::number(top) + u';' + title + context;
    QString caller;
    SelectionDialog::select(this, &request, &caller, m_files);
    return request;
}

// Chooses by table and by the button number that buildControls bound to the click. An answer is a
// semicolon list whose parts go to fixed fields, and an empty answer changes nothing. Combinations
// without a branch are ignored.
void RecordEditorWindow::pick(int button)
{
    const QString table = m_editor.table();
    // The editor is set first and the widget second, because showValue reads from the editor. A
    // negative index means the form has no such field, and the value is skipped.
    auto setText = [this](int n, const QString& v) {
        const int i = m_editor.textFieldItem(n);
        if (i >= 0) {
            m_editor.setValue(i, v);
            showValue(i);
        }
    };
    auto setLink = [this](const QString& link, const QString& v) {
        const int i = m_editor.itemByLinkName(link);
        if (i >= 0) {
            m_editor.setValue(i, v);
            showValue(i);
        }
    };
    if (table == QLatin1String("ART") && button == 1) {
        const QString answer = selectOn(QStringLiteral("ABS"), tx(5307), QStringLiteral(";FORM2;100001"));
        // "-1" empties both fields, whereas an empty answer keeps them.
        if (answer == QLatin1String("-1")) {
            setText(3, QString());
            setText(4, QString());
        } else if (!answer.isEmpty()) {
            setText(3, NthField(answer, u';', 1));
            setText(4, NthField(answer, u';', 2));
        }
    } else if ((table == QLatin1String("WKA") || table == QLatin1String("FZG")) && button == 1) {
        const int i = m_editor.itemByLinkName(QStringLiteral("CARDID"));
        QString id = m_editor.value(i);
        if (i >= 0 && cardPicker() && cardPicker()(this, &id))
            setLink(QStringLiteral("CARDID"), id);
    } else if (table == QLatin1String("WKA") && button == 2 && !m_editor.customerFixed()) {
        const QString answer = selectOn(QStringLiteral("FZG"), tx(1907), QStringLiteral(";FORM2;100001"));
        if (!answer.isEmpty()) {
            // Answer parts 1 to 4 go to text fields 2 to 5, so part 1 lands in field 2 and part 4
            // in field 5.
            for (int n = 1; n <= 4; ++n)
                setText(n + 1, NthField(answer, u';', n));
        }
    } else if (table == QLatin1String("WKA") && button == 3) {
        const QString answer = selectOn(QStringLiteral("ART"), tx(1912), QStringLiteral(";FORM2;"));
        if (!answer.isEmpty()) {
            setLink(QStringLiteral("SORTENNR"), NthField(answer, u';', 1));
            setLink(QStringLiteral("SORTE"), NthField(answer, u';', 2));
        }
    } else if (table == QLatin1String("FZG") && button == 2 && !m_editor.customerFixed()) {
        const QString answer = selectOn(QStringLiteral("KUN"), tx(5306), QStringLiteral(";FORM2"));
        if (!answer.isEmpty()) {
            setText(2, NthField(answer, u';', 1));
            setText(3, NthField(answer, u';', 2));
        }
    }
}

// Inside the main window the parent is the MDI frame, which has to close too or it would stay
// behind. Only the first call closes anything; m_closing turns back later ones, such as from a
// listener of closed.
void RecordEditorWindow::goBack()
{
    if (m_closing)
        return;
    m_closing = true;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    close();
}

// Closing by the window frame comes through here without goBack, so closed is sent from this
// place.
void RecordEditorWindow::closeEvent(QCloseEvent* event)
{
    emit m_events->closed();
    QWidget::closeEvent(event);
}

// --- the published API -----------------------------------------------------

static RecordEditor::Environment sessionEnvironment()
{
    // Read anew for each editor that is opened. roundingUnit is what formatOnLeave later gets for
    // line edits.
    const Session& session = Session::instance();
    RecordEditor::Environment env;
    env.storeNo = session.config.storeNo;
    env.wsFlag1 = session.config.hasFlag(1);
    env.user = session.userName;
    env.rights = session.rights;
    env.roundingUnit = session.company.vk3preis;
    return env;
}

// Under the main window the editor becomes an MDI child and is created without a parent; under any
// other parent, Qt::Window makes it a window of its own. Returns nullptr when the request cannot
// be opened.
RecordEditorEvents* openRecordEditor(const RecordEditorOpen& args, QWidget* parent, DatabaseFiles& files)
{
    auto* main = qobject_cast<MainWindow*>(parent);
    auto* window = new RecordEditorWindow(files, sessionEnvironment(), main ? nullptr : parent);
    if (!main && parent)
        window->setWindowFlag(Qt::Window);
    // Has to come before open, because buildControls lays the fields out for the window's current
    // width.
    if (main)
        window->resize(main->area()->size());
    if (!window->open(args)) {
        delete window;
        return nullptr;
    }
    if (main)
        main->addChild(window);
    window->show();
    return window->events();
}

// Joins the parts by position, with an unused fifth part: table "WKA", key "5" and title "T" with
// the rest empty give "WKA;5;;;;T;". A semicolon inside a value would shift the parts after it.
QString recordEditorRequest(const QString& table, const QString& key, const QString& key2, const QString& key3,
                            const QString& title, const QString& k6)
{
    return QStringList{table, key, key2, key3, QString(), title, k6}.join(u';');
}

// The source becomes the parent, so the relay is deleted with it. files is held by reference and
// editorParent as a plain pointer, so both have to outlive the relay.
RecordEditorRelay::RecordEditorRelay(QObject* source, QWidget* editorParent, DatabaseFiles& files,
                                     RecordEditorHandBack handBack)
    : QObject(source), m_editorParent(editorParent), m_files(files), m_handBack(std::move(handBack))
{
}

// The table name is upper-cased because save and pick compare it with upper-case names. Slot 2
// becomes the context "WIEGEN;2;", from which save reads the slot again; preset goes in as the
// key.
void RecordEditorRelay::onRequested(const QString& table, int titleText, int slot, const QString& preset)
{
    RecordEditorOpen args;
    args.mode = int(RecordEditorMode::New);
    args.request = recordEditorRequest(table.toUpper(), preset, QString(), QString(), tx(titleText));
    args.callerContext = QStringLiteral("WIEGEN;%1;").arg(slot);
    RecordEditorEvents* events = openRecordEditor(args, m_editorParent, m_files);
    // events is nullptr when no editor opened. With the relay as context object the connection
    // ends together with it, so a record saved later is no longer handed back.
    if (events && m_handBack)
        connect(events, &RecordEditorEvents::saved, this, m_handBack);
}

void openRecordEditorFor(QObject& weighingWindow, QWidget* editorParent, DatabaseFiles& files,
                         RecordEditorHandBack handBack)
{
    auto* relay = new RecordEditorRelay(&weighingWindow, editorParent, files, std::move(handBack));
    // By name: this library does not link the weighing window's library.
    QObject::connect(&weighingWindow, SIGNAL(recordEditorRequested(QString,int,int,QString)), relay,
                     SLOT(onRequested(QString,int,int,QString)));
}

} // namespace pondra
