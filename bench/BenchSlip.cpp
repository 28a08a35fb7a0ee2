/*
 * Measures what printing a weighing slip costs and splits the cost into parts. openSlipSession has
 * to run first: it opens the databases in the shared Session, from which measureSlips then takes
 * its print sources. There one slip is recorded to learn its texts and fonts, and three timed
 * loops follow: full slips to PDF, the recorded texts drawn bare with QPainter, and the print
 * engine writing to a recording only.
 */
#include "BenchSlip.h"

#include "BenchCommon.h"
#include "DocumentPrint.h"
#include "PageTarget.h"
#include "Recordset.h"
#include "Session.h"
#include "WorkstationConfig.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>

using namespace pondra;

namespace bench {

namespace {

// Joins everything that tells two fonts apart, with the flags as 1 or 0: Arial 9 bold but upright
// gives "Arial/9/10".
QString fontKey(const PrintFont& f)
{
    return QStringLiteral("%1/%2/%3%4").arg(f.face).arg(f.pointSize).arg(f.bold).arg(f.italic);
}

// The reference: one QPdfWriter page per slip with the recorded texts.
void barePage(const QString& file, const QList<RecordingTarget::Item>& texts, const QHash<QString, QFont>& fonts)
{
    QPdfWriter writer(file);
    writer.setResolution(1440);
    // The zero margins put the painter's origin at the corner of the sheet.
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    QString current;
    QFontMetricsF metrics(painter.font());
    for (const RecordingTarget::Item& t : texts) {
        const QString key = fontKey(t.font);
        // Font and metrics are changed only when the key differs from the previous text's, so a
        // run of texts in one font sets it once.
        if (key != current) {
            painter.setFont(fonts.value(key));
            metrics = QFontMetricsF(fonts.value(key));
            current = key;
        }
        painter.setPen(t.color);
        // drawText places the baseline at the point given, so the ascent is added to treat the
        // recorded position as the top of the line.
        painter.drawText(QPointF(t.pos.x(), t.pos.y() + metrics.ascent()), t.text);
    }
}

} // namespace

QList<qint32> openSlipSession(const QString& home, const QString& computer, int max)
{
    WorkstationConfig where(QStringLiteral("Pondra"), computer);
    where.programFolder = WorkstationConfig::cleanFolder(home);
    Session& session = Session::instance();
    session.readConfiguration(where);
    if (db::Error e = session.openDatabases()) {
        std::fprintf(stderr, "open: %s\n", qPrintable(e.description));
        return {};
    }
    QList<qint32> numbers;
    db::Error err;
    auto rs = sessionPrintSources().documents->openRecordset(QStringLiteral("select Nr from WIE order by Nr"), {},
                                                             db::RecordsetType::Snapshot, &err);
    // Takes the lowest numbers first and stops at max. A recordset that did not open leaves the
    // list empty, which ends in the message below.
    for (; rs && !rs->eof() && numbers.size() < max; rs->moveNext())
        numbers.append(rs->value(0).toInt());
    if (numbers.isEmpty())
        std::fprintf(stderr, "no weighings in %s\n", qPrintable(home));
    return numbers;
}

bool measureSlips(const QList<qint32>& numbers, int slips, SlipFigures* out)
{
    // The first number is needed for the recording and the modulo below, so an empty list is
    // refused here.
    if (numbers.isEmpty())
        return false;
    const PrintSources sources = sessionPrintSources();
    // What one slip draws, recorded.
    RecordingTarget recording;
    DocumentPrintEngine engine(sources);
    engine.printDocument(recording, PrintRequest::parse(PrintRequest::make(numbers.first(), 0)),
                         engine.standardTexts().value(9));
    const QList<RecordingTarget::Item> texts = recording.texts();
    QHash<QString, QFont> fonts;
    // Texts in the same font share a key, so one QFont is kept for each face, and the size of the
    // hash is the number of faces.
    for (const RecordingTarget::Item& t : texts)
        fonts.insert(fontKey(t.font), PageTarget::qtFont(t.font));
    for (auto it = fonts.cbegin(); it != fonts.cend(); ++it)
        std::printf("  face %s\n", qPrintable(it.key()));
    out->firstNumber = numbers.first();
    out->texts = int(texts.size());
    out->faces = int(fonts.size());

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("slip.pdf"));
    // One warm-up of each side, so the font files are loaded before either is timed.
    printSlipToPdf(sources, numbers.first(), pdf);
    barePage(pdf, texts, fonts);

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < slips; ++i) {
        // Goes round the numbers when there are fewer than slips: with 3 numbers, slip 3 takes the
        // first one again. Each pass writes to the same PDF path.
        const PrintResult r = printSlipToPdf(sources, numbers.at(i % numbers.size()), pdf);
        if (!r.ok()) {
            std::fprintf(stderr, "slip failed: %s\n", qPrintable(r.errorText));
            // The first failure ends the measurement; by then number, texts and faces are filled
            // in, but no times.
            return false;
        }
    }
    // The mean time of a slip in ms; slips is the divisor and has to be above zero.
    out->slipMs = timer.nsecsElapsed() / 1e6 / slips;
    // The process's high-water mark never falls, so it is read before the bare pages can add to
    // it. It includes the session and the warm-up.
    out->peakMb = peakMb();
    timer.restart();
    // Draws the first slip's texts every time, whichever numbers the loop above printed.
    for (int i = 0; i < slips; ++i)
        barePage(pdf, texts, fonts);
    out->bareMs = timer.nsecsElapsed() / 1e6 / slips;

    // The engine alone: the same slips onto a recording, no PDF.
    timer.restart();
    for (int i = 0; i < slips; ++i) {
        // A new target and engine for each slip keep the cost of setting them up within the
        // measured time.
        RecordingTarget target;
        DocumentPrintEngine e(sources);
        e.printDocument(target, PrintRequest::parse(PrintRequest::make(numbers.at(i % numbers.size()), 0)),
                        e.standardTexts().value(9));
    }
    out->engineMs = timer.nsecsElapsed() / 1e6 / slips;
    return true;
}

} // namespace bench
