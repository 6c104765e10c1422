// Detached Ed25519 signatures of update archives (OpenSSL).
//
// The publisher signs the archive's bytes with an Ed25519 private key; the signature (64 raw
// bytes) is published as "<archive name>.sig" beside the archive. The updater verifies it with
// the public key from its settings (PEM) before it unpacks anything.
#pragma once

#include <string>

namespace upd {

// Name of the signature file that belongs to an archive.
std::string SignatureFileName(const std::string& archiveName);

// True when `signaturePath` holds a valid Ed25519 signature of the file at `archivePath` under
// `publicKeyPem`. A missing file, an unreadable key or a key of another type gives false; `reason`
// (optional) tells why.
bool VerifyArchiveSignature(const std::string& archivePath, const std::string& signaturePath,
                            const std::string& publicKeyPem, std::string* reason = nullptr);

}  // namespace upd
