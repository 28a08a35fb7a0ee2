#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

// The card reader of the unattended weighbridge on TCP: it listens on
// 127.0.0.1, answers the status request STX "GR" CR with STX "ROM..." CR,
// sends card telegrams STX "FC" n "ID" m CR when told, counts the "SD "
// confirmations and can go silent or drop the connection for fault tests.
class TcpReader : public QObject
{
    Q_OBJECT
public:
    explicit TcpReader(bool verbose, QObject* parent = nullptr);

    // false with *error when the port cannot be taken.
    bool listen(quint16 port, QString* error);
    quint16 port() const;

    // A stdin command; returns the reply line.
    QString command(const QString& line);

private:
    void onNewConnection();
    void onReadyRead();
    void send(const QByteArray& bytes);
    void dropClient();

    QTcpServer* m_server;
    QTcpSocket* m_client = nullptr;
    QByteArray m_buffer;
    bool m_verbose = false;
    bool m_silent = false;
    qint64 m_statusRequests = 0;
    qint64 m_confirmations = 0;
    qint64 m_acks = 0;
    qint64 m_connections = 0;
};
