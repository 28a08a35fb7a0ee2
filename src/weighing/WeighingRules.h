#pragma once

#include <QChar>
#include <QString>

namespace pondra {

// Pure rules of the weighing record, shared by the window, the print side
// and the tests.

// Weighings start here when WIE is empty.
constexpr qint32 FirstWeighingNumber = 8000001;
// The customer a cleared form starts with (cash sale).
constexpr qint32 DefaultCustomerNumber = 100001;
// Text numbers of the material movement.
constexpr int TextMovementIn = 1777;  // "Eingang"
constexpr int TextMovementOut = 1778; // "Ausgang"

// Net weight and movement of two weighings. Only when both are above 0 is
// there a net weight; the movement is "in" when the second is the smaller.
struct NetWeight
{
    bool complete = false; // both weighings above 0
    double net = 0;
    int movementText = 0; // TextMovementIn / TextMovementOut, 0 for none
};
NetWeight netWeight(double first, double second);

// A hand-entered weight rounded to the weighing step: a remainder of more than
// half a step rounds up, exactly half rounds down. A step of 0 or less keeps
// the value.
double roundToWeighingStep(double value, int step);

// Whose address a number is, by comparing its decimal text as text:
// "100000".."199999" customer, else "700000".."799999" site.
enum class AddressKind { None, Customer, Site };
AddressKind addressKindOf(qint64 number);

// The address block of a haulier, client or site: lines joined by CR LF; for a
// foreign country with a name the town is upper case and the country follows.
struct AddressLines
{
    QString name1, name2, street, postcode, town, country;
};
QString addressText(const AddressLines& a, const QString& countryName);

// Input filter of a text field by its type code: the character to insert, or a
// null QChar when the key is refused. Backspace (8) passes where digits pass.
QChar filterInputChar(const QString& typeCode, QChar c);

// Print requests handed to the print engine: "WS;<nr>;1;<pass>", preview
// without a pass ("WS;<nr>;1", read as the complete slip).
enum class PrintCommand { PrintButton, MenuFirst, MenuSecond, MenuComplete, Preview };
int printPass(PrintCommand command, bool variant1, double secondWeighing);
QString printRequest(qint32 number, PrintCommand command, bool variant1, double secondWeighing);

// Value text of a number as the window shows it ("12340", never "1.234e+04").
QString weightText(double value);

} // namespace pondra
