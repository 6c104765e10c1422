// Block files with a free list: the common base of the memo file and the blob file.
//
// A block file is a sequence of blocks of one block size; block n occupies the bytes
// [n * size, (n + 1) * size). Block 0 is the header, blocks 1 .. last block carry data.
// All integers are little-endian int32.
//
//   Header (block 0, never enciphered):
//     0   first free block (head of the free list; a value below 0 or above last block means
//         "no free block": the next block is appended; 0 is a broken free list)
//     4   last block (highest block in use)
//     8   block size in bytes
//     12  unused up to the block size
//   Data block:
//     0   next: in a value's chain the following block, -1 in the chain's last block;
//         in a free block the next free block (the last free block points to last block + 1)
//     4   data (layout decided by the derived file)
//
// Only the low 28 bits of a next field are a block number (the high 4 bits are masked off when
// a chain is followed), so block numbers never pass 0x0FFFFFFF. A new or emptied file has first
// free block 1 and last block 0.
//
// Invariants relied upon:
//  - a chain is built by taking blocks from the front of the free list and then from the end of
//    the file, and each block's next field is the block the following take will return, so a
//    block is written exactly once while its chain is built;
//  - a freed chain becomes the front of the free list (its last block is linked to the old head);
//  - a file found damaged (broken chain or free list, impossible header) refuses every write
//    until it is closed; only a rebuild by the table's repair makes it writable again. Values
//    whose chains are sound stay readable, except in a file whose block size is impossible.
//
// The blocks pass through the page manager: the storage's page size is the block size whenever
// the page manager can page with it, and blocks are read and written as byte ranges of pages
// otherwise (a blob file may carry any block size from 12 to 65768). Data blocks pass through the
// table's cipher as whole blocks; the header block does not.
//
// Every public operation raises only EQrnEngine: damaged files give the derived file's damage
// code (112 memo, 113 blob) naming the table, a file past the block-number limit 156, a failed
// block read 2 and a failed block write or flush 3, both naming the file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/storage_cipher.h"

namespace qrn {

class TQrnClientStorage;
class TQrnStoragePageSite;

constexpr std::int32_t QRN_BLOCK_CHAIN_END = -1;
// Highest block number; a free-list head above it means the file is full.
constexpr std::int32_t QRN_MAX_BLOCK_NO = 0x0FFFFFFF;
constexpr std::int32_t QRN_BLOCK_NO_MASK = 0x0FFFFFFF;
// Bounds of a blob file's block size (0 in a header stands for QRN_DEFAULT_HEADER_BLOCK_SIZE).
constexpr std::int32_t QRN_MIN_BLOCK_SIZE = 12;
constexpr std::int32_t QRN_MAX_BLOCK_SIZE = 65768;
constexpr std::int32_t QRN_DEFAULT_HEADER_BLOCK_SIZE = 4096;

struct TQrnBlockFileHeader {
  static constexpr std::int32_t EncodedSize = 12;

  std::int32_t FirstFreeBlock = 1;
  std::int32_t LastBlock = 0;
  std::int32_t BlockSize = 0;

  void Encode(std::uint8_t* Out) const;
  static TQrnBlockFileHeader Decode(const std::uint8_t* In);
};

class TQrnBlockedBinaryFile {
 public:
  virtual ~TQrnBlockedBinaryFile();
  TQrnBlockedBinaryFile(const TQrnBlockedBinaryFile&) = delete;
  TQrnBlockedBinaryFile& operator=(const TQrnBlockedBinaryFile&) = delete;

  // Opens the existing file and reads its header: 0, or -2 when the file cannot be opened or
  // its header cannot be read. A header that cannot be right marks the file damaged (still 0).
  std::int16_t Open(bool ReadOnly, bool Exclusive);
  // Creates the file (an existing one is cut) with an empty header and flushes it: 0 or -3.
  std::int16_t NewFile();
  // Closes the file; changes not flushed are lost unless another client still has it open.
  // Clears the damaged state.
  void Close();
  bool IsOpen() const;

  // First free block 1, last block 0, file cut to the header block.
  void Empty();
  // Flush, Undo, Update and UpdateDir do nothing while the file is closed.
  void Flush();
  // Drops the unflushed changes and reads the header again.
  void Undo();
  // Forgets the cache (another process changed the file) and reads the header again.
  void Update();
  // Reopens the file handle (directory update after many flushes).
  void UpdateDir();

  // Block size of a new blob file: 0 stands for 4096; false (nothing changed) for a size outside
  // 12 .. 65768 or for a file whose block size is fixed.
  bool SetBlockSize(std::int32_t BlockSize);
  // The table's cipher for data blocks; null for none.
  void SetEncryption(std::shared_ptr<TQrnBlockCipher> Cipher);
  std::int64_t GetFileSize() const;

  // Copies the value starting at FirstBlock of Source into this file: the new first block.
  std::int32_t CopyFrom(TQrnBlockedBinaryFile& Source, std::int32_t FirstBlock);
  // Problems of the block structure, empty when the file is sound: the free list, the chain of
  // every reference (0 = none) and blocks that belong to nothing or to two owners.
  std::vector<std::string> Check(const std::vector<std::int32_t>& References);
  // The blocks of the chain starting at FirstBlock, in chain order (empty for 0).
  std::vector<std::int32_t> CreateBlockList(std::int32_t FirstBlock);

  // The value starting at FirstBlock (0 = empty value) as bytes.
  virtual void ReadString(std::int32_t FirstBlock, std::string& Value) = 0;
  // Frees the chain at OldFirstBlock (0 = none) and stores Value: its first block, 0 when empty.
  virtual std::int32_t WriteString(std::int32_t OldFirstBlock, std::string_view Value) = 0;

  bool IsDamaged() const { return FDamaged; }
  std::int32_t GetBlockSize() const { return FBlockSize; }
  std::int32_t GetFirstFreeBlock() const { return FNextBlock; }
  std::int32_t GetLastBlock() const { return FLastBlock; }
  int GetVersion() const { return FVersion; }
  const std::string& GetTableName() const { return FTableName; }
  TQrnClientStorage& GetStorage() const { return *FStorage; }

 protected:
  // Storage: the (closed) client storage of the file. TableName names the table in messages,
  // Version is the table level (1..6), BlockSize the block size used until a header says else.
  TQrnBlockedBinaryFile(std::unique_ptr<TQrnClientStorage> Storage, std::string TableName, int Version,
                        bool FixedBlockSize, std::int32_t BlockSize);

  // Damage code of the file (112 memo, 113 blob).
  virtual std::int16_t DamagedCode() const = 0;
  // The blocks of a chain written below level 5, where the chain's end is found from the value
  // itself rather than from a -1 next field.
  virtual std::vector<std::int32_t> OldChainBlocks(std::int32_t FirstBlock) = 0;
  // One line describing a data block for Check.
  virtual std::string DescribeBlock(std::int32_t BlockNo) = 0;

  // Marks the file damaged and raises the damage code.
  [[noreturn]] void RaiseDamaged();
  // Raises the damage code when the file is damaged (writes are refused then), error 3 when it
  // is not open.
  void RequireWritable();
  void RequireOpen() const;
  // Reads / writes a whole data block (through the cipher). Block numbers outside
  // 1 .. last block (reads) are a damaged chain.
  void ReadBlock(std::int32_t BlockNo, std::uint8_t* Buffer);
  void WriteBlock(std::int32_t BlockNo, const std::uint8_t* Buffer);
  // Takes the next block for a chain and writes FWorkBlock there with its next field set
  // (-1 when LastOfChain). Returns the block number.
  std::int32_t TakeBlock(bool LastOfChain);
  // Frees the chain at FirstBlock (0: nothing) and writes the header.
  void FreeChain(std::int32_t FirstBlock);
  void WriteHeader();
  // The block that a next field names; raises the damage code unless it lies in 1 .. last block.
  std::int32_t FollowNext(std::int32_t NextField);
  // Walks a chain from FirstBlock, reading each block into FTempBlock, until IsLast says the
  // block just read (at 0-based Index in the chain) ends it. Cycles are damage.
  std::vector<std::int32_t> FollowChain(std::int32_t FirstBlock,
                                        const std::function<bool(std::size_t Index, const std::uint8_t* Block)>& IsLast);
  // The blocks of a chain, by the form of the file's level.
  std::vector<std::int32_t> ChainBlocks(std::int32_t FirstBlock);
  // Most blocks a chain can have: the data blocks that both the header and the file hold.
  std::int64_t MaxChainLength() const;

  static std::int32_t GetInt32(const std::uint8_t* At);
  static void PutInt32(std::uint8_t* At, std::int32_t Value);

  std::unique_ptr<TQrnClientStorage> FStorage;
  std::unique_ptr<TQrnStoragePageSite> FPage;
  std::shared_ptr<TQrnBlockCipher> FEncryption;
  std::string FTableName;
  bool FFixedBlockSize;
  std::int32_t FBlockSize;
  int FVersion;
  std::int32_t FNextBlock = 1;  // first free block
  std::int32_t FLastBlock = 0;
  bool FDamaged = false;
  bool FBlockSizeLost = false;  // the header's block size is impossible: no data block is readable
  std::vector<std::uint8_t> FWorkBlock;  // the block being built or read by the derived file
  std::vector<std::uint8_t> FTempBlock;  // scratch of the base class (free list, chain walks)

 private:
  void ReadHeader(bool TakeBlockSize);
  void AdoptPageSize();
  void ReadBytes(std::int64_t Position, std::uint8_t* Buffer, std::int32_t Count);
  void WriteBytes(std::int64_t Position, const std::uint8_t* Buffer, std::int32_t Count);
  void AllocateBlocks();
  std::int64_t BlocksHeld() const;
  std::int32_t TileSize() const;
};

}  // namespace qrn
