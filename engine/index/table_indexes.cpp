// The index set of an open table: opening the listed index files and keeping them in step with
// the table's records.
#include "engine/index/table_indexes.h"

#include <algorithm>

#include "engine/index/index_file.h"
#include "engine/index/index_key.h"
#include "engine/index/index_names.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/page_manager.h"
#include "engine/types/text.h"

namespace qrn {

TQrnTableIndexes::TQrnTableIndexes(TQrnBaseTable& Table, const TQrnCatalogContext& Context)
    : FTable(Table), FContext(Context) {}

TQrnTableIndexes::~TQrnTableIndexes() {
  try {
    Close(true);
  } catch (...) {
    // A destructor reports nothing; a flush failure was recorded by the file.
  }
}

void TQrnTableIndexes::Open() {
  Close(false);
  try {
    for (const std::u16string& Name : FTable.IndexNames()) OpenIndex(Name);
  } catch (...) {
    Close(false);
    throw;
  }
  FTable.SetHooks(this);
}

void TQrnTableIndexes::Close(bool Update) {
  if (FTable.Hooks() == this) FTable.SetHooks(nullptr);
  for (TEntry& E : FFiles)
    if (E.File->IsOpen()) E.File->Close(Update);
  FFiles.clear();
}

void TQrnTableIndexes::OpenIndex(const std::u16string& Name) {
  TQrnPageManager& PageManager = FContext.PageManager ? *FContext.PageManager : TQrnPageManager::Instance();
  TEntry E;
  E.Storage = std::make_unique<TQrnClientStorage>(
      PageManager, FContext.DataFileSystem, CalcIndexFileName(FTable.GetFullName(), FTable.GetLevel(), Name),
      FContext.ClientHdl);
  E.File = std::make_unique<TQrnIndexFile>(*E.Storage, FTable.GetLevel());
  E.File->SetName(Name);
  E.File->SetKind(GetIndexKind(FTable.GetLevel(), Name));
  E.File->SetOnError([this](std::int16_t Code, const std::vector<TQrnErrorArg>& Args) {
    FLastCode = Code;
    FLastArgs = Args;
  });
  FLastCode = 0;
  if (E.File->Open(FTable.GetReadOnly(), FTable.GetExclusive()) < 0 || E.File->BindDefinition(FTable.ColumnDefs()) < 0)
    throw EQrnEngine(FLastCode ? FLastCode : std::int16_t{12}, FLastArgs);
  FFiles.push_back(std::move(E));
}

std::vector<std::uint8_t> TQrnTableIndexes::Key(TQrnIndexFile& File, const void* Buffer, std::int32_t RecNo) const {
  std::vector<std::uint8_t> K(File.IndSize() < 4 ? 4 : File.IndSize(), 0);
  CalcIndexInfo(Buffer, File.IndexDef(), K.data(), RecNo);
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

void TQrnTableIndexes::CheckUniqueKeys(const void* Buffer, std::int32_t RecNo) {
  for (TEntry& E : FFiles) {
    TQrnIndexFile& File = *E.File;
    if (!File.MustBeUnique()) continue;
    const std::vector<std::uint8_t> Own = Key(File, Buffer, 0);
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
    TQrnIndexFile& File = *FFiles[I].File;
    if (AddKey(File, Key(File, Buffer, RecNo))) continue;
    for (std::size_t J = I; J-- > 0;) RemoveKey(*FFiles[J].File, Key(*FFiles[J].File, Buffer, RecNo));
    Raise(4, File);
  }
}

void TQrnTableIndexes::RemoveRecordFromIndexes(const void* Buffer, std::int32_t RecNo) {
  for (TEntry& E : FFiles)
    if (!RemoveKey(*E.File, Key(*E.File, Buffer, RecNo))) Raise(5, *E.File);
}

void TQrnTableIndexes::ReplaceRecordToIndexes(const void* Buffer, const void* OldBuffer, std::int32_t RecNo) {
  // Indexes re-keyed so far, to restore when a later one fails.
  std::vector<std::size_t> Done;
  for (std::size_t I = 0; I < FFiles.size(); ++I) {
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
    TQrnIndexFile& File = *E.File;
    if (!RemoveKey(File, Key(File, Buffer, From))) Raise(5, File);
    if (!AddKey(File, Key(File, Buffer, To))) Raise(4, File);
  }
}

void TQrnTableIndexes::FlushIndexes(bool UpdateDir) {
  for (TEntry& E : FFiles) {
    if (E.File->Flush() < 0) throw EQrnEngine(3, {E.File->FileName()});
    if (UpdateDir && E.File->UpdateDir() < 0) throw EQrnEngine(2, {E.File->FileName()});
  }
}

void TQrnTableIndexes::UndoIndexes() {
  for (TEntry& E : FFiles) E.File->Undo();
}

void TQrnTableIndexes::RefreshIndexes(int NewIndexCount) {
  for (TEntry& E : FFiles)
    if (E.File->Update() < 0) throw EQrnEngine(2, {E.File->FileName()});
  const std::vector<std::u16string>& Names = FTable.IndexNames();
  const int Listed = std::min(NewIndexCount, static_cast<int>(Names.size()));
  for (int I = Count(); I < Listed; ++I) OpenIndex(Names[static_cast<std::size_t>(I)]);
}

}  // namespace qrn
