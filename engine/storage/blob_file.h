// The blob file of a table: the bytes of its blob columns (type 11) and the UTF-16LE bytes of
// its wide-memo columns (type 19).
//
// Files: <name>.blb (levels 1-5), <name>.qrnb (level 6). The block size comes from the header:
// 0 there means 4096, a value outside 12 .. 65768 marks the file damaged. A new file gets the
// block size given to it (the database's blob block size, 512 by default).
//
// A value is a chain of blocks:
//   first block:   0 next, 4 int32 byte count, 8 up to size - 8 data bytes
//   further block: 0 next, 4 up to size - 4 data bytes
// The record holds the chain's first block (0 for an empty value). The first two data bytes,
// read as a uint16, are the blob's type (0 for values shorter than 2 bytes).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/blocked_binary_file.h"

namespace qrn {

constexpr std::int32_t QRN_DEFAULT_BLOB_BLOCK_SIZE = 512;
constexpr std::int16_t QRN_BLOB_DAMAGED = 113;

class TQrnBlobFile : public TQrnBlockedBinaryFile {
 public:
  // Storage: the closed client storage of the blob file; TableName names the table in
  // messages; Version is the table level; BlockSize is the block size of a new file.
  TQrnBlobFile(std::unique_ptr<TQrnClientStorage> Storage, std::string TableName, int Version,
               std::int32_t BlockSize = QRN_DEFAULT_BLOB_BLOCK_SIZE);

  void ReadString(std::int32_t FirstBlock, std::string& Value) override;
  std::int32_t WriteString(std::int32_t OldFirstBlock, std::string_view Value) override;
  // Frees the chain at OldFirstBlock (0 = none) and stores Size bytes: the new first block, 0
  // for an empty value.
  std::int32_t WriteData(std::int32_t OldFirstBlock, const void* Data, std::int64_t Size);
  // Byte count of the value at FirstBlock (0 for 0).
  std::int32_t CalcBlobLength(std::int32_t FirstBlock);
  // The value's first two bytes as a little-endian uint16; 0 for values shorter than 2 bytes.
  std::uint16_t ReadBlobType(std::int32_t FirstBlock);

 protected:
  std::int16_t DamagedCode() const override { return QRN_BLOB_DAMAGED; }
  std::vector<std::int32_t> OldChainBlocks(std::int32_t FirstBlock) override;
  std::string DescribeBlock(std::int32_t BlockNo) override;

 private:
  // Reads the first block into FWorkBlock and returns its checked byte count.
  std::int32_t ReadFirstBlock(std::int32_t FirstBlock);
  // Blocks a value of Count bytes needs.
  std::int64_t BlocksFor(std::int64_t Count) const;
};

}  // namespace qrn
