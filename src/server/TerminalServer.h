#pragma once

#include "DatabaseFiles.h"
#include "ServerLog.h"
#include "ServerSettings.h"
#include "ServerData.h"
#include "TerminalProfile.h"
#include "TerminalProtocol.h"

#include <QElapsedTimer>
#include <QLockFile>
#include <QObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace pondra {

class CardLink;
class CommPort;
class ServerCommandReceiver;

// How a server process is set up.
struct ServerOptions
{
    QString programFolder;    // empty: the installation folder
    QString computerName;     // empty: this computer
    bool traceOn = false;     // from the leading number of the command line
    bool echoMessages = false; // headless: message lines also to standard output
    // Name of the command channel; tests use their own.
    QString commandName;
    // Factor on every timer interval (PONDRA_TIMER_SCALE); for tests only.
    double timerScale = 1.0;

    // traceOn from the first argument, timerScale from the environment.
    static ServerOptions fromArguments(const QStringList& arguments);
    // The leading number of a command line above 0 switches the trace on.
    static bool traceFromArgument(const QString& argument);
};

// The terminal server without its window: settings, databases, the timer
// loop, the weighing terminal, the card acceptance, the commands of other
// programs and the stop file. The window (or the headless main) shows
// messageAdded() lines and the status icon and ends the process on finished().
//
// The terminal speaks the profile of [Server] TerminalProfile (overrides in
// [ServerTerminal]), on its serial port or over TCP; without one the
// TerminalType rule of old decides (0 none, 1 and 2 the dialects). The two
// dialects keep their line-by-line code paths. Other families are read frame
// by frame as the bytes arrive: the live weight is published only while it is
// current (a stream silent for 2 s, an unanswered poll, overload, an error or
// a damaged frame is no weight). A weigh request (card or office) books the
// alibi store's record with mark "G", or, without an alibi store, the first
// reading at standstill and in range above 0 kg that arrives within the time
// limit, with mark "W", alibi 0 and the workstation's date and time.
class TerminalServer : public QObject
{
    Q_OBJECT
public:
    enum class StartResult { Started, AlreadyRunning, DatabaseFailed };

    explicit TerminalServer(const ServerOptions& options, QObject* parent = nullptr);
    ~TerminalServer() override;

    // Start-up in its fixed order; on DatabaseFailed *error holds number and
    // text of the engine error. Ends with Timer3 armed.
    StartResult start(QString* error = nullptr);

    // The reader link; the server does not own it. Set before start().
    void setCardLink(CardLink* link);

    // --- Settings and files ---
    ServerSettings& settings() { return m_settings; }
    ServerLog& log() { return m_log; }
    QString programFolder() const { return m_settings.config.programFolder; }
    // "Speichern" of the settings frame: writes IP, Port, Logging and starts
    // the server anew in this process so they apply; both steps are logged.
    // Returns the success of the write (a refused write changes nothing).
    bool saveSettings(const QString& ip, const QString& portText, bool logging);

    // --- Databases ---
    // Opens the system, master-data and documents databases; false with *error.
    bool openDatabases(QString* error);
    db::Database* systemDb();
    db::Database* masterDb();
    db::Database* documentsDb();
    void CloseDatabases();

    // --- Messages ---
    void WriteMSG(const QString& text);
    void TraceLog(const QString& text, bool replace = false);
    // 0..3: +1 reader slot 1 connected, +2 port open and terminal answered.
    int statusIcon() const;
    void ShowStatus();

    // --- Terminal ---
    bool OpenComPort(int port, const QString& setting);
    bool isPortOpen() const;
    CommPort* commPort() const { return m_comm; }
    // What arrived on the line; arms Timer1 (100 ms) once an LF is there.
    void receiveTerminalText(const QString& text);
    QString receiveBuffer() const { return m_rxBuffer; }
    // Interprets one terminal line by the dialect of the settings.
    void processTerminalLine(const QString& line);
    // The profile in force ([Server] TerminalProfile with [ServerTerminal]);
    // hasProfile() false: TerminalType decides as it always did, or the
    // profile could not be loaded (profileError() says why; no terminal then).
    const TerminalProfile& profile() const { return m_profile; }
    bool hasProfile() const { return m_hasProfile; }
    QString profileError() const { return m_profileError; }
    // A terminal of a family other than the two dialects: its frames are read
    // as they arrive (see processFrame).
    bool readsFrames() const { return m_readsFrames; }
    // One frame of such a terminal (FrameStart and FrameEnd taken off).
    void processFrame(const QByteArray& frame);
    void SetLiveWeight(qint32 weight);
    void SetStorageText(const QString& text);
    void SaveID(const QString& telegram);

    // --- Commands and stop file ---
    void handleCommand(const QString& command);
    QString pendingCommand() const { return m_pendingCommand; }
    bool CheckForStop();
    void ClearStop();
    QString stopFilePath() const;

    // --- The timer passes (public so tests can run one pass at a time) ---
    void timer1Pass();
    void timer2Pass();
    void timer3Pass();
    void timer4Pass();
    void timer5Pass();
    void timer6Pass();
    // Milliseconds after the timer scale; at least 1.
    int scaled(int milliseconds) const;
    bool isTimerActive(int number) const;

    void CloseApp();
    // The service manager's stop (SIGTERM): ends like the command "X", so
    // nothing half-booked is left behind.
    void requestStop() { handleCommand(QStringLiteral("X")); }
    bool isClosed() const { return m_closed; }
    bool stopRequested() const { return m_stopRequested; }
    bool terminalAnswered() const { return m_terminalAnswered; }
    bool cardAccepted() const { return m_cardAccepted; }
    QString acceptedCardId() const { return m_acceptedCardId; }
    bool cardFromWka() const { return m_cardFromWka; }
    // Cards whose storage record is still to come, oldest first; the first
    // one's request is the one on the line.
    QStringList waitingCards() const;
    // Storage time limit ([General] WeighTimeout): an unanswered request
    // gives up its turn; the next one is asked once the given-up answer has
    // come or a second time limit has passed.
    void storageRequestTimedOut();

signals:
    void messageAdded(const QString& line);
    void statusChanged(int icon);
    void heartbeat(bool shown);
    void stopButtonEnabled();
    // A self-weighing was booked and the reader asked to confirm it.
    void transferBooked(const QString& cardId, qint32 weight, qint32 alibi);
    // Timer6 has run CloseApp: the process ends now.
    void finished();

private:
    void arm(QTimer* timer, int milliseconds);
    void onReceived();
    // A storage request waiting for its record: a card known to WKA or FZG,
    // or the office's weigh request.
    struct StorageClaim
    {
        QString cardId;
        bool fromWka = false;
        bool office = false;
        QString token;        // the office's name for its request
        bool sent = false;    // its request has gone to the terminal
        QElapsedTimer since;  // made when the request came; it is void after the time limit
    };

    void restart();
    void resetRunState();
    void resolveProfile();
    // The line setting the port opens with: the profile's, else PortSettings.
    QString terminalLineSetting();
    int dialect() const;
    // Whether a weigh request can bring a weighing at all: a dialect with a
    // storage request, or a terminal read frame by frame.
    bool canWeigh() const;
    // What a reading says besides its weight, in words (motion, overload, ...).
    static QString readingWords(const TerminalReading& reading);
    void handleReading(const TerminalReading& reading);
    void handleStoreAnswer(const TerminalReading& reading, const QByteArray& frame);
    // The weighing of the first claim, from a reading: booked (a card) or
    // published (the office), then the next claim is served.
    void takeReading(const TerminalReading& reading, qint32 alibi, const QString& source);
    // The first claim gets no weighing: logged with why, the office told so.
    void refuseClaim(const QString& why, int text);
    void noteStreamSilence();
    void onCommEvent(int event);
    int weighTimeoutMs() const;
    void handleStorage(const TerminalLine& line, const QString& raw);
    // Books a card's self-weighing; false when nothing was booked.
    bool book(const StorageClaim& claim, Transfer transfer);
    void publishOfficeAnswer(const QString& token, bool answered, const QString& line);
    void queueStorage(const QString& cardId, bool fromWka);
    void queueOfficeRequest(const QString& token);
    void enqueue(StorageClaim claim);
    void dropClaim(const StorageClaim& claim);
    static QString describe(const StorageClaim& claim);
    void serveNextCard();
    void sendStorageRequest();
    void writePendingCommand();
    void writeHeartbeat();
    void writeDisplay(int row, const QString& value);
    void reportDbError(const db::Error& error);
    bool requestStorage();
    QTimer* timer(int number) const;

    ServerOptions m_options;
    ServerSettings m_settings;
    ServerLog m_log;
    DatabaseFiles m_files;
    std::unique_ptr<QLockFile> m_instanceLock;
    CommPort* m_comm = nullptr;
    ServerCommandReceiver* m_receiver = nullptr;
    CardLink* m_cardLink = nullptr;
    class CameraRecorder* m_cameras = nullptr; // pictures with each booked self-weighing
    QTimer* m_timers[7] = {};
    QTimer* m_storageTimer = nullptr;
    QTimer* m_beatTimer = nullptr;
    QList<StorageClaim> m_claims;

    QString m_rxBuffer;
    QString m_pendingCommand;
    QElapsedTimer m_pendingSince; // the pending command is dropped after the time limit
    qint64 m_beat = 0;
    int m_unansweredPolls = 0;
    bool m_liveCurrent = false; // row 1 holds a weight read since the port opened
    QString m_portFailure;      // the open failure logged last; empty once the port opened
    QString m_acceptedCardId;
    int m_pollCounter = 0;
    bool m_awaitingAnswer = false;
    bool m_terminalAnswered = false;
    bool m_cardAccepted = false;
    bool m_cardFromWka = false;
    bool m_heartbeat = false;
    bool m_closed = false;
    bool m_stopRequested = false;
    bool m_lateAnswerPossible = false; // a request was given up unanswered
    bool m_restarting = false;         // start() after saved settings: the window keeps its lines

    // The terminal profile ([Server] TerminalProfile).
    TerminalProfile m_profile;
    bool m_hasProfile = false;
    bool m_readsFrames = false;
    QString m_profileError;
    TerminalFramer m_framer;
    QElapsedTimer m_frameSeen;    // the terminal's last frame
    QString m_lastFrameLogged;    // a stream repeats itself: a frame is logged when it differs
    QString m_published;          // the weight row 1 holds while current
    QString m_liveWhy;            // why the last reading has no weight (overload, ...)
    QString m_claimWhy;           // why no reading was fit for the first claim yet
    bool m_silenceLogged = false; // the stream's silence was said
};

} // namespace pondra
