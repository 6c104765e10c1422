// Page manager: shared storages, exclusivity, flush, undo, invalidate, page count, cache limit,
// ciphers and the registry of file systems.
#include <spawn.h>
#include <sys/wait.h>

#include "tests/engine/storage/page_test_fixture.h"

extern char** environ;

namespace qrn::test {
namespace {

using PageManagerTest = PageTest;

// Runs the writer helper in its own process: COUNT bytes of BYTE at OFFSET of PATH.
int WriteFromOtherProcess(const std::string& Path, std::int64_t Offset, std::int64_t Count, int Byte) {
  const std::string Program = std::string(QRN_TEST_HELPER_DIR) + "/pm_writer_helper";
  std::vector<std::string> Args = {Program, Path, std::to_string(Offset), std::to_string(Count), std::to_string(Byte)};
  std::vector<char*> Argv;
  for (auto& Arg : Args) Argv.push_back(Arg.data());
  Argv.push_back(nullptr);
  pid_t Pid = 0;
  if (::posix_spawn(&Pid, Program.c_str(), nullptr, nullptr, Argv.data(), environ) != 0) return -1;
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

TEST_F(PageManagerTest, SharedClientsSeeEachOthersUnflushedChanges) {
  MakeFile("t.dat", 2 * 8192);
  auto A = Opened("t.dat", 4096);
  auto B = Client("t.dat", 2);
  B->Open(false, false);
  EXPECT_EQ(FManager.GetStorageCount(), 1);
  EXPECT_EQ(B->GetPageSize(), 4096) << "the second client takes the storage's page size";

  auto SiteA = A->ReadPage(3);
  SiteA->WriteInt32(100, 0x12345678);
  auto SiteB = B->ReadPage(3);
  EXPECT_EQ(SiteB->ReadInt32(100), 0x12345678);
  SiteB->WriteInt16(200, -2);
  EXPECT_EQ(SiteA->ReadInt16(200), -2);
  EXPECT_EQ(FileBytes("t.dat")[3 * 4096 + 100], PatternByte(3 * 4096 + 100)) << "nothing reaches disk before a flush";

  // B wrote the tile A had changed: it is B's now, and B's flush writes the changes of both.
  A->Flush();
  EXPECT_EQ(FileBytes("t.dat")[3 * 4096 + 100], PatternByte(3 * 4096 + 100)) << "A no longer owns the tile";
  B->Flush();
  const auto Disk = FileBytes("t.dat");
  EXPECT_EQ(Disk[3 * 4096 + 100], 0x78);
  EXPECT_EQ(Disk[3 * 4096 + 103], 0x12);
  EXPECT_EQ(Disk[3 * 4096 + 200], 0xFE);
  EXPECT_EQ(Disk[3 * 4096 + 201], 0xFF);
  EXPECT_EQ(A->GetReadCount() + B->GetReadCount(), 1) << "the tile is read from disk once for both clients";

  SiteA.reset();
  A->Close();
  EXPECT_EQ(FManager.GetStorageCount(), 1) << "the storage lives while a client remains";
  SiteB.reset();
  B->Close();
  EXPECT_EQ(FManager.GetStorageCount(), 0);
}

// Two sessions of one process share the storage. A has changed bytes it has not committed; B
// (which only read) flushes, invalidates, undoes and closes: nothing of A's reaches the disk or
// is lost, A's undo still brings the old bytes back, and A's own flush writes them.
TEST_F(PageManagerTest, AnotherSessionNeitherWritesNorDropsAClientsChanges) {
  MakeFile("t.dat", 2 * 8192);
  auto A = Opened("t.dat", 4096);
  auto B = Client("t.dat", 2);
  B->Open(true, false);
  auto SiteA = A->ReadPage(1);
  SiteA->WriteInt32(0, 0x11223344);
  EXPECT_EQ(B->ReadPage(1)->ReadInt32(0), 0x11223344) << "B sees A's change";

  B->Flush();
  B->Invalidate();
  B->Undo();
  EXPECT_EQ(FileBytes("t.dat")[4096], PatternByte(4096)) << "B wrote A's change";
  EXPECT_EQ(B->ReadPage(1)->ReadInt32(0), 0x11223344) << "B dropped A's change";
  B->Close();
  EXPECT_EQ(FileBytes("t.dat")[4096], PatternByte(4096));

  A->Undo();
  EXPECT_EQ(static_cast<std::uint8_t>(SiteA->ReadInt8(0)), PatternByte(4096)) << "A's undo restores the old bytes";
  SiteA->WriteInt32(0, 0x55667788);
  A->Flush();
  EXPECT_EQ(FileBytes("t.dat")[4096], 0x88);
}

// Each client flushes and undoes its own tiles; a tile another client changed becomes the
// writer's when it writes it, changes and all.
TEST_F(PageManagerTest, FlushAndUndoFollowTheTileOwner) {
  MakeFile("t.dat", 3 * 8192);
  auto A = Opened("t.dat", 8192);
  auto B = Client("t.dat", 2);
  B->Open(false, false);
  A->ReadPage(0)->WriteInt8(0, 0x41);
  B->ReadPage(1)->WriteInt8(0, 0x42);
  A->ReadPage(2)->WriteInt8(0, 0x43);
  B->ReadPage(2)->WriteInt8(1, 0x44);  // B takes tile 2 over

  B->Flush();
  auto Disk = FileBytes("t.dat");
  EXPECT_EQ(Disk[0], PatternByte(0)) << "A's tile";
  EXPECT_EQ(Disk[8192], 0x42);
  EXPECT_EQ(Disk[2 * 8192], 0x43) << "A's earlier change went with B's tile";
  EXPECT_EQ(Disk[2 * 8192 + 1], 0x44);

  A->Undo();
  EXPECT_EQ(static_cast<std::uint8_t>(A->ReadPage(0)->ReadInt8(0)), PatternByte(0));
  EXPECT_EQ(A->ReadPage(2)->ReadInt8(0), 0x43) << "the flushed tile stays";
  A->Flush();
  EXPECT_EQ(FileBytes("t.dat")[0], PatternByte(0));
}

// Only the client that changed the length cuts the file: a reader's flush leaves a shorter,
// uncommitted length alone.
TEST_F(PageManagerTest, OnlyTheClientThatShortenedTheStorageCutsTheFile) {
  MakeFile("t.dat", 4 * 8192);
  auto A = Opened("t.dat", 8192);
  auto B = Client("t.dat", 2);
  B->Open(false, false);
  A->SetPageCount(1);
  B->Flush();
  EXPECT_EQ(FileSize("t.dat"), 4 * 8192);
  A->Flush();
  EXPECT_EQ(FileSize("t.dat"), 8192);
}

// A stale tile is not read again in place: the bytes a site is reading stay as they were until
// that site binds its page anew, while another site already gets the new bytes.
TEST_F(PageManagerTest, StaleTileIsReplacedNotOverwritten) {
  MakeFile("t.dat", 8192);
  auto A = Opened("t.dat", 8192);
  auto B = Client("t.dat", 2);
  B->Open(true, false);
  auto Reader = A->ReadPage(0);
  const std::uint8_t* Bytes = Reader->GetMemory();
  ASSERT_EQ(Bytes[16], PatternByte(16));

  ASSERT_EQ(WriteFromOtherProcess(PathOf("t.dat"), 16, 1, 0xAB), 0);
  B->Invalidate();
  EXPECT_EQ(static_cast<std::uint8_t>(B->ReadPage(0)->ReadInt8(16)), 0xAB);
  EXPECT_EQ(Bytes[16], PatternByte(16)) << "the buffer under a reading site was overwritten";
  EXPECT_EQ(static_cast<std::uint8_t>(Reader->ReadInt8(16)), 0xAB) << "the stale site binds anew";
}

// Tiles in use survive a trim; tiles read once go first.
TEST_F(PageManagerTest, TrimKeepsRecentlyUsedTiles) {
  MakeFile("t.dat", 64 * 8192);
  FManager.RegisterClient(1, 10 * 8);  // 10 tiles
  auto C = Opened("t.dat", 8192);
  auto Site = C->CreatePageSite();
  auto Hot = [&] {
    for (std::int64_t Page : {0, 1, 2}) {
      Site->LoadPage(Page);
      Site->ReadInt32(0);
    }
  };
  Hot();
  Hot();
  const std::int64_t Reads = C->GetReadCount();
  for (std::int64_t Page = 3; Page < 64; ++Page) {
    Site->LoadPage(Page);  // a scan of cold pages, several trims long
    Hot();
  }
  EXPECT_EQ(C->GetReadCount(), Reads + 61) << "hot tiles were read again";
  EXPECT_LE(FManager.GetCacheSize(), 10 * 8192);
  EXPECT_FALSE(Logged("over limit"));
}

TEST_F(PageManagerTest, ExclusiveClientIsRefusedBothWays) {
  MakeFile("t.dat", 8192);
  const struct {
    bool FirstExclusive;
    bool SecondExclusive;
  } Cases[] = {{true, false}, {false, true}, {true, true}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(std::to_string(Case.FirstExclusive) + "/" + std::to_string(Case.SecondExclusive));
    auto First = Opened("t.dat", 0, false, Case.FirstExclusive);
    auto Second = Client("t.dat", 2);
    try {
      Second->Open(false, Case.SecondExclusive);
      ADD_FAILURE() << "second open succeeded";
    } catch (const EQrnPMStorageAccessDenied& E) {
      EXPECT_STREQ(E.what(), "Cannot open storage \"t.dat\": May not be opened twice if one is exclusive");
    }
    EXPECT_FALSE(Second->IsOpen());
    EXPECT_TRUE(Logged("3 Page Manager: Cannot open storage \"t.dat\""));
  }
}

TEST_F(PageManagerTest, OpenFailuresNameTheFile) {
  auto Missing = Client("missing.dat");
  try {
    Missing->Open(false, false);
    ADD_FAILURE() << "opened a missing file";
  } catch (const EQrnPMStorageNotFound& E) {
    EXPECT_STREQ(E.what(), "Storage \"missing.dat\" not found");
  }

  // A handle outside the page manager holds the file exclusively.
  MakeFile("held.dat", 8192);
  const TzrFileHandle Held = FFs->OpenFile("held.dat", fmOpenReadWrite | fmShareExclusive);
  ASSERT_TRUE(TzrFileSystem::IsValidHandle(Held));
  auto Refused = Client("held.dat");
  try {
    Refused->Open(true, false);
    ADD_FAILURE() << "opened a file held exclusively";
  } catch (const EQrnPMStorageAccessDenied& E) {
    EXPECT_EQ(std::string(E.what()),
              "Cannot open storage \"held.dat\": " + TzrFileSystem::GetErrorMessage(ZR_ERROR_SHARING_VIOLATION));
  }
  FFs->CloseFile(Held);
}

TEST_F(PageManagerTest, NewStorageCreatesAndRefusesAFileInUse) {
  auto Created = Client("new.dat");
  Created->SetPageSize(4096);
  Created->NewStorage();
  EXPECT_EQ(Created->GetPageCount(), 0);
  Created->NewPage(2)->WriteInt8(0, 9);
  EXPECT_EQ(Created->GetPageCount(), 4) << "a fresh page beyond the end extends to whole tiles";
  Created->Flush();
  EXPECT_EQ(FileSize("new.dat"), 2 * 8192);
  EXPECT_EQ(FileBytes("new.dat")[2 * 4096], 9);

  auto Again = Client("new.dat", 2);
  EXPECT_THROW(Again->NewStorage(), EQrnPageManager) << "cutting an open storage's file";
  EXPECT_EQ(FileSize("new.dat"), 2 * 8192);

  auto Nowhere = Client("no/such/dir/x.dat");
  try {
    Nowhere->NewStorage();
    ADD_FAILURE() << "created a file in a missing directory";
  } catch (const EQrnPageManager& E) {
    EXPECT_EQ(std::string(E.what()), "Cannot create storage no/such/dir/x.dat: Error " + std::to_string(ENOENT));
  }
}

TEST_F(PageManagerTest, UndoRestoresTheOnDiskContents) {
  MakeFile("t.dat", 8192);
  auto C = Opened("t.dat", 4096);
  auto Pinned = C->ReadPage(0);
  Pinned->WriteInt32(0, -1);
  {
    auto Other = C->ReadPage(1);
    Other->WriteInt32(8, -1);
  }
  C->NewPage(5)->WriteInt32(0, 77);  // beyond the end
  EXPECT_EQ(C->GetPageCount(), 6);

  C->Undo();
  EXPECT_EQ(C->GetPageCount(), 2) << "the page count follows the file again";
  EXPECT_EQ(static_cast<std::uint8_t>(Pinned->ReadInt8(0)), PatternByte(0)) << "a pinned page is read again";
  EXPECT_EQ(static_cast<std::uint8_t>(C->ReadPage(1)->ReadInt8(8)), PatternByte(4096 + 8));
  EXPECT_THROW(C->ReadPage(5), EQrnPageManager);

  // Nothing of the undone changes reaches the disk with a later flush.
  C->Flush();
  const auto Disk = FileBytes("t.dat");
  ASSERT_EQ(Disk.size(), 8192u);
  EXPECT_EQ(Disk[0], PatternByte(0));
  EXPECT_EQ(Disk[4096 + 8], PatternByte(4096 + 8));
}

TEST_F(PageManagerTest, InvalidateSeesWhatAnotherProcessWrote) {
  MakeFile("t.dat", 8192);
  auto C = Opened("t.dat", 4096);
  auto Site = C->ReadPage(1);
  ASSERT_EQ(static_cast<std::uint8_t>(Site->ReadInt8(16)), PatternByte(4096 + 16));

  // The other process rewrites a byte of page 1 and appends a third tile.
  ASSERT_EQ(WriteFromOtherProcess(PathOf("t.dat"), 4096 + 16, 1, 0xAB), 0);
  ASSERT_EQ(WriteFromOtherProcess(PathOf("t.dat"), 8192, 8192, 0xCD), 0);
  EXPECT_EQ(static_cast<std::uint8_t>(Site->ReadInt8(16)), PatternByte(4096 + 16)) << "served from the cache";
  EXPECT_EQ(C->GetPageCount(), 2);

  C->Invalidate();
  EXPECT_EQ(static_cast<std::uint8_t>(Site->ReadInt8(16)), 0xAB) << "a bound site reads the tile again";
  EXPECT_EQ(C->GetPageCount(), 4);
  EXPECT_EQ(static_cast<std::uint8_t>(C->ReadPage(3)->ReadInt8(4095)), 0xCD);
}

TEST_F(PageManagerTest, FlushAfterSmallerPageCountShortensTheFile) {
  MakeFile("t.dat", 4 * 8192);
  auto C = Opened("t.dat", 4096);
  auto Beyond = C->ReadPage(6);
  Beyond->WriteInt8(0, 1);  // changed, then cut off
  C->ReadPage(0)->WriteInt8(0, 2);

  C->SetPageCount(3);  // 3 pages of 4096 need 2 tiles
  EXPECT_EQ(C->GetPageCount(), 4);
  EXPECT_EQ(C->GetSize(), 2 * 8192);
  EXPECT_THROW(C->ReadPage(4), EQrnPageManager);
  C->Flush();
  EXPECT_EQ(FileSize("t.dat"), 2 * 8192) << "the dropped change does not grow the file again";
  EXPECT_EQ(FileBytes("t.dat")[0], 2);
}

TEST_F(PageManagerTest, PageNumberEqualToPageCountIsInvalidForLoadButExtendsForInit) {
  MakeFile("t.dat", 8192);
  auto C = Opened("t.dat", 8192);
  auto Site = C->CreatePageSite();
  try {
    Site->LoadPage(1);
    ADD_FAILURE() << "loaded page 1 of a one-page storage";
  } catch (const EQrnPageManager& E) {
    EXPECT_STREQ(E.what(), "Loading page 1 of storage \"t.dat\": Page no is invalid");
  }
  EXPECT_TRUE(Logged("3 Page Manager: Loading page 1 of storage \"t.dat\""));
  EXPECT_THROW(Site->LoadPage(-1), EQrnPageManager);
  Site->InitPage(1);
  EXPECT_EQ(Site->ReadInt32(0), 0) << "a fresh page starts empty";
  EXPECT_EQ(C->GetPageCount(), 2);
}

// With no session registered the limit is 0: every read still works, nothing changed or pinned
// is lost, and the log says the cache could not be reduced.
TEST_F(PageManagerTest, CacheLimitZeroStillWorksAndKeepsChangedAndPinnedTiles) {
  MakeFile("t.dat", 12 * 8192);
  auto C = Opened("t.dat", 8192);
  ASSERT_EQ(FManager.GetCacheLimit(), 0);
  C->ReadPage(0)->WriteInt32(0, 4242);  // changed, then unpinned
  auto Pinned = C->ReadPage(1);
  for (int Pass = 0; Pass < 2; ++Pass) {
    for (std::int64_t Page = 2; Page < 12; ++Page) {
      EXPECT_EQ(static_cast<std::uint8_t>(C->ReadPage(Page)->ReadInt8(5)), PatternByte(Page * 8192 + 5));
    }
  }
  EXPECT_TRUE(Logged("2 Page Manager: Cache size is over limit (0) but cannot be reduced"));
  EXPECT_LE(FManager.GetCacheSize(), 3 * 8192) << "clean tiles were given up";
  EXPECT_EQ(C->GetReadCount(), 2 + 2 * 10) << "pages 0 and 1 stayed, the others were read each pass";
  EXPECT_EQ(C->ReadPage(0)->ReadInt32(0), 4242);
  C->Flush();
  EXPECT_EQ(FileBytes("t.dat")[0], 4242 & 0xFF);
}

TEST_F(PageManagerTest, CacheLimitTrimsToSeventyPercent) {
  MakeFile("t.dat", 40 * 8192);
  FManager.RegisterClient(1, 10 * 8);  // 10 tiles
  EXPECT_EQ(FManager.GetCacheLimit(), 10 * 8192);
  auto C = Opened("t.dat", 8192);
  for (std::int64_t Page = 0; Page < 40; ++Page) C->ReadPage(Page);
  EXPECT_LE(FManager.GetCacheSize(), 10 * 8192);
  EXPECT_FALSE(Logged("over limit"));

  // Recently cached tiles are hits until the limit forces a trim.
  const std::int64_t Reads = C->GetReadCount();
  C->ReadPage(39);
  EXPECT_EQ(C->GetReadCount(), Reads);

  // Giving the cache size back trims at once: only free buffers and clean tiles go.
  FManager.UnregisterClient(1, 10 * 8);
  EXPECT_EQ(FManager.GetCacheLimit(), 0);
  EXPECT_EQ(FManager.GetCacheSize(), 0);
  FManager.UnregisterClient(1, 10 * 8);
  EXPECT_EQ(FManager.GetCacheLimit(), 0) << "the limit does not go below 0";
}

TEST_F(PageManagerTest, FileSystemsAreSharedByNameAndCounted) {
  auto Fs = std::make_shared<TzrOSFileSystem>(FDir);
  EXPECT_TRUE(FManager.AddFileSystem("/db", Fs));
  EXPECT_FALSE(FManager.AddFileSystem("/db", std::make_shared<TzrOSFileSystem>(FDir)));
  EXPECT_EQ(FManager.GetFileSystem("/db"), Fs);
  EXPECT_EQ(FManager.GetFileSystem("/other"), nullptr);

  FManager.ReleaseFileSystem(Fs.get());  // the reference of GetFileSystem
  EXPECT_EQ(FManager.GetFileSystem("/db"), Fs);
  FManager.ReleaseFileSystem(Fs.get());
  FManager.ReleaseFileSystem(Fs.get());  // the registering reference: gone
  EXPECT_EQ(FManager.GetFileSystem("/db"), nullptr);
  try {
    FManager.ReleaseFileSystem(Fs.get());
    ADD_FAILURE() << "released an unknown file system";
  } catch (const EQrnPageManager& E) {
    EXPECT_EQ(std::string(E.what()), "Releasing file system: File system \"" + Fs->GetBaseDirectory() + "\" not fond");
  }
}

// Adds a fixed key to every byte; the key tells two ciphers apart.
class TAddCipher : public TQrnBlockCipher {
 public:
  explicit TAddCipher(std::uint8_t Key) : FKey(Key) {}
  void EncryptBlock(std::uint8_t* Data, std::size_t Size) override {
    for (std::size_t I = 0; I < Size; ++I) Data[I] = static_cast<std::uint8_t>(Data[I] + FKey);
  }
  void DecryptBlock(std::uint8_t* Data, std::size_t Size) override {
    for (std::size_t I = 0; I < Size; ++I) Data[I] = static_cast<std::uint8_t>(Data[I] - FKey);
  }

 private:
  std::uint8_t FKey;
};

TEST_F(PageManagerTest, CipheredStorageWritesCipherTextAndRefusesAnotherCipher) {
  auto Writer = Client("c.dat", 1, std::make_shared<TAddCipher>(3));
  Writer->NewStorage();
  auto Site = Writer->NewPage(0);
  Site->WriteInt8(10, 100);
  Writer->Flush();
  EXPECT_EQ(FileBytes("c.dat")[10], 103);
  EXPECT_EQ(Site->ReadInt8(10), 100) << "the cached tile stays plain after the flush";

  auto Same = Client("c.dat", 2, std::make_shared<TAddCipher>(3));
  EXPECT_NO_THROW(Same->Open(false, false)) << "an equal cipher shares the storage";
  for (auto Cipher : {std::shared_ptr<TQrnBlockCipher>(std::make_shared<TAddCipher>(4)),
                      std::shared_ptr<TQrnBlockCipher>()}) {
    auto Other = Client("c.dat", 3, Cipher);
    try {
      Other->Open(false, false);
      ADD_FAILURE() << "opened with a different cipher";
    } catch (const EQrnPMStorageAccessDenied& E) {
      EXPECT_STREQ(E.what(), "Wrong encryption");
    }
  }
  Site.reset();
  Writer->Close();
  Same->Close();
  auto Reader = Client("c.dat", 1, std::make_shared<TAddCipher>(3));
  Reader->Open(true, false);
  EXPECT_EQ(Reader->ReadPage(0)->ReadInt8(10), 100) << "tiles are deciphered when read";
}

TEST_F(PageManagerTest, UpdateDirKeepsCachedTilesAndExclusivity) {
  MakeFile("t.dat", 8192);
  auto C = Opened("t.dat", 8192, false, true);
  auto Site = C->ReadPage(0);
  Site->WriteInt8(0, 55);
  C->UpdateDir();
  EXPECT_EQ(Site->ReadInt8(0), 55);
  const TzrFileHandle Intruder = FFs->OpenFile("t.dat", fmOpenRead | fmShareDenyNone);
  EXPECT_FALSE(TzrFileSystem::IsValidHandle(Intruder)) << "the reopened file is still exclusive";
  FFs->CloseFile(Intruder);
  C->Flush();
  EXPECT_EQ(FileBytes("t.dat")[0], 55);
}

TEST_F(PageManagerTest, WriterJoiningReadOnlyStorageCanFlush) {
  MakeFile("t.dat", 8192);
  auto Reader = Opened("t.dat", 4096, true, false);
  auto Writer = Opened("t.dat", 4096, false, false);
  EXPECT_TRUE(Reader->GetReadOnly());
  EXPECT_FALSE(Writer->GetReadOnly());
  Writer->ReadPage(1)->WriteInt8(0, 66);
  Writer->Flush();
  EXPECT_EQ(FileBytes("t.dat")[4096], 66);
}

TEST_F(PageManagerTest, OperationsOnAClosedClientFailCleanly) {
  auto C = Client("t.dat");
  EXPECT_THROW(C->Flush(), EQrnPageManager);
  EXPECT_THROW(C->GetPageCount(), EQrnPageManager);
  EXPECT_THROW(C->ReadPage(0), EQrnPageManager);
  EXPECT_NO_THROW(C->Close());
}

}  // namespace
}  // namespace qrn::test
