// The evaluation loaders on real database files of a new installation: which
// weighings, transfers, cards and register positions reach the temporary
// tables, in which order and columns, and the selection presets and titles.
#include "Database.h"
#include "DatabaseFiles.h"
#include "Evaluation.h"
#include "EvaluationLoaders.h"
#include "Installation.h"
#include "Platform.h"
#include "Texts.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace pondra;

namespace {

// One row of WIE as a test wants it, with defaults for whatever the test does not care about. Both
// weights are entered and the net weight is not, because addWeighing derives it. An invalid
// w2datum stands for a weighing whose second weight is still to come. Fields without a constructor
// argument (sorteid, sorte, name1) are set afterwards on a named object.
struct Weighing
{
    Weighing(qint32 nr_, const QDate& date, qint32 w1_, qint32 w2_, qint32 kunnr_ = 100002, qint32 anr_ = 0,
             const QString& client_ = {}, qint32 storniert_ = 0)
        : nr(nr_), w2datum(date), w1(w1_), w2(w2_), kunnr(kunnr_), anr(anr_), client(client_),
          storniert(storniert_)
    {
    }
    qint32 nr;
    QDate w2datum;
    qint32 w1;
    qint32 w2;
    qint32 kunnr;
    qint32 anr;
    QString client;
    qint32 storniert;
    qint32 sorteid = 1;
    QString sorte = QStringLiteral("Sand");
    QString name1 = QStringLiteral("Meyer Bau GmbH");
};

// Reads a whole query into memory, one list per row with the values in select order, so that
// results can be compared with QCOMPARE. A recordset that cannot be opened gives an empty list, so
// a misspelt table name looks the same as a table without rows; keep that in mind where a test
// expects nothing.
QList<QVariantList> rows(db::Database& database, const QString& sql)
{
    QList<QVariantList> out;
    auto rs = database.openRecordset(sql, db::RecordsetType::Snapshot);
    for (; rs && !rs->eof(); rs->moveNext()) {
        QVariantList row;
        for (int i = 0; i < rs->fieldCount(); ++i)
            row.append(rs->value(i));
        out.append(row);
    }
    return out;
}

// Takes the first column of each row and ignores the rest. The order is that of the query, which
// is why the tests add "order by rowid" to see the sequence in which a loader wrote its rows. A
// null or non-numeric value arrives as 0.
QList<qint64> numbers(db::Database& database, const QString& sql)
{
    QList<qint64> out;
    for (const QVariantList& row : rows(database, sql))
        out.append(row.value(0).toLongLong());
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, except init and cleanup, which it calls around every
// test and every data row, and the _data slots, which supply those rows. The helpers are therefore
// private without being slots. Each data row starts on newly created databases, so no test depends
// on the order of the others.
class TestEvaluationLoaders : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void journalOfAMonth();
    void journalSelection_data();
    void journalSelection();
    void journalTakesTheClientsFirstLine();
    void netWeightSplitByDirection();
    void byMaterialAndByCustomer_data();
    void byMaterialAndByCustomer();
    void transfersByProcessedMark_data();
    void transfersByProcessedMark();
    void cardList();
    void wasteRegister();
    void amountEvaluationsNeedTheirTables();
    void temporaryDatabaseIsFreshForEveryRun();
    void progressCountsRowsPlusThree();
    void sourceRowsAreReadAsTheyAreCopied_data();
    void sourceRowsAreReadAsTheyAreCopied();
    void journalStoresWhatTheLayerStores();
    void presets_data();
    void presets();
    void titles();

private:
    void addWeighing(const Weighing& w);
    // The purpose defaults to printing and the progress to an empty function, so most tests also
    // exercise a run in which nobody listens to the progress.
    EvaluationResult run(const QString& request, const QDate& from, const QDate& to, const QString& choice,
                         const QString& number, EvaluationPurpose purpose = EvaluationPurpose::Print,
                         const EvaluationProgress& progress = {});
    // The connection is asked for at each call instead of being kept in a member, because a run
    // renews the temporary database and a reference taken before it must not be used afterwards.
    // The pointer is dereferenced unchecked, so the paths have to be set by init first.
    db::Database& documents() { return *m_files->connection(DbRole::Documents); }
    db::Database& master() { return *m_files->connection(DbRole::MasterData); }
    db::Database& temporary() { return *m_files->connection(DbRole::Temporary); }

    // Declared before m_files, so that even without cleanup the destructor releases the database
    // files before the directory that holds them is removed.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DatabaseFiles> m_files;
};

// Builds a complete installation in a directory of its own. The creating functions report success
// through an empty description, and comparing that text instead of a flag puts the reason into the
// test log when something fails.
void TestEvaluationLoaders::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    Installation::Result created;
    QCOMPARE(Installation::createDatabases(m_dir->path(), &created).description, QString());
    QCOMPARE(Installation::createTemporaryTemplate(m_dir->path(), &created).description, QString());
    m_files = std::make_unique<DatabaseFiles>();
    for (DbRole role : {DbRole::MasterData, DbRole::System, DbRole::Documents})
        m_files->setPath(role, QDir(m_dir->path()).filePath(dbFileName(role)));
    // The working copy gets a workstation folder below the directory, apart from the template of
    // the same role, which lies in the directory itself. Pointing both to one file would let a run
    // overwrite what it starts from.
    m_files->setPath(DbRole::Temporary,
                     QDir(m_dir->path()).filePath(QStringLiteral("WS/TESTPC/PondraTemp.db")));
}

// The order matters: QTemporaryDir deletes its contents when destroyed, and on Windows a database
// file that is still open cannot be deleted.
void TestEvaluationLoaders::cleanup()
{
    m_files.reset();
    m_dir.reset();
}

// Writes a weighing the way the loaders expect to find it, with net weight, direction and waste
// number derived from the few values given. With 30000 and 12000 the net weight is 18000 and the
// direction "Eingang"; with the two swapped the net weight stays 18000 and the direction becomes
// "Ausgang". Equal weights give a net weight of 0 and count as "Ausgang".
void TestEvaluationLoaders::addWeighing(const Weighing& w)
{
    const QString sql =
        QStringLiteral("insert into WIE (Nr, KunNr, Name1, KENNZEICHEN, sorteid, Sorte, anr, auftraggeber, "
                       "Gewicht, w1datum, "
                       "w1wert, w1hand, w2datum, w2wert, w2hand, wart, storniert, absnr, absbez) "
                       "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'G', ?, ?, 'G', ?, ?, ?, ?)");
    // Without a second date the weighing is open: net weight 0, a fixed first date in January and
    // a null second date. The null keeps its QDate type, so it is bound as a missing date and not
    // as some text.
    const bool complete = w.w2datum.isValid();
    const int net = complete ? qAbs(w.w1 - w.w2) : 0;
    // The order has to follow the column list of the statement, where w1hand and w2hand are
    // literals and take no parameter. The plate comes from the last three digits, so 8000001 gets
    // "OS-AB 1". Material 3 alone carries a waste number and its name, which
    // byMaterialAndByCustomer relies on.
    const QVariantList params{w.nr,
                              w.kunnr,
                              w.name1,
                              QStringLiteral("OS-AB %1").arg(w.nr % 1000),
                              w.sorteid,
                              w.sorte,
                              w.anr,
                              w.client,
                              net,
                              complete ? w.w2datum : QDate(2026, 1, 2),
                              w.w1,
                              complete ? QVariant(w.w2datum) : QVariant(QMetaType(QMetaType::QDate)),
                              w.w2,
                              w.w1 > w.w2 ? QStringLiteral("Eingang") : QStringLiteral("Ausgang"),
                              w.storniert,
                              w.sorteid == 3 ? QStringLiteral("170504") : QString(),
                              w.sorteid == 3 ? QStringLiteral("Boden und Steine") : QString()};
    // An Error tests true when the statement failed. That is why the tests below write
    // QVERIFY(!...execute(...)) to demand success.
    const db::Error e = documents().execute(sql, params);
    QVERIFY2(!e, qPrintable(e.description));
}

EvaluationResult TestEvaluationLoaders::run(const QString& request, const QDate& from, const QDate& to,
                                            const QString& choice, const QString& number,
                                            EvaluationPurpose purpose, const EvaluationProgress& progress)
{
    // defaultSelection parses the request and fills in presets, and the next four lines replace
    // period, choice and number. What remains of the presets is the parsed request, so an empty
    // choice or number really reaches the loader as empty.
    EvaluationSelection s = defaultSelection(request, from);
    s.from = from;
    s.to = to;
    s.choiceText = choice;
    s.numberText = number;
    return runEvaluation(*m_files, m_dir->path(), s, purpose, progress);
}

void TestEvaluationLoaders::journalOfAMonth()
{
    // Entered out of date order; cancelled, open and other months' weighings stay out.
    addWeighing({8000001, QDate(2026, 3, 20), 30000, 12000});
    // The second weight is the larger one here, so this is an outgoing weighing, and it lies on
    // the first day of the period. Together with 8000003 on the 31st it shows that both ends of
    // the period belong to it.
    addWeighing({8000002, QDate(2026, 3, 1), 14000, 26000});
    addWeighing({8000003, QDate(2026, 3, 31), 31000, 11000});
    addWeighing({8000004, QDate(2026, 3, 10), 30000, 12000, 100002, 0, {}, 1});
    addWeighing({8000005, QDate(2026, 2, 28), 30000, 12000});
    addWeighing({8000006, QDate(2026, 4, 1), 30000, 12000});
    addWeighing({8000007, QDate(), 30000, 0});
    addWeighing({8000008, QDate(2026, 3, 5), 25000, 10000});

    const EvaluationResult r =
        run(QStringLiteral("WIEBUCH;Wiegebuch;"), QDate(2026, 3, 1), QDate(2026, 3, 31), tx(2202), tx(2200));
    QCOMPARE(r.status, EvaluationResult::Done);
    QCOMPARE(r.rows, 4);
    // Sorting by rowid shows the order of writing: 1, 5, 20 and 31 March, although the weighings
    // were entered in another order. Sorting by number would hide a loader that does not sort by
    // date.
    QCOMPARE(numbers(temporary(), QStringLiteral("select Wiegung from WIEBUCH order by rowid")),
             (QList<qint64>{8000002, 8000008, 8000001, 8000003}));
    // Column order of a journal row.
    const QVariantList row =
        rows(temporary(), QStringLiteral("select * from WIEBUCH where Wiegung = 8000001")).value(0);
    // The columns are addressed by position because the query selects *, so a column moved in the
    // table or filled from the wrong source column shows up here. Position 6 holds the net weight,
    // 30000 - 12000 = 18000.
    QCOMPARE(row.value(0).toDate(), QDate(2026, 3, 20));
    QCOMPARE(row.value(2).toString(), QStringLiteral("OS-AB 1"));
    QCOMPARE(row.value(3).toString(), QStringLiteral("Eingang"));
    QCOMPARE(row.value(6).toInt(), 18000);
    QCOMPARE(row.value(8).toString(), QStringLiteral("Sand"));
    QCOMPARE(row.value(9).toInt(), 100002);
    QCOMPARE(row.value(10).toString(), QStringLiteral("Meyer Bau GmbH"));
    QVERIFY(r.printRequest.startsWith(QStringLiteral("WIEBUCH;")));
}

void TestEvaluationLoaders::journalSelection_data()
{
    // The choice decides which column the number is compared with: tx(2202) the client (anr),
    // tx(2203) the customer (KunNr). The text tx(2200) in place of a number takes everybody.
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("status");
    QTest::addColumn<QList<qint64>>("weighings");
    const QList<qint64> all{8000001, 8000002, 8000003};
    QTest::newRow("all customers") << tx(2202) << tx(2200) << int(EvaluationResult::Done) << all;
    // The number is what stands before the colon; the name behind it plays no part. 100007 is the
    // client of 8000002 alone, whose customer is 100003, so a mix-up of the two columns would
    // return nothing.
    QTest::newRow("client picked") << tx(2202) << "100007: Stadt Osnabrück" << int(EvaluationResult::Done)
                                   << QList<qint64>{8000002};
    QTest::newRow("customer picked") << tx(2203) << "100003: Kieswerk Nord, Bramsche"
                                     << int(EvaluationResult::Done) << QList<qint64>{8000002, 8000003};
    // A number typed by hand has no colon or name and may have a leading blank.
    QTest::newRow("customer typed") << tx(2203) << " 100002" << int(EvaluationResult::Done)
                                    << QList<qint64>{8000001};
    // Incomplete selections must end as NoSelection with an empty journal. Falling back to
    // everybody would present a full list as the answer to a selection that was not made.
    QTest::newRow("number without a choice")
        << QString() << "100002" << int(EvaluationResult::NoSelection) << QList<qint64>{};
    QTest::newRow("empty number") << tx(2203) << QString() << int(EvaluationResult::NoSelection)
                                  << QList<qint64>{};
}

void TestEvaluationLoaders::journalSelection()
{
    QFETCH(QString, choice);
    QFETCH(QString, number);
    QFETCH(int, status);
    QFETCH(QList<qint64>, weighings);
    // Clients and customers are crossed on purpose: 8000002 and 8000003 share the customer,
    // 8000001 and 8000003 share the client. Each pick in the data rows therefore has a different
    // expected list.
    addWeighing({8000001, QDate(2026, 3, 2), 30000, 12000, 100002, 100005});
    addWeighing({8000002, QDate(2026, 3, 3), 30000, 12000, 100003, 100007});
    addWeighing({8000003, QDate(2026, 3, 4), 30000, 12000, 100003, 100005});
    // WIEBUCHT is the second layout of the journal. It fills the same table WIEBUCH, which is why
    // the check below reads that one.
    const EvaluationResult r =
        run(QStringLiteral("WIEBUCHT;;"), QDate(2026, 3, 1), QDate(2026, 3, 31), choice, number);
    QCOMPARE(int(r.status), status);
    QCOMPARE(numbers(temporary(), QStringLiteral("select Wiegung from WIEBUCH order by rowid")), weighings);
}

void TestEvaluationLoaders::journalTakesTheClientsFirstLine()
{
    // The client field holds a whole address. The first weighing separates its lines with CR LF
    // and the second with LF alone, and in both cases just the part before the break may reach the
    // journal, without a trailing CR.
    Weighing w{8000001, QDate(2026, 3, 2), 30000, 12000};
    w.client = QStringLiteral(
        "Straßenbauamt Osnabrück-Land Abteilung Tiefbau\r\nAm Schölerberg 1\r\n49082 Osnabrück");
    // 46 characters, so the name still fits into the 50 that the journal keeps of a customer (see
    // journalStoresWhatTheLayerStores) and has to arrive uncut.
    w.name1 = QStringLiteral("Hoch- und Tiefbau Gebrüder Meyer GmbH & Co. KG");
    w.sorte = QStringLiteral("Recyclingmaterial 0/45 gebrochen");
    addWeighing(w);
    w = Weighing{8000002, QDate(2026, 3, 3), 30000, 12000};
    w.client = QStringLiteral("Stadt Bramsche\nRathaus");
    addWeighing(w);

    const QString sql = QStringLiteral("select auftraggeber, kunde, Sorte from WIEBUCH order by Wiegung");
    QCOMPARE(run(QStringLiteral("WIEBUCH;;"), QDate(2026, 3, 1), QDate(2026, 3, 31), tx(2202), tx(2200),
                 EvaluationPurpose::Spreadsheet)
                 .status,
             EvaluationResult::Done);
    // Kept for the comparison at the end, since the second run renews the temporary database.
    QList<QVariantList> got = rows(temporary(), sql);
    QCOMPARE(got.value(0).value(0).toString(),
             QStringLiteral("Straßenbauamt Osnabrück-Land Abteilung Tiefbau"));
    QCOMPARE(got.value(0).value(1).toString(),
             QStringLiteral("Hoch- und Tiefbau Gebrüder Meyer GmbH & Co. KG"));
    QCOMPARE(got.value(0).value(2).toString(), QStringLiteral("Recyclingmaterial 0/45 gebrochen"));
    QCOMPARE(got.value(1).value(0).toString(), QStringLiteral("Stadt Bramsche"));

    // Printing keeps the whole texts too: the layout cuts each column at its own width.
    QCOMPARE(
        run(QStringLiteral("WIEBUCH;;"), QDate(2026, 3, 1), QDate(2026, 3, 31), tx(2202), tx(2200)).status,
        EvaluationResult::Done);
    QCOMPARE(rows(temporary(), sql), got);
}

void TestEvaluationLoaders::netWeightSplitByDirection()
{
    // Two weighings with the same weights in opposite order, so that direction is the one thing
    // that tells them apart.
    addWeighing({8000001, QDate(2026, 3, 2), 30000, 12000});
    addWeighing({8000002, QDate(2026, 3, 3), 12000, 30000});
    addWeighing({8000003, QDate(2026, 3, 4), 20000, 20000}); // no net weight: left out
    // This evaluation has no choice, so it is left empty; tx(2201) stands for all materials in the
    // way tx(2200) stands for all customers.
    QCOMPARE(run(QStringLiteral("WIESOR;;"), QDate(2026, 3, 1), QDate(2026, 3, 31), {}, tx(2201)).status,
             EvaluationResult::Done);
    const QList<QVariantList> got =
        rows(temporary(),
             QStringLiteral("select Nr, w1wert, w2wert, gewichte, gewichta, wart from WIESOR order by Nr"));
    QCOMPARE(got.size(), 2);
    // The net weight of 18000 goes to gewichte for an incoming weighing and to gewichta for an
    // outgoing one, with 0 in the other column, so that each can be totalled on its own.
    QCOMPARE(got[0], (QVariantList{8000001, 30000, 12000, 18000, 0, QStringLiteral("Eingang")}));
    QCOMPARE(got[1], (QVariantList{8000002, 12000, 30000, 0, 18000, QStringLiteral("Ausgang")}));
}

void TestEvaluationLoaders::byMaterialAndByCustomer_data()
{
    // The expected lists follow from the four weighings the test adds. By material, then customer:
    // material 1 is 8000003, material 2 is 8000001, and material 3 has customer 100002 (8000004)
    // before 100003 (8000002). By customer: 100002 has 8000001 and 8000004, then come 100003 and
    // 100004.
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QList<qint64>>("weighings");
    QTest::newRow("all materials, by material and customer")
        << "WIESOR;;" << tx(2201) << QList<qint64>{8000003, 8000001, 8000004, 8000002};
    // The two weighings of material 3 come by customer and not by number, so 8000004 stands before
    // 8000002.
    QTest::newRow("one material") << "WIESOR;;"
                                  << "3: Bauschutt" << QList<qint64>{8000004, 8000002};
    QTest::newRow("all customers, by customer")
        << "WIEKUN;;" << tx(2200) << QList<qint64>{8000001, 8000004, 8000002, 8000003};
    QTest::newRow("one customer") << "WIEKUN;;"
                                  << "100002: Meyer Bau GmbH, Osnabrück" << QList<qint64>{8000001, 8000004};
    // Without a number nothing is produced (not the weighings of number 0).
    for (const char* request : {"WIESOR;;", "WIEKUN;;"}) {
        // Each of these texts turns into 0 in a plain conversion to a number, which is why the
        // result has to be NoSelection and not a search for 0. An empty expected list is also what
        // tells the test to add the weighing with number 0.
        for (const char* number : {"abc", "", "  ", "x3", "-"})
            QTest::addRow("%s no number \"%s\"", request, number)
                << QString::fromLatin1(request) << QString::fromLatin1(number) << QList<qint64>{};
    }
}

void TestEvaluationLoaders::byMaterialAndByCustomer()
{
    QFETCH(QString, request);
    QFETCH(QString, number);
    QFETCH(QList<qint64>, weighings);
    // Date and weights are the same throughout, so the order of the result can come from customer,
    // material and number alone.
    auto add = [this](qint32 nr, qint32 customer, qint32 material) {
        Weighing w{nr, QDate(2026, 3, 2), 30000, 12000, customer};
        w.sorteid = material;
        addWeighing(w);
    };
    add(8000001, 100002, 2);
    add(8000002, 100003, 3);
    add(8000003, 100004, 1);
    add(8000004, 100002, 3);
    // A customer and a material numbered 0 that "abc" would select.
    if (weighings.isEmpty())
        add(8000005, 0, 0);
    const EvaluationResult r = run(request, QDate(2026, 3, 1), QDate(2026, 3, 31), {}, number);
    // The two outcomes are tied to the expected list: a data row that expects no weighings expects
    // NoSelection too. A selection that is valid but finds nothing would need a column of its own.
    QCOMPARE(r.status, weighings.isEmpty() ? EvaluationResult::NoSelection : EvaluationResult::Done);
    if (weighings.isEmpty())
        QVERIFY(r.printRequest.isEmpty());
    // Both evaluations write to WIESOR, also the one by customer, and differ in their filter and
    // order.
    QCOMPARE(numbers(temporary(), QStringLiteral("select Nr from WIESOR order by rowid")), weighings);
    // 8000002 is of material 3, for which addWeighing stores a waste number. Both waste columns
    // have to be carried over along with the weights.
    if (weighings.contains(8000002)) {
        const QVariantList waste =
            rows(temporary(), "select absnr, absbez from WIESOR where Nr = 8000002").value(0);
        QCOMPARE(waste, (QVariantList{QStringLiteral("170504"), QStringLiteral("Boden und Steine")}));
    }
}

void TestEvaluationLoaders::transfersByProcessedMark_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<QList<qint64>>("transfers");
    // Transfer 2 comes before 1 because both are of 5 March and 8:30 lies before 10:00. Transfer 4
    // is of April and stays out of every list.
    QTest::newRow("all") << 0 << QList<qint64>{2, 1, 3};
    QTest::newRow("processed") << 1 << QList<qint64>{1};
    QTest::newRow("not processed") << 2 << QList<qint64>{2, 3};
}

void TestEvaluationLoaders::transfersByProcessedMark()
{
    QFETCH(int, choice);
    QFETCH(QList<qint64>, transfers);
    const QString sql =
        QStringLiteral("insert into TRANS (Nr, Datum, Zeit, CardID, Gewicht, Kennzeichen, KunNr, "
                       "Verarbeitet) values (?, ?, ?, '17;4711', 24000, 'OS-X 1', 100002, ?)");
    // Number, date, time and processed mark of each transfer; the other columns are the same for
    // all four. The mark is set on transfer 1 alone.
    for (const QVariantList& p : {QVariantList{1, QDate(2026, 3, 5), QTime(10, 0), 1},
                                  QVariantList{2, QDate(2026, 3, 5), QTime(8, 30), 0},
                                  QVariantList{3, QDate(2026, 3, 6), QTime(7, 0), 0},
                                  QVariantList{4, QDate(2026, 4, 1), QTime(7, 0), 0}})
        QVERIFY(!documents().execute(sql, p));
    // The choice texts are taken from the controls themselves, by position, so the test uses
    // exactly what the user would pick and does not depend on the wording of the texts. A position
    // outside the list would give an empty text.
    const EvaluationControls controls = evaluationControls(QStringLiteral("WIESELB"));
    QCOMPARE(run(QStringLiteral("WIESELB;;"), QDate(2026, 3, 1), QDate(2026, 3, 31),
                 controls.choices.value(choice), {})
                 .status,
             EvaluationResult::Done);
    QCOMPARE(numbers(temporary(), QStringLiteral("select Nr from TRANS order by rowid")), transfers);
    // Any of the rows will do here, as card number and weight are equal in all of them. The
    // semicolon belongs to the card number and must not split it.
    QCOMPARE(rows(temporary(), QStringLiteral("select CardID, Gewicht from TRANS")).value(0),
             (QVariantList{QStringLiteral("17;4711"), 24000}));
}

void TestEvaluationLoaders::cardList()
{
    // Three entries for three cases: a vehicle with a card, a vehicle whose card number is empty,
    // and an entry of the other table WKA that is marked inactive.
    QVERIFY(!master().execute(
        QStringLiteral("insert into FZG (Nr, SRC_Nr, Name, Kennzeichen, Leergewicht, CardID, "
                       "Inaktiv) values (1, 100002, 'Meyer', 'OS-M 1', 12000, '12;345', 0)")));
    QVERIFY(!master().execute(
        QStringLiteral("insert into FZG (Nr, SRC_Nr, Name, Kennzeichen, Leergewicht, CardID, "
                       "Inaktiv) values (2, 100002, 'Meyer', 'OS-M 2', 11000, '', 0)")));
    QVERIFY(!master().execute(
        QStringLiteral("insert into WKA (Nr, AdrNr, Name, Kennzeichen, Leergewicht, SortenNr, "
                       "Sorte, CardID, Inaktiv) values (7, 100003, 'Nord', 'OS-N 7', 0, 2, "
                       "'Kies', '12;999', 1)")));
    // The card list asks for neither a choice nor a number and must not answer NoSelection because
    // of that.
    QCOMPARE(run(QStringLiteral("WIEKA;;"), QDate(2026, 3, 1), QDate(2026, 3, 1), {}, {}).status,
             EvaluationResult::Done);
    const QList<QVariantList> got = rows(temporary(), QStringLiteral("select * from WIEKA order by rowid"));
    // The vehicle without a card is left out, while the inactive entry stays and carries its mark
    // in the last column. FZG comes before WKA, and the first column names the table an entry is
    // from, as the numbers of the two tables are independent. A vehicle has no material here, so 0
    // and an empty text fill those columns.
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[0], (QVariantList{"FZG", 1, 100002, "Meyer", "OS-M 1", 12000, 0, "", "12;345", 0}));
    QCOMPARE(got[1], (QVariantList{"WKA", 7, 100003, "Nord", "OS-N 7", 0, 2, "Kies", "12;999", 1}));
}

void TestEvaluationLoaders::wasteRegister()
{
    // The parameters are Nr, EA, WieNr, ABSNr and RekNr. Entries 1 and 2 differ from the wanted
    // register in nothing, entry 3 has another EA and entry 4 another RekNr, so each condition has
    // an entry that would slip in if it were dropped.
    const QString sql =
        QStringLiteral("insert into REP (Jahr, Nr, Datum, EA, WieNr, Gewicht, ABSNr, ABSBez, Lieferant, "
                       "RekNr) values (2026, ?, '2026-03-02', ?, ?, 18000, ?, 'x', 'Meyer', ?)");
    for (const QVariantList& p :
         {QVariantList{1, 1, 8000001, "170504", 4}, QVariantList{2, 1, 8000002, "170101", 4},
          QVariantList{3, 2, 8000003, "170101", 4}, QVariantList{4, 1, 8000004, "170101", 5}})
        QVERIFY(!documents().execute(sql, p));
    EvaluationSelection s =
        defaultSelection(QStringLiteral("REGISE;Register;4;1;2026;2026-03-01"), QDate(2026, 3, 1));
    // The suffix is made of the direction letter and the register number from the request: REGISE
    // with 4 gives "-E-4", and REGISA further down gives "-A-4".
    QCOMPARE(registerSuffix(s.request), QStringLiteral("-E-4"));
    QCOMPARE(runEvaluation(*m_files, m_dir->path(), s, EvaluationPurpose::Spreadsheet).status,
             EvaluationResult::Done);
    // The entry with waste number 170101 comes before the one with 170504, although it was entered
    // later.
    QCOMPARE(numbers(temporary(), QStringLiteral("select WieNr from REP order by rowid")),
             (QList<qint64>{8000002, 8000001}));
    // The same register in the other direction, with a request that ends after the register
    // number. It finds entry 3, the one with EA 2.
    s = defaultSelection(QStringLiteral("REGISA;Register;4;"), QDate(2026, 3, 1));
    QCOMPARE(registerSuffix(s.request), QStringLiteral("-A-4"));
    QCOMPARE(runEvaluation(*m_files, m_dir->path(), s, EvaluationPurpose::Spreadsheet).status,
             EvaluationResult::Done);
    QCOMPARE(numbers(temporary(), QStringLiteral("select WieNr from REP")), (QList<qint64>{8000003}));
    QVERIFY(evaluationControls(QStringLiteral("REGISA")).spreadsheetOnly);
}

void TestEvaluationLoaders::amountEvaluationsNeedTheirTables()
{
    // The documents database of a weighing installation keeps waste registers
    // in REK and REP, not invoice amounts: those evaluations are not offered.
    for (const char* key :
         {"REKKUN", "HITKUN", "HITART", "HITKUNGRP", "HITARTGRP", "KUNART", "ARTKUN", "NOSUCH", ""}) {
        // The number 5 is a valid one, so the refusal comes from the evaluation itself and not
        // from a missing selection. The empty key and NOSUCH are refused in the same way as the
        // known names.
        const EvaluationResult r =
            run(QLatin1String(key) + QStringLiteral(";x;"), QDate(2026, 1, 1), QDate(2026, 12, 31), {}, "5");
        QVERIFY2(r.status == EvaluationResult::Unavailable, key);
        QVERIFY(r.printRequest.isEmpty());
    }
    QVERIFY(!evaluationControls(QStringLiteral("NOSUCH")).known);

    // With invoice columns in REK, the customer ranking of a year runs.
    QVERIFY(!documents().execute(QStringLiteral("drop table REK")));
    QVERIFY(!documents().execute(
        QStringLiteral("create table REK (Nr integer, datum text, kunnr integer, netto real, brutto real)")));
    // Customer 100002 has two invoices in 2026 and 100003 one. The invoice of 31 December 2025 is
    // the day before the year begins, and its 999.0 would be plain to see in the sum.
    for (const QVariantList& p :
         {QVariantList{1, "2026-02-01", 100002, 100.5}, QVariantList{2, "2026-05-01", 100003, 40.0},
          QVariantList{3, "2026-06-01", 100002, 20.0}, QVariantList{4, "2025-12-31", 100003, 999.0}})
        QVERIFY(!documents().execute(
            QStringLiteral("insert into REK (Nr, datum, kunnr, netto) values (?, ?, ?, ?)"), p));
    // The selection is used as preset, without run(), because the preset period is part of what is
    // tested: asked on 1 July 2026 it covers the whole year, which the title then gives as one
    // year.
    EvaluationSelection s = defaultSelection(QStringLiteral("HITKUN;Hitliste;"), QDate(2026, 7, 1));
    const EvaluationResult r = runEvaluation(*m_files, m_dir->path(), s, EvaluationPurpose::Print);
    QCOMPARE(r.status, EvaluationResult::Done);
    QCOMPARE(r.printRequest, QStringLiteral("HITKUN;") + tx(4655) + QStringLiteral(" 2026;"));
    // wert is the sum of netto per customer: 100.5 + 20.0 = 120.5 for 100002 and 40.0 for 100003.
    // brutto is left null in the fixture.
    QCOMPARE(rows(temporary(), QStringLiteral("select kunnr, wert from KUNHIT order by kunnr")),
             (QList<QVariantList>{{100002, 120.5}, {100003, 40.0}}));
}

void TestEvaluationLoaders::temporaryDatabaseIsFreshForEveryRun()
{
    addWeighing({8000001, QDate(2026, 3, 2), 30000, 12000});
    QCOMPARE(run(QStringLiteral("WIEBUCH;;"), QDate(2026, 3, 1), QDate(2026, 3, 31), tx(2202), tx(2200)).rows,
             1);
    // A stray row in a table the journal does not write to. If the loader merely emptied its own
    // table, this row would survive the second run.
    QVERIFY(!temporary().execute(QStringLiteral("insert into WIESOR (Nr) values (1)")));
    // A second run starts from the template: the journal is not doubled, nothing else is left.
    QCOMPARE(run(QStringLiteral("WIEBUCH;;"), QDate(2026, 3, 1), QDate(2026, 3, 31), tx(2202), tx(2200)).rows,
             1);
    QCOMPARE(numbers(temporary(), QStringLiteral("select count(*) from WIEBUCH")), QList<qint64>{1});
    QCOMPARE(numbers(temporary(), QStringLiteral("select count(*) from WIESOR")), QList<qint64>{0});
}

void TestEvaluationLoaders::progressCountsRowsPlusThree()
{
    // One weighing a day from 1 to 4 March.
    for (int i = 1; i <= 4; ++i)
        addWeighing({8000000 + i, QDate(2026, 3, i), 30000, 12000});
    QList<std::pair<int, int>> steps;
    run(QStringLiteral("WIEBUCH;;"), QDate(2026, 3, 1), QDate(2026, 3, 31), tx(2202), tx(2200),
        EvaluationPurpose::Print, [&steps](int value, int maximum) {
            steps.append({value, maximum});
        });
    // The maximum is the 4 rows plus 3. The callback gets a 0 at the start, then one step per row,
    // and the closing (0, 0). The steps stop at 4 and do not reach 7.
    const QList<std::pair<int, int>> expected{{0, 7}, {1, 7}, {2, 7}, {3, 7}, {4, 7}, {0, 0}};
    QCOMPARE(steps, expected);
}

// Weighing rows the documents database hands out, and compilations of inserts into
// the journal table, seen through SQLite's own hooks.
struct StatementWatch
{
    int rowsRead = 0;
    int journalInsertsCompiled = 0;

    // For a row event SQLite passes the running statement as third argument. Its text decides
    // whether the row counts, so the journal's select must mention w2datum and contain no count(
    // to be seen here.
    static int onRow(unsigned type, void* self, void* statement, void*)
    {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        // The weighings the journal selects, not the catalogue nor a count.
        const QByteArray text = QByteArray(sql).toLower();
        if (type == SQLITE_TRACE_ROW && text.contains("w2datum") && !text.contains("count("))
            ++static_cast<StatementWatch*>(self)->rowsRead;
        return 0;
    }
    // SQLite asks the authorizer while it compiles a statement, not while it runs one. An insert
    // compiled once and executed 3000 times is therefore counted once. The answer must be
    // SQLITE_OK, as anything else would refuse or alter the statement.
    static int onCompile(void* self, int action, const char* table, const char*, const char*, const char*)
    {
        if (action == SQLITE_INSERT && QByteArray(table).compare("WIEBUCH", Qt::CaseInsensitive) == 0)
            ++static_cast<StatementWatch*>(self)->journalInsertsCompiled;
        return SQLITE_OK;
    }
};

void TestEvaluationLoaders::sourceRowsAreReadAsTheyAreCopied_data()
{
    // Each way of copying is tested with and without a progress function, since the loader must
    // keep to one compiled insert and the same reading behaviour in both cases.
    QTest::addColumn<bool>("withProgress");
    QTest::addColumn<bool>("throughLayer");
    QTest::newRow("SQLite source, progress bar") << true << false;
    QTest::newRow("SQLite source, command") << false << false;
    // A source connection inside a transaction is read through the layer, as a PostgreSQL one is.
    QTest::newRow("through the layer, progress bar") << true << true;
    QTest::newRow("through the layer, command") << false << true;
}

// Whether the temporary connection is running its insert into the journal table.
bool journalInsertRunning(sqlite3* handle)
{
    // Goes through every statement prepared on the connection. A statement is busy from its first
    // step until it has finished or been reset, so a progress call made from within the running
    // copy finds it here. The text compared is in lower case and includes the schema name and
    // quotes, so a change to how the loader spells its insert has to be repeated here.
    for (sqlite3_stmt* st = sqlite3_next_stmt(handle, nullptr); st; st = sqlite3_next_stmt(handle, st)) {
        if (sqlite3_stmt_busy(st) &&
            QByteArray(sqlite3_sql(st)).toLower().contains("insert into main.\"wiebuch\""))
            return true;
    }
    return false;
}

// A long period is copied as it is read: with both databases SQLite files the
// rows go over inside SQLite in one statement and the progress follows the
// rows written; through the layer the loader neither reads every row ahead to
// count them nor compiles the insert again for each row.
void TestEvaluationLoaders::sourceRowsAreReadAsTheyAreCopied()
{
    QFETCH(bool, withProgress);
    QFETCH(bool, throughLayer);
    constexpr int Weighings = 3000;
    // One transaction around the 3000 inserts; otherwise each would be committed to the file on
    // its own.
    QVERIFY(!documents().beginTransaction());
    // i % 28 spreads the weighings over 1 to 28 March, so all of them fall into the period.
    for (int i = 0; i < Weighings; ++i)
        addWeighing({8000001 + i, QDate(2026, 3, 1 + i % 28), 30000, 12000});
    QVERIFY(!documents().commit());
    // The test calls GetData itself and not runEvaluation, because the hooks must be on the very
    // connection that is written to. It therefore has to prepare the temporary database
    // beforehand.
    QVERIFY(!Installation::freshTemporaryDatabase(
        *m_files, QDir(m_dir->path()).filePath(dbFileName(DbRole::Temporary))));
    // An open transaction makes the loader take the way through the layer. The autocommit check
    // makes sure that SQLite itself sees the transaction, as otherwise both variants might test
    // the same way.
    if (throughLayer) {
        QVERIFY(!documents().beginTransaction());
        QVERIFY(!sqlite3_get_autocommit(documents().sqliteHandle()));
    }
    StatementWatch watch;
    sqlite3_trace_v2(documents().sqliteHandle(), SQLITE_TRACE_ROW, &StatementWatch::onRow, &watch);
    sqlite3_set_authorizer(temporary().sqliteHandle(), &StatementWatch::onCompile, &watch);
    int lead = 0;
    int lastMaximum = 0;
    QList<int> values;
    int reportedOutsideTheInsert = 0;
    EvaluationSelection s = defaultSelection(QStringLiteral("WIEBUCH;;"), QDate(2026, 3, 1));
    s.from = QDate(2026, 3, 1);
    s.to = QDate(2026, 3, 31);
    s.choiceText = tx(2202);
    s.numberText = tx(2200);
    const EvaluationSources sources{&documents(), &master(), &temporary()};
    EvaluationProgress progress;
    if (withProgress)
        progress = [&](int value, int maximum) {
            if (maximum <= 0) // (0, 0) closes the progress bar after the last row
                return;
            // The rows read so far minus the rows reported as written are the rows held in memory
            // at this moment. The largest value is kept.
            lead = std::max(lead, watch.rowsRead - value);
            lastMaximum = std::max(lastMaximum, maximum);
            if (value > 0) {
                values.append(value);
                // Asked while the callback runs, because afterwards the insert has finished and
                // the question could not be answered any more.
                if (!journalInsertRunning(temporary().sqliteHandle()))
                    ++reportedOutsideTheInsert;
            }
        };
    const EvaluationResult r = GetData(sources, s, EvaluationPurpose::Spreadsheet, progress);
    // Both hooks come off before the first check: a failing check returns at once and would leave
    // SQLite with a pointer to a watch that no longer exists. The checks below also run queries
    // that should not be counted.
    sqlite3_trace_v2(documents().sqliteHandle(), 0, nullptr, nullptr);
    sqlite3_set_authorizer(temporary().sqliteHandle(), nullptr, nullptr);
    if (throughLayer)
        QVERIFY(!documents().rollback());
    QCOMPARE(r.status, EvaluationResult::Done);
    QCOMPARE(r.rows, Weighings);
    QCOMPARE(numbers(temporary(), QStringLiteral("select count(*) from WIEBUCH")), QList<qint64>{Weighings});
    // Compiling the insert anew for each row would give 3000 here.
    QCOMPARE(watch.journalInsertsCompiled, 1);
    // The documents file is not left attached to the next run's connection.
    QCOMPARE(sqlite3_db_filename(temporary().sqliteHandle(), "pondra_source"), nullptr);
    // Inside SQLite the documents connection hands out no weighing row at all.
    QCOMPARE(watch.rowsRead, throughLayer ? Weighings : 0);
    if (withProgress) {
        // 3000 rows plus 3 make 3003, the same rule as in progressCountsRowsPlusThree.
        QCOMPARE(lastMaximum, Weighings + 3);
        // One report for each row, from 1 to 3000 and without going back. The opening report of 0
        // is not in the list, as the callback collects values above 0.
        QCOMPARE(values.size(), Weighings);
        QCOMPARE(values.first(), 1);
        QCOMPARE(values.last(), Weighings);
        QVERIFY(std::is_sorted(values.cbegin(), values.cend()));
        // At most one batch of rows is held beyond those already written.
        QVERIFY2(lead <= 1000, qPrintable(QString::number(lead)));
        // Inside SQLite each row is counted as it is written, not after the copy.
        if (!throughLayer)
            QCOMPARE(reportedOutsideTheInsert, 0);
    }
}

// Values as old installations left them reach the journal table as the
// layer stores them, whether the rows go over inside SQLite or through the layer.
void TestEvaluationLoaders::journalStoresWhatTheLayerStores()
{
    const QString longClient = QString(300, u'k');
    const QString longCustomer = QString(60, u'Ä');
    const QString manyBytes = QString(40, u'ü'); // 80 bytes but 40 characters: not cut to 50
    // The text is run by sqlite3_exec as it stands, because binding values through the layer would
    // already bring them into the layer's form. The fifth weighing is cancelled, so four rows are
    // expected in the journal.
    const QByteArray fixture =
        "insert into WIE (Nr, KunNr, Name1, KENNZEICHEN, sorteid, Sorte, anr, auftraggeber, Gewicht, "
        "w2datum, storniert, wart, absnr, absbez) values "
        "(8000001, 100002, 'Meyer', 'OS-AB 1', 1, 'Sand', 0, 'Meyer' || char(13, 10) || 'Bau', 18000, "
        "'2026-03-02 00:00:00', 0, 'Eingang', '', ''),"
        "(8000002, 100002, 'Meyer', 'OS-AB 2', 1, 'Sand', 0, 'Stadt' || char(10) || 'Rathaus', '18 t', "
        "'2026-03-03T10:15:00', 0, 'Eingang', '170504', 'Boden'),"
        "(8000003, 100002, '" +
        longCustomer.toUtf8() +
        "', 'OS-AB 3', 1, NULL, 0, NULL, 4294967297, "
        "'2026-03-04', 0, 'Ausgang', NULL, NULL),"
        "(8000004, 100002, '" +
        manyBytes.toUtf8() + "', 12345, 2, 'Kies', 1.5, '" + longClient.toUtf8() +
        "', 17000, '2026-03-05 08:00:00', 0, 'Ausgang', '', ''),"
        "(8000005, 100002, 'Meyer', 'OS-AB 5', 1, 'Sand', 0, char(10) || 'Bau', 16000, '2026-03-06', 1, "
        "'Eingang', '', '')";
    char* message = nullptr;
    QVERIFY2(sqlite3_exec(documents().sqliteHandle(), fixture.constData(), nullptr, nullptr, &message) ==
                 SQLITE_OK,
             message);

    // quote() makes the stored type visible: NULL, '' and 0 look different, as do 12345 and
    // '12345'. It also turns NULL into a text, without which a single null column would make the
    // whole joined line null. The separator must not occur in any fixture value, since the lines
    // are split at it below.
    const QString dump = QStringLiteral(
        "select quote(Datum) || '|' || quote(Wiegung) || '|' || quote(KENNZEICHEN) || '|' || quote(wart) || "
        "'|' || quote(anr) || '|' || quote(auftraggeber) || '|' || quote(Gewicht) || '|' || quote(sorteid) "
        "|| '|' || quote(Sorte) || '|' || quote(KunNr) || '|' || quote(kunde) || '|' || quote(Bemerkung) "
        "|| '|' || quote(absnr) || '|' || quote(abstext) from WIEBUCH order by rowid");
    const auto journal = [&] {
        QStringList out;
        for (const QVariantList& row : rows(temporary(), dump))
            out.append(row.value(0).toString());
        return out;
    };
    QCOMPARE(run(QStringLiteral("WIEBUCH;;"), QDate(2026, 3, 1), QDate(2026, 3, 31), tx(2202), tx(2200),
                 EvaluationPurpose::Spreadsheet)
                 .rows,
             4);
    // Has to be read before the second run, which renews the temporary database.
    const QStringList inside = journal();
    // The open transaction sends the second run through the layer, as in
    // sourceRowsAreReadAsTheyAreCopied.
    QVERIFY(!documents().beginTransaction());
    const EvaluationResult layer = run(QStringLiteral("WIEBUCH;;"), QDate(2026, 3, 1), QDate(2026, 3, 31),
                                       tx(2202), tx(2200), EvaluationPurpose::Spreadsheet);
    QVERIFY(!documents().rollback());
    QCOMPARE(layer.rows, 4);
    // Compares all fourteen columns of all four rows at once. The single checks below then fix
    // what the common result has to be, as both ways could agree on a wrong value.
    QCOMPARE(inside, journal());

    // Rows and columns count from 0 in the order of the dump: 0 is Datum, 5 auftraggeber, 6
    // Gewicht, 8 Sorte, 10 kunde and 11 Bemerkung. A position outside the line gives an empty
    // text, which equals none of the expected values.
    const auto field = [&inside](int row, int column) { return inside.value(row).split(u'|').value(column); };
    QCOMPARE(field(0, 0), QStringLiteral("'2026-03-02'")); // midnight is a plain day
    QCOMPARE(field(0, 5), QStringLiteral("'Meyer'"));
    QCOMPARE(field(0, 11), QStringLiteral("''"));
    // The time of day is kept when it is not midnight, and the T between date and time becomes a
    // blank.
    QCOMPARE(field(1, 0), QStringLiteral("'2026-03-03 10:15:00'"));
    QCOMPARE(field(1, 5), QStringLiteral("'Stadt'"));
    QCOMPARE(field(1, 6), QStringLiteral("0")); // a text in the weight reads as 0
    // 4294967297 is 2^32 + 1, of which the lower 32 bits are 1.
    QCOMPARE(field(2, 6), QStringLiteral("1")); // a long number wraps as the layer reads it
    // A missing client or material stays NULL and does not become an empty text.
    QCOMPARE(field(2, 5), QStringLiteral("NULL"));
    QCOMPARE(field(2, 8), QStringLiteral("NULL"));
    // The limit is counted in characters: 60 become 50 here, and the client of 300 below becomes
    // 255. The name of 40 two-byte characters passes whole, while a limit in bytes would have cut
    // it to 25.
    QCOMPARE(field(2, 10), QLatin1Char('\'') + longCustomer.left(50) + QLatin1Char('\''));
    // The plate was written as a number and arrives as text.
    QCOMPARE(field(3, 2), QStringLiteral("'12345'"));
    QCOMPARE(field(3, 5), QLatin1Char('\'') + longClient.left(255) + QLatin1Char('\''));
    QCOMPARE(field(3, 10), QLatin1Char('\'') + manyBytes + QLatin1Char('\''));
}

void TestEvaluationLoaders::presets_data()
{
    // The column today is the date handed to defaultSelection; passing it in keeps the expected
    // periods independent of the day the test runs.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("number");
    QTest::newRow("journal: the month")
        << "WIEBUCH" << QDate(2026, 3, 17) << QDate(2026, 3, 1) << QDate(2026, 3, 31) << tx(2202) << tx(2200);
    // The last day has to come from the calendar: February 2028 has 29 days.
    QTest::newRow("journal: a leap February")
        << "WIEBUCH" << QDate(2028, 2, 29) << QDate(2028, 2, 1) << QDate(2028, 2, 29) << tx(2202) << tx(2200);
    // Same texts as the first layout, but the period is the single day and not its month.
    QTest::newRow("journal, second layout: today") << "WIEBUCHT" << QDate(2026, 3, 17) << QDate(2026, 3, 17)
                                                   << QDate(2026, 3, 17) << tx(2202) << tx(2200);
    QTest::newRow("by material") << "WIESOR" << QDate(2026, 12, 31) << QDate(2026, 12, 31)
                                 << QDate(2026, 12, 31) << QString() << tx(2201);
    QTest::newRow("transfers") << "WIESELB" << QDate(2026, 3, 17) << QDate(2026, 3, 17) << QDate(2026, 3, 17)
                               << QStringLiteral(" 0 - ") + tx(1037) << QString();
}

void TestEvaluationLoaders::presets()
{
    QFETCH(QString, key);
    QFETCH(QDate, today);
    const EvaluationSelection s = defaultSelection(key + QStringLiteral(";Caption;"), today);
    QCOMPARE(s.key(), key);
    QCOMPARE(s.request.caption, QStringLiteral("Caption"));
    // QTEST compares with the data column of the given name, so these four need no QFETCH.
    QTEST(s.from, "from");
    QTEST(s.to, "to");
    QTEST(s.choiceText, "choice");
    QTEST(s.numberText, "number");
}

void TestEvaluationLoaders::titles()
{
    EvaluationSelection s = defaultSelection(QStringLiteral("WIEBUCH;Wiegebuch;"), QDate(2026, 3, 17));
    // The period stays the preset one for the whole test, 1 to 31 March, while the request is
    // exchanged under the same selection. Each title thus shows which parts of one and the same
    // selection its evaluation uses.
    s.numberText = QStringLiteral("100002: Meyer");
    const QString period = tx(4653) + ' ' + displayDate(QDate(2026, 3, 1)) + ' ' + tx(4654) + ' ' +
                           displayDate(QDate(2026, 3, 31));
    // The journal title names choice and number in brackets behind the period.
    QCOMPARE(evaluationTitle(s),
             period + QStringLiteral("     [ ") + tx(2202) + QStringLiteral("  100002: Meyer]"));
    // The choice is still set from the journal, yet it does not appear in the title by customer.
    s.request = EvaluationRequest::parse(QStringLiteral("WIEKUN;x;"));
    QCOMPARE(evaluationTitle(s), period + ' ' + tx(4658) + QStringLiteral(" 100002: Meyer"));
    s.request = EvaluationRequest::parse(QStringLiteral("WIESELB;x;"));
    // Choice texts begin with a blank of their own, so the three blanks in the expected title are
    // two from the title and one from the choice.
    s.choiceText = QStringLiteral(" 1 - ") + tx(1982);
    QCOMPARE(evaluationTitle(s), period + QStringLiteral("   1 - ") + tx(1982));
    s.request = EvaluationRequest::parse(QStringLiteral("WIEKA;x;"));
    // The card list has no period, so its title is empty even though the selection carries one.
    QCOMPARE(evaluationTitle(s), QString());
    s.request = EvaluationRequest::parse(QStringLiteral("ARTKUN;x;"));
    // Here the number is cut at the colon and followed by the name passed in: "100002: Meyer" and
    // "Sand" give "100002 Sand". The period comes last, and the title starts with a blank.
    QCOMPARE(evaluationTitle(s, QStringLiteral("Sand")),
             ' ' + tx(4659) + QStringLiteral(" 100002 Sand ") + period);
}

// Runs with a QCoreApplication, so no display is needed. The moc file has to be included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestEvaluationLoaders)
#include "tst_evaluation_loaders.moc"
