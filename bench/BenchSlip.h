#pragma once
// The slip as `pondra-admin slip NUMBER --pdf FILE` prints it (printSlipToPdf
// on the session's connections) against a bare QPdfWriter page that draws the
// same texts in the same faces at the same places, each QFont made once. The
// texts come from a recording of the first slip, so both sides draw what the
// slip draws. The session must have its databases open.
#include <QList>
#include <QString>

namespace bench {

// Opens the session of the workstation computer in home (as the office
// does) and gives the numbers of its first weighings, at most max; empty
// (with a message) when it cannot.
QList<qint32> openSlipSession(const QString& home, const QString& computer, int max);

struct SlipFigures
{
    int firstNumber = 0;
    int texts = 0;
    int faces = 0;
    double engineMs = 0; // the engine alone onto a recording, per slip
    double slipMs = 0;   // per slip
    double bareMs = 0;   // per page
    double peakMb = 0;   // after the slips
};

// slips slips on each side, taken from numbers in turn; prints the faces.
// False (with a message) when a slip fails.
bool measureSlips(const QList<qint32>& numbers, int slips, SlipFigures* out);

} // namespace bench
