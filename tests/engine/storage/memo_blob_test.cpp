// Memo and blob files: block chains, the free list, line breaks, damage detection, limits.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/blob_file.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"

namespace qrn {
namespace {

enum class TKind { Memo, Blob };

class MemoBlobTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's with a unique suffix in place, so Template becomes the directory's
  // path. The file system object is rooted at that directory.
  void SetUp() override {
    char Template[] = "/tmp/qrn_memo_XXXXXX";
    ASSERT_NE(::mkdtemp(Template), nullptr);
    FDir = Template;
    FFs = std::make_shared<TzrOSFileSystem>(FDir);
  }
  // Removes the directory together with every file the test left in it.
  void TearDown() override { std::filesystem::remove_all(FDir); }

  std::string PathOf(const std::string& Name) const { return FDir + "/" + Name; }
  static std::string NameOf(TKind Kind) { return Kind == TKind::Memo ? "t.qrnm" : "t.qrnb"; }

  // Each file object gets its own client storage over the fixture's one page manager. Session
  // tells apart the clients of the same file.
  std::unique_ptr<TQrnClientStorage> Client(const std::string& Name, std::int32_t Session = 1) {
    return std::make_unique<TQrnClientStorage>(FManager, FFs, Name, Session);
  }

  // A file object of the kind on "t.*", not yet opened.
  std::unique_ptr<TQrnBlockedBinaryFile> Make(TKind Kind, int Level = 6, std::int32_t BlobBlockSize = 512,
                                              std::int32_t Session = 1) {
    // The memo type takes no block size; its blocks are 256 bytes, as the header checks below
    // show.
    if (Kind == TKind::Memo) return std::make_unique<TQrnMemoFile>(Client(NameOf(Kind), Session), "T", Level);
    return std::make_unique<TQrnBlobFile>(Client(NameOf(Kind), Session), "T", Level, BlobBlockSize);
  }
  std::unique_ptr<TQrnBlockedBinaryFile> New(TKind Kind, int Level = 6, std::int32_t BlobBlockSize = 512) {
    auto F = Make(Kind, Level, BlobBlockSize);
    // NewFile returns 0 on success.
    EXPECT_EQ(F->NewFile(), 0);
    return F;
  }
  std::unique_ptr<TQrnBlockedBinaryFile> Reopen(std::unique_ptr<TQrnBlockedBinaryFile>& F, TKind Kind, int Level = 6) {
    // Flush before destroying, so the blocks and header reach the file. The new object is built
    // with the default blob size; later tests read back the written size, so Open takes the size
    // from the header.
    F->Flush();
    F.reset();
    auto G = Make(Kind, Level);
    EXPECT_EQ(G->Open(false, false), 0);
    return G;
  }

  std::unique_ptr<TQrnMemoFile> NewMemo(int Level = 6) {
    auto F = std::make_unique<TQrnMemoFile>(Client("t.qrnm"), "T", Level);
    EXPECT_EQ(F->NewFile(), 0);
    return F;
  }
  std::unique_ptr<TQrnBlobFile> NewBlob(std::int32_t BlockSize = 512, int Level = 6) {
    auto F = std::make_unique<TQrnBlobFile>(Client("t.qrnb"), "T", Level, BlockSize);
    EXPECT_EQ(F->NewFile(), 0);
    return F;
  }

  // Raw file access (the file must be flushed and closed around these).
  std::int32_t FileInt32(const std::string& Name, std::int64_t Offset) {
    std::ifstream In(PathOf(Name), std::ios::binary);
    In.seekg(Offset);
    std::uint8_t B[4] = {};
    In.read(reinterpret_cast<char*>(B), 4);
    // Assembles the bytes little-endian. B[3] is widened to uint32 before the 24-bit shift, so a
    // high byte is not shifted into the sign of an int.
    return static_cast<std::int32_t>(B[0] | B[1] << 8 | B[2] << 16 | static_cast<std::uint32_t>(B[3]) << 24);
  }
  void PatchInt32(const std::string& Name, std::int64_t Offset, std::int32_t Value) {
    std::fstream Out(PathOf(Name), std::ios::binary | std::ios::in | std::ios::out);
    Out.seekp(Offset);
    // The value is written little-endian, lowest byte first.
    const auto V = static_cast<std::uint32_t>(Value);
    const char B[4] = {static_cast<char>(V), static_cast<char>(V >> 8), static_cast<char>(V >> 16),
                       static_cast<char>(V >> 24)};
    Out.write(B, 4);
  }
  void PatchBytes(const std::string& Name, std::int64_t Offset, const std::string& Bytes) {
    std::fstream Out(PathOf(Name), std::ios::binary | std::ios::in | std::ios::out);
    Out.seekp(Offset);
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  }

  // Runs Action and returns the EQrnEngine code it throws, or 0 when it completes. Other
  // exceptions pass through.
  static std::int16_t CodeOf(const std::function<void()>& Action) {
    try {
      Action();
    } catch (const EQrnEngine& E) {
      return E.FCode;
    }
    return 0;
  }

  std::string FDir;
  std::shared_ptr<TzrOSFileSystem> FFs;
  // One page manager lies behind every client the fixture builds, including two clients of the
  // same file.
  TQrnPageManager FManager;
};

TEST(BlockFileHeaderTest, EncodesLittleEndianFields) {
  std::uint8_t Raw[TQrnBlockFileHeader::EncodedSize];
  // The 12-byte header holds the first free block, the last block and the block size as
  // little-endian int32s. So 0x01020304 gives 4,3,2,1, -1 gives four 0xFF bytes, and 512 gives
  // 0,2,0,0.
  TQrnBlockFileHeader{0x01020304, -1, 512}.Encode(Raw);
  const std::vector<std::uint8_t> Expected = {4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 2, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(Raw, Raw + 12), Expected);
  const TQrnBlockFileHeader Back = TQrnBlockFileHeader::Decode(Raw);
  EXPECT_EQ(Back.FirstFreeBlock, 0x01020304);
  EXPECT_EQ(Back.LastBlock, -1);
  EXPECT_EQ(Back.BlockSize, 512);
}

TEST_F(MemoBlobTest, MemoOf300BytesUsesBlocksOneAndTwo) {
  auto M = NewMemo();
  const std::string Text(300, 'x');
  // A first argument of 0 means there is no old value. The new value starts at block 1, right
  // after the header block.
  EXPECT_EQ(M->WriteString(0, Text), 1);
  // 300 = 252 + 48, so blocks 1 and 2 are used, the last block is 2, and the next free block is 3,
  // one past the end.
  EXPECT_EQ(M->GetFirstFreeBlock(), 3);
  EXPECT_EQ(M->GetLastBlock(), 2);
  M->Flush();
  // Header, then block 1 (252 bytes, next 2) and block 2 (48 bytes, terminator, next -1).
  EXPECT_EQ(FileInt32("t.qrnm", 0), 3);
  EXPECT_EQ(FileInt32("t.qrnm", 4), 2);
  EXPECT_EQ(FileInt32("t.qrnm", 8), 256);
  // Offset 256 is block 1's next field and offset 512 is block 2's.
  EXPECT_EQ(FileInt32("t.qrnm", 256), 2);
  EXPECT_EQ(FileInt32("t.qrnm", 512), -1);
  std::string Back;
  M->ReadString(1, Back);
  EXPECT_EQ(Back, Text);
  // CreateBlockList follows the chain from its first block.
  EXPECT_EQ(M->CreateBlockList(1), (std::vector<std::int32_t>{1, 2}));
}

TEST_F(MemoBlobTest, ReplacementReusesFreedBlocksInOrder) {
  auto M = NewMemo();
  ASSERT_EQ(M->WriteString(0, std::string(300, 'x')), 1);
  // Blocks 1 and 2 are freed; the short text takes block 1, block 2 stays at the free list's head.
  EXPECT_EQ(M->WriteString(1, "0123456789"), 1);
  EXPECT_EQ(M->GetFirstFreeBlock(), 2);
  EXPECT_EQ(M->GetLastBlock(), 2);
  // Check takes the first blocks of all live values and returns the problems it finds; an empty
  // result means the chains and the free list agree.
  EXPECT_TRUE(M->Check({1}).empty());
  // A longer text takes block 2 first, then appends block 3.
  const std::string Long(400, 'y');
  const std::int32_t Second = M->WriteString(0, Long);
  // 400 = 252 + 148 needs two blocks: 2 from the free list, then 3 appended past the last block,
  // so the head becomes 4.
  EXPECT_EQ(Second, 2);
  EXPECT_EQ(M->CreateBlockList(Second), (std::vector<std::int32_t>{2, 3}));
  EXPECT_EQ(M->GetFirstFreeBlock(), 4);
  std::string A, B;
  M->ReadString(1, A);
  M->ReadString(Second, B);
  EXPECT_EQ(A, "0123456789");
  EXPECT_EQ(B, Long);
  EXPECT_TRUE(M->Check({1, Second}).empty());
}

TEST_F(MemoBlobTest, MemoChainLengthsAroundTheBlockBoundary) {
  // 252 text bytes fill a block exactly: no terminator, next -1.
  const struct {
    std::size_t Size;
    std::size_t Blocks;
  } Cases[] = {{1, 1}, {251, 1}, {252, 1}, {253, 2}, {504, 2}, {505, 3}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Size);
    auto M = NewMemo();
    std::string Text;
    // Letters cycling through the alphabet make a misplaced block show up in the compare.
    for (std::size_t i = 0; i < C.Size; ++i) Text.push_back(static_cast<char>('a' + i % 26));
    const std::int32_t First = M->WriteString(0, Text);
    EXPECT_EQ(M->CreateBlockList(First).size(), C.Blocks);
    // Reopen takes the base-class pointer, so ownership moves out of M.
    auto F = std::unique_ptr<TQrnBlockedBinaryFile>(M.release());
    auto G = Reopen(F, TKind::Memo);
    std::string Back;
    G->ReadString(First, Back);
    EXPECT_EQ(Back, Text);
  }
}

TEST_F(MemoBlobTest, MemoLineBreaks) {
  // Stored is what QrnMemoStoredText keeps. Read is ReadMemo without blanking and ReadBlank is
  // ReadMemo with it. CR LF, LF and CR each store as one CR, which reads back as CR LF or as one
  // blank, and a NUL or 0x1A byte ends the text. The 0x1A case is split into two literals so the
  // hex escape does not take in c and d.
  const struct {
    std::string Written, Stored, Read, ReadBlank;
  } Cases[] = {
      {"a\r\nb", "a\rb", "a\r\nb", "a b"},
      {"a\nb", "a\rb", "a\r\nb", "a b"},
      {"a\rb", "a\rb", "a\r\nb", "a b"},
      {"\r\n\n\r", "\r\r\r", "\r\n\r\n\r\n", "   "},
      {"ab\r", "ab\r", "ab\r\n", "ab "},
      {std::string("ab\0cd", 5), "ab", "ab", "ab"},
      {"ab\x1a" "cd", "ab", "ab", "ab"},
  };
  // One file serves all cases; each WriteString(0, ...) starts a new chain.
  auto M = NewMemo();
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Written);
    EXPECT_EQ(QrnMemoStoredText(C.Written), C.Stored);
    const std::int32_t First = M->WriteString(0, C.Written);
    std::string Back;
    // Passing -1 reads the whole value, as the expected strings show.
    M->ReadMemo(First, Back, false, -1);
    EXPECT_EQ(Back, C.Read);
    M->ReadMemo(First, Back, true, -1);
    EXPECT_EQ(Back, C.ReadBlank);
    // CalcMemoLength counts each stored CR as two bytes, matching the read length.
    EXPECT_EQ(M->CalcMemoLength(First), static_cast<std::int32_t>(C.Read.size()));
  }
}

TEST_F(MemoBlobTest, MemoCrLfIsStoredAsOneByteAndCountsTwo) {
  auto M = NewMemo();
  const std::int32_t First = M->WriteString(0, "a\r\nb");
  EXPECT_EQ(M->CalcMemoLength(First), 4);
  M->Flush();
  const std::string Block = [&] {
    std::ifstream In(PathOf("t.qrnm"), std::ios::binary);
    // Block 1 starts at offset 256, and its first 4 bytes are the next field, so the text begins
    // at 260.
    In.seekg(256 + 4);
    // The buffer is filled with 0xFF, so bytes that were not read cannot match by chance.
    std::string B(4, '\xFF');
    In.read(B.data(), 4);
    return B;
  }();
  // The three stored bytes are followed by the NUL terminator.
  EXPECT_EQ(Block, std::string("a\rb\0", 4));
}

TEST_F(MemoBlobTest, MemoReadStopsAtMaximumLength) {
  auto M = NewMemo();
  const std::int32_t First = M->WriteString(0, std::string(300, 'q') + "\nz");
  std::string Back;
  // A maximum of 3 cuts the text after three characters.
  M->ReadMemo(First, Back, false, 3);
  EXPECT_EQ(Back, "qqq");
  M->ReadMemo(First, Back, false, 301);  // the CR LF of the stored CR is cut in half
  EXPECT_EQ(Back, std::string(300, 'q') + "\r");
  // A maximum of 0 gives an empty string.
  M->ReadMemo(First, Back, false, 0);
  EXPECT_EQ(Back, "");
}

TEST_F(MemoBlobTest, StoredLineFeedReadsAsBlank) {
  auto F = Make(TKind::Memo);
  ASSERT_EQ(F->NewFile(), 0);
  ASSERT_EQ(F->WriteString(0, "abc"), 1);
  F->Flush();
  F.reset();
  // Offset 256 + 4 + 1 is the second text byte, the 'b'.
  PatchBytes("t.qrnm", 256 + 4 + 1, "\n");  // as an older writer may have left it
  auto M = std::make_unique<TQrnMemoFile>(Client("t.qrnm"), "T", 6);
  ASSERT_EQ(M->Open(false, false), 0);
  std::string Back;
  // ReadString turns the stored LF into a blank.
  M->ReadString(1, Back);
  EXPECT_EQ(Back, "a c");
}

TEST_F(MemoBlobTest, EmptyValuesTakeNoBlockAndFreeTheOldChain) {
  for (TKind Kind : {TKind::Memo, TKind::Blob}) {
    SCOPED_TRACE(NameOf(Kind));
    auto F = New(Kind);
    // 1000 bytes take four memo blocks of 252 bytes or two blob blocks (504 + 508), both starting
    // at block 1.
    const std::int32_t First = F->WriteString(0, std::string(1000, 'b'));
    ASSERT_EQ(First, 1);
    const std::int32_t Last = F->GetLastBlock();
    // Writing an empty value returns 0 and frees the chain. The head becomes 1 while the file
    // keeps its last block.
    EXPECT_EQ(F->WriteString(First, ""), 0);
    EXPECT_EQ(F->GetFirstFreeBlock(), 1);
    EXPECT_EQ(F->GetLastBlock(), Last);
    EXPECT_TRUE(F->Check({}).empty());
    // The freed blocks are taken again before the file grows.
    EXPECT_EQ(F->WriteString(0, std::string(1000, 'c')), 1);
    EXPECT_EQ(F->GetLastBlock(), Last);
    std::string Back;
    F->ReadString(0, Back);
    EXPECT_EQ(Back, "");
    F.reset();
    std::filesystem::remove(PathOf(NameOf(Kind)));
  }
}

TEST_F(MemoBlobTest, BlobChainLayoutAndRoundTrip) {
  auto B = NewBlob(512);
  // 504 bytes in the first block, 508 in each further one.
  std::string Data(504 + 508 + 1, '\0');
  // i * 31 + 7 spreads the byte values, NULs included, and a blob keeps them all.
  for (std::size_t i = 0; i < Data.size(); ++i) Data[i] = static_cast<char>(i * 31 + 7);
  const std::int32_t First = B->WriteString(0, Data);
  // 504 + 508 + 1 = 1013 bytes, so the last byte needs a third block.
  EXPECT_EQ(B->CreateBlockList(First), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(B->CalcBlobLength(First), static_cast<std::int32_t>(Data.size()));
  // With no value (block 0), the length is 0.
  EXPECT_EQ(B->CalcBlobLength(0), 0);
  B->Flush();
  // Block 1 starts at offset 512 with next field 2 and, at 516, the byte count of the whole value.
  // Block 3, at 1536, ends the chain with -1.
  EXPECT_EQ(FileInt32("t.qrnb", 8), 512);
  EXPECT_EQ(FileInt32("t.qrnb", 512), 2);
  EXPECT_EQ(FileInt32("t.qrnb", 512 + 4), static_cast<std::int32_t>(Data.size()));
  EXPECT_EQ(FileInt32("t.qrnb", 3 * 512), -1);
  std::string Back;
  B->ReadString(First, Back);
  EXPECT_EQ(Back, Data);
}

TEST_F(MemoBlobTest, BlobType) {
  auto B = NewBlob();
  // The first two bytes are read as a little-endian type: 0x34, 0x12 give 0x1234. A one-byte
  // value, or no value, gives 0.
  EXPECT_EQ(B->ReadBlobType(B->WriteString(0, "\x34\x12rest")), 0x1234);
  EXPECT_EQ(B->ReadBlobType(B->WriteString(0, "x")), 0);
  EXPECT_EQ(B->ReadBlobType(0), 0);
}

TEST_F(MemoBlobTest, BlobBlockSizeFromHeader) {
  const struct {
    std::int32_t HeaderSize;
    std::int32_t Expected;  // 0 = damaged
  } Cases[] = {{0, 4096}, {1024, 1024}, {-1, 0}, {65769, 0}, {8, 0}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.HeaderSize);
    {
      // Each case rebuilds the file with block size 1024 and one value at block 1, then patches
      // the size field at offset 8.
      auto B = NewBlob(1024);
      ASSERT_EQ(B->WriteString(0, "value"), 1);
      B->Flush();
    }
    PatchInt32("t.qrnb", 8, C.HeaderSize);
    // No block size is given here, so only the header decides it.
    auto B = std::make_unique<TQrnBlobFile>(Client("t.qrnb"), "T", 6);
    ASSERT_EQ(B->Open(false, false), 0);
    if (C.Expected == 0) {
      EXPECT_TRUE(B->IsDamaged());
      EXPECT_EQ(CodeOf([&] { B->WriteString(0, "x"); }), 113);
      // Blocks cannot be found without their size: no value reads as if it were sound.
      std::string Back;
      EXPECT_EQ(CodeOf([&] { B->ReadString(1, Back); }), 113);
      EXPECT_FALSE(B->Check({1}).empty());
    } else {
      EXPECT_FALSE(B->IsDamaged());
      EXPECT_EQ(B->GetBlockSize(), C.Expected);
    }
  }
}

TEST_F(MemoBlobTest, BlobBlockSizesThatArePagedAndThatAreNot) {
  // 1000 and 65768 do not divide the page manager's tiles: their blocks are byte ranges.
  for (std::int32_t Size : {12, 512, 1000, 16384, 65768}) {
    SCOPED_TRACE(Size);
    std::string Data(70000, '\0');
    // The i % 251 pattern makes a misplaced block show up in the compare.
    for (std::size_t i = 0; i < Data.size(); ++i) Data[i] = static_cast<char>(i % 251);
    auto F = New(TKind::Blob, 6, Size);
    EXPECT_EQ(F->GetBlockSize(), Size);
    const std::int32_t A = F->WriteString(0, Data);
    const std::int32_t B = F->WriteString(0, "second");
    F->Flush();
    F.reset();
    // Make uses the default of 512, yet the reopened file reports Size, so the header decides.
    auto G = Make(TKind::Blob);
    ASSERT_EQ(G->Open(false, false), 0);
    EXPECT_EQ(G->GetBlockSize(), Size);
    std::string Back;
    G->ReadString(A, Back);
    EXPECT_EQ(Back, Data);
    G->ReadString(B, Back);
    EXPECT_EQ(Back, "second");
    // Checking both values shows that no block was lost or shared.
    EXPECT_TRUE(G->Check({A, B}).empty());
  }
}

TEST_F(MemoBlobTest, NewBlobBlockSizeChoice) {
  EXPECT_EQ(TQrnBlobFile(Client("a.qrnb"), "T", 6).GetBlockSize(), 512);
  // 0 selects 4096, as it does in the header.
  EXPECT_EQ(TQrnBlobFile(Client("a.qrnb"), "T", 6, 0).GetBlockSize(), 4096);
  TQrnBlobFile B(Client("a.qrnb"), "T", 6, 2048);
  // SetBlockSize returns false for 11 and 65769 and keeps 2048. The memo refuses any size and
  // stays at 256.
  EXPECT_FALSE(B.SetBlockSize(11));
  EXPECT_FALSE(B.SetBlockSize(65769));
  EXPECT_EQ(B.GetBlockSize(), 2048);
  TQrnMemoFile M(Client("a.qrnm"), "T", 6);
  EXPECT_FALSE(M.SetBlockSize(512));
  EXPECT_EQ(M.GetBlockSize(), 256);
}

// A free list that leads outside the file: the take fails, the head is reset to "append", and
// the file refuses writes from then on.
TEST_F(MemoBlobTest, BrokenFreeListDamagesTheFile) {
  const struct {
    bool InHeader;  // patch the header's first free block, else block 1's next field
    std::int32_t Value;
    const char* What;
  } Breaks[] = {
      {false, 99, "next free block past last block + 1"},
      {false, 0x10000002, "high bits above the valid next free block 2"},
      {true, 0, "head 0, the header block"},
  };
  // Each break is tried on both kinds, which makes six runs.
  for (const auto& Break : Breaks)
  for (TKind Kind : {TKind::Memo, TKind::Blob}) {
    SCOPED_TRACE(std::string(NameOf(Kind)) + ": " + Break.What);
    // Damage is reported as 112 for a memo and as 113 for a blob.
    const std::int16_t Code = Kind == TKind::Memo ? 112 : 113;
    const std::int32_t Size = Kind == TKind::Memo ? 256 : 512;
    auto F = New(Kind);
    // 600 bytes take blocks 1 to 3 of a memo, or blocks 1 and 2 of a blob. Writing "" over them
    // frees those blocks.
    ASSERT_EQ(F->WriteString(0, std::string(600, 'z')), 1);
    ASSERT_EQ(F->WriteString(1, ""), 0);  // blocks 1.. are free, the head is 1
    F->Flush();
    F.reset();
    // Offset 0 is the header's free-list head; offset Size is block 1's next field.
    PatchInt32(NameOf(Kind), Break.InHeader ? 0 : Size, Break.Value);
    F = Make(Kind);
    ASSERT_EQ(F->Open(false, false), 0);
    // Open reports no damage; the broken link is found only when a write takes it.
    EXPECT_FALSE(F->IsDamaged());
    EXPECT_EQ(CodeOf([&] { F->WriteString(0, "abc"); }), Code);
    EXPECT_TRUE(F->IsDamaged());
    // After the failed take, the head points one past the last block.
    EXPECT_EQ(F->GetFirstFreeBlock(), F->GetLastBlock() + 1);
    // Later writes keep failing with the same code.
    EXPECT_EQ(CodeOf([&] { F->WriteString(0, "x"); }), Code);
    try {
      F->WriteString(0, "x");
    } catch (const EQrnEngine& E) {
      // The error message names the table in double quotes.
      EXPECT_NE(std::string(E.what()).find("\"T\""), std::string::npos) << E.what();
    }
    EXPECT_FALSE(F->Check({}).empty());
    // Closing forgets the state; the file is as broken as before.
    F->Close();
    ASSERT_EQ(F->Open(false, false), 0);
    EXPECT_FALSE(F->IsDamaged());
    F.reset();
    std::filesystem::remove(PathOf(NameOf(Kind)));
  }
}

TEST_F(MemoBlobTest, BrokenChainsDamageTheFileOnReading) {
  // Memo cases patch the next field of block 1 (256) or of block 2 (512); blob cases patch block
  // 1's next field (512) or its byte count (516). Setting block 2's next to 1 turns two full
  // blocks into a circle. A last block of 0x7FFFFFFF in the header means detection cannot rest on
  // the header's block count alone.
  const struct {
    TKind Kind;
    std::int64_t Offset;  // patched int32
    std::int32_t Value;
    const char* What;
    std::int32_t HeaderLastBlock = 0;  // patched into the header too unless 0
  } Cases[] = {
      {TKind::Memo, 256, 999, "next beyond the last block"},
      {TKind::Memo, 256, 0, "next 0 where text goes on"},
      {TKind::Memo, 512, 1, "a circle of full blocks"},
      {TKind::Memo, 512, 1, "a circle under a header naming more blocks than the file holds", 0x7FFFFFFF},
      {TKind::Blob, 512, 999, "next beyond the last block"},
      {TKind::Blob, 512 + 4, -5, "negative byte count"},
      {TKind::Blob, 512 + 4, 5000000, "more bytes than the file holds"},
      {TKind::Blob, 512 + 4, 5000000, "more bytes than the file holds, header naming more", 0x7FFFFFFF},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    {
      auto F = New(C.Kind);
      // Memo: two full blocks, no terminator. Blob: 1000 bytes over two blocks.
      ASSERT_EQ(F->WriteString(0, std::string(C.Kind == TKind::Memo ? 504 : 1000, 'k')), 1);
      F->Flush();
    }
    PatchInt32(NameOf(C.Kind), C.Offset, C.Value);
    if (C.HeaderLastBlock != 0) PatchInt32(NameOf(C.Kind), 4, C.HeaderLastBlock);
    auto F = Make(C.Kind);
    ASSERT_EQ(F->Open(false, false), 0);
    std::string Back;
    // Reading follows the chain and must fail with the damage code of the kind.
    EXPECT_EQ(CodeOf([&] { F->ReadString(1, Back); }), C.Kind == TKind::Memo ? 112 : 113);
    EXPECT_TRUE(F->IsDamaged());
    // Once the file is damaged, writes are refused too.
    EXPECT_NE(CodeOf([&] { F->WriteString(0, "x"); }), 0);
    F.reset();
    std::filesystem::remove(PathOf(NameOf(C.Kind)));
  }
}

TEST_F(MemoBlobTest, HeaderBeyondTheFileIsDamage) {
  {
    auto F = New(TKind::Memo);
    F->Flush();
  }
  PatchInt32("t.qrnm", 0, 5000);  // first free block far beyond the 32 blocks of one tile
  auto F = Make(TKind::Memo);
  // A head beyond the file is found at Open, unlike a broken link.
  ASSERT_EQ(F->Open(false, false), 0);
  EXPECT_TRUE(F->IsDamaged());
  EXPECT_EQ(CodeOf([&] { F->WriteString(0, "x"); }), 112);
}

// Below level 5 the end of a chain is found from the value: an old writer may leave anything in
// the last block's next field.
TEST_F(MemoBlobTest, ChainFreeingByLevel) {
  const struct {
    TKind Kind;
    int Level;
    std::int16_t Expected;  // 0 = freed
  } Cases[] = {
      {TKind::Memo, 4, 0}, {TKind::Memo, 3, 0}, {TKind::Memo, 6, 112},
      {TKind::Blob, 4, 0}, {TKind::Blob, 2, 0}, {TKind::Blob, 5, 113},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(NameOf(C.Kind)) + " level " + std::to_string(C.Level));
    const std::int32_t Size = C.Kind == TKind::Memo ? 256 : 512;
    {
      auto F = New(C.Kind, C.Level);
      // Two blocks either way: 300 text bytes, or 600 blob bytes.
      ASSERT_EQ(F->WriteString(0, std::string(C.Kind == TKind::Memo ? 300 : 600, 'o')), 1);
      // The second value, 700 bytes, starts at block 3, right after the first value.
      ASSERT_EQ(F->WriteString(0, std::string(700, 'p')), 3);
      F->Flush();
    }
    // Block 2's next field gets a value that is no valid block. At memo level 6 and blob level 5,
    // freeing follows that field and fails. Below level 5 the chain end comes from the value, so
    // the field is ignored.
    PatchInt32(NameOf(C.Kind), 2 * Size, 0x5A5A);  // the first value's last block (2)
    auto F = Make(C.Kind, C.Level);
    ASSERT_EQ(F->Open(false, false), 0);
    const std::int16_t Code = CodeOf([&] {
      // "short" fits in one block and takes block 1 again.
      EXPECT_EQ(F->WriteString(1, "short"), 1);
    });
    EXPECT_EQ(Code, C.Expected);
    if (C.Expected == 0) {
      // Block 2 is the free list's head now and links to the old head (the file's end).
      EXPECT_EQ(F->GetFirstFreeBlock(), 2);
      F->Flush();
      // Freed block 2 links to the old head, the append position one past the last block.
      EXPECT_EQ(FileInt32(NameOf(C.Kind), 2 * Size), F->GetLastBlock() + 1);
      std::string Back;
      F->ReadString(3, Back);
      // The second value's chain is untouched.
      EXPECT_EQ(Back, std::string(700, 'p'));
    }
    F.reset();
    std::filesystem::remove(PathOf(NameOf(C.Kind)));
  }
}

// The head of the free list above 0x0FFFFFFF: no block may be taken. The file must really hold
// that many blocks (a sparse file), else the header would be damage.
TEST_F(MemoBlobTest, BlockNumbersBeyondTheLimit) {
  {
    auto F = New(TKind::Memo);
    ASSERT_EQ(F->WriteString(0, "old"), 1);
    F->Flush();
  }
  const std::int64_t Blocks = std::int64_t{QRN_MAX_BLOCK_NO} + 2;
  std::filesystem::resize_file(PathOf("t.qrnm"), Blocks * 256);
  // The head is set one above the limit, which the sparse file still holds, so it is not damage.
  PatchInt32("t.qrnm", 0, QRN_MAX_BLOCK_NO + 1);
  auto F = Make(TKind::Memo);
  ASSERT_EQ(F->Open(false, false), 0);
  ASSERT_FALSE(F->IsDamaged());
  // The take is refused with 156, and the file is not marked damaged.
  EXPECT_EQ(CodeOf([&] { F->WriteString(0, "new"); }), 156);
  EXPECT_FALSE(F->IsDamaged());
  try {
    F->WriteString(0, "new");
  } catch (const EQrnEngine& E) {
    EXPECT_STREQ(E.what(), "Memo/blob storage of table \"T\" exceeds maximum size");
  }
  // Reading and emptying still work.
  std::string Back;
  F->ReadString(1, Back);
  EXPECT_EQ(Back, "old");
  // After Empty the next value starts at block 1 again.
  F->Empty();
  EXPECT_EQ(F->WriteString(0, "new"), 1);
}

TEST_F(MemoBlobTest, UndoAndEmpty) {
  auto M = NewMemo();
  const std::int32_t Kept = M->WriteString(0, std::string(300, 'k'));
  // The flush makes the 300-byte value the state that Undo returns to.
  M->Flush();
  M->WriteString(Kept, std::string(900, 'u'));
  // Undo drops the unflushed replacement. The header goes back to head 3 and last block 2, and
  // Kept reads its old text.
  M->Undo();
  EXPECT_EQ(M->GetFirstFreeBlock(), 3);
  EXPECT_EQ(M->GetLastBlock(), 2);
  std::string Back;
  M->ReadString(Kept, Back);
  EXPECT_EQ(Back, std::string(300, 'k'));

  M->WriteString(0, std::string(9000, 'e'));
  M->Empty();
  // Emptying after a 9000-byte value leaves head 1, last block 0 and an 8192-byte file, which is
  // 32 blocks of 256 bytes.
  M->Flush();
  EXPECT_EQ(M->GetFirstFreeBlock(), 1);
  EXPECT_EQ(M->GetLastBlock(), 0);
  EXPECT_EQ(std::filesystem::file_size(PathOf("t.qrnm")), 8192u);
  EXPECT_EQ(M->WriteString(0, "again"), 1);
}

TEST_F(MemoBlobTest, UpdateReadsTheHeaderAnotherClientWrote) {
  auto A = NewMemo();
  A->Flush();
  // A second client on the same file, with session 2, opened while the file still holds no value.
  TQrnMemoFile B(Client("t.qrnm", 2), "T", 6);
  ASSERT_EQ(B.Open(false, false), 0);
  const std::int32_t First = A->WriteString(0, std::string(600, 'w'));
  A->Flush();
  // B still holds the header it read at Open; Update rereads it.
  EXPECT_EQ(B.GetLastBlock(), 0);
  B.Update();
  // 600 bytes took blocks 1 to 3, at 252 each, so B's next value goes to block 4.
  EXPECT_EQ(B.GetLastBlock(), 3);
  EXPECT_EQ(B.CalcMemoLength(First), 600);
  EXPECT_EQ(B.WriteString(0, "b"), 4);
}

TEST_F(MemoBlobTest, CopyFromAnotherFile) {
  auto M = NewMemo();
  auto B = NewBlob();
  const std::int32_t Source = M->WriteString(0, "line\r\nnext");
  const std::int32_t Copy = B->CopyFrom(*M, Source);
  std::string Back;
  B->ReadString(Copy, Back);
  // The memo read expands the stored CR to CR LF, so the blob receives "line\r\nnext".
  EXPECT_EQ(Back, "line\r\nnext");
}

TEST_F(MemoBlobTest, CheckFindsLostAndSharedBlocks) {
  auto B = NewBlob();
  const std::int32_t X = B->WriteString(0, std::string(600, 'x'));
  const std::int32_t Y = B->WriteString(0, "y");
  EXPECT_TRUE(B->Check({X, Y}).empty());
  EXPECT_EQ(B->Check({X}).size(), 1u);     // block of Y lost
  EXPECT_EQ(B->Check({X, Y, Y}).size(), 1u);  // Y's block used twice
  // Check reports problems but does not mark the file damaged.
  EXPECT_FALSE(B->IsDamaged());
}

class XorCipher : public TQrnBlockCipher {
 public:
  // XOR with a fixed byte is its own inverse, so decrypting runs the same loop.
  void EncryptBlock(std::uint8_t* Data, std::size_t Size) override {
    for (std::size_t i = 0; i < Size; ++i) Data[i] ^= 0x5C;
  }
  void DecryptBlock(std::uint8_t* Data, std::size_t Size) override { EncryptBlock(Data, Size); }
};

TEST_F(MemoBlobTest, DataBlocksPassTheCipherButTheHeaderDoesNot) {
  auto M = NewMemo();
  M->SetEncryption(std::make_shared<XorCipher>());
  const std::int32_t First = M->WriteString(0, "secret");
  M->Flush();
  // The header stays plain: after one block the head is 2.
  EXPECT_EQ(FileInt32("t.qrnm", 0), 2);
  // Block 1's next field, -1, is ciphered together with the rest of the block, so every byte is
  // XORed with 0x5C.
  EXPECT_EQ(FileInt32("t.qrnm", 256), -1 ^ 0x5C5C5C5C);
  std::string Back;
  M->ReadString(First, Back);
  EXPECT_EQ(Back, "secret");
}

TEST_F(MemoBlobTest, MissingOrClosedFile) {
  auto F = Make(TKind::Blob);
  // Opening a missing file returns -2 and leaves the object closed.
  EXPECT_EQ(F->Open(false, false), -2);
  EXPECT_FALSE(F->IsOpen());
  // A closed file answers with errors instead of touching a storage it does not have.
  std::string Back;
  EXPECT_EQ(CodeOf([&] { F->WriteString(0, "x"); }), 3);
  EXPECT_EQ(CodeOf([&] { F->ReadString(1, Back); }), 113);  // no block 1 in an unknown file
  // On a closed file, Flush, Undo and Update throw nothing.
  EXPECT_EQ(CodeOf([&] { F->Flush(); F->Undo(); F->Update(); }), 0);
}

}  // namespace
}  // namespace qrn
