// TQrnIndexFile: one index file of a table and the tree inside it.
//
// The file is a client storage of the page manager. Page 0 holds the signature and version
// (levels 4-6), the tree header, the item count and the stored definition (index_header.h);
// the rest are the tree's pages. The tree kind is fixed when the file is created: a B+ tree for
// a variable-size index of a level-6 table (IsVarSize), a B-tree for every other index. Open
// takes the kind from the signature; a page 0 without either signature is a version-1 B-tree.
//
// Definition: the object owns it; the tree compares keys with FCompareFunction (IndexLess) and
// the definition as comparison parameter, so the definition must be bound to the table
// (QrnCheckIndexDefinition) before the first key operation. NewStorage uses the definition given
// by SetIndexDefinition; Open replaces it by the one read from page 0, which the owner binds
// with BindDefinition.
//
// Results are 0 or a negative engine error code, unless said otherwise. Every failure is also
// passed to the owner's OnError callback with its code and message arguments:
//   4   "Cannot insert into index": NewStorage failed, or the tree refused a key (an equal key
//       with the same record number is already in the index)
//   10  Close failed (the object is closed anyway)
//   28  Open: page 0 or the tree header is not a valid index file; BindDefinition: the stored
//       definition does not fit the table (the object becomes lost)
//   37  Open: the file does not exist (the object becomes lost)
//   61  SetIndexDefinition: too many levels for the version
//   90  a tree failure while writing (Add_Index, Loesche_Index, Clear_Index, Flush, BulkInsert)
//   91  a tree failure while reading (Suche/Naechster/Vorheriger/Erster/Letzter_Index)
//   95  any use of a lost index
//   52  BulkInsert: an exception that is not an engine error (its message as argument)
// The arguments name the index (its name; the file name for 10, 28 and 37).
//
// Lost: a failed Open marks the object lost; every later Open and key operation fails with 95.
//
// Item count: kept in page 0 (which stays loaded while the file is open) and written whenever it
// changes. Loesche_Index subtracts 1 even when the tree held no such key, but never goes below 0.
//
// No locks of its own: the owner calls it under the table's locks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/index/index_header.h"
#include "engine/index/index_names.h"
#include "engine/index/sort_def.h"
#include "engine/index/tree_base.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/table_definition.h"

namespace qrn {

class TQrnClientStorage;
class TQrnStoragePageSite;

// The owner's error callback: the engine error code (positive) and its message arguments.
using TQrnIndexErrorFunc = std::function<void(std::int16_t Code, const std::vector<TQrnErrorArg>& Args)>;

class TQrnIndexFile {
 public:
  static constexpr int WORK_INFO_COUNT = 5;

  // A closed index file object on Storage for a table of level Version (Create).
  TQrnIndexFile(TQrnClientStorage& Storage, int Version);
  ~TQrnIndexFile();
  TQrnIndexFile(const TQrnIndexFile&) = delete;
  TQrnIndexFile& operator=(const TQrnIndexFile&) = delete;

  // A closed copy on another storage sharing nothing: definition, name, kind, flags and error
  // callback copied; the copy opens its own file (CreateCopy).
  static std::unique_ptr<TQrnIndexFile> CreateCopy(const TQrnIndexFile& Source, TQrnClientStorage& Storage);

  // ---- Set-up
  void SetName(const std::u16string& Name);
  void SetKind(TQrnIndexKind Kind) { FKind = Kind; }
  void SetPrimary(bool Primary);  // a primary index is unique as well
  void SetUnique(bool Unique);
  // -61 (reported) when Def has more levels than the version allows (10 at 1-3, 256 above).
  std::int16_t SetIndexDefinition(const TQrnSortDef& Def);
  void SetOnError(TQrnIndexErrorFunc OnError) { FOnError = std::move(OnError); }
  void SetCompareFunction(TVglFun Compare) { FCompareFunction = Compare; }

  // ---- Life cycle
  // Creates the file (an existing one is replaced) with the tree the
  // version and definition call for, and opens it.
  std::int16_t NewStorage(int Version, std::int32_t PageSize);
  std::int16_t Open(bool ReadOnly = false, bool Exclusive = false);
  // Checks the definition read by Open against the table and binds it (QrnCheckIndexDefinition).
  // A definition that does not fit closes the file, makes it lost and reports 28; a calculated
  // index in the script syntax the same way with 187 (the engine cannot build its keys).
  std::int16_t BindDefinition(const TQrnColumnDefs& Columns);
  // Flushes the changes first when Update is true.
  std::int16_t Close(bool Update = true);

  // ---- Keys (Item/Key buffers are IndSize() bytes)
  std::int16_t Add_Index(const void* Item, std::size_t ItemSize);
  std::int16_t Loesche_Index(const void* Key);
  // Key becomes the first key not less than it: 0 found; 1 none (Key then holds the last key
  // when the index is not empty).
  std::int16_t Suche_Index(void* Key);
  // Key (which must be in the index) becomes its successor / predecessor: 0 done, 1 Key was the
  // last / first key, -1 Key is not in the index.
  std::int16_t Naechster_Index(void* Key);
  std::int16_t Vorheriger_Index(void* Key);
  // 0 done, 1 the index is empty.
  std::int16_t Erster_Index(void* Key);
  std::int16_t Letzter_Index(void* Key);
  std::int16_t Clear_Index();
  // Inserts every key Source gives, each with its built length; Progress as the tree calls it.
  // Returns 0 or the negative code of the first failure.
  std::int16_t BulkInsert(std::int64_t Count, const TQrnProgressFunc& Progress, const TQrnIndexItemSource& Source);

  std::int16_t Flush();  // nothing for a read-only file
  std::int16_t Update();
  std::int16_t UpdateDir();
  std::int16_t Undo();

  // Work key buffer Index (0-4) of IndSize() bytes, allocated on first use and owned here.
  std::uint8_t* GetWorkInfo(int Index);
  // A new zeroed key buffer of IndSize() bytes, owned by the caller.
  std::vector<std::uint8_t> CreateLongIndexInfo() const;

  // Name less an extension ".ind"/".qrni" equals the index name, case-insensitively.
  bool IsSameName(const std::u16string& Name) const;

  // Page size for a new file of this definition holding Capacity keys: the B-tree's sizing for
  // both tree kinds, at most the B+ tree's largest page for a B+ tree file.
  std::int32_t CalcPageSizeForCapacity(std::int32_t Capacity) const;

  // ---- Properties
  std::int32_t ItemCount();
  std::uint32_t IndSize() const { return FIndexDef->FSize; }
  bool Unique() const { return FIndexDef->IsUnique; }
  bool MustBeUnique() const { return FIndexDef->IsUnique || FIsPrimary; }
  bool IsPrimary() const { return FIsPrimary; }
  bool IsAutomatic() const { return QrnIsAutomaticIndexKind(FKind); }
  bool Calculated() const { return FIndexDef->IsCalculated; }
  int Version() const;  // the tree's version (the table level before the file is open)
  TQrnIndexKind Kind() const { return FKind; }
  const std::u16string& Name() const { return FName; }
  const std::string& FileName() const;
  bool IsOpen() const { return FIsOpen; }
  bool IsLost() const { return FIsLost; }
  bool ReadOnly() const { return FReadOnly; }
  TQrnIndexTreeKind TreeKind() const { return FLayout.Kind; }
  TQrnSortDef& IndexDef() { return *FIndexDef; }
  const TQrnSortDef& IndexDef() const { return *FIndexDef; }
  TQrnTreeBase* Tree() { return FTree.get(); }

 private:
  std::int16_t Report(std::int16_t Code, const std::string& Arg);
  std::int16_t ReportLost();
  std::string IndexNameUtf8() const;
  // Runs Body; a failure is reported as Code with the index name and returned as -Code.
  template <class TBody>
  std::int16_t Guarded(std::int16_t Code, TBody&& Body);
  std::int16_t CheckUsable();
  void WriteItemCount(std::int32_t Count);
  void ReloadPage0();
  void CloseQuietly();
  bool SameKey(const void* X, const void* Y) const;
  std::vector<std::uint8_t>& Scratch();

  TQrnClientStorage& FStorage;
  int FVersion;
  TQrnIndexKind FKind = ikUser;
  std::unique_ptr<TQrnSortDef> FIndexDef;
  std::vector<std::vector<std::uint8_t>> FWorkInfos;
  std::vector<std::uint8_t> FScratch;
  TQrnIndexPageLayout FLayout;
  std::u16string FName;
  std::unique_ptr<TQrnStoragePageSite> FPageSite;
  bool FReadOnly = false;
  bool FExclusive = false;
  TQrnIndexErrorFunc FOnError;
  TVglFun FCompareFunction;
  bool FIsPrimary = false;
  std::unique_ptr<TQrnTreeBase> FTree;
  bool FIsOpen = false;
  bool FIsLost = false;
};

}  // namespace qrn
