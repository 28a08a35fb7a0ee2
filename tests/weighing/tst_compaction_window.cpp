// "Datenbank komprimieren" with the weighing window open on a typed record:
// the window closes as when the operator closes it, so the changed record is
// asked about (1004) first and each answer keeps what it promises.
#include "../frame/WorkstationFixture.h"

#include "Database.h"
#include "DatabaseFiles.h"
#include "MainWindow.h"
#include "MaintenanceMenus.h"
#include "Messages.h"
#include "RecordEditorApi.h"
#include "RecordEditorWindow.h"
#include "Recordset.h"
#include "Texts.h"
#include "WeighingStation.h"
#include "WeighingWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QtTest>

using namespace pondra;
using pondra::test::startMainWindow;
using pondra::test::Workstation;

namespace {

// Free pages for the compaction: weighings written and deleted again.
bool freePages(const QString& path)
{
    db::Error e;
    auto db = db::Database::open(path, QString(), &e);
    if (!db || db->beginTransaction())
        return false;
    // One transaction holds all 2000 inserts, so they reach the disk with a single commit. At 200
    // characters of Sorte each, the rows come to roughly 400 KB of text, enough for the file size
    // to drop visibly once their pages are given up.
    for (int i = 1; i <= 2000; ++i)
        if (db->execute(QStringLiteral("insert into WIE (Nr, Sorte) values (?, ?)"),
                        {8100000 + i, QString(200, u'x')}))
            return false;
    // Database calls hand back something that tests true on failure, hence the negations. The
    // delete must follow the commit: the rows first have to be in the file before removing them
    // leaves empty pages. It has no where clause, so WIE is empty afterwards and a later count
    // starts from zero.
    return !db->commit() && !db->execute(QStringLiteral("delete from WIE"));
}

// Gives -1 when the query cannot be opened, which matches neither expected count (0 or 1), so a
// broken connection is not taken for "nothing stored". The remark is pasted into the SQL as it
// stands and must hold no single quote.
int remarksStored(db::Database* documents, const QString& remark)
{
    auto rs =
        documents->openRecordset(QStringLiteral("select count(*) from WIE where notizen = '%1'").arg(remark),
                                 db::RecordsetType::Snapshot);
    return rs ? rs->value(0).toInt() : -1;
}

// Runs menu 1247 with the answer queued; true when 1004 was the one question
// (Ja/Nein/Abbrechen). *backups: the dated folders made.
bool compactAsked(MainWindow& main, MessageRecorder& messages, MsgAnswer answer, const QString& home, int* backups)
{
    // Messages from start-up or from opening the window must not count towards the one question
    // expected below.
    messages.clear();
    messages.queueAnswer(answer);
    // The answer has to be queued before this call, because trigger() runs the connected handlers
    // at once and the question comes up inside it. The folders are counted straight afterwards; a
    // Backup folder that does not exist lists as empty and counts as 0.
    main.menuEntry(1247)->trigger();
    *backups = int(QDir(QDir(home).filePath(QStringLiteral("Backup"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    const auto& asked = messages.messages();
    return asked.size() == 1 && asked.first().text == tx(1004) && asked.first().buttons == MsgButtons::YesNoCancel;
}

} // namespace

class TestCompactionWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void changedRecordIsAskedAbout_data();
    void changedRecordIsAskedAbout();
    void changedMasterRecordIsAskedAbout_data();
    void changedMasterRecordIsAskedAbout();
};

void TestCompactionWindow::initTestCase()
{
    // Points the per-user configuration at a temporary folder, so the run leaves the real user's
    // settings alone. It has to happen before the first window starts.
    qputenv("XDG_CONFIG_HOME", QDir::tempPath().toUtf8() + "/pondra-tst-compaction-window-config");
    installMaintenanceMenus();
}

void TestCompactionWindow::changedRecordIsAskedAbout_data()
{
    QTest::addColumn<MsgAnswer>("answer");
    QTest::addColumn<bool>("compacted"); // backup made, file compacted, window closed
    QTest::addColumn<int>("stored");     // weighings with the remark afterwards
    // The last column is a count rather than a flag, so a remark saved twice would fail here too.
    QTest::newRow("Ja: saved, then compacted") << MsgAnswer::Yes << true << 1;
    QTest::newRow("Nein: discarded, compacted") << MsgAnswer::No << true << 0;
    QTest::newRow("Abbrechen: nothing happens, the remark stays") << MsgAnswer::Cancel << false << 0;
}

void TestCompactionWindow::changedRecordIsAskedAbout()
{
    QFETCH(MsgAnswer, answer);
    QFETCH(bool, compacted);
    Workstation ws;
    QVERIFY(ws.install());
    const QString documents = ws.dataPath("PondraBel.db");
    QVERIFY(freePages(documents));
    // Measured after freePages(), when the file has grown and holds the empty pages. Taken
    // earlier, the comparison below would say nothing about compaction.
    const qint64 before = QFileInfo(documents).size();
    MessageRecorder messages;
    auto main = startMainWindow(ws);
    connectWorkingWindows(*main);
    // The QPointer turns null when the window is destroyed, which is how the test later tells a
    // closed window from one that stayed open.
    QPointer<WeighingWindow> window = openWeighingWindow(*main);
    QVERIFY(window);
    window->setSaveWaitMs(0);
    auto* remark = window->findChild<QLineEdit*>(QStringLiteral("remark"));
    QVERIFY(remark);
    remark->setFocus();
    const QString typed = QStringLiteral("Plane fehlt");
    // Key events reach the field as an operator's typing does; setText() would not emit
    // textEdited.
    QTest::keyClicks(remark, typed);

    int backups = -1;
    QVERIFY(compactAsked(*main, messages, answer, ws.home.path(), &backups));
    QCOMPARE(backups, compacted ? 1 : 0);
    // Both sides are booleans: after Ja and Nein the file must have shrunk, after Abbrechen it
    // must not have.
    QCOMPARE(QFileInfo(documents).size() < before, compacted);
    QCOMPARE(window.isNull(), compacted);
    // The field belongs to the window, so its pointer may be used only while the window still
    // exists.
    if (window)
        QCOMPARE(remark->text(), typed);
    // QTEST fetches the "stored" column itself. The count goes through the program's own
    // connection, so it also shows that the documents database can be read after the compaction.
    QTEST(remarksStored(DatabaseFiles::instance().connection(DbRole::Documents), typed), "stored");
    // The DatabaseFiles instance outlives this row, while the next row installs a workstation of
    // its own, so the connections must not be carried over.
    DatabaseFiles::instance().closeAll();
}

void TestCompactionWindow::changedMasterRecordIsAskedAbout_data()
{
    // The same three answers apply; "stored" here counts customers with the typed name instead of
    // weighings.
    changedRecordIsAskedAbout_data();
}

// A new customer typed into the record editor: asked about like the weighing.
void TestCompactionWindow::changedMasterRecordIsAskedAbout()
{
    QFETCH(MsgAnswer, answer);
    QFETCH(bool, compacted);
    Workstation ws;
    QVERIFY(ws.install());
    // The space is freed in the documents database although the typed customer belongs to the
    // master data.
    QVERIFY(freePages(ws.dataPath("PondraBel.db")));
    MessageRecorder messages;
    auto main = startMainWindow(ws);
    connectWorkingWindows(*main);
    RecordEditorOpen args;
    args.mode = int(RecordEditorMode::New);
    args.request = recordEditorRequest(QStringLiteral("KUN"), QString());
    QVERIFY(openRecordEditor(args, main.get(), DatabaseFiles::instance()));
    QPointer<RecordEditorWindow> editor = main->findChild<RecordEditorWindow*>();
    QVERIFY(editor);
    auto* name = editor->findChild<QLineEdit*>(QStringLiteral("field_NAME"));
    QVERIFY(name);
    name->setFocus();
    const QString typed = QStringLiteral("Kieswerk Ahrtal");
    QTest::keyClicks(name, typed);

    int backups = -1;
    QVERIFY(compactAsked(*main, messages, answer, ws.home.path(), &backups));
    QCOMPARE(backups, compacted ? 1 : 0);
    QCOMPARE(editor.isNull(), compacted);
    if (editor)
        QCOMPARE(name->text(), typed);
    // Read from the master data, where the editor's field_NAME ends up in column Name1 of KUN.
    auto rs = DatabaseFiles::instance().connection(DbRole::MasterData)->openRecordset(
        QStringLiteral("select count(*) from KUN where Name1 = '%1'").arg(typed), db::RecordsetType::Snapshot);
    QVERIFY(rs);
    QTEST(rs->value(0).toInt(), "stored");
    DatabaseFiles::instance().closeAll();
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestCompactionWindow t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_compaction_window.moc"
