#pragma once

#include "CommPort.h"
#include "DbError.h"
#include "Telegram.h"
#include "TerminalProfile.h"
#include "WorkstationConfig.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace pondra {

namespace db {
class Database;
}

// A legal-for-trade weighing as the terminal stored it, ready for the first or
// second weighing of the form.
struct StorageRecord
{
    qint32 alibi = 0;
    qint32 weight = 0;
    QString dateText; // workstation's short date format
    QDate date;       // invalid when the terminal's date was unusable
    QString timeText; // hh:mm:ss
    QTime time;
    // "G" stored by the terminal under its alibi number; "W" read from a
    // terminal without alibi memory (alibi 0).
    QString source = QStringLiteral("G");
};

// The weighing window's link to the road scale: either the terminal on a
// serial port of this workstation (WTerminal 1) or PondraServer on this
// computer (WTerminal 2), which publishes the live weight, its own heartbeat
// with the terminal's state, and the answers to this office's weigh requests
// in the display table ANZEIGE of the system database.
//
// A storage record is booked only when it answers this workstation's own
// outstanding weigh request within the request's time limit ([General]
// WeighTimeout); anything else is logged and booked nowhere. The live weight
// is shown only while it is current; otherwise the display is blank, the weigh
// button disabled and the link state says why.
//
// A terminal of a profile other than the two dialects ([General]
// TerminalProfile) is read frame by frame as its bytes arrive: polled every
// TIntervall seconds or streaming on its own, on its serial port or over TCP.
// Its live weight is shown with what the terminal says about it (net, motion,
// over- and underload, its error state, a damaged frame); a weigh request
// books the terminal's stored record when it has an alibi memory, else the
// first reading at standstill and in range that arrives within the time
// limit, with source mark "W" and alibi 0.
//
// Everything is driven by single-shot timers that re-arm themselves. Tests
// shorten them with setIntervalScale() or call the run functions (startLink,
// poll, evaluateLine) directly.
class ScaleLink : public QObject
{
    Q_OBJECT

public:
    // What the live-weight display says about the link.
    enum class LinkState {
        NoScale,       // WTerminal 0, or no terminal port configured
        Waiting,       // starting: no answer yet
        PortFailed,    // the port cannot be opened or vanished (device and reason in the description)
        NoAnswer,      // the terminal does not answer
        ServerDown,    // WTerminal 2: PondraServer does not run (no heartbeat)
        Connected,     // the terminal answers on this workstation's port
        ThroughServer, // the live weight comes current from PondraServer
    };
    // Why a weigh request booked nothing.
    enum class WeighFailure {
        NoAnswer,      // no storage answer within the time limit
        ServerDown,    // PondraServer does not run or stopped meanwhile
        DamagedLine,   // the answer failed the storage-record check
        Refused,       // the terminal refused, or gave no reading fit to weigh (motion, overload, ...)
    };

    explicit ScaleLink(QObject* parent = nullptr);
    ~ScaleLink() override;

    // --- set-up (before start) ---
    // WTerminal, TerminalType, COMPort, ComPortSetting, TIntervall,
    // WeighTimeout, the serial port mapping and the program folder.
    void setConfig(const WorkstationConfig& config);
    const WorkstationConfig& config() const { return m_config; }
    // Company bit 0x8000: date and time of storage records from the clock.
    void setUseWorkstationClock(bool on) { m_useClock = on; }
    // The workstation's short date format ("dd.MM.yyyy") and its separator.
    void setDateFormat(const QString& shortDateFormat, const QString& separator);
    // The system database holding PortSettings and ANZEIGE; nullptr = none.
    void setSystemDatabase(db::Database* system) { m_system = system; }
    // Config, company bit, locale and system database of the running program.
    void configureFromSession();
    // Server command name (tests use their own) and the program started when
    // no server answers with WTerminal 2.
    void setServerName(const QString& name) { m_serverName = name; }
    void setServerProgram(const QString& program, const QStringList& arguments = {});
    QString serverProgram() const;
    // Every timer interval is multiplied by this (tests: e.g. 0.05), the
    // weigh time limit included.
    void setIntervalScale(double scale) { m_scale = scale; }
    // The workstation clock; defaults to the system time.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // --- operation ---
    // Starts the link 50 ms from now (window load).
    void start();
    // Stops every timer and closes the port (window unload).
    void stop();
    // The weigh button: asks the terminal (or the server) for a storage
    // record. False when no request went out (no scale link, no current
    // weight, a request already outstanding, or the server not running, which
    // weighingFailed() reports).
    bool requestWeighing();
    // The outstanding request no longer belongs to the form on screen (another
    // record was loaded or the form cleared): its answer will be booked nowhere.
    void withdrawRequest();
    // The weights the form holds now; they choose where a storage record goes
    // and give the provisional net weight.
    void setFormWeights(qint32 first, qint32 second);
    // Clears the form 2 s from now (after a new weighing was saved).
    void scheduleClear();

    // The runs of the timers, callable by tests line by line.
    void startLink();
    void poll();
    void evaluateLine();
    // A receive event with these characters.
    void receive(const QString& characters);

    // --- state ---
    int wTerminal() const { return m_config.wTerminal; }
    bool weighVisible() const { return m_config.wTerminal != 0; }
    bool weighEnabled() const { return m_weighEnabled; }
    bool portReady() const { return m_portReady; }
    bool isWaiting() const { return m_waiting; }
    QString liveWeightText() const { return m_liveWeight; }
    QString statusText() const { return m_status; }
    QString receiveBuffer() const { return m_buffer; }
    bool isPolling() const { return m_pollTimer.isActive(); }
    LinkState linkState() const { return m_linkState; }
    // The state line: what the link state means here (device and reason).
    QString linkStateDescription() const { return m_linkDescription; }
    // Text number of a link state's short description (0 for none).
    static int linkStateText(LinkState state);
    int pollIntervalMs() const { return m_pollTimer.interval(); }
    bool lineTimerActive() const { return m_lineTimer.isActive(); }
    int lineIntervalMs() const { return m_lineTimer.interval(); }
    CommPort& port() { return m_port; }
    // The file lines about late or unrequested records go to.
    QString logFilePath() const;

    // The profile in force and whether it is one of the two dialects (or
    // none could be loaded: then profileError() says why).
    const TerminalProfile& profile() const { return m_profile; }
    bool readsFrames() const { return m_readsFrames; }
    QString profileError() const { return m_profileError; }
    // The last reading of a frame-reading terminal and what it says in words
    // ("Netto, Bewegung"); empty words for a plain gross weight at standstill.
    // Without net: only what keeps a weighing back.
    const TerminalReading& lastReading() const { return m_reading; }
    QString readingWords() const { return m_readingWords; }
    static QString wordsOf(const TerminalReading& reading, bool withNet = true);

    // TIntervall in seconds, 5 when it is not positive.
    int pollSeconds() const;

    // The PortSettings text of a setting number, "*" when there is none.
    static QString portSetting(db::Database* system, int number);

signals:
    // The live weight's digits; empty while there is no current weight.
    void liveWeightChanged(const QString& text);
    // |weighing - live weight| while exactly one weighing of the form is set.
    void provisionalNetChanged(qint32 net);
    void statusChanged(const QString& text);
    // A problem of the link: a numbered text (4748, 4749, 1973, 4727..4736),
    // or number 0 with the description when the port cannot be opened. The
    // link's own state is on the state line (linkStateDescription); the
    // status line (statusText) only carries what that line does not say.
    void errorOccurred(int textNumber, const QString& text);
    // The "Bitte warten" panel (texts 1979/1980): shown while a request is out.
    void waitingChanged(bool waiting);
    void weighEnabledChanged(bool enabled);
    // true: clear the form and disable the self-weighing toggle; false: enable it again.
    void startingChanged(bool starting);
    // A storage record answering this workstation's request, for the first
    // (1) or second (2) weighing; the window writes it into the form, locks
    // hand entry and tare, and saves.
    void storageRecordReceived(const pondra::StorageRecord& record, int pass);
    // A storage record arrived while both weighings were set: beep, nothing taken.
    void storageRefused();
    // A weigh request ended without a booking; message is what the operator reads.
    void weighingFailed(pondra::ScaleLink::WeighFailure failure, const QString& message);
    void clearRequested();
    // WTerminal 2 found no server and could not start it: the message to show
    // (text 5400, the program and the system's reason).
    void serverStartFailed(const QString& message);
    void linkStateChanged(pondra::ScaleLink::LinkState state);
    // Reading or writing ANZEIGE failed; the link goes on.
    void databaseError(int number, const QString& description);

private:
    // The weigh request on its way; at most one.
    struct Request
    {
        bool active = false;
        QString token; // WTerminal 2: names the request to the server
        int sequence = 0;
    };

    int scaled(int ms) const;
    int weighLimitMs() const;
    TelegramContext context() const;
    void openAfterServerStop();
    void finishStart();
    bool openPort();
    void reopenPort();
    void onCommEvent(int event);
    void setStatus(const QString& text);
    void setError(int number);
    void setLiveWeight(const QString& text);
    void updateWeighEnabled();
    void setWaiting(bool waiting);
    void setLinkState(LinkState state, const QString& description = QString());
    void armPoll(int ms);
    void armLine(int ms);
    void publishWeight(qint32 weight);
    void pollTerminal();
    void pollServer();
    void evaluateTerminalLine(const QString& line);
    void evaluateServerAnswer();
    void noteLateAnswer(const QString& value);
    void answerRequest(const QString& line);
    void takeStorage(const Telegram& telegram);
    int openPass() const;
    void failRequest(WeighFailure failure, const QString& line = QString());
    void endRequest();
    void requestTimedOut();
    void startServerProgram();
    void reportDb(const db::Error& error);
    void log(const QString& text) const;
    // Frame-reading terminals.
    void resolveProfile();
    void pollFrames();
    void evaluateFrame(const QByteArray& frame);
    void showReading(const TerminalReading& reading);
    void answerWithReading(const TerminalReading& reading);
    void bookReading(const TerminalReading& reading, qint32 alibi, const QString& source);
    int streamSilentMs() const;
    bool continuous() const { return m_readsFrames && m_profile.mode == TerminalProfile::Mode::Continuous; }
    bool overTcp() const { return m_hasProfile && m_profile.transport == TerminalProfile::Transport::Tcp; }

    WorkstationConfig m_config;
    CommPort m_port;
    db::Database* m_system = nullptr;
    QString m_serverName;
    QString m_serverProgram;
    QStringList m_serverArguments;
    QString m_dateFormat = QStringLiteral("dd.MM.yyyy");
    QString m_dateSeparator = QStringLiteral(".");
    std::function<QDateTime()> m_clock;
    double m_scale = 1.0;
    bool m_useClock = false;

    QTimer m_startTimer;
    QTimer m_openTimer;
    QTimer m_reopenTimer;
    QTimer m_pollTimer;
    QTimer m_lineTimer;
    QTimer m_requestTimer;
    QTimer m_clearTimer;

    QString m_buffer;
    QString m_liveWeight;
    QString m_status;
    QString m_linkDescription;
    qint32 m_first = 0;
    qint32 m_second = 0;
    bool m_started = false;
    bool m_portReady = false;
    bool m_weighEnabled = false;
    bool m_waiting = false;
    bool m_pollOutstanding = false; // WTerminal 1: the last poll has no answer yet
    LinkState m_linkState = LinkState::NoScale;
    Request m_request;
    int m_requestCount = 0;
    // WTerminal 2: the server's last heartbeat and when it changed.
    qint64 m_lastBeat = -1;
    QString m_session;         // names this run's requests
    QString m_lastAnswerValue; // row 5 as last read
    QString m_answeredToken;   // the request whose answer was taken last
    QElapsedTimer m_beatSeen;
    QElapsedTimer m_sinceStart;
    // Frame-reading terminals.
    TerminalProfile m_profile;
    bool m_hasProfile = false;  // TerminalProfile named and loaded (a dialect included)
    bool m_readsFrames = false; // a family other than the two dialects
    QString m_profileError;
    TerminalFramer m_framer;
    TerminalReading m_reading;
    QString m_readingWords;
    QString m_requestWhy;      // why no reading was fit to weigh since the request
    QString m_published;       // the live weight last written to ANZEIGE
    QElapsedTimer m_frameSeen; // since the terminal's last frame
};

} // namespace pondra

Q_DECLARE_METATYPE(pondra::StorageRecord)
