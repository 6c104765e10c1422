// FTP client of the updater, on libcurl.
//
// One easy handle holds one control connection for the whole run: Connect logs in, later calls
// reuse the connection and Disconnect (or the destructor) sends QUIT. Connections are IPv4 with
// passive data connections. TLS (AUTH TLS) is used on control and data connections when the
// server offers it, with the peer's certificate checked against the system's trusted
// certificates or against CaFile; a server without TLS is used in plain FTP unless RequireTls,
// which refuses it before the user name and password are sent. Transfers are binary. Remote
// paths are relative to the login directory. A dead server ends in an error after the connect
// time-out; a server reply that does not come within the stall time-out fails, and so does a
// download that moves no byte for that long (checked at least once a second).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace upd {

struct TFtpEndpoint {
  std::string Host;
  int Port = 21;
  std::string User;
  std::string Password;
  int ConnectTimeoutSeconds = 20;
  int StallTimeoutSeconds = 30;
  bool RequireTls = false;
  std::string CaFile;  // PEM certificates to check the server against; empty = the system's
};

// Called with the number of bytes of the file present locally so far.
using TFtpProgress = std::function<void(std::int64_t bytesSoFar)>;

struct TFtpTransfer;  // state of one transfer, inside ftp_client.cpp

class TFtpClient {
 public:
  explicit TFtpClient(TFtpEndpoint endpoint);
  ~TFtpClient();
  TFtpClient(const TFtpClient&) = delete;
  TFtpClient& operator=(const TFtpClient&) = delete;

  // Connects and logs in.
  bool Connect();
  bool Connected() const { return FConnected; }

  // Makes `dir` ("a/b", relative to the login directory) the directory of later operations,
  // after checking that the server can change into it.
  bool ChangeDir(const std::string& dir);

  // Size in bytes of a file in the current directory.
  std::optional<std::int64_t> Size(const std::string& name);

  // Downloads `name` from the current directory to `localPath`. Without `resume` an existing
  // local file is replaced. With `resume` a local file shorter than `expectedSize` is continued
  // from where it ends when the server accepts that, and replaced otherwise.
  bool Get(const std::string& name, const std::string& localPath, bool resume,
           std::int64_t expectedSize, const TFtpProgress& progress);

  // Called now and then while any operation waits on the server (at least once a second), so
  // that a caller in a GUI thread can keep its window painted.
  void SetIdle(std::function<void()> idle) { FIdle = std::move(idle); }

  // Sends QUIT and closes the connection; nothing happens when not connected.
  void Disconnect();

  // Text of the last failure, for diagnostics. Never contains the password.
  const std::string& LastError() const { return FLastError; }

 private:
  bool Perform(const std::string& url, TFtpTransfer* transfer = nullptr);
  void SetCommonOptions();
  std::string UrlFor(const std::string& name) const;
  bool Fail(const std::string& what);

  TFtpEndpoint FEndpoint;
  std::function<void()> FIdle;
  void* FCurl = nullptr;  // CURL*
  bool FConnected = false;
  std::string FDirectory;  // URL-escaped path components, each followed by "/"
  std::string FLastError;
  int FLastCode = 0;  // CURLcode of the last transfer
  char FErrorBuffer[256] = {};
};

}  // namespace upd
