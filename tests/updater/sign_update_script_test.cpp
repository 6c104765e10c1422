#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "test_archives.h"
#include "updater/archive_signature.h"
#include "updater/update_settings.h"

namespace upd {
namespace {

QString RunScript(const QStringList& arguments, int* exitCode = nullptr, QString* errors = nullptr) {
  QProcess process;
  process.start("bash", QStringList{QStringLiteral(UPD_TEST_SIGN_SCRIPT)} + arguments);
  process.waitForFinished(30000);
  if (exitCode) *exitCode = process.exitCode();
  if (errors) *errors = QString::fromUtf8(process.readAllStandardError());
  return QString::fromUtf8(process.readAllStandardOutput());
}

// What the publisher's script makes is what the updater accepts.
TEST(SignUpdateScript, KeysAndSignaturesWorkWithTheUpdater) {
  QTemporaryDir dir;
  const QString keys = dir.path() + "/keys";
  const QString line = RunScript({"keygen", keys}).trimmed();
  ASSERT_TRUE(line.startsWith("public_key = ")) << line.toStdString();
  const TUpdateSettings settings =
      ParseUpdateSettings("host=h\nuser=u\npassword=p\n" + line.toStdString() + "\n");

  const std::string archive = dir.path().toStdString() + "/update.zip";
  ASSERT_TRUE(test::MakeArchive(archive, {{"Kodvar", "program"}}));
  int exitCode = -1;
  RunScript({"sign", keys + "/update-signing.key", QString::fromStdString(archive)}, &exitCode);
  ASSERT_EQ(exitCode, 0);
  EXPECT_TRUE(VerifyArchiveSignature(archive, archive + ".sig", settings.PublicKeyPem()));
  RunScript({"verify", keys + "/update-signing.pub", QString::fromStdString(archive)}, &exitCode);
  EXPECT_EQ(exitCode, 0);

  // A changed archive no longer matches, for the script and for the updater.
  ASSERT_TRUE(test::WriteFile(archive, test::ReadFile(archive) + "x"));
  EXPECT_FALSE(VerifyArchiveSignature(archive, archive + ".sig", settings.PublicKeyPem()));
  RunScript({"verify", keys + "/update-signing.pub", QString::fromStdString(archive)}, &exitCode);
  EXPECT_NE(exitCode, 0);

  // An existing key is never overwritten.
  RunScript({"keygen", keys}, &exitCode);
  EXPECT_NE(exitCode, 0);
}

// A wrong call prints the usage (the comment block at the top of the script) and nothing else.
TEST(SignUpdateScript, WrongCallPrintsTheUsage) {
  for (const QStringList& arguments : {QStringList{}, QStringList{"unknown"}, QStringList{"sign"}}) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    int exitCode = -1;
    QString errors;
    EXPECT_EQ(RunScript(arguments, &exitCode, &errors), "");
    EXPECT_EQ(exitCode, 2);
    EXPECT_TRUE(errors.startsWith("Signing of update archives")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("scripts/sign-update pubkey-line <public key>"));
    EXPECT_FALSE(errors.contains("set -")) << errors.toStdString();
  }
}

}  // namespace
}  // namespace upd
