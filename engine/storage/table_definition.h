// The definition of a table as its data file header stores it: columns and constraints.
//
// A column is one value inside every fixed-size record. TQrnColumnDefs keeps the columns in
// order and keeps Position of column i equal to the sum of the sizes of the columns before it;
// the record size is the sum of all sizes (at most 32767). A column carries the fields of every
// type; only those of its type code are meaningful (collation for string and memo types, scale
// for floats, precision for times, value names for enumerations, linked table for link and
// relation columns, index specification and start value for the record-id column).
//
// Column options (low 16 bits used):
//   0x01 calculated (the formula computes the value)    0x02 range-constrained (levels <= 4)
//   0x04 with 0x01: calculated when stored               0x08 the value carries a null byte
//   0x20 nullable                                        0x40 unique-id flag (record id, link)
//   0x80 level-4 descriptors: options in current encoding
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qrn {

// Column type codes.
enum : std::uint8_t {
  qctChar = 0, qctAnsiString = 1, qctSmallInt = 2, qctFloat = 3, qctByte = 4, qctBoolean = 5,
  qctDate = 6, qctAnsiMemo = 7, qctEnum = 8, qctRecordId = 9, qctLink = 10, qctBlob = 11,
  qctRelation = 12, qctTime = 13, qctInteger = 16, qctTimeStamp = 17, qctWideString = 18,
  qctWideMemo = 19, qctBigInt = 20, qctGuid = 21, qctFixedBinary = 22,
};

constexpr std::uint32_t qcoCalculated = 0x01;
constexpr std::uint32_t qcoRange = 0x02;
constexpr std::uint32_t qcoCalcOnStore = 0x04;
constexpr std::uint32_t qcoNullByte = 0x08;
constexpr std::uint32_t qcoNullable = 0x20;
constexpr std::uint32_t qcoUniqueId = 0x40;
constexpr std::uint32_t qcoCurrentEncoding = 0x80;

constexpr int QRN_MAX_COLUMNS = 1000;
constexpr int QRN_MAX_RECORD_SIZE = 32767;
constexpr int QRN_MAX_IDENTIFIER_LENGTH = 40;

// Type rules shared by header reading, column creation and the record check.
bool QrnIsKnownColumnType(int TypeCode);
bool QrnIsStringType(int TypeCode);     // 1, 18
bool QrnIsMemoType(int TypeCode);       // 7, 11, 19: value lives in the memo or blob file
bool QrnTypeMayBeNullable(int TypeCode, int Level);
// Whether a nullable column of this type keeps a separate null byte (the Assigned flag).
bool QrnTypeHasSeparateNullByte(int TypeCode);
// Characters of an ANSI (1) or wide (18) string column from its byte size.
int QrnStringMaxLength(int TypeCode, int Size, bool HasNullByte);
// Bytes of the length prefix of a string column of MaxLength characters.
int QrnStringPrefixSize(int TypeCode, int MaxLength);
// Bytes of the value of a fixed-size type, without a null byte (a time: by its precision); -1
// for the types whose size is chosen per column (strings, fixed binaries).
int QrnFixedValueSize(int TypeCode, int TimePrecision = 3);

struct TQrnColumnDef;
// Why the column's size does not fit its type, or "" when it fits. A fitting column holds exactly
// the value bytes its type reads (strings: a prefix and at least one character; fixed binaries:
// the length and at least one byte) plus the null byte its options give; a type whose Assigned
// flag follows nullability carries a null byte exactly when it is nullable.
std::string QrnColumnSizeProblem(const TQrnColumnDef& Column);

struct TQrnColumnDef {
  std::u16string Name;
  std::uint8_t ColumnType = qctInteger;
  std::int16_t Size = 0;             // bytes in the record, null byte included
  std::uint32_t Options = 0;
  std::int32_t Position = 0;         // byte offset in the record (kept by TQrnColumnDefs)
  std::u16string Formula;            // "" = none; at levels >= 5 a script formula starts with '@'
  std::u16string CollationName;      // string and memo columns
  std::uint8_t Scale = 0;            // float
  std::uint8_t Precision = 0;        // time
  std::vector<std::u16string> EnumNames;  // enumeration value names (values 1, 2, ...)
  std::u16string LinkedTable;        // link and relation columns
  std::u16string IndexSpec;          // record-id column: its index specification
  std::uint32_t StartValue = 1;      // record-id column: first id

  bool GetNullable() const { return (Options & qcoNullable) != 0; }
  bool GetHasNullByte() const { return (Options & qcoNullByte) != 0; }
  // String columns: characters; other columns: 0.
  int GetMaxLen() const;
  // 0 without formula; 1 default value; 2 calculated when stored; 4 calculated on every change.
  int GetCalculationPurposes() const;
  // Drops option bits that a column of this type cannot carry at Level.
  void SetTableLevel(int Level);
};

class TQrnColumnDefs {
 public:
  void Add(TQrnColumnDef Column);
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  TQrnColumnDef& operator[](int Index) { return FItems[Index]; }
  const TQrnColumnDef& operator[](int Index) const { return FItems[Index]; }
  std::vector<TQrnColumnDef>::const_iterator begin() const { return FItems.begin(); }
  std::vector<TQrnColumnDef>::const_iterator end() const { return FItems.end(); }
  // Index (from 0) of the column with this name (case-insensitive), or -1.
  int Find(const std::u16string& Name) const;
  // Index of the record-id column or -1.
  int RecordIdColumn() const;
  std::int32_t RecordSize() const;
  void Replace(int Index, TQrnColumnDef Column);  // recomputes positions
  void Remove(int Index);

 private:
  void Renumber();
  std::vector<TQrnColumnDef> FItems;
};

struct TQrnTypeDef {
  std::u16string Name;
  std::int16_t TypeCode = 0;
  std::int16_t SuperTypeCode = 0;
};

struct TQrnCheckDef {
  std::u16string Name;
  std::u16string Condition;
};

struct TQrnCandidateKeyDef {
  std::u16string Name;
  bool IsPrimary = false;
  std::u16string Columns;  // column names joined by ","
};

enum TQrnReferentialAction : std::uint8_t { traNone = 0, traSetNull = 1, traSetDefault = 2, traCascade = 3 };

struct TQrnForeignKeyDef {
  std::u16string Name;
  std::u16string Columns;
  std::u16string ParentTableName;
  std::u16string ParentColumns;
  std::uint8_t UpdateAction = traNone;
  std::uint8_t DeleteAction = traNone;
};

// Range bounds of a range-constrained column (levels <= 4); Nr is the column number from 1.
struct TRangeBounds {
  std::int32_t B_Nr = 0;
  double B_von = 0;
  double B_bis = 0;
};

// A declared index of a new table.
struct TQrnIndexDefinition {
  std::u16string Name;
  std::u16string Specification;
  bool Unique = false;
};

// The arguments of TQrnBaseTable::AddColumn.
struct TQrnNewColumn {
  std::u16string Name;
  std::uint8_t ColumnType = qctInteger;
  std::u16string Formula;          // formula or default value text
  std::u16string Text;             // collation, linked table or record-id specification
  std::uint32_t Options = 0;
  std::int32_t Number = 0;         // string length, scale, time precision, start value or binary size
  std::vector<std::u16string> EnumNames;
};

// A column of a new table: Number is the string length, scale, precision, start value or size
// the type takes; Text its collation, linked table or record-id specification.
inline TQrnNewColumn QrnNewColumn(std::u16string Name, std::uint8_t Type, std::int32_t Number = 0,
                                  std::uint32_t Options = 0, std::u16string Text = {}) {
  TQrnNewColumn C;
  C.Name = std::move(Name);
  C.ColumnType = Type;
  C.Number = Number;
  C.Options = Options;
  C.Text = std::move(Text);
  return C;
}

// Whether Name is a valid identifier: 1..40 characters and, at levels <= 3 (Strict), only
// letters, digits and '_', not starting with a digit.
bool QrnIsValidIdentifier(const std::u16string& Name, bool Strict);
// Case-insensitive equality of two names (ASCII, Latin-1 and Latin Extended-A letters folded).
bool QrnSameName(const std::u16string& A, const std::u16string& B);
// The folded form of a name: two names are the same exactly when their folded forms are equal.
std::u16string QrnFoldName(const std::u16string& Name);

}  // namespace qrn
