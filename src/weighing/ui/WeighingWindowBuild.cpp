// The weighing window's construction: toolbar, groups, panels and the
// scale link's display. Its behaviour lives in WeighingWindow.cpp.
#include "WeighingWindow.h"

#include "ToolIcons.h"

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
#include "HelpTopics.h"
#include "WidgetMessages.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QEventLoop>
#include <QFontInfo>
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

// These two texts only measure: fieldWidth turns them into pixels. They set no limit on what a
// field accepts, so a seven-digit weight would still be stored in the field but not fully visible.
const QString LongestWeight = QStringLiteral("999999");
const QString LongestNumber = QStringLiteral("88888888");

// A panel floating over the window, hidden until needed.
QFrame* addPanel(QWidget* window, const QString& name, QFrame::Shape shape)
{
    // The panel is a child of the window, which therefore deletes it, but no layout holds it, so
    // its place has to be set by whoever shows it. The filled background matters because a plain
    // child would let the fields underneath show through. The explicit hide keeps it from
    // appearing together with the window.
    auto* panel = new QFrame(window);
    panel->setObjectName(name);
    panel->setFrameShape(shape);
    panel->setAutoFillBackground(true);
    panel->hide();
    return panel;
}

// A field in a group: its caption in column 0, the field from column 1 on.
void addField(QGridLayout* grid, int row, int caption, QWidget* field, int columns = 1)
{
    // The label gets no parent here; adding it to the grid hands it to the widget the grid is
    // installed on. That holds for the field too, so the grid must already belong to its group
    // box, as groupGrid arranges.
    grid->addWidget(new QLabel(tx(caption)), row, 0);
    grid->addWidget(field, row, 1, 1, columns);
}

QLabel* boldLabel(const QString& text, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    // The font is copied, changed and set again, because font() gives read access only; the family
    // and size stay those of the label.
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// The width a field needs to show longest in full.
int fieldWidth(const QLineEdit* edit, const QString& longest)
{
    // The width is worked out from the style, margins and font in force at the time of the call. A
    // font or text margin changed on the field afterwards does not adjust it, so such changes
    // belong before fitTo or widenTo.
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
    // setAlignment replaces both directions at once, so the vertical part has to be added to every
    // horizontal alignment passed in.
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
    // The caption must be set before this runs, as its width is measured here. The height of the
    // size hint is the lower bound, which keeps one-letter buttons about square: with a text of 8
    // px, a margin of 5 and a hint height of 24, 8 + 10 = 18 gives way to 24, while a text of 40
    // px gives 50.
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
    // Constructing the grid with the box installs it as the layout of that box. A widget takes
    // only one layout, so this is called once per group.
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(6, 4, 6, 6);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);
    return grid;
}

// The scale display's spacing: inside the dark panel, between the digits and
// "kg", and between the panel and the weigh button.
constexpr int IndicatorMargin = 10;
constexpr int UnitSpacing = 6;
constexpr int DisplaySpacing = 6;
// The digits' pixel size ends here however large the window: beyond it they
// only take height from the yard list.
constexpr int MaxDigitPixels = 160;

// The fonts of the scale display for digits of pixel size px; base is the
// window's font. "kg" and the weigh button's caption grow more slowly, so the
// digits get the width.
struct ScaleFonts
{
    QFont digits;
    QFont unit;
    QFont button;
};

ScaleFonts scaleFonts(const QFont& base, int px)
{
    const int basePx = QFontInfo(base).pixelSize();
    ScaleFonts f{base, base, base};
    for (QFont* font : {&f.digits, &f.unit, &f.button})
        font->setBold(true);
    f.digits.setPixelSize(px);
    f.unit.setPixelSize(qMax(basePx * 8 / 5, px * 3 / 8));
    f.button.setPixelSize(qMax(basePx, px / 10));
    return f;
}

// The smallest digits: those of a window no larger than its minimum.
int smallestDigits(const QFont& base)
{
    return QFontInfo(base).pixelSize() * 7 / 2;
}

// The width the digits need for any weight the scale shows (six places,
// a minus sign included).
int digitsWidth(const QFont& digits)
{
    const QFontMetrics m(digits);
    return qMax(m.horizontalAdvance(LongestWeight), m.horizontalAdvance(QStringLiteral("-88888")));
}

} // namespace

// Creates the actions first, then the optional print menu, then the connections. Nothing is
// enabled or disabled here; connectLink later uses m_toggleAction, so the toolbar has to exist
// before the link is connected.
void WeighingWindow::buildToolBar()
{
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("toolbar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setIconSize(QSize(20, 20));
    // The key does two jobs: it picks the icon and becomes the object name by which the action can
    // be found. Renaming one therefore changes both.
    auto add = [this](const char* key, const QString& caption) {
        QAction* a = m_toolBar->addAction(toolIcon(QLatin1String(key)), caption);
        a->setObjectName(QLatin1String(key));
        return a;
    };
    // Qt reads an ampersand in a caption as the mark of a shortcut letter, so it is taken out of
    // this text before it goes onto the toolbar.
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
    // The list toggle appears for the values 1 and 2 only, whereas the scale display appears for
    // every value but 0. With 3, for example, there would be a scale display but no toggle.
    m_toggleAction->setVisible(m_context.wTerminal == 1 || m_context.wTerminal == 2);

    if (m_context.company.has(CompanyBit::WeighingVariant1)) {
        // The window owns the menu, since QAction::setMenu does not take ownership. The items call
        // the same print method as the toolbar button and differ only in the command they pass.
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
        // The popup mode splits the button: its face still triggers m_printAction and so
        // PrintCommand::PrintButton, and only the arrow opens the menu. The cast guards against a
        // toolbar that holds some other widget, or none, for the action.
        if (auto* b = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(m_printAction)))
            b->setPopupMode(QToolButton::MenuButtonPopup);
    }

    connect(m_exitAction, &QAction::triggered, this, [this] {
        // A false result from askToSave ends the command before the exit question appears. Even
        // after that question the window does not close itself; it only emits the request, and
        // only on Yes.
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
        // Unlike the data command, this one neither asks to save nor clears the form; it only
        // hides the window and passes the node on.
        hide();
        emit navigatorRequested(QStringLiteral("WIEO"));
    });
    connectHelpAction(m_helpAction, this, QStringLiteral("wiegungen"));
    // toggled also fires when code changes the checked state, not just on a click, so calling
    // setChecked with a new value switches the list as well.
    connect(m_toggleAction, &QAction::toggled, this, &WeighingWindow::showSelfWeighings);
}


// Lays the group out as one grid: row 0 the number, row 1 the column headers, rows 2 and 3 the two
// passes, row 4 net and movement, row 5 the scale display. The fields made here are read-only; a
// weight typed by hand goes through the "H" buttons and the hand panel instead.
QGroupBox* WeighingWindow::buildWeighingGroup()
{
    m_weighingGroup = new QGroupBox(tx(1774), this);
    auto* g = groupGrid(m_weighingGroup);
    m_number = addEdit(QStringLiteral("number"));
    m_number->setReadOnly(true);
    fitTo(m_number, LongestNumber);
    g->addWidget(new QLabel(tx(1792)), 0, 0);
    g->addWidget(m_number, 0, 1, 1, 2, Qt::AlignLeft);

    // Without a configured format the German day-month-year form is used, here only to measure the
    // date columns.
    const QString dateFormat = m_context.dateFormat.isEmpty() ? QStringLiteral("dd.MM.yyyy") : m_context.dateFormat;
    // Day and month both have two digits, so a format without leading zeros is also measured at
    // its longest: "d.M.yyyy" gives 31.12.2026, where a date in early January would leave the
    // field two digits short.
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
    // The index is the pass counted from 0, as openHandEntry expects it, while object names and
    // texts count from 1. So i = 0 gives "weight1", text 1771, tip 1941 and grid row 2, and i = 1
    // gives "weight2", 1772, 1942 and row 3.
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
    // The longer of the two movement texts is chosen by its number of characters, not by pixels.
    // As this sets only a minimum, the field can still grow over its three columns.
    widenTo(m_movement, tx(1777).size() > tx(1778).size() ? tx(1777) : tx(1778));
    g->addWidget(new QLabel(tx(2009)), 4, 0);
    g->addWidget(m_net, 4, 1);
    g->addWidget(new QLabel(tx(1776)), 4, 2, 1, 2, Qt::AlignRight);
    g->addWidget(m_movement, 4, 4, 1, 3);

    // The scale display takes the rest of the group; without a scale its
    // empty row does, keeping the fields together at the top.
    g->addWidget(buildScaleDisplay(), 5, 0, 1, 8);
    g->setRowStretch(5, 1);
    // Column 7 holds no field of its own; it takes up the spare width so that the columns before
    // it stay together on the left. The scale display spans it too, which is why that one covers
    // eight columns.
    g->setColumnStretch(7, 1);
    return m_weighingGroup;
}

// Live weight, link state, weigh button and status line: a scale indicator
// readable from across the office, shown only when this workstation has a scale.
// Its fonts follow the window's size (fitScaleDisplay).
QWidget* WeighingWindow::buildScaleDisplay()
{
    m_scaleDisplay = new QWidget(m_weighingGroup);
    m_scaleDisplay->setObjectName(QStringLiteral("scaleDisplay"));
    auto* grid = new QGridLayout(m_scaleDisplay);
    grid->setContentsMargins(0, 6, 0, 0);
    grid->setHorizontalSpacing(DisplaySpacing);

    auto* indicator = new QFrame(m_scaleDisplay);
    indicator->setObjectName(QStringLiteral("liveDisplay"));
    indicator->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    indicator->setStyleSheet(QStringLiteral("QFrame#liveDisplay { background-color: #14181c; border-radius: 6px; }"
                                            "QLabel { color: #3ee06c; background: transparent; }"
                                            "QLabel#linkState { color: #c8d0d8; }"));
    m_liveWeight = new QLabel(QStringLiteral("0"), indicator);
    m_liveWeight->setObjectName(QStringLiteral("liveWeight"));
    m_liveWeight->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_kg = new QLabel(QStringLiteral("kg"), indicator);
    m_kg->setObjectName(QStringLiteral("liveUnit"));
    m_linkState = new QLabel(indicator);
    m_linkState->setObjectName(QStringLiteral("linkState"));
    m_linkState->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A device and its reason can be long: they wrap inside the display
    // instead of widening it.
    m_linkState->setWordWrap(true);
    m_linkState->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* weight = new QHBoxLayout;
    weight->setSpacing(UnitSpacing);
    weight->addStretch(1);
    weight->addWidget(m_liveWeight);
    weight->addWidget(m_kg, 0, Qt::AlignBottom);
    auto* inside = new QVBoxLayout(indicator);
    inside->setContentsMargins(IndicatorMargin, 4, IndicatorMargin, 6);
    inside->addStretch(1);
    inside->addLayout(weight);
    inside->addStretch(1);
    inside->addWidget(m_linkState);

    m_weighButton = new QPushButton(tx(1921), m_scaleDisplay);
    m_weighButton->setObjectName(QStringLiteral("weigh"));
    m_weighButton->setToolTip(tx(1940));
    m_weighButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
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
    applyScaleFonts(smallestDigits(font()));
    return m_scaleDisplay;
}

// The width the weighing group may take: what the window leaves beside the
// customer, vehicle and party groups at their narrowest.
int WeighingWindow::weighingGroupRoom() const
{
    int others = 0;
    for (int i = 0; i < m_groups->count(); ++i) {
        int row = 0, column = 0, rows = 0, columns = 0;
        m_groups->getItemPosition(i, &row, &column, &rows, &columns);
        if (column == 1)
            others = qMax(others, m_groups->itemAt(i)->minimumSize().width());
    }
    const QMargins margins = layout()->contentsMargins();
    return width() - margins.left() - margins.right() - m_groups->horizontalSpacing() - others;
}

// Digits as large as the window allows, without a fixed size: their line takes
// at most a quarter of the window's height, and the weighing group widens only
// into the width the other groups can spare, so neither they nor the yard list
// are pushed out of the window.
void WeighingWindow::fitScaleDisplay()
{
    if (!m_scaleDisplay->isVisibleTo(this))
        return;
    // Larger digits never hold the window at a larger size: it keeps the
    // minimum it has with the smallest ones (those of the first fit), and the
    // next resize fits them again.
    if (m_smallestSize.isEmpty()) {
        m_smallestSize = layout()->totalMinimumSize();
        layout()->setSizeConstraint(QLayout::SetNoConstraint);
        setMinimumSize(m_smallestSize);
    }
    const QFont base = font();
    // Everything in the weighing group's width that is not text.
    const QMargins group = m_weighingGroup->contentsMargins() + m_weighingGroup->layout()->contentsMargins();
    const int buttonFrame = m_weighButton->sizeHint().width() -
                            QFontMetrics(m_weighButton->font()).horizontalAdvance(m_weighButton->text());
    const int frame =
        group.left() + group.right() + 2 * IndicatorMargin + UnitSpacing + DisplaySpacing + buttonFrame;
    const int room = weighingGroupRoom();
    auto fits = [&](int px) {
        const ScaleFonts f = scaleFonts(base, px);
        const int width = frame + digitsWidth(f.digits) +
                          QFontMetrics(f.unit).horizontalAdvance(m_kg->text()) +
                          QFontMetrics(f.button).horizontalAdvance(m_weighButton->text());
        return width <= room && QFontMetrics(f.digits).height() <= height() / 4;
    };
    // The largest size that fits; the smallest stands even where nothing fits.
    int low = smallestDigits(base);
    int high = qMax(low, MaxDigitPixels);
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (fits(mid))
            low = mid;
        else
            high = mid - 1;
    }
    if (low != m_liveWeight->font().pixelSize())
        applyScaleFonts(low);
}

void WeighingWindow::applyScaleFonts(int px)
{
    const ScaleFonts f = scaleFonts(font(), px);
    m_liveWeight->setFont(f.digits);
    // Sized by the font, not the text: an empty or short weight moves nothing.
    const QFontMetrics digits(f.digits);
    const QRect line = digits.boundingRect(QRect(), int(m_liveWeight->alignment()), LongestWeight);
    m_liveWeight->setMinimumSize(digitsWidth(f.digits), line.height());
    m_kg->setFont(f.unit);
    // "kg" stands on the digits' baseline.
    m_kg->setContentsMargins(0, 0, 0, qMax(0, digits.descent() - QFontMetrics(f.unit).descent()));
    m_weighButton->setFont(f.button);
}

void WeighingWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitScaleDisplay();
}

// The customer number and document number are read-only here, so a customer number is changed
// through the select button, while name and address remain ordinary edits. The free column 3 takes
// the spare width and holds the cancelled mark and the document number at the right.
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
    // The limit applies to text set by code as well as to typing: QLineEdit cuts whatever exceeds
    // it.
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
    // toggled fires for setChecked calls too. While m_showing is set, the handler returns at once,
    // so filling the window from the form does not write back into it.
    connect(m_cancelled, &QCheckBox::toggled, this, [this](bool on) {
        if (m_showing)
            return;
        m_form.setCancelled(on);
        updateCommands();
    });
    // activated is emitted only for a choice by the user, not when code sets the index, so this
    // needs no m_showing check.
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
    // Beside a large live weight the group grows taller: its fields stay together at the top.
    g->setRowStretch(2, 1);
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

// Unlike the customer number, the material number is not made read-only here. The length limits on
// waste key and waste text also cut longer values set by code.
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

// Builds one of three groups of the same shape and stores its widgets in the caller's PartyGroup.
// Caption is a text number, and button decides both the object names and the selection that opens.
QGroupBox* WeighingWindow::buildPartyGroup(int caption, SelectButton button, PartyGroup* party)
{
    party->box = new QGroupBox(tx(caption), this);
    auto* g = groupGrid(party->box);
    // The table is indexed by the SelectButton value, so the empty entries stand for customer,
    // vehicle and material, which do not come through here. SelectClient is 4 and gives
    // "clientNr", "select_client" and "clientText". Reordering the enum means reordering this
    // table.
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
    // Three text lines plus frame and document margin at top and bottom. With a line spacing of
    // 16, a frame of 1 and a margin of 4 this is 48 + 2 * 5 = 58 pixels. As the size policy
    // ignores the size hint, this minimum is what keeps the address readable.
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
    // The caption is given in the constructor because compactButton measures it below. The click
    // handler captures the button value, so one method serves every selection.
    auto* select = new QPushButton(QStringLiteral("..."), box);
    select->setObjectName(name);
    select->setToolTip(tx(selectTitle(button)));
    compactButton(select);
    connect(select, &QPushButton::clicked, this, [this, button] { selectRecord(button); });
    return select;
}

// Builds the panel for typing a weight by hand. Both buttons end in closeHandPanel, and only the
// flag tells whether the value is taken. Which pass it is for is not decided here, since one panel
// serves both.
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
    // editingFinished comes on Enter or when the field loses focus, so the rounding is visible in
    // the field itself rather than applied unseen on saving. Setting the text from the handler
    // does not emit the signal again, so it cannot loop.
    connect(m_handValue, &QLineEdit::editingFinished, this,
            [this] { m_handValue->setText(m_form.roundedHandValue(m_handValue->text())); });
}

// The panel offers no button, so the user cannot dismiss it; setWaitPanel, driven by the link's
// waitingChanged signal, switches it.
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
    m_liveWeight->setText(m_link->liveWeightText()); // blank until the scale speaks
    auto showLinkState = [this](ScaleLink::LinkState state) {
        m_linkState->setText(m_link->linkStateDescription());
        m_linkState->setToolTip(m_link->linkStateDescription());
        // Amber while there is no current weight of the scale.
        const bool live = state == ScaleLink::LinkState::Connected || state == ScaleLink::LinkState::ThroughServer;
        m_linkState->setStyleSheet(live || state == ScaleLink::LinkState::NoScale ? QString()
                                                                                  : QStringLiteral("color: #ffb347;"));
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
    connect(m_link, &ScaleLink::weighingFailed, this, [this](ScaleLink::WeighFailure, const QString& message) {
        setWaitPanel(false);
        showNotice(message, MsgIcon::Warning);
    });
    connect(m_link, &ScaleLink::clearRequested, this, [this] {
        // A weighing loaded meanwhile stays on screen.
        if (m_clearPending)
            clearForm(true);
        m_clearPending = false;
    });
}

void WeighingWindow::buildUnknownVehiclePanel()
{
    m_unknownPanel = addPanel(this, QStringLiteral("unknownVehicle"), QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(m_unknownPanel);
    layout->addWidget(boldLabel(tx(1988), m_unknownPanel));
    layout->addWidget(new QLabel(tx(1989), m_unknownPanel));
    // The options take texts 1990 to 1993 in index order, so the order of the buttons and of the
    // texts must stay in step. Sharing one parent makes them mutually exclusive without a button
    // group. None is checked here.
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
    // Cancel goes straight to hide and runs no code of this class, so the chosen option stays as
    // it is. Only the save button leads to saveUnknownVehiclePanel.
    connect(cancel, &QPushButton::clicked, m_unknownPanel, &QWidget::hide);
    connect(save, &QPushButton::clicked, this, &WeighingWindow::saveUnknownVehiclePanel);
}

} // namespace pondra
