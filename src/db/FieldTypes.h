#pragma once

namespace pondra::db {

// Field type numbers as stored in metadata and schema files.
// -1 and -2 are the two pseudo types of the create-field operation.
namespace FieldType {
constexpr int AutoLong = -1;   // long integer with auto-increment
constexpr int FixedText = -2;  // text with the fixed-length attribute
constexpr int Boolean = 1;
constexpr int Byte = 2;
constexpr int Integer = 3;     // 16-bit
constexpr int Long = 4;        // 32-bit
constexpr int Currency = 5;
constexpr int Single = 6;
constexpr int Double = 7;
constexpr int Date = 8;        // date and time
constexpr int Binary = 9;
constexpr int Text = 10;
constexpr int LongBinary = 11; // OLE object / attachment data
constexpr int Memo = 12;
constexpr int Guid = 15;
constexpr int BigInt = 16;
constexpr int Decimal = 20;
} // namespace FieldType

} // namespace pondra::db
