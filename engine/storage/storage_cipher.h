// Block cipher of an enciphered storage.
//
// A storage with a cipher keeps its tiles deciphered in the cache and enciphers them only on the
// way to disk: each tile (file-system page) is one block, enciphered and deciphered in place.
// Two clients may share a storage only when their ciphers agree (see TQrnClientStorage::Open).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qrn {

class TQrnBlockCipher {
 public:
  virtual ~TQrnBlockCipher() = default;
  virtual void EncryptBlock(std::uint8_t* Data, std::size_t Size) = 0;
  virtual void DecryptBlock(std::uint8_t* Data, std::size_t Size) = 0;
};

}  // namespace qrn
