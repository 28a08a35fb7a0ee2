// The writers of legally relevant settings each leave an entry in the
// documents database: a vehicle's tare changed in the record editor, the
// workstation's scale keys saved by the settings dialog, the slip's layout
// saved by the designer. A save that changes none of it leaves none.
#include "AuditSettings.h"
#include "AuditVerify.h"
#include "FormLayout.h"
#include "HeaderRecord.h"
#include "MasterDataFixture.h"
#include "RecordEditor.h"
#include "Session.h"
#include "WorkstationConfig.h"

#include <QTest>

using namespace pondra;
using pondra::test::MasterDataFixture;

class TestAuditWriters : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void tareChangedInTheEditor_data();
    void tareChangedInTheEditor();
    void scaleSettings();
    void slipLayout();
    void slipHeader();

private:
    QList<audit::Entry> entries(const QString& kind, const QString& key)
    {
        QList<audit::Entry> out;
        const db::Error e = audit::entriesOf(*m_files.connection(DbRole::Documents), kind, key, &out);
        if (e)
            qWarning("%s", qPrintable(e.description));
        return out;
    }

    DatabaseFiles m_files;
    std::unique_ptr<MasterDataFixture> m_fixture;
};

void TestAuditWriters::init()
{
    m_files.closeAll();
    m_fixture = std::make_unique<MasterDataFixture>();
    QString error;
    QVERIFY2(m_fixture->setUp(m_files, &error), qPrintable(error));
    QCOMPARE(MasterDataFixture::addMasterData(*m_files.connection(DbRole::MasterData)), QString());
    audit::setActor({"berta", "waage2", "pondra 1.0.0"});
}

void TestAuditWriters::cleanup()
{
    audit::setActor({});
    m_files.closeAll();
    m_fixture.reset();
}

void TestAuditWriters::tareChangedInTheEditor_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("recorded");
    QTest::newRow("tare") << "LEERGEWICHT"
                          << "9500" << true;
    QTest::newRow("name only") << "NAME"
                               << "Mümmelmann GmbH" << false;
}

void TestAuditWriters::tareChangedInTheEditor()
{
    QFETCH(QString, link);
    QFETCH(QString, value);
    QFETCH(bool, recorded);
    RecordEditor::Environment env;
    env.storeNo = 1;
    env.user = QStringLiteral("TEST");
    env.rights.access = 0xffff;
    RecordEditor editor(m_files, env);
    QVERIFY(editor.open(0, QStringLiteral("FZG;2;0;;;Ändern")));
    editor.setValue(editor.itemByLinkName(link), value);
    QCOMPARE(editor.saveData(), 0);
    const QList<audit::Entry> found = entries(audit::Kind::Vehicle, QStringLiteral("2"));
    if (!recorded) {
        QCOMPARE(found.size(), 0);
        return;
    }
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0].user, QString("berta"));
    bool tare = false;
    for (const audit::FieldChange& c : found[0].changes)
        tare = tare || (c.field == "Leergewicht" && c.before == "9000" && c.after == "9500");
    QVERIFY2(tare, qPrintable(found[0].changesText));
    const audit::VerifyResult check = audit::verifyTrail(*m_files.connection(DbRole::Documents));
    QVERIFY(check.ok());
}

void TestAuditWriters::scaleSettings()
{
    WorkstationConfig before(QStringLiteral("Pondra"), QStringLiteral("WAAGE2"));
    before.belege = m_files.path(DbRole::Documents);
    before.complete = true;
    before.comPort = 1;
    before.terminalProfile = QStringLiteral("dialect1");
    WorkstationConfig after = before;
    QVERIFY(audit::recordScaleSettings(before, after).ok());
    QCOMPARE(entries(audit::Kind::Setting, "WAAGE2").size(), 0);
    after.comPort = 3;
    after.terminalProfile = QStringLiteral("tcp-indicator");
    after.terminalOverrides = {{QStringLiteral("Host"), QStringLiteral("127.0.0.1")}};
    QVERIFY(audit::recordScaleSettings(before, after).ok());
    const QList<audit::Entry> found = entries(audit::Kind::Setting, "WAAGE2");
    QCOMPARE(found.size(), 1);
    QStringList changed;
    for (const audit::FieldChange& c : found[0].changes)
        changed << c.field + '=' + c.before + '>' + c.after;
    QCOMPARE(changed, QStringList({"ComPort=1>3", "TerminalProfile=dialect1>tcp-indicator",
                                   "Terminal/Host=>127.0.0.1"}));
}

void TestAuditWriters::slipLayout()
{
    if (db::isServerLocation(m_files.path(DbRole::Documents)))
        QSKIP("files only");
    Session::instance().config.belege = m_files.path(DbRole::Documents);
    Session::instance().config.complete = true;
    FormLayout layout;
    QVERIFY(layout.load(*m_files.connection(DbRole::PrintForms), QStringLiteral("WS"), 1).ok());
    QVERIFY(layout.fieldCount() > 0);
    const FormField first = layout.field(0);
    layout.moveTo(0, first.x + 144, first.y);
    QVERIFY(layout.save(*m_files.connection(DbRole::PrintForms)).ok());
    const QList<audit::Entry> found = entries(audit::Kind::PrintForm, "WS 1");
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0].changes.size(), 1);
    QVERIFY2(found[0].changes[0].after.contains(QStringLiteral("X=%1").arg(first.x + 144)),
             qPrintable(found[0].changesText));
    // Saved again unchanged: no second entry.
    QVERIFY(layout.save(*m_files.connection(DbRole::PrintForms)).ok());
    QCOMPARE(entries(audit::Kind::PrintForm, "WS 1").size(), 1);
}

// The slip's header (margins, what each section prints) saved by the designer.
void TestAuditWriters::slipHeader()
{
    if (db::isServerLocation(m_files.path(DbRole::Documents)))
        QSKIP("files only");
    Session::instance().config.belege = m_files.path(DbRole::Documents);
    Session::instance().config.complete = true;
    db::Database& forms = *m_files.connection(DbRole::PrintForms);
    HeaderRecord header;
    QVERIFY(header.open(forms, HeaderRecord::Mode::Edit, QStringLiteral("WS"), 1).ok());
    int top = -1;
    for (int c = 0; c < header.columns().size(); ++c)
        if (header.columns()[c].name.compare(QLatin1String("s1top"), Qt::CaseInsensitive) == 0)
            top = c;
    QVERIFY(top >= 0);
    const int before = header.columns()[top].value.toInt();
    header.columns()[top].value = before + 567;
    QVERIFY(header.save(forms).ok());
    const QList<audit::Entry> found = entries(audit::Kind::PrintForm, "WS 1");
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0].changes.size(), 1);
    QCOMPARE(found[0].changes[0].field.toLower(), QString("s1top"));
    QCOMPARE(found[0].changes[0].before, QString::number(before));
    QCOMPARE(found[0].changes[0].after, QString::number(before + 567));
}

QTEST_MAIN(TestAuditWriters)
#include "tst_audit_writers.moc"
