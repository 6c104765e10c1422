// Writes the seed corpora of the fuzz targets from files the engine itself makes:
//   table_open  tables of every level 2-6 with a column of each type the level has and
//               three records (values, nulls, memo and blob values), an Irsz-like table and a
//               table without records, each as data, memo and blob file;
//   memo_blob   the memo and blob files of those tables, with the control byte of their level;
//   lock_file   the lock and record-move files of two live sessions holding locks;
//   literal     a text of each literal form for each column code, and LIKE value/pattern pairs;
//   index_file  index files of levels 2-6, B-trees and B+ trees, empty and several pages deep;
//   record_move the record-move file of a session that deleted records, for each cursor mode;
//   flush_journal
//               the flush journals of a table with a memo column and an index, taken just after
//               they were committed (records appended; a record replaced and one deleted), one
//               torn inside its header and one whose header was never written, an empty one, a
//               small hand-made one, and hand-made damaged ones (a name leading to the folder
//               above, a write before any file);
//   update_instructions, uue, update_conf, zip_entries
//               instruction files and their lines as the finder writes them, settings files,
//               and update archives made with libzip (sound ones and ones the checks refuse).
// Usage: make_seeds FUZZ_DIR (scripts/fuzz seeds). Existing seeds of the same name are
// replaced; inputs found by fuzzing stay.
#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/index/index_definition.h"
#include "engine/index/index_file.h"
#include "engine/index/index_key.h"
#include "engine/storage/base_table.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/flush_group.h"
#include "engine/storage/flush_journal.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/table_files.h"
#include "engine/types/data_type.h"
#include "engine/types/data_value.h"
#include "engine/types/date_time_codec.h"
#include "engine/types/text.h"
#include "fuzz/fuzz_support.h"
#include "tools/qrn/column_definition_parser.h"
#include "tools/qrn/column_values.h"
#include "tests/engine/index/index_test_table.h"
#include "tools/qrn/table_session.h"
#include "updater/instruction_file.h"
#include "updater/uue_codec.h"

using namespace qrn;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes. A file that cannot be opened gives an empty string rather than an
// error.
std::string ReadAll(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// Creates the corpus folder when needed and replaces a seed of the same name; other files in the
// folder stay. Write errors are not reported.
void WriteSeed(const fs::path& Dir, const std::string& Name, const std::string& Bytes) {
  fs::create_directories(Dir);
  std::ofstream Out(Dir / Name, std::ios::binary | std::ios::trunc);
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

// Puts the separator only between files: {"a", "b"} gives a, separator, b, and a single file is
// written unchanged. An empty last file still adds the separator, which SplitInput then turns into
// an empty last part.
std::string Joined(const std::vector<std::string>& Files) {
  std::string Out;
  for (std::size_t i = 0; i < Files.size(); ++i) {
    if (i) Out += qrn::fuzz::QRN_FUZZ_FILE_SEPARATOR;
    Out += Files[i];
  }
  return Out;
}

// One column: its definition, the lowest level that has it, and how a record sets it.
using TSetter = std::function<void(TQrnBlobEntry&, const TQrnDataType&, TQrnDataValue&, int Row)>;
// Set may be null for a table made without records, because MakeTable calls it only inside its row
// loop.
struct TColumn {
  const char* Definition;
  int MinLevel;
  TSetter Set;
};

// Int(V) stores V plus the row number. Text drops one character per row from the end, so
// Text(u"Árok") gives "Árok", "Áro" and "Ár" for rows 0 to 2. The long text and long binary
// setters fill the blob entry instead of the value.
std::vector<TColumn> AllColumns() {
  auto Int = [](std::int64_t V) {
    return [V](TQrnBlobEntry&, const TQrnDataType& T, TQrnDataValue& X, int Row) {
      T.SetInteger(X, V + Row);
    };
  };
  auto Text = [](std::u16string V) {
    return [V](TQrnBlobEntry&, const TQrnDataType& T, TQrnDataValue& X, int Row) {
      T.SetWideString(X, V.substr(0, V.size() - static_cast<std::size_t>(Row)));
    };
  };
  return {
      {"C CHAR", 2, [](TQrnBlobEntry&, const TQrnDataType& T, TQrnDataValue& X, int) {
         T.SetWideString(X, u"x");
       }},
      {"A VARCHAR(10)", 2, Text(u"\u00c1rok")},
      {"S SMALLINT", 2, Int(-300)},
      {"F DOUBLE", 2, [](TQrnBlobEntry&, const TQrnDataType& T, TQrnDataValue& X, int Row) {
         T.SetDouble(X, 2.25 * Row);
       }},
      {"BY BYTE", 2, Int(200)},
      {"BO BOOLEAN", 2, [](TQrnBlobEntry&, const TQrnDataType& T, TQrnDataValue& X, int Row) {
         // Row & 1 alternates 0, 1, 0 over the three rows.
         T.SetInteger(X, Row & 1);
       }},
      {"DA DATE", 2, [](TQrnBlobEntry&, const TQrnDataType& T, TQrnDataValue& X, int Row) {
         // Rows 0 to 2 give 27, 28 and 29 February 2024, the last a leap day.
         T.SetDate(X, QrnPackDate(2024, 2, 27 + Row));
       }},
      {"M LONGVARCHAR", 2, [](TQrnBlobEntry& Entry, const TQrnDataType&, TQrnDataValue&, int Row) {
         // Row 1 spans two memo blocks.
         Entry.AnsiData = Row == 1 ? std::string(300, 'm') : "sor\r\nk\xE9t";
       }},
      {"E ENUM(a,b,c)", 2, Int(1)},
      {"R RECORDID", 2, Int(42)},
      {"L LINK(Other)", 2, Int(3)},
      {"BL LONGVARBINARY", 2, [](TQrnBlobEntry& Entry, const TQrnDataType&, TQrnDataValue&, int Row) {
         // Row 1 spans two blocks of 512 bytes.
         Entry.AnsiData = Row == 1 ? std::string(600, '\x5A') : std::string("\0\1\2\xFF", 4);
       }},
      {"TI TIME", 2, [](TQrnBlobEntry&, const TQrnDataType& T, TQrnDataValue& X, int Row) {
         // 13:45:00 plus Row milliseconds, scaled by QRN_TICKS_PER_MS.
         T.SetTime(X, (13 * 3600000 + 45 * 60000 + Row) * QRN_TICKS_PER_MS);
       }},
      {"I INTEGER", 3, Int(-7)},
      {"TS TIMESTAMP", 3, [](TQrnBlobEntry&, const TQrnDataType& T, TQrnDataValue& X, int Row) {
         T.SetTimeStamp(X, {QrnPackDate(2024, 2, 29), 86399999 - Row});
       }},
      {"W VARWCHAR(5)", 3, Text(u"Gy\u0151r")},
      {"MW LONGVARWCHAR", 3, [](TQrnBlobEntry& Entry, const TQrnDataType&, TQrnDataValue&, int) {
         Entry.WideData = u"\u0150rs\u00e9g";
       }},
      {"BI BIGINT", 3, Int(5000000000)},
      {"G GUID", 3, [](TQrnBlobEntry&, const TQrnDataType& T, TQrnDataValue& X, int) {
         T.SetGuid(X, TQrnGuid{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}});
       }},
      {"BN BINARY(4)", 3, [](TQrnBlobEntry&, const TQrnDataType& T, TQrnDataValue& X, int Row) {
         // Row 0 gives four bytes, rows 1 and 2 give three and two, so the fixed four-byte column
         // also gets shorter values.
         T.SetBytes(X, std::vector<std::uint8_t>(static_cast<std::size_t>(4 - Row), 7));
       }},
  };
}

// Creates Name at Level with the columns and Rows records (row 2 leaves nullable columns null).
void MakeTable(const fs::path& Dir, const std::string& Name, int Level, const std::vector<TColumn>& Columns, int Rows) {
  // The session creates the table files under Dir with Name as their base.
  tool::TTableSession Session((Dir / Name).string());
  TQrnCreateTableArgs Args;
  Args.Level = Level;
  for (const auto& C : Columns)
    if (Level >= C.MinLevel) Args.Columns.push_back(tool::ParseColumnDefinition(C.Definition, Level));
  Session.CreateTable(Args);
  TQrnBaseTable& T = Session.OpenTable(true);
  for (int Row = 0; Row < Rows; ++Row) {
    std::vector<std::uint8_t> Buffer(static_cast<std::size_t>(T.GetRecordSize()), 0);
    if (T.InitRecord(Buffer.data()) != 0) throw std::runtime_error("cannot make a record");
    TQrnBlobList Blobs;
    // Field counts only the columns kept at this level, so ColumnDefs()[Field] lines up with C as
    // long as the table keeps the order of Args.Columns.
    int Field = 0;
    for (const auto& C : Columns) {
      if (Level < C.MinLevel) continue;
      const TQrnColumnDef& Def = T.ColumnDefs()[Field++];
      // Row 2 leaves each nullable column as InitRecord set it; this gives the record of nulls.
      if (Row == 2 && Def.GetNullable()) continue;
      const TQrnDataType* Type = tool::ColumnDataType(Def, Level);
      TQrnDataValue V;
      TQrnBlobEntry Entry;
      // Field has already been advanced, so FieldNo counts from 1: the first column is 1.
      Entry.FieldNo = Field;
      // Columns that are not memo types get a value that writes straight into the buffer at their
      // position. Memo columns get their content only through Entry.
      if (!QrnIsMemoType(Def.ColumnType)) Type->SetReference(V, Buffer.data() + Def.Position);
      C.Set(Entry, *Type, V, Row);
      // Entries without data are dropped, so a column whose setter wrote into the value adds no
      // blob.
      if (!Entry.AnsiData.empty() || !Entry.WideData.empty()) Blobs.push_back(std::move(Entry));
    }
    // A result of zero or below is taken as failure.
    if (T.AppendRecord(Buffer.data(), Blobs) <= 0) throw std::runtime_error("append failed");
  }
  // Flushing puts the records on disk before the caller reads the files back.
  if (T.Flush() != 0) throw std::runtime_error("flush failed");
}

void TableSeeds(const fs::path& Fuzz, const fs::path& Work) {
  const auto Columns = AllColumns();
  // Returns the data file, then the memo file, then the blob file. When only a blob file exists,
  // the memo slot is an empty string so the blob still takes the third place.
  auto Files = [&](const std::string& Name, int Level) {
    const std::string Data = (Work / Name).string() + QrnDataFileExtension(Level);
    std::vector<std::string> Parts = {ReadAll(Data)};
    const std::string Memo = QrnMemoFileName(Data, Level), Blob = QrnBlobFileName(Data, Level);
    if (fs::exists(Memo) || fs::exists(Blob)) Parts.push_back(fs::exists(Memo) ? ReadAll(Memo) : "");
    if (fs::exists(Blob)) Parts.push_back(ReadAll(Blob));
    return Parts;
  };
  for (int Level = 2; Level <= 6; ++Level) {
    const std::string Name = "All" + std::to_string(Level);
    // Three rows: plain values in row 0, memo and blob values spanning two blocks in row 1, nulls
    // in row 2 where allowed.
    MakeTable(Work, Name, Level, Columns, 3);
    const auto Parts = Files(Name, Level);
    WriteSeed(Fuzz / "table_open/corpus", "level" + std::to_string(Level) + "_all_types", Joined(Parts));
    // Control byte: bit 0 blob, (byte >> 1) % 5 + 2 the level.
    const char Control = static_cast<char>((Level - 2) << 1);
    // These seeds keep only the memo or blob file behind the control byte. If only a blob file
    // exists, Parts[1] is empty and the memo seed is the control byte alone.
    if (Parts.size() > 1) WriteSeed(Fuzz / "memo_blob/corpus", "level" + std::to_string(Level) + "_memo", Control + Parts[1]);
    if (Parts.size() > 2)
      WriteSeed(Fuzz / "memo_blob/corpus", "level" + std::to_string(Level) + "_blob", static_cast<char>(Control | 1) + Parts[2]);

    const std::string Empty = "Empty" + std::to_string(Level);
    // With no rows, the null setters are never called.
    MakeTable(Work, Empty, Level, {{"N SMALLINT", 2, nullptr}, {"T VARCHAR(20)", 2, nullptr}}, 0);
    WriteSeed(Fuzz / "table_open/corpus", "level" + std::to_string(Level) + "_empty", Joined(Files(Empty, Level)));
  }
  // Unlike the Text of AllColumns, this one appends the row digit, so u"101" becomes 1010, 1011
  // and 1012.
  auto Text = [](std::u16string V) {
    return [V](TQrnBlobEntry&, const TQrnDataType& T, TQrnDataValue& X, int Row) {
      T.SetWideString(X, V + static_cast<char16_t>(u'0' + Row));
    };
  };
  MakeTable(Work, "Irsz", 6,
            {{"IRSZ VARCHAR(4)", 2, Text(u"101")},
             {"TELEP VARWCHAR(38) COLLATE Hungarian", 2, Text(u"Gy\u0151r")},
             {"TELK VARCHAR(2)", 2, Text(u"9")}},
            3);
  // The Irsz table holds three rows of postal-code-like columns, with the place name under the
  // Hungarian collation.
  WriteSeed(Fuzz / "table_open/corpus", "level6_irsz", Joined(Files("Irsz", 6)));
}

// Sessions 11 and 12 log into the same base name. The lock file is copied three times: after both
// logins, with both reading and B holding record 5, and with A writing after two record moves.
void LockSeeds(const fs::path& Fuzz, const fs::path& Work) {
  TzrOSFileSystem FileSystem(Work.string() + "/");
  const std::string Base = (Work / "L").string();
  TQrnLockFile A(&FileSystem, 11, "alpha"), B(&FileSystem, 12, "beta");
  // B logs in while A is still logged in, so the first copy holds both sessions.
  A.LogIn(Base, 6, false);
  B.LogIn(Base, 6, false);
  const std::string LockName = Base + ".qrnl", MoveName = Base + ".qrnv";
  WriteSeed(Fuzz / "lock_file/corpus", "two_sessions", ReadAll(LockName));
  A.LockTable(tltNone, tltRead, true);
  B.LockTable(tltNone, tltRead, true);
  B.LockRecord(5);
  WriteSeed(Fuzz / "lock_file/corpus", "two_readers_one_record_lock", ReadAll(LockName));
  // B gives up its table read lock before A asks to go from read to write. The results of these
  // lock calls are not checked.
  B.UnlockTable(tltRead, tltNone);
  A.LockTable(tltRead, tltWrite, true);
  A.AddRecordMove(7, 2);
  A.AddRecordMove(9, 3);
  WriteSeed(Fuzz / "lock_file/corpus", "writer_with_record_moves",
            Joined({ReadAll(LockName), fs::exists(MoveName) ? ReadAll(MoveName) : ""}));
  A.UnlockTable(tltWrite, tltNone);
  // Both sessions log out before the next seed set runs in the same Work folder.
  B.LogOut();
  A.LogOut();
}

void LiteralSeeds(const fs::path& Fuzz) {
  // Index of each code in the target's code table (literal_fuzzer.cpp).
  enum { Char, Ansi, AnsiMemo, Wide, WideMemo, SmallInt, Byte, AutoInc, Link, Integer, BigInt, Float, Boolean, Date,
         Time, TimeStamp, Enum, Blob, FixedBinary, Guid, Relation };
  struct TSeed {
    int Code;
    std::uint8_t Options;
    std::u16string Text;
  };
  // Bits 2 to 7 of Options carry a maximum length: 10 << 2 is length 10, and for Time 4 << 2 gives
  // 4 % 6 = 4. Options 1 asks for local formats, and for LIKE rows 3 means wide strings with the
  // Hungarian collation.
  const TSeed Seeds[] = {
      {Char, 0, u"x"},          {Ansi, 10 << 2, u"Gy\u0151r"},  {AnsiMemo, 0, u"sor\r\nk\u00e9t"},
      {Wide, 5 << 2, u"\u0150rs\u00e9g"}, {WideMemo, 0, u"Gy\u0151r"}, {SmallInt, 0, u"-32768"},
      {SmallInt, 0, u"40000"},  {Byte, 0, u"+255"},          {AutoInc, 0, u"2147483647"},
      {Link, 0, u"-1"},         {Integer, 0, u"12a"},         {BigInt, 0, u"-9223372036854775808"},
      {Float, 0, u"3.14e-5"},   {Float, 1, u"1,5"},          {Boolean, 0, u"ja"},
      {Boolean, 0, u"FALSE"},   {Boolean, 0, u"yes"},        {Date, 1, u"2024.02.29."},
      {Date, 0, u"29.2.2024"},  {Date, 0, u"1/31/29"},       {Date, 0, u"2021-02-29"},
      {Time, 0, u"12:30"},      {Time, 4 << 2, u"23:59:59.9999"}, {Time, 1, u"11:00 PM"},
      {Time, 0, u"24:00:00"},   {TimeStamp, 0, u"2024-01-31_12:00"}, {TimeStamp, 1, u"2024.01.31. 12:00:05"},
      {TimeStamp, 0, u"_7:15"}, {Enum, 0, u"k\u00f6rte"},     {Enum, 0, u"2"},
      {Blob, 0, u"AB"},         {FixedBinary, 3 << 2, u"xyz"}, {Guid, 0, u"{01234567-89AB-CDEF-0123-456789ABCDEF}"},
      {Relation, 0, u"x"},
      // LIKE (type byte 0x80): value '\n' pattern; option bit 0 wide, bit 1 Hungarian, bit 2 escape.
      {0x80, 0, u"Budapest\nBuda%"},   {0x80, 1, u"Gy\u0151r\ngy_r"},     {0x80, 3, u"\u00d6rs\n\u00f6%"},
      {0x80, 4, u"a%c\na\\%c"},        {0x80, 1, u"aXbXc\n%X%X%"},        {0x80, 0, u"abcabd\n%a%b_"},
  };
  int N = 0;
  for (const TSeed& S : Seeds) {
    // 0x80 is narrowed to char but written as the same byte, which the target reads as 0x80 and
    // sends to LIKE.
    std::string Bytes = {static_cast<char>(S.Code), static_cast<char>(S.Options)};
    // Each UTF-16 unit is written low byte first, the order the target reads back.
    for (char16_t C : S.Text) {
      Bytes.push_back(static_cast<char>(C & 0xFF));
      Bytes.push_back(static_cast<char>(C >> 8));
    }
    char Name[32];
    // Names run seed_00, seed_01 and so on in the order of Seeds.
    std::snprintf(Name, sizeof Name, "seed_%02d", N++);
    WriteSeed(Fuzz / "literal/corpus", Name, Bytes);
  }
}

// Control byte of the index_file target for a table level (bits 0-2) and writing (bit 3).
char IndexControl(int Level, bool Write) { return static_cast<char>((Level - 2) | (Write ? 8 : 0)); }

// One page manager with client 1 serves every index. Each file lives in its own block, so it is
// closed and destroyed before its bytes are read.
void IndexSeeds(const fs::path& Fuzz, const fs::path& Work) {
  const TQrnColumnDefs Columns = index_test::PostalColumns();
  const std::vector<std::u16string> Names = {u"Budaörs", u"Budapest", u"Cegléd",  u"Cún",    u"Csepel",
                                             u"Debrecen", u"Ócsa",    u"Ózd",     u"Ozora",  u"Őrbottyán",
                                             u"Örkény",   u"Zalaegerszeg"};
  struct TSeed {
    const char* Name;
    int Level;
    const char16_t* Spec;
    std::int32_t PageSize;
    int Keys;
    bool Write;
  };
  const TSeed Seeds[] = {
      {"level6_bplus_deep", 6, u"TELEP", 512, 60, false},   {"level6_bplus_write", 6, u"TELEP", 1024, 12, true},
      {"level6_bplus_two_levels", 6, u"IRSZ,-TELEP", 512, 40, true}, {"level6_bplus_empty", 6, u"TELEP", 512, 0, true},
      {"level6_btree", 6, u"LAKOS", 512, 40, false},        {"level5_btree", 5, u"IRSZ,-TELEP", 1024, 30, true},
      {"level4_btree_deep", 4, u"TELEP", 512, 60, false},   {"level4_btree_empty", 4, u"IRSZ", 512, 0, true},
      {"level3_btree", 3, u"IRSZ,TELK", 512, 30, true},     {"level2_btree", 2, u"LAKOS", 512, 20, false},
  };
  TQrnPageManager Pages;
  Pages.RegisterClient(1, 4096);
  auto FileSystem = std::make_shared<TzrOSFileSystem>(Work.string() + "/");
  for (const TSeed& S : Seeds) {
    // Level 6 files end in .qrni and lower levels in .ind, the same choice the target makes for
    // its scratch file.
    const std::string FileName = std::string(S.Name) + (S.Level == 6 ? ".qrni" : ".ind");
    {
      TQrnClientStorage Storage(Pages, FileSystem, FileName, 1);
      TQrnIndexFile File(Storage, S.Level);
      File.SetName(u"TELEP");
      // Both the definition and the new storage must succeed before keys are added. Page sizes of
      // 512 and 1024 bytes keep the pages small, so 40 to 60 keys fill several pages.
      if (File.SetIndexDefinition(QrnCalcIndexDefinition(Columns, S.Level, S.Spec, false, u"TELEP")) != 0 ||
          File.NewStorage(S.Level, S.PageSize) != 0)
        throw std::runtime_error(std::string("cannot create index ") + S.Name);
      for (int K = 0; K < S.Keys; ++K) {
        // No Keys value here is a multiple of 7, so (K * 7) % Keys + 1 visits each record number
        // 1..Keys once, in scrambled order. With 12 keys, K = 0, 1 and 2 give 1, 8 and 3. With 0
        // keys the index stays empty.
        const std::int32_t RecNo = (K * 7) % S.Keys + 1;
        index_test::TRecordWriter Record(Columns, S.Level);
        // The fields come from RecNo: 1000 + RecNo % 9, a name chosen by RecNo modulo the twelve
        // names, RecNo % 3 and RecNo * 10. Many keys therefore share column values and differ only
        // in later columns or the record number.
        Record.Ansi(1, std::to_string(1000 + RecNo % 9)).Wide(2, Names[static_cast<std::size_t>(RecNo) % Names.size()]);
        Record.Ansi(3, std::to_string(RecNo % 3)).Int32(4, RecNo * 10);
        std::vector<std::uint8_t> Key(File.IndSize(), 0);
        CalcIndexInfo(Record.Data(), File.IndexDef(), Key.data(), RecNo);
        if (File.Add_Index(Key.data(), Key.size()) != 0) throw std::runtime_error(std::string("cannot fill ") + S.Name);
      }
      // A failed Close stops the whole run.
      if (File.Close() != 0) throw std::runtime_error(std::string("cannot close ") + S.Name);
    }
    // The control byte comes first, then the whole index file.
    WriteSeed(Fuzz / "index_file/corpus", S.Name, IndexControl(S.Level, S.Write) + ReadAll(Work / FileName));
  }
}

void RecordMoveSeeds(const fs::path& Fuzz, const fs::path& Work) {
  TzrOSFileSystem FileSystem(Work.string() + "/");
  const std::string Base = (Work / "Moves").string();
  // One writer session, number 21, holds the write lock while the moves are recorded.
  TQrnLockFile Writer(&FileSystem, 21, "writer");
  Writer.LogIn(Base, 6, false);
  Writer.LockTable(tltNone, tltWrite, true);
  // Deleting records 3, 7 and 12 of twelve: the last record moves into each freed place, the
  // third delete removes the last record itself (no move).
  Writer.AddRecordMove(12, 3);
  Writer.AddRecordMove(11, 7);
  const std::string Moves = ReadAll(Base + ".qrnv");
  // Going on until two records are left: record 1 deleted over and over.
  for (std::int32_t Last = 10; Last > 2; --Last) Writer.AddRecordMove(Last, 1);
  // Many holds the two earlier moves plus eight more, Last 10 down to 3, each onto record 1.
  const std::string Many = ReadAll(Base + ".qrnv");
  Writer.UnlockTable(tltWrite, tltNone);
  Writer.LogOut();
  // Control byte: bit 0 index order, bit 1 a static list, bits 2-7 the current record - 1.
  const struct {
    const char* Name;
    int Control;
  } Seeds[] = {{"physical_on_moved", 11 << 2}, {"index_on_moved", 1 | 10 << 2}, {"index_list_on_freed", 3 | 2 << 2},
               {"physical_list_first", 2}};
  // Traced: 11 << 2 is physical order at record 12, the one moved to 3. 1 | 10 << 2 is index order
  // at record 11, moved to 7. 3 | 2 << 2 is an index-ordered list at record 3, and 2 is a physical
  // list at record 1.
  for (const auto& S : Seeds) WriteSeed(Fuzz / "record_move/corpus", S.Name, static_cast<char>(S.Control) + Moves);
  // Control 3 is an index-ordered list on record 1, the place every move in Many targets.
  WriteSeed(Fuzz / "record_move/corpus", "index_list_first_deleted_again_and_again", static_cast<char>(3) + Many);
}

void FlushJournalSeeds(const fs::path& Fuzz, const fs::path& Work) {
  // Named like the files of the target's scratch folder: t.qrnt, t.qrnm, t!ID.qrni.
  const fs::path Dir = Work / "journal";
  fs::create_directories(Dir);
  tool::TTableSession Session((Dir / "t").string());
  TQrnCreateTableArgs Args;
  Args.Level = 6;
  for (const char* Definition : {"ID INTEGER", "NAME VARWCHAR(30) COLLATE Hungarian", "NOTE LONGVARCHAR"})
    Args.Columns.push_back(tool::ParseColumnDefinition(Definition, 6));
  // One index on ID, so each flush also writes an index file besides the data and memo files.
  Args.Indexes = {{u"ID", u"ID", true}};
  Session.CreateTable(Args);
  TQrnBaseTable& T = Session.OpenTable(true);
  // The journal name is derived from the data file t.qrnt.
  const std::string Journal = QrnFlushJournalFileName((Dir / "t.qrnt").string());
  // Control byte: seal the hashes (no change to these journals; mutations of the body then reach
  // the records instead of making the journal torn).
  const char Seal = 1;

  // The journal as it stands once the first file of a flush was written: committed, whole.
  std::string Captured;
  // Only the first copy in a flush is kept: once Captured is filled, later files of the same flush
  // leave it alone.
  TQrnFlushGroup::SetAfterFileWritten([&](const std::string&) {
    if (Captured.empty()) Captured = ReadAll(Journal);
  });
  // Only ID and NAME are set here; NOTE comes in through the blob list.
  auto Record = [&](std::int32_t Id, const std::u16string& Name) {
    std::vector<std::uint8_t> Buffer(static_cast<std::size_t>(T.GetRecordSize()), 0);
    if (T.InitRecord(Buffer.data()) != 0) throw std::runtime_error("cannot make a record");
    for (int Field = 0; Field < 2; ++Field) {
      const TQrnColumnDef& Def = T.ColumnDefs()[static_cast<std::size_t>(Field)];
      TQrnDataValue V;
      tool::ColumnDataType(Def, 6)->SetReference(V, Buffer.data() + Def.Position);
      if (Field == 0) tool::ColumnDataType(Def, 6)->SetInteger(V, Id);
      else tool::ColumnDataType(Def, 6)->SetWideString(V, Name);
    }
    return Buffer;
  };
  // A blob entry for field 3 holding Length copies of 'n'.
  auto Note = [](std::size_t Length) { return TQrnBlobList{{3, std::string(Length, 'n'), {}}}; };
  // Captured is cleared before each flush, so an empty Captured afterwards means the hook never
  // ran and the seed would be missing.
  auto Flushed = [&](const char* Seed) {
    Captured.clear();
    if (T.Flush() != 0 || Captured.empty()) throw std::runtime_error(std::string("no journal for ") + Seed);
    WriteSeed(Fuzz / "flush_journal/corpus", Seed, Seal + Captured);
    return Captured;
  };

  // The appends, the replace and the delete all run under one write lock, and each batch is
  // flushed on its own.
  if (T.BeginWrite() != 0) throw std::runtime_error("no write lock");
  const std::u16string Names[] = {u"Gy\u0151r", u"\u00d3zd", u"Eger"};
  for (std::int32_t Id = 1; Id <= 3; ++Id) {
    // The second note spans two memo blocks.
    std::vector<std::uint8_t> R = Record(Id, Names[Id - 1]);
    // Notes are 700 characters for Id 2 and 20 for the others.
    if (T.AppendRecord(R.data(), Note(Id == 2 ? 700 : 20)) <= 0) throw std::runtime_error("append failed");
  }
  const std::string Appended = Flushed("append_three_with_memo");
  {
    // Old receives the stored record before ReplaceRecord and DeleteRecord, which take the old
    // contents together with the record number. The note of record 2 shrinks to 5 characters.
    std::vector<std::uint8_t> Old(static_cast<std::size_t>(T.GetRecordSize())), New = Record(2, u"P\u00e9cs");
    if (T.ReadRecord(2, Old.data()) != 0 || T.ReplaceRecord(New.data(), Old.data(), 2, Note(5)) != 0 ||
        T.ReadRecord(1, Old.data()) != 0 || T.DeleteRecord(Old.data(), 1) != 0)
      throw std::runtime_error("replace or delete failed");
  }
  Flushed("replace_and_delete");
  T.EndWrite();
  // The hook is cleared before returning, because it refers to Captured and Journal, which are
  // locals of this function.
  TQrnFlushGroup::SetAfterFileWritten(nullptr);

  // Keeps only the first 20 bytes of the append journal.
  WriteSeed(Fuzz / "flush_journal/corpus", "torn_header_cut", Seal + Appended.substr(0, 20));
  WriteSeed(Fuzz / "flush_journal/corpus", "torn_header_never_written",
            Seal + std::string(QRN_JOURNAL_HEADER_SIZE, '\0') + Appended.substr(QRN_JOURNAL_HEADER_SIZE));
  // Nothing but the control byte.
  WriteSeed(Fuzz / "flush_journal/corpus", "empty", std::string(1, Seal));

  // Damaged ones, committed through the engine's writer (which trusts its caller).
  TzrOSFileSystem FileSystem(Dir.string() + "/");
  // Each writer lives in its own block, so its file is closed before it is read. Commit(false)
  // runs after the records the lambda adds.
  auto Made = [&](const char* Seed, const std::function<void(TQrnFlushJournalWriter&)>& Records) {
    const std::string Name = (Dir / (std::string(Seed) + ".qrnj")).string();
    {
      TQrnFlushJournalWriter Writer(FileSystem, Name);
      Writer.Begin();
      Records(Writer);
      Writer.Commit(false);
    }
    WriteSeed(Fuzz / "flush_journal/corpus", Seed, Seal + ReadAll(Name));
  };
  // Four payload bytes; AddWrite(100, Bytes, 2) writes only the first two.
  const std::uint8_t Bytes[] = {'e', 'v', 'i', 'l'};
  // A small sound one for every file of the target's folder: mutations land on records, not
  // on page bytes.
  Made("small_three_files", [&](TQrnFlushJournalWriter& W) {
    W.AddFile("t.qrnt", true, 90);
    W.AddWrite(0, Bytes, sizeof Bytes);
    W.AddWrite(100, Bytes, 2);
    W.AddFile("t.qrnm", false, 40);
    W.AddWrite(36, Bytes, sizeof Bytes);
    W.AddFile("t!ID.qrni", true, 0);
  });
  Made("damaged_parent_folder", [&](TQrnFlushJournalWriter& W) {
    W.AddFile("t.qrnm", false, 40);
    W.AddWrite(0, Bytes, sizeof Bytes);
    // The name climbs one folder above the journal's own folder.
    W.AddFile("../t.qrnt", true, 4);
    W.AddWrite(0, Bytes, sizeof Bytes);
  });
  Made("damaged_write_before_file", [&](TQrnFlushJournalWriter& W) {
    // The write comes before any AddFile.
    W.AddWrite(8, Bytes, sizeof Bytes);
    W.AddFile("t.qrnt", false, 96);
  });
  // A wildcard the file system's existence check would match against t!ID.qrni: refused whole
  // before the files named first are written.
  Made("wildcard_name_matching_a_table_file", [&](TQrnFlushJournalWriter& W) {
    W.AddFile("t.qrnt", true, 90);
    W.AddWrite(0, Bytes, sizeof Bytes);
    W.AddFile("t.qrnm", false, 40);
    W.AddWrite(36, Bytes, sizeof Bytes);
    W.AddFile("*!ID.qrni", true, 0);
  });
}

void UpdaterSeeds(const fs::path& Fuzz, const fs::path& Work) {
  // The proxy fields are set on a copy of the finder's instructions, so the two seeds differ only
  // in those fields.
  upd::TUpdateInstructions Proxy = upd::FinderUpdateInstructions("2.0.0", "Standard");
  Proxy.ProxyUsing = "1";
  Proxy.ProxyHost = "proxy.example";
  Proxy.ProxyUser = "Gy\xc5\x91r";
  Proxy.ProxyPassword = "titok";
  Proxy.ProxyPort = "8080";
  Proxy.ProxyType = "HTTP";
  const std::string Finder = upd::EncodeInstructionFile(upd::FinderUpdateInstructions("2.0.0", "Standard"));
  const std::string WithProxy = upd::EncodeInstructionFile(Proxy);
  WriteSeed(Fuzz / "update_instructions/corpus", "finder", Finder);
  WriteSeed(Fuzz / "update_instructions/corpus", "proxy", WithProxy);
  std::string LfOnly;
  // Dropping every carriage return gives the same instructions with bare line feeds.
  for (char C : WithProxy)
    if (C != '\r') LfOnly += C;
  WriteSeed(Fuzz / "update_instructions/corpus", "proxy_lf_only", LfOnly);
  // The nested finds locate the fourth CRLF, so the seed keeps four lines and ends without the
  // last line break.
  WriteSeed(Fuzz / "update_instructions/corpus", "cut_after_four_lines",
            Finder.substr(0, Finder.find("\r\n", Finder.find("\r\n", Finder.find("\r\n", Finder.find("\r\n") + 2) + 2) + 2)));

  int N = 0;
  // Seeds are named line_00 onward in call order, and only the first encoded line of each text is
  // kept.
  auto Uue = [&](const std::string& Line) {
    char Name[32];
    std::snprintf(Name, sizeof Name, "line_%02d", N++);
    WriteSeed(Fuzz / "uue/corpus", Name, Line);
  };
  for (const std::string& Line : upd::InstructionLines(Proxy)) Uue(upd::UueEncode(upd::Latin1FromUtf8(Line)).front());
  // Inputs of 0, 1 and 2 bytes do not fill a three-byte group, and 63 bytes of 0xFF give a long
  // line of high bytes.
  Uue(upd::UueEncode("").front());
  Uue(upd::UueEncode("a").front());
  Uue(upd::UueEncode("ab").front());
  Uue(upd::UueEncode(std::string(63, '\xff')).front());
  // Trailing '`' characters are cut from this line. A line of only '`' would become empty, since
  // find_last_not_of then gives npos and npos + 1 is 0.
  std::string Trimmed = upd::UueEncode(std::string("\0\0\0x\0\0", 6)).front();
  Uue(Trimmed.substr(0, Trimmed.find_last_not_of('`') + 1));

  // Settings texts: a full one with LF lines; one with CRLF, a comment and a blank line; one whose
  // password holds '=' and whose port is 65536, one past the 16-bit range; and one with an extra
  // key.
  const char* Settings[] = {
      "host = ftp.example.hu\nport = 2121\nuser = kodvar\npassword = s3cret\nremote_dir = anon_ftp/updatesb\n"
      "public_key = MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\nconnect_timeout = 20\n"
      "stall_timeout = 30\ntls = required\nca_file = ca.pem\n",
      "# Update server\r\nhost=10.0.0.1\r\nuser=anonymous\r\npassword=guest@\r\n\r\ntls = optional\r\n",
      "host = h\nuser = u\npassword = p = q\nport = 65536\n",
      "host = h\nuser = u\npassword = p\nmirror = x\n",
  };
  N = 0;
  for (const char* Text : Settings) WriteSeed(Fuzz / "update_conf/corpus", "settings_" + std::to_string(N++), Text);

  struct TEntry {
    std::string Name;
    std::string Data;
    mode_t Mode;
  };
  // Builds a zip in Work with libzip and stores its bytes as a seed. Names ending in '/' become
  // folder entries.
  auto Archive = [&](const std::string& Name, const std::vector<TEntry>& Entries) {
    const std::string Path = (Work / (Name + ".zip")).string();
    int Error = 0;
    zip_t* Zip = zip_open(Path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &Error);
    if (!Zip) throw std::runtime_error("cannot create " + Path);
    for (const TEntry& E : Entries) {
      zip_int64_t At = -1;
      if (!E.Name.empty() && (E.Name.back() == '/')) {
        At = zip_dir_add(Zip, E.Name.c_str(), ZIP_FL_ENC_UTF_8);
      } else {
        // With freep 0, libzip does not take ownership of E.Data, which stays alive in Entries
        // until zip_close reads it.
        zip_source_t* Source = zip_source_buffer(Zip, E.Data.data(), E.Data.size(), 0);
        At = zip_file_add(Zip, E.Name.c_str(), Source, ZIP_FL_ENC_UTF_8);
      }
      if (At < 0) throw std::runtime_error("cannot add " + E.Name + " to " + Path);
      // A nonzero Mode goes into the upper 16 bits of the external attributes under the UNIX
      // system code, where zip keeps Unix type and permission bits. A zero Mode keeps libzip's
      // default.
      if (E.Mode != 0)
        zip_file_set_external_attributes(Zip, static_cast<zip_uint64_t>(At), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(E.Mode) << 16);
    }
    // Only zip_close writes the archive, so the file is read after it.
    if (zip_close(Zip) != 0) throw std::runtime_error("cannot write " + Path);
    WriteSeed(Fuzz / "zip_entries/corpus", Name, ReadAll(Path));
  };
  const std::string Program(3000, 'K');
  // A sound update: a 3000-byte program, a folder, a data file and a text file, with Unix modes on
  // all but the data file.
  Archive("update", {{"Kodvar", Program, S_IFREG | 0755}, {"data/", "", S_IFDIR | 0755},
                     {"data/irsz.qrnt", std::string(500, '\1'), 0}, {"a.txt", "new", S_IFREG | 0644}});
  // The archives that follow carry names and layouts for the update checks: backslash and './'
  // names, a parent component, absolute and drive-letter names, a symbolic link, and a file and a
  // folder sharing a name.
  Archive("nested_folders", {{"sub/x/y.txt", "y", 0}, {"sub/z\\w.txt", "w", 0}, {"./dot.txt", "d", 0}});
  Archive("parent_component", {{"ok.txt", "ok", 0}, {"data/../../evil.txt", "evil", 0}});
  Archive("absolute_name", {{"/tmp/evil.txt", "evil", 0}});
  Archive("drive_name", {{"C:/evil.txt", "evil", 0}});
  Archive("symbolic_link", {{"link", "/etc/passwd", S_IFLNK | 0777}});
  Archive("file_where_target_has_folder", {{"new.txt", "n", 0}, {"sub", "file", 0}});
  Archive("folder_where_target_has_file", {{"new.txt", "n", 0}, {"a.txt/inner.txt", "i", 0}});
  Archive("file_and_folder", {{"x", "file", 0}, {"x/y", "y", 0}});
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the fuzz folder whose corpus subfolders receive the seeds; anything else
  // exits with code 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FUZZ_DIR\n");
    return 2;
  }
  const fs::path Fuzz = argv[1];
  // mkdtemp fills in the XXXXXX in place, giving a fresh working folder for the files the engine
  // makes.
  char Template[] = "/tmp/qrn_seeds_XXXXXX";
  if (::mkdtemp(Template) == nullptr) return 1;
  const fs::path Work = Template;
  int Result = 0;
  try {
    // The ANSI code page is set before any table is made, so every seed is written under code page
    // 1250.
    SetSystemAnsiCodePage(1250);
    // A failing set skips the sets after it; seeds already written stay.
    TableSeeds(Fuzz, Work);
    LockSeeds(Fuzz, Work);
    LiteralSeeds(Fuzz);
    IndexSeeds(Fuzz, Work);
    RecordMoveSeeds(Fuzz, Work);
    FlushJournalSeeds(Fuzz, Work);
    UpdaterSeeds(Fuzz, Work);
  } catch (const std::exception& Error) {
    std::fprintf(stderr, "make_seeds: %s\n", Error.what());
    Result = 1;
  }
  // The working folder is removed after success and after a std::exception alike; only the corpus
  // files remain.
  fs::remove_all(Work);
  return Result;
}
