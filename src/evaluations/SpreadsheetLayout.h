#pragma once

#include "DbError.h"

#include <QList>
#include <QString>

namespace pondra {

namespace db {
class Database;
}

// A spreadsheet's page and font settings: the wsheets row of its key.
struct SheetSettings
{
    QString name;
    QString autoname;
    bool autosave = false;
    double fontSize = 10; // heading row
    bool fontBold = false;
    double fontSizeCell = 10; // data rows
    int orientation = 1;      // 1 portrait, 2 landscape
    double leftMargin = 0;    // millimetres
    double rightMargin = 0;
    double topMargin = 0;
    double bottomMargin = 0;
};

// One wcells row: heading text number, heading alignment, width.
struct SheetColumn
{
    int textNumber = 0;
    int halign = 0; // 1 left, 2 centred, 3 right, else the default
    double width = 0;
};

// false (and *error unset) when the key has no wsheets row.
bool readSheetSettings(db::Database& system, const QString& key, SheetSettings* out, db::Error* error);
db::Error readSheetColumns(db::Database& system, const QString& key, QList<SheetColumn>* out);

// The heading of a column with "|" turned into line breaks.
QString headingText(const SheetColumn& column);

// The register number as the file name carries it: "-E-12" / "-A-12"; "" for other keys.
QString registerSuffix(const QString& key, const QString& openerRequest);
bool isRegisterKey(const QString& key);

} // namespace pondra
