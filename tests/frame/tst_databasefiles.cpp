// Connections, company settings, change stamps and the SQL text helpers.
#include "DatabaseFiles.h"
#include "Installation.h"
#include "Messages.h"
#include "SqlText.h"
#include "TextRules.h"

#include <QTemporaryDir>
#include <QTest>

using namespace pondra;

// Qt Test runs these slots in the order declared, and they work on the databases that initTestCase
// creates once. Changes therefore stay: companySettings updates the man row that changeStamp edits
// later, and createOperationsReportFailures leaves a field and a query behind. A new test must not
// count on fresh files.
class TstDatabaseFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void quoteSql_data();
    void quoteSql();
    void dateLiteral_data();
    void dateLiteral();
    void nthField_data();
    void nthField();
    void databaseErrorText_data();
    void databaseErrorText();
    void openIfNeededAndCloseAll();
    void missingMasterDataLeavesSystemOpen();
    void companySettings();
    void changeStamp();
    void createOperationsReportFailures();

private:
    QTemporaryDir m_dir;
    Installation::Result m_install;
};

void TstDatabaseFiles::initTestCase()
{
    MessageRecorder quiet;
    QVERIFY(Installation::createDatabases(m_dir.path(), &m_install).ok());
}

void TstDatabaseFiles::quoteSql_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << QStringLiteral("Meier") << QStringLiteral("'Meier'");
    QTest::newRow("one apostrophe") << QStringLiteral("O'Neill") << QStringLiteral("'O''Neill'");
    // Each apostrophe is doubled before the outer pair is added: two become four, and with the
    // pair six.
    QTest::newRow("only apostrophes") << QStringLiteral("''") << QStringLiteral("''''''");
    // A null string still has to give a complete literal, as empty output would leave a hole in
    // the statement.
    QTest::newRow("empty") << QString() << QStringLiteral("''");
}

void TstDatabaseFiles::quoteSql()
{
    QFETCH(QString, text);
    QFETCH(QString, quoted);
    QCOMPARE(QuoteSql(text), quoted);
}

void TstDatabaseFiles::dateLiteral_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("literal");
    // The literal has the month first and pads neither part. With day and month swapped, this date
    // would be read as 12 January.
    QTest::newRow("1 December 2010") << QDate(2010, 12, 1) << QStringLiteral("#12/1/2010#");
    QTest::newRow("3 July 2009") << QDate(2009, 7, 3) << QStringLiteral("#7/3/2009#");
    // Only the year is padded, so 987 becomes 0987 and cannot be taken for a short form.
    QTest::newRow("four-digit year") << QDate(987, 1, 31) << QStringLiteral("#1/31/0987#");
}

void TstDatabaseFiles::dateLiteral()
{
    QFETCH(QDate, date);
    QFETCH(QString, literal);
    QCOMPARE(SqlDateLiteral(date), literal);
}

void TstDatabaseFiles::nthField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("field");
    // Fields count from 1, which is why 0 is tested below as out of range.
    QTest::newRow("first") << QStringLiteral("WS;8000001;1;2") << 1 << QStringLiteral("WS");
    QTest::newRow("last") << QStringLiteral("WS;8000001;1;2") << 4 << QStringLiteral("2");
    // QCOMPARE treats a null and an empty QString as equal. A field beyond the end and an empty
    // field therefore look alike to the caller, as the next rows show.
    QTest::newRow("beyond") << QStringLiteral("WS;8000001") << 3 << QString();
    QTest::newRow("empty field") << QStringLiteral("a;;c") << 2 << QString();
    QTest::newRow("zero") << QStringLiteral("a;b") << 0 << QString();
}

void TstDatabaseFiles::nthField()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QString, field);
    QCOMPARE(NthField(text, u';', n), field);
}

void TstDatabaseFiles::databaseErrorText_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("expected");
    // The positive number has a blank before it, while in the negative one the minus sign takes
    // that place. The text is compared as a whole, including the blanks inside the quotes.
    QTest::newRow("positive") << 3010
                              << QStringLiteral("Error 3010 occured for database' Pondra ' in module 'AddField':\r\n\r\nexists");
    QTest::newRow("negative") << -5
                              << QStringLiteral("Error-5 occured for database' Pondra ' in module 'AddField':\r\n\r\nexists");
}

void TstDatabaseFiles::databaseErrorText()
{
    QFETCH(int, number);
    QFETCH(QString, expected);
    // The namespace is needed here: inside the class the test slot of the same name hides the free
    // function.
    QCOMPARE(pondra::databaseErrorText(number, QStringLiteral("exists"), QStringLiteral(" Pondra "),
                                       QStringLiteral("AddField")),
             expected);
}

void TstDatabaseFiles::openIfNeededAndCloseAll()
{
    DatabaseFiles files;
    // Setting a path opens nothing; the connection is made when connection() first asks for the
    // role.
    files.setPath(DbRole::System, m_dir.filePath(QStringLiteral("PondraSys.db")));
    files.setPath(DbRole::Documents, m_dir.filePath(QStringLiteral("PondraBel.db")));
    QVERIFY(!files.isOpen(DbRole::System));
    db::Database* first = files.connection(DbRole::System);
    QVERIFY(first);
    QCOMPARE(files.connection(DbRole::System), first); // kept for the run
    QVERIFY(files.connection(DbRole::Documents));
    files.closeAll();
    QVERIFY(!files.isOpen(DbRole::System));
    QVERIFY(!files.isOpen(DbRole::Documents));
    // closeAll() drops the connections but keeps the paths, so the next request opens the file
    // again.
    QVERIFY(files.connection(DbRole::System));
}

void TstDatabaseFiles::missingMasterDataLeavesSystemOpen()
{
    DatabaseFiles files;
    files.setPath(DbRole::System, m_dir.filePath(QStringLiteral("PondraSys.db")));
    // The folder does not exist either, so the file can be neither found nor created there.
    files.setPath(DbRole::MasterData, m_dir.filePath(QStringLiteral("nowhere/PondraSta.db")));
    QVERIFY(files.connection(DbRole::System));
    CompanySettings settings;
    // readCompanySettings asks for the master data connection itself. Its failure must come back
    // as an error and leave the role closed, without disturbing the system connection opened
    // before.
    const db::Error err = readCompanySettings(files, &settings);
    QCOMPARE(err.number, db::ErrorCode::FileNotFound);
    QVERIFY(!files.isOpen(DbRole::MasterData));
    QVERIFY(files.isOpen(DbRole::System));
}

void TstDatabaseFiles::companySettings()
{
    DatabaseFiles files;
    files.setPath(DbRole::MasterData, m_dir.filePath(QStringLiteral("PondraSta.db")));
    db::Database* master = files.connection(DbRole::MasterData);
    QVERIFY(master);
    // Three bits are set and three names are expected to be set below; HideClient is the
    // counter-check that a bit left out reads as false.
    QVERIFY(master->execute(QStringLiteral("update man set einstellungen = ?, vk2preis = 0, vk3preis = 20.7, "
                                           "EMail = Null"),
                            {qint64(0x20000000 | 16 | 256)})
                .ok());
    CompanySettings s;
    QVERIFY(readCompanySettings(files, &s).ok());
    QVERIFY(s.has(CompanyBit::UserManagement));
    QVERIFY(s.has(CompanyBit::WeighingVariant1));
    QVERIFY(s.has(CompanyBit::HideSite));
    QVERIFY(!s.has(CompanyBit::HideClient));
    QCOMPARE(s.vk2preis, qint16(1)); // below 1 counts as 1
    // The fraction is cut, not rounded: 20.7 gives 20, not 21.
    QCOMPARE(s.vk3preis, qint16(20));
    QCOMPARE(s.eMail, QString());
}

void TstDatabaseFiles::changeStamp()
{
    // stampRecord gets no DatabaseFiles object, so the current user it falls back on has to be set
    // on the shared instance, not on a local one.
    DatabaseFiles& files = DatabaseFiles::instance();
    files.setPath(DbRole::MasterData, m_dir.filePath(QStringLiteral("PondraSta.db")));
    files.setCurrentUser(QStringLiteral("anna"));
    db::Database* master = files.connection(DbRole::MasterData);
    QVERIFY(master);
    auto rs = master->openRecordset(QStringLiteral("select * from man"), db::RecordsetType::Dynaset);
    QVERIFY(rs && !rs->eof());
    const QDateTime when(QDate(2026, 3, 5), QTime(10, 15, 30));
    QVERIFY(rs->edit().ok());
    // An empty user name means the current user. The call stands between edit() and update()
    // because it only fills fields of the record being edited.
    stampRecord(*rs, QString(), when);
    QVERIFY(rs->update().ok());
    // Opening the table again reads what was saved, not what the edited recordset still holds.
    rs = master->openRecordset(QStringLiteral("select * from man"), db::RecordsetType::Snapshot);
    QCOMPARE(rs->value(QStringLiteral("ChangeDate")).toDate(), QDate(2026, 3, 5));
    QCOMPARE(rs->value(QStringLiteral("ChangeTime")).toTime(), QTime(10, 15, 30));
    QCOMPARE(rs->text(QStringLiteral("ChangeUser")), QStringLiteral("anna"));

    QVERIFY(rs = master->openRecordset(QStringLiteral("select * from man"), db::RecordsetType::Dynaset));
    QVERIFY(rs->edit().ok());
    // A name passed in takes precedence over the current user.
    stampRecord(*rs, QStringLiteral("SETUP"), when);
    QVERIFY(rs->update().ok());
    rs = master->openRecordset(QStringLiteral("select ChangeUser from man"), db::RecordsetType::Snapshot);
    QCOMPARE(rs->text(QStringLiteral("ChangeUser")), QStringLiteral("SETUP"));
    // The shared instance outlives this test, so its connections are closed here and do not carry
    // over into the next one.
    files.closeAll();
}

void TstDatabaseFiles::createOperationsReportFailures()
{
    DatabaseFiles files;
    files.setPath(DbRole::Documents, m_dir.filePath(QStringLiteral("PondraBel.db")));
    db::Database* docs = files.connection(DbRole::Documents);
    QVERIFY(docs);
    // Created after the connection, so the checks below count only messages of the add operations.
    MessageRecorder messages;

    QVERIFY(AddField(*docs, QStringLiteral("WIE"), makeField(QStringLiteral("Extra1"), 10, 40, false, true)));
    db::TableDef wie;
    QVERIFY(docs->tableDef(QStringLiteral("WIE"), &wie).ok());
    // A new field goes to the end of the list. This is a reference into wie, which must stay alive
    // as long as it is used.
    const db::FieldDef& added = wie.fields.last();
    QCOMPARE(added.name, QStringLiteral("Extra1"));
    QCOMPARE(added.size, 40);
    QVERIFY(added.allowZeroLength);
    QVERIFY(messages.messages().isEmpty());

    // The same field again: the engine refuses, the message names the operation.
    QVERIFY(!AddField(*docs, QStringLiteral("WIE"), makeField(QStringLiteral("extra1"), 10, 40, false, true)));
    // Field names clash regardless of case, extra1 with Extra1, and one failure gives exactly one
    // message.
    QCOMPARE(messages.messages().size(), 1);
    QCOMPARE(messages.messages().first().title, QStringLiteral(" Pondra -database error"));
    QVERIFY(messages.messages().first().text.contains(QStringLiteral("in module 'AddField':\r\n\r\n")));

    QVERIFY(AddQueryDef(*docs, QStringLiteral("OffeneWiegungen"),
                        QStringLiteral("select * from WIE where w2wert = 0 order by +Nr")));
    // The name alone decides: a different statement under an existing name is refused and does not
    // replace the stored query.
    QVERIFY(!AddQueryDef(*docs, QStringLiteral("OffeneWiegungen"), QStringLiteral("select 1")));
    // The recorder still holds the AddField message as its first entry, hence last().
    QVERIFY(messages.messages().last().text.contains(QStringLiteral("'AddQueryDef'")));
}

QTEST_MAIN(TstDatabaseFiles)
#include "tst_databasefiles.moc"
