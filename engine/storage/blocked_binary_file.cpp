/*
 * Implements the block file under the memo and blob files. Block n lives at byte n * block size of
 * a paged client storage, data blocks pass through the optional cipher, and block 0 holds a
 * 12-byte header with the free-list head, the last block and the block size. Open or NewFile must
 * run first, because they create the page site that ReadBytes and WriteBytes need. Chains are
 * built by TakeBlock (free list first, then append), walked by FollowChain with a length cap from
 * MaxChainLength, and returned to the free list by FreeChain. Damage found on the way sets
 * FDamaged, which RequireWritable turns into refused writes.
 */
#include "engine/storage/blocked_binary_file.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#include "engine/storage/client_storage.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/file_system.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/storage_page_site.h"

namespace qrn {

namespace {

constexpr std::int16_t kReadError = 2;
constexpr std::int16_t kWriteError = 3;
constexpr std::int16_t kSizeLimit = 156;

// Runs Action and turns every storage or file-system failure into EQrnEngine(Code, {Name});
// engine errors pass unchanged.
template <typename F>
auto AsEngineError(std::int16_t Code, const std::string& Name, F&& Action) -> decltype(Action()) {
  try {
    return Action();
  } catch (const EQrnEngine&) {
    throw;
  } catch (const std::exception&) {
    // Only std::exception is translated: its message is dropped and the given code is raised with
    // the name.
    throw EQrnEngine(Code, {Name});
  }
}

// Whether the page manager can page a storage with PageSize over tiles of TileSize.
bool FitsTiles(std::int32_t PageSize, std::int32_t TileSize) {
  if (PageSize <= 0 || TileSize <= 0) return false;
  // One size must divide the other. Block 512 on 4096 tiles fits (4096 % 512 == 0), while 65768
  // does not (65768 % 4096 == 232), nor does 12 (4096 % 12 == 4).
  return PageSize <= TileSize ? TileSize % PageSize == 0 : PageSize % TileSize == 0;
}

}  // namespace

void TQrnBlockFileHeader::Encode(std::uint8_t* Out) const {
  // The field order here and in Decode is the header layout: first free block at 0, last block at
  // 4, block size at 8.
  TQrnLeWriter W(Out, EncodedSize);
  W.I32(FirstFreeBlock);
  W.I32(LastBlock);
  W.I32(BlockSize);
}

TQrnBlockFileHeader TQrnBlockFileHeader::Decode(const std::uint8_t* In) {
  TQrnLeReader R(In, EncodedSize);
  TQrnBlockFileHeader H;
  H.FirstFreeBlock = R.I32();
  H.LastBlock = R.I32();
  H.BlockSize = R.I32();
  return H;
}

std::int32_t TQrnBlockedBinaryFile::GetInt32(const std::uint8_t* At) { return QrnLoadLE<std::int32_t>(At); }

void TQrnBlockedBinaryFile::PutInt32(std::uint8_t* At, std::int32_t Value) { QrnStoreLE<std::int32_t>(At, Value); }

TQrnBlockedBinaryFile::TQrnBlockedBinaryFile(std::unique_ptr<TQrnClientStorage> Storage, std::string TableName,
                                             int Version, bool FixedBlockSize, std::int32_t BlockSize)
    : FStorage(std::move(Storage)),
      FTableName(std::move(TableName)),
      FFixedBlockSize(FixedBlockSize),
      FBlockSize(BlockSize),
      FVersion(Version) {}

TQrnBlockedBinaryFile::~TQrnBlockedBinaryFile() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; the storage is released either way.
  }
}

bool TQrnBlockedBinaryFile::IsOpen() const { return FStorage && FStorage->IsOpen(); }

std::int16_t TQrnBlockedBinaryFile::Open(bool ReadOnly, bool Exclusive) {
  // Closing first means a reopen starts from a fresh page site with the damage flags cleared.
  Close();
  try {
    // The first client fixes the storage's page size: a fixed block size is known already.
    if (FFixedBlockSize) FStorage->SetPageSize(FBlockSize);
    FStorage->Open(ReadOnly, Exclusive);
    FPage = FStorage->CreatePageSite();
    // A fixed-size file keeps its own block size; any other takes the header's. A bad header only
    // marks damage here, so Open still returns 0.
    ReadHeader(!FFixedBlockSize);
    AdoptPageSize();
  } catch (const std::exception&) {
    // Closing resets the page site, so no later call reads through a half-opened file.
    Close();
    return -2;
  }
  return 0;
}

std::int16_t TQrnBlockedBinaryFile::NewFile() {
  Close();
  try {
    // If the page manager cannot page with the block size, the storage keeps its own page size and
    // blocks become byte ranges of its pages.
    if (FitsTiles(FBlockSize, TileSize())) FStorage->SetPageSize(FBlockSize);
    FStorage->NewStorage();
    FPage = FStorage->CreatePageSite();
    // The work buffers get the block size before any block is written.
    AllocateBlocks();
    FNextBlock = 1;
    FLastBlock = 0;
    // The whole header block, so that the file always holds whole blocks.
    std::vector<std::uint8_t> Block(static_cast<std::size_t>(FBlockSize), 0);
    TQrnBlockFileHeader{FNextBlock, FLastBlock, FBlockSize}.Encode(Block.data());
    WriteBytes(0, Block.data(), FBlockSize);
    FStorage->Flush();
  } catch (const std::exception&) {
    Close();
    return -3;
  }
  return 0;
}

void TQrnBlockedBinaryFile::Close() {
  FPage.reset();
  if (FStorage && FStorage->IsOpen()) FStorage->Close();
  FDamaged = false;
  FBlockSizeLost = false;
}

void TQrnBlockedBinaryFile::AllocateBlocks() {
  FWorkBlock.assign(static_cast<std::size_t>(FBlockSize), 0);
  FTempBlock.assign(static_cast<std::size_t>(FBlockSize), 0);
}

std::int32_t TQrnBlockedBinaryFile::TileSize() const {
  return static_cast<std::int32_t>(FStorage->GetFileSystem()->GetPageSize());
}

// Integer division drops a trailing partial block. Example: 1000 bytes with 512-byte blocks hold 1
// block, the header.
std::int64_t TQrnBlockedBinaryFile::BlocksHeld() const { return FStorage->GetSize() / FBlockSize; }

void TQrnBlockedBinaryFile::ReadHeader(bool TakeBlockSize) {
  std::uint8_t Raw[TQrnBlockFileHeader::EncodedSize];
  // Only the 12 encoded bytes are read, so this works before the block size is known.
  ReadBytes(0, Raw, TQrnBlockFileHeader::EncodedSize);
  const TQrnBlockFileHeader H = TQrnBlockFileHeader::Decode(Raw);
  FNextBlock = H.FirstFreeBlock;
  FLastBlock = H.LastBlock;
  if (TakeBlockSize) {
    std::int32_t Size = H.BlockSize == 0 ? QRN_DEFAULT_HEADER_BLOCK_SIZE : H.BlockSize;
    if (Size < QRN_MIN_BLOCK_SIZE || Size > QRN_MAX_BLOCK_SIZE) {
      // No block can be found with this size; keep one that at least addresses the header, and
      // read no data block through it.
      FDamaged = true;
      FBlockSizeLost = true;
      Size = QRN_DEFAULT_HEADER_BLOCK_SIZE;
    }
    FBlockSize = Size;
  }
  // The buffers follow a block size taken from the header.
  if (FWorkBlock.size() != static_cast<std::size_t>(FBlockSize)) AllocateBlocks();
  const std::int64_t Held = BlocksHeld();
  // Example: a file of 3 blocks (header and blocks 1, 2) may name last block 2 and a first free
  // block up to 3, the append position. Last block 3 or first free block 4 is damage. A negative
  // head stays allowed and means no free block.
  if (FLastBlock < 0 || FLastBlock >= Held || FNextBlock > Held) FDamaged = true;
}

void TQrnBlockedBinaryFile::AdoptPageSize() {
  // One block per page when the page manager can page with the block size; otherwise blocks
  // are byte ranges of whatever pages the storage has. Another client of the same file has set
  // the same size already, so no cached change is dropped here.
  if (FStorage->GetPageSize() != FBlockSize && FitsTiles(FBlockSize, TileSize()) && !FDamaged) {
    FPage->UnloadPage();
    FStorage->SetPageSize(FBlockSize);
  }
}

void TQrnBlockedBinaryFile::ReadBytes(std::int64_t Position, std::uint8_t* Buffer, std::int32_t Count) {
  // In the block calls, AsEngineError turns this logic_error into error 2 or 3.
  if (!FPage) throw std::logic_error("file is not open");
  FPage->ReadRange(Position, Buffer, static_cast<std::size_t>(Count));
}

void TQrnBlockedBinaryFile::WriteBytes(std::int64_t Position, const std::uint8_t* Buffer, std::int32_t Count) {
  if (!FPage) throw std::logic_error("file is not open");
  FPage->WriteRange(Position, Buffer, static_cast<std::size_t>(Count));
}

void TQrnBlockedBinaryFile::ReadBlock(std::int32_t BlockNo, std::uint8_t* Buffer) {
  // FBlockSizeLost stops every data read, because offsets computed from the fallback size 4096
  // need not match the file's blocks.
  if (BlockNo < 1 || BlockNo > FLastBlock || FBlockSizeLost) RaiseDamaged();
  AsEngineError(kReadError, FStorage->GetName(), [&] {
    ReadBytes(static_cast<std::int64_t>(BlockNo) * FBlockSize, Buffer, FBlockSize);
  });
  // Decryption happens in place after the bytes arrive. The header never takes this path.
  if (FEncryption) FEncryption->DecryptBlock(Buffer, static_cast<std::size_t>(FBlockSize));
}

void TQrnBlockedBinaryFile::WriteBlock(std::int32_t BlockNo, const std::uint8_t* Buffer) {
  const std::uint8_t* Out = Buffer;
  std::vector<std::uint8_t> Enciphered;
  if (FEncryption) {
    // The cipher works on a copy, so the caller's plain block (FWorkBlock or FTempBlock) stays
    // readable for the next steps.
    Enciphered.assign(Buffer, Buffer + FBlockSize);
    FEncryption->EncryptBlock(Enciphered.data(), Enciphered.size());
    Out = Enciphered.data();
  }
  AsEngineError(kWriteError, FStorage->GetName(), [&] {
    WriteBytes(static_cast<std::int64_t>(BlockNo) * FBlockSize, Out, FBlockSize);
  });
}

void TQrnBlockedBinaryFile::WriteHeader() {
  std::uint8_t Raw[TQrnBlockFileHeader::EncodedSize];
  TQrnBlockFileHeader{FNextBlock, FLastBlock, FBlockSize}.Encode(Raw);
  // Only the 12 header bytes are rewritten; the rest of block 0 keeps what NewFile wrote.
  AsEngineError(kWriteError, FStorage->GetName(), [&] { WriteBytes(0, Raw, TQrnBlockFileHeader::EncodedSize); });
}

void TQrnBlockedBinaryFile::RaiseDamaged() {
  // The flag stays set until Close, so every later RequireWritable refuses.
  FDamaged = true;
  throw EQrnEngine(DamagedCode(), {FTableName});
}

void TQrnBlockedBinaryFile::RequireOpen() const {
  if (!IsOpen()) throw EQrnEngine(kWriteError, {FStorage->GetName()});
}

void TQrnBlockedBinaryFile::RequireWritable() {
  RequireOpen();
  if (FDamaged) throw EQrnEngine(DamagedCode(), {FTableName});
}

std::int32_t TQrnBlockedBinaryFile::FollowNext(std::int32_t NextField) {
  // Example: a next field 0x10000005 names block 5. The -1 end marker is tested on the whole field
  // before masking.
  const std::int32_t BlockNo = NextField & QRN_BLOCK_NO_MASK;
  if (NextField == QRN_BLOCK_CHAIN_END || BlockNo < 1 || BlockNo > FLastBlock) RaiseDamaged();
  return BlockNo;
}

std::int32_t TQrnBlockedBinaryFile::TakeBlock(bool LastOfChain) {
  // A head past 0x0FFFFFFF means no block number is left. That raises the size-limit error 156,
  // not damage.
  if (FNextBlock > QRN_MAX_BLOCK_NO) throw EQrnEngine(kSizeLimit, {FTableName});
  std::int32_t BlockNo;
  if (FNextBlock < 0 || FNextBlock > FLastBlock) {
    // No free block: append.
    BlockNo = FLastBlock + 1;
    // The next field names last block + 2, the block the following append will return, so each
    // block is written once.
    PutInt32(FWorkBlock.data(), LastOfChain ? QRN_BLOCK_CHAIN_END : FLastBlock + 2);
    WriteBlock(BlockNo, FWorkBlock.data());
    // Example: with last block 7 and no free block, block 8 is written with next 9 (or -1), and
    // the head becomes 9, the append position.
    FLastBlock = BlockNo;
    FNextBlock = FLastBlock + 1;
  } else {
    BlockNo = FNextBlock;
    // A head of 0 names the header block, whose first field (the head itself, 0) is no next free
    // block either: the free list is broken.
    const std::int32_t NextFree = BlockNo == 0 ? 0 : [&] {
      ReadBlock(BlockNo, FTempBlock.data());
      return GetInt32(FTempBlock.data());
    }();
    // The whole field is the next free block; high bits make it lie beyond the file.
    if (NextFree <= 0 || NextFree > FLastBlock + 1) {
      // The broken list is dropped in memory so that later takes append; RaiseDamaged still stops
      // this take.
      FNextBlock = FLastBlock + 1;
      RaiseDamaged();
    }
    // If NextFree is last block + 1, the following take appends, and the appended block is the one
    // named here.
    PutInt32(FWorkBlock.data(), LastOfChain ? QRN_BLOCK_CHAIN_END : NextFree);
    WriteBlock(BlockNo, FWorkBlock.data());
    FNextBlock = NextFree;
  }
  return BlockNo;
}

std::int64_t TQrnBlockedBinaryFile::MaxChainLength() const {
  // A damaged header may name more blocks than the file holds; the file's length bounds a chain
  // then, so that a circle ends as damage instead of running on.
  return std::max<std::int64_t>(0, std::min<std::int64_t>(FLastBlock, BlocksHeld() - 1));
}

std::vector<std::int32_t> TQrnBlockedBinaryFile::FollowChain(
    std::int32_t FirstBlock, const std::function<bool(std::size_t Index, const std::uint8_t* Block)>& IsLast) {
  std::vector<std::int32_t> Blocks;
  std::int32_t BlockNo = FollowNext(FirstBlock);
  const std::int64_t MaxLength = MaxChainLength();
  for (;;) {
    // A chain longer than the file has blocks runs in a circle.
    if (static_cast<std::int64_t>(Blocks.size()) >= MaxLength) RaiseDamaged();
    ReadBlock(BlockNo, FTempBlock.data());
    Blocks.push_back(BlockNo);
    // IsLast sees the block in FTempBlock. Its next field is followed only when the chain goes on.
    if (IsLast(Blocks.size() - 1, FTempBlock.data())) return Blocks;
    BlockNo = FollowNext(GetInt32(FTempBlock.data()));
  }
}

std::vector<std::int32_t> TQrnBlockedBinaryFile::ChainBlocks(std::int32_t FirstBlock) {
  if (FirstBlock == 0) return {};
  // Files below level 5 leave the chain's end to the derived file, which reads it from the value.
  if (FVersion < 5) return OldChainBlocks(FirstBlock);
  return FollowChain(FirstBlock, [](std::size_t, const std::uint8_t* Block) {
    return GetInt32(Block) == QRN_BLOCK_CHAIN_END;
  });
}

void TQrnBlockedBinaryFile::FreeChain(std::int32_t FirstBlock) {
  if (FirstBlock == 0) return;
  const std::vector<std::int32_t> Blocks = ChainBlocks(FirstBlock);
  // Any head that means "no free block" continues as "append": last block + 1.
  const std::int32_t OldHead = (FNextBlock < 1 || FNextBlock > FLastBlock) ? FLastBlock + 1 : FNextBlock;
  const std::int32_t End = Blocks.back();
  ReadBlock(End, FTempBlock.data());
  // Example: with head 4 and chain 9, 10, 12, block 12's next becomes 4 and the head becomes 9.
  // The data bytes of block 12 are kept; only the next field changes.
  PutInt32(FTempBlock.data(), OldHead);
  WriteBlock(End, FTempBlock.data());
  FNextBlock = Blocks.front();
  WriteHeader();
}

void TQrnBlockedBinaryFile::Empty() {
  RequireOpen();
  // The memory state and the header are reset first; the storage is then cut to the pages that
  // hold block 0.
  FNextBlock = 1;
  FLastBlock = 0;
  WriteHeader();
  AsEngineError(kWriteError, FStorage->GetName(), [&] {
    const std::int64_t PageSize = FStorage->GetPageSize();
    FPage->UnloadPage();
    // Example: a 512-byte block on 4096-byte pages keeps 1 page; a 65768-byte block keeps (65768 +
    // 4095) / 4096 = 17 pages.
    FStorage->SetPageCount((FBlockSize + PageSize - 1) / PageSize);
  });
}

void TQrnBlockedBinaryFile::Flush() {
  if (!IsOpen()) return;
  AsEngineError(kWriteError, FStorage->GetName(), [&] { FStorage->Flush(); });
}

void TQrnBlockedBinaryFile::Undo() {
  if (!IsOpen()) return;
  AsEngineError(kReadError, FStorage->GetName(), [&] {
    // The loaded page is dropped before the storage rolls back. The header is then reread with the
    // current block size, because the cached free-list head and last block may no longer match.
    FPage->UnloadPage();
    FStorage->Undo();
    ReadHeader(false);
  });
}

void TQrnBlockedBinaryFile::Update() {
  if (!IsOpen()) return;
  AsEngineError(kReadError, FStorage->GetName(), [&] {
    FPage->UnloadPage();
    FStorage->Invalidate();
    ReadHeader(false);
  });
}

void TQrnBlockedBinaryFile::UpdateDir() {
  if (!IsOpen()) return;
  AsEngineError(kReadError, FStorage->GetName(), [&] { FStorage->UpdateDir(); });
}

bool TQrnBlockedBinaryFile::SetBlockSize(std::int32_t BlockSize) {
  if (FFixedBlockSize) return false;
  if (BlockSize == 0) BlockSize = QRN_DEFAULT_HEADER_BLOCK_SIZE;
  if (BlockSize < QRN_MIN_BLOCK_SIZE || BlockSize > QRN_MAX_BLOCK_SIZE) return false;
  // Only FBlockSize changes; the storage page size and the work buffers of an open file are not
  // resized here.
  FBlockSize = BlockSize;
  return true;
}

void TQrnBlockedBinaryFile::SetEncryption(std::shared_ptr<TQrnBlockCipher> Cipher) { FEncryption = std::move(Cipher); }

std::int64_t TQrnBlockedBinaryFile::GetFileSize() const {
  return AsEngineError(kReadError, FStorage->GetName(), [&] { return FStorage->GetSize(); });
}

std::int32_t TQrnBlockedBinaryFile::CopyFrom(TQrnBlockedBinaryFile& Source, std::int32_t FirstBlock) {
  std::string Value;
  // The whole value passes through memory. ReadString and WriteString are each file's own
  // virtuals, so Source may be a different kind of block file.
  Source.ReadString(FirstBlock, Value);
  return WriteString(0, Value);
}

std::vector<std::int32_t> TQrnBlockedBinaryFile::CreateBlockList(std::int32_t FirstBlock) {
  return ChainBlocks(FirstBlock);
}

std::vector<std::string> TQrnBlockedBinaryFile::Check(const std::vector<std::int32_t>& References) {
  std::vector<std::string> Problems;
  // No data block can be read with a lost block size, so nothing further is checked.
  if (FBlockSizeLost) {
    Problems.push_back("Header holds no valid block size");
    return Problems;
  }
  // A last block beyond the file would size Owner past the real blocks and lead to reads outside
  // them, so only this problem is reported.
  if (FDamaged && (FLastBlock < 0 || FLastBlock >= BlocksHeld())) {
    Problems.push_back("Header names block " + std::to_string(FLastBlock) + " as the last block, the file holds " +
                       std::to_string(BlocksHeld()));
    return Problems;
  }
  // Owner of each block: 0 nobody, -1 the free list, k > 0 the chain of reference k - 1.
  std::vector<std::int64_t> Owner(static_cast<std::size_t>(FLastBlock) + 1, 0);
  // ChainBlocks marks the file damaged when it raises; the state from before checking is restored
  // at the end.
  const bool WasDamaged = FDamaged;

  if (FNextBlock == 0) Problems.push_back("Free list starts at the header block");
  std::int32_t Free = FNextBlock;
  // The walk ends at any head outside 1 .. last block. That covers the normal end, last block + 1,
  // and a negative head.
  while (Free >= 1 && Free <= FLastBlock) {
    if (Owner[static_cast<std::size_t>(Free)] != 0) {
      Problems.push_back("Free list runs in a circle at block " + std::to_string(Free));
      break;
    }
    Owner[static_cast<std::size_t>(Free)] = -1;
    ReadBlock(Free, FTempBlock.data());
    const std::int32_t Next = GetInt32(FTempBlock.data());
    // This is the same rule as in TakeBlock: the next field must lie in 1 .. last block + 1.
    if (Next <= 0 || Next > FLastBlock + 1) {
      Problems.push_back("Free list is broken at " + DescribeBlock(Free));
      break;
    }
    Free = Next;
  }

  for (std::size_t r = 0; r < References.size(); ++r) {
    if (References[r] == 0) continue;
    std::vector<std::int32_t> Blocks;
    try {
      // A broken chain adds none of its blocks, so the blocks it did reach are also reported as
      // lost later.
      Blocks = ChainBlocks(References[r]);
    } catch (const EQrnEngine&) {
      Problems.push_back("Chain of value " + std::to_string(r + 1) + " at block " + std::to_string(References[r]) +
                         " is broken");
      continue;
    }
    for (std::int32_t B : Blocks) {
      std::int64_t& O = Owner[static_cast<std::size_t>(B)];
      if (O != 0) {
        Problems.push_back("Block " + std::to_string(B) + " belongs to " +
                           (O < 0 ? std::string("the free list") : "value " + std::to_string(O)) + " and to value " +
                           std::to_string(r + 1));
      } else {
        // Owners are numbered from 1 to match the messages, leaving 0 for nobody.
        O = static_cast<std::int64_t>(r) + 1;
      }
    }
  }
  for (std::int32_t B = 1; B <= FLastBlock; ++B) {
    // The loop starts at 1 because block 0 is the header and never has an owner.
    if (Owner[static_cast<std::size_t>(B)] == 0) Problems.push_back("Lost " + DescribeBlock(B));
  }
  // Checking reports; it does not decide the file's state.
  FDamaged = WasDamaged;
  return Problems;
}

}  // namespace qrn
