/*
 * Wraps one libcurl easy handle as an FTP session. Each operation first calls SetCommonOptions,
 * which resets the handle's options and sets the shared ones, then adds its own options and runs
 * Perform. curl_easy_reset keeps the handle's open connection, so the login made by Connect serves
 * every later call until Disconnect. Per-transfer state travels in TFtpTransfer to the WriteToFile
 * and ReportProgress callbacks, and UrlFor puts FDirectory in front of each name. Connect has to
 * succeed before ChangeDir, Size or Get, and every failure leaves its text in FLastError.
 */
#include "updater/ftp_client.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace upd {

struct TFtpTransfer {
  std::FILE* File = nullptr;
  // Bytes already on disk before this transfer; they are added to libcurl's count so progress
  // reports the whole local file.
  std::int64_t Offset = 0;
  const TFtpProgress* Progress = nullptr;
  const std::function<void()>* Idle = nullptr;
  // Stall check of a download: the transfer fails when the byte count has not moved for
  // StallLimit. libcurl's own low-speed check averages over several seconds and fires late.
  std::chrono::steady_clock::duration StallLimit{};
  std::chrono::steady_clock::time_point LastMove{};
  // Starts at -1 so the first callback, even at 0 bytes, counts as movement and restarts the stall
  // clock.
  curl_off_t LastBytes = -1;
  // Set when ReportProgress aborts the transfer, so Perform can report a stall instead of
  // libcurl's generic abort error.
  bool Stalled = false;
};

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURL* Handle(void* p) { return static_cast<CURL*>(p); }

std::string Escape(CURL* curl, const std::string& text) {
  char* escaped = curl_easy_escape(curl, text.c_str(), static_cast<int>(text.size()));
  std::string result = escaped ? escaped : "";
  curl_free(escaped);
  return result;
}

size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
  auto* download = static_cast<TFtpTransfer*>(user);
  // Returning fewer bytes than offered makes libcurl stop the transfer with a write error, for
  // example when the disk is full.
  return std::fwrite(data, size, count, download->File) * size;
}

// Takes the bodies of probes so that nothing reaches libcurl's default writer, which prints to
// standard output.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

int ReportProgress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
  auto* download = static_cast<TFtpTransfer*>(user);
  if (download->StallLimit.count() > 0) {
    const auto clock = std::chrono::steady_clock::now();
    if (now != download->LastBytes) {
      download->LastBytes = now;
      download->LastMove = clock;
    } else if (clock - download->LastMove >= download->StallLimit) {
      download->Stalled = true;
      return 1;  // aborts the transfer
    }
  }
  if (download->Progress && *download->Progress)
    (*download->Progress)(download->Offset + now);
  else if (download->Idle && *download->Idle) (*download->Idle)();
  return 0;
}

}  // namespace

TFtpClient::TFtpClient(TFtpEndpoint endpoint) : FEndpoint(std::move(endpoint)) { GlobalInit(); }

TFtpClient::~TFtpClient() { Disconnect(); }

bool TFtpClient::Fail(const std::string& what) {
  FLastError = what;
  return false;
}

void TFtpClient::SetCommonOptions() {
  CURL* curl = Handle(FCurl);
  // The reset clears every option left by the previous operation, such as NOBODY or RESUME_FROM,
  // so each call starts from the same base.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, FErrorBuffer);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
  curl_easy_setopt(curl, CURLOPT_USERNAME, FEndpoint.User.c_str());
  curl_easy_setopt(curl, CURLOPT_PASSWORD, FEndpoint.Password.c_str());
  curl_easy_setopt(curl, CURLOPT_USE_SSL,
                   static_cast<long>(FEndpoint.RequireTls ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  if (!FEndpoint.CaFile.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, FEndpoint.CaFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<char*>(nullptr));  // that file only
  }
  curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L);  // passive: EPSV, falling back to PASV
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(FEndpoint.ConnectTimeoutSeconds));
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                   static_cast<long>(FEndpoint.StallTimeoutSeconds));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
}

std::string TFtpClient::UrlFor(const std::string& name) const {
  return "ftp://" + FEndpoint.Host + ":" + std::to_string(FEndpoint.Port) + "/" + FDirectory +
         Escape(Handle(FCurl), name);
}

bool TFtpClient::Perform(const std::string& url, TFtpTransfer* download) {
  CURL* curl = Handle(FCurl);
  TFtpTransfer idleOnly;
  // A call without a transfer still needs callback data so that the idle callback runs; its zero
  // StallLimit turns the stall check off.
  if (!download) download = &idleOnly;
  download->Idle = &FIdle;
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ReportProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, download);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  FErrorBuffer[0] = '\0';
  const CURLcode code = curl_easy_perform(curl);
  FLastCode = code;
  if (code == CURLE_OK) return true;
  if (download->Stalled)
    FLastError = "no data for " + std::to_string(FEndpoint.StallTimeoutSeconds) + " seconds";
  else
    FLastError = FErrorBuffer[0] ? FErrorBuffer : curl_easy_strerror(code);
  return false;
}

bool TFtpClient::Connect() {
  Disconnect();
  FCurl = curl_easy_init();
  if (!FCurl) return Fail("cannot create a transfer handle");
  FDirectory.clear();
  SetCommonOptions();
  // NOBODY on the root URL logs in and checks the directory without transferring a file.
  curl_easy_setopt(Handle(FCurl), CURLOPT_NOBODY, 1L);
  FConnected = Perform(UrlFor(""));
  if (!FConnected) {
    curl_easy_cleanup(Handle(FCurl));
    FCurl = nullptr;
  }
  return FConnected;
}

bool TFtpClient::ChangeDir(const std::string& dir) {
  if (!FConnected) return Fail("not connected");
  std::string path;
  std::size_t start = 0;
  // Splits at '/' and escapes each non-empty part: "a/b" gives "a/b/", "/a//b/" also gives "a/b/",
  // and "" gives the login directory.
  while (start <= dir.size()) {
    std::size_t slash = dir.find('/', start);
    if (slash == std::string::npos) slash = dir.size();
    const std::string part = dir.substr(start, slash - start);
    if (!part.empty()) path += Escape(Handle(FCurl), part) + "/";
    start = slash + 1;
  }
  const std::string previous = FDirectory;
  // The new directory is set before the probe because UrlFor reads it; a failed probe restores the
  // previous one.
  FDirectory = path;
  SetCommonOptions();
  curl_easy_setopt(Handle(FCurl), CURLOPT_NOBODY, 1L);
  if (!Perform(UrlFor(""))) {
    FDirectory = previous;
    return false;
  }
  return true;
}

std::optional<std::int64_t> TFtpClient::Size(const std::string& name) {
  if (!FConnected) {
    Fail("not connected");
    return std::nullopt;
  }
  SetCommonOptions();
  curl_easy_setopt(Handle(FCurl), CURLOPT_NOBODY, 1L);
  if (!Perform(UrlFor(name))) return std::nullopt;
  curl_off_t length = -1;
  if (curl_easy_getinfo(Handle(FCurl), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
      length < 0) {
    Fail("the server did not tell the size of " + name);
    return std::nullopt;
  }
  return static_cast<std::int64_t>(length);
}

bool TFtpClient::Get(const std::string& name, const std::string& localPath, bool resume,
                     std::int64_t expectedSize, const TFtpProgress& progress) {
  if (!FConnected) return Fail("not connected");
  std::int64_t offset = 0;
  if (resume) {
    std::error_code ec;
    const auto localSize = std::filesystem::file_size(localPath, ec);
    // Resumes only from a non-empty local file that is shorter than expected. With expected 1000
    // and 400 local bytes the download continues at 400, while 1000 or more local bytes, or an
    // expectedSize of 0, start over.
    if (!ec && localSize > 0 && static_cast<std::int64_t>(localSize) < expectedSize)
      offset = static_cast<std::int64_t>(localSize);
  }

  for (;;) {
    TFtpTransfer download;
    download.Offset = offset;
    download.Progress = &progress;
    download.StallLimit = std::chrono::seconds(FEndpoint.StallTimeoutSeconds);
    download.LastMove = std::chrono::steady_clock::now();
    download.File = std::fopen(localPath.c_str(), offset > 0 ? "ab" : "wb");
    if (!download.File) return Fail("cannot write " + localPath);

    SetCommonOptions();
    CURL* curl = Handle(FCurl);
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
    if (progress) progress(offset);
    const bool ok = Perform(UrlFor(name), &download);
    CURLcode closeCode = CURLE_OK;
    // A failed close can mean buffered bytes were never written, so it fails a transfer that
    // libcurl called good.
    if (std::fclose(download.File) != 0) closeCode = CURLE_WRITE_ERROR;
    if (ok && closeCode == CURLE_OK) return true;
    if (ok) return Fail("cannot write " + localPath);
    // The server cannot resume: start again from the beginning.
    if (offset > 0 &&
        (FLastCode == CURLE_FTP_COULDNT_USE_REST || FLastCode == CURLE_BAD_DOWNLOAD_RESUME)) {
      offset = 0;
      continue;
    }
    return false;
  }
}

void TFtpClient::Disconnect() {
  if (FCurl) curl_easy_cleanup(Handle(FCurl));  // sends QUIT on the cached connection
  FCurl = nullptr;
  FConnected = false;
  FDirectory.clear();
}

}  // namespace upd
