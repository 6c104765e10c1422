// A temporary database directory with its file systems and a private page manager, for the
// table, data file and catalog tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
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

}  // namespace qrn
