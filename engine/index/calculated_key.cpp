/*
 * Binds calculated index definitions to a table's columns and builds their keys.
 * QrnBindCalculatedDefinition prepares the expression and derives a nullable key type in the table
 * level's layout. It then creates or checks the single sort level and stores a shared
 * TQrnCalculation in the definition. QrnCalcCalculatedKey reuses that state for each record: it
 * writes the record number, computes the expression, converts the result into the key type and
 * copies its image. A definition must be bound before keys are computed, and the calculation's Key
 * value is refilled on every call.
 */
#include "engine/index/calculated_key.h"

#include <algorithm>
#include <cstring>

#include "engine/filter/value_expression.h"
#include "engine/index/index_definition.h"
#include "engine/index/index_errors.h"
#include "engine/index/index_key.h"
#include "engine/types/collation.h"
#include "engine/types/string_type.h"
#include "engine/types/text.h"

namespace qrn {

// Held by the definition through a shared pointer, so copies of a bound definition share one
// calculation and its Key buffer.
struct TQrnCalculation {
  explicit TQrnCalculation(std::u16string Text) : Expression(std::move(Text)) {}
  TQrnValueExpression Expression;
  const TQrnDataType* ResultType = nullptr;
  const TQrnDataType* KeyType = nullptr;
  const TQrnStringType* KeyString = nullptr;  // the key type when it is a string
  TQrnDataValue Key;                          // the last key value, in the key type
};

namespace {

constexpr std::uint32_t MAX_KEY_PART = 256;
constexpr std::int32_t MAX_ANSI_KEY_CHARS = 254;  // flag, 1-byte prefix, 254 characters
constexpr std::int32_t MAX_WIDE_KEY_CHARS = 126;  // flag, 2-byte prefix, 126 characters

// Strings keep their own bound only when it is between 1 and the cap. An ANSI result bounded at 40
// keys as 40 characters, while a bound of 0 or 300 keys as 254.
const TQrnDataType* KeyTypeOf(const TQrnDataType* Result, int TableLevel) {
  const auto Level = static_cast<std::int16_t>(TableLevel);
  if (const TQrnStringType* S = QrnAsStringType(Result)) {
    const bool Ansi = S->CharSize() == 1;
    const std::int32_t Cap = Ansi ? MAX_ANSI_KEY_CHARS : MAX_WIDE_KEY_CHARS;
    const std::int32_t Own = S->MaxLength();
    const std::int32_t Length = Own >= 1 && Own < Cap ? Own : Cap;
    return TQrnDataType::GetStringType(Ansi ? ctAnsiString : ctWideString, true, Length, "", Level);
  }
  return Result->GetNullableType(true)->GetLevelType(Level);
}

[[noreturn]] void Invalid(const TQrnSortDef& Def) {
  throw EQrnEngine(QRN_INVALID_INDEX_SPECIFICATION, {Utf16ToUtf8(Def.FName)});
}

}  // namespace

void QrnBindCalculatedDefinition(TQrnSortDef& Def, const TQrnColumnDefs& Columns, int TableLevel) {
  // Cleared first, so a definition that fails any check below is left unbound, with BoundLevel 0
  // and no calculation.
  Def.BoundLevel = 0;
  Def.FCalculation.reset();
  if (TableLevel <= 4 || (!Def.FExpression.empty() && Def.FExpression[0] == u'@'))
    QrnRefuseCalculatedIndex(Def.FName);
  if (static_cast<int>(Def.FExpression.size()) > QrnIndexLimits(TableLevel).MaxExpressionLength) Invalid(Def);
  if (Def.IsVarSize && TableLevel != 6)
    throw EQrnEngine(QRN_NOT_SUPPORTED_BY_LEVEL, {Utf16ToUtf8(Def.FName), "Variable size"});

  auto Calculation = std::make_shared<TQrnCalculation>(Def.FExpression);
  TQrnFilterTable Table;
  Table.Columns = &Columns;
  Table.Level = TableLevel;
  // Resolves the expression against the columns at this table level; its result type then decides
  // the key type.
  Calculation->Expression.Prepare(Table);
  Calculation->ResultType = Calculation->Expression.ResultType();
  if (Calculation->ResultType->ColumnType() == ctNull) Invalid(Def);
  const TQrnDataType* Key = KeyTypeOf(Calculation->ResultType, TableLevel);
  // Refuses types an index cannot hold and key parts over 256 bytes.
  if (!QrnIsIndexableType(Key->ColumnType()) || Key->DataSize() > MAX_KEY_PART) Invalid(Def);
  Calculation->KeyType = Key;
  Calculation->KeyString = QrnAsStringType(Key);

  TQrnSortLevel Level;
  Level.ColumnType = static_cast<std::uint8_t>(Key->ColumnType());
  Level.ColumnNo = 0;
  Level.Size = static_cast<std::uint16_t>(Key->DataSize());
  // Level 6 sizes the key to its part, so a Size of 9 gives 13. Below level 6 every key has room
  // for the largest part and is 260 bytes.
  const std::uint32_t FSize = TableLevel == 6 ? 4 + Level.Size : 4 + MAX_KEY_PART;
  if (Def.Items.empty()) {
    Def.Items.push_back(Level);
    Def.FSize = FSize;
  } else {
    // A definition read from a file must agree, level for level, with what the expression yields
    // now; a changed result type makes it 98.
    const TQrnSortLevel& Stored = Def.Items[0];
    if (Def.Items.size() != 1 || Stored.ColumnNo != 0 || Stored.ColumnType != Level.ColumnType ||
        Stored.Size != Level.Size)
      Invalid(Def);
    if (Def.FSize != FSize) throw EQrnEngine(QRN_INCONSISTENT_INDEX_DEFINITION, {Utf16ToUtf8(Def.FName)});
  }

  // The level reads like a column of the key type.
  TQrnSortLevel& Bound = Def.Items[0];
  // These fields are recomputed on every bind, so the level compares as an ascending column at
  // offset 0 of the key part.
  Bound.Descending = false;
  Bound.Position = 0;
  Bound.ColumnSize = static_cast<std::int16_t>(Bound.Size);
  Bound.HasAssigned = Key->HasNullByte();
  Bound.PrefixWidth = 0;
  Bound.CharSize = 0;
  Bound.MaxChars = 0;
  Bound.Collation = nullptr;
  // Only string keys get a character width, length prefix and collation; other keys keep these at
  // zero.
  if (const TQrnStringType* S = Calculation->KeyString) {
    Bound.CharSize = static_cast<int>(S->CharSize());
    Bound.PrefixWidth = static_cast<int>(S->PrefixSize());
    Bound.MaxChars = S->MaxLength();
    Bound.Collation = &QrnDefaultCollation();
  }
  // Stored last, so the definition gets its calculation and bound level only after every check has
  // passed.
  Def.FCalculation = std::move(Calculation);
  Def.BoundLevel = TableLevel;
}

int QrnCalcCalculatedKey(const void* Record, const TQrnSortDef& Def, void* Info, std::int32_t RecordNo) {
  TQrnCalculation& C = *Def.FCalculation;
  auto* Out = static_cast<std::uint8_t*>(Info);
  // The record number takes the first 4 bytes; zeroing the rest makes the bytes past the value's
  // image zero whatever the previous key held.
  QrnSetKeyRecordNo(Out, RecordNo);
  std::memset(Out + 4, 0, Def.FSize - 4);
  const TQrnDataValue& Value = C.Expression.Compute(static_cast<const std::uint8_t*>(Record));
  // The previous call's value is released before Key is refilled.
  C.Key.Release();
  if (C.ResultType->IsNull(Value)) {
    C.KeyType->SetNull(C.Key);
  } else if (C.KeyString) {
    std::u16string Text = C.ResultType->GetWideString(Value);
    // Over-long text is cut to the key's bound, so a 300-character ANSI result keeps its first 254
    // characters.
    if (Text.size() > static_cast<std::size_t>(C.KeyString->MaxLength())) Text.resize(C.KeyString->MaxLength());
    C.KeyType->SetWideString(C.Key, Text);
  } else {
    TQrnDataType::Convert(Value, C.Key, C.ResultType, C.KeyType, true);
  }
  const TQrnSortLevel& Level = Def.Items[0];
  // Copies no more than the level's Size, so the key part stays inside the FSize bytes.
  std::memcpy(Out + 4, C.Key.Image(), std::min<std::uint32_t>(Level.Size, C.KeyType->DataSize()));
  // A definition read from a B+ tree file is variable-size: a string key part then ends with
  // its characters in use (the image's bytes behind them are zero).
  return static_cast<int>(QrnKeyPartLength(Def, Level, Out + 4));
}

}  // namespace qrn
