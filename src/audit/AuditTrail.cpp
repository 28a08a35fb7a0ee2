/*
 * Appends entries to a hash chain and keeps its head in step. Public writers compare a record
 * before and after, build an entry through newEntry and hand it to appendEntry inside
 * inTransaction, so the entry and the moved head are stored together or not at all. The tables are
 * created on the first append. The session supplies the user and workstation unless setActor has
 * put another actor in place, which then holds for the whole process.
 */
#include "AuditTrail.h"

#include "AuditChain.h"
#include "Database.h"
#include "FieldTypes.h"
#include "Platform.h"
#include "Recordset.h"
#include "SchemaFile.h"
#include "Session.h"
#include "SoftwareIdentity.h"
#include "Texts.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

#include <optional>

// The schema files are compiled into the frame library with the installation data.
static void initAuditSchemaResources()
{
    // The static makes the registration run once. The function stands outside the namespace
    // because Q_INIT_RESOURCE cannot be used inside one.
    static const bool done = [] {
        Q_INIT_RESOURCE(installdata);
        return true;
    }();
    Q_UNUSED(done);
}

namespace pondra::audit {

using db::Error;
using db::RecordsetType;

namespace {

std::optional<Actor>& actorOverride()
{
    static std::optional<Actor> actor;
    return actor;
}

// The record stamp is who/when of the entry itself, not a change of the record.
bool isStampColumn(const QString& column)
{
    return column.compare(QLatin1String("ChangeDate"), Qt::CaseInsensitive) == 0 ||
           column.compare(QLatin1String("ChangeTime"), Qt::CaseInsensitive) == 0 ||
           column.compare(QLatin1String("ChangeUser"), Qt::CaseInsensitive) == 0;
}

QString nowText()
{
    // The date must stay in the first ten characters, because the check of the trail cuts it from
    // there to apply its date range.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Finds a column by name, ignoring case. A missing column and a Null value both come back as a
// null string; only `present` tells them apart.
QString valueOf(const Row& row, const QString& column, bool* present = nullptr)
{
    for (const Field& f : row) {
        if (f.first.compare(column, Qt::CaseInsensitive) == 0) {
            if (present)
                *present = true;
            return f.second;
        }
    }
    if (present)
        *present = false;
    return {};
}

// Appends one entry; the caller holds the documents connection's transaction.
Error appendEntry(db::Database& documents, Entry entry)
{
    Error e = ensureTables(documents);
    if (e)
        return e;
    auto head = documents.openRecordset(QStringLiteral("select * from PROTKOPF where Nr = 1"),
                                        RecordsetType::Dynaset, &e);
    if (!head)
        return e;
    // Without a head row the chain starts here: the entry gets number 1 and links to the genesis
    // hash.
    const bool fresh = head->eof();
    const qint32 last = fresh ? 0 : qint32(head->number(QStringLiteral("Anzahl")));
    entry.previousHash = fresh ? genesisHash() : head->text(QStringLiteral("Hash"));
    entry.number = last + 1;
    // A time the caller has already set is kept.
    if (entry.time.isEmpty())
        entry.time = nowText();
    // Number, time, previous hash and changes text must all be final before the hash is taken.
    // Changing one of them afterwards would make the stored entry fail its own check.
    entry.changesText = changesText(entry.changes);
    entry.hash = entryHash(entry);

    // The condition matches no row, so this only provides an empty recordset to add to, without
    // loading the trail.
    auto rs =
        documents.openRecordset(QStringLiteral("select * from PROT where 1 = 0"), RecordsetType::Dynaset, &e);
    if (!rs)
        return e;
    const QList<QPair<QString, QVariant>> values = {
        {QStringLiteral("Nr"), entry.number},
        {QStringLiteral("Zeit"), entry.time},
        {QStringLiteral("Benutzer"), entry.user.left(50)},
        {QStringLiteral("Arbeitsplatz"), entry.workstation.left(50)},
        {QStringLiteral("Programm"), entry.program.left(100)},
        {QStringLiteral("Version"), entry.legalVersion.left(30)},
        {QStringLiteral("Pruefsumme"), entry.checksum.left(64)},
        {QStringLiteral("Tabelle"), entry.kind},
        {QStringLiteral("Schluessel"), entry.key},
        {QStringLiteral("Aktion"), entry.action},
        {QStringLiteral("Felder"), entry.changesText},
        {QStringLiteral("Inhalt"), entry.content},
        {QStringLiteral("Vorher"), entry.previousHash},
        {QStringLiteral("Hash"), entry.hash},
    };
    // The entry's fields must read back exactly as hashed: values that do
    // not fit are cut before hashing.
    if (entry.user.size() > 50 || entry.workstation.size() > 50 || entry.program.size() > 100 ||
        entry.legalVersion.size() > 30 || entry.checksum.size() > 64)
        return {db::ErrorCode::General, QStringLiteral("audit entry field too long")};
    if ((e = rs->addNew()))
        return e;
    for (const auto& [column, value] : values) {
        if ((e = rs->setValue(column, value))) {
            rs->cancelUpdate();
            return e;
        }
    }
    if ((e = rs->update())) {
        rs->cancelUpdate();
        return e;
    }
    if (fresh) {
        e = documents.execute(QStringLiteral("insert into PROTKOPF (Nr, Anzahl, Hash) values (1, ?, ?)"),
                              {entry.number, entry.hash});
    } else {
        // The old count in the condition guards the head. If it was read as 41, this entry is 42
        // and the update matches only while the head still says 41. Should it have moved, no row
        // is affected, and the error lets inTransaction take the new PROT row back as well.
        e = documents.execute(
            QStringLiteral("update PROTKOPF set Anzahl = ?, Hash = ? where Nr = 1 and Anzahl = ?"),
            {entry.number, entry.hash, last});
        if (e.ok() && documents.rowsAffected() != 1)
            e = {db::ErrorCode::General, QStringLiteral("audit chain head moved")};
    }
    return e;
}

// Cuts the texts to the lengths that appendEntry checks, before anything is hashed. A user name of
// 60 characters is thus hashed and stored as the same 50; uncut, the entry would be refused.
Entry newEntry(const QString& kind, const QString& key, const QString& action)
{
    const Actor actor = Actor::current();
    Entry entry;
    entry.user = actor.user.left(50);
    entry.workstation = actor.workstation.left(50);
    entry.program = actor.program.left(100);
    entry.legalVersion = legalVersion().left(30);
    entry.checksum = legalChecksum().left(64);
    entry.kind = kind;
    entry.key = key;
    entry.action = action;
    return entry;
}

// Compares two rows by column name, leaving out the stamp columns. Changed and new fields come
// first in the order of `after`, then the fields that are gone. From A=1, B=2 to B=3, C=4 the
// result is B 2 to 3, C null to 4 and A 1 to null. An insert therefore lists all its fields, even
// those that are Null.
QList<FieldChange> differences(const Row& before, const Row& after)
{
    QList<FieldChange> out;
    for (const Field& f : after) {
        if (isStampColumn(f.first))
            continue;
        bool present = false;
        const QString old = valueOf(before, f.first, &present);
        // Qt treats a null and an empty string as equal, so a change between Null and "" needs the
        // separate isNull comparison.
        if (!present || old != f.second || old.isNull() != f.second.isNull())
            out << FieldChange{f.first, old, f.second};
    }
    for (const Field& f : before) {
        bool present = false;
        valueOf(after, f.first, &present);
        if (!present && !isStampColumn(f.first))
            out << FieldChange{f.first, f.second, QString()};
    }
    return out;
}

// Runs body inside a transaction of its own on documents (a savepoint when
// the caller already holds one).
Error inTransaction(db::Database& documents, const std::function<Error()>& body)
{
    Error e = documents.beginTransaction();
    if (e)
        return e;
    e = body();
    if (e.ok())
        e = documents.commit();
    // Also reached when the commit itself fails. The caller gets the first error, not the outcome
    // of the rollback.
    if (e)
        documents.rollback();
    return e;
}

} // namespace

Actor Actor::current()
{
    // An override replaces the whole actor. Fields left empty in it stay empty and are not filled
    // from the session.
    if (actorOverride())
        return *actorOverride();
    const Session& session = Session::instance();
    Actor a;
    a.user = session.userName;
    if (a.user.isEmpty())
        a.user = currentUserName(); // the admin tool and services: the login name
    a.workstation = session.computerName.isEmpty() ? QSysInfo::machineHostName() : session.computerName;
    const QString app = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("pondra")
                                                                      : QCoreApplication::applicationName();
    a.program = app + u' ' + versionText();
    return a;
}

// Only an actor with all three texts empty clears the override; one filled text is enough to set
// it.
void setActor(const Actor& actor)
{
    if (actor.user.isEmpty() && actor.workstation.isEmpty() && actor.program.isEmpty())
        actorOverride().reset();
    else
        actorOverride() = actor;
}

bool hasTables(db::Database& documents)
{
    return documents.hasTable(QStringLiteral("PROT")) && documents.hasTable(QStringLiteral("PROTKOPF"));
}

Error ensureTables(db::Database& documents)
{
    // appendEntry comes through here for each entry, so the schema file is loaded only when a
    // table is missing.
    if (hasTables(documents))
        return {};
    initAuditSchemaResources();
    QList<db::TableDef> tables;
    QList<db::QueryDef> queries;
    Error e = db::loadSchemaFile(QStringLiteral(":/schema/PondraBel.tsv"), &tables, &queries);
    if (e)
        return e;
    for (const db::TableDef& def : std::as_const(tables)) {
        // Each table is tested by itself, so if only one is missing, the existing one is left
        // alone.
        if ((def.name == QLatin1String("PROT") || def.name == QLatin1String("PROTKOPF")) &&
            !documents.hasTable(def.name)) {
            if ((e = documents.createTable(def)))
                return e;
        }
    }
    // The loop does nothing when the schema file lacks a definition, so success depends on both
    // tables being there now.
    return hasTables(documents) ? Error() : Error{db::ErrorCode::General, QStringLiteral("PROT")};
}

// A missing row is no error: the call succeeds and leaves `out` empty. The callers recognise a
// deleted record by that.
Error readRow(db::Database& database, const QString& table, const QVariant& nr, Row* out)
{
    out->clear();
    Error e;
    auto rs = database.openRecordset(QStringLiteral("select * from [%1] where Nr = ?").arg(table), {nr},
                                     RecordsetType::Snapshot, &e);
    if (!rs)
        return e;
    if (!rs->eof())
        *out = rowOf(*rs);
    return {};
}

// Must run after the write, because it reads the new state itself, while `before` has to be read
// ahead of the write.
Error weighingWritten(db::Database& documents, qint32 nr, const Row& before)
{
    Row after;
    Error e = readWeighing(documents, nr, &after);
    if (e)
        return e;
    const QList<FieldChange> changes = differences(before, after);
    // A vanished row gets its entry even if it differs in nothing but stamp columns. When both
    // rows are empty there is nothing to record.
    if (changes.isEmpty() && !(after.isEmpty() && !before.isEmpty()))
        return {};
    // Insert and delete are decided first, since storniert can only be compared when both rows
    // exist. Going from "0" to "1" is a cancellation; editing a weighing that already has "1"
    // remains a change.
    QString action = Action::Change;
    if (before.isEmpty())
        action = Action::Insert;
    else if (after.isEmpty())
        action = Action::Delete;
    else if (valueOf(after, QStringLiteral("storniert")) == QLatin1String("1") &&
             valueOf(before, QStringLiteral("storniert")) != QLatin1String("1"))
        action = Action::Cancel;
    Entry entry = newEntry(Kind::Weighing, QString::number(nr), action);
    entry.changes = changes;
    entry.content = contentText(after);
    return inTransaction(documents, [&] { return appendEntry(documents, entry); });
}

bool follows(const QString& table)
{
    return table.compare(Kind::Weighing, Qt::CaseInsensitive) == 0 ||
           table.compare(Kind::Vehicle, Qt::CaseInsensitive) == 0;
}

Error rowWritten(db::Database& rowDb, db::Database& documents, const QString& table, const QVariant& nr,
                 const Row& before)
{
    // Weighings take their own path because recordChange knows no cancellation.
    if (table.compare(Kind::Weighing, Qt::CaseInsensitive) == 0)
        return weighingWritten(documents, nr.toInt(), before);
    if (table.compare(Kind::Vehicle, Qt::CaseInsensitive) != 0)
        return {};
    Row after;
    Error e = readRow(rowDb, table, nr, &after);
    if (e)
        return e;
    // The flags make a new or deleted vehicle count even when its tare is Null, since the column
    // is then present on one side only. A tare going from 7500 to 7600 is recorded too, while a
    // vehicle whose other fields alone changed is not.
    bool hadTare = false, hasTare = false;
    const QString tareBefore = valueOf(before, QStringLiteral("Leergewicht"), &hadTare);
    const QString tareAfter = valueOf(after, QStringLiteral("Leergewicht"), &hasTare);
    if (hadTare == hasTare && tareBefore == tareAfter)
        return {};
    // Once the tare has changed, the entry lists all the differing fields, not just the tare.
    return recordChange(documents, Kind::Vehicle, nr.toString(), before, after);
}

Error recordChange(db::Database& documents, const QString& kind, const QString& key, const Row& before,
                   const Row& after)
{
    const QList<FieldChange> changes = differences(before, after);
    if (changes.isEmpty())
        return {};
    Entry entry = newEntry(kind, key,
                           before.isEmpty()  ? Action::Insert
                           : after.isEmpty() ? Action::Delete
                                             : Action::Change);
    entry.changes = changes;
    entry.content = contentText(after);
    return inTransaction(documents, [&] { return appendEntry(documents, entry); });
}

Error recordPictures(db::Database& documents, qint32 weighingNr,
                     const QList<QPair<int, QByteArray>>& cameraSha256)
{
    if (cameraSha256.isEmpty())
        return {};
    // The weighing is read in the same transaction as the append, so that the recorded content
    // belongs to the state the entry is added to.
    return inTransaction(documents, [&]() -> Error {
        Row weighing;
        Error e = readWeighing(documents, weighingNr, &weighing);
        if (e)
            return e;
        Entry entry = newEntry(Kind::Weighing, QString::number(weighingNr), Action::Pictures);
        for (const auto& [camera, digest] : cameraSha256) {
            // 32 bytes are taken as a raw digest and become 64 hex digits. Other lengths are taken
            // as hex text and brought to lower case, so both forms give the same value for the
            // same picture.
            const QString hex = digest.size() == 32 ? QString::fromLatin1(digest.toHex())
                                                    : QString::fromLatin1(digest).trimmed().toLower();
            entry.changes << FieldChange{QStringLiteral("Kamera%1").arg(camera), QString(), hex};
        }
        // The content is needed although the record did not change: verifyTrail compares a
        // weighing with its latest entry, whichever action that has.
        entry.content = contentText(weighing);
        return appendEntry(documents, entry);
    });
}

// One failing entry rolls back the whole run. The count rises with each append, before the commit,
// so it holds only when the call succeeds.
Error adoptUntracked(db::Database& documents, int* count)
{
    if (count)
        *count = 0;
    if (!documents.hasTable(QStringLiteral("WIE")))
        return {};
    return inTransaction(documents, [&]() -> Error {
        Error e = ensureTables(documents);
        if (e)
            return e;
        // Keys are stored as text, so val turns them into numbers to match Nr. A second run finds
        // nothing left to adopt.
        auto rs = documents.openRecordset(
            QStringLiteral(
                "select * from WIE where Nr not in (select val(Schluessel) from PROT where Tabelle = 'WIE') "
                "order by Nr"),
            RecordsetType::Snapshot, &e);
        if (!rs)
            return e;
        // The rows are collected and the recordset is released before the first append, because
        // the query reads PROT, the table the appends write to.
        QList<Row> rows;
        for (; !rs->eof(); rs->moveNext())
            rows << rowOf(*rs);
        rs.reset();
        for (const Row& row : std::as_const(rows)) {
            // Takes the first column as the key, so Nr has to stay the first column of WIE.
            // verifyTrail relies on the same order.
            Entry entry = newEntry(Kind::Weighing, row.first().second, Action::Adopt);
            entry.content = contentText(row);
            if ((e = appendEntry(documents, entry)))
                return e;
            if (count)
                ++*count;
        }
        return Error();
    });
}

Error entriesOf(db::Database& documents, const QString& kind, const QString& key, QList<Entry>* out)
{
    out->clear();
    // A database without a trail gives an empty list and success; reading does not create the
    // tables.
    if (!hasTables(documents))
        return {};
    Error e;
    auto rs = documents.openRecordset(
        QStringLiteral("select * from PROT where Tabelle = ? and Schluessel = ? order by Nr"), {kind, key},
        RecordsetType::Snapshot, &e);
    if (!rs)
        return e;
    for (; !rs->eof(); rs->moveNext())
        *out << entryOf(*rs);
    return {};
}

} // namespace pondra::audit
