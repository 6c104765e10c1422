// Opening and closing directory databases: location rules, control file, file systems and cache
// size in the page manager, unlock thread, and clean state after failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/storage/database.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/file_system.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/services.h"
#include "tests/engine/storage/lock_process.h"

namespace qrn {
namespace {

using locktest::TLockScratchDir;

// Reads the whole file as raw bytes. If the file is missing, the stream fails, the iterator range
// is empty and the result is an empty string.
std::string ReadText(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// Each test gets a fresh scratch directory, page manager and services object, built in declaration
// order. The databases in the tests register with FManager and hand their file systems back
// through FServices.
class DatabaseTest : public ::testing::Test {
 protected:
  TLockScratchDir FDir;
  TQrnPageManager FManager;
  TQrnServices FServices;
};

// The control file takes its name from the last path component with its last extension replaced by
// .qrnd, and it sits inside that directory. A trailing slash is ignored, "db.v2" becomes
// "db.qrnd", and ".hidden" stays whole because a leading dot is not treated as an extension.
TEST(DatabaseControlFile, NameComesFromTheLastDirectoryName) {
  struct {
    const char* Dir;
    const char* Control;
  } Cases[] = {{"/data/Kodvar", "/data/Kodvar/Kodvar.qrnd"},
               {"/data/Kodvar/", "/data/Kodvar/Kodvar.qrnd"},
               {"/data/db.v2", "/data/db.v2/db.qrnd"},
               {"/data/.hidden", "/data/.hidden/.hidden.qrnd"}};
  for (const auto& C : Cases) EXPECT_EQ(QrnControlFileName(C.Dir), C.Control);
}

// GetDirectory drops the trailing slash given in FLocation. FCacheSize is in kilobytes, so 1024
// becomes a page manager limit of 1024 * 1024 bytes. The data file system also fills
// FOSFileSystem, while the lock file system is a separate object on the same base directory.
TEST_F(DatabaseTest, OpenCreatesTheControlFileAndRegistersWithThePageManager) {
  std::string Dir = FDir.File("Posta.v1");
  std::filesystem::create_directory(Dir);
  TQrnDirectoryDatabase Db(&FManager);
  Db.FLocation = Dir + "/";
  Db.FCacheSize = 1024;
  FServices.FSessionHdl = 3;
  Db.Open(FServices);

  EXPECT_EQ(Db.GetDirectory(), Dir);
  EXPECT_EQ(ReadText(Dir + "/Posta.qrnd"), "Quarn database control file for directory-based database");
  EXPECT_EQ(FManager.GetCacheLimit(), 1024 * 1024);
  ASSERT_TRUE(FServices.FDataFileSystem);
  EXPECT_EQ(FServices.FOSFileSystem, FServices.FDataFileSystem);
  ASSERT_TRUE(FServices.FLockFileSystem);
  EXPECT_NE(FServices.FLockFileSystem, FServices.FDataFileSystem);
  EXPECT_EQ(FServices.FLockFileSystem->GetBaseDirectory(), FServices.FDataFileSystem->GetBaseDirectory());
  // GetFileSystem takes a reference of its own, so it is released at once. Otherwise the count
  // would not reach zero at Close, and the check after Close would still find it.
  std::shared_ptr<TzrFileSystem> Registered = FManager.GetFileSystem(Dir);
  EXPECT_EQ(Registered, FServices.FDataFileSystem);
  FManager.ReleaseFileSystem(Registered.get());
  EXPECT_TRUE(Db.UnlockThread().Running());

  // Close reverses each effect of Open. It stops the unlock thread, takes the cache size back out
  // of the limit, releases the registered file system and clears both pointers in the services.
  Db.Close(FServices);
  EXPECT_FALSE(Db.UnlockThread().Running());
  EXPECT_EQ(FManager.GetCacheLimit(), 0);
  EXPECT_FALSE(FManager.GetFileSystem(Dir)) << "the last reference was released";
  EXPECT_FALSE(FServices.FDataFileSystem);
  EXPECT_FALSE(FServices.FLockFileSystem);
}

// Open writes the control file only when none exists, so the existing content "mine" must survive.
TEST_F(DatabaseTest, ExistingControlFileIsKept) {
  std::string Control = QrnControlFileName(FDir.Path());
  { std::ofstream(Control) << "mine"; }
  TQrnDirectoryDatabase Db(&FManager);
  Db.FLocation = FDir.Path();
  Db.Open(FServices);
  EXPECT_EQ(ReadText(Control), "mine");
  Db.Close(FServices);
}

// Cache limits add up across open databases, so two opens with the default size give twice
// QRN_DEFAULT_CACHE_SIZE_KB * 1024. The file system is registered once per directory and counted
// by reference, so closing A leaves it alive for B.
TEST_F(DatabaseTest, TwoDatabasesOnOneDirectoryShareTheFileSystem) {
  TQrnServices Other;
  TQrnDirectoryDatabase A(&FManager), B(&FManager);
  A.FLocation = B.FLocation = FDir.Path();
  A.Open(FServices);
  B.Open(Other);
  EXPECT_EQ(FServices.FDataFileSystem, Other.FDataFileSystem);
  EXPECT_EQ(FManager.GetCacheLimit(), 2 * QRN_DEFAULT_CACHE_SIZE_KB * 1024);
  A.Close(FServices);
  EXPECT_TRUE(Other.FDataFileSystem->FileExists(QrnControlFileName(FDir.Path())));
  std::shared_ptr<TzrFileSystem> Still = FManager.GetFileSystem(FDir.Path());
  EXPECT_TRUE(Still) << "B still holds its reference";
  if (Still) FManager.ReleaseFileSystem(Still.get());
  B.Close(Other);
  EXPECT_FALSE(FManager.GetFileSystem(FDir.Path()));
}

// The location may be the directory or its control file, and both resolve to the directory. A
// missing path ending in .dat fails with 37 and names the location. A missing path without an
// extension, or an existing file that is not a control file, fails with 187 and mentions
// single-file.
TEST_F(DatabaseTest, LocationRules) {
  std::filesystem::create_directory(FDir.File("db"));
  { std::ofstream(FDir.File("db/db.qrnd")) << ""; }
  { std::ofstream(FDir.File("single.qdb")) << "x"; }
  struct {
    std::string Location;
    int Code;              // 0 = opens
    std::string Directory; // when it opens
  } Cases[] = {{FDir.File("db"), 0, FDir.File("db")},
               {FDir.File("db/db.qrnd"), 0, FDir.File("db")},
               {FDir.File("missing.dat"), 37, ""},
               {FDir.File("missing"), 187, ""},
               {FDir.File("single.qdb"), 187, ""}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Location);
    TQrnDirectoryDatabase Db(&FManager);
    Db.FLocation = C.Location;
    try {
      Db.Open(FServices);
      EXPECT_EQ(C.Code, 0);
      EXPECT_EQ(Db.GetDirectory(), C.Directory);
      Db.Close(FServices);
    } catch (const EQrnEngine& Error) {
      EXPECT_EQ(Error.FCode, C.Code);
      std::string Expected = C.Code == 37 ? C.Location : "single-file";
      EXPECT_NE(std::string(Error.what()).find(Expected), std::string::npos) << Error.what();
      EXPECT_FALSE(Db.IsOpen());
    }
    // No failed open may create the missing directory as a side effect.
    EXPECT_FALSE(std::filesystem::exists(FDir.File("missing")));
  }
  // Every successful open was closed and the failures added nothing, so the cache limit is back to
  // zero.
  EXPECT_EQ(FManager.GetCacheLimit(), 0);
}

// A directory holding sys_UserTables.dat and sys_UserColumns.dat is refused as managed with code
// 187. The checks after the catch confirm that everything Open could take is given back: the
// unlock thread, the cache size, the file system registration and the services pointer.
TEST_F(DatabaseTest, ManagedDatabaseIsRefusedAndNothingStaysHeld) {
  for (const char* Name : {"sys_UserTables.dat", "sys_UserColumns.dat"}) std::ofstream(FDir.File(Name)) << "x";
  TQrnDirectoryDatabase Db(&FManager);
  Db.FLocation = FDir.Path();
  try {
    Db.Open(FServices);
    ADD_FAILURE() << "a managed database opened";
  } catch (const EQrnEngine& Error) {
    EXPECT_EQ(Error.FCode, 187);
    EXPECT_NE(std::string(Error.what()).find("managed"), std::string::npos);
  }
  EXPECT_FALSE(Db.IsOpen());
  EXPECT_FALSE(Db.UnlockThread().Running());
  EXPECT_EQ(FManager.GetCacheLimit(), 0);
  EXPECT_FALSE(FManager.GetFileSystem(FDir.Path()));
  EXPECT_FALSE(FServices.FDataFileSystem);
}

// Each bit sets one field on its own: 1 read-only, 2 exclusive, 4 deep flush, 8 shared read-only.
// The value 15 sets all four.
TEST(DatabaseFlags, OpenFlagsWord) {
  struct {
    std::uint32_t Flags;
    bool ReadOnly, Exclusive, DeepFlush, SharedReadOnly;
  } Cases[] = {{0, false, false, false, false},
               {1, true, false, false, false},
               {2, false, true, false, false},
               {4, false, false, true, false},
               {8, false, false, false, true},
               {15, true, true, true, true}};
  for (const auto& C : Cases) {
    // Built without a page manager, since only the flag fields are read here.
    TQrnDirectoryDatabase Db;
    Db.SetOpenFlags(C.Flags);
    EXPECT_EQ(Db.FReadOnly, C.ReadOnly) << C.Flags;
    EXPECT_EQ(Db.FExclusive, C.Exclusive) << C.Flags;
    EXPECT_EQ(Db.FDeepFlush, C.DeepFlush) << C.Flags;
    EXPECT_EQ(Db.FSharedReadOnly, C.SharedReadOnly) << C.Flags;
  }
}

}  // namespace
}  // namespace qrn
