// `pondra-admin slip NUMBER --pdf FILE` as the command runs it (printSlipToPdf
// on the session's connections of a demo installation) against a bare
// QPdfWriter page that draws the same texts in the same faces at the same
// places, each QFont made once. The slip's texts are taken from a recording of
// the first slip, so both sides draw what the slip draws. Arguments: number of
// slips (default 200). Prints figures; never passes or fails.
#include "Database.h"
#include "DocumentPrint.h"
#include "PageTarget.h"
#include "Recordset.h"
#include "Session.h"
#include "WorkstationConfig.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>

using namespace pondra;

namespace {

double peakRssMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

QString fontKey(const PrintFont& f)
{
    return QStringLiteral("%1/%2/%3%4").arg(f.face).arg(f.pointSize).arg(f.bold).arg(f.italic);
}

// The reference: one QPdfWriter page per slip with the recorded texts.
void barePage(const QString& file, const QList<RecordingTarget::Item>& texts,
              const QHash<QString, QFont>& fonts)
{
    QPdfWriter writer(file);
    writer.setResolution(1440);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    QString current;
    QFontMetricsF metrics(painter.font());
    for (const RecordingTarget::Item& t : texts) {
        const QString key = fontKey(t.font);
        if (key != current) {
            painter.setFont(fonts.value(key));
            metrics = QFontMetricsF(fonts.value(key));
            current = key;
        }
        painter.setPen(t.color);
        painter.drawText(QPointF(t.pos.x(), t.pos.y() + metrics.ascent()), t.text);
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int slips = argc > 1 ? QByteArray(argv[1]).toInt() : 200;
    QTemporaryDir home;
    const QString dbDir = home.filePath(QStringLiteral("db"));
    QProcess init;
    init.setProcessChannelMode(QProcess::MergedChannels);
    init.start(QStringLiteral(PONDRA_BUILD_DIR "/src/apps/pondra-admin"),
               {"init", dbDir, "--demo", "--workstation", "--home", home.path(), "--computer", "BENCH"});
    if (!init.waitForFinished(120000) || init.exitCode() != 0) {
        std::fprintf(stderr, "init failed: %s\n", init.readAll().constData());
        return 1;
    }
    WorkstationConfig where(QStringLiteral("Pondra"), QStringLiteral("BENCH"));
    where.programFolder = WorkstationConfig::cleanFolder(home.path());
    Session& session = Session::instance();
    session.readConfiguration(where);
    if (db::Error e = session.openDatabases()) {
        std::fprintf(stderr, "open: %s\n", qPrintable(e.description));
        return 1;
    }
    const PrintSources sources = sessionPrintSources();
    QList<qint32> numbers;
    db::Error err;
    auto rs = sources.documents->openRecordset(QStringLiteral("select Nr from WIE order by Nr"), {},
                                               db::RecordsetType::Snapshot, &err);
    for (; rs && !rs->eof(); rs->moveNext())
        numbers.append(rs->value(0).toInt());
    if (numbers.isEmpty()) {
        std::fprintf(stderr, "no weighings in the demo set\n");
        return 1;
    }

    // What one slip draws, recorded.
    RecordingTarget recording;
    DocumentPrintEngine engine(sources);
    engine.printDocument(recording, PrintRequest::parse(PrintRequest::make(numbers.first(), 0)),
                         engine.standardTexts().value(9));
    const QList<RecordingTarget::Item> texts = recording.texts();
    QHash<QString, QFont> fonts;
    for (const RecordingTarget::Item& t : texts)
        fonts.insert(fontKey(t.font), PageTarget::qtFont(t.font));
    for (auto it = fonts.cbegin(); it != fonts.cend(); ++it)
        std::printf("  face %s\n", qPrintable(it.key()));
    std::printf("slip of %d: %lld texts in %lld faces; %d slips each side\n", numbers.first(),
                qlonglong(texts.size()), qlonglong(fonts.size()), slips);

    const QString pdf = home.filePath(QStringLiteral("slip.pdf"));
    // One warm-up of each side, so the font files are loaded before either is timed.
    printSlipToPdf(sources, numbers.first(), pdf);
    barePage(pdf, texts, fonts);

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < slips; ++i) {
        const PrintResult r = printSlipToPdf(sources, numbers.at(i % numbers.size()), pdf);
        if (!r.ok()) {
            std::fprintf(stderr, "slip failed: %s\n", qPrintable(r.errorText));
            return 1;
        }
    }
    const double slipMs = timer.nsecsElapsed() / 1e6 / slips;
    const double slipMb = peakRssMb();
    timer.restart();
    for (int i = 0; i < slips; ++i)
        barePage(pdf, texts, fonts);
    const double bareMs = timer.nsecsElapsed() / 1e6 / slips;

    // The engine alone: the same slips onto a recording, no PDF.
    timer.restart();
    for (int i = 0; i < slips; ++i) {
        RecordingTarget target;
        DocumentPrintEngine e(sources);
        e.printDocument(target, PrintRequest::parse(PrintRequest::make(numbers.at(i % numbers.size()), 0)),
                        e.standardTexts().value(9));
    }
    const double engineMs = timer.nsecsElapsed() / 1e6 / slips;

    std::printf("engine, no PDF    %8.3f ms per slip\n", engineMs);
    std::printf("slip to PDF       %8.3f ms per slip\n", slipMs);
    std::printf("bare QPdfWriter   %8.3f ms per page (same texts, same faces)\n", bareMs);
    std::printf("ratio             %8.2f x\n", slipMs / bareMs);
    std::printf("peak memory       %8.1f MB (after the slips), %.1f MB at the end\n", slipMb, peakRssMb());
    return 0;
}
