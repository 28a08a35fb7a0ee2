#pragma once

#include <QString>

namespace pondra {

// One weighing pass as the window holds it: texts in the workstation's formats.
struct WeighingPass
{
    QString weight = QStringLiteral("0");
    QString alibi;
    QString date;   // workstation short date format
    QString time;   // HH:mm:ss
    QString source; // "G" terminal, "H" hand entry, "S" stored tare, "" none
};

// The values of the weighing window, one text per field. Numbers are stored
// as the leading number of their text.
struct WeighingRecord
{
    static QString newNumberText() { return QStringLiteral("Neu"); }

    QString number = newNumberText();
    QString documentNumber = QStringLiteral("0"); // RekNr: > 0 means taken over
    QString customerNumber, name1, name2, street, country, postcode, town;
    QString plate, tare;
    QString materialNumber, material, wasteKey, wasteText;
    QString haulierNumber, haulierText;
    QString clientNumber, clientText;
    QString siteNumber, siteText;
    WeighingPass pass[2];
    QString net = QStringLiteral("0");
    QString movement;
    QString remark;
    bool cancelled = false;

    bool isNew() const;
    qint32 numberValue() const; // 0 while new
    bool takenOver() const;
    double weight(int index) const; // index 0 or 1
};

} // namespace pondra
