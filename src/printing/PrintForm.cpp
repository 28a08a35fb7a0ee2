/*
 * Turns rows of the print form tables into plain structs and decodes the semicolon-separated
 * strings those rows carry. A FormTables value picks the table name that goes into the SQL, and
 * each row then passes through headerFromRecord or fieldFromRecord, which hide nulls and, for
 * columns read by name, missing columns. Fields keep their raw strings, so source word, arguments
 * and labels are worked out again on each call. The form loaders return a db::Error, while the
 * master-data loaders return a container that stays empty on failure and report through an
 * optional pointer.
 */
#include "PrintForm.h"

#include "Database.h"
#include "Recordset.h"
#include "TextRules.h"
#include "Texts.h"

namespace pondra {

// The result is put into the SQL text with arg(), because a table name cannot be a bound
// parameter; typ and nr are bound.
QString headerTable(FormTables tables)
{
    switch (tables) {
    case FormTables::Document: return QStringLiteral("formulare");
    case FormTables::Report: return QStringLiteral("reports");
    case FormTables::Standard: return QStringLiteral("FL");
    }
    return {};
}

QString fieldTable(FormTables tables)
{
    switch (tables) {
    case FormTables::Document: return QStringLiteral("formularfelder");
    case FormTables::Report: return QStringLiteral("reportfelder");
    case FormTables::Standard: return QStringLiteral("FF");
    }
    return {};
}

// The word is trimmed and upper-cased before the lookup, so " kdata " finds KData. Words outside
// the table are InvoiceOnly when listed or when they start with SUM, as "sum3" does; the rest,
// including an empty word, give None.
FieldSource fieldSourceFromName(const QString& word)
{
    static const QHash<QString, FieldSource> sources = {
        {QStringLiteral("KDATA"), FieldSource::KData},       {QStringLiteral("WIEGUNG1"), FieldSource::Wiegung1},
        {QStringLiteral("WIEGUNG2"), FieldSource::Wiegung2}, {QStringLiteral("ADRESSE"), FieldSource::Adresse},
        {QStringLiteral("STDTEXT"), FieldSource::StdText},   {QStringLiteral("TEXT"), FieldSource::Text},
        {QStringLiteral("TEXT1"), FieldSource::Text1},       {QStringLiteral("TEXTS"), FieldSource::Texts},
        {QStringLiteral("COPYNAME"), FieldSource::CopyName}, {QStringLiteral("SEITE"), FieldSource::Seite},
        {QStringLiteral("LAYOUT"), FieldSource::Layout},     {QStringLiteral("PDATUM"), FieldSource::PDatum},
        {QStringLiteral("BELEGNR"), FieldSource::BelegNr},   {QStringLiteral("LINE"), FieldSource::Line},
        {QStringLiteral("BOX"), FieldSource::Box},           {QStringLiteral("BOXF"), FieldSource::BoxF},
        {QStringLiteral("PICT"), FieldSource::Pict},
        {QStringLiteral("KAMERA"), FieldSource::CameraPicture},
        {QStringLiteral("SOFTWARE"), FieldSource::SoftwareIdentity},
    };
    static const QStringList invoiceOnly = {
        QStringLiteral("MWST"),   QStringLiteral("RTEXT"),   QStringLiteral("STDTEXT1"), QStringLiteral("STOTEXT"),
        QStringLiteral("AART"),   QStringLiteral("KUNTEXT"), QStringLiteral("USTID"),    QStringLiteral("STNR"),
        QStringLiteral("ANLAGE"), QStringLiteral("LADRESSE"), QStringLiteral("PDATA"),   QStringLiteral("ZART"),
        QStringLiteral("VART"),
    };
    const QString w = word.trimmed().toUpper();
    const auto it = sources.constFind(w);
    if (it != sources.constEnd())
        return it.value();
    // The exact table is searched first, so a source added there wins over the SUM prefix.
    if (invoiceOnly.contains(w) || w.startsWith(QStringLiteral("SUM")))
        return FieldSource::InvoiceOnly;
    return FieldSource::None;
}

QString FormField::sourceWord() const
{
    return NthField(fName, u';', 1).trimmed().toUpper();
}

FieldSource FormField::source() const
{
    return fieldSourceFromName(sourceWord());
}

// For "KAMERA;2" the source word is KAMERA and this gives 2.
int FormField::argument() const
{
    return leadingInt32(NthField(fName, u';', 2));
}

int FormField::argument2() const
{
    return leadingInt32(NthField(fName, u';', 3));
}

QColor paletteColor(int index)
{
    // Entries are 0xRRGGBB, so index 1 is dark blue and index 4 dark red. QColor built from a QRgb
    // ignores the alpha byte, so these colours come out opaque although that byte is 0 here.
    static const QRgb palette[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                     0x808000, 0xC0C0C0, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF,
                                     0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    if (index < 0 || index > 15)
        return {};
    return QColor(palette[index]);
}

// A field with abdruck 1 is left out of both pass 1 and pass 2 and appears only in the complete
// slip. Every pass number other than 1 and 2 lets all fields through.
bool fieldInPass(int abdruck, int pass)
{
    if (pass == 1)
        return abdruck == 0;
    if (pass == 2)
        return abdruck == 2;
    return true;
}

// The first number is a text number; the second is a text number only above 1000 and is otherwise
// shown as digits. "1500;3" gives text 1500 followed by ": 3" in the tree and " 3" on the canvas;
// a second number of 0 or less adds nothing, not even the separator.
QString feldnameDisplay(const QString& feldname, bool canvas)
{
    const int a = leadingInt32(NthField(feldname, u';', 1));
    const int b = leadingInt32(NthField(feldname, u';', 2));
    QString shown = (canvas && a == 1422) ? QStringLiteral("*") : (a > 0 ? tx(a) : QString());
    const QString sep = canvas ? QStringLiteral(" ") : QStringLiteral(": ");
    if (b > 1000)
        shown += sep + tx(b);
    else if (b >= 1)
        shown += sep + QString::number(b);
    return shown;
}

// Unlike in feldnameDisplay, the second number is a text number whatever its size: "1500;3" joins
// texts 1500 and 3 with a blank. With 1422 first, only the second text is printed, followed by a
// colon, and "1422;0" leaves just the colon.
QString textFieldLabel(const QString& feldname)
{
    const int a = leadingInt32(NthField(feldname, u';', 1));
    const int b = leadingInt32(NthField(feldname, u';', 2));
    if (a == 1422)
        return (b > 0 ? tx(b) : QString()) + u':';
    QString label = a > 0 ? tx(a) : QString();
    if (b > 0)
        label += u' ' + tx(b);
    return label;
}

namespace {

QString textAt(const db::Recordset& rs, int col)
{
    const QVariant v = rs.value(col);
    return v.isNull() ? QString() : v.toString();
}

// Null gives 0 and a boolean true gives -1, not 1, so compare flags read this way with 0. Larger
// numbers are cut to 32 bits.
qint32 intAt(const db::Recordset& rs, int col)
{
    const QVariant v = rs.value(col);
    if (v.isNull())
        return 0;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? -1 : 0;
    return qint32(v.toLongLong());
}

// Accepts a real boolean as well as a number, where any nonzero value counts as true, so 1 and -1
// mean the same. Null is false.
bool boolAt(const db::Recordset& rs, int col)
{
    const QVariant v = rs.value(col);
    return !v.isNull() && (v.typeId() == QMetaType::Bool ? v.toBool() : v.toLongLong() != 0);
}

bool boolNamed(const db::Recordset& rs, const QString& name)
{
    const int ord = rs.fieldOrdinal(name);
    return ord >= 0 && boolAt(rs, ord);
}

// A column the table does not have reads as 0, just like a null.
qint32 intNamed(const db::Recordset& rs, const QString& name)
{
    const int ord = rs.fieldOrdinal(name);
    return ord >= 0 ? intAt(rs, ord) : 0;
}

} // namespace

// Most values are read by FieldColumn position, so the query must deliver the columns in table
// order, as select * does. A column inserted before Abdruck would shift the values behind it
// without an error.
FormField fieldFromRecord(const db::Recordset& rs)
{
    using namespace FieldColumn;
    FormField f;
    f.type = textAt(rs, Type);
    f.nr = intAt(rs, Nr);
    f.sektion = intAt(rs, Sektion);
    f.sort = intAt(rs, Sort);
    f.noPrint = boolAt(rs, NoPrint);
    f.x = intAt(rs, X);
    f.y = intAt(rs, Y);
    f.fontName = textAt(rs, FontName);
    f.fontSize = rs.value(FontSize).toDouble();
    f.bold = boolAt(rs, Bold);
    f.italic = boolAt(rs, Italic);
    f.color = intAt(rs, Color);
    f.fLength = intAt(rs, FLength);
    f.fName = textAt(rs, FName);
    f.fx = intAt(rs, Fx);
    f.ftyp = intAt(rs, Ftyp);
    f.fformat = textAt(rs, Fformat);
    // BukFlag/Fy and Text/ttText are found by name: the pairs may come in either order.
    f.bukFlag = intNamed(rs, QStringLiteral("BukFlag"));
    f.fy = intNamed(rs, QStringLiteral("Fy"));
    const int textOrd = rs.fieldOrdinal(QStringLiteral("Text"));
    const int ttOrd = rs.fieldOrdinal(QStringLiteral("ttText"));
    f.text = textOrd >= 0 ? textAt(rs, textOrd) : QString();
    f.ttText = ttOrd >= 0 ? textAt(rs, ttOrd) : QString();
    f.feldname = textAt(rs, Feldname);
    f.kind = intAt(rs, Kind);
    f.abdruck = intAt(rs, Abdruck);
    return f;
}

FormHeader headerFromRecord(const db::Recordset& rs)
{
    FormHeader h;
    h.typ = textAt(rs, HeaderColumn::Typ);
    h.nr = intAt(rs, HeaderColumn::Nr);
    h.name = textAt(rs, HeaderColumn::Name);
    // A missing or null column replaces the default 1 with 0, which still counts as portrait
    // because landscape() tests for 2 only.
    h.orientation = intNamed(rs, QStringLiteral("Orientation"));
    h.posPrinter = boolNamed(rs, QStringLiteral("posprinter"));
    // The column names are built from the section number: section 0 reads s0print, s0printc,
    // s0top, s0left and s0space, and the last section is s5.
    for (int s = 0; s < SectionCount; ++s) {
        const QString p = QStringLiteral("s%1").arg(s);
        SectionGeometry& g = h.sections[s];
        g.print = boolNamed(rs, p + QStringLiteral("print"));
        g.printCont = boolNamed(rs, p + QStringLiteral("printc"));
        g.top = intNamed(rs, p + QStringLiteral("top"));
        g.left = intNamed(rs, p + QStringLiteral("left"));
        g.space = intNamed(rs, p + QStringLiteral("space"));
    }
    return h;
}

// found is cleared before the query, so it is also false when an error is returned. out is written
// only when a row exists; otherwise it keeps what the caller had in it. If several rows match, the
// first one is used.
db::Error loadHeader(db::Database& db, FormTables tables, const QString& typ, int nr, FormHeader* out, bool* found)
{
    *found = false;
    db::Error err;
    auto rs = db.openRecordset(QStringLiteral("select * from [%1] where Typ = ? and Nr = ?").arg(headerTable(tables)),
                               {typ, nr}, db::RecordsetType::Snapshot, &err);
    if (!rs)
        return err;
    if (!rs->eof()) {
        *out = headerFromRecord(*rs);
        *found = true;
    }
    return {};
}

namespace {

// The list is emptied first, so a failed query never leaves the fields of an earlier form in it.
db::Error loadFields(db::Database& db, const QString& sql, const QVariantList& params, QList<FormField>* out)
{
    out->clear();
    db::Error err;
    auto rs = db.openRecordset(sql, params, db::RecordsetType::Snapshot, &err);
    if (!rs)
        return err;
    for (; !rs->eof(); rs->moveNext())
        out->append(fieldFromRecord(*rs));
    return {};
}

} // namespace

db::Error loadSectionFields(db::Database& db, FormTables tables, const QString& typ, int nr, int section,
                            QList<FormField>* out)
{
    return loadFields(db,
                      QStringLiteral("select * from [%1] where type = ? and nr = ? and sektion = ? order by +Sort")
                          .arg(fieldTable(tables)),
                      {typ, nr, section}, out);
}

db::Error loadAllFields(db::Database& db, FormTables tables, const QString& typ, int nr, QList<FormField>* out)
{
    return loadFields(db,
                      QStringLiteral("select * from [%1] where type = ? and nr = ? order by +sektion, +Sort")
                          .arg(fieldTable(tables)),
                      {typ, nr}, out);
}

// If a number occurs twice, the later row replaces the earlier one. A failed query and an empty
// table both give an empty hash, so pass error to tell them apart.
QHash<int, QString> loadStandardTexts(db::Database& master, db::Error* error)
{
    QHash<int, QString> texts;
    auto rs = master.openRecordset(QStringLiteral("select * from STDTEXT order by +nr"), db::RecordsetType::Snapshot,
                                   error);
    for (; rs && !rs->eof(); rs->moveNext())
        texts.insert(int(rs->number(QStringLiteral("Nr"))), rs->text(QStringLiteral("Text")));
    return texts;
}

// Key and rate are taken from the first two columns by position, so their order in the table
// matters.
QHash<int, double> loadVatRates(db::Database& master, db::Error* error)
{
    QHash<int, double> rates;
    auto rs = master.openRecordset(QStringLiteral("select * from MWST"), db::RecordsetType::Snapshot, error);
    for (; rs && !rs->eof(); rs->moveNext())
        rates.insert(rs->value(0).toInt(), rs->value(1).toDouble());
    return rates;
}

// QMap keeps its keys sorted, so callers walk the copies in ascending number.
QMap<int, QString> loadCopyNames(db::Database& master, db::Error* error)
{
    QMap<int, QString> names;
    auto rs = master.openRecordset(QStringLiteral("select * from KOPIELIE order by nr ASC"),
                                   db::RecordsetType::Snapshot, error);
    for (; rs && !rs->eof(); rs->moveNext())
        names.insert(rs->value(0).toInt(), rs->value(1).toString());
    return names;
}

// The name is the second column. A failed query gives the same empty string as an unknown code.
QString countryName(db::Database& master, const QString& code)
{
    auto rs = master.openRecordset(QStringLiteral("select * from LAND where nr = ?"), {code},
                                   db::RecordsetType::Snapshot);
    if (!rs || rs->eof())
        return {};
    return rs->value(1).toString();
}

// 0 and negative numbers give form 1; 3 stays 3.
int slipFormNumber(int vk2preis)
{
    return vk2preis < 1 ? 1 : vk2preis;
}

} // namespace pondra
