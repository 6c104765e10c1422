// The table object's state and accessors; its operations live in table_create.cpp,
// table_open.cpp, table_locking.cpp and table_records.cpp.
#include "engine/storage/base_table.h"

#include "engine/storage/blob_file.h"
#include "engine/storage/heap_data_file.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/table_files.h"
#include "engine/storage/table_lock.h"
#include "engine/types/text.h"

namespace qrn {

// Holds the table's state and its simple accessors: the name, record count, active state and index
// names come from the owned data file when one exists, and fall back to zero, false or a pending
// list when it does not. Fail records non-internal errors through OnError and returns the negated
// code. The destructor clears OnError before Close, so closing reports nothing.
TQrnBaseTable::TQrnBaseTable(const TQrnCatalogContext& Context) : FContext(Context) {}

TQrnBaseTable::~TQrnBaseTable() {
  // Close reports through its result; a destructor has no one to tell.
  OnError = nullptr;
  Close();
}

void TQrnBaseTable::AdoptHooks(std::unique_ptr<TQrnTableHooks> Hooks) {
  FOwnedHooks = std::move(Hooks);
  if (FOwnedHooks) FHooks = FOwnedHooks.get();
}

void TQrnBaseTable::SetFileName(const std::string& FileName) { FFileName = FileName; }

// For example, levels 0 and 7 both become 6.
void TQrnBaseTable::SetLevel(int Level) { FLevel = Level < 1 || Level > 6 ? 6 : Level; }

std::u16string TQrnBaseTable::GetName() const { return Utf8ToUtf16(QrnSplitTablePath(FFileName).Name); }
std::int32_t TQrnBaseTable::GetRecordCount() const { return FDataFile ? FDataFile->GetRecordCount() : 0; }
bool TQrnBaseTable::GetActive() const { return FDataFile && FDataFile->GetIsOpen(); }
TQrnDataFile* TQrnBaseTable::DataFile() const { return FDataFile.get(); }
std::string TQrnBaseTable::GetMemoFileName() const { return QrnMemoFileName(FFileName, FLevel); }
std::string TQrnBaseTable::GetBlobFileName() const { return QrnBlobFileName(FFileName, FLevel); }

std::vector<std::u16string>& TQrnBaseTable::IndexNames() {
  // Before a data file exists, the names go into a pending list that the table holds itself.
  return FDataFile ? FDataFile->IndexNames() : FPendingIndexNames;
}

void TQrnBaseTable::Record(std::int16_t Code, const std::string& Message) {
  if (OnError) OnError(Code, Message);
}

std::int16_t TQrnBaseTable::Fail(const EQrnEngine& Error) {
  if (!QrnIsInternalError(Error)) Record(Error.FCode, Error.what());
  // For example, error 88 returns -88; internal errors are returned the same way but are not
  // recorded.
  return static_cast<std::int16_t>(-Error.FCode);
}

void TQrnBaseTable::RequireActive() const {
  if (!GetActive()) throw EQrnEngine(88, {Utf16ToUtf8(GetName())});
}

}  // namespace qrn
