#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace pondra::sim {

// The answering logic of a weighing terminal, without any I/O: feed it the
// bytes that arrive on the line, get back the answer lines to send. Two
// dialects: 1 answers "G" and "A" (single characters, no line end), 2 answers
// the lines "READ" and "P". Dialect 0 behaves like 1.
class Terminal
{
public:
    explicit Terminal(const QString& stateFile);

    // Answers to the requests completed by these bytes, in order.
    QList<QByteArray> feed(const QByteArray& bytes, const QDateTime& now);

    // A line command from standard input or the control port ("w 12340",
    // "drop 3", ...); returns the reply line.
    QString command(const QString& line);

    int dialect() const { return m_dialect; }
    bool setDialect(int dialect);
    void setWeight(qint32 weight) { m_weight = weight; }
    void setDrop(int everyNth) { m_drop = everyNth; }
    void setGarble(bool on) { m_garble = on; }
    // Storage answers lose everything after their head ("A," / "P;").
    void setTruncate(bool on) { m_truncate = on; }
    // Switched off the terminal answers nothing and forgets what arrives.
    void setOn(bool on);
    bool isOn() const { return m_on; }
    // The next storage request is answered with text + CR LF, once.
    void setStorageAnswer(const QByteArray& text) { m_storageAnswer = text; }
    // Drops a half-received request line, as when the line goes away.
    void forgetLine() { m_lineBuffer.clear(); }
    int delayMs() const { return m_delayMs; }
    void setDelayMs(int ms) { m_delayMs = ms; }
    qint32 alibi() const { return m_alibi; }
    QString status() const;
    // Reads the last alibi number from the state file (0 when there is none).
    void loadState();

    // Dialect 2 weight text: kilograms written as tonnes with three decimals.
    static QByteArray dottedWeight(qint32 weight);

private:
    QList<QByteArray> request(const QByteArray& what, const QDateTime& now);
    QByteArray weightAnswer() const;
    QByteArray storageAnswer(const QDateTime& now);
    bool saveState() const;
    QString answerCommand(const QString& line);

    QString m_stateFile;
    QByteArray m_lineBuffer;
    qint32 m_weight = 0;
    qint32 m_alibi = 0;
    qint64 m_requests = 0;
    int m_dialect = 1;
    int m_drop = 0;
    int m_delayMs = 0;
    bool m_garble = false;
    bool m_truncate = false;
    bool m_on = true;
    std::optional<QByteArray> m_storageAnswer;
};

} // namespace pondra::sim
