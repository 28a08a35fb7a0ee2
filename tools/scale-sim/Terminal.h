#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace pondra::sim {

// The answering logic of a weighing terminal, without any I/O: feed it the
// bytes that arrive on a line, get back the answer frames to send; a
// streaming terminal hands out its frames through streamFrame().
//
// Profiles (see README.md for the frames):
//   dialect1  answers "G" and "A" (single characters, no line end); dialect 0 is the same
//   dialect2  answers the lines "READ" and "P"
//   sma       SMA polled: LF W CR
//   toledo    Toledo continuous, STX ... CR CHK frames at the stream rate
//   stgs      "ST,GS,+0012340,kg" lines at the stream rate
//   sics      MT-SICS: SI CR LF
//   alibi     RW CR LF live weight, PID CR LF stores with the next alibi number
//
// The two dialects answer exactly as they always did; the state of the
// scale (motion, overload, net, unit, ...) only shows in the other profiles.
class Terminal
{
public:
    // The lines a terminal can be reached on at once; each keeps its own
    // half-received request.
    static constexpr int Channels = 2;

    explicit Terminal(const QString& stateFile);

    // Answers to the requests completed by these bytes, in order.
    QList<QByteArray> feed(const QByteArray& bytes, const QDateTime& now, int channel = 0);

    // A line command from standard input or the control port ("w 12340",
    // "drop 3", ...); returns the reply line.
    QString command(const QString& line);

    // The names --profile and "profile" take, in the order of the README.
    static QStringList profiles();
    QString profile() const { return m_profile; }
    bool setProfile(const QString& name);
    // A profile that sends its frames on its own (toledo, stgs).
    bool continuous() const;
    // Frames a second of a continuous profile; 0 = no stream.
    int rateHz() const { return m_rateHz; }
    // The next frame of the stream; none while switched off, for a frame lost
    // to "drop", or for a profile that does not stream.
    std::optional<QByteArray> streamFrame();

    int dialect() const { return m_dialect; }
    bool setDialect(int dialect);
    void setWeight(qint32 weight) { m_weight = weight; }
    void setDrop(int everyNth) { m_drop = everyNth; }
    void setGarble(bool on) { m_garble = on; }
    // Storage answers lose everything after their head ("A," / "P;" / "ST").
    void setTruncate(bool on) { m_truncate = on; }
    // Switched off the terminal answers nothing and forgets what arrives.
    void setOn(bool on);
    bool isOn() const { return m_on; }
    // The next storage request is answered with text + CR LF, once.
    void setStorageAnswer(const QByteArray& text) { m_storageAnswer = text; }
    // Drops a half-received request line, as when the line goes away.
    void forgetLine(int channel = 0) { m_lineBuffer[channel].clear(); }
    int delayMs() const { return m_delayMs; }
    void setDelayMs(int ms) { m_delayMs = ms; }
    qint32 alibi() const { return m_alibi; }
    QString status() const;
    // Reads the last alibi number from the state file (0 when there is none).
    void loadState();

    // Dialect 2 weight text: kilograms written as tonnes with three decimals.
    static QByteArray dottedWeight(qint32 weight);

private:
    enum class Request { Weight, Store, Unknown };
    QList<QByteArray> request(Request what, const QDateTime& now);
    QList<QByteArray> lineRequests(int channel, char end, const QDateTime& now);
    QByteArray weightAnswer() const;
    QByteArray storageAnswer(const QDateTime& now);
    QByteArray unknownAnswer() const;
    // The frame of the live weight of the sma, toledo, stgs and sics profiles.
    QByteArray smaFrame() const;
    QByteArray toledoFrame() const;
    QByteArray stgsFrame() const;
    QByteArray sicsFrame() const;
    QByteArray alibiStoreFrame();
    // The frame cut after the first half of its text, line end kept.
    static QByteArray damaged(const QByteArray& frame);
    static QByteArray garbled(QByteArray frame);

    // What the display shows: the weight (gross, or net = gross - tare) in
    // the shown unit with the shown decimals, as a whole number.
    qint64 shownScaled(qint64 kilograms) const;
    qint64 shownValue() const { return shownScaled(m_net ? qint64(m_weight) - m_tare : m_weight); }
    // |scaled| with the decimal point; no sign.
    QByteArray magnitudeText(qint64 scaled) const;
    QByteArray signedText(qint64 scaled) const;
    bool unitAllowed(const QString& unit) const;
    static int usualDecimals(const QString& unit);
    bool decimalsAllowed(int decimals) const;
    QString setUnit(const QString& unit);
    QString setDecimals(int decimals);

    bool saveState() const;
    QString answerCommand(const QString& line);

    QString m_stateFile;
    QByteArray m_lineBuffer[Channels];
    QString m_profile = QStringLiteral("dialect1");
    qint32 m_weight = 0;
    qint32 m_tare = 0;
    qint32 m_alibi = 0;
    qint64 m_requests = 0;
    int m_dialect = 1;
    int m_drop = 0;
    int m_delayMs = 0;
    int m_rateHz = 10;
    int m_decimals = 0;
    QString m_unit = QStringLiteral("kg");
    bool m_garble = false;
    bool m_truncate = false;
    bool m_on = true;
    bool m_motion = false;
    bool m_over = false;
    bool m_under = false;
    bool m_net = false;
    bool m_badsum = false;
    bool m_error = false;
    bool m_busy = false;
    std::optional<QByteArray> m_storageAnswer;
};

} // namespace pondra::sim
