/*
 * Fetches one JPEG snapshot from each configured camera over HTTP or HTTPS without blocking the
 * caller. A capture starts the requests side by side, and their handlers share one counter and one
 * result through a shared pointer. Each finished reply is judged from its error, status and body
 * and becomes a picture or a failure; the last one sorts both lists and calls the callback. What
 * other handlers learn about a reply on the way, such as a timeout or certificate errors, travels
 * as dynamic properties on the reply itself.
 */
#include "CameraCapture.h"

#include "Texts.h"

#include <QAuthenticator>
#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>

#include <memory>

namespace pondra {

namespace {

constexpr const char* CameraProperty = "pondraCamera";
constexpr const char* AuthTriedProperty = "pondraAuthTried";
constexpr const char* TimedOutProperty = "pondraTimedOut";
constexpr const char* SslErrorsProperty = "pondraSslErrors";

// One capture: the cameras still to answer and what the others gave.
struct Round
{
    CaptureResult result;
    // Set to the number of cameras before the first request, then down by one per finished reply,
    // good or bad: with two cameras it goes 2, 1, 0, and done runs at 0.
    int pending = 0;
    std::function<void(const CaptureResult&)> done;
};

// The pointer leads into setup.cameras and holds only while that list is unchanged. The index is
// the camera's own number, not its place in the list.
const CameraSettings* cameraOf(const CameraSetup& setup, int index)
{
    for (const CameraSettings& c : setup.cameras)
        if (c.index == index)
            return &c;
    return nullptr;
}

QNetworkRequest snapshotRequest(const CameraSettings& camera, int timeoutMs)
{
    QNetworkRequest request{QUrl(camera.url)};
    // A cached answer would show an earlier moment, so Qt's cache is bypassed and the header asks
    // caches on the way to do the same.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Cache-Control", "no-cache");
    request.setTransferTimeout(timeoutMs);
    if (request.url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        if (!camera.caFile.isEmpty()) {
            QFile file(camera.caFile);
            if (file.open(QIODevice::ReadOnly)) {
                // The file's certificates join the default ones instead of replacing them, so a
                // camera with a publicly issued certificate still verifies.
                QList<QSslCertificate> trusted = ssl.caCertificates();
                trusted += QSslCertificate::fromData(file.readAll(), QSsl::Pem);
                ssl.setCaCertificates(trusted);
            }
        }
        // Only an explicit VerifyPeer=0 in the settings accepts any certificate.
        ssl.setPeerVerifyMode(camera.verifyPeer ? QSslSocket::VerifyPeer : QSslSocket::VerifyNone);
        request.setSslConfiguration(ssl);
    }
    return request;
}

// Why a finished reply gave no picture; empty when it gave one.
QString failureReason(QNetworkReply* reply, const QByteArray& body, int timeoutMs)
{
    // The order of the tests matters: an abort must be caught before the general error text, and
    // 401 before the test for 400 and above. A limit of 2500 ms reads as 2.5, one of 3000 ms as 3.
    if (reply->property(TimedOutProperty).toBool() || reply->error() == QNetworkReply::OperationCanceledError)
        return tx(5921).arg(timeoutMs / 1000.0, 0, 'g', 3);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::AuthenticationRequiredError || status == 401)
        return tx(5922);
    const QString sslErrors = reply->property(SslErrorsProperty).toString();
    if (!sslErrors.isEmpty() || reply->error() == QNetworkReply::SslHandshakeFailedError)
        return tx(5927).arg(sslErrors.isEmpty() ? reply->errorString() : sslErrors);
    if (status >= 400)
        return tx(5923).arg(status);
    // A body shorter than its announced length counts as cut off, for example 20000 bytes of
    // 50000. Without an HTTP status the camera never answered, so that case goes on to the general
    // error below.
    const bool cut = reply->error() == QNetworkReply::RemoteHostClosedError
                     || reply->error() == QNetworkReply::ProtocolFailure
                     || (reply->header(QNetworkRequest::ContentLengthHeader).isValid()
                         && reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > body.size());
    if (cut && status != 0)
        return tx(5925);
    if (reply->error() != QNetworkReply::NoError)
        return tx(5926).arg(reply->errorString());
    if (!CameraCapture::isJpeg(body))
        return tx(5924);
    return QString();
}

} // namespace

CameraCapture::CameraCapture(const CameraSetup& setup, QObject* parent)
    : QObject(parent)
    , m_setup(setup)
    , m_network(new QNetworkAccessManager(this))
{
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    connect(m_network, &QNetworkAccessManager::authenticationRequired, this,
            [this](QNetworkReply* reply, QAuthenticator* auth) {
                // Credentials go out once; a second challenge means they were refused.
                if (reply->property(AuthTriedProperty).toBool())
                    return;
                const CameraSettings* camera = cameraOf(m_setup, reply->property(CameraProperty).toInt());
                // Leaving auth untouched lets the request end with an authentication error, which
                // failureReason() then reports.
                if (!camera || camera->user.isEmpty())
                    return;
                reply->setProperty(AuthTriedProperty, true);
                auth->setUser(camera->user);
                auth->setPassword(camera->password);
            });
}

CameraCapture::~CameraCapture() = default;

bool CameraCapture::isJpeg(const QByteArray& bytes)
{
    if (bytes.size() < 128 || !bytes.startsWith("\xFF\xD8\xFF"))
        return false;
    // The end mark, allowing for a few bytes of padding some cameras add.
    if (bytes.right(32).lastIndexOf("\xFF\xD9") < 0)
        return false;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The format is fixed to JPEG, and size() takes the dimensions from the header without
    // decoding the whole picture.
    QImageReader reader(&buffer, "jpeg");
    return reader.canRead() && reader.size().isValid() && !reader.size().isEmpty();
}

QString CameraCapture::describe(const CameraFailure& failure)
{
    return tx(5920).arg(failure.camera).arg(failure.reason);
}

void CameraCapture::capture(std::function<void(const CaptureResult&)> done)
{
    auto round = std::make_shared<Round>();
    round->done = std::move(done);
    round->pending = int(m_setup.cameras.size());
    if (round->pending == 0) {
        // Still from the event loop, as with cameras.
        QTimer::singleShot(0, this, [round] { round->done(round->result); });
        return;
    }
    ++m_running;
    const int timeoutMs = m_setup.timeoutMs;
    for (const CameraSettings& camera : std::as_const(m_setup.cameras)) {
        // Taken before the request goes out, so takenAt is the time of asking, not of the answer's
        // arrival.
        const QDateTime startedAt = QDateTime::currentDateTime();
        QNetworkReply* reply = m_network->get(snapshotRequest(camera, timeoutMs));
        reply->setProperty(CameraProperty, camera.index);
        // The whole answer, not only each pause in it, must come within the limit.
        QTimer::singleShot(timeoutMs, reply, [reply] {
            if (reply->isRunning()) {
                reply->setProperty(TimedOutProperty, true);
                reply->abort();
            }
        });
        // Only keeps the texts for failureReason(); nothing here ignores the errors, so the
        // connection still fails.
        connect(reply, &QNetworkReply::sslErrors, reply, [reply](const QList<QSslError>& errors) {
            QStringList texts;
            for (const QSslError& e : errors)
                texts << e.errorString();
            reply->setProperty(SslErrorsProperty, texts.join(QStringLiteral("; ")));
        });
        // With this as context, the handler is dropped once the CameraCapture is gone, and done
        // then never runs.
        connect(reply, &QNetworkReply::finished, this, [this, reply, round, index = camera.index, startedAt, timeoutMs] {
            reply->deleteLater();
            const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
            const QString reason = failureReason(reply, body, timeoutMs);
            if (reason.isEmpty()) {
                CameraPicture picture;
                picture.camera = index;
                picture.jpeg = body;
                picture.sha256 = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
                picture.takenAt = startedAt;
                round->result.pictures << picture;
            } else {
                round->result.failures << CameraFailure{index, reason};
            }
            if (--round->pending == 0) {
                // Replies finish in whatever order the cameras answer; sorting restores the camera
                // order.
                std::sort(round->result.pictures.begin(), round->result.pictures.end(),
                          [](const CameraPicture& a, const CameraPicture& b) { return a.camera < b.camera; });
                std::sort(round->result.failures.begin(), round->result.failures.end(),
                          [](const CameraFailure& a, const CameraFailure& b) { return a.camera < b.camera; });
                // Counted down before the callback, so running() no longer includes this capture
                // when done asks.
                --m_running;
                round->done(round->result);
            }
        });
    }
}

} // namespace pondra
