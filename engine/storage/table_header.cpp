#include "engine/storage/table_header.h"

#include <cstring>

#include "engine/storage/engine_error.h"
#include "engine/storage/table_header_block.h"
#include "engine/storage/table_header_fixed.h"
#include "engine/types/text.h"

namespace qrn {

std::int16_t QrnGetI16(const std::uint8_t* P) { return static_cast<std::int16_t>(P[0] | (P[1] << 8)); }

std::int32_t QrnGetI32(const std::uint8_t* P) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(P[0]) | (static_cast<std::uint32_t>(P[1]) << 8) |
                                   (static_cast<std::uint32_t>(P[2]) << 16) | (static_cast<std::uint32_t>(P[3]) << 24));
}

void QrnPutI16(std::uint8_t* P, std::int16_t Value) {
  const auto V = static_cast<std::uint16_t>(Value);
  P[0] = static_cast<std::uint8_t>(V);
  P[1] = static_cast<std::uint8_t>(V >> 8);
}

void QrnPutI32(std::uint8_t* P, std::int32_t Value) {
  const auto V = static_cast<std::uint32_t>(Value);
  for (int i = 0; i < 4; ++i) P[i] = static_cast<std::uint8_t>(V >> (8 * i));
}

void TQrnMemoryHeaderSource::ReadAt(std::uint64_t Offset, void* Buffer, std::size_t Count) {
  std::memcpy(Buffer, FBytes.data() + Offset, Count);
}

void TQrnHeaderReader::Read(void* Buffer, std::size_t Count) {
  if (FPosition + Count > FSource.Size()) throw EQrnEngine(134);
  if (Count == 0) return;
  FSource.ReadAt(FPosition, Buffer, Count);
  FPosition += Count;
}

std::uint8_t TQrnHeaderReader::U8() {
  std::uint8_t B;
  Read(&B, 1);
  return B;
}

std::int16_t TQrnHeaderReader::I16() {
  std::uint8_t B[2];
  Read(B, 2);
  return QrnGetI16(B);
}

std::int32_t TQrnHeaderReader::I32() {
  std::uint8_t B[4];
  Read(B, 4);
  return QrnGetI32(B);
}

double TQrnHeaderReader::F64() {
  std::uint8_t B[8];
  Read(B, 8);
  std::uint64_t Bits = 0;
  for (int i = 7; i >= 0; --i) Bits = (Bits << 8) | B[i];
  double Value;
  std::memcpy(&Value, &Bits, sizeof Value);
  return Value;
}

std::u16string TQrnHeaderReader::WideString() {
  const std::int16_t Count = I16();
  if (Count < 0) throw EQrnEngine(134);
  std::vector<std::uint8_t> B(static_cast<std::size_t>(Count) * 2);
  Read(B.data(), B.size());
  std::u16string Text(Count, u'\0');
  for (int i = 0; i < Count; ++i) Text[i] = static_cast<char16_t>(B[2 * i] | (B[2 * i + 1] << 8));
  return Text;
}

std::u16string TQrnHeaderReader::AnsiString() {
  const std::int16_t Count = I16();
  if (Count < 0) throw EQrnEngine(134);
  std::string B(Count, '\0');
  Read(B.data(), B.size());
  return AnsiToUtf16(B, GetSystemAnsiCodePage());
}

std::u16string TQrnHeaderReader::ShortString(int Capacity) {
  std::string B(Capacity + 1, '\0');
  Read(B.data(), B.size());
  const int Length = std::min<int>(static_cast<std::uint8_t>(B[0]), Capacity);
  return AnsiToUtf16(B.substr(1, Length), GetSystemAnsiCodePage());
}

void TQrnHeaderWriter::I16(std::int16_t Value) {
  std::uint8_t B[2];
  QrnPutI16(B, Value);
  Raw(B, 2);
}

void TQrnHeaderWriter::I32(std::int32_t Value) {
  std::uint8_t B[4];
  QrnPutI32(B, Value);
  Raw(B, 4);
}

void TQrnHeaderWriter::F64(double Value) {
  std::uint64_t Bits;
  std::memcpy(&Bits, &Value, sizeof Bits);
  for (int i = 0; i < 8; ++i) U8(static_cast<std::uint8_t>(Bits >> (8 * i)));
}

void TQrnHeaderWriter::Raw(const void* Data, std::size_t Count) {
  if (Count == 0) return;
  const auto* P = static_cast<const std::uint8_t*>(Data);
  FBytes.insert(FBytes.end(), P, P + Count);
}

void TQrnHeaderWriter::WideString(const std::u16string& Text) {
  I16(static_cast<std::int16_t>(Text.size()));
  for (char16_t C : Text) {
    U8(static_cast<std::uint8_t>(C));
    U8(static_cast<std::uint8_t>(C >> 8));
  }
}

void TQrnHeaderWriter::AnsiString(const std::u16string& Text) {
  const std::string A = Utf16ToAnsi(Text, GetSystemAnsiCodePage());
  I16(static_cast<std::int16_t>(A.size()));
  Raw(A.data(), A.size());
}

void TQrnHeaderWriter::ShortString(const std::u16string& Text, int Capacity) {
  std::string A = Utf16ToAnsi(Text, GetSystemAnsiCodePage());
  if (A.size() > static_cast<std::size_t>(Capacity)) A.resize(Capacity);
  U8(static_cast<std::uint8_t>(A.size()));
  Raw(A.data(), A.size());
  Zeros(Capacity - A.size());
}

std::string QrnUnsupportedTable(const std::string& What, const std::string& FileName) {
  return What + " (\"" + FileName + "\")";
}

TQrnTableHeader QrnReadTableHeader(TQrnHeaderSource& Source, const std::string& FileName) {
  if (Source.Size() < 4) throw EQrnEngine(124);
  TQrnHeaderReader Reader(Source);
  const std::uint32_t Magic = Reader.U32();
  if (Magic == QRN_BPLUS_DATA_MAGIC)
    throw EQrnEngine(187, {QrnUnsupportedTable("data files organised as a B+ tree", FileName)});
  if (Magic != QRN_TABLE_MAGIC) throw EQrnEngine(124);
  const std::int16_t Level = Reader.I16();
  if (Level > 6 || Level < 1) throw EQrnEngine(134);
  if (Level == 1) throw EQrnEngine(187, {QrnUnsupportedTable("tables of level 1", FileName)});
  TQrnTableHeader Header = Level >= 5 ? QrnReadBlockHeader(Source, Level, FileName)
                                      : QrnReadFixedHeader(Source, Level, FileName);
  QrnMakeColumnNamesUnique(Header.Columns);
  return Header;
}

std::vector<std::uint8_t> QrnEncodeTableHeader(TQrnTableHeader& Header) {
  if (Header.Level < 2 || Header.Level > 6) throw EQrnEngine(134);
  Header.RecordSize = static_cast<std::uint16_t>(Header.Columns.RecordSize());
  return Header.Level >= 5 ? QrnEncodeBlockHeader(Header) : QrnEncodeFixedHeader(Header);
}

std::uint64_t QrnRecordCountOffset(int Level) { return Level >= 5 ? 7 : Level >= 3 ? 10 : 6; }
std::uint64_t QrnIndexNamesOffset(int Level) { return Level >= 5 ? 23 : Level == 4 ? 22 : Level == 3 ? 18 : 14; }
std::uint32_t QrnIndexNamesSize(int Level) { return Level >= 5 ? 4502 : Level == 4 ? 2252 : 677; }
int QrnMaxIndexNames(int Level) { return Level >= 4 ? 50 : 15; }

// Levels 5-6: int16 count, 50 slots of 90 bytes (int16 length k <= 44, k UTF-16 units).
// Levels 2-4: int16 count, 15 or 50 slots of ShortString[44].
std::vector<std::uint8_t> QrnEncodeIndexNames(int Level, const std::vector<std::u16string>& Names) {
  const int Max = QrnMaxIndexNames(Level);
  const int Count = std::min<int>(static_cast<int>(Names.size()), Max);
  TQrnHeaderWriter W;
  W.I16(static_cast<std::int16_t>(Count));
  for (int i = 0; i < Max; ++i) {
    const std::u16string Name = i < Count ? Names[i].substr(0, 44) : std::u16string();
    if (Level >= 5) {
      const std::size_t Start = W.Size();
      W.WideString(Name);
      W.Zeros(90 - (W.Size() - Start));
    } else {
      W.ShortString(Name, 44);
    }
  }
  return std::move(W.Bytes());
}

std::vector<std::u16string> QrnDecodeIndexNames(int Level, const std::vector<std::uint8_t>& Area) {
  TQrnMemoryHeaderSource Source(Area);
  TQrnHeaderReader R(Source);
  const int Count = R.I16();
  if (Count < 0 || Count > QrnMaxIndexNames(Level)) throw EQrnEngine(134);
  std::vector<std::u16string> Names;
  for (int i = 0; i < Count; ++i) {
    if (Level >= 5) {
      R.Seek(2 + 90 * static_cast<std::uint64_t>(i));
      const std::int16_t Length = QrnGetI16(Area.data() + R.Position());
      if (Length < 0 || Length > 44) throw EQrnEngine(134);
      Names.push_back(R.WideString());
    } else {
      Names.push_back(R.ShortString(44));
    }
  }
  return Names;
}

void QrnMakeColumnNamesUnique(TQrnColumnDefs& Columns) {
  for (int i = 1; i < Columns.Count(); ++i) {
    bool Duplicate = false;
    for (int j = 0; j < i && !Duplicate; ++j) Duplicate = QrnSameName(Columns[j].Name, Columns[i].Name);
    if (!Duplicate) continue;
    const std::u16string Base = Columns[i].Name;
    for (int k = 2;; ++k) {
      const std::u16string Suffix = u"_" + Utf8ToUtf16(std::to_string(k));
      std::u16string Candidate = Base + Suffix;
      if (Candidate.size() > static_cast<std::size_t>(QRN_MAX_IDENTIFIER_LENGTH))
        Candidate = Base.substr(0, QRN_MAX_IDENTIFIER_LENGTH - Suffix.size()) + Suffix;
      bool Taken = false;
      for (int j = 0; j < Columns.Count() && !Taken; ++j) Taken = j != i && QrnSameName(Columns[j].Name, Candidate);
      if (!Taken) {
        Columns[i].Name = Candidate;
        break;
      }
    }
  }
}

}  // namespace qrn
