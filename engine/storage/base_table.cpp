#include "engine/storage/base_table.h"

#include <random>

#include "engine/storage/blob_file.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/file_system.h"
#include "engine/storage/heap_data_file.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/storage_error.h"
#include "engine/storage/table_files.h"
#include "engine/storage/table_header_fixed.h"
#include "engine/storage/table_lock.h"
#include "engine/types/collation.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

std::vector<std::u16string> SplitList(const std::u16string& Text) {
  std::vector<std::u16string> Parts;
  std::size_t Start = 0;
  for (;;) {
    const std::size_t Comma = Text.find(u',', Start);
    std::u16string Part = Text.substr(Start, Comma == std::u16string::npos ? std::u16string::npos : Comma - Start);
    while (!Part.empty() && (Part.front() == u' ' || Part.front() == u'\t')) Part.erase(0, 1);
    while (!Part.empty() && (Part.back() == u' ' || Part.back() == u'\t')) Part.pop_back();
    Parts.push_back(Part);
    if (Comma == std::u16string::npos) break;
    Start = Comma + 1;
  }
  return Parts;
}

std::string U8(const std::u16string& Text) { return Utf16ToUtf8(Text); }

int FixedValueSize(int Type) {
  switch (Type) {
    case qctChar: case qctByte: case qctBoolean: case qctEnum: return 1;
    case qctSmallInt: return 2;
    case qctFloat: case qctTimeStamp: case qctBigInt: return 8;
    case qctRelation: return 0;
    case qctGuid: return 16;
    default: return 4;  // date, memo, blob, record id, link, integer, wide memo
  }
}

}  // namespace

TQrnBaseTable::TQrnBaseTable(const TQrnCatalogContext& Context) : FContext(Context) {}

TQrnBaseTable::~TQrnBaseTable() {
  try {
    Close();
  } catch (...) {
  }
}

void TQrnBaseTable::SetFileName(const std::string& FileName) { FFileName = FileName; }

void TQrnBaseTable::SetLevel(int Level) { FLevel = Level < 1 || Level > 6 ? 6 : Level; }

std::u16string TQrnBaseTable::GetName() const { return Utf8ToUtf16(QrnSplitTablePath(FFileName).Name); }
std::int32_t TQrnBaseTable::GetRecordCount() const { return FDataFile ? FDataFile->GetRecordCount() : 0; }
bool TQrnBaseTable::GetActive() const { return FDataFile && FDataFile->GetIsOpen(); }
TQrnDataFile* TQrnBaseTable::DataFile() const { return FDataFile.get(); }
std::string TQrnBaseTable::GetMemoFileName() const { return QrnMemoFileName(FFileName, FLevel); }
std::string TQrnBaseTable::GetBlobFileName() const { return QrnBlobFileName(FFileName, FLevel); }

std::vector<std::u16string>& TQrnBaseTable::IndexNames() {
  return FDataFile ? FDataFile->IndexNames() : FPendingIndexNames;
}

void TQrnBaseTable::Record(std::int16_t Code, const std::string& Message) {
  if (OnError) OnError(Code, Message);
}

std::int16_t TQrnBaseTable::Fail(const EQrnEngine& Error) {
  if (!QrnIsInternalError(Error)) Record(Error.FCode, Error.what());
  return static_cast<std::int16_t>(-Error.FCode);
}

// ---- Creation ---------------------------------------------------------------------------------

std::int16_t TQrnBaseTable::ColumnSize(const TQrnNewColumn& In, TQrnColumnDef& D) const {
  const std::string Table = U8(GetName());
  switch (In.ColumnType) {
    case qctAnsiString: {
      const std::int32_t N = In.Number;
      if (N == 0) throw EQrnEngine(143, {U8(In.Name)});
      if (N < 0 || N > 32764) throw EQrnEngine(189, {std::int64_t{N}, std::int64_t{1}, std::int64_t{32764}});
      if (FLevel <= 3 && N > 255) throw EQrnEngine(117, {Table, "String length"});
      return static_cast<std::int16_t>(QrnStringPrefixSize(qctAnsiString, N) + N);
    }
    case qctWideString: {
      const std::int32_t N = In.Number;
      if (N == 0) throw EQrnEngine(143, {U8(In.Name)});
      if (N < 0 || N > 16382) throw EQrnEngine(189, {std::int64_t{N}, std::int64_t{1}, std::int64_t{16382}});
      return static_cast<std::int16_t>(2 + 2 * N);
    }
    case qctFixedBinary:
      if (In.Number <= 0) throw EQrnEngine(143, {U8(In.Name)});
      if (In.Number > QRN_MAX_RECORD_SIZE) throw EQrnEngine(59);
      return static_cast<std::int16_t>(4 + In.Number);
    case qctTime: {
      int P = In.Number;
      if (P == 0) P = FLevel >= 4 ? 3 : 2;
      else if (P <= 2) P = 2;
      else if (P > 3) P = 4;
      if (P > 2 && FLevel < 4) throw EQrnEngine(117, {Table, "Time precision"});
      D.Precision = static_cast<std::uint8_t>(P);
      return static_cast<std::int16_t>(P <= 2 ? 2 : 4);
    }
    default:
      return static_cast<std::int16_t>(FixedValueSize(In.ColumnType));
  }
}

std::int16_t TQrnBaseTable::AddColumn(const TQrnNewColumn& In) {
  try {
    const std::string Table = U8(GetName());
    const int T = In.ColumnType;
    if (FColumnDefs.Count() >= QRN_MAX_COLUMNS) throw EQrnEngine(59);
    if (!QrnIsValidIdentifier(In.Name, FLevel <= 3)) throw EQrnEngine(173, {U8(In.Name)});
    if (!QrnIsKnownColumnType(T) || (T >= qctInteger && FLevel < 3)) throw EQrnEngine(117, {Table, "Data type"});
    std::uint32_t Options = In.Options & 0xFFFF & ~qcoCurrentEncoding;
    if ((Options & qcoNullable) != 0 && !QrnTypeMayBeNullable(T, FLevel)) throw EQrnEngine(117, {Table, "Nullable"});

    TQrnColumnDef D;
    D.Name = In.Name;
    D.ColumnType = static_cast<std::uint8_t>(T);
    D.Formula = In.Formula;
    const bool TextType = T == qctAnsiString || T == qctAnsiMemo || T == qctWideString || T == qctWideMemo;
    if (TextType && !In.Text.empty()) {
      if (FLevel != 6) throw EQrnEngine(117, {Table, "Collation"});
      QrnFindCollation(U8(In.Text));
      D.CollationName = In.Text;
    }
    if (T == qctLink) {
      int Links = 0;
      for (const auto& C : FColumnDefs) Links += C.ColumnType == qctLink ? 1 : 0;
      if (Links >= 9) throw EQrnEngine(73);
    }
    if (FColumnDefs.Find(In.Name) >= 0) throw EQrnEngine(71, {U8(In.Name)});
    if (!In.Formula.empty() && (Options & qcoCalculated) == 0 && FLevel < 4)
      throw EQrnEngine(117, {Table, "Default value"});
    if (!In.Formula.empty() && (QrnIsMemoType(T) || T == qctRelation) && (Options & qcoRange) == 0)
      throw EQrnEngine(117, {Table, "Default value"});
    if (T == qctFloat) D.Scale = static_cast<std::uint8_t>(std::max(0, std::min(15, In.Number)));
    if (T == qctEnum) {
      const std::size_t MaxCount = FLevel <= 5 ? 15 : 255;
      const std::size_t MaxLength = FLevel <= 5 ? 20 : 40;
      if (In.EnumNames.empty() || In.EnumNames.size() > MaxCount) throw EQrnEngine(117, {Table, "Enum value count"});
      for (const auto& Name : In.EnumNames) {
        if (Name.size() > MaxLength) throw EQrnEngine(117, {Table, "Enum value length"});
        if (Name.empty() || Name.find(u'\n') != std::u16string::npos) throw EQrnEngine(173, {U8(Name)});
      }
      D.EnumNames = In.EnumNames;
    }
    if (T == qctRecordId) {
      if (FColumnDefs.RecordIdColumn() >= 0) throw EQrnEngine(117, {Table, "Record id"});
      if (In.Number < 1) throw EQrnEngine(117, {Table, "Start value"});
      D.StartValue = static_cast<std::uint32_t>(In.Number);
      D.IndexSpec = In.Text.empty() ? In.Name : In.Text;
    }
    if (T == qctLink || T == qctRelation) {
      if (In.Text.empty()) throw EQrnEngine(65);
      D.LinkedTable = In.Text;
    }
    if (T != qctRecordId && T != qctLink) Options &= ~qcoUniqueId;
    D.Size = ColumnSize(In, D);
    if ((Options & qcoNullable) != 0 && QrnTypeHasSeparateNullByte(T)) {
      Options |= qcoNullByte;
      D.Size = static_cast<std::int16_t>(D.Size + 1);
    } else {
      Options &= ~qcoNullByte;
    }
    D.Options = Options;
    D.SetTableLevel(FLevel);
    if (FColumnDefs.RecordSize() + D.Size > QRN_MAX_RECORD_SIZE) throw EQrnEngine(59);
    FColumnDefs.Add(std::move(D));
    FHasMemo = FHasMemo || T == qctAnsiMemo;
    FHasBlob = FHasBlob || T == qctBlob || T == qctWideMemo;
    if (T == qctRecordId) FRecordIdFieldNo = FColumnDefs.Count();
    return 0;
  } catch (const EQrnEngine& Error) {
    return Fail(Error);
  }
}

void TQrnBaseTable::CheckRecordIdSpec() const {
  const int Index = FColumnDefs.RecordIdColumn();
  if (Index < 0) return;
  const TQrnColumnDef& C = FColumnDefs[Index];
  const std::u16string Spec = C.IndexSpec.empty() ? C.Name : C.IndexSpec;
  if (FLevel <= 4) {
    QrnEncodeSortVector(Spec, FColumnDefs, false);
    return;
  }
  if (Spec.front() == u'(') {
    if (Spec.back() != u')') throw EQrnEngine(98, {U8(Spec)});
    return;
  }
  const std::vector<std::u16string> Parts = SplitList(Spec);
  if (Parts.size() > 256) throw EQrnEngine(61);
  for (auto Part : Parts) {
    if (!Part.empty() && Part.front() == u'-') Part.erase(0, 1);
    const bool Number = !Part.empty() && Part.find_first_not_of(u"0123456789") == std::u16string::npos;
    const bool Valid = Number ? std::stoi(U8(Part)) >= 1 && std::stoi(U8(Part)) <= FColumnDefs.Count()
                              : FColumnDefs.Find(Part) >= 0;
    if (!Valid) throw EQrnEngine(98, {U8(Spec)});
  }
}

void TQrnBaseTable::CheckConstraints(std::vector<TQrnCheckDef>& Checks, std::vector<TQrnForeignKeyDef>& ForeignKeys,
                                     std::vector<TQrnCandidateKeyDef>& CandidateKeys,
                                     const std::function<bool(const std::u16string&)>& ParentIsOpen) {
  const std::string Table = U8(GetName());
  if (FLevel <= 3 && (!Checks.empty() || !ForeignKeys.empty() || !CandidateKeys.empty()))
    throw EQrnEngine(117, {Table, "Constraints"});
  std::vector<std::u16string> Names;
  auto AddName = [&Names](const std::u16string& Name) {
    for (const auto& N : Names)
      if (QrnSameName(N, Name)) throw EQrnEngine(71, {U8(Name)});
    Names.push_back(Name);
  };
  auto CheckColumns = [this](const std::u16string& List) {
    for (const auto& Part : SplitList(List))
      if (FColumnDefs.Find(Part) < 0) throw EQrnEngine(98, {U8(List)});
  };
  for (std::size_t i = 0; i < CandidateKeys.size(); ++i) {
    TQrnCandidateKeyDef& K = CandidateKeys[i];
    if (K.Name.empty()) K.Name = K.IsPrimary ? u"sys_Primary" : u"sys_Unique" + Utf8ToUtf16(std::to_string(i));
    CheckColumns(K.Columns);
    AddName(K.Name);
    if (K.IsPrimary && FLevel == 6) {
      for (const auto& Part : SplitList(K.Columns)) {
        const int Index = FColumnDefs.Find(Part);
        TQrnColumnDef C = FColumnDefs[Index];
        if ((C.Options & qcoNullByte) != 0) C.Size = static_cast<std::int16_t>(C.Size - 1);
        C.Options &= ~(qcoNullable | qcoNullByte);
        FColumnDefs.Replace(Index, std::move(C));
      }
    }
  }
  for (std::size_t i = 0; i < Checks.size(); ++i) {
    if (Checks[i].Name.empty()) Checks[i].Name = u"Check" + Utf8ToUtf16(std::to_string(i + 1));
    AddName(Checks[i].Name);
  }
  for (std::size_t i = 0; i < ForeignKeys.size(); ++i) {
    TQrnForeignKeyDef& F = ForeignKeys[i];
    if (F.Name.empty()) F.Name = u"FK" + Utf8ToUtf16(std::to_string(i + 1));
    CheckColumns(F.Columns);
    if (!ParentIsOpen || !ParentIsOpen(F.ParentTableName)) throw EQrnEngine(88, {U8(F.ParentTableName)});
    AddName(F.Name);
  }
}

std::int16_t TQrnBaseTable::NewFile(std::vector<TQrnCheckDef> Checks, std::vector<TQrnForeignKeyDef> ForeignKeys,
                                    std::vector<TQrnCandidateKeyDef> CandidateKeys,
                                    const std::function<bool(const std::u16string&)>& ParentIsOpen) {
  try {
    const std::string Table = U8(GetName());
    if (FColumnDefs.Empty()) throw EQrnEngine(117, {Table, "No columns"});
    if (FLevel == 1) throw EQrnEngine(187, {QrnUnsupportedTable("tables of level 1", FFileName)});
    int Relations = 0;
    for (const auto& C : FColumnDefs) Relations += C.ColumnType == qctRelation ? 1 : 0;
    if (Relations > 9) throw EQrnEngine(73);
    if (Relations > 0 && FColumnDefs.RecordIdColumn() < 0) throw EQrnEngine(64, {Table});
    CheckRecordIdSpec();
    CheckConstraints(Checks, ForeignKeys, CandidateKeys, ParentIsOpen);
    if (FLevel == 6 && FColumnDefs[0].ColumnType == qctRecordId && FColumnDefs[0].Name == u"_XXX" &&
        FColumnDefs.RecordSize() <= 16384)
      throw EQrnEngine(187, {QrnUnsupportedTable("data files organised as a B+ tree", FFileName)});
    if (Relations > 0) throw EQrnEngine(187, {QrnUnsupportedTable("relation columns", FFileName)});

    TQrnTableHeader Header;
    Header.Level = static_cast<std::int16_t>(FLevel);
    Header.Capacity = FLevel <= 3 ? QRN_OLD_LEVEL_CAPACITY : std::max<std::int32_t>(1, FCapacity);
    Header.CollationName = FCollationName;
    Header.Columns = FColumnDefs;
    Header.CandidateKeys = CandidateKeys;
    Header.Checks = Checks;
    Header.ForeignKeys = ForeignKeys;
    Header.IndexNames = FPendingIndexNames;
    const int RecordIdColumn = FColumnDefs.RecordIdColumn();
    Header.NextRecordId = RecordIdColumn >= 0 ? FColumnDefs[RecordIdColumn].StartValue : 0;

    FRights = QRN_RIGHTS_EXCLUSIVE | QRN_RIGHTS_WRITE_MASK;
    FDataFile = std::make_unique<TQrnHeapDataFile>(NewStorage(FFileName));
    FDataFile->OnError = [this](std::int16_t Code, const std::string& Message) { Record(Code, Message); };
    try {
      FDataFile->NewFile(Header);
    } catch (...) {
      FDataFile.reset();
      throw;
    }
    TakeHeader(Header);
    try {
      CreateSideFiles();
    } catch (...) {
      CloseFiles();
      FContext.DataFileSystem->DeleteFile(GetMemoFileName());
      FContext.DataFileSystem->DeleteFile(GetBlobFileName());
      FContext.DataFileSystem->DeleteFile(FFileName);
      throw;
    }
    CreateLock();
    return 0;
  } catch (const EQrnEngine& Error) {
    return Fail(Error);
  }
}

// ---- Opening ----------------------------------------------------------------------------------

void TQrnBaseTable::CreateLock() {
  TQrnLockIdentity Identity;
  Identity.LockFileSystem = FContext.LockFileSystem ? FContext.LockFileSystem.get() : FContext.DataFileSystem.get();
  Identity.Station = FContext.Station;
  Identity.SessionName = FContext.IDName;
  if (Identity.SessionName.empty()) {
    static std::mt19937 Random{std::random_device{}()};
    Identity.SessionName = "Conn" + std::to_string(std::uniform_int_distribution<int>(1, 999)(Random));
  }
  Identity.LockingTimeout = FContext.LockingTimeout;
  Identity.UnlockThread = FContext.UnlockThread;
  TQrnTableLockEvents Events;
  Events.OnRefresh = [this](int NewIndexCount) {
    if (!FDataFile) return;
    FDataFile->Invalidate();
    if (FMemo) FMemo->Update();
    if (FBlob) FBlob->Update();
    if (NewIndexCount > static_cast<int>(FDataFile->IndexNames().size())) FDataFile->ReadIndexNames();
  };
  Events.OnFlush = [this]() {
    if (FDataFile && FDataFile->GetIsOpen() && !GetReadOnly() && FDataFile->Flush() < 0)
      throw EQrnEngine(3, {FFileName});
  };
  Events.GetIndexCount = [this]() { return FDataFile ? static_cast<int>(FDataFile->IndexNames().size()) : 0; };
  FLock = std::make_unique<TQrnTableLock>(Identity, U8(GetName()), Events);
}

void TQrnBaseTable::OpenDataFile() {
  const std::shared_ptr<TzrFileSystem>& FileSystem = FContext.DataFileSystem;
  // The exact length, before the storage (which knows whole tiles only) holds the file.
  std::uint64_t FileSize = UINT64_MAX;
  const TzrFileHandle Handle = FileSystem->OpenFile(FFileName, fmOpenRead | fmShareDenyNone);
  if (FileSystem->IsValidHandle(Handle)) {
    try {
      FileSize = static_cast<std::uint64_t>(FileSystem->GetFileSize(Handle));
    } catch (...) {
    }
    FileSystem->CloseFile(Handle);
  }
  FDataFile = std::make_unique<TQrnHeapDataFile>(NewStorage(FFileName));
  FDataFile->OnError = [this](std::int16_t Code, const std::string& Message) { Record(Code, Message); };
  TQrnTableHeader Header;
  try {
    FDataFile->Storage().Open(GetReadOnly(), GetExclusive());
  } catch (const EQrnPMStorageAccessDenied&) {
    throw EQrnEngine(115, {FFileName});
  } catch (const EQrnPMStorageNotFound&) {
    throw EQrnEngine(37, {FFileName});
  } catch (const EQrnPageManager&) {
    throw EQrnEngine(1, {FFileName});
  }
  FDataFile->Open(GetReadOnly(), GetExclusive(), FileSize, Header);
  TakeHeader(Header);
}

void TQrnBaseTable::TakeHeader(TQrnTableHeader& Header) {
  FLevel = Header.Level;
  FCapacity = Header.Capacity;
  FCollationName = Header.CollationName;
  FColumnDefs = Header.Columns;
  FKeyDefs = Header.CandidateKeys;
  FChecks = Header.Checks;
  FForeignKeyDefs = Header.ForeignKeys;
  FTypeDefs = Header.Types;
  FRangeBounds = Header.RangeBounds;
  FRecordIdFieldNo = FColumnDefs.RecordIdColumn() + 1;
  FHasMemo = FHasBlob = false;
  for (const auto& C : FColumnDefs) {
    FHasMemo = FHasMemo || C.ColumnType == qctAnsiMemo;
    FHasBlob = FHasBlob || C.ColumnType == qctBlob || C.ColumnType == qctWideMemo;
  }
  FRecBuffer.assign(static_cast<std::size_t>(FColumnDefs.RecordSize()), 0);
}

void TQrnBaseTable::CheckCollations() const {
  // Levels <= 4 keep a three-letter code there, not a collation name.
  if (FLevel >= 5 && !FCollationName.empty()) QrnFindCollation(U8(FCollationName));
  for (const auto& C : FColumnDefs)
    if (!C.CollationName.empty()) QrnFindCollation(U8(C.CollationName));
}

// Record 1 must look like a record of this table: string lengths within their maximum,
// enumeration ordinals within the values, ids and the date and time parts not negative.
void TQrnBaseTable::CheckFirstRecord() {
  if (FDataFile->GetRecordCount() < 1) return;
  if (FDataFile->ReadRecord(1, FRecBuffer.data()) < 0) throw EQrnEngine(38);
  const std::uint8_t* Record = FRecBuffer.data();
  for (const auto& C : FColumnDefs) {
    const std::uint8_t* Value = Record + C.Position;
    int ValueSize = C.Size;
    if (C.GetHasNullByte()) {
      const std::uint8_t Assigned = FLevel == 6 ? Value[0] : Value[C.Size - 1];
      if (FLevel == 6) ++Value;
      --ValueSize;
      if (Assigned == 0) continue;
    }
    bool Valid = true;
    switch (C.ColumnType) {
      case qctAnsiString: case qctWideString: {
        const int MaxLength = C.GetMaxLen();
        const int Prefix = QrnStringPrefixSize(C.ColumnType, MaxLength);
        if (ValueSize < Prefix) break;
        const int Length = Prefix == 1 ? Value[0] : static_cast<std::uint16_t>(QrnGetI16(Value));
        Valid = Length <= MaxLength;
        break;
      }
      case qctEnum: {
        const auto Ordinal = static_cast<std::int8_t>(Value[0]);
        Valid = Ordinal >= 0 && Ordinal <= static_cast<int>(C.EnumNames.size());
        break;
      }
      case qctRecordId: case qctLink:
        Valid = QrnGetI32(Value) >= 0;
        break;
      case qctTime:
        Valid = ValueSize >= 4 ? QrnGetI32(Value) >= 0 : QrnGetI16(Value) >= 0;
        break;
      case qctTimeStamp:
        Valid = QrnGetI32(Value) >= 0 && QrnGetI32(Value + 4) >= 0;
        break;
      default:
        break;
    }
    if (!Valid) throw EQrnEngine(38);
  }
}

std::unique_ptr<TQrnClientStorage> TQrnBaseTable::NewStorage(const std::string& FileName) const {
  TQrnPageManager& PageManager = FContext.PageManager ? *FContext.PageManager : TQrnPageManager::Instance();
  return std::make_unique<TQrnClientStorage>(PageManager, FContext.DataFileSystem, FileName, FContext.ClientHdl);
}

void TQrnBaseTable::OpenSideFiles(bool Force) {
  if (FHasMemo) {
    FMemo = std::make_unique<TQrnMemoFile>(NewStorage(GetMemoFileName()), U8(GetName()), FLevel);
    if (FMemo->Open(GetReadOnly(), GetExclusive()) < 0) {
      FMemo.reset();
      if (!Force) throw EQrnEngine(31, {GetMemoFileName()});
    }
  }
  if (FHasBlob) {
    FBlob = std::make_unique<TQrnBlobFile>(NewStorage(GetBlobFileName()), U8(GetName()), FLevel, FContext.DefBlobBlockSize);
    if (FBlob->Open(GetReadOnly(), GetExclusive()) < 0) {
      FBlob.reset();
      if (!Force) {
        if (FMemo) FMemo->Close();
        FMemo.reset();
        throw EQrnEngine(111, {U8(GetName())});
      }
    }
  }
}

void TQrnBaseTable::CreateSideFiles() {
  if (FHasMemo) {
    FMemo = std::make_unique<TQrnMemoFile>(NewStorage(GetMemoFileName()), U8(GetName()), FLevel);
    if (FMemo->NewFile() < 0) throw EQrnEngine(31, {GetMemoFileName()});
  }
  if (FHasBlob) {
    FBlob = std::make_unique<TQrnBlobFile>(NewStorage(GetBlobFileName()), U8(GetName()), FLevel, FContext.DefBlobBlockSize);
    if (FBlob->NewFile() < 0) throw EQrnEngine(111, {U8(GetName())});
  }
}

void TQrnBaseTable::OpenSteps(bool Force, bool& ReadLocked) {
  const std::shared_ptr<TzrFileSystem>& FileSystem = FContext.DataFileSystem;
  if (!FileSystem || !FileSystem->FileExists(FFileName)) throw EQrnEngine(37, {FFileName});
  const TQrnTablePath Path = QrnSplitTablePath(FFileName);
  FIsRelFile = QrnHasExtension(FFileName, ".rel") || Path.Name.find("!rel_") != std::string::npos;
  CreateLock();
  if (UsesLockFile()) {
    FLock->LogIn(Path.Dir + Path.Name, QrnHasExtension(FFileName, ".qrnt") ? 6 : 5, FIsRelFile);
    FLoggedIn = true;
  }
  FChecks.clear();
  FForeignKeyDefs.clear();
  FLock->BeginRead(true);
  ReadLocked = true;
  OpenDataFile();
  CheckCollations();
  CheckFirstRecord();
  OpenSideFiles(Force);
}

std::int16_t TQrnBaseTable::Open(bool Force) {
  bool ReadLocked = false;
  try {
    OpenSteps(Force, ReadLocked);
    // Linked tables are known by their bare names, as the table itself is.
    for (int i = 0; i < FColumnDefs.Count(); ++i) {
      TQrnColumnDef& C = FColumnDefs[i];
      if (!C.LinkedTable.empty()) C.LinkedTable = Utf8ToUtf16(QrnSplitTablePath(U8(C.LinkedTable)).Name);
    }
    FLock->EndRead();
    FLock->SetUnlockActive(true);
    return 0;
  } catch (const EQrnEngine& Error) {
    if (ReadLocked) {
      try {
        FLock->EndRead();
      } catch (...) {
      }
    }
    CloseFiles();
    return Fail(Error);
  }
}

void TQrnBaseTable::CloseFiles() {
  if (FMemo) FMemo->Close();
  if (FBlob) FBlob->Close();
  FMemo.reset();
  FBlob.reset();
  if (FDataFile) {
    try {
      FDataFile->Close();
    } catch (...) {
    }
    FDataFile.reset();
  }
  if (FLock) {
    if (FLoggedIn) {
      try {
        FLock->LogOut();
      } catch (...) {
      }
    }
    FLock.reset();
  }
  FLoggedIn = false;
}

void TQrnBaseTable::Close() {
  if (GetActive() && FLock) {
    try {
      if (!GetReadOnly() && FLock->UsesLockFile()) {
        FLock->BeginExclusive();
        FDataFile->Truncate();
        FLock->EndExclusive();
      } else {
        FDataFile->Truncate();
      }
    } catch (const EQrnEngine&) {
      // Another session still uses the table: it keeps the file as it is.
    }
    try {
      FLock->ReleaseAll();
    } catch (const EQrnEngine& Error) {
      Record(Error.FCode, Error.what());
    }
    if (!GetReadOnly()) Flush();
  }
  CloseFiles();
}

// ---- Records ----------------------------------------------------------------------------------

std::int16_t TQrnBaseTable::BeginRead(bool Wait) {
  try {
    FLock->BeginRead(Wait);
    return 0;
  } catch (const EQrnEngine& Error) {
    return Fail(Error);
  }
}

void TQrnBaseTable::EndRead() { FLock->EndRead(); }

std::int16_t TQrnBaseTable::BeginWrite(bool Wait) {
  try {
    FLock->BeginWrite(Wait);
    return 0;
  } catch (const EQrnEngine& Error) {
    return Fail(Error);
  }
}

void TQrnBaseTable::EndWrite() { FLock->EndWrite(); }

std::int16_t TQrnBaseTable::ReadRecord(std::int32_t RecNo, void* Buffer) {
  if (!GetActive()) return Fail(EQrnEngine(88, {U8(GetName())}));
  const std::int16_t Locked = BeginRead(true);
  if (Locked < 0) return Locked;
  const std::int16_t Result = FDataFile->ReadRecord(RecNo, Buffer);
  FLock->EndRead();
  return Result;
}

std::int16_t TQrnBaseTable::Flush() {
  if (!GetActive()) return 0;
  std::lock_guard<std::recursive_mutex> Guard(FLock->LockingMutex());
  std::int16_t Result = FDataFile->Flush();
  try {
    if (FBlob) FBlob->Flush();
    if (FMemo) FMemo->Flush();
  } catch (const std::exception&) {
    Result = -3;
  }
  if (Result < 0) FLock->SetWriteError(EQrnEngine(3, {FFileName}));
  return Result;
}

void TQrnBaseTable::Undo() {
  if (!GetActive()) return;
  FDataFile->Undo();
  if (FBlob) FBlob->Undo();
  if (FMemo) FMemo->Undo();
}

std::int16_t TQrnBaseTable::WriteIndNames() {
  if (!GetActive()) return 0;
  return FDataFile->WriteIndexNames();
}

std::uint32_t TQrnBaseTable::ReadNextRecordId() { return FDataFile ? FDataFile->ReadNextRecordId() : 0; }

}  // namespace qrn
