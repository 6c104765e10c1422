// The cursor's SQL filter: preparing the text against the table and choosing the index range.
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/filter/condition.h"
#include "engine/index/table_indexes.h"
#include "engine/storage/memo_file.h"
#include "engine/types/data_type.h"

namespace qrn {

namespace {

// Reads a memo, wide memo or blob column of a record image through the table's memo and blob
// files. A reference of 0 is no value: null for a nullable column, else empty.
void ReadMemoColumn(TQrnBaseTable& Table, int FieldNo, const std::uint8_t* Record, const TQrnDataType* Type,
                    TQrnDataValue& Value) {
  const TQrnColumnDef& Column = Table.ColumnDefs()[FieldNo - 1];
  if (QrnLoadLE<std::int32_t>(Record + Column.Position) == 0 && Column.GetNullable()) {
    Type->SetNull(Value);
    return;
  }
  std::int16_t Result;
  if (Column.ColumnType == qctAnsiMemo) {
    std::string Text;
    Result = Table.ReadMemoString(FieldNo, Record, Text);
    if (Result == 0) Type->SetAnsiString(Value, Text);
  } else if (Column.ColumnType == qctWideMemo) {
    std::u16string Text;
    Result = Table.ReadBlobDataWide(FieldNo, Record, Text);
    if (Result == 0) Type->SetWideString(Value, Text);
  } else {
    std::string Bytes;
    Result = Table.ReadBlobData(FieldNo, Record, Bytes);
    if (Result == 0) Type->SetBytes(Value, std::vector<std::uint8_t>(Bytes.begin(), Bytes.end()));
  }
  if (Result < 0) throw QrnInternalError();  // the table recorded it
}

}  // namespace

TQrnFilterPlan TQrnCursor::PlanFor(IQrnRecordFilter* Condition, int OnlyIndexNo) {
  TQrnFilterPlan Plan;
  auto* Sql = dynamic_cast<TQrnSqlCondition*>(Condition);
  if (Sql == nullptr || !Sql->IsPrepared()) return Plan;
  TQrnTableIndexes& Indexes = FAccessor.Indexes();
  std::vector<TQrnIndexCandidate> Candidates = QrnIndexCandidates(Indexes);
  if (OnlyIndexNo != QRN_NO_INDEX)
    std::erase_if(Candidates, [&](const TQrnIndexCandidate& C) { return C.IndexNo != OnlyIndexNo; });
  Plan.IndexNo = Sql->FindBestIndexAndBounds(Candidates, Plan.Lower, Plan.Upper, &Plan.Reverse);
  if (Plan.IndexNo == QRN_NO_INDEX) return TQrnFilterPlan{};
  Plan.IndexName = Indexes.IndexName(Plan.IndexNo);
  return Plan;
}

std::int16_t TQrnCursor::SetUserSqlFilter(const std::u16string& Text, std::uint8_t FilterFlags) {
  const TQrnFilterFlags Flags = QrnDecodeFilterFlags(FilterFlags);
  std::shared_ptr<TQrnSqlCondition> Condition;
  if (!Text.empty()) {
    TQrnFilterTable Table;
    Table.Columns = &FTable.ColumnDefs();
    Table.Level = FTable.GetLevel();
    Table.Name = FTable.GetName();
    TQrnBaseTable* Owner = &FTable;
    Table.ReadMemo = [Owner](int FieldNo, const std::uint8_t* Record, const TQrnDataType* Type, TQrnDataValue& Value) {
      ReadMemoColumn(*Owner, FieldNo, Record, Type, Value);
    };
    Condition = std::make_shared<TQrnSqlCondition>(Text);
    Condition->Prepare(Table, Flags.Options);  // raises: the user filter stays as it was
  }
  const std::int16_t Planned = Guard([&]() -> std::int16_t {
    FPlan = PlanFor(Condition.get());
    return 0;
  });
  if (Planned < 0) return Planned;
  return SetUserFilter(std::move(Condition), Flags.Kind);
}

}  // namespace qrn
