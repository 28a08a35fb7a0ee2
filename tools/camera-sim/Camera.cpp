/*
 * Works out the complete HTTP answer for one request head, without touching a socket. answer()
 * takes the request line and the Authorization header apart, runs a fixed series of checks and
 * lets reply() build the bytes; a request that passes them all gets a freshly drawn JPEG. With
 * Digest, challenge() stores each nonce it hands out and authorised() accepts only stored ones, so
 * a client has to collect a 401 before it can log in. The failure mode can replace or shorten the
 * outcome at several points on the way.
 */
#include "Camera.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRandomGenerator>

namespace pondra::sim {

namespace {

// Gives 32 lower-case hex digits, the form in which Digest feeds one hash into the next.
QByteArray md5Hex(const QByteArray& text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

// The parameters of a Digest authorization header: key="value", key=value.
QHash<QByteArray, QByteArray> digestParameters(const QByteArray& text)
{
    // A repeated key keeps its last value, because insert() replaces the earlier one.
    QHash<QByteArray, QByteArray> out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && (text[i] == ' ' || text[i] == ','))
            ++i;
        const qsizetype eq = text.indexOf('=', i);
        if (eq < 0)
            break;
        const QByteArray key = text.mid(i, eq - i).trimmed().toLower();
        i = eq + 1;
        QByteArray value;
        // A quoted value runs to the next quote, so commas inside it survive; an unquoted one ends
        // at the comma. From uri="/a,b", nc=00000001 come uri = /a,b and nc = 00000001. Backslash
        // escapes are not interpreted.
        if (i < n && text[i] == '"') {
            const qsizetype end = text.indexOf('"', i + 1);
            // A value without its closing quote ends the parse; the pairs found before it are
            // still returned.
            if (end < 0)
                break;
            value = text.mid(i + 1, end - i - 1);
            i = end + 1;
        } else {
            qsizetype end = text.indexOf(',', i);
            if (end < 0)
                end = n;
            value = text.mid(i, end - i).trimmed();
            i = end;
        }
        out.insert(key, value);
    }
    return out;
}

constexpr const char* Realm = "camera-sim";

} // namespace

Camera::Camera(const QString& path, const QString& user, const QString& password)
    : m_path(path)
    , m_user(user)
    , m_password(password)
{
}

// Writes *out only on success. Callers pass an uninitialised variable, so they must check the
// result before using it.
bool Camera::parseAuth(const QString& word, Auth* out)
{
    const QString w = word.trimmed().toLower();
    if (w == QLatin1String("none"))
        *out = Auth::None;
    else if (w == QLatin1String("basic"))
        *out = Auth::Basic;
    else if (w == QLatin1String("digest"))
        *out = Auth::Digest;
    else
        return false;
    return true;
}

QString Camera::authName(Auth auth)
{
    switch (auth) {
    case Auth::None: return QStringLiteral("none");
    case Auth::Basic: return QStringLiteral("basic");
    case Auth::Digest: return QStringLiteral("digest");
    }
    // Reached only by a value outside the enum. Since the switch has no default, a compiler can
    // warn when a new enumerator lacks a name.
    return QString();
}

bool Camera::parseFailure(const QString& word, Failure* out)
{
    // The words must match those of failureName(), so that a mode reported by the status command
    // can be typed back in.
    static const QList<std::pair<QString, Failure>> names = {
        {QStringLiteral("none"), Failure::None},         {QStringLiteral("500"), Failure::ServerError},
        {QStringLiteral("auth"), Failure::RefuseAuth},   {QStringLiteral("close"), Failure::CloseEarly},
        {QStringLiteral("garbage"), Failure::Garbage},   {QStringLiteral("silent"), Failure::Silent},
    };
    for (const auto& [name, failure] : names) {
        if (word.trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            *out = failure;
            return true;
        }
    }
    return false;
}

QString Camera::failureName(Failure failure)
{
    switch (failure) {
    case Failure::None: return QStringLiteral("none");
    case Failure::ServerError: return QStringLiteral("500");
    case Failure::RefuseAuth: return QStringLiteral("auth");
    case Failure::CloseEarly: return QStringLiteral("close");
    case Failure::Garbage: return QStringLiteral("garbage");
    case Failure::Silent: return QStringLiteral("silent");
    }
    return QString();
}

// Needs a running QGuiApplication, because it draws text with fonts.
QByteArray Camera::drawPicture(int n)
{
    // 47 and 360 share no factor, so 360 successive numbers give 360 different hues: picture 1
    // gets 47, picture 8 gets 376 % 360 = 16.
    QImage image(640, 480, QImage::Format_RGB32);
    // A colour of its own for each picture, so two pictures never look alike.
    image.fill(QColor::fromHsv((n * 47) % 360, 90, 200));
    QPainter painter(&image);
    painter.setPen(Qt::black);
    QFont font = painter.font();
    font.setPixelSize(56);
    painter.setFont(font);
    painter.drawText(QRect(0, 120, 640, 80), Qt::AlignCenter, QStringLiteral("camera-sim #%1").arg(n));
    font.setPixelSize(36);
    painter.setFont(font);
    painter.drawText(QRect(0, 240, 640, 60), Qt::AlignCenter,
                     QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    painter.drawRect(20, 20, 600, 440);
    // Painting has to be finished before save() reads the image.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

// extraHeaders must be empty or whole lines that each end in CRLF, because the empty line that
// closes the head follows directly.
QByteArray Camera::reply(int status, const QByteArray& reason, const QByteArray& type, const QByteArray& body,
                         const QByteArray& extraHeaders)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    out += "Content-Type: " + type + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    out += "Connection: close\r\n";
    out += extraHeaders;
    out += "\r\n";
    out += body;
    return out;
}

// Returns a complete header line for the extraHeaders of reply(). The Digest branch also changes
// state, which is why this method is not const.
QByteArray Camera::challenge()
{
    if (m_auth == Auth::Basic)
        return "WWW-Authenticate: Basic realm=\"" + QByteArray(Realm) + "\"\r\n";
    // The counter makes the hashed text different for each challenge, and the random number keeps
    // it from being the same in the next run.
    const QByteArray nonce = md5Hex(QByteArray::number(++m_nonceCounter) + ':'
                                    + QByteArray::number(QRandomGenerator::global()->generate64()));
    // authorised() looks only for the key; the stored true is never read.
    m_nonces.insert(nonce, true);
    return "WWW-Authenticate: Digest realm=\"" + QByteArray(Realm) + "\", qop=\"auth\", algorithm=MD5, nonce=\""
           + nonce + "\", opaque=\"" + md5Hex(Realm) + "\"\r\n";
}

bool Camera::authorised(const QByteArray& method, const QByteArray& header) const
{
    if (m_auth == Auth::None)
        return true;
    if (m_auth == Auth::Basic) {
        if (!header.startsWith("Basic "))
            return false;
        return QByteArray::fromBase64(header.mid(6).trimmed()) == (m_user + u':' + m_password).toUtf8();
    }
    if (!header.startsWith("Digest "))
        return false;
    const auto p = digestParameters(header.mid(7));
    // The cheap checks come first: the user, the realm and a nonce from challenge() must match
    // before a hash is computed.
    if (p.value("username") != m_user.toUtf8() || p.value("realm") != Realm || !m_nonces.contains(p.value("nonce")))
        return false;
    const QByteArray ha1 = md5Hex(m_user.toUtf8() + ':' + Realm + ':' + m_password.toUtf8());
    const QByteArray ha2 = md5Hex(method + ':' + p.value("uri"));
    QByteArray expected;
    // The client's qop decides the formula. With it, the nonce count and the client nonce go into
    // the hash as sent; without it, the shorter form joins just ha1, nonce and ha2.
    if (p.contains("qop"))
        expected = md5Hex(ha1 + ':' + p.value("nonce") + ':' + p.value("nc") + ':' + p.value("cnonce") + ':'
                          + p.value("qop") + ':' + ha2);
    else
        expected = md5Hex(ha1 + ':' + p.value("nonce") + ':' + ha2);
    // md5Hex() yields lower case, so a response in upper-case hex must be lowered before the
    // comparison.
    return p.value("response").toLower() == expected;
}

Camera::Answer Camera::answer(const QByteArray& request)
{
    // Counted before the checks, so silent and refused requests are included; m_pictures moves
    // only when a picture is drawn.
    ++m_requests;
    Answer out;
    const QList<QByteArray> lines = request.split('\n');
    // value() yields an empty array for a missing element, so an empty or short request line ends
    // in the 405 branch and not in an index out of range.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    const QByteArray method = first.value(0);
    QByteArray target = first.value(1);
    QByteArray authorization;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        // The header name is matched in any case, and its 14 characters include the colon. If the
        // header is repeated, the last one counts.
        if (line.toLower().startsWith("authorization:"))
            authorization = line.mid(14).trimmed();
    }
    if (m_failure == Failure::Silent) {
        out.silent = true;
        return out;
    }
    // The query is dropped before the comparison: /snapshot.jpg?t=5 still finds /snapshot.jpg.
    const qsizetype query = target.indexOf('?');
    const QByteArray path = query < 0 ? target : target.left(query);
    if (method != "GET" && method != "HEAD") {
        out.status = 405;
        out.bytes = reply(405, "Method Not Allowed", "text/plain", "GET only\n");
        return out;
    }
    if (path != m_path.toUtf8()) {
        out.status = 404;
        out.bytes = reply(404, "Not Found", "text/plain", "no such picture\n");
        return out;
    }
    // Stands before the login check, so this mode answers 500 even to a client without
    // credentials.
    if (m_failure == Failure::ServerError) {
        out.status = 500;
        out.bytes = reply(500, "Internal Server Error", "text/plain", "sensor failure\n");
        return out;
    }
    // With Auth::None the RefuseAuth mode has no effect. Otherwise each refusal calls challenge(),
    // which under Digest issues a new nonce.
    if (m_auth != Auth::None && (m_failure == Failure::RefuseAuth || !authorised(method, authorization))) {
        out.status = 401;
        out.bytes = reply(401, "Unauthorized", "text/plain", "authorization required\n", challenge());
        return out;
    }
    out.status = 200;
    if (m_failure == Failure::Garbage) {
        QByteArray junk(20000, '\0');
        for (char& c : junk)
            c = char(QRandomGenerator::global()->bounded(256));
        junk[0] = 'G'; // never the start of a JPEG
        out.bytes = reply(200, "OK", "image/jpeg", junk);
        return out;
    }
    const QByteArray picture = drawPicture(++m_pictures);
    out.bytes = reply(200, "OK", "image/jpeg", method == "HEAD" ? QByteArray() : picture);
    // The Content-Length header still names the full size, so the client can tell that bytes are
    // missing. For a GET with a 30001 byte picture, 15000 bytes are held back, and the headers
    // plus 15001 bytes go out.
    if (m_failure == Failure::CloseEarly)
        out.cutAt = out.bytes.size() - picture.size() / 2;
    return out;
}

} // namespace pondra::sim
