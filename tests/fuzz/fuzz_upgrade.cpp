// Upgrade steps that rebuild a table from its own rows: the vehicles (master
// data 25 -> 26) and the transfers (documents 27 -> 28). The input decides a
// few old rows (texts of any characters, ";", CR, LF and NUL among them;
// numbers at the limits of a Long; Nulls); the old-level file is built fresh
// in an installation made once per run and brought up by the real upgrade
// runner. Either the step succeeds and every old value is in the new table as
// the step takes it over (a Null text as "", a Null number as 0, as the old
// export file carried them), or it fails, only because a text is longer than
// its new column, and leaves the old table and level as they were. Anything
// else stops the run.
//
// The input, values as Input reads them: a byte picking the file (even: master
// data, odd: documents); for master data a count byte and that many customers
// (number, name), then a count byte and that many vehicles (number, owner,
// plate, tare, card id, inactive mark, version); for documents a count byte
// and that many transfers (date, time, card id, weight, plate, customer number
// and name, weighing number, alibi, processed mark).
#include "Database.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "Recordset.h"
#include "Upgrade.h"
#include "UpgradeTools.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTime>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

using namespace pondra;
using namespace pondra::db::FieldType;

namespace {

// Control characters in the detail as <NN>, so a NUL, CR or LF shows.
[[noreturn]] void fail(const char* what, const QString& detail = QString())
{
    QString shown;
    for (QChar ch : detail)
        shown +=
            ch.unicode() < 0x20 ? QStringLiteral("<%1>").arg(ch.unicode(), 2, 16, QChar(u'0')) : QString(ch);
    std::fprintf(stderr, "fuzz_upgrade: %s %s\n", what, qPrintable(shown));
    std::abort();
}

// The input, read front to back; past its end every byte is 0.
class Input
{
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }

    // Little-endian, low byte first.
    quint32 bytes(int count)
    {
        quint32 v = 0;
        for (int i = 0; i < count; ++i)
            v |= quint32(byte()) << (8 * i);
        return v;
    }

    // Tag 0 Null; 1 a limit; 2 four bytes; 3 one signed byte.
    QVariant number()
    {
        constexpr qint32 lo = std::numeric_limits<qint32>::min();
        constexpr qint32 hi = std::numeric_limits<qint32>::max();
        static const qint32 limits[] = {lo, hi, lo + 1, hi - 1, 0, -1, 1};
        switch (byte() % 4) {
        case 0:
            return {};
        case 1:
            return limits[byte() % std::size(limits)];
        case 2:
            return qint32(bytes(4));
        default:
            return qint32(int8_t(byte()));
        }
    }

    // Tag 0 Null; else a length byte and that many bytes, each a character
    // (even tag) or UTF-8 (odd tag).
    QVariant text()
    {
        const uint8_t tag = byte();
        if (tag == 0)
            return {};
        const int length = byte();
        QByteArray bytes;
        for (int i = 0; i < length; ++i)
            bytes += char(byte());
        return tag % 2 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    }

    // Tag 0 Null; 1 a day; 2 a time of day; 3 both.
    QVariant date()
    {
        const uint8_t tag = byte() % 4;
        if (tag == 0)
            return {};
        const QDate day = QDate(1, 1, 1).addDays(bytes(3) % 3652059); // to 9999-12-31
        const QTime time = QTime(0, 0).addSecs(bytes(3) % 86400);
        if (tag == 1)
            return day;
        return tag == 2 ? QVariant(time) : QVariant(QDateTime(day, time));
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// A value for comparing: its kind and its exact content.
QString canon(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return QStringLiteral("Null");
    switch (v.typeId()) {
    case QMetaType::QDate:
        return QStringLiteral("date:") + v.toDate().toString(Qt::ISODate);
    case QMetaType::QTime:
        return QStringLiteral("time:") + v.toTime().toString(Qt::ISODate);
    case QMetaType::QDateTime: // midnight is the day alone, as stored
        if (v.toDateTime().time() == QTime(0, 0))
            return canon(v.toDateTime().date());
        return QStringLiteral("datetime:") + v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QString:
        return QStringLiteral("text:") + v.toString();
    default:
        return QStringLiteral("number:") + QString::number(v.toLongLong());
    }
}

QStringList canonRow(const QVariantList& row)
{
    QStringList out;
    for (const QVariant& v : row)
        out << canon(v);
    return out;
}

// An SQL insert does not check a text's length, so an old column can hold
// more than its size.
bool tooLong(const QVariant& text, int size)
{
    return text.toString().size() > size;
}

// How a step takes a value over.
QVariant asText(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString();
}
QVariant asNumber(const QVariant& v)
{
    return v.isNull() ? 0 : qint32(v.toLongLong());
}

// The rows of a query, every column.
QList<QStringList> dump(db::Database& database, const QString& sql)
{
    db::Error e;
    auto rs = database.openRecordset(sql, db::RecordsetType::Snapshot, &e);
    if (!rs)
        fail("cannot read", sql + QStringLiteral(": ") + e.description);
    QList<QStringList> out;
    for (; !rs->eof(); rs->moveNext()) {
        QVariantList row;
        for (int c = 0; c < rs->fieldCount(); ++c)
            row << rs->value(c);
        out << canonRow(row);
    }
    if (rs->lastError())
        fail("cannot read", sql + QStringLiteral(": ") + rs->lastError().description);
    return out;
}

// "name:type:size" of every column.
QStringList layout(db::Database& database, const QString& table)
{
    db::TableDef def;
    if (database.tableDef(table, &def))
        return {QStringLiteral("missing")};
    QStringList out;
    for (const db::FieldDef& f : def.fields)
        out << QStringLiteral("%1:%2:%3").arg(f.name).arg(f.type).arg(f.size);
    return out;
}

void create(db::Database& database, const QString& table, std::initializer_list<StepColumn> columns,
            bool mainIndex)
{
    if (db::Error e = createStepTable(database, table, columns, mainIndex))
        fail("cannot build the old file", table + QStringLiteral(": ") + e.description);
}

// An old row goes in unless the engine refuses it (a repeated number).
bool insert(db::Database& database, const QString& sql, const QVariantList& values)
{
    return database.execute(sql, values).ok();
}

// One case: the table a step rebuilds, its old rows as stored, and what the
// new table must hold.
struct Case
{
    DbRole role;
    QString database; // as the upgrade names it
    QString table;
    int level;       // the old one
    QString oldRows; // query of the old table, in the order of `stored`
    QString newRows; // query of the new table, in the order of `expected`
    QList<QStringList> stored;
    QList<QStringList> expected;
    bool mayFail = false; // a text is longer than its new column
};

Case vehicles(Input& in, db::Database& database)
{
    create(database, QStringLiteral("KUN"), {{"Nr", Long}, {"Name1", Text, 100}}, true);
    create(database, QStringLiteral("FZG"),
           {{"Nr", Long},
            {"SRC_Nr", Long},
            {"Kennzeichen", Text, 100},
            {"Leergewicht", Long},
            {"CardID", Text, 50},
            {"Inaktiv", Long},
            {"Version", Long}},
           true);
    create(database, QStringLiteral("ART"), {{"Nr", Long}, {"Sorte", Text, 50}, {"Gesperrt", Long}}, true);
    QHash<qint64, QString> names;
    for (int i = 1 + in.byte() % 2; i > 0; --i) {
        const QVariantList customer = {in.number(), in.text()};
        if (!customer[0].isNull() && !names.contains(customer[0].toLongLong()) &&
            insert(database, QStringLiteral("insert into KUN (Nr, Name1) values (?, ?)"), customer))
        {
            // The owner's name: its first 50 characters, never half a pair.
            const QString name = asText(customer[1]).toString();
            qsizetype n = qMin<qsizetype>(50, name.size());
            if (n < name.size() && name.at(n - 1).isHighSurrogate())
                --n;
            names.insert(customer[0].toLongLong(), name.left(n));
        }
    }
    Case c{DbRole::MasterData,
           QStringLiteral("DB2"),
           QStringLiteral("FZG"),
           25,
           QStringLiteral(
               "select Nr, SRC_Nr, Kennzeichen, Leergewicht, CardID, Inaktiv, Version from FZG order by Nr"),
           QStringLiteral(
               "select Nr, SRC_Nr, Name, Kennzeichen, Leergewicht, CardID, Inaktiv, Version, ChangeUser "
               "from FZG order by Nr")};
    QList<std::pair<qint32, QStringList>> rows, stored;
    for (int i = 1 + in.byte() % 4; i > 0; --i) {
        QVariantList old = {in.number(), in.number(), in.text(),  in.number(),
                            in.text(),   in.number(), in.number()};
        old[0] = asNumber(old[0]); // the key: never Null
        if (!insert(database,
                    QStringLiteral("insert into FZG (Nr, SRC_Nr, Kennzeichen, Leergewicht, CardID, Inaktiv, "
                                   "Version) values (?, ?, ?, ?, ?, ?, ?)"),
                    old))
            continue;
        const qint32 nr = asNumber(old[0]).toInt();
        if (std::any_of(rows.begin(), rows.end(), [nr](const auto& r) { return r.first == nr; }))
            fail("two vehicles with one number went in");
        const qint32 owner = asNumber(old[1]).toInt();
        c.mayFail = c.mayFail || tooLong(old[2], 50) || tooLong(old[4], 50);
        stored.append({nr, canonRow(old)});
        rows.append(
            {nr, canonRow({nr, owner, names.value(owner), asText(old[2]), asNumber(old[3]), asText(old[4]),
                           asNumber(old[5]), asNumber(old[6]), QStringLiteral("Import")})});
    }
    const auto byNumber = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::sort(rows.begin(), rows.end(), byNumber);
    std::sort(stored.begin(), stored.end(), byNumber);
    for (int r = 0; r < rows.size(); ++r) {
        c.expected << rows.at(r).second;
        c.stored << stored.at(r).second;
    }
    return c;
}

Case transfers(Input& in, db::Database& database)
{
    create(database, QStringLiteral("WIE"), {{"Nr", Long}}, true);
    create(database, QStringLiteral("REK"), {{"Jahr", Long}, {"Nr", Long}}, false);
    create(database, QStringLiteral("REP"), {{"Jahr", Long}, {"Nr", Long}}, false);
    create(database, QStringLiteral("TRANS"),
           {{"Nr", AutoLong},
            {"Datum", Date},
            {"Zeit", Date},
            {"CardID", Text, 50},
            {"Gewicht", Long},
            {"Kennzeichen", Text, 100},
            {"KunNr", Long},
            {"KunName", Text, 50},
            {"WieNr", Long},
            {"Alibi", Long},
            {"Verarbeitet", Long}},
           false);
    Case c{DbRole::Documents,
           QStringLiteral("DB3"),
           QStringLiteral("TRANS"),
           27,
           QStringLiteral(
               "select Datum, Zeit, CardID, Gewicht, Kennzeichen, KunNr, KunName, WieNr, Alibi, Verarbeitet "
               "from TRANS order by Nr"),
           QStringLiteral(
               "select Datum, Zeit, CardID, Gewicht, Kennzeichen, KunNr, KunName, SortenNr, Sorte, WieNr, "
               "Alibi, Verarbeitet, ChangeUser from TRANS order by Nr")};
    for (int i = 1 + in.byte() % 4; i > 0; --i) {
        const QVariantList old = {in.date(),   in.date(), in.text(),   in.number(), in.text(),
                                  in.number(), in.text(), in.number(), in.number(), in.number()};
        if (!insert(
                database,
                QStringLiteral("insert into TRANS (Datum, Zeit, CardID, Gewicht, Kennzeichen, KunNr, "
                               "KunName, WieNr, Alibi, Verarbeitet) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                old))
            continue;
        c.stored << canonRow(old);
        c.mayFail = c.mayFail || tooLong(old[2], 50) || tooLong(old[4], 100) || tooLong(old[6], 50);
        c.expected << canonRow({old[0], old[1], asText(old[2]), asNumber(old[3]), asText(old[4]),
                                asNumber(old[5]), asText(old[6]), 0, QString(), asNumber(old[7]),
                                asNumber(old[8]), asNumber(old[9]), QStringLiteral("Import")});
    }
    return c;
}

// A new installation, made once; every input starts from its master-data and
// documents files as they were made, so a failed step of one input does not
// run again in the next.
struct Installation_
{
    QTemporaryDir dir;
    DatabaseFiles files;

    Installation_()
    {
        Installation::Result result;
        if (!dir.isValid() || Installation::createDatabases(dir.path(), &result))
            fail("cannot make the installation");
        for (int i = 0; i < DbRoleCount; ++i)
            files.setPath(DbRole(i), QDir(dir.path()).filePath(dbFileName(DbRole(i))));
        for (DbRole role : {DbRole::MasterData, DbRole::Documents}) {
            if (!QFile::copy(files.path(role), made(role)))
                fail("cannot copy", files.path(role));
        }
    }

    QString made(DbRole role) const { return files.path(role) + QStringLiteral(".made"); }

    void remove(DbRole role)
    {
        files.close(role);
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(files.path(role) + QLatin1String(suffix));
    }

    void restore(DbRole role)
    {
        remove(role);
        if (!QFile::copy(made(role), files.path(role)))
            fail("cannot restore", files.path(role));
    }

    // A fresh empty file in place of the installation's.
    std::unique_ptr<db::Database> replace(DbRole role)
    {
        remove(role);
        db::Error e;
        auto database = db::Database::create(files.path(role), QString(), &e);
        if (!database)
            fail("cannot create", e.description);
        return database;
    }
};

int storedLevel(db::Database& database)
{
    int level = -1;
    return readLevel(database, &level) ? -1 : level;
}

// Builds the old file; the old rows must read back as they went in.
Case buildOld(Installation_& installation, Input& in)
{
    const bool master = in.byte() % 2 == 0;
    installation.restore(master ? DbRole::Documents : DbRole::MasterData);
    auto database = installation.replace(master ? DbRole::MasterData : DbRole::Documents);
    Case c = master ? vehicles(in, *database) : transfers(in, *database);
    if (db::Error e = writeLevel(*database, c.level))
        fail("cannot write the level", e.description);
    if (dump(*database, c.oldRows) != c.stored)
        fail("an old row does not read back as it went in");
    return c;
}

void check(Installation_& installation, const Case& c, const QList<QStringList>& before,
           const QStringList& columns, const db::Error& stepError)
{
    db::Database& database = *installation.files.connection(c.role);
    if (stepError.ok()) {
        const QList<QStringList> after = dump(database, c.newRows);
        for (qsizetype r = 0; r < std::max(after.size(), c.expected.size()); ++r) {
            const QString got = r < after.size() ? after.at(r).join(u'|') : QStringLiteral("(none)");
            const QString wanted =
                r < c.expected.size() ? c.expected.at(r).join(u'|') : QStringLiteral("(none)");
            if (got != wanted)
                fail("a value changed on the way", got + QStringLiteral(" instead of ") + wanted);
        }
    } else {
        if (!c.mayFail)
            fail("the step failed", stepError.description);
        if (storedLevel(database) != c.level || layout(database, c.table) != columns ||
            dump(database, QStringLiteral("select * from ") + c.table) != before)
            fail("a failed step changed the old table", stepError.description);
    }
    if (!database.beginTransaction().ok() || !database.rollback().ok())
        fail("a transaction was left open");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_upgrade";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Installation_ installation;
    Input in(data, size);
    const Case c = buildOld(installation, in);
    db::Database& database = *installation.files.connection(c.role);
    const QList<QStringList> before = dump(database, QStringLiteral("select * from ") + c.table);
    const QStringList columns = layout(database, c.table);

    DatabaseUpgrade upgrade(installation.files, installation.dir.path());
    upgrade.setBackupAction([] { return QString(); }); // the file is made anew for every input
    db::Error stepError{db::ErrorCode::General, QStringLiteral("the step did not run")};
    bool seen = false;
    upgrade.setStepHandler([&](const UpgradeStepResult& step) {
        if (!seen && step.database == c.database &&
            step.from == c.level) // the first of the file is under test
            stepError = step.error;
        seen = seen || step.database == c.database;
    });
    upgrade.run();
    check(installation, c, before, columns, stepError);
    return 0;
}
