/*
 * Collects a table's formula columns, in column order, and computes their values into a record
 * buffer. PrepareOne parses and type-checks a formula once, marking it done by setting Type.
 * Calculate prepares the formulas of the requested purposes and then runs rounds until no computed
 * column's bytes change or the round limit is reached.
 */
#include "engine/filter/table_formulas.h"

#include <algorithm>
#include <cstring>

#include "engine/filter/value_expression.h"
#include "engine/storage/engine_error.h"
#include "engine/types/text.h"

namespace qrn {

// "@x" is script syntax at every level; "a + 1" is script syntax only up to level 4; empty text
// never is.
bool QrnIsScriptFormula(const std::u16string& Text, int Level) {
  return !Text.empty() && (Level <= 4 || Text[0] == u'@');
}

// Converted holds the value in the column's type and is released and refilled on each computation.
struct TQrnTableFormulas::TFormula {
  int Index = 0;  // column index from 0
  int Purposes = 0;
  const TQrnDataType* Type = nullptr;  // the column's
  TQrnValueExpression Expression;
  TQrnDataValue Converted;
  explicit TFormula(std::u16string Text) : Expression(std::move(Text)) {}
};

TQrnTableFormulas::TQrnTableFormulas(const TQrnColumnDefs& Columns, int Level, std::u16string TableName)
    : FColumns(Columns) {
  FTable.Columns = &Columns;
  FTable.Level = Level;
  FTable.Name = std::move(TableName);
  for (int I = 0; I < Columns.Count(); ++I) {
    const TQrnColumnDef& C = Columns[I];
    const int Purposes = C.GetCalculationPurposes();
    if (Purposes == 0) continue;
    if (QrnIsScriptFormula(C.Formula, Level))
      throw EQrnEngine(187, {"script formula of column \"" + Utf16ToUtf8(C.Name) + "\" in table \"" +
                                 Utf16ToUtf8(FTable.Name) + "\""});
    auto F = std::make_unique<TFormula>(C.Formula);
    F->Index = I;
    F->Purposes = Purposes;
    FFormulas.push_back(std::move(F));
  }
}

TQrnTableFormulas::~TQrnTableFormulas() = default;

bool TQrnTableFormulas::Has(int Purposes) const {
  for (const auto& F : FFormulas)
    if ((F->Purposes & Purposes) != 0) return true;
  return false;
}

void TQrnTableFormulas::PrepareOne(TFormula& F) {
  // Type is set only after every check succeeds, so a failed preparation is retried on the next
  // call.
  if (F.Type != nullptr) return;  // prepared and fitting
  const TQrnColumnDef& Column = FColumns[F.Index];
  if (QrnIsMemoType(Column.ColumnType) || Column.ColumnType == qctRelation)
    throw EQrnEngine(187, {"a formula for memo, blob or relation column \"" + Utf16ToUtf8(Column.Name) + "\""});
  const TQrnDataType* Type = QrnColumnDataType(Column, FTable.Level);
  F.Expression.Prepare(FTable);
  const TQrnDataType* Result = F.Expression.ResultType();
  // A NULL-typed result needs no conversion and passes; other types must convert explicitly.
  if (Result->ColumnType() != ctNull && !TQrnDataType::CanConvert(Result, Type, true))
    throw EQrnEngine(44, {Result->SqlName() + "->" + Type->SqlName()});
  F.Type = Type;
}

void TQrnTableFormulas::Prepare(int Purposes) {
  for (auto& F : FFormulas)
    if ((F->Purposes & Purposes) != 0) PrepareOne(*F);
}

void TQrnTableFormulas::Calculate(std::uint8_t* Buffer, int Purposes) {
  if (!Has(Purposes)) return;
  Prepare(Purposes);
  const std::size_t RecordSize = static_cast<std::size_t>(FColumns.RecordSize());
  // Copy holds the buffer as it was before the current round, for the change test.
  std::vector<std::uint8_t> Copy(Buffer, Buffer + RecordSize);
  const int Rounds = FColumns.Count();
  for (int Round = 0; Round < Rounds; ++Round) {
    for (auto& F : FFormulas) {
      if ((F->Purposes & Purposes) == 0) continue;
      const TQrnColumnDef& Column = FColumns[F->Index];
      const TQrnDataValue& Value = F->Expression.Compute(Buffer);
      const TQrnDataType* Result = F->Expression.ResultType();
      const bool IsNull = Result->ColumnType() == ctNull || Result->IsNull(Value);
      if (IsNull && !Column.GetNullable()) throw EQrnEngine(47, {Utf16ToUtf8(Column.Name)});
      F->Converted.Release();
      if (IsNull)
        F->Type->SetNull(F->Converted);
      else
        TQrnDataType::Convert(Value, F->Converted, Result, F->Type, true);
      // The converted value is owned (never a reference into Buffer): its image is the column's.
      std::uint8_t* Target = Buffer + Column.Position;
      const std::size_t Size = static_cast<std::size_t>(Column.Size);
      // The rest of the column is zeroed, so equal values leave identical bytes for memcmp.
      const std::size_t Image = std::min<std::size_t>(Size, F->Type->DataSize());
      std::memset(Target, 0, Size);
      std::memcpy(Target, F->Converted.Image(), Image);
    }
    bool Changed = false;
    for (const auto& F : FFormulas) {
      if ((F->Purposes & Purposes) == 0) continue;
      const TQrnColumnDef& Column = FColumns[F->Index];
      if (std::memcmp(Buffer + Column.Position, Copy.data() + Column.Position, static_cast<std::size_t>(Column.Size)) != 0)
        Changed = true;
    }
    // Example: A = B + 1 and B = 2, with B holding 0 beforehand. Round 1 writes A=1, B=2; round 2
    // writes A=3; in a table of three or more columns, round 3 changes nothing and returns here.
    if (!Changed) return;
    std::memcpy(Copy.data(), Buffer, RecordSize);
  }
}

}  // namespace qrn
