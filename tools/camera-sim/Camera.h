#pragma once

// The camera: its HTTP answers to snapshot requests, as plain functions on
// the request text, so main() only moves bytes.

#include <QByteArray>
#include <QHash>
#include <QString>

namespace pondra::sim {

class Camera
{
public:
    enum class Auth { None, Basic, Digest };
    // How the next answers go wrong.
    enum class Failure {
        None,
        ServerError, // 500
        RefuseAuth,  // 401 even for the right credentials
        CloseEarly,  // half the picture, then the connection closes
        Garbage,     // 200 image/jpeg with bytes that are no JPEG
        Silent,      // the request is read and never answered
    };

    Camera(const QString& path, const QString& user, const QString& password);

    void setAuth(Auth auth) { m_auth = auth; }
    Auth auth() const { return m_auth; }
    void setFailure(Failure failure) { m_failure = failure; }
    Failure failure() const { return m_failure; }
    static bool parseAuth(const QString& word, Auth* out);
    static bool parseFailure(const QString& word, Failure* out);
    static QString authName(Auth auth);
    static QString failureName(Failure failure);

    // One answer: the bytes to send and whether the connection closes after
    // only part of them (CloseEarly) or no answer goes out at all (Silent).
    struct Answer
    {
        QByteArray bytes;
        bool silent = false;
        qsizetype cutAt = -1; // close after this many bytes; -1 sends all
        int status = 0;
    };
    // request: the head of an HTTP request (up to the empty line).
    Answer answer(const QByteArray& request);

    int pictures() const { return m_pictures; }
    int requests() const { return m_requests; }

    // The JPEG of picture n: a frame counter and the time drawn on it.
    static QByteArray drawPicture(int n);

private:
    bool authorised(const QByteArray& method, const QByteArray& header) const;
    QByteArray challenge();
    static QByteArray reply(int status, const QByteArray& reason, const QByteArray& type, const QByteArray& body,
                            const QByteArray& extraHeaders = QByteArray());

    QString m_path;
    QString m_user;
    QString m_password;
    Auth m_auth = Auth::None;
    Failure m_failure = Failure::None;
    int m_pictures = 0;
    int m_requests = 0;
    quint64 m_nonceCounter = 0;
    QHash<QByteArray, bool> m_nonces;
};

} // namespace pondra::sim
