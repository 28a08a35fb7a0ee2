#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

namespace pondra {

// How a weighing terminal frames and encodes what it sends.
enum class TerminalFamily {
    Dialect1,   // "G"/"A" of the first dialect (TerminalType 0 and 1)
    Dialect2,   // "READ"/"P" of the second dialect (TerminalType 2)
    Sma,        // SMA polled: LF s r n m f weight(10) unit(3) CR
    Toledo,     // Toledo continuous: STX SWA SWB SWC weight(6) tare(6) CR CHK
    StGs,       // "ST,GS,+0001234,kg" CR LF
    Sics,       // MT-SICS "S S     100.00 kg" CR LF
    AlibiStore, // live weight as StGs, weighing stored on request with an alibi id
};

// One terminal profile: a file terminals/<name>.ini with a section [Profile],
// shipped or the installation's own, with the workstation's overrides applied.
struct TerminalProfile
{
    enum class Transport { Serial, Tcp };
    enum class Mode { Poll, Continuous };
    enum class Checksum { None, Toledo };

    QString name;  // the file name without ".ini"; what TerminalProfile= names
    QString title; // shown in the settings dialog
    TerminalFamily family = TerminalFamily::Dialect1;
    Transport transport = Transport::Serial;
    QString host;              // TCP
    quint16 tcpPort = 0;       // TCP
    QString lineSetting;       // serial; empty: the workstation's ComPortSetting
    Mode mode = Mode::Poll;
    QByteArray poll;           // live-weight request (poll mode)
    QByteArray store;          // storage request; empty: no alibi store
    QByteArray frameStart;     // empty: a frame begins after the previous end
    QByteArray frameEnd = "\n";
    int checksumLength = 0;    // characters after frameEnd that belong to the frame
    Checksum checksum = Checksum::None;
    QByteArray separator;      // ASCII families; empty: fixed positions
    int statusField = 0;
    int kindField = 1;
    int weightField = 2;
    int unitField = 3;
    QString statusMap;         // "ST:stable,US:motion,OL:over,UL:under"
    int decimals = -1;         // -1 ("auto"): from the frame
    QString unit = QStringLiteral("kg");

    bool hasAlibiStore() const { return !store.isEmpty(); }
    // The two dialects of old keep their own code paths.
    bool isDialect() const { return family == TerminalFamily::Dialect1 || family == TerminalFamily::Dialect2; }
    int dialect() const;       // 1 or 2 for the dialects, else 0
};

// What one frame of the terminal says.
struct TerminalReading
{
    enum class Kind {
        None,    // nothing this family reads (e.g. an echo, an empty frame)
        Weight,  // the live weight
        Stored,  // the terminal stored the weighing: alibi number and id set
        Refused, // the terminal refused to store (unstable, over, under): why says which
        Answer,  // the terminal's own error or unknown-command answer ("?", "!", "ES", "S I")
        Damaged, // checksum wrong, fields missing, a number that is none
    };
    Kind kind = Kind::None;
    qint64 kilograms = 0;  // whole kilograms, signed
    QString shown;         // the weight as the terminal showed it, e.g. "12.340"
    QString unit;          // "kg", "t", "g", "lb"
    int decimals = 0;
    bool net = false;
    bool tare = false;     // the frame reports a tare value (SMA "T", a Toledo or store tare above 0)
    bool tareShown = false; // the weight shown is the tare itself (SMA "T"), not the load
    bool stable = false;
    bool motion = false;
    bool overload = false;
    bool underload = false;
    bool error = false;    // the terminal reports an error state (SMA "E", "I")
    qint32 alibi = 0;      // Stored
    QString alibiId;       // Stored: the terminal's whole id, e.g. "00001-000017"
    qint64 tareKilograms = 0;
    bool checksumOk = false; // the frame carried a checksum and it was right
    QString why;           // Refused, Answer, Damaged: what the frame said or lacked

    // A weighing may be taken from this reading: standstill, in range, no error.
    bool weighable() const
    {
        return (kind == Kind::Weight || kind == Kind::Stored) && stable && !motion && !overload && !underload
            && !error && !tareShown && !shown.isEmpty();
    }
};

// Reads one frame (the bytes between FrameStart and FrameEnd, the checksum
// characters after FrameEnd included; neither start nor end) of a family
// other than the two dialects.
TerminalReading readTerminalFrame(const TerminalProfile& profile, const QByteArray& frame);

// What a reading says, in words for the operator and the log: net (withNet),
// motion, overload, underload, the terminal's error state; a damaged frame or
// the terminal's own error answer by their texts, with what was wrong
// (withWhy). Empty for a plain reading at standstill.
QString terminalReadingWords(const TerminalReading& reading, bool withNet, bool withWhy);

// Cuts a byte stream into frames by the profile's framing. Bytes before a
// FrameStart are dropped; an unfinished frame waits for more bytes, up to a
// bound (a line that never ends is dropped as damaged).
class TerminalFramer
{
public:
    explicit TerminalFramer(const TerminalProfile& profile = TerminalProfile());
    void setProfile(const TerminalProfile& profile);
    // The complete frames these bytes finish, in order.
    QList<QByteArray> feed(const QByteArray& bytes);
    void clear()
    {
        m_buffer.clear();
        m_inFrame = false;
        m_discarding = false;
    }
    // Frames dropped so far because they never ended within the bound or were
    // cut off by the next FrameStart.
    int dropped() const { return m_dropped; }

    // The longest frame (without start and end) the framer waits for.
    static constexpr int MaxFrameLength = 256;

private:
    TerminalProfile m_profile;
    QByteArray m_buffer;
    bool m_inFrame = false;    // FrameStart seen, waiting for FrameEnd
    bool m_discarding = false; // an over-long line without FrameStart: skip to its end
    int m_dropped = 0;
};

// Profiles known to this installation: shipped (":/terminals") and the
// installation's own (<programFolder>/terminals), the latter replacing a
// shipped one of the same name. Sorted by name.
QStringList terminalProfileNames(const QString& programFolder);

// Loads a profile by name and applies overrides (key -> value, the keys of the
// profile file; e.g. the [Terminal] section of Pondra.ini). False with *error
// set (a text for the operator) when the profile does not exist or a value is
// bad (names the key and the value).
bool loadTerminalProfile(const QString& programFolder, const QString& name, const QList<QPair<QString, QString>>& overrides,
                         TerminalProfile* profile, QString* error);

// "dialect1", "sma", ...: the Family value of a profile file.
QString terminalFamilyName(TerminalFamily family);

// The file a profile name stands for: <programFolder>/terminals/<name>.ini if
// it exists, else the shipped ":/terminals/<name>.ini"; empty when neither does.
QString terminalProfileFile(const QString& programFolder, const QString& name);

// "\r\n" style escapes of profile files to bytes and back.
QByteArray unescapeProfileBytes(const QString& text);
QString escapeProfileBytes(const QByteArray& bytes);

} // namespace pondra
