// TQrnTable: key search on the active index through the lookup key buffer.
#include <cstring>

#include "dataset/components/qrn_table.h"
#include "dataset/components/quarn_error.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

constexpr const char* SNoActiveIndex = "This operation requires an active index.";
constexpr const char* SIndexFieldCount = "Active index has only %d fields";
constexpr const char* SGotoKeyNeedsIndex = "GotoKey needs an active index";
// Compare every level of the key (cut to the index's level count by the cursor).
constexpr int AllLevels = 256;

}  // namespace

TRecordBuffer TQrnTable::KeyBuffer() const {
  if (FKeyBuffers.empty()) return nullptr;
  return const_cast<std::uint8_t*>(FKeyBuffers[FKeyIndex].data());
}

void TQrnTable::EndKeyEdit(bool Commit) {
  // A cancelled key edit leaves the key as it was before.
  if (!Commit && !FKeyBuffers.empty() && FSavedKey.size() == FKeyBuffers[FKeyIndex].size())
    FKeyBuffers[FKeyIndex] = FSavedKey;
  FSavedKey.clear();
}

void TQrnTable::BeginLookupKeyEdit(bool Clear) {
  CheckBrowseMode();
  FKeyIndex = kiLookup;
  FSavedKey = FKeyBuffers[kiLookup];
  if (Clear) std::fill(FKeyBuffers[kiLookup].begin(), FKeyBuffers[kiLookup].end(), 0);
  BeginKeyEdit();
}

void TQrnTable::SetKey() { BeginLookupKeyEdit(true); }

void TQrnTable::EditKey() { BeginLookupKeyEdit(false); }

std::vector<TField*> TQrnTable::KeyFields(std::size_t ValueCount) const {
  if (FIndexDefs.empty()) DatabaseError(SNoActiveIndex);
  const TQrnIndexDef& Index = FIndexDefs.front();
  if (ValueCount > Index.Fields.size()) {
    std::string Text = SIndexFieldCount;
    Text.replace(Text.find("%d"), 2, std::to_string(Index.Fields.size()));
    DatabaseError(Text);
  }
  std::vector<TField*> Fields;
  for (std::size_t I = 0; I < ValueCount; ++I) Fields.push_back(&FieldByName(Index.Fields[I]));
  return Fields;
}

void TQrnTable::WriteKeyValues(const std::vector<TFieldValue>& KeyValues) {
  const std::vector<TField*> Fields = KeyFields(KeyValues.size());
  // Fields beyond the values keep what an earlier search wrote.
  BeginLookupKeyEdit(false);
  try {
    for (std::size_t I = 0; I < KeyValues.size(); ++I) Fields[I]->SetValue(KeyValues[I]);
  } catch (...) {
    Cancel();
    throw;
  }
  Post();
}

// The index a search runs on: IndexName, or the index the cursor chose for IndexFieldNames.
std::u16string TQrnTable::SearchIndexName() const {
  if (!FIndexName.empty()) return QrnBareIndexName(FIndexName);
  return FIndexDefs.empty() ? std::u16string{} : FIndexDefs.front().Name;
}

bool TQrnTable::LocateKey(int Levels, bool Exact, const std::string& Context) {
  DoBeforeScroll();
  CursorPosChanged();
  bool IsExact = Exact;
  const std::int32_t Found =
      QrnTableLocateRec2(CursorHandle(), SearchIndexName(), FKeyBuffers[kiLookup].data(), Levels, IsExact);
  if (Found < 0) {
    // The window is as it was; the cursor goes back to its active row at the next move.
    Check(Found, Context);
  }
  if (Found == 0) return false;
  ResyncOnCursor(rmExact | rmCenter);
  DoAfterScroll();
  return true;
}

bool TQrnTable::FindKey(const std::vector<TFieldValue>& KeyValues) {
  CheckBrowseMode();
  if (FIndexName.empty()) DatabaseError(SGotoKeyNeedsIndex);
  WriteKeyValues(KeyValues);
  return LocateKey(static_cast<int>(KeyValues.size()), true, "Searching record by key");
}

void TQrnTable::FindNearest(const std::vector<TFieldValue>& KeyValues) {
  CheckBrowseMode();
  WriteKeyValues(KeyValues);
  if (!LocateKey(AllLevels, false, "Searching nearest record")) Last();
}

bool TQrnTable::GotoKey() {
  CheckBrowseMode();
  if (FIndexName.empty()) DatabaseError(SGotoKeyNeedsIndex);
  return LocateKey(AllLevels, true, "Searching record by key");
}

void TQrnTable::GotoNearest() {
  CheckBrowseMode();
  if (SearchIndexName().empty()) DatabaseError(SNoActiveIndex);
  if (!LocateKey(AllLevels, false, "Searching nearest record")) Last();
}

}  // namespace qrn
