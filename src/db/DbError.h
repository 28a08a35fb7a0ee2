#pragma once

#include <QString>

namespace pondra::db {

// Engine error numbers the callers test for. The numbers are the ones the
// program has always shown, so messages and upgrade logic keep their meaning.
namespace ErrorCode {
constexpr int None = 0;
constexpr int ObjectNotAvailable = 91;   // no open connection
constexpr int FileNotFound = 3024;       // database file missing
constexpr int NoCurrentRecord = 3021;    // BOF/EOF
constexpr int ItemNotFound = 3265;       // unknown field, table or index
constexpr int TableExists = 3010;
constexpr int DuplicateKey = 3022;       // unique index or primary key
constexpr int RequiredMissing = 3314;    // required field left Null
constexpr int ZeroLength = 3315;         // "" in a field that does not allow it
constexpr int ValidationFailed = 3317;
constexpr int SyntaxError = 3075;
constexpr int ReadOnly = 3027;           // snapshot cannot be updated
constexpr int Locked = 3260;             // busy after the time-out
constexpr int ObjectInvalid = 3420;      // object no longer set
constexpr int General = 3146;            // any other backend failure
constexpr int DatabaseExists = 3204;     // create on an existing file
constexpr int NotADatabase = 3343;       // unrecognised database format
constexpr int TypeMismatch = 3421;       // value does not fit the field type
constexpr int NotUpdatable = 3251;       // operation not supported by this recordset
constexpr int NoEditInProgress = 3020;   // update or setValue without addNew/edit
constexpr int FieldTooSmall = 3163;      // text longer than the field size
constexpr int TableNotFound = 3078;      // input table or query missing
constexpr int UnknownName = 3061;        // column name the statement cannot resolve
constexpr int NoCurrentIndex = 3019;     // seek without setIndex
constexpr int FieldExists = 3191;        // field defined twice
constexpr int ObjectExists = 3012;       // query definition name taken
constexpr int IndexExists = 3375;        // index name taken on this table
constexpr int InvalidType = 3259;        // unknown field type
constexpr int NumericOverflow = 3349;    // number outside the range of its field or function
constexpr int OutcomeUnknown = 3198;     // a commit's answer was lost and the server stayed out of reach
} // namespace ErrorCode

// Result of an operation: number 0 is success. No exceptions cross our API.
struct Error
{
    int number = ErrorCode::None;
    QString description;

    bool ok() const { return number == ErrorCode::None; }
    explicit operator bool() const { return !ok(); } // true when failed
    static Error none() { return {}; }
};

} // namespace pondra::db
