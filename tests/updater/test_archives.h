// Building test inputs: ZIP archives (libzip) and Ed25519 keys and signatures (OpenSSL).
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace upd::test {

struct TArchiveEntry {
  std::string Name;
  std::string Data;
  mode_t UnixMode = 0;  // full st_mode (type and permissions); 0 = leave libzip's default
  bool Stored = false;  // uncompressed, so the data appears as it is in the file
};

// Writes a ZIP archive holding `entries` in order. Returns false on failure.
bool MakeArchive(const std::string& path, const std::vector<TArchiveEntry>& entries);

// Replaces the first occurrence of `from` in the file by `to` (same length).
bool PatchFile(const std::string& path, const std::string& from, const std::string& to);

std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& data);

// Paths below `dir` (hidden ones too), relative to it, sorted; folders are listed as well.
std::vector<std::string> DirectoryListing(const std::string& dir);
// Every path below `dir` mapped to its kind, permission bits and, for a file, its bytes.
std::map<std::string, std::string> DirectorySnapshot(const std::string& dir);

// An Ed25519 key pair.
class TSigningKey {
 public:
  TSigningKey();  // a new random key
  ~TSigningKey();
  TSigningKey(const TSigningKey&) = delete;
  TSigningKey& operator=(const TSigningKey&) = delete;

  std::string PublicKeyPem() const;
  // The base64 line of the PEM, as the updater's settings hold it.
  std::string PublicKeyLine() const;
  // Detached signature (64 bytes) of `message`.
  std::string Sign(const std::string& message) const;

 private:
  void* FKey;  // EVP_PKEY*
};

// PEM public key of a freshly made key that is not Ed25519 (P-256).
std::string OtherTypePublicKeyPem();

}  // namespace upd::test
