// `pondra-admin slip NUMBER --pdf FILE` as the command runs it (printSlipToPdf
// on the session's connections of a demo installation) against a bare
// QPdfWriter page that draws the same texts in the same faces at the same
// places, each QFont made once. The slip's texts are taken from a recording of
// the first slip, so both sides draw what the slip draws. Arguments: number of
// slips (default 200). Prints figures; never passes or fails.
#include "BenchCommon.h"
#include "BenchSlip.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>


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
    const QList<qint32> numbers = bench::openSlipSession(home.path(), QStringLiteral("BENCH"), 1000);
    if (numbers.isEmpty())
        return 1;

    bench::SlipFigures f;
    if (!bench::measureSlips(numbers, slips, &f))
        return 1;
    std::printf("slip of %d: %d texts in %d faces; %d slips each side\n", f.firstNumber, f.texts, f.faces, slips);
    std::printf("engine, no PDF    %8.3f ms per slip\n", f.engineMs);
    std::printf("slip to PDF       %8.3f ms per slip\n", f.slipMs);
    std::printf("bare QPdfWriter   %8.3f ms per page (same texts, same faces)\n", f.bareMs);
    std::printf("ratio             %8.2f x\n", f.slipMs / f.bareMs);
    std::printf("peak memory       %8.1f MB (after the slips), %.1f MB at the end\n", f.peakMb, bench::peakMb());
    return 0;
}
