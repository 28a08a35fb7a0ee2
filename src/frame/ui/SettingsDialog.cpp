/*
 * Shows the workstation settings as rows of fields and turns a complete save into a new run of the
 * program. The constructor builds the rows from a SettingsForm, has their number captions
 * translated and then sizes the columns. Edits stay in the widgets until takeEdits() copies them
 * to the form, except the colours, which enter it as soon as they are chosen. Saving goes through
 * saveAndMaybeEnd(): form, audit trail, closing of the working windows, reload of the session,
 * restart. The folder, colour and restart functions are replaceable statics, shared by all
 * instances.
 */
#include "SettingsDialog.h"

#include "AuditSettings.h"
#include "CameraSettingsPage.h"
#include "FormTranslator.h"
#include "MainWindow.h"
#include "Messages.h"
#include "Session.h"
#include "StartUp.h"
#include "TerminalProfile.h"
#include "TextRules.h"
#include "Texts.h"

#include <QAction>
#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolBar>

namespace pondra {

namespace {

constexpr int ControlLeft = 3500 / TwipsPerPixel;
constexpr int RowStep = 400 / TwipsPerPixel;
constexpr int GapBeforeLanguage = 800 / TwipsPerPixel;
constexpr int ControlWidth = 300;

// Returns a reference to a function-local static, so the default exists from the first use and
// setFolderChooser() can assign through it.
SettingsDialog::FolderChooser& folderChooser()
{
    static SettingsDialog::FolderChooser chooser = [](QWidget* parent, const QString& title, const QString& start) {
        // A cancelled chooser gives an empty string, which search() takes as "keep the folder".
        return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
    };
    return chooser;
}

SettingsDialog::ColorChooser& colorChooser()
{
    static SettingsDialog::ColorChooser chooser = [](QWidget* parent, const QColor& current) {
        const QColor chosen = QColorDialog::getColor(current, parent);
        // QColorDialog reports a cancel as an invalid colour; nullopt keeps that apart from a
        // chosen black.
        return chosen.isValid() ? std::optional<QColor>(chosen) : std::nullopt;
    };
    return chooser;
}

// QProcess::startDetached has overloads and default arguments, so its bare name does not fit the
// two-parameter Restarter; this wrapper does.
bool startDetached(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

// Once the texts are in: the tool bar shows every command and the label
// column is as wide as its longest caption, each drop-down as its longest entry.
void fitToTexts(QWidget* dialog)
{
    for (QToolBar* bar : dialog->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
        bar->adjustSize();
    // Direct children only: labels inside other widgets do not belong to the column.
    const QList<QLabel*> labels = dialog->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    // Starts from the width placeRow() gave, so the column can grow but not shrink.
    int labelWidth = ControlLeft - 12;
    for (const QLabel* label : labels)
        labelWidth = qMax(labelWidth, label->sizeHint().width());
    for (QLabel* label : labels) {
        // placeRow() made the control the label's buddy; that link is how the two halves of a row
        // are matched here.
        QWidget* control = label->buddy();
        if (!control)
            continue;
        label->resize(labelWidth, label->height());
        // Label at 8, then its width, then a gap of 4. With the unchanged width ControlLeft - 12
        // this gives ControlLeft again, so short captions move nothing.
        control->move(8 + labelWidth + 4, control->y());
        if (qobject_cast<QComboBox*>(control))
            control->resize(qMax(ControlWidth, control->sizeHint().width()), control->height());
    }
}

// The terminal profiles of the installation, with their titles and own TCP
// targets; a profile file that does not load is offered by its name.
QList<SettingsForm::TerminalChoice> terminalChoices(const QString& programFolder)
{
    QList<SettingsForm::TerminalChoice> choices;
    for (const QString& name : terminalProfileNames(programFolder)) {
        SettingsForm::TerminalChoice c;
        c.name = name;
        TerminalProfile profile;
        if (loadTerminalProfile(programFolder, name, {}, &profile, nullptr)) {
            c.title = profile.title;
            c.tcp = profile.transport == TerminalProfile::Transport::Tcp;
            c.host = profile.host;
            c.port = profile.tcpPort;
        }
        choices.append(c);
    }
    return choices;
}

SettingsDialog::Restarter& restarter()
{
    static SettingsDialog::Restarter start = startDetached;
    return start;
}

} // namespace

void SettingsDialog::setRestarter(Restarter start)
{
    // Calling an empty std::function throws, so an empty argument is replaced by the real start.
    restarter() = start ? std::move(start) : SettingsDialog::Restarter(startDetached);
}

void SettingsDialog::setFolderChooser(FolderChooser chooser)
{
    // The chooser must be callable: search() calls it without testing it.
    folderChooser() = std::move(chooser);
}

void SettingsDialog::setColorChooser(ColorChooser chooser)
{
    colorChooser() = std::move(chooser);
}

// Red sits in the lowest byte, blue in the third; a top byte is masked away. Example: 33023 is
// 0x000080FF, so red 255, green 128, blue 0.
QColor SettingsDialog::colorOf(qint32 number)
{
    const quint32 n = quint32(number);
    return QColor(int(n & 0xff), int((n >> 8) & 0xff), int((n >> 16) & 0xff));
}

// The inverse of colorOf(): red 255, green 128, blue 0 give 33023 again. Alpha is dropped and the
// top byte stays 0, so the result is not negative.
qint32 SettingsDialog::numberOf(const QColor& color)
{
    return qint32(quint32(color.red()) | quint32(color.green()) << 8 | quint32(color.blue()) << 16);
}

// Without a complete configuration, as on a first run, the form gets no system database connection
// but a null pointer. The order in the body matters: terminal choices before the rows that list
// them, rows before translation, translation before the address fields are filled and the widths
// measured.
SettingsDialog::SettingsDialog(MainWindow* mainWindow)
    : QWidget(mainWindow),
      m_main(mainWindow),
      m_form(Session::instance().config,
             Session::instance().configurationComplete() ? DatabaseFiles::instance().connection(DbRole::System)
                                                         : nullptr)
{
    setObjectName(QStringLiteral("settingsDialog"));
    // A text number, not a title: translateForm() puts the text in. The tool button captions and
    // row labels work the same way.
    setWindowTitle(QStringLiteral("1506"));

    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->setMovable(false);
    m_exit = addToolButton(QStringLiteral("1341"), QStringLiteral("1020"), QKeySequence(Qt::Key_Escape));
    m_save = addToolButton(QStringLiteral("1342"), QStringLiteral("1023"), QKeySequence(Qt::Key_F3));
    m_search = addToolButton(QStringLiteral("1358"), QStringLiteral("1047"), QKeySequence(Qt::Key_F2));
    bar->addActions({m_exit, m_save, m_search});
    // The cameras have a page of their own, written to the workstation file at once.
    QAction* cameras = bar->addAction(tx(5928));
    cameras->setObjectName(QStringLiteral("cameras"));
    // The path is read from the session at the click, not when the dialog is built.
    connect(cameras, &QAction::triggered, this,
            [this] { editCameraSettings(this, Session::instance().config.filePath()); });
    bar->adjustSize();
    // The first row starts half a row step below the tool bar; placeRow() counts from here.
    m_top = bar->sizeHint().height() + RowStep / 2;
    connect(m_exit, &QAction::triggered, this, &SettingsDialog::exit);
    connect(m_save, &QAction::triggered, this, &SettingsDialog::save);
    connect(m_search, &QAction::triggered, this, &SettingsDialog::search);

    m_form.setTerminalChoices(terminalChoices(Session::instance().config.programFolder));
    buildRows();
    translateForm(this);
    // The list got its index before its signal was connected, so the first profile's address has
    // to be shown by hand.
    showTcpTarget(m_form.profileIndex);
    fitToTexts(this);
    setFocusProxy(m_folder); // the dialog opens in its first field

    // "search" only serves the database folder field.
    m_search->setEnabled(false);
    // With this dialog as context object the connection ends when the dialog is destroyed, though
    // qApp lives on.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { m_search->setEnabled(now == m_folder); });
}

QAction* SettingsDialog::addToolButton(const QString& caption, const QString& tip, const QKeySequence& key)
{
    auto* action = new QAction(caption, this);
    action->setToolTip(tip);
    action->setShortcut(key);
    // Limits Esc, F2 and F3 to focus inside this dialog, so they do not fire while another child
    // window is in use.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action); // the keys work wherever the focus is inside the dialog
    return action;
}

// Rows count from 1. Calls for row 4 and above need m_options to exist with its final height.
void SettingsDialog::placeRow(int row, int labelNumber, QWidget* control, int height)
{
    int y = m_top + (row - 1) * RowStep;
    // The option list in row 3 is higher than one step, so later rows move down by the excess and
    // the gap. With a list of 4 steps, row 4 lands at 3 + 4 - 1 = 6 steps plus the gap; the list
    // spans steps 2 to 6, so exactly the gap lies between.
    if (row >= 4)
        y += GapBeforeLanguage + m_options->height() - RowStep;
    auto* label = new QLabel(QString::number(labelNumber), this);
    label->setGeometry(8, y, ControlLeft - 12, RowStep - 4);
    control->setGeometry(ControlLeft, y, ControlWidth, height > 0 ? height : RowStep - 4);
    label->setBuddy(control);
}

QComboBox* SettingsDialog::addList(const QStringList& entries, int selected)
{
    auto* box = new QComboBox(this);
    box->addItems(entries);
    // Must follow addItems(), which selects the first entry of an empty box by itself; -1 leaves
    // nothing selected.
    box->setCurrentIndex(selected);
    return box;
}

// The fields are created in row order because Qt's tab order follows creation, and Enter in a port
// field moves along it through focusNextChild(). A new field belongs at its row's place here.
void SettingsDialog::buildRows()
{
    m_folder = new QLineEdit(m_form.databaseFolder, this);
    m_folder->setObjectName(QStringLiteral("databaseFolder"));
    m_bgColor = new QPushButton(this);
    m_bgColor->setObjectName(QStringLiteral("bgColor"));
    m_options = new QListWidget(this);
    m_options->setObjectName(QStringLiteral("options"));
    const QStringList optionTexts = SettingsForm::optionTexts();
    // The item's position is the option's index; takeEdits() reads the check marks back by the
    // same index.
    for (int i = 0; i < SettingsForm::OptionCount; ++i) {
        auto* item = new QListWidgetItem(optionTexts[i], m_options);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(m_form.options[i] ? Qt::Checked : Qt::Unchecked);
    }
    // Fixed before any placeRow() call, since the rows below the list are computed from this
    // height.
    m_options->setFixedHeight(4 * RowStep);

    placeRow(1, 1501, m_folder);
    placeRow(2, 1532, m_bgColor);
    placeRow(3, 1505, m_options, m_options->height());

    m_language = addList(m_form.languageEntries, m_form.languageIndex);
    m_bgColorL = new QPushButton(this);
    m_bgColorL->setObjectName(QStringLiteral("bgColorL"));
    m_comPort = new QLineEdit(m_form.comPortText, this);
    m_comPort->setObjectName(QStringLiteral("comPort"));
    m_portSetting = addList(m_form.portEntries, m_form.comPortSettingIndex);
    m_terminal = addList(m_form.terminalEntries, m_form.terminalIndex);
    m_interval = addList(m_form.intervalEntries, m_form.intervalIndex);
    m_readerComPort = new QLineEdit(m_form.readerComPortText, this);
    m_readerComPort->setObjectName(QStringLiteral("readerComPort"));
    m_readerPortSetting = addList(m_form.portEntries, m_form.readerComPortSettingIndex);
    m_terminalType = addList(m_form.terminalTypeEntries, m_form.terminalTypeIndex);

    placeRow(4, 1500, m_language);
    placeRow(5, 1533, m_bgColorL);
    placeRow(6, 4745, m_comPort);
    placeRow(7, 4746, m_portSetting);
    placeRow(8, 1939, m_terminal);
    placeRow(9, 1960, m_interval);
    placeRow(10, 1985, m_readerComPort);
    placeRow(11, 1986, m_readerPortSetting);
    placeRow(12, 1496, m_terminalType);

    // The terminal profile and, for one on TCP, its address.
    m_profile = addList(m_form.profileEntries, m_form.profileIndex);
    m_profile->setObjectName(QStringLiteral("terminalProfile"));
    // Filled once the texts are in: an address is no text number.
    m_tcpHost = new QLineEdit(this);
    m_tcpHost->setObjectName(QStringLiteral("terminalHost"));
    m_tcpPort = new QLineEdit(this);
    m_tcpPort->setObjectName(QStringLiteral("terminalPort"));
    // Five digits are enough for 65535, the highest TCP port; an empty field is accepted too.
    m_tcpPort->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), m_tcpPort));
    placeRow(13, 5959, m_profile);
    placeRow(14, 5960, m_tcpHost);
    placeRow(15, 5961, m_tcpPort);
    // Connected after addList() has set the index, so building the rows does not call
    // showTcpTarget() before the texts are in.
    connect(m_profile, &QComboBox::currentIndexChanged, this, &SettingsDialog::showTcpTarget);

    showColor(m_bgColor, m_form.bgColor);
    showColor(m_bgColorL, m_form.bgColorL);
    // The pointer leads into m_form, which lives as long as the dialog and its tiles.
    connect(m_bgColor, &QPushButton::clicked, this, [this] { chooseColor(m_bgColor, &m_form.bgColor); });
    connect(m_bgColorL, &QPushButton::clicked, this, [this] { chooseColor(m_bgColorL, &m_form.bgColorL); });

    // Port numbers: digits and "-" only; Enter moves on.
    const QRegularExpression portChars(QStringLiteral("[0-9-]*"));
    for (QLineEdit* edit : {m_comPort, m_readerComPort})
        edit->setValidator(new QRegularExpressionValidator(portChars, edit));
    // eventFilter() gives these fields their focus colour and, except for the folder, the step to
    // the next field on Enter.
    for (QLineEdit* edit : {m_folder, m_comPort, m_readerComPort, m_tcpHost, m_tcpPort})
        edit->installEventFilter(this);
    // The drop-downs' popups are windows of their own; their closing is watched.
    for (QComboBox* list : findChildren<QComboBox*>())
        list->view()->window()->installEventFilter(this);
}

// Both fields are refilled from the form at each change of profile, so an address typed for the
// profile just left is not carried over to the next.
void SettingsDialog::showTcpTarget(int profileIndex)
{
    const bool tcp = m_form.tcpAt(profileIndex);
    m_tcpHost->setEnabled(tcp);
    m_tcpPort->setEnabled(tcp);
    m_tcpHost->setText(m_form.hostShownFor(profileIndex));
    m_tcpPort->setText(m_form.portShownFor(profileIndex));
}

void SettingsDialog::showColor(QPushButton* tile, qint32 number)
{
    // The tile shows the colour itself; the stored number is kept beside it.
    const QColor c = colorOf(number);
    tile->setText(QString());
    tile->setProperty("colorNumber", number);
    // The tooltip gives the colour in the usual red-green-blue order: number 33023 shows as
    // #FF8000.
    tile->setToolTip(c.name().toUpper());
    tile->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid #808080; }").arg(c.name()));
}

// A cancel leaves number and tile as they were. A choice goes straight into the form, which is why
// takeEdits() has no colours; it reaches the configuration only with a save.
void SettingsDialog::chooseColor(QPushButton* tile, qint32* number)
{
    const std::optional<QColor> chosen = colorChooser()(this, colorOf(*number));
    if (!chosen)
        return;
    *number = numberOf(*chosen);
    showColor(tile, *number);
}

// Serves two kinds of watched objects: the line edits and the popup windows of the drop-downs.
// Only the Enter key in a field is swallowed; everything else goes on to its receiver.
bool SettingsDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Line edits are left out because they get a Hide event too when the dialog disappears.
    if (event->type() == QEvent::Hide && !qobject_cast<QLineEdit*>(watched)) {
        m_listJustClosed = true;
        // The flag has to outlast the key press that closed the list, so that exit() sees it, and
        // be gone for the next one; a zero timer fires once control is back in the event loop.
        QTimer::singleShot(0, this, [this] { m_listJustClosed = false; });
        return QWidget::eventFilter(watched, event);
    }
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        edit->setStyleSheet(QStringLiteral("background-color: %1;").arg(colorOf(m_form.bgColor).name()));
        // Deferred because on a mouse click the focus arrives before the press is handled, and the
        // press would set the cursor and drop the selection.
        QTimer::singleShot(0, edit, &QLineEdit::selectAll);
        break;
    case QEvent::FocusOut:
        edit->setStyleSheet(QString());
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (edit != m_folder && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            focusNextChild();
            // True ends the handling here, so the field itself does not get the Enter.
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Has to run before textChanged() or save() is asked, as both judge the form and not the widgets.
void SettingsDialog::takeEdits()
{
    m_form.databaseFolder = m_folder->text();
    m_form.comPortText = m_comPort->text();
    m_form.readerComPortText = m_readerComPort->text();
    for (int i = 0; i < SettingsForm::OptionCount; ++i)
        m_form.options[i] = m_options->item(i)->checkState() == Qt::Checked;
    m_form.languageIndex = m_language->currentIndex();
    m_form.comPortSettingIndex = m_portSetting->currentIndex();
    m_form.terminalIndex = m_terminal->currentIndex();
    m_form.intervalIndex = m_interval->currentIndex();
    m_form.readerComPortSettingIndex = m_readerPortSetting->currentIndex();
    m_form.terminalTypeIndex = m_terminalType->currentIndex();
    m_form.profileIndex = m_profile->currentIndex();
    m_form.tcpHostText = m_tcpHost->text();
    m_form.tcpPortText = m_tcpPort->text();
}

// True only after a complete save whose reload succeeded; by then the dialog is closed and the
// program is ending. False leaves closing to the caller.
bool SettingsDialog::saveAndMaybeEnd()
{
    takeEdits();
    // Works on a copy, so the session's configuration still holds the old values when the audit
    // compares the two.
    WorkstationConfig saved = Session::instance().config;
    const SettingsForm::SaveOutcome outcome = m_form.save(&saved);
    // Nothing was written: the program goes on as it was.
    if (outcome == SettingsForm::SaveOutcome::Failed || outcome == SettingsForm::SaveOutcome::Declined)
        return false;
    // Runs before the reload, while old and new settings are both at hand. An error here is shown
    // but does not stop the save.
    if (const db::Error a = audit::recordScaleSettings(Session::instance().config, saved))
        showDatabaseError(a, QStringLiteral("PROT")); // the scale's keys go into the audit trail
    // Reading the settings again closes every connection the working windows hold.
    m_main->closeWorkingWindows();
    // The save itself stands even if this fails; the error only prevents the restart.
    const db::Error err = Session::instance().reload(saved);
    if (err)
        showDatabaseError(err, QStringLiteral("OpenDatabase"));
    // A new run on a system database that does not open would only fail again.
    if (outcome != SettingsForm::SaveOutcome::Complete || err) {
        showNotice(tx(5422));
        return false;
    }
    // The new settings take effect in a new run of the program.
    closeDialog();
    restartProgram();
    m_main->endQuietly();
    return true;
}

// The new run starts while this one is still alive; its StartWindow recognises the restart by the
// arguments and waits for this program's lock. A failed start gives a warning only, and the caller
// ends the program all the same.
void SettingsDialog::restartProgram()
{
    showNotice(tx(5420));
    // mid(1) drops the program's own path, which is passed separately.
    const QStringList arguments = restartArguments(QCoreApplication::arguments().mid(1));
    if (!restarter()(QCoreApplication::applicationFilePath(), arguments))
        showNotice(tx(5421), MsgIcon::Warning);
}

void SettingsDialog::save()
{
    // The result is not needed: if the program does not end, the dialog simply stays open.
    saveAndMaybeEnd();
}

void SettingsDialog::exit()
{
    // Esc in an open drop-down closes the drop-down, not the dialog: the
    // list has closed itself already when the same key reaches this action.
    if (m_listJustClosed)
        return;
    takeEdits();
    // Evaluated left to right: the question comes only if something changed, the save only after a
    // Yes. The early return is for a save that ended the program and closed the dialog already; no
    // change, a No or a save without restart all close it below.
    if (m_form.textChanged()
        && showMessage({tx(1001), tx(1004), MsgIcon::Warning, MsgButtons::YesNo}) == MsgAnswer::Yes
        && saveAndMaybeEnd())
        return;
    closeDialog();
}

void SettingsDialog::search()
{
    // search() is public and can be called without the action, so the rule that only the folder
    // field is served is checked here as well.
    if (!m_search->isEnabled())
        return;
    const QString chosen = folderChooser()(this, tx(1501), m_folder->text());
    if (!chosen.isEmpty())
        m_folder->setText(chosen);
}

// Inside the MDI area the frame has to be closed: it passes the close on to this widget, whereas
// closing the widget alone would not go through the frame.
void SettingsDialog::closeDialog()
{
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    else
        close();
}

void SettingsDialog::closeEvent(QCloseEvent* event)
{
    // The base class goes first, so that isAccepted() below gives the final answer.
    QWidget::closeEvent(event);
    // A widget can be closed more than once; the flag keeps closed() to a single emission per
    // dialog.
    if (event->isAccepted() && !m_closedSent) {
        m_closedSent = true;
        emit closed();
    }
}

} // namespace pondra
