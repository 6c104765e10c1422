/*
 * Tests how updater settings are read from key = value text and from a file on disk. They cover
 * defaults for keys left out, trimming of blanks and line ends, how the public key is wrapped as
 * PEM, the tls mode, and where a relative ca_file is looked for. Broken files must be refused with
 * a std::runtime_error whose message does not repeat the values from the file.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <QTemporaryDir>

#include <utility>

#include "test_archives.h"
#include "updater/update_settings.h"

namespace upd {
namespace {

TEST(UpdateSettings, ReadsValuesAndDefaults) {
  // The text mixes a comment line, a CRLF line end, a blank line and blanks around keys and
  // values. The password line shows that only the first '=' splits the line, that '#' inside a
  // value is kept, and that outer blanks are trimmed.
  const TUpdateSettings s = ParseUpdateSettings(
      "# update server\n"
      "host = ftp.example.hu\r\n"
      "\n"
      "user=frissito\n"
      "  password =  a=b#c  \n"
      "public_key = MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\n");
  EXPECT_EQ(s.Host, "ftp.example.hu");
  // Port and remote_dir are absent from the text, so these checks see the defaults 21 and
  // anon_ftp/updatesb.
  EXPECT_EQ(s.Port, 21);
  EXPECT_EQ(s.User, "frissito");
  EXPECT_EQ(s.Password, "a=b#c");
  EXPECT_EQ(s.RemoteDir, "anon_ftp/updatesb");
  // The single base64 line from public_key comes back between BEGIN and END lines, each line
  // ending in a newline.
  EXPECT_EQ(s.PublicKeyPem(),
            "-----BEGIN PUBLIC KEY-----\n"
            "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\n"
            "-----END PUBLIC KEY-----\n");

  const TUpdateSettings t = ParseUpdateSettings(
      "host=h\nuser=u\npassword=p\nport=2121\nremote_dir=x/y\nconnect_timeout=2\nstall_timeout=4\n");
  EXPECT_EQ(t.Port, 2121);
  EXPECT_EQ(t.RemoteDir, "x/y");
  EXPECT_EQ(t.ConnectTimeoutSeconds, 2);
  EXPECT_EQ(t.StallTimeoutSeconds, 4);
  // Without public_key the PEM is empty, not an empty frame; tls defaults to not required and
  // ca_file to empty.
  EXPECT_EQ(t.PublicKeyPem(), "");
  EXPECT_FALSE(t.RequireTls);
  EXPECT_EQ(t.CaFile, "");

  // Blanks around the tls value are trimmed; "required" sets RequireTls and "optional" clears it.
  EXPECT_TRUE(ParseUpdateSettings("host=h\nuser=u\npassword=p\ntls = required\n").RequireTls);
  EXPECT_FALSE(ParseUpdateSettings("host=h\nuser=u\npassword=p\ntls = optional\n").RequireTls);
}

// A relative ca_file is found beside the settings file, wherever the updater was started.
TEST(UpdateSettings, CaFileIsRelativeToTheSettingsFile) {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/Update.conf";
  // A relative value is joined to the settings file's directory; an absolute one comes back
  // unchanged.
  for (const auto& [value, expected] :
       {std::pair<std::string, std::string>{"certs/ca.pem", dir.path().toStdString() + "/certs/ca.pem"},
        {"/etc/kodvar/ca.pem", "/etc/kodvar/ca.pem"}}) {
    ASSERT_TRUE(test::WriteFile(path, "host=h\nuser=u\npassword=p\nca_file = " + value + "\n"));
    EXPECT_EQ(LoadUpdateSettings(path).CaFile, expected);
  }
}

TEST(UpdateSettings, RejectsBadFilesWithoutShowingValues) {
  const std::string secret = "Sz3cr3tJelszo";
  // Two cases carry the secret, as the value of a misspelt key and as a line without '=', so the
  // check below proves the error text leaves it out; "Required" shows the tls value is matched
  // case-sensitively.
  const char* cases[] = {
      "host=h\nuser=u\n",                                       // no password
      "host=h\nuser=u\npassword=p\nport=0\n",                   // port out of range
      "host=h\nuser=u\npassword=p\nport=21x\n",
      "host=h\nuser=u\npassword=p\npasword=Sz3cr3tJelszo\n",    // misspelt key
      "host=h\nuser=u\npassword=p\nSz3cr3tJelszo\n",            // no '='
      "host=h\nuser=u\npassword=p\ntls=yes\n",                  // neither required nor optional
      "host=h\nuser=u\npassword=p\ntls=Required\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    try {
      ParseUpdateSettings(text);
      // Reached only if parsing returned; any exception other than std::runtime_error escapes and
      // fails the test too.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()).find(secret), std::string::npos) << error.what();
    }
  }
  EXPECT_THROW(LoadUpdateSettings("/nonexistent/Update.conf"), std::runtime_error);
}

}  // namespace
}  // namespace upd
