// The memo file of a table: the texts of its memo columns (type 7).
//
// Files: <name>.mmo (levels 1-5), <name>.qrnm (level 6). Blocks of 256 bytes always (the
// header's size field is written but never read). A value is a chain of blocks, each holding up
// to 252 text bytes after its next field; the text ends at the first zero byte (or byte 26) or,
// when the chain's last block is full, at its end. The record holds the chain's first block
// (0 for an empty text).
//
// Texts are ANSI bytes in the system's code page; conversion from UTF-16 happens before they get
// here. Line breaks are stored as a single CR: on writing CR LF and a lone LF become CR; on
// reading CR becomes CR LF (or a blank when asked) and a stored LF a blank. A text is stored up
// to its first zero byte or byte 26, since reading stops there anyway.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/blocked_binary_file.h"

namespace qrn {

constexpr std::int32_t QRN_MEMO_BLOCK_SIZE = 256;
constexpr std::int16_t QRN_MEMO_DAMAGED = 112;

// The bytes a text is stored as: line breaks as single CRs, cut at a zero byte or byte 26.
std::string QrnMemoStoredText(std::string_view Text);

class TQrnMemoFile : public TQrnBlockedBinaryFile {
 public:
  // Storage: the closed client storage of the memo file; TableName names the table in
  // messages; Version is the table level.
  TQrnMemoFile(std::unique_ptr<TQrnClientStorage> Storage, std::string TableName, int Version);

  // The text at FirstBlock with line breaks expanded (CR LF, or a blank when
  // BlankForLineBreak), cut to MaxLength bytes unless MaxLength is -1.
  void ReadMemo(std::int32_t FirstBlock, std::string& Text, bool BlankForLineBreak, std::int32_t MaxLength);
  void ReadString(std::int32_t FirstBlock, std::string& Value) override;
  std::int32_t WriteString(std::int32_t OldFirstBlock, std::string_view Value) override;
  // Length of the text as ReadString gives it back (every stored CR counts twice).
  std::int32_t CalcMemoLength(std::int32_t FirstBlock);

 protected:
  std::int16_t DamagedCode() const override { return QRN_MEMO_DAMAGED; }
  std::vector<std::int32_t> OldChainBlocks(std::int32_t FirstBlock) override;
  std::string DescribeBlock(std::int32_t BlockNo) override;
};

}  // namespace qrn
