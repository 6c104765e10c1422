/*
 * Checks a detached Ed25519 signature of a file. The PEM public key is parsed from memory and must
 * be an Ed25519 key. The archive and the signature are then read whole and checked in one
 * EVP_DigestVerify call. Every failure returns false through Fail, which fills the optional reason
 * text.
 */
#include "updater/archive_signature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

namespace upd {

namespace {

std::optional<std::string> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end of the file is normal; only badbit marks a read error, which returns nothing
  // rather than a truncated buffer.
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool Fail(std::string* reason, const char* text) {
  if (reason) *reason = text;
  return false;
}

}  // namespace

std::string SignatureFileName(const std::string& archiveName) { return archiveName + ".sig"; }

bool VerifyArchiveSignature(const std::string& archivePath, const std::string& signaturePath,
                            const std::string& publicKeyPem, std::string* reason) {
  if (publicKeyPem.empty()) return Fail(reason, "no public key configured");
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())), BIO_free);
  if (!bio) return Fail(reason, "out of memory");
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  if (!key) return Fail(reason, "the public key cannot be read");
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519)
    return Fail(reason, "the public key is not an Ed25519 key");

  const std::optional<std::string> message = ReadWhole(archivePath);
  if (!message) return Fail(reason, "the archive cannot be read");
  const std::optional<std::string> signature = ReadWhole(signaturePath);
  if (!signature) return Fail(reason, "the signature file cannot be read");

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return Fail(reason, "cannot start the verification");
  // OpenSSL signs and verifies Ed25519 over the whole message at once, so the context is set up
  // with no digest and the full archive is passed in one call rather than streamed.
  const int verdict = EVP_DigestVerify(
      context.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
      reinterpret_cast<const unsigned char*>(message->data()), message->size());
  // Zero means a mismatch and a negative value means an error; both give the same reason.
  if (verdict != 1) return Fail(reason, "the signature does not match");
  return true;
}

}  // namespace upd
