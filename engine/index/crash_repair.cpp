#include "engine/index/crash_repair.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "engine/index/index_file.h"
#include "engine/index/table_check.h"
#include "engine/index/table_indexes.h"
#include "engine/storage/base_table.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/heap_data_file.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

bool IsIndexPart(const std::string& Part) { return Part.rfind("index ", 0) == 0; }

// Blocks that no value and no free list owns: the values of records whose count never reached
// the disk. Space is lost, no value is wrong.
bool IsLeak(const TQrnCheckFinding& F) { return (F.Part == "memo" || F.Part == "blob") && F.Code == "lost-blocks"; }

bool OnlyLeaks(const TQrnTableCheckReport& Report) {
  for (const TQrnCheckFinding& F : Report.Findings)
    if (!IsLeak(F)) return false;
  return true;
}

// A record count that reached the disk before the records did: the records past the end of the
// data file are changes after the last whole flush and are dropped. True when any was.
bool DropRecordsPastTheEnd(TQrnBaseTable& Table) {
  auto* Heap = dynamic_cast<TQrnHeapDataFile*>(Table.DataFile());
  std::error_code Ec;
  const std::uintmax_t Size = std::filesystem::file_size(Table.GetFullName(), Ec);
  if (Heap == nullptr || Ec || Table.GetReadOnly() || Table.GetRecordSize() <= 0) return false;
  const std::uint64_t First = Heap->GetFirstRecordOffset();
  const auto Whole = static_cast<std::int64_t>(Size > First ? (Size - First) / static_cast<std::uint64_t>(Table.GetRecordSize()) : 0);
  if (Table.GetRecordCount() <= Whole) return false;
  if (const std::int16_t Locked = Table.BeginWrite(); Locked < 0) throw EQrnEngine(static_cast<std::int16_t>(-Locked), {Table.GetFullName()});
  std::int16_t Result = 0;
  while (Result >= 0 && Heap->GetRecordCount() > Whole) Result = Heap->DeleteRecord(Heap->GetRecordCount());
  Table.EndWrite();
  if (Result < 0) throw EQrnEngine(3, {Table.GetFullName()});
  return true;
}

TQrnTableCheckReport Check(TQrnBaseTable& Table) {
  TQrnTableCheckReport Report;
  if (const std::int16_t Checked = QrnCheckTable(Table, Report); Checked < 0) {
    throw EQrnEngine(static_cast<std::int16_t>(-Checked), {Table.GetFullName()});
  }
  return Report;
}

// The file of the index named Name, else the name itself.
std::string IndexFileName(TQrnTableIndexes* Indexes, const std::string& Name) {
  if (Indexes == nullptr) return Name;
  const int No = Indexes->GetIndexNo(Utf8ToUtf16(Name));
  if (No < 0 || Indexes->GetIndexFile(No) == nullptr) return Name;
  return Indexes->GetIndexFile(No)->FileName();
}

std::string Hint(const std::string& File, const TQrnCheckFinding& F) {
  return File + " (left by a writer killed while flushing: " + F.Part + " " + F.Code + ": " + F.Message +
         "; qrn check lists the damage)";
}

}  // namespace

void QrnRepairAfterCrash(TQrnBaseTable& Table) {
  TQrnTableCheckReport Report = Check(Table);
  if (OnlyLeaks(Report)) return;
  TQrnTableIndexes* Indexes = TQrnTableIndexes::Of(Table);
  if (DropRecordsPastTheEnd(Table)) Report = Check(Table);
  bool OnlyIndexes = !Report.Ok();
  for (const TQrnCheckFinding& F : Report.Findings) OnlyIndexes = OnlyIndexes && (IsIndexPart(F.Part) || IsLeak(F));
  if (OnlyIndexes && Indexes != nullptr && !Table.GetReadOnly()) {
    for (int No = 0; No <= Indexes->GetLastIndexNo(); ++No) {
      if (Indexes->GetIndexFile(No) == nullptr) continue;
      try {
        Indexes->RebuildIndex(No);
      } catch (const EQrnEngine&) {
        // A user index whose file cannot be read takes its definition with it.
        throw EQrnEngine(95, {Hint(Indexes->GetIndexFile(No)->FileName(), Report.Findings.front())});
      }
    }
    Report = Check(Table);
  }
  if (OnlyLeaks(Report)) return;
  const TQrnCheckFinding& F = *std::find_if(Report.Findings.begin(), Report.Findings.end(),
                                            [](const TQrnCheckFinding& G) { return !IsLeak(G); });
  if (F.Part == "memo") throw EQrnEngine(112, {Hint(Table.GetMemoFileName(), F)});
  if (F.Part == "blob") throw EQrnEngine(113, {Hint(Table.GetBlobFileName(), F)});
  if (IsIndexPart(F.Part)) throw EQrnEngine(95, {Hint(IndexFileName(Indexes, F.Part.substr(6)), F)});
  throw EQrnEngine(2, {Hint(Table.GetFullName(), F)});
}

}  // namespace qrn
