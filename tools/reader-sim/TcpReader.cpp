/*
 * Plays a card reader for one TCP client at a time and is driven by text commands. Incoming bytes
 * collect in a buffer, are cut into telegrams at each CR, and are counted by kind; a status
 * request is also answered unless the reader is silent. Commands send card telegrams or raw bytes
 * to the same client, drop it, or report the counters. Network signals and commands share the
 * client pointer, which is null while nobody is connected, so each path that uses it checks it
 * first.
 */
#include "TcpReader.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

namespace {

constexpr char Stx = 2;
constexpr char Cr = 13;

// Log form of a telegram: control bytes become percent codes, so STX shows as %02 and CR as %0D,
// while space, semicolon and comma stay readable.
QByteArray visible(const QByteArray& bytes)
{
    return bytes.toPercentEncoding(" ;,");
}

} // namespace

TcpReader::TcpReader(bool verbose, QObject* parent)
    : QObject(parent), m_server(new QTcpServer(this)), m_verbose(verbose)
{
    connect(m_server, &QTcpServer::newConnection, this, &TcpReader::onNewConnection);
}

// *error is written only on failure. With port 0 the system picks a free port, which port() then
// reports.
bool TcpReader::listen(quint16 port, QString* error)
{
    // Loopback only: the simulator is never reachable from the network.
    if (m_server->listen(QHostAddress::LocalHost, port))
        return true;
    *error = m_server->errorString();
    return false;
}

quint16 TcpReader::port() const
{
    return m_server->serverPort();
}

void TcpReader::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied; the last one
    // taken stays as the client.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // One client at a time: a new connection replaces the old one.
        dropClient();
        m_client = socket;
        // Half a telegram from the previous client must not be joined to the first bytes of this
        // one.
        m_buffer.clear();
        ++m_connections;
        connect(socket, &QTcpSocket::readyRead, this, &TcpReader::onReadyRead);
        // The lambda keeps its own socket pointer, because a replaced socket may report its end
        // when m_client already names a newer one, which must stay.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (m_client == socket)
                m_client = nullptr;
            socket->deleteLater();
        });
        if (m_verbose)
            std::fprintf(stderr, "connected\n");
    }
}

void TcpReader::onReadyRead()
{
    if (!m_client)
        return;
    m_buffer += m_client->readAll();
    if (m_verbose)
        std::fprintf(stderr, "> %s\n", visible(m_buffer).constData());
    qsizetype cr;
    // One read may hold several telegrams or only part of one; bytes after the last CR wait for
    // the next read.
    while ((cr = m_buffer.indexOf(Cr)) >= 0) {
        QByteArray telegram = m_buffer.left(cr);
        m_buffer.remove(0, cr + 1);
        if (telegram.isEmpty()) {
            ++m_acks; // the server's acknowledgement of a telegram
            continue;
        }
        // The leading STX is optional: "GR" counts as a status request with or without it.
        if (telegram.startsWith(Stx))
            telegram.remove(0, 1);
        if (telegram == "GR") {
            ++m_statusRequests;
            // The request is counted above even when silence holds the answer back, so a test can
            // see that it arrived.
            if (!m_silent)
                send(QByteArray(1, Stx) + "ROM01" + Cr);
        } else if (telegram.startsWith("SD")) {
            ++m_confirmations;
        }
    }
}

void TcpReader::send(const QByteArray& bytes)
{
    if (!m_client || bytes.isEmpty())
        return;
    if (m_verbose)
        std::fprintf(stderr, "< %s\n", visible(bytes).constData());
    m_client->write(bytes);
    // Hands the bytes to the socket now instead of at the next turn of the event loop.
    m_client->flush();
}

void TcpReader::dropClient()
{
    if (!m_client)
        return;
    QTcpSocket* old = m_client;
    // Cleared before abort(), which can emit disconnected() at once; the handler then finds that
    // this socket is no longer the client.
    m_client = nullptr;
    old->abort();
    old->deleteLater();
}

QString TcpReader::command(const QString& line)
{
    const QString verb = line.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty).toLower();
    const QStringList args = line.section(QLatin1Char(' '), 1, -1, QString::SectionSkipEmpty)
                                 .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (verb == QLatin1String("card")) {
        bool okF = false;
        bool okI = false;
        if (args.size() != 2)
            return QStringLiteral("error card needs a facility and a card number");
        const qint64 facility = args.at(0).toLongLong(&okF);
        const qint64 card = args.at(1).toLongLong(&okI);
        if (!okF || !okI || facility < 0 || card < 0)
            return QStringLiteral("error card numbers must be whole numbers");
        if (!m_client)
            return QStringLiteral("error no connection");
        // "card 12 345" sends STX "FC12ID345" CR. The numbers are written anew from their parsed
        // values, so "007" goes out as 7.
        send(QByteArray(1, Stx) + "FC" + QByteArray::number(facility) + "ID" + QByteArray::number(card) + Cr);
        return QStringLiteral("ok card %1 %2").arg(facility).arg(card);
    }
    if (verb == QLatin1String("raw")) {
        if (!m_client)
            return QStringLiteral("error no connection");
        // A backslash and two hex digits give one byte: "raw \02GR\0D" sends four bytes. No CR is
        // added, and runs of spaces shrink to one, so further spaces must be written as \20.
        const QByteArray bytes = QByteArray::fromPercentEncoding(args.join(QLatin1Char(' ')).toLatin1(), '\\');
        send(bytes);
        return QStringLiteral("ok raw %1").arg(bytes.size());
    }
    if (verb == QLatin1String("silent")) {
        // Anything but exactly "off", even a missing argument, turns silence on. Only status
        // answers are held back; "card" and "raw" still send.
        m_silent = args.value(0) != QLatin1String("off");
        return QStringLiteral("ok silent %1").arg(m_silent ? QStringLiteral("on") : QStringLiteral("off"));
    }
    if (verb == QLatin1String("drop")) {
        // Noted first, since dropClient() clears the pointer the reply depends on.
        const bool had = m_client != nullptr;
        dropClient();
        return had ? QStringLiteral("ok drop") : QStringLiteral("error no connection");
    }
    // The counters run on across connections; a new client does not reset them.
    if (verb == QLatin1String("status"))
        return QStringLiteral("ok connected %1 connections %2 gr %3 sd %4 ack %5 silent %6")
            .arg(m_client ? 1 : 0)
            .arg(m_connections)
            .arg(m_statusRequests)
            .arg(m_confirmations)
            .arg(m_acks)
            .arg(m_silent ? 1 : 0);
    return QStringLiteral("error unknown command ") + verb;
}
