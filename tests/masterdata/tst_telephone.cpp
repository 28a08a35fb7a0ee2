/*
 * Drives the telephone editor window with simulated keystrokes, then reads table TEL to check what
 * leaving the window stored. The databases are set up once in initTestCase. The test opens the
 * window for key 100101, fills the first line, leaves the second empty and fills a third if the
 * window has one. exit() asks its question through the MessageRecorder, so the Yes has to be
 * queued beforehand.
 */
#include "MasterDataFixture.h"
#include "Messages.h"
#include "Recordset.h"
#include "TelephoneEditorWindow.h"
#include "TelephoneEntries.h"
#include "TextRules.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace pondra;
using pondra::test::MasterDataFixture;

class TestTelephone : public QObject
{
    Q_OBJECT

private:
    DatabaseFiles m_files;
    MasterDataFixture m_fixture;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_fixture.setUp(m_files, &error), qPrintable(error));
        QCOMPARE(MasterDataFixture::addMasterData(*m_files.connection(DbRole::MasterData)), QString());
    }

    void storesFilledLines()
    {
        MessageRecorder messages;
        TelephoneEditorWindow window(m_files, QStringLiteral("TEST"));
        // The window lives on the stack and its entries are read after exit(), so Qt must not
        // delete it on closing.
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        QVERIFY(window.open(1, QStringLiteral("KUN;100101;;;;Baustoffe Mümmelmann")));
        QCOMPARE(window.windowTitle(), tx(1045) + QStringLiteral(" Baustoffe Mümmelmann") + tx(1083) +
                                           QStringLiteral(" 100101"));
        const QList<QLineEdit*> inputs = window.inputs();
        QVERIFY(inputs.size() >= 2);
        QCOMPARE(inputs[1]->geometry().top(), twipsToPixels(1400)); // 400 twips below the first line
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        inputs[0]->setFocus();
        // The outer blanks are typed on purpose: the stored number is expected as "02381 1234",
        // trimmed at both ends with the inner blank kept.
        QTest::keyClicks(inputs[0], QStringLiteral(" 02381 1234 "));
        QTest::keyClick(inputs[0], Qt::Key_Return);
        QVERIFY(inputs[1]->hasFocus());
        QTest::keyClick(inputs[1], Qt::Key_Return); // the second kind stays empty
        if (inputs.size() > 2)
            QTest::keyClicks(inputs[2], QStringLiteral("0171 5555"));
        // The spy must be connected before exit(), or the signal sent while storing would go
        // uncounted.
        QSignalSpy saved(&window, &TelephoneEditorWindow::saved);
        messages.queueAnswer(MsgAnswer::Yes);
        window.exit(); // asks and stores
        QCOMPARE(messages.messages().size(), 1);
        QCOMPARE(messages.messages()[0].text, tx(1004));
        QCOMPARE(saved.count(), 1);

        auto rs = m_files.connection(DbRole::MasterData)
                      ->openRecordset(QStringLiteral("select * from TEL where SRC_Nr = 100101 order by Nr"),
                                      db::RecordsetType::Snapshot);
        QVERIFY(rs && !rs->eof());
        QCOMPARE(rs->value(0).toInt(), 1);
        QCOMPARE(rs->value(2).toString(), window.entries().kinds()[0].nr);
        QCOMPARE(rs->value(3).toString(), QStringLiteral("02381 1234"));
        QCOMPARE(rs->value(4).toInt(), 1);
        QCOMPARE(rs->text(QStringLiteral("ChangeUser")), QStringLiteral("TEST"));
        rs->moveNext();
        if (inputs.size() > 2) {
            QVERIFY(!rs->eof());
            QCOMPARE(rs->value(0).toInt(), 2); // numbering counts stored lines only
            // The kind still follows the input's position: row number 2 carries kinds()[2], that
            // of the third input, because the empty second line produced no row.
            QCOMPARE(rs->value(2).toString(), window.entries().kinds()[2].nr);
        }
        rs->moveNext();
        QVERIFY(rs->eof());
    }
};

QTEST_MAIN(TestTelephone)
#include "tst_telephone.moc"
