/*
 * Keeps a session's open tables in numbered slots 1..255 and opens, closes and creates them. Every
 * public operation that returns a code runs inside Guard, which turns exceptions into a recorded
 * error. Errors from the catalog and from every table it makes go to SetLastError and then on to
 * OnError. The open and close operations and CreateTable hold the recursive relation-list lock, so
 * they can call one another while holding it. OpenTable resolves the file, derives the rights,
 * opens the table (retrying read-only when needed), gives it its index set, repairs it after a
 * crashed writer and only then fills the slot.
 */
#include "engine/storage/catalog.h"

#include "engine/storage/page_manager.h"

#include "engine/filter/record_rules.h"
#include "engine/index/crash_repair.h"
#include "engine/index/index_names.h"
#include "engine/index/table_indexes.h"

#include "engine/storage/base_table.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/file_system.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/table_files.h"
#include "engine/storage/table_lock.h"
#include "engine/types/collation.h"
#include "engine/types/text.h"

namespace qrn {

TQrnPageManager& TQrnCatalogContext::GetPageManager() const {
  // With no page manager set in the context, falls back to the process-wide instance.
  return PageManager ? *PageManager : TQrnPageManager::Instance();
}

TQrnCatalog::TQrnCatalog(TQrnCatalogContext Context) : FContext(std::move(Context)) {}

TQrnCatalog::~TQrnCatalog() { CloseAllTables(); }

// Stores the error first and then forwards it, so a handler that reads LastErrorCode already sees
// the new code.
void TQrnCatalog::SetLastError(std::int16_t Code, const std::string& Message) {
  FLastErrorCode = Code;
  FLastErrorMsg = Message;
  if (OnError) OnError(Code, Message);
}

template <class TBody>
std::int16_t TQrnCatalog::Guard(const std::string& Subject, TBody&& Body) {
  // Gives the engine boundary SetLastError as its reporter, so any exception Body throws becomes a
  // recorded engine error and a return code.
  return QrnEngineBoundary(Subject, [this](std::int16_t Code, const std::string& Message) { SetLastError(Code, Message); },
                           std::forward<TBody>(Body));
}

std::string TQrnCatalog::ResolvePath(const std::string& FileName) const {
  // Empty Location or a path starting with '/' passes through unchanged; otherwise exactly one '/'
  // joins them, so "db" or "db/" with "t" both give "db/t".
  if (FContext.Location.empty() || (!FileName.empty() && FileName[0] == '/')) return FileName;
  std::string Dir = FContext.Location;
  if (Dir.back() != '/') Dir += '/';
  return Dir + FileName;
}

std::string TQrnCatalog::ResolveTableFile(const std::string& StoragePath) const {
  const std::string Path = ResolvePath(StoragePath);
  // A name with an extension is taken as it is; without one, ".dat" wins when it exists, otherwise
  // ".qrnt" is returned even if absent, and OpenTable then fails with 37.
  if (!QrnSplitTablePath(Path).Ext.empty()) return Path;
  return FContext.DataFileSystem->FileExists(Path + ".dat") ? Path + ".dat" : Path + ".qrnt";
}

bool TQrnCatalog::ExistsTable(const std::string& FileName) const {
  const std::string Path = ResolvePath(FileName);
  if (!QrnSplitTablePath(Path).Ext.empty()) return FContext.DataFileSystem->FileExists(Path);
  return FContext.DataFileSystem->FileExists(Path + ".qrnt") || FContext.DataFileSystem->FileExists(Path + ".dat");
}

int TQrnCatalog::FreeSlot() const {
  // Returns the lowest free slot, or 0 when all 255 are taken; slot 0 is never used, so 0 can mean
  // "none".
  for (int i = 1; i <= QRN_MAX_TABLES_PER_SESSION; ++i)
    if (!FTables[i]) return i;
  return 0;
}

TQrnBaseTable* TQrnCatalog::GetTable(int RelationIndex) const {
  if (RelationIndex < 1 || RelationIndex > QRN_MAX_TABLES_PER_SESSION) return nullptr;
  return FTables[RelationIndex].get();
}

int TQrnCatalog::FindTable(const std::u16string& Name) const {
  for (int i = 1; i <= QRN_MAX_TABLES_PER_SESSION; ++i)
    if (FTables[i] && QrnSameName(FTables[i]->GetName(), Name)) return i;
  return 0;
}

int TQrnCatalog::TableCount() const {
  int Count = 0;
  for (int i = 1; i <= QRN_MAX_TABLES_PER_SESSION; ++i) Count += FTables[i] ? 1 : 0;
  return Count;
}

std::unique_ptr<TQrnBaseTable> TQrnCatalog::NewTable() {
  auto Table = std::make_unique<TQrnBaseTable>(FContext);
  // Routes each table's own errors into the catalog's last error and OnError.
  Table->OnError = [this](std::int16_t Code, const std::string& Message) { SetLastError(Code, Message); };
  return Table;
}

std::int16_t TQrnCatalog::CloseTable(int RelationIndex) {
  std::lock_guard<std::recursive_mutex> Lock(FRelationListLock);
  if (RelationIndex < 1 || RelationIndex > QRN_MAX_TABLES_PER_SESSION || !FTables[RelationIndex]) return 0;
  // The table leaves its slot before Close runs, so the slot is free whether or not the final
  // flush fails; the table is destroyed when this returns.
  std::unique_ptr<TQrnBaseTable> Table = std::move(FTables[RelationIndex]);
  return Table->Close();  // the table records its own failure
}

int TQrnCatalog::CloseUnneededTables() {
  std::lock_guard<std::recursive_mutex> Lock(FRelationListLock);
  int Closed = 0;
  for (int i = 1; i <= QRN_MAX_TABLES_PER_SESSION; ++i) {
    if (FTables[i] && FTables[i]->GetUseCount() == 0) {
      // Re-enters the recursive lock; a table whose close fails is still removed and counted.
      CloseTable(i);
      ++Closed;
    }
  }
  return Closed;
}

std::int16_t TQrnCatalog::CloseAllTables() {
  std::lock_guard<std::recursive_mutex> Lock(FRelationListLock);
  std::int16_t Result = 0;
  for (int i = 1; i <= QRN_MAX_TABLES_PER_SESSION; ++i) {
    const std::int16_t Closed = CloseTable(i);
    // Empty slots give 0, so the result is the first nonzero code, or 0 when nothing failed.
    if (Result == 0) Result = Closed;
  }
  return Result;
}

std::int16_t TQrnCatalog::OpenTable(const std::string& StoragePath, const std::u16string& Password, bool KeepRights,
                                    bool Force, bool /*OpenRelationTables*/, std::uint16_t Rights) {
  std::lock_guard<std::recursive_mutex> Lock(FRelationListLock);
  return Guard(StoragePath, [&]() -> std::int16_t {
    int Slot = FreeSlot();
    if (Slot == 0) {
      // When every slot is full, tables no cursor uses are closed to make room; only if that frees
      // nothing does the open fail with 94.
      CloseUnneededTables();
      Slot = FreeSlot();
    }
    if (Slot == 0) throw EQrnEngine(94);
    const std::string FileName = ResolveTableFile(StoragePath);
    const std::string Name = QrnSplitTablePath(FileName).Name;
    // The duplicate check uses the name of the resolved file, without directory or extension.
    if (FindTable(Utf8ToUtf16(Name)) > 0) throw EQrnEngine(35, {Name});
    if (!FContext.DataFileSystem->FileExists(FileName)) throw EQrnEngine(37, {FileName});
    // Example: QRN_RIGHTS_DEFAULT 0xF8FF on a read-only, shared-read-only database loses the write
    // bits (0xF8F0) and gains 0x400, giving 0xFCF0.
    if (!KeepRights) {
      if (FContext.ReadOnly) Rights &= ~QRN_RIGHTS_WRITE_MASK;
      if (FContext.Exclusive) Rights |= QRN_RIGHTS_EXCLUSIVE;
      if (FContext.SharedReadOnly && (Rights & QRN_RIGHTS_WRITE_MASK) == 0)
        Rights |= QRN_RIGHTS_SHARED_READ_ONLY;
      else
        Rights &= ~QRN_RIGHTS_SHARED_READ_ONLY;
    }
    auto Open = [&](std::uint16_t WithRights, std::unique_ptr<TQrnBaseTable>& Table) {
      Table = NewTable();
      Table->SetFileName(FileName);
      Table->SetRights(WithRights);
      // An empty table password falls back to the database password.
      Table->SetPassword(Password.empty() ? FContext.Password : Password);
      return Table->Open(Force);
    };
    std::unique_ptr<TQrnBaseTable> Table;
    std::int16_t Result = Open(Rights, Table);
    // A write-protected table file opens read-only.
    if (Result == -115 && (Rights & QRN_RIGHTS_WRITE_MASK) != 0)
      Result = Open(static_cast<std::uint16_t>(Rights & ~QRN_RIGHTS_WRITE_MASK), Table);
    if (Result < 0) return Result;
    // The table's index set: a failure here (too many indexes, a lock refused) fails the open.
    auto Indexes = std::make_unique<TQrnTableIndexes>(*Table, FContext);
    Indexes->Open();
    Table->AdoptHooks(std::move(Indexes));
    // A writer that died holding the write lock may have left its last flush half done.
    if (TQrnLockFile* Lock = Table->TableLock() ? Table->TableLock()->GetLockFile() : nullptr;
        Lock != nullptr && Lock->TakeCrashedWriter()) {
      QrnRepairAfterCrash(*Table);
    }
    QrnInstallRecordRules(*Table);  // 187 for formulas and checks in the script syntax
    // The slot is filled only here, so any failure or throw above leaves it free and the local
    // table is destroyed.
    FTables[Slot] = std::move(Table);
    return static_cast<std::int16_t>(Slot);
  });
}

std::int16_t TQrnCatalog::AddTable(const std::string& StoragePath, const std::u16string& Password, bool Force,
                                   std::uint16_t Rights) {
  // KeepRights is false, so the database flags are applied to the rights.
  return OpenTable(StoragePath, Password, false, Force, true, Rights);
}

std::int16_t TQrnCatalog::CreateTable(const TQrnCreateTableArgs& Args) {
  std::lock_guard<std::recursive_mutex> Lock(FRelationListLock);
  std::unique_ptr<TQrnBaseTable> New;
  bool Created = false;
  // A creation that fails after the files were written leaves none of them behind, so that it
  // can simply be tried again.
  const std::int16_t Result = Guard(Args.StoragePath, [&]() -> std::int16_t {
    // A level outside 1..6, such as 0 or 7, becomes 6.
    const int Level = Args.Level < 1 || Args.Level > 6 ? 6 : Args.Level;
    const TQrnTablePath Path = QrnSplitTablePath(Args.StoragePath);
    const std::string Table = Path.Name;
    if (Args.Columns.empty()) throw EQrnEngine(117, {Table, "No columns"});
    if (!Path.Ext.empty()) {
      // Level 6 accepts only ".qrnt"; lower levels accept ".dat" or ".rel"; any other explicit
      // extension fails with 58.
      const bool Fits = Level == 6 ? QrnHasExtension(Args.StoragePath, ".qrnt")
                                   : QrnHasExtension(Args.StoragePath, ".dat") || QrnHasExtension(Args.StoragePath, ".rel");
      if (!Fits) throw EQrnEngine(58, {Args.StoragePath});
    }
    const std::u16string Name = Utf8ToUtf16(Table);
    if (Name.find_first_of(u"\\:*?\"<>|") != std::u16string::npos) throw EQrnEngine(58, {Args.StoragePath});
    // Names are 1..255 characters; at levels up to 3 they must also be identifiers, unless they
    // start with '~'.
    if (Name.empty() || Name.size() > 255 || (Level <= 3 && Name[0] != u'~' && !QrnIsValidIdentifier(Name, true)))
      throw EQrnEngine(173, {Table});
    if (FindTable(Name) > 0) throw EQrnEngine(35, {Table});
    if (!Args.CollationName.empty()) {
      // A collation needs level 5 or higher.
      if (Level <= 4) throw EQrnEngine(117, {Table, "Collation"});
      QrnFindCollation(Utf16ToUtf8(Args.CollationName));
    }
    if (!Args.Password.empty() || Args.EncryptionMethod != 0 || !FContext.Password.empty())
      throw EQrnEngine(187, {QrnUnsupportedTable("encrypted or password-protected tables", Args.StoragePath)});
    std::string Ext = Path.Ext;
    // Without an extension, level 6 gives ".qrnt", lower levels ".rel" for relation tables and
    // ".dat" otherwise.
    if (Ext.empty()) Ext = Level == 6 ? ".qrnt" : Args.RelationTable ? ".rel" : ".dat";

    New = NewTable();
    New->SetFileName(ResolvePath(Path.Dir + Table + Ext));
    New->SetLevel(Level);
    New->SetCapacity(Args.Capacity);
    New->SetCollationName(Args.CollationName);
    // The steps below record their own failures.
    for (const auto& Column : Args.Columns) {
      if (const std::int16_t Added = New->AddColumn(Column); Added < 0) return Added;
    }
    auto ParentIsOpen = [this](const std::u16string& Parent) { return FindTable(Parent) > 0; };
    std::int16_t Step = New->NewFile(Args.Checks, Args.ForeignKeys, Args.CandidateKeys, ParentIsOpen);
    if (Step < 0) return Step;
    // From here on files exist on disk, so a later failure triggers the cleanup after Guard.
    Created = true;
    QrnValidateRecordRules(*New);  // after the header's own limits
    if (!Args.Indexes.empty() && (Step = QrnCreateIndexFiles(*New, FContext, Args.Indexes)) < 0) return Step;
    if ((Step = New->WriteIndNames()) < 0) return Step;
    // The table is written only now: a failed final flush is a failed creation.
    return New->Close();
  });
  if (Result < 0 && Created) {
    New->OnError = nullptr;  // the failure is recorded already
    // Index files are deleted by the names the table holds before the table's own created files
    // are removed.
    for (const std::u16string& Index : New->IndexNames())
      FContext.DataFileSystem->DeleteFile(CalcIndexFileName(New->GetFullName(), New->GetLevel(), Index));
    New->DeleteCreatedFiles();
  }
  return Result;
}

}  // namespace qrn
