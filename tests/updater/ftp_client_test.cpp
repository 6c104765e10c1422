/*
 * Checks that TFtpClient::Get ends with a local file equal to the remote one in three cases: a
 * local half-copy on a server that resumes, the same half-copy on a server that refuses to resume,
 * and a local file longer than the remote one. Each case gets a fresh test environment and server.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "update_test_env.h"
#include "updater/ftp_client.h"

namespace upd {
namespace {

// A local file left by an earlier transfer is continued where the server can resume, and
// replaced where it cannot or where it is longer than the remote file.
TEST(FtpClient, ContinuesOrReplacesALocalFile) {
  struct Case { const char* name; bool refuseResume; bool longer; } cases[] = {
      {"partial, resuming server", false, false},
      {"partial, server without resuming", true, false},
      {"longer foreign file, resuming server", false, true},
  };
  std::string remote;
  // The 50000 bytes follow a pattern that is not uniform, so resuming at a wrong offset shows up
  // as a content mismatch.
  for (int i = 0; i < 50000; ++i) remote += static_cast<char>((i * 7919) % 251);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TUpdateTestEnv env;
    test::TFtpServerOptions options;
    options.RefuseResume = c.refuseResume;
    ASSERT_TRUE(env.StartServer(options));
    ASSERT_TRUE(test::WriteFile(env.RemotePath("data.bin"), remote));
    const std::string local = env.WorkPath("data.bin");
    // The partial case writes the first half of the remote bytes; the longer case writes
    // remote.size() + 100 bytes of 'x'.
    ASSERT_TRUE(test::WriteFile(local, c.longer ? std::string(remote.size() + 100, 'x')
                                                : remote.substr(0, remote.size() / 2)));

    TFtpEndpoint endpoint;
    endpoint.Host = "127.0.0.1";
    endpoint.Port = env.Server->Port();
    endpoint.User = env.Settings["user"];
    endpoint.Password = env.Settings["password"];
    TFtpClient client(endpoint);
    ASSERT_TRUE(client.Connect()) << client.LastError();
    ASSERT_TRUE(client.ChangeDir("anon_ftp/updatesb")) << client.LastError();
    std::int64_t last = -1;
    const TFtpProgress progress = [&](std::int64_t bytes) { last = bytes; };
    EXPECT_TRUE(client.Get("data.bin", local, true, static_cast<std::int64_t>(remote.size()), progress))
        << client.LastError();
    EXPECT_EQ(test::ReadFile(local), remote);
    // Even after a resume, the last progress report must equal the full remote size, not only the
    // bytes moved in this transfer.
    EXPECT_EQ(last, static_cast<std::int64_t>(remote.size()));
  }
}

}  // namespace
}  // namespace upd
