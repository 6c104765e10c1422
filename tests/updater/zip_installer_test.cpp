/*
 * Tests how the updater checks, unpacks and verifies update archives. Each ZipInstaller test gets
 * its own temporary folder with an empty install target and a path for the archive, which the test
 * builds with MakeArchive. The tests then call IsValidUpdateArchive, ExtractUpdateArchive or both,
 * and inspect the target afterwards. Extraction must overwrite the files the archive names and
 * keep the ones it does not name. Unsafe or damaged archives must be refused with
 * std::runtime_error, and a failed extraction must leave the target exactly as it was. The
 * signature test checks VerifyArchiveSignature against a signature file rewritten for each case.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>

#include "test_archives.h"
#include "updater/archive_signature.h"
#include "updater/zip_installer.h"

namespace upd {
namespace {

using test::MakeArchive;
using test::ReadFile;
using test::TArchiveEntry;
using test::WriteFile;

// Dir and everything in it are removed with the fixture, so each test starts with an empty install
// folder and no archive file; Target and Archive are plain paths inside Dir.
class ZipInstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    // If the temporary folder could not be made, every path below would point nowhere, so the test
    // stops here.
    ASSERT_TRUE(Dir.isValid());
    Target = Dir.path().toStdString() + "/install";
    std::filesystem::create_directories(Target);
    Archive = Dir.path().toStdString() + "/update.zip";
  }
  QTemporaryDir Dir;
  std::string Target, Archive;
};

TEST_F(ZipInstaller, ExtractsOverTheTargetDirectory) {
  ASSERT_TRUE(WriteFile(Target + "/Kodvar", "old program"));
  ASSERT_TRUE(WriteFile(Target + "/Irsz.qrnt", "table stays"));
  // The archive mixes an executable with mode 0755, an explicit folder entry, a UTF-8 name with
  // accented letters, and a file whose folders have no entries of their own and whose mode carries
  // the set-user-id bit (04755).
  ASSERT_TRUE(MakeArchive(Archive, {{"Kodvar", "new program", S_IFREG | 0755},
                                    {"docs/", "", S_IFDIR | 0755},
                                    {"docs/Le\xc3\xadr\xc3\xa1s.pdf", "guide"},
                                    {"data/deep/file.txt", "deep", S_IFREG | 04755}}));
  ASSERT_TRUE(IsValidUpdateArchive(Archive));
  ExtractUpdateArchive(Archive, Target);

  EXPECT_EQ(ReadFile(Target + "/Kodvar"), "new program");
  EXPECT_EQ(ReadFile(Target + "/Irsz.qrnt"), "table stays");
  EXPECT_EQ(ReadFile(Target + "/docs/Le\xc3\xadr\xc3\xa1s.pdf"), "guide");
  EXPECT_EQ(ReadFile(Target + "/data/deep/file.txt"), "deep");
  struct stat info;
  ASSERT_EQ(stat((Target + "/Kodvar").c_str(), &info), 0);
  // Masking with 07777 keeps the permission and set-id bits and drops the file-type bits of
  // st_mode.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  ASSERT_EQ(stat((Target + "/data/deep/file.txt").c_str(), &info), 0);
  // The 04755 stored in the archive must come out without the 04000 bit.
  EXPECT_EQ(info.st_mode & 07000, 0u) << "set-id bits are dropped";
  // No temporary files left behind.
  EXPECT_EQ(QDir(QString::fromStdString(Target)).entryList(QDir::Hidden | QDir::Files).size(), 2);
}

TEST_F(ZipInstaller, UnsafeEntriesMakeTheArchiveInvalid) {
  // Each case pairs a harmless file with one entry that would reach outside the target (a parent
  // reference, an absolute or drive path, a backslash separator) or would create a link or a
  // device node.
  struct Case { const char* name; TArchiveEntry entry; } cases[] = {
      {"parent directory", {"../evil", "x"}},
      {"parent inside", {"docs/../../evil", "x"}},
      {"absolute", {"/tmp/evil", "x"}},
      {"backslash parent", {"..\\evil", "x"}},
      {"drive", {"C:/evil", "x"}},
      {"symbolic link", {"link", "/etc/passwd", S_IFLNK | 0777}},
      {"device", {"dev", "", S_IFCHR | 0644}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same archive path is rewritten on every round, so each case is checked on its own.
    ASSERT_TRUE(MakeArchive(Archive, {{"good.txt", "good"}, c.entry}));
    std::string reason;
    EXPECT_FALSE(IsValidUpdateArchive(Archive, &reason));
    // A refusal must also say why.
    EXPECT_FALSE(reason.empty());
    // Extraction must refuse on its own as well, without relying on an earlier validity check.
    EXPECT_THROW(ExtractUpdateArchive(Archive, Target), std::runtime_error);
  }
  // Dir is one level above Target, which is where ../evil would land.
  EXPECT_FALSE(std::filesystem::exists(Dir.path().toStdString() + "/evil"));
  // The harmless entry comes first in every archive, so an empty target shows that nothing was
  // written before the bad entry was found.
  EXPECT_TRUE(std::filesystem::is_empty(Target));
}

TEST_F(ZipInstaller, DamagedFilesAreNotValid) {
  // The data begins with the archive format's local-header signature but nothing valid follows, so
  // looking only at the first bytes would not be enough.
  ASSERT_TRUE(WriteFile(Archive, "PK\x03\x04 this is not an archive"));
  EXPECT_FALSE(IsValidUpdateArchive(Archive));
  // A file that does not exist gives false rather than an exception.
  EXPECT_FALSE(IsValidUpdateArchive(Dir.path().toStdString() + "/missing.zip"));
}

// A failure anywhere in the extraction leaves the target as it was: no file replaced, no file or
// folder added, no staging left behind.
TEST_F(ZipInstaller, ExtractionIsAllOrNothing) {
  // The good entries come first, so each failing case has real files to replace and to add, and
  // none of them may show up afterwards.
  const std::vector<TArchiveEntry> good = {{"Kodvar", "new program", S_IFREG | 0755},
                                           {"new/deep/file.txt", "new file"},
                                           {"Irsz.qrnt", "new table"}};
  // Copies good and appends the case's extra entries after it, so the entry that fails is reached
  // last.
  auto with = [&](std::vector<TArchiveEntry> extra) {
    std::vector<TArchiveEntry> entries = good;
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
  };
  struct Case {
    const char* name;
    std::vector<TArchiveEntry> entries;
    std::function<void()> arrange;  // extra state of the target
    // The last character of this text is replaced by X in the stored bytes. For PAYLOAD-TO-DAMAGE
    // this gives PAYLOAD-TO-DAMAGX: the length stays the same, the layout stays readable, and only
    // the checksum no longer matches.
    const char* damage;             // stored data patched after the archive is made
  } cases[] = {
      {"checksum of the last entry", with({{"z.txt", "PAYLOAD-TO-DAMAGE", 0, true}}), {},
       "PAYLOAD-TO-DAMAGE"},
      {"file where the target has a folder", good,
       [&] {
         // Replaces the old table file with a non-empty folder of the same name, so the archive's
         // file Irsz.qrnt cannot take its place.
         std::filesystem::remove(Target + "/Irsz.qrnt");
         std::filesystem::create_directories(Target + "/Irsz.qrnt/inside");
       },
       nullptr},
      {"folder where the target has a file", with({{"docs/guide.pdf", "guide"}}),
       [&] { WriteFile(Target + "/docs", "a file"); }, nullptr},
      {"folder where the target has a link", with({{"lib/x.so", "x"}}),
       [&] {
         // The link's destination exists, so only a refusal to follow the link can stop the write,
         // not a missing folder.
         std::filesystem::create_directories(Dir.path().toStdString() + "/elsewhere");
         std::filesystem::create_directory_symlink(Dir.path().toStdString() + "/elsewhere", Target + "/lib");
       },
       nullptr},
      {"file and folder of one name in the archive", with({{"docs", "file"}, {"docs/x", "x"}}), {},
       nullptr},
      {"folder entry and file of one name", with({{"docs/", "", S_IFDIR | 0755}, {"docs", "file"}}), {},
       nullptr},
      // Caught only when it is moved into place, after other files are: those are put back.
      {"name too long for the file system", with({{std::string(300, 'n'), "x"}}), {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The target is rebuilt for every case, so one case's arrangement does not carry over into the
    // next.
    std::filesystem::remove_all(Target);
    std::filesystem::create_directories(Target);
    ASSERT_TRUE(WriteFile(Target + "/Kodvar", "old program"));
    ASSERT_TRUE(WriteFile(Target + "/Irsz.qrnt", "old table"));
    // Kodvar gets mode 0750, unlike the 0755 that the archive carries for it.
    std::filesystem::permissions(Target + "/Kodvar", std::filesystem::perms(0750));
    if (c.arrange) c.arrange();
    ASSERT_TRUE(MakeArchive(Archive, c.entries));
    if (c.damage) {
      std::string damaged = c.damage;
      damaged.back() = 'X';
      ASSERT_TRUE(test::PatchFile(Archive, c.damage, damaged));
    }
    // The snapshot is taken after arrange and damage, so the case's own changes are part of what
    // must be preserved.
    const std::map<std::string, std::string> before = test::DirectorySnapshot(Target);
    EXPECT_THROW(ExtractUpdateArchive(Archive, Target), std::runtime_error);
    // Equal snapshots mean no file was replaced, added or left behind.
    EXPECT_EQ(test::DirectorySnapshot(Target), before);
  }
}

TEST_F(ZipInstaller, RefusesToWriteThroughALinkInTheTarget) {
  const std::string outside = Dir.path().toStdString() + "/outside";
  std::filesystem::create_directories(outside);
  // lib is a link inside the target to a folder outside it; if the link were followed, the entry
  // lib/x.so would be written into outside.
  std::filesystem::create_directory_symlink(outside, Target + "/lib");
  ASSERT_TRUE(MakeArchive(Archive, {{"lib/x.so", "x"}}));
  EXPECT_THROW(ExtractUpdateArchive(Archive, Target), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(outside + "/x.so"));
}

TEST(ArchiveSignature, AcceptsOnlyTheRightSignatureAndKey) {
  QTemporaryDir dir;
  const std::string archive = dir.path().toStdString() + "/u.zip";
  const std::string signature = archive + ".sig";
  // Two separate keys: other signs the same bytes, which tests the key check on its own.
  const test::TSigningKey key, other;
  ASSERT_TRUE(WriteFile(archive, "archive bytes"));

  struct Case { const char* name; std::string sig; std::string pem; bool valid; } cases[] = {
      {"right", key.Sign("archive bytes"), key.PublicKeyPem(), true},
      {"other key", other.Sign("archive bytes"), key.PublicKeyPem(), false},
      {"other content", key.Sign("archive bytez"), key.PublicKeyPem(), false},
      {"truncated", key.Sign("archive bytes").substr(0, 63), key.PublicKeyPem(), false},
      {"empty", "", key.PublicKeyPem(), false},
      {"no key", key.Sign("archive bytes"), "", false},
      {"garbage key", key.Sign("archive bytes"), "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", false},
      {"not Ed25519", key.Sign("archive bytes"), test::OtherTypePublicKeyPem(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same signature file is overwritten for each case.
    ASSERT_TRUE(WriteFile(signature, c.sig));
    EXPECT_EQ(VerifyArchiveSignature(archive, signature, c.pem), c.valid);
  }
  // A missing signature file gives false rather than an exception.
  EXPECT_FALSE(VerifyArchiveSignature(archive, archive + ".missing", key.PublicKeyPem()));
}

}  // namespace
}  // namespace upd
