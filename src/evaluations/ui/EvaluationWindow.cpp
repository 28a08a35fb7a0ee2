/*
 * Lets the operator choose what one evaluation covers and turns that choice into a printed report
 * or a workbook. The request string decides which controls are built; the others stay null, so
 * code reading them tests the pointers first. Preview, print and spreadsheet share one path: the
 * toolbar is disabled, getData runs the evaluation with selection(), the result goes to the print
 * engine or the exporter, and finishAction closes the temporary database and enables the toolbar
 * again. The column settings appear in the same window and keep the toolbar disabled until they
 * are closed.
 */
#include "EvaluationWindow.h"

#include "Database.h"
#include "DatabaseFiles.h"
#include "EvaluationLoaders.h"
#include "Messages.h"
#include "Platform.h"
#include "ReportPrintWindows.h"
#include "SelectionDialog.h"
#include "Session.h"
#include "SpreadsheetExport.h"
#include "SpreadsheetOpen.h"
#include "SpreadsheetSetupFrame.h"
#include "Texts.h"
#include "ToolIcons.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace pondra {

namespace {

struct ToolEntry
{
    // Also the action's object name, by which action() finds it, and the value that selects icon
    // and slot. Two keys differ only in the case of the first letter, so comparisons must stay
    // case-sensitive.
    const char* key;
    int tip;
};

// "back", "preview", "print", "Excel", "excel", "setup"
constexpr ToolEntry Tools[] = {{"back", 3189},  {"preview", 1135}, {"print", 5472},
                               {"Excel", 5473}, {"excel", 5474},   {"setup", 1572}};

QIcon iconFor(const QString& key)
{
    if (key == QLatin1String("back"))
        return themedIcon("go-previous", QStyle::SP_ArrowBack);
    // "Excel" writes the workbook, "excel" writes and opens it: two looks.
    if (key == QLatin1String("Excel"))
        return themedIcon("x-office-spreadsheet", QStyle::SP_FileDialogDetailedView);
    if (key == QLatin1String("excel"))
        return themedIcon("document-open", QStyle::SP_DialogOpenButton);
    if (key == QLatin1String("setup"))
        return themedIcon("document-properties", QStyle::SP_FileDialogInfoView);
    return toolIcon(key);
}

// A register is opened from the register list, whose caption names the
// list: its title is the register's heading (standard text 16 incoming,
// 17 outgoing) and number.
QString reportTitle(const EvaluationRequest& request, DatabaseFiles& files)
{
    // Other evaluations keep their caption and need no database access for the title.
    if (!request.isRegister())
        return request.caption;
    db::Database* master = files.connection(DbRole::MasterData);
    const int nr = request.key == QLatin1String("REGISE") ? 16 : 17;
    auto rs = master ? master->openRecordset(QStringLiteral("select Text from STDTEXT where Nr = ?"), {nr},
                                             db::RecordsetType::Snapshot)
                     : nullptr;
    const QString heading = rs && !rs->eof() ? rs->text(QStringLiteral("Text")).trimmed() : QString();
    // A missing connection, a failed query, no row and a blank text all end here with the caption.
    // Otherwise heading and number are joined: "Incoming" and 12 give "Incoming 12".
    if (heading.isEmpty())
        return request.caption;
    return heading + u' ' + QString::number(request.registerNumber());
}

QLabel* rightLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

// The controls are derived from the parsed request, so m_request must stay declared before
// m_controls. In the body the title is set before buildControls, which copies windowTitle() into
// the heading, and the toolbar is made before buildControls puts it into the layout. The database
// files are held by reference and must outlive the window.
EvaluationWindow::EvaluationWindow(const QString& request, DatabaseFiles& files, QWidget* parent)
    : QWidget(parent), m_files(files), m_request(EvaluationRequest::parse(request)),
      m_controls(evaluationControls(m_request.key))
{
    setObjectName(QStringLiteral("evaluationWindow"));
    setWindowTitle(reportTitle(m_request, m_files));
    buildToolBar();
    buildControls();
}

// Null for an unknown key. buildToolBar uses the result untested, which holds as long as the keys
// it asks for are in Tools.
QAction* EvaluationWindow::action(const QString& key) const
{
    for (QAction* a : m_toolBar->actions()) {
        if (a->objectName() == key)
            return a;
    }
    return nullptr;
}

void EvaluationWindow::buildToolBar()
{
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("Toolbar1"));
    for (const ToolEntry& t : Tools) {
        const QString key = QLatin1String(t.key);
        QAction* a = m_toolBar->addAction(iconFor(key), tx(t.tip));
        a->setObjectName(key);
        a->setToolTip(tx(t.tip));
        if (key == QLatin1String("back"))
            connect(a, &QAction::triggered, this, &EvaluationWindow::back);
        else if (key == QLatin1String("preview"))
            connect(a, &QAction::triggered, this, &EvaluationWindow::preview);
        else if (key == QLatin1String("print"))
            connect(a, &QAction::triggered, this, &EvaluationWindow::print);
        else if (key == QLatin1String("setup"))
            connect(a, &QAction::triggered, this, &EvaluationWindow::setup);
        else
            connect(a, &QAction::triggered, this, &EvaluationWindow::makeSpreadsheet);
    }
    // An unknown evaluation leaves only "back" visible; one that is spreadsheet-only leaves
    // "back", "Excel" and "setup". The actions are hidden, not left out, so action() still finds
    // them.
    const bool known = m_controls.known;
    for (const char* key : {"preview", "print", "excel"})
        action(QLatin1String(key))->setVisible(known && !m_controls.spreadsheetOnly);
    for (const char* key : {"Excel", "setup"})
        action(QLatin1String(key))->setVisible(known);
}

void EvaluationWindow::buildControls()
{
    const EvaluationSelection preset = defaultSelection(m_request.text, QDate::currentDate());
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    if (m_controls.dates != EvaluationDates::None) {
        const QString format = localeValues().shortDateFormat;
        const auto picker = [&format](const char* name, const QDate& date) {
            auto* edit = new QDateEdit(date);
            edit->setObjectName(QLatin1String(name));
            edit->setCalendarPopup(true);
            edit->setDisplayFormat(format);
            return edit;
        };
        // The period chosen last in this session carries over to the next report.
        const auto [lastFrom, lastTo] = rememberedPeriod();
        // Each end falls back to the preset on its own, so one valid remembered date is used even
        // when the other is not.
        m_from = picker("fromDate", lastFrom.isValid() ? lastFrom : preset.from);
        m_to = picker("toDate", lastTo.isValid() ? lastTo : preset.to);
        // Connected only after both editors exist, because the handler reads both. The starting
        // dates are set earlier, so merely opening the window does not store a period.
        for (QDateEdit* edit : {m_from, m_to})
            connect(edit, &QDateEdit::dateChanged, this,
                    [this] { rememberPeriod(m_from->date(), m_to->date()); });
        form->addRow(rightLabel(tx(1119)), m_from);
        form->addRow(rightLabel(tx(1120)), m_to);
    }
    // The text number of the label is also the switch: 0 means that the evaluation has no such
    // control. The number field below works the same way.
    if (m_controls.choiceLabel) {
        m_choice = new QComboBox;
        m_choice->setObjectName(QStringLiteral("choice"));
        m_choice->addItems(m_controls.choices);
        m_choice->setCurrentIndex(m_controls.choiceIndex);
        form->addRow(rightLabel(tx(m_controls.choiceLabel)), m_choice);
    }
    if (m_controls.numberLabel) {
        m_number = new QLineEdit(preset.numberText);
        m_number->setObjectName(QStringLiteral("number"));
        // The form keeps fields at their size hint, so the width has to be asked for: with an
        // average character of 7 pixels this is 280.
        m_number->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
        auto* row = new QHBoxLayout;
        row->addWidget(m_number);
        // The picker button is made only together with the number field, which is why pick() can
        // use m_number without a test.
        if (!m_controls.pickerList.isEmpty()) {
            m_picker = new QToolButton;
            m_picker->setObjectName(QStringLiteral("pick"));
            m_picker->setText(QStringLiteral("..."));
            connect(m_picker, &QToolButton::clicked, this, &EvaluationWindow::pick);
            row->addWidget(m_picker);
        }
        form->addRow(rightLabel(tx(m_controls.numberLabel)), row);
    }
    if (m_controls.year) {
        m_year = new QSpinBox;
        m_year->setObjectName(QStringLiteral("year"));
        // The range must come before the value: a new spin box ends at 99 and would cut a year
        // such as 2024 down to that.
        m_year->setRange(1900, 2999);
        m_year->setValue(preset.year);
        form->addRow(rightLabel(tx(EvaluationYearText)), m_year);
    }
    m_unavailable = new QLabel(tx(EvaluationUnavailableText));
    m_unavailable->setObjectName(QStringLiteral("unavailable"));
    m_unavailable->setVisible(!m_controls.known);
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("PB1"));
    m_progress->hide();

    // The window has no frame of its own: the heading names the report.
    auto* title = new QLabel(windowTitle());
    title->setObjectName(QStringLiteral("title"));
    QFont bold = title->font();
    bold.setBold(true);
    // A 10 point font becomes 12.5 points.
    bold.setPointSizeF(bold.pointSizeF() * 1.25);
    title->setFont(bold);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_toolBar);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 12, 12, 12);
    body->addWidget(title);
    body->addLayout(form);
    body->addWidget(m_unavailable);
    body->addWidget(m_progress);
    body->addStretch();
    // The labels and fields were made without a parent; they become children of the window when
    // the body joins the layout installed on it. The stretch factor gives the body the spare
    // height, and setup() later adds its frame below it.
    layout->addLayout(body, 1);
}

// Starts from the defaults of the request, so dates and year keep their preset where no control
// exists. Testing m_from is enough for both dates, as the two editors are created together.
EvaluationSelection EvaluationWindow::selection() const
{
    EvaluationSelection s = defaultSelection(m_request.text, QDate::currentDate());
    if (m_from) {
        s.from = m_from->date();
        s.to = m_to->date();
    }
    // Choice and number are overwritten even without a control: they become empty then, and a
    // preset number does not come through.
    s.choiceText = m_choice ? m_choice->currentText() : QString();
    s.numberText = m_number ? m_number->text() : QString();
    if (m_year)
        s.year = m_year->value();
    return s;
}

void EvaluationWindow::showProgress(int value, int maximum)
{
    // A maximum of 0 or less is the signal to hide the bar.
    if (maximum <= 0) {
        m_progress->hide();
        return;
    }
    m_progress->setRange(0, maximum);
    m_progress->setValue(value);
    m_progress->show();
    // The work runs in this thread, so the bar is painted only if events are handled in between.
    // Mouse and key events stay queued until later, but other events such as timers are delivered
    // and can run code in the middle of an evaluation.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool EvaluationWindow::getData(int purpose, QString* printRequest)
{
    // Stored here as well because dateChanged comes only with a change: a period used as it was
    // preset would otherwise not be remembered.
    if (m_from)
        rememberPeriod(m_from->date(), m_to->date());
    const EvaluationResult r = runEvaluation(
        m_files, Session::instance().config.programFolder, selection(), EvaluationPurpose(purpose),
        [this](int value, int maximum) { showProgress(value, maximum); });
    m_progress->hide();
    // Sent before the status is looked at, so listeners hear of it after a failed run too.
    emit temporaryDatabaseReplaced();
    switch (r.status) {
    case EvaluationResult::Done:
        *printRequest = r.printRequest;
        return true;
    case EvaluationResult::Unavailable:
        showNotice(tx(EvaluationUnavailableText), MsgIcon::Warning);
        return false;
    case EvaluationResult::NoSelection:
        showNotice(tx(EvaluationNoNumberText), MsgIcon::Warning);
        return false;
    case EvaluationResult::Failed:
        showNotice(r.error.description, MsgIcon::Critical);
        return false;
    }
    return false;
}

// The temporary database is closed after every toolbar action.
void EvaluationWindow::finishAction()
{
    m_files.close(DbRole::Temporary);
    setToolBarEnabled(true);
}

// getData shows its own message when there is nothing to print, so a false result needs no more
// here. finishAction runs on both paths; without it the toolbar would stay disabled.
void EvaluationWindow::printReport(bool preview)
{
    setToolBarEnabled(false);
    QString printRequest;
    if (getData(int(EvaluationPurpose::Print), &printRequest))
        runReportRequest(printRequest, preview, this);
    finishAction();
}

void EvaluationWindow::preview()
{
    printReport(true);
}

void EvaluationWindow::print()
{
    printReport(false);
}

void EvaluationWindow::makeSpreadsheet()
{
    setToolBarEnabled(false);
    QString printRequest;
    if (getData(int(EvaluationPurpose::Spreadsheet), &printRequest)) {
        db::Error e;
        db::Database* system = m_files.connection(DbRole::System, &e);
        // Each connection is tried only if the one before it opened, so e keeps the first failure
        // and the single test of temporary covers all three.
        db::Database* master = system ? m_files.connection(DbRole::MasterData, &e) : nullptr;
        db::Database* temporary = master ? m_files.connection(DbRole::Temporary, &e) : nullptr;
        if (!temporary) {
            showNotice(e.description, MsgIcon::Critical);
        } else {
            SpreadsheetJob job;
            job.key = m_request.key;
            job.caption = m_request.caption;
            job.printRequest = printRequest;
            job.openerRequest = m_request.text;
            job.programFolder = Session::instance().config.programFolder;
            job.status = [this](const QString& text) { emit statusMessage(text); };
            const SpreadsheetResult result =
                MakeExcelSheet(*system, *master, *temporary, job,
                               [this](int done, int total) { showProgress(done, total); });
            m_progress->hide();
            // Closed before the workbook is opened, so the temporary database is not held during
            // that call. finishAction closes the same role again, which close() has to accept.
            m_files.close(DbRole::Temporary);
            if (result.status == SpreadsheetResult::Written)
                openSpreadsheet(result.file, this);
        }
    }
    finishAction();
}

void EvaluationWindow::setToolBarEnabled(bool enabled)
{
    // This includes "back", so the window cannot be left through the toolbar while an action runs
    // or the settings are shown.
    for (QAction* a : m_toolBar->actions())
        a->setEnabled(enabled);
}

void EvaluationWindow::setup()
{
    // The frame is made at the first use and kept, so closed is connected once per frame. m_setup
    // is a QPointer and turns null if the frame is deleted; the next call then makes a new one.
    if (!m_setup) {
        m_setup = new SpreadsheetSetupFrame(this);
        m_setup->setObjectName(QStringLiteral("setupFrame"));
        layout()->addWidget(m_setup);
        connect(m_setup, &SpreadsheetSetupFrame::closed, this, [this] {
            m_setup->hide();
            setToolBarEnabled(true);
        });
    }
    setToolBarEnabled(false);
    // On success the toolbar stays disabled until the frame sends closed. If loading fails no such
    // signal is to be expected, so it is enabled again at once.
    if (m_setup->load(m_request.key))
        m_setup->show();
    else
        setToolBarEnabled(true);
}

void EvaluationWindow::back()
{
    emit backRequested(m_request.isRegister());
}

void EvaluationWindow::pick()
{
    const int title = m_controls.pickerTitle;
    // Both strings are passed by pointer, and the answer is read back from the request string
    // after the dialog.
    QString request =
        m_controls.pickerList + QStringLiteral(";0;") + tx(title) + QStringLiteral(";frmBerichtA;");
    QString context = QStringLiteral(";frmBerichtA;");
    SelectionDialog::select(this, &request, &context, m_files);
    const QString number = NthField(request, u';', 1).trimmed();
    // Without a number other than 0 the field keeps its text. Otherwise number and name are
    // joined, "12" and "Sand" giving "12: Sand", and selection() hands on this whole text, so its
    // reader has to take the number from the front.
    if (leadingInt32(number) != 0)
        m_number->setText(number + QStringLiteral(": ") + NthField(request, u';', 2));
}

} // namespace pondra
