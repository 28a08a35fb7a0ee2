/*
 * Keeps the catalogue of printable forms: it lists them for a tree, and creates, copies, deletes,
 * exports and imports them. A form is a header row in `formulare` plus its rows in
 * `formularfelder`, tied together by type and number. Catalogue entries are loaded first, and each
 * one then yields its forms, whose text key can be parsed back into type and number. Changes that
 * touch several rows run in one transaction, so a form is not left half written. Expected refusals
 * come back as an outcome with no error, so callers have to look at both.
 */
#include "FormCatalogue.h"

#include "Database.h"
#include "DatabaseFiles.h"
#include "ExchangeFile.h"
#include "PrintForm.h"
#include "Recordset.h"
#include "TextRules.h"
#include "Texts.h"

#include <QFile>
#include <QRegularExpression>

#include <functional>

namespace pondra {

namespace {

// Handed to stampRecord for rows written by copyFormFields; rows made from the standard form are
// not stamped.
const QString CopyUser = QStringLiteral("COPY");

// Null counts as false and any non-zero integer as true, so -1 works as well as 1.
bool boolValue(const QVariant& v)
{
    return !v.isNull() && (v.typeId() == QMetaType::Bool ? v.toBool() : v.toLongLong() != 0);
}

// Leading spaces stay, and a string of nothing but spaces becomes empty, which listEntryForms
// relies on when it tests the type.
QString trimmedRight(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    return s.left(n);
}

// A table name cannot be bound to a `?` like a value, so listEntryForms has to paste it into the
// statement. Names such as `a]b`, which would end the bracket early, are turned down, and so is an
// empty name.
bool isPlainTableName(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return plain.match(name).hasMatch();
}

// Runs work inside a transaction: committed when it succeeds, rolled back otherwise.
template <typename Work> db::Error inTransaction(db::Database& database, Work work)
{
    // If the transaction cannot be started, work never runs. After a failed work the caller gets
    // that error, not the result of the rollback.
    db::Error err = database.beginTransaction();
    if (err)
        return err;
    err = work();
    if (err) {
        database.rollback();
        return err;
    }
    return database.commit();
}

// Copies the rows of `from` into the dynaset `to`, column by column in
// position; `adjust` sets what differs in the target row.
db::Error copyRows(db::Recordset& from, db::Recordset& to, int columns,
                   const std::function<void(db::Recordset&)>& adjust)
{
    for (; !from.eof(); from.moveNext()) {
        if (db::Error e = to.addNew())
            return e;
        for (int c = 0; c < columns; ++c) {
            if (db::Error e = to.setValue(c, from.value(c))) {
                // Drops the half-filled new row before the error goes back.
                to.cancelUpdate();
                return e;
            }
        }
        // Has to follow the column loop, which would otherwise overwrite the adjusted value with
        // the one from the source row.
        adjust(to);
        if (db::Error e = to.update())
            return e;
    }
    return {};
}

} // namespace

// The caption starts with a text number; when that number reads as 0, text 1079 stands in.
QString CatalogueEntry::nodeText() const
{
    const int n = leadingInt32(caption);
    return n != 0 ? tx(n) : tx(1079);
}

// WS keys have no padding and no closing semicolon, the others have both: WS with 7 gives `WS;7`,
// type AB with 7 gives `AB;07;`. parseFormKey reads either shape.
QString CatalogueForm::key() const
{
    if (type == QLatin1String("WS"))
        return QStringLiteral("WS;%1").arg(nr);
    return QStringLiteral("%1;%2;").arg(type).arg(nr, 2, 10, QLatin1Char('0'));
}

QString CatalogueForm::text() const
{
    return QStringLiteral("%1, %2").arg(nr, 2, 10, QLatin1Char('0')).arg(name);
}

// Returns false, leaving type and nr untouched, when either part is empty. `AB;07;` gives AB and
// 7.
bool parseFormKey(const QString& key, QString* type, int* nr)
{
    const QString t = NthField(key, u';', 1);
    const QString n = NthField(key, u';', 2).trimmed();
    if (t.isEmpty() || n.isEmpty())
        return false;
    *type = t;
    *nr = leadingInt32(n);
    return true;
}

db::Error loadCatalogueEntries(db::Database& forms, QList<CatalogueEntry>* out)
{
    out->clear();
    db::Error err;
    auto rs = forms.openRecordset(QStringLiteral("select * from forms order by +sort"),
                                  db::RecordsetType::Snapshot, &err);
    if (!rs)
        return err;
    // Several columns are read by position from a `select *`, so the column order of the forms
    // table matters here.
    for (; !rs->eof(); rs->moveNext()) {
        CatalogueEntry e;
        e.table = trimmedRight(rs->value(0).toString());
        e.caption = rs->value(1).toString();
        e.mainTable = boolValue(rs->value(QStringLiteral("MainTable")));
        e.display = boolValue(rs->value(QStringLiteral("Display")));
        e.subTable = rs->value(4).toString();
        e.parentTable = rs->value(5).toString();
        e.show = boolValue(rs->value(6));
        e.sql = rs->text(QStringLiteral("Sql"));
        out->append(e);
    }
    return {};
}

// The entry's own statement wins over its table. Whichever is used, the type must be in the first
// column, and the number and name in columns called Nr and Name.
db::Error listEntryForms(db::Database& forms, const CatalogueEntry& entry, QList<CatalogueForm>* out)
{
    out->clear();
    QString sql = entry.sql.trimmed();
    if (sql.isEmpty()) {
        if (!isPlainTableName(entry.table))
            return {db::ErrorCode::ItemNotFound, QStringLiteral("no table %1").arg(entry.table)};
        sql = QStringLiteral("select * from [%1]").arg(entry.table);
    }
    db::Error err;
    auto rs = forms.openRecordset(sql, db::RecordsetType::Snapshot, &err);
    if (!rs)
        return err;
    for (; !rs->eof(); rs->moveNext()) {
        CatalogueForm f;
        f.type = trimmedRight(rs->value(0).toString());
        // Rows without a type of their own take the entry's table name as type.
        if (f.type.isEmpty())
            f.type = entry.table;
        f.nr = int(rs->number(QStringLiteral("Nr")));
        f.name = rs->text(QStringLiteral("Name"));
        out->append(f);
    }
    return {};
}

// Takes the highest number plus one, so gaps are not refilled: 1, 2 and 5 give 6. A type with no
// forms yields a null maximum and starts at 1.
db::Error nextFormNumber(db::Database& forms, const QString& type, int* out)
{
    db::Error err;
    auto rs = forms.openRecordset(QStringLiteral("select max(Nr) from formulare where Typ = ?"), {type},
                                  db::RecordsetType::Snapshot, &err);
    if (!rs)
        return err;
    *out = (rs->eof() || rs->value(0).isNull()) ? 1 : rs->value(0).toInt() + 1;
    return {};
}

// Builds a new WS form from the rows in FL and FF of the system database. newNr is filled before
// the rows are copied, so it is valid only if no error is returned.
db::Error newFormFromStandard(db::Database& forms, db::Database& system, int* newNr)
{
    const QString ws = QStringLiteral("WS");
    return inTransaction(forms, [&]() -> db::Error {
        // Picked inside the transaction, so that choosing the number and writing the rows under it
        // belong to one unit.
        db::Error err = nextFormNumber(forms, ws, newNr);
        if (err)
            return err;
        const int nr = *newNr;
        auto fl = system.openRecordset(QStringLiteral("select * from FL where Typ = ?"), {ws},
                                       db::RecordsetType::Snapshot, &err);
        if (!fl)
            return err;
        auto headers = forms.openRecordset(QStringLiteral("select * from formulare where Typ = ? and Nr = ?"),
                                           {ws, nr}, db::RecordsetType::Dynaset, &err);
        if (!headers)
            return err;
        // Columns are matched by position, and the smaller field count is the limit, so surplus
        // columns on either side are left out. The source number is copied too and then replaced
        // by the new one.
        err = copyRows(*fl, *headers, qMin(fl->fieldCount(), headers->fieldCount()),
                       [nr](db::Recordset& r) { r.setValue(HeaderColumn::Nr, nr); });
        if (err)
            return err;
        // Field rows left without a header under this number would join the new form.
        err =
            forms.execute(QStringLiteral("delete * from formularfelder where type = ? and nr = ?"), {ws, nr});
        if (err)
            return err;
        auto ff =
            system.openRecordset(QStringLiteral("select * from FF where type = ? order by nr, sektion, Sort"),
                                 {ws}, db::RecordsetType::Snapshot, &err);
        if (!ff)
            return err;
        auto fields =
            forms.openRecordset(QStringLiteral("select * from formularfelder where type = ? and nr = ?"),
                                {ws, nr}, db::RecordsetType::Dynaset, &err);
        if (!fields)
            return err;
        return copyRows(*ff, *fields, qMin(ff->fieldCount(), fields->fieldCount()),
                        [nr](db::Recordset& r) { r.setValue(FieldColumn::Nr, nr); });
    });
}

// Adds to the target form: field rows already stored under toType and toNr stay, and no header is
// created.
db::Error copyFormFields(db::Database& forms, const QString& type, int fromNr, const QString& toType,
                         int toNr)
{
    return inTransaction(forms, [&]() -> db::Error {
        db::Error err;
        auto from = forms.openRecordset(
            QStringLiteral("select * from formularfelder where type = ? and nr = ? order by sektion, Sort"),
            {type, fromNr}, db::RecordsetType::Snapshot, &err);
        if (!from)
            return err;
        auto to =
            forms.openRecordset(QStringLiteral("select * from formularfelder where type = ? and nr = ?"),
                                {toType, toNr}, db::RecordsetType::Dynaset, &err);
        if (!to)
            return err;
        for (; !from->eof(); from->moveNext()) {
            if ((err = to->addNew()))
                return err;
            to->setValue(FieldColumn::Type, toType);
            to->setValue(FieldColumn::Nr, toNr);
            // Type and number come from the arguments, so the copy starts at Sektion.
            for (int c = FieldColumn::Sektion; c < FieldColumn::Count; ++c) {
                if ((err = to->setValue(c, from->value(c)))) {
                    to->cancelUpdate();
                    return err;
                }
            }
            stampRecord(*to, CopyUser);
            if ((err = to->update()))
                return err;
        }
        return {};
    });
}

// Number 1 is refused for every type, with no error returned; only the outcome tells the caller
// that nothing was deleted.
db::Error deleteForm(db::Database& forms, const QString& type, int nr, DeleteOutcome* outcome)
{
    if (nr == 1) {
        *outcome = DeleteOutcome::RefusedFormOne;
        return {};
    }
    *outcome = DeleteOutcome::Deleted;
    return inTransaction(forms, [&]() -> db::Error {
        db::Error err = forms.execute(
            QStringLiteral("delete * from formularfelder where type = ? and nr = ?"), {type, nr});
        if (err)
            return err;
        return forms.execute(QStringLiteral("delete * from formulare where Typ = ? and Nr = ?"), {type, nr});
    });
}

// A key that cannot be parsed is no error: the call succeeds and written stays empty.
db::Error exportForm(db::Database& forms, const QString& key, const QString& folder, QString* written)
{
    written->clear();
    QString type;
    int nr = 0;
    if (!parseFormKey(key, &type, &nr))
        return {};
    return writeExchangeFile(forms, type, nr, folder, written);
}

bool looksLikeExchangeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Sixteen bytes are ample, as the test needs at most five: a three-byte UTF-8 mark, which is
    // skipped, and then `F0`.
    QByteArray head = file.read(16);
    if (head.startsWith("\xEF\xBB\xBF"))
        head.remove(0, 3);
    return head.startsWith("F0");
}

// The checks run from cheap to costly, and nothing is read into the database until they pass. A
// missing name, a number below 1 or a wrong file start sets an outcome without an error, while
// Refused comes with the error from checkExchangeFile.
db::Error importForm(db::Database& forms, const QString& path, const QString& numberText,
                     ImportOutcome* outcome)
{
    if (path.trimmed().isEmpty()) {
        *outcome = ImportOutcome::NoFileName;
        return {};
    }
    const int nr = leadingInt32(numberText);
    if (nr <= 0) {
        *outcome = ImportOutcome::NeedNumber;
        return {};
    }
    // A path that does not exist skips both file checks, so it is left to readExchangeFile to deal
    // with.
    if (QFile::exists(path) && !looksLikeExchangeFile(path)) {
        *outcome = ImportOutcome::NotAnExchangeFile;
        return {};
    }
    if (QFile::exists(path)) {
        if (db::Error e = checkExchangeFile(forms, path)) {
            *outcome = ImportOutcome::Refused;
            return e;
        }
    }
    *outcome = ImportOutcome::Imported;
    // The outcome is set before the read, so Imported counts only if no error comes back.
    return readExchangeFile(forms, path, nr);
}

PageSketch pageSketch(const FormHeader& header)
{
    // One sixth of an A4 page; the second outline shows continuation pages.
    constexpr int Short = 1984, Long = 2806, Step = 2084, Margin = 100;
    PageSketch sketch;
    const bool landscape = header.orientation == 2;
    const QSize page = landscape ? QSize(Long, Short) : QSize(Short, Long);
    sketch.first = QRect(QPoint(Margin, Margin), page);
    // Step is the short side plus the margin, 1984 + 100, which leaves a gap of 100 between the
    // outlines. Landscape pages are stacked, portrait pages stand side by side.
    sketch.second = sketch.first.translated(landscape ? QPoint(0, Step) : QPoint(Step, 0));
    for (int k = 0; k < SectionCount; ++k) {
        const SectionGeometry& g = header.sections[k];
        // Section positions shrink by the same factor of six as the page and then move in by the
        // margin: a left of 1200 lands at 300.
        const QPoint at(g.left / 6 + Margin, g.top / 6 + Margin);
        // Each mark runs from its point to the right edge of its page, in portrait x = 2084 on the
        // first and 4168 on the second. A section printed on both kinds of page gets two marks.
        if (g.print)
            sketch.marks.append({k, false, at, sketch.first.x() + page.width()});
        if (g.printCont) {
            const QPoint shift = sketch.second.topLeft() - sketch.first.topLeft();
            sketch.marks.append({k, true, at + shift, sketch.second.x() + page.width()});
        }
    }
    return sketch;
}

} // namespace pondra
