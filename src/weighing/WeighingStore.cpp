/*
 * Moves weighing records between their on-screen text form and table WIE, and looks up addresses,
 * materials, waste keys and countries in the master data. A save splits into insert or update;
 * both fill the row through the same column writer and add the audit entry inside the same
 * transaction as the row. Loading goes the other way and turns the columns back into texts in the
 * workstation's format. The master-data look-ups change nothing and answer with an empty result
 * when the database is absent, the query fails or no row fits.
 */
#include "WeighingStore.h"

#include "AuditTrail.h"
#include "Database.h"
#include "DatabaseFiles.h"
#include "FieldTypes.h"
#include "TextRules.h"
#include "Texts.h"

namespace pondra {

using db::Error;
using db::RecordsetType;

namespace {

// Bounds the retries in insertNew, so a number that stays locked ends in an error instead of an
// endless loop.
constexpr int MaxNumberAttempts = 1000;

// Leading blanks stay: " ab  " becomes " ab".
QString trimmedRight(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    return s.left(n);
}

// The operator who reads "outcome unknown" must look before saving again.
Error forOperator(Error e)
{
    // Only the description is replaced; the error number stays, so callers can still test for it.
    if (e.number == db::ErrorCode::OutcomeUnknown)
        e.description = tx(5720);
    return e;
}

} // namespace

// An empty format falls back to dd.MM.yyyy because parseDate and formatDate both depend on a
// usable one.
WeighingStore::WeighingStore(db::Database* documents, db::Database* masterData, const QString& dateFormat)
    : m_documents(documents), m_master(masterData),
      m_dateFormat(dateFormat.isEmpty() ? QStringLiteral("dd.MM.yyyy") : dateFormat)
{
}

// Gewicht stays 0 until both weighings are above 0, so this condition picks the weighings still
// waiting for one. openWeighingOfPlate uses the same condition; change both together.
QString WeighingStore::yardListSql()
{
    return QStringLiteral("select * from WIE where gewicht=0 and storniert=0 order by +Nr");
}

// Reads the highest number and adds one: 8000041 gives 8000042. Nothing is reserved, so two
// workstations can get the same number; insertNew deals with that. On an error *out is left
// untouched.
Error WeighingStore::nextNumber(qint32* out) const
{
    Error e;
    auto rs =
        m_documents->openRecordset(QStringLiteral("select max(Nr) from WIE"), RecordsetType::Snapshot, &e);
    if (!rs)
        return e;
    // max() over an empty table yields one row holding null, which is why null is tested as well
    // as eof.
    const QVariant v = rs->eof() ? QVariant() : rs->value(0);
    *out = v.isNull() ? FirstWeighingNumber : v.toInt() + 1;
    return {};
}

// Tries the workstation format first, then ISO such as 2024-03-05. The result is an invalid date
// when neither fits.
QDate WeighingStore::parseDate(const QString& text) const
{
    const QString t = text.trimmed();
    QDate d = QDate::fromString(t, m_dateFormat);
    // Qt reads a two-digit year as 19xx: with dd.MM.yy, "05.03.24" parses as 1924 and is moved to
    // 2024. A format with yyyy is exempt, so a typed 1998 stays 1998, and the ISO attempt comes
    // after this step for the same reason.
    if (d.isValid() && !m_dateFormat.contains(QLatin1String("yyyy")) && d.year() < 2000)
        d = d.addYears(100); // two-digit years belong to this century
    if (!d.isValid())
        d = QDate::fromString(t, Qt::ISODate);
    return d;
}

QString WeighingStore::formatDate(const QDate& date) const
{
    return date.isValid() ? date.toString(m_dateFormat) : QString();
}

// Cuts a text to the size of its WIE column. The sizes are read on first use and kept; if that
// read fails the map stays empty and the next call tries again.
QString WeighingStore::fitText(const QString& column, const QString& value) const
{
    if (m_textSizes.isEmpty()) {
        db::TableDef def;
        if (m_documents->tableDef(QStringLiteral("WIE"), &def).ok()) {
            for (const db::FieldDef& f : def.fields) {
                // Keys are lower case because column names are spelled in mixed case here
                // ("KENNZEICHEN", "Sorte"). A text column without a stated size counts as 255.
                if (f.type == db::FieldType::Text || f.type == db::FieldType::FixedText)
                    m_textSizes.insert(f.name.toLower(), f.size > 0 ? f.size : 255);
            }
        }
    }
    // An unknown column gives -1, and the value then passes uncut.
    const int size = m_textSizes.value(column.toLower(), -1);
    return size > 0 ? value.left(size) : value;
}

// Fills the current row for both insert and update. The caller must have called addNew or edit
// before and must call update or cancelUpdate afterwards. Nr and RekNr are not written here;
// insertNew sets them. The first error is kept in e and the later setValue calls are skipped.
Error WeighingStore::writeColumns(db::Recordset& rs, const WeighingRecord& r, const QDateTime& now) const
{
    Error e;
    auto text = [&](const char* col, const QString& v) {
        if (e.ok())
            e = rs.setValue(QLatin1String(col), fitText(QLatin1String(col), v));
    };
    // Stores the leading number of the field's text, as the columns are numeric while the form
    // holds texts.
    auto number = [&](const char* col, const QString& v) {
        if (e.ok())
            e = rs.setValue(QLatin1String(col), leadingInt32(v));
    };
    number("KunNr", r.customerNumber);
    text("Name1", trimmedRight(r.name1));
    text("Name2", trimmedRight(r.name2));
    text("str", trimmedRight(r.street));
    text("Land", r.country);
    text("Plz", trimmedRight(r.postcode));
    text("Ort", trimmedRight(r.town));
    text("KENNZEICHEN", r.plate.trimmed());
    number("leergewicht", r.tare);
    number("sorteid", r.materialNumber);
    text("Sorte", r.material.trimmed());
    text("absnr", trimmedRight(r.wasteKey));
    text("absbez", r.wasteText);
    number("snr", r.haulierNumber);
    text("spediteur", r.haulierText);
    number("anr", r.clientNumber);
    text("auftraggeber", r.clientText);
    number("bnr", r.siteNumber);
    text("baustelle", r.siteText);
    for (int i = 0; i < 2; ++i) {
        const WeighingPass& p = r.pass[i];
        // Builds the column prefix: i = 0 gives "w1" and so w1datum, w1zeit, w1wert, w1alibi and
        // w1hand.
        const QString w = QStringLiteral("w%1").arg(i + 1);
        // An empty date or time is not written, so an existing row keeps the value it had.
        if (e.ok() && !p.date.trimmed().isEmpty())
            e = rs.setValue(w + QLatin1String("datum"), parseDate(p.date));
        if (e.ok() && !p.time.trimmed().isEmpty())
            e = rs.setValue(w + QLatin1String("zeit"), p.time.trimmed());
        if (e.ok())
            e = rs.setValue(w + QLatin1String("wert"), leadingInt32(p.weight));
        if (e.ok())
            e = rs.setValue(w + QLatin1String("alibi"), leadingInt32(p.alibi));
        if (e.ok())
            e = rs.setValue(w + QLatin1String("hand"), p.source);
    }
    // Gewicht follows the weighings, never a provisional display value.
    const NetWeight net = netWeight(r.weight(0), r.weight(1));
    if (e.ok())
        e = rs.setValue(QStringLiteral("Gewicht"), qint32(net.net));
    text("wart", r.movement);
    text("notizen", r.remark.left(256));
    if (e.ok())
        e = rs.setValue(QStringLiteral("storniert"), r.cancelled ? 1 : 0);
    if (e.ok())
        stampRecord(rs, QStringLiteral("WIEGEN"), now);
    return e;
}

// Each attempt runs in its own transaction covering number, row and audit entry. If two
// workstations both read 8000041 as the highest number, one commits 8000042; the other fails with
// DuplicateKey, rolls back, reads again and tries 8000043. Any other error ends the loop at once,
// and after the last attempt its error is returned.
Error WeighingStore::insertNew(WeighingRecord* record, const QDateTime& now) const
{
    Error e;
    for (int attempt = 0; attempt < MaxNumberAttempts; ++attempt) {
        // Error converts to true when it holds a failure, the reverse of ok().
        if ((e = m_documents->beginTransaction()))
            return e;
        qint32 nr = 0;
        e = nextNumber(&nr);
        std::unique_ptr<db::Recordset> rs;
        // The condition can't be true, so no rows are fetched; the recordset serves just for
        // addNew.
        if (e.ok())
            rs = m_documents->openRecordset(QStringLiteral("select * from WIE where Nr = 0 and 1 = 0"),
                                            RecordsetType::Dynaset, &e);
        if (rs) {
            e = rs->addNew();
            if (e.ok())
                e = rs->setValue(QStringLiteral("Nr"), nr);
            if (e.ok())
                e = rs->setValue(QStringLiteral("RekNr"), 0);
            if (e.ok())
                e = writeColumns(*rs, *record, now);
            if (e.ok())
                e = rs->update();
            else
                rs->cancelUpdate();
            rs.reset();
        }
        // The empty row stands for "no earlier state", where update passes the values it read
        // beforehand.
        if (e.ok())
            e = audit::weighingWritten(*m_documents, nr, {});
        if (e.ok())
            e = m_documents->commit();
        if (e.ok()) {
            // The number is set after the commit, so a record whose save failed still counts as
            // new and can be saved again.
            record->number = QString::number(nr);
            record->documentNumber = QStringLiteral("0");
            return e;
        }
        m_documents->rollback();
        // Another workstation saved the same number first: take the next one.
        if (e.number != db::ErrorCode::DuplicateKey && e.number != db::ErrorCode::Locked)
            return e;
    }
    return e;
}

// A new record goes to insertNew, which runs its own transaction for each attempt; don't wrap this
// call in another. For an existing record the transaction is opened and closed here.
Error WeighingStore::save(WeighingRecord* record, const QDateTime& now) const
{
    if (record->isNew())
        return forOperator(insertNew(record, now));
    // The change and its audit entry are written together or not at all.
    Error e = m_documents->beginTransaction();
    if (e)
        return forOperator(e);
    e = update(*record, now);
    if (e.ok())
        e = m_documents->commit();
    if (e)
        m_documents->rollback();
    return forOperator(e);
}

// Opens no transaction itself and relies on save to commit, or to roll back on any error returned.
Error WeighingStore::update(const WeighingRecord& record, const QDateTime& now) const
{
    audit::Row before;
    // Must run before the edit, since the audit entry needs the old values.
    Error e = audit::readWeighing(*m_documents, record.numberValue(), &before);
    if (e)
        return e;
    auto rs = m_documents->openRecordset(QStringLiteral("select * from WIE where Nr = ?"),
                                         {record.numberValue()}, RecordsetType::Dynaset, &e);
    if (!rs)
        return e;
    // A missing row is an error here, whereas load reports it through *found.
    if (rs->eof())
        return {db::ErrorCode::NoCurrentRecord, QStringLiteral("No current record.")};
    if ((e = rs->edit()))
        return e;
    e = writeColumns(*rs, record, now);
    if (e.ok())
        e = rs->update();
    else
        rs->cancelUpdate();
    rs.reset();
    if (e.ok())
        e = audit::weighingWritten(*m_documents, record.numberValue(), before);
    return e;
}

// Finds the open weighing of a plate; with several, the highest number wins. The plate is trimmed
// because writeColumns stores it trimmed. The result 0 also covers a failed query, which can be
// told apart only through *error; an empty plate returns before *error is set.
qint32 WeighingStore::openWeighingOfPlate(const QString& plate, Error* error) const
{
    const QString key = plate.trimmed();
    if (key.isEmpty() || !m_documents)
        return 0;
    Error e;
    auto rs = m_documents->openRecordset(
        QStringLiteral("select Nr from WIE where gewicht=0 and storniert=0 and KENNZEICHEN = ? order by Nr desc"),
        {key}, RecordsetType::Snapshot, &e);
    if (error)
        *error = e;
    return rs && !rs->eof() ? qint32(rs->number(QStringLiteral("Nr"))) : 0;
}

// Three outcomes: an error, success with *found false, or success with *found true. *out is
// assigned at the very end, so the caller's record stays intact in the first two.
Error WeighingStore::load(qint32 number, WeighingRecord* out, bool* found) const
{
    *found = false;
    Error e;
    auto rs = m_documents->openRecordset(QStringLiteral("select * from WIE where Nr = ?"), {number},
                                         RecordsetType::Snapshot, &e);
    if (!rs)
        return e;
    if (rs->eof())
        return {};
    *found = true;
    WeighingRecord r;
    auto num = [&](const char* col) { return QString::number(rs->number(QLatin1String(col))); };
    auto txt = [&](const char* col) { return rs->text(QLatin1String(col)); };
    r.number = num("Nr");
    r.documentNumber = weightText(rs->value(QStringLiteral("RekNr")).toDouble());
    r.customerNumber = num("KunNr");
    r.name1 = txt("Name1");
    r.name2 = txt("Name2");
    r.street = txt("str");
    r.country = txt("Land");
    r.postcode = txt("Plz");
    r.town = txt("Ort");
    r.plate = txt("KENNZEICHEN");
    r.tare = num("leergewicht");
    r.materialNumber = num("sorteid");
    r.material = txt("Sorte");
    r.wasteKey = txt("absnr");
    r.wasteText = txt("absbez");
    r.haulierNumber = num("snr");
    r.haulierText = txt("spediteur");
    r.clientNumber = num("anr");
    r.clientText = txt("auftraggeber");
    r.siteNumber = num("bnr");
    r.siteText = txt("baustelle");
    for (int i = 0; i < 2; ++i) {
        WeighingPass& p = r.pass[i];
        const QString w = QStringLiteral("w%1").arg(i + 1);
        const QVariant d = rs->value(w + QLatin1String("datum"));
        p.date = d.isNull() ? QString() : formatDate(d.toDate());
        const QVariant t = rs->value(w + QLatin1String("zeit"));
        // The driver may deliver the time as QTime or as text; a QTime is formatted, a text is
        // taken as it stands.
        p.time = t.isNull()                       ? QString()
                 : t.typeId() == QMetaType::QTime ? t.toTime().toString(QStringLiteral("HH:mm:ss"))
                                                  : t.toString();
        p.weight = QString::number(rs->number(w + QLatin1String("wert")));
        p.alibi = QString::number(rs->number(w + QLatin1String("alibi")));
        p.source = rs->text(w + QLatin1String("hand"));
    }
    // The stored net weight is shown, not recalculated from the two weighings.
    r.net = num("Gewicht");
    r.movement = txt("wart");
    r.remark = txt("notizen");
    r.cancelled = rs->number(QStringLiteral("storniert")) == 1;
    *out = r;
    return {};
}

// Shared look-up for KUN and BAU. The table name goes straight into the SQL because a name can't
// be bound as a parameter, so pass fixed names, never input; the number is bound.
std::optional<FoundAddress> WeighingStore::address(const QString& table, qint32 number,
                                                   bool customerTable) const
{
    if (!m_master)
        return std::nullopt;
    const QString sql = QStringLiteral("select * from %1 where Nr = ?").arg(table);
    auto rs = m_master->openRecordset(sql, {number}, RecordsetType::Snapshot);
    if (!rs || rs->eof())
        return std::nullopt;
    FoundAddress a;
    a.number = number;
    a.lines.name1 = trimmedRight(rs->text(QStringLiteral("Name1")));
    a.lines.name2 = trimmedRight(rs->text(QStringLiteral("Name2")));
    a.lines.street = trimmedRight(rs->text(QStringLiteral("str")));
    a.lines.postcode = trimmedRight(rs->text(QStringLiteral("Plz")));
    a.lines.town = trimmedRight(rs->text(QStringLiteral("Ort")));
    a.lines.country = rs->text(QStringLiteral("Land")).trimmed();
    // Customers carry role bits in vart, which haulier and client test. Sites have none, but a
    // blocked one is treated as not found.
    if (customerTable)
        a.vart = qint32(rs->number(QStringLiteral("vart")));
    else if (rs->number(QStringLiteral("gesperrt")) != 0)
        return std::nullopt; // blocked site
    a.text = addressText(a.lines, countryName(a.lines.country));
    return a;
}

std::optional<FoundAddress> WeighingStore::customer(qint32 number) const
{
    return address(QStringLiteral("KUN"), number, true);
}

// Bit 2 of vart marks a haulier and bit 4 a client: vart 6 passes both checks, vart 4 fails here.
// anyRole skips the check.
std::optional<FoundAddress> WeighingStore::haulier(qint32 number, bool anyRole) const
{
    auto a = address(QStringLiteral("KUN"), number, true);
    return a && (anyRole || (a->vart & 2)) ? a : std::nullopt;
}

std::optional<FoundAddress> WeighingStore::client(qint32 number, bool anyRole) const
{
    auto a = address(QStringLiteral("KUN"), number, true);
    return a && (anyRole || (a->vart & 4)) ? a : std::nullopt;
}

std::optional<FoundAddress> WeighingStore::site(qint32 number) const
{
    return address(QStringLiteral("BAU"), number, false);
}

// The number alone picks the table: 100001 is searched in KUN, 700005 in BAU, and 250000 in
// neither.
std::optional<FoundAddress> WeighingStore::addressOfNumber(qint64 number) const
{
    switch (addressKindOf(number)) {
    case AddressKind::Customer:
        return customer(qint32(number));
    case AddressKind::Site:
        return site(qint32(number));
    case AddressKind::None:
        break;
    }
    return std::nullopt;
}

// A blocked material is filtered out by the query and so looks the same as an unknown one.
std::optional<FoundMaterial> WeighingStore::material(qint32 number) const
{
    if (!m_master)
        return std::nullopt;
    auto rs = m_master->openRecordset(QStringLiteral("select * from ART where nr = ? and gesperrt = 0"),
                                      {number}, RecordsetType::Snapshot);
    if (!rs || rs->eof())
        return std::nullopt;
    // The first four columns: number, name, waste key, description.
    FoundMaterial m;
    // Values are read by position from "select *", so the order of the first four columns of ART
    // matters.
    m.number = rs->value(0).toInt();
    m.name = rs->value(1).toString().trimmed();
    m.wasteKey = trimmedRight(rs->value(2).toString());
    m.wasteText = rs->value(3).toString();
    return m;
}

// A key that exists without a description gives an empty text, which differs from nullopt for an
// unknown key.
std::optional<QString> WeighingStore::wasteKeyText(const QString& key) const
{
    if (!m_master)
        return std::nullopt;
    auto rs = m_master->openRecordset(QStringLiteral("select * from ABS where Nr = ?"), {key.trimmed()},
                                      RecordsetType::Snapshot);
    if (!rs || rs->eof())
        return std::nullopt;
    return rs->text(QStringLiteral("Bezeichnung"));
}

// Each pair holds the bare code and a display text of the form "code : name".
QList<QPair<QString, QString>> WeighingStore::countries() const
{
    QList<QPair<QString, QString>> out;
    if (!m_master)
        return out;
    auto rs =
        m_master->openRecordset(QStringLiteral("select * from LAND order by +nr"), RecordsetType::Snapshot);
    // Testing rs in the condition lets a failed query end as an empty list.
    for (; rs && !rs->eof(); rs->moveNext()) {
        const QString code = rs->text(QStringLiteral("Nr"));
        out.append({code, code + QStringLiteral(" : ") + rs->text(QStringLiteral("Text"))});
    }
    return out;
}

// Returns an empty name for an unknown code; address hands the result to addressText, which adds a
// country only when it has a name.
QString WeighingStore::countryName(const QString& code) const
{
    if (!m_master || code.isEmpty())
        return {};
    auto rs = m_master->openRecordset(QStringLiteral("select * from LAND where Nr = ?"), {code},
                                      RecordsetType::Snapshot);
    return rs && !rs->eof() ? rs->text(QStringLiteral("Text")) : QString();
}

} // namespace pondra
