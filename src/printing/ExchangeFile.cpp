/*
 * Saves one print form as a text file of "|"-separated records and loads such a file back into a
 * form of a given type and number. On export the header row and the field rows become lines
 * through valueText, and the finished text is written in one go. On import the whole file is first
 * decoded and checked against the column layouts of the open database. Only then do importHeader
 * and importFields write, both inside one transaction. Both directions stop at the ChangeDate
 * column, so the stamp does not travel and the import sets its own.
 */
#include "ExchangeFile.h"

#include "CheckedNumber.h"
#include "Database.h"
#include "DatabaseFiles.h"
#include "FieldTypes.h"
#include "Platform.h"
#include "PrintForm.h"
#include "Recordset.h"
#include "TextRules.h"
#include "Texts.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QStringDecoder>

#include <optional>

namespace pondra {

namespace {

const QString Crlf = QStringLiteral("\r\n");
const QString ImportUser = QStringLiteral("IMPORT");
// Files made by a UTF-8 editor carry this mark; the reader accepts them.
const QByteArray Utf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// Windows-1252 bytes 0x80-0x9F; the five bytes the code page leaves unassigned
// stand for the control character of the same number, as Windows maps them.
constexpr char16_t Cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only 0x80-0x9F need the table: every other byte has the same number as its Unicode character.
// Byte 0x80 becomes U+20AC, byte 0xFC stays U+00FC.
QString fromCp1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        text[i] = (b >= 0x80 && b <= 0x9F) ? QChar(Cp1252High[b - 0x80]) : QChar(b);
    }
    return text;
}

// Characters the code page has no byte for become "?", as a Windows program
// writing the ANSI code page would put them.
QByteArray toCp1252(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        char b = '?';
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            b = char(u);
        } else {
            // The table read backwards: U+20AC stands at index 0 and gives byte 0x80. A character
            // that is not found keeps the "?" set above.
            for (int k = 0; k < 32; ++k)
                if (Cp1252High[k] == u)
                    b = char(0x80 + k);
        }
        // One "?" for a character outside the basic plane, not two.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        bytes += b;
    }
    return bytes;
}

db::Error writeFailed(const QString& path, const QString& reason)
{
    // Both texts go in with one arg call, so a "%2" inside the path is not taken for a place
    // marker.
    return {db::ErrorCode::General, QStringLiteral("%1: %2").arg(path, reason)};
}

// Date counts as text here because valueText writes a null date as an empty value, not as "0".
bool isTextType(int type)
{
    using namespace db::FieldType;
    return type == Text || type == FixedText || type == Memo || type == Date;
}

// The types whose text carries a decimal separator; writing, checking and reading all decide by
// this one list.
bool isFloatType(int type)
{
    using namespace db::FieldType;
    return type == Single || type == Double || type == Currency || type == Decimal;
}

// The columns written: every column up to the first CHANGEDATE.
int columnsBeforeStamp(const db::Recordset& rs)
{
    // The index of the stamp column is also the number of columns before it: a stamp at index 5
    // leaves columns 0 to 4.
    for (int i = 0; i < rs.fieldCount(); ++i)
        if (rs.fieldName(i).compare(QStringLiteral("ChangeDate"), Qt::CaseInsensitive) == 0)
            return i;
    return rs.fieldCount();
}

// The text of one value as the reader's check expects it: a null in a Boolean or number column
// becomes "0", so a numeric column is not left empty. The file therefore cannot tell a null number
// from zero.
QString valueText(const db::Recordset& rs, int col)
{
    const int type = rs.fieldType(col);
    const QVariant v = rs.value(col);
    if (type == db::FieldType::Boolean)
        return (!v.isNull() && v.toBool()) ? QStringLiteral("-1") : QStringLiteral("0");
    if (v.isNull())
        return isTextType(type) ? QString() : QStringLiteral("0");
    if (isFloatType(type)) {
        // At most 15 significant digits, which hides the binary remainder of a double: 0.1 is
        // written as "0.1", or "0,1" where the locale has a decimal comma.
        QString t = QString::number(v.toDouble(), 'g', 15);
        return t.replace(u'.', localeValues().decimalSeparator);
    }
    // A value that holds only a date or only a time gets a fixed layout; one of another type falls
    // through to its plain text below.
    if (type == db::FieldType::Date) {
        if (v.typeId() == QMetaType::QDate)
            return v.toDate().toString(localeValues().shortDateFormat);
        if (v.typeId() == QMetaType::QTime)
            return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    }
    return v.toString();
}

// Each value is closed by "|", the last one too, so an empty last value still counts: the values 3
// and null text after marker FF give "FF|3||".
QString recordLine(const QString& marker, const db::Recordset& rs)
{
    QString line = marker + u'|';
    const int n = columnsBeforeStamp(rs);
    for (int c = 0; c < n; ++c)
        line += valueText(rs, c) + u'|';
    return line;
}

// The value of an exchange text for a column of the given type; a number too
// large for any integer is refused (the field's own size is checked on setValue).
db::Error typedValue(const QString& text, int type, const QString& column, QVariant* out)
{
    using namespace db::FieldType;
    // A nonzero number is true, so both "-1", as the writer puts it, and "1" are read as true. An
    // empty date turns back into null, while other date text is handed on as it is and setValue
    // gets it as a string.
    if (type == Boolean) {
        *out = leadingNumber(text) != 0;
    } else if (type == Text || type == FixedText || type == Memo) {
        *out = text;
    } else if (type == Date) {
        *out = text.isEmpty() ? QVariant() : QVariant(text);
    } else {
        // Either decimal sign is understood: with a decimal comma in the locale, "12,5" and "12.5"
        // give the same number.
        QString t = text;
        t.replace(localeValues().decimalSeparator, u'.');
        if (isFloatType(type)) {
            *out = leadingNumber(t);
        } else {
            const std::optional<qint64> n = leadingInt64(t);
            if (!n)
                return db::numericOverflow(QStringLiteral("field '%1'").arg(column));
            *out = *n;
        }
    }
    // An Error made without arguments means success; the callers test it as a condition.
    return {};
}

// One record line of an exchange file: its values after the marker, without
// the empty text behind the closing "|".
struct ExchangeLine
{
    // Line of the file, counted from 1; kept with the values so that a fault found later, while
    // writing to the database, can still name it.
    int number = 0;
    QStringList values;
};

// The parsed file, fields in file order. A parse that fails may leave it partly filled, so it is
// to be used only after success.
struct ExchangeRecords
{
    ExchangeLine header;
    QList<ExchangeLine> fields;
};

// Name and type of every column the file carries for one table.
struct ColumnLayout
{
    // Both lists run in parallel: index c is column c of the table and value c of a record line.
    QStringList names;
    QList<int> types;
};

// The condition 1 = 0 matches no row; the query is run only for its column names and types. The
// table name goes into the SQL text itself, so callers pass fixed names, and out must come in
// empty because the columns are appended.
db::Error columnLayout(db::Database& forms, const QString& table, ColumnLayout* out)
{
    db::Error err;
    auto rs = forms.openRecordset(QStringLiteral("select * from %1 where 1 = 0").arg(table),
                                  db::RecordsetType::Snapshot, &err);
    if (!rs)
        return err;
    const int n = columnsBeforeStamp(*rs);
    for (int c = 0; c < n; ++c) {
        out->names.append(rs->fieldName(c));
        out->types.append(rs->fieldType(c));
    }
    return {};
}

db::Error fault(const QString& what)
{
    return {db::ErrorCode::General, what};
}

// Boolean belongs here because it is written as "-1" or "0". Date does not, so an empty date
// passes the number check.
bool isNumberType(int type)
{
    using namespace db::FieldType;
    return type == Boolean || type == Byte || type == Integer || type == Long || type == BigInt ||
           type == AutoLong || isFloatType(type);
}

// The whole text is one finite number (locale or "." decimal point); "abc",
// "" and "12abc" are not.
bool isWholeNumber(QString text)
{
    text.replace(localeValues().decimalSeparator, u'.');
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = c.toDouble(text.trimmed(), &ok);
    return ok && qIsFinite(v);
}

// Tab is the one control character allowed below 0x20. A carriage return inside a line is refused
// as well, since decodeLine removes only the one at the end.
bool isPlainText(const QString& line)
{
    for (const QChar ch : line)
        if ((ch.unicode() < 0x20 && ch != u'\t') || ch.unicode() == 0x7F)
            return false;
    return true;
}

// A marker of letters and digits: a record kind this reader does not know,
// which it passes over.
bool isOtherRecord(const QString& marker)
{
    // An empty marker, as in the line "|x|", is not a record kind. The limit of 0x80 is needed
    // because isLetterOrNumber also accepts letters such as "ä".
    if (marker.isEmpty())
        return false;
    for (const QChar ch : marker)
        if (!(ch.isLetterOrNumber() && ch.unicode() < 0x80))
            return false;
    return true;
}

// Decodes one line (its CR removed); nothing when it is not valid text.
std::optional<QString> decodeLine(QByteArrayView raw, bool utf8)
{
    // The carriage return is optional, so files with bare line feeds are read too.
    if (raw.endsWith('\r'))
        raw.chop(1);
    QString line;
    if (utf8) {
        // A new decoder for each line ties a decoding error to the line that contains it.
        QStringDecoder decoder(QStringDecoder::Utf8);
        line = decoder(raw);
        if (decoder.hasError())
            return std::nullopt;
    } else {
        line = fromCp1252(raw);
    }
    if (!isPlainText(line))
        return std::nullopt;
    return line;
}

// The count is compared first, because the loop below takes a value for each column of the layout.
// With three columns, "FF|1|2|" is refused for having two values.
db::Error checkRecord(const ExchangeLine& line, const ColumnLayout& layout)
{
    if (line.values.size() != layout.names.size())
        return fault(tx(5716).arg(line.number).arg(line.values.size()).arg(layout.names.size()));
    // The column is reported counted from 1. Name and value are filled in by one arg call, so a
    // "%" in the value does no harm.
    for (int c = 0; c < layout.types.size(); ++c)
        if (isNumberType(layout.types.at(c)) && !isWholeNumber(line.values.at(c)))
            return fault(tx(5717).arg(line.number).arg(c + 1).arg(layout.names.at(c), line.values.at(c)));
    return {};
}

// Reads the whole file into records and checks every line before anything
// is written; the first fault names its line.
db::Error parseExchangeFile(QByteArrayView bytes, const ColumnLayout& header, const ColumnLayout& fields,
                            ExchangeRecords* out)
{
    // The encoding is settled once for the whole file, before the marks are cut off; several marks
    // in a row are all removed.
    const bool utf8 = bytes.startsWith(Utf8Bom);
    while (bytes.startsWith(Utf8Bom))
        bytes = bytes.sliced(Utf8Bom.size());
    if (bytes.isEmpty())
        return fault(tx(5710).arg(1));
    qsizetype from = 0;
    for (int number = 1; from < bytes.size(); ++number) {
        // Splitting the raw bytes works for UTF-8 too, as byte 0x0A does not occur inside a longer
        // character. A line feed at the very end starts no further line, since the loop ends when
        // from reaches the size.
        const qsizetype lf = bytes.indexOf('\n', from);
        const bool ended = lf >= 0;
        const QByteArrayView raw = bytes.sliced(from, (ended ? lf : bytes.size()) - from);
        from = ended ? lf + 1 : bytes.size();
        const std::optional<QString> text = decodeLine(raw, utf8);
        if (!text)
            return fault(tx(5712).arg(number));
        const QStringList parts = text->split(u'|');
        const QString& marker = parts.first();
        // This comes before the test for empty lines, so a blank first line is a fault too and the
        // header is present before any later line is looked at.
        if (number == 1 && (parts.size() < 2 || marker != QLatin1String("F0")))
            return fault(tx(5711).arg(number));
        if (text->isEmpty())
            continue;
        const bool known = marker == QLatin1String("F0") || marker == QLatin1String("FF");
        // A second header is refused. A record kind such as "X9" goes on to the test for a
        // complete line, but its values are neither checked nor kept.
        if ((number > 1 && marker == QLatin1String("F0")) || (!known && !isOtherRecord(marker)))
            return fault(tx(5715).arg(number).arg(marker.left(20)));
        // The writer ends every line with "|" and a line end; a file cut
        // anywhere leaves a line without them.
        if (!ended || !text->endsWith(u'|'))
            return fault(tx(5713).arg(number));
        // The marker and the empty part behind the last "|" are dropped: "FF|1|2|" splits into
        // four parts, and mid(1, 2) leaves "1" and "2".
        ExchangeLine line{number, parts.mid(1, parts.size() - 2)};
        if (number == 1) {
            out->header = line;
            if (db::Error e = checkRecord(line, header))
                return e;
        } else if (marker == QLatin1String("FF")) {
            if (db::Error e = checkRecord(line, fields))
                return e;
            out->fields.append(line);
        }
    }
    return {};
}

// A write fault of a record, with the line it came from.
db::Error onLine(db::Error err, int number)
{
    // Only the description changes; the error code is passed on as it came.
    err.description = tx(5718).arg(number).arg(err.description);
    return err;
}

// Columns first..last of rs from the record's values (value k = column k).
db::Error setColumns(db::Recordset& rs, const ExchangeLine& line, int first, int last)
{
    // The loop also stops at the end of the record's values, so a short record leaves the
    // remaining columns untouched.
    for (int c = first; c <= last && c < line.values.size(); ++c) {
        QVariant v;
        if (db::Error e = typedValue(line.values.at(c), rs.fieldType(c), rs.fieldName(c), &v))
            return onLine(e, line.number);
        if (db::Error e = rs.setValue(c, v))
            return onLine(e, line.number);
    }
    return {};
}

// Updates the header row of the target form or adds it when there is none. Nothing reaches the
// table before update(), so a fault in a value can be dropped with cancelUpdate.
db::Error importHeader(db::Database& forms, const ExchangeLine& line, const QString& typ, int nr)
{
    db::Error err;
    auto rs = forms.openRecordset(QStringLiteral("select * from formulare where Typ = ? and Nr = ?"), {typ, nr},
                                  db::RecordsetType::Dynaset, &err);
    if (!rs)
        return err;
    err = rs->eof() ? rs->addNew() : rs->edit();
    if (err)
        return err;
    // The key comes from the arguments and the values are taken from the Name column onwards. This
    // lets a form be loaded under another number than the one it was saved from.
    rs->setValue(HeaderColumn::Typ, typ);
    rs->setValue(HeaderColumn::Nr, nr);
    // Index of the last column to fill: limited by the columns the program knows and by those
    // before the stamp, whichever are fewer.
    const int last = qMin(HeaderColumn::Count, columnsBeforeStamp(*rs)) - 1;
    if ((err = setColumns(*rs, line, HeaderColumn::Name, last))) {
        rs->cancelUpdate();
        return err;
    }
    stampRecord(*rs, ImportUser);
    return rs->update();
}

// Replaces all fields of the form, so a file without FF lines leaves it with none. It relies on
// the caller's transaction: the old rows are deleted first, and only a rollback brings them back
// after a fault.
db::Error importFields(db::Database& forms, const QList<ExchangeLine>& lines, const QString& typ, int nr)
{
    db::Error err = forms.execute(QStringLiteral("delete * from formularfelder where type = ? and nr = ?"), {typ, nr});
    if (err)
        return err;
    auto rs = forms.openRecordset(QStringLiteral("select * from formularfelder where type = ? and nr = ?"), {typ, nr},
                                  db::RecordsetType::Dynaset, &err);
    if (!rs)
        return err;
    const int last = qMin(FieldColumn::Count, columnsBeforeStamp(*rs)) - 1;
    for (const ExchangeLine& line : lines) {
        if ((err = rs->addNew()))
            return onLine(err, line.number);
        rs->setValue(FieldColumn::Type, typ);
        rs->setValue(FieldColumn::Nr, nr);
        // setColumns has already put the line number into its error, so this one is returned as it
        // is; wrapping it in onLine would name the line twice.
        if ((err = setColumns(*rs, line, FieldColumn::Sektion, last))) {
            rs->cancelUpdate();
            return err;
        }
        stampRecord(*rs, ImportUser);
        if ((err = rs->update()))
            return onLine(err, line.number);
    }
    return {};
}

// The layouts come from the tables of the open database, so a file is measured against what it
// would be written to. Checking and importing both go through here and accept the same files.
db::Error loadExchangeFile(db::Database& forms, const QString& path, ExchangeRecords* out)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {db::ErrorCode::FileNotFound, file.errorString()};
    const QByteArray bytes = file.readAll();
    ColumnLayout header, fields;
    if (db::Error e = columnLayout(forms, QStringLiteral("formulare"), &header))
        return e;
    if (db::Error e = columnLayout(forms, QStringLiteral("formularfelder"), &fields))
        return e;
    return parseExchangeFile(bytes, header, fields, out);
}

} // namespace

// For example "Größe 1" with number 8 gives "PondraForm-Gr__e_1-8.dat". Each replaced character
// gives one "_", so names that differ only in such characters share a file name when the number is
// equal.
QString exchangeFileName(const QString& formName, int number)
{
    QString name = formName;
    for (QChar& c : name) {
        const ushort u = c.unicode();
        const bool keep = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
        if (!keep)
            c = u'_';
    }
    return QStringLiteral("PondraForm-%1-%2.dat").arg(name).arg(number);
}

db::Error writeExchangeFile(db::Database& forms, const QString& typ, int nr, const QString& folder,
                            QString* writtenPath)
{
    db::Error err;
    auto header = forms.openRecordset(QStringLiteral("select * from formulare where Typ = ? and Nr = ?"), {typ, nr},
                                      db::RecordsetType::Snapshot, &err);
    if (!header)
        return err;
    if (header->eof())
        return {db::ErrorCode::NoCurrentRecord, QStringLiteral("form %1 %2 does not exist").arg(typ).arg(nr)};
    // The complete text is built before the file is opened, so a database fault on the way creates
    // no file.
    QString text = recordLine(QStringLiteral("F0"), *header) + Crlf;

    auto fields = forms.openRecordset(QStringLiteral("select * from formularfelder where type = ? and nr = ?"),
                                      {typ, nr}, db::RecordsetType::Snapshot, &err);
    if (!fields)
        return err;
    for (; !fields->eof(); fields->moveNext())
        text += recordLine(QStringLiteral("FF"), *fields) + Crlf;

    const QString path = QDir(folder).filePath(exchangeFileName(header->text(QStringLiteral("Name")), nr));
    // Written beside and renamed at the end: a failed write leaves no half file
    // and an older file of that name as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return writeFailed(path, file.errorString());
    file.write(toCp1252(text));
    // QSaveFile remembers a failed write, and commit then returns false; this one test therefore
    // covers the write above as well.
    if (!file.commit())
        return writeFailed(path, file.errorString());
    if (writtenPath)
        *writtenPath = path;
    return {};
}

// The parsed records are thrown away; only the verdict is returned, and the tables are read solely
// for their layout.
db::Error checkExchangeFile(db::Database& forms, const QString& path)
{
    ExchangeRecords records;
    return loadExchangeFile(forms, path, &records);
}

db::Error readExchangeFile(db::Database& forms, const QString& path, int targetNr, const QString& targetTyp)
{
    ExchangeRecords records;
    // Parsing is finished before the transaction begins, so a faulty file is turned away without
    // any write.
    if (db::Error e = loadExchangeFile(forms, path, &records))
        return e;
    db::Error err = forms.beginTransaction();
    if (err)
        return err;
    err = importHeader(forms, records.header, targetTyp, targetNr);
    if (!err)
        err = importFields(forms, records.fields, targetTyp, targetNr);
    // The error of the failed step is returned, not the outcome of the rollback.
    if (err) {
        forms.rollback();
        return err;
    }
    return forms.commit();
}

} // namespace pondra
