#include "engine/index/bookmark_order.h"

#include <functional>
#include <utility>
#include <vector>

#include "engine/index/index_definition.h"
#include "engine/index/index_errors.h"
#include "engine/index/index_key.h"
#include "engine/storage/base_table.h"
#include "engine/storage/engine_error.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

// The table reports its failures through OnError and answers with a negative code only. This
// keeps the last report of one operation so that it can be raised as it was worded.
class TTableErrors {
 public:
  explicit TTableErrors(TQrnBaseTable& Table) : FTable(Table), FSaved(std::move(Table.OnError)) {
    FTable.OnError = [this](std::int16_t Code, const std::string& Message) {
      FCode = Code;
      FMessage = Message;
      if (FSaved) FSaved(Code, Message);
    };
  }
  ~TTableErrors() { FTable.OnError = std::move(FSaved); }
  TTableErrors(const TTableErrors&) = delete;
  TTableErrors& operator=(const TTableErrors&) = delete;

  void Check(std::int16_t Result) const {
    if (Result >= 0) return;
    const auto Code = static_cast<std::int16_t>(-Result);
    if (FCode == Code) throw EQrnEngine::WithMessage(Code, FMessage);
    throw EQrnEngine(Code, {Utf16ToUtf8(FTable.GetName())});
  }

 private:
  TQrnBaseTable& FTable;
  std::function<void(std::int16_t, const std::string&)> FSaved;
  std::int16_t FCode = 0;
  std::string FMessage;
};

// Holds the table's read lock for one operation.
class TReadLock {
 public:
  TReadLock(TQrnBaseTable& Table, const TTableErrors& Errors) : FTable(Table) { Errors.Check(Table.BeginRead()); }
  ~TReadLock() { FTable.EndRead(); }
  TReadLock(const TReadLock&) = delete;
  TReadLock& operator=(const TReadLock&) = delete;

 private:
  TQrnBaseTable& FTable;
};

// Builds the keys of records of one table under one definition.
class TRecordKeyer {
 public:
  TRecordKeyer(TQrnBaseTable& Table, const TTableErrors& Errors, const TQrnSortDef& Def)
      : FTable(Table), FErrors(Errors), FDef(Def), FRecord(static_cast<std::size_t>(Table.GetRecordSize())) {
    // A definition bound to another layout would copy key parts from outside the record.
    for (const TQrnSortLevel& Level : Def.Items) {
      if (Level.ColumnType == QRN_LINKED_RECORD_ID_TYPE) continue;
      if (Def.BoundLevel != Table.GetLevel() || Level.Position < 0 ||
          static_cast<std::int64_t>(Level.Position) + Level.Size > Table.GetRecordSize()) {
        throw EQrnEngine(QRN_INCONSISTENT_INDEX_DEFINITION, {Utf16ToUtf8(Def.FName)});
      }
    }
  }

  // Reads record RecNo and writes its key (FDef.FSize bytes) to Out.
  void Key(std::int32_t RecNo, std::uint8_t* Out) {
    FErrors.Check(FTable.ReadRecord(RecNo, FRecord.data()));
    CalcIndexInfo(FRecord.data(), FDef, Out, RecNo);
  }

  bool Less(const std::uint8_t* X, const std::uint8_t* Y) const {
    bool Unique = false;
    return IndexLess(X, Y, &FDef, 0, Unique);
  }

 private:
  TQrnBaseTable& FTable;
  const TTableErrors& FErrors;
  const TQrnSortDef& FDef;
  std::vector<std::uint8_t> FRecord;
};

}  // namespace

void SortBookmarks(TQrnBaseTable& Table, const std::u16string& IndexSpecification, TQrnBookmarkList& Bookmarks) {
  if (IndexSpecification.empty()) {
    Bookmarks.Sort();
    return;
  }
  const TQrnSortDef Def =
      QrnCalcIndexDefinition(Table.ColumnDefs(), Table.GetLevel(), IndexSpecification, false, IndexSpecification);
  TTableErrors Errors(Table);
  // Lock before the entries are taken: catching up with other sessions may renumber them.
  TReadLock Lock(Table, Errors);
  TRecordKeyer Keyer(Table, Errors, Def);

  std::vector<std::int32_t> Entries(static_cast<std::size_t>(Bookmarks.Count()));
  Entries.resize(static_cast<std::size_t>(Bookmarks.WriteTo(Entries.data(), Bookmarks.Count())));
  const std::size_t Stride = Def.FSize;
  std::vector<std::uint8_t> Keys(Entries.size() * Stride);
  for (std::size_t I = 0; I < Entries.size(); ++I) Keyer.Key(Entries[I], Keys.data() + I * Stride);

  // The index build's sorter: the same order as IndexLess, one comparison per distinct value.
  std::vector<std::uint32_t> Order(Entries.size());
  for (std::size_t I = 0; I < Order.size(); ++I) Order[I] = static_cast<std::uint32_t>(I);
  QrnSortIndexKeys(Def, Keys.data(), Stride, Order);

  // Nothing below allocates: the list already holds at least this many slots.
  Bookmarks.Clear();
  for (std::uint32_t I : Order) Bookmarks.Append(Entries[I]);
}

void InsertRecordIntoBookmarks(TQrnBaseTable& Table, std::int32_t RecNo, TQrnBookmarkList& Bookmarks,
                               const TQrnSortDef& IndexDefinition) {
  TTableErrors Errors(Table);
  TReadLock Lock(Table, Errors);
  TRecordKeyer Keyer(Table, Errors, IndexDefinition);
  std::vector<std::uint8_t> NewKey(IndexDefinition.FSize);
  std::vector<std::uint8_t> MiddleKey(IndexDefinition.FSize);
  Keyer.Key(RecNo, NewKey.data());

  // Searched among the live entries, so that a failure leaves the list's holes as they were.
  std::vector<std::int32_t> Entries(static_cast<std::size_t>(Bookmarks.Count()));
  Entries.resize(static_cast<std::size_t>(Bookmarks.WriteTo(Entries.data(), Bookmarks.Count())));
  std::size_t Low = 0;
  std::size_t High = Entries.size();
  while (Low < High) {
    const std::size_t Middle = Low + (High - Low) / 2;
    Keyer.Key(Entries[Middle], MiddleKey.data());
    if (Keyer.Less(NewKey.data(), MiddleKey.data())) High = Middle;
    else Low = Middle + 1;
  }
  Bookmarks.Compress();
  Bookmarks.InsertAt(static_cast<std::int32_t>(Low), RecNo);
}

}  // namespace qrn
