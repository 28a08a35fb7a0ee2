#include "ExchangeFile.h"

#include "CheckedNumber.h"
#include "Database.h"
#include "DatabaseFiles.h"
#include "FieldTypes.h"
#include "Platform.h"
#include "PrintForm.h"
#include "Recordset.h"
#include "TextRules.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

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

QString decodeFile(QByteArrayView bytes)
{
    if (!bytes.startsWith(Utf8Bom))
        return fromCp1252(bytes);
    while (bytes.startsWith(Utf8Bom))
        bytes = bytes.sliced(Utf8Bom.size());
    return QString::fromUtf8(bytes);
}

db::Error writeFailed(const QString& path, const QString& reason)
{
    return {db::ErrorCode::General, QStringLiteral("%1: %2").arg(path, reason)};
}

bool isTextType(int type)
{
    using namespace db::FieldType;
    return type == Text || type == FixedText || type == Memo || type == Date;
}

bool isFloatType(int type)
{
    using namespace db::FieldType;
    return type == Single || type == Double || type == Currency || type == Decimal;
}

// The columns written: every column up to the first CHANGEDATE.
int columnsBeforeStamp(const db::Recordset& rs)
{
    for (int i = 0; i < rs.fieldCount(); ++i)
        if (rs.fieldName(i).compare(QStringLiteral("ChangeDate"), Qt::CaseInsensitive) == 0)
            return i;
    return rs.fieldCount();
}

QString valueText(const db::Recordset& rs, int col)
{
    const int type = rs.fieldType(col);
    const QVariant v = rs.value(col);
    if (type == db::FieldType::Boolean)
        return (!v.isNull() && v.toBool()) ? QStringLiteral("-1") : QStringLiteral("0");
    if (v.isNull())
        return isTextType(type) ? QString() : QStringLiteral("0");
    if (isFloatType(type)) {
        QString t = QString::number(v.toDouble(), 'g', 15);
        return t.replace(u'.', localeValues().decimalSeparator);
    }
    if (type == db::FieldType::Date) {
        if (v.typeId() == QMetaType::QDate)
            return v.toDate().toString(localeValues().shortDateFormat);
        if (v.typeId() == QMetaType::QTime)
            return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    }
    return v.toString();
}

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
    if (type == Boolean) {
        *out = leadingNumber(text) != 0;
    } else if (type == Text || type == FixedText || type == Memo) {
        *out = text;
    } else if (type == Date) {
        *out = text.isEmpty() ? QVariant() : QVariant(text);
    } else {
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
    return {};
}

// Columns first..last of rs from the exchange values (value k = column k - 1).
db::Error setColumns(db::Recordset& rs, const QStringList& values, int first, int last)
{
    for (int c = first; c <= last && c + 1 < values.size(); ++c) {
        QVariant v;
        if (db::Error e = typedValue(values.at(c + 1), rs.fieldType(c), rs.fieldName(c), &v))
            return e;
        if (db::Error e = rs.setValue(c, v))
            return e;
    }
    return {};
}

db::Error importHeader(db::Database& forms, const QStringList& values, const QString& typ, int nr)
{
    db::Error err;
    auto rs = forms.openRecordset(QStringLiteral("select * from formulare where Typ = ? and Nr = ?"), {typ, nr},
                                  db::RecordsetType::Dynaset, &err);
    if (!rs)
        return err;
    err = rs->eof() ? rs->addNew() : rs->edit();
    if (err)
        return err;
    rs->setValue(HeaderColumn::Typ, typ);
    rs->setValue(HeaderColumn::Nr, nr);
    const int last = qMin(HeaderColumn::Count, columnsBeforeStamp(*rs)) - 1;
    if ((err = setColumns(*rs, values, HeaderColumn::Name, last))) {
        rs->cancelUpdate();
        return err;
    }
    stampRecord(*rs, ImportUser);
    return rs->update();
}

db::Error importFields(db::Database& forms, const QStringList& lines, const QString& typ, int nr)
{
    db::Error err = forms.execute(QStringLiteral("delete * from formularfelder where type = ? and nr = ?"), {typ, nr});
    if (err)
        return err;
    auto rs = forms.openRecordset(QStringLiteral("select * from formularfelder where type = ? and nr = ?"), {typ, nr},
                                  db::RecordsetType::Dynaset, &err);
    if (!rs)
        return err;
    const int last = qMin(FieldColumn::Count, columnsBeforeStamp(*rs)) - 1;
    for (const QString& line : lines) {
        const QStringList values = line.split(u'|');
        if (values.first() != QStringLiteral("FF"))
            continue;
        if ((err = rs->addNew()))
            return err;
        rs->setValue(FieldColumn::Type, typ);
        rs->setValue(FieldColumn::Nr, nr);
        if ((err = setColumns(*rs, values, FieldColumn::Sektion, last))) {
            rs->cancelUpdate();
            return err;
        }
        stampRecord(*rs, ImportUser);
        if ((err = rs->update()))
            return err;
    }
    return {};
}

} // namespace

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
    if (!file.commit())
        return writeFailed(path, file.errorString());
    if (writtenPath)
        *writtenPath = path;
    return {};
}

db::Error readExchangeFile(db::Database& forms, const QString& path, int targetNr, const QString& targetTyp)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {db::ErrorCode::FileNotFound, file.errorString()};
    const QByteArray bytes = file.readAll();
    QString text = decodeFile(bytes);
    text.remove(u'\r');
    QStringList lines = text.split(u'\n');
    if (lines.isEmpty() || !lines.first().startsWith(QStringLiteral("F0")))
        return {db::ErrorCode::General, QStringLiteral("%1 is not a print-form exchange file").arg(path)};

    const QStringList headerValues = lines.takeFirst().split(u'|');
    db::Error err = forms.beginTransaction();
    if (err)
        return err;
    err = importHeader(forms, headerValues, targetTyp, targetNr);
    if (!err)
        err = importFields(forms, lines, targetTyp, targetNr);
    if (err) {
        forms.rollback();
        return err;
    }
    return forms.commit();
}

} // namespace pondra
