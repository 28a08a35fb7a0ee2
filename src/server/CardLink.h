#pragma once

#include <QObject>
#include <QString>

namespace pondra {

// The terminal server's view of its card-reader link: numbered reader slots
// on TCP, implemented by the reader link. The server calls these from its
// timers; the link reports through the signals, which the server connects
// directly (so a telegram is handled before the link acknowledges it).
class CardLink : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // At start (300 ms): slot 1 "Reader 1" with the Server/IP and Port settings.
    virtual void loadTerminal(int slot, const QString& name, const QString& address, int port, bool active) = 0;
    // Every processing pass: takes at most one telegram of each slot whose
    // buffer is not empty (emits telegramReceived for those to look up).
    virtual void takeTelegrams() = 0;
    // Every supervision tick (9 s). With stopRequested no new connection
    // attempts and no status requests are made.
    virtual void supervise(bool stopRequested) = 0;
    // Confirmation to slot 1 after a self-weighing has been booked.
    virtual void showConfirm() = 0;
    // At shutdown: every slot from the highest down; errors ignored.
    virtual void closeAll() = 0;
    // Whether the slot is connected (feeds the status icon).
    virtual bool isConnected(int slot) const = 0;

signals:
    // A telegram to hand to the card acceptance (SaveID), as received up to
    // and including its CR. The server derives the card id from it.
    void telegramReceived(int slot, const QString& telegram);
    // A slot changed its connection state: the status icon is recomputed.
    void statusChanged();
    // A line for the message window / log, and one for the trace file.
    void message(const QString& text);
    void trace(const QString& text);
};

} // namespace pondra
