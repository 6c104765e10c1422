// Creating and filling the index files of a table: new user indexes, rebuilds, the system
// indexes rebuilt when their file is missing, and the empty files of a new table.
//
// Filling reads the records in record-number order in batches of about 40 MB of keys, sorts each
// batch with the index's own order and inserts it: keys arrive at the tree in order, so the
// inserts walk the tree from left to right and touch each page while it is hot.
#include <algorithm>

#include "engine/index/index_definition.h"
#include "engine/index/index_file.h"
#include "engine/index/index_key.h"
#include "engine/index/index_names.h"
#include "engine/index/table_indexes.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/file_system.h"
#include "engine/storage/page_manager.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

constexpr std::size_t kBatchBytes = 41943040;

// Holds the table's write lock for one scope. A negative BeginWrite result is thrown as a positive
// engine code, and since the constructor then never finishes, no EndWrite follows a failed
// BeginWrite. Copying is deleted so each BeginWrite gets exactly one EndWrite.
class TWriteHold {
 public:
  explicit TWriteHold(TQrnBaseTable& Table) : FTable(Table) {
    if (const std::int16_t R = Table.BeginWrite(true); R < 0) throw EQrnEngine(static_cast<std::int16_t>(-R));
  }
  ~TWriteHold() { FTable.EndWrite(); }
  TWriteHold(const TWriteHold&) = delete;
  TWriteHold& operator=(const TWriteHold&) = delete;

 private:
  TQrnBaseTable& FTable;
};

// The keys of one batch: fixed-size slots in one block, each with the length it was built with.
struct TKeyBatch {
  // Width of each slot in Bytes; every key is built into its own slot of this size.
  std::size_t Slot = 0;
  std::vector<std::uint8_t> Bytes;
  // Stored length of each key in build order; the sort moves only Order, so Lengths stays indexed
  // by slot.
  std::vector<std::uint32_t> Lengths;
  // Slot numbers that QrnSortIndexKeys rearranges into index order; the keys themselves never
  // move.
  std::vector<std::uint32_t> Order;
  const std::uint8_t* At(std::uint32_t I) const { return Bytes.data() + static_cast<std::size_t>(I) * Slot; }
};

}  // namespace

// Uses the table's current columns and level, and the default case-insensitive column lookup.
TQrnSortDef TQrnTableIndexes::SystemDefinition(const std::u16string& Name, const std::u16string& Spec,
                                               bool Unique) const {
  return QrnCalcIndexDefinition(FTable.ColumnDefs(), FTable.GetLevel(), Spec, Unique, Name);
}

// Reads every record once, in record-number order, and inserts its key. A table with no records
// skips the loop, reports progress (0, 0) and passes the count check with zero keys.
void TQrnTableIndexes::Fill(TQrnIndexFile& File, const TQrnProgress& Progress) {
  const std::int32_t Count = FTable.GetRecordCount();
  const TQrnSortDef& Def = File.IndexDef();
  TKeyBatch Batch;
  // Slots are never narrower than 4 bytes, whatever IndSize reports.
  Batch.Slot = std::max<std::size_t>(File.IndSize(), 4);
  // At least one key per batch, so a slot wider than kBatchBytes still lets the loop advance.
  const std::size_t PerBatch = std::max<std::size_t>(1, kBatchBytes / Batch.Slot);
  std::vector<std::uint8_t> Record(static_cast<std::size_t>(FTable.GetRecordSize()));
  std::int32_t Next = 1;
  std::int64_t Done = 0;
  if (Progress) Progress(0, Count);
  while (Next <= Count) {
    // For 1000000 records and 419430 keys per batch, the batches hold 419430, 419430 and 161140
    // keys.
    const std::size_t Size = std::min<std::size_t>(PerBatch, static_cast<std::size_t>(Count - Next + 1));
    // assign zeroes the whole block, so the bytes of a slot past its key are zero and not left
    // over from the previous batch.
    Batch.Bytes.assign(Size * Batch.Slot, 0);
    Batch.Lengths.resize(Size);
    Batch.Order.resize(Size);
    for (std::size_t I = 0; I < Size; ++I, ++Next) {
      // Any nonzero read result, negative or positive, stops the build with its absolute value and
      // the table's name.
      if (const std::int16_t R = FTable.ReadRecord(Next, Record.data()); R != 0)
        throw EQrnEngine(static_cast<std::int16_t>(R < 0 ? -R : R), {Utf16ToUtf8(FTable.GetName())});
      std::uint8_t* Key = Batch.Bytes.data() + I * Batch.Slot;
      const int Parts = CalcIndexInfo(Record.data(), Def, Key, Next);
      // A variable-size key is stored with the length CalcIndexInfo returns plus 4; a fixed-size
      // key always takes the full IndSize.
      Batch.Lengths[I] = Def.IsVarSize ? static_cast<std::uint32_t>(Parts + 4) : static_cast<std::uint32_t>(File.IndSize());
      Batch.Order[I] = static_cast<std::uint32_t>(I);
    }
    QrnSortIndexKeys(Def, Batch.Bytes.data(), Batch.Slot, Batch.Order);
    std::size_t Given = 0;
    // The source hands out the batch's keys in sorted order, one per call. It returns false when
    // the batch is used up, or when a key exceeds MaxSize, which ends the batch early.
    const std::int16_t R = File.BulkInsert(
        Count, {}, [&](void* Item, std::size_t MaxSize, std::size_t& ItemSize) {
          if (Given == Size) return false;
          const std::uint32_t I = Batch.Order[Given++];
          ItemSize = Batch.Lengths[I];
          if (ItemSize > MaxSize) return false;
          std::copy_n(Batch.At(I), ItemSize, static_cast<std::uint8_t*>(Item));
          return true;
        });
    // FLastCode is the code last recorded for these indexes; when none was recorded, 90 is used.
    if (R < 0) throw EQrnEngine(FLastCode ? FLastCode : std::int16_t{90}, FLastArgs);
    Done += static_cast<std::int64_t>(Size);
    if (Progress) Progress(Done, Count);
  }
  // Only keys the tree accepted raise the item count. A refused key or a batch cut short leaves
  // the count below the record count and raises error 4 naming the file.
  if (File.ItemCount() != Count) throw EQrnEngine(4, {Utf16ToUtf8(File.Name())});
}

// Writes a fresh tree for one slot, from a new file object. The entry is marked lost (95) before
// anything else, so an exception at any step leaves it marked; only the last lines clear the mark.
void TQrnTableIndexes::BuildFile(int IndexNo, const TQrnSortDef& Def, bool Primary, const TQrnProgress& Progress) {
  TEntry& E = FFiles[static_cast<std::size_t>(IndexNo)];
  NewFileObject(E);
  E.FailCode = 95;
  E.FailArgs = {Utf16ToUtf8(E.Name)};
  // Cleared so that Check reports only a code recorded during this build.
  FLastCode = 0;
  auto Check = [&](std::int16_t R) {
    if (R < 0) throw EQrnEngine(FLastCode ? FLastCode : static_cast<std::int16_t>(-R), FLastArgs);
  };
  // The definition must be set before NewStorage, which picks the tree kind and item size from its
  // IsVarSize and FSize.
  Check(E.File->SetIndexDefinition(Def));
  // The page size is chosen for the larger of the table's capacity and its present record count.
  Check(E.File->NewStorage(FTable.GetLevel(), E.File->CalcPageSizeForCapacity(std::max(FTable.GetCapacity(), FTable.GetRecordCount()))));
  Check(E.File->BindDefinition(FTable.ColumnDefs()));
  // SetPrimary comes after the definition because it forces IsUnique on the definition now held.
  if (Primary) E.File->SetPrimary(true);
  Fill(*E.File, Progress);
  Check(E.File->Flush());
  E.FailCode = 0;
  E.FailArgs.clear();
}

// System indexes whose file is missing or unreadable, rebuilt from the records under the write
// lock; another session may have rebuilt one meanwhile. A rebuild that fails leaves the index
// lost, and a read-only table leaves them all lost.
void TQrnTableIndexes::RebuildAutomatic(const std::vector<int>& Slots) {
  // With nothing listed, or a read-only table, nothing is rebuilt and every listed index stays
  // lost.
  if (Slots.empty() || FTable.GetReadOnly()) return;
  TWriteHold Write(FTable);
  for (const int No : Slots) {
    TEntry& E = FFiles[static_cast<std::size_t>(No)];
    OpenSlot(No, No == FPrimIndexNo, No != FPrimIndexNo);
    // Skips a slot that another session rebuilt while this one waited for the lock.
    if (E.Usable()) continue;
    try {
      BuildFile(No, SystemDefinition(E.Name, FSystemColumns[static_cast<std::size_t>(No)], true), No == FPrimIndexNo, {});
    } catch (const EQrnEngine&) {
      if (E.File && E.File->IsOpen()) E.File->Close(false);
      E.FailCode = 95;
      E.FailArgs = {Utf16ToUtf8(E.Name)};
    }
  }
}

int TQrnTableIndexes::CreateIndex(const TQrnIndexDefinition& Def, const TQrnProgress& Progress) {
  if (FTable.GetReadOnly()) throw EQrnEngine(160, {FTable.GetFullName()});
  const std::string FileName = CalcIndexFileName(FTable.GetFullName(), FTable.GetLevel(), Def.Name);
  // Name clash is checked before the lock; the file check under the lock catches a concurrent
  // creator.
  if (FindByName(Def.Name) >= 0) throw EQrnEngine(23, {Utf16ToUtf8(Def.Name)});
  // The specification is parsed and checked before the lock is taken, so a bad specification fails
  // without writing.
  TQrnSortDef Sort =
      QrnCalcIndexDefinition(FTable.ColumnDefs(), FTable.GetLevel(), Def.Specification, Def.Unique, Def.Name);
  TWriteHold Write(FTable);
  // Another session may have created it meanwhile.
  if (FContext.DataFileSystem->FileExists(FileName)) throw EQrnEngine(22, {FileName});
  // The catch below undoes this by popping the last entries of FFiles and FSystemColumns, so the
  // new slot must be the last one.
  const int No = NewSlot(Def.Name);
  try {
    BuildFile(No, Sort, false, Progress);
    if (Sort.IsUnique) {
      // Unique over records that already repeat a key: refuse rather than keep a broken index.
      TQrnIndexFile& File = *FFiles[static_cast<std::size_t>(No)].File;
      std::vector<std::uint8_t> Prev(File.IndSize(), 0), Cur(File.IndSize(), 0);
      // Walks the finished tree in key order, comparing each key with the one before. For keys A,
      // B, B, the third step has Prev = B and Cur = B and raises 30. Naechster_Index returns 1
      // past the last key, which ends the loop.
      std::int16_t R = File.Erster_Index(Cur.data());
      while (R == 0) {
        Prev = Cur;
        R = File.Naechster_Index(Cur.data());
        if (R == 0 && IsSameIndexKey(Prev.data(), Cur.data(), File.IndexDef())) throw EQrnEngine(30, {Utf16ToUtf8(Def.Name)});
      }
    }
    FTable.IndexNames().push_back(Def.Name);
    // The name is added to the table's list only while its write succeeds; on failure the list is
    // put back as it was.
    if (const std::int16_t R = FTable.WriteIndNames(); R < 0) {
      FTable.IndexNames().pop_back();
      throw EQrnEngine(static_cast<std::int16_t>(-R), {FTable.GetFullName()});
    }
  } catch (...) {
    TEntry& E = FFiles.back();
    if (E.File && E.File->IsOpen()) E.File->Close(false);
    FFiles.pop_back();
    FSystemColumns.pop_back();
    FContext.DataFileSystem->DeleteFile(FileName);
    throw;
  }
  AnnounceIndexCount();
  return No;
}

void TQrnTableIndexes::RebuildIndex(int IndexNo, const TQrnProgress& Progress) {
  // Valid numbers run from 0 through GetLastIndexNo.
  if (IndexNo < 0 || IndexNo > GetLastIndexNo()) throw EQrnEngine(36, {std::to_string(IndexNo)});
  if (FTable.GetReadOnly()) throw EQrnEngine(160, {FTable.GetFullName()});
  TWriteHold Write(FTable);
  TEntry& E = FFiles[static_cast<std::size_t>(IndexNo)];
  if (!E.Usable()) {
    // An unusable system index is rebuilt from its system columns instead of failing.
    if (E.File && E.File->IsAutomatic() && !FSystemColumns[static_cast<std::size_t>(IndexNo)].empty()) {
      BuildFile(IndexNo, SystemDefinition(E.Name, FSystemColumns[static_cast<std::size_t>(IndexNo)], true),
                IndexNo == FPrimIndexNo, Progress);
      return;
    }
    RaiseUnusable(E);
  }
  // The definition stays as the file has it; the tree is made anew.
  const TQrnSortDef Def = E.File->IndexDef();
  BuildFile(IndexNo, Def, E.File->IsPrimary(), Progress);
}

// Creates the empty index files of a table and adds their names to the table. Returns 0, or the
// negative engine code after Table.OnError has been told. Every file made in this call is deleted
// on failure.
std::int16_t QrnCreateIndexFiles(TQrnBaseTable& Table, const TQrnCatalogContext& Context,
                                 const std::vector<TQrnIndexDefinition>& Indexes) {
  std::vector<std::string> Made;
  try {
    TQrnPageManager& PageManager = Context.PageManager ? *Context.PageManager : TQrnPageManager::Instance();
    // Counts the indexes already named plus the new ones against the level's limit, for example 8
    // existing and 3 new against a limit of 10 gives error 67.
    if (static_cast<int>(Indexes.size() + Table.IndexNames().size()) > QrnMaxIndexCount(Table.GetLevel()))
      throw EQrnEngine(67);
    for (const TQrnIndexDefinition& Def : Indexes) {
      // Names added earlier in this loop are in the list too, so two equal names in Indexes also
      // raise 23.
      for (const std::u16string& Known : Table.IndexNames())
        if (QrnSameName(Known, Def.Name)) throw EQrnEngine(23, {Utf16ToUtf8(Def.Name)});
      TQrnSortDef Sort =
          QrnCalcIndexDefinition(Table.ColumnDefs(), Table.GetLevel(), Def.Specification, Def.Unique, Def.Name);
      const std::string FileName = CalcIndexFileName(Table.GetFullName(), Table.GetLevel(), Def.Name);
      if (Context.DataFileSystem->FileExists(FileName)) throw EQrnEngine(22, {FileName});
      TQrnClientStorage Storage(PageManager, Context.DataFileSystem, FileName, Context.ClientHdl);
      TQrnIndexFile File(Storage, Table.GetLevel());
      std::int16_t Code = 0;
      std::vector<TQrnErrorArg> Args;
      File.SetName(Def.Name);
      // Keeps the code the file reported, so Check raises it in place of the bare negated result.
      File.SetOnError([&](std::int16_t C, const std::vector<TQrnErrorArg>& A) {
        Code = C;
        Args = A;
      });
      auto Check = [&](std::int16_t R) {
        if (R < 0) throw EQrnEngine(Code ? Code : static_cast<std::int16_t>(-R), Args);
      };
      Check(File.SetIndexDefinition(Sort));
      // Recorded before NewStorage, so a file that fails while being created is deleted as well.
      Made.push_back(FileName);
      // Sized from the capacity alone, since a new table holds no records yet.
      Check(File.NewStorage(Table.GetLevel(), File.CalcPageSizeForCapacity(Table.GetCapacity())));
      // Close(true) flushes the empty tree and page 0 to the file.
      Check(File.Close(true));
      Table.IndexNames().push_back(Def.Name);
    }
    return 0;
  } catch (const std::exception&) {
    for (const std::string& FileName : Made) Context.DataFileSystem->DeleteFile(FileName);
    const EQrnEngine Error = QrnEngineErrorOf(std::current_exception(), Table.GetFullName());
    if (Table.OnError) Table.OnError(Error.FCode, Error.what());
    return static_cast<std::int16_t>(-Error.FCode);
  }
}

}  // namespace qrn
