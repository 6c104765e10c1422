// A temporary database directory with its file systems and a private page manager, for the
// table, data file and catalog tests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/catalog.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"

namespace qrn {

// An operating-system file system that fails on demand: Throw makes every read and lock raise
// the file system's own error (EzrInOutError), OutOfMemory makes opening files raise
// std::bad_alloc, FailWrites makes writes transfer nothing.
class TFaultyFileSystem : public TzrOSFileSystem {
 public:
  using TzrOSFileSystem::TzrOSFileSystem;
  std::atomic<bool> Throw{false};
  std::atomic<bool> OutOfMemory{false};
  std::atomic<bool> FailWrites{false};

  TzrFileHandle OpenFile(const std::string& Path, std::uint32_t Mode) override {
    if (OutOfMemory) throw std::bad_alloc();
    return TzrOSFileSystem::OpenFile(Path, Mode);
  }
  std::size_t FileRead(TzrFileHandle Handle, void* Buffer, std::size_t Count, std::int64_t Pos) override {
    if (Throw) throw EzrInOutError("Input/output error", 5);
    return TzrOSFileSystem::FileRead(Handle, Buffer, Count, Pos);
  }
  std::size_t FileWrite(TzrFileHandle Handle, const void* Buffer, std::size_t Count, std::int64_t Pos) override {
    if (FailWrites) {
      SetLastError(5);
      return 0;
    }
    return TzrOSFileSystem::FileWrite(Handle, Buffer, Count, Pos);
  }
  int LockFile(TzrFileHandle Handle, bool ForWrite, std::int64_t End, std::int64_t Start) override {
    if (Throw) throw EzrInOutError("Input/output error", 5);
    return TzrOSFileSystem::LockFile(Handle, ForWrite, End, Start);
  }
};

class TableDirTest : public testing::Test {
 protected:
  void SetUp() override {
    char Template[] = "/tmp/qrn_table_XXXXXX";
    ASSERT_NE(::mkdtemp(Template), nullptr);
    Dir = std::string(Template) + "/";
    FileSystem = std::make_shared<TzrOSFileSystem>(Dir);
    LockFileSystem = std::make_shared<TzrOSFileSystem>(Dir);
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }

  TQrnCatalogContext Context() {
    TQrnCatalogContext C;
    C.Location = Dir;
    C.DataFileSystem = FileSystem;
    C.LockFileSystem = LockFileSystem;
    C.PageManager = &PageManager;
    C.Station = 4711;
    C.IDName = "tester";
    return C;
  }

  std::vector<std::uint8_t> FileBytes(const std::string& Name) {
    std::ifstream In(Dir + Name, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
  }
  void WriteFile(const std::string& Name, const std::vector<std::uint8_t>& Bytes) {
    std::ofstream Out(Dir + Name, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  }
  bool Exists(const std::string& Name) { return std::filesystem::exists(Dir + Name); }
  std::vector<std::string> Files() {
    std::vector<std::string> Names;
    for (const auto& E : std::filesystem::directory_iterator(Dir)) Names.push_back(E.path().filename().string());
    return Names;
  }

  std::string Dir;
  std::shared_ptr<TzrOSFileSystem> FileSystem;
  std::shared_ptr<TzrOSFileSystem> LockFileSystem;
  TQrnPageManager PageManager;
};

// A table directory with one catalog on it, made before each test and freed after it.
class CatalogDirTest : public TableDirTest {
 protected:
  void SetUp() override {
    TableDirTest::SetUp();
    Catalog = std::make_unique<TQrnCatalog>(Context());
  }
  void TearDown() override {
    Catalog.reset();
    TableDirTest::TearDown();
  }

  std::unique_ptr<TQrnCatalog> Catalog;
};

}  // namespace qrn
