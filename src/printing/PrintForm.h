#pragma once

#include "DbError.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

namespace pondra {

namespace db {
class Database;
class Recordset;
} // namespace db

// Which pair of tables holds a print form: document forms (PrintForms
// database), report forms and the standard templates (System database). All
// three pairs share one column layout.
enum class FormTables { Document, Report, Standard };
QString headerTable(FormTables tables);
QString fieldTable(FormTables tables);

// Column positions of a field row; upgrades and exchange files use them.
namespace FieldColumn {
constexpr int Type = 0, Nr = 1, Sektion = 2, Sort = 3, NoPrint = 4, X = 5, Y = 6, FontName = 7,
              FontSize = 8, Bold = 9, Italic = 10, Color = 11, FLength = 12, FName = 13, Fx = 14,
              BukFlag = 15, Ftyp = 16, Fformat = 17, Text = 18, TtText = 19, Fy = 20, Feldname = 21,
              Kind = 22, Abdruck = 23;
constexpr int Count = 24;
} // namespace FieldColumn

// Header columns: Typ, Nr, Name, Orientation, then five per section.
namespace HeaderColumn {
constexpr int Typ = 0, Nr = 1, Name = 2, Orientation = 3, FirstSection = 4;
constexpr int Count = 50;
} // namespace HeaderColumn

constexpr int SectionCount = 6;

struct SectionGeometry
{
    bool print = false;      // on page 1
    bool printCont = false;  // on page 2 and later
    qint32 top = 0;
    qint32 left = 0;
    qint32 space = 0;
};

// One form header (`formulare` row).
struct FormHeader
{
    QString typ;
    int nr = 0;
    QString name;
    int orientation = 1; // 2 = landscape, everything else portrait
    bool posPrinter = false;
    SectionGeometry sections[SectionCount];

    bool landscape() const { return orientation == 2; }
    const SectionGeometry& section(int s) const { return sections[qBound(0, s, SectionCount - 1)]; }
};

// Field sources of a weighing slip (element 1 of FName).
enum class FieldSource {
    None,       // empty or unknown: prints nothing
    KData, Wiegung1, Wiegung2, Adresse, StdText, Text, Text1, Texts, CopyName, Seite, Layout,
    PDatum, BelegNr, Line, Box, BoxF, Pict,
    CameraPicture, // KAMERA;n: the weighing's picture of camera n, fitted into fx by Fy
    SoftwareIdentity, // SOFTWARE: version and checksum of the legally relevant software
    InvoiceOnly // MWST, RTEXT, ... : filled only on invoices; nothing on a weighing slip
};
FieldSource fieldSourceFromName(const QString& word);

// Field types (ftyp).
namespace RenderType {
constexpr int Plain = 1, Formatted = 2, FirstLine = 3, MultiLine = 6;
inline bool rightAligned(int ftyp) { return ftyp == 0 || ftyp == 11 || ftyp == 18; }
} // namespace RenderType

// One print field (`formularfelder` row).
struct FormField
{
    QString type;
    int nr = 0;
    int sektion = 0;
    int sort = 0;
    bool noPrint = false;
    qint32 x = 0;
    qint32 y = 0;
    QString fontName;
    double fontSize = 0;
    bool bold = false;
    bool italic = false;
    int color = 0;
    int fLength = 0;
    QString fName;
    qint32 fx = 0;
    int bukFlag = 0;
    int ftyp = 0;
    QString fformat;
    QString text;
    QString ttText;
    qint32 fy = 0;
    QString feldname;
    int kind = 0;
    int abdruck = 0;

    FieldSource source() const;
    QString sourceWord() const; // element 1 of FName, upper case
    int argument() const;       // element 2 of FName (the number n)
    int argument2() const;      // element 3
};

// The classic 16-colour palette; an index outside 0..15 gives an invalid colour.
QColor paletteColor(int index);

// Print pass of the two-pass slip: 0 complete slip (every field), 1 first
// weighing (abdruck 0 only), 2 second weighing (abdruck 2 only).
bool fieldInPass(int abdruck, int pass);

// Display name of a field from `feldname` ("a;b"). canvas: the layout shows
// "*" for a free label (1422) and joins with " ", the tree joins with ": ".
QString feldnameDisplay(const QString& feldname, bool canvas);
// The label a TEXT field prints from its `feldname`.
QString textFieldLabel(const QString& feldname);

// Loading. A missing header is not an error: *found is false.
db::Error loadHeader(db::Database& db, FormTables tables, const QString& typ, int nr, FormHeader* out,
                     bool* found);
// The fields of one section ordered by Sort (one query per call).
db::Error loadSectionFields(db::Database& db, FormTables tables, const QString& typ, int nr, int section,
                            QList<FormField>* out);
// All fields in designer order (section, then Sort).
db::Error loadAllFields(db::Database& db, FormTables tables, const QString& typ, int nr, QList<FormField>* out);
FormField fieldFromRecord(const db::Recordset& rs);
FormHeader headerFromRecord(const db::Recordset& rs);

// Supporting tables of the master-data database.
QHash<int, QString> loadStandardTexts(db::Database& master, db::Error* error = nullptr);
QHash<int, double> loadVatRates(db::Database& master, db::Error* error = nullptr);
QMap<int, QString> loadCopyNames(db::Database& master, db::Error* error = nullptr);
// The name of a country code from `LAND`; empty when there is none.
QString countryName(db::Database& master, const QString& code);
// The number of the "WS" form used for weighing slips (man.vk2preis, at least 1).
int slipFormNumber(int vk2preis);

} // namespace pondra
