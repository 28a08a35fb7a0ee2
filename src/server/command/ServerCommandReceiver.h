#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace pondra {

// Accepts command messages for the terminal server. Each connection carries
// one record; a command (kind 3) is handed on through commandReceived() and
// confirmed to the sender after every connected slot has returned, so the
// sender knows the command was handled. Only connections of the same user are
// served.
class ServerCommandReceiver : public QObject
{
    Q_OBJECT
public:
    explicit ServerCommandReceiver(QObject* parent = nullptr);
    ~ServerCommandReceiver() override;

    // Starts accepting under serverName in the user's private folder (see
    // serverCommandFolder, made when missing). Fails while another receiver
    // is alive under that name or when no private folder can be had; a
    // socket file left by one that died is removed first.
    bool listen(const QString& serverName);
    void close();
    bool isListening() const;
    QString errorString() const;
    QString socketPath() const;

    // A client that has not sent its whole record by then is dropped.
    void setClientTimeout(int milliseconds) { m_clientTimeoutMs = milliseconds; }

signals:
    // The command text: at most 255 bytes, cut at the first NUL.
    void commandReceived(const QString& command);
    // A connection or record that was dropped, or a folder passed over for
    // the socket, with the reason (for the log).
    void recordRejected(const QString& reason);

private:
    QString socketPathFor(const QString& serverName);
    void acceptConnections();
    void serve(QLocalSocket* socket);
    void readRecord(QLocalSocket* socket);
    void finish(QLocalSocket* socket, quint32 reply);
    void reject(QLocalSocket* socket, const QString& reason);

    QLocalServer* m_server = nullptr;
    QString m_errorString;
    int m_clientTimeoutMs = 10000;
};

} // namespace pondra
