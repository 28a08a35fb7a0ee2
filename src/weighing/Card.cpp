/*
 * Turns a card reader's text into a card id, finds the holder of such an id in the master data and
 * decides whether a record may take it. assignCard relies on cardHolder, which runs firstRow
 * against one table and, if that gives nothing, against the other. The functions keep no state and
 * write nothing to the database: the new id goes into the caller's string, and storing it is left
 * to the caller.
 */
#include "Card.h"

#include "Database.h"

namespace pondra {

namespace {

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// First row of a one-parameter look-up; false (with *error) when none or on failure.
bool firstRow(db::Database& database, const QString& sql, const QString& value, QString* out, db::Error* error)
{
    db::Error err;
    auto rs = database.openRecordset(sql, {value}, db::RecordsetType::Snapshot, &err);
    if (!rs) {
        // An empty result also returns false but leaves *error alone, so a caller tells "nobody
        // holds it" from "look-up failed" by the error.
        if (error)
            *error = err;
        return false;
    }
    if (rs->eof())
        return false;
    *out = rs->text(QStringLiteral("Nr")) + u';' + QString::number(rs->number(QStringLiteral("Owner")));
    return true;
}

} // namespace

QString cardIdFromReaderText(const QString& readerText)
{
    if (readerText.size() < 10)
        return {};
    const QString digits = readerText.mid(4, 6);
    // The check comes first because toUInt skips surrounding blanks and would accept some
    // malformed texts.
    for (QChar c : digits) {
        if (!isHexDigit(c))
            return {};
    }
    const uint facility = digits.left(2).toUInt(nullptr, 16);
    const uint number = digits.mid(2, 4).toUInt(nullptr, 16);
    // Both numbers are written without padding: "0000FF0010" gives "255;16". The id has to match
    // CardID as text in this form.
    return QString::number(facility) + u';' + QString::number(number);
}

QString cardHolder(db::Database& masterData, const QString& cardId, db::Error* error)
{
    if (cardId.isEmpty())
        return {};
    QString holder;
    if (firstRow(masterData, QStringLiteral("select Nr, SRC_Nr as Owner from FZG where CardID = ? order by Nr"),
                 cardId, &holder, error))
        return holder + QStringLiteral(";FZG");
    // This runs after a failed first look-up too, so a holder can be returned while *error still
    // carries the first failure.
    if (firstRow(masterData, QStringLiteral("select Nr, AdrNr as Owner from WKA where CardID = ? order by Nr"),
                 cardId, &holder, error))
        return holder + QStringLiteral(";WKA");
    return {};
}

CardAssignment assignCard(db::Database& masterData, const QString& dialogResult, QString* cardIdField,
                          db::Error* error)
{
    if (dialogResult.isEmpty())
        return CardAssignment::Unchanged;
    if (dialogResult == QLatin1String("DEL")) {
        cardIdField->clear();
        return CardAssignment::Cleared;
    }
    db::Error err;
    const QString holder = cardHolder(masterData, dialogResult, &err);
    // The error is tested before the holder, since an empty holder after a failed look-up does not
    // prove that the card is free.
    if (err) {
        // Without knowing the holder the card must not be given out twice.
        if (error)
            *error = err;
        return CardAssignment::Refused;
    }
    if (!holder.isEmpty())
        return CardAssignment::Refused;
    *cardIdField = dialogResult;
    return CardAssignment::Assigned;
}

} // namespace pondra
