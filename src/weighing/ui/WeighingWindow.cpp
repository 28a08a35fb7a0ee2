/*
 * Runs the weighing form. Each command changes the WeighingForm, showForm then copies its record
 * into the widgets, and pullEdits copies typed text back. Weights from the scale, the stored tare
 * and hand entry go through endSave, which shows the result, pauses under the wait panel and
 * leaves the follow-up to afterSave. Where a change of record should offer to save, askToSave has
 * to run before the form is cleared or loaded. The list below shows either open weighings or
 * self-weighings, and m_selfWeighings decides its query, menu and double-click. Selection dialogs
 * and record editors answer with numbers or keys, which are looked up again before they reach the
 * form.
 */
#include "WeighingWindow.h"

#include "CameraStation.h"
#include "Database.h"
#include "DatabaseFiles.h"
#include "ListLayout.h"
#include "ListModel.h"
#include "ListViewSetup.h"
#include "Messages.h"
#include "Platform.h"
#include "ScaleLink.h"
#include "TareDate.h"
#include "SelectionDialog.h"
#include "SelfWeighing.h"
#include "Session.h"
#include "TextRules.h"
#include "ToolIcons.h"
#include "Texts.h"
#include "Vehicle.h"
#include "VehicleDisplay.h"
#include "WeighingPrint.h"
#include "WidgetMessages.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QEventLoop>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QtMath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <sqlite3.h>

namespace pondra {

namespace {

// Caption of the list toggle while the self-weighings show; keepToggleWidth measures it together
// with text 1974.
constexpr int TextBackToYardList = 5791;

// A vehicle's stored tare older than the workstation's limit ([Leergewicht]
// MaxAlterMonate, default 6 months), or one without date, is used only when
// the operator confirms it. A tare that is no vehicle's (a weighing card's)
// is not asked about.
bool storedTareConfirmed(db::Database* master, const QString& plate, qint64 tare)
{
    const int months = tareMaxAgeMonths(Session::instance().config.filePath());
    QDate date;
    // The order of these tests matters: storedTareDateOf fills date, and tareNeedsConfirmation
    // reads it afterwards. True means the tare may be used, so a missing database, a tare of 0 or
    // a limit of 0 months passes without a question.
    if (!master || tare <= 0 || months <= 0 || !storedTareDateOf(*master, plate, tare, &date)
        || !tareNeedsConfirmation(date, months))
        return true;
    // A valid date is named in the question together with the limit in months; a tare without a
    // date gets a text of its own.
    const QString text = date.isValid() ? tx(5898).arg(displayDate(date)).arg(months) : tx(5899);
    return showMessage({tx(1001), text, MsgIcon::Question, MsgButtons::YesNo}) == MsgAnswer::Yes;
}

// VB colour numbers are 0x00BBGGRR.
QColor vbColor(qint32 c)
{
    // Red sits in the lowest byte: 65535 is 0x00FFFF, which gives red 255, green 255, blue 0, a
    // yellow.
    return QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
}

// Waits without freezing the window: a local event loop keeps painting and handling input until
// the timer ends it. Slots can therefore run during the wait, and callers must expect that. Zero
// or a negative time returns at once without handling events.
void waitWithEvents(int ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Works on a copy because replace changes the string in place. The stored address text keeps its
// CR LF line ends; just the shown text gets plain line feeds.
QString vbLines(const QString& text)
{
    QString t = text;
    return t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// Name of the dynamic property in which addEdit stores a field's type code and from which
// eventFilter reads it for each key.
const char* const TypeCodeProperty = "typeCode";

// Sized to its contents, in the middle of its window and on top.
void centrePanel(QWidget* panel)
{
    // The position is relative to the parent, so a panel 300 wide in a window 1000 wide starts at
    // x = 350. adjustSize has to come first, since the sums use the panel's final size.
    const QWidget* window = panel->parentWidget();
    panel->adjustSize();
    panel->move((window->width() - panel->width()) / 2, (window->height() - panel->height()) / 2);
    panel->raise();
}

// The list model keeps the layout it shows; this property holds the system
// file's version it was read at.
const char* const LayoutVersionProperty = "layoutVersion";

// Moves whenever another connection (a setup tool, another workstation)
// committed to the system file, which holds the list layouts; -1 where that
// cannot be told (not SQLite).
qint64 systemFileVersion(DatabaseFiles& files)
{
    // SQLite changes data_version on a connection when a different connection commits, not for its
    // own commits. Two equal values thus mean that nobody else wrote in between; the number itself
    // has no further meaning.
    db::Database* system = files.connection(DbRole::System);
    sqlite3* handle = system ? system->sqliteHandle() : nullptr;
    qint64 version = -1;
    sqlite3_stmt* st = nullptr;
    if (handle && sqlite3_prepare_v2(handle, "pragma data_version", -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        version = sqlite3_column_int64(st, 0);
    // Reached on failure paths too: finalizing a null statement does nothing, and version then
    // still holds -1.
    sqlite3_finalize(st);
    return version;
}

} // namespace

// Builds the widgets and connections and shows an empty form, but neither loads the list nor
// starts the scale link. That is left to start(), so the window can be built ahead of its use.
WeighingWindow::WeighingWindow(const WeighingContext& context, DatabaseFiles& files, QWidget* parent)
    : QWidget(parent), m_context(context), m_form(context), m_files(files)
{
    setObjectName(QStringLiteral("frmWiegen"));
    // Read from the configuration once and used by applyLocks for each locked field; a later
    // change of the colour does not reach a window already built.
    m_lockedStyle =
        QStringLiteral("background-color: %1;").arg(vbColor(Session::instance().config.bgColorL).name());
    m_link = new ScaleLink(this);
    m_listModel = new ListModel(this);
    reportReadFailures(m_listModel, this);

    // Tight margins: at the main window's default size every pixel of height
    // the groups do not need goes to the yard list.
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 0, 4, 4);
    root->setSpacing(4);
    // The tool bar has to exist before keepToggleWidth, which asks it for the button that belongs
    // to the toggle action.
    buildToolBar();
    keepToggleWidth();
    root->addWidget(m_toolBar);

    auto* grid = m_groups = new QGridLayout;
    grid->addWidget(buildWeighingGroup(), 0, 0, 2, 1);
    grid->addWidget(buildCustomerGroup(), 0, 1);
    grid->addWidget(buildVehicleGroup(), 1, 1);
    grid->addWidget(buildMaterialGroup(), 2, 0);
    auto* parties = new QHBoxLayout;
    parties->addWidget(buildPartyGroup(1779, SelectHaulier, &m_haulier));
    parties->addWidget(buildPartyGroup(1780, SelectClient, &m_client));
    // With this company setting the third party group carries another caption; selectTitle makes
    // the same distinction for the title of the selection dialog.
    const bool weigher = m_context.company.has(CompanyBit::SiteIsWeigher);
    parties->addWidget(buildPartyGroup(weigher ? 2207 : 1781, SelectSite, &m_site));
    grid->addLayout(parties, 2, 1);
    grid->setColumnStretch(1, 1);
    root->addLayout(grid);
    // The camera pictures of the record shown, when it has any.
    m_cameras = new CameraStation(CameraStation::sessionSetup(), m_context.documents,
                                  Session::instance().config.workstationFolder(), this);
    m_cameras->setStatusLabel(m_status);
    root->addWidget(m_cameras->widget());

    m_listGroup = new QGroupBox(tx(1760), this);
    auto* listLayout = new QVBoxLayout(m_listGroup);
    m_list = new QTableView(m_listGroup);
    m_list->setObjectName(QStringLiteral("yardList"));
    m_list->setModel(m_listModel);
    setUpListView(m_list);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { loadListRow(i.row()); });
    connect(m_list, &QTableView::customContextMenuRequested, this, &WeighingWindow::showListMenu);
    listLayout->addWidget(m_list);
    // The stretch factor gives the list the height left over when the window grows.
    root->addWidget(m_listGroup, 1);

    buildHandPanel();
    buildWaitPanel();
    buildUnknownVehiclePanel();
    connectLink();

    // Keys reach the window before its controls. Each does what the caption
    // of its button says ("[F3] Speichern"), and only while that button can.
    auto key = [this](QKeySequence seq, QAction* action) {
        // The shortcut is limited to this window and its children, so the same key stays free in
        // other windows of the program. The action is the context of the connection, which ends
        // when the action is destroyed.
        auto* s = new QShortcut(seq, this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, action, [action] {
            if (action->isEnabled())
                action->trigger();
        });
    };
    key(Qt::Key_F2, m_newAction);
    key(Qt::Key_F3, m_saveAction);
    key(Qt::Key_F10, m_printAction);
    key(Qt::Key_F11, m_previewAction);
    auto* weighKey = new QShortcut(QKeySequence(Qt::Key_F4), this);
    weighKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(weighKey, &QShortcut::activated, this, [this] {
        // isVisibleTo asks whether the button would show if this window did. It is false when
        // updateCommands hid the button because no terminal is configured, and F4 then does
        // nothing.
        if (m_weighButton->isVisibleTo(this) && m_weighButton->isEnabled())
            weigh();
    });

    // Typing in a field of the record marks it changed.
    for (QLineEdit* e :
         {m_name1, m_name2, m_street, m_postcode, m_town, m_remark, m_plate, m_materialNr, m_material,
          m_wasteKey, m_wasteText, m_haulier.number, m_client.number, m_site.number})
        connect(e, &QLineEdit::textEdited, this, &WeighingWindow::pullEdits);

    // The country list must be filled before showForm, which looks up the record's country code
    // among the entries. The shown text is the entry, the item data the code.
    m_country->clear();
    for (const auto& c : m_form.store().countries())
        m_country->addItem(c.second, c.first);
    m_form.clear();
    showForm();
}

WeighingWindow::~WeighingWindow()
{
    // The link is a child object and outlives this destructor body, so it is stopped while the
    // window's members still exist. After a normal close, closeEvent has already stopped it, and
    // stop runs a second time here.
    m_link->stop();
}

WeighingContext WeighingWindow::sessionContext(DatabaseFiles& files)
{
    // Collects the session's values at the moment of the call. The window keeps its own copy, so a
    // right or setting changed later in the session does not show in m_context.
    Session& s = Session::instance();
    WeighingContext c;
    c.documents = files.connection(DbRole::Documents);
    c.masterData = files.connection(DbRole::MasterData);
    c.company = s.company;
    c.weighingRight = s.hasRight(Right::Weighing);
    c.wTerminal = s.config.wTerminal;
    c.dateFormat = localeValues().shortDateFormat;
    return c;
}

// A line edit of the form; typeCode filters what may be typed into it.
QLineEdit* WeighingWindow::addEdit(const QString& name, const QString& typeCode)
{
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    // Without a type code the property stays unset, and eventFilter lets every character through.
    // The filter is installed in either case, because it also handles the Enter key.
    if (!typeCode.isEmpty())
        e->setProperty(TypeCodeProperty, typeCode);
    e->installEventFilter(this);
    return e;
}

// --- state shown ----------------------------------------------------------

void WeighingWindow::showForm()
{
    // While the flag is set pullEdits returns at once. Otherwise a signal raised by filling a
    // widget could read half-filled widgets back into the record.
    m_showing = true;
    const WeighingRecord& r = m_form.record();
    if (m_cameras)
        m_cameras->showWeighing(r.numberValue());
    m_number->setText(r.number);
    for (int i = 0; i < 2; ++i) {
        m_weight[i]->setText(r.pass[i].weight);
        m_alibi[i]->setText(r.pass[i].alibi);
        m_date[i]->setText(r.pass[i].date);
        m_time[i]->setText(r.pass[i].time);
        m_source[i]->setText(r.pass[i].source);
        // "W": read from a terminal without alibi memory; the mark says so on hover.
        m_source[i]->setToolTip(r.pass[i].source == QLatin1String("W") ? tx(5963) : QString());
    }
    m_net->setText(r.net);
    m_movement->setText(r.movement);
    m_customerNr->setText(r.customerNumber);
    m_name1->setText(r.name1);
    m_name2->setText(r.name2);
    m_street->setText(r.street);
    // A code that is not in the list shows the first entry; an empty list shows no selection.
    const int c = m_country->findData(r.country);
    m_country->setCurrentIndex(c >= 0 ? c : (m_country->count() > 0 ? 0 : -1));
    m_postcode->setText(r.postcode);
    m_town->setText(r.town);
    m_remark->setText(r.remark);
    m_cancelled->setChecked(r.cancelled);
    m_documentNr->setText(r.documentNumber);
    m_plate->setText(r.plate);
    m_tare->setText(r.tare);
    m_materialNr->setText(r.materialNumber);
    m_material->setText(r.material);
    m_wasteKey->setText(r.wasteKey);
    m_wasteText->setText(r.wasteText);
    auto showParty = [](const PartyGroup& party, const QString& number, const QString& text) {
        party.number->setText(number);
        party.text->setPlainText(vbLines(text));
    };
    showParty(m_haulier, r.haulierNumber, r.haulierText);
    showParty(m_client, r.clientNumber, r.clientText);
    showParty(m_site, r.siteNumber, r.siteText);
    m_showing = false;
    // Locks come after the texts, since setText moves the cursor to the end and applyLocks puts it
    // back to the start of locked fields.
    applyLocks();
    updateCommands();
    const qint32 first = leadingInt32(r.pass[0].weight);
    const qint32 second = leadingInt32(r.pass[1].weight);
    // The link needs the weights of the record now shown to work out the net from the live weight.
    // The provisional net comes last because it replaces the stored net written above.
    m_link->setFormWeights(first, second);
    showProvisionalNet(first, second);
}

// A record with one weighing (a truck from the yard list) shows the net to
// the current live weight at once; the link updates it when the weight moves.
void WeighingWindow::showProvisionalNet(qint32 first, qint32 second)
{
    const QString live = m_link->liveWeightText();
    // The comparison is true when both weights are set or both are missing. In the first case the
    // stored net stands, in the second there is nothing to subtract from.
    if (live.isEmpty() || (first != 0) == (second != 0))
        return;
    // With a first weighing of 24000 and a live weight of 15500 the label shows 8500. The absolute
    // value makes the order of full and empty irrelevant. Just the label changes; the record keeps
    // its own net.
    m_net->setText(QString::number(qAbs((first != 0 ? first : second) - leadingInt32(live))));
}

// Fields are made read-only instead of disabled, so their text can still be selected and copied.
// The form decides which fields depend on the record's state; customer number, street, document
// number and record number stay locked here in any state.
void WeighingWindow::applyLocks()
{
    auto lock = [this](QLineEdit* e, bool locked) {
        e->setReadOnly(locked);
        e->setStyleSheet(locked ? m_lockedStyle : QString());
        if (locked)
            e->setCursorPosition(0); // a long locked text shows its beginning
    };
    lock(m_customerNr, true);
    lock(m_street, true);
    lock(m_plate, m_form.plateLocked());
    lock(m_material, m_form.materialLocked());
    lock(m_wasteKey, m_form.materialLocked());
    lock(m_wasteText, m_form.materialLocked());
    lock(m_materialNr, m_form.materialNumberLocked());
    lock(m_haulier.number, m_form.haulierLocked());
    lock(m_client.number, m_form.clientLocked());
    lock(m_site.number, m_form.siteLocked());
    lock(m_documentNr, true);
    lock(m_number, true);
}

// Brings buttons and visibility in line with the form, the right to weigh, the link and the
// company settings. It has to run after any change of the form that showForm does not follow.
void WeighingWindow::updateCommands()
{
    const bool right = m_context.weighingRight;
    m_saveAction->setEnabled(m_form.saveEnabled());
    // Must follow the line that enables save, because the mark is shown only while the save action
    // is enabled.
    showChangedMark(m_form.changed());
    m_printAction->setEnabled(m_form.printEnabled());
    m_previewAction->setEnabled(m_form.printEnabled());
    for (int i = 0; i < 2; ++i) {
        m_hand[i]->setEnabled(m_form.handEnabled(i));
        m_tareButton[i]->setEnabled(m_form.tareEnabled(i));
    }
    const bool terminal = m_context.wTerminal != 0;
    m_scaleDisplay->setVisible(terminal);
    m_weighButton->setVisible(terminal);
    m_liveWeight->setVisible(terminal);
    m_kg->setVisible(terminal);
    m_status->setVisible(terminal);
    // Three conditions meet here: the user's right, a link ready to weigh, and a record that can
    // still take a weight.
    m_weighButton->setEnabled(right && m_link->weighEnabled() && !m_form.weighBlocked());
    m_haulier.box->setVisible(!m_context.company.has(CompanyBit::HideHaulier));
    m_client.box->setVisible(!m_context.company.has(CompanyBit::HideClient));
    m_site.box->setVisible(!m_context.company.has(CompanyBit::HideSite));
}

void WeighingWindow::pullEdits()
{
    if (m_showing)
        return;
    // Starts from a copy of the record so that values not read from widgets here, such as weights,
    // alibi numbers and the customer number, survive the round trip.
    WeighingRecord r = m_form.record();
    r.name1 = m_name1->text();
    r.name2 = m_name2->text();
    r.street = m_street->text();
    r.country = m_country->currentData().toString();
    r.postcode = m_postcode->text();
    r.town = m_town->text();
    r.remark = m_remark->text();
    r.plate = m_plate->text();
    r.materialNumber = m_materialNr->text();
    r.material = m_material->text();
    r.wasteKey = m_wasteKey->text();
    r.wasteText = m_wasteText->text();
    r.haulierNumber = m_haulier.number->text();
    r.clientNumber = m_client.number->text();
    r.siteNumber = m_site.number->text();
    // All fields are handed over together, whichever was typed in; the commands follow at once, so
    // save becomes available while typing.
    m_form.setFieldValues(r);
    updateCommands();
}

// --- commands -------------------------------------------------------------

void WeighingWindow::start()
{
    // An invalid value makes reloadList read the layout even if the version number has not moved.
    // clearForm(true) calls it, so the property has to be emptied first.
    m_listModel->setProperty(LayoutVersionProperty, QVariant()); // the window reads its layout anew
    clearForm(true);
    m_link->start();
}

// Shows an empty record. Callers pass reload = false when they load the list themselves
// afterwards, as selfWeighingCommand does, which saves a second query.
void WeighingWindow::clearForm(bool reload)
{
    // A weigh request still on its way belonged to the record that was shown.
    m_link->withdrawRequest();
    m_form.clear();
    m_status->setText(QStringLiteral("."));
    showForm();
    if (reload)
        reloadList();
}

void WeighingWindow::reloadList()
{
    const QString list = m_selfWeighings ? QStringLiteral("TRANS1") : QStringLiteral("WIE");
    // The layout is read again when the window starts, the other list shows,
    // or another connection changed the system file since (on a server,
    // where that cannot be told, at the window's next start); a failed read
    // is tried at the next reload.
    const qint64 version = systemFileVersion(m_files);
    const QVariant readAt = m_listModel->property(LayoutVersionProperty);
    // The layout is read when the list changed, when no read has succeeded yet, or when the
    // version moved. Where the version cannot be told it is -1 both times, so the comparison alone
    // causes no new read.
    if (m_listModel->listLayout().table() != list || !readAt.isValid() || readAt.toLongLong() != version) {
        ListLayout fresh;
        const bool read = ListLayout::load(m_files, list, ListLayout::Use::WeighingList, &fresh).ok();
        m_listModel->setListLayout(read ? fresh : ListLayout());
        // A failed read stores an invalid value instead of the version, which is what makes the
        // next reload try again.
        m_listModel->setProperty(LayoutVersionProperty, read ? QVariant(version) : QVariant());
    }
    const ListLayout layout = m_listModel->listLayout();
    ListQuery q;
    // Without a layout all columns are selected, so the list still shows its rows.
    q.columns = layout.isEmpty() ? QStringLiteral("*") : layout.columnExpression();
    // An open weighing has net weight 0 and is not cancelled; a record leaves the yard list once
    // either changes.
    q.source = m_selfWeighings ? SelfWeighing::listSource()
                               : QStringLiteral(" from WIE where gewicht=0 and storniert=0");
    q.orderBy = QStringLiteral("Nr ASC");
    const db::Error e = m_listModel->setQuery(m_context.documents, q);
    if (e)
        showDatabaseError(e, m_selfWeighings ? QStringLiteral("TRANS") : QStringLiteral("WIE"));
    // Applied after the query, when the model has the columns that the view's settings refer to.
    applyListLayout(m_list, layout);
}

bool WeighingWindow::askToSave()
{
    // The form decides whether a question is due. There is no cancel answer here: after No the
    // record is left unsaved and the caller goes on to replace it.
    if (!m_form.needsSaveQuestion())
        return true;
    const Message m{tx(1001), tx(1004), MsgIcon::Question, MsgButtons::YesNo};
    if (showMessage(m) == MsgAnswer::Yes)
        runSave(false);
    return true;
}

bool WeighingWindow::mayClose()
{
    // Unlike a change of record, a typed new form counts: the window closes
    // with it and nothing brings it back.
    if (!m_form.changed())
        return true;
    switch (showMessage({tx(1001), tx(1004), MsgIcon::Question, MsgButtons::YesNoCancel})) {
    case MsgAnswer::Yes:
        // Yes closes the window only when the save succeeded and left nothing changed. Without the
        // right to weigh, or for a record taken over, runSave gives false and the window stays
        // open; No still closes it.
        return runSave(false) && !m_form.changed();
    case MsgAnswer::No:
        return true;
    default:
        return false;
    }
}

// The question comes first, while the typed record is still in the form. Without the right to
// weigh the form stays as it is.
void WeighingWindow::newWeighing()
{
    askToSave();
    if (m_context.weighingRight)
        clearForm(true);
}

void WeighingWindow::saveWeighing()
{
    // The toolbar's save ends the work on the record: a saved existing record
    // leaves the screen too (a new one is cleared by the save itself).
    const bool wasNew = m_form.record().isNew();
    // wasNew has to be read before the save, because a saved new record receives its number and no
    // longer counts as new.
    if (runSave(false) && !wasNew)
        clearForm(true);
}

// The save button shows image "save1" while the record has unsaved changes
// that can be saved: its button stands out until the record is saved. A
// disabled save never stands out. Only the colour changes, never the font or
// the box, so the toolbar keeps its places.
void WeighingWindow::showChangedMark(bool changed)
{
    // Reads the state of the action, not of the form, so updateCommands has to set the action
    // before it calls this.
    const bool mark = changed && m_saveAction->isEnabled();
    const QString image = mark ? QStringLiteral("save1") : QStringLiteral("save");
    m_saveAction->setProperty("image", image);
    m_saveAction->setIcon(toolIcon(image));
    if (QWidget* button = m_toolBar->widgetForAction(m_saveAction))
        button->setStyleSheet(QStringLiteral("QToolButton { background-color: %1; }")
                                  .arg(mark ? QStringLiteral("#ffd54f") : QStringLiteral("transparent")));
}

// A first weighing for a plate that waits in the yard list: the operator may
// load that open weighing instead of starting a second record for the truck.
// True when it was loaded.
bool WeighingWindow::offerOpenWeighing()
{
    // 0 means that no other open weighing carries this plate; the operator is then not asked.
    const qint32 open = m_form.openWeighingOfSamePlate();
    if (open == 0)
        return false;
    const QString text = tx(5405) + QStringLiteral("\n\n") + tx(5406) + QStringLiteral(": ")
                         + m_form.record().plate.trimmed() + u'\n' + tx(5407) + QStringLiteral(": ")
                         + QString::number(open);
    if (showMessage({tx(1001), text, MsgIcon::Question, MsgButtons::YesNo}) != MsgAnswer::Yes)
        return false;
    // openWeighing may itself ask to save the record on screen. Callers must read the form afresh
    // afterwards, since it now holds another record with other free weighings.
    return openWeighing(open);
}

bool WeighingWindow::runSave(bool noClearing)
{
    // Refused without a message when the user may not weigh or the record was taken over. The wait
    // panel goes up only after these tests, because endSave is what takes it down again.
    if (!m_context.weighingRight || m_form.record().takenOver())
        return false;
    setWaitPanel(true);
    return endSave(m_form.SaveWiegung(noClearing), false);
}

// The end of a save run under the wait panel: the record shown (with the
// number it got), the pause after a save, then what follows it. A failed save
// stops at its message unless pauseOnFailure; gives whether it succeeded.
bool WeighingWindow::endSave(const SaveOutcome& out, bool pauseOnFailure)
{
    // Shown before the outcome is examined, so the number given by the save is visible during the
    // pause.
    showForm();
    const bool failed = out.result == SaveOutcome::Failed;
    if (failed && !pauseOnFailure) {
        setWaitPanel(false);
        showDatabaseError(out.error, QStringLiteral("WIE"));
        return false;
    }
    // Reached with a failure only for stored tare and hand entry. The message comes while the wait
    // panel is still up; afterwards the pause runs as after a success, and afterSave returns at
    // once for the failed outcome.
    if (failed)
        showDatabaseError(out.error, QStringLiteral("WIE"));
    waitWithEvents(m_saveWaitMs);
    setWaitPanel(false);
    afterSave(out);
    return !failed;
}

// Carries out what the form asked for in the outcome. A failed save changes nothing here, so the
// record stays on screen.
void WeighingWindow::afterSave(const SaveOutcome& out)
{
    if (!out.ok())
        return;
    if (out.clearSelection)
        m_selection.clear();
    // The form is left on screen and the link is asked to schedule the clearing; openWeighing
    // drops the flag when another record is loaded before that.
    if (out.startClearTimer) {
        m_clearPending = true;
        m_link->scheduleClear();
    }
    // clearForm(true) already reloads the list, so the separate reload is needed only when the
    // record stays.
    if (out.clearForm)
        clearForm(true);
    else if (out.reloadList)
        reloadList();
    updateCommands();
}

void WeighingWindow::onStorageRecord(const StorageRecord& record, int pass)
{
    Q_UNUSED(pass) // the form picks the first free weighing itself
    setWaitPanel(true);
    SaveOutcome out;
    // target is the index of the weighing that took the weight, 0 or 1, and negative when none
    // did. The form fills out in the same call.
    const int target =
        m_form.takeStorageAnswer(record.weight, record.alibi, record.dateText, record.timeText, &out, record.source);
    if (target < 0) {
        // Nothing was booked, so the panel is closed here and endSave is skipped. A beep marks a
        // real weight that found no place; a weight of 0 ends silently.
        setWaitPanel(false);
        if (record.weight > 0)
            QApplication::beep();
        return;
    }
    // The pictures are taken in the background; the booking does not wait.
    if (out.ok())
        m_cameras->weighingBooked(out.number, target + 1, record.alibi);
    endSave(out, false);
}

void WeighingWindow::weigh()
{
    if (!m_context.weighingRight)
        return;
    // If the operator loaded the open weighing and it can take no weight, no request is sent. If
    // it can, the weighing continues with that record. Declining the offer leads to a normal
    // request for the record on screen.
    if (offerOpenWeighing() && m_form.weighBlocked())
        return;
    // This only sends the request; a weight that arrives is booked in onStorageRecord. Until then
    // clearForm and openWeighing can withdraw it.
    m_link->requestWeighing();
}

void WeighingWindow::print(PrintCommand command)
{
    // A record without a number cannot be printed, because the slip is requested for a stored
    // weighing.
    if (m_form.record().isNew()) {
        showNotice(tx(1918));
        return;
    }
    QString request;
    SaveOutcome out;
    // False without a failed outcome means the form had nothing to print, and the command ends
    // without a message.
    if (!m_form.preparePrint(command, &request, &out)) {
        if (out.result == SaveOutcome::Failed)
            showDatabaseError(out.error, QStringLiteral("WIE"));
        return;
    }
    // Preparing the print can change the record, so it is shown again before the engine opens.
    showForm();
    const bool preview = command == PrintCommand::Preview;
    emit printRequested(request, preview);
    // A failed or cancelled print keeps the weighing on screen to print again.
    const bool slipPrinted = openPrintEngine(request, preview);
    // Only the print button clears the form, and only after a printed slip; a preview leaves the
    // record in place.
    if (command == PrintCommand::PrintButton && slipPrinted) {
        const WeighingRecord& r = m_form.record();
        // The values are copied because r refers to the form's record, which clearForm empties
        // below. The panel for an unknown vehicle works on this copy later.
        const PrintedWeighing printed{r.plate, leadingInt32(r.customerNumber), leadingInt32(r.haulierNumber),
                                      leadingInt32(r.clientNumber)};
        offerUnknownVehiclePanel(printed);
        clearForm(true);
    }
}

void WeighingWindow::takeTare(int pass)
{
    if (!m_context.weighingRight)
        return;
    // After loading another record the button's own weighing may be taken, so the first free one
    // is used; a negative result means none is free and ends the command.
    if (offerOpenWeighing())
        pass = m_form.firstFreePass(pass);
    if (pass < 0 || !m_form.tareEnabled(pass))
        return;
    // Plate and tare are read after the offer above, so the question concerns the record that will
    // really receive the tare.
    if (!storedTareConfirmed(m_context.masterData, m_form.record().plate, leadingInt32(m_form.record().tare)))
        return;
    setWaitPanel(true);
    // Unlike a weight from the scale, a failed save here still runs through the pause after its
    // message.
    endSave(m_form.takeStoredTare(pass), true);
}

// Opens the entry panel for one weighing. An open panel is left alone, so a second click cannot
// redirect a value being typed to the other weighing.
void WeighingWindow::openHandEntry(int pass)
{
    if (!m_context.weighingRight || m_handPanel->isVisible())
        return;
    if (offerOpenWeighing())
        pass = m_form.firstFreePass(pass);
    if (pass < 0 || !m_form.handEnabled(pass))
        return;
    // Remembered until closeHandPanel books the value, since the panel itself does not know its
    // weighing.
    m_handPass = pass;
    const QRect g = m_weighingGroup->geometry();
    m_handPanel->adjustSize();
    // QRect::right() is the last column inside the group: a group at x = 4 with width 300 gives
    // 303, and the panel starts at 304, directly beside it.
    m_handPanel->move(g.right() + 1, g.top());
    m_handPanel->raise();
    m_handPanel->show();
    m_handValue->clear();
    m_handValue->setFocus();
}

// Books the typed value when take is true and otherwise drops it. The panel is hidden first so
// that it does not lie under the wait panel during the save. eventFilter has rounded the text
// before it calls this.
void WeighingWindow::closeHandPanel(bool take)
{
    m_handPanel->hide();
    if (!take || m_handPass < 0)
        return;
    setWaitPanel(true);
    endSave(m_form.takeHandEntry(m_handPass, m_handValue->text()), true);
}

void WeighingWindow::setWaitPanel(bool visible)
{
    // Centred at each showing, because the window may have been resized since the last one.
    if (visible)
        centrePanel(m_waitPanel);
    m_waitPanel->setVisible(visible);
}

// Replaces the record on screen by a stored one. The steps keep their order: first the question
// about the old record, then everything still pending for it is dropped, then the new one is
// loaded.
bool WeighingWindow::openWeighing(qint32 number)
{
    askToSave();
    m_clearPending = false;
    m_link->withdrawRequest();
    // The old weights are taken from the link before loading, so no net is worked out from them;
    // showForm passes on the new ones. It also runs when the number was not found.
    m_link->setFormWeights(0, 0);
    const bool found = m_form.LoadWiegung(number);
    showForm();
    if (found)
        m_name1->setFocus();
    return found;
}

void WeighingWindow::openFromSelection(const QString& selection)
{
    // Kept for any list, even one that loads nothing, until a save asks for it to be cleared.
    m_selection = selection;
    // Fields are counted from 1: in "WIE;8000001" field 1 is the list and field 2 the number to
    // load.
    const QString list = NthField(selection, u';', 1);
    static const QStringList lists = {QStringLiteral("WIE"), QStringLiteral("WIEO"), QStringLiteral("WIEA"),
                                      QStringLiteral("WIEB")};
    if (lists.contains(list))
        openWeighing(leadingInt32(NthField(selection, u';', 2)));
}

// Gives the number of a list row, or 0 for a negative row. The layout may place the number
// anywhere, so its column is searched by field name without regard to case. Column 0 serves when
// the layout does not name it, as with an empty layout.
qint32 WeighingWindow::listNumber(int row) const
{
    if (row < 0)
        return 0;
    int column = 0;
    const auto& columns = m_listModel->listLayout().columns();
    for (int c = 0; c < columns.size(); ++c) {
        if (columns.at(c).dbfName.compare(QLatin1String("Nr"), Qt::CaseInsensitive) == 0) {
            column = c;
            break;
        }
    }
    return m_listModel->value(row, column).toInt();
}

void WeighingWindow::loadListRow(int row)
{
    // A self-weighing cannot be opened by double-click: its number belongs to another table and
    // would load an unrelated weighing. Its rows are handled through the menu alone.
    if (row < 0 || m_selfWeighings)
        return;
    const qint32 nr = listNumber(row);
    if (nr > 0)
        openWeighing(nr);
}

void WeighingWindow::showListMenu(const QPoint& pos)
{
    // The position is in coordinates of the list's viewport, which is why the viewport also maps
    // it to the screen. A click below the last row opens no menu.
    const QModelIndex index = m_list->indexAt(pos);
    if (!index.isValid())
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("listMenu"));
    if (!m_selfWeighings) {
        QAction* show = menu.addAction(tx(1118));
        menu.addAction(tx(1113));
        if (menu.exec(m_list->viewport()->mapToGlobal(pos)) == show)
            loadListRow(index.row());
        return;
    }
    QAction* first = menu.addAction(tx(1976));
    QAction* second = menu.addAction(tx(1977));
    QAction* discard = menu.addAction(tx(1263));
    // This entry has no branch below, so choosing it does the same as closing the menu: nothing.
    menu.addAction(tx(1113));
    QAction* chosen = menu.exec(m_list->viewport()->mapToGlobal(pos));
    const qint32 nr = listNumber(index.row());
    if (!chosen || nr == 0)
        return;
    if (chosen == first)
        selfWeighingCommand(nr, SelfWeighingCommand::TakeFirst);
    else if (chosen == second)
        selfWeighingCommand(nr, SelfWeighingCommand::TakeSecond);
    else if (chosen == discard)
        selfWeighingCommand(nr, SelfWeighingCommand::Discard);
}

// --- self-weighings ---------------------------------------------------------

void WeighingWindow::showSelfWeighings(bool on)
{
    // The action's check mark leads. A call from code first sets the action, whose signal calls
    // this again with both states equal, so the work below runs once.
    if (m_toggleAction->isChecked() != on) {
        m_toggleAction->setChecked(on); // comes back here through toggled()
        return;
    }
    // Has to be set before reloadList, which picks layout, source and error text by it.
    m_selfWeighings = on;
    // Offers the other list. Back to the yard list it must not read "Hofliste"
    // like the button beside it, which opens the navigator's yard list.
    m_toggleAction->setText(tx(on ? TextBackToYardList : 1974));
    keepToggleWidth();
    m_listGroup->setTitle(tx(on ? 1974 : 1760));
    reloadList();
    emit selfWeighingListToggled(on);
}

// The toggle is as wide as its wider caption in both states, so the buttons
// after it keep their places.
void WeighingWindow::keepToggleWidth()
{
    QWidget* button = m_toolBar->widgetForAction(m_toggleAction);
    if (!button)
        return;
    const QFontMetrics metrics(button->font());
    // The frame is what the button needs beside its text. With a size hint of 120 and a caption of
    // 90 it is 30, so a widest caption of 110 gives a minimum width of 140.
    const int frame = button->sizeHint().width() - metrics.horizontalAdvance(m_toggleAction->text());
    const int text =
        qMax(metrics.horizontalAdvance(tx(1974)), metrics.horizontalAdvance(tx(TextBackToYardList)));
    // The width can only grow, so a later call never makes the button jump to a smaller size.
    button->setMinimumWidth(qMax(button->minimumWidth(), frame + text));
}

void WeighingWindow::selfWeighingCommand(qint32 number, SelfWeighingCommand command)
{
    if (!m_context.documents)
        return;
    if (command == SelfWeighingCommand::Discard) {
        // Discarding marks the row as processed; it does not delete it. The list is reloaded even
        // after an error, so it shows the stored state.
        if (const db::Error e = SelfWeighing::markProcessed(*m_context.documents, number))
            showDatabaseError(e, QStringLiteral("TRANS"));
        reloadList();
        return;
    }
    SelfWeighing take(m_form);
    // Runs when the take-over needs an empty form in place of the record shown. The record may be
    // saved first, and the list is not reloaded because that follows at the end of this method.
    take.setReplaceHandler([this] {
        askToSave();
        if (m_context.weighingRight)
            clearForm(false);
    });
    const int pass = command == SelfWeighingCommand::TakeFirst ? 0 : 1;
    const SelfWeighingOutcome out = take.takeOver(number, pass);
    showForm();
    switch (out.result) {
    // For these two refusals nothing was taken over, so the list is left as it is and the operator
    // gets the reason.
    case SelfWeighingOutcome::NoFirstWeighing:
        showMessage({tx(1603), tx(1652), MsgIcon::Critical, MsgButtons::Ok});
        return;
    case SelfWeighingOutcome::PlateMismatch:
        showMessage({tx(1603), tx(1653), MsgIcon::Critical, MsgButtons::Ok});
        return;
    case SelfWeighingOutcome::Failed:
        if (out.error)
            showDatabaseError(out.error, QStringLiteral("TRANS"));
        break;
    case SelfWeighingOutcome::TakenOver:
        // The pictures go from the self-weighing's number to that of the weighing. pass counts
        // from 0 and the cameras from 1, so TakeSecond, with pass 1, is passed as 2.
        m_cameras->transferTakenOver(number, out.weighingNumber, pass + 1);
        break;
    case SelfWeighingOutcome::RowMissing:
        // The row no longer exists, so there is no message; the reload below removes it from the
        // list.
        break;
    }
    reloadList();
    updateCommands();
}

// --- unknown vehicle after printing ----------------------------------------------

void WeighingWindow::offerUnknownVehiclePanel(const PrintedWeighing& printed)
{
    if (!m_context.masterData)
        return;
    db::Error e;
    // The rule for offering the panel takes the company settings and the plate into account. A
    // database error is shown on its own, whatever the answer was.
    const bool offer = offerUnknownVehicle(*m_context.masterData, m_context.company.einstellungen, printed.plate, &e);
    if (e)
        showDatabaseError(e, QStringLiteral("FZG"));
    if (!offer)
        return;
    // Kept in the window because the form is cleared right after this, while the panel stays open
    // until the operator decides.
    m_printed = printed;
    m_unknownOption[0]->setChecked(true);
    centrePanel(m_unknownPanel);
    m_unknownPanel->show();
}

void WeighingWindow::setUnknownVehicleOption(UnknownVehicleOwner option)
{
    // The value of the option is the index of its radio button; saveUnknownVehiclePanel turns the
    // index back into the option, so both orders must stay the same.
    m_unknownOption[int(option)]->setChecked(true);
}

void WeighingWindow::saveUnknownVehiclePanel()
{
    if (!m_context.masterData)
        return;
    // Stands when no radio button is checked, so nothing is stored without a choice.
    UnknownVehicleOwner option = UnknownVehicleOwner::DoNotSave;
    for (int i = 0; i < 4; ++i) {
        if (m_unknownOption[i]->isChecked())
            option = UnknownVehicleOwner(i);
    }
    db::Error e;
    switch (saveUnknownVehicle(*m_context.masterData, m_printed, option, Session::instance().userName, nullptr,
                               &e)) {
    case UnknownVehicleResult::Saved:
        m_unknownPanel->hide();
        break;
    // The panel stays open here and after a failure, so the operator can choose again or repeat
    // the save.
    case UnknownVehicleResult::KeepPanel:
        QApplication::beep();
        break;
    case UnknownVehicleResult::Failed:
        showDatabaseError(e, QStringLiteral("FZG"));
        break;
    }
}

// --- look-ups and selections ---------------------------------------------

void WeighingWindow::onNumberEntered(QLineEdit* edit)
{
    const qint32 nr = leadingInt32(edit->text());
    bool found = true;
    QWidget* next = nullptr;
    auto button = [this](const char* name) { return findChild<QPushButton*>(QLatin1String(name)); };
    if (edit == m_plate) {
        // A plate leads to a vehicle key, not to a number; the key is empty for an unknown plate
        // or without master data.
        const QString key = m_context.masterData
                                ? vehicleByPlate(*m_context.masterData, m_plate->text().trimmed())
                                : QString();
        found = !key.isEmpty();
        if (found) {
            showVehicle(key);
            next = button("selectVehicle");
        }
    } else if (edit == m_materialNr) {
        found = m_form.lookupMaterial(nr);
        next = button("selectMaterial");
    } else if (edit == m_haulier.number) {
        found = m_form.lookupHaulier(nr);
        next = button("select_client");
    } else if (edit == m_client.number) {
        found = m_form.lookupClient(nr);
        next = button("select_site");
    } else if (edit == m_site.number) {
        found = m_form.lookupSite(nr);
        next = button("select_site");
    } else if (edit == m_wasteKey) {
        found = m_form.lookupWasteKey(m_wasteKey->text());
    } else {
        // In fields without a look-up Enter works like Tab.
        focusNextChild();
        return;
    }
    if (!found) {
        QApplication::beep();
        return;
    }
    showForm();
    if (next)
        next->setFocus();
}

void WeighingWindow::showVehicle(const QString& vehicleKey)
{
    showVehicleKey(vehicleKey, true);
}

// The customer a vehicle made from the weighing window belongs to: the one on
// the form, unless that is the cash customer.
QString WeighingWindow::newVehiclePreset() const
{
    // For the cash customer, as for no customer, the result is empty and the vehicle editor opens
    // without an owner.
    const qint32 customer = leadingInt32(m_form.record().customerNumber);
    return customer == 0 || customer == CashCustomer ? QString() : QString::number(customer);
}

// Applies a vehicle to the form. planShowVehicle decides from the record's state and the company
// settings what is filled, and this method carries it out. fromSelection is false for a vehicle
// just made in the editor, which may have no owner yet.
void WeighingWindow::showVehicleKey(const QString& vehicleKey, bool fromSelection)
{
    if (!m_context.masterData)
        return;
    VehicleShowContext c;
    c.hasNumber = !m_form.record().isNew();
    c.weight1 = leadingInt32(m_form.record().pass[0].weight);
    c.weight2 = leadingInt32(m_form.record().pass[1].weight);
    c.selectionFromWeighing = fromSelection;
    c.companySettings = m_context.company.einstellungen;
    const VehicleDisplay plan = planShowVehicle(*m_context.masterData, vehicleKey, c);
    if (plan.openVehicleEditor) {
        // The editor's answer comes back through SetAdresse with the slot given here, so nothing
        // is filled now.
        emit recordEditorRequested(QStringLiteral("FZG"), 1768, SelectVehicle, newVehiclePreset());
        return;
    }
    if (!fromSelection && plan.owner == 0) {
        // A vehicle without owner made through "new": show its plate and tare.
        const VehicleKey key = VehicleKey::parse(vehicleKey);
        if (!key.plate.isEmpty())
            m_form.fillVehicle(key.plate, QString::number(key.tare));
        showForm();
        return;
    }
    if (plan.fillCustomer)
        m_form.lookupCustomer(plan.owner);
    if (plan.fillHaulier)
        m_form.lookupHaulier(plan.owner);
    if (plan.fillClient)
        m_form.lookupClient(plan.owner);
    if (plan.fillVehicle && plan.setPlate)
        m_form.fillVehicle(plan.plate, QString::number(plan.tare));
    if (plan.enableSave)
        m_form.enableSaveCommand();
    for (int i = 0; i < 2; ++i) {
        // The tare is booked last, when parties, plate and tare are already in the form. A
        // declined question skips only this booking and leaves the vehicle filled in.
        if ((i == 0 ? plan.tareAsWeighing1 : plan.tareAsWeighing2) && plan.tare > 0) {
            if (!storedTareConfirmed(m_context.masterData, plan.plate, plan.tare))
                continue;
            const SaveOutcome out = m_form.takeTareByHand(i);
            if (out.result == SaveOutcome::Failed)
                showDatabaseError(out.error, QStringLiteral("WIE"));
        }
    }
    showForm();
}

int WeighingWindow::selectTitle(SelectButton button) const
{
    // Indexed by SelectButton in the order customer, vehicle, material, haulier, client, site. The
    // lists in selectionRequest and selectRecord follow the same order, so a new button needs an
    // entry in each.
    static const int titles[] = {1908, 1907, 1912, 1909, 1910, 1911};
    if (button == SelectSite && m_context.company.has(CompanyBit::SiteIsWeigher))
        return 2208;
    return titles[button];
}

QString WeighingWindow::selectionRequest(SelectButton button) const
{
    static const char* const lists[] = {"KUN", "FZG", "ART", "KUNS", "KUNA", "BAU"};
    // Top: bottom of the main window less this window's height, 800 twips down.
    // The status bar of the main window counts: the dialog opens above it.
    int top = 0;
    if (QWidget* w = window()) {
        int statusBar = 0;
        if (auto* bar = w->findChild<QStatusBar*>(); bar && bar->isVisible())
            statusBar = bar->height();
        // With a main window at top 0 and 900 high, a status bar of 20 and this window 800 high,
        // 80 pixels are converted, and the two constants add 700 twips.
        top = pixelsToTwips(w->geometry().top() + w->height() - statusBar - height()) - 100 + 800;
    }
    QString request = QLatin1String(lists[button]) + u';' + QString::number(top) + u';' +
                      tx(selectTitle(button)) + QStringLiteral(";frmBerichtA;");
    // Only the vehicle list receives the customer number, as an extra field at the end.
    if (button == SelectVehicle)
        request += m_form.record().customerNumber;
    return request;
}

void WeighingWindow::selectRecord(SelectButton button)
{
    if (!m_context.weighingRight)
        return;
    QString request = selectionRequest(button);
    QString caller = QStringLiteral("WIEGEN;%1;").arg(int(button));
    // Both strings are passed by pointer and carry the answer back. Afterwards request begins with
    // the number chosen, and caller tells apart the two ways of ending without one.
    SelectionDialog::select(this, &request, &caller, m_files);
    const qint32 nr = leadingInt32(NthField(request, u';', 1));
    if (nr == 0) {
        // A number of 0 with caller still beginning "WIEGEN" means that a new record is wanted;
        // with any other beginning the dialog was left and the form stays untouched.
        if (!caller.startsWith(QLatin1String("WIEGEN")))
            return; // "back"
        // Haulier and client have selection lists of their own, but a new one is stored in the
        // customer table, so three of the buttons lead to KUN.
        static const char* const tables[] = {"KUN", "FZG", "ART", "KUN", "KUN", "BAU"};
        if (button != SelectVehicle)
            emit recordEditorRequested(QLatin1String(tables[button]), button == SelectSite ? 1781 : 1791,
                                       int(button), QString());
        else
            showVehicle(request); // owner 0: the vehicle editor
        return;
    }
    switch (button) {
    case SelectCustomer:
        m_form.lookupCustomer(nr);
        break;
    case SelectVehicle:
        showVehicle(request);
        // Returns directly because showVehicle shows the form itself or has asked for the editor.
        return;
    case SelectMaterial:
        m_form.lookupMaterial(nr);
        break;
    case SelectHaulier:
        m_form.lookupHaulier(nr);
        break;
    case SelectClient:
        m_form.lookupClient(nr);
        break;
    case SelectSite:
        m_form.lookupSite(nr);
        break;
    }
    showForm();
}

// Takes the answer of a record editor. slot is the SelectButton value sent out with
// recordEditorRequested, so the new record lands in the group that asked; an unknown slot is
// ignored.
void WeighingWindow::SetAdresse(int slot, const QString& key, const QString& text)
{
    const qint32 number = leadingInt32(key);
    bool found = true;
    switch (slot) {
    case SelectCustomer:
        found = m_form.lookupCustomer(number);
        break;
    case SelectVehicle: {
        // text is "Nr;owner;name": the new vehicle is read back by its number.
        const qint32 vehicle = leadingInt32(NthField(text, u';', 1));
        const QString vehicleKey = m_context.masterData && vehicle != 0
                                       ? vehicleByNumber(*m_context.masterData, vehicle)
                                       : QString();
        if (vehicleKey.isEmpty()) {
            found = false;
            break;
        }
        showVehicleKey(vehicleKey, false);
        return;
    }
    case SelectMaterial:
        found = m_form.lookupMaterial(number);
        break;
    case SelectHaulier:
        // The second argument accepts a customer without the haulier role, which a record just
        // made for this group may lack; the client below is treated alike.
        found = m_form.lookupHaulier(number, true);
        break;
    case SelectClient:
        found = m_form.lookupClient(number, true);
        break;
    case SelectSite:
        found = m_form.lookupSite(number);
        break;
    default:
        return;
    }
    if (!found)
        QApplication::beep();
    showForm();
}

// --- keys -----------------------------------------------------------------

bool WeighingWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Sees the keys of the line edits before they do. Returning true swallows the key; the base
    // class passes it on.
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (edit == m_handValue) {
        if (key->key() == Qt::Key_Escape) {
            // Escape closes without booking; Enter books only a value other than 0 and otherwise
            // keeps the panel open. Rounding first means the test and the booking use the same
            // value.
            m_handValue->setText(m_form.roundedHandValue(m_handValue->text()));
            closeHandPanel(false);
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            m_handValue->setText(m_form.roundedHandValue(m_handValue->text()));
            if (leadingNumber(m_handValue->text()) != 0)
                closeHandPanel(true);
            return true;
        }
    } else if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        onNumberEntered(edit);
        return true;
    }
    const QString code = edit->property(TypeCodeProperty).toString();
    // Keys without text, such as the arrows, and combinations with Ctrl, such as copy and paste,
    // bypass the character filter.
    if (!code.isEmpty() && !key->text().isEmpty() && !(key->modifiers() & Qt::ControlModifier)) {
        const QChar in = key->text().at(0);
        // Character 8 is backspace; it goes through the filter like a printable character, while
        // other control characters are left to the field.
        if (in.isPrint() || in == QChar(8)) {
            const QChar out = filterInputChar(code, in);
            if (out.isNull())
                return true;
            // The filter replaced the character, so the new one is inserted here and the typed one
            // dropped. The read-only test is needed because insert() also writes into a read-only
            // field.
            if (out != in) {
                if (!edit->isReadOnly())
                    edit->insert(QString(out));
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WeighingWindow::closeEvent(QCloseEvent* event)
{
    // Stopped before the base class handles the event, so no weight is booked into a window that
    // is closing. Whether it may close has to be asked earlier through mayClose.
    m_link->stop();
    QWidget::closeEvent(event);
}

} // namespace pondra
