// The identity of the legally relevant software: the checksum built in is the
// one of the sources as they are now, and follows a change of any of them;
// the programs check their seal at start and name a changed executable.
#include "Database.h"
#include "SoftwareIdentity.h"
#include "Texts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace pondra;

namespace {

QString sourceDir()
{
    return qEnvironmentVariable("PONDRA_SOURCE_DIR");
}

QString program(const QString& name)
{
    return qEnvironmentVariable("PONDRA_BUILD_DIR") + "/src/apps/" + name;
}

// The rule the build uses: SHA-256 over "<sha256 of file>  <path>\n" per file.
QByteArray checksumOf(const QString& root, const QStringList& files)
{
    QByteArray lines;
    for (const QString& f : files) {
        QFile file(QDir(root).filePath(f));
        if (!file.open(QIODevice::ReadOnly))
            return "cannot read " + f.toUtf8();
        lines += QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex() + "  " + f.toUtf8()
                 + "\n";
    }
    return QCryptographicHash::hash(lines, QCryptographicHash::Sha256).toHex();
}

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

Run run(const QString& exe, const QStringList& args, const QString& language = "C.UTF-8")
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LANG", language);
    env.insert("LC_ALL", language);
    env.insert("LANGUAGE", language.section('.', 0, 0));
    p.setProcessEnvironment(env);
    p.start(exe, args);
    Run r;
    if (!p.waitForFinished(30000))
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Changes the first byte of text (as the program holds it, UTF-16) in a copy of exe.
bool copyWithChangedText(const QString& exe, const QString& copy, const QString& text)
{
    QFile in(exe);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = in.readAll();
    const QByteArray needle(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const qsizetype at = bytes.indexOf(needle);
    if (at < 0)
        return false;
    bytes[at] = bytes[at] ^ 0x20; // "u" becomes "U"
    QFile out(copy);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size()
           && out.setPermissions(in.permissions());
}

} // namespace

class TestSoftwareIdentity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void builtInChecksumIsTheSourcesOfNow();
    void checksumFollowsAChangedSource();
    void versionShowsTheIdentity_data();
    void versionShowsTheIdentity();
    void changedExecutableIsNamed_data();
    void changedExecutableIsNamed();
    void strippedExecutableKeepsItsSeal();
    void officeProgramSaysItWasChanged();
    void slipFieldPrintsTheIdentity();
};

void TestSoftwareIdentity::initTestCase()
{
    TextLookup::instance().setUp(1, 0);
    QVERIFY(!sourceDir().isEmpty());
    QVERIFY(QFileInfo(program("pondra-admin")).isExecutable());
}

void TestSoftwareIdentity::builtInChecksumIsTheSourcesOfNow()
{
    const QStringList files = legalSourceFiles();
    // The weight's way from the telegram to the slip is part of it.
    for (const char* f : {"src/devices/TerminalProtocol.cpp", "src/weighing/Telegram.cpp",
                          "src/weighing/WeighingRecord.cpp", "src/weighing/WeighingStore.cpp",
                          "src/printing/DocumentPrint.cpp"})
        QVERIFY2(files.contains(QString::fromLatin1(f)), f);
    QCOMPARE(legalChecksum().size(), 64);
    // A stale value (a source changed without the checksum being made again) fails here.
    QCOMPARE(legalChecksum().toLatin1(), checksumOf(sourceDir(), files));
    QVERIFY(!legalVersion().isEmpty());
}

// The build's own script over a copy of the sources: the same value while
// nothing changed, another one after one byte of one source changed.
void TestSoftwareIdentity::checksumFollowsAChangedSource()
{
    const QString cmake = QStandardPaths::findExecutable("cmake");
    QVERIFY2(!cmake.isEmpty(), "cmake not found");
    QTemporaryDir copy;
    const QStringList files = legalSourceFiles();
    for (const QString& f : files) {
        QVERIFY(QDir(copy.path()).mkpath(QFileInfo(f).path()));
        QVERIFY(QFile::copy(QDir(sourceDir()).filePath(f), copy.filePath(f)));
    }
    auto scriptChecksum = [&]() -> QByteArray {
        const QString out = copy.filePath("LegalIdentity.cpp");
        QProcess p;
        p.start(cmake, {"-DSOURCE_DIR=" + copy.path(), "-DFILES=" + files.join('|'), "-DVERSION=" + legalVersion(),
                        "-DOUTPUT=" + out, "-P", QDir(sourceDir()).filePath("cmake/LegalChecksum.cmake")});
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return "script failed: " + p.readAllStandardError();
        QFile f(out);
        f.open(QIODevice::ReadOnly);
        const QByteArray text = f.readAll();
        const qsizetype at = text.indexOf("checksum[] = \"");
        return at < 0 ? "no checksum in " + text : text.mid(at + 14, 64);
    };
    QCOMPARE(scriptChecksum(), legalChecksum().toLatin1());

    QFile telegram(copy.filePath("src/weighing/Telegram.cpp"));
    QVERIFY(telegram.open(QIODevice::Append));
    telegram.write(" ");
    telegram.close();
    const QByteArray changed = scriptChecksum();
    QVERIFY(changed != legalChecksum().toLatin1());
    QCOMPARE(changed, checksumOf(copy.path(), files));
}

void TestSoftwareIdentity::versionShowsTheIdentity_data()
{
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QString>("checked");
    QTest::newRow("pondra-admin, German") << "pondra-admin" << "de_DE.UTF-8"
                                          << "Eichrechtlich relevante Software: Version" << "Programmdatei geprüft";
    QTest::newRow("pondra-admin, Dutch") << "pondra-admin" << "nl_NL.UTF-8" << "Wettelijk relevante software: versie"
                                         << "Programmabestand gecontroleerd";
    QTest::newRow("pondra-server, German") << "pondra-server" << "de_DE.UTF-8"
                                           << "Eichrechtlich relevante Software: Version" << "Programmdatei geprüft";
}

void TestSoftwareIdentity::versionShowsTheIdentity()
{
    QFETCH(QString, exe);
    QFETCH(QString, language);
    QFETCH(QString, identity);
    QFETCH(QString, checked);
    const Run r = run(program(exe), {"--version"}, language);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    QVERIFY2(r.out.contains(identity + ' ' + legalVersion() + ", SHA-256 " + legalChecksum()), qPrintable(r.out));
    QVERIFY2(r.out.contains(checked), qPrintable(r.out));
}

void TestSoftwareIdentity::changedExecutableIsNamed_data()
{
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("text");
    QTest::newRow("pondra-admin") << "pondra-admin" << "usage: pondra-admin slip";
    QTest::newRow("pondra-server") << "pondra-server" << "settings";
}

// One byte of a text in a copy: --version says the file was changed and ends
// with 1; any other command still runs, with the same line first.
void TestSoftwareIdentity::changedExecutableIsNamed()
{
    QFETCH(QString, exe);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString copy = dir.filePath(exe);
    QVERIFY(copyWithChangedText(program(exe), copy, text));
    const Run r = run(copy, {"--version"}, "de_DE.UTF-8");
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("Die Programmdatei wurde verändert"), qPrintable(r.err));
    QVERIFY2(!r.out.contains("Programmdatei geprüft"), qPrintable(r.out));

    const Run nl = run(copy, {"--version"}, "nl_NL.UTF-8");
    QVERIFY2(nl.err.contains("Het programmabestand is gewijzigd"), qPrintable(nl.err));

    // The unchanged original beside it passes.
    QCOMPARE(run(program(exe), {"--version"}).exitCode, 0);
}

// The Debian package strips the programs: the seal covers only what the
// loader maps, so a stripped program still passes.
void TestSoftwareIdentity::strippedExecutableKeepsItsSeal()
{
    const QString strip = QStandardPaths::findExecutable("strip");
    if (strip.isEmpty())
        QSKIP("strip (binutils) is not installed");
    QTemporaryDir dir;
    const QString copy = dir.filePath("pondra-admin");
    QVERIFY(QFile::copy(program("pondra-admin"), copy));
    QCOMPARE(QProcess::execute(strip, {copy}), 0);
    QVERIFY(QFileInfo(copy).size() < QFileInfo(program("pondra-admin")).size());
    const Run r = run(copy, {"--version"}, "de_DE.UTF-8");
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    QVERIFY(r.out.contains("Programmdatei geprüft"));
}

// pondra with one changed byte still opens its main window, but shows the
// message (printed to stderr under --exit-when-shown, which then ends with 1).
void TestSoftwareIdentity::officeProgramSaysItWasChanged()
{
    QTemporaryDir home;
    QCOMPARE(run(program("pondra-admin"), {"init", home.filePath("db"), "--workstation", "--home", home.path()})
                 .exitCode,
             0);
    const QString copy = home.filePath("pondra");
    QVERIFY(copyWithChangedText(program("pondra"), copy, "Display-Size"));
    auto start = [&](const QString& exe) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PONDRA_HOME", home.path());
        env.insert("TMPDIR", home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("PONDRA_TIMER_SCALE", "0");
        env.insert("LANG", "C.UTF-8");
        env.insert("LC_ALL", "C.UTF-8");
        p.setProcessEnvironment(env);
        p.start(exe, {"--exit-when-shown"});
        Run r;
        if (!p.waitForFinished(60000))
            return r;
        r.exitCode = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    };
    const Run original = start(program("pondra"));
    QCOMPARE(original.exitCode, 0);
    QVERIFY2(!original.err.contains("Programmdatei"), qPrintable(original.err));
    const Run changed = start(copy);
    QVERIFY2(changed.out.contains("main window shown"), qPrintable(changed.out + changed.err));
    QCOMPARE(changed.exitCode, 1);
    QVERIFY2(changed.err.contains("Die Programmdatei wurde verändert"), qPrintable(changed.err));
}

// The standard slip holds the field "SOFTWARE" switched off (slips print as
// before); switched on, as the form designer does, the slip carries the identity.
void TestSoftwareIdentity::slipFieldPrintsTheIdentity()
{
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    QTemporaryDir home;
    const QString dbDir = home.filePath("db");
    const QString admin = program("pondra-admin");
    QCOMPARE(run(admin, {"init", dbDir, "--workstation", "--home", home.path(), "--computer", "PC1"}).exitCode, 0);
    db::Error e;
    {
        auto docs = db::Database::open(dbDir + "/PondraBel.db", {}, &e);
        QVERIFY2(docs, qPrintable(e.description));
        QVERIFY(docs->execute("insert into WIE (Nr, KunNr, Name1, KENNZEICHEN, Gewicht, w1datum, w1zeit, w1wert, "
                              "w1alibi, w1hand) values (8000001, 100001, 'Bau AG', 'BN-A 1', 0, '2026-12-21', "
                              "'10:15:30', 30100, 4711, 'G')")
                    .ok());
    }
    const auto slipText = [&] {
        const QString pdf = home.filePath("slip.pdf");
        QFile::remove(pdf);
        const Run r = run(admin, {"slip", "8000001", "--pdf", pdf, "--home", home.path(), "--computer", "PC1"});
        if (r.exitCode != 0)
            return "slip failed: " + r.out + r.err;
        QProcess p;
        p.start("pdftotext", {pdf, "-"});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    const QString before = slipText();
    QVERIFY2(before.contains("30100"), qPrintable(before));
    QVERIFY(!before.contains("SHA-256"));
    {
        auto forms = db::Database::open(dbDir + "/PondraForm.db", {}, &e);
        QVERIFY2(forms, qPrintable(e.description));
        QVERIFY(forms->execute("update formularfelder set noprint = 0 where type = 'WS' and nr = 1 and "
                               "FName = 'SOFTWARE;'")
                    .ok());
        QCOMPARE(forms->rowsAffected(), 1);
    }
    const QString after = slipText().simplified();
    QVERIFY2(after.contains("Version " + legalVersion() + ", SHA-256 " + legalChecksum()), qPrintable(after));
}

QTEST_MAIN(TestSoftwareIdentity)
#include "tst_softwareidentity.moc"
