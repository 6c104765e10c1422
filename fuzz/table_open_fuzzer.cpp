// Fuzz target: opening a table of any level (2 to 6) and reading all of it as `qrn dump` and
// `qrn info` do.
//
// Input: the data file, optionally followed by the memo file and the blob file (see
// fuzz_support.h). The data file is named by the level its header claims (T.qrnt for level 6,
// T.dat otherwise), memo and blob files by the same level. Engine errors are the expected
// outcome for damaged files; anything else escaping (another exception, a sanitizer report, a
// crash, a hang) is a finding.
#include <cstdint>
#include <sstream>
#include <string>

#include "engine/storage/base_table.h"
#include "engine/storage/catalog.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/table_files.h"
#include "fuzz/fuzz_support.h"
#include "tools/qrn/column_values.h"
#include "tools/qrn/table_dump.h"
#include "tools/qrn/table_info.h"

using namespace qrn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const auto Parts = fuzz::SplitInput(Data, Size, 3);
  fuzz::TScratchDir& Dir = fuzz::TScratchDir::Get();
  Dir.Clear();

  const std::string_view DataFile = Parts[0];
  const int Level = DataFile.size() >= 6 ? QrnLoadLE<std::int16_t>(DataFile.data() + 4) : 6;
  const std::string Name = "T" + QrnDataFileExtension(Level == 6 ? 6 : 5);
  Dir.Write(Name, DataFile);
  if (Parts.size() > 1) Dir.Write(QrnMemoFileName(Name, Level == 6 ? 6 : 5), Parts[1]);
  if (Parts.size() > 2) Dir.Write(QrnBlobFileName(Name, Level == 6 ? 6 : 5), Parts[2]);

  TQrnPageManager PageManager;
  TQrnCatalogContext Context;
  Context.Location = Dir.Path();
  Context.DataFileSystem = std::make_shared<TzrOSFileSystem>(Dir.Path());
  Context.LockFileSystem = std::make_shared<TzrOSFileSystem>(Dir.Path());
  Context.PageManager = &PageManager;
  Context.Station = 1;
  Context.IDName = "fuzz";
  TQrnCatalog Catalog(Context);

  const std::uint16_t ReadOnly = QRN_RIGHTS_DEFAULT & ~QRN_RIGHTS_WRITE_MASK;
  const std::int16_t Slot = Catalog.OpenTable(Name, u"", true, false, false, ReadOnly);
  if (Slot <= 0) return 0;
  TQrnBaseTable& Table = *Catalog.GetTable(Slot);
  try {
    (void)tool::TableInfo(Table).dump();
    tool::TRecordReader Reader(Table);
    std::ostringstream Out;
    tool::DumpTable(Table, Reader, tool::TDumpFormat::JsonLines, Out);
  } catch (const EQrnEngine&) {
  } catch (const tool::EDumpReadError&) {
  }
  Catalog.CloseAllTables();
  return 0;
}
