/*
 * Manages one index file kept in client storage: a B-tree or a B+ tree over its pages, with page 0
 * holding the signature, the definition and the item count. A file is either created by
 * SetIndexDefinition then NewStorage, or opened by Open, which detects the layout and reads the
 * definition; BindDefinition then checks that definition against the table's columns. Key
 * operations run through Guarded, which refuses a closed or lost file and turns exceptions into
 * negative codes. Report passes each code to FOnError first. Once FIsLost is set, later Open calls
 * fail at once.
 */
#include "engine/index/index_file.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <span>

#include "engine/index/b_plus_tree.h"
#include "engine/index/b_tree.h"
#include "engine/index/index_definition.h"
#include "engine/index/index_errors.h"
#include "engine/index/index_key.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/file_system.h"
#include "engine/storage/storage_error.h"
#include "engine/storage/storage_page_site.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

// Page 0 is read with this size until the tree tells the real one.
constexpr std::int32_t PROBE_PAGE_SIZE = 4096;

// Gives the exception's message as the argument of error 52.
std::string MessageOf(const std::exception& E) { return E.what(); }

}  // namespace

// The definition object is allocated once; later code replaces its contents but never the object,
// since trees keep a pointer to it.
TQrnIndexFile::TQrnIndexFile(TQrnClientStorage& Storage, int Version)
    : FStorage(Storage), FVersion(Version), FIndexDef(std::make_unique<TQrnSortDef>()), FCompareFunction(IndexLess) {}

// Closes without flushing and swallows any error.
TQrnIndexFile::~TQrnIndexFile() { CloseQuietly(); }

// Copies the settings and definition only; the copy has no tree and is closed over the given
// storage.
std::unique_ptr<TQrnIndexFile> TQrnIndexFile::CreateCopy(const TQrnIndexFile& Source, TQrnClientStorage& Storage) {
  auto Copy = std::make_unique<TQrnIndexFile>(Storage, Source.FVersion);
  *Copy->FIndexDef = *Source.FIndexDef;
  Copy->FKind = Source.FKind;
  Copy->FName = Source.FName;
  Copy->FReadOnly = Source.FReadOnly;
  Copy->FExclusive = Source.FExclusive;
  Copy->FOnError = Source.FOnError;
  Copy->FCompareFunction = Source.FCompareFunction;
  Copy->FIsPrimary = Source.FIsPrimary;
  return Copy;
}

// ---- Set-up

void TQrnIndexFile::SetName(const std::u16string& Name) {
  FName = Name;
  FIndexDef->FName = Name;
}

// Setting primary forces uniqueness; clearing it leaves IsUnique as it was.
void TQrnIndexFile::SetPrimary(bool Primary) {
  FIsPrimary = Primary;
  if (Primary) FIndexDef->IsUnique = true;
}

void TQrnIndexFile::SetUnique(bool Unique) { FIndexDef->IsUnique = Unique; }

// The level limit follows the file version: 10 up to version 3, 256 above.
std::int16_t TQrnIndexFile::SetIndexDefinition(const TQrnSortDef& Def) {
  const int MaxLevels = FVersion <= 3 ? 10 : 256;
  if (Def.LevelCount() > MaxLevels) return Report(61, IndexNameUtf8());
  // Uniqueness only accumulates: a unique flag already set stays set even when Def is not unique,
  // and a primary file is always unique.
  const bool Unique = FIndexDef->IsUnique || Def.IsUnique;
  *FIndexDef = Def;
  FIndexDef->IsUnique = Unique || FIsPrimary;
  // A name given by SetName wins over the name carried in Def.
  if (!FName.empty()) FIndexDef->FName = FName;
  return 0;
}

// ---- Errors

std::string TQrnIndexFile::IndexNameUtf8() const { return Utf16ToUtf8(FName); }

const std::string& TQrnIndexFile::FileName() const { return FStorage.GetName(); }

// Returns the code negated, e.g. Report(95, ...) gives -95, after the handler has seen it.
std::int16_t TQrnIndexFile::Report(std::int16_t Code, const std::string& Arg) {
  if (FOnError) FOnError(Code, {Arg});
  return static_cast<std::int16_t>(-Code);
}

std::int16_t TQrnIndexFile::ReportLost() { return Report(95, IndexNameUtf8()); }

// A lost file and one not open both give 95; only the lost case goes through ReportLost.
std::int16_t TQrnIndexFile::CheckUsable() {
  if (FIsLost) return ReportLost();
  if (!FIsOpen || !FTree) return Report(95, IndexNameUtf8());
  return 0;
}

// Any std::exception from the body becomes Code, so the original engine code is not kept; other
// exception types pass through.
template <class TBody>
std::int16_t TQrnIndexFile::Guarded(std::int16_t Code, TBody&& Body) {
  if (const std::int16_t Usable = CheckUsable(); Usable != 0) return Usable;
  try {
    return Body();
  } catch (const std::exception&) {
    return Report(Code, IndexNameUtf8());
  }
}

// ---- Life cycle

std::int16_t TQrnIndexFile::NewStorage(int Version, std::int32_t PageSize) {
  // Any open file is closed first, so a failure leaves the object closed.
  CloseQuietly();
  FVersion = Version;
  try {
    // Only a variable-size definition at version 6 or above gets a B+ tree; every other one gets a
    // B-tree with fixed items of FSize bytes.
    const bool BPlus = Version > 5 && FIndexDef->IsVarSize;
    FLayout = QrnIndexPageLayout(BPlus ? TQrnIndexTreeKind::BPlusTree : TQrnIndexTreeKind::BTree, Version);
    // A page too small for the largest key stops creation; like every failure here it ends in code
    // 4.
    if (BPlus && TQrnBPlusTree::MaxItemSize(PageSize) < static_cast<std::int32_t>(FIndexDef->FSize))
      throw EQrnEngine(11, {IndexNameUtf8()});
    FStorage.SetPageSize(PageSize);
    FStorage.NewStorage();
    FReadOnly = false;
    FExclusive = FStorage.GetExclusive();
    if (BPlus) {
      FTree = std::make_unique<TQrnBPlusTree>(FStorage, Version, static_cast<std::uint16_t>(FLayout.TreeOffset),
                                              FCompareFunction);
    } else {
      auto BTree = std::make_unique<TQrnBTree>(FStorage, Version, FLayout.TreeOffset, FCompareFunction);
      BTree->SetItemSize(static_cast<int>(FIndexDef->FSize));
      FTree = std::move(BTree);
    }
    FTree->New(PageSize, FIndexDef.get());
    // Page 0 is read after the tree has formatted it, then marked modified before the signature,
    // the definition and a count of 0 are written into it.
    FPageSite = FStorage.ReadPage(0);
    FPageSite->Modify();
    const std::span<std::uint8_t> Page0(FPageSite->GetMemory(), static_cast<std::size_t>(FPageSite->GetPageSize()));
    if (FLayout.HasSignature()) QrnWriteIndexSignature(Page0, FLayout);
    QrnWriteIndexDefinition(Page0, FLayout, *FIndexDef, FStorage.GetName());
    QrnWriteIndexItemCount(Page0, FLayout, 0);
    FIsOpen = true;
    FIsLost = false;
    return 0;
  } catch (const std::exception&) {
    CloseQuietly();
    return Report(4, IndexNameUtf8());
  }
}

std::int16_t TQrnIndexFile::Open(bool ReadOnly, bool Exclusive) {
  // A lost file fails at once, and an open one is left as it is.
  if (FIsLost) return ReportLost();
  if (FIsOpen) return 0;
  const std::shared_ptr<TzrFileSystem>& Fs = FStorage.GetFileSystem();
  if (!Fs || !Fs->FileExists(FStorage.GetName())) {
    // A missing file marks the object lost, so later Open calls fail without touching the file
    // system.
    FIsLost = true;
    return Report(37, FStorage.GetName());
  }
  try {
    FReadOnly = ReadOnly;
    FExclusive = Exclusive;
    // The layout is unknown until page 0 is read, so a 4096-byte probe comes first; page 0 is read
    // again at the tree's real page size.
    FStorage.SetPageSize(PROBE_PAGE_SIZE);
    FStorage.Open(ReadOnly, Exclusive);
    std::vector<std::uint8_t> Probe(PROBE_PAGE_SIZE, 0);
    {
      auto Site = FStorage.ReadPage(0);
      Site->CopyTo(0, Probe.data(), PROBE_PAGE_SIZE);
    }
    FLayout = QrnDetectIndexPageLayout(Probe, FStorage.GetName());
    auto Def = std::make_unique<TQrnSortDef>();
    if (FLayout.Kind == TQrnIndexTreeKind::BPlusTree) {
      FTree = std::make_unique<TQrnBPlusTree>(FStorage, FLayout.Version, static_cast<std::uint16_t>(FLayout.TreeOffset),
                                              FCompareFunction);
    } else {
      FTree = std::make_unique<TQrnBTree>(FStorage, FLayout.Version, FLayout.TreeOffset, FCompareFunction);
    }
    // The tree keeps a pointer to the definition: the object stays, its contents are replaced.
    FTree->Open(FIndexDef.get());
    FStorage.SetPageSize(FTree->GetPageSize());
    FPageSite = FStorage.ReadPage(0);
    const std::span<const std::uint8_t> Page0(FPageSite->GetMemory(),
                                              static_cast<std::size_t>(FPageSite->GetPageSize()));
    *Def = QrnReadIndexDefinition(Page0, FLayout, FStorage.GetName());
    // A B+ tree file is always variable-size, whatever its stored definition says.
    if (FLayout.Kind == TQrnIndexTreeKind::BPlusTree) Def->IsVarSize = true;
    // The result is unused; an exception while reading the count marks the file lost.
    QrnReadIndexItemCount(Page0, FLayout, FStorage.GetName());
    Def->FName = FName;
    const bool Primary = FIsPrimary;
    *FIndexDef = std::move(*Def);
    if (Primary) FIndexDef->IsUnique = true;
    // Work buffers are dropped, since the key size may differ from the previous file.
    FWorkInfos.clear();
    FIsOpen = true;
    return 0;
  } catch (const std::exception&) {
    CloseQuietly();
    FIsLost = true;
    return Report(28, FStorage.GetName());
  }
}

// A definition that fails the check closes the file and marks it lost. Error 187 keeps its own
// code with the calculated-index text; every other failure is reported as 28 with the file name.
std::int16_t TQrnIndexFile::BindDefinition(const TQrnColumnDefs& Columns) {
  if (const std::int16_t Usable = CheckUsable(); Usable != 0) return Usable;
  try {
    QrnCheckIndexDefinition(*FIndexDef, Columns, FVersion);
    return 0;
  } catch (const EQrnEngine& Error) {
    CloseQuietly();
    FIsLost = true;
    if (Error.FCode == QRN_FEATURE_NOT_SUPPORTED) return Report(Error.FCode, QrnCalculatedIndexText(FName));
    return Report(28, FStorage.GetName());
  } catch (const std::exception&) {
    CloseQuietly();
    FIsLost = true;
    return Report(28, FStorage.GetName());
  }
}

// Errors are swallowed at each step, so the tree, page 0 and the storage are all released even
// when one of them fails.
void TQrnIndexFile::CloseQuietly() {
  FIsOpen = false;
  try {
    if (FTree) FTree->Close();
  } catch (const std::exception&) {
  }
  FTree.reset();
  FPageSite.reset();
  FWorkInfos.clear();
  try {
    if (FStorage.IsOpen()) FStorage.Close();
  } catch (const std::exception&) {
  }
}

// Flushes only an open, writable file when Update is set. A failure gives 10, and CloseQuietly
// still runs afterwards so the object always ends closed.
std::int16_t TQrnIndexFile::Close(bool Update) {
  std::int16_t Result = 0;
  try {
    if (FIsOpen && Update && !FReadOnly && FTree) FTree->Flush();
    if (FTree) FTree->Close();
    FTree.reset();
    FPageSite.reset();
    FWorkInfos.clear();
    if (FStorage.IsOpen()) FStorage.Close();
  } catch (const std::exception&) {
    Result = Report(10, FStorage.GetName());
  }
  CloseQuietly();
  return Result;
}

// ---- Keys

std::int32_t TQrnIndexFile::ItemCount() {
  // A closed file reports 0 items.
  if (!FIsOpen || !FPageSite) return 0;
  const std::span<const std::uint8_t> Page0(FPageSite->GetMemory(), static_cast<std::size_t>(FPageSite->GetPageSize()));
  return QrnReadIndexItemCount(Page0, FLayout, FStorage.GetName());
}

// After another process's changes were read in or own changes undone, page 0 is bound anew.
void TQrnIndexFile::ReloadPage0() {
  FPageSite->UnloadPage();
  FPageSite->LoadPage(0);
}

// Marks page 0 modified before changing the count.
void TQrnIndexFile::WriteItemCount(std::int32_t Count) {
  FPageSite->Modify();
  const std::span<std::uint8_t> Page0(FPageSite->GetMemory(), static_cast<std::size_t>(FPageSite->GetPageSize()));
  QrnWriteIndexItemCount(Page0, FLayout, Count);
}

std::int16_t TQrnIndexFile::Add_Index(const void* Item, std::size_t ItemSize) {
  bool Refused = false;
  const std::int16_t Result = Guarded(90, [&]() -> std::int16_t {
    // A key the tree refuses leaves the count unchanged and gives error 4.
    if (!FTree->Insert(Item, ItemSize)) {
      Refused = true;
      return 0;
    }
    WriteItemCount(ItemCount() + 1);
    return 0;
  });
  if (Refused) return Report(4, IndexNameUtf8());
  return Result;
}

std::int16_t TQrnIndexFile::Loesche_Index(const void* Key) {
  return Guarded(90, [&]() -> std::int16_t {
    FTree->Delete(Key);
    const std::int32_t Count = ItemCount();
    // The count never goes below zero.
    if (Count > 0) WriteItemCount(Count - 1);
    return 0;
  });
}

// A zeroed buffer of IndSize() bytes for found keys, reused by every reading operation.
std::vector<std::uint8_t>& TQrnIndexFile::Scratch() {
  // Resized and zeroed on each call, so a lookup never sees bytes from the previous one.
  FScratch.assign(IndSize(), 0);
  return FScratch;
}

// Two keys are equal when neither sorts before the other.
bool TQrnIndexFile::SameKey(const void* X, const void* Y) const {
  bool Unique = false;
  return !FCompareFunction(X, Y, FIndexDef.get(), 0, Unique) && !FCompareFunction(Y, X, FIndexDef.get(), 0, Unique);
}

std::int16_t TQrnIndexFile::Suche_Index(void* Key) {
  return Guarded(91, [&]() -> std::int16_t {
    std::vector<std::uint8_t>& Found = Scratch();
    // Returns 0 with Key replaced by the match. Otherwise it returns 1, and Key holds the last key
    // when the index is not empty.
    if (FTree->Find(Key, Found.data(), Found.size())) {
      std::memcpy(Key, Found.data(), Found.size());
      return 0;
    }
    if (FTree->FindLast(Found.data(), Found.size())) std::memcpy(Key, Found.data(), Found.size());
    return 1;
  });
}

std::int16_t TQrnIndexFile::Naechster_Index(void* Key) {
  return Guarded(91, [&]() -> std::int16_t {
    // The trees step from any item; "not in the index" is told apart here.
    std::vector<std::uint8_t>& Found = Scratch();
    // Returns -1 when Key is not in the index, 1 after the last key, and 0 with Key replaced by
    // the next key.
    if (!FTree->Find(Key, Found.data(), Found.size()) || !SameKey(Key, Found.data())) return -1;
    if (!FTree->FindNext(Key, Found.data(), Found.size())) return 1;
    std::memcpy(Key, Found.data(), Found.size());
    return 0;
  });
}

std::int16_t TQrnIndexFile::Vorheriger_Index(void* Key) {
  return Guarded(91, [&]() -> std::int16_t {
    std::vector<std::uint8_t>& Found = Scratch();
    // The same contract as Naechster_Index, stepping backwards.
    if (!FTree->Find(Key, Found.data(), Found.size()) || !SameKey(Key, Found.data())) return -1;
    if (!FTree->FindPrev(Key, Found.data(), Found.size())) return 1;
    std::memcpy(Key, Found.data(), Found.size());
    return 0;
  });
}

std::int16_t TQrnIndexFile::Erster_Index(void* Key) {
  return Guarded(91, [&]() -> std::int16_t {
    std::vector<std::uint8_t>& Found = Scratch();
    // An empty index gives 1 and leaves Key unchanged.
    if (!FTree->FindFirst(Found.data(), Found.size())) return 1;
    std::memcpy(Key, Found.data(), Found.size());
    return 0;
  });
}

std::int16_t TQrnIndexFile::Letzter_Index(void* Key) {
  return Guarded(91, [&]() -> std::int16_t {
    std::vector<std::uint8_t>& Found = Scratch();
    if (!FTree->FindLast(Found.data(), Found.size())) return 1;
    std::memcpy(Key, Found.data(), Found.size());
    return 0;
  });
}

std::int16_t TQrnIndexFile::Clear_Index() {
  return Guarded(90, [&]() -> std::int16_t {
    FTree->Clear();
    WriteItemCount(0);
    return 0;
  });
}

std::int16_t TQrnIndexFile::BulkInsert(std::int64_t Count, const TQrnProgressFunc& Progress,
                                       const TQrnIndexItemSource& Source) {
  // Takes keys from Source until it returns false. Total starts from the stored count and grows
  // only with keys the tree accepts: 5000 keys with 2 refused add 4998.
  if (const std::int16_t Usable = CheckUsable(); Usable != 0) return Usable;
  // Inserted here key by key rather than by the tree's own bulk loop, so that the count in
  // page 0 matches the tree also when a key or the source fails midway.
  std::int32_t Total = 0;
  std::int16_t Result = 0;
  try {
    Total = ItemCount();
    if (Progress) Progress(0, Count);
    // The buffer holds at least 65536 bytes; a source that claims more raises 11.
    std::vector<std::uint8_t> Item(std::max<std::size_t>(IndSize(), 65536), 0);
    std::int64_t Done = 0;
    std::size_t ItemSize = 0;
    while (Source(Item.data(), Item.size(), ItemSize)) {
      if (ItemSize > Item.size()) throw EQrnEngine(11, {IndexNameUtf8()});
      if (FTree->Insert(Item.data(), ItemSize)) ++Total;
      if (++Done % 1000 == 0 && Progress) Progress(Done, Count);
    }
    if (Progress) Progress(Count, Count);
  } catch (const EQrnEngine& E) {
    Result = Report(E.FCode, IndexNameUtf8());
  } catch (const EQrnPageManager&) {
    Result = Report(90, IndexNameUtf8());
  } catch (const std::exception& E) {
    Result = Report(52, MessageOf(E));
  }
  // The count is written even after a failure, so page 0 matches the keys inserted before it.
  try {
    WriteItemCount(Total);
  } catch (const std::exception&) {
    if (Result == 0) Result = Report(90, IndexNameUtf8());
  }
  return Result;
}

std::int16_t TQrnIndexFile::Flush() {
  // A read-only file returns 0 without checking whether it is open.
  if (FReadOnly) return 0;
  return Guarded(90, [&]() -> std::int16_t {
    FTree->Flush();
    return 0;
  });
}

std::int16_t TQrnIndexFile::Update() {
  return Guarded(91, [&]() -> std::int16_t {
    FTree->Update();
    // Page 0 is bound again after the tree has read in other changes.
    ReloadPage0();
    return 0;
  });
}

std::int16_t TQrnIndexFile::UpdateDir() {
  return Guarded(91, [&]() -> std::int16_t {
    FTree->UpdateDir();
    return 0;
  });
}

std::int16_t TQrnIndexFile::Undo() {
  return Guarded(90, [&]() -> std::int16_t {
    FTree->Undo();
    ReloadPage0();
    return 0;
  });
}

// ---- Buffers, names, sizes

std::uint8_t* TQrnIndexFile::GetWorkInfo(int Index) {
  // Returns null outside 0 to WORK_INFO_COUNT - 1. A buffer is zeroed again whenever IndSize has
  // changed, and the pointer lasts only until then or until the next close.
  if (Index < 0 || Index >= WORK_INFO_COUNT) return nullptr;
  if (FWorkInfos.size() < WORK_INFO_COUNT) FWorkInfos.resize(WORK_INFO_COUNT);
  std::vector<std::uint8_t>& Info = FWorkInfos[static_cast<std::size_t>(Index)];
  if (Info.size() != IndSize()) Info.assign(IndSize(), 0);
  return Info.data();
}

std::vector<std::uint8_t> TQrnIndexFile::CreateLongIndexInfo() const {
  return std::vector<std::uint8_t>(IndSize(), 0);
}

bool TQrnIndexFile::IsSameName(const std::u16string& Name) const { return qrn::IsSameName(FName, Name); }

std::int32_t TQrnIndexFile::CalcPageSizeForCapacity(std::int32_t Capacity) const {
  // The B-tree's sizing is used for both kinds, then capped at the largest B+ tree page for
  // variable-size keys at version 6 and above.
  const std::int32_t Size = TQrnBTree::CalcPageSizeFor(FVersion, static_cast<int>(FIndexDef->FSize), Capacity);
  // The B-tree's sizing runs past the largest page a B+ tree can address (16-bit slots).
  if (FVersion > 5 && FIndexDef->IsVarSize) return std::min(Size, TQrnBPlusTree::MAX_PAGE_SIZE);
  return Size;
}

int TQrnIndexFile::Version() const {
  // Once a tree exists its version is used, which for an opened file is the detected one.
  if (FTree) return FTree->GetVersion();
  return FVersion;
}

}  // namespace qrn
