// Print-form model: loading forms, vocabulary, palette, value formats and the exchange file.
#include "Database.h"
#include "ExchangeFile.h"
#include "Installation.h"
#include "PrintForm.h"
#include "Recordset.h"
#include "Texts.h"
#include "ValueFormat.h"

#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace pondra;

// Checks how print forms are loaded, shown, formatted and exchanged as files, against databases
// created fresh in a temporary folder. Qt Test runs initTestCase first and then the private slots
// in the order declared, calling a slot with a matching _data function once for each row. The
// exchange tests write form WS 1 to a file, often damage or replace the bytes, read the file into
// some target number and compare the stored rows. The databases are not reset between tests, so
// names and forms written by one test are still there for the next.
class TestFormModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void standardFormLoads_data();
    void standardFormLoads();
    void palette();
    void displayNames_data();
    void displayNames();
    void sources();
    void valueFormats_data();
    void valueFormats();
    void exchangeFileNames_data();
    void exchangeFileNames();
    void exchangeRoundTripUnderAnotherNumber();
    void fileWithoutHeaderChangesNothing();
    void faultyFileChangesNothing_data();
    void faultyFileChangesNothing();
    void ansiCodePageRoundTrip_data();
    void ansiCodePageRoundTrip();
    void filesInEitherEncodingRead_data();
    void filesInEitherEncodingRead();
    void failedWriteLeavesNoFile_data();
    void failedWriteLeavesNoFile();
    void numberTooLargeIsRefused_data();
    void numberTooLargeIsRefused();

private:
    // These helpers stand under plain private, not among the slots, so Qt Test does not run them
    // as tests.
    QList<QVariantList> fieldRows(int nr);
    QStringList storedRows(int nr);
    QString formName(int nr);
    // Must stay declared before the two databases: members are destroyed in reverse order, so the
    // databases are released before the folder that holds their files is removed.
    QTemporaryDir m_tmp;
    std::unique_ptr<db::Database> m_forms;
    std::unique_ptr<db::Database> m_system;
};

// A QVERIFY that fails here makes Qt Test skip the test functions altogether, so the tests use
// m_forms and m_system without checking them for null.
void TestFormModel::initTestCase()
{
    // Has to come before the tests, since data functions such as displayNames_data call tx() to
    // build their expected texts.
    TextLookup::instance().setUp(1, 0);
    Installation::Result result;
    QVERIFY(Installation::createDatabases(m_tmp.path(), &result).ok());
    db::Error e;
    m_forms = db::Database::open(m_tmp.filePath("PondraForm.db"), {}, &e);
    m_system = db::Database::open(m_tmp.filePath("PondraSys.db"), {}, &e);
    QVERIFY2(m_forms && m_system, qPrintable(e.description));
}

// The enum travels through the data table as an int, which needs no metatype registration, and is
// cast back in the test.
void TestFormModel::standardFormLoads_data()
{
    QTest::addColumn<int>("tables");
    QTest::newRow("formulare") << int(FormTables::Document);
    QTest::newRow("FL/FF") << int(FormTables::Standard);
}

// Runs the same checks on both sets of tables. The database and the table set must match: Document
// goes with PondraForm.db, Standard with PondraSys.db.
void TestFormModel::standardFormLoads()
{
    QFETCH(int, tables);
    db::Database& db = tables == int(FormTables::Document) ? *m_forms : *m_system;
    FormHeader h;
    bool found = false;
    QVERIFY(loadHeader(db, FormTables(tables), "WS", 1, &h, &found).ok());
    QVERIFY(found);
    QCOMPARE(h.typ, QStringLiteral("WS"));
    QCOMPARE(h.nr, 1);
    QVERIFY(h.section(0).print);
    QVERIFY(h.section(4).top > h.section(1).top);

    QList<FormField> fields;
    QVERIFY(loadSectionFields(db, FormTables(tables), "WS", 1, 1, &fields).ok());
    QVERIFY(fields.size() > 5);
    // The comparison allows equal neighbours, so two fields of one section may share a sort
    // number.
    for (int i = 1; i < fields.size(); ++i)
        QVERIFY(fields[i - 1].sort <= fields[i].sort);
    for (const FormField& f : fields)
        QCOMPARE(f.sektion, 1);
    QList<FormField> all;
    QVERIFY(loadAllFields(db, FormTables(tables), "WS", 1, &all).ok());
    QVERIFY(all.size() > fields.size());
    // Across the whole form the order is by section first and by sort within a section: (1, 9) may
    // stand before (2, 1), but not after it.
    for (int i = 1; i < all.size(); ++i)
        QVERIFY(all[i - 1].sektion < all[i].sektion ||
                (all[i - 1].sektion == all[i].sektion && all[i - 1].sort <= all[i].sort));

    // A form that does not exist is no error: the call still returns ok, and only the found flag
    // tells the caller. The flag is true from the load above, so the call has to reset it.
    QVERIFY(loadHeader(db, FormTables(tables), "WS", 99, &h, &found).ok());
    QVERIFY(!found);
}

// Valid indexes run from 0 to 15. The numbers on either side, -1 and 16, must give an invalid
// QColor rather than wrap round or fall back to black.
void TestFormModel::palette()
{
    QCOMPARE(paletteColor(0), QColor(0, 0, 0));
    QCOMPARE(paletteColor(4), QColor(0x80, 0, 0));
    QCOMPARE(paletteColor(7), QColor(0xC0, 0xC0, 0xC0));
    QCOMPARE(paletteColor(9), QColor(0, 0, 0xFF));
    QCOMPARE(paletteColor(15), QColor(0xFF, 0xFF, 0xFF));
    QVERIFY(!paletteColor(16).isValid());
    QVERIFY(!paletteColor(-1).isValid());
}

// A stored name is a text number, a semicolon and an optional second part. With 1422 the second
// part is again a text number, and with 1927 the tree and canvas show it as a plain figure while
// the label looks it up, so 12 becomes tx(12).
void TestFormModel::displayNames_data()
{
    QTest::addColumn<QString>("feldname");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("canvas");
    QTest::addColumn<QString>("label");
    QTest::newRow("line") << "1929;" << tx(1929) << tx(1929) << tx(1929);
    QTest::newRow("free label") << "1422;2207" << tx(1422) + ": " + tx(2207) << "* " + tx(2207) << tx(2207) + ":";
    // With the second part empty the separators go too: the tree shows no colon and the canvas a
    // bare star without a blank. The label still keeps its colon.
    QTest::newRow("free label without text") << "1422;" << tx(1422) << "*" << ":";
    QTest::newRow("standard text number") << "1927;12" << tx(1927) + ": 12" << tx(1927) + " 12" << tx(1927) + " " + tx(12);
}

// The flag of feldnameDisplay chooses between the two forms: false gives the tree text, true the
// canvas text.
void TestFormModel::displayNames()
{
    QFETCH(QString, feldname);
    QFETCH(QString, tree);
    QFETCH(QString, canvas);
    QFETCH(QString, label);
    QCOMPARE(feldnameDisplay(feldname, false), tree);
    QCOMPARE(feldnameDisplay(feldname, true), canvas);
    QCOMPARE(textFieldLabel(feldname), label);
}

void TestFormModel::sources()
{
    FormField f;
    // The source name is matched here in lower case, and the parts after it count as first and
    // second argument. A further part, the x, does not disturb them.
    f.fName = QStringLiteral("kdata;14;3;x");
    QCOMPARE(f.source(), FieldSource::KData);
    QCOMPARE(f.argument(), 14);
    QCOMPARE(f.argument2(), 3);
    QCOMPARE(fieldSourceFromName("LINE"), FieldSource::Line);
    QCOMPARE(fieldSourceFromName("LADRESSE"), FieldSource::InvoiceOnly);
    QCOMPARE(fieldSourceFromName("WHATEVER"), FieldSource::None);
    // The second argument is the pass. Pass 0 takes a field marked 1, pass 1 takes 0 but neither 1
    // nor 2, and pass 2 takes 2 alone of the three values.
    QVERIFY(fieldInPass(1, 0) && fieldInPass(0, 1) && !fieldInPass(1, 1) && !fieldInPass(2, 1));
    QVERIFY(fieldInPass(2, 2) && !fieldInPass(1, 2) && !fieldInPass(0, 2));
    // Number 0 stands for form 1; another number, such as 3, is used as it is.
    QCOMPARE(slipFormNumber(0), 1);
    QCOMPARE(slipFormNumber(3), 3);
}

// Patterns are written with a comma for grouping and a point for decimals whatever the locale; the
// result carries the locale's own signs. So 1234567.891 with #,##0.00 is rounded to two places and
// comes out as 1.234.567,89.
void TestFormModel::valueFormats_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    QTest::newRow("######") << QVariant(850) << "######" << "850";
    // The sign # prints a digit only where there is one to show, so zero vanishes, while 0 in the
    // pattern forces a digit.
    QTest::newRow("# of zero is empty") << QVariant(0) << "##" << "";
    QTest::newRow("0 of zero") << QVariant(0) << "0" << "0";
    QTest::newRow("grouping and decimals") << QVariant(1234567.891) << "#,##0.00" << "1.234.567,89";
    QTest::newRow("0.00") << QVariant(5) << "0.00" << "5,00";
    QTest::newRow("optional decimals") << QVariant(2.5) << "0.##" << "2,5";
    QTest::newRow("leading zeros") << QVariant(7) << "000" << "007";
    QTest::newRow("negative") << QVariant(-1500) << "#,##0" << "-1.500";
    QTest::newRow("literal suffix") << QVariant(12340) << "0 kg" << "12340 kg";
    // Text that reads as a number is formatted like one, so 42 with 000 becomes 042. Text that
    // does not, as in the next row, passes through unchanged.
    QTest::newRow("number as text") << QVariant(QStringLiteral("42")) << "000" << "042";
    QTest::newRow("word stays") << QVariant(QStringLiteral("abc")) << "0.00" << "abc";
    QTest::newRow("date picture") << QVariant(QDate(2024, 3, 5)) << "dd.mm.yyyy" << "05.03.2024";
    // The letters mm mean minutes here but the month in the row above; the type of the value or
    // its neighbours in the pattern must settle which. Seconds not asked for are dropped, so
    // 10:05:30 gives 10:05.
    QTest::newRow("time picture") << QVariant(QTime(10, 5, 30)) << "hh:mm" << "10:05";
    QTest::newRow("empty pattern") << QVariant(12340) << "" << "12340";
}

// The locale is passed in explicitly so that the expected separators do not depend on the settings
// of the machine running the test.
void TestFormModel::valueFormats()
{
    QFETCH(QVariant, value);
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    QCOMPARE(formatValue(value, pattern, QLocale(QLocale::German, QLocale::Germany)), expected);
}

// Blank, slash, umlaut and sharp s become one underscore apiece, so the name keeps its length: in
// Größe/Maß the ö and ß give the two underscores after Gr. Different names can therefore yield the
// same text before the number.
void TestFormModel::exchangeFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("file");
    QTest::newRow("blank") << "Wiege Schein" << 3 << "PondraForm-Wiege_Schein-3.dat";
    QTest::newRow("umlaut") << "Größe/Maß" << 12 << "PondraForm-Gr__e_Ma_-12.dat";
    QTest::newRow("plain") << "WS1" << 1 << "PondraForm-WS1-1.dat";
}

void TestFormModel::exchangeFileNames()
{
    QFETCH(QString, name);
    QFETCH(int, number);
    QFETCH(QString, file);
    QCOMPARE(exchangeFileName(name, number), file);
}

// Reads the first 24 columns only; storedRows takes the later ones as well. A recordset that does
// not open gives an empty list, just like a form without fields, so callers that need rows must
// check the size.
QList<QVariantList> TestFormModel::fieldRows(int nr)
{
    QList<QVariantList> rows;
    auto rs = m_forms->openRecordset("select * from formularfelder where type = 'WS' and nr = ? order by sektion, Sort",
                                     {nr}, db::RecordsetType::Snapshot);
    for (; rs && !rs->eof(); rs->moveNext()) {
        QVariantList row;
        for (int c = 0; c < 24; ++c)
            row.append(rs->value(c));
        rows.append(row);
    }
    return rows;
}

// Writes form 1, reads the file into form 5 and then back into form 1. The number passed to
// readExchangeFile decides the target, not the number inside the file.
void TestFormModel::exchangeRoundTripUnderAnotherNumber()
{
    // A name with an umlaut and a blank, a fractional font size, a text with an umlaut.
    QVERIFY(m_forms->execute("update formulare set Name = ? where Typ = 'WS' and Nr = 1", {"Wiege Schein Ä"}).ok());
    QVERIFY(m_forms->execute("update formularfelder set FontSize = 8.5 where type = 'WS' and nr = 1 and sektion = 2 "
                             "and Sort = 1").ok());
    QString path;
    QVERIFY(writeExchangeFile(*m_forms, "WS", 1, m_tmp.path(), &path).ok());
    // The blank before Ä and the Ä itself are replaced one by one, hence the two underscores
    // before the number.
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("PondraForm-Wiege_Schein__-1.dat"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Ä must be the single byte C4, which shows the file is not UTF-8. The checks below fix the
    // line format too: a value separator after the last value, then CR and LF.
    QVERIFY(bytes.startsWith("F0|WS|1|Wiege Schein \xC4|"));
    QVERIFY(bytes.contains("\r\nFF|WS|1|"));
    QVERIFY(bytes.endsWith("|\r\n"));

    // Form 5 exists with a field of its own, which the import replaces.
    QVERIFY(m_forms->execute("insert into formulare (Typ, Nr, Name) values ('WS', 5, 'alt')").ok());
    QVERIFY(m_forms->execute("insert into formularfelder (type, nr, sektion, Sort, FName) values ('WS', 5, 3, 1, "
                             "'TEXTS;')").ok());
    QVERIFY(readExchangeFile(*m_forms, path, 5).ok());

    FormHeader original, copy;
    bool found = false;
    QVERIFY(loadHeader(*m_forms, FormTables::Document, "WS", 1, &original, &found).ok() && found);
    QVERIFY(loadHeader(*m_forms, FormTables::Document, "WS", 5, &copy, &found).ok() && found);
    QCOMPARE(copy.nr, 5);
    QCOMPARE(copy.name, QStringLiteral("Wiege Schein Ä"));
    QCOMPARE(copy.orientation, original.orientation);
    for (int s = 0; s < SectionCount; ++s) {
        QCOMPARE(copy.sections[s].print, original.sections[s].print);
        QCOMPARE(copy.sections[s].top, original.sections[s].top);
        QCOMPARE(copy.sections[s].left, original.sections[s].left);
    }

    const QList<QVariantList> a = fieldRows(1);
    const QList<QVariantList> b = fieldRows(5);
    // Equal sizes prove the earlier field of form 5 is gone; had the import only added rows, there
    // would be one more.
    QCOMPARE(b.size(), a.size());
    for (int i = 0; i < a.size(); ++i) {
        // Column 1 holds the form number, the one value meant to differ, so the comparison with
        // the original starts at column 2.
        QCOMPARE(b[i][1].toInt(), 5);
        for (int c = 2; c < 24; ++c)
            QVERIFY2(a[i][c].toString() == b[i][c].toString(),
                     qPrintable(QStringLiteral("row %1 column %2: %3 vs %4")
                                    .arg(i).arg(c).arg(a[i][c].toString(), b[i][c].toString())));
    }
    auto rs = m_forms->openRecordset("select ChangeUser from formularfelder where nr = 5", db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->text("ChangeUser"), QStringLiteral("IMPORT"));

    // The same file read under its own number reproduces the form.
    QVERIFY(readExchangeFile(*m_forms, path, 1).ok());
    // Reading over the source itself must replace the rows, not double them, and give the same
    // values in the same order.
    QCOMPARE(fieldRows(1), a);
}

// The file holds one field line and no F0 line before it. The import must fail without first
// clearing the fields of the target form.
void TestFormModel::fileWithoutHeaderChangesNothing()
{
    const QList<QVariantList> before = fieldRows(1);
    QFile file(m_tmp.filePath("bad.dat"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("FF|WS|1|1|1|0|0|0|Arial|10|0|0|0|0|TEXTS;|0|0|1||x||0||0|0|\r\n");
    file.close();
    const db::Error e = readExchangeFile(*m_forms, file.fileName(), 1);
    QVERIFY(!e.ok());
    QCOMPARE(fieldRows(1), before);
}

// Every column of the form's header and fields as stored, change stamp included.
QStringList TestFormModel::storedRows(int nr)
{
    QStringList rows;
    const char* queries[] = {
        "select * from formulare where Typ = 'WS' and Nr = ?",
        "select * from formularfelder where type = 'WS' and nr = ? order by sektion, Sort, X, Y"};
    // The header row comes first, then the fields; X and Y settle the order of fields with the
    // same sort number, so two calls can be compared as lists.
    for (const char* sql : queries) {
        auto rs = m_forms->openRecordset(sql, {nr}, db::RecordsetType::Snapshot);
        for (; rs && !rs->eof(); rs->moveNext()) {
            QStringList row;
            for (int c = 0; c < rs->fieldCount(); ++c)
                row.append(rs->value(c).isNull() ? QStringLiteral("<null>") : rs->value(c).toString());
            rows.append(row.join(u'|'));
        }
    }
    return rows;
}

// A damaged file is refused as a whole, with the first bad line named; the
// target form keeps every stored value. The cases start from the file the
// program writes for form 1 (line 1 header, lines 2 on fields).
void TestFormModel::faultyFileChangesNothing_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("text");
    QTest::addColumn<int>("line");
    QTest::newRow("cut inside the header") << "cut:1:20" << 5713 << 1;
    QTest::newRow("cut before the header's line end") << "cut:1:-2" << 5713 << 1;
    QTest::newRow("cut inside a field line") << "cut:3:25" << 5713 << 3;
    QTest::newRow("cut between CR and LF of the last line") << "cut:last:-1" << 5713 << 0;
    QTest::newRow("cut after a value's |") << "cutvalue:4:6" << 5713 << 4;
    QTest::newRow("F0| and binary bytes") << "binary:0" << 5712 << 1;
    QTest::newRow("binary bytes after the header") << "binary:1" << 5712 << 2;
    QTest::newRow("abc as font size") << "value:2:9:abc" << 5717 << 2;
    QTest::newRow("number with trailing text as X") << "value:3:6:12abc" << 5717 << 3;
    QTest::newRow("empty number") << "value:2:2:" << 5717 << 2;
    QTest::newRow("abc in a header number") << "value:1:5:abc" << 5717 << 1;
    QTest::newRow("a value missing") << "drop:4" << 5716 << 4;
    QTest::newRow("a second header line") << "header:3" << 5715 << 3;
    QTest::newRow("a line that is no record") << "insert:2:<html><body>" << 5715 << 2;
    QTest::newRow("empty file") << "whole:" << 5710 << 1;
    QTest::newRow("byte-order mark only") << "whole:\xEF\xBB\xBF" << 5710 << 1;
    QTest::newRow("foreign text file") << "whole:Dear customer,\r\nthe weights follow.\r\n" << 5711 << 1;
    QTest::newRow("invalid UTF-8 behind the mark") << "utf8" << 5712 << 2;
}

// Builds the damaged bytes from a fresh export, reads them into form 4 and compares message and
// stored rows. At the end the intact file is imported, which proves the refusal came from the
// damage and not from the target.
void TestFormModel::faultyFileChangesNothing()
{
    QFETCH(QString, damage);
    QFETCH(int, text);
    QFETCH(int, line);
    QString path;
    QVERIFY(writeExchangeFile(*m_forms, "WS", 1, m_tmp.path(), &path).ok());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    lines.removeLast(); // the empty text after the last line end
    QVERIFY(lines.size() >= 5);
    // Gives back the line end that split took away, so that joining the untouched lines yields
    // exactly the bytes of the file.
    for (QByteArray& l : lines)
        l += '\n';
    const QStringList how = damage.split(u':');
    const auto at = [&](int k) { return how.at(k) == "last" ? int(lines.size()) : how.at(k).toInt(); };
    if (line == 0)
        line = int(lines.size());
    QByteArray bytes;
    if (how[0] == "cut") {
        const int n = at(1), keep = at(2);
        bytes = lines.mid(0, n - 1).join();
        // For cut:1:-2 this takes CR and LF off the header; for cut:3:25 it keeps two whole lines
        // and 25 bytes of the third.
        bytes += keep < 0 ? lines[n - 1].chopped(-keep) : lines[n - 1].left(keep);
    } else if (how[0] == "cutvalue") {
        QList<QByteArray> values = lines[at(1) - 1].split('|');
        bytes = lines.mid(0, at(1) - 1).join() + values.mid(0, at(2)).join('|') + '|';
    } else if (how[0] == "binary") {
        QByteArray binary;
        // As 37 is odd, the products modulo 256 hit each byte value exactly once, so zero, CR and
        // LF are among them. The first byte is zero.
        for (int b = 0; b < 256; ++b)
            binary += char((b * 37) & 0xFF);
        bytes = at(1) == 0 ? "F0|" + binary : lines[0] + binary;
    } else if (how[0] == "value") {
        // The line end stays behind as the last piece after the split, so changing one value
        // leaves the line complete.
        QList<QByteArray> values = lines[at(1) - 1].split('|');
        values[at(2)] = how.at(3).toLatin1();
        lines[at(1) - 1] = values.join('|');
        bytes = lines.join();
    } else if (how[0] == "drop") {
        QList<QByteArray> values = lines[at(1) - 1].split('|');
        // The line keeps its CR and LF and is just one value short, so it must be reported as a
        // wrong count and not as a cut.
        values.removeAt(5);
        lines[at(1) - 1] = values.join('|');
        bytes = lines.join();
    } else if (how[0] == "header") {
        lines.insert(at(1) - 1, lines[0]);
        bytes = lines.join();
    } else if (how[0] == "insert") {
        lines.insert(at(1) - 1, how.at(2).toLatin1() + "\r\n");
        bytes = lines.join();
    } else if (how[0] == "whole") {
        // Takes the rest after the six characters of the prefix instead of a split part, so the
        // text may contain colons itself.
        bytes = damage.mid(6).toUtf8();
    } else if (how[0] == "utf8") {
        for (QByteArray& l : lines)
            l = QString::fromLatin1(l).toUtf8();
        lines[1].replace("FF|WS|1|", "FF|WS|1|\xC3(");
        bytes = "\xEF\xBB\xBF" + lines.join();
    }
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();

    // Target form 4 with a field of its own; form 1 stays the source.
    if (storedRows(4).isEmpty())
        QVERIFY(m_forms->execute("insert into formulare (Typ, Nr, Name) values ('WS', 4, 'Ziel')").ok());
    if (fieldRows(4).isEmpty())
        QVERIFY(
            m_forms
                ->execute("insert into formularfelder (type, nr, sektion, Sort, X, FontName, FName) values "
                          "('WS', 4, 3, 1, 720, 'Courier New', 'TEXTS;')")
                .ok());
    // Taken with storedRows rather than fieldRows, so that even a new change stamp on otherwise
    // equal rows would show.
    const QStringList before = storedRows(4);
    QVERIFY(before.size() > 1);
    const db::Error e = readExchangeFile(*m_forms, path, 4);
    QVERIFY(!e.ok());
    QString named = tx(text);
    // The message may go on with the offending value at %2. Only the part before it is compared,
    // with the line number put in for %1.
    if (named.contains(QLatin1String("%2")))
        named.truncate(named.indexOf(QLatin1String("%2")));
    named = named.arg(line);
    QVERIFY2(e.description.startsWith(named), qPrintable(e.description + " / expected " + named));
    if (how[0] == "value")
        QVERIFY2(e.description.contains(u'\u201E' + how.at(3) + u'\u201C'), qPrintable(e.description));
    QCOMPARE(storedRows(4), before);
    // The file as the program wrote it still goes in.
    QVERIFY(writeExchangeFile(*m_forms, "WS", 1, m_tmp.path(), &path).ok());
    QVERIFY(readExchangeFile(*m_forms, path, 4).ok());
    QCOMPARE(fieldRows(4).size(), fieldRows(1).size());
}

QString TestFormModel::formName(int nr)
{
    auto rs = m_forms->openRecordset("select Name from formulare where Typ = 'WS' and Nr = ?", {nr},
                                     db::RecordsetType::Snapshot);
    return rs && !rs->eof() ? rs->value(0).toString() : QStringLiteral("<none>");
}

// The file is in the Windows ANSI code page: "€" and "Š" have their own
// bytes there, a character the code page lacks is written as "?".
void TestFormModel::ansiCodePageRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("readBack");
    QTest::newRow("euro, caron, umlaut")
        << QStringLiteral("Waage \u20AC \u0160 \u00FC") << QByteArray("Waage \x80 \x8A \xFC")
        << QStringLiteral("Waage \u20AC \u0160 \u00FC");
    // The byte literal is split after 84 because the following a is a hex digit and would be read
    // as part of the escape.
    QTest::newRow("quotes and dashes") << QStringLiteral("\u201Ea\u201C \u2013 \u2122")
                                       << QByteArray("\x84" "a\x93 \x96 \x99") << QStringLiteral("\u201Ea\u201C \u2013 \u2122");
    // The last character takes two UTF-16 units in a QString but must be written as one question
    // mark, not two. The ó exists in the code page and survives.
    QTest::newRow("outside the code page") << QStringLiteral("\u0141\u00F3d\u017A \U0001F600")
                                           << QByteArray("?\xF3" "d? ?") << QStringLiteral("?\u00F3d? ?");
}

void TestFormModel::ansiCodePageRoundTrip()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, readBack);
    QVERIFY(m_forms->execute("update formulare set Name = ? where Typ = 'WS' and Nr = 1", {name}).ok());
    QString path;
    QVERIFY(writeExchangeFile(*m_forms, "WS", 1, m_tmp.path(), &path).ok());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // On failure the first 40 bytes are shown in hex, since the bytes in question may not print.
    QVERIFY2(written.startsWith("F0|WS|1|" + bytes + '|'), written.left(40).toHex(' ').constData());
    // No test here inserts form 6 beforehand, so the name checked next has to come from the
    // import.
    QVERIFY(readExchangeFile(*m_forms, path, 6).ok());
    QCOMPARE(formName(6), readBack);
}

// A file made by hand: Windows-1252 without a mark, or UTF-8 behind its mark.
void TestFormModel::filesInEitherEncodingRead_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("name");
    QTest::newRow("windows-1252") << QByteArray("F0|WS|1|Waage \x80 \x8A \xFC \x9F|")
                                  << QStringLiteral("Waage \u20AC \u0160 \u00FC \u0178");
    // Ł is not in Windows-1252, so it comes through only if the mark makes the reader decode the
    // file as UTF-8.
    QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBF" "F0|WS|1|Waage \xE2\x82\xAC \xC5\xA0 \xC5\x81|")
                                     << QStringLiteral("Waage \u20AC \u0160 \u0141");
    QTest::newRow("utf-8 with the mark twice")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "F0|WS|1|\xC3\xBC|") << QStringLiteral("\u00FC");
}

// The head brings the record mark and three columns; 47 zeros make up the 50. The rows share form
// 9, so a field count of 1 also shows that each import replaces the last.
void TestFormModel::filesInEitherEncodingRead()
{
    QFETCH(QByteArray, head);
    QFETCH(QString, name);
    const QString path = m_tmp.filePath("hand.dat");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The header line carries all 50 columns; those after Name are 0 here.
    file.write(head + QByteArray("0|").repeated(47) +
               "\r\nFF|WS|1|1|1|0|0|0|Arial|10|0|0|0|0|TEXTS;|0|0|1||x||0||0|0|\r\n");
    file.close();
    QVERIFY(readExchangeFile(*m_forms, path, 9).ok());
    QCOMPARE(formName(9), name);
    QCOMPARE(fieldRows(9).size(), 1);
}

// A write that cannot be done is reported and leaves neither a half file nor
// a temporary one; what stood under the name stays.
void TestFormModel::failedWriteLeavesNoFile_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("folder missing") << "missing";
    QTest::newRow("name taken by a folder") << "folder";
    QTest::newRow("read-only folder") << "readonly";
}

void TestFormModel::failedWriteLeavesNoFile()
{
    QFETCH(QString, obstacle);
    // Fixes the name that earlier tests changed, because the folder that blocks the write must
    // have exactly the name the export will choose.
    QVERIFY(m_forms->execute("update formulare set Name = 'Schein' where Typ = 'WS' and Nr = 1").ok());
    QTemporaryDir base;
    QVERIFY(base.isValid());
    QString folder = base.filePath("out");
    if (obstacle != QLatin1String("missing"))
        QVERIFY(QDir().mkpath(folder));
    if (obstacle == QLatin1String("folder"))
        QVERIFY(QDir(folder).mkdir(exchangeFileName("Schein", 1)));
    if (obstacle == QLatin1String("readonly")) {
        // Permission bits do not hold root back, so the write would succeed and the case would
        // prove nothing.
        if (::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    const QStringList before = QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    QString path;
    const db::Error e = writeExchangeFile(*m_forms, "WS", 1, folder, &path);
    // Comes before the checks because a failing QVERIFY leaves the function at once, and the
    // temporary folder could then not be emptied. Where the folder is missing the call has no
    // effect.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(!e.ok());
    QVERIFY2(e.description.contains(folder), qPrintable(e.description));
    QVERIFY(path.isEmpty());
    // For the missing folder both lists are empty, as the export must not leave files there.
    QCOMPARE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), before);
}

// An orientation that does not fit the 16-bit column, or any integer at all,
// fails the import as an overflow; nothing of the file is kept.
void TestFormModel::numberTooLargeIsRefused_data()
{
    QTest::addColumn<QByteArray>("orientation");
    QTest::newRow("beyond 64 bits") << QByteArray("99999999999999999999");
    QTest::newRow("beyond 64 bits negative") << QByteArray("-99999999999999999999");
    // A valid integer, but above 32767, the largest signed 16-bit value, so the range of the
    // column must be checked and not just the parsing.
    QTest::newRow("beyond 16 bits") << QByteArray("70000");
}

void TestFormModel::numberTooLargeIsRefused()
{
    QFETCH(QByteArray, orientation);
    QString path;
    QVERIFY(writeExchangeFile(*m_forms, "WS", 1, m_tmp.path(), &path).ok());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    QList<QByteArray> header = lines[0].split('|');
    // Index 4 is the orientation: record mark, type, number and name come before it.
    header[4] = orientation;
    lines[0] = header.join('|');
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The empty piece after the last line end was kept this time, so joining restores the file in
    // full, and the number is its only change.
    file.write(lines.join('\n'));
    file.close();

    const QList<QVariantList> before = fieldRows(1);
    const db::Error e = readExchangeFile(*m_forms, path, 7);
    QCOMPARE(e.number, db::ErrorCode::NumericOverflow);
    QVERIFY2(e.description.contains("Orientation"), qPrintable(e.description));
    // Counts header rows directly: a refused import into a new number must not leave even a header
    // without fields.
    auto rs = m_forms->openRecordset("select count(*) from formulare where Typ = 'WS' and Nr = 7",
                                     db::RecordsetType::Snapshot);
    QVERIFY(rs && !rs->eof());
    QCOMPARE(rs->value(0).toInt(), 0);
    // The same file aimed at an existing form must fail alike and leave its old fields in place.
    QCOMPARE(readExchangeFile(*m_forms, path, 1).number, db::ErrorCode::NumericOverflow);
    QCOMPARE(fieldRows(1), before);
}

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// below; without it the meta-object code would be missing at link time.
QTEST_MAIN(TestFormModel)
#include "tst_formmodel.moc"
