// A slip says where each weight comes from: a terminal weighing prints its
// alibi number as always, a hand entry "Handeingabe", a stored tare "PT" with
// the tare's date, a terminal without alibi memory says so; the footer that
// promises alibi checks prints only when the slip's weighings carry one.
#include "Database.h"
#include "DocumentPrint.h"
#include "IniFile.h"
#include "Platform.h"
#include "Texts.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace pondra;

namespace {

// Two blanks separate the placeholders, and the expected heads and tails below are written to
// match. The template drives weighingLine directly; the slips printed by the program use the text
// in their own database.
const QString StandardLine = QStringLiteral("$D  $Z  $G kg  Alibi $A  $H");

// A weighing record by column position with weighing k set.
QVariantList recordWith(int k, qint64 weight, qint64 alibi, const QString& mark, QVariantList r = {})
{
    // Only a short record is padded, so a record that already holds weighing 1 can be passed in
    // again and keeps it. The 36 columns also cover the highest index written here, 24 + 4 = 28.
    while (r.size() < 36)
        r.append(QVariant());
    // Weighing 1 fills columns 19 to 23 and weighing 2 columns 24 to 28, in the order date, time,
    // weight, alibi, mark. Any k other than 1 counts as the second weighing.
    const int base = k == 1 ? 19 : 24;
    r[base] = QDate(2026, 12, 21);
    r[base + 1] = QTime(10, 15, 30);
    r[base + 2] = weight;
    r[base + 3] = alibi;
    r[base + 4] = mark;
    return r;
}

// The -layout switch keeps text that stands side by side on one output line, which lineWith
// depends on, and the final "-" sends the text to standard output. If the tool prints nothing the
// result is empty, and the caller checks for that.
QString pdfText(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The line of the text that holds the weight, blanks run together.
QString lineWith(const QString& text, const QString& weight)
{
    for (const QString& line : text.split(u'\n')) {
        // The first matching line wins, so a searched weight must not turn up earlier on the slip.
        // The net weights of the test rows, 18000 and 18300, differ from every weight looked for.
        if (line.contains(weight + QStringLiteral(" kg")))
            return line.simplified();
    }
    // An empty result makes the endsWith checks of the callers fail, so a weight that was not
    // printed does not go unnoticed.
    return {};
}

} // namespace

// The first three tests call weighingLine and alibiFooterApplies on records built in memory. The
// last one runs the built program against a new installation and reads the PDF back, so it also
// covers the database columns, the language setting and the lookup of the tare date. Tests that
// compare translated words set the language of the shared TextLookup themselves.
class TestHonestSlips : public QObject
{
    Q_OBJECT

private slots:
    void weighingLineNamesTheOrigin_data();
    void weighingLineNamesTheOrigin();
    void alibiLabelRule_data();
    void alibiLabelRule();
    void footerNeedsAlibiOnEveryWeighing_data();
    void footerNeedsAlibiOnEveryWeighing();
    void slipsFromTheProgram_data();
    void slipsFromTheProgram();
};

void TestHonestSlips::weighingLineNamesTheOrigin_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<qint64>("alibi");
    QTest::addColumn<QDate>("tareDate");
    QTest::addColumn<QString>("tail"); // the line after "12340 kg  "
    const QDate tareDay(2026, 11, 2);
    // Language 1 expects German words and 2 Dutch ones; each case runs in both, with the language
    // added to the row name to keep the names distinct.
    for (int language : {1, 2}) {
        const QString l = language == 1 ? " (de)" : " (nl)";
        const bool de = language == 1;
        QTest::newRow(qPrintable("terminal" + l)) << language << "G" << qint64(4711) << QDate() << "Alibi 4711  G";
        // An empty mark with an alibi number still prints like a terminal weighing. The tail ends
        // in two blanks because the template's blanks before "$H" stay when the mark is empty.
        QTest::newRow(qPrintable("no mark: as before" + l)) << language << "" << qint64(4711) << QDate()
                                                            << "Alibi 4711  ";
        QTest::newRow(qPrintable("hand" + l)) << language << "H" << qint64(0) << QDate()
                                              << (de ? "Handeingabe  H" : "Handmatige invoer  H");
        QTest::newRow(qPrintable("stored tare" + l))
            << language << "S" << qint64(0) << tareDay
            << (de ? "PT vom %1  S" : "PT van %1  S"); // the date as the workstation shows it
        // Without a valid date the words "vom" and "van" go too, leaving just "PT" in both
        // languages.
        QTest::newRow(qPrintable("stored tare, date unknown" + l)) << language << "S" << qint64(0) << QDate()
                                                                   << "PT  S";
        QTest::newRow(qPrintable("no alibi memory" + l))
            << language << "W" << qint64(0) << QDate() << (de ? "ohne Alibispeicher  W" : "zonder alibigeheugen  W");
    }
}

void TestHonestSlips::weighingLineNamesTheOrigin()
{
    QFETCH(int, language);
    QFETCH(QString, mark);
    QFETCH(qint64, alibi);
    QFETCH(QDate, tareDate);
    QFETCH(QString, tail);
    // The language has to be set before the line is built, since words such as "Handeingabe"
    // depend on it.
    TextLookup::instance().setUp(language, 0);
    const QVariantList r = recordWith(2, 12340, alibi, mark);
    // The three blanks before the weight are two from the template and one of padding, because
    // "$G" widens 12340 to " 12340".
    const QString head = displayDate(QDate(2026, 12, 21)) + "  10:15:30   12340 kg  ";
    // Only the tails with a tare date contain %1. Calling arg on the others would find no place
    // marker and make Qt print a warning.
    QCOMPARE(weighingLine(StandardLine, r, 2, tareDate), head + (tareDate.isValid() ? tail.arg(displayDate(tareDate)) : tail));
    // The record has only weighing 2 filled, so asking for weighing 1 must give an empty line, not
    // the template with empty places.
    QCOMPARE(weighingLine(StandardLine, r, 1, tareDate), QString()); // no first weight
}

void TestHonestSlips::alibiLabelRule_data()
{
    QTest::addColumn<QString>("lineTemplate");
    QTest::addColumn<QString>("hand");
    QTest::addColumn<QString>("terminal");
    // For a hand entry the whole word "Alibi-Nr.:" goes together with the number. The leading
    // blank in each expected text is the padding of the weight.
    QTest::newRow("label with colon") << "$G kg Alibi-Nr.: $A $H" << " 12340 kg Handeingabe H"
                                      << " 12340 kg Alibi-Nr.: 4711 G";
    // The "/" before "$A" is no alibi label, so it stays and only the placeholder is replaced.
    QTest::newRow("no label") << "$G kg / $A" << " 12340 kg / Handeingabe" << " 12340 kg / 4711";
    // The label is recognised in capitals and without a blank before the placeholder, so "ALIBI$A"
    // as a whole becomes "Handeingabe".
    QTest::newRow("label glued") << "$G kg ALIBI$A" << " 12340 kg Handeingabe" << " 12340 kg ALIBI4711";
    // The rule applies at each "$A", not just the first.
    QTest::newRow("twice") << "Alibi $A, again Alibi $A" << "Handeingabe, again Handeingabe"
                           << "Alibi 4711, again Alibi 4711";
    // Without "$A" the origin is not spelled out anywhere; only the mark tells a hand entry from a
    // terminal weighing.
    QTest::newRow("no placeholder") << "$G kg $H" << " 12340 kg H" << " 12340 kg G";
}

// "$A" and the word before it when that word is the alibi label ("$G" pads to six).
void TestHonestSlips::alibiLabelRule()
{
    QFETCH(QString, lineTemplate);
    QFETCH(QString, hand);
    QFETCH(QString, terminal);
    TextLookup::instance().setUp(1, 0);
    QCOMPARE(weighingLine(lineTemplate, recordWith(1, 12340, 0, "H"), 1), hand);
    QCOMPARE(weighingLine(lineTemplate, recordWith(1, 12340, 4711, "G"), 1), terminal);
}

void TestHonestSlips::footerNeedsAlibiOnEveryWeighing_data()
{
    QTest::addColumn<QString>("mark1");
    QTest::addColumn<qint64>("alibi1");
    QTest::addColumn<QString>("mark2");
    QTest::addColumn<qint64>("alibi2");
    // 0 is the complete slip, 1 the imprint of the first weighing and 2 that of the second.
    QTest::addColumn<int>("pass");
    QTest::addColumn<bool>("footer");
    QTest::newRow("both terminal") << "G" << qint64(11) << "G" << qint64(12) << 0 << true;
    QTest::newRow("second by hand") << "G" << qint64(11) << "H" << qint64(0) << 0 << false;
    QTest::newRow("second stored tare") << "G" << qint64(11) << "S" << qint64(0) << 0 << false;
    QTest::newRow("no alibi memory") << "W" << qint64(0) << "W" << qint64(0) << 0 << false;
    // The mark "G" alone is not enough: an alibi number of 0 counts as no alibi.
    QTest::newRow("terminal with alibi 0") << "G" << qint64(11) << "G" << qint64(0) << 0 << false;
    QTest::newRow("second missing, complete slip") << "G" << qint64(11) << "" << qint64(0) << 0 << false;
    // An imprint of the first weighing is judged by that weighing alone, so the hand entry in the
    // second does not remove the footer. The next row shows the reverse: a second weighing with an
    // alibi does not help a first one entered by hand.
    QTest::newRow("first-weighing imprint") << "G" << qint64(11) << "H" << qint64(0) << 1 << true;
    QTest::newRow("first-weighing imprint by hand") << "H" << qint64(0) << "G" << qint64(12) << 1 << false;
    QTest::newRow("second-weighing imprint") << "G" << qint64(11) << "S" << qint64(0) << 2 << false;
    QTest::newRow("lower-case mark") << "g" << qint64(11) << "g" << qint64(12) << 0 << true;
}

void TestHonestSlips::footerNeedsAlibiOnEveryWeighing()
{
    QFETCH(QString, mark1);
    QFETCH(qint64, alibi1);
    QFETCH(QString, mark2);
    QFETCH(qint64, alibi2);
    QFETCH(int, pass);
    QFETCH(bool, footer);
    QVariantList r = recordWith(1, 30000, alibi1, mark1);
    // Passing r back in keeps the first weighing. An empty mark2 leaves columns 24 to 28 null,
    // which is how the row with the second weighing missing is made.
    r = mark2.isEmpty() ? r : recordWith(2, 12000, alibi2, mark2, r);
    QCOMPARE(alibiFooterApplies(r, pass), footer);
}

void TestHonestSlips::slipsFromTheProgram_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("German workstation") << 1;
    QTest::newRow("Dutch workstation") << 2;
}

// pondra-admin slip --pdf on a new installation with the standard form, read
// back with pdftotext.
void TestHonestSlips::slipsFromTheProgram()
{
    QFETCH(int, language);
    QVERIFY2(!QStandardPaths::findExecutable("pdftotext").isEmpty(), "pdftotext (poppler-utils) is not installed");
    // PONDRA_BUILD_DIR must name the build folder, as the test starts the built program from
    // there.
    const QString admin = qEnvironmentVariable("PONDRA_BUILD_DIR") + "/src/apps/pondra-admin";
    QTemporaryDir home;
    const QString dbDir = home.filePath("db");
    auto run = [&](const QStringList& args, QString* out) {
        QProcess p;
        // Error output is merged into the normal output, so the failure messages below can show
        // what the program reported.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(admin, args);
        p.waitForFinished(60000);
        *out = QString::fromUtf8(p.readAll());
        return p.exitCode();
    };
    QString out;
    QCOMPARE(run({"init", dbDir, "--workstation", "--home", home.path(), "--computer", "PC1"}, &out), 0);
    // The path of the workstation file is taken from the output of init. If the line is absent the
    // capture is empty, and the check that the file exists then fails with the full output.
    static const QRegularExpression iniLine(QStringLiteral("workstation file (\\S+)"));
    const QString ini = iniLine.match(out).captured(1);
    QVERIFY2(QFileInfo::exists(ini), qPrintable(out));
    // Each slip is printed by a separate process that knows nothing of this test's TextLookup, so
    // the language has to be in the workstation file before the first slip run.
    QVERIFY(IniFile(ini).setValue("General", "Language", QString::number(language)));

    db::Error e;
    auto master = db::Database::open(dbDir + "/PondraSta.db", {}, &e);
    QVERIFY2(master, qPrintable(e.description));
    // The plate matches that of slip 8000003. The weighing row itself stores no tare date, so the
    // 2 November expected on that slip has to come from this vehicle.
    QVERIFY(master->execute("insert into FZG (Nr, SRC_Nr, Name, Kennzeichen, Leergewicht, CardID, Inaktiv, Version, "
                            "TaraDatum) values (1, 100001, 'Barverkauf', 'BN-PT 7', 12000, '', 0, 1, '2026-11-02')")
                .ok());
    // The connection is closed before the program opens the same database in its own process.
    master.reset();
    auto docs = db::Database::open(dbDir + "/PondraBel.db", {}, &e);
    QVERIFY2(docs, qPrintable(e.description));
    // Number, first weight, alibi, mark; second weight, alibi, mark.
    struct Row
    {
        int nr;
        int w1, a1;
        const char* h1;
        int w2, a2;
        const char* h2;
        const char* plate;
    };
    // One slip for each origin. 8000002 and 8000003 mix a terminal weighing with another origin,
    // to show that a single weighing without an alibi is enough to drop the footer.
    const Row rows[] = {
        {8000001, 30100, 4711, "G", 12100, 4712, "G", "BN-G 1"},
        {8000002, 30200, 0, "H", 12200, 4713, "G", "BN-H 2"},
        {8000003, 30300, 4714, "G", 12000, 0, "S", "BN-PT 7"},
        {8000004, 30400, 0, "W", 12400, 0, "W", "BN-W 4"},
    };
    for (const Row& r : rows) {
        // Gewicht receives the net weight, for the first row 30100 - 12100 = 18000. The values are
        // bound by position, so their order must follow the column list.
        QVERIFY(docs->execute("insert into WIE (Nr, KunNr, Name1, str, Land, Plz, Ort, KENNZEICHEN, Sorte, Gewicht, "
                              "w1datum, w1zeit, w1wert, w1alibi, w1hand, w2datum, w2zeit, w2wert, w2alibi, w2hand) "
                              "values (?, 100001, 'Bau AG', 'Hauptstr. 1', 'D', '12345', 'Musterstadt', ?, 'Kies', ?, "
                              "'2026-12-21', '10:15:30', ?, ?, ?, '2026-12-21', '10:45:00', ?, ?, ?)",
                              {r.nr, r.plate, r.w1 - r.w2, r.w1, r.a1, r.h1, r.w2, r.a2, r.h2})
                    .ok());
    }
    docs.reset();

    QHash<int, QString> slips;
    for (const Row& r : rows) {
        const QString pdf = home.filePath(QStringLiteral("%1.pdf").arg(r.nr));
        QCOMPARE(run({"slip", QString::number(r.nr), "--pdf", pdf, "--home", home.path(), "--computer", "PC1"}, &out),
                 0);
        slips[r.nr] = pdfText(pdf);
        QVERIFY2(!slips[r.nr].isEmpty(), qPrintable(out));
    }
    const bool de = language == 1;
    // The footer text is stored in the database and not translated, so the same German words are
    // looked for on the Dutch workstation too.
    const QString footer = QStringLiteral("geeichten Fahrzeugwaage"); // standard text 7 of the seed

    // Terminal weighings: as every slip printed them so far, with the footer.
    QVERIFY2(lineWith(slips[8000001], "30100").endsWith("30100 kg Alibi 4711 G"), qPrintable(slips[8000001]));
    QVERIFY(lineWith(slips[8000001], "12100").endsWith("12100 kg Alibi 4712 G"));
    QVERIFY(slips[8000001].contains(footer));

    // Hand entry: never "Alibi 0", and no promise of alibi checks.
    const QString hand = lineWith(slips[8000002], "30200");
    QVERIFY2(hand.endsWith(de ? "30200 kg Handeingabe H" : "30200 kg Handmatige invoer H"), qPrintable(hand));
    // The terminal weighing on the same slip keeps its alibi number even though the footer is
    // gone.
    QVERIFY(lineWith(slips[8000002], "12200").endsWith("12200 kg Alibi 4713 G"));
    QVERIFY(!slips[8000002].contains("Alibi 0"));
    QVERIFY(!slips[8000002].contains(footer));

    // Stored tare: "PT" and the day the vehicle's tare was set.
    const QString tare = lineWith(slips[8000003], "12000");
    // "\\D" accepts any separator in the date, and both languages match here; the check for "PT
    // vom" or "PT van" below ties the word to the language.
    static const QRegularExpression tareDay(QStringLiteral("12000 kg PT (vom|van) 02\\D11\\D2026 S$"));
    QVERIFY2(tareDay.match(tare).hasMatch(), qPrintable(tare));
    QVERIFY(tare.contains(de ? "PT vom" : "PT van"));
    QVERIFY(!slips[8000003].contains(footer));

    // A terminal without alibi memory says so.
    const QString noMemory = lineWith(slips[8000004], "30400");
    QVERIFY2(noMemory.endsWith(de ? "30400 kg ohne Alibispeicher W" : "30400 kg zonder alibigeheugen W"),
             qPrintable(noMemory));
    QVERIFY(!slips[8000004].contains("Alibi 0"));
    QVERIFY(!slips[8000004].contains(footer));
}

QTEST_MAIN(TestHonestSlips)
#include "tst_honestslips.moc"
