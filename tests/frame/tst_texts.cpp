// Text lookup: languages, missing numbers, display modes, line breaks,
// placeholders, form translation and the resource database.
#include "DatabaseFiles.h"
#include "FormTranslator.h"
#include "Messages.h"
#include "Texts.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>

using namespace pondra;

// Runs lookups through the one TextLookup instance, which keeps language, flags and database files
// between calls; init() therefore sets it back before each test. Texts come from the program's
// table, where a Dutch entry sits 5000 above its German number, or in resource mode from a
// database with one row per number and one column per language. The expected values are literal
// texts or direct tableEntry() reads, so tx() is not checked against itself.
class TstTexts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void lookup_data();
    void lookup();
    void displayPrefix_data();
    void displayPrefix();
    void lineBreaksAndPlaceholders();
    void bothTablesHaveTheSameNumbers();
    void numbersStayBelowTheNextLanguagesBlock();
    void formTranslation_data();
    void formTranslation();
    void formTranslationOfControls();
    void resourceModeCreatesMissingDatabase();
    void resourceModeReadsDatabase();

private:
    // Separate from DatabaseFiles::instance(). TextLookup is given its address, so it has to
    // outlive the lookups.
    DatabaseFiles m_files;
};

void TstTexts::init()
{
    // Drops a resource database still open from the test before, whose temporary folder is gone by
    // now.
    m_files.closeAll();
    TextLookup::instance().setDatabaseFiles(&m_files);
    // Language 1 is German; flags 0 means no resource mode and no number prefix.
    TextLookup::instance().setUp(1, 0);
}

void TstTexts::lookup_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("expected");
    QTest::newRow("German") << 1 << 1029 << QStringLiteral("Wollen Sie das Programm wirklich beenden?");
    QTest::newRow("German title") << 1 << 1001 << QStringLiteral("Hinweis");
    QTest::newRow("missing number") << 1 << 4999 << QStringLiteral("4999");
    QTest::newRow("missing in Dutch") << 2 << 4999 << QStringLiteral("4999");
    // Number 12 is looked up without the language offset; with it, language 2 would ask for 5012.
    QTest::newRow("language names are shared") << 2 << 12 << QStringLiteral("Nederlands");
    QTest::newRow("language 3 name") << 1 << 13 << QStringLiteral("Language  3");
    // A language without texts shows the numbers.
    QTest::newRow("language 3 text") << 3 << 1001 << QStringLiteral("1001");
}

void TstTexts::lookup()
{
    QFETCH(int, language);
    QFETCH(int, number);
    QFETCH(QString, expected);
    TextLookup::instance().setUp(language, 0);
    QCOMPARE(tx(number), expected);
}

void TstTexts::displayPrefix_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<quint32>("flags");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("expected");
    QTest::newRow("off") << 0 << 0u << 4999 << QStringLiteral("4999");
    // The prefix is put before whatever the lookup returns, so a missing text shows its number
    // twice.
    QTest::newRow("mode 1, missing") << 1 << 0u << 4999 << QStringLiteral("[4999] 4999");
    QTest::newRow("flag 16, missing") << 0 << 16u << 4999 << QStringLiteral("[4999] 4999");
    QTest::newRow("flag 16, found") << 0 << 16u << 1001 << QStringLiteral("[1001] Hinweis");
    // 7 is 4 + 2 + 1 and does not contain 16, so no prefix appears.
    QTest::newRow("other flags") << 0 << 7u << 1001 << QStringLiteral("Hinweis");
}

void TstTexts::displayPrefix()
{
    QFETCH(int, mode);
    QFETCH(quint32, flags);
    QFETCH(int, number);
    QFETCH(QString, expected);
    TextLookup::instance().setUp(1, flags);
    TextLookup::instance().setDisplayMode(mode);
    QCOMPARE(tx(number), expected);
}

void TstTexts::lineBreaksAndPlaceholders()
{
    // The Dutch entry of 1029 lives one block up.
    TextLookup& texts = TextLookup::instance();
    // The literals 6001 and 6029 in this class are 1001 and 1029 plus this size, so a new block
    // size means changing them too.
    QCOMPARE(texts.blockSize(), 5000);
    QCOMPARE(texts.tableEntry(6029).isEmpty(), false);
    texts.setUp(2, 0);
    QCOMPARE(tx(1029), texts.tableEntry(6029));
    // Rules out that Dutch quietly falls back to the German text.
    QVERIFY(tx(1029) != texts.tableEntry(1029));

    texts.setUp(1, 0);
    QCOMPARE(tx(1989), QStringLiteral("Dieses Fahrzeug ist noch nicht erfasst.\n  Wollen Sie dieses Fahrzeug speichern?"));
    QCOMPARE(tx(1106), QStringLiteral("Version:  ") + versionText());
}

void TstTexts::bothTablesHaveTheSameNumbers()
{
    TextLookup& texts = TextLookup::instance();
    QStringList missing;
    // Covers 1000 to 4999 and compares each number with its partner 5000 higher, such as 1029 with
    // 6029. Numbers from 5000 on, such as 5402, are not compared.
    for (int n = TextLookup::FirstTextNumber; n < texts.blockSize(); ++n) {
        const bool de = !texts.tableEntry(n).isEmpty();
        const bool nl = !texts.tableEntry(n + texts.blockSize()).isEmpty();
        // A number missing from both languages is a permitted gap; one present in a single
        // language is reported.
        if (de != nl)
            missing.append(QString::number(n));
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u',')));
}

// Both languages share one table, the second one block up: a text number at
// or above block size + 1000 would land on a Dutch text.
void TstTexts::numbersStayBelowTheNextLanguagesBlock()
{
    // 5000 + 1000 = 6000, the place of the first possible Dutch text. A text numbered 6029 would
    // collide with the Dutch 1029.
    const int limit = TextLookup::instance().blockSize() + TextLookup::FirstTextNumber;
    for (const char* file : {":/strings/de.tsv", ":/strings/nl.tsv"}) {
        QFile f(QString::fromLatin1(file));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QStringList beyond;
        for (const QByteArray& line : f.readAll().split('\n')) {
            // A line without a tab yields an empty piece, and toInt() returns 0 for that as for
            // any non-number, so such lines pass the check.
            const int n = line.left(line.indexOf('\t')).toInt();
            if (n >= limit)
                beyond << QString::number(n);
        }
        QVERIFY2(beyond.isEmpty(), qPrintable(QString::fromLatin1(file) + QLatin1String(": ") + beyond.join(u',')));
    }
}

void TstTexts::formTranslation_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("expected");
    // 0 is a number but not a text number, so the caption is left alone.
    QTest::newRow("zero stays") << QStringLiteral("0") << QStringLiteral("0");
    QTest::newRow("name stays") << QStringLiteral("Label2") << QStringLiteral("Label2");
    QTest::newRow("number") << QStringLiteral("1506") << QStringLiteral("Einstellungen");
    QTest::newRow("leading blanks") << QStringLiteral("  1506") << QStringLiteral("Einstellungen");
    QTest::newRow("empty") << QString() << QString();
}

void TstTexts::formTranslation()
{
    QFETCH(QString, caption);
    QFETCH(QString, expected);
    QWidget window;
    window.setWindowTitle(caption);
    // Created as a child of window, which deletes it and through which translateForm() reaches it.
    // The same caption goes into title, text and tooltip to check that all three follow one rule.
    auto* label = new QLabel(caption, &window);
    label->setToolTip(caption);
    translateForm(&window);
    QCOMPARE(window.windowTitle(), expected);
    QCOMPARE(label->text(), expected);
    QCOMPARE(label->toolTip(), expected);
}

void TstTexts::formTranslationOfControls()
{
    // Dutch makes the source visible: translated controls must show entries from the upper block,
    // 6001 and 6029.
    TextLookup::instance().setUp(2, 0);
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("1001"), &window);
    // Caption and tooltip are judged separately: the name stays while the numeric tooltip is
    // translated.
    auto* check = new QCheckBox(QStringLiteral("Label3"), &window);
    check->setToolTip(QStringLiteral("1029"));
    auto* edit = new QLineEdit(QStringLiteral("1001"), &window);
    auto* rich = new QTextEdit(&window);
    rich->setPlainText(QStringLiteral("1029"));
    auto* bar = new QToolBar(&window);
    QAction* action = bar->addAction(QStringLiteral("1001"));
    action->setToolTip(QStringLiteral("1029"));
    translateForm(&window);

    const TextLookup& texts = TextLookup::instance();
    QCOMPARE(button->text(), texts.tableEntry(6001));
    QCOMPARE(check->text(), QStringLiteral("Label3"));
    QCOMPARE(check->toolTip(), texts.tableEntry(6029));
    QCOMPARE(edit->text(), texts.tableEntry(6001));
    // Rich text takes the language-1 entry itself.
    QCOMPARE(rich->toPlainText(), texts.tableEntry(1029));
    QCOMPARE(action->text(), texts.tableEntry(6001));
    QCOMPARE(action->toolTip(), texts.tableEntry(6029));
}

void TstTexts::resourceModeCreatesMissingDatabase()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pondrares1.db"));
    // Nothing exists at this path yet, so the check below has to create the file.
    m_files.setPath(DbRole::Resource, path);
    TextLookup& texts = TextLookup::instance();
    texts.setUp(1, TextLookup::FlagResourceMode);
    MessageRecorder messages;

    // Lookups before the check fall back to the table.
    QCOMPARE(tx(1001), QStringLiteral("Hinweis"));
    // Creates the database, opens it in m_files and reports the success as a message, which the
    // recorder collects.
    QVERIFY(texts.checkResourceDatabase());
    QCOMPARE(messages.messages().size(), 1);
    QCOMPARE(messages.messages().first().text,
             QStringLiteral("Database '") + path + QStringLiteral("' successfully generated."));
    QVERIFY(m_files.isOpen(DbRole::Resource));

    db::Database* res = m_files.connection(DbRole::Resource);
    auto rs = res->openRecordset(QStringLiteral("select * from STRINGS where ID = 1029"), db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    // One row holds both languages: columns 1 and 2 carry what the table keeps under 1029 and
    // 6029. Column 3 stays null because that language has no texts.
    QCOMPARE(rs->value(1).toString(), texts.tableEntry(1029));
    QCOMPARE(rs->value(2).toString(), texts.tableEntry(6029));
    QVERIFY(rs->value(3).isNull());
    // The table still serves this run.
    QCOMPARE(tx(1001), QStringLiteral("Hinweis"));
}

void TstTexts::resourceModeReadsDatabase()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pondrares1.db"));
    {
        // Collects the message about the generated database, which this test does not check.
        MessageRecorder quiet;
        m_files.setPath(DbRole::Resource, path);
        QVERIFY(TextLookup::instance().createResourceDatabase(path));
    }
    {
        db::Error err;
        // A connection of its own, apart from m_files; the block ends it before the lookups begin.
        auto res = db::Database::open(path, {}, &err);
        QVERIFY(res);
        QVERIFY(res->execute(QStringLiteral("update Strings set L1 = 'Achtung' where ID = 1001")).ok());
        QVERIFY(res->execute(QStringLiteral("update Strings set L1 = '' where ID = 1002")).ok());
        QVERIFY(res->execute(QStringLiteral("update Strings set L1 = ? where ID = 1004"),
                             {QStringLiteral("Fehler %Err.Number:^L%Err.Description")})
                    .ok());
    }
    // Makes the lookups open the file anew, after the changes above.
    m_files.closeAll();
    // The file exists before setUp() here, so lookups read it. In the test before it is created
    // afterwards and the table goes on serving.
    TextLookup::instance().setUp(1, TextLookup::FlagResourceMode);
    // The program's table has "Hinweis" for 1001, so this text can only come from the changed row.
    QCOMPARE(tx(1001), QStringLiteral("Achtung"));
    QCOMPARE(tx(1002), QStringLiteral("1002")); // empty counts as missing
    QCOMPARE(tx(4999), QStringLiteral("4999"));
    // Numbers above the resource table's block come from the program's table.
    QCOMPARE(tx(5402), QStringLiteral("Waage verbunden"));
    // Placeholders are replaced once: an inserted description is not searched again.
    TextLookup::instance().setCurrentError(3024, QStringLiteral("Datei %App.Major fehlt"));
    // %Err.Number becomes 3024, ^L becomes a line break plus one blank, and the description goes
    // in with its own %App.Major left as it is.
    QCOMPARE(tx(1004), QStringLiteral("Fehler 3024:\n Datei %App.Major fehlt"));
    // The current error stays in the shared instance, so it is cleared for later lookups.
    TextLookup::instance().setCurrentError(0, {});

    // Display mode 2 marks used rows; the created table has no `used` column,
    // which is ignored.
    TextLookup::instance().setDisplayMode(2);
    QCOMPARE(tx(1001), QStringLiteral("[1001] Achtung"));
    db::Database* res = m_files.connection(DbRole::Resource);
    // Added after the first lookup in mode 2, so that both cases are covered: without the column
    // and with it.
    QVERIFY(res->appendField(QStringLiteral("Strings"), makeField(QStringLiteral("used"), 3, 0, false, false)).ok());
    // Called for its side effect: the lookup writes 1 into the row's used column, and the text
    // itself does not matter.
    tx(1001);
    auto rs = res->openRecordset(QStringLiteral("select used from Strings where ID = 1001"), db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->value(0).toInt(), 1);
}

// The form tests create widgets and so need the QApplication that this macro sets up when Qt
// Widgets is in use.
QTEST_MAIN(TstTexts)
#include "tst_texts.moc"
