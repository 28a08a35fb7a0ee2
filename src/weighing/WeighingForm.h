#pragma once

#include "DatabaseFiles.h"
#include "WeighingRecord.h"
#include "WeighingStore.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

namespace pondra {

// What the weighing form needs from its surroundings; the window fills it
// from the session, tests from a temporary installation.
struct WeighingContext
{
    db::Database* documents = nullptr;
    db::Database* masterData = nullptr;
    CompanySettings company;
    bool weighingRight = true; // right 128
    int wTerminal = 0;
    QString dateFormat; // workstation short date format
    // The clock used for dates and times the form writes; tests set it.
    std::function<QDateTime()> clock;
};

// Why a save was started; automatic saves (a vehicle's tare taken at once, a
// self-weighing taken over) stop before the window is cleared.
enum class SaveOrigin { Window, Automatic };

struct SaveOutcome
{
    enum Result { Saved, NoRight, TakenOver, Failed } result = Failed;
    db::Error error;
    bool wasNew = false;
    qint32 number = 0;
    bool disableWeighButton = false; // both weighings set
    bool clearSelection = false;     // new record without variant 1: shared selection emptied
    bool startClearTimer = false;
    bool clearForm = false;  // new record: form cleared, list reloaded
    bool reloadList = false; // existing record: list reloaded
    bool ok() const { return result == Saved; }
};

// The weighing record workflow behind the weighing window: the values of the
// form, which commands are enabled, and every rule of clearing, numbering,
// saving, loading, hand entry, stored tare, cancellation and the look-ups.
// The window shows what this holds and forwards its commands here.
class WeighingForm
{
public:
    explicit WeighingForm(const WeighingContext& context);

    const WeighingRecord& record() const { return m_record; }
    // Values typed into the window; marks the form changed.
    void setFieldValues(const WeighingRecord& values);
    WeighingStore& store() { return m_store; }
    const WeighingContext& context() const { return m_context; }

    // Empty form for a new weighing, customer 100001 loaded.
    void clear();
    // Loads a weighing; false when there is none with that number.
    bool LoadWiegung(qint32 number);
    // Saves the form (see SaveOutcome). noClearing keeps a new record on screen.
    SaveOutcome SaveWiegung(bool noClearing, SaveOrigin origin = SaveOrigin::Window);

    // Enabled states of the window's commands.
    bool saveEnabled() const { return m_saveEnabled && !m_record.takenOver(); }
    bool printEnabled() const { return m_printEnabled; }
    bool handEnabled(int pass) const { return m_handEnabled[pass]; }
    bool tareEnabled(int pass) const { return m_tareEnabled[pass]; }
    bool weighBlocked() const { return m_record.weight(0) != 0 && m_record.weight(1) != 0; }
    bool changed() const { return m_changed; }
    void setChanged(bool changed = true) { m_changed = changed; }

    // Locked fields (shown with the locked colour).
    bool plateLocked() const { return m_plateLocked; }
    bool materialLocked() const { return m_materialLocked; }
    // The material number: locked by a look-up, open again on a loaded weighing.
    bool materialNumberLocked() const { return m_materialNumberLocked; }
    bool haulierLocked() const { return m_haulierLocked; }
    bool clientLocked() const { return m_clientLocked; }
    bool siteLocked() const { return m_siteLocked; }

    // A weighing changed: net weight, movement and the enabled commands follow.
    void setWeighing(int pass, const WeighingPass& value);

    // Hand entry: the typed value rounded to the weighing step (text).
    QString roundedHandValue(const QString& text) const;
    // "Speichern" of the hand-entry panel for pass 0 or 1; the value becomes the
    // weighing with mark "H"; then the record is saved.
    SaveOutcome takeHandEntry(int pass, const QString& text);
    // A vehicle's tare taken at once as weighing (company bits 512 / 1024):
    // mark "H", alibi 0, saved without clearing and without the window's
    // follow-up (an automatic save).
    SaveOutcome takeTareByHand(int pass);
    // "^ 1.W" / "^ 2.W": the vehicle's tare as weighing, mark "S"; saved (the
    // first without clearing, the second with).
    SaveOutcome takeStoredTare(int pass);
    // Storage answer of the terminal: fills the first free weighing (mark
    // "G", or "W" for a terminal without alibi memory) and saves. Returns -1
    // (and saves nothing) when both are set or the weight is not above 0;
    // else the pass filled.
    int takeStorageAnswer(double weight, qint32 alibi, const QString& date, const QString& time,
                          SaveOutcome* outcome, const QString& source = QStringLiteral("G"));

    // Save, print and preview enabled (company bit 8192 after a vehicle or load).
    void enableSaveCommand() { m_saveEnabled = m_printEnabled = true; }
    // "Storniert" ticked or cleared.
    void setCancelled(bool cancelled);

    // Look-ups by number (Enter in a number field). false: not found, nothing changed.
    bool lookupCustomer(qint32 number);
    bool lookupMaterial(qint32 number);
    // anyRole: a customer just made for this group, whatever its role.
    bool lookupHaulier(qint32 number, bool anyRole = false);
    bool lookupClient(qint32 number, bool anyRole = false);
    bool lookupSite(qint32 number);
    bool lookupWasteKey(const QString& key);
    // Vehicle shown on the form: plate (locked) and tare; tare buttons follow.
    void fillVehicle(const QString& plate, const QString& tare);

    // A new record about to take its first weighing while its plate waits in
    // the yard list: that open weighing's number (0 when none, or not new).
    qint32 openWeighingOfSamePlate() const;
    // The weighing a hand entry or stored tare goes to: the one asked for
    // when it is free, else the other free one (-1 when both are set; after
    // an open weighing was loaded in place of a new record).
    int firstFreePass(int asked) const;

    // Ask before leaving a changed record that has a number.
    bool needsSaveQuestion() const { return m_changed && !m_record.isNew(); }

    // Printing: false (text 1918 shown by the caller) for an unsaved record;
    // else the record is saved without clearing and *request holds the request.
    bool preparePrint(PrintCommand command, QString* request, SaveOutcome* outcome);

private:
    QDateTime now() const;
    void updateNet();
    WeighingPass nowPass(double weight, const QString& source) const;
    void applyCustomer(const FoundAddress& a);

    WeighingContext m_context;
    WeighingStore m_store;
    WeighingRecord m_record;
    bool m_changed = false;
    bool m_saveEnabled = false;
    bool m_printEnabled = false;
    bool m_handEnabled[2] = {true, true};
    bool m_tareEnabled[2] = {false, false};
    bool m_plateLocked = false;
    bool m_materialLocked = false;
    bool m_materialNumberLocked = false;
    bool m_haulierLocked = false;
    bool m_clientLocked = false;
    bool m_siteLocked = false;
};

} // namespace pondra
