// A real site's size in one run: a weighbridge with 300 weighings a day has a
// million weighings after ten years. For each size (10 000, 100 000 and
// 1 000 000 weighings over two years, a tenth as many customers) one
// installation is made and every figure of that size is measured on it, on
// SQLite and on a PostgreSQL cluster this run starts (127.0.0.1 only; the
// shipped `pondra-admin copy --to` moves the installation there). At the end
// one table: every ratio and peak memory with its goal, "ok" or "MISSED".
// Prints figures; never passes or fails.
//   bench_scale [--sizes 10000,100000,1000000] [--no-pg] [--keep DIR] [--programs DIR]
// --keep DIR: each size's installation is made in DIR/<size> once and used
// as it is by later runs. --programs DIR: pondra and pondra-admin from DIR
// instead of the build tree (copies, which a build during the run leaves
// alone; copy bench_scale with them, it starts itself for its children).
// Peak memory is each shipped command's own (a child process, the kernel's
// ru_maxrss of it alone); the references are a raw statement prepared once,
// a plain libxlsxwriter program writing the same cells and bare QPdfWriter
// writers of the same pages.
#include "BenchCommon.h"
#include "BenchJournal.h"
#include "BenchLists.h"
#include "BenchReads.h"
#include "BenchSearch.h"
#include "BenchServer.h"
#include "BenchSlip.h"
#include "Database.h"
#include "DatabaseFiles.h"
#include "JetSql.h"
#include "ListModel.h"
#include "NavigatorRules.h"
#include "QuickSearch.h"
#include "SearchIndex.h"
#include "Texts.h"
#include "WorkstationConfig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <memory>
#include <sqlite3.h>

using namespace pondra;

namespace {

// The workstation name used for everything measured on SQLite. It is given to init and then handed
// to the child processes as an argument, so parent and children read the same workstation's
// settings. The host name is cut to 15 characters.
const QString SqliteComputer = QSysInfo::machineHostName().left(15);
// A second workstation in the same home folder. moveToServer() has the copy turn this one to the
// server, while the workstation named by SqliteComputer goes on naming the SQLite files, so both
// backends can be measured side by side.
const QString ServerComputer = QStringLiteral("SCALEPG");

// --programs DIR: pondra and pondra-admin from DIR (a copy of them, so that
// a build in the tree during the run does not change what is measured).
QString ProgramDir = QStringLiteral(PONDRA_BUILD_DIR "/src/apps");

// Built anew at each call, because main() may replace ProgramDir after static initialisation when
// --programs is given.
QString adminProgram()
{
    return ProgramDir + QStringLiteral("/pondra-admin");
}

// ---- the installation's rows ----------------------------------------------------

// The same value for the same index on every run and every backend.
quint64 mix(quint64 x)
{
    // These are the steps of SplitMix64. Unsigned arithmetic wraps at 64 bits by definition, so
    // the result is the same on every platform, and neighbouring inputs give unrelated outputs.
    // That is why callers can use seed + 1, seed + 2 and so on as separate draws.
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// A repeatable draw from 0 to n - 1. n must be at least 1: zero would divide by zero, and a
// negative n would turn into a huge unsigned number. The same seed with the same n always gives
// the same value, so two properties of one row need different seed offsets.
int pick(quint64 seed, int n)
{
    return int(mix(seed) % quint64(n));
}

// customer() picks from these lists by position and length, so adding, removing or reordering
// entries changes the rows of every size. An installation kept with --keep would still hold the
// old rows. The texts in Searches also count on which names are here and which are missing.
const char* const Surnames[] = {
    "Müller",  "Schmidt",  "Schneider", "Fischer",  "Weber",    "Meyer",    "Wagner",   "Becker",  "Schulz",
    "Hoffmann", "Schäfer", "Koch",      "Bauer",    "Richter",  "Klein",    "Wolf",     "Schröder", "Neumann",
    "Schwarz", "Zimmermann", "Braun",   "Krüger",   "Hofmann",  "Hartmann", "Lange",    "Schmitt", "Werner",
    "Schmitz", "Krause",   "Meier",     "Lehmann",  "Schmid",   "Schulze",  "Maier",    "Köhler",  "Herrmann",
    "König",   "Walter",   "Mayer",     "Huber",    "Kaiser",   "Fuchs",    "Peters",   "Lang",    "Scholz",
    "Möller",  "Weiß",     "Jung",      "Hahn",     "Vogel",    "Friedrich", "Keller",  "Günther", "Frank",
    "Berger",  "Winkler",  "Roth",      "Beck",     "Lorenz",   "Baumann"};
// One customer in about 5000 bears one of these.
const char* const RareSurnames[] = {"Przybilla", "Oehlschläger", "Quandt", "Yilmaz", "Ćosić", "Ruppenthal"};
// One of these is the second word of a customer's name, which is what searches of several words
// such as "Wagner Erdbau" look for.
const char* const Trades[] = {"Bau",        "Transporte", "Erdbau",     "Recycling",      "Kieswerk", "Entsorgung",
                              "Tiefbau",    "Beton",      "Containerdienst", "Agrar",     "Landschaftsbau",
                              "Abbruch",    "Logistik",   "Baustoffe",  "Holzhandel",     "Straßenbau"};
// The last entry is empty, so about one customer in eight has no legal form; customer() trims the
// blank that this leaves at the end of the name.
const char* const Forms[] = {"GmbH", "GmbH & Co. KG", "KG", "e.K.", "AG", "OHG", "GbR", ""};
const char* const Streets[] = {"Hauptstraße", "Industriestraße", "Am Hafen", "Gewerbepark", "Bahnhofstraße",
                               "Kölner Straße", "Siemensstraße", "Im Auel", "Rheinweg", "Zur Kiesgrube"};

// The postcode is stored with the customer, while the district goes nowhere but into the number
// plates that plate() builds.
struct Place
{
    const char* town;
    const char* postcode;
    const char* district; // of the number plates
};
// The order matters: customer() draws two positions and takes the lower, so front entries come up
// more often. With 36 places the first one is chosen in 71 of 1296 cases, about 5.5 percent, and
// the last in 1 of 1296.
const Place Places[] = {
    {"Bonn", "53111", "BN"},        {"Köln", "50667", "K"},        {"Siegburg", "53721", "SU"},
    {"Troisdorf", "53840", "SU"},   {"Hennef", "53773", "SU"},     {"Königswinter", "53639", "SU"},
    {"Bad Honnef", "53604", "SU"},  {"Meckenheim", "53340", "SU"}, {"Rheinbach", "53359", "SU"},
    {"Euskirchen", "53879", "EU"},  {"Brühl", "50321", "BM"},      {"Wesseling", "50389", "BM"},
    {"Bornheim", "53332", "SU"},    {"Alfter", "53347", "SU"},     {"Swisttal", "53913", "SU"},
    {"Remagen", "53424", "AW"},     {"Ahrweiler", "53474", "AW"},  {"Sinzig", "53489", "AW"},
    {"Neuwied", "56564", "NR"},     {"Linz am Rhein", "53545", "NR"}, {"Düren", "52349", "DN"},
    {"Aachen", "52062", "AC"},      {"Düsseldorf", "40213", "D"},  {"Leverkusen", "51373", "LEV"},
    {"Bergisch Gladbach", "51465", "GL"}, {"Gummersbach", "51643", "GM"}, {"Waldbröl", "51545", "GM"},
    {"Eitorf", "53783", "SU"},      {"Much", "53804", "SU"},       {"Lohmar", "53797", "SU"},
    {"Niederkassel", "53859", "SU"}, {"Wachtberg", "53343", "SU"}, {"Koblenz", "56068", "KO"},
    {"Mayen", "56727", "MYK"},      {"Andernach", "56626", "MYK"}, {"Zülpich", "53909", "EU"}};
constexpr int PlaceCount = int(std::size(Places));

// The first six characters or so are plain text for the reports: both waste fields are written as
// they are to ART and again to each weighing of the material, empty ones as empty text and not as
// NULL.
struct Material
{
    const char* name;
    const char* wasteCode; // empty: no waste
    const char* wasteText;
};
// The position plus one is the material's number in ART and the sorteid of its weighings.
// Inserting an entry in the middle therefore renumbers all that follow it.
const Material Materials[] = {
    {"Kies 0/16", "", ""},
    {"Kies 16/32", "", ""},
    {"Sand 0/2", "", ""},
    {"Schotter 32/56", "", ""},
    {"Mineralgemisch 0/45", "", ""},
    {"Mutterboden", "", ""},
    {"Splitt 2/5", "", ""},
    {"Bauschutt", "170107", "Gemische aus Beton, Ziegeln, Fliesen und Keramik"},
    {"Beton gebrochen", "170101", "Beton"},
    {"Erdaushub", "170504", "Boden und Steine"},
    {"Asphalt", "170302", "Bitumengemische"},
    {"Altholz A2", "170201", "Holz"},
    {"Grünschnitt", "200201", "Biologisch abbaubare Abfälle"},
    {"Baumischabfall", "170904", "Gemischte Bau- und Abbruchabfälle"},
    {"Gleisschotter", "170508", "Gleisschotter"},
    {"Ziegel", "170102", "Ziegel"}};
constexpr int MaterialCount = int(std::size(Materials));

// One generated customer, held just long enough to be bound to a statement. fillMasterData() and
// fillDocuments() both build it from the index instead of reading it back from the database.
struct Customer
{
    int nr = 0;
    QString name1, name2, street, postcode, town, district;
};

// Customer i (0-based); the installation brings customer 100001, ours follow.
Customer customer(int i)
{
    // The result depends on i alone. fillDocuments() calls this again for each weighing, so the
    // name and address copied into the weighing agree with the customer's own record without a
    // look-up. Any state or real randomness added here would break that agreement.
    Customer c;
    c.nr = 100002 + i;
    // The factor spaces the seeds of neighbouring customers 7919 apart, far more than the offsets
    // 1 to 9 used below, so no two customers share a draw.
    const quint64 s = quint64(i) * 7919;
    const bool rare = pick(s + 1, 5000) == 0;
    const QString surname = QString::fromUtf8(rare ? RareSurnames[pick(s + 2, int(std::size(RareSurnames)))]
                                                   : Surnames[pick(s + 2, int(std::size(Surnames)))]);
    const QString trade = QString::fromUtf8(Trades[pick(s + 3, int(std::size(Trades)))]);
    const QString form = QString::fromUtf8(Forms[pick(s + 4, int(std::size(Forms)))]);
    // With an empty legal form the joined text ends in a blank, which trimmed() takes off:
    // "Wagner", "Erdbau" and "" give "Wagner Erdbau".
    c.name1 = (surname + u' ' + trade + u' ' + form).trimmed();
    // the near towns more often
    const int a = pick(s + 5, PlaceCount);
    const int b = pick(s + 6, PlaceCount);
    const Place& p = Places[qMin(a, b)];
    // About one customer in eight gets a second name line; for the others the null QString is
    // bound as empty text.
    c.name2 = pick(s + 7, 8) == 0 ? QStringLiteral("Niederlassung %1").arg(QString::fromUtf8(p.town)) : QString();
    c.street = QStringLiteral("%1 %2").arg(QString::fromUtf8(Streets[pick(s + 8, int(std::size(Streets)))])).arg(1 + pick(s + 9, 180));
    c.postcode = QString::fromLatin1(p.postcode);
    c.town = QString::fromUtf8(p.town);
    c.district = QString::fromLatin1(p.district);
    return c;
}

// Plate v (0 or 1) of customer i: district, two letters, a number.
QString plate(const Customer& c, int i, int v)
{
    // There are 22 letters (I, J, O and Q are left out), and the two draws below use 22 as their
    // range. Changing the string means changing that number too, or the index could reach the
    // terminator or miss letters.
    static const char letters[] = "ABCDEFGHKLMNPRSTUVWXYZ";
    // The vehicle moves the seed by 31, more than the offsets 1 to 3 used below, so the two plates
    // of a customer come from different draws. The same i and v give the same plate in FZG and in
    // WIE.
    const quint64 s = quint64(i) * 104729 + quint64(v) * 31;
    return QStringLiteral("%1-%2%3 %4")
        .arg(c.district)
        .arg(QLatin1Char(letters[pick(s + 1, 22)]))
        .arg(QLatin1Char(letters[pick(s + 2, 22)]))
        .arg(1 + pick(s + 3, 9999));
}

// Even customers have one vehicle, odd ones two. fillDocuments() draws the vehicle of a weighing
// from this same count, so the plate on a weighing always belongs to a vehicle written to FZG.
int vehiclesOf(int i)
{
    return 1 + i % 2;
}

// Sizes of one installation.
struct Size
{
    int weighings = 0;
    int customers = 0;
};

// A tenth as many customers, but at least 100: 10000 weighings give 1000 customers, 500 weighings
// give 100. The lower limit also keeps customers - 2, the last index fillDocuments() may use, well
// above zero.
Size sizeOf(int weighings)
{
    return {weighings, qMax(100, weighings / 10)};
}

// A fixed first day, so the rows and the reporting periods are the same whenever the benchmark
// runs. With 730 days the last weighing day is 2026-12-31.
const QDate FirstDay = QDate(2025, 1, 1);
constexpr int Days = 730;

QDate dayOf(int j, int n)
{
    return FirstDay.addDays(qint64(j) * Days / qMax(1, n));
}

// A prepared insert that is bound, stepped and reused row after row, which saves parsing the SQL
// again. It owns the sqlite3_stmt and has to be destroyed before the connection closes. Check ok()
// before binding.
class Statement
{
public:
    Statement(sqlite3* h, const char* sql)
    {
        // When the SQL cannot be prepared, SQLite sets the pointer to null; ok() reports exactly
        // that.
        if (sqlite3_prepare_v2(h, sql, -1, &m_st, nullptr) != SQLITE_OK)
            std::printf("prepare: %s\n  %s\n", sqlite3_errmsg(h), sql);
    }
    // Finalizing a null statement does nothing, so a failed prepare needs no special case.
    ~Statement() { sqlite3_finalize(m_st); }
    bool ok() const { return m_st != nullptr; }
    void text(int i, const QString& s)
    {
        const QByteArray u = s.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy at once. This is needed because the
        // UTF-8 buffer ends with this method, before step() reads the value.
        sqlite3_bind_text(m_st, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    }
    void number(int i, qint64 v) { sqlite3_bind_int64(m_st, i, v); }
    // Runs the insert and leaves the statement ready for the next row. An insert yields no rows,
    // so SQLITE_DONE is the sole success.
    bool step()
    {
        const int rc = sqlite3_step(m_st);
        sqlite3_reset(m_st);
        // Resetting alone keeps the old values. Clearing them makes a parameter that the next row
        // does not bind NULL, which fillDocuments() relies on for open weighings and for weighings
        // without a client.
        sqlite3_clear_bindings(m_st);
        if (rc != SQLITE_DONE)
            std::printf("insert: %s\n", sqlite3_errmsg(sqlite3_db_handle(m_st)));
        return rc == SQLITE_DONE;
    }

private:
    sqlite3_stmt* m_st = nullptr;
};

// Writes customers with their vehicles, then the materials, in one transaction, since a commit per
// row would make the fill far slower. A failure returns with the transaction open, and closing the
// connection rolls it back. makeInstallation() then writes no marker, so the next run starts over.
bool fillMasterData(sqlite3* h, const Size& size)
{
    sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    Statement kun(h, "INSERT INTO KUN (Nr, Name1, Name2, str, Plz, Ort, Land, vart, gesperrt, Status, ChangeDate, "
                     "ChangeUser) VALUES (?,?,?,?,?,?,'D',1,0,0,?,'bench')");
    Statement fzg(h, "INSERT INTO FZG (Nr, SRC_Nr, Name, Kennzeichen, Leergewicht, Inaktiv, ChangeDate, ChangeUser) "
                     "VALUES (?,?,?,?,?,0,?,'bench')");
    if (!kun.ok() || !fzg.ok())
        return false;
    const QString changed = FirstDay.toString(Qt::ISODate);
    // Raised before use, so vehicle numbers start at 1001 and run on through all customers. The
    // number is also the seed of the empty weight below.
    int vehicle = 1000;
    // One fewer than the size says, because init has already brought a customer. For 1000
    // customers the indexes 0 to 998 are written, with the numbers 100002 to 101000.
    for (int i = 0; i < size.customers - 1; ++i) {
        const Customer c = customer(i);
        kun.number(1, c.nr);
        kun.text(2, c.name1);
        kun.text(3, c.name2);
        kun.text(4, c.street);
        kun.text(5, c.postcode);
        kun.text(6, c.town);
        kun.text(7, changed);
        if (!kun.step())
            return false;
        for (int v = 0; v < vehiclesOf(i); ++v) {
            fzg.number(1, ++vehicle);
            fzg.number(2, c.nr);
            fzg.text(3, c.name1);
            fzg.text(4, plate(c, i, v));
            // Between 9000 and 16999, the same range as the tare in fillDocuments(), though the
            // two are drawn independently of each other.
            fzg.number(5, 9000 + pick(quint64(vehicle), 8000));
            fzg.text(6, changed);
            if (!fzg.step())
                return false;
        }
    }
    // A material number that is already in the table keeps its row, and the step still ends in
    // SQLITE_DONE, so existing entries do not stop the fill.
    Statement art(h, "INSERT OR IGNORE INTO ART (Nr, Bezeichnung, ABSNr, ABSBez, Gesperrt, ChangeDate, ChangeUser) "
                     "VALUES (?,?,?,?,0,?,'bench')");
    for (int m = 0; m < MaterialCount && art.ok(); ++m) {
        art.number(1, m + 1);
        art.text(2, QString::fromUtf8(Materials[m].name));
        art.text(3, QString::fromLatin1(Materials[m].wasteCode));
        art.text(4, QString::fromUtf8(Materials[m].wasteText));
        art.text(5, changed);
        if (!art.step())
            return false;
    }
    // ANALYZE comes after the commit so that the query planner has statistics of the full tables.
    // Without them the measured statements could run on plans that a filled installation would not
    // get.
    return sqlite3_exec(h, "COMMIT; ANALYZE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Weighing j of n: numbers from 8000001 in date order, a customer chosen so
// that some come daily and most seldom, one in a hundred cancelled, the last
// dozen and one in 50 000 before them still in the yard (first weight only).
bool fillDocuments(sqlite3* h, const Size& size)
{
    sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
    // The country, the two w1hand and w2hand values and the user are literals in the statement.
    // The counter k below therefore counts the 27 placeholders and not the 31 columns; a new
    // column needs its placeholder and its binding in the same position.
    Statement wie(h, "INSERT INTO WIE (Nr, KunNr, Name1, Name2, str, Land, Plz, Ort, KENNZEICHEN, sorteid, Sorte, "
                     "Gewicht, w1datum, w1zeit, w1wert, w1alibi, w1hand, w2datum, w2zeit, w2wert, w2alibi, w2hand, "
                     "wart, storniert, anr, auftraggeber, absnr, absbez, ChangeDate, ChangeTime, ChangeUser) VALUES "
                     "(?,?,?,?,?,'D',?,?,?,?,?,?,?,?,?,?,0,?,?,?,?,0,?,?,?,?,?,?,?,?,'bench')");
    if (!wie.ok())
        return false;
    const int n = size.weighings;
    for (int j = 0; j < n; ++j) {
        // The factor keeps the seeds of two weighings 6151 apart, so the offsets up to 10 used
        // below never overlap between rows.
        const quint64 s = quint64(j) * 6151 + 17;
        // skewed: the square of a uniform number favours the first customers
        const double u = double(mix(s) % 1000003) / 1000003.0;
        // u lies from 0 up to but not including 1. With 1000 customers u = 0.5 gives 0.25 * 999 =
        // 249, so about half of all weighings fall on the first quarter of the customers. The
        // limit, customers - 2, is the last index fillMasterData() wrote.
        const int i = qMin(size.customers - 2, int(u * u * (size.customers - 1)));
        const Customer c = customer(i);
        const Material& m = Materials[pick(s + 1, MaterialCount)];
        const QDate day = dayOf(j, n);
        const QString date = day.toString(Qt::ISODate);
        // Opening hours are 06:00 to 16:59, 660 minutes. The formula is the same progress as in
        // dayOf(), counted in minutes, so the clock starts again just when the date changes. For n
        // = 10000, j = 13 gives 626 and thus 16:26 on the first day; j = 14 gives 674, and 674 %
        // 660 = 14 means 06:14 on the second.
        const int minute = 6 * 60 + int(qint64(j) * Days * 11 * 60 / qMax(1, n)) % (11 * 60);
        const QString first = QStringLiteral("%1:%2:00").arg(minute / 60, 2, 10, QLatin1Char('0')).arg(minute % 60, 2, 10, QLatin1Char('0'));
        // The second weight follows 12 to 51 minutes after the first, at 17:50 at the latest. Both
        // weights therefore lie on one date, and the date can be bound twice.
        const int second = qMin(23 * 60, minute + 12 + pick(s + 2, 40));
        const QString secondTime = QStringLiteral("%1:%2:00").arg(second / 60, 2, 10, QLatin1Char('0')).arg(second % 60, 2, 10, QLatin1Char('0'));
        const int tare = 9000 + pick(s + 3, 8000);
        const int net = 2000 + pick(s + 4, 24000);
        // The last twelve weighings are always open, so the yard list has rows at every size, even
        // where one in 50000 would give none.
        const bool open = j >= n - 12 || pick(s + 5, 50000) == 0;
        // Two of three deliveries come in. They are weighed full first and empty second; outgoing
        // ones the other way round. In both cases the net weight is the difference of the two.
        const bool incoming = pick(s + 6, 3) != 0;
        int k = 0;
        wie.number(++k, 8000001 + j);
        wie.number(++k, c.nr);
        wie.text(++k, c.name1);
        wie.text(++k, c.name2);
        wie.text(++k, c.street);
        wie.text(++k, c.postcode);
        wie.text(++k, c.town);
        wie.text(++k, plate(c, i, pick(s + 7, vehiclesOf(i))));
        // The distance from the start of the array is the material's index, so this is the number
        // fillMasterData() gave the same material in ART.
        wie.number(++k, 1 + int(&m - Materials));
        wie.text(++k, QString::fromUtf8(m.name));
        wie.number(++k, open ? 0 : net);
        wie.text(++k, date);
        wie.text(++k, first);
        wie.number(++k, incoming ? tare + net : tare);
        // The first weight gets an even number and the second, further down, the odd one after it.
        // Weighing 5 has 200010 and 200011, so no number occurs twice.
        wie.text(++k, QString::number(200000 + 2 * j));
        if (open) {
            // Passes over date, time, weight and number of the second weighing. They stay NULL
            // because step() cleared the bindings of the row before.
            k += 4;
        } else {
            wie.text(++k, date);
            wie.text(++k, secondTime);
            wie.number(++k, incoming ? tare : tare + net);
            wie.text(++k, QString::number(200001 + 2 * j));
        }
        wie.text(++k, QString::fromUtf8(incoming ? "Eingang" : "Ausgang"));
        wie.number(++k, pick(s + 8, 100) == 0 ? -1 : 0);
        // One weighing in four has no client, marked by 0. The others share the first twentieth of
        // the customers: with 1000 customers that is 50 of them, numbers 100002 to 100051. Real
        // numbers start at 100002, so 0 cannot be mistaken for one.
        const int client = pick(s + 9, 4) == 0 ? 0 : 100002 + pick(s + 10, qMax(1, size.customers / 20));
        if (client) {
            // Subtracting 100002 turns the number back into the index that customer() expects, so
            // the address text matches the client's record.
            const Customer a = customer(client - 100002);
            wie.number(++k, client);
            wie.text(++k, a.name1 + QStringLiteral("\r\n") + a.street + QStringLiteral("\r\n") + a.postcode + u' ' + a.town);
        } else {
            // Leaves both client fields NULL instead of 0 and empty text.
            k += 2;
        }
        wie.text(++k, QString::fromLatin1(m.wasteCode));
        wie.text(++k, QString::fromUtf8(m.wasteText));
        wie.text(++k, date);
        wie.text(++k, open ? first : secondTime);
        if (!wie.step())
            return false;
    }
    return sqlite3_exec(h, "COMMIT; ANALYZE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// ---- the goals' table ------------------------------------------------------------

struct Row
{
    // One figure as ready text, since units and decimals differ from figure to figure. The verdict
    // is decided by the caller and stored in ok, so the table at the end never compares anything
    // itself.
    QString what, size, backend, value, goal;
    bool ok = false;
    bool judged = true; // false: shown, but its goal holds at another size
};
QList<Row> Rows;

QString sizeText(int n)
{
    // 10000 becomes "10 k", 1000000 becomes "1 M" and 2500000 becomes "2.5 M". Dividing by a
    // floating-point number keeps the fraction.
    return n >= 1000000 ? QStringLiteral("%1 M").arg(n / 1000000.0) : QStringLiteral("%1 k").arg(n / 1000.0);
}

const char* verdict(const Row& r)
{
    // judged is looked at first, so a figure shown for information prints "-" whether or not it
    // would meet its goal.
    return !r.judged ? "-" : r.ok ? "ok" : "MISSED";
}

// Keeps a figure for the closing table and prints it at once. The flush lets a run of many minutes
// be followed, and what was measured stays readable if the run is broken off. A size of 0 or less
// is shown as "-".
void result(const QString& what, int size, const QString& backend, const QString& value, const QString& goal, bool ok,
            bool judged = true)
{
    Rows.append({what, size > 0 ? sizeText(size) : QStringLiteral("-"), backend, value, goal, ok, judged});
    std::printf("  %-58s %-6s %-6s %-26s %-22s %s\n", qPrintable(what), qPrintable(Rows.last().size),
                qPrintable(backend), qPrintable(value), qPrintable(goal), verdict(Rows.last()));
    std::fflush(stdout);
}

QString fixed(double v, int decimals = 2)
{
    return QString::number(v, 'f', decimals);
}

// ---- one installation --------------------------------------------------------------

struct Site
{
    // What the measures of one size share. makeInstallation() fills in the two durations, which
    // are -1 until then, and moveToServer() sets the server address.
    QString home;
    Size size;
    QString serverUri; // empty: not on a server
    double fillSeconds = -1, indexSeconds = -1;
};

// For commands that prepare the ground and are not figures themselves; measured() is the
// counterpart that records peaks. The output is printed on failure, and run, when given, receives
// the child's result in that case as well.
bool runAdmin(const QStringList& args, bench::ChildRun* run = nullptr, bool quiet = true)
{
    const bench::ChildRun r = bench::runChild(adminProgram(), args, {}, quiet);
    if (run)
        *run = r;
    if (r.exitCode != 0)
        std::printf("pondra-admin %s: exit %d\n%s\n", qPrintable(args.join(u' ')), r.exitCode, r.output.constData());
    return r.exitCode == 0;
}

// Made once per size (and kept in --keep DIR between runs): the shipped init,
// then the rows by prepared inserts in one transaction, then the search
// indexes as this version's first start makes them.
bool makeInstallation(Site* in)
{
    // The marker is written last, so its presence means that rows and indexes are complete. It
    // holds the two durations, which lets a later run still report the index build it did not do
    // itself.
    const QString doneFile = in->home + QStringLiteral("/bench-made.txt");
    if (QFile f(doneFile); f.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> made = f.readAll().trimmed().split(' ');
        in->fillSeconds = made.value(0).toDouble();
        in->indexSeconds = made.value(1).toDouble();
        std::printf("installation of %d weighings in %s (made by an earlier run)\n", in->size.weighings, qPrintable(in->home));
        return true;
    }
    // Without the marker the whole folder is deleted, because it may hold a half-made
    // installation. With --keep this concerns DIR/<size>, so nothing else should be stored there.
    QDir(in->home).removeRecursively();
    QDir().mkpath(in->home);
    if (!runAdmin({QStringLiteral("init"), in->home, QStringLiteral("--workstation"), QStringLiteral("--home"), in->home,
                   QStringLiteral("--computer"), SqliteComputer}))
        return false;
    QElapsedTimer t;
    t.start();
    db::Error e;
    auto sta = db::Database::open(in->home + QStringLiteral("/") + dbFileName(DbRole::MasterData), {}, &e);
    auto bel = db::Database::open(in->home + QStringLiteral("/") + dbFileName(DbRole::Documents), {}, &e);
    if (!sta || !bel) {
        std::printf("open: %s\n", qPrintable(e.description));
        return false;
    }
    // Dropped before the rows go in; otherwise the triggers would write to the search index at
    // every insert. The index is built from the finished tables further down instead.
    bench::dropSearchIndexTriggers(*sta);
    bench::dropSearchIndexTriggers(*bel);
    if (!fillMasterData(sta->sqliteHandle(), in->size) || !fillDocuments(bel->sqliteHandle(), in->size))
        return false;
    // Includes opening the two files and the ANALYZE of both, but not init, which ran before the
    // timer started.
    in->fillSeconds = t.elapsed() / 1000.0;
    in->indexSeconds = 0;
    for (db::Database* database : {sta.get(), bel.get()}) {
        const double s = bench::buildSearchIndex(*database);
        if (s < 0)
            return false;
        in->indexSeconds += s;
    }
    std::printf("installation of %d weighings, %d customers in %s: rows %.1f s (prepared inserts, one transaction), "
                "search indexes %.1f s\n",
                in->size.weighings, in->size.customers, qPrintable(in->home), in->fillSeconds, in->indexSeconds);
    QFile f(doneFile);
    // The installation counts as made only if the marker could be written. The two connections
    // close as the function returns, before the first child process opens the files.
    return f.open(QIODevice::WriteOnly)
        && f.write(QByteArray::number(in->fillSeconds) + ' ' + QByteArray::number(in->indexSeconds)) > 0;
}

// The connections of a workstation as its file names them.
void setPaths(DatabaseFiles& files, const QString& home, const QString& computer)
{
    // A location is either a file or a server address with the schema after '#'. Because it is
    // looked up by computer name, the same child processes measure SQLite or the server depending
    // on the name they are given.
    WorkstationConfig config(QStringLiteral("Pondra"), computer);
    config.programFolder = WorkstationConfig::cleanFolder(home);
    config.read();
    for (int i = 0; i < DbRoleCount; ++i)
        files.setPath(DbRole(i), config.location(DbRole(i)));
}

// ---- the lists and the searches ----------------------------------------------------

struct ListCase
{
    // name is also the key in Timings::list, by which the server's time finds SQLite's, so names
    // must be unique in the table below.
    const char* name;
    const char* table;
    DbRole role;
};
const ListCase Lists[] = {{"weighings", "WIE", DbRole::Documents},
                          {"yard", "WIEO", DbRole::Documents},
                          {"customers", "KUN", DbRole::MasterData},
                          {"vehicles", "FZG", DbRole::MasterData},
                          {"materials", "ART", DbRole::MasterData}};

// Table and text together form the key in Timings::search. The text is UTF-8 and has to be
// converted with fromUtf8, since many entries hold umlauts.
struct SearchCase
{
    const char* table;
    const char* text;
};
// Names, plates and places of one to three words; common, rare and absent.
const SearchCase Searches[] = {
    {"KUN", "Müller"},          {"KUN", "meier bau"},        {"KUN", "Zimmermann Recycling"},
    {"KUN", "Schäfer Kieswerk GmbH"}, {"KUN", "Quandt"},     {"KUN", "Oehlschläger"},
    {"KUN", "Krüger 53721"},     {"KUN", "Becker Hennef"},    {"KUN", "Straßenbau"},
    {"KUN", "Containerdienst Bonn"}, {"KUN", "Fürstenberg"}, {"KUN", "xyzzy"},
    {"WIE", "Hoffmann"},         {"WIE", "Przybilla"},        {"WIE", "Wagner Erdbau"},
    {"WIE", "SU-AB"},            {"WIE", "BN-KL 77"},         {"WIE", "EU-"},
    {"WIE", "Königswinter"},     {"KUN", "Meier Königswinter"}, {"KUN", "Schulz 50"},
    {"WIE", "GM-AB"},            {"WIE", "HH-ZZ 9999"},       {"WIE", "Niederlassung Köln"},
    {"WIEO", "Hahn"}};

// The database of a search's list: weighings are documents, the rest master data.
int databaseOf(const SearchCase& c)
{
    // WIE and WIEO start with 'W' and give 3, KUN gives 2. QuickSearch takes this number and hands
    // one back in its result, where 3 selects the documents connection.
    return c.table[0] == 'W' ? 3 : 2;
}

QString columnsOf(const char*)
{
    return QStringLiteral("Nr, Name1");
}

// ---- child processes: what is measured alone --------------------------------------

// Resident memory splits into the process's own and the pages of files it
// maps (SQLite reads the database files through a memory map).
void printResident()
{
    // The line has to start with "resident": measured() recognises it by that word and appends it
    // to the child's figures.
    std::printf("resident at the end: own %.1f MB, mapped files %.1f MB\n", bench::statusKb("RssAnon") / 1024.0,
                bench::statusKb("RssFile") / 1024.0);
}

// Every navigator list of the workstation: the first page, then 20 pages on.
int listsChild(const QString& home, const QString& computer)
{
    DatabaseFiles files;
    setPaths(files, home, computer);
    for (const ListCase& l : Lists) {
        // The model lives for one pass of the loop, so the rows of one list are released before
        // the next is opened and the peak is not the sum of all lists.
        ListModel model;
        const ListQuery q = NavigatorRules::mainListQuery(QString::fromLatin1(l.table), QString());
        if (const db::Error e = model.setQuery(files.connection(l.role), q)) {
            std::fprintf(stderr, "%s: %s\n", l.table, qPrintable(e.description));
            return 1;
        }
        // Short lists such as the materials run out of rows before the 20 pages are reached;
        // canFetchMore() then ends the loop.
        for (int i = 0; i < 20 && model.canFetchMore(); ++i)
            model.fetchMore();
    }
    // Printed before the connections close, so that their caches and mapped files are still
    // counted.
    printResident();
    files.closeAll();
    return 0;
}

// Every search of the table, each to its first page.
int searchChild(const QString& home, const QString& computer)
{
    DatabaseFiles files;
    setPaths(files, home, computer);
    db::Database* sta = files.connection(DbRole::MasterData);
    db::Database* bel = files.connection(DbRole::Documents);
    if (!sta || !bel)
        return 1;
    // On a server there is no SQLite handle and no index file to make sure of. A db::Error counts
    // as true when something failed, so the child gives up if either index cannot be made ready.
    if (sta->sqliteHandle() && (SearchIndex::ensure(*sta) || SearchIndex::ensure(*bel)))
        return 1;
    for (const SearchCase& c : Searches) {
        const QuickSearch::Result r = QuickSearch::search(QString::fromLatin1(c.table), QString::fromUtf8(c.text),
                                                          columnsOf(c.table), databaseOf(c));
        // A text that yields no query has nothing to measure and is not an error.
        if (r.kind != QuickSearch::Kind::Query)
            continue;
        ListModel model;
        if (const db::Error e = model.setQuery(r.database == 3 ? bel : sta, r.query)) {
            std::fprintf(stderr, "%s %s: %s\n", c.table, c.text, qPrintable(e.description));
            return 1;
        }
    }
    printResident();
    files.closeAll();
    return 0;
}

// The reference for the journal export: it opens the documents file read-only with plain SQLite,
// without the program's database layer. It runs as a process of its own so that its time includes
// the start, as the command's does. The row count goes to standard output for the parent, and a
// negative count becomes exit code 1.
int plainXlsxChild(const QString& documents, const QString& file)
{
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(documents).constData(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return 1;
    const long rows = bench::rawJournalXlsx(h, file, FirstDay, FirstDay.addDays(Days));
    sqlite3_close(h);
    std::printf("%ld\n", rows);
    return rows >= 0 ? 0 : 1;
}

// The reference for the journal PDF. evaluations() passes the workstation's temporary database
// after the PDF command has run for the same workstation, so the two calls must stay in that
// order.
int barePdfChild(const QString& temporary, const QString& file, int pages)
{
    db::Error e;
    auto db = db::Database::open(temporary, {}, &e);
    if (!db)
        return 1;
    std::printf("%d\n", bench::bareJournalPdf(*db, file, pages));
    return 0;
}

int slipChild(const QString& home, const QString& computer, int slips)
{
    const QList<qint32> numbers = bench::openSlipSession(home, computer, 200);
    bench::SlipFigures f;
    if (numbers.isEmpty() || !bench::measureSlips(numbers, slips, &f))
        return 1;
    // Two numbers separated by one blank, as the last line of output. startAndSlip() splits
    // exactly this line, so nothing may be printed after it.
    std::printf("%f %f\n", f.slipMs, f.bareMs);
    return 0;
}

// ---- the measures ------------------------------------------------------------------

// Peak memory of each command at each size and backend, MB.
QMap<QString, QMap<int, double>> Peaks;

// Runs a command, prints its figures and stores its peak under key and size. The key must begin
// with the backend's name followed by a blank, because memoryGoals() takes the first word as the
// backend, and it must be the same at every size for the peaks to be compared.
bench::ChildRun measured(const QString& key, int size, const QString& program, const QStringList& args,
                         const QProcessEnvironment& env = {})
{
    const bench::ChildRun r = bench::runChild(program, args, env, true);
    if (r.exitCode != 0) {
        std::printf("  %s: exit %d\n", qPrintable(key), r.exitCode);
    } else {
        // A failed command leaves no entry, so it is not compared as if it had used little memory.
        // When a command runs twice at one size, the later peak replaces the earlier.
        Peaks[key][size] = r.peakMb;
        const QByteArray said = r.output.startsWith("resident") ? "; " + r.output.trimmed() : QByteArray();
        std::printf("  %-44s %8.0f ms  peak %6.1f MB (own, sampled: %.1f MB)%s\n", qPrintable(key), r.ms, r.peakMb,
                    r.ownPeakMb, said.constData());
    }
    std::fflush(stdout);
    return r;
}

int pdfPages(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // Matches "/Type /Page" but not the "/Type /Pages" nodes of the page tree, which the excluded
    // 's' rules out. Reading the file as Latin-1 keeps one character per byte, so binary streams
    // do no harm to the search.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    return int(QString::fromLatin1(f.readAll()).count(page));
}

QStringList at(const QString& home, const QString& computer)
{
    return {QStringLiteral("--home"), home, QStringLiteral("--computer"), computer};
}

// The evaluations, the export and the journal PDF of one workstation, each
// against its reference where there is one.
void evaluations(const Site& in, const QString& backend, const QString& computer)
{
    const int n = in.size.weighings;
    // Named after the computer, so the server's output files do not overwrite those of SQLite in
    // the shared home.
    const QString work = in.home + QStringLiteral("/out-") + computer;
    QDir().mkpath(work);
    const QString from = FirstDay.toString(Qt::ISODate);
    const QString to = FirstDay.addDays(Days).toString(Qt::ISODate);
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList xlsx = QStringList{QStringLiteral("report"), QStringLiteral("WIEBUCH"), QStringLiteral("--from"), from,
                                         QStringLiteral("--to"), to, QStringLiteral("--xlsx"), work + QStringLiteral("/journal.xlsx")}
                             + at(in.home, computer);
    // the command and the plain program take turns; best of two (one at 1 M)
    const int runs = n >= 1000000 ? 1 : 2;
    // A value no run can reach stands for "not measured". On the server the plain program is not
    // run, plain keeps this value and no ratio is reported.
    double report = 1e18, plain = 1e18;
    for (int i = 0; i < runs; ++i) {
        const bench::ChildRun r = measured(backend + QStringLiteral(" report WIEBUCH --xlsx (2 years)"), n, adminProgram(), xlsx);
        // One failed export ends the evaluations of this backend; the second evaluation and the
        // PDF are then not measured either.
        if (r.exitCode != 0)
            return;
        report = qMin(report, r.ms);
        if (backend == QLatin1String("SQLite")) {
            const bench::ChildRun p = bench::runChild(
                self, {QStringLiteral("--child-xlsx"), in.home + QStringLiteral("/") + dbFileName(DbRole::Documents), work + QStringLiteral("/plain.xlsx")});
            if (p.exitCode == 0)
                plain = qMin(plain, p.ms);
            std::printf("  plain libxlsxwriter, same cells (%s rows) %8.0f ms  peak %6.1f MB\n", p.output.trimmed().constData(), p.ms, p.peakMb);
        }
    }
    if (plain < 1e18)
        result(QStringLiteral("report WIEBUCH --xlsx / plain libxlsxwriter"), n, backend, fixed(bench::ratio(report, plain)),
               QStringLiteral("<= 1.3"), bench::ratio(report, plain) <= 1.3);

    // the export of a second evaluation
    measured(backend + QStringLiteral(" report WIEBUCHT --xlsx (export)"), n, adminProgram(),
             QStringList{QStringLiteral("report"), QStringLiteral("WIEBUCHT"), QStringLiteral("--from"), from, QStringLiteral("--to"), to,
                         QStringLiteral("--xlsx"), work + QStringLiteral("/materials.xlsx")}
                 + at(in.home, computer));

    // the journal of the last week as PDF, against the bare writer of the same pages
    const QString pdf = work + QStringLiteral("/journal.pdf");
    // From 2026-12-26 to 2027-01-01, seven days with both ends counted. The last weighing is dated
    // 2026-12-31, so six of these days hold rows.
    const QString weekFrom = FirstDay.addDays(Days - 6).toString(Qt::ISODate);
    const bench::ChildRun r = measured(backend + QStringLiteral(" report WIEBUCH --pdf (last week)"), n, adminProgram(),
                                       QStringList{QStringLiteral("report"), QStringLiteral("WIEBUCH"), QStringLiteral("--from"), weekFrom,
                                                   QStringLiteral("--to"), to, QStringLiteral("--pdf"), pdf}
                                           + at(in.home, computer));
    // The bare writer is compared on SQLite alone; on the server the time and peak already printed
    // by measured() are all that is wanted.
    if (r.exitCode != 0 || backend != QLatin1String("SQLite"))
        return;
    // The bare writer is given the page count of the finished file, so both sides produce equally
    // long documents and the ratio compares like with like.
    const int pages = pdfPages(pdf);
    const QString temporary = in.home + QStringLiteral("/WS/") + computer + QStringLiteral("/") + dbFileName(DbRole::Temporary);
    const bench::ChildRun b = bench::runChild(self, {QStringLiteral("--child-pdf"), temporary, work + QStringLiteral("/bare.pdf"),
                                                     QString::number(pages)});
    std::printf("  journal PDF: %d pages; bare QPdfWriter of the same rows %s pages in %.0f ms\n", pages,
                b.output.trimmed().constData(), b.ms);
    if (b.exitCode == 0)
        result(QStringLiteral("journal PDF / bare QPdfWriter, same pages"), n, backend, fixed(bench::ratio(r.ms, b.ms)),
               QStringLiteral("<= 1.5"), bench::ratio(r.ms, b.ms) <= 1.5);
}

// The shipped upkeep commands on the SQLite installation.
void upkeep(const Site& in)
{
    const int n = in.size.weighings;
    const QString backup = in.home + QStringLiteral("/out-backup");
    // Removed before the backup, so that the command starts with an empty target, and again after
    // it, so that a kept installation does not grow with each run.
    QDir(backup).removeRecursively();
    measured(QStringLiteral("SQLite backup --to"), n, adminProgram(),
             QStringList{QStringLiteral("backup"), QStringLiteral("--to"), backup} + at(in.home, SqliteComputer));
    QDir(backup).removeRecursively();
    // The upgrade checks every file in full once its stamp is gone, as for
    // an installation of an earlier version.
    for (DbRole role : {DbRole::MasterData, DbRole::System, DbRole::Documents}) {
        sqlite3* h = nullptr;
        // Opened with plain SQLite, which keeps the program's own layer from touching the files
        // before the upgrade does. SQLite usually returns a handle even when opening fails, so it
        // is closed in both cases.
        if (sqlite3_open(QFile::encodeName(in.home + QStringLiteral("/") + dbFileName(role)).constData(), &h) == SQLITE_OK)
            sqlite3_exec(h, "delete from _pondra_settings where name = 'upgrade additions'", nullptr, nullptr, nullptr);
        sqlite3_close(h);
    }
    measured(QStringLiteral("SQLite upgrade (full check)"), n, adminProgram(),
             QStringList{QStringLiteral("upgrade")} + at(in.home, SqliteComputer));
    // Deletes every folder below Backup in this home, so repeated runs on a kept installation do
    // not pile up copies.
    for (const QFileInfo& dated : QDir(in.home + QStringLiteral("/Backup")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        QDir(dated.filePath()).removeRecursively();
}

// Calls run once more than asked and leaves the first result out, as it pays for cold caches. With
// runs = 5 the callback is executed six times, side effects included. runs must be greater than 0,
// or the result is simply 0.
template <typename F> double meanOf(int runs, F run)
{
    double total = 0;
    for (int i = 0; i <= runs; ++i) {
        const double v = run();
        if (i > 0)
            total += v / runs;
    }
    return total;
}

// Whether rawSta is set tells the backends apart: it stays null for SQLite, and moveToServer()
// fills both raw connections for the server.
struct Backend
{
    QString name;
    DatabaseFiles files;
    std::unique_ptr<bench::RawServer> rawSta, rawBel; // on the server
};

// Anything but documents goes to the master data connection, which fits the two roles that Lists
// uses. On SQLite the result is null, so callers check rawSta first.
const bench::RawServer* rawOf(const Backend& b, DbRole role)
{
    return role == DbRole::Documents ? b.rawBel.get() : b.rawSta.get();
}

struct Timings
{
    QMap<QString, double> list;   // first page, us
    QMap<QString, double> search; // to the first page, us
};

// Where the layer's first page is far behind its statement on the server:
// the statement and the server's plan of the page as the recordset reads it.
void explainFirstPage(const bench::RawServer& server, const ListQuery& q, int rows)
{
    // EXPLAIN ANALYZE really executes the statement, so this is called after the timings and not
    // between them. The limit is one row above the page: 100 rows shown give LIMIT 101.
    const QByteArray sql = db::translateJetSql(q.statement(), db::SqlDialect::PostgreSql).toUtf8();
    std::printf("    %s\n", sql.constData());
    const bench::Result plan(server.run("EXPLAIN ANALYZE SELECT * FROM (" + sql + ") AS q LIMIT " + QByteArray::number(rows + 1), {}));
    for (int i = 0; i < plan.rows(); ++i)
        std::printf("      %s\n", plan.value(i, 0).constData());
}

// First pages of every navigator list, against the raw statement on the same backend.
void firstPages(const Site& in, Backend& b, Timings* t)
{
    // The caller must have opened the connections for master data and documents, as they are used
    // here without a check. The times collected in t are compared between the backends later, in
    // runSize().
    for (const ListCase& l : Lists) {
        const ListQuery q = NavigatorRules::mainListQuery(QString::fromLatin1(l.table), QString());
        db::Database* database = b.files.connection(l.role);
        const bench::PageFigures f = bench::modelFirstPage(*database, q, 5);
        if (!f.error.isEmpty()) {
            std::printf("  %s: %s\n", l.name, qPrintable(f.error));
            continue;
        }
        // The model is measured first because the raw statement is read to the same number of
        // rows. Without that, a short page would be compared with a longer read.
        const double raw = b.rawSta ? meanOf(5, [&] { return bench::rawServerMicros(*rawOf(b, l.role), q, f.rows, true); })
                                    : meanOf(5, [&] { return bench::rawSqliteMicros(*database, q, f.rows); });
        t->list[QLatin1String(l.name)] = f.us;
        std::printf("  %-9s first page (%3d rows) %8.0f us, raw statement %8.0f us (%.2f)\n", l.name, f.rows, f.us, raw,
                    bench::ratio(f.us, raw));
        // More than three times the raw time prints the server's plan, which shows whether the
        // statement or the layer above it takes the time.
        if (b.rawSta && f.us > 3 * raw)
            explainFirstPage(*rawOf(b, l.role), q, f.rows);
        // On the server the raw ratio is printed but not judged; its goal is set against SQLite's
        // time.
        if (!b.rawSta)
            result(QStringLiteral("SQLite first page of %1 / its statement").arg(QLatin1String(l.name)), in.size.weighings,
                   b.name, fixed(bench::ratio(f.us, raw)), QStringLiteral("<= 2"), bench::ratio(f.us, raw) <= 2);
    }
}

// Every search of the table to its first page; on SQLite also the whole
// result against the plain scan's (count and numbers).
void searches(const Site& in, Backend& b, Timings* t)
{
    db::Database* sta = b.files.connection(DbRole::MasterData);
    db::Database* bel = b.files.connection(DbRole::Documents);
    if (!sta || !bel)
        return;
    // The handle is null on the server, so this decides whether the comparison with the scan and
    // the two SQLite goals apply.
    const bool lite = sta->sqliteHandle() != nullptr;
    double slowest = 0;
    QString slowestText;
    int differ = 0;
    for (const SearchCase& c : Searches) {
        const int database = databaseOf(c);
        int rows = 0;
        // Declared outside the callback so that the query of the last run is still there for the
        // comparison with the scan.
        QuickSearch::Result r;
        // The time covers building the query, opening the list and reading its first page. It is
        // taken before the model is destroyed, so clearing up is not counted.
        const double us = meanOf(5, [&] {
            QElapsedTimer timer;
            timer.start();
            r = QuickSearch::search(QString::fromLatin1(c.table), QString::fromUtf8(c.text), columnsOf(c.table), database);
            if (r.kind != QuickSearch::Kind::Query)
                return 0.0;
            ListModel model;
            if (const db::Error e = model.setQuery(r.database == 3 ? bel : sta, r.query))
                std::printf("  %s %s: %s\n", c.table, c.text, qPrintable(e.description));
            rows = model.rowCount();
            return timer.nsecsElapsed() / 1000.0;
        });
        const QString key = QStringLiteral("%1 %2").arg(QLatin1String(c.table), QString::fromUtf8(c.text));
        // The key is built the same way on both backends, which is how runSize() finds the SQLite
        // time belonging to a server time.
        t->search[key] = us;
        if (us > slowest) {
            slowest = us;
            slowestText = key;
        }
        QString same;
        if (lite && r.kind == QuickSearch::Kind::Query) {
            db::Database* database = r.database == 3 ? bel : sta;
            // This reads the complete result, not just the page shown, so an index that loses a
            // row far down is noticed. The lists are compared element by element, so a different
            // order also counts as a difference.
            const QList<qint64> found = bench::allNumbers(*database, r.query);
            const QList<qint64> scanned = bench::allNumbers(*database, bench::scanQuery(r.query));
            const bool equal = found == scanned;
            differ += equal ? 0 : 1;
            same = QStringLiteral("; all %1 rows, the scan %2 %3").arg(found.size()).arg(scanned.size())
                       .arg(equal ? QStringLiteral("(the same numbers)") : QStringLiteral("DIFFER"));
        }
        std::printf("  search %-5s %-24s %8.0f us  first page %3d rows%s\n", c.table, c.text, us, rows, qPrintable(same));
        std::fflush(stdout);
    }
    if (lite) {
        result(QStringLiteral("SQLite slowest quick search (%1 texts): %2").arg(std::size(Searches)).arg(slowestText),
               in.size.weighings, b.name, fixed(slowest / 1000.0) + QStringLiteral(" ms"), QStringLiteral("< 10 ms"),
               slowest < 10000);
        // Judged by the number of texts whose results differ, not by the number of rows: one
        // missing row in one search is enough to miss the goal.
        result(QStringLiteral("SQLite quick search results equal to the scan"), in.size.weighings, b.name,
               QStringLiteral("%1 of %2 differ").arg(differ).arg(std::size(Searches)), QStringLiteral("0 differ"), differ == 0);
    }
}

// Rows of the list's statement SQLite has produced: the list reads through
// seen(), which SQLite evaluates once for every row it steps to.
qint64 Seen = 0;
void seenFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // The counter is global because the function is registered without user data. The argument is
    // returned unchanged, so the list shows the same numbers as without the function.
    ++Seen;
    sqlite3_result_value(ctx, argv[0]);
}

// The weighing list open at its third page while the file rolls back,
// changes its schema or closes: rows read during the event.
void eventsWithOpenList(const Site& in)
{
    const QString path = in.home + QStringLiteral("/") + dbFileName(DbRole::Documents);
    // Each event gets a connection of its own, since the last one closes it and a changed schema
    // should not carry over to the next.
    for (const char* event : {"rollback", "schema change", "close"}) {
        db::Error e;
        auto db = db::Database::open(path, {}, &e);
        if (!db)
            return;
        // A function belongs to the connection it was registered on, so this is repeated after
        // every open and has to come before the statement that uses it.
        sqlite3_create_function(db->sqliteHandle(), "seen", 1, SQLITE_UTF8, nullptr, seenFunction, nullptr, nullptr);
        // Made before the list is opened; creating it later would itself be a change of schema
        // under the open list.
        db->execute(QStringLiteral("create table BENCHEVT (Nr long)"));
        auto list = db->openRecordset(QStringLiteral("select seen(Nr) as Nr, Name1, KENNZEICHEN from WIE order by Nr"),
                                      db::RecordsetType::Snapshot);
        list->takeRows(100);
        list->takeRows(100);
        // Taken after two blocks of 100 rows have been read, so the difference further down counts
        // just what the event itself caused.
        const qint64 before = Seen;
        QElapsedTimer t;
        t.start();
        if (qstrcmp(event, "rollback") == 0) {
            db->beginTransaction();
            db->execute(QStringLiteral("insert into BENCHEVT (Nr) values (1)"));
            db->rollback();
        } else if (qstrcmp(event, "schema change") == 0) {
            db::FieldDef f;
            f.name = QStringLiteral("Note");
            f.type = 10;
            f.size = 20;
            f.allowZeroLength = true;
            db->appendField(QStringLiteral("BENCHEVT"), f);
        } else {
            db->close();
        }
        // Time and count are both taken before the list is released, so its clearing up does not
        // show in the figures.
        const double ms = t.nsecsElapsed() / 1e6;
        const qint64 read = Seen - before;
        // The list goes first, because SQLite refuses to drop a table while a statement on the
        // same connection is still reading.
        list.reset();
        // The close event has ended the connection, so the file is opened again to remove the
        // helper table. Otherwise the next run on a kept installation would find it there.
        if (qstrcmp(event, "close") == 0)
            db = db::Database::open(path, {}, &e);
        if (db)
            db->execute(QStringLiteral("drop table BENCHEVT"));
        result(QStringLiteral("SQLite %1 with the weighing list open: rows read (%2 ms)").arg(QLatin1String(event)).arg(fixed(ms, 1)),
               in.size.weighings, QStringLiteral("SQLite"), QString::number(read), QStringLiteral("~0"), read <= 1);
    }
}

// One weighing by its number, and a small look-up, against the raw
// statement prepared once; taking turns, warm pages for both.
void readsByNumber(const Site& in, db::Database& documents)
{
    sqlite3* h = documents.sqliteHandle();
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* lookup = nullptr;
    // The persistent flag tells SQLite that the statement will be kept for long and reused often,
    // which is the case the layer is measured against.
    sqlite3_prepare_v3(h, "SELECT * FROM WIE WHERE Nr = ?", -1, SQLITE_PREPARE_PERSISTENT, &read, nullptr);
    sqlite3_prepare_v3(h, bench::LookupStatement, -1, SQLITE_PREPARE_PERSISTENT, &lookup, nullptr);
    double layer = 0, raw = 0, layerSmall = 0, rawSmall = 0;
    constexpr int Reads = 2000;
    for (int i = 0; i < Reads; ++i) {
        // The numbers run from 8000001 without gaps, so every draw hits an existing weighing. The
        // draws are repeatable and scattered over the table.
        const int nr = 8000001 + pick(quint64(i) + 99, in.size.weighings);
        bench::rawReadKept(read, nr); // the row's pages warm for all that follow
        // Odd and even rounds swap the order, so neither side always profits from caches that the
        // other has just filled.
        if (i % 2) {
            layer += bench::layerRead(documents, nr);
            raw += bench::rawReadKept(read, nr);
            layerSmall += bench::layerLookup(documents, nr);
            rawSmall += bench::rawLookupKept(lookup, nr);
        } else {
            raw += bench::rawReadKept(read, nr);
            layer += bench::layerRead(documents, nr);
            rawSmall += bench::rawLookupKept(lookup, nr);
            layerSmall += bench::layerLookup(documents, nr);
        }
    }
    sqlite3_finalize(read);
    sqlite3_finalize(lookup);
    // The sums are in milliseconds over 2000 reads: a sum of 50 ms is printed as 50 * 1000 / 2000
    // = 25 us.
    std::printf("  read by number %.1f us, raw prepared once %.1f us; look-up %.1f us, raw %.1f us\n", layer * 1000 / Reads,
                raw * 1000 / Reads, layerSmall * 1000 / Reads, rawSmall * 1000 / Reads);
    result(QStringLiteral("SQLite read one weighing by number / raw prepared once"), in.size.weighings, QStringLiteral("SQLite"),
           fixed(bench::ratio(layer, raw)), QStringLiteral("<= 1.2"), bench::ratio(layer, raw) <= 1.2);
    result(QStringLiteral("SQLite small look-up (2 fields) / raw prepared once"), in.size.weighings, QStringLiteral("SQLite"),
           fixed(bench::ratio(layerSmall, rawSmall)), QStringLiteral("<= 1.2"), bench::ratio(layerSmall, rawSmall) <= 1.2);
}

// The office's start on this installation against a main window with one
// line of text, to the window shown (the start window's waits 0), median of 5
// taken in turn; then the slip against its three-face reference page.
void startAndSlip(const Site& in)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PONDRA_HOME"), in.home);
    env.insert(QStringLiteral("PONDRA_TIMER_SCALE"), QStringLiteral("0"));
    // An explicit choice in the environment is respected; otherwise the windows are drawn off
    // screen and no display is needed.
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString pondra = ProgramDir + QStringLiteral("/pondra");
    const QString self = QCoreApplication::applicationFilePath();
    QList<double> office, window;
    // The parent takes the start time and the child prints a stamp when its window is shown, so
    // process start is included and shutdown is not. Both need the same steady clock, which
    // processes on one machine share. A missing stamp gives -1.
    const auto toShown = [](const QString& program, const QStringList& args, const QProcessEnvironment& e) {
        const qint64 started = bench::steadyNow();
        const bench::ChildRun r = bench::runChild(program, args, e, true);
        const qint64 stamp = bench::shownStamp(r.output);
        return stamp > started ? (stamp - started) / 1e6 : -1.0;
    };
    toShown(pondra, {QStringLiteral("--exit-when-shown")}, env); // warm-up
    for (int i = 0; i < 5; ++i) {
        office << toShown(pondra, {QStringLiteral("--exit-when-shown")}, env);
        window << toShown(self, {QStringLiteral("--text-window")}, env);
    }
    // If the office showed no window the median is not positive; the figure then reads "no window"
    // and counts as missed instead of passing with a meaningless ratio.
    const double o = bench::median(office), w = bench::median(window);
    std::printf("  start to the main window shown %.0f ms, window with one line of text %.0f ms\n", o, w);
    result(QStringLiteral("start / main window with one line of text"), in.size.weighings, QStringLiteral("SQLite"),
           o > 0 ? fixed(bench::ratio(o, w)) : QStringLiteral("no window"), QStringLiteral("<= 1.5"), o > 0 && bench::ratio(o, w) <= 1.5);

    const bench::ChildRun slip = bench::runChild(self, {QStringLiteral("--child-slip"), in.home, SqliteComputer, QStringLiteral("100")},
                                                 env, true);
    // Takes the last line, since other messages may come before it. Anything but two fields there
    // means that the child did not finish its measurement.
    const QList<QByteArray> f = slip.output.trimmed().split('\n').last().split(' ');
    if (slip.exitCode != 0 || f.size() != 2) {
        std::printf("  slip: not measured (exit %d)\n", slip.exitCode);
        return;
    }
    const double slipMs = f[0].toDouble(), bareMs = f[1].toDouble();
    std::printf("  slip PDF %.2f ms, bare three-face page %.2f ms\n", slipMs, bareMs);
    result(QStringLiteral("slip PDF / the three-face reference page"), in.size.weighings, QStringLiteral("SQLite"),
           fixed(bench::ratio(slipMs, bareMs)), QStringLiteral("<= 1.5"), bench::ratio(slipMs, bareMs) <= 1.5);
}

void searchIndexFigures(const Site& in, db::Database& sta, db::Database& bel)
{
    for (auto [database, table] : {std::pair{&sta, "KUN"}, std::pair{&bel, "WIE"}}) {
        // A negative index size means that it could not be found out, and the goal is then missed,
        // although the ratio alone would look small.
        const bench::IndexSize s = bench::searchIndexSize(*database, table);
        result(QStringLiteral("SQLite search index of %1 / the table (%2 MB / %3 MB)").arg(QLatin1String(table)).arg(fixed(s.index, 1)).arg(fixed(s.table, 1)),
               in.size.weighings, QStringLiteral("SQLite"), fixed(bench::ratio(s.index, s.table)), QStringLiteral("<= 0.6"),
               s.index >= 0 && bench::ratio(s.index, s.table) <= 0.6);
    }
    // Customers count as rows too: a million weighings with 100000 customers are 1.1 million rows,
    // so a build of 8.8 s gives 8.0 s/M.
    const double millions = (in.size.weighings + in.size.customers) / 1e6;
    const double perMillion = in.indexSeconds / millions;
    result(QStringLiteral("SQLite search index build (%1 s for %2 M rows)").arg(fixed(in.indexSeconds, 1)).arg(fixed(millions, 2)),
           in.size.weighings, QStringLiteral("SQLite"), fixed(perMillion, 1) + QStringLiteral(" s/M"), QStringLiteral("<= 10 s/M"),
           perMillion <= 10, in.size.weighings >= 100000); // below, the start of the build outweighs the rows
}

// The server: a database of this size's own on the cluster, the shipped copy
// there (measured), and the layer's and raw connections to its schemas.
bool moveToServer(Site* in, const QString& clusterUri, Backend* b)
{
    const QString dbname = QStringLiteral("scale_%1").arg(in->size.weighings);
    {
        // This connection is needed just to create the database and closes at the end of the
        // block. Dropping first means that a size listed twice in --sizes starts from an empty
        // database again.
        bench::RawServer admin;
        QString error;
        if (!admin.connect(clusterUri, QStringLiteral("public"), &error)) {
            std::printf("server: %s\n", qPrintable(error));
            return false;
        }
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(dbname));
        if (!admin.exec(QStringLiteral("CREATE DATABASE %1").arg(dbname)))
            return false;
    }
    // Only the path of the address changes, so host, port and user stay those of the cluster.
    QUrl url(clusterUri);
    url.setPath(u'/' + dbname);
    in->serverUri = url.toString();
    // a workstation of its own that the copy turns to the server
    QDir(in->home + QStringLiteral("/WS/") + ServerComputer).removeRecursively();
    if (!runAdmin({QStringLiteral("init"), in->home, QStringLiteral("--workstation"), QStringLiteral("--home"), in->home,
                   QStringLiteral("--computer"), ServerComputer}))
        return false;
    const bench::ChildRun copy = measured(QStringLiteral("PG copy --to"), in->size.weighings, adminProgram(),
                                          QStringList{QStringLiteral("copy"), QStringLiteral("--to"), in->serverUri}
                                              + at(in->home, ServerComputer));
    if (copy.exitCode != 0)
        return false;
    // Read after the copy, which has by then entered the server locations for this workstation.
    // The raw connections take their schema from the same entries, so both sides read the same
    // tables.
    setPaths(b->files, in->home, ServerComputer);
    b->rawSta = std::make_unique<bench::RawServer>();
    b->rawBel = std::make_unique<bench::RawServer>();
    QString error;
    const auto schemaOf = [b](DbRole role) { return b->files.path(role).section(u'#', -1); };
    if (!b->rawSta->connect(in->serverUri, schemaOf(DbRole::MasterData), &error)
        || !b->rawBel->connect(in->serverUri, schemaOf(DbRole::Documents), &error)) {
        std::printf("server: %s\n", qPrintable(error));
        return false;
    }
    // what the server's autovacuum does after so many new rows
    b->rawSta->exec(QStringLiteral("ANALYZE"));
    b->rawBel->exec(QStringLiteral("ANALYZE"));
    // Opens both connections before anything is timed and makes sure they exist, which
    // firstPages() counts on.
    return b->files.connection(DbRole::MasterData) && b->files.connection(DbRole::Documents);
}

void runSize(int weighings, const QString& folder, const QString& clusterUri)
{
    Site in;
    in.size = sizeOf(weighings);
    in.home = folder + QStringLiteral("/") + QString::number(weighings);
    std::printf("\n== %d weighings, %d customers\n", in.size.weighings, in.size.customers);
    std::fflush(stdout);
    // If the installation cannot be made, this size is left out and the run goes on with the next
    // one.
    if (!makeInstallation(&in))
        return;
    const QString self = QCoreApplication::applicationFilePath();

    std::printf("SQLite: peak memory of the shipped commands and of the lists and searches\n");
    // The child processes come before this process opens its own connections, so the commands, the
    // upgrade among them, have the files to themselves.
    measured(QStringLiteral("SQLite lists (first page and 20 more)"), weighings, self,
             {QStringLiteral("--child-lists"), in.home, SqliteComputer});
    measured(QStringLiteral("SQLite quick searches"), weighings, self, {QStringLiteral("--child-search"), in.home, SqliteComputer});
    evaluations(in, QStringLiteral("SQLite"), SqliteComputer);
    upkeep(in);

    Backend lite;
    lite.name = QStringLiteral("SQLite");
    setPaths(lite.files, in.home, SqliteComputer);
    QElapsedTimer opening;
    opening.start();
    db::Database* sta = lite.files.connection(DbRole::MasterData);
    db::Database* bel = lite.files.connection(DbRole::Documents);
    if (!sta || !bel)
        return;
    std::printf("SQLite: the program's connections to master data and documents (as every program opens them) %.0f ms\n",
                opening.nsecsElapsed() / 1e6);
    // Makes both files known to SearchIndex in this process, so the searches below use the trigram
    // index. For the server's turn they are taken out again.
    SearchIndex::ensure(*sta);
    SearchIndex::ensure(*bel);
    std::printf("SQLite: the layer against raw statements\n");
    Timings liteTimes, serverTimes;
    firstPages(in, lite, &liteTimes);
    readsByNumber(in, *bel);
    searchIndexFigures(in, *sta, *bel);
    searches(in, lite, &liteTimes);
    eventsWithOpenList(in);
    startAndSlip(in);

    // Without a cluster the size ends here with its SQLite figures complete.
    if (clusterUri.isEmpty())
        return;
    std::printf("PostgreSQL\n");
    Backend server;
    server.name = QStringLiteral("PG");
    if (!moveToServer(&in, clusterUri, &server)) {
        std::printf("server: not measured\n");
        return;
    }
    measured(QStringLiteral("PG lists (first page and 20 more)"), weighings, self, {QStringLiteral("--child-lists"), in.home, ServerComputer});
    measured(QStringLiteral("PG quick searches"), weighings, self, {QStringLiteral("--child-search"), in.home, ServerComputer});
    evaluations(in, QStringLiteral("PG"), ServerComputer);
    firstPages(in, server, &serverTimes);
    // The index is used for every file its program made sure of: the
    // server's turn comes while the files are out of that list.
    SearchIndex::forget(sta->path());
    SearchIndex::forget(bel->path());
    searches(in, server, &serverTimes);
    // The server's goals are set for a million weighings; smaller sizes show their figures with
    // "-" and cannot miss.
    const bool judged = weighings >= 1000000;
    const QString note;
    for (auto it = serverTimes.list.cbegin(); it != serverTimes.list.cend(); ++it) {
        const double r = bench::ratio(it.value(), liteTimes.list.value(it.key()));
        // Both conditions must hold: 12 ms against 5 ms is a ratio of 2.4 and passes, while 25 ms
        // against 10 ms has a good ratio but is too slow.
        result(QStringLiteral("PG first page of %1 / SQLite (PG %2 ms)%3").arg(it.key(), fixed(it.value() / 1000.0, 2), note), weighings,
               QStringLiteral("PG"), fixed(r), QStringLiteral("<= 3 and < 20 ms"), r <= 3 && it.value() < 20000, judged);
    }
    // The worst ratio and the longest time are tracked apart, because they often belong to
    // different texts: 8 ms against 1 ms is a poor ratio yet quick, and 25 ms against 20 ms the
    // reverse.
    double worst = 0, slowest = 0;
    QString worstKey, slowestKey;
    for (auto it = serverTimes.search.cbegin(); it != serverTimes.search.cend(); ++it) {
        const double r = bench::ratio(it.value(), liteTimes.search.value(it.key()));
        if (r > worst)
            worst = r, worstKey = it.key();
        if (it.value() > slowest)
            slowest = it.value(), slowestKey = it.key();
    }
    result(QStringLiteral("PG quick search / SQLite, worst: %1%2").arg(worstKey, note), weighings, QStringLiteral("PG"), fixed(worst),
           QStringLiteral("<= 10"), worst <= 10, judged);
    result(QStringLiteral("PG slowest quick search: %1%2").arg(slowestKey, note), weighings, QStringLiteral("PG"),
           fixed(slowest / 1000.0) + QStringLiteral(" ms"), QStringLiteral("< 30 ms"), slowest < 30000, judged);
    server.files.closeAll();
    lite.files.closeAll();
}

// Peak memory at the largest size against the smallest, and under 150 MB.
void memoryGoals(const QList<int>& sizes)
{
    // Needs the sizes sorted and at least one of them; main() sorts them before the runs.
    const int small = sizes.first(), large = sizes.last();
    for (auto it = Peaks.cbegin(); it != Peaks.cend(); ++it) {
        // A command with no peak at the largest size, because it failed or was not run there, gets
        // no line at all.
        if (!it.value().contains(large))
            continue;
        const double peak = it.value().value(large);
        const double base = it.value().value(small);
        const double r = bench::ratio(peak, base);
        // A peak of 100 MB at the smallest size and 120 MB at the largest gives 1.20 and passes.
        // If the smallest size has no peak the goal counts as missed. With a single size there is
        // nothing to compare, so the line is shown but not judged.
        result(QStringLiteral("peak memory %1 (%2 MB; at %3: %4 MB)").arg(it.key(), fixed(peak, 1), sizeText(small), fixed(base, 1)),
               large, it.key().section(u' ', 0, 0), fixed(r), QStringLiteral("<= 1.3 and < 150 MB"),
               it.value().contains(small) && r <= 1.3 && peak < 150, sizes.size() > 1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before the application object is made, as Qt chooses its platform plugin at
    // that point.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    // Handled before this function makes its QGuiApplication, because a process can have just one
    // application object at a time.
    if (mode == "--text-window")
        return bench::referenceWindowMain(argc, argv, true);
    QGuiApplication app(argc, argv);
    TextLookup::instance().setUp(1, 0);
    const QStringList args = app.arguments().mid(1);
    // The count includes the mode itself, so 3 means two values after it. A child mode with a
    // wrong count falls through to the options below and ends with the usage text.
    if (mode == "--child-lists" && args.size() == 3)
        return listsChild(args[1], args[2]);
    if (mode == "--child-search" && args.size() == 3)
        return searchChild(args[1], args[2]);
    if (mode == "--child-xlsx" && args.size() == 3)
        return plainXlsxChild(args[1], args[2]);
    if (mode == "--child-pdf" && args.size() == 4)
        return barePdfChild(args[1], args[2], args[3].toInt());
    if (mode == "--child-slip" && args.size() == 4)
        return slipChild(args[1], args[2], args[3].toInt());

    QList<int> sizes{10000, 100000, 1000000};
    bool server = true;
    QString keep;
    for (int i = 0; i < args.size(); ++i) {
        // An option that needs a value but stands last matches none of the branches and leads to
        // the usage text.
        if (args[i] == QLatin1String("--sizes") && i + 1 < args.size()) {
            sizes.clear();
            // Text that is not a number becomes 0 and is then raised to 100, the smallest size
            // allowed.
            for (const QString& s : args[++i].split(u',', Qt::SkipEmptyParts))
                sizes << qMax(100, s.toInt());
        } else if (args[i] == QLatin1String("--no-pg")) {
            server = false;
        } else if (args[i] == QLatin1String("--keep") && i + 1 < args.size()) {
            keep = args[++i];
        } else if (args[i] == QLatin1String("--programs") && i + 1 < args.size()) {
            // Made absolute, so the child programs are found independently of the folder they are
            // started from.
            ProgramDir = QDir(args[++i]).absolutePath();
        } else {
            std::printf("usage: bench_scale [--sizes 10000,100000,1000000] [--no-pg] [--keep DIR] [--programs DIR]\n");
            return 2;
        }
    }
    // memoryGoals() takes the first entry as the smallest size and the last as the largest.
    std::sort(sizes.begin(), sizes.end());
    QElapsedTimer wall;
    wall.start();
    QTemporaryDir temporary;
    // Without --keep everything lies in the temporary folder and is deleted at the end. The
    // cluster is placed there in either case, so it never outlives the run in a kept folder.
    const QString folder = keep.isEmpty() ? temporary.path() : QDir(keep).absolutePath();
    QDir().mkpath(folder);
    QString clusterUri;
    const QString clusterDir = temporary.filePath(QStringLiteral("pg"));
    if (server) {
        clusterUri = bench::startCluster(QStringLiteral(PONDRA_SOURCE_DIR), clusterDir);
        if (clusterUri.isEmpty())
            std::printf("pg-test-cluster did not start: SQLite only\n");
        else
            std::printf("cluster %s\n", qPrintable(bench::shownServer(clusterUri)));
    }
    for (int n : sizes)
        runSize(n, folder, clusterUri);
    // Comes after all sizes, because it compares peaks across them.
    memoryGoals(sizes);
    if (!clusterUri.isEmpty())
        bench::stopCluster(QStringLiteral(PONDRA_SOURCE_DIR), clusterDir);

    std::printf("\n%-74s %-6s %-6s %-26s %-22s %s\n", "figure", "size", "on", "measured", "goal", "");
    int missed = 0;
    for (const Row& r : std::as_const(Rows)) {
        std::printf("%-74s %-6s %-6s %-26s %-22s %s\n", qPrintable(r.what), qPrintable(r.size), qPrintable(r.backend),
                    qPrintable(r.value), qPrintable(r.goal), verdict(r));
        // A figure counts as missed if it was judged and did not meet its goal, so the lines
        // marked "-" are left out of the sum.
        missed += r.judged && !r.ok ? 1 : 0;
    }
    std::printf("%d figures, %d missed; wall time %.0f s; programs from %s\n", int(Rows.size()), missed,
                wall.elapsed() / 1000.0, qPrintable(ProgramDir));
    // Missed goals do not change the exit code; the table is what tells them.
    return 0;
}
