/*
 * Builds test inputs: ZIP archives written with libzip from name and data entries, small
 * whole-file helpers, and recursive directory snapshots that let a test compare a tree before and
 * after a run. TSigningKey owns one OpenSSL Ed25519 key for its lifetime, exports the public half
 * as PEM or as the bare base64 body, and makes detached signatures.
 */
#include "test_archives.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace upd::test {

bool MakeArchive(const std::string& path, const std::vector<TArchiveEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return false;
  for (const TArchiveEntry& entry : entries) {
    // The buffer source points at entry.Data without copying it (freep 0), and libzip reads it
    // only when zip_close writes the file; the const reference to `entries` keeps the data alive
    // until then.
    zip_source_t* source = zip_source_buffer(archive, entry.Data.data(), entry.Data.size(), 0);
    const zip_int64_t index =
        source ? zip_file_add(archive, entry.Name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    // When zip_file_add fails, the source still belongs to the caller and is freed here;
    // zip_discard drops the half-built archive without writing it.
    if (index < 0) {
      if (source) zip_source_free(source);
      zip_discard(archive);
      return false;
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if (entry.Stored) zip_set_file_compression(archive, at, ZIP_CM_STORE, 0);
    // ZIP keeps a Unix st_mode in the high 16 bits of the external attributes, so S_IFREG | 0755
    // is stored as 0100755 << 16.
    if (entry.UnixMode != 0)
      zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(entry.UnixMode) << 16);
  }
  return zip_close(archive) == 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  out.close();
  return static_cast<bool>(out);
}

std::vector<std::string> DirectoryListing(const std::string& dir) {
  std::vector<std::string> paths;
  for (const auto& [path, state] : DirectorySnapshot(dir)) paths.push_back(path);
  return paths;
}

std::map<std::string, std::string> DirectorySnapshot(const std::string& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> snapshot;
  std::error_code error;
  // Iteration stops quietly at the first error, so an unreadable subtree gives a partial map
  // rather than a failure.
  for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::end(it);
       it.increment(error)) {
    // symlink_status describes a link itself instead of its target, so links are recorded, not
    // followed.
    const fs::file_status status = it->symlink_status();
    // The state is the type number, then the permission bits in decimal, then for a regular file
    // its bytes: a 0755 file holding abc ends in "493 abc".
    std::string state = std::to_string(static_cast<int>(status.type())) + " " +
                        std::to_string(static_cast<unsigned>(status.permissions()) & 07777);
    if (status.type() == fs::file_type::regular) state += " " + ReadFile(it->path().string());
    // Keys are relative paths with forward slashes, and std::map keeps them sorted, which also
    // gives DirectoryListing its order.
    snapshot[fs::relative(it->path(), dir).generic_string()] = state;
  }
  return snapshot;
}

bool PatchFile(const std::string& path, const std::string& from, const std::string& to) {
  std::string data = ReadFile(path);
  const auto at = data.find(from);
  // Equal lengths keep every later byte at its offset, so an archive's headers still point at the
  // right positions after the patch.
  if (at == std::string::npos || from.size() != to.size()) return false;
  data.replace(at, from.size(), to);
  return WriteFile(path, data);
}

TSigningKey::TSigningKey() : FKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}

TSigningKey::~TSigningKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(FKey)); }

std::string TSigningKey::PublicKeyPem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, static_cast<EVP_PKEY*>(FKey));
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return pem;
}

std::string TSigningKey::PublicKeyLine() const {
  std::istringstream in(PublicKeyPem());
  std::string line, body;
  while (std::getline(in, line))
    if (line.rfind("-----", 0) != 0) body += line;
  return body;
}

std::string TSigningKey::Sign(const std::string& message) const {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  unsigned char signature[64];
  size_t length = sizeof signature;
  std::string result;
  // Ed25519 signs the whole message in one pass with no separate digest, hence the null digest and
  // EVP_DigestSign; on any failure the result stays empty.
  if (EVP_DigestSignInit(context, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(FKey)) == 1 &&
      EVP_DigestSign(context, signature, &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1)
    result.assign(reinterpret_cast<const char*>(signature), length);
  EVP_MD_CTX_free(context);
  return result;
}

std::string OtherTypePublicKeyPem() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, key);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  EVP_PKEY_free(key);
  return pem;
}

}  // namespace upd::test
