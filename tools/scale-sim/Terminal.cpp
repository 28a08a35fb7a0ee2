#include "Terminal.h"

#include <QFile>
#include <QSaveFile>

#include <cstdio>

namespace pondra::sim {

namespace {

const QByteArray CrLf = QByteArrayLiteral("\r\n");

bool parseOnOff(const QString& text, bool* on)
{
    const QString t = text.toLower();
    if (t == QLatin1String("on") || t == QLatin1String("1"))
        *on = true;
    else if (t == QLatin1String("off") || t == QLatin1String("0"))
        *on = false;
    else
        return false;
    return true;
}

} // namespace

Terminal::Terminal(const QString& stateFile)
    : m_stateFile(stateFile)
{
}

bool Terminal::setDialect(int dialect)
{
    if (dialect < 0 || dialect > 2)
        return false;
    m_dialect = dialect;
    m_lineBuffer.clear();
    return true;
}

void Terminal::setOn(bool on)
{
    m_on = on;
    m_lineBuffer.clear();
}

QList<QByteArray> Terminal::feed(const QByteArray& bytes, const QDateTime& now)
{
    QList<QByteArray> answers;
    if (!m_on)
        return answers; // a switched-off terminal hears nothing, not even later
    if (m_dialect != 2) {
        // Single-character requests; everything else on the line is noise.
        for (const char c : bytes) {
            if (c == 'G' || c == 'A')
                answers += request(QByteArray(1, c), now);
        }
        return answers;
    }
    m_lineBuffer += bytes;
    qsizetype lf;
    while ((lf = m_lineBuffer.indexOf('\n')) >= 0) {
        QByteArray line = m_lineBuffer.left(lf);
        m_lineBuffer.remove(0, lf + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line == "READ" || line == "P")
            answers += request(line, now);
    }
    // A line that never ends must not grow without bound.
    if (m_lineBuffer.size() > 4096)
        m_lineBuffer.clear();
    return answers;
}

QList<QByteArray> Terminal::request(const QByteArray& what, const QDateTime& now)
{
    ++m_requests;
    if (m_drop > 0 && m_requests % m_drop == 0)
        return {};
    const bool weight = what == "G" || what == "READ";
    if (!weight && m_storageAnswer) {
        // Sent as given: no alibi number taken, no truncating or garbling.
        const QByteArray given = *m_storageAnswer + CrLf;
        m_storageAnswer.reset();
        return {given};
    }
    QByteArray answer = weight ? weightAnswer() : storageAnswer(now);
    if (m_truncate && !weight)
        answer = answer.left(2) + CrLf; // a record that lost alibi, weight, date and time
    if (m_garble) {
        // Like a line with wrong settings: the top bit set on every byte.
        for (qsizetype i = 0; i < answer.size() - CrLf.size(); ++i)
            answer[i] = char(uchar(answer[i]) | 0x80);
    }
    return {answer};
}

QByteArray Terminal::dottedWeight(qint32 weight)
{
    const qint64 w = weight;
    const qint64 magnitude = w < 0 ? -w : w;
    QByteArray text = QByteArray::number(magnitude / 1000) + '.'
        + QByteArray::number(magnitude % 1000).rightJustified(3, '0');
    return w < 0 ? '-' + text : text;
}

QByteArray Terminal::weightAnswer() const
{
    if (m_dialect != 2)
        return "G," + QByteArray::number(m_weight) + CrLf;
    // Status "ST" (stable), "GS" (gross) at characters 4 and 5, weight field.
    return "ST,GS," + dottedWeight(m_weight).rightJustified(9, ' ') + "kg" + CrLf;
}

QByteArray Terminal::storageAnswer(const QDateTime& now)
{
    ++m_alibi;
    if (!saveState())
        std::fprintf(stderr, "scale-sim: cannot write state file %s\n", qPrintable(m_stateFile));
    const QByteArray date = now.toString(QStringLiteral("dd/MM/yy")).toLatin1();
    if (m_dialect != 2) {
        return "A," + QByteArray::number(m_alibi) + ',' + QByteArray::number(m_weight) + ',' + date + ','
            + now.toString(QStringLiteral("HH:mm:ss")).toLatin1() + CrLf;
    }
    return "P;" + QByteArray::number(m_alibi) + ';' + dottedWeight(m_weight) + ';' + date + ';'
        + now.toString(QStringLiteral("HH:mm")).toLatin1() + CrLf;
}

void Terminal::loadState()
{
    m_alibi = 0;
    QFile file(m_stateFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("alibi="))
            m_alibi = line.mid(6).trimmed().toInt();
    }
}

bool Terminal::saveState() const
{
    QSaveFile file(m_stateFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("alibi=" + QByteArray::number(m_alibi) + '\n');
    return file.commit();
}

QString Terminal::status() const
{
    const auto onOff = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
    return QStringLiteral("weight=%1 alibi=%2 dialect=%3 drop=%4 delay=%5 garble=%6 truncate=%7 power=%8 answer=%9")
        .arg(m_weight)
        .arg(m_alibi)
        .arg(m_dialect)
        .arg(m_drop)
        .arg(m_delayMs)
        .arg(onOff(m_garble), onOff(m_truncate), onOff(m_on))
        .arg(m_storageAnswer ? QStringLiteral("pending") : QStringLiteral("none"));
}

// "answer TEXT": TEXT is everything after the one blank behind the word, so
// damaged lines keep their spacing; "answer" alone sends an empty line.
QString Terminal::answerCommand(const QString& line)
{
    const QString trimmed = line.trimmed();
    QString text = trimmed.mid(QLatin1String("answer").size());
    if (!text.isEmpty())
        text.remove(0, 1);
    setStorageAnswer(text.toLocal8Bit());
    return text.isEmpty() ? QStringLiteral("ok answer") : QStringLiteral("ok answer ") + text;
}

QString Terminal::command(const QString& line)
{
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QString();
    const QString name = words.at(0).toLower();
    if (name == QLatin1String("answer"))
        return answerCommand(line);
    if (name == QLatin1String("status"))
        return QStringLiteral("ok ") + status();
    if (words.size() == 1 && (name == QLatin1String("on") || name == QLatin1String("off"))) {
        setOn(name == QLatin1String("on"));
        return QStringLiteral("ok ") + name;
    }
    if (words.size() != 2)
        return QStringLiteral("error usage: w N | drop N | delay MS | garble on|off | truncate on|off | alibi N | "
                              "dialect N | answer [TEXT] | off | on | unplug | plug | status | quit");
    const QString arg = words.at(1);
    bool ok = false;
    const int value = arg.toInt(&ok);
    if (name == QLatin1String("garble") || name == QLatin1String("truncate")) {
        bool on = false;
        if (!parseOnOff(arg, &on))
            return QStringLiteral("error %1 takes on or off").arg(name);
        (name == QLatin1String("garble") ? m_garble : m_truncate) = on;
    } else if (!ok) {
        return QStringLiteral("error not a whole number: ") + arg;
    } else if (name == QLatin1String("w") || name == QLatin1String("weight")) {
        m_weight = value;
    } else if (name == QLatin1String("drop") && value >= 0) {
        m_drop = value;
    } else if (name == QLatin1String("delay") && value >= 0) {
        m_delayMs = value;
    } else if (name == QLatin1String("alibi") && value >= 0) {
        m_alibi = value;
        saveState();
    } else if (name == QLatin1String("dialect") && setDialect(value)) {
    } else {
        return QStringLiteral("error unknown command or value: ") + line.simplified();
    }
    return QStringLiteral("ok ") + words.join(QLatin1Char(' '));
}

} // namespace pondra::sim
