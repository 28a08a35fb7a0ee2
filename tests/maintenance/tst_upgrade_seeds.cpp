// Report forms and spreadsheet layouts that came with a later version reach
// an installation made before it; forms the user changed stay as they are.
#include "Database.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "Recordset.h"
#include "Upgrade.h"

#include "SeedFile.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace pondra;

// Every test builds a new installation in its own temporary folder, opens the system database
// directly and uses SQL to put its seed rows into an earlier or a user-changed state. It then
// calls addMissingSeedRows() on that database alone, without a whole upgrade run, and checks both
// the reported additions and the rows now stored. Where seedRowsMissing() is asked as well, it
// must agree with what the call goes on to do, and must say no afterwards. Whole forms are
// compared with rows read from the new file before it was altered, so a changed seed layout needs
// no new expected values here.
class TestUpgradeSeeds : public QObject
{
    Q_OBJECT

private slots:
    void missingFormsAreAdded();
    // QtTest pairs this slot with the test of the same name by the suffix _data and runs that test
    // once for each row it adds.
    void earlierWordsBecomeTextNumbers_data();
    void earlierWordsBecomeTextNumbers();
    void earlierFormsTakeThisVersionsLayout_data();
    void earlierFormsTakeThisVersionsLayout();
};

namespace {

// Gives the first column of the first row. A failing query and an empty result both give -1, so
// neither can pass for a count of 0.
qint64 count(db::Database& db, const QString& sql)
{
    db::Error e;
    auto rs = db.openRecordset(sql, db::RecordsetType::Snapshot, &e);
    return rs && !rs->eof() ? rs->value(0).toLongLong() : -1;
}

// The journal's and the material report's fields as the earlier version's
// seed wrote them (the customer report's are the material report's).
const char EarlierForms[] = R"(type	nr	sektion	Sort	noprint	X	Y	FontName	FontSize	Bold	Italic	Color	FLength	FName	fx	BukFlag	ftyp	fformat	Text	ttText	Fy	feldname	Feldart	ChangeUser
WIEBUCH	1	0	1	0	0	0	Arial	12	-1	0	0	0	REPORTNAME;	0	0	1				0		0	SETUP
WIEBUCH	1	0	2	0	0	300	Arial	9	0	0	0	0	TEXTS;	0	0	1		Muster Wiegebetrieb GmbH, Musterstadt		0		0	SETUP
WIEBUCH	1	0	3	0	12000	300	Arial	9	0	0	0	0	SEITE;	0	0	1	0	4760		0		0	SETUP
WIEBUCH	1	0	4	0	13500	300	Arial	9	0	0	0	0	PDATUM;	0	0	1				0		0	SETUP
WIEBUCH	1	0	5	0	0	420	Arial	1	0	0	0	0	LINE;	15984	0	0				0		0	SETUP
WIEBUCH	1	2	1	0	0	350	Arial	9	-1	0	0	0	TEXT;	0	0	0		1786		0		0	SETUP
WIEBUCH	1	2	2	0	1200	350	Arial	9	-1	0	0	0	TEXT;	0	0	0		5520		0		0	SETUP
WIEBUCH	1	2	3	0	2100	350	Arial	9	-1	0	0	0	TEXT;	0	0	0		1297		0		0	SETUP
WIEBUCH	1	2	4	0	3550	350	Arial	9	-1	0	0	0	TEXT;	0	0	0		3131		0		0	SETUP
WIEBUCH	1	2	5	0	4550	350	Arial	9	-1	0	0	0	TEXT;	0	0	0		5521		0		0	SETUP
WIEBUCH	1	2	6	0	5350	350	Arial	9	-1	0	0	0	TEXT;	0	0	0		1790		0		0	SETUP
WIEBUCH	1	2	7	0	8550	350	Arial	9	-1	0	0	0	TEXT;	0	0	0		5522		0		0	SETUP
WIEBUCH	1	2	8	0	9350	350	Arial	9	-1	0	0	0	TEXT;	0	0	0		1780		0		0	SETUP
WIEBUCH	1	2	9	0	12550	350	Arial	9	-1	0	0	0	TEXT;	0	0	0		5523		0		0	SETUP
WIEBUCH	1	2	10	0	2100	560	Arial	8	0	-1	0	0	TEXT;	0	0	0		1789		0		0	SETUP
WIEBUCH	1	2	11	0	5350	560	Arial	8	0	-1	0	0	TEXT;	0	0	0		3059		0		0	SETUP
WIEBUCH	1	2	99	0	0	660	Arial	1	0	0	0	0	LINE;	15984	0	0				0		0	SETUP
WIEBUCH	1	3	1	0	0	0	Arial	9	0	0	0	0	PDATA;0	0	0	1				0		0	SETUP
WIEBUCH	1	3	2	0	1200	0	Arial	9	0	0	0	0	PDATA;1	0	0	1				0		0	SETUP
WIEBUCH	1	3	3	0	2100	0	Arial	9	0	0	0	12	PDATA;2	0	0	2				0		0	SETUP
WIEBUCH	1	3	4	0	3550	0	Arial	9	0	0	0	8	PDATA;3	0	0	2				0		0	SETUP
WIEBUCH	1	3	5	0	4550	0	Arial	9	0	0	0	6	PDATA;9	0	0	0	0			0		0	SETUP
WIEBUCH	1	3	6	0	5350	0	Arial	9	0	0	0	28	PDATA;10	0	0	2				0		0	SETUP
WIEBUCH	1	3	7	0	8550	0	Arial	9	0	0	0	6	PDATA;4	0	0	0	0			0		0	SETUP
WIEBUCH	1	3	8	0	9350	0	Arial	9	0	0	0	28	PDATA;5	0	0	2				0		0	SETUP
WIEBUCH	1	3	9	0	12550	0	Arial	9	0	0	0	9	PDATA;6	0	0	0	#,##0			0		0	SETUP
WIEBUCH	1	4	1	0	2100	0	Arial	8	0	-1	0	6	PDATA;7	0	0	0	0			0		0	SETUP
WIEBUCH	1	4	2	0	2800	0	Arial	8	0	-1	0	20	PDATA;8	0	0	2				0		0	SETUP
WIEBUCH	1	4	3	0	5350	0	Arial	8	0	-1	0	10	PDATA;12	0	0	2				0		0	SETUP
WIEBUCH	1	4	4	0	6450	0	Arial	8	0	-1	0	60	PDATA;13	0	0	2				0		0	SETUP
WIESOR	1	0	1	0	0	0	Arial	12	-1	0	0	0	REPORTNAME;	0	0	1				0		0	SETUP
WIESOR	1	0	2	0	0	300	Arial	9	0	0	0	0	TEXTS;	0	0	1		Muster Wiegebetrieb GmbH, Musterstadt		0		0	SETUP
WIESOR	1	0	3	0	12000	300	Arial	9	0	0	0	0	SEITE;	0	0	1	0	4760		0		0	SETUP
WIESOR	1	0	4	0	13500	300	Arial	9	0	0	0	0	PDATUM;	0	0	1				0		0	SETUP
WIESOR	1	0	5	0	0	420	Arial	1	0	0	0	0	LINE;	15984	0	0				0		0	SETUP
WIESOR	1	2	1	0	0	350	Arial	9	-1	0	0	0	TEXT;	0	0	0		1786		0		0	SETUP
WIESOR	1	2	2	0	1200	350	Arial	9	-1	0	0	0	TEXT;	0	0	0		5520		0		0	SETUP
WIESOR	1	2	3	0	2100	350	Arial	9	-1	0	0	0	TEXT;	0	0	0		1297		0		0	SETUP
WIESOR	1	2	4	0	3550	350	Arial	9	-1	0	0	0	TEXT;	0	0	0		5521		0		0	SETUP
WIESOR	1	2	5	0	4350	350	Arial	9	-1	0	0	0	TEXT;	0	0	0		1790		0		0	SETUP
WIESOR	1	2	6	0	7100	350	Arial	9	-1	0	0	0	TEXT;	0	0	0		1789		0		0	SETUP
WIESOR	1	2	7	0	10000	350	Arial	9	-1	0	0	0	TEXT;	0	0	0		5524		0		0	SETUP
WIESOR	1	2	8	0	10900	350	Arial	9	-1	0	0	0	TEXT;	0	0	0		5525		0		0	SETUP
WIESOR	1	2	9	0	11800	350	Arial	9	-1	0	0	0	TEXT;	0	0	0		1777		0		0	SETUP
WIESOR	1	2	10	0	12800	350	Arial	9	-1	0	0	0	TEXT;	0	0	0		1778		0		0	SETUP
WIESOR	1	2	99	0	0	450	Arial	1	0	0	0	0	LINE;	15984	0	0				0		0	SETUP
WIESOR	1	3	1	0	0	0	Arial	9	0	0	0	0	PDATA;0	0	0	1				0		0	SETUP
WIESOR	1	3	2	0	1200	0	Arial	9	0	0	0	0	PDATA;1	0	0	1				0		0	SETUP
WIESOR	1	3	3	0	2100	0	Arial	9	0	0	0	12	PDATA;4	0	0	2				0		0	SETUP
WIESOR	1	3	4	0	3550	0	Arial	9	0	0	0	6	PDATA;2	0	0	0	0			0		0	SETUP
WIESOR	1	3	5	0	4350	0	Arial	9	0	0	0	24	PDATA;3	0	0	2				0		0	SETUP
WIESOR	1	3	6	0	7100	0	Arial	9	0	0	0	6	PDATA;5	0	0	0	0			0		0	SETUP
WIESOR	1	3	7	0	7900	0	Arial	9	0	0	0	18	PDATA;6	0	0	2				0		0	SETUP
WIESOR	1	3	8	0	10000	0	Arial	9	0	0	0	7	PDATA;7	0	0	0	#,##0			0		0	SETUP
WIESOR	1	3	9	0	10900	0	Arial	9	0	0	0	7	PDATA;9	0	0	0	#,##0			0		0	SETUP
WIESOR	1	3	10	0	11800	0	Arial	9	0	0	0	8	PDATA;11	0	0	0	#,##0			0		0	SETUP
WIESOR	1	3	11	0	12800	0	Arial	9	0	0	0	8	PDATA;12	0	0	0	#,##0			0		0	SETUP
WIESOR	1	4	1	0	2100	0	Arial	8	0	-1	0	0	TEXT;	0	0	0		3059		0		0	SETUP
WIESOR	1	4	2	0	4350	0	Arial	8	0	-1	0	10	PDATA;14	0	0	2				0		0	SETUP
WIESOR	1	4	3	0	5450	0	Arial	8	0	-1	0	60	PDATA;15	0	0	2				0		0	SETUP
WIESOR	1	7	1	0	11800	-230	Arial	1	0	0	0	0	LINE;	14550	0	0				0		0	SETUP
WIESOR	1	7	2	0	2100	0	Arial	9	-1	0	0	0	TEXT;	0	0	0		5526		0		0	SETUP
WIESOR	1	7	3	0	3550	0	Arial	9	-1	0	0	0	SORTE;	0	0	1				0		0	SETUP
WIESOR	1	7	4	0	4350	0	Arial	9	-1	0	0	0	SORTENNAME;	0	0	1				0		0	SETUP
WIESOR	1	7	5	0	11800	0	Arial	9	-1	0	0	8	GWE;	0	0	0	#,##0			0		0	SETUP
WIESOR	1	7	6	0	12800	0	Arial	9	-1	0	0	8	GWA;	0	0	0	#,##0			0		0	SETUP)";

// One form's field rows as text, ordered by section and position.
QString formRows(db::Database& db, const QString& type)
{
    // A query that fails gives an empty text, the same as a form without rows, because the loop
    // below ends at once on a null recordset.
    db::Error e;
    // All columns are taken, so a change to one value, such as a moved X, makes the text differ.
    // The sorting keeps the order in which rows were inserted out of the comparison.
    auto rs = db.openRecordset(QStringLiteral("select * from reportfelder where type = ? order by sektion, Sort"),
                               {type}, db::RecordsetType::Snapshot, &e);
    QStringList rows;
    for (; rs && !rs->eof(); rs->moveNext()) {
        QStringList values;
        for (int i = 0; i < rs->fieldCount(); ++i)
            values << rs->value(i).toString();
        rows << values.join(u'\t');
    }
    return rows.join(u'\n');
}

// Puts the earlier version's journal, material and customer report fields in place of this version's.
void writeEarlierForms(db::Database& sys)
{
    QString text = QString::fromUtf8(EarlierForms);
    // Split before the loop appends to text: the loop walks this list, so the lines added for
    // WIEKUN are not visited themselves. The first line holds the column names and is skipped by
    // mid(1).
    const QStringList lines = text.split(u'\n');
    for (const QString& line : lines.mid(1)) {
        // The tab in the prefix ties the match to the whole type. mid(6) cuts the six letters of
        // WIESOR and keeps that tab, so "WIESOR, tab, 1, tab, 0" becomes "WIEKUN, tab, 1, tab, 0"
        // with the other columns untouched.
        if (line.startsWith(QLatin1String("WIESOR\t")))
            text += u'\n' + QStringLiteral("WIEKUN") + line.mid(6);
    }
    SeedTable seed;
    QVERIFY(!parseSeed(QStringLiteral("reportfelder"), text.toUtf8(), &seed));
    // This version's rows have to go first, or the forms would hold the fields of both versions
    // side by side.
    QVERIFY(!sys.execute(QStringLiteral("delete from reportfelder where type in ('WIEBUCH', 'WIESOR', 'WIEKUN')")));
    QStringList names, marks;
    // Names and placeholders are built in step from the header line, so the values of a parsed row
    // bind in column order. The brackets let a column carry a name that is also an SQL word.
    for (const QString& c : std::as_const(seed.columns)) {
        names << u'[' + c + u']';
        marks << QStringLiteral("?");
    }
    const QString insert =
        QStringLiteral("insert into reportfelder (%1) values (%2)").arg(names.join(u','), marks.join(u','));
    for (const QVariantList& row : std::as_const(seed.rows))
        QVERIFY(!sys.execute(insert, row));
}

} // namespace

void TestUpgradeSeeds::missingFormsAreAdded()
{
    // Declared first and so destroyed last: the folder is removed after the other locals are gone.
    QTemporaryDir dir;
    Installation::Result made;
    QVERIFY(!Installation::createDatabases(dir.path(), &made));
    db::Error e;
    auto sys = db::Database::open(dir.filePath(dbFileName(DbRole::System)), QString(), &e);
    QVERIFY(sys);
    // Counted while the file is still complete; the restored form and layout are measured against
    // these two numbers.
    const qint64 fields = count(*sys, QStringLiteral("select count(*) from reportfelder where type = 'WIESOR'"));
    const qint64 cells = count(*sys, QStringLiteral("select count(*) from wcells where name = 'REGISE'"));
    // Without rows to begin with, the comparisons at the end would prove nothing about what was
    // added.
    QVERIFY(fields > 0 && cells > 0);
    // as a file of an older version: without the material report and the
    // register layout; the journal's form changed by the user
    QVERIFY(!sys->execute(QStringLiteral("delete from reports where Typ = 'WIESOR'")));
    QVERIFY(!sys->execute(QStringLiteral("delete from reportfelder where type = 'WIESOR'")));
    QVERIFY(!sys->execute(QStringLiteral("delete from wsheets where name = 'REGISE'")));
    QVERIFY(!sys->execute(QStringLiteral("delete from wcells where name = 'REGISE'")));
    // The journal stands for a form the user has worked on: its heading row is still there under
    // another name, so it must not be taken for a missing form.
    QVERIFY(!sys->execute(QStringLiteral("update reports set Name = 'Mein Wiegebuch' where Typ = 'WIEBUCH'")));
    QVERIFY(!sys->execute(QStringLiteral("delete from reportfelder where type = 'WIEBUCH' and sektion = 5")));
    // Counted after the deletion, so the check at the end fails if the upgrade puts fields back
    // into a form that is already present.
    const qint64 journalFields = count(*sys, QStringLiteral("select count(*) from reportfelder where type = 'WIEBUCH'"));

    const QList<UpgradeAddition> added = addMissingSeedRows(*sys, QStringLiteral("DB1"));
    // One addition stands for a whole form or layout, not for a table or a row: the four deletions
    // in reports, reportfelder, wsheets and wcells come back as two entries.
    QCOMPARE(added.size(), 2);
    for (const UpgradeAddition& a : added)
        QVERIFY2(a.error.ok(), qPrintable(a.error.description));
    QCOMPARE(count(*sys, QStringLiteral("select count(*) from reports where Typ = 'WIESOR' and Nr = 1")), 1);
    QCOMPARE(count(*sys, QStringLiteral("select count(*) from reportfelder where type = 'WIESOR'")), fields);
    QCOMPARE(count(*sys, QStringLiteral("select count(*) from wcells where name = 'REGISE'")), cells);
    QCOMPARE(count(*sys, QStringLiteral("select count(*) from reports where Name = 'Mein Wiegebuch'")), 1);
    QCOMPARE(count(*sys, QStringLiteral("select count(*) from reportfelder where type = 'WIEBUCH'")), journalFields);

    // A repeated call must find nothing, or every start would add the rows again.
    QVERIFY(addMissingSeedRows(*sys, QStringLiteral("DB1")).isEmpty());
}

void TestUpgradeSeeds::earlierWordsBecomeTextNumbers_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    // The list alternates key and word, parted by semicolons. The comma in the seventh entry
    // belongs to its word.
    const QString earlier = QStringLiteral(
        "1;Kunde;2;Spediteur;3;Kunde und Spediteur;4;Auftraggeber;5;Kunde und Auftraggeber;6;Spediteur und "
        "Auftraggeber;7;Kunde, Spediteur und Auftraggeber");
    // Keys stay and words give way to text numbers: "1;Kunde" becomes "1;3260" and "3;Kunde und
    // Spediteur" becomes "3;5740".
    const QString now = QStringLiteral("1;3260;2;1779;3;5740;4;3255;5;5741;6;5742;7;5743");
    QTest::newRow("as the earlier version wrote it") << earlier << now;
    // The first pair is the same as in the earlier list, yet the value must stay: one matching
    // entry does not make a list the earlier version's own.
    QTest::newRow("changed by the user") << QStringLiteral("1;Kunde;2;Lieferant") << QStringLiteral("1;Kunde;2;Lieferant");
    QTest::newRow("already numbers") << now << now;
}

// The customer's role list of an earlier version was German words: a Dutch
// workstation showed "1  Kunde".
void TestUpgradeSeeds::earlierWordsBecomeTextNumbers()
{
    QFETCH(QString, stored);
    QTemporaryDir dir;
    Installation::Result made;
    QVERIFY(!Installation::createDatabases(dir.path(), &made));
    db::Error e;
    auto sys = db::Database::open(dir.filePath(dbFileName(DbRole::System)), QString(), &e);
    QVERIFY(sys);
    const QString role = QStringLiteral("from field where [table] = 'KUN' and LinkItem = 'VART'");
    QVERIFY(!sys->execute(QStringLiteral("update field set Flag = ? where [table] = 'KUN' and LinkItem = 'VART'"),
                          {stored}));

    // True for the first data row alone, whose sixth and seventh entries contain these words. A
    // new data row that is to be replaced must contain them too, and one that is to stay must not.
    const bool replaced = stored.contains(QStringLiteral("Spediteur und"));
    // The question has to give the same answer as the work: a no for the earlier list would leave
    // the German words in place, a yes for the user's list would announce work that is never done.
    QCOMPARE(seedRowsMissing(*sys), replaced);
    const QList<UpgradeAddition> added = addMissingSeedRows(*sys, QStringLiteral("DB1"));
    QCOMPARE(added.size(), replaced ? 1 : 0);
    for (const UpgradeAddition& a : added)
        QVERIFY2(a.error.ok(), qPrintable(a.error.description));
    auto rs = sys->openRecordset(QStringLiteral("select Flag ") + role, db::RecordsetType::Snapshot, &e);
    QVERIFY(rs && !rs->eof());
    // QTEST takes the expected value from the column of that name in the current data row.
    QTEST(rs->value(0).toString(), "expected");
    // Holds for the user's own list as well: a value that is kept must not count as missing.
    QVERIFY(!seedRowsMissing(*sys));
}

void TestUpgradeSeeds::earlierFormsTakeThisVersionsLayout_data()
{
    QTest::addColumn<QString>("userChange"); // applied to the earlier forms, empty: none
    QTest::addColumn<QStringList>("replaced");
    // The order matters, since the test compares this list with the additions in the order they
    // were reported.
    const QStringList all{QStringLiteral("WIEBUCH"), QStringLiteral("WIESOR"), QStringLiteral("WIEKUN")};
    QTest::newRow("as the earlier version wrote them") << QString() << all;
    // Moves one field from X 5350 to 5400. That single value is enough to keep the whole journal
    // form, while the other two are still replaced.
    QTest::newRow("journal column moved by the user")
        << QStringLiteral("update reportfelder set X = 5400 where type = 'WIEBUCH' and sektion = 3 and Sort = 6")
        << QStringList{QStringLiteral("WIESOR"), QStringLiteral("WIEKUN")};
    // Changes one heading from text 5520 to 1297. The customer report has the same earlier fields
    // but is judged on its own, so it is replaced although the material report is kept.
    QTest::newRow("material report heading changed by the user")
        << QStringLiteral("update reportfelder set Text = '1297' where type = 'WIESOR' and sektion = 2 and Sort = 2")
        << QStringList{QStringLiteral("WIEBUCH"), QStringLiteral("WIEKUN")};
}

// The earlier layouts cut long names and run headings together; an
// installation that still has them as they came gets this version's.
void TestUpgradeSeeds::earlierFormsTakeThisVersionsLayout()
{
    QFETCH(QString, userChange);
    QFETCH(QStringList, replaced);
    QTemporaryDir dir;
    Installation::Result made;
    QVERIFY(!Installation::createDatabases(dir.path(), &made));
    db::Error e;
    auto sys = db::Database::open(dir.filePath(dbFileName(DbRole::System)), QString(), &e);
    QVERIFY(sys);
    // The rows of the new file are this version's layout and serve as the expected result for each
    // replaced form.
    QMap<QString, QString> current;
    for (const QString& type : {QStringLiteral("WIEBUCH"), QStringLiteral("WIESOR"), QStringLiteral("WIEKUN")})
        current[type] = formRows(*sys, type);
    // The starting point has nothing missing, so the yes further down can only come from the
    // earlier forms written next.
    QVERIFY(!seedRowsMissing(*sys));
    writeEarlierForms(*sys);
    if (!userChange.isEmpty())
        QVERIFY(!sys->execute(userChange));
    QMap<QString, QString> before;
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        // Read after the user's change, so that a kept form is compared with the change included.
        before[it.key()] = formRows(*sys, it.key());
        // If the earlier rows equalled this version's, the last comparison would pass without
        // anything having been replaced.
        QVERIFY(before[it.key()] != it.value());
    }

    QVERIFY(seedRowsMissing(*sys));
    const QList<UpgradeAddition> added = addMissingSeedRows(*sys, QStringLiteral("DB1"));
    QStringList done;
    for (const UpgradeAddition& a : added) {
        QVERIFY2(a.error.ok(), qPrintable(a.error.description));
        // The index text of such an addition begins with the form's type, which ends at the first
        // semicolon.
        done << a.index.section(u';', 0, 0);
    }
    QCOMPARE(done, replaced);
    // Replaced forms must match the new file in every column, and the others must be exactly as
    // they were before the call.
    for (auto it = current.cbegin(); it != current.cend(); ++it)
        QCOMPARE(formRows(*sys, it.key()), replaced.contains(it.key()) ? it.value() : before[it.key()]);
    // A form kept for the user's sake still differs from this version's layout but must not be
    // reported, or the program would find work at every start.
    QVERIFY(!seedRowsMissing(*sys));
    QVERIFY(addMissingSeedRows(*sys, QStringLiteral("DB1")).isEmpty());
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestUpgradeSeeds)
#include "tst_upgrade_seeds.moc"
