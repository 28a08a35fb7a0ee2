#pragma once
// The process's connections on an installation in a temporary folder, and
// the weighing window's context on them, for tests that run the window.
#include "Database.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "Platform.h"
#include "TestDatabase.h"
#include "WeighingForm.h"

#include <QDate>
#include <QDir>
#include <QTest>
#include <QTime>

namespace pondra::test {

// Closes what files has open and points master data, system and documents at folder.
inline void useInstallation(DatabaseFiles& files, const QString& folder)
{
    files.closeAll();
    for (DbRole role : {DbRole::MasterData, DbRole::System, DbRole::Documents})
        files.setPath(role, QDir(folder).filePath(dbFileName(role)));
}

// The same with the databases on a server (postgresql://user@host:port/dbname).
inline void useServerInstallation(DatabaseFiles& files, const QString& serverUri)
{
    files.closeAll();
    for (DbRole role : {DbRole::MasterData, DbRole::System, DbRole::Documents})
        files.setPath(role, db::serverLocation(serverUri, dbFileName(role)));
}

// A new installation for the test, and files pointed at it: the database
// files in folder, or, when the test runs on the test server, a database of
// its own there (whose URI goes to *serverUri). Empty on success, else why not.
inline QString makeTestInstallation(DatabaseFiles& files, const QString& folder, QString* serverUri = nullptr)
{
    Installation::Result result;
    if (!testOnServer()) {
        if (const db::Error err = Installation::createDatabases(folder, &result))
            return err.description;
        useInstallation(files, folder);
        return {};
    }
    QString why;
    const QString uri = freshTestServerDatabase(&why);
    if (uri.isEmpty())
        return why;
    if (const db::Error err = Installation::createServerDatabases(uri, &result))
        return err.description;
    useServerInstallation(files, uri);
    if (serverUri)
        *serverUri = uri;
    return {};
}

// Documents and master data from files, dates as this workstation shows them.
inline WeighingContext weighingContext(DatabaseFiles& files)
{
    WeighingContext context;
    context.documents = files.connection(DbRole::Documents);
    context.masterData = files.connection(DbRole::MasterData);
    context.dateFormat = localeValues().shortDateFormat;
    return context;
}

// The row of a loaded truck (30000 kg) weighed empty (12000 kg), both from
// the terminal today: consecutive alibi numbers, marks "G", net and movement.
inline void verifyTerminalWeighing(db::Recordset& rs)
{
    QCOMPARE(rs.number("w1wert"), 30000);
    QCOMPARE(rs.number("w2wert"), 12000);
    QVERIFY(rs.number("w1alibi") > 0);
    QCOMPARE(rs.number("w2alibi"), rs.number("w1alibi") + 1);
    QCOMPARE(rs.value("w1datum").toDate(), QDate::currentDate());
    QCOMPARE(rs.value("w2datum").toDate(), QDate::currentDate());
    QVERIFY(rs.value("w1zeit").toTime().isValid());
    QVERIFY(rs.value("w2zeit").toTime().isValid());
    QCOMPARE(rs.text("w1hand"), QString("G"));
    QCOMPARE(rs.text("w2hand"), QString("G"));
    QCOMPARE(rs.number("Gewicht"), 18000);
    QCOMPARE(rs.text("wart"), QString("Eingang"));
    QCOMPARE(rs.number("storniert"), 0);
}

} // namespace pondra::test
