// TQrnTable: one named engine table as a dataset.
//
// Opening finds and connects the database component named DatabaseName (an automatic one
// when none has that name), opens the table TableName in its session with the open mode word
// below, creates a cursor on it and switches the cursor to IndexFieldNames or IndexName.
//
// Open mode word (the table's rights word): 0xF8F0, plus the write rights requested in the low
// four bits (15 for an ordinary open, 0 for the read-only retry), plus 0x100 when this table or
// its database is Exclusive, plus 0x200 when FlushMode is tfmSecure (or tfmDefault and the
// database's FlushMode is tfmSecure). An open refused with -1 is tried once more read-only
// unless the table or the database is ReadOnly; an open that answers "Out of memory" is
// tried once more after the session closed its unneeded tables.
//
// Index choice: IndexName (an index of the table; ".ind"/".qrni" dropped) or IndexFieldNames
// (column names separated by ";", served by the index with exactly those columns). Setting one
// clears the other; while closed they are only stored and applied at open. Switching keeps the
// current record current.
//
// Key search on the active index: FindKey/GotoKey (exact; false and no move when not found),
// FindNearest/GotoNearest (the first record whose key is not less than the search key; the
// last record when every key is less). FindKey and FindNearest write their values into the
// lookup key buffer's index fields from the first one on; the fields beyond keep what an
// earlier search wrote (SetKey clears the buffer, EditKey keeps it). GotoKey and GotoNearest
// compare every level of the key; FindKey only as many levels as values were given.
//
// Not built: master-detail links, ranges, the word filter, full-text indexes, foreign keys,
// table creation and restructuring.
#pragma once

#include <string>
#include <vector>

#include "dataset/components/qrn_dataset.h"
#include "dataset/components/qrn_types.h"

namespace qrn {

// tomForce opens a table whose files need repair.
enum class TQrnTableOpenMode : std::uint8_t { tomDefault, tomForce };

// An index of the table, as the engine reports it.
struct TQrnIndexDef {
  std::u16string Name;
  std::vector<std::u16string> Fields;  // column names, in key order
  bool Unique = false;
  bool Descending = false;  // a descending first level
};

class TQrnTable : public TQrnDataSet {
 public:
  TQrnTable();
  ~TQrnTable() override;

  // The table's name in the database directory, UTF-8 ("Irsz"); a relative path names a
  // table in a subdirectory. Cannot change while open.
  const std::string& TableName() const { return FTableName; }
  void SetTableName(std::string Value);

  // Open for this session alone; read-only; how deeply writes are flushed. Cannot change while open.
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  TQrnFlushMode FlushMode() const { return FFlushMode; }
  void SetFlushMode(TQrnFlushMode Value);
  TQrnTableOpenMode OpenMode() const { return FOpenMode; }
  void SetOpenMode(TQrnTableOpenMode Value);
  int TableLevel() const { return FTableLevel; }

  // The active index by name ("" = none: physical order).
  const std::u16string& IndexName() const { return FIndexName; }
  void SetIndexName(const std::u16string& Value);
  // The active index by its columns, separated by ";".
  const std::u16string& IndexFieldNames() const { return FIndexFieldNames; }
  void SetIndexFieldNames(const std::u16string& Value);
  // The active index's definition (the engine names indexes one by one and cannot list them);
  // empty in physical order and while closed.
  const std::vector<TQrnIndexDef>& IndexDefs() const { return FIndexDefs; }

  bool CanModify() const override;

  // ---- Key search
  // Exact search for the values on the active index's first fields: true when found.
  bool FindKey(const std::vector<TFieldValue>& KeyValues);
  // The nearest record at or after the values.
  void FindNearest(const std::vector<TFieldValue>& KeyValues);
  // Key editing: the index fields (FieldByName) then write into the lookup key buffer.
  // SetKey clears the buffer first, EditKey keeps it. Post/Cancel leave key editing.
  void SetKey();
  void EditKey();
  bool GotoKey();
  void GotoNearest();

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  TRecordBuffer KeyBuffer() const override;
  void EndKeyEdit(bool Commit) override;

 private:
  enum TKeyIndex { kiLookup, kiRangeStart, kiRangeEnd };

  std::uint16_t OpenModeWord(const TQrnDatabase& Db, bool WriteRights) const;
  // The relation handle of the table in Db's session, or the last attempt's negative result.
  std::int16_t OpenRelation(TQrnDatabase& Db);
  void ReadIndexDefs();
  void ApplyIndexName();
  void ApplyIndexFieldNames();
  void AfterIndexSwitch();
  // The active index's fields for a key search; raises without an active index or with more
  // values than fields.
  std::vector<TField*> KeyFields(std::size_t ValueCount) const;
  // Key editing on the lookup key buffer, cleared first or not.
  void BeginLookupKeyEdit(bool Clear);
  // The index a search runs on, without extension: IndexName, else the one the cursor chose.
  std::u16string SearchIndexName() const;
  void WriteKeyValues(const std::vector<TFieldValue>& KeyValues);
  // Locates with the lookup key buffer: true when a record was found.
  bool LocateKey(int Levels, bool Exact, const std::string& Context);

  std::string FTableName;
  bool FExclusive = false;
  bool FReadOnly = false;
  TQrnFlushMode FFlushMode = TQrnFlushMode::tfmDefault;
  TQrnTableOpenMode FOpenMode = TQrnTableOpenMode::tomDefault;
  int FTableLevel = 6;
  std::u16string FIndexName;
  std::u16string FIndexFieldNames;
  std::vector<TQrnIndexDef> FIndexDefs;
  std::int16_t FRelationHandle = 0;
  std::vector<std::vector<std::uint8_t>> FKeyBuffers;  // indexed by TKeyIndex; empty while closed
  TKeyIndex FKeyIndex = kiLookup;
  std::vector<std::uint8_t> FSavedKey;  // the key buffer when key editing began
};

// An index name without an index file's extension (".ind", ".qrni", any letter case).
std::u16string QrnBareIndexName(const std::u16string& Name);

}  // namespace qrn
