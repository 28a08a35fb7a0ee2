/*
 * Turns database rows into one fixed text form and chains audit entries by SHA-256. rowOf converts
 * each field through valueText, contentText writes the row as JSON, and entryHash digests that
 * text together with the entry's own fields and the previous entry's hash. parseContent and
 * parseChanges go the other way, and entryOf fills an Entry from a stored record. Any change to a
 * text form here changes the hashes computed from it, so stored entries would no longer match.
 */
#include "AuditChain.h"

#include "FieldTypes.h"
#include "Recordset.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace pondra::audit {

namespace {

// A date-time on dayZero yields only its time, and one at midnight only its date. The day is
// tested first, so 1899-12-30 00:00 gives "00:00:00". Text that cannot be parsed comes back
// trimmed.
QString dateText(const QVariant& v)
{
    static const QDate dayZero(1899, 12, 30);
    QDateTime dt;
    switch (v.typeId()) {
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::QDateTime:
        dt = v.toDateTime();
        break;
    default: {
        const QString s = v.toString().trimmed();
        if (s.size() == 8 && s.at(2) == u':')
            return s;
        dt = QDateTime::fromString(s, Qt::ISODate);
        if (!dt.isValid())
            dt = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!dt.isValid()) {
            const QDate d = QDate::fromString(s, Qt::ISODate);
            if (!d.isValid())
                return s;
            return d.toString(Qt::ISODate);
        }
    }
    }
    if (dt.date() == dayZero)
        return dt.time().toString(QStringLiteral("HH:mm:ss"));
    if (dt.time() == QTime(0, 0))
        return dt.date().toString(Qt::ISODate);
    return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString numberText(double d)
{
    // Whole numbers below 9.0e15 are exact in a double and fit qint64. Without this branch 2e15
    // would read "2e+15", and minus zero "-0".
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
        return QString::number(qint64(d));
    // Fifteen digits hide binary rounding: 0.1 + 0.2 gives "0.3".
    return QString::number(d, 'g', 15);
}

QString valueText(const QVariant& v, int type)
{
    // A null QString stands for database Null; jsonText later writes it as JSON null, apart from
    // "".
    if (v.isNull() || !v.isValid())
        return QString();
    switch (type) {
    case db::FieldType::Boolean:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case db::FieldType::AutoLong:
    case db::FieldType::Byte:
    case db::FieldType::Integer:
    case db::FieldType::Long:
    case db::FieldType::BigInt:
    case db::FieldType::Currency:
    case db::FieldType::Single:
    case db::FieldType::Double:
    case db::FieldType::Decimal:
        return numberText(v.toDouble());
    case db::FieldType::Date:
        return dateText(v);
    case db::FieldType::Binary:
    case db::FieldType::LongBinary:
        // Only the digest enters the row, so the bytes cannot be restored from an entry.
        return QString::fromLatin1(
            QCryptographicHash::hash(v.toByteArray(), QCryptographicHash::Sha256).toHex());
    case db::FieldType::FixedText: {
        QString s = v.toString();
        // Padding is dropped, so "AB  " and "AB" give the same text.
        while (s.endsWith(u' '))
            s.chop(1);
        return s;
    }
    default:
        return v.toString();
    }
}

QJsonValue jsonText(const QString& s)
{
    return s.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(s);
}

QString fromJson(const QJsonValue& v)
{
    if (v.isNull())
        return QString();
    const QString s = v.toString();
    return s.isNull() ? QString::fromLatin1("", 0) : s; // "" stays apart from Null
}

} // namespace

QString genesisHash()
{
    return QString(64, u'0');
}

QString entryHash(const Entry& e)
{
    // The order of this array is part of the hash. It takes changesText as stored, not the parsed
    // list, and leaves out e.hash, which is the result.
    const QJsonArray own = {e.number,   e.time, e.user, e.workstation, e.program,    e.legalVersion,
                            e.checksum, e.kind, e.key,  e.action,      e.changesText};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(e.previousHash.toLatin1());
    hash.addData("\n");
    // Compact JSON escapes line breaks inside strings, so the "\n" separators stay unambiguous.
    hash.addData(QJsonDocument(own).toJson(QJsonDocument::Compact));
    hash.addData("\n");
    hash.addData(e.content.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

Row rowOf(const db::Recordset& rs)
{
    Row row;
    for (int c = 0; c < rs.fieldCount(); ++c)
        row << Field{rs.fieldName(c), valueText(rs.value(c), rs.fieldType(c))};
    return row;
}

QString contentText(const Row& row)
{
    // A row without fields becomes empty text, not "[]"; parseContent accepts it as an empty row.
    if (row.isEmpty())
        return QStringLiteral("");
    QJsonArray list;
    for (const Field& f : row)
        list.append(QJsonArray{f.first, jsonText(f.second)});
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// On false, out may already hold the pairs read before the bad one.
bool parseContent(const QString& text, Row* out)
{
    out->clear();
    if (text.isEmpty())
        return true;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isArray())
        return false;
    for (const QJsonValue& v : doc.array()) {
        const QJsonArray pair = v.toArray();
        if (pair.size() != 2 || !pair.at(0).isString())
            return false;
        *out << Field{pair.at(0).toString(), fromJson(pair.at(1))};
    }
    return true;
}

QString changesText(const QList<FieldChange>& changes)
{
    QJsonArray list;
    for (const FieldChange& c : changes)
        list.append(QJsonArray{c.field, jsonText(c.before), jsonText(c.after)});
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

// Unlike parseContent this reports no failure: unreadable text gives an empty list, and items
// without exactly three parts are skipped.
QList<FieldChange> parseChanges(const QString& text)
{
    QList<FieldChange> out;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    for (const QJsonValue& v : doc.array()) {
        const QJsonArray c = v.toArray();
        if (c.size() == 3)
            out << FieldChange{c.at(0).toString(), fromJson(c.at(1)), fromJson(c.at(2))};
    }
    return out;
}

Entry entryOf(const db::Recordset& rs)
{
    Entry e;
    e.number = qint32(rs.number(QStringLiteral("Nr")));
    e.time = rs.text(QStringLiteral("Zeit"));
    e.user = rs.text(QStringLiteral("Benutzer"));
    e.workstation = rs.text(QStringLiteral("Arbeitsplatz"));
    e.program = rs.text(QStringLiteral("Programm"));
    e.legalVersion = rs.text(QStringLiteral("Version"));
    e.checksum = rs.text(QStringLiteral("Pruefsumme"));
    e.kind = rs.text(QStringLiteral("Tabelle"));
    e.key = rs.text(QStringLiteral("Schluessel"));
    e.action = rs.text(QStringLiteral("Aktion"));
    e.changesText = rs.text(QStringLiteral("Felder"));
    e.changes = parseChanges(e.changesText);
    e.content = rs.text(QStringLiteral("Inhalt"));
    e.previousHash = rs.text(QStringLiteral("Vorher"));
    // Read as stored, not computed; comparing it with entryHash(e) shows whether the entry still
    // matches.
    e.hash = rs.text(QStringLiteral("Hash"));
    return e;
}

} // namespace pondra::audit
