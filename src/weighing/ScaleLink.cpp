/*
 * Keeps a weighing window in touch with a scale, either over a serial port or through a server
 * that leaves its data in a database table. startLink prepares the chosen way, poll asks for or
 * reads the live weight, and evaluateLine takes lines out of a shared buffer, parses them and
 * passes storage records to takeStorage. Both ways use the same buffer and parser, because text
 * fetched from the table is appended as if it had been received. The single-shot timers carry the
 * sequence, so the object needs a running event loop, and its settings must be in place before
 * start().
 */
#include "ScaleLink.h"

#include "Database.h"
#include "Platform.h"
#include "ServerCommand.h"
#include "Session.h"
#include "TextRules.h"
#include "Texts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <cmath>

namespace pondra {

namespace {

constexpr int StartMs = 50;
constexpr int ServerStopWaitMs = 2000;
constexpr int DisplayPollMs = 1000;
constexpr int FirstLineMs = 200;
constexpr int LineMs = 400;
constexpr int WaitPanelMs = 5000;
constexpr int ClearMs = 2000;
// A real-time limit for the loop in requestWeighing; unlike the timer intervals it does not go
// through scaled().
constexpr int PendingInputWaitMs = 2000;

constexpr int TextNoScale = 4748;
constexpr int TextWaitingForScale = 4747;
constexpr int TextPortSettingsMissing = 4749;
constexpr int TextServerNotStarted = 1973;
constexpr int TextServerStartFailed = 5400;
constexpr int TextProgram = 5401;

// Text numbers of the serial error events.
int eventTextNumber(int event)
{
    switch (event) {
    case CommPort::EventBreak:
        return 4727;
    case CommPort::EventCdTimeout:
        return 4728;
    case CommPort::EventCtsTimeout:
        return 4729;
    case CommPort::EventDsrTimeout:
        return 4730;
    case CommPort::EventFrame:
        return 4731;
    case CommPort::EventOverrun:
        return 4732;
    case CommPort::EventRxOver:
        return 4733;
    case CommPort::EventRxParity:
        return 4734;
    case CommPort::EventTxFull:
        return 4735;
    case CommPort::EventDcb:
        return 4736;
    default:
        // Not one of the error events; onCommEvent then clears the status.
        return 0;
    }
}

void setSingleShot(QTimer& timer, QObject* owner, void (ScaleLink::*run)(), ScaleLink* link)
{
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, owner, [link, run] { (link->*run)(); });
}

} // namespace

ScaleLink::ScaleLink(QObject* parent)
    : QObject(parent), m_serverName(defaultServerCommandName()),
      m_clock([] { return QDateTime::currentDateTime(); })
{
    setSingleShot(m_startTimer, this, &ScaleLink::startLink, this);
    setSingleShot(m_openTimer, this, &ScaleLink::openAfterServerStop, this);
    setSingleShot(m_pollTimer, this, &ScaleLink::poll, this);
    setSingleShot(m_lineTimer, this, &ScaleLink::evaluateLine, this);
    m_waitTimer.setSingleShot(true);
    connect(&m_waitTimer, &QTimer::timeout, this, [this] { setWaiting(false); });
    m_clearTimer.setSingleShot(true);
    connect(&m_clearTimer, &QTimer::timeout, this, &ScaleLink::clearRequested);
    connect(&m_port, &CommPort::commEvent, this, &ScaleLink::onCommEvent);
}

ScaleLink::~ScaleLink()
{
    stop();
}

void ScaleLink::setConfig(const WorkstationConfig& config)
{
    m_config = config;
    m_port.setWorkstationConfig(config);
}

void ScaleLink::setDateFormat(const QString& shortDateFormat, const QString& separator)
{
    m_dateFormat = shortDateFormat;
    m_dateSeparator = separator;
}

void ScaleLink::configureFromSession()
{
    Session& session = Session::instance();
    setConfig(session.config);
    setUseWorkstationClock(session.company.has(CompanyBit::WorkstationClock));
    const LocaleValues locale = localeValues();
    setDateFormat(locale.shortDateFormat, locale.dateSeparator);
    // The connection is borrowed: the link keeps a plain pointer and does not delete it, so it
    // must outlive the link's use of it.
    setSystemDatabase(DatabaseFiles::instance().connection(DbRole::System));
}

void ScaleLink::setServerProgram(const QString& program, const QStringList& arguments)
{
    m_serverProgram = program;
    m_serverArguments = arguments;
}

QString ScaleLink::serverProgram() const
{
    // A program set explicitly wins over both folders.
    if (!m_serverProgram.isEmpty())
        return m_serverProgram;
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("pondra-server.exe");
#else
    const QString name = QStringLiteral("pondra-server");
#endif
    // pondra-server is installed beside this program; the installation
    // folder (PONDRA_HOME) may differ from that folder.
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    if (QFileInfo(beside).isExecutable())
        return beside;
    // The last choice is returned unchecked; if nothing is there, startServerProgram reports the
    // failed start.
    return QDir(m_config.programFolder).filePath(name);
}

int ScaleLink::pollSeconds() const
{
    // 0 would stop polling for good; the settings dialog shows it as 5 too.
    return m_config.tIntervall > 0 ? m_config.tIntervall : 5;
}

int ScaleLink::scaled(int ms) const
{
    // A scale of 0.05 turns 400 ms into 20 ms. With 0.001 the result would round to 0 and is
    // raised to 1, because a zero timer fires as soon as the event loop is idle.
    return qMax(1, int(std::lround(ms * m_scale)));
}

TelegramContext ScaleLink::context() const
{
    TelegramContext c;
    c.terminalType = m_config.terminalType;
    c.shortDateFormat = m_dateFormat;
    c.dateSeparator = m_dateSeparator;
    c.useWorkstationClock = m_useClock;
    // The context is built anew for each evaluated line, so the time is that of the evaluation and
    // not of the request.
    if (m_useClock)
        c.now = m_clock();
    return c;
}

// --- start and stop --------------------------------------------------------

void ScaleLink::start()
{
    // The work is left to the event loop, so start() returns before any signal is sent. Calling it
    // again before the timer fires just begins the wait anew.
    m_startTimer.start(scaled(StartMs));
}

void ScaleLink::stop()
{
    // poll and evaluateLine re-arm themselves, so the timers have to be stopped here for the link
    // to come to rest.
    for (QTimer* t : {&m_startTimer, &m_openTimer, &m_pollTimer, &m_lineTimer, &m_waitTimer, &m_clearTimer})
        t->stop();
    m_port.setPortOpen(false);
    m_portReady = false;
    if (m_config.wTerminal == 1)
        setLinkState(LinkState::Disconnected);
}

void ScaleLink::startLink()
{
    // Needed when startLink is called directly, or a waiting timer would run the start a second
    // time.
    m_startTimer.stop();
    emit startingChanged(true);
    if (m_config.wTerminal == 1 || m_config.wTerminal == 2) {
        // Display reset: only an existing row is touched.
        const db::Error error = writeDisplay(m_system, 1, QStringLiteral("0"), 0, false);
        reportDb(error);
    }
    if (m_config.wTerminal == 1) {
        if (m_config.comPort <= 0) {
            setError(TextNoScale);
            // Even without a port the start has to be finished, as finishStart takes back
            // startingChanged(true) and sets the weigh button.
            finishStart();
            return;
        }
        setStatus(tx(TextWaitingForScale));
        // The server frees the port; give it time before opening.
        SendServerCommand(QStringLiteral("X"), m_serverName);
        // finishStart is left to openAfterServerStop, so the window stays in its starting state
        // during this wait.
        m_openTimer.start(scaled(ServerStopWaitMs));
        return;
    }
    if (m_config.wTerminal == 2) {
        // A result of 0 means that no server took the command; then one is launched.
        if (SendServerCommand(QStringLiteral("G"), m_serverName) == 0)
            startServerProgram();
    }
    finishStart();
}

void ScaleLink::openAfterServerStop()
{
    m_openTimer.stop();
    openPort();
    // Runs whether or not the port opened: openPort has reported the failure, and m_portReady
    // tells finishStart to leave weighing and polling off.
    finishStart();
}

void ScaleLink::finishStart()
{
    emit startingChanged(false);
    m_unansweredPolls = 0;
    if (m_config.wTerminal == 1) {
        setLinkState(LinkState::Disconnected); // until the terminal answers
        setWeighEnabled(m_portReady);
        // The first poll comes a full interval after the start.
        if (m_portReady)
            armPoll(pollSeconds() * 1000);
    } else if (m_config.wTerminal == 2) {
        setLinkState(LinkState::ThroughServer);
        // Enabled even if the server could not be started; requestWeighing then reports the
        // missing server itself.
        setWeighEnabled(true);
        // Only this first wait uses TIntervall; poll goes on with DisplayPollMs.
        armPoll(pollSeconds() * 1000);
    } else {
        setLinkState(LinkState::NoScale);
        setWeighEnabled(false);
    }
}

void ScaleLink::openPort()
{
    // Cleared first so that each early return below leaves the port marked as not ready.
    m_portReady = false;
    const QString setting = portSetting(m_system, m_config.comPortSetting);
    if (m_config.comPort == 0 || setting == QLatin1String("*")) {
        setError(TextPortSettingsMissing);
        return;
    }
    m_port.setInputLen(0);
    m_port.setDtrEnable(true);
    m_port.setRtsEnable(true);
    m_port.setRThreshold(1);
    m_port.setSettings(setting);
    m_port.setCommPort(m_config.comPort);
    if (!m_port.setPortOpen(true)) {
        // The system's description has no text number, so setError cannot be used and the signal
        // carries 0.
        setStatus(m_port.errorString());
        emit errorOccurred(0, m_port.errorString());
        return;
    }
    setStatus(QString());
    m_portReady = true;
}

void ScaleLink::startServerProgram()
{
    QProcess server;
    server.setProgram(serverProgram());
    server.setArguments(m_serverArguments);
    server.setWorkingDirectory(m_config.programFolder);
    // The server serves this installation, wherever its executable lies.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With no program folder configured, the server inherits whatever PONDRA_HOME this process
    // has.
    if (!m_config.programFolder.isEmpty())
        environment.insert(QStringLiteral("PONDRA_HOME"), m_config.programFolder);
    server.setProcessEnvironment(environment);
    // A detached server outlives this program. Success means that the process was launched, not
    // that it already answers commands.
    if (server.startDetached())
        return;
    const QString reason = server.errorString();
    // The status line gets the short text, while the signal carries the program path and the
    // reason as well.
    setStatus(tx(TextServerStartFailed));
    emit serverStartFailed(tx(TextServerStartFailed) + u'\n' + tx(TextProgram) + u' ' + server.program()
                           + u'\n' + reason);
}

// --- receiving ---------------------------------------------------------------

void ScaleLink::onCommEvent(int event)
{
    if (event == CommPort::EventReceive) {
        receive(m_port.input());
        return;
    }
    const int number = eventTextNumber(event);
    if (number == 0) {
        // An event without an error text takes an earlier error off the status line.
        setStatus(QString());
        return;
    }
    setError(number);
}

void ScaleLink::receive(const QString& characters)
{
    // Characters are just collected here; evaluateLine looks for complete lines on its own timer,
    // so a telegram may arrive in several parts.
    m_buffer += characters;
    setStatus(QString());
}

// --- polling and weighing ------------------------------------------------------

void ScaleLink::poll()
{
    m_pollTimer.stop();
    if (m_config.wTerminal == 1) {
        const QString request = TelegramParser::weightPoll(m_config.terminalType);
        // When the terminal type yields no poll text nothing is sent, but the count below goes on.
        if (!request.isEmpty())
            m_port.output(request);
        // The display keeps the last weight while the poll is out (blanking it
        // at every poll made the large display flicker); once two polls in a
        // row went unanswered the terminal is gone and the weight is blanked,
        // so nobody reads a stale value.
        if (++m_unansweredPolls > 2 || !m_port.isPortOpen()) {
            // The count is raised before the test: after an answer resets it to 0, the next polls
            // make it 1 and 2, and the third makes it 3 and disconnects. With an interval of 5 s
            // that is 10 s after the first unanswered poll. A closed port disconnects at once.
            setLinkState(LinkState::Disconnected);
            setLiveWeight(QString());
        }
        // Restarts the line timer, so the answer is looked for 200 ms after the request wherever
        // the 400 ms rhythm stood.
        armLine(FirstLineMs);
        armPoll(pollSeconds() * 1000);
    } else if (m_config.wTerminal == 2) {
        QString value;
        int mark = 0;
        db::Error error;
        // A missing row and a failed read both continue with an empty value; a failure is also
        // reported, and polling goes on in either case.
        if (!readDisplay(m_system, 1, &value, &mark, &error))
            value.clear();
        reportDb(error);
        setLiveWeight(QString::number(leadingInt32(value)));
        armPoll(DisplayPollMs);
    }
}

bool ScaleLink::requestWeighing()
{
    if (m_config.wTerminal != 1 && m_config.wTerminal != 2)
        return false;
    // Keeps a weight poll from mixing with the storage request. takeStorage arms the timer again.
    m_pollTimer.stop();
    // Every request shows the panel again, also while the last one's 5 s run.
    m_waiting = false;
    setWaiting(true);
    m_waitTimer.start(scaled(WaitPanelMs));
    if (m_config.wTerminal == 1) {
        // Let what the terminal is still sending arrive first.
        const QDeadlineTimer deadline(PendingInputWaitMs);
        // Processing events lets onCommEvent move the pending characters into m_buffer. Other
        // slots can run here too, even one that calls stop(), so the port is tested on each round
        // and again before sending. The deadline ends the loop if the terminal keeps sending.
        while (m_port.isPortOpen() && m_port.inBufferCount() > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const QString request = TelegramParser::storageRequest(m_config.terminalType);
        if (m_port.isPortOpen() && !request.isEmpty())
            m_port.output(request);
    } else {
        if (SendServerCommand(QStringLiteral("A"), m_serverName) != 0)
            setStatus(QString());
        else
            setError(TextServerNotStarted);
    }
    armLine(FirstLineMs);
    return true;
}

void ScaleLink::evaluateLine()
{
    m_lineTimer.stop();
    // The added line end makes the table's text a complete line for the code below; with no new
    // record it is an empty line, caught by the filler test.
    if (m_config.wTerminal == 2)
        m_buffer += takeStorageText() + QStringLiteral("\r\n");
    // One line is taken per run and the rest waits for the next. From "A\r\nB\r\nC" this run takes
    // "A\r", the next "B\r", and "C" stays until its line feed arrives.
    const qsizetype lf = m_buffer.indexOf(u'\n');
    if (lf >= 0) {
        const QString line = m_buffer.left(lf);
        m_buffer.remove(0, lf + 1);
        const Telegram t = TelegramParser::parseLine(line, context());
        // With the server every run brings an empty line when no record came;
        // it leaves the display alone instead of flashing 0 until the next poll.
        const bool filler = m_config.wTerminal == 2 && line.trimmed().isEmpty();
        // A weight or a storage record proves that the terminal answers. Telegrams of other kinds
        // do not reset the count.
        if ((t.kind == TelegramKind::Weight || t.isStorage()) && m_config.wTerminal == 1) {
            m_unansweredPolls = 0;
            setLinkState(LinkState::Connected);
        }
        if (t.kind != TelegramKind::Ignored && !filler) {
            setLiveWeight(QString::number(t.weight));
            // Storage weights are left out because takeStorage publishes them itself. With the
            // server, row 1 is a source that poll reads, so it is not written from here.
            if (t.kind == TelegramKind::Weight && m_config.wTerminal == 1)
                publishWeight(t.weight);
        }
        if (t.isStorage())
            takeStorage(t);
    }
    // Armed whether or not a line was found, so evaluation keeps running until stop().
    armLine(LineMs);
}

void ScaleLink::takeStorage(const Telegram& t)
{
    // A weight of 0 means that the weighing is still free. With first 18500 and second 0 the
    // record goes to pass 2; with both set, pass stays 0 and the record is refused.
    int pass = 0;
    if (m_first == 0)
        pass = 1;
    else if (m_second == 0)
        pass = 2;
    if (pass == 0) {
        emit storageRefused();
    } else if (t.weight > 0) {
        // Reached only with a positive weight; a record of 0 or less fills no weighing and sends
        // no signal.
        StorageRecord record;
        record.alibi = t.alibi;
        record.weight = t.weight;
        record.dateText = t.dateText;
        record.date = t.date;
        record.timeText = t.timeText;
        record.time = t.time;
        (pass == 1 ? m_first : m_second) = t.weight;
        // The weight was stored before this signal, so a slot that comes back into the link finds
        // the weighing already taken.
        emit storageRecordReceived(record, pass);
    }
    if (m_config.wTerminal == 1)
        publishWeight(t.weight);
    // Takes up the polling that requestWeighing halted, for refused records too.
    armPoll(pollSeconds() * 1000);
}

QString ScaleLink::takeStorageText()
{
    QString value;
    int mark = 0;
    db::Error error;
    // Row 2 holds the storage text, and mark 1 says that it has not been fetched yet. With another
    // mark the error is empty and reportDb stays silent.
    if (!readDisplay(m_system, 2, &value, &mark, &error) || mark != 1) {
        reportDb(error);
        return QString();
    }
    // Writing the same text back with mark 0 keeps the next run from taking the record again. If
    // that write fails, the error is reported and the text is still used.
    reportDb(writeDisplay(m_system, 2, value, 0, false));
    return value;
}

void ScaleLink::publishWeight(qint32 weight)
{
    // Row 1 is created if it is missing, unlike in the reset by startLink, which leaves a missing
    // row alone.
    reportDb(writeDisplay(m_system, 1, QString::number(weight), 1, true));
}

void ScaleLink::setFormWeights(qint32 first, qint32 second)
{
    // The form has to call this whenever its weights change, also with zeros after clearing,
    // because takeStorage chooses the pass by them. No signal is sent here; the provisional net
    // follows at the next change of the live weight.
    m_first = first;
    m_second = second;
}

void ScaleLink::scheduleClear()
{
    // A second call restarts the wait, so two quick saves clear the form once, 2 s after the later
    // one.
    m_clearTimer.start(scaled(ClearMs));
}

// --- state changes -------------------------------------------------------------

void ScaleLink::armPoll(int ms)
{
    // Starting a running timer replaces its wait, so at most one poll is outstanding however many
    // callers arm it.
    m_pollTimer.start(scaled(ms));
}

void ScaleLink::armLine(int ms)
{
    m_lineTimer.start(scaled(ms));
}

void ScaleLink::setStatus(const QString& text)
{
    if (text == m_status)
        return;
    // Stored before the signal, so a slot that reads statusText() sees the new text.
    m_status = text;
    emit statusChanged(text);
}

void ScaleLink::setError(int number)
{
    const QString text = tx(number);
    setStatus(text);
    // Sent even when the status text is unchanged, so a repeated error is announced each time.
    emit errorOccurred(number, text);
}

void ScaleLink::setLiveWeight(const QString& text)
{
    if (text == m_liveWeight)
        return;
    m_liveWeight = text;
    emit liveWeightChanged(text);
    if (text.isEmpty())
        return; // blanked while a poll is out: the net weight keeps its value
    const qint32 live = leadingInt32(text);
    // True when exactly one weight is set. With first 18500 and live 7200 the net is 11300; the
    // absolute value gives the same with the two exchanged.
    if ((m_first != 0) != (m_second != 0))
        emit provisionalNetChanged(qAbs((m_first != 0 ? m_first : m_second) - live));
}

void ScaleLink::setWeighEnabled(bool enabled)
{
    // Sent without comparing, unlike the other setters, so the window gets the button state after
    // every start.
    m_weighEnabled = enabled;
    emit weighEnabledChanged(enabled);
}

void ScaleLink::setWaiting(bool waiting)
{
    if (waiting == m_waiting)
        return;
    m_waiting = waiting;
    emit waitingChanged(waiting);
}

void ScaleLink::setLinkState(LinkState state)
{
    if (state == m_linkState)
        return;
    m_linkState = state;
    emit linkStateChanged(state);
}

int ScaleLink::linkStateText(LinkState state)
{
    switch (state) {
    case LinkState::Connected:
        return 5402;
    case LinkState::Disconnected:
        return 5403;
    case LinkState::ThroughServer:
        return 5404;
    case LinkState::NoScale:
        break;
    }
    return 0;
}

void ScaleLink::reportDb(const db::Error& error)
{
    if (!error.ok())
        emit databaseError(error.number, error.description);
}

// --- display table and port settings ------------------------------------------

bool ScaleLink::readDisplay(db::Database* system, int row, QString* value, int* mark, db::Error* error)
{
    // Without a database this returns false and leaves *error untouched, which callers see as "no
    // row" and not as a failure.
    if (!system)
        return false;
    db::Error e;
    auto rs = system->openRecordset(QStringLiteral("select * from ANZEIGE where Nr = ?"), {row},
                                    db::RecordsetType::Snapshot, &e);
    // Handed over before the row test: a missing row gives false with an empty error, a failed
    // query gives false with the reason.
    if (error)
        *error = e;
    if (!rs || rs->eof())
        return false;
    // The output pointers may be null, and they are written only when the row exists.
    if (value)
        *value = rs->value(1).toString();
    if (mark)
        *mark = leadingInt32(rs->value(2).toString());
    return true;
}

db::Error ScaleLink::writeDisplay(db::Database* system, int row, const QString& value, int mark,
                                  bool addMissing)
{
    // No database counts as success, so the link runs on without reporting an error at each write.
    if (!system)
        return {};
    db::Error e;
    auto rs = system->openRecordset(QStringLiteral("select * from ANZEIGE where Nr = ?"), {row},
                                    db::RecordsetType::Dynaset, &e);
    if (!rs)
        return e;
    if (rs->eof()) {
        // A missing row that must not be added is no error either; nothing is written.
        if (!addMissing)
            return {};
        // A new row needs its number in column 0, or the query by Nr would not find it next time.
        if ((e = rs->addNew()) || (e = rs->setValue(0, row)))
            return e;
    } else if ((e = rs->edit())) {
        return e;
    }
    // The chain stops at the first step that fails, and e then holds that step's error.
    if ((e = rs->setValue(1, value)) || (e = rs->setValue(2, mark)) || (e = rs->update())) {
        rs->cancelUpdate();
        return e;
    }
    return {};
}

QString ScaleLink::portSetting(db::Database* system, int number)
{
    // Every way of finding nothing gives "*", including a failed query, whose error is not passed
    // on; openPort treats "*" as missing port settings.
    if (!system)
        return QStringLiteral("*");
    auto rs = system->openRecordset(QStringLiteral("select Text from PortSettings where Nr = ?"), {number},
                                    db::RecordsetType::Snapshot);
    if (!rs || rs->eof())
        return QStringLiteral("*");
    return rs->value(0).toString();
}

} // namespace pondra
