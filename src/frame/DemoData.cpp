/*
 * Fills a master database and a document database with demo rows for a weighing business, built
 * from fixed tables of addresses, sites and materials plus a seeded generator. fillDemoData() runs
 * one Builder through two transactions, first master data, then weighings. That order matters,
 * because the weighings pick their trucks from the vehicles the first step left in memory, and
 * both steps share the generator and the set of plates already given out. Every random choice
 * comes from that one number stream, so adding, removing or moving a draw changes all rows built
 * after it. The first failing insert ends the run.
 */
#include "DemoData.h"

#include "Database.h"
#include "Texts.h"

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace pondra {

namespace {

// A small deterministic generator (xorshift32): the same seed gives the same
// rows on every platform and library.
class Dice
{
public:
    // Zero is replaced because xorshift can never leave it: each shift and exclusive-or of 0 gives
    // 0 again, and every draw would be the same.
    explicit Dice(quint32 seed)
        : m_state(seed == 0 ? 0x9E3779B9u : seed)
    {
    }
    // From state 1 the three steps give 8193, 8193 and 270369, which is both the result and the
    // next state. A state other than zero never turns into zero.
    quint32 next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    // 0 .. n-1
    int below(int n) { return n <= 0 ? 0 : int(next() % quint32(n)); }
    // lo .. hi inclusive
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    // chance(12) is true for the draws 0 to 11. It uses up one number of the stream whatever the
    // outcome.
    bool chance(int percent) { return below(100) < percent; }

private:
    // Never zero; the constructor sees to that and the steps of next() keep it so.
    quint32 m_state;
};

// Shared by customers and building sites, so that addressText() and addressColumns() serve both.
// Sites leave plate and warning empty and roles at 0. The texts are UTF-8 and have to be read with
// fromUtf8.
struct Address
{
    qint32 nr;
    const char* name1;
    const char* name2;
    const char* street;
    const char* plz;
    const char* town;
    const char* plate; // district sign of the owner's plates
    int roles;         // KUN.vart: 1 customer, 2 haulier, 4 client
    bool blocked;
    const char* warning;
};

// Customers 100101..100140. 100123 is blocked; a few carry a warning.
const Address kCustomers[] = {
    {100101, "Müller Bau GmbH", "Hoch- und Tiefbau", "Siegburger Straße 112", "53229", "Bonn", "BN", 1, false, ""},
    {100102, "Schmitz Erdbau GmbH & Co. KG", "", "Am Mühlenbach 7", "53757", "Sankt Augustin", "SU", 3, false, ""},
    {100103, "Wagner Transporte", "Inh. Peter Wagner", "Industriestraße 45", "53842", "Troisdorf", "SU", 2, false,
     ""},
    {100104, "Becker Garten- und Landschaftsbau", "", "Lindenallee 3", "53340", "Meckenheim", "SU", 1, false, ""},
    {100105, "Stadt Bonn", "Tiefbauamt", "Berliner Platz 2", "53111", "Bonn", "BN", 4, false, ""},
    {100106, "Hoffmann Abbruch GmbH", "", "Rheinstraße 201", "50389", "Wesseling", "K", 1, false,
     "Nur gegen Barzahlung"},
    {100107, "Krause Logistik GmbH", "Niederlassung Köln", "Robert-Bosch-Straße 18", "50769", "Köln", "K", 2, false,
     ""},
    {100108, "Gino's Baustoffhandel", "Gino Russo", "Kölnstraße 88", "53111", "Bonn", "BN", 1, false, ""},
    {100109, "Fischer Straßenbau AG", "", "Am Hochkreuz 5", "53177", "Bonn", "BN", 5, false, ""},
    {100110, "Weber & Söhne Containerdienst", "", "Gewerbepark Nord 12", "53721", "Siegburg", "SU", 3, false, ""},
    {100111, "Mühlenhof Recycling GmbH", "", "Mühlenweg 22", "53474", "Bad Neuenahr-Ahrweiler", "AW", 1, false,
     ""},
    {100112, "Zimmermann Bauunternehmung", "", "Hauptstraße 140", "53604", "Bad Honnef", "SU", 1, false, ""},
    {100113, "Rhein-Sieg-Kreis", "Amt für Umwelt", "Kaiser-Wilhelm-Platz 1", "53721", "Siegburg", "SU", 4, false,
     ""},
    {100114, "Schulz Kanalbau GmbH", "", "Mendener Straße 9", "53757", "Sankt Augustin", "SU", 1, false, ""},
    {100115, "Kaya Transporte", "Inh. Mehmet Kaya", "Alte Bonner Straße 61", "53229", "Bonn", "BN", 2, false, ""},
    {100116, "Richter Dachdeckerei", "", "Poststraße 14", "53359", "Rheinbach", "SU", 1, false,
     "Offene Rechnungen - Rücksprache Büro"},
    {100117, "Klein Entsorgung GmbH", "", "Auf dem Acker 4", "53879", "Euskirchen", "EU", 3, false, ""},
    {100118, "Wolf Pflasterbau", "", "Bachstraße 27", "53489", "Sinzig", "AW", 1, false, ""},
    {100119, "Neumann Immobilien GmbH", "Projektentwicklung", "Adenauerallee 130", "53113", "Bonn", "BN", 4, false,
     ""},
    {100120, "Schwarz Spedition GmbH", "", "Hafenstraße 3", "53859", "Niederkassel", "SU", 2, false, ""},
    {100121, "Baustoffe Münstereifel GmbH", "", "Kölner Straße 55", "53902", "Bad Münstereifel", "EU", 1, false,
     ""},
    {100122, "Braun Haustechnik", "", "Königswinterer Straße 300", "53227", "Bonn", "BN", 1, false, ""},
    {100123, "Münch Erdarbeiten", "", "Feldweg 2", "53332", "Bornheim", "SU", 1, true, "Gesperrt wegen Mahnverfahren"},
    {100124, "Hartmann Tief- und Rohrleitungsbau", "", "Lessingstraße 19", "53474", "Bad Neuenahr-Ahrweiler", "AW",
     1, false, ""},
    {100125, "Krüger Kies und Sand", "", "Am Baggersee 1", "50374", "Erftstadt", "BM", 7, false, ""},
    {100126, "Lange Fuhrunternehmen", "", "Dorfstraße 8", "53783", "Eitorf", "SU", 2, false, ""},
    {100127, "Wohnbau Rhein-Sieg eG", "", "Bahnhofstraße 11", "53721", "Siegburg", "SU", 4, false, ""},
    {100128, "Schmidt Galabau", "Jan Schmidt", "Gartenstraße 6", "53343", "Wachtberg", "BN", 1, false, ""},
    {100129, "O'Connor Bau GmbH", "", "Friedrich-Ebert-Allee 40", "53113", "Bonn", "BN", 1, false, ""},
    {100130, "Lehmann Containerservice", "", "Zum Gewerbegebiet 13", "53773", "Hennef", "SU", 3, false, ""},
    {100131, "Gemeinde Alfter", "Bauhof", "Am Rathaus 7", "53347", "Alfter", "SU", 5, false, ""},
    {100132, "Köhler Abbruch und Rückbau", "", "Industriepark 21", "50354", "Hürth", "K", 1, false,
     "Lieferscheine immer zweifach"},
    {100133, "Jansen Transport B.V.", "", "Industrieweg 40", "6041", "Roermond", "NR", 2, false, ""},
    {100134, "Maier Holzbau", "", "Waldstraße 33", "53639", "Königswinter", "SU", 1, false, ""},
    {100135, "Vogel Straßen- und Tiefbau", "", "Ringstraße 77", "53879", "Euskirchen", "EU", 1, false, ""},
    {100136, "Friedrich Baustoffe GmbH", "", "Hafenweg 10", "53332", "Bornheim", "SU", 5, false, ""},
    {100137, "Stadtwerke Bonn", "Netzbau", "Theaterstraße 24", "53111", "Bonn", "BN", 4, false, ""},
    {100138, "Günther Landhandel", "", "Auf der Höhe 5", "53340", "Meckenheim", "SU", 1, false, ""},
    {100139, "Peters & Partner Bauträger", "", "Rathausgasse 2", "53111", "Bonn", "BN", 4, false, ""},
    {100140, "Schäfer Containerdienst", "", "Heerstraße 150", "53225", "Bonn", "BN", 3, false, ""},
};

// A material has no number of its own: its number is its position in kMaterials plus 1. Inserting
// an entry in the middle therefore renumbers all that follow it.
struct Material
{
    const char* name;
    const char* wasteKey;
    const char* wasteText;
    int minLoad; // kg per truck load
    int maxLoad;
    bool blocked;
};

// Materials 1..22 with their keys of the waste list ordinance (AVV).
const Material kMaterials[] = {
    {"Boden und Steine", "17 05 04", "Boden und Steine mit Ausnahme derjenigen, die unter 17 05 03 fallen", 12000,
     26000, false},
    {"Beton", "17 01 01", "Beton", 14000, 26000, false},
    {"Ziegel", "17 01 02", "Ziegel", 10000, 22000, false},
    {"Fliesen und Keramik", "17 01 03", "Fliesen und Keramik", 4000, 12000, false},
    {"Bauschutt gemischt", "17 01 07",
     "Gemische aus Beton, Ziegeln, Fliesen und Keramik mit Ausnahme derjenigen, die unter 17 01 06 fallen", 10000,
     24000, false},
    {"Altholz A I - A III", "17 02 01", "Holz", 3000, 9000, false},
    {"Glas", "17 02 02", "Glas", 2000, 8000, false},
    {"Kunststoff", "17 02 03", "Kunststoff", 1000, 5000, false},
    {"Asphalt (Bitumengemisch)", "17 03 02", "Bitumengemische mit Ausnahme derjenigen, die unter 17 03 01 fallen",
     14000, 26000, false},
    {"Kupfer, Bronze, Messing", "17 04 01", "Kupfer, Bronze, Messing", 500, 4000, false},
    {"Aluminium", "17 04 02", "Aluminium", 500, 5000, false},
    {"Eisen und Stahl", "17 04 05", "Eisen und Stahl", 3000, 18000, false},
    {"Gemischte Metalle", "17 04 07", "gemischte Metalle", 2000, 12000, false},
    {"Kabel", "17 04 11", "Kabel mit Ausnahme derjenigen, die unter 17 04 10 fallen", 500, 4000, false},
    {"Gleisschotter", "17 05 08", "Gleisschotter mit Ausnahme desjenigen, der unter 17 05 07 fällt", 14000, 26000,
     false},
    {"Dämmmaterial", "17 06 04", "Dämmmaterial mit Ausnahme desjenigen, das unter 17 06 01 und 17 06 03 fällt", 500,
     3000, false},
    {"Gipsbaustoffe", "17 08 02", "Baustoffe auf Gipsbasis mit Ausnahme derjenigen, die unter 17 08 01 fallen", 3000,
     14000, false},
    {"Baumischabfall", "17 09 04",
     "gemischte Bau- und Abbruchabfälle mit Ausnahme derjenigen, die unter 17 09 01, 17 09 02 und 17 09 03 fallen",
     4000, 16000, false},
    {"Grünschnitt", "20 02 01", "biologisch abbaubare Abfälle", 1000, 8000, false},
    {"Sperrmüll", "20 03 07", "Sperrmüll", 1000, 7000, false},
    {"Papier und Pappe", "20 01 01", "Papier und Pappe", 1000, 6000, false},
    {"Kies- und Gesteinsbruch", "01 04 08",
     "Abfälle von Kies- und Gesteinsbruch mit Ausnahme derjenigen, die unter 01 04 07 fallen", 14000, 26000, true},
};

// The empty plate makes addressText() treat these as domestic addresses.
const Address kSites[] = {
    {700001, "Neubau Wohnpark Rheinaue", "BA 2", "Ludwig-Erhard-Allee", "53175", "Bonn", "", 0, false, ""},
    {700002, "Sanierung B 56", "Abschnitt Hangelar", "Bonner Straße", "53757", "Sankt Augustin", "", 0, false, ""},
    {700003, "Schulzentrum Troisdorf", "Erweiterung", "Am Bergeracker 1", "53840", "Troisdorf", "", 0, false, ""},
    {700004, "Gewerbegebiet Eitorf-Ost", "Erschließung", "Siegstraße", "53783", "Eitorf", "", 0, false, ""},
    {700005, "Rückbau Altes Stellwerk", "", "Bahnhofstraße 1", "53359", "Rheinbach", "", 0, false, ""},
};

// Picked at random for about 8 percent of the completed weighings; open ones get no remark.
const char* const kRemarks[] = {
    "Lieferschein folgt", "Plane fehlte", "Fahrer hat Beleg erhalten", "Nachwiegung auf Wunsch des Kunden",
    "Material feucht", "Container 10 m³",
};

// What is kept of an inserted vehicle, so that buildWeighings() can draw trucks without reading
// the database back.
struct Vehicle
{
    qint32 nr;
    qint32 owner;
    QString ownerName;
    QString plate;
    qint32 tare;
    QString cardId;
    bool inactive;
};

// The number of a site with its address text built once, since many weighings refer to the same
// few sites.
struct Site
{
    qint32 nr;
    QString text;
};

// Returns nullptr for a number not in the table. That includes 100001, the cash customer, who is
// written as a plain number and name and has no entry; buildWeighings() relies on this.
const Address* customer(qint32 nr)
{
    for (const Address& a : kCustomers) {
        if (a.nr == nr)
            return &a;
    }
    return nullptr;
}

// The address text of the haulier, client and site groups.
QString addressText(const Address& a)
{
    // An empty second name leaves no blank line. Customer 100133 gives "Jansen Transport B.V.",
    // "Industrieweg 40", "6041 ROERMOND" and "NIEDERLANDE" on four lines; for domestic addresses
    // the town ends the text.
    QString text = QString::fromUtf8(a.name1) + QStringLiteral("\r\n");
    if (*a.name2)
        text += QString::fromUtf8(a.name2) + QStringLiteral("\r\n");
    text += QString::fromUtf8(a.street) + QStringLiteral("\r\n") + QString::fromUtf8(a.plz) + u' ';
    // Abroad the town is written in capitals, followed by the country.
    if (QByteArray(a.plate) == "NR")
        return text + QString::fromUtf8(a.town).toUpper() + QStringLiteral("\r\nNIEDERLANDE");
    return text + QString::fromUtf8(a.town);
}

// Nr, Name1, Name2, street, postcode and town: the leading columns of the
// customer and site tables.
QVariantList addressColumns(const Address& a)
{
    // The order has to match the first six columns of the inserts into KUN and BAU, because the
    // values are bound by position.
    return {a.nr, QString::fromUtf8(a.name1), QString::fromUtf8(a.name2), QString::fromUtf8(a.street),
            QString::fromUtf8(a.plz), QString::fromUtf8(a.town)};
}

QString landOf(const Address& a)
{
    // The district sign "NR" is what marks the one Dutch address. The QByteArray makes this a
    // comparison of text; two plain char pointers would compare addresses.
    return QByteArray(a.plate) == "NR" ? QStringLiteral("NL") : QStringLiteral("D");
}

int roundTo20(int kg)
{
    // Rounds to the nearest 20 kg, halves upwards: 8509 gives 8500 and 8510 gives 8520. This holds
    // for weights from 0 up, as integer division cuts negative numbers towards zero.
    return (kg + 10) / 20 * 20;
}

class Builder
{
public:
    // Keeps references to both databases and the pointer to the summary, so all three have to
    // outlive the builder. The summary must not be null, as each successful insert counts into it.
    Builder(db::Database& master, db::Database& docs, const DemoDataOptions& options, DemoDataSummary* summary)
        : m_master(master)
        , m_docs(docs)
        , m_now(options.now)
        , m_dice(options.seed)
        , m_summary(summary)
    {
    }

    // Each step runs only if the one before it returned no error, and err holds the first failure.
    // The order also fixes which random numbers each step receives, so swapping two steps gives
    // different rows.
    db::Error buildMasterData()
    {
        db::Error err;
        (err = customers()) || (err = wasteKeys()) || (err = materials()) || (err = sites()) || (err = vehicles()) ||
            (err = weighingCards());
        return err;
    }

    db::Error buildWeighings();

private:
    // Inserts one row and counts it in counter.
    db::Error insert(db::Database& database, const QString& sql, const QVariantList& params, int& counter)
    {
        const db::Error err = database.execute(sql, params);
        if (!err)
            ++counter;
        return err;
    }
    // The values for ChangeDate, ChangeTime and ChangeUser, in that order. The statements have to
    // list these three columns together and in the same sequence.
    QVariantList stamp(const QDateTime& when, const QString& user = QStringLiteral("DEMO")) const
    {
        return {when.date(), when.time(), user};
    }

    db::Error customers();
    db::Error wasteKeys();
    db::Error materials();
    db::Error sites();
    db::Error vehicles();
    db::Error weighingCards();
    QString newPlate(const char* district);

    db::Database& m_master;
    db::Database& m_docs;
    // The one reference time for all dates. Nothing here asks the clock, so equal options give
    // equal rows.
    QDateTime m_now;
    Dice m_dice;
    DemoDataSummary* m_summary;
    // Filled by vehicles() and read by buildWeighings(), which holds pointers into it; it must not
    // change while those are in use.
    QList<Vehicle> m_vehicles;
    // Plates of vehicles, weighing cards and walk-in vans alike, so that none is given out twice
    // in a run.
    QSet<QString> m_plates;
};

db::Error Builder::customers()
{
    // Status, Gruppe, Bemerkung and Version are literals in the statement. The 15 placeholders are
    // filled by six address columns, six single values and the three of the stamp.
    const QString sql = QStringLiteral(
        "insert into KUN (Nr, Name1, Name2, str, Plz, Ort, Land, vart, gesperrt, Status, Gruppe, Telefon, EMail, "
        "Warnungen, Bemerkung, Version, ChangeDate, ChangeTime, ChangeUser) "
        "values (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, '', ?, ?, ?, '', 1, ?, ?, ?)");
    for (const Address& a : kCustomers) {
        const QString phone = QStringLiteral("0228 %1").arg(m_dice.between(200000, 999999));
        // The first word of the name, reduced to the letters a to z: "Müller Bau GmbH" gives
        // "mller" and "Gino's Baustoffhandel" gives "ginos". The top-level domain "example" is
        // reserved, so no mail can reach a real recipient.
        QString mail = QString::fromUtf8(a.name1).section(u' ', 0, 0).toLower();
        mail.remove(QRegularExpression(QStringLiteral("[^a-z]")));
        const QVariantList params = addressColumns(a) +
                                    QVariantList{landOf(a), a.roles, a.blocked, phone,
                                                 QStringLiteral("info@%1.example").arg(mail),
                                                 QString::fromUtf8(a.warning)} +
                                    stamp(m_now.addDays(-90));
        if (const db::Error err = insert(m_master, sql, params, m_summary->customers))
            return err;
    }
    return {};
}

db::Error Builder::wasteKeys()
{
    QSet<QString> done;
    for (const Material& m : kMaterials) {
        const QString key = QString::fromUtf8(m.wasteKey);
        // A key shared by several materials is stored once, with the text of the first of them.
        if (done.contains(key))
            continue;
        done.insert(key);
        const db::Error err =
            insert(m_master,
                   QStringLiteral("insert into ABS (Nr, Bezeichnung, ChangeDate, ChangeTime, ChangeUser) "
                                  "values (?, ?, ?, ?, ?)"),
                   QVariantList{key, QString::fromUtf8(m.wasteText)} + stamp(m_now.addDays(-90)),
                   m_summary->wasteKeys);
        if (err)
            return err;
    }
    return {};
}

db::Error Builder::materials()
{
    // Counted up before use, so the first material gets number 1 and number n is found again at
    // kMaterials[n - 1].
    int nr = 0;
    for (const Material& m : kMaterials) {
        const db::Error err = insert(
            m_master,
            QStringLiteral("insert into ART (Nr, Bezeichnung, ABSNr, ABSBez, Gesperrt, ChangeDate, ChangeTime, "
                           "ChangeUser) values (?, ?, ?, ?, ?, ?, ?, ?)"),
            QVariantList{++nr, QString::fromUtf8(m.name), QString::fromUtf8(m.wasteKey),
                         QString::fromUtf8(m.wasteText), m.blocked ? 1 : 0} +
                stamp(m_now.addDays(-90)),
            m_summary->materials);
        if (err)
            return err;
    }
    return {};
}

db::Error Builder::sites()
{
    // Draws no random numbers, so further sites leave the vehicles and cards that follow
    // unchanged.
    for (const Address& a : kSites) {
        const db::Error err = insert(
            m_master,
            QStringLiteral("insert into BAU (Nr, Name1, Name2, str, Plz, Ort, Land, gesperrt, ChangeDate, ChangeTime, "
                           "ChangeUser) values (?, ?, ?, ?, ?, ?, 'D', 0, ?, ?, ?)"),
            addressColumns(a) + stamp(m_now.addDays(-90)), m_summary->sites);
        if (err)
            return err;
    }
    return {};
}

// "BN-AB 1234": district, two letters, one to four digits; unique in the set.
QString Builder::newPlate(const char* district)
{
    // I, O and Q are left out, which leaves 23 letters. sizeof also counts the closing zero byte,
    // hence the "- 1" where a letter is drawn.
    static const char letters[] = "ABCDEFGHJKLMNPRSTUVWXYZ";
    for (;;) {
        QString plate = QString::fromLatin1(district) + u'-';
        // One or two letters: 23 + 529 combinations with 9999 numbers each give over five million
        // plates per district, so the search for an unused one ends quickly.
        const int count = m_dice.between(1, 2);
        for (int i = 0; i < count; ++i)
            plate += QLatin1Char(letters[m_dice.below(int(sizeof letters) - 1)]);
        plate += u' ' + QString::number(m_dice.between(1, 9999));
        if (!m_plates.contains(plate)) {
            // Remembered here and not by the callers, so each plate handed out is taken at once,
            // even if the row is never written.
            m_plates.insert(plate);
            return plate;
        }
    }
}

db::Error Builder::vehicles()
{
    // Hauliers run the most trucks; customers some; a few belong to nobody in
    // particular and stand under the cash customer.
    QList<const Address*> owners;
    for (const Address& a : kCustomers) {
        // The mask 3 covers customer and haulier. An address with role 4 alone, a mere client,
        // owns no truck, while role 5 passes because of its customer bit.
        if (a.blocked || (a.roles & 3) == 0)
            continue;
        owners.append(&a);
        // A second entry doubles the chance of being drawn: role 1 stands in the list once, roles
        // 2, 3 and 7 twice.
        if (a.roles & 2)
            owners.append(&a);
    }
    const QString sql = QStringLiteral(
        "insert into FZG (Nr, SRC_Nr, Name, Kennzeichen, Leergewicht, CardID, Inaktiv, Version, ChangeDate, "
        "ChangeTime, ChangeUser, TaraDatum) values (?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?)");
    // The number decides the special cases. 1 to 4 belong to the cash customer, multiples of 9 are
    // light vans, and 1, 5, 9 up to 49 carry a card, 13 in all.
    for (int nr = 1; nr <= 50; ++nr) {
        Vehicle v;
        v.nr = nr;
        if (nr <= 4) {
            v.owner = 100001;
            v.ownerName = QStringLiteral("Barverkauf");
            v.plate = newPlate("BN");
        } else {
            // Needs a list that is not empty, which the customer table above ensures.
            const Address* a = owners.at(m_dice.below(int(owners.size())));
            v.owner = a->nr;
            v.ownerName = QString::fromUtf8(a->name1);
            v.plate = newPlate(a->plate);
        }
        // Two- to four-axle trucks and a few vans.
        v.tare = nr % 9 == 0 ? roundTo20(m_dice.between(2200, 3500)) : roundTo20(m_dice.between(8500, 16500));
        // Cards 12;3456 and 12;1001.. on every fourth vehicle.
        if (nr == 5)
            v.cardId = QStringLiteral("12;3456");
        else if (nr % 4 == 1)
            v.cardId = QStringLiteral("12;%1").arg(1000 + nr);
        // Inactive vehicles are still stored and kept in the list; buildWeighings() leaves them
        // out. Number 17 also has a card, so an inactive vehicle with a card occurs in the data.
        v.inactive = nr == 17 || nr == 38;
        // The stamp fills three placeholders and the extra date after it goes to TaraDatum, the
        // last column of the statement.
        const db::Error err = insert(m_master, sql,
                                     QVariantList{v.nr, v.owner, v.ownerName, v.plate, v.tare, v.cardId,
                                                  v.inactive ? 1 : 0} +
                                         stamp(m_now.addDays(-80)) + QVariantList{m_now.addDays(-80).date()},
                                     m_summary->vehicles);
        if (err)
            return err;
        // Counted only after the insert succeeded, like the rows themselves.
        if (!v.cardId.isEmpty())
            ++m_summary->vehicleCards;
        m_vehicles.append(v);
    }
    return {};
}

db::Error Builder::weighingCards()
{
    // Regular customers who weigh unattended: card, vehicle and material fixed.
    const QString sql = QStringLiteral(
        "insert into WKA (Nr, AdrNr, Name, Kennzeichen, Leergewicht, SortenNr, Sorte, CardID, Inaktiv, Version, "
        "ChangeDate, ChangeTime, ChangeUser) values (?, ?, ?, ?, ?, ?, ?, ?, 0, 1, ?, ?, ?)");
    // Each number has to exist in kCustomers, because the result of customer() is used below
    // without a test for nullptr.
    const qint32 owners[] = {100101, 100102, 100109, 100111, 100114, 100125, 100130, 100135};
    for (int i = 0; i < int(std::size(owners)); ++i) {
        const Address* a = customer(owners[i]);
        // Stops at 21 because material 22 is blocked; a card should not be tied to it.
        const int material = m_dice.between(1, 21);
        // Values in braces are evaluated from left to right, so the plate is drawn before the tare
        // with every compiler. The card numbers 12;2001 to 12;2008 stay clear of those given to
        // vehicles.
        const db::Error err =
            insert(m_master, sql,
                   QVariantList{200001 + i, a->nr, QString::fromUtf8(a->name1), newPlate(a->plate),
                                roundTo20(m_dice.between(9000, 15000)), material,
                                QString::fromUtf8(kMaterials[material - 1].name),
                                QStringLiteral("12;%1").arg(2001 + i)} +
                       stamp(m_now.addDays(-70)),
                   m_summary->weighingCards);
        if (err)
            return err;
    }
    return {};
}

// One weighing before saving: both passes and what they are tied to.
struct Weighing
{
    QDateTime first;
    QDateTime second; // invalid while open
    // Kilograms of the first and second pass. w2 stays 0 while the truck is still on the yard.
    qint32 w1 = 0;
    qint32 w2 = 0;
    QString hand1 = QStringLiteral("G");
    // Empty while open, otherwise "G", "H" or "S". Only a "G" pass later receives an alibi number.
    QString hand2;
    // Assigned after all weighings exist, because the numbers run in time order across both
    // passes. 0 means that the pass has no storage record.
    qint32 alibi1 = 0;
    qint32 alibi2 = 0;
    const Address* customer = nullptr; // nullptr: the cash customer
    QString plate;
    qint32 tare = 0;
    // Counted from 1, like the numbers in ART; subtract 1 to index kMaterials.
    int material = 1;
    const Address* haulier = nullptr;
    const Address* client = nullptr;
    // Points into the local list of buildWeighings(), so a Weighing is valid only as long as that
    // list.
    const Site* site = nullptr;
    QString remark;
};

// Works in four stages: sort the unblocked customers by role, draw the weighings in time order,
// number the storage records, then insert. Needs the vehicles from buildMasterData(); without them
// there is no truck to draw.
db::Error Builder::buildWeighings()
{
    QList<const Address*> buyers;
    QList<const Address*> hauliers;
    QList<const Address*> clients;
    // One address can land in several lists: 100125 with role 7 is in all three, while the blocked
    // 100123 is in none.
    for (const Address& a : kCustomers) {
        if (a.blocked)
            continue;
        if (a.roles & 1)
            buyers.append(&a);
        if (a.roles & 2)
            hauliers.append(&a);
        if (a.roles & 4)
            clients.append(&a);
    }
    // Complete before the first weighing is drawn; appending later could move the entries and
    // leave the site pointers dangling.
    QList<Site> sites;
    for (const Address& a : kSites)
        sites.append({a.nr, addressText(a)});
    QList<const Vehicle*> active;
    for (const Vehicle& v : m_vehicles) {
        if (!v.inactive)
            active.append(&v);
    }

    // Draws one weighing that starts at first. An open one returns after the first pass, so it
    // takes fewer numbers from the stream than a completed one.
    auto makeWeighing = [&](const QDateTime& first, bool open) {
        Weighing w;
        w.first = first;
        // Drawn before it is known whether the weighing is a walk-in, in which case the truck goes
        // unused.
        const Vehicle* v = active.at(m_dice.below(int(active.size())));
        if (m_dice.chance(12)) {
            // A walk-in customer with a van that is not on file.
            w.plate = newPlate("BN");
            w.tare = roundTo20(m_dice.between(1800, 3200));
        } else {
            w.plate = v->plate;
            w.tare = v->tare;
            const Address* owner = customer(v->owner);
            // A truck of 100102 (role 3) makes its owner the customer; one of 100103 (role 2)
            // makes him only the haulier. Trucks of the cash customer have no entry and set
            // neither.
            if (owner && (owner->roles & 1) && !owner->blocked)
                w.customer = owner;
            else if (owner && (owner->roles & 2))
                w.haulier = owner;
        }
        // Without a customer so far, 85 percent get one from the buyers; the rest stay with
        // nullptr and are stored under the cash customer.
        if (!w.customer && !m_dice.chance(15))
            w.customer = buyers.at(m_dice.below(int(buyers.size())));
        // Haulier, client and site are added only for a customer on file. A cash weighing can
        // still have a haulier, namely the owner of the truck found above.
        if (w.customer && !w.haulier && m_dice.chance(25))
            w.haulier = hauliers.at(m_dice.below(int(hauliers.size())));
        if (w.customer && m_dice.chance(30))
            w.client = clients.at(m_dice.below(int(clients.size())));
        if (w.customer && m_dice.chance(40))
            w.site = &sites.at(m_dice.below(int(sites.size())));
        // Material 22 is blocked and therefore never drawn.
        w.material = m_dice.between(1, 21);
        const Material& m = kMaterials[w.material - 1];
        const int load = roundTo20(m_dice.between(m.minLoad, m.maxLoad));
        // Most trucks come loaded and leave empty (Eingang); some fetch material.
        const bool incoming = m_dice.chance(70);
        // With a tare of 12000 and a load of 20000 the loaded pass is 32000. The empty pass strays
        // by up to 60 kg from the tare: a draw of -37 gives 11963, rounded to 11960.
        const int loaded = w.tare + load;
        const int empty = roundTo20(w.tare + m_dice.between(-60, 60));
        w.w1 = incoming ? loaded : empty;
        // second stays invalid, and that is what marks the weighing as open in the rest of the
        // method.
        if (open)
            return w;
        w.second = first.addSecs(60 * m_dice.between(8, 75));
        w.w2 = incoming ? empty : loaded;
        // Of 20 equally likely values, 0 gives "H", 1 and 2 give "S" and the other 17 give "G".
        const int how = m_dice.below(20);
        w.hand2 = how == 0 ? QStringLiteral("H") : how <= 2 ? QStringLiteral("S") : QStringLiteral("G");
        if (w.hand2 == QLatin1String("S"))
            w.w2 = incoming ? w.tare : loaded; // the stored tare stands for the empty pass
        // A stored tare can only replace an empty pass. When the truck leaves loaded, the second
        // pass has to be a real weighing, so it goes back to "G".
        if (w.hand2 == QLatin1String("S") && !incoming)
            w.hand2 = QStringLiteral("G");
        if (m_dice.chance(8))
            w.remark = QString::fromUtf8(kRemarks[m_dice.below(int(std::size(kRemarks)))]);
        return w;
    };

    // 200 completed weighings on working days of the 60 days before today.
    const QDate today = m_now.date();
    QList<QDateTime> starts;
    // Counts accepted days only; a Sunday is thrown away and drawn again, so the list always
    // reaches 200.
    while (starts.size() < 200) {
        const QDate day = today.addDays(-m_dice.between(1, 60));
        if (day.dayOfWeek() == 7)
            continue;
        // Minutes since midnight, from 6:30 to 17:00, or to 12:00 on Saturdays. 455 gives 7:35.
        const int minute = m_dice.between(6 * 60 + 30, (day.dayOfWeek() == 6 ? 12 : 17) * 60);
        starts.append(QDateTime(day, QTime(minute / 60, minute % 60, m_dice.below(60))));
    }
    // Sorted before the weighings are drawn, so that the record numbers given out later rise with
    // time.
    std::sort(starts.begin(), starts.end());
    QList<Weighing> weighings;
    for (const QDateTime& start : starts)
        weighings.append(makeWeighing(start, false));
    // Five trucks on the yard now, first weighed within the last three hours.
    QList<QDateTime> openStarts;
    // At most three hours back, so these start after all completed ones, which end the evening
    // before at the latest. Appending them keeps the whole list in time order.
    for (int i = 0; i < 5; ++i)
        openStarts.append(m_now.addSecs(-60 * m_dice.between(10, 180)));
    std::sort(openStarts.begin(), openStarts.end());
    for (const QDateTime& start : openStarts)
        weighings.append(makeWeighing(start, true));

    // Alibi numbers count the terminal's storage records in time order.
    QList<std::pair<QDateTime, qint32*>> stored;
    // Collects pointers to the alibi fields, so weighings must not grow or shrink until the
    // numbers are written. Every first pass is listed, also that of an open weighing.
    for (Weighing& w : weighings) {
        stored.append({w.first, &w.alibi1});
        if (w.second.isValid() && w.hand2 == QLatin1String("G"))
            stored.append({w.second, &w.alibi2});
    }
    // The second pass of one truck can fall between the passes of others, which is why both kinds
    // are sorted together. A stable sort keeps equal times in list order, so the numbers do not
    // depend on the library.
    std::stable_sort(stored.begin(), stored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Raised before use, so the first record gets 14251.
    qint32 alibi = 14250;
    for (auto& s : stored)
        *s.second = ++alibi;

    // The 36 placeholders are filled by position; Preis, storniert and RekNr are fixed at 0. Land
    // stands before Plz here, so addressColumns() does not fit.
    const QString sql = QStringLiteral(
        "insert into WIE (Nr, KunNr, Name1, Name2, str, Land, Plz, Ort, KENNZEICHEN, leergewicht, sorteid, Sorte, "
        "snr, spediteur, bnr, baustelle, anr, auftraggeber, Gewicht, w1datum, w1zeit, w1wert, w1alibi, w1hand, "
        "w2datum, w2zeit, w2wert, w2alibi, w2hand, wart, Preis, notizen, storniert, absnr, absbez, RekNr, "
        "ChangeDate, ChangeTime, ChangeUser) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 0, ?, ?, 0, ?, ?, ?)");
    qint32 nr = 8000000;
    for (const Weighing& w : weighings) {
        const Address* c = w.customer;
        const Material& m = kMaterials[w.material - 1];
        const bool complete = w.second.isValid();
        // The absolute difference serves both directions: 32000 in and 11960 out give 20040, and
        // so does the reverse. An open weighing has no net weight yet.
        const int net = complete ? std::abs(w.w1 - w.w2) : 0;
        QString movement;
        // A lighter second pass means the truck left its load here, a heavier one that it fetched
        // material. Open weighings keep an empty text.
        if (complete)
            movement = w.w2 < w.w1 ? tx(1777) : tx(1778);
        // Null values that still carry their type, for the second pass of an open weighing.
        const QVariant noDate(QMetaType(QMetaType::QDate));
        const QVariant noTime(QMetaType(QMetaType::QTime));
        // A weighing without a customer is written with number 100001 and "Barverkauf", as the
        // first four vehicles are. Missing hauliers, sites and clients become 0 and an empty text.
        QVariantList params{
            ++nr,
            c ? c->nr : 100001,
            c ? QString::fromUtf8(c->name1) : QStringLiteral("Barverkauf"),
            c ? QString::fromUtf8(c->name2) : QString(),
            c ? QString::fromUtf8(c->street) : QString(),
            c ? landOf(*c) : QStringLiteral("D"),
            c ? QString::fromUtf8(c->plz) : QString(),
            c ? QString::fromUtf8(c->town) : QString(),
            w.plate,
            w.tare,
            w.material,
            QString::fromUtf8(m.name),
            w.haulier ? w.haulier->nr : 0,
            w.haulier ? addressText(*w.haulier) : QString(),
            w.site ? w.site->nr : 0,
            w.site ? w.site->text : QString(),
            w.client ? w.client->nr : 0,
            w.client ? addressText(*w.client) : QString(),
            net,
            w.first.date(),
            w.first.time(),
            w.w1,
            w.alibi1,
            w.hand1,
            complete ? QVariant(w.second.date()) : noDate,
            complete ? QVariant(w.second.time()) : noTime,
            w.w2,
            w.alibi2,
            w.hand2,
            movement,
            w.remark,
            QString::fromUtf8(m.wasteKey),
            QString::fromUtf8(m.wasteText),
        };
        // Stamped with the time of the latest pass and with its own user name, unlike the master
        // data.
        params += stamp(complete ? w.second : w.first, QStringLiteral("WIEGEN"));
        int& counter = complete ? m_summary->weighings : m_summary->openWeighings;
        if (const db::Error err = insert(m_docs, sql, params, counter))
            return err;
    }
    return {};
}

// Runs fill in one transaction of database; rolls back on failure.
template<typename Fill>
db::Error inTransaction(db::Database& database, Fill fill)
{
    // If the transaction cannot be started there is nothing to roll back, so fill never runs.
    if (const db::Error err = database.beginTransaction())
        return err;
    const db::Error err = fill();
    if (err) {
        // The error of fill is the one returned; the outcome of the rollback is not reported.
        database.rollback();
        return err;
    }
    return database.commit();
}

} // namespace

// Each database has its own transaction, so master data that is already committed stays when the
// weighings fail. The summary may be null. It is filled on failure too and then also counts rows
// that were rolled back.
db::Error fillDemoData(db::Database& masterData, db::Database& documents, const DemoDataOptions& options,
                       DemoDataSummary* summary)
{
    DemoDataSummary local;
    Builder builder(masterData, documents, options, &local);
    db::Error err = inTransaction(masterData, [&] { return builder.buildMasterData(); });
    if (!err)
        err = inTransaction(documents, [&] { return builder.buildWeighings(); });
    if (summary)
        *summary = local;
    return err;
}

} // namespace pondra
