/*
 * Runs helper processes and sockets on the loopback interface for tests. TTestFtpServer launches
 * the FTP script under the configured Python with flags built from the options, reads the port
 * from the first line the script prints, then polls that port until it accepts a connection.
 * TSilentServer keeps a listening socket that never accepts, UnusedPort finds a free port, and
 * MakeTestCertificates makes a throwaway CA and a server certificate with the openssl tool.
 */
#include "test_ftp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

namespace upd::test {

namespace {

int ListeningSocket(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A successful connect shows that something is listening; the socket is closed at once.
bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

}  // namespace

TTestFtpServer::TTestFtpServer(const QString& home, const QString& user, const QString& password,
                               const TFtpServerOptions& options) {
  QStringList arguments{QStringLiteral(UPD_TEST_FTP_SCRIPT), "--home", home, "--user", user,
                        "--password", password};
  if (options.RefuseResume) arguments << "--no-rest";
  if (!options.RefuseDownloadOf.isEmpty()) arguments << "--refuse-retr" << options.RefuseDownloadOf;
  if (!options.StallDownloadOf.isEmpty()) arguments << "--stall-retr" << options.StallDownloadOf;
  if (!options.RecordFile.isEmpty()) arguments << "--record" << options.RecordFile;
  if (!options.TlsCert.isEmpty())
    arguments << "--tls-cert" << options.TlsCert << "--tls-key" << options.TlsKey;
  FProcess.setStandardErrorFile(QProcess::nullDevice());
  FProcess.start(QStringLiteral(UPD_TEST_PYTHON), arguments);
  // If the process never starts, FPort stays 0, which Port() reports as failure.
  if (!FProcess.waitForStarted(10000)) return;
  // One 15-second budget covers both reading the port line and waiting for the port to accept.
  const QDeadlineTimer deadline(15000);
  while (!FProcess.canReadLine() && !deadline.hasExpired())
    if (!FProcess.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) break;
  // A missing or non-numeric line gives 0, which skips the polling loop and leaves FPort at 0.
  const int port = FProcess.readLine().trimmed().toInt();
  while (port > 0 && !deadline.hasExpired()) {
    if (Accepts(port)) {
      FPort = port;
      break;
    }
    // The port can be printed before the server accepts connections, so readiness is polled every
    // 50 ms until the deadline.
    QThread::msleep(50);
  }
}

TTestFtpServer::~TTestFtpServer() {
  if (FProcess.state() != QProcess::NotRunning) {
    FProcess.kill();
    FProcess.waitForFinished(5000);
  }
}

TSilentServer::TSilentServer() {
  FSocket = ListeningSocket(0);
  // With a backlog of 8 the kernel completes client handshakes without accept(), so a client sees
  // a connected socket that never sends anything.
  if (FSocket < 0 || listen(FSocket, 8) != 0) return;
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length);
  FPort = ntohs(address.sin_port);
}

TSilentServer::~TSilentServer() {
  if (FSocket >= 0) close(FSocket);
}

bool MakeTestCertificates(const QString& dir) {
  // An openssl step counts as done only on a normal exit with code 0 within 30 seconds; its output
  // is merged and discarded.
  const auto openssl = [&](const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("openssl", arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
  };
  QFile extensions(dir + "/server.ext");
  if (!extensions.open(QIODevice::WriteOnly) ||
      extensions.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                       "extendedKeyUsage=serverAuth\n") < 0)
    return false;
  extensions.close();
  const QStringList ecKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"};
  // The steps must run in order: the CA key and certificate first, then the server key and
  // request, then the signing step that reads ca.pem, ca.key and server.ext.
  return openssl(QStringList{"req", "-x509"} + ecKey +
                 QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                             "/CN=Kodvar test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                             "-addext", "keyUsage=critical,keyCertSign"}) &&
         openssl(QStringList{"req"} + ecKey +
                 QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"}) &&
         openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                  "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"});
}

// The port is released before returning, so nothing listens on it unless another process takes it
// meanwhile.
int UnusedPort() {
  const int fd = ListeningSocket(0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace upd::test
