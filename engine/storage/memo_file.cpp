/*
 * Stores memo texts as chains of 256-byte blocks. WriteString frees the old chain, stores the text
 * through QrnMemoStoredText and takes one block per 252 text bytes. ReadMemo walks the chain from
 * the first block the record holds and expands each stored CR as it reads. OldChainBlocks tells
 * the base class where an existing chain stops, and DescribeBlock renders one block as a short
 * line for reports on damaged chains.
 */
#include "engine/storage/memo_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/storage/client_storage.h"
#include "engine/storage/engine_error.h"

namespace qrn {

namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';

// The first 4 bytes of a block hold its next field, which leaves 252 text bytes.
constexpr std::int32_t kTextPerBlock = QRN_MEMO_BLOCK_SIZE - 4;

bool IsTerminator(std::uint8_t Byte) { return Byte == 0 || Byte == 26; }

// Position of the text terminator in a block's text area, or -1 when the area is full.
std::int32_t TerminatorAt(const std::uint8_t* Block) {
  for (std::int32_t i = 4; i < QRN_MEMO_BLOCK_SIZE; ++i) {
    if (IsTerminator(Block[i])) return i;
  }
  return -1;
}

}  // namespace

// Each CR LF pair and each lone LF becomes one CR, and a lone CR is kept. Copying stops at the
// first zero byte or byte 26. Example: "a\r\nb\nc" becomes "a\rb\rc".
std::string QrnMemoStoredText(std::string_view Text) {
  std::string Stored;
  Stored.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char C = Text[i];
    if (IsTerminator(static_cast<std::uint8_t>(C))) break;
    if (C == kCR && i + 1 < Text.size() && Text[i + 1] == kLF) {
      Stored.push_back(kCR);
      ++i;
    } else if (C == kLF) {
      Stored.push_back(kCR);
    } else {
      Stored.push_back(C);
    }
  }
  return Stored;
}

TQrnMemoFile::TQrnMemoFile(std::unique_ptr<TQrnClientStorage> Storage, std::string TableName, int Version)
    : TQrnBlockedBinaryFile(std::move(Storage), std::move(TableName), Version, true, QRN_MEMO_BLOCK_SIZE) {}

void TQrnMemoFile::ReadMemo(std::int32_t FirstBlock, std::string& Text, bool BlankForLineBreak,
                            std::int32_t MaxLength) {
  Text.clear();
  // Block 0 stands for an empty text, so nothing is read.
  if (FirstBlock == 0) return;
  const auto Limit = MaxLength < 0 ? std::string::npos : static_cast<std::size_t>(MaxLength);
  std::int32_t BlockNo = FollowNext(FirstBlock);
  // A chain cannot have more blocks than the file holds, so reaching that count means the next
  // fields form a loop.
  const std::int64_t MaxBlocks = MaxChainLength();
  for (std::int64_t Read = 0;; ++Read) {
    if (Read >= MaxBlocks) RaiseDamaged();  // more blocks than the file has: a circle
    ReadBlock(BlockNo, FWorkBlock.data());
    for (std::int32_t i = 4; i < QRN_MEMO_BLOCK_SIZE; ++i) {
      const auto C = static_cast<char>(FWorkBlock[static_cast<std::size_t>(i)]);
      if (IsTerminator(static_cast<std::uint8_t>(C))) return;
      // A stored CR may expand to two bytes, so the text can pass the limit by one byte; the
      // resize below trims it back. Example: with MaxLength 3 and stored "ab\r", the text grows to
      // "ab\r\n" and is cut to "ab\r".
      if (C == kCR) {
        if (BlankForLineBreak) {
          Text.push_back(' ');
        } else {
          Text.push_back(kCR);
          Text.push_back(kLF);
        }
      } else if (C == kLF) {
        Text.push_back(' ');
      } else {
        Text.push_back(C);
      }
      if (Text.size() >= Limit) {
        Text.resize(Limit);
        return;
      }
    }
    // A full block: the chain either ends here or goes on.
    const std::int32_t Next = GetInt32(FWorkBlock.data());
    if (Next == QRN_BLOCK_CHAIN_END) return;
    BlockNo = FollowNext(Next);
  }
}

void TQrnMemoFile::ReadString(std::int32_t FirstBlock, std::string& Value) { ReadMemo(FirstBlock, Value, false, -1); }

// Counts the expanded text, so stored "a\rb" gives 4.
std::int32_t TQrnMemoFile::CalcMemoLength(std::int32_t FirstBlock) {
  std::string Text;
  ReadMemo(FirstBlock, Text, false, -1);
  return static_cast<std::int32_t>(Text.size());
}

std::int32_t TQrnMemoFile::WriteString(std::int32_t OldFirstBlock, std::string_view Value) {
  RequireWritable();
  // The old chain is freed even when the new text is empty, in which case 0 is returned and no
  // block is taken.
  FreeChain(OldFirstBlock);
  const std::string Stored = QrnMemoStoredText(Value);
  if (Stored.empty()) return 0;
  // This is a rounding-up division. Example: 300 stored bytes need 2 blocks, and the second holds
  // 48 bytes followed by zeros. Exactly 252 bytes fill one block with no terminator, so the
  // last-block flag passed to TakeBlock marks where the chain ends.
  const std::size_t Blocks = (Stored.size() + kTextPerBlock - 1) / kTextPerBlock;
  std::int32_t First = 0;
  for (std::size_t b = 0; b < Blocks; ++b) {
    std::fill(FWorkBlock.begin(), FWorkBlock.end(), 0);
    const std::size_t From = b * kTextPerBlock;
    const std::size_t Count = std::min<std::size_t>(kTextPerBlock, Stored.size() - From);
    std::memcpy(FWorkBlock.data() + 4, Stored.data() + From, Count);
    const std::int32_t BlockNo = TakeBlock(b + 1 == Blocks);
    if (b == 0) First = BlockNo;
  }
  WriteHeader();
  return First;
}

std::vector<std::int32_t> TQrnMemoFile::OldChainBlocks(std::int32_t FirstBlock) {
  // The chain ends with the block that holds the terminator, or with a full block marked last.
  return FollowChain(FirstBlock, [](std::size_t, const std::uint8_t* Block) {
    return TerminatorAt(Block) >= 0 || GetInt32(Block) == QRN_BLOCK_CHAIN_END;
  });
}

std::string TQrnMemoFile::DescribeBlock(std::int32_t BlockNo) {
  std::string Line = "block " + std::to_string(BlockNo);
  try {
    ReadBlock(BlockNo, FTempBlock.data());
  } catch (const EQrnEngine&) {
    return Line + " (unreadable)";
  }
  const std::int32_t End = TerminatorAt(FTempBlock.data());
  // With no terminator the block holds a full 252 bytes of text. At most 20 bytes are shown, and
  // each control byte is replaced by a blank so the line stays on one row.
  const std::int32_t Length = (End < 0 ? QRN_MEMO_BLOCK_SIZE : End) - 4;
  std::string Text(reinterpret_cast<const char*>(FTempBlock.data() + 4),
                   static_cast<std::size_t>(std::min<std::int32_t>(Length, 20)));
  for (char& C : Text) {
    if (static_cast<unsigned char>(C) < 32) C = ' ';
  }
  return Line + " (next " + std::to_string(GetInt32(FTempBlock.data())) + ", text \"" + Text + "\")";
}

}  // namespace qrn
