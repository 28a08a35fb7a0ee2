// The demo set: "pondra-admin init DIR --demo" on a new installation, its
// counts and consistency, and that it never touches existing data.
#include "Database.h"
#include "DatabaseFiles.h"
#include "DemoData.h"
#include "Installation.h"
#include "Texts.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace pondra;

namespace {

// Without PONDRA_BUILD_DIR the path starts at /src, the program is not found there and runAdmin
// reports -1.
QString admin()
{
    return qEnvironmentVariable("PONDRA_BUILD_DIR") + QStringLiteral("/src/apps/pondra-admin");
}

// Runs pondra-admin; returns its standard output.
QString runAdmin(const QStringList& args, int* exitCode)
{
    QProcess p;
    p.start(admin(), args);
    // waitForFinished also returns false when the program could not be started, so -1 stands for
    // both a failed start and a run of more than 60 seconds.
    if (!p.waitForFinished(60000)) {
        *exitCode = -1;
        return {};
    }
    *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Gives the first column of the first row as a number, with a true Boolean as 1. A failed
// statement or an empty result gives -1, which no count can be, so a broken query is not mistaken
// for a count of 0.
qint64 scalar(db::Database& database, const QString& sql)
{
    auto rs = database.openRecordset(sql, db::RecordsetType::Snapshot);
    return rs && !rs->eof() ? rs->value(0).toLongLong() : -1;
}

// Every row of a statement as one text, to compare two data sets.
QString dump(db::Database& database, const QString& sql)
{
    // Columns are joined by | and rows by line breaks, in the order the statement gives them, so
    // callers that compare texts need an order by. A failed statement and one without rows both
    // give an empty text.
    QStringList rows;
    auto rs = database.openRecordset(sql, db::RecordsetType::Snapshot);
    for (; rs && !rs->eof(); rs->moveNext()) {
        QStringList values;
        for (int i = 0; i < rs->fieldCount(); ++i)
            values.append(rs->value(i).toString());
        rows.append(values.join(u'|'));
    }
    return rows.join(u'\n');
}

} // namespace

// initTestCase fills m_dir once through the real program, and the tests after it read that set
// through two open connections. sameSeedSameRows builds installations of its own.
// existingDataIsNeverTouched runs the program on m_dir again and relies on the row counts being
// unchanged until then.
class TstDemoData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void counts_data();
    void counts();
    void markedCustomers();
    void foreignKeysHold_data();
    void foreignKeysHold();
    void completedWeighingsAreComplete();
    void openWeighingsWaitInTheYard();
    void sameSeedSameRows();
    void existingDataIsNeverTouched();

private:
    // Declared before the connections on purpose: members are destroyed in reverse order, so both
    // databases are closed before the folder is deleted.
    QTemporaryDir m_dir;
    std::unique_ptr<db::Database> m_master;
    std::unique_ptr<db::Database> m_docs;
};

void TstDemoData::initTestCase()
{
    QVERIFY(m_dir.isValid());
    int code = 0;
    const QString out = runAdmin({QStringLiteral("init"), m_dir.path(), QStringLiteral("--demo")}, &code);
    QCOMPARE(code, 0);
    // Exit code 0 alone proves little, because a run that skips the demo data returns 0 as well.
    // The text shows that rows were really written.
    QVERIFY2(out.contains(QStringLiteral("demo data: 40 customers")), qPrintable(out));
    db::Error err;
    m_master = db::Database::open(m_dir.filePath(dbFileName(DbRole::MasterData)), {}, &err);
    QVERIFY2(m_master, qPrintable(err.description));
    m_docs = db::Database::open(m_dir.filePath(dbFileName(DbRole::Documents)), {}, &err);
    QVERIFY2(m_docs, qPrintable(err.description));
}

void TstDemoData::counts_data()
{
    // Selects the file the statement runs on: true for the documents, false for the master data.
    QTest::addColumn<bool>("documents");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("atLeast");

    // vart adds up roles: 1 for customer, 2 for haulier, 4 for client. The values with 1 in them
    // are 1, 3, 5 and 7, and an address with 7 is counted in this row, in the hauliers and in the
    // clients.
    QTest::newRow("customers") << false << "select count(*) from KUN where vart=1 or vart=3 or vart=5 or vart=7" << 20;
    QTest::newRow("all addresses") << false << "select count(*) from KUN where Nr <> 100001" << 30;
    QTest::newRow("hauliers") << false << "select count(*) from KUN where vart=2 or vart=3 or vart=6 or vart=7" << 5;
    QTest::newRow("clients") << false << "select count(*) from KUN where vart=4 or vart=5 or vart=6 or vart=7" << 5;
    QTest::newRow("vehicles") << false << "select count(*) from FZG" << 50;
    QTest::newRow("vehicles with tare") << false << "select count(*) from FZG where Leergewicht > 0" << 50;
    QTest::newRow("vehicles with cards") << false << "select count(*) from FZG where CardID <> ''" << 5;
    QTest::newRow("cash customer's vehicles") << false << "select count(*) from FZG where SRC_Nr = 100001" << 1;
    QTest::newRow("weighing cards") << false << "select count(*) from WKA where CardID <> ''" << 5;
    QTest::newRow("materials") << false << "select count(*) from ART where Gesperrt = 0 and ABSNr <> ''" << 20;
    QTest::newRow("sites") << false << "select count(*) from BAU" << 5;
    // Gewicht separates the two states of a weighing: above 0 it is completed, at 0 it is still
    // open unless cancelled.
    QTest::newRow("completed weighings") << true << "select count(*) from WIE where Gewicht > 0" << 200;
    QTest::newRow("open weighings") << true << "select count(*) from WIE where Gewicht = 0 and storniert = 0" << 5;
}

void TstDemoData::counts()
{
    QFETCH(bool, documents);
    QFETCH(QString, sql);
    QFETCH(int, atLeast);
    // A statement that fails gives -1 and so misses even the smallest minimum, 1.
    const qint64 n = scalar(documents ? *m_docs : *m_master, sql);
    QVERIFY2(n >= atLeast, qPrintable(QStringLiteral("%1 < %2").arg(n).arg(atLeast)));
    // Open means open: exactly the five of the yard.
    if (QByteArray(QTest::currentDataTag()) == "open weighings")
        QCOMPARE(n, 5);
}

// What the selection dialog marks and its search cases need.
void TstDemoData::markedCustomers()
{
    QCOMPARE(dump(*m_master, "select Name1, vart, gesperrt from KUN where Nr = 100001"),
             QStringLiteral("Barverkauf|1|false"));
    // The same kind of column reads as 1 here and as "false" in the dump above: scalar() converts
    // the Boolean to a number, dump() to text.
    QCOMPARE(scalar(*m_master, "select gesperrt from KUN where Nr = 100123"), 1);
    QVERIFY(scalar(*m_master, "select count(*) from KUN where gesperrt = 0 and Warnungen <> ''") >= 1);
    // The wildcard is *, not %. Two hits are required, so a search with an umlaut has a choice to
    // offer.
    QVERIFY(scalar(*m_master, "select count(*) from KUN where gesperrt = 0 and Name1 like '*Mü*'") >= 2);
    // The doubled apostrophe stands for one inside the literal, so this finds names that contain
    // an apostrophe and need quoting in searches.
    QVERIFY(scalar(*m_master, "select count(*) from KUN where Name1 like '*''*'") >= 1);
    // Vehicles owned by a blocked customer would be offered for a customer nobody may choose.
    QCOMPARE(scalar(*m_master, "select count(*) from FZG where SRC_Nr = 100123"), 0);
    // Real AVV keys: three two-digit groups.
    const QRegularExpression avv(QStringLiteral("^\\d\\d \\d\\d \\d\\d$"));
    auto rs = m_master->openRecordset(QStringLiteral("select ABSNr from ART"), db::RecordsetType::Snapshot);
    QVERIFY(rs);
    for (; !rs->eof(); rs->moveNext())
        QVERIFY2(avv.match(rs->text("ABSNr")).hasMatch(), qPrintable(rs->text("ABSNr")));
    // Both tables are in the master data file, so a subquery can do this check; foreignKeysHold
    // has to compare across two files.
    QCOMPARE(scalar(*m_master, "select count(*) from ART where ABSNr not in (select Nr from ABS)"), 0);
    // Plates as "BN-AB 1234", one vehicle per plate.
    const QRegularExpression plate(QStringLiteral("^[A-Z]{1,3}-[A-Z]{1,2} [1-9]\\d{0,3}$"));
    // The pattern allows one to three letters, a hyphen, one or two letters, a blank and a number
    // from 1 to 9999 without a leading zero.
    rs = m_master->openRecordset(QStringLiteral("select Kennzeichen from FZG"), db::RecordsetType::Snapshot);
    QVERIFY(rs);
    for (; !rs->eof(); rs->moveNext())
        QVERIFY2(plate.match(rs->text("Kennzeichen")).hasMatch(), qPrintable(rs->text("Kennzeichen")));
    // Each group is one distinct plate. With 50 vehicles in the table, 50 groups mean that no
    // plate occurs twice.
    QCOMPARE(scalar(*m_master, "select count(*) from (select Kennzeichen from FZG group by Kennzeichen)"), 50);
    // A card id belongs to one holder only.
    QCOMPARE(scalar(*m_master, "select count(*) from FZG f, WKA w where f.CardID = w.CardID and f.CardID <> ''"), 0);
}

void TstDemoData::foreignKeysHold_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("rule");
    QTest::newRow("customer") << "KunNr" << "KUN" << "";
    // The rule is appended to a where clause, so it starts with " and". A haulier number must
    // point to an address whose vart contains 2, a client number to one containing 4.
    QTest::newRow("haulier") << "snr" << "KUN" << " and (vart=2 or vart=3 or vart=6 or vart=7)";
    QTest::newRow("client") << "anr" << "KUN" << " and (vart=4 or vart=5 or vart=6 or vart=7)";
    QTest::newRow("site") << "bnr" << "BAU" << "";
    QTest::newRow("material") << "sorteid" << "ART" << "";
}

// WIE is in the documents file and the master data in another: compare the sets.
void TstDemoData::foreignKeysHold()
{
    QFETCH(QString, column);
    QFETCH(QString, table);
    QFETCH(QString, rule);
    // The condition 1=1 is a neutral start, so that an empty rule and one beginning with " and"
    // both give a valid statement.
    const QStringList known =
        dump(*m_master, QStringLiteral("select Nr from %1 where 1=1%2").arg(table, rule)).split(u'\n');
    // 0 means that no record is referred to, so it is left out here and has no partner in the
    // master data.
    const QStringList used =
        dump(*m_docs, QStringLiteral("select distinct %1 from WIE where %1 <> 0").arg(column)).split(u'\n');
    // Splitting an empty text gives a list with one empty entry. The second condition is therefore
    // the one that catches a failed query or a column without any reference.
    QVERIFY(!used.isEmpty() && !used.first().isEmpty());
    // contains() on a string list compares whole entries, so number 12 is not found in 112.
    for (const QString& nr : used)
        QVERIFY2(known.contains(nr), qPrintable(column + QStringLiteral(" ") + nr));
    // A customer and a material are required in every weighing; haulier, client and site may be 0.
    if (column == QLatin1String("KunNr"))
        QCOMPARE(scalar(*m_docs, "select count(*) from WIE where KunNr = 0"), 0);
    if (column == QLatin1String("sorteid"))
        QCOMPARE(scalar(*m_docs, "select count(*) from WIE where sorteid = 0"), 0);
}

void TstDemoData::completedWeighingsAreComplete()
{
    // The order by Nr is needed by the checks for consecutive numbers and rising alibi numbers.
    auto rs = m_docs->openRecordset(QStringLiteral("select * from WIE where Gewicht > 0 order by Nr"),
                                    db::RecordsetType::Snapshot);
    QVERIFY(rs);
    const QDate today = QDate::currentDate();
    // Each row must have the next number. After 200 rows, 8000001 to 8000200, this stands at
    // 8000201, so the comparison after the loop also proves the count and that the loop ran at
    // all.
    qint64 expectedNr = 8000001;
    qint64 lastAlibi = 0;
    for (; !rs->eof(); rs->moveNext()) {
        const QString nr = rs->text("Nr");
        QCOMPARE(rs->number("Nr"), expectedNr++);
        const QDate d1 = rs->value("w1datum").toDate();
        const QDate d2 = rs->value("w2datum").toDate();
        QVERIFY2(d1.isValid() && d2.isValid(), qPrintable(nr));
        QVERIFY2(d1 >= today.addDays(-60) && d2 < today, qPrintable(nr));
        QVERIFY2(rs->value("w1zeit").toTime().isValid() && rs->value("w2zeit").toTime().isValid(), qPrintable(nr));
        // Date and time are compared together, because the time alone says nothing when the two
        // weighings fall on different days.
        QVERIFY2(QDateTime(d1, rs->value("w1zeit").toTime()) < QDateTime(d2, rs->value("w2zeit").toTime()),
                 qPrintable(nr));
        const qint64 w1 = rs->number("w1wert");
        const qint64 w2 = rs->number("w2wert");
        QVERIFY2(w1 > 0 && w2 > 0, qPrintable(nr));
        // The net weight is the difference without its sign. 30000 then 12000 gives 18000 and,
        // being lighter the second time, text 1777; 12000 then 30000 gives the same weight and
        // text 1778.
        QCOMPARE(rs->number("Gewicht"), qAbs(w1 - w2));
        QCOMPARE(rs->text("wart"), w2 < w1 ? tx(1777) : tx(1778));
        // Terminal weighings carry rising alibi numbers; hand and tare weighings 0.
        QCOMPARE(rs->text("w1hand"), QStringLiteral("G"));
        // Only first weighings are compared from row to row. The second one must merely lie above
        // the first of its own row, since other vehicles may be weighed in between.
        QVERIFY(rs->number("w1alibi") > lastAlibi);
        lastAlibi = rs->number("w1alibi");
        const QString hand2 = rs->text("w2hand");
        QVERIFY2(hand2 == "G" || hand2 == "H" || hand2 == "S", qPrintable(nr));
        if (hand2 == "G") {
            QVERIFY(rs->number("w2alibi") > rs->number("w1alibi"));
        } else {
            QCOMPARE(rs->number("w2alibi"), 0);
        }
        // A tare weighing does not use the scale a second time: its second weight is the stored
        // empty weight.
        if (hand2 == "S")
            QCOMPARE(w2, rs->number("leergewicht"));
        QVERIFY2(!rs->text("KENNZEICHEN").isEmpty() && !rs->text("Name1").isEmpty(), qPrintable(nr));
        QVERIFY2(!rs->text("absnr").isEmpty() && !rs->text("Sorte").isEmpty(), qPrintable(nr));
        // A row with a haulier carries its text over more than one line; 0 means there is none.
        QVERIFY(rs->number("snr") == 0 || rs->text("spediteur").contains(QStringLiteral("\r\n")));
        QCOMPARE(rs->number("storniert"), 0);
        QCOMPARE(rs->number("RekNr"), 0);
        QCOMPARE(rs->text("ChangeUser"), QStringLiteral("WIEGEN"));
    }
    QCOMPARE(expectedNr, 8000201);
}

void TstDemoData::openWeighingsWaitInTheYard()
{
    const QString yard = dump(*m_docs, "select Nr, w1hand, w2wert, w2alibi, w2hand, wart, Gewicht from WIE "
                                       "where gewicht=0 and storniert=0 order by +Nr");
    // An empty result would split into one entry, so asking for five also catches a failed query.
    QCOMPARE(yard.split(u'\n').size(), 5);
    // The number differs per row and is cut off by section(). The rest reads: first weighing by
    // terminal, second weight 0, second alibi number 0, no second kind, no direction, net weight
    // 0.
    for (const QString& row : yard.split(u'\n'))
        QVERIFY2(row.section(u'|', 1) == QStringLiteral("G|0|0|||0"), qPrintable(row));
    // The open weighings are numbered after the 200 completed ones, and their second date is Null,
    // not just empty text.
    QCOMPARE(scalar(*m_docs, "select count(*) from WIE where Gewicht = 0 and w2datum is null and w1wert > 0 "
                             "and w1alibi > 0 and Nr > 8000200"),
             5);
}

// The same seed and moment give the same rows; another seed others.
void TstDemoData::sameSeedSameRows()
{
    // The moment is passed in, so the rows do not depend on the clock. 60 days before 5 March 2024
    // is 5 January, as February has 29 days that year; that is the lower bound used below.
    const QDateTime now(QDate(2024, 3, 5), QTime(10, 15, 30));
    QStringList dumps;
    for (quint32 seed : {7u, 7u, 8u}) {
        QTemporaryDir dir;
        Installation::Result result;
        // A db::Error counts as true when something failed, so the negation means success.
        QVERIFY(!Installation::createDatabases(dir.path(), &result));
        auto master = db::Database::open(dir.filePath(dbFileName(DbRole::MasterData)), {}, nullptr);
        auto docs = db::Database::open(dir.filePath(dbFileName(DbRole::Documents)), {}, nullptr);
        QVERIFY(master && docs);
        DemoDataSummary summary;
        const db::Error err = fillDemoData(*master, *docs, {seed, now}, &summary);
        QVERIFY2(!err, qPrintable(err.description));
        QCOMPARE(summary.weighings, 200);
        QCOMPARE(summary.openWeighings, 5);
        // Completed ones in the 60 days before, open ones of that day.
        QCOMPARE(scalar(*docs, "select count(*) from WIE where w1datum < #1/5/2024#"), 0);
        // Completed weighings must end before the day itself, which belongs to the five open ones
        // alone.
        QCOMPARE(scalar(*docs, "select count(*) from WIE where Gewicht > 0 and w2datum >= #3/5/2024#"), 0);
        QCOMPARE(scalar(*docs, "select count(*) from WIE where Gewicht = 0 and w1datum = #3/5/2024#"), 5);
        // Both tables are sorted by number, so the comparison does not depend on storage order.
        // The texts outlive the databases, which are gone at the end of each pass.
        dumps.append(dump(*master, "select * from FZG order by Nr") + dump(*docs, "select * from WIE order by Nr"));
    }
    QCOMPARE(dumps.at(0), dumps.at(1));
    QVERIFY(dumps.at(0) != dumps.at(2));
}

void TstDemoData::existingDataIsNeverTouched()
{
    // A second run keeps every file and adds nothing.
    int code = 0;
    // This runs on the folder of the other tests while m_master and m_docs are still open on it.
    // The 205 rows expected below are the 200 completed and 5 open weighings of the first run.
    QString out = runAdmin({QStringLiteral("init"), m_dir.path(), QStringLiteral("--demo")}, &code);
    QCOMPARE(code, 0);
    QVERIFY2(out.contains(QStringLiteral("demo data skipped")), qPrintable(out));
    QCOMPARE(scalar(*m_docs, "select count(*) from WIE"), 205);
    QCOMPARE(scalar(*m_master, "select count(*) from FZG"), 50);

    // Documents lost, master data kept: still no demo rows into the kept file.
    QTemporaryDir dir;
    out = runAdmin({QStringLiteral("init"), dir.path()}, &code);
    QCOMPARE(code, 0);
    // The next run has to create the documents file anew, but finds the master data already there.
    // One existing file is enough to skip the demo data for both.
    QVERIFY(QFile::remove(dir.filePath(dbFileName(DbRole::Documents))));
    out = runAdmin({QStringLiteral("init"), dir.path(), QStringLiteral("--demo")}, &code);
    QCOMPARE(code, 0);
    QVERIFY2(out.contains(QStringLiteral("demo data skipped")), qPrintable(out));
    auto master = db::Database::open(dir.filePath(dbFileName(DbRole::MasterData)), {}, nullptr);
    auto docs = db::Database::open(dir.filePath(dbFileName(DbRole::Documents)), {}, nullptr);
    QVERIFY(master && docs);
    // One address is what an installation without demo data has; the demo set would have added at
    // least 30.
    QCOMPARE(scalar(*master, "select count(*) from KUN"), 1);
    QCOMPARE(scalar(*docs, "select count(*) from WIE"), 0);
}

QTEST_MAIN(TstDemoData)
#include "tst_demodata.moc"
