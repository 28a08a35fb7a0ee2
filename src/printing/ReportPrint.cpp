/*
 * Prints one report from a request such as "WIEBUCH;title;0" onto a page target: a PDF, a printer
 * or preview images. The type picks an entry of a fixed table that names the form, the query and
 * the sums; the form comes from the system database, the rows from the temporary one. A job object
 * then starts the first page, prints the rows in batches, closes with group footer or totals, and
 * finishes the target. The renderer's values carry row, group, sums and page number from the job
 * to the fields, so they must be set before a section is rendered. Cancellation is a flag in the
 * renderer that the job tests between steps.
 */
#include "ReportPrint.h"

#include "Database.h"
#include "Printers.h"
#include "Recordset.h"
#include "ReportRenderer.h"
#include "Session.h"
#include "TextRules.h"
#include "Texts.h"
#include "ValueFormat.h"

#include <QPdfWriter>
#include <QPrinter>

namespace pondra {

namespace {

constexpr int StdTextLogo = 4;
constexpr int TextPrintCancelled = 1478;
// Section 4 has two roles: the second line of a row, printed without looking at its flags, and the
// page foot, which obeys print on page 1 and printCont on later pages.
constexpr int HeadSections = 3, SecondLine = 4, Foot = 4, Totals = 5, GroupFooter = 7;
constexpr double GroupGap = 100;    // twips between a group footer and the next group
constexpr double KunartRoom = 300;  // twips a ranking row needs above the totals block
constexpr int RowBatchSize = 256;   // data rows held at a time while printing

// Column positions of the weighings-by-material table (WIESOR).
namespace WieSor {
// The queries select *, so these positions are the column order of the table itself: a column
// inserted before one of them shifts it.
constexpr int KunNr = 2, Name1 = 3, SorteId = 5, Sorte = 6, WeightIn = 11, WeightOut = 12, AbsNr = 14;
}

// Names the column whose change ends a group. The query has to sort by that column first, as a
// group is only recognised while its rows follow each other.
enum class Grouping { None, Customer, Material };

// How one report type reads and sums its data table.
struct ReportKind
{
    // Compared exactly, in upper case; ReportRequest::parse delivers it that way.
    const char* type;
    int captionText;
    // The form can differ from the type: WIEBUCHT prints on the form of WIEBUCH.
    const char* formType;
    const char* sql;
    Grouping grouping = Grouping::None;
    bool secondLine = false;  // every row also prints section 4 (weighing journal)
    bool totals = false;      // section 5 and the foot after the rows
    // Like the other column numbers here it counts from 0, and -1 means that the report has no
    // such sum.
    int netColumn = -1;
    int quantityColumn = -1;
    int invoiceColumn = -1;
    int firstColumnSum = -1;  // five column sums from this column on
    // Takes the page break with extra room above the totals block instead of the plain check, see
    // printRow.
    bool rankingPageCheck = false;
};

// The ranking of one customer's articles and of one article's customers read
// the tables their evaluations fill (ARTHIT and KUNHIT).
const ReportKind Kinds[] = {
    {"WIESELB", 1974, "WIESELB", "select * from [TRANS] order by Datum, Zeit", Grouping::None, false, true},
    {"WIEKA", 1987, "WIEKA", "select * from [WIEKA] order by Kennzeichen", Grouping::None, false, true},
    {"WIEKUN", 1944, "WIEKUN", "select * from [WIESOR] order by KunNr, datum", Grouping::Customer},
    {"WIESOR", 1490, "WIESOR", "select * from [WIESOR] order by sorteid, datum, KunNr", Grouping::Material},
    {"WIEBUCH", 1349, "WIEBUCH", "select * from [WIEBUCH] order by Datum", Grouping::None, true},
    {"WIEBUCHT", 1380, "WIEBUCH", "select * from [WIEBUCH] order by Datum", Grouping::None, true},
    {"REKKUN", 1354, "REKKUN", "select * from [REBUCH] order by reknr", Grouping::None, false, true, 5, -1, 4, 6},
    {"HITKUN", 1350, "HITKUN", "select * from [KUNHIT] order by wert desc", Grouping::None, false, true, 4},
    {"HITART", 1351, "HITART", "select * from [ARTHIT] order by wert desc", Grouping::None, false, true, 4},
    {"HITKUNGRP", 1352, "HITKUNGRP", "select * from [KUNGRP] order by wert desc", Grouping::None, false, true, 2},
    {"HITARTGRP", 1353, "HITARTGRP", "select * from [ARTGRP] order by wert desc", Grouping::None, false, true, 2},
    {"KUNART", 2612, "KUNART", "select * from [ARTHIT] order by wert desc", Grouping::None, false, true, 4, 5, -1,
     -1, true},
    {"ARTKUN", 1407, "ARTKUN", "select * from [KUNHIT] order by wert desc", Grouping::None, false, true, 4, 5},
};

// Null for an unknown type: caption then shows the type as typed in, and printReport refuses the
// request.
const ReportKind* findKind(const QString& type)
{
    for (const ReportKind& k : Kinds)
        if (type == QLatin1String(k.type))
            return &k;
    return nullptr;
}

// A column the row does not have counts as 0, so a short row leaves the sums as they are.
float floatAt(const QVariantList& row, int column)
{
    return column >= 0 && column < row.size() ? row.at(column).toFloat() : 0.0f;
}

qint64 wholeAt(const QVariantList& row, int column)
{
    return column >= 0 && column < row.size() ? row.at(column).toLongLong() : 0;
}

// The page flow of one report on one target.
class ReportJob
{
public:
    // Target, header, kind and system database are held by reference and must outlive the job. The
    // yield callback captures this, so the job must stay where it was built.
    ReportJob(PageTarget& target, const ReportHeader& header, const ReportKind& kind, db::Database& system,
              const ReportValues& values, const PrintProgress& progress)
        : m_target(target)
        , m_header(header)
        , m_kind(kind)
        , m_system(system)
        , m_progress(progress)
        , m_renderer(target, header, kind.grouping != Grouping::None)
    {
        m_renderer.values() = values;
        m_renderer.setYield([this] { return keepGoing(); });
    }

    // A null rows is valid: the form does not print section 3, and only heads, totals and foot
    // appear. Every way out except success goes through failed() or cancelled(), which abort the
    // target.
    PrintResult run(db::Recordset* rows)
    {
        m_target.setLandscape(m_header.landscape());
        if (!startPage())
            return failed();
        if (rows) {
            // Rows are taken in batches and forgotten once printed: a
            // snapshot read row by row keeps every row it passed.
            const int typ = rows->fieldOrdinal(QStringLiteral("Typ"));
            // Cancelling ends both loops without an error; the test after them turns it into the
            // Cancelled result.
            while (!m_renderer.cancelled()) {
                const std::shared_ptr<const db::RowBatch> batch = rows->takeRows(RowBatchSize);
                if (!batch || batch->size() == 0)
                    break;
                m_rowsHeld = qMax(m_rowsHeld, batch->size());
                // printRow returns false only when a new page could not be started. A cancel
                // during the page break returns true and is caught by the loop condition.
                for (int i = 0; i < batch->size() && !m_renderer.cancelled(); ++i)
                    if (!printRow(batch->row(i), typ))
                        return failed();
            }
        }
        if (m_renderer.cancelled())
            return cancelled();
        if (!printEnd())
            return failed();
        // Totals and foot can yield too, so a cancel during them must be seen before finish()
        // completes the document.
        if (m_renderer.cancelled())
            return cancelled();
        if (!m_target.finish())
            return failed();
        PrintResult result;
        result.documents = 1;
        result.pages = m_target.pageCount();
        result.fieldErrors = m_renderer.fieldErrors();
        return result;
    }

    int rowsHeld() const { return m_rowsHeld; }

private:
    // Events run before the flag is read, so a cancel set by one of them takes effect in the same
    // call.
    bool keepGoing()
    {
        if (m_progress.processEvents)
            m_progress.processEvents();
        return !(m_progress.cancel && *m_progress.cancel);
    }

    // A cancel takes precedence over a target error. The error text is fetched before abort(), so
    // nothing abort() does can change it.
    PrintResult failed()
    {
        if (m_renderer.cancelled())
            return cancelled();
        PrintResult r = PrintResult::failure(PrintStatus::TargetFailed, m_target.errorText());
        m_target.abort();
        return r;
    }

    PrintResult cancelled()
    {
        m_target.abort();
        return PrintResult::failure(PrintStatus::Cancelled, tx(TextPrintCancelled));
    }

    double y() const { return m_renderer.y(); }
    void moveDown(double twips) { m_renderer.setY(m_renderer.y() + twips); }
    const SectionGeometry& section(int s) const { return m_header.section(s); }

    // After a cancel the remaining steps of a row or page still run, but this test keeps them from
    // drawing.
    void render(int s)
    {
        if (m_renderer.cancelled())
            return;
        m_renderer.renderSection(s, sectionFields(s));
    }

    // The fields of a section, read once per report and kept for every page
    // and row; a failing query leaves the section empty.
    const QList<FormField>& sectionFields(int s)
    {
        // The clamp protects the two arrays. The lists stay in place for the whole report, which
        // also lets the renderer keep its parsed names by field address.
        const int k = qBound(0, s, ReportHeader::Sections - 1);
        // Marked before the query runs, so a failing section is asked for once and not again for
        // each row.
        if (!m_fieldsRead[k]) {
            m_fieldsRead[k] = true;
            if (loadSectionFields(m_system, FormTables::Report, m_header.form.typ, m_header.form.nr, s,
                                  &m_fields[k]))
                m_fields[k].clear();
        }
        return m_fields[k];
    }

    // The page number and y = 0 must be set before the heads, since these print the number and may
    // flow from y. Page 1 takes the sections with print, later pages those with printCont. False
    // means only that the target gave no page; a cancel during the heads has to be tested by the
    // caller.
    bool startPage()
    {
        if (!m_target.startPage())
            return false;
        const int page = m_target.pageCount();
        m_renderer.values().page = page;
        m_renderer.setY(0);
        if (m_progress.onPage)
            m_progress.onPage(page);
        for (int s = 0; s < HeadSections; ++s)
            if (page == 1 ? section(s).print : section(s).printCont)
                render(s);
        return true;
    }

    void printFoot()
    {
        if (m_target.pageCount() == 1 ? section(Foot).print : section(Foot).printCont)
            render(Foot);
        // Yields even when the foot is switched off, so each page break offers a chance to cancel.
        m_renderer.yieldNow();
    }

    bool newPage()
    {
        // The foot comes first because its flags depend on the page count, which must still be
        // that of the page being closed. False can mean cancelled or failed; callers tell them
        // apart by cancelled().
        printFoot();
        return !m_renderer.cancelled() && startPage();
    }

    void printGroupFooter()
    {
        moveDown(section(GroupFooter).space);
        render(GroupFooter);
    }

    // Group change: the footer of the group that ends, then the new group.
    void takeGroup(const QVariantList& row)
    {
        const bool byCustomer = m_kind.grouping == Grouping::Customer;
        const QVariant value = row.value(byCustomer ? WieSor::KunNr : WieSor::SorteId);
        const QString name = row.value(byCustomer ? WieSor::Name1 : WieSor::Sorte).toString();
        ReportValues& v = m_renderer.values();
        // Values are compared as text. The first row has no group before it, so it sets the group
        // without a footer.
        const bool changed = m_haveGroup && plainValueText(value) != plainValueText(v.groupValue);
        const bool footer = changed && section(GroupFooter).print;
        // The footer needs the name, value and weights of the group that ends, so these are
        // replaced only afterwards. The data row in the values is already the first one of the new
        // group.
        if (footer) {
            printGroupFooter();
            v.weightIn = v.weightOut = 0;
        }
        if (changed || !m_haveGroup) {
            v.groupValue = value;
            v.groupName = name;
        }
        // The gap goes below a printed footer only; the first group starts directly under the
        // heads.
        if (footer)
            moveDown(GroupGap);
        m_haveGroup = true;
    }

    // Runs after the row is rendered and after takeGroup: a foot printed at a page break holds the
    // sums of the rows above it, and the first row of a group counts for the new group.
    void addSums(const QVariantList& row)
    {
        ReportValues& v = m_renderer.values();
        if (m_kind.netColumn >= 0)
            v.netSum += floatAt(row, m_kind.netColumn);
        if (m_kind.quantityColumn >= 0)
            v.quantitySum += floatAt(row, m_kind.quantityColumn);
        if (m_kind.invoiceColumn >= 0)
            v.invoiceSum += floatAt(row, m_kind.invoiceColumn);
        // With a first column of 6, columns 6 to 10 go to columnSums[0] to [4]; the field TOTSUM;8
        // then prints columnSums[2].
        if (m_kind.firstColumnSum >= 0)
            for (int k = 0; k < 5; ++k)
                v.columnSums[k] += floatAt(row, m_kind.firstColumnSum + k);
        if (m_kind.grouping != Grouping::None) {
            v.weightIn += wholeAt(row, WieSor::WeightIn);
            v.weightOut += wholeAt(row, WieSor::WeightOut);
        }
    }

    bool printRow(QVariantList row, int typ)
    {
        ReportValues& v = m_renderer.values();
        v.row = std::move(row);
        // Selects the wrap width of multi-line fields in the renderer. A missing Typ column gives
        // a negative ordinal and leaves the flag false.
        v.rowTyp3 = typ >= 0 && typ < v.row.size() && v.row.at(typ).toInt() == 3;

        // The group change goes before the page check, because its footer and gap move y down and
        // the row may then no longer fit.
        if (m_kind.grouping != Grouping::None)
            takeGroup(v.row);
        const double space = section(3).space;
        const double limit = section(Totals).top;
        // The ranking moves down first and then wants 300 twips free. With a limit of 14000, a
        // space of 240 and y at 13500, y becomes 13740 and 14040 exceeds the limit, so a page
        // starts; the plain check compares 13740 and stays on the page.
        if (m_kind.rankingPageCheck) {
            moveDown(space);
            if (y() + KunartRoom > limit) {
                // True after a cancel, since that is no target error; false only when the page
                // could not be started.
                if (!newPage())
                    return m_renderer.cancelled();
                moveDown(space); // below the continuation heads, not on their last line
            }
        } else {
            // The limit is the top of the totals block on every page, so the block finds its place
            // free wherever the last row falls.
            if (y() + space > limit && !newPage())
                return m_renderer.cancelled();
            moveDown(space);
        }
        render(3);
        addSums(v.row);
        // Grouped reports print the second line only for rows with a text in AbsNr; the journals
        // print it for each row.
        const bool wasteLine = m_kind.grouping != Grouping::None
            && !v.row.value(WieSor::AbsNr).toString().trimmed().isEmpty();
        if (m_kind.secondLine || wasteLine) {
            moveDown(section(SecondLine).space);
            render(SecondLine);
        }
        return true;
    }

    // Grouped reports close with the footer of their last group and nothing else. With an empty
    // table both weights are 0 and no footer appears. Kinds without grouping and totals, the
    // journals, end after their last row.
    bool printEnd()
    {
        const ReportValues& v = m_renderer.values();
        if (m_kind.grouping != Grouping::None) {
            if (section(GroupFooter).print && (v.weightIn != 0 || v.weightOut != 0))
                printGroupFooter();
        } else if (m_kind.totals) {
            if (section(Totals).print)
                render(Totals);
            printFoot();
        }
        return true;
    }

    PageTarget& m_target;
    const ReportHeader& m_header;
    const ReportKind& m_kind;
    db::Database& m_system;
    PrintProgress m_progress;
    ReportRenderer m_renderer;
    bool m_haveGroup = false;
    int m_rowsHeld = 0;
    QList<FormField> m_fields[ReportHeader::Sections];
    // Tells a section that was read and is empty from one not read yet.
    bool m_fieldsRead[ReportHeader::Sections] = {};
};

} // namespace

// Parts count from 1. " wiebuch ;May;2" gives type WIEBUCH, title "May" and choice 2; the title
// keeps its blanks, and a semicolon in it would cut it off.
ReportRequest ReportRequest::parse(const QString& text)
{
    ReportRequest r;
    r.type = NthField(text, u';', 1).trimmed().toUpper();
    r.title = NthField(text, u';', 2);
    r.printerChoice = leadingInt32(NthField(text, u';', 3));
    return r;
}

// VAT rates and logo name are read once, so an engine does not see later changes of the master
// data. Without a master database both stay empty, and the fields that use them print nothing. The
// logo name is the first line of its standard text.
ReportPrintEngine::ReportPrintEngine(const ReportSources& sources)
    : m_sources(sources)
{
    if (m_sources.master) {
        m_vatRates = loadVatRates(*m_sources.master);
        const QString logo = loadStandardTexts(*m_sources.master).value(StdTextLogo);
        m_logoName = NthField(logo, u'\n', 1).remove(u'\r').trimmed();
    }
}

QString ReportPrintEngine::caption(const ReportRequest& request) const
{
    const ReportKind* kind = findKind(request.type);
    const QString name = kind ? tx(kind->captionText) : request.type;
    return QStringLiteral(" ") + name + QStringLiteral(" ") + request.title;
}

// All checks and the opening of the rows come before job.run(), so a refused request leaves the
// target untouched and returns its own status.
PrintResult ReportPrintEngine::printReport(PageTarget& target, const ReportRequest& request,
                                           const PrintProgress& progress)
{
    // Reset first, so a refused request does not show the count of the report before it.
    m_rowsHeld = 0;
    const ReportKind* kind = findKind(request.type);
    if (!kind)
        return PrintResult::failure(PrintStatus::BadRequest, QStringLiteral("no report type \"%1\"").arg(request.type));
    if (!m_sources.system || !m_sources.temporary)
        return PrintResult::failure(PrintStatus::DatabaseError, QStringLiteral("database not open"));

    ReportHeader header;
    bool found = false;
    if (db::Error e = loadReportHeader(*m_sources.system, QString::fromLatin1(kind->formType), &header, &found))
        return PrintResult::failure(PrintStatus::DatabaseError, e.description);
    if (!found)
        return PrintResult::failure(PrintStatus::NoForm, QStringLiteral("no report form %1").arg(kind->formType));

    // The data are read before the first page, so a broken table prints nothing.
    std::unique_ptr<db::Recordset> rows;
    // A form that does not print section 3 needs no data: the query is skipped and the job
    // receives null.
    if (header.section(3).print) {
        db::Error e;
        rows = m_sources.temporary->openRecordset(QString::fromLatin1(kind->sql), db::RecordsetType::Snapshot, &e);
        if (!rows)
            return PrintResult::failure(PrintStatus::DatabaseError, e.description);
    }

    ReportValues values;
    values.caption = caption(request);
    values.vatRates = m_vatRates;
    values.logoName = m_logoName;
    values.programFolder = m_sources.programFolder;
    values.today = m_sources.today;
    // The job refers to header and sources of this call, so it must not outlive it.
    ReportJob job(target, header, *kind, *m_sources.system, values, progress);
    const PrintResult result = job.run(rows.get());
    m_rowsHeld = job.rowsHeld();
    return result;
}

// The document is returned even when printing failed; its result says why it has no pages. The
// page size is read after printing, when the job has told the target the orientation.
std::unique_ptr<PreviewDocument> ReportPrintEngine::preview(const ReportRequest& request,
                                                            const QSizeF& portraitTwips, double scale)
{
    auto doc = std::make_unique<PreviewDocument>();
    ImageTarget target(portraitTwips, scale);
    doc->m_result = printReport(target, request);
    doc->m_sizeTwips = target.pageSize();
    doc->m_pages = target.takePages();
    return doc;
}

// Connections are opened in turn and the first failure stops the chain: the later pointers stay
// null and the error is that of the failed one. ReportSources does not own the connections.
ReportSources sessionReportSources(db::Error* error)
{
    DatabaseFiles& files = DatabaseFiles::instance();
    ReportSources s;
    db::Error err;
    s.system = files.connection(DbRole::System, &err);
    if (s.system)
        s.temporary = files.connection(DbRole::Temporary, &err);
    if (s.temporary)
        s.master = files.connection(DbRole::MasterData, &err);
    if (error)
        *error = err;
    s.company = Session::instance().company;
    s.programFolder = Session::instance().config.programFolder;
    return s;
}

PrintResult printReportToPdf(const ReportSources& sources, const QString& request, const QString& file)
{
    ReportPrintEngine engine(sources);
    const ReportRequest r = ReportRequest::parse(request);
    QPdfWriter writer(file);
    // 1440 dots per inch make one device unit one twip, the unit of the form positions.
    writer.setResolution(1440);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setCreator(QStringLiteral("Pondra"));
    writer.setTitle(engine.caption(r).trimmed());
    PainterTarget target(&writer);
    return engine.printReport(target, r);
}

// The name must match an installed printer exactly; otherwise it is refused before any printer
// object exists. The printer choice inside the request is not consulted here, so the caller has to
// turn it into a name beforehand.
PrintResult printReportToPrinter(const ReportSources& sources, const QString& request, const QString& printerName)
{
    if (!installedPrinters().contains(printerName))
        return PrintResult::failure(PrintStatus::TargetFailed, QStringLiteral("no installed printer %1").arg(printerName));
    ReportPrintEngine engine(sources);
    const ReportRequest r = ReportRequest::parse(request);
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(printerName);
    printer.setDocName(engine.caption(r).trimmed());
    PainterTarget target(&printer, &printer);
    return engine.printReport(target, r);
}

} // namespace pondra
