/*
 * Keeps one weighing record together with the lock and enable flags that belong to it, and changes
 * both in step. Weights enter through setWeighing, which has updateNet derive net weight and
 * movement; the take methods build a pass, set it and then store the record through SaveWiegung.
 * Look-ups ask m_store and copy into the record only on a hit. clear gives the starting state on
 * which LoadWiegung builds. Passes are indexed 0 and 1 throughout, and a weight of 0 means the
 * pass is still free.
 */
#include "WeighingForm.h"

#include "TextRules.h"
#include "Texts.h"

namespace pondra {

WeighingForm::WeighingForm(const WeighingContext& context)
    : m_context(context), m_store(context.documents, context.masterData, context.dateFormat)
{
}

QDateTime WeighingForm::now() const
{
    return m_context.clock ? m_context.clock() : QDateTime::currentDateTime();
}

void WeighingForm::setFieldValues(const WeighingRecord& values)
{
    // Compared before the assignment, since afterwards both sides would be equal. If neither
    // weight text changed, the net weight and movement in values are kept as given.
    const bool weighingsChanged =
        values.pass[0].weight != m_record.pass[0].weight || values.pass[1].weight != m_record.pass[1].weight;
    m_record = values;
    m_changed = true;
    if (weighingsChanged)
        updateNet();
}

void WeighingForm::clear()
{
    m_record = WeighingRecord();
    // Set before the look-up, so the default number stands even when its address is not found.
    m_record.customerNumber = QString::number(DefaultCustomerNumber);
    if (auto a = m_store.customer(DefaultCustomerNumber))
        applyCustomer(*a);
    m_plateLocked = m_materialLocked = m_haulierLocked = m_clientLocked = m_siteLocked = false;
    m_materialNumberLocked = false;
    m_saveEnabled = m_printEnabled = false;
    m_handEnabled[0] = m_handEnabled[1] = true;
    // Tare buttons stay off until fillVehicle or LoadWiegung opens them.
    m_tareEnabled[0] = m_tareEnabled[1] = false;
    m_changed = false;
}

bool WeighingForm::LoadWiegung(qint32 number)
{
    // Clearing comes first, so a failed or empty load leaves a blank form with the default
    // customer, not the previous weighing.
    clear();
    WeighingRecord r;
    bool found = false;
    if (m_store.load(number, &r, &found) || !found)
        return false;
    m_record = r;
    // Only the material's texts stay as they were weighed; a mistyped plate or
    // party of an open weighing can still be corrected.
    m_materialLocked = true;
    updateNet();
    for (int i = 0; i < 2; ++i) {
        // Hand entry stays open only for a pass without a source mark, the tare only for one
        // without a positive weight.
        m_handEnabled[i] = r.pass[i].source.isEmpty();
        m_tareEnabled[i] = !(r.weight(i) > 0);
    }
    // With this bit saving and printing are possible even without a weight; otherwise updateNet
    // has enabled them only if one is above 0.
    if (m_context.company.has(CompanyBit::SaveAtOnce))
        m_saveEnabled = m_printEnabled = true;
    m_changed = false;
    return true;
}

// The right is checked first, then whether the record was taken over; either refusal returns
// before the record is touched. The outcome only tells the window what to do next, nothing is
// cleared here.
SaveOutcome WeighingForm::SaveWiegung(bool noClearing, SaveOrigin origin)
{
    SaveOutcome out;
    if (!m_context.weighingRight) {
        out.result = SaveOutcome::NoRight;
        return out;
    }
    if (m_record.takenOver()) {
        out.result = SaveOutcome::TakenOver;
        return out;
    }
    // Read before the save, which works on the record itself; its number is taken from there
    // afterwards.
    out.wasNew = m_record.isNew();
    updateNet();
    out.error = m_store.save(&m_record, now());
    if (out.error) {
        out.result = SaveOutcome::Failed;
        return out;
    }
    out.result = SaveOutcome::Saved;
    out.number = m_record.numberValue();
    m_changed = false;
    // Automatic saves skip the instructions for the window, so the caller decides what happens to
    // the form.
    if (origin == SaveOrigin::Automatic)
        return out;
    out.disableWeighButton = weighBlocked();
    // A new weighing can lead to clearing, an existing one only to reloading the list.
    // WeighingVariant1 suppresses the selection reset and the timer but not clearForm.
    if (out.wasNew) {
        if (!m_context.company.has(CompanyBit::WeighingVariant1)) {
            out.clearSelection = true;
            out.startClearTimer = !noClearing;
        }
        out.clearForm = !noClearing;
    } else {
        out.reloadList = true;
    }
    return out;
}

void WeighingForm::updateNet()
{
    const NetWeight n = netWeight(m_record.weight(0), m_record.weight(1));
    if (n.complete) {
        m_record.net = weightText(n.net);
        m_record.movement = tx(n.movementText);
    } else {
        m_record.net = QStringLiteral("0");
        m_record.movement.clear();
    }
    // The buttons are only switched on here; setting a weight back to 0 does not switch them off,
    // clear does.
    if (m_record.weight(0) > 0 || m_record.weight(1) > 0)
        m_saveEnabled = m_printEnabled = true;
}

void WeighingForm::setWeighing(int pass, const WeighingPass& value)
{
    m_record.pass[pass] = value;
    updateNet();
}

// Uses the same rounding as takeHandEntry, so the value shown is the one that would be booked.
QString WeighingForm::roundedHandValue(const QString& text) const
{
    return weightText(roundToWeighingStep(leadingNumber(text), m_context.company.vk3preis));
}

WeighingPass WeighingForm::nowPass(double weight, const QString& source) const
{
    // The clock is read once, so date and time belong together even around midnight.
    const QDateTime t = now();
    WeighingPass p;
    p.weight = weightText(weight);
    p.source = source;
    p.alibi = QStringLiteral("0");
    p.date = m_store.formatDate(t.date());
    p.time = t.time().toString(QStringLiteral("HH:mm:ss"));
    return p;
}

SaveOutcome WeighingForm::takeHandEntry(int pass, const QString& text)
{
    const WeighingPass p =
        nowPass(roundToWeighingStep(leadingNumber(text), m_context.company.vk3preis), QStringLiteral("H"));
    setWeighing(pass, p);
    // Tests the rounded weight: an entry that rounds to 0 keeps hand entry and tare open for
    // another try.
    if (leadingNumber(p.weight) != 0)
        m_tareEnabled[pass] = m_handEnabled[pass] = false;
    return SaveWiegung(false);
}

// Books the record's tare with mark H and saves it as automatic, so the outcome carries no window
// instructions. takeStoredTare uses mark S and an ordinary save.
SaveOutcome WeighingForm::takeTareByHand(int pass)
{
    const WeighingPass p = nowPass(leadingInt32(m_record.tare), QStringLiteral("H"));
    setWeighing(pass, p);
    if (leadingNumber(p.weight) != 0)
        m_tareEnabled[pass] = m_handEnabled[pass] = false;
    return SaveWiegung(true, SaveOrigin::Automatic);
}

SaveOutcome WeighingForm::takeStoredTare(int pass)
{
    const WeighingPass p = nowPass(leadingInt32(m_record.tare), QStringLiteral("S"));
    setWeighing(pass, p);
    // Closed even for a tare of 0, unlike in the other two take methods.
    m_handEnabled[pass] = false;
    if (leadingNumber(p.weight) != 0)
        m_tareEnabled[pass] = false;
    // After the first weighing the second follows, so the form stays.
    return SaveWiegung(pass == 0);
}

// Puts the answer into the first free pass: with weights 12000 and 0 it becomes the second
// weighing and 1 is returned. With both passes taken, or a weight of 0 or less, it returns -1 and
// leaves record and outcome untouched.
int WeighingForm::takeStorageAnswer(double weight, qint32 alibi, const QString& date, const QString& time,
                                    SaveOutcome* outcome, const QString& source)
{
    int target = -1;
    if (m_record.weight(0) == 0)
        target = 0;
    else if (m_record.weight(1) == 0)
        target = 1;
    if (target < 0 || weight <= 0)
        return -1;
    WeighingPass p;
    p.weight = weightText(weight);
    p.alibi = QString::number(alibi);
    p.date = date;
    p.time = time;
    p.source = source;
    setWeighing(target, p);
    m_handEnabled[target] = m_tareEnabled[target] = false;
    const SaveOutcome o = SaveWiegung(false);
    if (outcome)
        *outcome = o;
    // The pass is returned even if the save was refused or failed; only the outcome shows that.
    return target;
}

void WeighingForm::setCancelled(bool cancelled)
{
    m_record.cancelled = cancelled;
    m_changed = true;
    // Withdrawing a cancellation enables saving too, since either change has to be stored.
    m_saveEnabled = true;
}

// Leaves m_changed alone, so clear can fill in the default customer without marking the form as
// edited; lookupCustomer sets it itself.
void WeighingForm::applyCustomer(const FoundAddress& a)
{
    m_record.customerNumber = QString::number(a.number);
    m_record.name1 = a.lines.name1;
    m_record.name2 = a.lines.name2;
    m_record.street = a.lines.street;
    m_record.postcode = a.lines.postcode;
    m_record.town = a.lines.town;
    m_record.country = a.lines.country;
}

// On a miss the previous customer stays in the record.
bool WeighingForm::lookupCustomer(qint32 number)
{
    auto a = m_store.customer(number);
    if (!a)
        return false;
    applyCustomer(*a);
    m_changed = true;
    return true;
}

bool WeighingForm::lookupMaterial(qint32 number)
{
    auto m = m_store.material(number);
    if (!m)
        return false;
    m_record.materialNumber = QString::number(m->number);
    m_record.material = m->name;
    m_record.wasteKey = m->wasteKey;
    m_record.wasteText = m->wasteText;
    // Locks name and number, whereas LoadWiegung locks only the name.
    m_materialLocked = m_materialNumberLocked = true;
    m_changed = true;
    return true;
}

bool WeighingForm::lookupHaulier(qint32 number, bool anyRole)
{
    auto a = m_store.haulier(number, anyRole);
    if (!a)
        return false;
    m_record.haulierNumber = QString::number(a->number);
    m_record.haulierText = a->text;
    m_haulierLocked = m_changed = true;
    return true;
}

bool WeighingForm::lookupClient(qint32 number, bool anyRole)
{
    auto a = m_store.client(number, anyRole);
    if (!a)
        return false;
    m_record.clientNumber = QString::number(a->number);
    m_record.clientText = a->text;
    m_clientLocked = m_changed = true;
    return true;
}

bool WeighingForm::lookupSite(qint32 number)
{
    auto a = m_store.site(number);
    if (!a)
        return false;
    m_record.siteNumber = QString::number(a->number);
    m_record.siteText = a->text;
    m_siteLocked = m_changed = true;
    return true;
}

bool WeighingForm::lookupWasteKey(const QString& key)
{
    auto t = m_store.wasteKeyText(key);
    if (!t)
        return false;
    // No lock is set here, unlike for material, haulier, client and site.
    m_record.wasteKey = key.trimmed();
    m_record.wasteText = *t;
    m_changed = true;
    return true;
}

void WeighingForm::fillVehicle(const QString& plate, const QString& tare)
{
    // A blank plate changes nothing, so the tare passed with it is dropped as well.
    if (plate.trimmed().isEmpty())
        return;
    m_record.plate = plate.trimmed();
    m_record.tare = tare;
    m_plateLocked = true;
    // The tare is offered only for free passes: with weights 12000 and 0, just for the second.
    for (int i = 0; i < 2; ++i)
        m_tareEnabled[i] = m_record.weight(i) == 0;
    m_changed = true;
}

qint32 WeighingForm::openWeighingOfSamePlate() const
{
    // Only a new record without any weight is looked up; in all other cases 0 means there is
    // nothing to continue.
    if (!m_record.isNew() || m_record.weight(0) != 0 || m_record.weight(1) != 0)
        return 0;
    return m_store.openWeighingOfPlate(m_record.plate);
}

int WeighingForm::firstFreePass(int asked) const
{
    if (m_record.weight(asked) == 0)
        return asked;
    // Works only for 0 and 1. Asked for 0 with weights 12000 and 0 it gives 1; with both taken,
    // -1.
    const int other = 1 - asked;
    return m_record.weight(other) == 0 ? other : -1;
}

bool WeighingForm::preparePrint(PrintCommand command, QString* request, SaveOutcome* outcome)
{
    if (m_record.isNew())
        return false;
    const SaveOutcome o = SaveWiegung(true);
    if (outcome)
        *outcome = o;
    // Only a failed save stops the print. Without the weighing right, or for a record already
    // taken over, the request is still built from the numbered record.
    if (o.result == SaveOutcome::Failed)
        return false;
    *request = printRequest(m_record.numberValue(), command,
                            m_context.company.has(CompanyBit::WeighingVariant1), m_record.weight(1));
    return true;
}

} // namespace pondra
