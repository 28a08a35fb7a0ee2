#pragma once

#include "CommPort.h"
#include "DbError.h"
#include "Telegram.h"
#include "WorkstationConfig.h"

#include <QDateTime>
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
    QString source = QStringLiteral("G"); // taken from the terminal
};

// The weighing window's link to the road scale: either the terminal on a
// serial port of this workstation (WTerminal 1) or PondraServer on this
// computer (WTerminal 2), which publishes the live weight and the storage
// record in the display table ANZEIGE of the system database.
//
// Everything is driven by single-shot timers that re-arm themselves: start
// (50 ms), wait after stopping the server (2 s), poll (TIntervall s; 1 s from
// the display table), line evaluation (200 ms after a request, then 400 ms),
// wait panel (5 s) and form clearing (2 s). Tests shorten all of them with
// setIntervalScale() or call the run functions (startLink, poll,
// evaluateLine) directly.
class ScaleLink : public QObject
{
    Q_OBJECT

public:
    explicit ScaleLink(QObject* parent = nullptr);
    ~ScaleLink() override;

    // --- set-up (before start) ---
    // WTerminal, TerminalType, COMPort, ComPortSetting, TIntervall, the serial
    // port mapping and the program folder (where PondraServer is started from).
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
    // Every timer interval is multiplied by this (tests: e.g. 0.05).
    void setIntervalScale(double scale) { m_scale = scale; }
    // The workstation clock; defaults to the system time.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // --- operation ---
    // Starts the link 50 ms from now (window load).
    void start();
    // Stops every timer and closes the port (window unload).
    void stop();
    // The weigh button: asks the terminal (or the server) for a storage
    // record. False when this workstation has no scale link.
    bool requestWeighing();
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
    // What the live-weight display says about the link.
    enum class LinkState {
        NoScale,       // WTerminal 0
        Disconnected,  // port not open, or the terminal stopped answering
        Connected,     // the terminal answers on this workstation's port
        ThroughServer, // the live weight comes from PondraServer's display row
    };
    LinkState linkState() const { return m_linkState; }
    // Text number of a link state (5402..5404; 0 for NoScale).
    static int linkStateText(LinkState state);
    int pollIntervalMs() const { return m_pollTimer.interval(); }
    bool lineTimerActive() const { return m_lineTimer.isActive(); }
    int lineIntervalMs() const { return m_lineTimer.interval(); }
    CommPort& port() { return m_port; }

    // TIntervall in seconds, 5 when it is not positive.
    int pollSeconds() const;

    // Display table rows (columns by position: 0 number, 1 value, 2 mark).
    static bool readDisplay(db::Database* system, int row, QString* value, int* mark,
                            db::Error* error = nullptr);
    // Writes value and mark; a missing row is added when addMissing is set.
    static db::Error writeDisplay(db::Database* system, int row, const QString& value, int mark,
                                  bool addMissing);
    // The PortSettings text of a setting number, "*" when there is none.
    static QString portSetting(db::Database* system, int number);

signals:
    void liveWeightChanged(const QString& text);
    // |weighing - live weight| while exactly one weighing of the form is set.
    void provisionalNetChanged(qint32 net);
    void statusChanged(const QString& text);
    // A numbered status text (4748, 4749, 1973, 4727..4736), or number 0 with
    // the system's description when the port cannot be opened.
    void errorOccurred(int textNumber, const QString& text);
    // The "Bitte warten" panel (texts 1979/1980).
    void waitingChanged(bool waiting);
    void weighEnabledChanged(bool enabled);
    // true: clear the form and disable the self-weighing toggle; false: enable it again.
    void startingChanged(bool starting);
    // A storage record for the first (1) or second (2) weighing; the window
    // writes it into the form, locks hand entry and tare, and saves.
    void storageRecordReceived(const pondra::StorageRecord& record, int pass);
    // A storage record arrived while both weighings were set: beep, nothing taken.
    void storageRefused();
    void clearRequested();
    // WTerminal 2 found no server and could not start it: the message to show
    // (text 5400, the program and the system's reason).
    void serverStartFailed(const QString& message);
    void linkStateChanged(pondra::ScaleLink::LinkState state);
    // Reading or writing ANZEIGE failed; the link goes on.
    void databaseError(int number, const QString& description);

private:
    int scaled(int ms) const;
    TelegramContext context() const;
    void openAfterServerStop();
    void finishStart();
    void openPort();
    void onCommEvent(int event);
    void setStatus(const QString& text);
    void setError(int number);
    void setLiveWeight(const QString& text);
    void setWeighEnabled(bool enabled);
    void setWaiting(bool waiting);
    void setLinkState(LinkState state);
    void armPoll(int ms);
    void armLine(int ms);
    void publishWeight(qint32 weight);
    void takeStorage(const Telegram& telegram);
    QString takeStorageText();
    void startServerProgram();
    void reportDb(const db::Error& error);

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
    QTimer m_pollTimer;
    QTimer m_lineTimer;
    QTimer m_waitTimer;
    QTimer m_clearTimer;

    QString m_buffer;
    QString m_liveWeight;
    QString m_status;
    qint32 m_first = 0;
    qint32 m_second = 0;
    bool m_portReady = false;
    bool m_weighEnabled = false;
    bool m_waiting = false;
    LinkState m_linkState = LinkState::NoScale;
    int m_unansweredPolls = 0; // polls without any terminal answer since the last one
};

} // namespace pondra

Q_DECLARE_METATYPE(pondra::StorageRecord)
