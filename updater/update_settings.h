// Settings of the updater: the update server and the key that update archives are signed with.
//
// They live in the text file "Update.conf" next to the Update executable, which whoever installs
// the program creates readable by its owner only (it holds the FTP password). Format: one
// "key = value" per line; blanks around key and value are dropped; empty lines and lines
// starting with "#" are ignored; the value is everything after the first "=".
//
//   host             FTP server host name or address (required)
//   port             control port, default 21
//   user             login name (required)
//   password         login password (required; never logged or shown)
//   remote_dir       directory changed into after login, default "anon_ftp/updatesb"
//   public_key       Ed25519 public key for archive signatures: the base64 line between the
//                    "-----BEGIN PUBLIC KEY-----" and "-----END PUBLIC KEY-----" lines of its PEM
//   connect_timeout  seconds allowed for connecting and logging in, default 20
//   stall_timeout    seconds a transfer or a server reply may stall, default 30
//   tls              "optional" (default): TLS when the server offers it, plain FTP otherwise;
//                    "required": a server without TLS is refused before the password is sent
//   ca_file          PEM file of the certificate authorities the server's certificate is
//                    checked against instead of the system's; relative to the settings file
//
// Unknown keys are an error, so that a misspelt key is not silently ignored.
#pragma once

#include <string>

namespace upd {

inline constexpr const char* kSettingsFileName = "Update.conf";

struct TUpdateSettings {
  std::string Host;
  int Port = 21;
  std::string User;
  std::string Password;
  std::string RemoteDir = "anon_ftp/updatesb";
  std::string PublicKey;  // base64 body of the PEM public key; empty = not configured
  int ConnectTimeoutSeconds = 20;
  int StallTimeoutSeconds = 30;
  bool RequireTls = false;
  std::string CaFile;  // empty = the system's trusted certificates

  // The public key as a PEM document, or empty when none is configured.
  std::string PublicKeyPem() const;
};

// Parses the settings text. Throws std::runtime_error naming the line at fault; the message
// never contains a value.
TUpdateSettings ParseUpdateSettings(const std::string& text);

// Reads and parses the settings file; a relative ca_file is taken from the file's directory.
// Throws std::runtime_error when it cannot be read or parsed.
TUpdateSettings LoadUpdateSettings(const std::string& path);

}  // namespace upd
