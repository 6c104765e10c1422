// A real FTP server on 127.0.0.1 for tests: ftp_server.py (pyftpdlib) started as a separate
// process on a free port, serving one user whose home is a given directory. Killed on destruction.
#pragma once

#include <QProcess>
#include <QString>

namespace upd::test {

class TTestFtpServer {
 public:
  // Starts the server; Port() is 0 when it did not come up. `refuseDownloadOf` names a file
  // whose size is told but whose download fails.
  TTestFtpServer(const QString& home, const QString& user, const QString& password,
                 bool refuseResume = false, const QString& refuseDownloadOf = {});
  ~TTestFtpServer();

  int Port() const { return FPort; }

 private:
  QProcess FProcess;
  int FPort = 0;
};

// A server that accepts TCP connections on 127.0.0.1 and never says a word, like a hung host.
class TSilentServer {
 public:
  TSilentServer();
  ~TSilentServer();
  int Port() const { return FPort; }

 private:
  int FSocket = -1;
  int FPort = 0;
};

// A TCP port on 127.0.0.1 on which nothing listens (bound once, then released).
int UnusedPort();

}  // namespace upd::test
