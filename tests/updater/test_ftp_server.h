// A real FTP server on 127.0.0.1 for tests: ftp_server.py (pyftpdlib) started as a separate
// process on a free port, serving one user whose home is a given directory. Killed on destruction.
#pragma once

#include <QProcess>
#include <QString>

namespace upd::test {

// How the server misbehaves or what it adds (see ftp_server.py).
struct TFtpServerOptions {
  bool RefuseResume = false;
  QString RefuseDownloadOf = {};  // size told, download refused
  QString StallDownloadOf = {};   // first 64 bytes sent, then nothing
  QString RecordFile = {};        // every command received is appended here
  QString TlsCert = {};           // with TlsKey: FTPS, TLS required before login
  QString TlsKey = {};
};

class TTestFtpServer {
 public:
  // Starts the server; Port() is 0 when it did not come up.
  TTestFtpServer(const QString& home, const QString& user, const QString& password,
                 const TFtpServerOptions& options = {});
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

// A certificate authority and a server certificate for 127.0.0.1 signed by it, made with the
// openssl tool in `dir`: ca.pem, server.pem (certificate) and server.key. False on failure.
bool MakeTestCertificates(const QString& dir);

}  // namespace upd::test
