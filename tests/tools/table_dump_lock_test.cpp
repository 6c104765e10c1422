// qrn dump holds the table's read lock across a record and its memo values: another session
// that changes the record can do so only before or after the whole row, never between the
// record's bytes and the memo chain they name. The other session gets its chance every time the
// dumping session leaves its lock file, which is when a released lock would let it in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/storage/base_table.h"
#include "engine/storage/catalog.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "tools/qrn/column_values.h"
#include "tools/qrn/table_dump.h"

namespace qrn::tool {
namespace {

// Runs OnUnlock after every byte-range unlock (the dumping session leaving its lock file) until
// it answers true.
class TUnlockHookFileSystem : public TzrOSFileSystem {
 public:
  using TzrOSFileSystem::TzrOSFileSystem;
  std::function<bool()> OnUnlock;
  int UnlockFile(TzrFileHandle Handle, bool ForWrite, std::int64_t End, std::int64_t Start) override {
    const int Result = TzrOSFileSystem::UnlockFile(Handle, ForWrite, End, Start);
    if (OnUnlock) {
      auto Hook = std::move(OnUnlock);  // not again from inside the hook
      OnUnlock = nullptr;
      if (!Hook()) OnUnlock = std::move(Hook);
    }
    return Result;
  }
};

TEST(TableDumpLockTest, RecordAndMemoValuesComeFromOneReadLock) {
  char Template[] = "/tmp/qrn_dump_XXXXXX";
  ASSERT_NE(::mkdtemp(Template), nullptr);
  const std::string Dir = std::string(Template) + "/";
  auto Context = [&](std::uint32_t Station, TQrnPageManager& Manager, std::shared_ptr<TzrFileSystem> Locks) {
    TQrnCatalogContext C;
    C.Location = Dir;
    C.DataFileSystem = std::make_shared<TzrOSFileSystem>(Dir);
    C.LockFileSystem = std::move(Locks);
    C.PageManager = &Manager;  // one page cache per session, as two processes have
    C.Station = Station;
    C.ClientHdl = static_cast<std::int32_t>(Station);
    return C;
  };
  {
    TQrnPageManager ManagerA, ManagerB;
    auto HookedLocks = std::make_shared<TUnlockHookFileSystem>(Dir);
    TQrnCatalog Dumper(Context(1, ManagerA, HookedLocks));
    TQrnCatalog Writer(Context(2, ManagerB, std::make_shared<TzrOSFileSystem>(Dir)));

    TQrnCreateTableArgs A;
    A.StoragePath = "T";
    TQrnNewColumn N, M;
    N.Name = u"N";
    N.ColumnType = qctInteger;
    M.Name = u"M";
    M.ColumnType = qctAnsiMemo;
    A.Columns = {N, M};
    ASSERT_EQ(Writer.CreateTable(A), 0) << Writer.LastErrorMessage();
    const std::int16_t WriterSlot = Writer.OpenTable("T", u"", false, false, false, QRN_RIGHTS_DEFAULT);
    ASSERT_GT(WriterSlot, 0) << Writer.LastErrorMessage();
    TQrnBaseTable& W = *Writer.GetTable(WriterSlot);
    std::vector<std::uint8_t> R(static_cast<std::size_t>(W.GetRecordSize()));
    for (std::int32_t Key : {1, 2}) {
      W.InitRecord(R.data());
      QrnStoreLE<std::int32_t>(R.data(), Key);
      ASSERT_EQ(W.AppendRecord(R.data(), {{2, "old" + std::to_string(Key), {}}}), Key);
    }

    const std::int16_t DumperSlot = Dumper.OpenTable("T", u"", false, false, false, QRN_RIGHTS_DEFAULT);
    ASSERT_GT(DumperSlot, 0) << Dumper.LastErrorMessage();
    TQrnBaseTable& D = *Dumper.GetTable(DumperSlot);
    TRecordReader Reader(D);

    // The writer replaces record 1 (key and memo) the first time it can get the write lock
    // while the dump runs; its old memo chain is freed and taken again for the new text.
    bool Replaced = false;
    HookedLocks->OnUnlock = [&]() -> bool {
      if (W.BeginWrite(false) < 0) return false;  // the dump holds its read lock: not now
      std::vector<std::uint8_t> Old(R.size()), New(R.size());
      Replaced = W.ReadRecord(1, Old.data()) == 0;
      W.InitRecord(New.data());
      QrnStoreLE<std::int32_t>(New.data(), 100);
      Replaced = Replaced && W.ReplaceRecord(New.data(), Old.data(), 1, {{2, "new", {}}}) == 0;
      W.EndWrite();  // no unlock thread: given up (and flushed) at once
      return true;
    };
    std::ostringstream Out;
    DumpTable(D, Reader, TDumpFormat::Csv, Out);
    HookedLocks->OnUnlock = nullptr;
    EXPECT_TRUE(Replaced);
    // Row 1 as it was before the change, or wholly changed; never the old key with the new memo.
    const std::string Text = Out.str();
    EXPECT_TRUE(Text == "N,M\r\n1,old1\r\n2,old2\r\n" || Text == "N,M\r\n100,new\r\n2,old2\r\n") << Text;
  }
  std::filesystem::remove_all(Dir);
}

}  // namespace
}  // namespace qrn::tool
