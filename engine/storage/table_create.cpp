// Creating a table: column checks (names, types, options, sizes), constraint checks and the new
// data, memo and blob files.
#include "engine/storage/base_table.h"

#include <algorithm>

#include "engine/storage/blob_file.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/file_system.h"
#include "engine/storage/heap_data_file.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/table_header_fixed.h"
#include "engine/types/collation.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

// Splits on commas and trims spaces and tabs around each part; empty parts are kept, so "A, B,"
// gives "A", "B" and "", and an empty text gives one empty part.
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

// Value bytes of the types whose size does not depend on the column; strings, fixed binaries and
// times are sized by ColumnSize before this fallback is reached, and a relation column takes no
// record bytes.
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

// The bytes a column's value takes in the record, before a null byte: computed in 64 bits, so a
// size the record cannot hold is refused before it is narrowed to 16 bits.
std::int64_t TQrnBaseTable::ColumnSize(const TQrnNewColumn& In, TQrnColumnDef& D) const {
  const std::string Table = U8(GetName());
  switch (In.ColumnType) {
    case qctAnsiString: {
      // N is the length in characters, with a 1-byte prefix below 256 characters and 2 bytes from
      // there: 255 gives 256 bytes, 300 gives 302; levels up to 3 stop at 255.
      const std::int32_t N = In.Number;
      if (N == 0) throw EQrnEngine(143, {U8(In.Name)});
      if (N < 0 || N > 32764) throw EQrnEngine(189, {std::int64_t{N}, std::int64_t{1}, std::int64_t{32764}});
      if (FLevel <= 3 && N > 255) throw EQrnEngine(117, {Table, "String length"});
      return QrnStringPrefixSize(qctAnsiString, N) + N;
    }
    case qctWideString: {
      const std::int32_t N = In.Number;
      if (N == 0) throw EQrnEngine(143, {U8(In.Name)});
      if (N < 0 || N > 16382) throw EQrnEngine(189, {std::int64_t{N}, std::int64_t{1}, std::int64_t{16382}});
      // A 2-byte prefix plus two bytes per character: 10 characters take 22 bytes, and 16382 take
      // 32766, just under the record limit.
      return 2 + std::int64_t{2} * N;
    }
    case qctFixedBinary:
      if (In.Number <= 0) throw EQrnEngine(143, {U8(In.Name)});
      return std::int64_t{4} + In.Number;  // length prefix, then the bytes
    case qctTime: {
      // Number 0 means the level's default (3 from level 4, else 2); 1 and 2 become 2, 3 stays,
      // anything above becomes 4. Number 5 at level 4 gives precision 4 and 4 bytes; Number 3 at
      // level 3 raises 117.
      int P = In.Number;
      if (P == 0) P = FLevel >= 4 ? 3 : 2;
      else if (P <= 2) P = 2;
      else if (P > 3) P = 4;
      if (P > 2 && FLevel < 4) throw EQrnEngine(117, {Table, "Time precision"});
      D.Precision = static_cast<std::uint8_t>(P);
      return P <= 2 ? 2 : 4;
    }
    default:
      return FixedValueSize(In.ColumnType);
  }
}

// Validates one column description against the table level and the columns already added, derives
// its options and size, and appends it at the end of the record; every check runs before the add,
// so a refused column leaves the list unchanged.
std::int16_t TQrnBaseTable::AddColumn(const TQrnNewColumn& In) {
  return Guard([&]() -> std::int16_t {
    const std::string Table = U8(GetName());
    const int T = In.ColumnType;
    if (FColumnDefs.Count() >= QRN_MAX_COLUMNS) throw EQrnEngine(59);
    if (!QrnIsValidIdentifier(In.Name, FLevel <= 3)) throw EQrnEngine(173, {U8(In.Name)});
    // Type codes from qctInteger (16) on need level 3 or higher.
    if (!QrnIsKnownColumnType(T) || (T >= qctInteger && FLevel < 3)) throw EQrnEngine(117, {Table, "Data type"});
    // Only the low 16 option bits are kept, and the current-encoding bit is always cleared.
    std::uint32_t Options = In.Options & 0xFFFF & ~qcoCurrentEncoding;
    if ((Options & qcoNullable) != 0 && !QrnTypeMayBeNullable(T, FLevel)) throw EQrnEngine(117, {Table, "Nullable"});

    TQrnColumnDef D;
    D.Name = In.Name;
    D.ColumnType = static_cast<std::uint8_t>(T);
    D.Formula = In.Formula;
    const bool TextType = T == qctAnsiString || T == qctAnsiMemo || T == qctWideString || T == qctWideMemo;
    // A collation is accepted only for text types and only at level 6; the lookup's result is not
    // kept.
    if (TextType && !In.Text.empty()) {
      if (FLevel != 6) throw EQrnEngine(117, {Table, "Collation"});
      QrnFindCollation(U8(In.Text));
      D.CollationName = In.Text;
    }
    if (T == qctLink) {
      int Links = 0;
      // The count is taken before the new column is added, so a table holds at most nine link
      // columns and the tenth raises 73.
      for (const auto& C : FColumnDefs) Links += C.ColumnType == qctLink ? 1 : 0;
      if (Links >= 9) throw EQrnEngine(73);
    }
    if (FColumnDefs.Find(In.Name) >= 0) throw EQrnEngine(71, {U8(In.Name)});
    // A formula without the calculated bit is a default value, which needs level 4; memo and
    // relation columns take a formula only with the range bit.
    if (!In.Formula.empty() && (Options & qcoCalculated) == 0 && FLevel < 4)
      throw EQrnEngine(117, {Table, "Default value"});
    if (!In.Formula.empty() && (QrnIsMemoType(T) || T == qctRelation) && (Options & qcoRange) == 0)
      throw EQrnEngine(117, {Table, "Default value"});
    // Scale is clamped to 0..15: Number 20 gives 15, -1 gives 0.
    if (T == qctFloat) D.Scale = static_cast<std::uint8_t>(std::max(0, std::min(15, In.Number)));
    if (T == qctEnum) {
      // Levels up to 5 allow 1 to 15 value names of at most 20 characters, level 6 up to 255 names
      // of at most 40; a name must be non-empty and hold no line feed.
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
      // Only one record-id column per table; its start value must be at least 1, and its index
      // specification defaults to the column name.
      if (FColumnDefs.RecordIdColumn() >= 0) throw EQrnEngine(117, {Table, "Record id"});
      if (In.Number < 1) throw EQrnEngine(117, {Table, "Start value"});
      D.StartValue = static_cast<std::uint32_t>(In.Number);
      D.IndexSpec = In.Text.empty() ? In.Name : In.Text;
    }
    if (T == qctLink || T == qctRelation) {
      if (In.Text.empty()) throw EQrnEngine(65);
      D.LinkedTable = In.Text;
    }
    // The unique-id bit survives only on record-id and link columns.
    if (T != qctRecordId && T != qctLink) Options &= ~qcoUniqueId;
    // Runs after D is filled because ColumnSize also sets D.Precision for time columns.
    std::int64_t Size = ColumnSize(In, D);
    // A nullable column of a type with its own null byte gets qcoNullByte and one more byte, so a
    // nullable small int takes 3 bytes; every other column has the bit cleared whatever the caller
    // passed.
    if ((Options & qcoNullable) != 0 && QrnTypeHasSeparateNullByte(T)) {
      Options |= qcoNullByte;
      ++Size;
    } else {
      Options &= ~qcoNullByte;
    }
    D.Options = Options;
    D.SetTableLevel(FLevel);
    // Both the column alone and the new record total must stay within 32767 bytes; the 64-bit size
    // is narrowed to 16 bits only after this.
    if (Size > QRN_MAX_RECORD_SIZE || FColumnDefs.RecordSize() + Size > QRN_MAX_RECORD_SIZE) throw EQrnEngine(59);
    D.Size = static_cast<std::int16_t>(Size);
    FColumnDefs.Add(std::move(D));
    // ANSI memos need the memo file; blobs and wide memos both need the blob file, and
    // CreateSideFiles creates the files from these flags.
    FHasMemo = FHasMemo || T == qctAnsiMemo;
    FHasBlob = FHasBlob || T == qctBlob || T == qctWideMemo;
    // Count after the add makes this the 1-based number of the record-id column.
    if (T == qctRecordId) FRecordIdFieldNo = FColumnDefs.Count();
    return 0;
  });
}

// Levels up to 4 check the specification by encoding it as a sort vector; from level 5 a
// parenthesised expression is checked only for its closing parenthesis, and otherwise each of at
// most 256 comma-separated parts, optionally prefixed by '-', must be a column name or a column
// number from 1 to the count. With three columns, "-2, Name" passes and "4" raises 98.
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

// Levels up to 3 allow no constraints. Candidate keys, checks and foreign keys share one set of
// names compared case-insensitively, where a repeat raises 71; unnamed constraints get generated
// names written back into the caller's vectors.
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
    // Unique keys are numbered from 0 by their place in the list, so the third becomes
    // "sys_Unique2"; checks and foreign keys count from 1.
    if (K.Name.empty()) K.Name = K.IsPrimary ? u"sys_Primary" : u"sys_Unique" + Utf8ToUtf16(std::to_string(i));
    CheckColumns(K.Columns);
    AddName(K.Name);
    // At level 6 primary-key columns lose nullability: a column that had a null byte shrinks by
    // one byte and Replace shifts the positions of the columns after it. CheckColumns has already
    // ensured each Find succeeds.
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
    // An empty callback counts as a closed parent, so each foreign key then raises 88.
    if (!ParentIsOpen || !ParentIsOpen(F.ParentTableName)) throw EQrnEngine(88, {U8(F.ParentTableName)});
    AddName(F.Name);
  }
}

// Checks the collected columns and constraints, writes the header into a new data file, then
// creates the memo and blob files and the lock. The vectors are taken by value because
// CheckConstraints fills in generated names before they are copied into the header.
std::int16_t TQrnBaseTable::NewFile(std::vector<TQrnCheckDef> Checks, std::vector<TQrnForeignKeyDef> ForeignKeys,
                                    std::vector<TQrnCandidateKeyDef> CandidateKeys,
                                    const std::function<bool(const std::u16string&)>& ParentIsOpen) {
  return Guard([&]() -> std::int16_t {
    const std::string Table = U8(GetName());
    if (FColumnDefs.Empty()) throw EQrnEngine(117, {Table, "No columns"});
    if (FLevel == 1) throw EQrnEngine(187, {QrnUnsupportedTable("tables of level 1", FFileName)});
    int Relations = 0;
    for (const auto& C : FColumnDefs) Relations += C.ColumnType == qctRelation ? 1 : 0;
    if (Relations > 9) throw EQrnEngine(73);
    // Relation columns need a record-id column; after passing these checks they are still refused
    // with 187 below.
    if (Relations > 0 && FColumnDefs.RecordIdColumn() < 0) throw EQrnEngine(64, {Table});
    CheckRecordIdSpec();
    CheckConstraints(Checks, ForeignKeys, CandidateKeys, ParentIsOpen);
    if (FLevel == 6 && FColumnDefs[0].ColumnType == qctRecordId && FColumnDefs[0].Name == u"_XXX" &&
        FColumnDefs.RecordSize() <= 16384)
      throw EQrnEngine(187, {QrnUnsupportedTable("data files organised as a B+ tree", FFileName)});
    if (Relations > 0) throw EQrnEngine(187, {QrnUnsupportedTable("relation columns", FFileName)});

    TQrnTableHeader Header;
    Header.Level = static_cast<std::int16_t>(FLevel);
    // Levels up to 3 use a fixed capacity; later levels use FCapacity, at least 1.
    Header.Capacity = FLevel <= 3 ? QRN_OLD_LEVEL_CAPACITY : std::max<std::int32_t>(1, FCapacity);
    Header.CollationName = FCollationName;
    Header.Columns = FColumnDefs;
    Header.CandidateKeys = CandidateKeys;
    Header.Checks = Checks;
    Header.ForeignKeys = ForeignKeys;
    Header.IndexNames = FPendingIndexNames;
    const int RecordIdColumn = FColumnDefs.RecordIdColumn();
    // The first id handed out is the record-id column's start value, or 0 when there is none.
    Header.NextRecordId = RecordIdColumn >= 0 ? FColumnDefs[RecordIdColumn].StartValue : 0;

    FRights = QRN_RIGHTS_EXCLUSIVE | QRN_RIGHTS_WRITE_MASK;
    FDataFile = std::make_unique<TQrnHeapDataFile>(NewStorage(FFileName));
    FDataFile->OnError = [this](std::int16_t Code, const std::string& Message) { Record(Code, Message); };
    // If writing the header fails, the data file object is dropped so no half-made file stays
    // attached; the header is adopted only after success.
    try {
      FDataFile->NewFile(Header);
    } catch (...) {
      FDataFile.reset();
      throw;
    }
    TakeHeader(Header);
    // A failure in the side files closes and deletes everything created so far, the data file
    // included, before rethrowing.
    try {
      CreateSideFiles();
    } catch (...) {
      DeleteCreatedFiles();
      throw;
    }
    CreateLock();
    return 0;
  });
}

// After a failed creation: closes and deletes the files this table made.
void TQrnBaseTable::DeleteCreatedFiles() {
  // Files are closed first; memo and blob names are deleted only when the table has such columns.
  CloseFiles();
  TzrFileSystem& FileSystem = *FContext.DataFileSystem;
  if (FHasMemo) FileSystem.DeleteFile(GetMemoFileName());
  if (FHasBlob) FileSystem.DeleteFile(GetBlobFileName());
  FileSystem.DeleteFile(FFileName);
}

// The memo file comes first, then the blob file with the context's default block size; a negative
// result becomes 31 for the memo or 111 for the blob.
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

}  // namespace qrn
