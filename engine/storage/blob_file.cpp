/*
 * Stores each blob value as a chain of blocks in the base block file. WriteData frees the old
 * chain, then builds the new one block by block in FWorkBlock and hands each block to TakeBlock,
 * which sets the next field and writes it. Reads go through ReadFirstBlock, which checks the
 * stored byte count against the file's size before ReadString, CalcBlobLength or ReadBlobType
 * trust it. Later blocks are found by following next fields.
 */
#include "engine/storage/blob_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/storage/client_storage.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/little_endian.h"

namespace qrn {

namespace {

constexpr std::int16_t kSizeLimit = 156;
constexpr std::int32_t kCountOffset = 4;
constexpr std::int32_t kFirstDataOffset = 8;
constexpr std::int32_t kDataOffset = 4;

}  // namespace

TQrnBlobFile::TQrnBlobFile(std::unique_ptr<TQrnClientStorage> Storage, std::string TableName, int Version,
                           std::int32_t BlockSize)
    : TQrnBlockedBinaryFile(std::move(Storage), std::move(TableName), Version, false,
                            QRN_DEFAULT_BLOB_BLOCK_SIZE) {
  SetBlockSize(BlockSize);
}

// Example with block size 512: the first block holds 504 bytes and each further block 508, so 1000
// bytes need 1 + (496 + 507) / 508 = 2 blocks. A count of 0 still needs the first block.
std::int64_t TQrnBlobFile::BlocksFor(std::int64_t Count) const {
  const std::int64_t InFirst = FBlockSize - kFirstDataOffset;
  if (Count <= InFirst) return 1;
  const std::int64_t PerBlock = FBlockSize - kDataOffset;
  return 1 + (Count - InFirst + PerBlock - 1) / PerBlock;
}

std::int32_t TQrnBlobFile::ReadFirstBlock(std::int32_t FirstBlock) {
  // FollowNext keeps the low 28 bits and raises the damage code for a number outside 1 .. last
  // block, so a bad record reference fails before any read.
  ReadBlock(FollowNext(FirstBlock), FWorkBlock.data());
  const std::int32_t Count = GetInt32(FWorkBlock.data() + kCountOffset);
  // A count the file's blocks cannot hold is as broken as a negative one.
  if (Count < 0 || BlocksFor(Count) > MaxChainLength()) RaiseDamaged();
  return Count;
}

void TQrnBlobFile::ReadString(std::int32_t FirstBlock, std::string& Value) {
  Value.clear();
  if (FirstBlock == 0) return;
  const std::int32_t Count = ReadFirstBlock(FirstBlock);
  // ReadFirstBlock has already checked that the blocks this count needs fit in the file, so the
  // count cannot size the string past what the file holds.
  Value.resize(static_cast<std::size_t>(Count));
  std::size_t Done = std::min<std::size_t>(Value.size(), static_cast<std::size_t>(FBlockSize - kFirstDataOffset));
  std::memcpy(Value.data(), FWorkBlock.data() + kFirstDataOffset, Done);
  // The loop ends by byte count, not by a -1 next field. Each pass adds at least 8 bytes because
  // block sizes start at 12. The next field is taken from the block just copied before FWorkBlock
  // is overwritten with the following block.
  while (Done < Value.size()) {
    ReadBlock(FollowNext(GetInt32(FWorkBlock.data())), FWorkBlock.data());
    const std::size_t Chunk = std::min<std::size_t>(Value.size() - Done, static_cast<std::size_t>(FBlockSize - kDataOffset));
    std::memcpy(Value.data() + Done, FWorkBlock.data() + kDataOffset, Chunk);
    Done += Chunk;
  }
}

std::int32_t TQrnBlobFile::WriteString(std::int32_t OldFirstBlock, std::string_view Value) {
  return WriteData(OldFirstBlock, Value.data(), static_cast<std::int64_t>(Value.size()));
}

std::int32_t TQrnBlobFile::WriteData(std::int32_t OldFirstBlock, const void* Data, std::int64_t Size) {
  RequireWritable();
  // The old chain is freed first, so the new value can reuse its blocks from the front of the free
  // list.
  FreeChain(OldFirstBlock);
  if (Size <= 0) return 0;
  // The byte count is an int32.
  if (Size > std::numeric_limits<std::int32_t>::max()) throw EQrnEngine(kSizeLimit, {FTableName});
  const auto* Bytes = static_cast<const std::uint8_t*>(Data);
  const std::int64_t Blocks = BlocksFor(Size);
  std::int64_t Done = 0;
  std::int32_t First = 0;
  for (std::int64_t b = 0; b < Blocks; ++b) {
    // Zeroing keeps the unused tail of the last block free of bytes from the block built before.
    std::fill(FWorkBlock.begin(), FWorkBlock.end(), 0);
    const std::int32_t Offset = b == 0 ? kFirstDataOffset : kDataOffset;
    if (b == 0) PutInt32(FWorkBlock.data() + kCountOffset, static_cast<std::int32_t>(Size));
    const std::int64_t Chunk = std::min<std::int64_t>(Size - Done, FBlockSize - Offset);
    std::memcpy(FWorkBlock.data() + Offset, Bytes + Done, static_cast<std::size_t>(Chunk));
    Done += Chunk;
    // TakeBlock writes the next field at offset 0, which does not overlap data at offset 4 or 8.
    // Only the last block gets -1.
    const std::int32_t BlockNo = TakeBlock(b + 1 == Blocks);
    if (b == 0) First = BlockNo;
  }
  // TakeBlock only moves the in-memory free-list head and last block; this call stores them in
  // block 0.
  WriteHeader();
  return First;
}

std::int32_t TQrnBlobFile::CalcBlobLength(std::int32_t FirstBlock) {
  if (FirstBlock == 0) return 0;
  return ReadFirstBlock(FirstBlock);
}

std::uint16_t TQrnBlobFile::ReadBlobType(std::int32_t FirstBlock) {
  if (FirstBlock == 0) return 0;
  // A value of 0 or 1 bytes has no full type field. Otherwise the two bytes are read from
  // FWorkBlock as ReadFirstBlock left it.
  if (ReadFirstBlock(FirstBlock) < 2) return 0;
  return QrnLoadLE<std::uint16_t>(FWorkBlock.data() + kFirstDataOffset);
}

std::vector<std::int32_t> TQrnBlobFile::OldChainBlocks(std::int32_t FirstBlock) {
  // As many blocks as the byte count in the first block needs.
  std::int64_t Needed = 1;
  // The byte count in block 0 decides the length. Example: 1000 bytes in 512-byte blocks need 2
  // blocks, so the walk stops after index 1.
  return FollowChain(FirstBlock, [this, &Needed](std::size_t Index, const std::uint8_t* Block) {
    if (Index == 0) {
      const std::int32_t Count = GetInt32(Block + kCountOffset);
      if (Count < 0 || BlocksFor(Count) > MaxChainLength()) RaiseDamaged();
      Needed = BlocksFor(Count);
    }
    return static_cast<std::int64_t>(Index) + 1 >= Needed;
  });
}

std::string TQrnBlobFile::DescribeBlock(std::int32_t BlockNo) {
  std::string Line = "block " + std::to_string(BlockNo);
  try {
    // A read failure, including the range and lost-size damage raised by ReadBlock, becomes part
    // of the line instead of ending Check.
    ReadBlock(BlockNo, FTempBlock.data());
  } catch (const EQrnEngine&) {
    return Line + " (unreadable)";
  }
  return Line + " (next " + std::to_string(GetInt32(FTempBlock.data())) + ", count or data " +
         std::to_string(GetInt32(FTempBlock.data() + kCountOffset)) + ")";
}

}  // namespace qrn
