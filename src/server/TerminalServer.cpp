#include "TerminalServer.h"

#include "CameraRecorder.h"
#include "CardLink.h"
#include "CommPort.h"
#include "Database.h"
#include "DatabaseUri.h"
#include "ServerCommand.h"
#include "ServerCommandReceiver.h"
#include "ServerData.h"
#include "TextRules.h"
#include "Texts.h"

#include <QDir>
#include <QFile>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <limits>

namespace pondra {

namespace {

constexpr int Timer1First = 500;
constexpr int Timer1Line = 100;
constexpr int Timer1Command = 400;
constexpr int Timer1Poll = 1000;
constexpr int Timer2Tick = 9000;
constexpr int Timer3Start = 300;
constexpr int Timer4Tick = 3000;
constexpr int Timer5Tick = 1000;
constexpr int Timer6Command = 100;
constexpr int Timer6StopFile = 30000;
// The heartbeat in the display table, so the office sees a server that
// stopped; a fixed rate, not a protocol timer (never scaled).
constexpr int HeartbeatMs = 500;
constexpr int TextScale = 3136;
// A stream silent this long has no current weight (10 to 20 frames a second
// when it runs); a fixed rate like the heartbeat, never scaled.
constexpr int StreamSilentMs = 2000;
constexpr int TextProfileUnusable = 5965;
constexpr int TextNotPositive = 5958;
constexpr int TextTerminalSilent = 5626;
constexpr int TextNoQuelle = 5970;      // TRANS lacks the source mark column
constexpr int TextProfileInUse = 5971;  // terminal profile %1 (%2), %3
constexpr int TextTookReading = 5972;   // weighing taken without alibi memory
constexpr int TextStoreRefused = 5973;  // store refused (%1), not booked for %2
constexpr int TextNoReading = 5974;     // no reading fit to weigh (%1), not booked for %2
constexpr int TextStored = 5975;        // stored under alibi %1 (%2) for %3
constexpr int TextStoreDamaged = 5976;  // damaged answer to the store request (%1), not booked for %2
constexpr int TextSilentStream = 5977;  // serial or TCP: no frames for a while

// Lines are cut at the LF, so a CR LF ending leaves a CR that would otherwise get into messages
// and the display row.
QString chopCr(QString line)
{
    if (line.endsWith(u'\r'))
        line.chop(1);
    return line;
}

} // namespace

bool ServerOptions::traceFromArgument(const QString& argument)
{
    return leadingNumber(argument) > 0;
}

ServerOptions ServerOptions::fromArguments(const QStringList& arguments)
{
    ServerOptions options;
    // Index 0 is the program itself. The first argument without "--" decides and later ones are
    // ignored.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (!arguments.at(i).startsWith(QStringLiteral("--"))) {
            options.traceOn = traceFromArgument(arguments.at(i));
            break;
        }
    }
    bool ok = false;
    // An unset or non-numeric variable leaves ok false, and zero or less is ignored, so the factor
    // then stays 1.0. A factor of 0.01 turns 9000 ms into 90 ms.
    const double scale = qEnvironmentVariable("PONDRA_TIMER_SCALE").toDouble(&ok);
    if (ok && scale > 0)
        options.timerScale = scale;
    return options;
}

TerminalServer::TerminalServer(const ServerOptions& options, QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_settings(options.programFolder, options.computerName)
    , m_comm(new CommPort(this))
    , m_receiver(new ServerCommandReceiver(this))
{
    m_log.setProgramFolder(m_settings.config.programFolder);
    m_log.setTraceOn(options.traceOn);
    for (int i = 1; i <= 6; ++i) {
        m_timers[i] = new QTimer(this);
        m_timers[i]->setSingleShot(true);
    }
    connect(m_timers[1], &QTimer::timeout, this, &TerminalServer::timer1Pass);
    connect(m_timers[2], &QTimer::timeout, this, &TerminalServer::timer2Pass);
    connect(m_timers[3], &QTimer::timeout, this, &TerminalServer::timer3Pass);
    connect(m_timers[4], &QTimer::timeout, this, &TerminalServer::timer4Pass);
    connect(m_timers[5], &QTimer::timeout, this, &TerminalServer::timer5Pass);
    connect(m_timers[6], &QTimer::timeout, this, &TerminalServer::timer6Pass);
    m_storageTimer = new QTimer(this);
    m_storageTimer->setSingleShot(true);
    m_storageTimer->setTimerType(Qt::PreciseTimer); // a request gets its whole time limit
    connect(m_storageTimer, &QTimer::timeout, this, &TerminalServer::storageRequestTimedOut);
    m_beatTimer = new QTimer(this);
    connect(m_beatTimer, &QTimer::timeout, this, &TerminalServer::writeHeartbeat);
    connect(m_comm, &CommPort::received, this, &TerminalServer::onReceived);
    connect(m_comm, &CommPort::commEvent, this, &TerminalServer::onCommEvent);
    connect(m_comm, &CommPort::connectionMade, this, [this] {
        m_portFailure.clear();
        WriteMSG(QStringLiteral("W:Open Port ") + m_comm->tcpTargetText());
    });
    m_comm->setTrafficRole(QStringLiteral("scale")); // what goes over the line, for the raw traffic view
    connect(m_receiver, &ServerCommandReceiver::commandReceived, this, &TerminalServer::handleCommand);
    connect(m_receiver, &ServerCommandReceiver::recordRejected, this,
            [this](const QString& reason) { TraceLog(reason); });
}

TerminalServer::~TerminalServer()
{
    // The child objects are deleted by the QObject base, after members such as m_files and m_log
    // are gone, so the command channel is closed here while they still exist.
    m_receiver->close();
    m_files.closeAll();
}

void TerminalServer::setCardLink(CardLink* link)
{
    m_cardLink = link;
    if (!link)
        return;
    connect(link, &CardLink::telegramReceived, this, [this](int, const QString& t) { SaveID(t); });
    connect(link, &CardLink::statusChanged, this, &TerminalServer::ShowStatus);
    connect(link, &CardLink::message, this, &TerminalServer::WriteMSG);
    connect(link, &CardLink::trace, this, [this](const QString& t) { TraceLog(t); });
}

TerminalServer::StartResult TerminalServer::start(QString* error)
{
    // One server per workstation folder.
    const QString folder = m_settings.config.workstationFolder();
    QDir().mkpath(folder);
    m_instanceLock = std::make_unique<QLockFile>(QDir(folder).filePath(QStringLiteral("PondraServer.lock")));
    m_instanceLock->setStaleLockTime(0);
    if (!m_instanceLock->tryLock(0)) {
        m_instanceLock.reset();
        return StartResult::AlreadyRunning;
    }

    ClearStop();
    if (m_log.traceOn())
        TraceLog(ServerLog::dateTimeText(QDateTime::currentDateTime()), true);
    if (!m_restarting)
        m_log.clearWindow();
    m_settings.ReadServerSettings(QStringLiteral("Pondra"));
    // Resource mode needs the main program's database set-up; the server
    // always uses the built-in texts.
    TextLookup::instance().setUp(m_settings.config.language,
                                 quint32(m_settings.config.wsFlags) & ~TextLookup::FlagResourceMode);
    m_comm->setWorkstationConfig(m_settings.config);
    m_files.setPath(DbRole::MasterData, m_settings.data);
    m_files.setPath(DbRole::System, m_settings.system);
    m_files.setPath(DbRole::Documents, m_settings.belege);
    m_files.setPassword(m_settings.config.databasePassword);
    m_files.setComputerName(m_settings.config.computerName);
    m_files.setMasterLockPath(m_settings.config.onServer() ? m_settings.config.masterLockPath() : QString());
    m_files.setCurrentUser(QStringLiteral("PondraServer"));
    m_files.connection(DbRole::MasterData); // SetDefaults; a failure is reported below
    if (m_settings.logging != 0)
        m_log.NewLogFile();
    resolveProfile();

    if (!openDatabases(error))
        return StartResult::DatabaseFailed;

    const QString name = m_options.commandName.isEmpty() ? serverCommandName(m_settings.config.programFolder)
                                                         : m_options.commandName;
    if (!m_receiver->listen(name))
        WriteMSG(tx(4910) + u' ' + m_receiver->errorString());

    writeDisplay(DisplayRow::StorageRecord, QString());
    writeDisplay(DisplayRow::LiveWeight, QStringLiteral("0"));
    writeHeartbeat();
    m_beatTimer->start(HeartbeatMs);
    arm(m_timers[3], Timer3Start);
    return StartResult::Started;
}

bool TerminalServer::openDatabases(QString* error)
{
    for (DbRole role : {DbRole::System, DbRole::MasterData, DbRole::Documents}) {
        db::Error e;
        if (!m_files.connection(role, &e)) {
            if (error)
                *error = QString::number(e.number) + u' ' + withoutPasswords(e.description);
            return false;
        }
    }
    return true;
}

db::Database* TerminalServer::systemDb()
{
    // May return null. Callers ask anew each time and check, so an unavailable database costs them
    // one step and not the whole server.
    return m_files.connection(DbRole::System);
}

db::Database* TerminalServer::masterDb()
{
    return m_files.connection(DbRole::MasterData);
}

db::Database* TerminalServer::documentsDb()
{
    return m_files.connection(DbRole::Documents);
}

void TerminalServer::CloseDatabases()
{
    m_files.closeAll();
}

bool TerminalServer::saveSettings(const QString& ip, const QString& portText, bool logging)
{
    const ServerSettings before = m_settings;
    m_settings.ip = ip;
    m_settings.port = leadingInt32(portText);
    m_settings.logging = logging ? 1 : 0;
    if (!m_settings.WriteServerSettings(QStringLiteral("Pondra"))) {
        m_settings = before;
        WriteMSG(tx(5760).arg(QDir::toNativeSeparators(m_settings.iniPath(QStringLiteral("Pondra")))));
        return false;
    }
    WriteMSG(tx(5758));
    restart();
    return true;
}

// The settings take effect as at a start, in this process: the window, its
// tray icon and its messages stay, and no second process has to wait for the
// workstation's server lock. Requests in flight are dropped, as at a stop.
void TerminalServer::restart()
{
    CloseApp();
    m_comm->setPortOpen(false);
    resetRunState();
    m_restarting = true;
    QString error;
    const StartResult result = start(&error);
    m_restarting = false;
    if (result == StartResult::Started)
        WriteMSG(tx(5759));
    else
        WriteMSG(tx(5761).arg(error.isEmpty() ? QString::number(int(result)) : error));
}

void TerminalServer::resetRunState()
{
    m_claims.clear();
    m_rxBuffer.clear();
    m_pendingCommand.clear();
    m_unansweredPolls = 0;
    m_liveCurrent = false;
    m_portFailure.clear();
    m_acceptedCardId.clear();
    m_pollCounter = 0;
    m_awaitingAnswer = m_terminalAnswered = m_cardAccepted = m_cardFromWka = false;
    m_closed = m_stopRequested = m_lateAnswerPossible = false;
    m_framer.clear();
    m_frameSeen.invalidate();
    m_lastFrameLogged.clear();
    m_published.clear();
    m_liveWhy.clear();
    m_claimWhy.clear();
    m_silenceLogged = false;
    m_log.closeLogFile(); // a new one follows when logging stays on
}

// --- Messages -------------------------------------------------------------

void TerminalServer::WriteMSG(const QString& message)
{
    // Also the journal's lines: a database address in them goes without its password.
    const QString text = withoutPasswords(message);
    m_log.WriteMSG(text);
    if (m_options.echoMessages) {
        std::fprintf(stdout, "%s\n", qUtf8Printable(text));
        std::fflush(stdout);
    }
    emit messageAdded(text);
}

void TerminalServer::TraceLog(const QString& text, bool replace)
{
    m_log.TraceLog(text, replace);
}

int TerminalServer::statusIcon() const
{
    // Reader connected and terminal answering gives 1 + 2 = 3. m_terminalAnswered stays set after
    // the first answer, so it is the closed port that takes the 2 away again.
    int icon = 0;
    if (m_cardLink && m_cardLink->isConnected(1))
        icon += 1;
    if (isPortOpen() && m_terminalAnswered)
        icon += 2;
    return icon;
}

void TerminalServer::ShowStatus()
{
    emit statusChanged(statusIcon());
}

void TerminalServer::reportDbError(const db::Error& error)
{
    WriteMSG(tx(4906) + QStringLiteral(" %1: %2").arg(error.number).arg(error.description));
}

void TerminalServer::writeDisplay(int row, const QString& value)
{
    db::Database* system = systemDb();
    if (!system)
        return;
    if (const db::Error e = writeDisplayRow(*system, row, value, 1, true))
        reportDbError(e);
}

// --- Terminal -------------------------------------------------------------

bool TerminalServer::isPortOpen() const
{
    // The port's own state: a line that vanished (adapter or pty gone) counts
    // as closed, so Timer4 opens it again.
    return m_comm->isPortOpen();
}

bool TerminalServer::OpenComPort(int port, const QString& setting)
{
    m_comm->setInputLen(0);
    m_comm->setDtrEnable(true);
    m_comm->setRtsEnable(true);
    m_comm->setRThreshold(1);
    m_comm->setSettings(setting);
    m_comm->setCommPort(port);
    if (m_comm->isPortOpen() || !m_profileError.isEmpty())
        return false; // a profile that cannot be loaded was said at the start
    if (m_comm->setPortOpen(true)) {
        // Over TCP the connection is still being made: it is said once it stands.
        if (!m_comm->isTcp()) {
            m_portFailure.clear();
            WriteMSG(QStringLiteral("W:Open Port"));
        }
        m_framer.clear(); // a frame cut off by the last hang-up is no frame
        m_frameSeen.invalidate();
        m_published.clear();
        m_silenceLogged = false;
        // A line opened anew has told nothing yet; ask at the next pass.
        m_liveCurrent = false;
        m_unansweredPolls = 0;
        m_awaitingAnswer = false;
        m_pollCounter = 1;
        return true;
    }
    // Timer4 tries again every few seconds: the same reason is said once, a
    // new one (or the same after the port was open) again.
    const QString failure = m_comm->failureText(tx(TextScale));
    if (failure != m_portFailure)
        WriteMSG(QStringLiteral("W:") + failure);
    m_portFailure = failure;
    return false;
}

void TerminalServer::onReceived()
{
    if (m_readsFrames) {
        // Frames are read as they arrive: a stream brings many a second.
        for (const QByteArray& frame : m_framer.feed(m_comm->input().toLatin1()))
            processFrame(frame);
        return;
    }
    receiveTerminalText(m_comm->input());
}

// A TCP terminal that cannot be reached or hung up: said once per reason
// (Timer4 tries again every few seconds).
void TerminalServer::onCommEvent(int event)
{
    if (event != CommPort::EventDcb || !m_comm->isTcp() || m_comm->isPortOpen())
        return;
    const QString failure = m_comm->failureText(tx(TextScale));
    if (failure != m_portFailure)
        WriteMSG(QStringLiteral("W:") + failure);
    m_portFailure = failure;
    m_liveCurrent = false;
}

QString TerminalServer::readingWords(const TerminalReading& r)
{
    return terminalReadingWords(r, false, true);
}

void TerminalServer::processFrame(const QByteArray& frame)
{
    const TerminalReading reading = readTerminalFrame(m_profile, frame);
    if (reading.kind == TerminalReading::Kind::None)
        return; // an echo, an empty frame
    m_frameSeen.start();
    m_silenceLogged = false;
    m_unansweredPolls = 0;
    if (m_awaitingAnswer) {
        m_terminalAnswered = true;
        m_awaitingAnswer = false;
        ShowStatus();
    }
    // Each answer of a polled terminal is logged, as the dialects' are; a
    // stream repeats its frame many times a second and is logged when it changes.
    const QString words = readingWords(reading);
    const QString line = QStringLiteral("W:") + visibleLine(QString::fromLatin1(frame))
        + (words.isEmpty() ? QString() : QStringLiteral(" (") + words + u')');
    if (m_profile.mode == TerminalProfile::Mode::Poll || line != m_lastFrameLogged
        || reading.kind == TerminalReading::Kind::Stored || reading.kind == TerminalReading::Kind::Refused)
        WriteMSG(line);
    m_lastFrameLogged = line;
    if (reading.kind == TerminalReading::Kind::Stored || reading.kind == TerminalReading::Kind::Refused)
        handleStoreAnswer(reading, frame);
    else
        handleReading(reading);
}

// A live reading (or the terminal's error answer, or a damaged frame): the
// live weight while it is one, and the weighing of a claim waiting for it.
void TerminalServer::handleReading(const TerminalReading& r)
{
    const bool hasWeight = r.kind == TerminalReading::Kind::Weight && !r.overload && !r.underload && !r.error;
    if (hasWeight) {
        m_liveCurrent = true;
        m_liveWhy.clear();
        const QString weight = QString::number(std::clamp<qint64>(r.kilograms, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
        if (weight != m_published) {
            m_published = weight;
            SetLiveWeight(weight.toInt());
        }
    } else {
        // Over or under the range, an error, a damaged frame: no weight.
        m_liveCurrent = false;
        m_published.clear();
        m_liveWhy = readingWords(r);
    }
    if (m_claims.isEmpty() || !m_claims.first().sent || m_lateAnswerPossible)
        return;
    if (m_profile.hasAlibiStore()) {
        // The storage answer was due; a live weight is the answer to an
        // earlier poll, anything else is the (damaged) answer.
        if (r.kind != TerminalReading::Kind::Weight)
            refuseClaim(readingWords(r), TextStoreDamaged);
        return;
    }
    if (r.weighable() && r.kilograms > 0)
        takeReading(r, 0, QStringLiteral("W"));
    else
        m_claimWhy = r.weighable() ? tx(TextNotPositive) : readingWords(r); // a later reading may be fit
}

// The alibi store's answer to the storage request: the stored weighing or its refusal.
void TerminalServer::handleStoreAnswer(const TerminalReading& r, const QByteArray& frame)
{
    m_liveWhy.clear();
    const QString shown = visibleLine(QString::fromLatin1(frame));
    if (m_lateAnswerPossible) {
        // The late answer to a request given up: it is nobody's.
        WriteMSG(tx(5623) + u' ' + shown);
        m_lateAnswerPossible = false;
        m_storageTimer->stop();
        serveNextCard();
        return;
    }
    if (m_claims.isEmpty() || !m_claims.first().sent || !m_profile.hasAlibiStore()) {
        WriteMSG(tx(5624) + u' ' + shown);
        return;
    }
    if (r.kind == TerminalReading::Kind::Refused) {
        const QString words = readingWords(r);
        refuseClaim(words.isEmpty() ? r.why : words, TextStoreRefused);
    } else if (!r.weighable()) {
        refuseClaim(readingWords(r), TextStoreDamaged);
    } else if (r.kilograms <= 0) {
        refuseClaim(tx(TextNotPositive), TextNoReading);
    } else {
        takeReading(r, r.alibi, QStringLiteral("G"));
    }
}

void TerminalServer::takeReading(const TerminalReading& r, qint32 alibi, const QString& source)
{
    const StorageClaim claim = m_claims.takeFirst();
    m_storageTimer->stop();
    m_claimWhy.clear();
    // Date and time are the workstation's: the terminal sends none.
    const QDateTime now = QDateTime::currentDateTime();
    const QString shown = r.shown + (r.unit.isEmpty() ? QString() : u' ' + r.unit);
    const qint32 weight = qint32(std::min<qint64>(r.kilograms, std::numeric_limits<qint32>::max()));
    if (source == QLatin1String("G"))
        WriteMSG(tx(TextStored).arg(r.alibiId.isEmpty() ? QString::number(alibi) : r.alibiId, shown, describe(claim)));
    else
        WriteMSG(tx(TextTookReading).arg(shown, describe(claim)));
    if (claim.office) {
        ServerWeighing w;
        w.taken = true;
        w.source = source;
        w.alibi = alibi;
        w.weight = weight;
        w.date = now.date();
        w.time = QTime(now.time().hour(), now.time().minute(), now.time().second());
        w.shown = shown;
        publishOfficeAnswer(claim.token, true, encodeServerWeighing(w));
    } else {
        Transfer transfer;
        transfer.date = now.date();
        transfer.time = QTime(now.time().hour(), now.time().minute(), now.time().second());
        transfer.cardId = claim.cardId;
        transfer.weight = weight;
        transfer.alibi = alibi;
        transfer.source = source;
        book(claim, transfer);
    }
    serveNextCard();
}

void TerminalServer::refuseClaim(const QString& why, int text)
{
    const StorageClaim claim = m_claims.takeFirst();
    m_storageTimer->stop();
    m_claimWhy.clear();
    WriteMSG(tx(text).arg(why, describe(claim)));
    if (claim.office) {
        ServerWeighing refused;
        refused.why = why;
        publishOfficeAnswer(claim.token, true, encodeServerWeighing(refused));
    }
    serveNextCard();
}

// A stream that stops has no current weight; said once until frames come again.
void TerminalServer::noteStreamSilence()
{
    if (!m_readsFrames || m_profile.mode != TerminalProfile::Mode::Continuous || !isPortOpen())
        return;
    const bool silent = !m_frameSeen.isValid() || m_frameSeen.elapsed() >= StreamSilentMs;
    if (!silent)
        return;
    m_liveCurrent = false;
    m_published.clear();
    m_unansweredPolls = qMax(1, m_unansweredPolls);
    if (!m_silenceLogged && m_frameSeen.isValid())
        WriteMSG(tx(TextSilentStream));
    m_silenceLogged = m_frameSeen.isValid();
}

void TerminalServer::receiveTerminalText(const QString& text)
{
    // A line may arrive in pieces: "G,12" followed by "50\r\n" is one line. Timer1 is armed only
    // once the LF is there, which also shortens a longer wait already running to 100 ms.
    m_rxBuffer += text;
    if (m_rxBuffer.contains(u'\n'))
        arm(m_timers[1], Timer1Line);
}

void TerminalServer::SetLiveWeight(qint32 weight)
{
    writeDisplay(DisplayRow::LiveWeight, QString::number(weight));
}

void TerminalServer::SetStorageText(const QString& text)
{
    writeDisplay(DisplayRow::StorageRecord, text);
}

// [Server] TerminalProfile with the [ServerTerminal] overrides. A dialect
// profile keeps the dialect's code paths; any other family is read frame by
// frame. A profile that cannot be loaded leaves the server without terminal.
void TerminalServer::resolveProfile()
{
    m_profile = TerminalProfile();
    m_hasProfile = m_readsFrames = false;
    m_profileError.clear();
    m_framer.clear();
    m_comm->setTcpTarget(QString(), 0);
    if (m_settings.terminalProfile.isEmpty())
        return; // TerminalType decides, as it always did
    TerminalProfile profile;
    QString error;
    if (!loadTerminalProfile(programFolder(), m_settings.terminalProfile, m_settings.terminalOverrides, &profile,
                             &error)) {
        m_profileError = tx(TextProfileUnusable).arg(error.isEmpty() ? m_settings.terminalProfile : error);
        WriteMSG(QStringLiteral("W:") + m_profileError);
        return;
    }
    m_profile = profile;
    m_hasProfile = true;
    m_readsFrames = !profile.isDialect();
    m_framer.setProfile(profile);
    const bool tcp = profile.transport == TerminalProfile::Transport::Tcp;
    if (tcp)
        m_comm->setTcpTarget(profile.host, profile.tcpPort);
    WriteMSG(tx(TextProfileInUse)
                 .arg(profile.name, profile.title,
                      tcp ? m_comm->tcpTargetText() : QStringLiteral("COM%1").arg(m_settings.comPort)));
}

QString TerminalServer::terminalLineSetting()
{
    if (m_hasProfile && !m_profile.lineSetting.isEmpty())
        return m_profile.lineSetting;
    db::Database* system = systemDb();
    return system ? GetPortSetting(*system, m_settings.comPortSetting) : QStringLiteral("*");
}

bool TerminalServer::canWeigh() const
{
    return m_readsFrames || !storageRequest(dialect()).isEmpty();
}

int TerminalServer::dialect() const
{
    if (m_hasProfile)
        return m_profile.dialect(); // 0 for the families read frame by frame
    if (!m_profileError.isEmpty())
        return 0;
    const int type = m_settings.terminalType;
    if (type == 1 || type == 2)
        return type;
    // The office reads TerminalType 0 as dialect 1; when it weighs through
    // this server, the server speaks what the office expects.
    if (type == 0 && m_settings.config.wTerminal == 2)
        return 1;
    return 0;
}

int TerminalServer::weighTimeoutMs() const
{
    const int seconds = m_settings.config.weighTimeout > 0 ? m_settings.config.weighTimeout : 10;
    return seconds * 1000;
}

void TerminalServer::processTerminalLine(const QString& line)
{
    const TerminalLine parsed = parseTerminalLine(line, dialect());
    // An empty line where a storage record is due is the terminal's (damaged)
    // answer; any other line of no known kind is dropped.
    const bool answerDue = (!m_claims.isEmpty() && m_claims.first().sent) || m_lateAnswerPossible;
    if (parsed.kind == TerminalLine::Other && !(answerDue && chopCr(line).trimmed().isEmpty()))
        return;
    WriteMSG(QStringLiteral("W:") + chopCr(line));
    if (parsed.kind == TerminalLine::Weight) {
        if (!parsed.valid) {
            WriteMSG(tx(4905) + u' ' + chopCr(line));
            return;
        }
        if (m_awaitingAnswer) {
            m_terminalAnswered = true;
            m_awaitingAnswer = false;
            ShowStatus();
        }
        m_unansweredPolls = 0;
        m_liveCurrent = true;
        SetLiveWeight(parsed.weight);
        return;
    }
    m_unansweredPolls = 0;
    if (parsed.kind == TerminalLine::Storage && !parsed.valid)
        WriteMSG(tx(4905) + u' ' + chopCr(line));
    // The storage record for older office programs, in both dialects, without
    // the line's CR.
    if (parsed.kind == TerminalLine::Storage)
        SetStorageText(chopCr(line));
    handleStorage(parsed, chopCr(line));
}

// A line that answers the storage request on the line: a storage record, or
// anything else the terminal sent instead (a damaged answer).
void TerminalServer::handleStorage(const TerminalLine& line, const QString& raw)
{
    const bool usable = line.usableStorage();
    if (usable)
        SetLiveWeight(line.weight);
    else if (line.valid) // out of range was said already
        WriteMSG(tx(5440) + u' ' + visibleLine(raw));
    if (m_lateAnswerPossible) {
        // The late answer to a request given up: it is nobody's.
        WriteMSG(tx(5623) + u' ' + visibleLine(raw));
        m_lateAnswerPossible = false;
        m_storageTimer->stop();
        serveNextCard();
        return;
    }
    // The terminal answers in turn: the record belongs to the oldest waiting
    // request. Without one nothing is booked.
    if (m_claims.isEmpty() || !m_claims.first().sent) {
        if (line.kind == TerminalLine::Storage)
            WriteMSG(tx(5624) + u' ' + visibleLine(raw));
        return;
    }
    const StorageClaim claim = m_claims.takeFirst();
    m_storageTimer->stop();
    if (claim.office) {
        publishOfficeAnswer(claim.token, true, raw); // the office checks and books it
    } else if (usable) {
        Transfer transfer;
        transfer.date = line.date;
        transfer.time = line.time;
        transfer.cardId = claim.cardId;
        transfer.weight = line.weight;
        transfer.alibi = line.alibi;
        book(claim, transfer);
    }
    serveNextCard();
}

void TerminalServer::publishOfficeAnswer(const QString& token, bool answered, const QString& line)
{
    writeDisplay(DisplayRow::OfficeAnswer, encodeOfficeAnswer({token, answered, line}));
}

bool TerminalServer::book(const StorageClaim& claim, Transfer transfer)
{
    db::Database* master = masterDb();
    db::Database* documents = documentsDb();
    if (!master || !documents)
        return false;
    db::Error error;
    transfer.card = GetCardInfo(*master, claim.cardId, claim.fromWka, &error);
    if ((error = BookTransfer(*documents, transfer))) {
        // Not booked: the reader is not told it was.
        if (error.number == db::ErrorCode::ItemNotFound && transfer.source != QLatin1String("G"))
            WriteMSG(tx(TextNoQuelle).arg(transfer.source, claim.cardId));
        else
            reportDbError(error);
        return false;
    }
    emit transferBooked(transfer.cardId, transfer.weight, transfer.alibi);
    if (m_cardLink)
        m_cardLink->showConfirm();
    // Pictures of the truck, in the background; the booking is done already.
    if (!m_cameras) {
        QStringList refused; // cameras left out for a password in their address
        m_cameras = new CameraRecorder(readCameraSetup(m_settings.config.filePath(), &refused),
                                       [this] { return documentsDb(); }, [this](const QString& line) { WriteMSG(line); },
                                       this);
        for (const QString& line : std::as_const(refused))
            WriteMSG(line);
    }
    if (m_cameras->enabled()) {
        PictureOwner owner;
        owner.transferNumber = CameraRecorder::bookedTransfer(*documents, transfer.alibi, transfer.cardId);
        owner.alibi = transfer.alibi;
        m_cameras->record(owner);
    }
    return true;
}

bool TerminalServer::requestStorage()
{
    if (m_readsFrames) {
        if (!isPortOpen())
            return false;
        m_claimWhy.clear();
        if (m_profile.hasAlibiStore()) {
            m_comm->output(QString::fromLatin1(m_profile.store));
            TraceLog(u'>' + escapeProfileBytes(m_profile.store));
        } else if (m_profile.mode == TerminalProfile::Mode::Poll) {
            // Without alibi memory the first reading fit to weigh is taken:
            // ask at once, then at every pass (Timer5).
            m_comm->output(QString::fromLatin1(m_profile.poll));
            TraceLog(u'>' + escapeProfileBytes(m_profile.poll));
        }
        return true;
    }
    const QString request = storageRequest(dialect());
    if (request.isEmpty() || !isPortOpen())
        return false;
    m_comm->output(request);
    TraceLog(u'>' + request.trimmed());
    return true;
}

QStringList TerminalServer::waitingCards() const
{
    QStringList cards;
    for (const StorageClaim& claim : m_claims) {
        if (!claim.office)
            cards.append(claim.cardId);
    }
    return cards;
}

QString TerminalServer::describe(const StorageClaim& claim)
{
    return claim.office ? QStringLiteral("Pondra ") + claim.token : claim.cardId;
}

void TerminalServer::queueStorage(const QString& cardId, bool fromWka)
{
    // A card held to the reader twice is weighed once.
    for (const StorageClaim& claim : m_claims) {
        if (!claim.office && claim.cardId == cardId)
            return;
    }
    StorageClaim claim;
    claim.cardId = cardId;
    claim.fromWka = fromWka;
    enqueue(claim);
}

void TerminalServer::queueOfficeRequest(const QString& token)
{
    // The office has one request at a time: an older one not yet on the line
    // was given up there.
    for (qsizetype i = m_claims.size() - 1; i >= 1; --i) {
        if (m_claims.at(i).office)
            m_claims.removeAt(i);
    }
    StorageClaim claim;
    claim.office = true;
    claim.token = token;
    enqueue(claim);
}

void TerminalServer::enqueue(StorageClaim claim)
{
    // A dialect without a storage request never brings a record.
    if (!canWeigh()) {
        if (claim.office)
            publishOfficeAnswer(claim.token, false, QString());
        return;
    }
    claim.since.start();
    m_claims.append(claim);
    if (m_claims.size() == 1)
        serveNextCard();
    else
        TraceLog(QStringLiteral("Request waits: ") + describe(claim));
}

void TerminalServer::serveNextCard()
{
    // A request whose time ran out before it could go to the terminal is
    // dropped: sent later, its answer would find nobody waiting.
    while (!m_claims.isEmpty() && !m_claims.first().sent && m_claims.first().since.elapsed() >= weighTimeoutMs())
        dropClaim(m_claims.takeFirst());
    if (m_claims.isEmpty() || m_lateAnswerPossible)
        return;
    sendStorageRequest();
    if (!m_closed)
        m_storageTimer->start(qMax<qint64>(1, weighTimeoutMs() - m_claims.first().since.elapsed()));
}

void TerminalServer::dropClaim(const StorageClaim& claim)
{
    WriteMSG(tx(5628) + u' ' + describe(claim));
    if (claim.office)
        publishOfficeAnswer(claim.token, false, QString());
}

void TerminalServer::sendStorageRequest()
{
    // A closed port keeps the request until it opens or its time runs out.
    if (!m_claims.isEmpty() && !m_claims.first().sent && m_claims.first().since.elapsed() < weighTimeoutMs()
        && requestStorage())
        m_claims.first().sent = true;
}

void TerminalServer::storageRequestTimedOut()
{
    if (m_lateAnswerPossible) {
        m_lateAnswerPossible = false; // no late answer came
        serveNextCard();
        return;
    }
    if (m_claims.isEmpty())
        return;
    const StorageClaim claim = m_claims.takeFirst();
    if (!claim.sent) {
        dropClaim(claim);
        serveNextCard();
        return;
    }
    if (m_readsFrames && !m_profile.hasAlibiStore()) {
        // No reading fit to weigh came in time; there is no late answer to wait for.
        const QString why = m_claimWhy.isEmpty() ? tx(TextTerminalSilent) : m_claimWhy;
        m_claims.prepend(claim);
        refuseClaim(why, TextNoReading);
        return;
    }
    if (claim.office) {
        WriteMSG(tx(5629) + u' ' + claim.token);
        publishOfficeAnswer(claim.token, false, QString());
    } else {
        WriteMSG(tx(5441) + u' ' + claim.cardId);
    }
    // Its answer may still come. No other request goes out until it has or
    // half a time limit more has passed, so it cannot be booked on the next
    // one; the requests waiting meanwhile keep most of their own time.
    m_lateAnswerPossible = true;
    if (!m_closed)
        m_storageTimer->start(weighTimeoutMs() / 2);
}

void TerminalServer::SaveID(const QString& telegram)
{
    const CardTelegram parsed = parseCardTelegram(telegram);
    // Traced before the check, so telegrams without "FC" appear in the trace too.
    TraceLog(parsed.head);
    if (!parsed.isCard)
        return;
    if (!parsed.valid) {
        WriteMSG(tx(4905) + u' ' + QString(parsed.head).remove(QChar(2)).trimmed());
        return;
    }
    TraceLog(parsed.cardId);
    writeDisplay(DisplayRow::CardId, parsed.cardId);
    db::Database* master = masterDb();
    if (!master)
        return;
    db::Error error;
    // WKA is searched first and wins if the card is in both tables. Which table matched travels
    // with the claim, because GetCardInfo needs it when the record is booked.
    bool found = hasCard(*master, QStringLiteral("WKA"), parsed.cardId, &error);
    m_cardFromWka = found;
    if (!found)
        found = hasCard(*master, QStringLiteral("FZG"), parsed.cardId, &error);
    if (error)
        reportDbError(error);
    if (!found)
        return; // accepted card and id stay as they were
    m_cardAccepted = true;
    m_acceptedCardId = parsed.cardId;
    queueStorage(parsed.cardId, m_cardFromWka);
}

// --- Commands and stop file -----------------------------------------------

void TerminalServer::handleCommand(const QString& command)
{
    WriteMSG(QStringLiteral("CMD: ") + command);
    QString token;
    if (command == QStringLiteral("X")) {
        m_pendingCommand = command;
        m_pendingSince.start();
        arm(m_timers[6], Timer6Command);
    } else if (parseWeighCommand(command, &token)) {
        // The office's weigh request goes to the terminal in its dialect, in
        // turn with the cards, and its answer is published under its token.
        SetStorageText(QString());
        queueOfficeRequest(token);
    } else if (command == QStringLiteral("G")) {
        // The office wants a current weight: poll at the next pass. The last
        // reading stays until the terminal answers; a 0 written here would be
        // shown as the bridge's weight.
        m_pollCounter = 1;
    } else {
        m_pendingCommand = command;
        m_pendingSince.start();
    }
}

// Writes the pending command while it is still within its time limit.
void TerminalServer::writePendingCommand()
{
    if (m_pendingSince.isValid() && m_pendingSince.elapsed() >= weighTimeoutMs()) {
        WriteMSG(tx(5628) + u' ' + m_pendingCommand);
        m_pendingCommand.clear();
        return;
    }
    m_comm->output(m_pendingCommand);
    TraceLog(u'>' + m_pendingCommand);
    m_pendingCommand.clear();
}

void TerminalServer::writeHeartbeat()
{
    noteStreamSilence();
    ServerStateRow row;
    row.beat = ++m_beat;
    if (!isPortOpen()) {
        row.state = TerminalState::PortClosed;
        row.detail = m_profileError.isEmpty() ? m_comm->failureText(tx(TextScale)) : m_profileError;
        m_liveCurrent = false; // what row 1 holds is from before
        m_published.clear();
    } else if (m_unansweredPolls > 0) {
        row.state = TerminalState::NoAnswer;
    } else if (m_liveCurrent) {
        row.state = TerminalState::Answering;
    } else {
        row.detail = m_liveWhy; // e.g. overload: no weight to show
    }
    writeDisplay(DisplayRow::ServerState, encodeServerState(row));
}

QString TerminalServer::stopFilePath() const
{
    return QDir(programFolder()).filePath(QStringLiteral("CTRL.TXT"));
}

void TerminalServer::ClearStop()
{
    // Opening with Truncate creates a missing file and empties an existing one. An empty file does
    // not count as a stop request.
    QFile file(stopFilePath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.close();
}

bool TerminalServer::CheckForStop()
{
    QFile file(stopFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QTextStream in(&file);
    // The first line must be exactly "STOP", without its line end; "stop" or a trailing blank does
    // not count. A file that cannot be opened means no stop.
    return in.readLine() == QStringLiteral("STOP");
}

// --- Timers ---------------------------------------------------------------

int TerminalServer::scaled(int milliseconds) const
{
    // 100 ms at a factor of 0.001 rounds to 0 and is raised to 1. A zero interval would fire
    // whenever the event loop is idle and keep the timers spinning.
    return qMax(1, qRound(milliseconds * m_options.timerScale));
}

QTimer* TerminalServer::timer(int number) const
{
    // Numbers outside 1 to 6 give null, which isTimerActive reports as not active.
    return number >= 1 && number <= 6 ? m_timers[number] : nullptr;
}

bool TerminalServer::isTimerActive(int number) const
{
    const QTimer* t = timer(number);
    return t && t->isActive();
}

void TerminalServer::arm(QTimer* timer, int milliseconds)
{
    // After CloseApp only Timer6 may start, so a late line or command cannot revive the cycle,
    // while a stop still leads to finished. Arming a running timer restarts its interval.
    if (m_closed && timer != m_timers[6])
        return;
    timer->start(scaled(milliseconds));
}

void TerminalServer::timer1Pass()
{
    m_timers[1]->stop();
    TraceLog(QStringLiteral("Timer1"));
    if (m_cardLink)
        m_cardLink->takeTelegrams();
    m_heartbeat = !m_heartbeat;
    emit heartbeat(m_heartbeat);

    const qsizetype lf = m_rxBuffer.indexOf(u'\n');
    if (lf >= 0) {
        const QString line = m_rxBuffer.left(lf);
        m_rxBuffer.remove(0, lf + 1);
        processTerminalLine(line);
    }
    if (!m_pendingCommand.isEmpty() && isPortOpen()) {
        writePendingCommand();
        arm(m_timers[1], Timer1Command);
    } else {
        arm(m_timers[5], Timer5Tick);
    }
}

void TerminalServer::timer5Pass()
{
    m_timers[5]->stop();
    TraceLog(QStringLiteral("Timer5"));
    if (isPortOpen()) {
        if (!m_pendingCommand.isEmpty()) {
            writePendingCommand();
        } else if (m_readsFrames) {
            // A claim without alibi memory asks at every pass; a storage
            // answer on its way is not crossed by a poll.
            const bool claimWaits = !m_claims.isEmpty() && m_claims.first().sent;
            const bool answerDue = (claimWaits || m_lateAnswerPossible) && m_profile.hasAlibiStore();
            const bool fast = claimWaits && !m_profile.hasAlibiStore();
            if (m_profile.mode == TerminalProfile::Mode::Poll && !answerDue && (m_pollCounter == 1 || fast)) {
                m_comm->output(QString::fromLatin1(m_profile.poll));
                TraceLog(u'>' + escapeProfileBytes(m_profile.poll));
                if (m_awaitingAnswer)
                    ++m_unansweredPolls;
                m_pollCounter = 0;
                m_awaitingAnswer = true;
            } else if (m_profile.mode == TerminalProfile::Mode::Poll && !answerDue) {
                ++m_pollCounter;
            }
        } else if (m_pollCounter == 1) {
            const QString poll = pollRequest(dialect());
            if (!poll.isEmpty()) {
                m_comm->output(poll);
                TraceLog(u'>' + poll.trimmed());
                // The last poll is still unanswered: the terminal is silent.
                if (m_awaitingAnswer)
                    ++m_unansweredPolls;
            }
            m_pollCounter = 0;
            m_awaitingAnswer = true;
        } else {
            ++m_pollCounter;
        }
    }
    arm(m_timers[1], Timer1Poll);
}

void TerminalServer::timer3Pass()
{
    m_timers[3]->stop();
    TraceLog(QStringLiteral("Timer3"));
    OpenComPort(m_settings.comPort, terminalLineSetting());
    if (m_cardLink)
        m_cardLink->loadTerminal(1, QStringLiteral("Reader 1"), m_settings.ip, m_settings.port, true);
    arm(m_timers[4], Timer4Tick);
    arm(m_timers[2], Timer2Tick);
    arm(m_timers[1], Timer1First);
}

void TerminalServer::timer4Pass()
{
    m_timers[4]->stop();
    TraceLog(QStringLiteral("Timer4"));
    emit stopButtonEnabled();
    if (!isPortOpen()) {
        OpenComPort(m_settings.comPort, terminalLineSetting());
        ShowStatus();
        sendStorageRequest();
    }
    arm(m_timers[4], Timer4Tick);
}

void TerminalServer::timer2Pass()
{
    m_timers[2]->stop();
    TraceLog(QStringLiteral("Timer2"));
    if (m_cardLink)
        m_cardLink->supervise(m_stopRequested);
    // Once a stop is requested the file is not read again; otherwise each 9-second pass would
    // restart the 30 seconds of Timer6 and the server would never end. The reader link hears of
    // the stop from the next pass on, so it has time to finish before CloseApp.
    if (!m_stopRequested && CheckForStop()) {
        m_stopRequested = true;
        TraceLog(QStringLiteral("STOP-Message received"));
        arm(m_timers[6], Timer6StopFile);
    }
    arm(m_timers[2], Timer2Tick);
}

void TerminalServer::timer6Pass()
{
    m_timers[6]->stop();
    // CloseApp runs once, but finished is emitted each time, so the owner can still end the
    // process if the server was closed earlier.
    if (!m_closed)
        CloseApp();
    emit finished();
}

void TerminalServer::CloseApp()
{
    TraceLog(QStringLiteral("Button Exit"));
    for (int i = 1; i <= 5; ++i)
        m_timers[i]->stop();
    m_storageTimer->stop();
    m_beatTimer->stop();
    CloseDatabases();
    if (m_cardLink)
        m_cardLink->closeAll();
    m_receiver->close();
    m_closed = true;
}

} // namespace pondra
