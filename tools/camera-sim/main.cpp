// camera-sim: an IP camera's snapshot address on loopback HTTP (or HTTPS).
// The first line on standard output is the picture's address; see README.md.

#include "Camera.h"
#include "SimMain.h"

#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <unistd.h>

using pondra::sim::Camera;
using pondra::sim::die;
using pondra::sim::say;

namespace {

// Reads one request head per connection and answers it after the delay.
class Server
{
public:
    // Takes over the listener but only borrows the camera, which must outlive this object. The
    // lambda keeps this, so a Server must stay at its address while the listener lives.
    Server(Camera& camera, std::unique_ptr<QTcpServer> listener, bool tls)
        : m_camera(camera)
        , m_listener(std::move(listener))
        , m_tls(tls)
    {
        // This signal comes once a connection is in the queue that accept() empties. With a
        // QSslServer that is after the TLS handshake, so accept() gets sockets that are ready for
        // HTTP.
        QObject::connect(m_listener.get(), &QTcpServer::pendingConnectionAvailable, [this] { accept(); });
    }

    bool listen(quint16 port)
    {
        if (!m_listener->listen(QHostAddress::LocalHost, port))
            return false;
        // With port 0 the system picks a free port. Storing the real number lets the address name
        // it and lets "up" ask for the same one later.
        m_port = m_listener->serverPort();
        return true;
    }
    // "down" closes the port (the camera vanishes); "up" opens the same one again.
    void down() { m_listener->close(); }
    bool isUp() const { return m_listener->isListening(); }
    // Still holds the last port while the listener is closed, since down() does not clear it.
    quint16 port() const { return m_port; }
    bool tls() const { return m_tls; }
    // Applies to requests whose head is completed from now on; timers already running keep their
    // old delay.
    void setDelayMs(int ms) { m_delayMs = ms; }
    int delayMs() const { return m_delayMs; }

private:
    // One call takes the whole queue. Each socket gets its own buffer and reader, so slow clients
    // do not hold up others.
    void accept()
    {
        while (QTcpSocket* socket = m_listener->nextPendingConnection()) {
            // Frees the socket after either side closes; the handlers below use it as their
            // context object and go with it.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // Shared because connect() stores a copy of the reader: that copy and the direct call
            // below must fill the same buffer.
            auto head = std::make_shared<QByteArray>();
            auto read = [this, socket, head] {
                if (head->endsWith('\x01'))
                    return; // answered already
                *head += socket->readAll();
                // Searches everything received so far, so an end mark split over two packets is
                // found as well.
                const qsizetype end = head->indexOf("\r\n\r\n");
                if (end < 0) {
                    // Limits what a client can pile up without ever finishing its head; abort()
                    // drops the connection with no answer.
                    if (head->size() > 65536)
                        socket->abort();
                    return;
                }
                // The empty line and anything behind it are left out, so a request body never
                // reaches the camera.
                const QByteArray request = head->left(end);
                // Marks this connection as served: later data makes the reader return at its first
                // test, and no second answer is scheduled.
                head->append('\x01');
                // With the socket as context, the timer does nothing if the client has gone and
                // the socket was deleted during the delay. The request is captured by value
                // because it must outlast this call.
                QTimer::singleShot(m_delayMs, socket, [this, socket, request] { answer(socket, request); });
            };
            QObject::connect(socket, &QTcpSocket::readyRead, socket, read);
            // Data may have arrived before readyRead was connected, and no signal would come again
            // for it, so the reader runs once by hand.
            read();
        }
    }

    // Runs after the delay and asks the camera only now, so a "fail" or "auth" command given while
    // a request waits already affects it.
    void answer(QTcpSocket* socket, const QByteArray& request)
    {
        const Camera::Answer a = m_camera.answer(request);
        // The socket stays open and is freed when the client disconnects.
        if (a.silent)
            return; // the client waits until it gives up
        if (a.cutAt >= 0) {
            socket->write(a.bytes.left(a.cutAt));
            // disconnectFromHost() first sends what is still buffered, so the client gets the cut
            // part in full before the close; abort() would lose it.
            socket->disconnectFromHost();
            return;
        }
        socket->write(a.bytes);
        socket->disconnectFromHost();
    }

    Camera& m_camera;
    // Holds a QSslServer when TLS is on. The rest of the class uses just the QTcpServer interface
    // and needs no second path.
    std::unique_ptr<QTcpServer> m_listener;
    bool m_tls = false;
    quint16 m_port = 0;
    int m_delayMs = 0;
};

} // namespace

// Checks the options, builds camera and listener, prints the address and then serves HTTP clients
// and typed commands from one event loop. Everything runs on this thread, so camera and server
// need no locks.
int main(int argc, char** argv)
{
    // The pictures are drawn without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen in this constructor, so the variable above must be set before
    // it. A QCoreApplication would not do, as drawPicture() needs fonts.
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    pondra::sim::describe(parser, QStringLiteral("camera-sim"),
                          QStringLiteral("IP camera simulator: a snapshot address on loopback HTTP or HTTPS."));
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0 = any free port)."),
                                     QStringLiteral("PORT"), QStringLiteral("0"));
    const QCommandLineOption pathOpt(QStringLiteral("path"), QStringLiteral("Path of the snapshot."),
                                     QStringLiteral("PATH"), QStringLiteral("/snapshot.jpg"));
    const QCommandLineOption authOpt(QStringLiteral("auth"), QStringLiteral("none, basic or digest."),
                                     QStringLiteral("KIND"), QStringLiteral("none"));
    const QCommandLineOption userOpt(QStringLiteral("user"), QStringLiteral("User name the camera accepts."),
                                     QStringLiteral("NAME"), QStringLiteral("admin"));
    const QCommandLineOption passwordFileOpt(QStringLiteral("password-file"),
                                             QStringLiteral("File whose first line is the password the camera accepts."),
                                             QStringLiteral("FILE"));
    const QCommandLineOption delayOpt(QStringLiteral("delay"), QStringLiteral("Answer after MS milliseconds."),
                                      QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption failOpt(QStringLiteral("fail"),
                                     QStringLiteral("none, 500, auth, close, garbage or silent."),
                                     QStringLiteral("MODE"), QStringLiteral("none"));
    const QCommandLineOption certOpt(QStringLiteral("tls-cert"), QStringLiteral("PEM certificate: serve HTTPS."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption keyOpt(QStringLiteral("tls-key"), QStringLiteral("PEM private key of --tls-cert."),
                                    QStringLiteral("FILE"));
    parser.addOptions({portOpt, pathOpt, authOpt, userOpt, passwordFileOpt, delayOpt, failOpt, certOpt, keyOpt});
    parser.process(app);

    // Reads an option as a whole number within the limits, both included. Text such as "5s" fails
    // in toInt() and is reported like a number out of range.
    auto number = [&](const QCommandLineOption& option, int minimum, int maximum) {
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        if (!ok || value < minimum || value > maximum)
            die(QStringLiteral("bad value for --%1: %2").arg(option.names().first(), parser.value(option)));
        return value;
    };
    auto readFile = [](const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            die(QStringLiteral("cannot read ") + path);
        return file.readAll();
    };

    // The password comes from a file so that it shows in no process list.
    QString password;
    // Only the first line counts. trimmed() also takes off the carriage return of a Windows line
    // ending, and spaces at both ends.
    if (parser.isSet(passwordFileOpt))
        password = QString::fromUtf8(readFile(parser.value(passwordFileOpt)).split('\n').value(0)).trimmed();
    QString path = parser.value(pathOpt);
    // The target in a request line starts with a slash, so the path needs one to match: "cam.jpg"
    // becomes "/cam.jpg".
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    Camera camera(path, parser.value(userOpt), password);
    // Left unset on purpose until parseAuth() fills it; the code below relies on die() not
    // returning.
    Camera::Auth auth;
    if (!Camera::parseAuth(parser.value(authOpt), &auth))
        die(QStringLiteral("--auth must be none, basic or digest"));
    camera.setAuth(auth);
    Camera::Failure failure;
    if (!Camera::parseFailure(parser.value(failOpt), &failure))
        die(QStringLiteral("--fail must be none, 500, auth, close, garbage or silent"));
    camera.setFailure(failure);

    // The certificate option alone switches to HTTPS; the key is then required.
    const bool tls = parser.isSet(certOpt);
    std::unique_ptr<QTcpServer> listener;
    if (tls) {
        if (!parser.isSet(keyOpt))
            die(QStringLiteral("--tls-cert needs --tls-key"));
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        const QList<QSslCertificate> chain = QSslCertificate::fromData(readFile(parser.value(certOpt)), QSsl::Pem);
        // The key is read as RSA; a key of another kind comes out null and ends in the message
        // below.
        const QSslKey key(readFile(parser.value(keyOpt)), QSsl::Rsa, QSsl::Pem);
        if (chain.isEmpty() || key.isNull())
            die(QStringLiteral("cannot read the certificate or its key"));
        config.setLocalCertificateChain(chain);
        config.setPrivateKey(key);
        // Clients are not asked for a certificate of their own.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        auto ssl = std::make_unique<QSslServer>();
        // The configuration is set while the pointer still has its own type, because QTcpServer
        // has no such setter.
        ssl->setSslConfiguration(config);
        listener = std::move(ssl);
    } else {
        listener = std::make_unique<QTcpServer>();
    }
    Server server(camera, std::move(listener), tls);
    // The upper limit is one hour: 3600000 ms.
    server.setDelayMs(number(delayOpt, 0, 3600000));
    // The range check makes the cast to quint16 lossless.
    if (!server.listen(quint16(number(portOpt, 0, 65535))))
        die(QStringLiteral("cannot listen on 127.0.0.1:") + parser.value(portOpt));
    // Must follow listen(), which learns the real port. The path goes in last, so a percent sign
    // in it, as in /a%20b, is not taken for a placeholder by a later arg().
    const QString address = QStringLiteral("%1://127.0.0.1:%2%3")
                                .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
                                .arg(server.port())
                                .arg(path);
    // Printed when the port is already open, so a program waiting for this line can connect at
    // once.
    say(address);

    // Carries out one command line and returns its reply; an empty string means that nothing is
    // printed. The command word works in any case and with extra spaces.
    auto handle = [&](const QString& line) -> QString {
        const QStringList words = line.simplified().split(u' ', Qt::SkipEmptyParts);
        const QString word = words.value(0).toLower();
        if (word.isEmpty())
            return QString();
        if (word == QLatin1String("quit")) {
            // quit() only tells the event loop to stop, so this function still returns and its
            // reply is printed.
            QCoreApplication::quit();
            return QStringLiteral("ok quit");
        }
        if (word == QLatin1String("delay")) {
            bool ok = false;
            // A missing argument gives an empty string, which toInt() rejects, so a bare "delay"
            // gets the error and changes nothing.
            const int ms = words.value(1).toInt(&ok);
            if (!ok || ms < 0)
                return QStringLiteral("error delay needs milliseconds");
            server.setDelayMs(ms);
            return QStringLiteral("ok delay %1").arg(ms);
        }
        if (word == QLatin1String("fail")) {
            Camera::Failure f;
            // On a word it does not know the camera keeps its present mode.
            if (!Camera::parseFailure(words.value(1), &f))
                return QStringLiteral("error fail needs none, 500, auth, close, garbage or silent");
            camera.setFailure(f);
            return QStringLiteral("ok fail ") + Camera::failureName(f);
        }
        if (word == QLatin1String("auth")) {
            Camera::Auth a;
            if (!Camera::parseAuth(words.value(1), &a))
                return QStringLiteral("error auth needs none, basic or digest");
            camera.setAuth(a);
            return QStringLiteral("ok auth ") + Camera::authName(a);
        }
        if (word == QLatin1String("down")) {
            if (!server.isUp())
                return QStringLiteral("error already down");
            server.down();
            return QStringLiteral("ok down");
        }
        if (word == QLatin1String("up")) {
            if (server.isUp())
                return QStringLiteral("error already up");
            // Uses the stored port, so the address printed at the start is valid again. It can
            // fail if another program has taken the port meanwhile.
            if (!server.listen(server.port()))
                return QStringLiteral("error cannot listen on port %1 again").arg(server.port());
            return QStringLiteral("ok up");
        }
        // The three strings are filled in together, then each number takes the lowest placeholder
        // left. After one Digest login, a 401 followed by a picture, the line ends in "requests 2
        // pictures 1".
        if (word == QLatin1String("status"))
            return QStringLiteral("ok %1 auth %2 fail %3 delay %4 requests %5 pictures %6")
                .arg(server.isUp() ? QStringLiteral("up") : QStringLiteral("down"), Camera::authName(camera.auth()),
                     Camera::failureName(camera.failure()))
                .arg(server.delayMs())
                .arg(camera.requests())
                .arg(camera.pictures());
        return QStringLiteral("error unknown command: ") + word;
    };

    QSocketNotifier stdinNotifier(STDIN_FILENO, QSocketNotifier::Read);
    // Several lines may arrive together; they are handled in order, each with its own reply. The
    // lambda refers to locals of main(), which live until exec() has returned.
    pondra::sim::watchStdin(&stdinNotifier, [&](const QStringList& lines) {
        for (const QString& line : lines) {
            const QString reply = handle(line);
            if (!reply.isEmpty())
                say(reply);
        }
    });
    pondra::sim::quitOnSignals(&app);
    return app.exec();
}
