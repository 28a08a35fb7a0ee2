// Vehicle look-ups, showing a vehicle on the weighing window and storing an
// unknown vehicle after printing, on a real installation in a temporary folder.
#include "Database.h"
#include "DatabaseFiles.h"
#include "Installation.h"
#include "VehicleTablesTest.h"
#include "Vehicle.h"
#include "VehicleDisplay.h"
#include "VehicleUnknown.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace pondra;
using pondra::test::VehicleTablesTest;

namespace {

// Checks vehicle look-ups, the planned display of a vehicle and the storing of an unknown vehicle
// against real master-data tables. The four owners are inserted into KUN once, while the vehicle
// tables are cleared before each case, so every case adds the vehicles it needs. Look-ups and
// display share one text key, owner;name;plate;tare, which VehicleKey parses and writes. The
// display cases fold the returned plan into a flag word with flagsOf and compare that in one step.
// The saving cases read the stored FZG row back and compare its columns.
constexpr quint32 TareAsFirst = CompanyBit::TareAsFirst;   // 512
constexpr quint32 TareAsSecond = CompanyBit::TareAsSecond; // 1024
constexpr quint32 SaveAtOnce = CompanyBit::SaveAtOnce;     // 8192

// Expected display as flags, so a table row stays short.
constexpr quint32 Editor = 1;
// Each flag has its own bit, so an expected value is the OR of what must be set: Fill, Plate,
// Customer and both buttons give 2 + 4 + 8 + 512 + 1024 = 1550.
constexpr quint32 Fill = 2;
constexpr quint32 Plate = 4;
constexpr quint32 Customer = 8;
constexpr quint32 Haulier = 16;
constexpr quint32 Client = 32;
constexpr quint32 Save = 64;
// Tare1 and Tare2 mean that the stored tare is taken as a weighing at once. TareButton1 and
// TareButton2 mean just that the button for it is enabled.
constexpr quint32 Tare1 = 128;
constexpr quint32 Tare2 = 256;
// The button flags have the same numbers as TareAsFirst and TareAsSecond but belong to another
// set: those are company settings going into the plan, these describe the display coming out.
// Mixing them up would compile without a warning.
constexpr quint32 TareButton1 = 512;
constexpr quint32 TareButton2 = 1024;

// Folds the yes/no answers of a plan into one number, so a single comparison also catches a flag
// that is set but should be clear. Owner, plate and tare are not part of it; showVehicle compares
// them separately. A new yes/no member of VehicleDisplay needs a flag and a line here, or no row
// will notice it.
quint32 flagsOf(const VehicleDisplay& d)
{
    quint32 f = 0;
    f |= d.openVehicleEditor ? Editor : 0;
    f |= d.fillVehicle ? Fill : 0;
    f |= d.setPlate ? Plate : 0;
    f |= d.fillCustomer ? Customer : 0;
    f |= d.fillHaulier ? Haulier : 0;
    f |= d.fillClient ? Client : 0;
    f |= d.enableSave ? Save : 0;
    f |= d.tareAsWeighing1 ? Tare1 : 0;
    f |= d.tareAsWeighing2 ? Tare2 : 0;
    f |= d.tareButton1Enabled ? TareButton1 : 0;
    f |= d.tareButton2Enabled ? TareButton2 : 0;
    return f;
}

} // namespace

// The base class supplies createInstallation, clearVehicleTables and m_master. Qt Test runs the
// private slots in order of declaration and calls a slot named with _data first to fill the rows
// for its partner.
class TstVehicle : public VehicleTablesTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs before every test function and again before each data row, so rows cannot see each
    // other's vehicles.
    void init();

    void lookups_data();
    void lookups();
    void keyRoundTrip();

    void showVehicle_data();
    void showVehicle();
    void showVehicleReadsTheOwnersRoles();

    void offerUnknownVehicle_data();
    void offerUnknownVehicle();
    void saveUnknownVehicle_data();
    void saveUnknownVehicle();
    void savedNumbersFollowTheLargest();

private:
    void addCustomer(int nr, const QString& name, int roles);
    void addVehicle(int nr, int owner, const QString& plate, int tare, const QString& card, int inactive = 0);
    // Gives -1 when the query cannot be opened, so a failed query is not mistaken for an empty
    // table.
    int vehicleCount();
};

// Runs once before all cases. The owners added here must outlive init(), because
// showVehicleReadsTheOwnersRoles and saveUnknownVehicle read them from KUN.
void TstVehicle::initTestCase()
{
    const QString error = createInstallation();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The third argument is the role value stored in vart: 1 customer, 2 haulier, 4 client. Roles
    // add up, so 3 is customer and haulier.
    addCustomer(100101, QStringLiteral("Müller Bau GmbH"), 1);
    addCustomer(100102, QStringLiteral("Wagner Transporte"), 2);
    addCustomer(100103, QStringLiteral("Stadt Bonn"), 4);
    // This name is longer than 50 characters on purpose; the saving case with this owner expects
    // it cut.
    addCustomer(100104, QStringLiteral("Schmitz Erdbau und Transporte GmbH & Co. KG, Niederlassung Sankt Augustin"),
                3);
}

void TstVehicle::init()
{
    // The call returns something that is false on success, hence the negation. Number 1 and a
    // count of 0 in saveUnknownVehicle depend on FZG being empty here.
    QVERIFY(!clearVehicleTables());
}

void TstVehicle::addCustomer(int nr, const QString& name, int roles)
{
    // execute returns an error object that is true on failure, so the check is negated. A failing
    // QVERIFY leaves only this helper; the case is marked as failed, but the caller runs on.
    QVERIFY(!m_master->execute(QStringLiteral("insert into KUN (Nr, Name1, vart, gesperrt) values (?, ?, ?, 0)"),
                               {nr, name, roles}));
}

// Stores the owner name as "Halter" plus the owner number, which differs from the name in KUN. A
// look-up that returns "Halter 100101" has therefore read the name from the vehicle row and not
// from the customer.
void TstVehicle::addVehicle(int nr, int owner, const QString& plate, int tare, const QString& card, int inactive)
{
    QVERIFY(!m_master->execute(
        QStringLiteral("insert into FZG (Nr, SRC_Nr, Name, Kennzeichen, Leergewicht, CardID, Inaktiv, Version) "
                       "values (?, ?, ?, ?, ?, ?, ?, 1)"),
        {nr, owner, QStringLiteral("Halter %1").arg(owner), plate, tare, card, inactive}));
}

int TstVehicle::vehicleCount()
{
    auto rs = m_master->openRecordset(QStringLiteral("select count(*) as n from FZG"), db::RecordsetType::Snapshot);
    return rs ? int(rs->number(QStringLiteral("n"))) : -1;
}

// An empty plate or card skips that look-up for the row. An empty expected text in a look-up that
// does run means that nothing may be found.
void TstVehicle::lookups_data()
{
    QTest::addColumn<QString>("plate");
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("byPlate");
    QTest::addColumn<QString>("byCard");

    QTest::newRow("vehicle") << "BN-AB 1234" << "12;3456" << "100101;Halter 100101;BN-AB 1234;14320"
                             << "100101;Halter 100101;BN-AB 1234;14320";
    // The search ignores case, but the key comes back with the plate as stored, BN-AB 1234.
    QTest::newRow("plate in other case") << "bn-ab 1234" << "" << "100101;Halter 100101;BN-AB 1234;14320" << "";
    // lookups() stores SU-X 77 with the inactive mark set, and both look-ups must still return it.
    QTest::newRow("inactive vehicle still found") << "SU-X 77" << "12;77" << "100102;Halter 100102;SU-X 77;9000"
                                                  << "100102;Halter 100102;SU-X 77;9000";
    // Card 12;500 is on vehicle 3 in FZG and on record 200001 in WKA. The expected owner 100103
    // comes from FZG, so that table takes precedence.
    QTest::newRow("card on both: vehicle wins") << "" << "12;500" << "" << "100103;Halter 100103;K-Z 5;11000";
    // Card 12;600 is in WKA alone, so the key is built from that row's AdrNr, Name, Kennzeichen
    // and Leergewicht.
    QTest::newRow("weighing card only") << "" << "12;600" << "" << "100104;Karte;BN-W 6;8000";
    QTest::newRow("unknown") << "BN-XX 1" << "1;1" << "" << "";
    // An apostrophe ends a text literal in SQL, so this row fails if the plate is put into the
    // statement without care.
    QTest::newRow("plate with apostrophe") << "K-O'B 1" << "" << "100101;Halter 100101;K-O'B 1;5000" << "";
}

// Inserts the same vehicles for each data row, with fixed numbers, which works because init()
// clears the tables in between.
void TstVehicle::lookups()
{
    QFETCH(QString, plate);
    QFETCH(QString, card);
    QFETCH(QString, byPlate);
    QFETCH(QString, byCard);
    addVehicle(1, 100101, QStringLiteral("BN-AB 1234"), 14320, QStringLiteral("12;3456"));
    addVehicle(2, 100102, QStringLiteral("SU-X 77"), 9000, QStringLiteral("12;77"), 1);
    addVehicle(3, 100103, QStringLiteral("K-Z 5"), 11000, QStringLiteral("12;500"));
    // This vehicle has no card; the last check of this case depends on it.
    addVehicle(4, 100101, QStringLiteral("K-O'B 1"), 5000, QString());
    // The first WKA row repeats the card of vehicle 3 with another owner and plate, so the wrong
    // table winning would show at once.
    QVERIFY(!m_master->execute(
        QStringLiteral("insert into WKA (Nr, AdrNr, Name, Kennzeichen, Leergewicht, CardID) values "
                       "(200001, 100199, 'Doppelt', 'BN-W 5', 7000, '12;500'), "
                       "(200002, 100104, 'Karte', 'BN-W 6', 8000, '12;600')")));

    db::Error err;
    if (!plate.isEmpty())
        QCOMPARE(vehicleByPlate(*m_master, plate, &err), byPlate);
    if (!card.isEmpty())
        QCOMPARE(vehicleByCard(*m_master, card, &err), byCard);
    // Finding nothing is a normal answer and must not be reported as an error.
    QVERIFY2(!err, qPrintable(err.description));
    // An empty card number must give no vehicle, even though K-O'B 1 is stored without a card.
    QCOMPARE(vehicleByCard(*m_master, QString()), QString());
}

void TstVehicle::keyRoundTrip()
{
    // The selection dialog's answer ends with ";"; the window's key must read the same.
    const VehicleKey key = VehicleKey::parse(QStringLiteral("100101;Müller Bau;BN-AB 1234;14320;"));
    QCOMPARE(key.owner, 100101);
    QCOMPARE(key.ownerName, QStringLiteral("Müller Bau"));
    QCOMPARE(key.plate, QStringLiteral("BN-AB 1234"));
    QCOMPARE(key.tare, 14320);
    // Writing the key drops the closing ";" that parsing accepts, so both spellings end in the
    // same text.
    QCOMPARE(key.toString(), QStringLiteral("100101;Müller Bau;BN-AB 1234;14320"));
    // An empty text parses to owner 0, the same value that stands for a vehicle without an owner
    // in the display rows.
    const VehicleKey empty = VehicleKey::parse(QString());
    QCOMPARE(empty.owner, 0);
    QCOMPARE(empty.plate, QString());
}

// Each row sets the key, the state of the weighing, the company bits and the owner's roles, and
// names the flags expected. The roles are passed in directly, so these rows do not depend on what
// KUN holds.
void TstVehicle::showVehicle_data()
{
    QTest::addColumn<QString>("key");
    // True stands for a weighing that is already saved, false for a new one; the two follow
    // different rules below.
    QTest::addColumn<bool>("hasNumber");
    QTest::addColumn<int>("w1");
    QTest::addColumn<int>("w2");
    // Matters for a new weighing without an owner, where it decides between opening the vehicle
    // editor and doing nothing.
    QTest::addColumn<bool>("fromWeighing");
    QTest::addColumn<quint32>("bits");
    QTest::addColumn<int>("roles");
    QTest::addColumn<quint32>("expected");

    const QString k = QStringLiteral("100101;Müller;BN-AB 1234;14320");
    // Both tare buttons are expected while both weights are 0; a weight that is set takes its
    // button away.
    const quint32 buttons = TareButton1 | TareButton2;
    const quint32 all = TareAsFirst | TareAsSecond | SaveAtOnce;

    // A saved weighing only gets the vehicle (and its owner as customer or haulier).
    QTest::newRow("saved, customer") << k << true << 0 << 0 << true << 0u << 1 << (Fill | Plate | Customer | buttons);
    QTest::newRow("saved, 8192 enables save")
        << k << true << 0 << 0 << true << SaveAtOnce << 1 << (Fill | Plate | Customer | Save | buttons);
    // All three bits are set, yet just Save is added: a saved weighing takes no tare by itself.
    QTest::newRow("saved, 512 and 1024 take no tare")
        << k << true << 0 << 0 << true << all << 1 << (Fill | Plate | Customer | Save | buttons);
    QTest::newRow("saved, haulier") << k << true << 0 << 0 << true << 0u << 2 << (Fill | Plate | Haulier | buttons);
    // Roles 3 contain customer and haulier, and one group is filled: the customer's.
    QTest::newRow("saved, customer and haulier: customer")
        << k << true << 0 << 0 << true << 0u << 3 << (Fill | Plate | Customer | buttons);
    QTest::newRow("saved, client: no group") << k << true << 0 << 0 << true << 0u << 4 << (Fill | Plate | buttons);
    // The first weight of 30000 disables the first tare button, leaving 2 + 4 + 8 + 1024 = 1038.
    QTest::newRow("saved, first weighing taken")
        << k << true << 30000 << 0 << true << 0u << 1 << (Fill | Plate | Customer | TareButton2);
    // On a saved weighing, owner 100001 fills no customer group although its role is 1. The
    // matching row for a new weighing does expect the group.
    QTest::newRow("saved, cash customer: no group")
        << "100001;Barverkauf;BN-C 1;9000" << true << 0 << 0 << true << 0u << 1 << (Fill | Plate | buttons);
    // Without a plate in the key the Plate flag stays clear, and showVehicle then skips comparing
    // plate and tare.
    QTest::newRow("saved, empty plate") << "100101;Müller;;0" << true << 0 << 0 << true << 0u << 1
                                        << (Fill | Customer | buttons);
    QTest::newRow("saved, owner 0 still filled") << "0;;BN-AB 1;9000" << true << 0 << 0 << true << 0u << 0
                                                 << (Fill | Plate | buttons);

    // New weighing without an owner: the vehicle editor, only from the weighing window.
    QTest::newRow("new, owner 0, from weighing") << "0;;BN-AB 1;9000" << false << 0 << 0 << true << all << 0
                                                 << Editor;
    // Nothing at all is expected, even with every company bit set, since there is neither an owner
    // nor the weighing window to open the editor from.
    QTest::newRow("new, owner 0, elsewhere") << "0;;BN-AB 1;9000" << false << 0 << 0 << false << all << 0 << 0u;

    // New weighing: one group by the exact role, then the vehicle.
    QTest::newRow("new, customer") << k << false << 0 << 0 << true << 0u << 1 << (Fill | Plate | Customer | buttons);
    QTest::newRow("new, haulier") << k << false << 0 << 0 << true << 0u << 2 << (Fill | Plate | Haulier | buttons);
    QTest::newRow("new, client") << k << false << 0 << 0 << true << 0u << 4 << (Fill | Plate | Client | buttons);
    // Roles 6 are 2 + 4 and match no single role exactly, so the group comes from the vehicle
    // step, which picks the haulier.
    QTest::newRow("new, roles 6: haulier by the vehicle")
        << k << false << 0 << 0 << true << 0u << 6 << (Fill | Plate | Haulier | buttons);
    // Roles 5 are 1 + 4; by the same path the customer is chosen and the client is left out.
    QTest::newRow("new, roles 5: customer by the vehicle")
        << k << false << 0 << 0 << true << 0u << 5 << (Fill | Plate | Customer | buttons);
    QTest::newRow("new, owner not in KUN") << k << false << 0 << 0 << true << 0u << 0 << (Fill | Plate | buttons);
    QTest::newRow("new, cash customer: customer group by its role")
        << "100001;Barverkauf;BN-C 1;9000" << false << 0 << 0 << true << 0u << 1
        << (Fill | Plate | Customer | buttons);
    QTest::newRow("new, 8192") << k << false << 0 << 0 << true << SaveAtOnce << 1
                               << (Fill | Plate | Customer | Save | buttons);
    QTest::newRow("new, 512: tare as first") << k << false << 0 << 0 << true << TareAsFirst << 1
                                             << (Fill | Plate | Customer | Tare1 | buttons);
    QTest::newRow("new, 1024: tare as second") << k << false << 0 << 0 << true << TareAsSecond << 1
                                               << (Fill | Plate | Customer | Tare2 | buttons);
    QTest::newRow("new, 512 1024 8192") << k << false << 0 << 0 << true << all << 1
                                        << (Fill | Plate | Customer | Save | Tare1 | Tare2 | buttons);
    // All bits are set, but a tare of 0 is no weight to take, so Tare1 and Tare2 stay clear while
    // Save is still enabled.
    QTest::newRow("new, 512 with tare 0") << "100101;Müller;BN-AB 1234;0" << false << 0 << 0 << true << all << 1
                                          << (Fill | Plate | Customer | Save | buttons);
    // The tare of 14320 is there, but without a plate it is not taken over.
    QTest::newRow("new, 512 without plate") << "100101;Müller;;14320" << false << 0 << 0 << true << all << 1
                                            << (Fill | Customer | Save | buttons);
}

void TstVehicle::showVehicle()
{
    QFETCH(QString, key);
    QFETCH(bool, hasNumber);
    QFETCH(int, w1);
    QFETCH(int, w2);
    QFETCH(bool, fromWeighing);
    QFETCH(quint32, bits);
    QFETCH(int, roles);
    QFETCH(quint32, expected);

    VehicleShowContext context;
    context.hasNumber = hasNumber;
    context.weight1 = w1;
    context.weight2 = w2;
    context.selectionFromWeighing = fromWeighing;
    context.companySettings = bits;
    // This overload gets the roles as an argument; the one tested in
    // showVehicleReadsTheOwnersRoles looks them up.
    const VehicleDisplay d = planShowVehicle(key, context, roles);
    QCOMPARE(flagsOf(d), expected);
    const VehicleKey parsed = VehicleKey::parse(key);
    // The owner is compared in every row, also where only the editor opens or nothing happens.
    QCOMPARE(d.owner, parsed.owner);
    if (d.setPlate) {
        QCOMPARE(d.plate, parsed.plate);
        QCOMPARE(d.tare, parsed.tare);
    }
}

// Uses the overload that reads the roles from KUN by the owner number in the key. The context
// keeps its defaults apart from one company bit, and the expected Client group and Tare1 are those
// of a new weighing.
void TstVehicle::showVehicleReadsTheOwnersRoles()
{
    VehicleShowContext context;
    context.companySettings = TareAsFirst;
    const VehicleDisplay haulier = planShowVehicle(*m_master, QStringLiteral("100102;W;SU-X 1;9000"), context);
    QCOMPARE(flagsOf(haulier), Fill | Plate | Haulier | Tare1 | TareButton1 | TareButton2);
    const VehicleDisplay client = planShowVehicle(*m_master, QStringLiteral("100103;S;SU-X 1;9000"), context);
    QCOMPARE(flagsOf(client), Fill | Plate | Client | Tare1 | TareButton1 | TareButton2);
    // Owner 100104 has roles 3 in KUN, which again leads to the customer group.
    const VehicleDisplay both = planShowVehicle(*m_master, QStringLiteral("100104;S;SU-X 1;9000"), context);
    QCOMPARE(flagsOf(both), Fill | Plate | Customer | Tare1 | TareButton1 | TareButton2);
}

void TstVehicle::offerUnknownVehicle_data()
{
    QTest::addColumn<quint32>("bits");
    QTest::addColumn<QString>("plate");
    QTest::addColumn<bool>("offer");
    QTest::newRow("known plate") << CompanyBit::OfferUnknownVehicle << "BN-AB 1234" << false;
    // The comparison with stored plates ignores case, as in the look-up by plate; otherwise a
    // known vehicle would be offered again.
    QTest::newRow("known plate, other case") << CompanyBit::OfferUnknownVehicle << "bn-ab 1234" << false;
    QTest::newRow("unknown plate") << CompanyBit::OfferUnknownVehicle << "BN-NEU 1" << true;
    QTest::newRow("unknown plate, bit 2048 clear") << 0u << "BN-NEU 1" << false;
    // With an empty plate there is nothing to store, so no offer is made even with the bit set.
    QTest::newRow("no plate") << CompanyBit::OfferUnknownVehicle << "" << false;
}

void TstVehicle::offerUnknownVehicle()
{
    QFETCH(quint32, bits);
    QFETCH(QString, plate);
    QFETCH(bool, offer);
    addVehicle(1, 100101, QStringLiteral("BN-AB 1234"), 14320, QString());
    // The namespace is needed: inside the class the plain name finds the test slot and not the
    // function under test.
    QCOMPARE(pondra::offerUnknownVehicle(*m_master, bits, plate), offer);
}

void TstVehicle::saveUnknownVehicle_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<int>("customer");
    QTest::addColumn<int>("haulier");
    QTest::addColumn<int>("client");
    QTest::addColumn<int>("owner"); // 0: the panel stays, nothing stored
    QTest::addColumn<QString>("name");

    // The owner choices travel through the table as int and are cast back in saveUnknownVehicle.
    const int c = int(UnknownVehicleOwner::Customer);
    const int h = int(UnknownVehicleOwner::Haulier);
    const int a = int(UnknownVehicleOwner::Client);
    const int none = int(UnknownVehicleOwner::DoNotSave);
    QTest::newRow("unter Kunden") << c << 100101 << 100102 << 100103 << 100101 << "Müller Bau GmbH";
    QTest::newRow("unter Speditionen") << h << 100101 << 100102 << 100103 << 100102 << "Wagner Transporte";
    QTest::newRow("unter Auftraggebern") << a << 100101 << 100102 << 100103 << 100103 << "Stadt Bonn";
    // Haulier is chosen but its number is 0. The customer and client numbers are present and must
    // not be used instead.
    QTest::newRow("unter Speditionen, no haulier") << h << 100101 << 0 << 100103 << 0 << "";
    QTest::newRow("nicht speichern") << none << 100101 << 100102 << 100103 << 0 << "";
    // The expected name is the first 50 characters of the KUN name, ending inside the word
    // "Niederlassung".
    QTest::newRow("long name cut to 50") << c << 100104 << 0 << 0 << 100104
                                         << "Schmitz Erdbau und Transporte GmbH & Co. KG, Niede";
    // An owner number that KUN does not know is still stored, with an empty name.
    QTest::newRow("owner missing in KUN") << c << 100999 << 0 << 0 << 100999 << "";
}

void TstVehicle::saveUnknownVehicle()
{
    QFETCH(int, option);
    QFETCH(int, customer);
    QFETCH(int, haulier);
    QFETCH(int, client);
    QFETCH(int, owner);
    QFETCH(QString, name);

    // The blanks around the plate are deliberate: the stored plate is expected without them.
    const PrintedWeighing printed{QStringLiteral(" BN-NEU 42 "), customer, haulier, client};
    // A fixed time is passed in, so that ChangeDate can be compared whatever day the test runs.
    const QDateTime when(QDate(2024, 3, 5), QTime(10, 15, 30));
    // Starts at a value that no vehicle gets, so the 1 checked below must have been written by the
    // call.
    qint32 number = -1;
    db::Error err;
    const UnknownVehicleResult result = pondra::saveUnknownVehicle(
        *m_master, printed, UnknownVehicleOwner(option), QStringLiteral("MEIER"), &number, &err, when);
    QVERIFY2(!err, qPrintable(err.description));
    if (owner == 0) {
        QCOMPARE(result, UnknownVehicleResult::KeepPanel);
        QCOMPARE(vehicleCount(), 0);
        // No row was stored, so the column checks below do not apply.
        return;
    }
    QCOMPARE(result, UnknownVehicleResult::Saved);
    QCOMPARE(number, 1); // the first vehicle of an empty table
    auto rs = m_master->openRecordset(QStringLiteral("select * from FZG"), db::RecordsetType::Snapshot);
    QVERIFY(rs && rs->recordCount() == 1);
    QCOMPARE(rs->number("Nr"), 1);
    QCOMPARE(rs->number("SRC_Nr"), owner);
    QCOMPARE(rs->text("Name"), name);
    QCOMPARE(rs->text("Kennzeichen"), QStringLiteral("BN-NEU 42"));
    // The printed weighing hands over a plate and three address numbers but no tare, hence 0.
    QCOMPARE(rs->number("Leergewicht"), 0);
    QCOMPARE(rs->text("CardID"), QString());
    QCOMPARE(rs->number("Inaktiv"), 0);
    QCOMPARE(rs->number("Version"), 1);
    QCOMPARE(rs->value("ChangeDate").toDate(), when.date());
    QCOMPARE(rs->text("ChangeUser"), QStringLiteral("MEIER"));
    // Now known: the question is not asked again.
    QVERIFY(!pondra::offerUnknownVehicle(*m_master, CompanyBit::OfferUnknownVehicle, QStringLiteral("BN-NEU 42")));
}

// A new number is the largest one plus 1. Gaps are not filled and the order of insertion does not
// count.
void TstVehicle::savedNumbersFollowTheLargest()
{
    // Number 7 goes in before 3, so taking the last inserted row would give 4 instead of the
    // expected 8.
    addVehicle(7, 100101, QStringLiteral("BN-A 1"), 9000, QString());
    addVehicle(3, 100101, QStringLiteral("BN-A 2"), 9000, QString());
    const PrintedWeighing printed{QStringLiteral("BN-NEU 1"), 100101, 0, 0};
    qint32 number = 0;
    QCOMPARE(pondra::saveUnknownVehicle(*m_master, printed, UnknownVehicleOwner::Customer, {}, &number),
             UnknownVehicleResult::Saved);
    QCOMPARE(number, 8);
    QCOMPARE(pondra::saveUnknownVehicle(*m_master, {QStringLiteral("BN-NEU 2"), 100101, 0, 0},
                                        UnknownVehicleOwner::Customer, {}, &number),
             UnknownVehicleResult::Saved);
    QCOMPARE(number, 9);
    // Two vehicles added by hand and two saved ones; neither save replaced an existing row.
    QCOMPARE(vehicleCount(), 4);
}

// Generates main() with the application object and the run over all slots. The .moc include below
// it is needed because a Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TstVehicle)
#include "tst_vehicle.moc"
