// Shared fixture of the page manager tests: a scratch directory served by an operating-system
// file system, a private page manager (so that cache limits and logs of one test stay apart from
// the others) and helpers to prepare and inspect files byte by byte.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/client_storage.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/storage_error.h"
#include "engine/storage/storage_page_site.h"

namespace qrn::test {

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char Template[] = "/tmp/qrn_pm_XXXXXX";
    ASSERT_NE(::mkdtemp(Template), nullptr);
    FDir = Template;
    FFs = std::make_shared<TzrOSFileSystem>(FDir);
    FManager.SetLog([this](int Severity, const std::string& Subsystem, const std::string& Message) {
      FLogLines.push_back(std::to_string(Severity) + " " + Subsystem + ": " + Message);
    });
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }

  std::string PathOf(const std::string& Name) const { return FDir + "/" + Name; }

  // Byte I of a file made by MakeFile: distinct for every position inside one 8 KiB tile and
  // shifted per tile, so a misplaced page or tile shows.
  static std::uint8_t PatternByte(std::int64_t I) { return static_cast<std::uint8_t>(I * 7 + I / 8192 * 13 + 1); }

  void MakeFile(const std::string& Name, std::int64_t Size) {
    std::vector<char> Data(static_cast<std::size_t>(Size));
    for (std::int64_t I = 0; I < Size; ++I) Data[static_cast<std::size_t>(I)] = static_cast<char>(PatternByte(I));
    std::ofstream(PathOf(Name), std::ios::binary).write(Data.data(), static_cast<std::streamsize>(Data.size()));
  }

  std::vector<std::uint8_t> FileBytes(const std::string& Name) const {
    std::ifstream In(PathOf(Name), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(In), {});
  }

  std::int64_t FileSize(const std::string& Name) const {
    return static_cast<std::int64_t>(std::filesystem::file_size(PathOf(Name)));
  }

  std::unique_ptr<TQrnClientStorage> Client(const std::string& Name, std::int32_t Session = 1,
                                            std::shared_ptr<TQrnBlockCipher> Cipher = nullptr) {
    return std::make_unique<TQrnClientStorage>(FManager, FFs, Name, Session, std::move(Cipher));
  }

  // An open client of Session on Name through another file system of the same directory.
  std::unique_ptr<TQrnClientStorage> OpenedOn(std::shared_ptr<TzrFileSystem> Fs, const std::string& Name,
                                              std::int32_t Session, std::int32_t PageSize = 8192) {
    auto C = std::make_unique<TQrnClientStorage>(FManager, std::move(Fs), Name, Session);
    C->SetPageSize(PageSize);
    C->Open(false, false);
    return C;
  }

  std::unique_ptr<TQrnClientStorage> Opened(const std::string& Name, std::int32_t PageSize = 0,
                                            bool ReadOnly = false, bool Exclusive = false) {
    auto C = Client(Name);
    if (PageSize > 0) C->SetPageSize(PageSize);
    C->Open(ReadOnly, Exclusive);
    return C;
  }

  bool Logged(const std::string& Text) const {
    for (const auto& Line : FLogLines) {
      if (Line.find(Text) != std::string::npos) return true;
    }
    return false;
  }

  std::string FDir;
  std::shared_ptr<TzrOSFileSystem> FFs;
  TQrnPageManager FManager;
  std::vector<std::string> FLogLines;
};

}  // namespace qrn::test
