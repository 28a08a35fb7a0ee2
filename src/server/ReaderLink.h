#pragma once

#include "CardLink.h"

#include <QByteArray>
#include <QPoint>
#include <QString>

#include <map>

class QTcpSocket;
class QTimer;

namespace pondra {

// Tile states of a reader slot.
namespace ReaderStatus {
constexpr int Disconnected = 0; // white
constexpr int Connected = 1;    // green, bold
constexpr int Connecting = 2;   // yellow
} // namespace ReaderStatus

// Status-request states (STERM).
namespace StatusRequest {
constexpr int None = 0;        // no request outstanding
constexpr int Sent = 1;        // sent at the last supervision tick
constexpr int Outstanding = 2; // unanswered for one whole tick
constexpr int Dropped = 4;     // the connection was dropped for want of an answer
} // namespace StatusRequest

// The card readers on TCP: the server connects to each reader as a client,
// asks for its status every supervision tick, takes the telegrams it sends,
// acknowledges them with CR and confirms a booked self-weighing with
// STX "SD " CR. Slots are numbered from 1; the window's tiles follow the
// tileChanged() signal. Bytes go over the line as Latin-1.
class ReaderLink : public CardLink
{
    Q_OBJECT
public:
    // Error code of a connect attempt that timed out.
    static constexpr int ConnectTimedOut = 10060;
    // How long a connect attempt may take before it counts as timed out.
    static constexpr int ConnectTimeoutMs = 21000;

    // timerScale shortens the connect time-out (tests only).
    explicit ReaderLink(double timerScale = 1.0, QObject* parent = nullptr);
    ~ReaderLink() override;

    // --- CardLink ---
    void loadTerminal(int slot, const QString& name, const QString& address, int port, bool active) override;
    void takeTelegrams() override;
    void supervise(bool stopRequested) override;
    void showConfirm() override;
    void closeAll() override;
    bool isConnected(int slot) const override;

    // --- Slot operations ---
    void OpenConnection(int slot);
    void ReConnect(int slot);
    void ClosePort(int slot);
    void FlagTerminal(int slot, int status);
    // Takes one telegram from the slot's buffer; false when there is no CR yet.
    bool Splitdata(int slot);
    // A click on the slot's tile: only a green tile asks the reader for its status.
    void clickTile(int slot);

    // --- State, for the window and for tests ---
    int loadedCount() const { return m_loaded; }
    bool isActive(int slot) const;
    int statusRequest(int slot) const;
    int tileStatus(int slot) const;
    QString caption(int slot) const;
    QByteArray receiveBuffer(int slot) const;
    bool hasSocket(int slot) const;
    int connectTimeoutMs() const;

    // Where a slot's tile stands (left, top) in twips; tiles are 1000 twips wide.
    static QPoint tilePosition(int slot);
    static constexpr int TileWidth = 1000;

signals:
    // A tile is created (caption empty, white) or changes state.
    void tileChanged(int slot, int status, const QString& caption);

private:
    struct Slot
    {
        QString name;
        QString address;
        quint16 port = 0;
        QTcpSocket* socket = nullptr;
        QTimer* connectTimer = nullptr;
        QByteArray buffer;
        bool aterm = false;
        bool cterm = false;
        int sterm = StatusRequest::None;
        int status = ReaderStatus::Disconnected;
        QString caption;
    };

    Slot* slotAt(int slot);
    const Slot* slotAt(int slot) const;
    void createSocket(int slot);
    void connectSocket(int slot);
    void onConnect(int slot, int errorCode);
    bool send(int slot, const QByteArray& bytes);
    void emitTrace(const QString& text) { emit trace(text); }

    std::map<int, Slot> m_slots;
    int m_loaded = 0;
    double m_timerScale = 1.0;
};

} // namespace pondra
