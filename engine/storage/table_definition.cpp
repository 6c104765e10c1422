/*
 * Implements the column type rules (known codes, nullability, null bytes, value and prefix sizes)
 * that column creation and the column size check share, and the ordered column list.
 * TQrnColumnDefs places each added column at the current end of the record and renumbers every
 * offset after a replace or removal, so RecordSize can read the total from the last column alone.
 * Names are compared case-insensitively by folding ASCII, Latin-1 and Latin Extended-A lower-case
 * letters to their upper-case partners.
 */
#include "engine/storage/table_definition.h"

#include <algorithm>

namespace qrn {

// Codes 14 and 15 are not column types.
bool QrnIsKnownColumnType(int TypeCode) {
  return (TypeCode >= 0 && TypeCode <= 13) || (TypeCode >= 16 && TypeCode <= 22);
}

bool QrnIsStringType(int TypeCode) { return TypeCode == qctAnsiString || TypeCode == qctWideString; }

bool QrnIsMemoType(int TypeCode) {
  return TypeCode == qctAnsiMemo || TypeCode == qctBlob || TypeCode == qctWideMemo;
}

// A record-id column is never nullable; up to level 3, char and string columns cannot be either.
bool QrnTypeMayBeNullable(int TypeCode, int Level) {
  if (TypeCode == qctRecordId) return false;
  if (Level <= 3) return TypeCode != qctChar && TypeCode != qctAnsiString && TypeCode != qctWideString;
  return true;
}

// For these types nullability needs no extra byte; every other type adds one byte when nullable.
bool QrnTypeHasSeparateNullByte(int TypeCode) {
  switch (TypeCode) {
    case qctDate: case qctAnsiMemo: case qctEnum: case qctRecordId: case qctLink: case qctBlob:
    case qctRelation: case qctTimeStamp: case qctWideMemo:
      return false;
    default:
      return true;
  }
}

// Bytes excludes the null byte. ANSI strings have a 1-byte prefix up to 256 bytes, so 256 bytes
// hold 255 characters and 302 hold 300, matching QrnStringPrefixSize; wide strings give (22 - 2) /
// 2 = 10.
int QrnStringMaxLength(int TypeCode, int Size, bool HasNullByte) {
  const int Bytes = Size - (HasNullByte ? 1 : 0);
  if (TypeCode == qctAnsiString) return Bytes <= 256 ? Bytes - 1 : Bytes - 2;
  if (TypeCode == qctWideString) return (Bytes - 2) / 2;
  return 0;
}

int QrnStringPrefixSize(int TypeCode, int MaxLength) {
  if (TypeCode == qctAnsiString) return MaxLength < 256 ? 1 : (MaxLength <= 65535 ? 2 : 4);
  return MaxLength < 65536 ? 2 : 4;
}

int QrnFixedValueSize(int TypeCode, int TimePrecision) {
  switch (TypeCode) {
    case qctChar: case qctByte: case qctBoolean: case qctEnum: return 1;
    case qctSmallInt: return 2;
    case qctTime: return TimePrecision <= 2 ? 2 : 4;
    case qctFloat: case qctTimeStamp: case qctBigInt: return 8;
    case qctGuid: return 16;
    case qctRelation: return 0;
    case qctAnsiString: case qctWideString: case qctFixedBinary: return -1;
    default: return 4;  // date, memo, blob, record id, link, integer, wide memo
  }
}

// Null-byte consistency is checked first; then a fixed type must match exactly, e.g. a nullable
// integer with its null byte is 5 bytes.
std::string QrnColumnSizeProblem(const TQrnColumnDef& C) {
  const int NullByte = C.GetHasNullByte() ? 1 : 0;
  const std::string Size = "size " + std::to_string(C.Size);
  if (QrnTypeHasSeparateNullByte(C.ColumnType) && C.GetNullable() != C.GetHasNullByte())
    return C.GetNullable() ? "nullable without a null byte" : "a null byte without being nullable";
  const int Bytes = C.Size - NullByte;
  switch (C.ColumnType) {
    case qctAnsiString: {
      const int MaxLength = C.GetMaxLen();
      if (MaxLength < 1 || MaxLength > 32764) return Size + " leaves a maximum length of " + std::to_string(MaxLength);
      return {};
    }
    case qctWideString: {
      const int MaxLength = C.GetMaxLen();
      if (MaxLength < 1 || MaxLength > 16382) return Size + " leaves a maximum length of " + std::to_string(MaxLength);
      return {};
    }
    case qctFixedBinary:
      // Four length bytes plus at least one data byte.
      if (Bytes < 5) return Size + " leaves no data bytes";
      return {};
    default: {
      const int Expected = QrnFixedValueSize(C.ColumnType, C.Precision) + NullByte;
      if (C.Size != Expected) return Size + " instead of " + std::to_string(Expected);
      return {};
    }
  }
}

int TQrnColumnDef::GetMaxLen() const {
  return QrnIsStringType(ColumnType) ? QrnStringMaxLength(ColumnType, Size, GetHasNullByte()) : 0;
}

int TQrnColumnDef::GetCalculationPurposes() const {
  if (Formula.empty()) return 0;
  if ((Options & qcoCalculated) == 0) return 1;
  // A formula without the calculated bit is a default value (1); with it, the store bit chooses 2,
  // otherwise 4.
  return (Options & qcoCalcOnStore) != 0 ? 2 : 4;
}

void TQrnColumnDef::SetTableLevel(int Level) {
  // Memo types never keep the null-byte bit; at level 6 neither do dates and timestamps.
  if (QrnIsMemoType(ColumnType)) Options &= ~qcoNullByte;
  if (Level == 6 && (ColumnType == qctDate || ColumnType == qctTimeStamp)) Options &= ~qcoNullByte;
}

void TQrnColumnDefs::Add(TQrnColumnDef Column) {
  // The column starts where the record now ends, keeping each position equal to the sum of the
  // sizes before it.
  Column.Position = RecordSize();
  FItems.push_back(std::move(Column));
}

int TQrnColumnDefs::Find(const std::u16string& Name) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (QrnSameName(FItems[i].Name, Name)) return static_cast<int>(i);
  return -1;
}

int TQrnColumnDefs::RecordIdColumn() const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].ColumnType == qctRecordId) return static_cast<int>(i);
  return -1;
}

std::int32_t TQrnColumnDefs::RecordSize() const {
  // Depends on positions being contiguous, so the last column's end is the total.
  return FItems.empty() ? 0 : FItems.back().Position + FItems.back().Size;
}

void TQrnColumnDefs::Replace(int Index, TQrnColumnDef Column) {
  FItems[Index] = std::move(Column);
  // Renumbered because the replacement may differ in size.
  Renumber();
}

void TQrnColumnDefs::Remove(int Index) {
  FItems.erase(FItems.begin() + Index);
  Renumber();
}

void TQrnColumnDefs::Renumber() {
  std::int32_t Position = 0;
  for (auto& Column : FItems) {
    Column.Position = Position;
    Position += Column.Size;
  }
}

static bool IsAsciiLetter(char16_t C) { return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z'); }

// Length 1..40 and no control characters below 0x20 at any level; strict mode also allows only
// ASCII letters, digits and '_', with no leading digit.
bool QrnIsValidIdentifier(const std::u16string& Name, bool Strict) {
  if (Name.empty() || Name.size() > static_cast<std::size_t>(QRN_MAX_IDENTIFIER_LENGTH)) return false;
  for (char16_t C : Name) {
    if (C < 0x20) return false;
    if (Strict && !(IsAsciiLetter(C) || (C >= u'0' && C <= u'9') || C == u'_')) return false;
  }
  return !(Strict && Name[0] >= u'0' && Name[0] <= u'9');
}

// Maps lower case to upper: ASCII, Latin-1 0xE0..0xFE except 0xF7, and Latin Extended-A pairs;
// 0xFF and everything else stay unchanged.
static char16_t FoldCase(char16_t C) {
  if (C >= u'a' && C <= u'z') return static_cast<char16_t>(C - 32);
  if ((C >= 0xE0 && C <= 0xFE && C != 0xF7)) return static_cast<char16_t>(C - 32);
  // Latin Extended-A: upper/lower pairs, the upper case first.
  const bool EvenUpper = (C >= 0x100 && C <= 0x137) || (C >= 0x14A && C <= 0x177);
  const bool OddUpper = (C >= 0x139 && C <= 0x148) || (C >= 0x179 && C <= 0x17E);
  // In even-upper ranges an odd code steps down one (0x101 to 0x100); in odd-upper ranges an even
  // code does (0x13A to 0x139).
  if (EvenUpper && (C & 1) == 1) return static_cast<char16_t>(C - 1);
  if (OddUpper && (C & 1) == 0) return static_cast<char16_t>(C - 1);
  return C;
}

std::u16string QrnFoldName(const std::u16string& Name) {
  std::u16string Folded(Name);
  for (auto& C : Folded) C = FoldCase(C);
  return Folded;
}

// Equal length is required first, then each character pair is compared after folding, with no
// folded copies built.
bool QrnSameName(const std::u16string& A, const std::u16string& B) {
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [](char16_t X, char16_t Y) { return FoldCase(X) == FoldCase(Y); });
}

}  // namespace qrn
