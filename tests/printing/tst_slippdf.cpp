// pondra-admin slip --pdf on a new installation with the standard slip form:
// the PDF read back with pdftotext -bbox has the weighing's values where the form puts them.
#include "Database.h"
#include "PrintForm.h"
#include "Recordset.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace pondra;

namespace {

// One word of the page with its box in PDF points; y counts down from the top edge, so yMax is the
// bottom of the box.
struct Word
{
    QString text;
    double xMin, yMin, xMax, yMax;
};

// Gives an empty list if pdftotext does not start or finds no text, so the caller has to check for
// that. Words keep their XML escapes: an ampersand would arrive as "&amp;".
QList<Word> readWords(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    static const QRegularExpression re(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<Word> words;
    auto it = re.globalMatch(QString::fromUtf8(p.readAllStandardOutput()));
    while (it.hasNext()) {
        const auto m = it.next();
        // The text is the last group of the pattern but the first member of Word.
        words.append({m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                      m.captured(4).toDouble()});
    }
    return words;
}

} // namespace

class TestSlipPdf : public QObject
{
    Q_OBJECT

private slots:
    void slipToPdf();

private:
    QString admin() const { return qEnvironmentVariable("PONDRA_BUILD_DIR") + "/src/apps/pondra-admin"; }
    int run(const QStringList& args, QString* out = nullptr);
};

// Returns -1 if the program does not start or runs longer than a minute; out is then left as it
// was. Error output is merged into out, so a failed check can print it.
int TestSlipPdf::run(const QStringList& args, QString* out)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(admin(), args);
    if (!p.waitForFinished(60000))
        return -1;
    if (out)
        *out = QString::fromUtf8(p.readAll());
    return p.exitCode();
}

void TestSlipPdf::slipToPdf()
{
    QVERIFY2(!QStandardPaths::findExecutable("pdftotext").isEmpty(), "pdftotext (poppler-utils) is not installed");
    QTemporaryDir home;
    const QString dbDir = home.filePath("db");
    QString out;
    QCOMPARE(run({"init", dbDir, "--workstation", "--home", home.path(), "--computer", "PC1"}, &out), 0);

    db::Error e;
    auto docs = db::Database::open(dbDir + "/PondraBel.db", {}, &e);
    QVERIFY2(docs, qPrintable(e.description));
    // The weights fit together, 26340 - 14000 = 12340, and all three differ, so none can be found
    // in place of another.
    QVERIFY(docs->execute("insert into WIE (Nr, KunNr, Name1, str, Land, Plz, Ort, KENNZEICHEN, Sorte, Gewicht, "
                          "w1datum, w1zeit, w1wert, w1alibi, w2datum, w2zeit, w2wert, w2alibi, w2hand) values "
                          "(8000042, 10001, 'Bau AG', 'Hauptstr. 1', 'D', '12345', 'Musterstadt', 'HH-AB 123', "
                          "'Kies', 12340, '2024-03-05', '10:15:30', 26340, 4711, '2024-03-05', '10:45:00', "
                          "14000, 4712, '')").ok());
    // Lets go of the database before the other process opens the same file.
    docs.reset();

    const QString pdf = home.filePath("slip.pdf");
    QCOMPARE(run({"slip", "8000042", "--pdf", pdf, "--home", home.path(), "--computer", "PC1"}, &out), 0);
    // A missing file has size 0 and fails here too.
    QVERIFY2(QFileInfo(pdf).size() > 1000, qPrintable(out));
    const QList<Word> words = readWords(pdf);
    QVERIFY(!words.isEmpty());

    // Where the standard form puts number, plate, weighing lines and net weight.
    auto forms = db::Database::open(dbDir + "/PondraForm.db", {}, &e);
    QVERIFY(forms);
    FormHeader header;
    bool found = false;
    QVERIFY(loadHeader(*forms, FormTables::Document, "WS", 1, &header, &found).ok() && found);
    QList<FormField> fields;
    QVERIFY(loadSectionFields(*forms, FormTables::Document, "WS", 1, 1, &fields).ok());
    // Form positions count 20 units to the point and start at the section's corner: left 400 plus
    // x 1040 gives 1440 / 20 = 72 points. The first printed field of that name counts; -1,-1 means
    // there is none.
    auto fieldAt = [&](const QString& fname) -> QPointF {
        for (const FormField& f : fields)
            if (f.fName == fname && !f.noPrint)
                return QPointF((header.section(1).left + f.x) / 20.0, (header.section(1).top + f.y) / 20.0);
        return QPointF(-1, -1);
    };
    // Text lines end at the field's Y; pdftotext's box bottom lies within a few points of it.
    auto check = [&](const QString& text, const QString& fname, bool leftEdge) {
        const QPointF at = fieldAt(fname);
        // A failure here leaves only the lambda, so the checks after it still run.
        QVERIFY2(at.x() >= 0, qPrintable("the standard form has no field " + fname));
        for (const Word& w : words) {
            if (w.text != text || qAbs(w.yMax - at.y()) > 3)
                continue;
            // With the field at x = 100, a left-edge word must start between 97 and 103, any other
            // from 99 to just under 300.
            if (leftEdge ? qAbs(w.xMin - at.x()) <= 3 : (w.xMin >= at.x() - 1 && w.xMin < at.x() + 200))
                return;
        }
        QFAIL(qPrintable(QStringLiteral("%1 not found near %2,%3 (field %4)").arg(text).arg(at.x()).arg(at.y()).arg(fname)));
    };
    check("8000042", "BELEGNR;", true);
    // pdftotext splits at spaces, so "HH-AB 123" comes as two words and only the first starts at
    // the field's left edge.
    check("HH-AB", "KDATA;8", true);
    check("26340", "WIEGUNG1;", false);
    check("14000", "WIEGUNG2;", false);
    check("12340", "KDATA;18", false);
}

QTEST_MAIN(TestSlipPdf)
#include "tst_slippdf.moc"
