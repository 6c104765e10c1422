// Fuzz target: record moves another session wrote, followed by a cursor.
//
// Input: a control byte, then bytes that another session appends to the record-move file of an
// open table (8-byte entries: the record's new number, then its old one; see
// record_move_file.h). Control bits: 0 the cursor walks the TELEP index (else physical order),
// 1 it shows a static list (the odd records), bits 2-7 the record it stands on. After the
// append the other session takes and gives up its write lock, so the cursor's next step catches
// up: it reads the moves and follows them. Then the cursor steps, walks both ways (bounded) and
// asks for its place. Engine errors are the expected outcome; anything else is a finding.
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/storage/base_table.h"
#include "engine/storage/catalog.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/table_files.h"
#include "fuzz/fuzz_support.h"
#include "tests/engine/index/index_test_table.h"

using namespace qrn;

namespace {

constexpr std::int32_t kRows = 12;
// Steps of one walk; the table has kRows records.
constexpr int kMaxSteps = 100;

const std::u16string kPlaces[kRows] = {u"Eger",     u"Kecskemét", u"Cegléd", u"Ózd",   u"Budapest", u"Zalaegerszeg",
                                       u"Debrecen", u"Érd",       u"Szeged", u"Győr", u"Debrecen", u"Pécs"};

TQrnCatalogContext Context(const std::string& Dir, TQrnPageManager& Pages, std::uint32_t Station) {
  TQrnCatalogContext C;
  C.Location = Dir;
  C.DataFileSystem = std::make_shared<TzrOSFileSystem>(Dir);
  C.LockFileSystem = C.DataFileSystem;
  C.PageManager = &Pages;
  C.Station = Station;
  C.IDName = "fuzz" + std::to_string(Station);
  return C;
}

TQrnBaseTable* Open(TQrnCatalog& Catalog) {
  const std::int16_t Slot = Catalog.OpenTable("Irsz", u"", false, false, false, QRN_RIGHTS_DEFAULT);
  return Slot > 0 ? Catalog.GetTable(Slot) : nullptr;
}

// The table every input starts from, made once per process: moves change no file but the
// record-move file, which the last session to leave deletes.
bool MakeTable(fuzz::TScratchDir& Dir) {
  Dir.Clear();
  TQrnPageManager Pages;
  TQrnCatalog Catalog(Context(Dir.Path(), Pages, 1));
  TQrnCreateTableArgs Args;
  Args.StoragePath = "Irsz";
  Args.Columns = {QrnNewColumn(u"IRSZ", qctAnsiString, 4),
                  QrnNewColumn(u"TELEP", qctWideString, 38, qcoNullable, u"Hungarian")};
  Args.Indexes = {{u"TELEP", u"TELEP", false}};
  if (Catalog.CreateTable(Args) != 0) __builtin_trap();
  TQrnBaseTable* Table = Open(Catalog);
  if (!Table) __builtin_trap();
  for (std::int32_t Row = 0; Row < kRows; ++Row) {
    index_test::TRecordWriter Record(Table->ColumnDefs(), 6);
    Record.Ansi(1, std::to_string(1000 + Row)).Wide(2, kPlaces[Row]);
    std::vector<std::uint8_t> Image = Record.Record();
    if (Table->AppendRecord(Image.data()) <= 0) __builtin_trap();
  }
  if (Table->Flush() != 0) __builtin_trap();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 1) return 0;
  fuzz::TScratchDir& Dir = fuzz::TScratchDir::Get();
  static const bool Made = MakeTable(Dir);
  (void)Made;

  TQrnPageManager Pages, OtherPages;
  TQrnCatalog Catalog(Context(Dir.Path(), Pages, 1));
  Catalog.OnError = [](std::int16_t, const std::string&) {};
  TQrnBaseTable* Table = Open(Catalog);
  if (!Table) __builtin_trap();

  auto Cursor = std::make_unique<TQrnCursor>(*Table, u"Fuzz");
  if (Cursor->Open() != 0) __builtin_trap();
  if (Data[0] & 1) (void)Cursor->SetIndex(u"TELEP");
  if (Data[0] & 2) {
    auto Odd = std::make_shared<TQrnFunctionFilter>([](const void*, std::int32_t RecNo) { return RecNo % 2; });
    (void)Cursor->SetUserFilter(Odd, QRN_FILTER_STATIC);
    (void)Cursor->ActivateFilter();
  }
  (void)Cursor->SetRecordNo((Data[0] >> 2) % kRows + 1);

  TQrnCatalog Other(Context(Dir.Path(), OtherPages, 2));
  Other.OnError = [](std::int16_t, const std::string&) {};
  TQrnBaseTable* OtherTable = Open(Other);
  if (!OtherTable) __builtin_trap();
  {
    std::ofstream Moves(Dir.Path() + QrnRecordMoveFileName("Irsz" + QrnDataFileExtension(6)),
                        std::ios::binary | std::ios::app);
    Moves.write(reinterpret_cast<const char*>(Data) + 1, static_cast<std::streamsize>(Size - 1));
  }
  if (OtherTable->BeginWrite() == 0) (void)OtherTable->EndWrite();

  fuzz::Try([&] {
    (void)Cursor->Next();
    (void)Cursor->Prior();
    (void)Cursor->GetSequenceNo();
    (void)Cursor->RecordCount();
    std::vector<std::uint8_t> Record(static_cast<std::size_t>(Table->GetRecordSize()));
    (void)Cursor->GetRecord(Record.data());
    std::int16_t R = Cursor->First();
    for (int Step = 0; R >= 0 && Step < kMaxSteps; ++Step) R = Cursor->Next();
    R = Cursor->Last();
    for (int Step = 0; R >= 0 && Step < kMaxSteps; ++Step) R = Cursor->Prior();
    (void)Cursor->SetSequenceNo(3);
  });
  Cursor.reset();
  return 0;
}
