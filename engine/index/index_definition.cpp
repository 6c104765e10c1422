/*
 * Turns an index specification into a checked, bound TQrnSortDef. Each column reference is
 * resolved first by name and then as a 1-based column number, and becomes one level the full width
 * of its column, with the level sizes summed into FSize. QrnCheckIndexDefinition then checks the
 * level count, the key size and each level against its column. It binds only when all checks pass,
 * copying each column's position, size and string layout into the level. Calculated specifications
 * are handed to calculated_key.h at both steps.
 */
#include "engine/index/index_definition.h"

#include "engine/index/calculated_key.h"
#include "engine/index/index_errors.h"
#include "engine/types/collation.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

// Returns a 0-based column index or -1. An exact, case-sensitive match is found only when
// CaseSensitive is set; otherwise Columns.Find is used.
int FindColumn(const TQrnColumnDefs& Columns, const std::u16string& Name, bool CaseSensitive) {
  if (!CaseSensitive) return Columns.Find(Name);
  for (int I = 0; I < Columns.Count(); ++I)
    if (Columns[I].Name == Name) return I;
  return -1;
}

// A reference that names no column may be a column number from 1.
int ColumnByNumber(const TQrnColumnDefs& Columns, const std::u16string& Text) {
  // Accepts one to four decimal digits, so the number cannot overflow. For example "3" gives index
  // 2, while "0", "12345" and "3a" give -1.
  if (Text.empty() || Text.size() > 4) return -1;
  int Number = 0;
  for (const char16_t C : Text) {
    if (C < u'0' || C > u'9') return -1;
    Number = Number * 10 + (C - u'0');
  }
  return Number >= 1 && Number <= Columns.Count() ? Number - 1 : -1;
}

// The text that error 11 names: the source, or the readable form of a definition read from a file.
std::string SpecificationOf(const TQrnSortDef& Def, const TQrnColumnDefs& Columns) {
  return Utf16ToUtf8(Def.FSource.empty() ? QrnIndexSpecificationText(Def, Columns) : Def.FSource);
}

// ColumnNo is 1-based. A linked record id level fits any indexable column, provided it is 4 bytes.
// A non-string level must have its column's type and exact size.
void CheckLevel(const TQrnSortLevel& Level, int LevelNo, const TQrnColumnDefs& Columns) {
  if (Level.ColumnNo < 1 || Level.ColumnNo > Columns.Count())
    throw EQrnEngine(QRN_INVALID_INDEX_SPECIFICATION, {"Level " + std::to_string(LevelNo)});
  const TQrnColumnDef& Column = Columns[Level.ColumnNo - 1];
  const auto Misfit = [&Column]() { return EQrnEngine(QRN_INVALID_INDEX_SPECIFICATION, {Utf16ToUtf8(Column.Name)}); };
  if (!QrnIsIndexableType(Column.ColumnType)) throw Misfit();
  if (Level.ColumnType == QRN_LINKED_RECORD_ID_TYPE) {
    if (Level.Size != 4) throw Misfit();
    return;
  }
  if (Level.ColumnType != Column.ColumnType) throw Misfit();
  const int ColumnSize = Column.Size;
  if (!QrnIsStringType(Column.ColumnType)) {
    if (Level.Size != ColumnSize) throw Misfit();
    return;
  }
  // A string level may be a prefix, but it must hold the flag, the length and one character.
  const int CharSize = Column.ColumnType == qctWideString ? 2 : 1;
  const int Overhead = (Column.GetHasNullByte() ? 1 : 0) +
                       QrnStringPrefixSize(Column.ColumnType, Column.GetMaxLen());
  // With a null byte, a 1-byte prefix and 2-byte wide characters, a level must have at least 4
  // bytes and at most the column's size.
  if (Level.Size > ColumnSize || Level.Size < Overhead + CharSize) throw Misfit();
}

// Resets every derived field first, so a rebound level keeps nothing from an earlier binding.
void BindLevel(TQrnSortLevel& Level, const TQrnColumnDef& Column) {
  Level.Position = Column.Position;
  Level.ColumnSize = Column.Size;
  Level.HasAssigned = Column.GetHasNullByte();
  Level.PrefixWidth = 0;
  Level.CharSize = 0;
  Level.MaxChars = 0;
  Level.Collation = nullptr;
  if (Level.ColumnType == QRN_LINKED_RECORD_ID_TYPE) {
    Level.HasAssigned = false;
    return;
  }
  if (!Level.IsString()) return;
  // The key part holds a copy of the column's length prefix, so its width is the column's.
  Level.CharSize = Level.ColumnType == qctWideString ? 2 : 1;
  Level.PrefixWidth = QrnStringPrefixSize(Level.ColumnType, Column.GetMaxLen());
  // For a 42-byte wide-string level with a null byte and a 1-byte prefix: (42 - 1 - 1) / 2 = 20
  // characters.
  Level.MaxChars = (Level.Size - (Level.HasAssigned ? 1 : 0) - Level.PrefixWidth) / Level.CharSize;
  Level.Collation = &QrnFindCollation(Utf16ToUtf8(Column.CollationName));
}

}  // namespace

TQrnIndexLimits QrnIndexLimits(int TableLevel) {
  // Table levels up to 3 get the small limits; every higher level gets the large ones.
  if (TableLevel <= 3) return {10, 512, 40};
  return {256, 32767, 255};
}

bool QrnIsIndexableType(int TypeCode) {
  return QrnIsKnownColumnType(TypeCode) && TypeCode != qctAnsiMemo && TypeCode != qctBlob &&
         TypeCode != qctRelation && TypeCode != qctWideMemo;
}

TQrnSortDef QrnCalcIndexDefinition(const TQrnColumnDefs& Columns, int TableLevel, const std::u16string& Spec,
                                   bool Unique, const std::u16string& IndexName, bool CaseSensitive) {
  const TQrnParsedSpec Parsed = QrnParseIndexSpecification(Spec);
  if (Parsed.IsCalculated) {
    TQrnSortDef Def;
    Def.FName = IndexName;
    Def.FSource = Spec;
    Def.IsUnique = Unique;
    Def.IsCalculated = true;
    Def.FExpression = Parsed.Expression;
    QrnBindCalculatedDefinition(Def, Columns, TableLevel);
    return Def;
  }
  // The reference count is checked before any column lookup, so an over-long list fails with 61
  // and not 98.
  if (static_cast<int>(Parsed.References.size()) > QrnIndexLimits(TableLevel).MaxLevels)
    throw EQrnEngine(QRN_TOO_MANY_INDEX_LEVELS);

  TQrnSortDef Def;
  Def.FName = IndexName;
  Def.FSource = Spec;
  Def.IsUnique = Unique;
  for (const TQrnSpecReference& Ref : Parsed.References) {
    int Index = FindColumn(Columns, Ref.Name, CaseSensitive);
    if (Index < 0) Index = ColumnByNumber(Columns, Ref.Name);
    if (Index < 0) throw EQrnEngine(QRN_INVALID_INDEX_SPECIFICATION, {Utf16ToUtf8(Spec)});
    const TQrnColumnDef& Column = Columns[Index];
    TQrnSortLevel Level;
    Level.ColumnType = Column.ColumnType;
    Level.ColumnNo = static_cast<std::int16_t>(Index + 1);
    Level.Size = static_cast<std::uint16_t>(Column.Size);
    Level.Descending = Ref.Descending;
    Def.Items.push_back(Level);
    Def.FSize += static_cast<std::uint32_t>(Column.Size);
    // String columns make the key variable-size only at table level 6; QrnCheckIndexDefinition
    // refuses IsVarSize at any other level.
    if (TableLevel == 6 && QrnIsStringType(Column.ColumnType)) Def.IsVarSize = true;
  }
  QrnCheckIndexDefinition(Def, Columns, TableLevel);
  return Def;
}

void QrnCheckIndexDefinition(TQrnSortDef& Def, const TQrnColumnDefs& Columns, int TableLevel) {
  // Cleared first, so a definition that fails any check stays unbound.
  Def.BoundLevel = 0;
  if (Def.IsCalculated) return QrnBindCalculatedDefinition(Def, Columns, TableLevel);
  const TQrnIndexLimits Limits = QrnIndexLimits(TableLevel);
  if (Def.LevelCount() > Limits.MaxLevels) throw EQrnEngine(QRN_TOO_MANY_INDEX_LEVELS);
  if (Def.Items.empty()) throw EQrnEngine(QRN_INVALID_INDEX_SPECIFICATION, {"Level 1"});
  if (Def.IsVarSize && TableLevel != 6)
    throw EQrnEngine(QRN_NOT_SUPPORTED_BY_LEVEL, {Utf16ToUtf8(Def.FName), "Variable size"});
  // Sum starts at 4, so FSize must be 4 more than the level sizes; levels of 8 and 10 bytes need
  // an FSize of 22.
  std::uint32_t Sum = 4;
  for (int I = 0; I < Def.LevelCount(); ++I) {
    CheckLevel(Def.Items[I], I + 1, Columns);
    Sum += Def.Items[I].Size;
  }
  if (Def.FSize == 0 || Def.FSize > Limits.MaxKeySize)
    throw EQrnEngine(QRN_INDEX_DATA_TOO_LARGE, {SpecificationOf(Def, Columns)});
  // Keys are built into FSize bytes: a stored key size that does not match the levels would
  // let a key part run past the buffer or leave levels out.
  if (Def.FSize != Sum) throw EQrnEngine(QRN_INCONSISTENT_INDEX_DEFINITION, {Utf16ToUtf8(Def.FName)});
  // Binding runs only after every level and the total size have passed.
  for (TQrnSortLevel& Level : Def.Items) BindLevel(Level, Columns[Level.ColumnNo - 1]);
  Def.BoundLevel = TableLevel;
}

std::u16string QrnIndexSpecificationText(const TQrnSortDef& Def, const TQrnColumnDefs& Columns) {
  if (Def.IsCalculated) return u"(" + Def.FExpression + u")";
  std::u16string Text;
  for (const TQrnSortLevel& Level : Def.Items) {
    if (!Text.empty()) Text += u',';
    if (Level.Descending) Text += u'-';
    if (Level.ColumnNo >= 1 && Level.ColumnNo <= Columns.Count())
      Text += Columns[Level.ColumnNo - 1].Name;
    else
      Text += Utf8ToUtf16(std::to_string(Level.ColumnNo));
  }
  return Text;
}

}  // namespace qrn
