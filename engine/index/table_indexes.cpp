// The index set of an open table: set-up, index numbers and keeping the indexes in step with
// the table's records. Creating and filling index files is in index_build.cpp.
#include "engine/index/table_indexes.h"

#include <algorithm>

#include "engine/index/index_file.h"
#include "engine/index/index_key.h"
#include "engine/index/index_names.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/table_lock.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

// Full-text indexes are listed in the header after the others, with their own extension.
bool IsFullTextName(const std::u16string& Name) {
  auto EndsWith = [&](std::u16string_view Ext) {
    return Name.size() >= Ext.size() && QrnSameName(Name.substr(Name.size() - Ext.size()), std::u16string(Ext));
  };
  return EndsWith(u".qrnf") || EndsWith(u".ift");
}

// Releases a table lock taken by the set-up when it goes out of scope.
class TTableLockHold {
 public:
  TTableLockHold(TQrnBaseTable& Table, std::int16_t (TQrnBaseTable::*Begin)(bool),
                 std::int16_t (TQrnBaseTable::*End)())
      : FTable(Table), FEnd(End) {
    if (const std::int16_t R = (Table.*Begin)(true); R < 0) throw EQrnEngine(static_cast<std::int16_t>(-R));
  }
  ~TTableLockHold() { (FTable.*FEnd)(); }
  TTableLockHold(const TTableLockHold&) = delete;
  TTableLockHold& operator=(const TTableLockHold&) = delete;

 private:
  TQrnBaseTable& FTable;
  std::int16_t (TQrnBaseTable::*FEnd)();
};

}  // namespace

int QrnMaxIndexCount(int Level) { return Level <= 3 ? 15 : 50; }

TQrnTableIndexes::TQrnTableIndexes(TQrnBaseTable& Table, const TQrnCatalogContext& Context)
    : FTable(Table), FContext(Context) {}

TQrnTableIndexes::~TQrnTableIndexes() {
  try {
    Close(true);
  } catch (...) {
    // A destructor reports nothing; a flush failure was recorded by the file.
  }
}

TQrnTableIndexes* TQrnTableIndexes::Of(TQrnBaseTable& Table) {
  return dynamic_cast<TQrnTableIndexes*>(Table.OwnedHooks());
}

void TQrnTableIndexes::Open() {
  Close(false);
  std::vector<int> Rebuild;
  try {
    {
      TTableLockHold Read(FTable, &TQrnBaseTable::BeginRead, &TQrnBaseTable::EndRead);
      for (const std::u16string& Name : FTable.IndexNames()) {
        if (IsFullTextName(Name)) continue;
        OpenSlot(NewSlot(Name), false, false);
      }
      EnsureSystemIndexes(Rebuild);
    }
    RebuildAutomatic(Rebuild);
  } catch (...) {
    Close(false);
    throw;
  }
  FTable.SetHooks(this);
}

void TQrnTableIndexes::Close(bool Update) {
  if (FTable.Hooks() == this) FTable.SetHooks(nullptr);
  for (TEntry& E : FFiles)
    if (E.File && E.File->IsOpen()) E.File->Close(Update);
  FFiles.clear();
  FSystemColumns.clear();
  FPrimIndexNo = FInrIndexNo = QRN_INDEX_NONE;
}

// ---- Index numbers ------------------------------------------------------------------------------

int TQrnTableIndexes::NewSlot(const std::u16string& Name) {
  if (GetIndexCount() >= QrnMaxIndexCount(FTable.GetLevel())) throw EQrnEngine(67);
  TEntry E;
  E.Name = Name;
  FFiles.push_back(std::move(E));
  FSystemColumns.emplace_back();
  return GetLastIndexNo();
}

TQrnIndexFile* TQrnTableIndexes::GetIndexFile(int IndexNo) const {
  if (IndexNo < 0 || IndexNo > GetLastIndexNo()) return nullptr;
  return FFiles[static_cast<std::size_t>(IndexNo)].File.get();
}

const std::u16string& TQrnTableIndexes::IndexName(int IndexNo) const {
  static const std::u16string None;
  if (IndexNo < 0 || IndexNo > GetLastIndexNo()) return None;
  return FFiles[static_cast<std::size_t>(IndexNo)].Name;
}

int TQrnTableIndexes::FindByName(const std::u16string& Name) const {
  for (int I = 0; I <= GetLastIndexNo(); ++I) {
    const TEntry& E = FFiles[static_cast<std::size_t>(I)];
    if (E.File ? E.File->IsSameName(Name) : QrnSameName(E.Name, Name)) return I;
  }
  return -1;
}

int TQrnTableIndexes::GetIndexNo(const std::u16string& Name) {
  int Found = -1;
  if (FTable.GetLevel() >= 4 && QrnSameName(Name, u"sys_Primary")) Found = FPrimIndexNo;
  else if (FTable.GetLevel() >= 4 && QrnSameName(Name, u"sys_Id")) Found = GetIdIndexNo();
  else if (FTable.GetLevel() >= 4 && QrnSameName(Name, u"sys_Inr")) Found = FInrIndexNo;
  else {
    std::u16string Wanted = Name;
    if (FTable.GetLevel() <= 3 && Wanted.find(u'.') == std::u16string::npos) Wanted += u".ind";
    Found = FindByName(Wanted);
  }
  if (Found < 0 || Found == QRN_INDEX_NONE) {
    return Record(36, {Utf16ToUtf8(Name)});
  }
  return Found;
}

// Records an error with the table (the session's last error) and returns its negated code.
std::int16_t TQrnTableIndexes::Record(std::int16_t Code, const std::vector<TQrnErrorArg>& Args) const {
  if (FTable.OnError) FTable.OnError(Code, EQrnEngine(Code, Args).what());
  return static_cast<std::int16_t>(-Code);
}

std::int16_t TQrnTableIndexes::CheckIndexOpen(int IndexNo) {
  if (IndexNo < 0 || IndexNo > GetLastIndexNo()) {
    return Record(36, {std::to_string(IndexNo)});
  }
  const TEntry& E = FFiles[static_cast<std::size_t>(IndexNo)];
  if (E.Usable()) return 0;
  return Record(E.FailCode, E.FailArgs);
}

// A fresh, closed file object for slot E (the old one closed without writing), reporting its
// errors into FLastCode / FLastArgs.
void TQrnTableIndexes::NewFileObject(TEntry& E) {
  TQrnPageManager& PageManager = FContext.GetPageManager();
  if (E.File && E.File->IsOpen()) E.File->Close(false);
  E.File.reset();
  E.Storage = std::make_unique<TQrnClientStorage>(
      PageManager, FContext.DataFileSystem, CalcIndexFileName(FTable.GetFullName(), FTable.GetLevel(), E.Name),
      FContext.ClientHdl);
  E.File = std::make_unique<TQrnIndexFile>(*E.Storage, FTable.GetLevel());
  E.File->SetName(E.Name);
  E.File->SetKind(GetIndexKind(FTable.GetLevel(), E.Name));
  E.File->SetOnError([this](std::int16_t Code, const std::vector<TQrnErrorArg>& Args) {
    FLastCode = Code;
    FLastArgs = Args;
  });
}

// Opens the file of slot IndexNo. A file that cannot be used leaves the slot lost: 95 from now
// on (the file's own 37 or 28 is what the set-up saw), 187 for a calculated index in the
// script syntax.
void TQrnTableIndexes::OpenSlot(int IndexNo, bool Primary, bool Unique) {
  TEntry& E = FFiles[static_cast<std::size_t>(IndexNo)];
  NewFileObject(E);
  FLastCode = 0;
  // A temporary index is never opened read-only: it belongs to the session that made it.
  const bool ReadOnly = FTable.GetReadOnly() && E.File->Kind() != ikTemporary;
  if (E.File->Open(ReadOnly, FTable.GetExclusive()) < 0 || E.File->BindDefinition(FTable.ColumnDefs()) < 0) {
    E.FailCode = FLastCode == 187 ? std::int16_t{187} : std::int16_t{95};
    E.FailArgs = FLastCode == 187 ? FLastArgs : std::vector<TQrnErrorArg>{Utf16ToUtf8(E.Name)};
    return;
  }
  E.FailCode = 0;
  E.FailArgs.clear();
  if (Primary) E.File->SetPrimary(true);
  if (Unique) E.File->SetUnique(true);
}

// Candidate keys and the record-id index: found by name among the listed indexes, else given
// a slot of their own. Missing or unreadable ones are collected for a rebuild.
void TQrnTableIndexes::EnsureSystemIndexes(std::vector<int>& Rebuild) {
  auto Ensure = [&](const std::u16string& Name, const std::u16string& Spec, bool Primary) {
    int No = FindByName(Name);
    if (No < 0) {
      No = NewSlot(Name);
      FSystemColumns[static_cast<std::size_t>(No)] = Spec;
      OpenSlot(No, Primary, !Primary);
      if (FFiles[static_cast<std::size_t>(No)].FailCode == 95) Rebuild.push_back(No);
    } else if (Primary && FFiles[static_cast<std::size_t>(No)].Usable()) {
      FFiles[static_cast<std::size_t>(No)].File->SetPrimary(true);
    }
    return No;
  };
  for (const TQrnCandidateKeyDef& Key : FTable.KeyDefs()) {
    const int No = Ensure(Key.Name, Key.Columns, Key.IsPrimary);
    if (Key.IsPrimary) FPrimIndexNo = No;
  }
  // At levels 1-3 the record-id index is a file named after the table.
  if (const int IdField = FTable.GetRecordIdFieldNo(); IdField > 0) {
    const std::u16string Name = FTable.GetLevel() <= 3 ? FTable.GetName().substr(0, 40) + u".inr" : u"sys_Inr";
    FInrIndexNo = Ensure(Name, FTable.ColumnDefs()[IdField - 1].Name, false);
  }
}

// ---- Keys ---------------------------------------------------------------------------------------

std::vector<std::uint8_t> TQrnTableIndexes::Key(TQrnIndexFile& File, const void* Buffer, std::int32_t RecNo) const {
  std::vector<std::uint8_t> K(File.IndSize() < 4 ? 4 : File.IndSize(), 0);
  const int Parts = CalcIndexInfo(Buffer, File.IndexDef(), K.data(), RecNo);
  // A variable-size key is stored with the bytes it uses; a fixed-size one whole.
  if (File.IndexDef().IsVarSize) K.resize(static_cast<std::size_t>(Parts) + 4);
  return K;
}

std::vector<std::uint8_t> TQrnTableIndexes::RecordKey(int IndexNo, const void* Buffer, std::int32_t RecNo) const {
  TQrnIndexFile* File = GetIndexFile(IndexNo);
  if (!File || !FFiles[static_cast<std::size_t>(IndexNo)].Usable()) RaiseUnusable(FFiles.at(static_cast<std::size_t>(IndexNo)));
  std::vector<std::uint8_t> K = Key(*File, Buffer, RecNo);
  K.resize(std::max<std::size_t>(File->IndSize(), 4), 0);
  return K;
}

bool TQrnTableIndexes::AddKey(TQrnIndexFile& File, const std::vector<std::uint8_t>& Key) {
  return File.Add_Index(Key.data(), Key.size()) == 0;
}

bool TQrnTableIndexes::RemoveKey(TQrnIndexFile& File, const std::vector<std::uint8_t>& Key) {
  return File.Loesche_Index(Key.data()) == 0;
}

void TQrnTableIndexes::Raise(std::int16_t Code, const TQrnIndexFile& File) const {
  throw EQrnEngine(Code, {Utf16ToUtf8(File.Name())});
}

void TQrnTableIndexes::RaiseUnusable(const TEntry& E) const {
  if (E.FailCode != 0) throw EQrnEngine(E.FailCode, E.FailArgs);
  throw EQrnEngine(95, {Utf16ToUtf8(E.Name)});
}

std::int32_t TQrnTableIndexes::FindRecordId(std::int64_t Id) {
  if (Id < 1 || Id > 0xFFFFFFFFLL || FInrIndexNo == QRN_INDEX_NONE) return 0;
  const TEntry& E = FFiles[static_cast<std::size_t>(FInrIndexNo)];
  if (!E.Usable()) return 0;
  TTableLockHold Read(FTable, &TQrnBaseTable::BeginRead, &TQrnBaseTable::EndRead);
  const TQrnColumnDef& Column = FTable.ColumnDefs()[FTable.GetRecordIdFieldNo() - 1];
  std::vector<std::uint8_t> Record(static_cast<std::size_t>(FTable.GetRecordSize()), 0);
  QrnStoreLE<std::uint32_t>(Record.data() + Column.Position, static_cast<std::uint32_t>(Id));
  std::vector<std::uint8_t> Wanted = Key(*E.File, Record.data(), 0);
  Wanted.resize(E.File->IndSize(), 0);
  std::vector<std::uint8_t> Found = Wanted;
  if (E.File->Suche_Index(Found.data()) != 0) return 0;
  return IsSameIndexKey(Wanted.data(), Found.data(), E.File->IndexDef()) ? QrnKeyRecordNo(Found.data()) : 0;
}

// ---- Maintenance --------------------------------------------------------------------------------

void TQrnTableIndexes::CheckUniqueKeys(const void* Buffer, std::int32_t RecNo) {
  for (TEntry& E : FFiles) {
    if (!E.Usable()) RaiseUnusable(E);
    TQrnIndexFile& File = *E.File;
    if (!File.MustBeUnique()) continue;
    std::vector<std::uint8_t> Own = Key(File, Buffer, 0);
    Own.resize(File.IndSize(), 0);
    std::vector<std::uint8_t> Found = Own;
    // A search key with record number 0 finds the first entry with equal key parts.
    std::int16_t R = File.Suche_Index(Found.data());
    if (R < 0) Raise(91, File);
    while (R == 0 && IsSameIndexKey(Own.data(), Found.data(), File.IndexDef())) {
      if (QrnKeyRecordNo(Found.data()) != RecNo) Raise(30, File);
      R = File.Naechster_Index(Found.data());
      if (R < 0) Raise(91, File);
    }
  }
}

void TQrnTableIndexes::AddRecordToIndexes(const void* Buffer, std::int32_t RecNo) {
  for (std::size_t I = 0; I < FFiles.size(); ++I) {
    if (!FFiles[I].Usable()) continue;
    TQrnIndexFile& File = *FFiles[I].File;
    if (AddKey(File, Key(File, Buffer, RecNo))) continue;
    for (std::size_t J = I; J-- > 0;)
      if (FFiles[J].Usable()) RemoveKey(*FFiles[J].File, Key(*FFiles[J].File, Buffer, RecNo));
    Raise(4, File);
  }
}

void TQrnTableIndexes::RemoveRecordFromIndexes(const void* Buffer, std::int32_t RecNo) {
  for (TEntry& E : FFiles)
    if (E.Usable() && !RemoveKey(*E.File, Key(*E.File, Buffer, RecNo))) Raise(5, *E.File);
}

void TQrnTableIndexes::ReplaceRecordToIndexes(const void* Buffer, const void* OldBuffer, std::int32_t RecNo) {
  // Indexes re-keyed so far, to restore when a later one fails.
  std::vector<std::size_t> Done;
  for (std::size_t I = 0; I < FFiles.size(); ++I) {
    if (!FFiles[I].Usable()) continue;
    TQrnIndexFile& File = *FFiles[I].File;
    const std::vector<std::uint8_t> Old = Key(File, OldBuffer, RecNo);
    const std::vector<std::uint8_t> New = Key(File, Buffer, RecNo);
    // Byte-equal key parts (both keys carry RecNo): a change the collation calls equal, such
    // as another letter case, still re-keys so that the stored key matches the record.
    if (Old == New) continue;
    const bool Removed = RemoveKey(File, Old);
    if (Removed && AddKey(File, New)) {
      Done.push_back(I);
      continue;
    }
    if (Removed) AddKey(File, Old);
    for (auto It = Done.rbegin(); It != Done.rend(); ++It) {
      TQrnIndexFile& Back = *FFiles[*It].File;
      RemoveKey(Back, Key(Back, Buffer, RecNo));
      AddKey(Back, Key(Back, OldBuffer, RecNo));
    }
    Raise(4, File);
  }
}

void TQrnTableIndexes::MoveRecordInIndexes(const void* Buffer, std::int32_t From, std::int32_t To) {
  for (TEntry& E : FFiles) {
    if (!E.Usable()) continue;
    TQrnIndexFile& File = *E.File;
    if (!RemoveKey(File, Key(File, Buffer, From))) Raise(5, File);
    if (!AddKey(File, Key(File, Buffer, To))) Raise(4, File);
  }
}

void TQrnTableIndexes::ClearIndexes() {
  for (TEntry& E : FFiles)
    if (E.Usable() && E.File->Clear_Index() < 0) Raise(90, *E.File);
}

// ---- Notifications ------------------------------------------------------------------------------

// The change is done when the listeners hear of it: a listener that fails must not make the
// operation report a failure (its caller would then take a finished change for undone).
template <class TCall>
void TQrnTableIndexes::Tell(TCall&& Call) {
  try {
    Call();
  } catch (...) {
    // Every other listener was told; the failing one catches up at its next refresh.
  }
}

void TQrnTableIndexes::RecordAppended(std::int32_t /*RecNo*/) { Tell([&] { FListeners.RelationChanged(); }); }
void TQrnTableIndexes::RecordReplaced(std::int32_t RecNo) { Tell([&] { FListeners.RecordChanged(RecNo); }); }
void TQrnTableIndexes::RecordDeleted(std::int32_t RecNo, std::int32_t MovedFrom) {
  Tell([&] { FListeners.RecordDeleted(RecNo, MovedFrom); });
}
void TQrnTableIndexes::RecordsCleared() { Tell([&] { FListeners.RelationEmptied(); }); }
void TQrnTableIndexes::TableRefreshed() { Tell([&] { FListeners.RelationChanged(); }); }

// ---- Files --------------------------------------------------------------------------------------

void TQrnTableIndexes::FlushIndexes(bool UpdateDir) {
  for (TEntry& E : FFiles) {
    if (!E.Usable()) continue;
    if (E.File->Flush() < 0) throw EQrnEngine(3, {E.File->FileName()});
    if (UpdateDir && E.File->UpdateDir() < 0) throw EQrnEngine(2, {E.File->FileName()});
  }
}

void TQrnTableIndexes::UndoIndexes() {
  for (TEntry& E : FFiles)
    if (E.Usable()) E.File->Undo();
}

void TQrnTableIndexes::RefreshIndexes(int /*NewIndexCount*/) {
  for (TEntry& E : FFiles)
    if (E.Usable() && E.File->Update() < 0) throw EQrnEngine(2, {E.File->FileName()});
  // Indexes another session created meanwhile (the table read the names again).
  for (const std::u16string& Name : FTable.IndexNames()) {
    if (IsFullTextName(Name) || FindByName(Name) >= 0) continue;
    OpenSlot(NewSlot(Name), false, false);
  }
}

// The lock file tells other sessions how many indexes the table lists; one that knows fewer
// reads the names again at its next lock.
void TQrnTableIndexes::AnnounceIndexCount() {
  if (FTable.TableLock()) FTable.TableLock()->WriteIndexCount(static_cast<int>(FTable.IndexNames().size()));
}

}  // namespace qrn
