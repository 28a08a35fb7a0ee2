/*
 * Turns the rows that an evaluation left in the temporary database into an .xlsx workbook.
 * MakeExcelSheet drives the run: it reads the sheet settings and column list, picks the target
 * path, stops if that file is in use, then writes a part file and renames it over the target.
 * Column positions tie the steps together: selectColumns records where a chosen column stands in
 * the full list, and RowCells uses that number as an index into the journal or register table.
 * writeDataRows must finish before the page breaks and last row are passed on, because it collects
 * both in RunState.
 */
#include "SpreadsheetExport.h"

#include "Database.h"
#include "Messages.h"
#include "Platform.h"
#include "SpreadsheetLayout.h"
#include "SpreadsheetRows.h"
#include "SpreadsheetWriter.h"
#include "TextRules.h"
#include "Texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <filesystem>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace pondra {

namespace {

// What a selectable column shows.
enum class Content { Date, Number, Weight, Text, MaterialNumber, MaterialText };

// One column of a sheet: the source field, how its value is turned into a cell, and its alignment.
// The index in the array is the column's position in the list that readSheetColumns delivers, so
// reordering entries shifts data under the wrong headings.
struct DataColumn
{
    const char* field;
    Content content;
    int halign; // as wcells counts it: 2 centred, 3 right
};

// The selectable columns in wcells order.
constexpr DataColumn JournalColumns[] = {
    {"Datum", Content::Date, 0},         {"Wiegung", Content::Number, 2},
    {"KENNZEICHEN", Content::Text, 0},   {"wart", Content::Text, 0},
    {"anr", Content::Number, 2},         {"auftraggeber", Content::Text, 0},
    {"Gewicht", Content::Weight, 3},     {"sorteid", Content::MaterialNumber, 2},
    {"Sorte", Content::MaterialText, 0}, {"KunNr", Content::Number, 2},
    {"kunde", Content::Text, 0},
};
// Positions count separately from the journal's: absnr is 4 here. No entry uses the material
// contents, so the joined two-line cells occur in the journal alone.
constexpr DataColumn RegisterColumns[] = {
    {"Nr", Content::Number, 2},      {"Datum", Content::Date, 2}, {"WieNr", Content::Number, 2},
    {"Gewicht", Content::Weight, 3}, {"absnr", Content::Text, 2}, {"absbez", Content::Text, 0},
    {"lieferant", Content::Text, 0},
};
// Must follow sorteid if entries are inserted before it in JournalColumns; RowCells uses it to
// decide how the material text is composed.
constexpr int JournalMaterialNumberColumn = 7; // 0-based position of sorteid

// Both keys read the table WIEBUCH and share JournalColumns.
bool isJournalKey(const QString& key)
{
    return key == QLatin1String("WIEBUCH") || key == QLatin1String("WIEBUCHT");
}

// The selected columns with their positions among the wcells rows.
struct Selection
{
    // Runs parallel to positions: entry k of both lists describes sheet column k.
    QList<SheetColumn> columns;
    QList<int> positions;
    bool has(int position) const { return positions.contains(position); }
};

Selection selectColumns(db::Database& master, const QString& key, const QList<SheetColumn>& all)
{
    // Needs one flag per entry of all, since at(i) below does not tolerate a short list. Flags
    // true, false, true give positions 0 and 2, which become sheet columns 0 and 1.
    const QList<bool> flags = LoadListe(master, key, int(all.size()));
    Selection s;
    for (int i = 0; i < all.size(); ++i) {
        if (flags.at(i)) {
            s.columns.append(all.at(i));
            s.positions.append(i);
        }
    }
    return s;
}

// Spreadsheet programs mark a file they hold open with a lock file beside it
// (".~lock.<name>#", "~$<name>"); Windows refuses the write access itself.
// On Unix a file counts as in use when writing it is refused, or when another
// program holds a record or file lock on it.
bool fileInUse(const QString& path)
{
    const QFileInfo info(path);
    const QDir dir = info.absoluteDir();
    // Tested before the file's existence, so a lock file counts as in use even when the workbook
    // itself is not there.
    if (QFileInfo::exists(dir.filePath(QStringLiteral(".~lock.") + info.fileName() + u'#')) ||
        QFileInfo::exists(dir.filePath(QStringLiteral("~$") + info.fileName())))
        return true;
    if (!info.exists())
        return false;
#ifdef Q_OS_UNIX
    // Opened without O_CREAT, so the probe never creates the workbook, and without O_TRUNC, so its
    // content stays.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    // Only refusals of access or a busy file mean in use. Other errors, such as the file having
    // vanished since the check above, let the run go on.
    if (fd < 0)
        return errno == EACCES || errno == EPERM || errno == EBUSY || errno == ETXTBSY;
    struct flock probe = {};
    // Asks for a write lock because that conflicts with read locks as well as write locks. A
    // length of 0 from the zeroed struct covers the file to its end.
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    // F_GETLK takes no lock: it overwrites probe with a conflicting lock, or sets l_type to
    // F_UNLCK if there is none.
    bool locked = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    // Record locks and flock locks need not see each other, hence the second probe. LOCK_NB makes
    // it return at once instead of waiting for the holder.
    if (!locked && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        locked = true;
    ::close(fd); // also drops the probing flock
    return locked;
#else
    // ReadWrite keeps existing content but would create a missing file, which the exists check
    // above rules out.
    QFile f(path);
    return !f.open(QIODevice::ReadWrite);
#endif
}

QString standardText(db::Database& master, int nr)
{
    auto rs = master.openRecordset(QStringLiteral("select Text from STDTEXT where Nr = ?"), {nr},
                                   db::RecordsetType::Snapshot);
    // A failed query and a missing number both yield an empty text, so the page header is still
    // built without it.
    return rs && !rs->eof() ? rs->text(QStringLiteral("Text")) : QString();
}

QString joinNonEmpty(const QString& a, const QString& b, const QString& separator)
{
    // With one side empty the other comes back without a separator: "A" and "" give "A", not "A ".
    if (a.isEmpty() || b.isEmpty())
        return a + b;
    return a + separator + b;
}

// A date of the opener's request (the list hands dates on as ISO text) as
// the workstation shows dates; any other text as it is.
QString requestField(const QString& request, int field)
{
    // Trimmed for the date test alone; a text that is not a date is returned with its blanks.
    const QString text = NthField(request, u';', field).trimmed();
    static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}([T ].*)?$"));
    if (!iso.match(text).hasMatch())
        return NthField(request, u';', field);
    // The first ten characters drop a time part, so "2024-03-05 00:00:00" is read as 2024-03-05.
    // "2024-02-31" fits the pattern but is no valid date and is returned unchanged.
    const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
    return date.isValid() ? displayDate(date) : NthField(request, u';', field);
}

void setPageTexts(SheetWriter& writer, db::Database& master, const SpreadsheetJob& job,
                  const QString& workbookName)
{
    SheetPageText footer;
    footer.left = workbookName;
    footer.pageNumberRight = true;
    SheetPageText header;
    // Registers take their heading from the standard texts and the opener's request, and return
    // before the caption-based header below.
    if (isRegisterKey(job.key)) {
        const int title = job.key == QLatin1String("REGISE") ? 16 : 17;
        header.centre = standardText(master, title) + u'\n' + standardText(master, 18) +
                        QStringLiteral(" -\n") + standardText(master, 19);
        header.left = requestField(job.openerRequest, 5) + u'\n' + requestField(job.openerRequest, 6);
        header.right = requestField(job.openerRequest, 4);
        writer.setPage(header, footer, 30);
        return;
    }
    header.left = job.today.toString(QStringLiteral("dd.MM.yyyy"));
    const QString selection = joinNonEmpty(NthField(job.printRequest, u';', 2),
                                           NthField(job.printRequest, u';', 3), QStringLiteral(" "));
    // The report's title, not its internal key: the page is read by people.
    header.centre = joinNonEmpty(job.caption, selection, QStringLiteral("  "));
    writer.setPage(header, footer, -1);
}

// The cells of one source row, for the selected columns in order.
class RowCells
{
public:
    // Keeps references to selection and reader, so both must outlive this object. The reader has
    // to be open on its query first, because field names are resolved to ordinals here once rather
    // than for each row.
    RowCells(const DataColumn* columns, int count, const Selection& selection, const SheetRowReader& reader)
        : m_columns(columns), m_count(count), m_selection(selection), m_reader(reader)
    {
        for (int i = 0; i < count; ++i)
            m_ordinals.append(reader.ordinal(QLatin1String(columns[i].field)));
        // Looked up apart from the column table because the material cells and the page breaks
        // need these fields even when their columns are not selected.
        m_absnr = reader.ordinal(QStringLiteral("absnr"));
        m_abstext = reader.ordinal(QStringLiteral("abstext"));
        m_sorteid = reader.ordinal(QStringLiteral("sorteid"));
        m_sorte = reader.ordinal(QStringLiteral("Sorte"));
        m_materialNumberShown = selection.has(JournalMaterialNumberColumn);
    }

    QList<SheetColumnStyle> styles() const
    {
        QList<SheetColumnStyle> out;
        for (int position : m_selection.positions) {
            SheetColumnStyle s;
            // The column list may be longer than the data table. Such a column keeps its heading
            // and gets a default style here and an empty cell in cells().
            if (position < m_count) {
                const DataColumn& c = m_columns[position];
                s.halign = c.halign;
                s.format = c.content == Content::Weight ? SheetColumnStyle::Thousands
                           : c.content == Content::Date ? SheetColumnStyle::Date
                                                        : SheetColumnStyle::General;
            }
            out.append(s);
        }
        return out;
    }

    // The current row's waste code as stored.
    QByteArray absnr() const { return m_reader.utf8(m_absnr); }

    // The current row into out (its storage is reused from row to row).
    void cells(QList<SheetCell>* out) const
    {
        out->resize(m_selection.positions.size());
        // Trimmed so that a code of blanks counts as no code and the material cells stay on one
        // line.
        const QByteArray code = absnr().trimmed();
        for (qsizetype k = 0; k < m_selection.positions.size(); ++k) {
            const int position = m_selection.positions.at(k);
            (*out)[k] = position < m_count ? cell(position, code) : SheetCell();
        }
    }

private:
    QByteArray utf8(int ordinal) const { return m_reader.utf8(ordinal); }

    // Numbers stay numbers; a text where a number belongs is written as text.
    SheetCell numberCell(int ordinal) const
    {
        // When the reader yields no number, the field's text goes into the cell instead.
        double n = 0;
        if (m_reader.number(ordinal, &n))
            return SheetCell::ofNumber(n);
        return SheetCell::ofText(utf8(ordinal));
    }

    SheetCell cell(int position, const QByteArray& code) const
    {
        const int ordinal = m_ordinals.at(position);
        switch (m_columns[position].content) {
        case Content::Date:
            return SheetCell::ofDate(m_reader.date(ordinal));
        case Content::Number:
        case Content::Weight:
            return numberCell(ordinal);
        case Content::Text:
            return SheetCell::ofText(utf8(ordinal));
        case Content::MaterialNumber:
            // Without a waste code the number stays numeric. With one, the cell becomes text: 5
            // and 170504 give "5" above "170504".
            if (code.isEmpty())
                return numberCell(ordinal);
            return SheetCell::ofText(utf8(m_sorteid) + '\n' + code);
        case Content::MaterialText:
            if (code.isEmpty())
                return SheetCell::ofText(utf8(m_sorte));
            // With the number column shown, only the two names are needed here. Otherwise the
            // numbers move into this cell: 5, Sand, 170504 and Soil give "5 - Sand" above "170504
            // - Soil".
            if (m_materialNumberShown)
                return SheetCell::ofText(utf8(m_sorte) + '\n' + utf8(m_abstext));
            return SheetCell::ofText(utf8(m_sorteid) + " - " + utf8(m_sorte) + '\n' + code + " - " +
                                     utf8(m_abstext));
        }
        return {};
    }

    const DataColumn* m_columns;
    int m_count;
    const Selection& m_selection;
    const SheetRowReader& m_reader;
    QList<int> m_ordinals;
    int m_absnr = -1;
    int m_abstext = -1;
    int m_sorteid = -1;
    int m_sorte = -1;
    bool m_materialNumberShown = false;
};

// Filled by writeDataRows and read by MakeExcelSheet after the last row. lastRow stays 0, the
// heading row, when there are no data rows; breaks holds the first row of a new waste code.
struct RunState
{
    SpreadsheetResult result;
    int lastRow = 0;
    QList<int> breaks;
};

// Data rows from row 2 on. Registers leave a row empty and break the page
// whenever the waste code changes.
db::Error writeDataRows(SheetWriter& writer, db::Database& temporary, const SpreadsheetJob& job,
                        const Selection& selection, const std::function<void(int, int)>& progress,
                        RunState* state)
{
    const bool journal = isJournalKey(job.key);
    const bool registers = isRegisterKey(job.key);
    // Any other key yields a sheet with headings but no data, and that counts as success.
    if (!journal && !registers) {
        writer.setColumnStyles({}, true);
        return {};
    }
    const QString table = journal ? QStringLiteral("WIEBUCH") : QStringLiteral("REP");
    // The order by absnr keeps equal codes together; the break test in the loop compares
    // neighbouring rows only.
    const QString sql = journal ? QStringLiteral("select * from WIEBUCH order by  +datum")
                                : QStringLiteral("select * from REP order by  absnr ASC");
    db::Error e;
    const int total = countRows(temporary, table, &e);
    if (e)
        return e;
    SheetRowReader reader;
    if ((e = reader.open(temporary, sql)))
        return e;
    const RowCells rowCells(journal ? JournalColumns : RegisterColumns,
                            journal ? int(std::size(JournalColumns)) : int(std::size(RegisterColumns)),
                            selection, reader);
    writer.setColumnStyles(rowCells.styles(), journal);
    // Limits progress calls to roughly two hundred or a few more: 1000 rows give a step of 5.
    // Below 200 rows the division gives 0, and the lower bound of 1 keeps the modulo below valid.
    const int step = qMax(1, total / 200);
    if (progress)
        progress(0, total);
    // Rows count from 0 and the headings take row 0, so 1 is the sheet's second row.
    int row = 1;
    QByteArray previousCode;
    QList<SheetCell> cells;
    int done = 0;
    while (reader.next()) {
        const QByteArray code = rowCells.absnr();
        // done > 0 prevents a break before the first row, where previousCode is still empty. Codes
        // A, A, B land in rows 1, 2 and 4: row 3 stays empty and 4 is recorded as the break.
        if (registers && done > 0 && code != previousCode) {
            ++row; // one empty row, then the next code on a new page
            state->breaks.append(row);
        }
        previousCode = code;
        rowCells.cells(&cells);
        writer.writeRow(row, cells);
        state->lastRow = row;
        ++row;
        ++done;
        if (progress && done % step == 0)
            progress(done, total);
    }
    // next() returning false ends the loop on an error as well as at the end, so the two are told
    // apart here.
    if ((e = reader.error()))
        return e;
    // Reports the end even when the row count is no multiple of step.
    if (progress)
        progress(done, total);
    state->result.rows = done;
    return {};
}

void report(const std::function<void(const QString&)>& status, const QString& text)
{
    if (status)
        status(text);
}

// Shows the message, clears the status line and returns a Failed result, so callers can return it
// directly.
SpreadsheetResult failure(const QString& title, const QString& text, const SpreadsheetJob& job)
{
    showMessage({title, text, MsgIcon::Warning, MsgButtons::Ok});
    report(job.status, {});
    SpreadsheetResult r;
    r.status = SpreadsheetResult::Failed;
    r.errorText = text;
    return r;
}

// A workbook being written, removed unless it was completed.
struct PartFile
{
    // Lies in the target's folder, since a rename cannot cross file systems. Target WIEBUCH.xlsx
    // with process id 4711 gives ".WIEBUCH.xlsx.4711.part"; the id keeps concurrent processes
    // apart, and a leftover of that name is removed first.
    explicit PartFile(const QString& target)
        : path(QFileInfo(target).absolutePath() + QStringLiteral("/.") + QFileInfo(target).fileName() + u'.' +
               QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".part"))
    {
        QFile::remove(path);
    }
    ~PartFile()
    {
        if (!keep)
            QFile::remove(path);
    }
    QString path;
    bool keep = false;
};

// Where the workbook goes: the reports folder with autosave, else the
// temporary folder (shown, not kept).
QString targetFile(const SheetSettings& settings, const SpreadsheetJob& job)
{
    // The suffix is added to a configured name as well as to the key. An empty return value means
    // there is no temporary folder, and MakeExcelSheet reports that as a failure.
    QString base = settings.autoname.isEmpty() ? job.key : settings.autoname;
    base += registerSuffix(job.key, job.openerRequest) + QStringLiteral(".xlsx");
    if (settings.autosave)
        return QDir(job.programFolder).filePath(QStringLiteral("Reports/") + base);
    const QString folder = userSpreadsheetFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(base);
}

} // namespace

QString userSpreadsheetFolder()
{
    // The runtime folder belongs to the user alone (Qt checks owner and mode 0700).
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return {};
    const QString folder = QDir(runtime).filePath(QStringLiteral("pondra-spreadsheets"));
    // mkpath also succeeds for an existing folder, so the owner-only permissions below are applied
    // again on later calls.
    if (!QDir().mkpath(folder))
        return {};
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

SpreadsheetResult MakeExcelSheet(db::Database& system, db::Database& master, db::Database& temporary,
                                 const SpreadsheetJob& job,
                                 const std::function<void(int done, int total)>& progress)
{
    SheetSettings settings;
    db::Error e;
    // False has two meanings: with an error set it is a failure, without one the key has no sheet
    // and the caller gets NoSheet with no message.
    if (!readSheetSettings(system, job.key, &settings, &e)) {
        if (e)
            return failure(tx(1001), e.description, job);
        SpreadsheetResult none;
        none.status = SpreadsheetResult::NoSheet;
        return none;
    }
    const QString file = targetFile(settings, job);
    if (file.isEmpty())
        return failure(tx(1001), QStandardPaths::displayName(QStandardPaths::RuntimeLocation), job);
    // Only the status text depends on autosave; the in-use check below runs for both kinds of
    // target.
    if (settings.autosave)
        report(job.status, QStringLiteral("Checking if file exists..."));
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder))
        return failure(tx(1001), folder, job);
    if (fileInUse(file)) {
        showNotice(tx(2170));
        report(job.status, {});
        SpreadsheetResult inUse;
        inUse.status = SpreadsheetResult::FileInUse;
        inUse.file = file;
        return inUse;
    }

    QList<SheetColumn> all;
    // Read before the part file is set up, so an error here leaves nothing to remove.
    if ((e = readSheetColumns(system, job.key, &all)))
        return failure(tx(1001), e.description, job);
    const Selection selection = selectColumns(master, job.key, all);

    // Written beside the target and moved over it when complete, so a failed
    // run never leaves half a workbook under the report's name.
    PartFile part(file);
    report(job.status, QStringLiteral("Processing Report ....."));
    RunState state;
    int errorNumber = 0;
    QString errorText;
    {
        // Declared after part and in a block of its own: the writer is destroyed before the
        // rename, and on an early return before part deletes the file.
        SheetWriter writer(settings);
        if (!writer.begin(part.path, SheetWriter::sheetName(job.caption))) {
            // Called after the failed begin to fetch the error number and text for the message.
            writer.close(&errorNumber, &errorText);
            return failure(QStringLiteral("Excel-Error: ") + QString::number(errorNumber), errorText, job);
        }
        writer.writeHeadings(selection.columns);
        setPageTexts(writer, master, job, QFileInfo(file).fileName());
        if ((e = writeDataRows(writer, temporary, job, selection, progress, &state)))
            return failure(tx(1001), e.description, job);
        writer.setPageBreaks(state.breaks);
        writer.finishSheet(state.lastRow, !selection.columns.isEmpty());
        report(job.status, QStringLiteral("Saving Report"));
        // The workbook counts as complete only once close succeeds; until then the target keeps
        // its previous content.
        if (!writer.close(&errorNumber, &errorText))
            return failure(QStringLiteral("Excel-Error: ") + QString::number(errorNumber), errorText, job);
    }
    std::error_code renameError;
    // Replaces an existing target in one step. The error_code overload reports failure instead of
    // throwing, and part then removes the unfinished file on return.
    std::filesystem::rename(QFile::encodeName(part.path).toStdString(), QFile::encodeName(file).toStdString(),
                            renameError);
    if (renameError)
        return failure(tx(1001), QString::fromStdString(renameError.message()) + u' ' + file, job);
    // Set only after the rename has succeeded, so that earlier returns still clean up.
    part.keep = true;
    report(job.status, {});
    state.result.status = SpreadsheetResult::Written;
    state.result.file = file;
    return state.result;
}

} // namespace pondra
