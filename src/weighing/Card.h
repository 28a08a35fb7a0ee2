#pragma once

#include "DbError.h"

#include <QString>

namespace pondra {

namespace db {
class Database;
}

// Card id from the hexadecimal text a card reader sends: the decimal value of
// characters 5 and 6, ";", the decimal value of characters 7 to 10 (an
// unsigned 16-bit number). "xxxx0C0D80" gives "12;3456". Empty when the text is
// shorter than ten characters or characters 5 to 10 are not all hex digits.
QString cardIdFromReaderText(const QString& readerText);

// Who holds a card: "Nr;SRC_Nr;FZG" for a vehicle, "Nr;AdrNr;WKA" for a
// weighing card, "" when the card is not assigned (or the id is empty).
// Vehicles are searched first; Inaktiv is not consulted.
QString cardHolder(db::Database& masterData, const QString& cardId, db::Error* error = nullptr);

// What the record editor does with the answer of the card assignment dialog.
enum class CardAssignment {
    Unchanged, // "" (cancelled)
    Cleared,   // "DEL": the record's card id emptied
    Refused,   // the card already has a holder: text 1968
    Assigned,  // the id written into the record's card id
};

// Applies the dialog's answer to *cardIdField (untouched unless Cleared or
// Assigned). A card that any vehicle or weighing card holds is refused, even
// the record's own: the editor then keeps its current id.
CardAssignment assignCard(db::Database& masterData, const QString& dialogResult, QString* cardIdField,
                          db::Error* error = nullptr);

} // namespace pondra
