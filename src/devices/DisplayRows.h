#pragma once

#include <QDate>
#include <QString>
#include <QTime>

namespace pondra {

namespace db {
class Database;
struct Error;
}

// Rows of the live display ANZEIGE (system database), addressed by position:
// 0 row number, 1 value (text of at most 255 characters), 2 changed mark.
namespace DisplayRow {
constexpr int LiveWeight = 1;
constexpr int StorageRecord = 2; // every storage line as received (kept for older readers)
constexpr int CardId = 3;
constexpr int ServerState = 4;  // the server's heartbeat and what it knows of the terminal
constexpr int OfficeAnswer = 5; // the storage answer to the office's own weigh request
} // namespace DisplayRow

// A row's value and mark; false when the row is missing or cannot be read
// (*error then says why, when given).
bool readDisplayRow(db::Database& system, int row, QString* value, int* mark, db::Error* error = nullptr);
// Writes value and mark; a missing row is added when addMissing is set.
db::Error writeDisplayRow(db::Database& system, int row, const QString& value, int mark, bool addMissing);

// What pondra-server knows of its terminal, published with a heartbeat.
enum class TerminalState {
    Starting = 0,  // no poll answered yet
    Answering = 1, // the last poll was answered: row 1 is the bridge's weight
    PortClosed = 2, // the port cannot be opened; detail names device and reason
    NoAnswer = 3,  // polls go unanswered
};

// Row 4: "<beat>;<state>;<detail>". The beat counts up with every write, so a
// reader sees a server that stopped writing without comparing clocks.
struct ServerStateRow
{
    qint64 beat = 0;
    TerminalState state = TerminalState::Starting;
    QString detail;
};
QString encodeServerState(const ServerStateRow& row);
bool decodeServerState(const QString& value, ServerStateRow* row);

// Row 5: "<token>;R;<line>" the terminal's storage line (CR removed) answering
// the office request <token>, or "<token>;N;" no answer within its time limit.
struct OfficeAnswerRow
{
    QString token;
    bool answered = false;
    QString line;
};
QString encodeOfficeAnswer(const OfficeAnswerRow& row);
bool decodeOfficeAnswer(const QString& value, OfficeAnswerRow* row);

// The line of an office answer (row 5, "R") when the server's terminal is of
// a profile other than the two dialects: the weighing the server took, with
// its source mark ("G" stored by the terminal's alibi memory under its alibi
// number, "W" read from a terminal without one, alibi 0), or why none was
// taken. "#<mark>;<alibi>;<kg>;<yyyy-MM-dd>;<HH:mm:ss>;<shown>" or "#N;<why>";
// no line of either dialect begins with "#".
struct ServerWeighing
{
    bool taken = false;  // false: refused; why says what the terminal reported
    QString source;      // "G" or "W"
    qint32 alibi = 0;
    qint32 weight = 0;   // whole kilograms
    QDate date;          // the workstation's clock when the reading came
    QTime time;
    QString shown;       // the weight as the terminal showed it, with its unit
    QString why;
};
QString encodeServerWeighing(const ServerWeighing& weighing);
// False for any line that is not one of the two forms (a dialect's line).
bool decodeServerWeighing(const QString& line, ServerWeighing* weighing);

// The office's weigh command to the server: "A <token>". A bare "A" (older
// office programs) carries no token.
QString weighCommand(const QString& token);
// True for "A" and "A <token>"; *token gets the token (empty for a bare "A").
bool parseWeighCommand(const QString& command, QString* token);

// Seconds a weigh request waits for its storage answer: [General] WeighTimeout.
constexpr int DefaultWeighTimeoutSeconds = 10;

} // namespace pondra
