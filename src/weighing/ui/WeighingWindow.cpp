#include "WeighingWindow.h"

#include "DatabaseFiles.h"
#include "ListLayout.h"
#include "ListModel.h"
#include "ListViewSetup.h"
#include "Messages.h"
#include "Platform.h"
#include "ScaleLink.h"
#include "SelectionDialog.h"
#include "SelfWeighing.h"
#include "Session.h"
#include "TextRules.h"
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

namespace pondra {

namespace {

// VB colour numbers are 0x00BBGGRR.
QColor vbColor(qint32 c)
{
    return QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
}

void waitWithEvents(int ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString vbLines(const QString& text)
{
    QString t = text;
    return t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

const char* const TypeCodeProperty = "typeCode";

// A panel floating over the window, hidden until needed.
QFrame* addPanel(QWidget* window, const QString& name, QFrame::Shape shape)
{
    auto* panel = new QFrame(window);
    panel->setObjectName(name);
    panel->setFrameShape(shape);
    panel->setAutoFillBackground(true);
    panel->hide();
    return panel;
}

// Sized to its contents, in the middle of its window and on top.
void centrePanel(QWidget* panel)
{
    const QWidget* window = panel->parentWidget();
    panel->adjustSize();
    panel->move((window->width() - panel->width()) / 2, (window->height() - panel->height()) / 2);
    panel->raise();
}

// A field in a group: its caption in column 0, the field from column 1 on.
void addField(QGridLayout* grid, int row, int caption, QWidget* field, int columns = 1)
{
    grid->addWidget(new QLabel(tx(caption)), row, 0);
    grid->addWidget(field, row, 1, 1, columns);
}

QLabel* boldLabel(const QString& text, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// The width a field needs to show longest in full.
int fieldWidth(const QLineEdit* edit, const QString& longest)
{
    const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
    const QMargins margins = edit->textMargins();
    // QLineEdit keeps 2 px inside its frame on each side; 2 px more for the cursor.
    return edit->fontMetrics().horizontalAdvance(longest) + margins.left() + margins.right() + 2 * frame + 4 + 2;
}

// A field fixed to the width of its longest content, so no digit of a weight,
// number, date or time ever scrolls out of view.
void fitTo(QLineEdit* edit, const QString& longest, Qt::Alignment alignment = Qt::AlignRight)
{
    edit->setFixedWidth(fieldWidth(edit, longest));
    edit->setAlignment(alignment | Qt::AlignVCenter);
}

// A field that may grow but never gets narrower than its longest usual content.
void widenTo(QLineEdit* edit, const QString& longest)
{
    edit->setMinimumWidth(fieldWidth(edit, longest));
}

// A button as narrow as its caption ("...", "H", "^ 1.W") instead of the
// style's minimum width of a text button.
void compactButton(QPushButton* button)
{
    const QStyle* style = button->style();
    const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button)
                       + style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    const int text = button->fontMetrics().horizontalAdvance(button->text());
    button->setFixedWidth(qMax(button->sizeHint().height(), text + 2 * margin));
}

// A grid for the fields of a group, close together: at 1024 pixels the
// weighing group and the three address groups share one row.
QGridLayout* groupGrid(QGroupBox* box)
{
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(6, 4, 6, 6);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);
    return grid;
}

const QString LongestWeight = QStringLiteral("999999");
const QString LongestNumber = QStringLiteral("88888888");

} // namespace

WeighingWindow::WeighingWindow(const WeighingContext& context, DatabaseFiles& files, QWidget* parent)
    : QWidget(parent), m_context(context), m_form(context), m_files(files)
{
    setObjectName(QStringLiteral("frmWiegen"));
    m_lockedStyle =
        QStringLiteral("background-color: %1;").arg(vbColor(Session::instance().config.bgColorL).name());
    m_link = new ScaleLink(this);
    m_listModel = new ListModel(this);

    // Tight margins: at the main window's default size every pixel of height
    // the groups do not need goes to the yard list.
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 0, 4, 4);
    root->setSpacing(4);
    buildToolBar();
    root->addWidget(m_toolBar);

    auto* grid = new QGridLayout;
    grid->addWidget(buildWeighingGroup(), 0, 0, 2, 1);
    grid->addWidget(buildCustomerGroup(), 0, 1);
    grid->addWidget(buildVehicleGroup(), 1, 1);
    grid->addWidget(buildMaterialGroup(), 2, 0);
    auto* parties = new QHBoxLayout;
    parties->addWidget(buildPartyGroup(1779, SelectHaulier, &m_haulier));
    parties->addWidget(buildPartyGroup(1780, SelectClient, &m_client));
    const bool weigher = m_context.company.has(CompanyBit::SiteIsWeigher);
    parties->addWidget(buildPartyGroup(weigher ? 2207 : 1781, SelectSite, &m_site));
    grid->addLayout(parties, 2, 1);
    grid->setColumnStretch(1, 1);
    root->addLayout(grid);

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
    root->addWidget(m_listGroup, 1);

    buildHandPanel();
    buildWaitPanel();
    buildUnknownVehiclePanel();
    connectLink();

    // Keys reach the window before its controls.
    auto key = [this](QKeySequence seq, QAction* action) {
        auto* s = new QShortcut(seq, this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, action, [action] {
            if (action->isEnabled())
                action->trigger();
        });
    };
    key(Qt::Key_F2, m_newAction);
    key(Qt::Key_F3, m_newAction);
    key(Qt::Key_F10, m_printAction);
    key(Qt::Key_F11, m_previewAction);

    // Typing in a field of the record marks it changed.
    for (QLineEdit* e :
         {m_name1, m_name2, m_street, m_postcode, m_town, m_remark, m_plate, m_materialNr, m_material,
          m_wasteKey, m_wasteText, m_haulier.number, m_client.number, m_site.number})
        connect(e, &QLineEdit::textEdited, this, &WeighingWindow::pullEdits);

    m_country->clear();
    for (const auto& c : m_form.store().countries())
        m_country->addItem(c.second, c.first);
    m_form.clear();
    showForm();
}

WeighingWindow::~WeighingWindow()
{
    m_link->stop();
}

WeighingContext WeighingWindow::sessionContext(DatabaseFiles& files)
{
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

// --- construction ---------------------------------------------------------

void WeighingWindow::buildToolBar()
{
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("toolbar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto add = [this](const char* key, const QString& caption) {
        QAction* a = m_toolBar->addAction(caption);
        a->setObjectName(QLatin1String(key));
        return a;
    };
    m_exitAction = add("exit", tx(1201).remove(u'&'));
    m_dataAction = add("daten", tx(1221).trimmed());
    m_newAction = add("neu", tx(1919));
    m_saveAction = add("save", tx(1920));
    m_printAction = add("print", tx(1923));
    m_previewAction = add("preview", tx(1924));
    m_yardAction = add("hofliste", tx(1760));
    m_helpAction = add("help", tx(1069));
    m_toggleAction = add("trans", tx(1974));
    m_toggleAction->setCheckable(true);
    m_toggleAction->setVisible(m_context.wTerminal == 1 || m_context.wTerminal == 2);

    if (m_context.company.has(CompanyBit::WeighingVariant1)) {
        auto* menu = new QMenu(this);
        auto item = [this, menu](const char* key, int text, PrintCommand command) {
            QAction* a = menu->addAction(tx(text));
            a->setObjectName(QLatin1String(key));
            connect(a, &QAction::triggered, this, [this, command] { print(command); });
        };
        item("W1", 1955, PrintCommand::MenuFirst);
        item("W2", 1956, PrintCommand::MenuSecond);
        item("WA", 1957, PrintCommand::MenuComplete);
        m_printAction->setMenu(menu);
        if (auto* b = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(m_printAction)))
            b->setPopupMode(QToolButton::MenuButtonPopup);
    }

    connect(m_exitAction, &QAction::triggered, this, [this] {
        if (!askToSave())
            return;
        const Message m{tx(1001), tx(1029), MsgIcon::Question, MsgButtons::YesNo};
        if (showMessage(m) == MsgAnswer::Yes)
            emit exitRequested();
    });
    connect(m_dataAction, &QAction::triggered, this, [this] {
        askToSave();
        clearForm(false);
        hide();
        emit navigatorRequested(QString());
    });
    connect(m_newAction, &QAction::triggered, this, &WeighingWindow::newWeighing);
    connect(m_saveAction, &QAction::triggered, this, &WeighingWindow::saveWeighing);
    connect(m_printAction, &QAction::triggered, this, [this] { print(PrintCommand::PrintButton); });
    connect(m_previewAction, &QAction::triggered, this, [this] { print(PrintCommand::Preview); });
    connect(m_yardAction, &QAction::triggered, this, [this] {
        hide();
        emit navigatorRequested(QStringLiteral("WIEO"));
    });
    connect(m_helpAction, &QAction::triggered, this,
            [this] { emit helpRequested(QStringLiteral("wiegungen")); });
    markUnavailable(m_helpAction); // the help pages come with a later version
    connect(m_toggleAction, &QAction::toggled, this, &WeighingWindow::showSelfWeighings);
}

QLineEdit* WeighingWindow::addEdit(const QString& name, const QString& typeCode)
{
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    if (!typeCode.isEmpty())
        e->setProperty(TypeCodeProperty, typeCode);
    e->installEventFilter(this);
    return e;
}

QGroupBox* WeighingWindow::buildWeighingGroup()
{
    m_weighingGroup = new QGroupBox(tx(1774), this);
    auto* g = groupGrid(m_weighingGroup);
    m_number = addEdit(QStringLiteral("number"));
    m_number->setReadOnly(true);
    fitTo(m_number, LongestNumber);
    g->addWidget(new QLabel(tx(1792)), 0, 0);
    g->addWidget(m_number, 0, 1, 1, 2, Qt::AlignLeft);

    const QString dateFormat = m_context.dateFormat.isEmpty() ? QStringLiteral("dd.MM.yyyy") : m_context.dateFormat;
    const QString longestDate = QDate(2026, 12, 31).toString(dateFormat);
    const QString longestTime = QStringLiteral("23:59:59");
    auto header = [g](const QString& text, int column, Qt::Alignment alignment, int columns = 1) {
        g->addWidget(new QLabel(text), 1, column, 1, columns, alignment | Qt::AlignBottom);
    };
    header(QStringLiteral("kg"), 1, Qt::AlignRight);
    header(tx(1773), 2, Qt::AlignRight);
    header(tx(1786), 3, Qt::AlignHCenter);
    header(tx(1787), 4, Qt::AlignHCenter);
    header(tx(1297), 5, Qt::AlignLeft, 2);
    for (int i = 0; i < 2; ++i) {
        const QString n = QString::number(i + 1);
        g->addWidget(new QLabel(tx(1771 + i)), 2 + i, 0);
        m_weight[i] = addEdit(QStringLiteral("weight") + n);
        m_alibi[i] = addEdit(QStringLiteral("alibi") + n);
        m_date[i] = addEdit(QStringLiteral("date") + n);
        m_time[i] = addEdit(QStringLiteral("time") + n);
        m_source[i] = addEdit(QStringLiteral("source") + n);
        for (QLineEdit* e : {m_weight[i], m_alibi[i], m_date[i], m_time[i], m_source[i]})
            e->setReadOnly(true);
        fitTo(m_weight[i], LongestWeight);
        fitTo(m_alibi[i], LongestWeight);
        fitTo(m_date[i], longestDate, Qt::AlignHCenter);
        fitTo(m_time[i], longestTime, Qt::AlignHCenter);
        fitTo(m_source[i], QStringLiteral("W"), Qt::AlignHCenter);
        m_hand[i] = new QPushButton(QStringLiteral("H"), m_weighingGroup);
        m_hand[i]->setObjectName(QStringLiteral("hand") + n);
        m_hand[i]->setToolTip(tx(1941 + i));
        compactButton(m_hand[i]);
        connect(m_hand[i], &QPushButton::clicked, this, [this, i] { openHandEntry(i); });
        g->addWidget(m_weight[i], 2 + i, 1);
        g->addWidget(m_alibi[i], 2 + i, 2);
        g->addWidget(m_date[i], 2 + i, 3);
        g->addWidget(m_time[i], 2 + i, 4);
        g->addWidget(m_source[i], 2 + i, 5);
        g->addWidget(m_hand[i], 2 + i, 6);
    }
    m_net = addEdit(QStringLiteral("net"));
    m_net->setReadOnly(true);
    fitTo(m_net, LongestWeight);
    m_movement = addEdit(QStringLiteral("movement"));
    m_movement->setReadOnly(true);
    widenTo(m_movement, tx(1777).size() > tx(1778).size() ? tx(1777) : tx(1778));
    g->addWidget(new QLabel(tx(2009)), 4, 0);
    g->addWidget(m_net, 4, 1);
    g->addWidget(new QLabel(tx(1776)), 4, 2, 1, 2, Qt::AlignRight);
    g->addWidget(m_movement, 4, 4, 1, 3);

    // The scale display takes the rest of the group; without a scale its
    // empty row does, keeping the fields together at the top.
    g->addWidget(buildScaleDisplay(), 5, 0, 1, 8);
    g->setRowStretch(5, 1);
    g->setColumnStretch(7, 1);
    return m_weighingGroup;
}

// Live weight, link state, weigh button and status line: a scale indicator
// readable from across the office, shown only when this workstation has a scale.
QWidget* WeighingWindow::buildScaleDisplay()
{
    m_scaleDisplay = new QWidget(m_weighingGroup);
    m_scaleDisplay->setObjectName(QStringLiteral("scaleDisplay"));
    auto* grid = new QGridLayout(m_scaleDisplay);
    grid->setContentsMargins(0, 6, 0, 0);

    auto* indicator = new QFrame(m_scaleDisplay);
    indicator->setObjectName(QStringLiteral("liveDisplay"));
    indicator->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    indicator->setStyleSheet(QStringLiteral("QFrame#liveDisplay { background-color: #14181c; border-radius: 6px; }"
                                            "QLabel { color: #3ee06c; background: transparent; }"
                                            "QLabel#linkState { color: #c8d0d8; }"));
    m_liveWeight = new QLabel(QStringLiteral("0"), indicator);
    m_liveWeight->setObjectName(QStringLiteral("liveWeight"));
    QFont big = m_liveWeight->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 3.5);
    m_liveWeight->setFont(big);
    m_liveWeight->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_liveWeight->setMinimumWidth(QFontMetrics(big).horizontalAdvance(LongestWeight));
    m_kg = new QLabel(QStringLiteral("kg"), indicator);
    QFont unit = m_kg->font();
    unit.setBold(true);
    unit.setPointSizeF(unit.pointSizeF() * 1.6);
    m_kg->setFont(unit);
    m_linkState = new QLabel(indicator);
    m_linkState->setObjectName(QStringLiteral("linkState"));
    m_linkState->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* weight = new QHBoxLayout;
    weight->addStretch(1);
    weight->addWidget(m_liveWeight);
    weight->addWidget(m_kg, 0, Qt::AlignBottom);
    auto* inside = new QVBoxLayout(indicator);
    inside->setContentsMargins(12, 4, 12, 6);
    inside->addStretch(1);
    inside->addLayout(weight);
    inside->addStretch(1);
    inside->addWidget(m_linkState);

    m_weighButton = new QPushButton(tx(1921), m_scaleDisplay);
    m_weighButton->setObjectName(QStringLiteral("weigh"));
    m_weighButton->setToolTip(tx(1940));
    m_weighButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    QFont bold = m_weighButton->font();
    bold.setBold(true);
    m_weighButton->setFont(bold);
    connect(m_weighButton, &QPushButton::clicked, this, &WeighingWindow::weigh);
    // Serial errors can be long: they wrap instead of being cut.
    m_status = new QLabel(QStringLiteral("."), m_scaleDisplay);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);

    grid->addWidget(indicator, 0, 0);
    grid->addWidget(m_weighButton, 0, 1);
    grid->addWidget(m_status, 1, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    m_scaleDisplay->setVisible(m_context.wTerminal != 0);
    return m_scaleDisplay;
}

QGroupBox* WeighingWindow::buildCustomerGroup()
{
    auto* box = new QGroupBox(tx(1790), this);
    auto* g = groupGrid(box);
    m_customerNr = addEdit(QStringLiteral("customerNr"), QStringLiteral("0"));
    m_customerNr->setReadOnly(true);
    fitTo(m_customerNr, LongestNumber);
    QPushButton* select = addSelectButton(box, QStringLiteral("selectCustomer"), SelectCustomer);
    m_name1 = addEdit(QStringLiteral("name1"));
    m_name2 = addEdit(QStringLiteral("name2"));
    m_street = addEdit(QStringLiteral("street"));
    m_country = new QComboBox(box);
    m_country->setObjectName(QStringLiteral("country"));
    m_postcode = addEdit(QStringLiteral("postcode"));
    m_town = addEdit(QStringLiteral("town"));
    m_remark = addEdit(QStringLiteral("remark"));
    m_remark->setMaxLength(256);
    m_cancelled = new QCheckBox(tx(1925), box);
    m_cancelled->setObjectName(QStringLiteral("cancelled"));
    m_documentNr = addEdit(QStringLiteral("documentNr"));
    m_documentNr->setReadOnly(true);
    fitTo(m_documentNr, LongestNumber);
    // Columns: caption, number, select, free, "Storniert", document number.
    addField(g, 0, 1310, m_customerNr);
    g->addWidget(select, 0, 2);
    g->addWidget(m_cancelled, 0, 4, Qt::AlignRight);
    g->addWidget(m_documentNr, 0, 5);
    addField(g, 1, 1311, m_name1, 5);
    addField(g, 2, 1312, m_name2, 5);
    addField(g, 3, 1313, m_street, 5);
    addField(g, 4, 1785, m_country, 3);
    g->addWidget(m_postcode, 4, 4, 1, 2);
    addField(g, 5, 1316, m_town, 5);
    addField(g, 6, 1160, m_remark, 5);
    g->setColumnStretch(3, 1);
    connect(m_cancelled, &QCheckBox::toggled, this, [this](bool on) {
        if (m_showing)
            return;
        m_form.setCancelled(on);
        updateCommands();
    });
    connect(m_country, &QComboBox::activated, this, [this] { pullEdits(); });
    return box;
}

QGroupBox* WeighingWindow::buildVehicleGroup()
{
    auto* box = new QGroupBox(tx(1495), this);
    auto* g = groupGrid(box);
    m_plate = addEdit(QStringLiteral("plate"), QStringLiteral("12"));
    QPushButton* select = addSelectButton(box, QStringLiteral("selectVehicle"), SelectVehicle);
    m_tare = addEdit(QStringLiteral("tare"));
    m_tare->setReadOnly(true);
    fitTo(m_tare, LongestWeight);
    // Columns: caption, tare, both tare buttons, free, select.
    addField(g, 0, 1782, m_plate, 4);
    g->addWidget(select, 0, 5);
    addField(g, 1, 1783, m_tare);
    g->setColumnStretch(4, 1);
    for (int i = 0; i < 2; ++i) {
        m_tareButton[i] = new QPushButton(QStringLiteral("^ %1.W").arg(i + 1), box);
        m_tareButton[i]->setObjectName(QStringLiteral("tare%1").arg(i + 1));
        m_tareButton[i]->setToolTip(tx(1915));
        compactButton(m_tareButton[i]);
        connect(m_tareButton[i], &QPushButton::clicked, this, [this, i] { takeTare(i); });
        g->addWidget(m_tareButton[i], 1, 2 + i);
    }
    return box;
}

QGroupBox* WeighingWindow::buildMaterialGroup()
{
    auto* box = new QGroupBox(tx(1789), this);
    auto* g = groupGrid(box);
    m_materialNr = addEdit(QStringLiteral("materialNr"), QStringLiteral("0"));
    fitTo(m_materialNr, LongestNumber);
    QPushButton* select = addSelectButton(box, QStringLiteral("selectMaterial"), SelectMaterial);
    m_material = addEdit(QStringLiteral("material"));
    m_wasteKey = addEdit(QStringLiteral("wasteKey"));
    m_wasteKey->setMaxLength(10);
    m_wasteText = addEdit(QStringLiteral("wasteText"));
    m_wasteText->setMaxLength(250);
    addField(g, 0, 1788, m_materialNr);
    g->addWidget(select, 0, 2);
    addField(g, 1, 1789, m_material, 3);
    addField(g, 2, 1437, m_wasteKey, 3);
    addField(g, 3, 2055, m_wasteText, 3);
    g->setColumnStretch(3, 1);
    return box;
}

QGroupBox* WeighingWindow::buildPartyGroup(int caption, SelectButton button, PartyGroup* party)
{
    party->box = new QGroupBox(tx(caption), this);
    auto* g = groupGrid(party->box);
    static const char* const names[] = {"", "", "", "haulier", "client", "site"};
    const QString base = QLatin1String(names[button]);
    party->number = addEdit(base + QStringLiteral("Nr"), QStringLiteral("0"));
    party->number->setParent(party->box);
    QPushButton* select = addSelectButton(party->box, QStringLiteral("select_") + base, button);
    party->text = new QPlainTextEdit(party->box);
    party->text->setObjectName(base + QStringLiteral("Text"));
    party->text->setReadOnly(true);
    // The address takes the height its row has, at least three lines, and
    // never asks for more (which would push the yard list down).
    party->text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    const int frame = party->text->frameWidth();
    const int margin = qCeil(party->text->document()->documentMargin());
    party->text->setMinimumHeight(3 * party->text->fontMetrics().lineSpacing() + 2 * (frame + margin));
    fitTo(party->number, LongestNumber);
    addField(g, 0, 1310, party->number);
    g->addWidget(select, 0, 2);
    g->addWidget(party->text, 1, 0, 1, 4);
    g->setColumnStretch(3, 1);
    return party->box;
}

// The "..." button beside a field: its tip is the title of the selection it opens.
QPushButton* WeighingWindow::addSelectButton(QWidget* box, const QString& name, SelectButton button)
{
    auto* select = new QPushButton(QStringLiteral("..."), box);
    select->setObjectName(name);
    select->setToolTip(tx(selectTitle(button)));
    compactButton(select);
    connect(select, &QPushButton::clicked, this, [this, button] { selectRecord(button); });
    return select;
}

void WeighingWindow::buildHandPanel()
{
    m_handPanel = addPanel(this, QStringLiteral("handPanel"), QFrame::Panel);
    auto* l = new QVBoxLayout(m_handPanel);
    l->addWidget(new QLabel(tx(1794)));
    m_handValue = addEdit(QStringLiteral("handValue"), QStringLiteral("0"));
    m_handValue->setParent(m_handPanel);
    l->addWidget(m_handValue);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(tx(1010), m_handPanel);
    cancel->setObjectName(QStringLiteral("handCancel"));
    auto* take = new QPushButton(tx(1013), m_handPanel);
    take->setObjectName(QStringLiteral("handSave"));
    buttons->addWidget(cancel);
    buttons->addWidget(take);
    l->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { closeHandPanel(false); });
    connect(take, &QPushButton::clicked, this, [this] { closeHandPanel(true); });
    connect(m_handValue, &QLineEdit::editingFinished, this,
            [this] { m_handValue->setText(m_form.roundedHandValue(m_handValue->text())); });
}

void WeighingWindow::buildWaitPanel()
{
    m_waitPanel = addPanel(this, QStringLiteral("waitPanel"), QFrame::Panel);
    auto* l = new QVBoxLayout(m_waitPanel);
    l->addWidget(boldLabel(tx(1979)));
    l->addWidget(new QLabel(tx(1980)));
}

void WeighingWindow::connectLink()
{
    connect(m_link, &ScaleLink::liveWeightChanged, m_liveWeight, &QLabel::setText);
    auto showLinkState = [this](ScaleLink::LinkState state) {
        const int text = ScaleLink::linkStateText(state);
        m_linkState->setText(text ? tx(text) : QString());
        // Amber while the digits are not the scale's weight.
        m_linkState->setStyleSheet(state == ScaleLink::LinkState::Disconnected ? QStringLiteral("color: #ffb347;")
                                                                               : QString());
    };
    connect(m_link, &ScaleLink::linkStateChanged, this, showLinkState);
    showLinkState(m_link->linkState());
    connect(m_link, &ScaleLink::provisionalNetChanged, this, [this](qint32 net) {
        m_net->setText(QString::number(net)); // display only: Gewicht follows the weighings
    });
    connect(m_link, &ScaleLink::statusChanged, m_status, &QLabel::setText);
    connect(m_link, &ScaleLink::waitingChanged, this, &WeighingWindow::setWaitPanel);
    connect(m_link, &ScaleLink::weighEnabledChanged, this, [this] { updateCommands(); });
    connect(m_link, &ScaleLink::startingChanged, this,
            [this](bool starting) { m_toggleAction->setEnabled(!starting); });
    connect(m_link, &ScaleLink::storageRecordReceived, this, &WeighingWindow::onStorageRecord);
    connect(m_link, &ScaleLink::storageRefused, this, [] { QApplication::beep(); });
    connect(m_link, &ScaleLink::clearRequested, this, [this] {
        // A weighing loaded meanwhile stays on screen.
        if (m_clearPending)
            clearForm(true);
        m_clearPending = false;
    });
}

// --- state shown ----------------------------------------------------------

void WeighingWindow::showForm()
{
    m_showing = true;
    const WeighingRecord& r = m_form.record();
    m_number->setText(r.number);
    for (int i = 0; i < 2; ++i) {
        m_weight[i]->setText(r.pass[i].weight);
        m_alibi[i]->setText(r.pass[i].alibi);
        m_date[i]->setText(r.pass[i].date);
        m_time[i]->setText(r.pass[i].time);
        m_source[i]->setText(r.pass[i].source);
    }
    m_net->setText(r.net);
    m_movement->setText(r.movement);
    m_customerNr->setText(r.customerNumber);
    m_name1->setText(r.name1);
    m_name2->setText(r.name2);
    m_street->setText(r.street);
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
    applyLocks();
    updateCommands();
    m_link->setFormWeights(leadingInt32(r.pass[0].weight), leadingInt32(r.pass[1].weight));
}

void WeighingWindow::applyLocks()
{
    auto lock = [this](QLineEdit* e, bool locked) {
        e->setReadOnly(locked);
        e->setStyleSheet(locked ? m_lockedStyle : QString());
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

void WeighingWindow::updateCommands()
{
    const bool right = m_context.weighingRight;
    m_saveAction->setEnabled(m_form.saveEnabled());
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
    m_weighButton->setEnabled(right && m_link->weighEnabled() && !m_form.weighBlocked());
    m_haulier.box->setVisible(!m_context.company.has(CompanyBit::HideHaulier));
    m_client.box->setVisible(!m_context.company.has(CompanyBit::HideClient));
    m_site.box->setVisible(!m_context.company.has(CompanyBit::HideSite));
}

void WeighingWindow::pullEdits()
{
    if (m_showing)
        return;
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
    m_form.setFieldValues(r);
    updateCommands();
}

// --- commands -------------------------------------------------------------

void WeighingWindow::start()
{
    clearForm(true);
    m_link->start();
}

void WeighingWindow::clearForm(bool reload)
{
    m_form.clear();
    m_status->setText(QStringLiteral("."));
    showForm();
    if (reload)
        reloadList();
}

void WeighingWindow::reloadList()
{
    const QString list = m_selfWeighings ? QStringLiteral("TRANS1") : QStringLiteral("WIE");
    ListLayout layout;
    if (ListLayout::load(m_files, list, ListLayout::Use::WeighingList, &layout).ok())
        m_listModel->setListLayout(layout);
    ListQuery q;
    q.columns = layout.isEmpty() ? QStringLiteral("*") : layout.columnExpression();
    q.source = m_selfWeighings ? SelfWeighing::listSource()
                               : QStringLiteral(" from WIE where gewicht=0 and storniert=0");
    q.orderBy = QStringLiteral("Nr ASC");
    const db::Error e = m_listModel->setQuery(m_context.documents, q);
    if (e)
        showDatabaseError(e, m_selfWeighings ? QStringLiteral("TRANS") : QStringLiteral("WIE"));
    applyListLayout(m_list, layout);
}

bool WeighingWindow::askToSave()
{
    if (!m_form.needsSaveQuestion())
        return true;
    const Message m{tx(1001), tx(1004), MsgIcon::Question, MsgButtons::YesNo};
    if (showMessage(m) == MsgAnswer::Yes)
        runSave(false);
    return true;
}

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
    if (runSave(false) && !wasNew)
        clearForm(true);
}

// The save button shows image "save1" while the record has unsaved changes:
// its button stands out until the record is saved.
void WeighingWindow::showChangedMark(bool changed)
{
    m_saveAction->setProperty("image", changed ? QStringLiteral("save1") : QStringLiteral("save"));
    QFont font = m_saveAction->font();
    font.setBold(changed);
    m_saveAction->setFont(font);
    if (QWidget* button = m_toolBar->widgetForAction(m_saveAction))
        button->setStyleSheet(changed ? QStringLiteral("QToolButton { background-color: #ffd54f; }") : QString());
}

// A first weighing for a plate that waits in the yard list: the operator may
// load that open weighing instead of starting a second record for the truck.
// True when it was loaded.
bool WeighingWindow::offerOpenWeighing()
{
    const qint32 open = m_form.openWeighingOfSamePlate();
    if (open == 0)
        return false;
    const QString text = tx(5405) + QStringLiteral("\n\n") + tx(5406) + QStringLiteral(": ")
                         + m_form.record().plate.trimmed() + u'\n' + tx(5407) + QStringLiteral(": ")
                         + QString::number(open);
    if (showMessage({tx(1001), text, MsgIcon::Question, MsgButtons::YesNo}) != MsgAnswer::Yes)
        return false;
    return openWeighing(open);
}

// The weighing a hand entry or stored tare goes to after an open weighing was
// loaded in place of a new record: its first free one (-1 when both are set).
int WeighingWindow::freePass(int asked) const
{
    const WeighingRecord& r = m_form.record();
    if (r.weight(asked) == 0)
        return asked;
    const int other = 1 - asked;
    return r.weight(other) == 0 ? other : -1;
}

bool WeighingWindow::runSave(bool noClearing)
{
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
    showForm();
    const bool failed = out.result == SaveOutcome::Failed;
    if (failed && !pauseOnFailure) {
        setWaitPanel(false);
        showDatabaseError(out.error, QStringLiteral("WIE"));
        return false;
    }
    if (failed)
        showDatabaseError(out.error, QStringLiteral("WIE"));
    waitWithEvents(m_saveWaitMs);
    setWaitPanel(false);
    afterSave(out);
    return !failed;
}

void WeighingWindow::afterSave(const SaveOutcome& out)
{
    if (!out.ok())
        return;
    if (out.clearSelection)
        m_selection.clear();
    if (out.startClearTimer) {
        m_clearPending = true;
        m_link->scheduleClear();
    }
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
    const int target =
        m_form.takeStorageAnswer(record.weight, record.alibi, record.dateText, record.timeText, &out);
    if (target < 0) {
        setWaitPanel(false);
        if (record.weight > 0)
            QApplication::beep();
        return;
    }
    endSave(out, false);
}

void WeighingWindow::weigh()
{
    if (!m_context.weighingRight)
        return;
    if (offerOpenWeighing() && m_form.weighBlocked())
        return;
    m_link->requestWeighing();
}

void WeighingWindow::print(PrintCommand command)
{
    if (m_form.record().isNew()) {
        showNotice(tx(1918));
        return;
    }
    QString request;
    SaveOutcome out;
    if (!m_form.preparePrint(command, &request, &out)) {
        if (out.result == SaveOutcome::Failed)
            showDatabaseError(out.error, QStringLiteral("WIE"));
        return;
    }
    showForm();
    const bool preview = command == PrintCommand::Preview;
    emit printRequested(request, preview);
    // A failed or cancelled print keeps the weighing on screen to print again.
    const bool slipPrinted = openPrintEngine(request, preview);
    if (command == PrintCommand::PrintButton && slipPrinted) {
        const WeighingRecord& r = m_form.record();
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
    if (offerOpenWeighing())
        pass = freePass(pass);
    if (pass < 0 || !m_form.tareEnabled(pass))
        return;
    setWaitPanel(true);
    endSave(m_form.takeStoredTare(pass), true);
}

void WeighingWindow::openHandEntry(int pass)
{
    if (!m_context.weighingRight || m_handPanel->isVisible())
        return;
    if (offerOpenWeighing())
        pass = freePass(pass);
    if (pass < 0 || !m_form.handEnabled(pass))
        return;
    m_handPass = pass;
    const QRect g = m_weighingGroup->geometry();
    m_handPanel->adjustSize();
    m_handPanel->move(g.right() + 1, g.top());
    m_handPanel->raise();
    m_handPanel->show();
    m_handValue->clear();
    m_handValue->setFocus();
}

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
    if (visible)
        centrePanel(m_waitPanel);
    m_waitPanel->setVisible(visible);
}

bool WeighingWindow::openWeighing(qint32 number)
{
    askToSave();
    m_clearPending = false;
    m_link->setFormWeights(0, 0);
    const bool found = m_form.LoadWiegung(number);
    showForm();
    if (found)
        m_name1->setFocus();
    return found;
}

void WeighingWindow::openFromSelection(const QString& selection)
{
    m_selection = selection;
    const QString list = NthField(selection, u';', 1);
    static const QStringList lists = {QStringLiteral("WIE"), QStringLiteral("WIEO"), QStringLiteral("WIEA"),
                                      QStringLiteral("WIEB")};
    if (lists.contains(list))
        openWeighing(leadingInt32(NthField(selection, u';', 2)));
}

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
    if (row < 0 || m_selfWeighings)
        return;
    const qint32 nr = listNumber(row);
    if (nr > 0)
        openWeighing(nr);
}

void WeighingWindow::showListMenu(const QPoint& pos)
{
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
    if (m_toggleAction->isChecked() != on) {
        m_toggleAction->setChecked(on); // comes back here through toggled()
        return;
    }
    m_selfWeighings = on;
    m_toggleAction->setText(tx(on ? 1760 : 1974));
    m_listGroup->setTitle(tx(on ? 1974 : 1760));
    reloadList();
    emit selfWeighingListToggled(on);
}

void WeighingWindow::selfWeighingCommand(qint32 number, SelfWeighingCommand command)
{
    if (!m_context.documents)
        return;
    if (command == SelfWeighingCommand::Discard) {
        if (const db::Error e = SelfWeighing::markProcessed(*m_context.documents, number))
            showDatabaseError(e, QStringLiteral("TRANS"));
        reloadList();
        return;
    }
    SelfWeighing take(m_form);
    take.setReplaceHandler([this] {
        askToSave();
        if (m_context.weighingRight)
            clearForm(false);
    });
    const int pass = command == SelfWeighingCommand::TakeFirst ? 0 : 1;
    const SelfWeighingOutcome out = take.takeOver(number, pass);
    showForm();
    switch (out.result) {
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
    case SelfWeighingOutcome::RowMissing:
        break;
    }
    reloadList();
    updateCommands();
}

// --- unknown vehicle after printing ----------------------------------------------

void WeighingWindow::buildUnknownVehiclePanel()
{
    m_unknownPanel = addPanel(this, QStringLiteral("unknownVehicle"), QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(m_unknownPanel);
    layout->addWidget(boldLabel(tx(1988), m_unknownPanel));
    layout->addWidget(new QLabel(tx(1989), m_unknownPanel));
    for (int i = 0; i < 4; ++i) {
        m_unknownOption[i] = new QRadioButton(tx(1990 + i), m_unknownPanel);
        m_unknownOption[i]->setObjectName(QStringLiteral("unknownOption%1").arg(i));
        layout->addWidget(m_unknownOption[i]);
    }
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(tx(1113), m_unknownPanel);
    cancel->setObjectName(QStringLiteral("unknownCancel"));
    auto* save = new QPushButton(tx(1039), m_unknownPanel);
    save->setObjectName(QStringLiteral("unknownSave"));
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, m_unknownPanel, &QWidget::hide);
    connect(save, &QPushButton::clicked, this, &WeighingWindow::saveUnknownVehiclePanel);
}

void WeighingWindow::offerUnknownVehiclePanel(const PrintedWeighing& printed)
{
    if (!m_context.masterData)
        return;
    db::Error e;
    const bool offer = offerUnknownVehicle(*m_context.masterData, m_context.company.einstellungen, printed.plate, &e);
    if (e)
        showDatabaseError(e, QStringLiteral("FZG"));
    if (!offer)
        return;
    m_printed = printed;
    m_unknownOption[0]->setChecked(true);
    centrePanel(m_unknownPanel);
    m_unknownPanel->show();
}

void WeighingWindow::setUnknownVehicleOption(UnknownVehicleOwner option)
{
    m_unknownOption[int(option)]->setChecked(true);
}

void WeighingWindow::saveUnknownVehiclePanel()
{
    if (!m_context.masterData)
        return;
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
    const qint32 customer = leadingInt32(m_form.record().customerNumber);
    return customer == 0 || customer == CashCustomer ? QString() : QString::number(customer);
}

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
        if ((i == 0 ? plan.tareAsWeighing1 : plan.tareAsWeighing2) && plan.tare > 0) {
            const SaveOutcome out = m_form.takeTareByHand(i);
            if (out.result == SaveOutcome::Failed)
                showDatabaseError(out.error, QStringLiteral("WIE"));
        }
    }
    showForm();
}

int WeighingWindow::selectTitle(SelectButton button) const
{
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
        top = pixelsToTwips(w->geometry().top() + w->height() - statusBar - height()) - 100 + 800;
    }
    QString request = QLatin1String(lists[button]) + u';' + QString::number(top) + u';' +
                      tx(selectTitle(button)) + QStringLiteral(";frmBerichtA;");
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
    SelectionDialog::select(this, &request, &caller, m_files);
    const qint32 nr = leadingInt32(NthField(request, u';', 1));
    if (nr == 0) {
        if (!caller.startsWith(QLatin1String("WIEGEN")))
            return; // "back"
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
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (edit == m_handValue) {
        if (key->key() == Qt::Key_Escape) {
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
    if (!code.isEmpty() && !key->text().isEmpty() && !(key->modifiers() & Qt::ControlModifier)) {
        const QChar in = key->text().at(0);
        if (in.isPrint() || in == QChar(8)) {
            const QChar out = filterInputChar(code, in);
            if (out.isNull())
                return true;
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
    m_link->stop();
    QWidget::closeEvent(event);
}

} // namespace pondra
