// The header of a table's data file: what it holds, and the byte codec all levels share.
//
// Every data file starts with the magic 0xFF57AA64 (bytes 64 AA 57 FF) and an int16 level.
// Levels 2-4 store a fixed front part, column descriptors and trailing sections
// (table_header_fixed.h); levels 5-6 store a 4529-byte front part and a definition block padded
// so that the records start on a multiple of 8192 (table_header_block.h). Records follow the
// header at FirstRecordOffset. A B+-tree data file starts with the number 20012002 instead
// (bytes E2 5B 31 01). Level 1, encrypted and password-protected tables and the B+-tree data
// file are refused with error 187.
//
// All integers are little-endian. Strings ("wide strings" here) are an int16 count n and n
// UTF-16LE code units; ANSI strings an int16 count and bytes in the system ANSI code page;
// ShortString[k] one length byte and exactly k bytes.
//
// Reading raises EQrnEngine: 124 foreign magic, 134 unknown level or corrupt header,
// 38 failed check text, 187 unsupported kind of table. Reads beyond the end of the file are
// reported as a corrupt header (134).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/table_definition.h"

namespace qrn {

constexpr std::uint32_t QRN_TABLE_MAGIC = 0xFF57AA64u;
constexpr std::uint32_t QRN_BPLUS_DATA_MAGIC = 0x01315BE2u;  // bytes E2 5B 31 01
constexpr std::int32_t QRN_OLD_LEVEL_CAPACITY = 10000000;

// The whole header of a data file in memory.
struct TQrnTableHeader {
  std::int16_t Level = 6;
  std::int32_t RecordCount = 0;
  std::uint32_t NextRecordId = 0;
  std::vector<std::u16string> IndexNames;
  std::u16string CollationName;
  std::int32_t Capacity = 10000;
  std::uint16_t RecordSize = 0;  // derived from the columns when writing
  std::vector<TQrnTypeDef> Types;  // level 6 only
  TQrnColumnDefs Columns;
  std::vector<TQrnCandidateKeyDef> CandidateKeys;
  std::vector<TQrnCheckDef> Checks;
  std::vector<TQrnForeignKeyDef> ForeignKeys;
  std::vector<TRangeBounds> RangeBounds;  // levels <= 4
  std::uint64_t FirstRecordOffset = 0;    // set by reading and by encoding
  // Levels <= 4: the record count was lowered to what the file holds (to be written back).
  bool RecordCountRepaired = false;
};

// Where header bytes come from when reading.
class TQrnHeaderSource {
 public:
  virtual ~TQrnHeaderSource() = default;
  virtual std::uint64_t Size() = 0;
  // Reads Count bytes at Offset (the caller never reads beyond Size()).
  virtual void ReadAt(std::uint64_t Offset, void* Buffer, std::size_t Count) = 0;
};

// Sequential little-endian reader over a header source; raises 134 past the end of the file.
class TQrnHeaderReader {
 public:
  TQrnHeaderReader(TQrnHeaderSource& Source, std::uint64_t Position = 0) : FSource(Source), FPosition(Position) {}
  std::uint64_t Position() const { return FPosition; }
  void Seek(std::uint64_t Position) { FPosition = Position; }
  void Skip(std::uint64_t Count) { FPosition += Count; }
  void Read(void* Buffer, std::size_t Count);
  std::uint8_t U8();
  std::int16_t I16();
  std::int32_t I32();
  std::uint32_t U32() { return static_cast<std::uint32_t>(I32()); }
  double F64();
  std::u16string WideString();                 // int16 count + UTF-16LE units
  std::u16string AnsiString();                 // int16 count + ANSI bytes
  std::u16string ShortString(int Capacity);    // length byte + Capacity bytes (ANSI)

 private:
  TQrnHeaderSource& FSource;
  std::uint64_t FPosition;
};

// A source over bytes in memory.
class TQrnMemoryHeaderSource : public TQrnHeaderSource {
 public:
  explicit TQrnMemoryHeaderSource(const std::vector<std::uint8_t>& Bytes) : FBytes(Bytes) {}
  std::uint64_t Size() override { return FBytes.size(); }
  void ReadAt(std::uint64_t Offset, void* Buffer, std::size_t Count) override;

 private:
  const std::vector<std::uint8_t>& FBytes;
};

// Little-endian writer appending to a byte vector.
class TQrnHeaderWriter {
 public:
  std::vector<std::uint8_t>& Bytes() { return FBytes; }
  std::size_t Size() const { return FBytes.size(); }
  void U8(std::uint8_t Value) { FBytes.push_back(Value); }
  void I16(std::int16_t Value);
  void I32(std::int32_t Value);
  void U32(std::uint32_t Value) { I32(static_cast<std::int32_t>(Value)); }
  void F64(double Value);
  void Zeros(std::size_t Count) { FBytes.insert(FBytes.end(), Count, 0); }
  void Raw(const void* Data, std::size_t Count);
  void WideString(const std::u16string& Text);
  void AnsiString(const std::u16string& Text);
  void ShortString(const std::u16string& Text, int Capacity);  // cut to Capacity bytes

 private:
  std::vector<std::uint8_t> FBytes;
};

// Little-endian helpers on buffers.
std::int16_t QrnGetI16(const std::uint8_t* P);
std::int32_t QrnGetI32(const std::uint8_t* P);
void QrnPutI16(std::uint8_t* P, std::int16_t Value);
void QrnPutI32(std::uint8_t* P, std::int32_t Value);

// Reads the header of a data file. FileName names the file in messages. The level-1, encrypted,
// password-protected and B+-tree data files are refused with 187. Levels <= 4: a record count
// larger than the whole records in the file is lowered (RecordCountRepaired set).
TQrnTableHeader QrnReadTableHeader(TQrnHeaderSource& Source, const std::string& FileName);

// The complete header bytes (records start right after them); sets FirstRecordOffset and
// RecordSize of Header. Levels 2-6.
std::vector<std::uint8_t> QrnEncodeTableHeader(TQrnTableHeader& Header);

// Header offsets of a level.
std::uint64_t QrnRecordCountOffset(int Level);          // 6 (level 2), 10 (levels 3-4), 7 (levels 5-6)
std::uint64_t QrnIndexNamesOffset(int Level);           // 14, 18, 22, 23
std::uint32_t QrnIndexNamesSize(int Level);             // 677, 2252, 4502
int QrnMaxIndexNames(int Level);                        // 15, 50
// The index-name area: encoded to exactly QrnIndexNamesSize(Level) bytes, and decoded.
std::vector<std::uint8_t> QrnEncodeIndexNames(int Level, const std::vector<std::u16string>& Names);
std::vector<std::u16string> QrnDecodeIndexNames(int Level, const std::vector<std::uint8_t>& Area);

// Fixes duplicate column names: a later duplicate becomes "<name>_<k>" (k = 2, 3, ...) with
// the name part shortened so that the result has at most 40 characters.
void QrnMakeColumnNamesUnique(TQrnColumnDefs& Columns);

// Message argument naming an unsupported kind of table file.
std::string QrnUnsupportedTable(const std::string& What, const std::string& FileName);

}  // namespace qrn
