// Fuzz target: index files of both tree kinds, opened as a table opens them.
//
// Input: a control byte, then the index file. Bits 0-2 of the control byte give the table level
// ((byte & 7) % 5 + 2), bit 3 opens the file for writing. The target opens the file through
// TQrnIndexFile, binds the stored definition to the postal-code columns, walks the keys both
// ways (bounded), searches a few keys, reads the item count and checks the tree; opened for
// writing it then adds and deletes keys, checks again and flushes. Engine and page manager
// errors are the expected outcome for damaged files; anything else is a finding.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/index/index_file.h"
#include "engine/index/index_key.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/storage_error.h"
#include "fuzz/fuzz_support.h"
#include "tests/engine/index/index_test_table.h"

using namespace qrn;

namespace {

// Steps of one walk; a sound seed file ends long before.
constexpr int kMaxSteps = 2000;

const std::u16string kNames[] = {u"", u"Budapest", u"Győr", u"Ózd", u"Zalaegerszeg", u"\uFFFF"};

template <typename F>
void Try(F&& Action) {
  try {
    Action();
  } catch (const EQrnEngine&) {
  } catch (const EQrnPageManager&) {
  }
}

void Walk(TQrnIndexFile& File, bool Forward) {
  std::vector<std::uint8_t> Key(File.IndSize(), 0);
  std::int16_t R = Forward ? File.Erster_Index(Key.data()) : File.Letzter_Index(Key.data());
  for (int Step = 0; R == 0 && Step < kMaxSteps; ++Step)
    R = Forward ? File.Naechster_Index(Key.data()) : File.Vorheriger_Index(Key.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 1) return 0;
  const int Level = (Data[0] & 7) % 5 + 2;
  const bool Write = (Data[0] & 8) != 0;
  static const TQrnColumnDefs Columns = index_test::PostalColumns();

  fuzz::TScratchDir& Dir = fuzz::TScratchDir::Get();
  Dir.Clear();
  const std::string Name = Level == 6 ? "T.qrni" : "T.ind";
  Dir.Write(Name, std::string_view(reinterpret_cast<const char*>(Data) + 1, Size - 1));

  TQrnPageManager Pages;
  Pages.RegisterClient(1, 4096);
  TQrnClientStorage Storage(Pages, std::make_shared<TzrOSFileSystem>(Dir.Path()), Name, 1);
  TQrnIndexFile File(Storage, Level);
  File.SetName(u"TELEP");
  File.SetOnError([](std::int16_t, const std::vector<TQrnErrorArg>&) {});
  if (File.Open(!Write, false) != 0) return 0;
  if (File.BindDefinition(Columns) != 0) return 0;

  (void)File.ItemCount();
  Walk(File, true);
  Walk(File, false);
  std::vector<std::vector<std::uint8_t>> Keys;
  std::int32_t RecNo = 0;
  for (const std::u16string& Place : kNames) {
    index_test::TRecordWriter Record(Columns, Level);
    Record.Ansi(1, "1011").Wide(2, Place).Ansi(3, "9").Int32(4, ++RecNo * 1000);
    std::vector<std::uint8_t> Key(File.IndSize(), 0);
    Try([&] { CalcIndexInfo(Record.Data(), File.IndexDef(), Key.data(), RecNo); });
    Keys.push_back(Key);
    (void)File.Suche_Index(Key.data());
  }
  std::int32_t Items = 0, WrongSort = 0;
  Try([&] { (void)File.Tree()->Check(Items, WrongSort); });

  if (Write) {
    for (const auto& Key : Keys) (void)File.Add_Index(Key.data(), Key.size());
    for (std::size_t I = 0; I < Keys.size(); I += 2) (void)File.Loesche_Index(Keys[I].data());
    Walk(File, true);
    Try([&] { (void)File.Tree()->Check(Items, WrongSort); });
    (void)File.Flush();
  }
  (void)File.Close(Write);
  return 0;
}
