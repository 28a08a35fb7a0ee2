/*
 * Finds and removes passwords in database addresses and in messages that quote them. Two places
 * are searched, the user info before the "@" and parameters with the key "password", each in the
 * text as written and in its percent-decoded form. withoutPasswords() cuts, checks its own result
 * again, and falls back to cutting the decoded text and finally to "***".
 */
#include "DatabaseUri.h"

#include "Texts.h"

#include <QRegularExpression>
#include <QUrl>

namespace pondra {

namespace {

// A parameter: its separator (start, "?", "&", ";" or a blank), the key as
// written (percent-encoded or not) and its value, quoted the way libpq
// quotes keyword/value pairs or up to the next separator.
const QRegularExpression& parameterPattern()
{
    // Group 1 is the separator, group 2 the key; withoutPasswordParameters() depends on these
    // positions. Compiled once and then shared.
    static const QRegularExpression re(
        QStringLiteral(R"((^|[?&;\s])\s*([A-Za-z0-9%._~+\-]+)\s*=\s*('(?:[^'\\]|\\.)*'|[^&#\s]*))"));
    return re;
}

QString decoded(const QString& text)
{
    // "%2570assword" becomes "%70assword", then "password"; the loop ends as soon as a round
    // changes nothing.
    QString s = text;
    for (int i = 0; i < 3; ++i) { // twice-encoded keys too
        const QString next = QUrl::fromPercentEncoding(s.toUtf8());
        if (next == s)
            break;
        s = next;
    }
    return s;
}

bool isPasswordKey(const QString& key)
{
    return decoded(key).trimmed().compare(QLatin1String("password"), Qt::CaseInsensitive) == 0;
}

// Where the user info of the URI whose "://" is at schemeEnd ends (its "@"),
// or -1 without user info.
qsizetype userInfoEnd(const QString& text, qsizetype schemeEnd)
{
    const qsizetype start = schemeEnd + 3;
    qsizetype end = start;
    while (end < text.size() && !QStringLiteral("/?#'\"").contains(text.at(end)) && !text.at(end).isSpace())
        ++end;
    const qsizetype at = text.lastIndexOf(u'@', end - 1);
    return at >= start ? at : -1;
}

bool userInfoHoldsPassword(const QString& text)
{
    for (qsizetype p = text.indexOf(QLatin1String("://")); p >= 0;
         p = text.indexOf(QLatin1String("://"), p + 3)) {
        const qsizetype at = userInfoEnd(text, p);
        // Only a colon before the "@" counts, so the port in "host:5432" is not taken for a
        // password.
        if (at >= 0 && text.mid(p + 3, at - p - 3).contains(u':'))
            return true;
    }
    return false;
}

bool parametersHoldPassword(const QString& text)
{
    auto it = parameterPattern().globalMatch(text);
    while (it.hasNext()) {
        if (isPasswordKey(it.next().captured(2)))
            return true;
    }
    return false;
}

QString withoutUserPasswords(QString text)
{
    for (qsizetype p = text.indexOf(QLatin1String("://")); p >= 0;
         p = text.indexOf(QLatin1String("://"), p + 3)) {
        const qsizetype at = userInfoEnd(text, p);
        const qsizetype colon = at >= 0 ? text.indexOf(u':', p + 3) : -1;
        // Cuts from the colon up to the "@": "u:a@b@host" becomes "u@host". The cut lies behind p,
        // so the search can go on from p + 3.
        if (colon >= 0 && colon < at)
            text.remove(colon, at - colon);
    }
    return text;
}

QString withoutPasswordParameters(const QString& text)
{
    QString out;
    qsizetype copied = 0;
    bool dropNextAmpersand = false; // "?password=x&a=1" keeps its "?" for a=1
    auto it = parameterPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString separator = m.captured(1);
        if (!isPasswordKey(m.captured(2))) {
            out += text.mid(copied, m.capturedStart(1) - copied);
            if (dropNextAmpersand && separator == QLatin1String("&"))
                out += u'?';
            else
                out += separator;
            // Only the separator is copied so far; key and value follow with the next piece or
            // with the tail after the loop.
            copied = m.capturedEnd(1);
            dropNextAmpersand = false;
            continue;
        }
        out += text.mid(copied, m.capturedStart(0) - copied);
        copied = m.capturedEnd(0);
        dropNextAmpersand = separator == QLatin1String("?");
    }
    out += text.mid(copied);
    return out;
}

} // namespace

bool holdsPassword(const QString& text)
{
    // Both forms are needed: decoding reveals an encoded key, but it also turns "%2F" in a
    // password into a "/" that would end the user info before its "@".
    const QString plain = decoded(text);
    return userInfoHoldsPassword(text) || parametersHoldPassword(text) || userInfoHoldsPassword(plain) ||
           parametersHoldPassword(plain);
}

QString withoutPasswords(const QString& text)
{
    if (!holdsPassword(text))
        return text;
    const QString cut = withoutPasswordParameters(withoutUserPasswords(text));
    if (!holdsPassword(cut))
        return cut;
    // Hidden behind encoded separators ("%26password%3D"): cut from the decoded text.
    const QString plainCut = withoutPasswordParameters(withoutUserPasswords(decoded(cut)));
    // If even the decoded text still holds a password after cutting, nothing of it is returned.
    return holdsPassword(plainCut) ? QStringLiteral("***") : plainCut;
}

QString passwordInAddressMessage(const QString& address)
{
    return tx(5730).arg(withoutPasswords(address));
}

} // namespace pondra
