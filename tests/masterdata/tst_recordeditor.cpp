/*
 * Checks the master data editor at three levels: the plain functions that place, format, look up
 * and store field values, then RecordEditor working against real database files, then
 * RecordEditorWindow driven by keys. The function tests need no database. Tests that open a record
 * first call freshInstallation(), so each starts from the same data and may change or delete
 * records freely. They then open the editor with a semicolon-separated request, set values, save
 * or delete, and read the outcome back with scalar(). Messages are caught by a recorder or handler
 * that must be in place before the step that raises them.
 */
#include "EditorField.h"
#include "ListLayout.h"
#include "MainWindow.h"
#include "MasterDataFixture.h"
#include "Messages.h"
#include "NumberRange.h"
#include "RecordEditor.h"
#include "RecordEditorWindow.h"
#include "Recordset.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace pondra;
using pondra::test::MasterDataFixture;

class TestRecordEditor : public QObject
{
    Q_OBJECT

private:
    // Shared by the helpers and the editors under test, so scalar() reads the same databases an
    // editor has just written to.
    DatabaseFiles m_files;
    std::unique_ptr<MasterDataFixture> m_fixture;

    // Replaces the whole installation, so nothing a former test stored survives. Without master
    // data the tables stay empty, which the numbering test uses to see the first number of a
    // range.
    void freshInstallation(bool withMasterData)
    {
        // The connections are closed first because the assignment below destroys the former
        // fixture, and none of them should still be open on its databases then.
        m_files.closeAll();
        m_fixture = std::make_unique<MasterDataFixture>();
        QString error;
        QVERIFY2(m_fixture->setUp(m_files, &error), qPrintable(error));
        // addMasterData() returns an error text, empty on success; comparing with an empty string
        // prints that text when it fails.
        if (withMasterData)
            QCOMPARE(MasterDataFixture::addMasterData(*m_files.connection(DbRole::MasterData)), QString());
    }

    // The default rights set the low sixteen bits, which include the values 2, 8, 32, 64 and 256
    // that saveRights() uses. Tests about missing rights pass their own mask.
    static RecordEditor::Environment env(int storeNo = 1, qint32 rights = 0xffff)
    {
        RecordEditor::Environment e;
        e.storeNo = storeNo;
        e.user = QStringLiteral("TEST");
        e.rights.access = rights;
        return e;
    }

    // Reads one value straight from the database, past the editor, so a test sees what was stored
    // and not what the editor still holds in memory.
    QVariant scalar(DbRole role, const QString& sql, const QVariantList& params = {})
    {
        return pondra::test::scalar(*m_files.connection(role), sql, params);
    }

    // Builds a field row in memory for the tests that need no database. Flag and value table are
    // not set here; a test that depends on them fills them in itself.
    static FieldRow row(int fieldNr, int type, bool edit = true)
    {
        FieldRow r;
        r.table = QStringLiteral("T");
        r.fieldNr = fieldNr;
        r.edit = edit;
        r.type = type;
        r.length = 10;
        r.la = 1;
        r.cl = 2400;
        r.ct = 300 + 400 * fieldNr;
        return r;
    }

private slots:
    // Of the five rows only three become items. The second is left out for its field number and
    // the fourth because it is not editable, yet both use up a position, so the items stand at 0,
    // 2 and 4.
    void layoutPositions()
    {
        // Row 2 (fieldnr 99) gets no control but still takes column 1.
        QList<FieldRow> rows = {row(1, 1), row(99, 1), row(3, 0), row(4, 4, false), row(5, 1)};
        // The measuring function answers 600 for every text, which keeps the expected label
        // position independent of fonts and screen.
        const EditorLayout layout = layoutEditor(rows, 1, 12000, false, [](const QString&) { return 600; });
        QCOMPARE(layout.items.size(), 3);
        QCOMPARE(layout.items[0].position, 0);
        QCOMPARE(layout.items[1].position, 2);
        QCOMPARE(layout.items[2].position, 4);
        QCOMPARE(layout.items[2].poolIndex, 3); // third text control
        // Length 10 gives 1100, in line with textWidths(), where length 6 gives 700: 100 for each
        // character plus 100.
        QCOMPARE(layout.items[1].control.width(), 1100);
        // Label left of the control: cl - width - 50.
        QCOMPARE(layout.items[0].label.left(), 2400 - 600 - 50);
    }

    // The plain width fits 100 per character plus 100, so length 6 gives 700. With flag 1 the
    // short field grows by a quarter, 700 to 875, while length 9 stays at its plain 1000.
    void textWidths_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("flag1");
        QTest::addColumn<int>("expected");
        QTest::newRow("plain") << 0 << 6 << false << 700;
        QTest::newRow("flag 1 short") << 0 << 6 << true << 875;
        QTest::newRow("flag 1 long") << 0 << 9 << true << 1000;
        // By the plain rule 255 characters would need 25600; the width is cut to what is left of
        // 12000 after the left edge at 2400 and a margin of 200, which is 9400.
        QTest::newRow("wide capped") << 1 << 255 << false << 12000 - 2400 - 200;
        // Type 111 comes out a fifth wider than a plain field of the same length: 700 becomes 840.
        QTest::newRow("always locked 111") << 111 << 6 << false << 840;
    }

    void textWidths()
    {
        QFETCH(int, type);
        QFETCH(int, length);
        QFETCH(bool, flag1);
        QFETCH(int, expected);
        QCOMPARE(textWidthTwips(type, length, flag1, 12000, 2400), expected);
    }

    // Three ways to store the same kind of selection. Type 211 adds up bits by list position, so
    // entries 1 and 2 give 2 + 4 = 6. The type 21 figures fit the same sum plus 7: 13 for that
    // selection and 7 for none. Type 212 stores the entries' own numbers, so positions 0 and 2
    // become "12,30".
    void bitLists_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QList<int>>("selected");
        QTest::newRow("21 with 13") << 21 << "13" << QList<int>{1, 2};
        QTest::newRow("211 with 6") << 211 << "6" << QList<int>{1, 2};
        QTest::newRow("21 with 7 is empty") << 21 << "7" << QList<int>{};
        QTest::newRow("212 numbers") << 212 << "12,30" << QList<int>{0, 2};
    }

    // Each row is checked in both directions, from stored text to selection and back, so a list
    // that is loaded and saved untouched keeps its stored value.
    void bitLists()
    {
        QFETCH(int, type);
        QFETCH(QString, stored);
        QFETCH(QList<int>, selected);
        QList<ListEntry> entries;
        // The numbers differ from the list positions on purpose: mixing up the two would show at
        // once in the type 212 row.
        for (int n : {12, 20, 30, 40})
            entries.append({QStringLiteral("e%1").arg(n), n});
        QCOMPARE(listSelection(type, entries, stored), selected);
        QCOMPARE(listStoredValue(type, entries, selected), stored);
    }

    // The flag text carries number and caption in turn. It holds three pairs but only two entries
    // may come out, so "3;Rest" must not be offered.
    void fixedPairs()
    {
        FieldRow r = row(1, 3);
        r.flag = QStringLiteral("1;Bar;2;Karte;3;Rest");
        r.bl = 2;
        const QList<ComboEntry> entries = fixedPairEntries(r);
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].text, QStringLiteral("1  Bar"));
        QCOMPARE(entries[1].text, QStringLiteral("2  Karte"));
        // The third argument is empty, so the 2 can only come from the start of the shown text "2
        // Karte".
        QCOMPARE(comboStoredValue(3, entries[1].text, {}).toLongLong(), 2);
        QCOMPARE(findComboEntry(3, entries, QStringLiteral("2")), 1);
    }

    // The trailing blank is part of the expected text; the comparison is exact and fails if the
    // value gets trimmed.
    void anzaValueList()
    {
        QCOMPARE(ListLayout::anzaTexts(ListLayout::Use::Navigator).value(3), QStringLiteral("KS "));
    }

    // Empty input becomes a formatted zero, with two decimals for type 11, and type 18 accepts a
    // comma as decimal sign. Type 35 rounds to a multiple of the unit: with 20, 1255 goes up to
    // 1260, but 1250, exactly between 1240 and 1260, goes down. 1260 is already a multiple and
    // stays.
    void formatsOnLeaving_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0 empty") << 0 << "" << 0 << "0";
        QTest::newRow("11 empty") << 11 << "" << 0 << "0.00";
        QTest::newRow("18 comma") << 18 << "1,5" << 0 << "1.500";
        QTest::newRow("35 above half") << 35 << "1260" << 20 << "1260";
        QTest::newRow("35 exact half down") << 35 << "1250" << 20 << "1240";
        QTest::newRow("35 up") << 35 << "1255" << 20 << "1260";
    }

    void formatsOnLeaving()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(int, unit);
        QFETCH(QString, expected);
        // The expected texts use a decimal point, so the default locale is set to C and not left
        // to the machine. The setting holds for the whole process and therefore for the tests that
        // run after this one.
        QLocale::setDefault(QLocale::c());
        QCOMPARE(formatOnLeave(type, text, unit), expected);
    }

    // "M" is typed first, then "Ü" after the pause. While the first letter still counts, "Mü"
    // finds Mülheim at 2; once it has lapsed, "ü" alone finds übach at 4. A pause of exactly 1500
    // ms already counts as lapsed.
    void typeAhead_data()
    {
        QTest::addColumn<qint64>("pauseMs");
        QTest::addColumn<int>("expected");
        QTest::newRow("within a second: Mü") << qint64(900) << 2;
        QTest::newRow("after two seconds: ü") << qint64(2000) << 4;
        QTest::newRow("just at 1.5 s: ü") << qint64(1500) << 4;
    }

    void typeAhead()
    {
        QFETCH(qint64, pauseMs);
        QFETCH(int, expected);
        const QStringList entries = {"Aachen", "Mainz", "Mülheim", "Münster", "übach"};
        ComboTypeAhead ahead;
        // Only the address matters here: it tells one combo from another, so a plain int is enough
        // and no widget is needed.
        int combo = 0;
        QCOMPARE(ahead.keyTyped(&combo, QStringLiteral("M"), 10000, entries), 1);
        QCOMPARE(ahead.keyTyped(&combo, QStringLiteral("Ü"), 10000 + pauseMs, entries), expected);
        // Another combo starts anew.
        int other = 0;
        // Only 10 ms have passed, so time alone would keep the earlier letters. Aachen at 0 is
        // found only if the change of combo drops them.
        QCOMPARE(ahead.keyTyped(&other, QStringLiteral("a"), 10000 + pauseMs + 10, entries), 0);
    }

    // In mode 0 each table asks for its own bit, and a table without one, such as WIE, is refused
    // even with all 31 bits set. Modes 1 and 3, a new record and a copy, can be saved without any
    // right.
    void saveRights_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("rights");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("KUN with 2") << 0 << "KUN" << 2 << true;
        // 8 is the bit that lets ART be saved; it must not open KUN as well.
        QTest::newRow("KUN without") << 0 << "KUN" << 8 << false;
        QTest::newRow("BAU with 32") << 0 << "BAU" << 32 << true;
        QTest::newRow("ART with 8") << 0 << "ART" << 8 << true;
        QTest::newRow("USR with 256") << 0 << "USR" << 256 << true;
        QTest::newRow("ABS with 64") << 0 << "ABS" << 64 << true;
        QTest::newRow("other table never") << 0 << "WIE" << 0x7fffffff << false;
        QTest::newRow("new record always") << 1 << "WIE" << 0 << true;
        QTest::newRow("copy always") << 3 << "KUN" << 0 << true;
    }

    void saveRights()
    {
        QFETCH(int, mode);
        QFETCH(QString, table);
        QFETCH(int, rights);
        QFETCH(bool, enabled);
        RightsState state;
        state.access = rights;
        QCOMPARE(canSave(mode, table, state), enabled);
    }

    void requestAndSelection()
    {
        // The first part is empty, so the table comes from the last argument and is put into upper
        // case. Counting the parts from 0, 'X' is part 2 and loses its quotes, and 7 is part 6.
        const EditorRequest r = EditorRequest::parse(1, QStringLiteral(";100123;'X';5;;Titel;7"), QStringLiteral("fzg"));
        QCOMPARE(r.table, QStringLiteral("FZG"));
        QCOMPARE(r.k2, QStringLiteral("X"));
        QCOMPARE(r.k6, QStringLiteral("7"));
        // The apostrophe travels as a bound parameter, so it arrives unchanged and is not doubled.
        const RecordSelection usr = recordSelection(QStringLiteral("USR"), QStringLiteral("o'hara"), {});
        QCOMPARE(usr.params, QVariantList{QStringLiteral("o'hara")});
        // A table name cannot be bound like a value, so a request whose table part is more than a
        // name has to come back as invalid.
        QVERIFY(!recordSelection(QStringLiteral("KUN; drop table KUN"), QStringLiteral("1"), {}).valid);
        // Left without a value, since it is read only after a call that returned true.
        DbRole role;
        QVERIFY(requestDatabase(QStringLiteral("KUN"), QStringLiteral("3"), &role));
        QCOMPARE(role, DbRole::Documents);
        QVERIFY(!requestDatabase(QStringLiteral("KUN"), QStringLiteral("1"), &role));
        QVERIFY(requestDatabase(QStringLiteral("TEL"), QStringLiteral("1"), &role));
        QCOMPARE(role, DbRole::MasterData);
    }

    // The second part of the request names a customer. A new card must take over that number, look
    // up the matching name and report the customer as fixed; the sixth part ends up in the
    // caption.
    void newCardForCustomer()
    {
        freshInstallation(true);
        RecordEditor editor(m_files, env());
        QVERIFY(editor.open(1, QStringLiteral("WKA;100123;;;;Neue Karte")));
        QCOMPARE(editor.value(editor.itemByLinkName(QStringLiteral("KUNNR"))), QStringLiteral("100123"));
        QVERIFY(editor.customerFixed());
        QCOMPARE(editor.value(editor.itemByLinkName(QStringLiteral("NAME"))), QStringLiteral("Mühlenwerke"));
        QVERIFY(editor.caption().endsWith(QStringLiteral(" Neue Karte")));
    }

    // Numbers continue after the highest one in the store's range, or start the range if it is
    // empty. Store 1 already has 100127 and goes on with 100128; store 2 has no customer yet and
    // starts at 200001.
    void newNumbers_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("store");
        QTest::addColumn<bool>("masterData");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("KUN at store 2, empty range") << "KUN" << 2 << true << qint64(200001);
        QTest::newRow("KUN at store 1") << "KUN" << 1 << true << qint64(100128);
        QTest::newRow("WKA empty") << "WKA" << 1 << false << qint64(200001);
        QTest::newRow("BAU empty") << "BAU" << 1 << false << qint64(700001);
        QTest::newRow("BAU after 700001") << "BAU" << 1 << true << qint64(700002);
    }

    void newNumbers()
    {
        QFETCH(QString, table);
        QFETCH(int, store);
        QFETCH(bool, masterData);
        QFETCH(qint64, expected);
        freshInstallation(masterData);
        if (table == QLatin1String("KUN") && store == 2) {
            // Neighbouring ranges do not count.
            db::Database& sta = *m_files.connection(DbRole::MasterData);
            // With 300010 in the table, a plain maximum over all customers would lead to 300011.
            // Only a search limited to the range of store 2 still gives 200001.
            QCOMPARE(MasterDataFixture::insert(sta, "KUN", {"Nr", "Name1"}, {300010, "Filiale 3"}), QString());
        }
        MessageRecorder messages;
        RecordEditor editor(m_files, env(store));
        QVERIFY(editor.open(1, table + QStringLiteral(";;;;;Neu")));
        // Fills whatever the field definitions mark as required, so one test serves all tables
        // without naming their fields. Values already preset are kept.
        for (int i = 0; i < editor.itemCount(); ++i) {
            if (editor.item(i).row.required && editor.value(i).isEmpty())
                editor.setValue(i, QStringLiteral("X1"));
        }
        QCOMPARE(editor.saveData(), 0);
        QVERIFY(messages.messages().isEmpty());
        QCOMPARE(editor.saved().key.toLongLong(), expected);
        // The table name has to be put into the statement as text, while the number is bound.
        // Exactly one row shows that the reported key is the one stored.
        QCOMPARE(scalar(DbRole::MasterData, QStringLiteral("select count(*) from %1 where nr = ?").arg(table),
                        {expected}).toInt(), 1);
        // A second workstation saving next gets the next number.
        DatabaseFiles second;
        // Only the paths are taken over, so the second editor works on the same files through
        // connections of its own, as another workstation would.
        for (int r = 0; r < DbRoleCount; ++r)
            second.setPath(DbRole(r), m_files.path(DbRole(r)));
        // The same store means the same range. If the first save gave 100128, this one must give
        // 100129, which requires reading the number again from the database.
        RecordEditor other(second, env(store));
        QVERIFY(other.open(1, table + QStringLiteral(";;;;;Neu")));
        for (int i = 0; i < other.itemCount(); ++i) {
            if (other.item(i).row.required && other.value(i).isEmpty())
                other.setValue(i, QStringLiteral("X2"));
        }
        QCOMPARE(other.saveData(), 0);
        QCOMPARE(other.saved().key.toLongLong(), expected + 1);
    }

    // A refused save says why with the status line free again: "saving"
    // must not stand above the reason, nor stay after it.
    void refusedSaveClearsSavingStatus()
    {
        freshInstallation(true);
        MainWindow main;
        auto* window = new RecordEditorWindow(m_files, env());
        RecordEditorOpen args;
        args.mode = 1;
        args.request = QStringLiteral("KUN;;;;;Neu");
        QVERIFY(window->open(args));
        // The status line under test belongs to the main window, so the editor window is put into
        // it before saving.
        main.addChild(window);
        QStringList statusAtMessage;
        // A handler of its own is used instead of MessageRecorder because the status line must be
        // read at the moment the message appears; afterwards it would be too late to tell.
        const MessageHandler previous = setMessageHandler([&](const Message& m) {
            statusAtMessage.append(m.text + u'|' + main.statusMessage());
            return MsgAnswer::Ok;
        });
        // Puts the former handler back even if a check below leaves the function early. The
        // handler refers to local variables and must not outlive them.
        auto restore = qScopeGuard([&] { setMessageHandler(previous); });
        QVERIFY(!window->save()); // the name is missing
        // One entry with nothing after the bar: a single message was raised, and the status line
        // was empty while it stood.
        QCOMPARE(statusAtMessage, QStringList{tx(5303) + u'|'});
        QCOMPARE(main.statusMessage(), QString());
    }

    void requiredAndDuplicate()
    {
        freshInstallation(true);
        MessageRecorder messages;
        RecordEditor kun(m_files, env());
        QVERIFY(kun.open(1, QStringLiteral("KUN;;;;;Neu")));
        QCOMPARE(kun.saveData(), 1);
        QCOMPARE(messages.messages().size(), 1);
        QCOMPARE(messages.messages()[0].text, tx(5303));
        QCOMPARE(messages.messages()[0].title, tx(3002));
        QCOMPARE(kun.focusItem(), kun.itemByLinkName(QStringLiteral("NAME")));
        // 100127 is the highest customer number in the master data, so any row above it would come
        // from the refused save.
        QCOMPARE(scalar(DbRole::MasterData, QStringLiteral("select count(*) from KUN where nr > 100127")).toInt(), 0);

        messages.clear();
        RecordEditor abs(m_files, env());
        QVERIFY(abs.open(1, QStringLiteral("ABS;;;;;Neu")));
        QCOMPARE(abs.saveData(), 1);
        // value() returns an empty message if none was recorded, so a missing one fails the
        // comparison instead of stopping the program.
        QCOMPARE(messages.messages().value(0).text, tx(5301));
        // 170107 is already in the master data, so now the duplicate is refused, not the missing
        // number. The recorder is not cleared in between, which makes this its second message.
        abs.setTextField(1, QStringLiteral("170107"));
        abs.setTextField(2, QStringLiteral("doppelt"));
        QCOMPARE(abs.saveData(), 1);
        QCOMPARE(messages.messages().value(1).text, tx(5302));
        // Only the number changes. The same editor must still be usable after two refusals and
        // must have kept the description entered before.
        abs.setTextField(1, QStringLiteral("170904"));
        QCOMPARE(abs.saveData(), 0);
        QCOMPARE(scalar(DbRole::MasterData, QStringLiteral("select Bezeichnung from ABS where Nr = '170904'")).toString(),
                 QStringLiteral("doppelt"));
    }

    void changeStampsAndVersion()
    {
        freshInstallation(true);
        RecordEditor editor(m_files, env());
        QVERIFY(editor.open(0, QStringLiteral("KUN;100101;0;;;Ändern")));
        QCOMPARE(editor.value(editor.itemByLinkName(QStringLiteral("NAME"))), QStringLiteral("Baustoffe Mümmelmann"));
        editor.setValue(editor.itemByLinkName(QStringLiteral("ORT")), QStringLiteral("Werl"));
        // Read before saving, so the check below proves a step of exactly one whatever the fixture
        // starts with.
        const qint64 before = scalar(DbRole::MasterData, QStringLiteral("select Version from KUN where Nr = 100101")).toLongLong();
        QCOMPARE(editor.saveData(), 0);
        QCOMPARE(scalar(DbRole::MasterData, QStringLiteral("select Ort from KUN where Nr = 100101")).toString(),
                 QStringLiteral("Werl"));
        QCOMPARE(scalar(DbRole::MasterData, QStringLiteral("select Version from KUN where Nr = 100101")).toLongLong(),
                 before + 1);
        QCOMPARE(scalar(DbRole::MasterData, QStringLiteral("select ChangeUser from KUN where Nr = 100101")).toString(),
                 QStringLiteral("TEST"));
    }

    // A number beyond 64 bits typed into a Long field is refused on saving,
    // not stored wrapped.
    void numberTooLargeIsRefused()
    {
        // The number typed below has twenty digits and lies above 18446744073709551615, the
        // largest unsigned 64-bit value, so no 64-bit integer can hold it.
        freshInstallation(true);
        MessageRecorder messages;
        RecordEditor editor(m_files, env());
        QVERIFY(editor.open(0, QStringLiteral("KUN;100101;0;;;Ändern")));
        const QString status = QStringLiteral("select Status from KUN where Nr = 100101");
        const QVariant before = scalar(DbRole::MasterData, status);
        editor.setValue(editor.itemByLinkName(QStringLiteral("STATUS")), QStringLiteral("99999999999999999999"));
        QVERIFY(editor.saveData() != 0);
        QCOMPARE(messages.messages().size(), 1);
        // The user has to learn which field is meant, so the message must name it.
        QVERIFY2(messages.messages()[0].text.contains(QStringLiteral("Status")), qPrintable(messages.messages()[0].text));
        QCOMPARE(scalar(DbRole::MasterData, status), before);
    }

    // The record was deleted by another workstation while open here: the
    // engine's message, not a field caption that shares its number.
    void recordDeletedMeanwhile()
    {
        freshInstallation(true);
        MessageRecorder messages;
        RecordEditor editor(m_files, env());
        QVERIFY(editor.open(0, QStringLiteral("KUN;100101;0;;;Ändern")));
        editor.setValue(editor.itemByLinkName(QStringLiteral("ORT")), QStringLiteral("Werl"));
        // Deletes the record after the editor has opened it and before it saves. execute() returns
        // an error that tests false on success, hence the negation.
        QVERIFY(!m_files.connection(DbRole::MasterData)->execute(QStringLiteral("delete from KUN where Nr = 100101")));
        QVERIFY(editor.saveData() != 0);
        QCOMPARE(messages.messages().size(), 1);
        QCOMPARE(messages.messages()[0].text, QStringLiteral("No current record."));
        QVERIFY(!messages.messages()[0].text.contains(tx(3021)));
    }

    void copyClearsType8()
    {
        // A copy must start with type 8 fields empty while the other values are carried over. Both
        // tables are changed before the editor opens, and Status gets a 5 so that an empty value
        // can only mean it was cleared.
        freshInstallation(true);
        // Make the customer's status a type 8 field.
        QVERIFY(!m_files.connection(DbRole::System)->execute(
            QStringLiteral("update field set Type = 8 where table = 'KUN' and fieldnr = 10")));
        QVERIFY(!m_files.connection(DbRole::MasterData)->execute(
            QStringLiteral("update KUN set Status = 5 where Nr = 100101")));
        RecordEditor editor(m_files, env());
        QVERIFY(editor.open(3, QStringLiteral("KUN;100101;0;;;Kopie")));
        const int status = editor.itemByLinkName(QStringLiteral("STATUS"));
        QCOMPARE(editor.value(status), QString());
        QCOMPARE(editor.value(editor.itemByLinkName(QStringLiteral("NAME"))), QStringLiteral("Baustoffe Mümmelmann"));
        QCOMPARE(editor.saveData(), 0);
        // A copy is stored as a new record under the next free number, 100128 after 100127, and
        // not over its original.
        QCOMPARE(editor.saved().key, QStringLiteral("100128"));
        // The conversion gives 0 for an empty column as well as for a stored zero, so either
        // counts as cleared.
        QVERIFY(scalar(DbRole::MasterData, QStringLiteral("select Status from KUN where Nr = 100128")).toLongLong() == 0);
        QCOMPARE(scalar(DbRole::MasterData, QStringLiteral("select Name1 from KUN where Nr = 100128")).toString(),
                 QStringLiteral("Baustoffe Mümmelmann"));
    }

    // Display-only fields show what their code stands for, on the shown
    // window as well, and are never written back.
    void displayOnlyTypes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("valueTable");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        QTest::newRow("98 code in value table") << 98 << "STATUSTEXT" << "" << 5 << "Lieferstopp";
        QTest::newRow("98 code not in table") << 98 << "STATUSTEXT" << "" << 6 << "";
        QTest::newRow("98 table name with SQL") << 98 << "STATUSTEXT where 1=1 --" << "" << 5 << "";
        QTest::newRow("99 text number") << 99 << "" << "" << 1001 << tx(1001);
        QTest::newRow("100 picture of flag part 2") << 100 << "" << ";000" << 5 << "005";
        QTest::newRow("100 ART2EK stays empty") << 100 << "" << "ART2EK;000" << 5 << "";
    }

    void displayOnlyTypes()
    {
        QFETCH(int, type);
        QFETCH(QString, valueTable);
        QFETCH(QString, flag);
        QFETCH(int, status);
        QFETCH(QString, expected);
        freshInstallation(true);
        db::Database& sys = *m_files.connection(DbRole::System);
        QVERIFY(!sys.execute(QStringLiteral("create table STATUSTEXT (Nr integer, Text text)")));
        QCOMPARE(MasterDataFixture::insert(sys, "STATUSTEXT", {"Nr", "Text"}, {5, "Lieferstopp"}), QString());
        // Field 10 of KUN is the customer's status. Its definition is changed before the window
        // opens, so every row of the table reuses the same control.
        QVERIFY(!sys.execute(QStringLiteral("update field set Type = ?, valuetable = ?, Flag = ? "
                                            "where table = 'KUN' and fieldnr = 10"),
                             {type, valueTable, flag}));
        QVERIFY(!m_files.connection(DbRole::MasterData)
                     ->execute(QStringLiteral("update KUN set Status = ? where Nr = 100101"), {status}));
        MessageRecorder messages;
        RecordEditorWindow window(m_files, env());
        // The window lives on the stack, so closing it must not delete it.
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        RecordEditorOpen args;
        args.request = QStringLiteral("KUN;100101;0;;;Kunde");
        QVERIFY(window.open(args));
        const int item = window.editor().itemByLinkName(QStringLiteral("STATUS"));
        QVERIFY(item >= 0);
        QCOMPARE(window.editor().value(item), expected);
        auto* shown = qobject_cast<QLineEdit*>(window.control(item));
        QVERIFY(shown);
        QCOMPARE(shown->text(), expected);
        // Saving must succeed and leave the code alone: with "Lieferstopp" on display the column
        // still has to hold 5.
        QCOMPARE(window.editor().saveData(), 0);
        QCOMPARE(scalar(DbRole::MasterData, QStringLiteral("select Status from KUN where Nr = 100101")).toInt(), status);
    }

    void deleteJournals()
    {
        freshInstallation(true);
        RecordEditor editor(m_files, env());
        QVERIFY(editor.open(0, QStringLiteral("KUN;100127;0;;;Löschen")));
        QCOMPARE(editor.deleteData(), 0);
        QCOMPARE(scalar(DbRole::MasterData, QStringLiteral("select count(*) from KUN where Nr = 100127")).toInt(), 0);
        // The brackets are needed because the table name begins with a digit. A fresh installation
        // has no entry here, so the single one comes from this deletion.
        QCOMPARE(scalar(DbRole::MasterData, QStringLiteral("select count(*) from [1del]")).toInt(), 1);
        const QString data = scalar(DbRole::MasterData, QStringLiteral("select Data from [1del]")).toString();
        // 16 columns up to ChangeDate, each followed by "|".
        QVERIFY2(data.startsWith(QStringLiteral("KUN|2|16|100127|Anna Müller|")), qPrintable(data));
        // Three bars close the leading parts and sixteen more follow the columns, 19 in all. A
        // column left out or added would change the count.
        QCOMPARE(data.count(u'|'), 3 + 16);
        QVERIFY(data.contains(QStringLiteral("|Zahlt nur bar|")));
    }

    void windowCreatesCustomer()
    {
        freshInstallation(true);
        MessageRecorder messages;
        RecordEditorWindow window(m_files, env());
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.resize(1000, 700);
        RecordEditorOpen args;
        args.mode = 1;
        args.request = recordEditorRequest(QStringLiteral("KUN"), {}, {}, {}, QStringLiteral("Kunde"));
        // The middle part, 0, has to come back as handBackSlot, which tells the caller where the
        // new customer belongs.
        args.callerContext = QStringLiteral("WIEGEN;0;KUN;");
        QVERIFY(window.open(args));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The spy records only what is emitted after it is made, so it has to exist before F3 is
        // pressed.
        QSignalSpy saved(window.events(), &RecordEditorEvents::saved);
        auto* name = qobject_cast<QLineEdit*>(window.control(window.editor().itemByLinkName(QStringLiteral("NAME"))));
        QVERIFY(name);
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("Neukunde Ost"));
        QTest::keyClick(name, Qt::Key_Return); // Enter moves on
        QVERIFY(!name->hasFocus());
        auto* plz = qobject_cast<QLineEdit*>(window.control(window.editor().itemByLinkName(QStringLiteral("PLZ"))));
        plz->setFocus();
        QTest::keyClicks(plz, QStringLiteral("59065"));
        // F3 goes to the window while the postcode is still being edited. The check on Plz below
        // therefore proves that saving also takes over a field that has not been left.
        QTest::keyClick(&window, Qt::Key_F3);
        QCOMPARE(saved.count(), 1);
        const auto result = saved[0][0].value<RecordEditorSaved>();
        QCOMPARE(result.key, QStringLiteral("100128"));
        QCOMPARE(result.handBackSlot, 0);
        QCOMPARE(result.handBackKey, QStringLiteral("100128"));
        QCOMPARE(result.handBackText, QStringLiteral("Neukunde Ost"));
        QCOMPARE(scalar(DbRole::MasterData, QStringLiteral("select Plz from KUN where Nr = 100128")).toString(),
                 QStringLiteral("59065"));
        QVERIFY(messages.messages().isEmpty());
    }

    void windowWithoutRightIsReadOnly()
    {
        freshInstallation(true);
        MessageRecorder messages;
        // 8 is the right for ART, not the 2 that KUN asks for. After exit() the test asks only the
        // spy, the recorder and the database, because the window is not told to survive its
        // closing.
        auto* window = new RecordEditorWindow(m_files, env(1, 8));
        RecordEditorOpen args;
        args.request = QStringLiteral("KUN;100101;0;;;Kunde");
        QVERIFY(window->open(args));
        QVERIFY(!window->saveAction()->isEnabled());
        QSignalSpy closed(window->events(), &RecordEditorEvents::closed);
        auto* name = qobject_cast<QLineEdit*>(window->control(window->editor().itemByLinkName(QStringLiteral("NAME"))));
        // Changes the form, so that with the right to save there would be something to ask about
        // on leaving.
        name->setText(QStringLiteral("geändert"));
        window->exit();
        QCOMPARE(closed.count(), 1);
        QVERIFY(messages.messages().isEmpty()); // no question without the right to save
        QCOMPARE(scalar(DbRole::MasterData, QStringLiteral("select Name1 from KUN where Nr = 100101")).toString(),
                 QStringLiteral("Baustoffe Mümmelmann"));
    }

    // "Speichern [F3]" and "Zurück [Esc]" work wherever the focus is: in a
    // line edit, a drop-down, a tick box or a text field of the customer.
    void keysDoWhatTheirCaptionsSay_data()
    {
        QTest::addColumn<QString>("field"); // holds the focus
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QStringList>("messages");
        const QStringList none;
        // Every field is paired with both keys, eight rows in all. F3 stores without a message;
        // Esc raises one question, and the answer No leaves the record as it was.
        for (const char* field : {"Name2", "Land", "gesperrt", "Bemerkung"}) {
            QTest::addRow("F3 in %s saves", field)
                << QString::fromLatin1(field) << int(Qt::Key_F3) << true << none;
            QTest::addRow("Esc in %s asks first", field)
                << QString::fromLatin1(field) << int(Qt::Key_Escape) << false << QStringList{tx(1004)};
        }
    }

    void keysDoWhatTheirCaptionsSay()
    {
        QFETCH(QString, field);
        QFETCH(int, key);
        freshInstallation(true);
        MessageRecorder messages;
        // Queued beforehand because the question appears while the key press is still being
        // handled. The F3 rows raise no message and never use it.
        messages.queueAnswer(MsgAnswer::No); // Esc: leave without saving
        RecordEditorWindow window(m_files, env());
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.resize(1000, 700);
        RecordEditorOpen args;
        args.request = QStringLiteral("KUN;100101;0;;;Kunde");
        QVERIFY(window.open(args));
        window.show();
        window.activateWindow();
        // Being visible is not enough here: a widget reports the focus only in an active window.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy saved(window.events(), &RecordEditorEvents::saved);
        QSignalSpy closed(window.events(), &RecordEditorEvents::closed);
        // Finds a control by column name, ignoring case, where the other tests go by link name; -1
        // means there is no such field.
        auto itemOf = [&window](const QString& dbfName) {
            for (int i = 0; i < window.controlCount(); ++i) {
                if (window.editor().item(i).row.dbfName.compare(dbfName, Qt::CaseInsensitive) == 0)
                    return i;
            }
            return -1;
        };
        auto* name = qobject_cast<QLineEdit*>(window.control(itemOf(QStringLiteral("Name1"))));
        QVERIFY(name);
        name->setFocus();
        // The stored name is later expected to be exactly "Baustoffe Neu", so typing after the
        // focus change must replace the old name and not add to it.
        QTest::keyClicks(name, QStringLiteral("Baustoffe Neu"));
        QWidget* target = window.control(itemOf(field));
        QVERIFY2(target, qPrintable(field));
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());

        // Sent to the focused control and not to the window, because a drop-down or text field
        // could keep the key for itself and the caption would then promise too much.
        QTest::keyClick(target, Qt::Key(key));
        QFETCH(bool, stored);
        QCOMPARE(saved.count(), stored ? 1 : 0);
        QStringList texts;
        for (const Message& m : messages.messages())
            texts.append(m.text);
        // QTEST compares with the data column directly. Fetching that column would declare a
        // second variable called messages, a name the recorder already has.
        QTEST(texts, "messages");
        QCOMPARE(closed.count(), 1); // saved or left: the editor is done
        QCOMPARE(
            scalar(DbRole::MasterData, QStringLiteral("select Name1 from KUN where Nr = 100101")).toString(),
            stored ? QStringLiteral("Baustoffe Neu") : QStringLiteral("Baustoffe Mümmelmann"));
    }

    // Opens an empty form for each table that has field definitions and compares every label with
    // all controls and picker buttons of the same form, not just with its own.
    void noLabelOverlapsAControl()
    {
        freshInstallation(true);
        MessageRecorder messages;
        auto rs = m_files.connection(DbRole::System)
                      ->openRecordset(QStringLiteral("select distinct table from field"), db::RecordsetType::Snapshot);
        QVERIFY(rs);
        int tables = 0;
        for (; !rs->eof(); rs->moveNext()) {
            const QString table = rs->value(0).toString();
            RecordEditorWindow window(m_files, env());
            window.setAttribute(Qt::WA_DeleteOnClose, false);
            window.resize(1000, 700);
            RecordEditorOpen args;
            args.mode = 1;
            args.request = table + QStringLiteral(";;;;;T");
            // Tables the window does not open for a new record are passed over; the count at the
            // end keeps the test from succeeding when too few are left.
            if (!window.open(args))
                continue;
            ++tables;
            QList<QWidget*> controls;
            for (int i = 0; i < window.controlCount(); ++i) {
                controls.append(window.control(i));
                if (window.pickerButton(i))
                    controls.append(window.pickerButton(i));
            }
            for (int i = 0; i < window.controlCount(); ++i) {
                // geometry() is relative to the parent widget, so the comparison relies on labels
                // and controls sharing one parent.
                const QRect label = window.label(i)->geometry();
                // A negative left edge would mean that the text is wider than the space before its
                // control and is cut off at the border.
                QVERIFY2(label.left() >= 0, qPrintable(table + u' ' + window.label(i)->text()));
                for (QWidget* c : controls) {
                    QVERIFY2(!label.intersects(c->geometry()),
                             qPrintable(table + QStringLiteral(": label ") + window.label(i)->text() +
                                        QStringLiteral(" overlaps ") + c->toolTip()));
                }
            }
        }
        QVERIFY(tables >= 6);
    }
};

// Supplies main() with an application object. The class is declared in a source file, so its
// generated meta-object code has to be included after it.
QTEST_MAIN(TestRecordEditor)
#include "tst_recordeditor.moc"
