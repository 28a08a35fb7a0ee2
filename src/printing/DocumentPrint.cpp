/*
 * Prints a weighing slip from one WIE record and a stored form to a printer, a PDF file or preview
 * images. printDocument() is the shared path: it checks the request, loads the record, gathers the
 * texts in SlipValues, loads the form header and hands both to a DocumentJob, which breaks the
 * pages and renders section by section. printWithCopies() repeats this with a fresh target per
 * copy, preview() runs it on an image target. The functions at the end supply databases and
 * printer, from the session or from the caller. Failures travel back as status and text in
 * PrintResult.
 */
#include "DocumentPrint.h"

#include "CameraPictures.h"
#include "Database.h"
#include "Printers.h"
#include "Recordset.h"
#include "SectionRenderer.h"
#include "Session.h"
#include "TareDate.h"
#include "TextRules.h"
#include "Texts.h"
#include "ValueFormat.h"

#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>

namespace pondra {

namespace {

const QString Crlf = QStringLiteral("\r\n");
// Numbers of the standard texts in the master data, used as keys into m_standardTexts.
constexpr int StdTextLogo = 4, StdTextFootLine = 8, StdTextOriginal = 9, StdTextWeighingLine = 10;
constexpr double TotalsRoom = 300; // twips the totals block needs above the foot line
// Positions of the two weights in the record. The code steps back 2 to the first column of a
// weighing, so weighing 1 uses columns 19 to 23 and weighing 2 uses 24 to 28.
constexpr int WeightColumn1 = 21, WeightColumn2 = 26;
constexpr int StdTextAlibiFooter = 7, PlateColumn = 8;

// Holds the record twice: by position for the weighing columns and by name for the address. The
// positions follow the column order of WIE, so a column inserted before them would shift what the
// weighing lines read.
struct WeighingRecord
{
    QVariantList values;
    QHash<QString, QVariant> byName; // lower-case column names
    // A column the table does not have gives an empty text, not an error.
    QString text(const char* name) const { return byName.value(QString::fromLatin1(name).toLower()).toString(); }
};

// A missing record is no error: the result is then empty and *found stays false, so callers have
// to test both.
db::Error loadWeighing(db::Database& documents, qint32 number, WeighingRecord* out, bool* found)
{
    *found = false;
    db::Error err;
    auto rs = documents.openRecordset(QStringLiteral("select * from WIE where nr = ?"), {number},
                                      db::RecordsetType::Snapshot, &err);
    if (!rs)
        return err;
    if (rs->eof())
        return {};
    for (int i = 0; i < rs->fieldCount(); ++i) {
        out->values.append(rs->value(i));
        out->byName.insert(rs->fieldName(i).toLower(), rs->value(i));
    }
    *found = true;
    return {};
}

// The date of the vehicle's stored tare that a stored-tare weighing ("S") of
// weighing k took: the vehicle of the record's plate, while its tare is still
// that weight. Invalid when unknown (no vehicle, tare changed since, a file
// without tare dates).
QDate storedTareDate(db::Database& master, const QVariantList& record, int k)
{
    // Any k other than 2 counts as weighing 1. From base on come the values for $D and $Z, the
    // weight, the alibi number and the mark.
    const int base = k == 2 ? WeightColumn2 - 2 : WeightColumn1 - 2;
    if (record.size() <= base + 4 || plainValueText(record.at(base + 4)).trimmed().toUpper() != QLatin1String("S"))
        return {};
    QDate date;
    storedTareDateOf(master, plainValueText(record.value(PlateColumn)), record.at(base + 2).toLongLong(), &date);
    return date;
}

// The page flow of one document on one target.
class DocumentJob
{
public:
    // The target, the header and the forms database are kept as references and must outlive the
    // job.
    DocumentJob(PageTarget& target, const FormHeader& header, const SlipValues& values, db::Database& forms,
                const PrintProgress& progress)
        : m_target(target)
        , m_header(header)
        , m_forms(forms)
        , m_progress(progress)
        , m_renderer(target, header, values)
    {
        // The callback holds this, so the job must stay where it was built and not be copied or
        // moved.
        m_renderer.setYield([this] { return keepGoing(); });
    }

    // Order matters here: heads first, then the totals block (section 5) if the form prints it,
    // then the foot of the last page. A cancel is looked at after the foot, and only a job that
    // was not cancelled is finished.
    PrintResult run()
    {
        PrintResult result;
        m_target.setLandscape(m_header.landscape());
        if (!startPage(true))
            return failed();
        if (m_header.section(5).print && !m_renderer.cancelled()) {
            // The totals block must not run into the foot. With a foot line at 15000 and y at
            // 14800, 14800 + 300 is past it, so this page gets its foot and the block moves to a
            // new page; at y 14700 it still fits.
            if (m_renderer.y() + TotalsRoom > m_renderer.values().footLine) {
                printFoot();
                if (!startPage(false))
                    return failed();
            }
            render(5);
        }
        printFoot();
        if (m_renderer.cancelled()) {
            m_target.abort();
            result.status = PrintStatus::Cancelled;
            result.errorText = tx(1478);
        } else if (!m_target.finish()) {
            return failed();
        }
        result.pages = m_target.pageCount();
        result.fieldErrors = m_renderer.fieldErrors();
        return result;
    }

private:
    // Events are processed before the flag is read, so a click on a cancel button handled in this
    // very call already counts.
    bool keepGoing()
    {
        if (m_progress.processEvents)
            m_progress.processEvents();
        return !(m_progress.cancel && *m_progress.cancel);
    }

    // A page that could not be started because of a cancel is reported as cancelled, not as a
    // target failure. The error text is fetched before abort(), so it does not depend on what
    // abort() leaves behind.
    PrintResult failed()
    {
        PrintResult r;
        r.status = m_renderer.cancelled() ? PrintStatus::Cancelled : PrintStatus::TargetFailed;
        r.errorText = m_target.errorText();
        m_target.abort();
        return r;
    }

    // After a cancel the remaining sections are skipped here, so run() can go on to its end
    // without a test before each section.
    void render(int section)
    {
        if (m_renderer.cancelled())
            return;
        QList<FormField> fields;
        // One ordered query per section and page; a failing query leaves the section empty.
        if (loadSectionFields(m_forms, FormTables::Document, m_header.typ, m_header.nr, section, &fields))
            return;
        m_renderer.renderSection(section, fields);
    }

    // Sets the page number before anything is rendered, so that fields showing it get the new
    // value, and puts y back to the top.
    bool startPage(bool withHeads)
    {
        if (!m_target.startPage())
            return false;
        const int page = m_target.pageCount();
        m_renderer.values().page = page;
        m_renderer.setY(0);
        if (m_progress.onPage)
            m_progress.onPage(page);
        if (!withHeads) {
            m_renderer.setY(m_header.section(2).top); // page started for the totals block
            return true;
        }
        // Page 1 follows the print flag of each section, later pages follow printCont, so a form
        // can leave a head off its continuation pages.
        for (int s = 0; s <= 2; ++s) {
            const SectionGeometry& g = m_header.section(s);
            if (page == 1 ? g.print : g.printCont)
                render(s);
        }
        return true;
    }

    void printFoot()
    {
        const SectionGeometry& g = m_header.section(4);
        if (m_target.pageCount() == 1 ? g.print : g.printCont)
            render(4);
        // Last chance for a cancel to arrive before run() decides between abort and finish.
        m_renderer.yieldNow();
    }

    PageTarget& m_target;
    const FormHeader& m_header;
    db::Database& m_forms;
    PrintProgress m_progress;
    SectionRenderer m_renderer;
};

} // namespace

// "WS;4711;0;1" gives form type WS, number 4711, printer choice 0 and pass 1. A pass outside 0 to
// 2 becomes 0. Whether the request can be printed is tested later, in printDocument().
PrintRequest PrintRequest::parse(const QString& text)
{
    PrintRequest r;
    r.formType = NthField(text, u';', 1).trimmed().toUpper();
    r.number = leadingInt32(NthField(text, u';', 2));
    r.printerChoice = leadingInt32(NthField(text, u';', 3));
    r.pass = leadingInt32(NthField(text, u';', 4));
    if (r.pass < 0 || r.pass > 2)
        r.pass = 0;
    return r;
}

// Counterpart of parse(). A negative pass leaves the fourth field out: make(4711, -1, 0) gives
// "WS;4711;0".
QString PrintRequest::make(qint32 number, int pass, int printerChoice)
{
    QString r = QStringLiteral("WS;%1;%2").arg(number).arg(printerChoice);
    if (pass >= 0)
        r += QStringLiteral(";%1").arg(pass);
    return r;
}

// Postcode and town share a line. Abroad the town is in capitals and the country gets its own
// line: "1010", "Wien", "A", "Österreich" end as "1010 WIEN" and "ÖSTERREICH". A country code
// without a known name is written like a domestic address.
QString addressBlock(const QString& name1, const QString& name2, const QString& street, const QString& postcode,
                     const QString& town, const QString& country, const QString& countryName)
{
    QString a = name1 + Crlf;
    if (!name2.isEmpty())
        a += name2 + Crlf;
    a += street + Crlf + postcode;
    if (country.trimmed() == QStringLiteral("D") || countryName.isEmpty())
        a += u' ' + town;
    else
        a += u' ' + town.toUpper() + Crlf + countryName.toUpper();
    return a;
}

// What the weighing line says about where a weight comes from. A terminal
// weighing ("G", and a record without mark) prints the template as it stands:
// "Alibi $A" becomes "Alibi 4711". Every other weighing has no alibi number
// that could be checked, so "$A" together with its label (the word right
// before "$A" when that word contains "alibi", in any case, and the blanks
// after it) becomes what the weight is: "Handeingabe" for a hand entry ("H"),
// "PT vom <date of the stored tare>" for a stored tare ("S", "PT" alone when
// the tare's date is unknown), "ohne Alibispeicher" for a terminal without
// alibi memory ("W"). "$H" still prints the mark.
static QString weighingOrigin(const QString& mark, const QDate& tareDate)
{
    if (mark == QLatin1String("H"))
        return tx(5894);
    if (mark == QLatin1String("S"))
        return tareDate.isValid() ? tx(5895).arg(shortDateText(tareDate)) : tx(5903);
    if (mark == QLatin1String("W"))
        return tx(5896);
    return {};
}

QString weighingLine(const QString& lineTemplate, const QVariantList& record, int k, const QDate& tareDate)
{
    const int base = k == 2 ? WeightColumn2 - 2 : WeightColumn1 - 2; // date column of weighing k
    // All five columns of the weighing must exist: weighing 2 needs at least 29 values.
    if (record.size() <= base + 4)
        return {};
    const qint64 weight = record.at(base + 2).toLongLong();
    // A weighing that has not taken place has no weight and gives an empty line, not one with a 0.
    if (weight <= 0)
        return {};
    QString line = lineTemplate;
    const QString mark = plainValueText(record.at(base + 4)).trimmed().toUpper();
    if (const QString origin = weighingOrigin(mark, tareDate); !origin.isEmpty()) {
        // For "Alibi $A" the placeholder is at 6, from goes back over the blank to 5 and word to
        // 0. The word contains "alibi", so all 8 characters are replaced. For "Nr. $A" only the 2
        // characters of "$A" go and the blank stays.
        for (qsizetype at = line.indexOf(QStringLiteral("$A")); at >= 0; at = line.indexOf(QStringLiteral("$A"), at)) {
            qsizetype from = at;
            while (from > 0 && line.at(from - 1) == u' ')
                --from;
            qsizetype word = from;
            while (word > 0 && !line.at(word - 1).isSpace())
                --word;
            if (word < from && line.mid(word, from - word).contains(QStringLiteral("alibi"), Qt::CaseInsensitive))
                from = word;
            else
                from = at; // no label: only the placeholder
            line.replace(from, at + 2 - from, origin);
            // The search resumes behind the inserted text, so an origin text containing "$A" could
            // not keep the loop running for ever.
            at = from + origin.size();
        }
    }
    line.replace(QStringLiteral("$D"), plainValueText(record.at(base)));
    line.replace(QStringLiteral("$Z"), plainValueText(record.at(base + 1)));
    line.replace(QStringLiteral("$A"), plainValueText(record.at(base + 3)));
    // Weights are padded to 6 places so that both lines align: 1250 becomes two blanks and 1250.
    // Longer numbers are not cut.
    line.replace(QStringLiteral("$G"), QString::number(weight).rightJustified(6, u' '));
    line.replace(QStringLiteral("$H"), plainValueText(record.at(base + 4)));
    return line;
}

// Stricter than weighingLine(): a record without mark prints the template there, but only an
// explicit "G" with a weight and an alibi number above 0 counts here.
static bool carriesAlibi(const QVariantList& record, int k)
{
    const int base = k == 2 ? WeightColumn2 - 2 : WeightColumn1 - 2;
    return record.size() > base + 4 && record.at(base + 2).toLongLong() > 0
           && plainValueText(record.at(base + 4)).trimmed().toUpper() == QLatin1String("G")
           && record.at(base + 3).toLongLong() > 0;
}

// Pass 1 looks at the first weighing only. For the other passes both must qualify, so one hand
// entry, or a second weighing still to come, drops the footer.
bool alibiFooterApplies(const QVariantList& record, int pass)
{
    if (pass == 1)
        return carriesAlibi(record, 1);
    return carriesAlibi(record, 1) && carriesAlibi(record, 2);
}

// Texts and rates are read once here, so later changes in the master data need a new engine.
// Without a master database they stay empty and printDocument() refuses to print.
DocumentPrintEngine::DocumentPrintEngine(const PrintSources& sources)
    : m_sources(sources)
{
    if (m_sources.master) {
        m_standardTexts = loadStandardTexts(*m_sources.master);
        m_vatRates = loadVatRates(*m_sources.master);
    }
}

// Everything that can fail without paper is done before the job starts: request, databases, record
// and form are checked first, so these failures never touch the target.
PrintResult DocumentPrintEngine::printDocument(PageTarget& target, const PrintRequest& request,
                                               const QString& copyName, const PrintProgress& progress)
{
    PrintResult result;
    if (!request.valid()) {
        result.status = PrintStatus::BadRequest;
        result.errorText = QStringLiteral("not a weighing-slip request");
        return result;
    }
    if (!m_sources.documents || !m_sources.forms || !m_sources.master) {
        result.status = PrintStatus::DatabaseError;
        result.errorText = QStringLiteral("database not open");
        return result;
    }
    WeighingRecord record;
    bool found = false;
    if (db::Error e = loadWeighing(*m_sources.documents, request.number, &record, &found))
        return PrintResult::failure(PrintStatus::DatabaseError, e.description);
    if (!found)
        return PrintResult::failure(PrintStatus::NoRecord, QStringLiteral("weighing %1 not found").arg(request.number));

    SlipValues values;
    values.record = record.values;
    const QString country = record.text("Land").trimmed();
    values.address = addressBlock(record.text("Name1"), record.text("Name2"), record.text("str"), record.text("Plz"),
                                  record.text("Ort"), country,
                                  country.isEmpty() ? QString() : countryName(*m_sources.master, country));
    values.documentNumber = plainValueText(record.values.value(0));
    const QString lineTemplate = m_standardTexts.value(StdTextWeighingLine);
    values.line1 = weighingLine(lineTemplate, record.values, 1, storedTareDate(*m_sources.master, record.values, 1));
    values.line2 = weighingLine(lineTemplate, record.values, 2, storedTareDate(*m_sources.master, record.values, 2));
    values.copyName = copyName;
    // A copy per document: removing the footer below leaves the engine's own texts complete for
    // the next one.
    values.standardTexts = m_standardTexts;
    // The footer promises that every weighing can be checked under its alibi
    // number: only true when the weighings of the slip carry one.
    if (!alibiFooterApplies(record.values, request.pass))
        values.standardTexts.remove(StdTextAlibiFooter);
    values.settings = m_sources.company.einstellungen;
    values.pass = request.pass;
    values.formNumber = slipFormNumber(m_sources.company.vk2preis);
    values.programFolder = m_sources.programFolder;
    // A documents database may lack the picture table; the slip then prints without looking for
    // pictures.
    if (m_sources.documents->hasTable(pictureTableName()))
        latestPictures(*m_sources.documents, request.number, &values.cameraPictures);
    values.today = m_sources.today;

    FormHeader header;
    if (db::Error e = loadHeader(*m_sources.forms, FormTables::Document, request.formType, values.formNumber,
                                 &header, &found))
        return PrintResult::failure(PrintStatus::DatabaseError, e.description);
    if (!found)
        return PrintResult::failure(PrintStatus::NoForm, QStringLiteral("no print form %1 %2").arg(request.formType).arg(values.formNumber));

    const QString foot = m_standardTexts.value(StdTextFootLine);
    // Standard text 8 can override the foot line: "14500" puts it at 14500 twips, while a leading
    // number of 0 falls back to the top of section 4. DocumentJob compares the totals block
    // against this value.
    values.footLine = leadingNumber(foot) != 0 ? qint32(leadingNumber(foot)) : header.section(4).top;

    DocumentJob job(target, header, values, *m_sources.forms, progress);
    result = job.run();
    if (result.ok())
        result.documents = 1;
    return result;
}

// Prints the original, then kopienLIE copies, unless the original failed or the company has
// WeighingVariant1. The first failing copy ends the run and its status is the one returned.
PrintResult DocumentPrintEngine::printWithCopies(const PrintRequest& request,
                                                 const std::function<std::unique_ptr<PageTarget>()>& newJob,
                                                 const PrintProgress& progress)
{
    PrintResult result;
    {
        auto target = newJob(); // each document is its own job, ended before the next starts
        result = printDocument(*target, request, m_standardTexts.value(StdTextOriginal), progress);
    }
    if (!result.ok() || m_sources.company.has(CompanyBit::WeighingVariant1))
        return result;
    const QMap<int, QString> names = m_sources.master ? loadCopyNames(*m_sources.master) : QMap<int, QString>();
    for (int i = 1; i <= m_sources.company.kopienLIE; ++i) {
        auto copy = newJob();
        // A copy without a KOPIELIE row prints without a copy name.
        PrintResult r = printDocument(*copy, request, names.value(i), progress);
        // Carries the count and the field errors forward before r replaces result: an original and
        // 2 good copies end with documents at 3.
        r.documents += result.documents;
        r.fieldErrors = result.fieldErrors + r.fieldErrors;
        result = r;
        if (!result.ok())
            break;
    }
    return result;
}

// The result is stored in the document even when printing failed, so the caller has to look there
// and not for a null pointer.
std::unique_ptr<PreviewDocument> DocumentPrintEngine::preview(const PrintRequest& request,
                                                              const QSizeF& portraitTwips, double scale)
{
    auto doc = std::make_unique<PreviewDocument>();
    ImageTarget target(portraitTwips, scale);
    doc->m_result = printDocument(target, request, m_standardTexts.value(StdTextOriginal));
    // Read after printing, because the form's landscape setting reaches the target only during the
    // job.
    doc->m_sizeTwips = target.pageSize();
    doc->m_pages = target.takePages();
    return doc;
}

// --- Session functions ------------------------------------------------------

PrintSources sessionPrintSources(db::Error* error)
{
    // Each database is opened only if the one before it was, so a failure leaves the rest null.
    // printDocument() tests all three and reports a database error.
    DatabaseFiles& files = DatabaseFiles::instance();
    PrintSources s;
    db::Error err;
    s.master = files.connection(DbRole::MasterData, &err);
    if (s.master)
        s.documents = files.connection(DbRole::Documents, &err);
    if (s.documents)
        s.forms = files.connection(DbRole::PrintForms, &err);
    if (error)
        *error = err;
    s.company = Session::instance().company;
    s.programFolder = Session::instance().config.programFolder;
    return s;
}

namespace {

// One point is 20 twips, so A4 with 595 x 842 points gives 11900 x 16840. An unknown printer name
// falls back to A4.
QSizeF printerPortraitTwips(const QString& printerName)
{
    const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
    if (info.isNull())
        return {A4WidthTwips, A4HeightTwips};
    QPageLayout layout(info.defaultPageSize(), QPageLayout::Portrait, QMarginsF());
    return layout.fullRectPoints().size() * 20.0;
}

// The target only borrows the printer that *holder owns. Filling *holder again destroys the
// previous printer, so the previous target must be gone by then; printWithCopies() ensures this by
// ending each target's scope before the next newJob().
std::unique_ptr<PageTarget> printerTarget(const QString& printerName, qint32 number,
                                          std::unique_ptr<QPrinter>* holder)
{
    *holder = std::make_unique<QPrinter>(QPrinter::HighResolution);
    (*holder)->setPrinterName(printerName);
    (*holder)->setDocName(QStringLiteral("%1 %2").arg(tx(1079)).arg(number));
    return std::make_unique<PainterTarget>(holder->get(), holder->get());
}

} // namespace

std::unique_ptr<PreviewDocument> previewSlip(const QString& request, double scale)
{
    const PrintRequest r = PrintRequest::parse(request);
    WorkstationConfig& config = Session::instance().config;
    // The choice must be made before currentPrinterName() is asked below and undone after the job,
    // so one request does not change the workstation's printer.
    const QString remembered = selectJobPrinter(r.printerChoice, config);
    db::Error err;
    DocumentPrintEngine engine(sessionPrintSources(&err));
    auto doc = engine.preview(r, printerPortraitTwips(currentPrinterName()), scale);
    restoreJobPrinter(remembered, config);
    return doc;
}

PrintResult printSlip(const QString& request, const PrintProgress& progress)
{
    const PrintRequest r = PrintRequest::parse(request);
    WorkstationConfig& config = Session::instance().config;
    const QString remembered = selectJobPrinter(r.printerChoice, config);
    DocumentPrintEngine engine(sessionPrintSources());
    std::unique_ptr<QPrinter> printer;
    // Read once, so the original and its copies go to the same printer.
    const QString name = currentPrinterName();
    PrintResult result = engine.printWithCopies(r, [&] { return printerTarget(name, r.number, &printer); }, progress);
    restoreJobPrinter(remembered, config);
    return result;
}

// Prints the original alone, without copies, using only the sources passed in.
PrintResult printSlipToPdf(const PrintSources& sources, qint32 number, const QString& file, int pass)
{
    QPdfWriter writer(file);
    // At 1440 dots per inch one device unit is exactly one twip, the unit the forms are laid out
    // in.
    writer.setResolution(1440);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setCreator(QStringLiteral("Pondra"));
    writer.setTitle(QStringLiteral("%1 %2").arg(tx(1079)).arg(number));
    PainterTarget target(&writer);
    DocumentPrintEngine engine(sources);
    return engine.printDocument(target, PrintRequest::parse(PrintRequest::make(number, pass)),
                                engine.standardTexts().value(StdTextOriginal));
}

PrintResult printSlipToPrinter(const PrintSources& sources, qint32 number, const QString& printerName, int pass)
{
    // An unknown name is refused before any job is created. Unlike printSlip(), this leaves the
    // session's printer selection untouched.
    if (!installedPrinters().contains(printerName))
        return PrintResult::failure(PrintStatus::TargetFailed, QStringLiteral("no installed printer %1").arg(printerName));
    DocumentPrintEngine engine(sources);
    std::unique_ptr<QPrinter> printer;
    return engine.printWithCopies(PrintRequest::parse(PrintRequest::make(number, pass)),
                                  [&] { return printerTarget(printerName, number, &printer); });
}

} // namespace pondra
