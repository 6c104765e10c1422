// Cursor functions of the handle interface: order, key search, comparing records.
#include <algorithm>
#include <vector>

#include "dataset/api_internal.h"
#include "dataset/qrn_api.h"
#include "engine/index/index_definition.h"
#include "engine/index/index_file.h"
#include "engine/index/index_key.h"
#include "engine/index/table_indexes.h"

namespace qrn {

using api_detail::Engine;
using api_detail::TCursorRef;
using api_detail::WithCursor;

namespace {

// The number of the usable index of that name, or -16 (the index set records why).
int UsableIndex(TQrnCursor& Cursor, const std::u16string& Name) {
  // A name that is not found (GetIndexNo below 0) and an index that fails CheckIndexOpen both give
  // -16; the caller cannot tell them apart.
  TQrnTableIndexes& Indexes = Cursor.Accessor().Indexes();
  const int No = Indexes.GetIndexNo(Name);
  if (No < 0 || Indexes.CheckIndexOpen(No) < 0) return QRN_ERR_NO_INDEX;
  return No;
}

// A field list as index specifications write it: "," between names, no blanks.
std::u16string FieldList(const std::u16string& Fields) {
  std::u16string List;
  // Blanks are dropped anywhere, not only around separators, and each ';' becomes ','. For
  // example, "Name; City" gives "Name,City".
  for (const char16_t Ch : Fields) {
    if (Ch == u' ') continue;
    List.push_back(Ch == u';' ? u',' : Ch);
  }
  return List;
}

// Whether two field lists name the same columns in the same order and directions.
bool SameFieldList(const std::u16string& A, const std::u16string& B) {
  std::size_t I = 0, J = 0;
  for (;;) {
    const std::size_t EndA = std::min(A.find(u',', I), A.size());
    const std::size_t EndB = std::min(B.find(u',', J), B.size());
    if (!QrnSameName(A.substr(I, EndA - I), B.substr(J, EndB - J))) return false;
    // The lists match only when both end at the same step. "a" against "a,b" ends A first and
    // gives false.
    if (EndA == A.size() || EndB == B.size()) return EndA == A.size() && EndB == B.size();
    I = EndA + 1;
    J = EndB + 1;
  }
}

std::int16_t SwitchIndex(TCursorRef& C, const std::u16string& Name, bool Descending) {
  const std::int16_t Result = C.Cursor.SetIndex(Name, Descending);
  // The slot is updated only on success, so a failed switch leaves QrnTableGetAccess and bookmark
  // comparison on the old order. An empty name always stores Descending as false.
  if (Result == QRN_OK) {
    C.Slot.IndexName = Name;
    C.Slot.Descending = !Name.empty() && Descending;
  }
  // Only -16 passes to the caller; every other failure becomes -100.
  return Engine(Result, {QRN_ERR_NO_INDEX});
}

}  // namespace

std::int16_t QrnTableSetIndex(std::int16_t TableHdl, const std::u16string& IndexName, bool Descending) {
  return WithCursor(TableHdl, [&](TCursorRef& C) { return SwitchIndex(C, IndexName, Descending); });
}

std::int16_t QrnTableSetSortOrder(std::int16_t TableHdl, const std::u16string& Fields, bool Descending) {
  return WithCursor(TableHdl, [&](TCursorRef& C) -> std::int16_t {
    const std::u16string Wanted = FieldList(Fields);
    // An empty or all-blank list switches to physical order.
    if (Wanted.empty()) return SwitchIndex(C, u"", false);
    TQrnTableIndexes& Indexes = C.Cursor.Accessor().Indexes();
    // Index numbers run from 0 to GetLastIndexNo inclusive. Numbers without a file, and indexes
    // that cannot be opened, are skipped.
    for (int No = 0; No <= Indexes.GetLastIndexNo(); ++No) {
      const TQrnIndexFile* File = Indexes.GetIndexFile(No);
      if (File == nullptr || Indexes.CheckIndexOpen(No) < 0) continue;
      // The first open index whose specification text matches the wanted list is taken; the
      // direction is the one the caller asked for.
      if (SameFieldList(QrnIndexSpecificationText(File->IndexDef(), C.Table.ColumnDefs()), Wanted))
        return SwitchIndex(C, Indexes.IndexName(No), Descending);
    }
    // When no index matches, the result is -18 and the cursor's order is left unchanged.
    return QRN_ERR_INDEX_DEFINITION;
  });
}

std::int16_t QrnTableGetAccess(std::int16_t TableHdl, char16_t* Buffer, std::int32_t Length) {
  return WithCursor(TableHdl, [&](TCursorRef& C) -> std::int16_t {
    // The name is cut to fit Buffer; an empty result means physical order.
    api_detail::CopyText(C.Slot.IndexName, Buffer, Length);
    return QRN_OK;
  });
}

std::int32_t QrnTableLocateRec2(std::int16_t TableHdl, const std::u16string& IndexName, const void* KeyBuffer,
                                std::int32_t KeyLevels, bool& Exact) {
  return WithCursor(TableHdl, [&](TCursorRef& C) -> std::int32_t {
    const int No = UsableIndex(C.Cursor, IndexName);
    if (No < 0) return No;
    TQrnAccessor& Accessor = C.Cursor.Accessor();
    // Levels is capped by the index's level count. For example, KeyLevels 5 on a 2-level index
    // searches 2 levels.
    const int Levels = std::min<int>(KeyLevels, Accessor.Indexes().GetIndexFile(No)->IndexDef().LevelCount());
    // The key is built from KeyBuffer as if it were a record image, with record number 0.
    const std::vector<std::uint8_t> Key = Accessor.Indexes().RecordKey(No, KeyBuffer, 0);
    return Engine(Accessor.LocateRecord2(No, Key.data(), Levels, Exact));
  });
}

std::int16_t QrnTableCompareBookmarks(std::int16_t TableHdl, std::int32_t RecordA, std::int32_t RecordB,
                                      std::int16_t& Order) {
  return WithCursor(TableHdl, [&](TCursorRef& C) -> std::int16_t {
    // Equal numbers, or a cursor in physical order, compare by record number alone. For example, 7
    // and 12 give -1.
    if (RecordA == RecordB || C.Slot.IndexName.empty()) {
      Order = static_cast<std::int16_t>(RecordA < RecordB ? -1 : RecordA > RecordB ? 1 : 0);
      return QRN_OK;
    }
    // The slot's index name is used, so records are compared in the cursor's current order.
    const int No = UsableIndex(C.Cursor, C.Slot.IndexName);
    if (No < 0) return static_cast<std::int16_t>(No);
    TQrnTableIndexes& Indexes = C.Cursor.Accessor().Indexes();
    std::vector<std::uint8_t> Image(static_cast<std::size_t>(C.Table.GetRecordSize()));
    // One image buffer serves both reads. KeyA is built before the second read overwrites the
    // buffer.
    if (C.Table.ReadRecord(RecordA, Image.data()) < 0) return QRN_ERR_NO_RECORD;
    const std::vector<std::uint8_t> KeyA = Indexes.RecordKey(No, Image.data(), RecordA);
    if (C.Table.ReadRecord(RecordB, Image.data()) < 0) return QRN_ERR_NO_RECORD;
    const std::vector<std::uint8_t> KeyB = Indexes.RecordKey(No, Image.data(), RecordB);
    const TQrnSortDef& Def = Indexes.GetIndexFile(No)->IndexDef();
    bool Unique = false;
    // Two strict less-than tests give -1, 1 or 0. Keys that are not less either way give 0.
    Order = IndexLess(KeyA.data(), KeyB.data(), &Def, 0, Unique) ? -1 : IndexLess(KeyB.data(), KeyA.data(), &Def, 0, Unique) ? 1 : 0;
    // A descending cursor reverses the sign.
    if (C.Slot.Descending) Order = static_cast<std::int16_t>(-Order);
    return QRN_OK;
  });
}

}  // namespace qrn
