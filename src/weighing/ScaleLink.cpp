#include "ScaleLink.h"

#include "Database.h"
#include "DisplayRows.h"
#include "Platform.h"
#include "ServerCommand.h"
#include "Session.h"
#include "TerminalProtocol.h"
#include "TextRules.h"
#include "Texts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pondra {

namespace {

constexpr int StartMs = 50;
constexpr int ServerStopWaitMs = 2000;
// Twice a second: a server that stopped shows as such within about 2 s.
constexpr int DisplayPollMs = 500;
constexpr int FirstLineMs = 200;
constexpr int LineMs = 400;
constexpr int ClearMs = 2000;
constexpr int PendingInputWaitMs = 2000;
constexpr int ReopenMs = 3000;       // a vanished or failed port is tried again this often
constexpr int ReopenPollMs = 200;    // first poll after the port came back
constexpr int RequestLineMs = 200;   // WTerminal 2: the server's answer row is read this often
// The server writes its heartbeat every 500 ms; this long without a new one
// (read twice a second) and it is taken for gone.
constexpr int HeartbeatStaleMs = 1800;
// Through the server the server keeps the time limit and says so; the office
// waits a little longer for that word before it gives up on its own.
constexpr int ServerAnswerGraceMs = 2000;
// A streaming terminal sends 10 to 20 frames a second: this long without one
// and it is taken for silent.
constexpr int StreamSilentMs = 2000;
// While a weigh request waits for a reading fit to weigh, a polled terminal
// without alibi memory is asked this often.
constexpr int RequestPollMs = 300;

constexpr int TextNoScale = 4748;
constexpr int TextWaitingForScale = 4747;
constexpr int TextPortSettingsMissing = 4749;
constexpr int TextServerNotStarted = 1973;
constexpr int TextServerStartFailed = 5400;
constexpr int TextProgram = 5401;
constexpr int TextNoAnswer = 5620;
constexpr int TextNotRequested = 5621;
constexpr int TextDamagedAnswer = 5622;
constexpr int TextLateAnswer = 5623;
constexpr int TextUnrequested = 5624;
constexpr int TextPortFailed = 5752; // names path, device and reason
constexpr int TextScale = 3136;
constexpr int TextTerminalSilent = 5626;
constexpr int TextServerDown = 5627;
constexpr int TextDeviceGone = 5633;
constexpr int TextStoreRefused = 5956;
constexpr int TextNotWeighable = 5957;
constexpr int TextNotPositive = 5958;
constexpr int TextProfileUnusable = 5965;

// A terminal line as the operator reads it: without its line end, control
// characters made visible, an empty line named as such.
QString shownLine(QString line)
{
    while (line.endsWith(u'\r'))
        line.chop(1);
    return line.isEmpty() ? tx(5634) : visibleLine(line);
}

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
    : QObject(parent), m_serverName(serverCommandName(WorkstationConfig::defaultProgramFolder())),
      m_clock([] { return QDateTime::currentDateTime(); }),
      // Request names never repeat across runs: an answer left in the display
      // table by an earlier run (whose process id may come again after a
      // restart) can never pass for this run's.
      m_session(QString::number(QRandomGenerator::system()->generate64(), 36))
{
    setSingleShot(m_startTimer, this, &ScaleLink::startLink, this);
    setSingleShot(m_openTimer, this, &ScaleLink::openAfterServerStop, this);
    setSingleShot(m_pollTimer, this, &ScaleLink::poll, this);
    setSingleShot(m_lineTimer, this, &ScaleLink::evaluateLine, this);
    setSingleShot(m_reopenTimer, this, &ScaleLink::reopenPort, this);
    setSingleShot(m_requestTimer, this, &ScaleLink::requestTimedOut, this);
    m_requestTimer.setTimerType(Qt::PreciseTimer); // the time limit is what the setting says, never less
    m_clearTimer.setSingleShot(true);
    connect(&m_clearTimer, &QTimer::timeout, this, &ScaleLink::clearRequested);
    connect(&m_port, &CommPort::commEvent, this, &ScaleLink::onCommEvent);
    m_port.setTrafficRole(QStringLiteral("scale")); // what goes over the line, for the raw traffic window
}

ScaleLink::~ScaleLink()
{
    stop();
}

void ScaleLink::setConfig(const WorkstationConfig& config)
{
    m_config = config;
    resolveProfile();
    m_port.setWorkstationConfig(m_config);
}

// The profile named by TerminalProfile, with this workstation's overrides. A
// dialect profile sets TerminalType and keeps the dialect's own code paths.
void ScaleLink::resolveProfile()
{
    m_profile = TerminalProfile();
    m_hasProfile = false;
    m_readsFrames = false;
    m_profileError.clear();
    m_framer.clear();
    if (m_config.terminalProfile.isEmpty())
        return; // TerminalType decides, as it always did
    TerminalProfile profile;
    QString error;
    if (!loadTerminalProfile(m_config.programFolder, m_config.terminalProfile, m_config.terminalOverrides,
                             &profile, &error)) {
        m_profileError = tx(TextProfileUnusable).arg(error.isEmpty() ? m_config.terminalProfile : error);
        return;
    }
    m_profile = profile;
    m_hasProfile = true;
    if (profile.isDialect()) {
        m_config.terminalType = qint16(profile.dialect());
    } else {
        m_readsFrames = true;
        m_framer.setProfile(profile);
    }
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

int ScaleLink::streamSilentMs() const
{
    return StreamSilentMs;
}

int ScaleLink::weighLimitMs() const
{
    const int seconds = m_config.weighTimeout > 0 ? m_config.weighTimeout : 10;
    return scaled(seconds * 1000);
}

QString ScaleLink::logFilePath() const
{
    return QDir(m_config.workstationFolder())
        .filePath(QStringLiteral("Waage-%1.log").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
}

void ScaleLink::log(const QString& text) const
{
    QDir().mkpath(m_config.workstationFolder());
    QFile file(logFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    QTextStream out(&file);
    out << QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) << u' ' << text
        << u'\n';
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
    for (QTimer* t : {&m_startTimer, &m_openTimer, &m_reopenTimer, &m_pollTimer, &m_lineTimer, &m_requestTimer,
                      &m_clearTimer})
        t->stop();
    m_request = Request{};
    m_started = false;
    m_port.setPortOpen(false);
    m_portReady = false;
    m_framer.clear();
    m_reading = TerminalReading();
    m_readingWords.clear();
    if (m_config.wTerminal == 1 || m_config.wTerminal == 2) {
        setLiveWeight(QString());
        setLinkState(LinkState::Waiting, tx(TextWaitingForScale));
    }
}

void ScaleLink::startLink()
{
    m_startTimer.stop();
    m_sinceStart.start();
    m_lastBeat = -1;
    m_beatSeen.invalidate();
    emit startingChanged(true);
    setLiveWeight(QString());
    if (m_config.wTerminal == 1) {
        // Display reset: only an existing row is touched. Through the server
        // the row is the server's, and a 0 there would be read as the weight.
        if (m_system)
            reportDb(writeDisplayRow(*m_system, 1, QStringLiteral("0"), 0, false));
        m_published.clear();
        if (m_config.comPort <= 0 && !overTcp() && m_profileError.isEmpty()) {
            emit errorOccurred(TextNoScale, tx(TextNoScale));
            finishStart();
            return;
        }
        setLinkState(LinkState::Waiting, tx(TextWaitingForScale));
        // The server frees the port; give it time before opening.
        SendServerCommand(QStringLiteral("X"), m_serverName);
        m_openTimer.start(scaled(ServerStopWaitMs));
        return;
    }
    if (m_config.wTerminal == 2) {
        setLinkState(LinkState::Waiting, tx(TextWaitingForScale));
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
    m_started = true;
    m_pollOutstanding = false;
    if (m_config.wTerminal == 1) {
        if (m_config.comPort <= 0 && !overTcp() && m_profileError.isEmpty())
            setLinkState(LinkState::NoScale, tx(TextNoScale));
        else if (m_portReady)
            armPoll(continuous() ? streamSilentMs() : pollSeconds() * 1000);
        else
            m_reopenTimer.start(scaled(ReopenMs));
    } else if (m_config.wTerminal == 2) {
        armPoll(pollSeconds() * 1000);
    } else {
        setLinkState(LinkState::NoScale);
    }
    updateWeighEnabled();
}

bool ScaleLink::openPort()
{
    m_portReady = false;
    if (!m_profileError.isEmpty()) {
        if (m_linkDescription != m_profileError)
            emit errorOccurred(0, m_profileError);
        setLinkState(LinkState::PortFailed, m_profileError);
        return false;
    }
    // A profile may bring its own line setting; else the workstation's.
    const QString setting = m_hasProfile && !m_profile.lineSetting.isEmpty()
        ? m_profile.lineSetting
        : portSetting(m_system, m_config.comPortSetting);
    if (!overTcp() && (m_config.comPort == 0 || setting == QLatin1String("*"))) {
        // Said once; the tries every few seconds repeat it only when it changes.
        if (m_linkDescription != tx(TextPortSettingsMissing))
            emit errorOccurred(TextPortSettingsMissing, tx(TextPortSettingsMissing));
        setLinkState(LinkState::PortFailed, tx(TextPortSettingsMissing));
        return false;
    }
    // A terminal with Ethernet is a TCP target; host and port come from its profile.
    m_port.setTcpTarget(overTcp() ? m_profile.host : QString(), overTcp() ? m_profile.tcpPort : 0);
    m_port.setInputLen(0);
    m_port.setDtrEnable(true);
    m_port.setRtsEnable(true);
    m_port.setRThreshold(1);
    m_port.setSettings(setting);
    m_port.setCommPort(m_config.comPort);
    if (!m_port.setPortOpen(true)) {
        const QString description = m_port.failureText(tx(TextScale));
        if (description != m_linkDescription)
            emit errorOccurred(0, description);
        setLinkState(LinkState::PortFailed, description);
        setLiveWeight(QString());
        return false;
    }
    setStatus(QString());
    m_portReady = true;
    m_pollOutstanding = false;
    m_framer.clear(); // a frame cut off by the last hang-up is no frame
    setLinkState(LinkState::Waiting, tx(TextWaitingForScale));
    return true;
}

// A port that failed to open or vanished is tried again every few seconds;
// once it is back, polling resumes without a restart.
void ScaleLink::reopenPort()
{
    m_reopenTimer.stop();
    if (!m_started || m_config.wTerminal != 1)
        return;
    if (m_port.isPortOpen())
        return;
    m_port.setPortOpen(false); // a hung-up line is closed before it is opened anew
    if (openPort()) {
        armPoll(continuous() ? streamSilentMs() : ReopenPollMs);
    } else {
        m_reopenTimer.start(scaled(ReopenMs));
    }
    updateWeighEnabled();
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
    if (m_portReady && !m_port.isPortOpen()) {
        // The device vanished (adapter unplugged): say so in plain words, not
        // with the line event's text, and try it again every few seconds.
        m_portReady = false;
        const QString description = m_port.failureText(tx(TextScale), tx(TextDeviceGone));
        setStatus(QString()); // the line event's text would say less than the state line
        setLinkState(LinkState::PortFailed, description);
        setLiveWeight(QString());
        updateWeighEnabled();
        if (m_started && !m_reopenTimer.isActive())
            m_reopenTimer.start(scaled(ReopenMs));
        return;
    }
    const int number = eventTextNumber(event);
    if (number == 0) {
        setStatus(QString());
        return;
    }
    setError(number);
}

void ScaleLink::receive(const QString& characters)
{
    if (m_readsFrames) {
        // Frames are read as they arrive: a stream brings many a second. The
        // status line keeps its message (a refusal) until the next request.
        for (const QByteArray& frame : m_framer.feed(characters.toLatin1()))
            evaluateFrame(frame);
        return;
    }
    m_buffer += characters;
    setStatus(QString());
}

// --- polling -------------------------------------------------------------------

void ScaleLink::poll()
{
    m_pollTimer.stop();
    if (m_config.wTerminal == 1 && m_readsFrames)
        pollFrames();
    else if (m_config.wTerminal == 1)
        pollTerminal();
    else if (m_config.wTerminal == 2)
        pollServer();
}

void ScaleLink::pollTerminal()
{
    armPoll(pollSeconds() * 1000);
    if (!m_port.isPortOpen()) {
        if (m_linkState != LinkState::PortFailed) {
            const QString description = m_port.failureText(tx(TextScale), tx(TextDeviceGone));
            setLinkState(LinkState::PortFailed, description);
        }
        m_portReady = false;
        setLiveWeight(QString());
        updateWeighEnabled();
        if (!m_reopenTimer.isActive())
            m_reopenTimer.start(scaled(ReopenMs));
        return;
    }
    // The last poll went unanswered for a whole interval: the digits on the
    // display are no longer the bridge's weight.
    if (m_pollOutstanding) {
        setLinkState(LinkState::NoAnswer, tx(TextTerminalSilent));
        setLiveWeight(QString());
        updateWeighEnabled();
    }
    // While a weigh request is out, the terminal's next line is its answer.
    if (m_request.active)
        return;
    const QString request = TelegramParser::weightPoll(m_config.terminalType);
    if (request.isEmpty())
        return;
    m_port.output(request);
    m_pollOutstanding = true;
    armLine(FirstLineMs);
}

// Frame-reading terminals: a polled one is asked for its weight, a streaming
// one watched (every frame re-arms this timer, so its run means silence).
void ScaleLink::pollFrames()
{
    const bool fast = !continuous() && m_request.active && !m_profile.hasAlibiStore();
    armPoll(continuous() ? streamSilentMs() : fast ? RequestPollMs : pollSeconds() * 1000);
    if (!m_port.isPortOpen()) {
        if (m_linkState != LinkState::PortFailed) {
            const QString description = m_port.failureText(tx(TextScale), tx(TextDeviceGone));
            setLinkState(LinkState::PortFailed, description);
        }
        m_portReady = false;
        m_reading = TerminalReading();
        m_readingWords.clear();
        setLiveWeight(QString());
        updateWeighEnabled();
        if (!m_reopenTimer.isActive())
            m_reopenTimer.start(scaled(ReopenMs));
        return;
    }
    const bool silentStream = continuous();
    // A poll unanswered for a whole interval (while a request asks more
    // often: no frame for that long) means the digits are no longer current.
    const bool silentPoll = !continuous() && m_pollOutstanding
        && (!fast || !m_frameSeen.isValid() || m_frameSeen.elapsed() >= scaled(pollSeconds() * 1000));
    if (silentStream || silentPoll) {
        setLinkState(LinkState::NoAnswer, tx(TextTerminalSilent));
        m_reading = TerminalReading();
        m_readingWords.clear();
        setLiveWeight(QString());
        updateWeighEnabled();
    }
    if (continuous())
        return;
    // While the storage request is out, the terminal's next frame is its answer.
    if (m_request.active && m_profile.hasAlibiStore())
        return;
    if (m_port.output(QString::fromLatin1(m_profile.poll)))
        m_pollOutstanding = true;
}

void ScaleLink::pollServer()
{
    armPoll(DisplayPollMs);
    if (!m_system)
        return;
    db::Error error;
    auto rs = m_system->openRecordset(QStringLiteral("select * from ANZEIGE where Nr in (1, 4, 5)"), {},
                                      db::RecordsetType::Snapshot, &error);
    reportDb(error);
    QString weight;
    ServerStateRow state;
    bool haveState = false;
    for (; rs && !rs->eof(); rs->moveNext()) {
        const int row = leadingInt32(rs->value(0).toString());
        const QString value = rs->value(1).toString();
        if (row == DisplayRow::LiveWeight)
            weight = value;
        else if (row == DisplayRow::ServerState)
            haveState = decodeServerState(value, &state);
        else if (row == DisplayRow::OfficeAnswer)
            noteLateAnswer(value);
    }
    rs.reset();
    if (haveState && state.beat != m_lastBeat) {
        m_lastBeat = state.beat;
        m_beatSeen.start();
    }
    const bool fresh = m_beatSeen.isValid() && m_beatSeen.elapsed() < HeartbeatStaleMs;
    if (!fresh) {
        // Just started: the server may still be on its way.
        if (!m_beatSeen.isValid() && m_sinceStart.isValid() && m_sinceStart.elapsed() < HeartbeatStaleMs)
            setLinkState(LinkState::Waiting, tx(TextWaitingForScale));
        else
            setLinkState(LinkState::ServerDown, tx(TextServerDown));
        if (m_request.active && m_linkState == LinkState::ServerDown)
            failRequest(WeighFailure::ServerDown);
        setLiveWeight(QString());
    } else if (state.state == TerminalState::Answering) {
        setLinkState(LinkState::ThroughServer, tx(5404));
        setLiveWeight(QString::number(leadingInt32(weight)));
    } else {
        if (state.state == TerminalState::PortClosed)
            setLinkState(LinkState::PortFailed, state.detail);
        else if (state.state == TerminalState::NoAnswer)
            setLinkState(LinkState::NoAnswer, tx(TextTerminalSilent));
        else
            setLinkState(LinkState::Waiting, tx(TextWaitingForScale));
        setLiveWeight(QString());
    }
    updateWeighEnabled();
}

// --- weigh requests --------------------------------------------------------------

bool ScaleLink::requestWeighing()
{
    if (m_config.wTerminal != 1 && m_config.wTerminal != 2)
        return false;
    if (m_request.active || !m_weighEnabled)
        return false;
    if (m_config.wTerminal == 1 && m_readsFrames) {
        if (!continuous()) {
            // A frame still on its way was sent before the request.
            const QDeadlineTimer deadline(PendingInputWaitMs);
            while (m_port.isPortOpen() && m_port.inBufferCount() > 0 && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        m_request = Request{};
        m_request.active = true;
        m_request.sequence = ++m_requestCount;
        m_requestWhy.clear();
        setStatus(QString());
        if (m_profile.hasAlibiStore()) {
            if (!m_port.output(QString::fromLatin1(m_profile.store))) {
                failRequest(WeighFailure::NoAnswer);
                return false;
            }
            if (!continuous())
                armPoll(pollSeconds() * 1000); // no poll may cross the answer
        } else if (!continuous()) {
            // Asked now and then often: the first reading fit to weigh is taken.
            if (m_port.output(QString::fromLatin1(m_profile.poll)))
                m_pollOutstanding = true;
            armPoll(RequestPollMs);
        }
        m_requestTimer.start(weighLimitMs());
        setWaiting(true);
        updateWeighEnabled();
        return true;
    }
    if (m_config.wTerminal == 1) {
        m_pollTimer.stop();
        // Let what the terminal is still sending arrive first.
        const QDeadlineTimer deadline(PendingInputWaitMs);
        while (m_port.isPortOpen() && m_port.inBufferCount() > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // A line still in the buffer was sent before the request: not its answer.
        while (m_buffer.contains(u'\n'))
            evaluateLine();
    }
    m_request = Request{};
    m_request.active = true;
    m_request.sequence = ++m_requestCount;
    if (m_config.wTerminal == 1) {
        const QString request = TelegramParser::storageRequest(m_config.terminalType);
        if (request.isEmpty() || !m_port.output(request)) {
            failRequest(WeighFailure::NoAnswer);
            return false;
        }
        m_requestTimer.start(weighLimitMs());
        armLine(FirstLineMs);
    } else {
        m_request.token = m_session + u'.' + QString::number(m_request.sequence);
        if (SendServerCommand(weighCommand(m_request.token), m_serverName) == 0) {
            setError(TextServerNotStarted);
            failRequest(WeighFailure::ServerDown);
            return false;
        }
        setStatus(QString());
        m_requestTimer.start(weighLimitMs() + scaled(ServerAnswerGraceMs));
        armLine(RequestLineMs);
    }
    setWaiting(true);
    updateWeighEnabled();
    return true;
}

void ScaleLink::withdrawRequest()
{
    if (!m_request.active)
        return;
    log(QStringLiteral("request %1 withdrawn: the form changed").arg(m_request.sequence));
    // Its answer, should it come, finds no request and is booked nowhere.
    endRequest();
}

void ScaleLink::requestTimedOut()
{
    if (!m_request.active)
        return;
    // Readings came, none fit to weigh: say what kept the weighing back.
    if (m_readsFrames && !m_requestWhy.isEmpty())
        failRequest(WeighFailure::Refused, tx(TextNotWeighable).arg(m_requestWhy));
    else
        failRequest(WeighFailure::NoAnswer);
}

void ScaleLink::failRequest(WeighFailure failure, const QString& line)
{
    QString message;
    switch (failure) {
    case WeighFailure::NoAnswer:
        message = tx(TextNoAnswer);
        break;
    case WeighFailure::ServerDown:
        message = tx(TextServerNotStarted) + u'\n' + tx(TextNotRequested);
        break;
    case WeighFailure::DamagedLine:
        message = tx(TextDamagedAnswer) + u'\n' + shownLine(line);
        break;
    case WeighFailure::Refused:
        message = line;
        setStatus(message);
        break;
    }
    log(QStringLiteral("request %1: ").arg(m_request.sequence) + QString(message).replace(u'\n', u' '));
    endRequest();
    emit weighingFailed(failure, message);
}

void ScaleLink::endRequest()
{
    m_request = Request{};
    m_requestTimer.stop();
    setWaiting(false);
    if (m_config.wTerminal == 1 && !continuous()) {
        // The bridge may have changed meanwhile: ask for the weight again soon.
        m_pollOutstanding = false;
        armPoll(FirstLineMs);
    }
    updateWeighEnabled();
}

// --- lines -------------------------------------------------------------------

void ScaleLink::evaluateLine()
{
    m_lineTimer.stop();
    if (m_readsFrames && m_config.wTerminal == 1)
        return; // frames are read as they arrive
    if (m_config.wTerminal == 2) {
        if (m_request.active) {
            evaluateServerAnswer();
            if (m_request.active)
                armLine(RequestLineMs);
        }
        return;
    }
    const qsizetype lf = m_buffer.indexOf(u'\n');
    if (lf >= 0) {
        const QString line = m_buffer.left(lf);
        m_buffer.remove(0, lf + 1);
        evaluateTerminalLine(line);
    }
    armLine(LineMs);
}

void ScaleLink::evaluateTerminalLine(const QString& line)
{
    const Telegram t = TelegramParser::parseLine(line, context());
    if (t.kind == TelegramKind::Ignored)
        return;
    if (t.kind == TelegramKind::Weight) {
        m_pollOutstanding = false;
        if (m_portReady)
            setLinkState(LinkState::Connected, tx(5402));
        setLiveWeight(QString::number(t.weight));
        publishWeight(t.weight);
        updateWeighEnabled();
        return;
    }
    if (!m_request.active) {
        // Nobody here asked: a late answer, or the terminal's own key. It is
        // written down and booked nowhere. Other lines mean nothing.
        if (t.isStorage())
            log(tx(TextUnrequested) + u' ' + shownLine(line));
        return;
    }
    // The answer is a storage record, or an empty line where one was due;
    // other lines (noise, another dialect) are not its answer.
    if (t.isStorage() || QString(line).remove(u'\r').trimmed().isEmpty())
        answerRequest(line);
}

// An answer to one of this program's requests that is no longer outstanding
// is written down once and booked nowhere.
void ScaleLink::noteLateAnswer(const QString& value)
{
    if (value == m_lastAnswerValue)
        return;
    m_lastAnswerValue = value;
    OfficeAnswerRow answer;
    const QString mine = m_session + u'.';
    if (!decodeOfficeAnswer(value, &answer) || !answer.token.startsWith(mine) || !answer.answered)
        return;
    if (m_request.active && answer.token == m_request.token)
        return;
    if (answer.token != m_answeredToken)
        log(tx(TextLateAnswer) + u' ' + shownLine(answer.line));
}

void ScaleLink::evaluateServerAnswer()
{
    QString value;
    int mark = 0;
    db::Error error;
    if (!m_system || !readDisplayRow(*m_system, DisplayRow::OfficeAnswer, &value, &mark, &error)) {
        reportDb(error);
        return;
    }
    OfficeAnswerRow answer;
    if (!decodeOfficeAnswer(value, &answer) || answer.token != m_request.token)
        return; // an answer to another request, or none yet
    m_answeredToken = answer.token;
    m_lastAnswerValue = value;
    if (!answer.answered) {
        failRequest(WeighFailure::NoAnswer);
        return;
    }
    ServerWeighing taken;
    if (!decodeServerWeighing(answer.line, &taken)) {
        answerRequest(answer.line); // a dialect's storage line
        return;
    }
    // The server's terminal is of another family: the server took the
    // weighing itself and says with which source mark, or why none.
    if (!taken.taken) {
        failRequest(WeighFailure::Refused, tx(TextNotWeighable).arg(taken.why));
        return;
    }
    log(QStringLiteral("request %1 answered by the server: %2 %3, alibi %4")
            .arg(m_request.sequence)
            .arg(taken.shown, taken.source)
            .arg(taken.alibi));
    StorageRecord record;
    record.alibi = taken.source == QLatin1String("W") ? 0 : taken.alibi;
    record.weight = taken.weight;
    record.date = taken.date;
    record.dateText = TelegramParser::toShortDate(taken.date.toString(QStringLiteral("dd.MM.yyyy")), m_dateFormat,
                                                  m_dateSeparator);
    record.time = taken.time;
    record.timeText = taken.time.toString(QStringLiteral("HH:mm:ss"));
    record.source = taken.source;
    endRequest();
    const int pass = m_first == 0 ? 1 : m_second == 0 ? 2 : 0;
    if (pass == 0) {
        emit storageRefused();
    } else if (record.weight > 0) {
        (pass == 1 ? m_first : m_second) = record.weight;
        emit storageRecordReceived(record, pass);
    }
}

// The line that answers the outstanding request: booked when it passes the
// storage-record check, refused with the raw line otherwise.
void ScaleLink::answerRequest(const QString& line)
{
    const Telegram t = TelegramParser::parseLine(line, context());
    if (!t.isStorage() || !t.readable) {
        failRequest(WeighFailure::DamagedLine, line);
        return;
    }
    m_pollOutstanding = false;
    if (m_config.wTerminal == 1) {
        setLinkState(LinkState::Connected, tx(5402));
        setLiveWeight(QString::number(t.weight));
        publishWeight(t.weight);
    }
    log(QStringLiteral("request %1 answered: ").arg(m_request.sequence) + shownLine(line));
    endRequest();
    takeStorage(t);
}

// The weighing of the form a storage record goes to: 1 or 2, 0 when both are set.
int ScaleLink::openPass() const
{
    return m_first == 0 ? 1 : m_second == 0 ? 2 : 0;
}

void ScaleLink::takeStorage(const Telegram& t)
{
    const int pass = openPass();
    if (pass == 0) {
        emit storageRefused();
    } else if (t.weight > 0) {
        StorageRecord record;
        record.alibi = t.alibi;
        record.weight = t.weight;
        record.dateText = t.dateText;
        record.date = t.date;
        record.timeText = t.timeText;
        record.time = t.time;
        (pass == 1 ? m_first : m_second) = t.weight;
        emit storageRecordReceived(record, pass);
    }
}

// --- frames ------------------------------------------------------------------

void ScaleLink::evaluateFrame(const QByteArray& frame)
{
    const TerminalReading reading = readTerminalFrame(m_profile, frame);
    switch (reading.kind) {
    case TerminalReading::Kind::None:
        return;
    case TerminalReading::Kind::Stored:
    case TerminalReading::Kind::Refused:
        // The terminal answered, if not with its live weight.
        m_pollOutstanding = false;
        m_frameSeen.start();
        if (!m_request.active || !m_profile.hasAlibiStore()) {
            // Nobody here asked: written down, booked nowhere.
            log(tx(TextUnrequested) + u' ' + shownLine(QString::fromLatin1(frame)));
            return;
        }
        answerWithReading(reading);
        return;
    default:
        showReading(reading);
        return;
    }
}

QString ScaleLink::wordsOf(const TerminalReading& r, bool withNet)
{
    return terminalReadingWords(r, withNet, false);
}

// A live reading: the display shows its weight when it has one (never over or
// under the range, never in an error state) and says the rest in words.
void ScaleLink::showReading(const TerminalReading& r)
{
    m_pollOutstanding = false;
    m_frameSeen.start();
    if (continuous())
        armPoll(streamSilentMs());
    m_reading = r;
    m_readingWords = wordsOf(r);
    if (m_portReady)
        setLinkState(LinkState::Connected,
                     m_readingWords.isEmpty() ? tx(5402) : tx(5402) + QStringLiteral(": ") + m_readingWords);
    const bool hasWeight = r.kind == TerminalReading::Kind::Weight && !r.overload && !r.underload && !r.error;
    const QString weight = hasWeight ? QString::number(r.kilograms) : QString();
    setLiveWeight(weight);
    // A stream repeats its weight many times a second: the table hears changes.
    if (hasWeight && weight != m_published) {
        m_published = weight;
        publishWeight(qint32(r.kilograms));
    }
    updateWeighEnabled();
    if (m_request.active && !m_profile.hasAlibiStore())
        answerWithReading(r);
    else if (m_request.active && r.kind != TerminalReading::Kind::Weight)
        // Where the storage answer was due: a damaged frame or an error answer.
        failRequest(WeighFailure::Refused, tx(TextNotWeighable).arg(wordsOf(r, false)));
}

// A reading while a request is out: the terminal's stored record (or its
// refusal), or, without alibi memory, a live reading that is fit to weigh.
void ScaleLink::answerWithReading(const TerminalReading& r)
{
    const bool positive = r.kilograms > 0;
    if (m_profile.hasAlibiStore()) {
        if (r.kind == TerminalReading::Kind::Refused) {
            const QString words = wordsOf(r, false);
            failRequest(WeighFailure::Refused, tx(TextStoreRefused).arg(words.isEmpty() ? r.why : words));
        } else if (!r.weighable()) {
            failRequest(WeighFailure::Refused, tx(TextNotWeighable).arg(wordsOf(r, false)));
        } else if (!positive) {
            failRequest(WeighFailure::Refused, tx(TextNotWeighable).arg(tx(TextNotPositive)));
        } else {
            log(QStringLiteral("request %1 answered: alibi %2 (%3), %4 %5")
                    .arg(m_request.sequence)
                    .arg(r.alibi)
                    .arg(r.alibiId, r.shown, r.unit));
            bookReading(r, r.alibi, QStringLiteral("G"));
        }
        return;
    }
    if (r.weighable() && positive) {
        log(QStringLiteral("request %1 answered: %2 %3 (no alibi memory)").arg(m_request.sequence).arg(r.shown, r.unit));
        bookReading(r, 0, QStringLiteral("W"));
        return;
    }
    // Not fit to weigh; a later reading within the time limit may be.
    m_requestWhy = r.weighable() ? tx(TextNotPositive) : wordsOf(r, false);
}

// Date and time of such a weighing are the workstation's.
void ScaleLink::bookReading(const TerminalReading& r, qint32 alibi, const QString& source)
{
    const QDateTime now = m_clock();
    StorageRecord record;
    record.alibi = alibi;
    record.weight = qint32(std::clamp<qint64>(r.kilograms, 0, std::numeric_limits<qint32>::max()));
    record.date = now.date();
    record.dateText =
        TelegramParser::toShortDate(now.date().toString(QStringLiteral("dd.MM.yyyy")), m_dateFormat, m_dateSeparator);
    record.time = QTime(now.time().hour(), now.time().minute(), now.time().second());
    record.timeText = record.time.toString(QStringLiteral("HH:mm:ss"));
    record.source = source;
    endRequest();
    const int pass = openPass();
    if (pass == 0) {
        emit storageRefused();
        return;
    }
    (pass == 1 ? m_first : m_second) = record.weight;
    emit storageRecordReceived(record, pass);
}

void ScaleLink::publishWeight(qint32 weight)
{
    if (m_system)
        reportDb(writeDisplayRow(*m_system, 1, QString::number(weight), 1, true));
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
        return; // no current weight: the net weight keeps its value
    const qint32 live = leadingInt32(text);
    if ((m_first != 0) != (m_second != 0))
        emit provisionalNetChanged(qAbs((m_first != 0 ? m_first : m_second) - live));
}

// Weighing needs a current weight from the terminal and no request on its way.
void ScaleLink::updateWeighEnabled()
{
    bool enabled = false;
    if (m_config.wTerminal == 1 && m_readsFrames)
        // The terminal answers: a request waits for a reading fit to weigh and
        // says why none came (motion, overload, a damaged frame).
        enabled = m_portReady && m_linkState == LinkState::Connected;
    else if (m_config.wTerminal == 1)
        enabled = m_portReady && m_linkState == LinkState::Connected && !m_liveWeight.isEmpty();
    else if (m_config.wTerminal == 2)
        enabled = m_linkState == LinkState::ThroughServer && !m_liveWeight.isEmpty();
    enabled = enabled && !m_request.active;
    if (enabled == m_weighEnabled)
        return;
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

void ScaleLink::setLinkState(LinkState state, const QString& description)
{
    if (state == m_linkState && description == m_linkDescription)
        return;
    m_linkState = state;
    m_linkDescription = description;
    emit linkStateChanged(state);
}

int ScaleLink::linkStateText(LinkState state)
{
    switch (state) {
    case LinkState::Connected:
        return 5402;
    case LinkState::ThroughServer:
        return 5404;
    case LinkState::Waiting:
        return TextWaitingForScale;
    case LinkState::PortFailed:
        return TextPortFailed;
    case LinkState::NoAnswer:
        return TextTerminalSilent;
    case LinkState::ServerDown:
        return TextServerDown;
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
