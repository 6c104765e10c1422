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
// All integers are little-endian (engine/storage/little_endian.h). Strings ("wide strings"
// here) are an int16 count n and n UTF-16LE code units; ANSI strings an int16 count and bytes in
// the system ANSI code page; ShortString[k] one length byte and exactly k bytes.
//
// Reading raises EQrnEngine: 124 foreign magic, 134 unknown level or corrupt header (the message
// names the file and, where known, what is wrong), 38 failed check text, 187 unsupported kind of
// table. A read past the end of the file, a count that cannot fit into the bytes left and a
// column whose size does not fit its type are a corrupt header.
//
// Writing refuses what the header cannot hold instead of cutting it: a text longer than its
// count field or its ShortString, a text the ANSI code page cannot represent where the header
// stores ANSI text, a list longer than its count field. Error 117 names the table and the item.
// The index-name area refuses more names than it has slots (67) and a name longer than 44
// characters (58).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/engine_error.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/table_definition.h"

namespace qrn {

constexpr std::uint32_t QRN_TABLE_MAGIC = 0xFF57AA64u;
constexpr std::uint32_t QRN_BPLUS_DATA_MAGIC = 0x01315BE2u;  // bytes E2 5B 31 01
constexpr std::int32_t QRN_OLD_LEVEL_CAPACITY = 10000000;
// Longest text behind an int16 count, and longest list counted by one.
constexpr std::size_t QRN_MAX_HEADER_COUNT = 32767;
// Longest index name in the index-name area.
constexpr std::size_t QRN_MAX_INDEX_NAME_LENGTH = 44;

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

// A source over bytes in memory.
class TQrnMemoryHeaderSource : public TQrnHeaderSource {
 public:
  explicit TQrnMemoryHeaderSource(const std::vector<std::uint8_t>& Bytes) : FBytes(Bytes) {}
  std::uint64_t Size() override { return FBytes.size(); }
  void ReadAt(std::uint64_t Offset, void* Buffer, std::size_t Count) override;

 private:
  const std::vector<std::uint8_t>& FBytes;
};

// Error 134 for the file FileName; Detail (may be empty) says what is wrong.
EQrnEngine QrnCorruptHeader(const std::string& FileName, const std::string& Detail = {});

// Sequential little-endian reader over a header source. Every failure is error 134 naming
// FileName: a read past the end of the source, a negative count, a count above its maximum or
// one whose items cannot fit into the bytes left.
class TQrnHeaderReader {
 public:
  TQrnHeaderReader(TQrnHeaderSource& Source, std::string FileName, std::uint64_t Position = 0);
  std::uint64_t Position() const { return FPosition; }
  std::uint64_t Remaining() const;
  void Seek(std::uint64_t Position);
  void Skip(std::uint64_t Count) { Seek(FPosition + Count); }
  void Read(void* Buffer, std::size_t Count);
  std::uint8_t U8() { return Get<std::uint8_t>(); }
  std::int16_t I16() { return Get<std::int16_t>(); }
  std::int32_t I32() { return Get<std::int32_t>(); }
  std::uint32_t U32() { return Get<std::uint32_t>(); }
  double F64() { return Get<double>(); }
  // A count field read before: Value itself when it lies in 0..Max and Value items of at least
  // ItemSize bytes fit into the bytes left.
  std::size_t Count(std::int64_t Value, std::int64_t Max, std::size_t ItemSize);
  std::u16string WideString();                 // int16 count + UTF-16LE units
  std::u16string AnsiString();                 // int16 count + ANSI bytes
  std::u16string ShortString(int Capacity);    // length byte + Capacity bytes (ANSI)
  [[noreturn]] void Corrupt(const std::string& Detail = {}) const;
  const std::string& FileName() const { return FFileName; }

 private:
  template <typename T>
  T Get() {
    std::uint8_t Bytes[sizeof(T)];
    Read(Bytes, sizeof Bytes);
    return QrnLoadLE<T>(Bytes);
  }

  TQrnHeaderSource& FSource;
  std::string FFileName;
  std::uint64_t FPosition;
};

// Raises 134 through R when the column's size does not fit its type (QrnColumnSizeProblem).
void QrnCheckColumnSize(const TQrnHeaderReader& R, const TQrnColumnDef& Column);

// Little-endian writer appending to a byte vector. Texts and counts that do not fit their
// fields raise 117 naming TableName and the item (What).
class TQrnHeaderWriter {
 public:
  explicit TQrnHeaderWriter(std::string TableName = {}) : FTableName(std::move(TableName)), FWriter(FBytes) {}
  TQrnHeaderWriter(const TQrnHeaderWriter&) = delete;
  TQrnHeaderWriter& operator=(const TQrnHeaderWriter&) = delete;

  std::vector<std::uint8_t>& Bytes() { return FBytes; }
  std::size_t Size() const { return FBytes.size(); }
  void U8(std::uint8_t Value) { FWriter.U8(Value); }
  void I16(std::int16_t Value) { FWriter.I16(Value); }
  void I32(std::int32_t Value) { FWriter.I32(Value); }
  void U32(std::uint32_t Value) { FWriter.U32(Value); }
  void F64(double Value) { FWriter.F64(Value); }
  void Zeros(std::size_t Count) { FWriter.Zeros(Count); }
  void Raw(const void* Data, std::size_t Count) { FWriter.Bytes(Data, Count); }
  // An int16 count of a list.
  void Count(std::size_t Value, const std::string& What);
  void WideString(const std::u16string& Text, const std::string& What);
  void AnsiString(const std::u16string& Text, const std::string& What);
  // Length byte and exactly Capacity bytes; a longer text is refused.
  void ShortString(const std::u16string& Text, int Capacity, const std::string& What);
  [[noreturn]] void Refuse(const std::string& What) const;
  const std::string& TableName() const { return FTableName; }

 private:
  std::string Ansi(const std::u16string& Text, const std::string& What) const;

  std::string FTableName;
  std::vector<std::uint8_t> FBytes;
  TQrnLeWriter FWriter;
};

// Little-endian helpers on buffers.
inline std::int16_t QrnGetI16(const std::uint8_t* P) { return QrnLoadLE<std::int16_t>(P); }
inline std::int32_t QrnGetI32(const std::uint8_t* P) { return QrnLoadLE<std::int32_t>(P); }
inline void QrnPutI16(std::uint8_t* P, std::int16_t Value) { QrnStoreLE(P, Value); }
inline void QrnPutI32(std::uint8_t* P, std::int32_t Value) { QrnStoreLE(P, Value); }

// Reads the header of a data file. FileName names the file in messages. The level-1, encrypted,
// password-protected and B+-tree data files are refused with 187. Levels <= 4: a record count
// larger than the whole records in the file is lowered (RecordCountRepaired set).
TQrnTableHeader QrnReadTableHeader(TQrnHeaderSource& Source, const std::string& FileName);

// The complete header bytes (records start right after them); sets FirstRecordOffset and
// RecordSize of Header. Levels 2-6. FileName (its name part) names the table in messages.
std::vector<std::uint8_t> QrnEncodeTableHeader(TQrnTableHeader& Header, const std::string& FileName = {});

// Header offsets of a level.
std::uint64_t QrnRecordCountOffset(int Level);          // 6 (level 2), 10 (levels 3-4), 7 (levels 5-6)
std::uint64_t QrnIndexNamesOffset(int Level);           // 14, 18, 22, 23
std::uint32_t QrnIndexNamesSize(int Level);             // 677, 2252, 4502
int QrnMaxIndexNames(int Level);                        // 15, 50
// The index-name area: encoded to exactly QrnIndexNamesSize(Level) bytes, and decoded.
// Encoding refuses more names than slots (67) and a name that does not fit its slot (58).
std::vector<std::uint8_t> QrnEncodeIndexNames(int Level, const std::vector<std::u16string>& Names);
std::vector<std::u16string> QrnDecodeIndexNames(int Level, const std::vector<std::uint8_t>& Area);

// Fixes duplicate column names: a later duplicate becomes "<name>_<k>" (k = 2, 3, ...) with
// the name part shortened so that the result has at most 40 characters. Names compare as
// QrnSameName does; the work grows about linearly with the number of columns.
void QrnMakeColumnNamesUnique(TQrnColumnDefs& Columns);

// Message argument naming an unsupported kind of table file.
std::string QrnUnsupportedTable(const std::string& What, const std::string& FileName);

}  // namespace qrn
