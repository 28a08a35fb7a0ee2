// Numbers and dates follow the workstation's language, never the process
// locale: cron and services run with C.UTF-8, whose grouping "17,720" a German
// or Dutch reader takes for 17.72. A unit table formats under the C locale,
// and the real pondra-admin prints the weighing journal under each locale.
#include "ListLayout.h"
#include "Platform.h"
#include "Texts.h"
#include "ValueFormat.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace pondra;

// Checks locale handling at two levels: in-process calls to the formatters and to programLocale,
// and a real pondra-admin run whose PDF is turned back into text by pdftotext. initTestCase fills
// one temporary home with demo data, and the journal rows share it, each writing its language into
// the ini files before it starts the program. The in-process formatting rows go through
// setLanguage first, so that none depends on the row before it. The journal check needs
// PONDRA_BUILD_DIR in the environment and pdftotext on the path.
class TestProgramLocale : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void formatting_data();
    void formatting();
    void localeOfLanguage_data();
    void localeOfLanguage();
    void journalUnderProcessLocale_data();
    void journalUnderProcessLocale();

private:
    struct Run
    {
        // Stays -1 when the process did not finish, so a caller that compares with 0 fails without
        // a separate flag.
        int code = -1;
        QString output;
    };
    Run admin(const QStringList& args, const QString& processLocale);
    void setLanguage(int language);

    // Serves both as the target of init and as PONDRA_HOME of later runs; the directory is removed
    // together with the test object.
    QTemporaryDir m_home;
};

void TestProgramLocale::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The journal rows print from this data. A failure here makes Qt Test skip the test functions
    // instead of letting them fail one by one.
    const Run init = admin({QStringLiteral("init"), m_home.path(), QStringLiteral("--demo"),
                            QStringLiteral("--workstation"), QStringLiteral("--home"), m_home.path()},
                           QStringLiteral("C.UTF-8"));
    QVERIFY2(init.code == 0, qPrintable(init.output));
}

void TestProgramLocale::formatting_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("expected");

    // Only the date separates the two languages: both group with "." and use "," for decimals, so
    // the number rows share their expected texts.
    for (const auto& [language, name, date] :
         {std::tuple{1, "German", "05.03.2024"}, std::tuple{2, "Dutch", "05-03-2024"}}) {
        const QByteArray n(name);
        QTest::newRow(n + " weight on a slip") << language << "slip weight" << "17.720";
        QTest::newRow(n + " decimal on a slip") << language << "slip decimal" << "1.234,50";
        QTest::newRow(n + " weight in a list") << language << "list weight" << "17.720";
        // Same value as on the slip but no grouping: the list pattern "0.00" has no thousands
        // separator, while "#,##0.00" asks for one and gives "1.234,50".
        QTest::newRow(n + " decimal in a list") << language << "list decimal" << "1234,50";
        QTest::newRow(n + " date") << language << "date" << date;
    }
}

// Resetting the default first makes a row pass only if setUp installs the right locale itself;
// otherwise a locale left by the previous row could hide a missing step.
void TestProgramLocale::setLanguage(int language)
{
    // The process locale of a service: Qt's default is the C locale until the language is set up.
    QLocale::setDefault(QLocale::c());
    TextLookup::instance().setUp(language, 0);
}

void TestProgramLocale::formatting()
{
    QFETCH(int, language);
    QFETCH(QString, shown);
    QFETCH(QString, expected);
    setLanguage(language);
    QString text;
    // The text in "shown" picks the formatter, and a value not named here falls through to the
    // date.
    if (shown == QLatin1String("slip weight"))
        text = formatValue(17720, QStringLiteral("#,##0"));
    else if (shown == QLatin1String("slip decimal"))
        text = formatValue(1234.5, QStringLiteral("#,##0.00"));
    else if (shown == QLatin1String("list weight"))
        text = ListLayout::formatNumber(QStringLiteral("0,000"), 17720);
    else if (shown == QLatin1String("list decimal"))
        text = ListLayout::formatNumber(QStringLiteral("0.00"), 1234.5);
    else
        text = displayDate(QDate(2024, 3, 5));
    QCOMPARE(text, expected);
}

void TestProgramLocale::localeOfLanguage_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("expected");
    QTest::newRow("German under C") << 1 << "C" << "de_DE";
    QTest::newRow("Dutch under C") << 2 << "C" << "nl_NL";
    QTest::newRow("Dutch under German") << 2 << "de_DE" << "nl_NL";
    QTest::newRow("German under English") << 1 << "en_US" << "de_DE";
    // The operator's regional variant of the same language stays.
    QTest::newRow("German of Austria") << 1 << "de_AT" << "de_AT";
    QTest::newRow("Dutch of Belgium") << 2 << "nl_BE" << "nl_BE";
}

void TestProgramLocale::localeOfLanguage()
{
    QFETCH(int, language);
    QFETCH(QString, system);
    QFETCH(QString, expected);
    // The system locale is passed in, so the result does not depend on the machine running the
    // test. "C" names neither language and gives the default de_DE or nl_NL, while de_AT already
    // speaks German and is kept.
    QCOMPARE(programLocale(language, QLocale(system)).name(), expected);
}

// Runs pondra-admin to its end and returns exit code and output. If it cannot start or takes over
// two minutes, the untouched Run with code -1 and no output comes back.
TestProgramLocale::Run TestProgramLocale::admin(const QStringList& args, const QString& processLocale)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PONDRA_HOME"), m_home.path());
    // LC_ALL outranks LANG and the single LC_ variables, so a setting inherited from the tester's
    // shell cannot win over the locale under test.
    env.insert(QStringLiteral("LC_ALL"), processLocale);
    env.insert(QStringLiteral("LANG"), processLocale);
    // Without these the child inherits neither a display nor a platform choice from the test's
    // session, just as under cron.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);
    // Error messages land in the same output, which the callers print when the exit code is not 0.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(qEnvironmentVariable("PONDRA_BUILD_DIR") + QStringLiteral("/src/apps/pondra-admin"), args);
    Run r;
    if (!p.waitForFinished(120000))
        return r;
    r.code = p.exitCode();
    r.output = QString::fromUtf8(p.readAllStandardOutput());
    return r;
}

void TestProgramLocale::journalUnderProcessLocale_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("processLocale");
    QTest::addColumn<QString>("dateForm");
    // Anchored at both ends, so a word must be a date as a whole: "05.03.2024" fits the German
    // form only, "05-03-2024" the Dutch one only.
    const QString german = QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}$");
    const QString dutch = QStringLiteral("^\\d\\d-\\d\\d-\\d{4}$");
    QTest::newRow("German under C") << 1 << "C.UTF-8" << german;
    QTest::newRow("German under de_DE") << 1 << "de_DE.UTF-8" << german;
    QTest::newRow("German under en_US") << 1 << "en_US.UTF-8" << german;
    QTest::newRow("Dutch under C") << 2 << "C.UTF-8" << dutch;
    QTest::newRow("Dutch under nl_NL") << 2 << "nl_NL.UTF-8" << dutch;
    QTest::newRow("Dutch under de_DE") << 2 << "de_DE.UTF-8" << dutch;
}

void TestProgramLocale::journalUnderProcessLocale()
{
    QFETCH(int, language);
    QFETCH(QString, processLocale);
    QFETCH(QString, dateForm);
    // The workstation's language, as the settings dialog writes it.
    for (QDirIterator it(m_home.filePath(QStringLiteral("WS")), {QStringLiteral("Pondra.ini")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile ini(it.next());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        // Latin-1 maps each byte to one character and back, so bytes outside the replaced line
        // survive the rewrite unchanged.
        QString text = QString::fromLatin1(ini.readAll());
        ini.close();
        // With (?m) the ^ matches at every line start, so a key that merely ends in "Language" is
        // left alone.
        text.replace(QRegularExpression(QStringLiteral("(?m)^Language=\\d+")),
                     QStringLiteral("Language=%1").arg(language));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(text.toLatin1());
    }
    // The period runs from thirty to ten days before today and is passed in ISO form, which reads
    // the same under each locale.
    const QDate to = QDate::currentDate().addDays(-10);
    // The row's name in the file name keeps one row from reading the PDF of another.
    const QString pdf = m_home.filePath(QStringLiteral("journal-%1.pdf").arg(QTest::currentDataTag()));
    const Run r = admin({QStringLiteral("report"), QStringLiteral("WIEBUCH"), QStringLiteral("--from"),
                         to.addDays(-20).toString(Qt::ISODate), QStringLiteral("--to"),
                         to.toString(Qt::ISODate), QStringLiteral("--pdf"), pdf},
                        processLocale);
    QVERIFY2(r.code == 0, qPrintable(r.output));

    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(60000) && text.exitCode() == 0);
    const QStringList words =
        QString::fromUtf8(text.readAllStandardOutput()).split(QRegularExpression(QStringLiteral("\\s+")));
    // Net weights of a thousand kg and more: grouped with "." in both languages.
    static const QRegularExpression grouped(QStringLiteral("^\\d{1,3}([.,]\\d{3})+$"));
    QStringList weights;
    for (const QString& w : words) {
        // The pattern accepts both separators on purpose: a wrongly grouped "17,720" must be
        // collected to be reported below. "1.234,50" is left out, as its last group has two
        // digits.
        if (grouped.match(w).hasMatch())
            weights.append(w);
    }
    // Guards the loop below, which would pass on an empty list without checking anything.
    QVERIFY2(weights.size() > 10, qPrintable(weights.join(u' ')));
    for (const QString& w : std::as_const(weights))
        QVERIFY2(!w.contains(u','), qPrintable(w + QStringLiteral(" is grouped with ','")));
    // Each journal line starts with the weighing's date in the workstation's form.
    const QRegularExpression date(dateForm);
    const qsizetype dates = std::count_if(words.begin(), words.end(),
                                          [&](const QString& w) { return date.match(w).hasMatch(); });
    QVERIFY2(dates > 10, qPrintable(words.mid(0, 40).join(u' ')));
}

QTEST_MAIN(TestProgramLocale)
#include "tst_programlocale.moc"
