// Form catalogue rules on a real installation: listing, copy, new form from
// the standard, delete, export and import, the header editor and the page sketch.
#include "DesignerFixture.h"
#include "FormCatalogue.h"
#include "HeaderRecord.h"
#include "PrintForm.h"
#include "Texts.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace pondra;
using pondra::test::DesignerInstallation;

// Runs the form catalogue, exchange files, header editor and page sketch against newly created
// databases and checks the results mostly by reading the tables back. Before each test, and before
// each row of a data-driven one, init builds a fresh installation that holds form 1 only, so
// numbers such as 2 and 3 for the first added forms can be relied on. Most tests add forms through
// newForm, act on them, then compare fieldColumns and count results for both the touched form and
// its neighbours. The page sketch needs no database content and works on a header filled in by
// hand.
class TestCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void treeNodesFromForms();
    void copyGivesSameFieldsStampedCopy();
    void newFormFromStandardTakesNextNumber_data();
    void newFormFromStandardTakesNextNumber();
    void deleteRefusesFormOne_data();
    void deleteRefusesFormOne();
    void exportNamesTheFileAfterTheForm();
    void importRules_data();
    void importRules();
    void headerEditor();
    void pageSketch_data();
    void pageSketch();

private:
    int newForm();
    std::unique_ptr<DesignerInstallation> m_inst;
};

// Assigning the new installation destroys the previous one. Its databases are declared after the
// folder, so they close before the folder is removed.
void TestCatalogue::init()
{
    m_inst = std::make_unique<DesignerInstallation>();
    QVERIFY(m_inst->create());
}

// An error comes back as -1, which no expected number matches, so callers can compare the result
// directly. On a fresh installation the first call gives 2 and the second 3.
int TestCatalogue::newForm()
{
    int nr = 0;
    const db::Error e = newFormFromStandard(*m_inst->forms, *m_inst->system, &nr);
    return e ? -1 : nr;
}

void TestCatalogue::treeNodesFromForms()
{
    QList<CatalogueEntry> entries;
    QVERIFY(loadCatalogueEntries(*m_inst->forms, &entries).ok());
    QCOMPARE(entries.size(), 1);
    const CatalogueEntry& ws = entries.first();
    QCOMPARE(ws.table, QStringLiteral("WS"));
    QVERIFY(ws.mainTable && ws.display);
    QCOMPARE(ws.nodeText(), tx(1079));
    QCOMPARE(ws.topTag(), QStringLiteral("TAB;WS"));

    // Number 12 beside form 1 shows both the two-digit padding ("01") and the order of the list.
    QVERIFY(m_inst->addHeader(12, QStringLiteral("Lieferschein")));
    QList<CatalogueForm> forms;
    QVERIFY(listEntryForms(*m_inst->forms, ws, &forms).ok());
    QCOMPARE(forms.size(), 2);
    QCOMPARE(forms[0].text(), QStringLiteral("01, Wiegeschein"));
    QCOMPARE(forms[1].text(), QStringLiteral("12, Lieferschein"));
    QCOMPARE(forms[1].key(), QStringLiteral("WS;12"));
    QCOMPARE(forms[1].tag(), QStringLiteral("REC;WS"));

    // Other types carry two digits and a closing separator; a top key has no number.
    QCOMPARE((CatalogueForm{QStringLiteral("RE"), 3, {}}.key()), QStringLiteral("RE;03;"));
    QString type;
    int nr = 0;
    QVERIFY(parseFormKey(QStringLiteral("RE;03;"), &type, &nr));
    QCOMPARE(type, QStringLiteral("RE"));
    QCOMPARE(nr, 3);
    QVERIFY(!parseFormKey(QStringLiteral("WS"), &type, &nr));

    // Without a query an entry lists its whole table; a caption that is no number shows "Wiegeschein".
    CatalogueEntry plain = ws;
    plain.sql.clear();
    plain.table = QStringLiteral("formulare");
    plain.caption = QStringLiteral("Formulare");
    QVERIFY(listEntryForms(*m_inst->forms, plain, &forms).ok());
    QCOMPARE(forms.size(), 2);
    QCOMPARE(plain.nodeText(), tx(1079));
    // A query that fails must come back as an error; an empty list would look like an entry
    // without forms.
    plain.sql = QStringLiteral("select * from nosuchtable");
    QVERIFY(!listEntryForms(*m_inst->forms, plain, &forms).ok());
}

void TestCatalogue::copyGivesSameFieldsStampedCopy()
{
    QCOMPARE(newForm(), 2);
    QCOMPARE(newForm(), 3);
    // Form 3 gets a field of its own, so a copy of the wrong form would show.
    QVERIFY(!m_inst->forms->execute(
        QStringLiteral("update formularfelder set X = 4321 where nr = 3 and Sort = 27")));
    // fieldColumns leaves out the first two columns and the change stamp, so the lists of two
    // forms can be equal although their numbers and ChangeUser differ. The stamp is checked
    // separately by counting.
    const QList<QVariantList> before = m_inst->fieldColumns(3);
    QVERIFY(!before.isEmpty());

    HeaderRecord header;
    QVERIFY(header.open(*m_inst->forms, HeaderRecord::Mode::Copy, QStringLiteral("WS"), 3).ok());
    QCOMPARE(header.oldNumber(), 3);
    QVERIFY(header.columns()[HeaderColumn::Nr].value.isNull()); // the user enters the new number
    header.columns()[HeaderColumn::Nr].value = 7;
    header.columns()[HeaderColumn::Name].value = QStringLiteral("Kopie");
    QVERIFY(header.save(*m_inst->forms).ok());

    QCOMPARE(m_inst->fieldColumns(7), before);
    QCOMPARE(m_inst->fieldColumns(3), before);
    QCOMPARE(m_inst->count("select count(*) from formularfelder where nr = 7 and ChangeUser = 'COPY'"),
             qint64(before.size()));
    // The source keeps its own stamp: only the copied rows are marked COPY.
    QCOMPARE(m_inst->count("select count(*) from formularfelder where nr = 3 and ChangeUser = 'COPY'"), 0);
    QCOMPARE(m_inst->count("select count(*) from formulare where Nr = 7 and Name = 'Kopie'"), 1);
    // count returns the first value of the first row, so it also reads s1top. It gives -1 without
    // a row, but the check before has shown that form 7 exists, so two missing rows cannot pass as
    // equal.
    QCOMPARE(m_inst->count("select s1top from formulare where Nr = 7"),
             m_inst->count("select s1top from formulare where Nr = 3"));
}

void TestCatalogue::newFormFromStandardTakesNextNumber_data()
{
    QTest::addColumn<QList<int>>("headers");
    QTest::addColumn<int>("expected");
    // The next number is one above the highest header, not the first gap: 1, 2, 5 gives 6 and not
    // 3.
    QTest::newRow("1, 2, 5") << QList<int>{1, 2, 5} << 6;
    QTest::newRow("only 1") << QList<int>{1} << 2;
    // Form 1's fields stay behind without their header: the new form 1 must not take them in.
    QTest::newRow("none") << QList<int>{} << 1;
}

void TestCatalogue::newFormFromStandardTakesNextNumber()
{
    QFETCH(QList<int>, headers);
    QFETCH(int, expected);
    // Only headers are deleted; form 1's rows in formularfelder stay. The headers added next bring
    // no fields, so the expected number follows from the headers alone.
    QVERIFY(!m_inst->forms->execute(QStringLiteral("delete * from formulare")));
    for (int nr : headers)
        QVERIFY(m_inst->addHeader(nr));
    QCOMPARE(newForm(), expected);

    // Header and fields are the standard's, column by column, under the new number.
    auto fl = m_inst->system->openRecordset(QStringLiteral("select * from FL where Typ = 'WS'"),
                                            db::RecordsetType::Snapshot);
    QVERIFY(fl && !fl->eof());
    const QList<QVariantList> header =
        m_inst->rows(QStringLiteral("select * from formulare where Nr = ?"), {expected});
    QCOMPARE(header.size(), 1);
    // Compared as text, so the same value held in two variant types still matches. On a mismatch
    // the message names the column.
    for (int c = HeaderColumn::Name; c < HeaderColumn::Count; ++c)
        QVERIFY2(header[0][c].toString() == fl->value(c).toString(), qPrintable(fl->fieldName(c)));

    // Builds the standard's rows in the layout of fieldColumns: same order, starting at column 2.
    // FieldColumn::Count must agree with the 22 columns read there, or the row lengths differ and
    // the comparison fails.
    QList<QVariantList> standard;
    auto ff = m_inst->system->openRecordset(
        QStringLiteral("select * from FF where type = 'WS' order by sektion, Sort"),
        db::RecordsetType::Snapshot);
    for (; ff && !ff->eof(); ff->moveNext()) {
        QVariantList row;
        for (int c = 2; c < FieldColumn::Count; ++c)
            row.append(ff->value(c));
        standard.append(row);
    }
    // An empty standard would equal a form without fields, and the test would pass without having
    // compared anything.
    QVERIFY(!standard.isEmpty());
    QCOMPARE(m_inst->fieldColumns(expected), standard);
}

void TestCatalogue::deleteRefusesFormOne_data()
{
    QTest::addColumn<int>("nr");
    QTest::addColumn<bool>("refused");
    QTest::newRow("form 1") << 1 << true;
    QTest::newRow("form 2") << 2 << false;
}

void TestCatalogue::deleteRefusesFormOne()
{
    QFETCH(int, nr);
    QFETCH(bool, refused);
    // Form 3 is the bystander: deleting form 2 must leave its fields alone.
    QCOMPARE(newForm(), 2);
    QCOMPARE(newForm(), 3);
    const qint64 fieldsOf3 = m_inst->fieldColumns(3).size();
    const qint64 fields = m_inst->fieldColumns(nr).size();
    // With no fields to begin with, a refused and a completed delete would both leave 0 and could
    // not be told apart.
    QVERIFY(fields > 0);

    DeleteOutcome outcome = DeleteOutcome::Deleted;
    // Refusing form 1 is not an error: the call returns ok either way and reports the refusal
    // through outcome. That starts as Deleted, so deleteForm itself has to set the refusal.
    QVERIFY(deleteForm(*m_inst->forms, QStringLiteral("WS"), nr, &outcome).ok());
    QCOMPARE(outcome == DeleteOutcome::RefusedFormOne, refused);
    QCOMPARE(m_inst->count("select count(*) from formulare where Nr = ?", {nr}), refused ? 1 : 0);
    QCOMPARE(qint64(m_inst->fieldColumns(nr).size()), refused ? fields : 0);
    QCOMPARE(qint64(m_inst->fieldColumns(3).size()), fieldsOf3);
}

void TestCatalogue::exportNamesTheFileAfterTheForm()
{
    QCOMPARE(newForm(), 2);
    QVERIFY(
        !m_inst->forms->execute(QStringLiteral("update formulare set Name = 'Wiege/Schein' where Nr = 2")));
    QTemporaryDir folder;
    QString written;
    QVERIFY(exportForm(*m_inst->forms, QStringLiteral("WS;2"), folder.path(), &written).ok());
    // The slash in the name cannot stand in a file name and becomes an underscore; the form number
    // follows the name.
    QCOMPARE(written, QDir(folder.path()).filePath(QStringLiteral("PondraForm-Wiege_Schein-2.dat")));
    QVERIFY(looksLikeExchangeFile(written));

    // A top node has no form: nothing is written.
    QTemporaryDir empty;
    // written still holds the path of the first export, so the call has to clear it for the next
    // check to pass.
    QVERIFY(exportForm(*m_inst->forms, QStringLiteral("WS"), empty.path(), &written).ok());
    QVERIFY(written.isEmpty());
    QVERIFY(QDir(empty.path()).isEmpty());
}

void TestCatalogue::importRules_data()
{
    QTest::addColumn<QString>("file"); // "form": an exported form, "other": a file without header line
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("outcome");
    QTest::newRow("number 0") << "form"
                              << "0" << int(ImportOutcome::NeedNumber);
    QTest::newRow("no number") << "form"
                               << "" << int(ImportOutcome::NeedNumber);
    QTest::newRow("no file name") << ""
                                  << "9" << int(ImportOutcome::NoFileName);
    QTest::newRow("no header line") << "other"
                                    << "9" << int(ImportOutcome::NotAnExchangeFile);
    QTest::newRow("number 9") << "form"
                              << "9" << int(ImportOutcome::Imported);
    // "cut" is an exported form that has lost its last 30 bytes.
    QTest::newRow("cut form") << "cut"
                              << "9" << int(ImportOutcome::Refused);
}

void TestCatalogue::importRules()
{
    QFETCH(QString, file);
    QFETCH(QString, number);
    QFETCH(int, outcome);
    QTemporaryDir folder;
    QString path;
    int cutLine = 0;
    if (file == QLatin1String("form")) {
        QVERIFY(exportForm(*m_inst->forms, QStringLiteral("WS;1"), folder.path(), &path).ok());
    } else if (file == QLatin1String("other")) {
        path = folder.filePath(QStringLiteral("other.dat"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("FF|WS|1|1|27|0|5504|4950|\r\n");
    } else if (file == QLatin1String("cut")) { // cut inside the last line
        QVERIFY(exportForm(*m_inst->forms, QStringLiteral("WS;1"), folder.path(), &path).ok());
        QFile f(path);
        // The cut takes the final line break along and must stay shorter than the last line, so
        // that exactly one line is damaged.
        QVERIFY(f.resize(f.size() - 30));
        QVERIFY(f.open(QIODevice::ReadOnly));
        cutLine = int(f.readAll().count('\n')) + 1;
    }

    ImportOutcome got = ImportOutcome::Imported;
    const db::Error e = importForm(*m_inst->forms, path, number, &got);
    // Only Refused comes with an error. A missing number, a missing file name and a file of
    // another kind are reported through the outcome while the returned error stays ok.
    QCOMPARE(int(got), outcome);
    // A refused file says which line is bad.
    QCOMPARE(e.ok(), outcome != int(ImportOutcome::Refused));
    if (!e.ok())
        QCOMPARE(e.description, tx(5713).arg(cutLine));
    const bool imported = outcome == int(ImportOutcome::Imported);
    // No form 9 exists beforehand, so these counts show that a file refused at its last line
    // leaves neither a header nor the fields read before it.
    QCOMPARE(m_inst->count("select count(*) from formulare where Nr = 9"), imported ? 1 : 0);
    QCOMPARE(m_inst->fieldColumns(9).isEmpty(), !imported);
    // The file was exported from form 1, so equal fields under 9 show that the number passed in
    // replaces the one in the file.
    if (imported)
        QCOMPARE(m_inst->fieldColumns(9), m_inst->fieldColumns(1));
}

void TestCatalogue::headerEditor()
{
    QCOMPARE(newForm(), 2);
    const QList<QVariantList> fields = m_inst->fieldColumns(2);

    // Changing the number of a header takes its fields along.
    HeaderRecord edit;
    QVERIFY(edit.open(*m_inst->forms, HeaderRecord::Mode::Edit, QStringLiteral("WS"), 2).ok());
    edit.columns()[HeaderColumn::Nr].value = 8;
    edit.columns()[HeaderColumn::Orientation].value = 2;
    QVERIFY(edit.save(*m_inst->forms).ok());
    // The header is renumbered, not duplicated: no row stays behind under 2.
    QCOMPARE(m_inst->count("select count(*) from formulare where Nr = 2"), 0);
    QCOMPARE(m_inst->count("select Orientation from formulare where Nr = 8"), 2);
    QCOMPARE(m_inst->fieldColumns(8), fields);

    // A number another header holds is refused and changes nothing.
    HeaderRecord copy;
    QVERIFY(copy.open(*m_inst->forms, HeaderRecord::Mode::Copy, QStringLiteral("WS"), 8).ok());
    copy.columns()[HeaderColumn::Nr].value = 1;
    QCOMPARE(copy.save(*m_inst->forms).number, db::ErrorCode::DuplicateKey);
    QCOMPARE(m_inst->count("select count(*) from formulare where Nr = 1"), 1);
    // Forms 1 and 2 have equally many fields. Had the refused copy written its fields before
    // failing on the header, form 1 would now hold more.
    QCOMPARE(m_inst->fieldColumns(1).size(), fields.size());

    // A new header without a number is refused.
    HeaderRecord created;
    QVERIFY(created.open(*m_inst->forms, HeaderRecord::Mode::New).ok());
    // A new record has no source row, yet offers the full set of columns, so they can be filled by
    // index.
    QCOMPARE(created.columns().size(), HeaderColumn::Count);
    created.columns()[HeaderColumn::Typ].value = QStringLiteral("WS");
    QCOMPARE(created.save(*m_inst->forms).number, db::ErrorCode::RequiredMissing);
    // A refused save leaves the record usable: the missing number is filled in and the same object
    // saved again, with Typ still set.
    created.columns()[HeaderColumn::Nr].value = 4;
    QVERIFY(created.save(*m_inst->forms).ok());
    QCOMPARE(m_inst->count("select count(*) from formulare where Nr = 4 and ChangeDate is not null"), 1);
}

void TestCatalogue::pageSketch_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QRect>("second");
    QTest::addColumn<int>("lineEnd");
    // Portrait puts the second page to the right, landscape below. Either way it starts at 2184:
    // the margin of 100, the page's 1984 and a gap of 100. The line ends at 100 plus the page
    // width, 2084 or 2906.
    QTest::newRow("portrait") << 1 << QRect(2184, 100, 1984, 2806) << 2084;
    QTest::newRow("landscape") << 2 << QRect(100, 2184, 2806, 1984) << 2906;
}

void TestCatalogue::pageSketch()
{
    QFETCH(int, orientation);
    QFETCH(QRect, second);
    QFETCH(int, lineEnd);
    FormHeader h;
    h.orientation = orientation;
    // The two flags choose the first and the second page; the next two numbers are top and left.
    // Section 1 prints once and section 4 twice, which makes three marks.
    h.sections[1] = {true, false, 2900, 1134, 0};
    h.sections[4] = {true, true, 15300, 600, 0};
    // The qualifier is needed because the test method of the same name hides the free function
    // inside this class.
    const PageSketch s = pondra::pageSketch(h);
    QCOMPARE(s.first.topLeft(), QPoint(100, 100));
    QCOMPARE(s.second, second);
    QCOMPARE(s.marks.size(), 3);
    QCOMPARE(s.marks[0].section, 1);
    // Positions are divided by 6 and moved by the margin of 100: left 1134 gives 289, and top 2900
    // gives 583, since the integer division drops the remainder.
    QCOMPARE(s.marks[0].at, QPoint(1134 / 6 + 100, 2900 / 6 + 100));
    QCOMPARE(s.marks[0].lineEndX, lineEnd);
    QVERIFY(!s.marks[0].continuation);
    // Section 4 prints on both pages: once per outline.
    QCOMPARE(s.marks[2].section, 4);
    QVERIFY(s.marks[2].continuation);
    // On the second page the mark moves by the distance between the two outlines. From (200, 2650)
    // it goes to (2284, 2650) in portrait and to (200, 4734) in landscape.
    QCOMPARE(s.marks[2].at, QPoint(600 / 6 + 100, 15300 / 6 + 100) + (second.topLeft() - QPoint(100, 100)));
    // QRect::right() is left + width - 1, so the 1 is added back: portrait gives 2184 + 1984 =
    // 4168.
    QCOMPARE(s.marks[2].lineEndX, second.right() + 1);
}

QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
