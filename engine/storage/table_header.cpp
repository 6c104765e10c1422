#include "engine/storage/table_header.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "engine/storage/engine_error.h"
#include "engine/storage/table_header_block.h"
#include "engine/storage/table_header_fixed.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

std::string TableNameOf(const std::string& FileName) {
  const std::size_t Slash = FileName.find_last_of("/\\");
  std::string Name = Slash == std::string::npos ? FileName : FileName.substr(Slash + 1);
  const std::size_t Dot = Name.find_last_of('.');
  if (Dot != std::string::npos && Dot > 0) Name.resize(Dot);
  return Name;
}

bool IsPlainCorrupt(const EQrnEngine& Error) {
  return Error.FCode == 134 && QrnMessageText(134) == Error.what();
}

}  // namespace

void TQrnMemoryHeaderSource::ReadAt(std::uint64_t Offset, void* Buffer, std::size_t Count) {
  if (Count > 0) std::memcpy(Buffer, FBytes.data() + Offset, Count);
}

EQrnEngine QrnCorruptHeader(const std::string& FileName, const std::string& Detail) {
  std::string Message = QrnMessageText(134);
  if (!FileName.empty()) Message += ": \"" + FileName + "\"";
  if (!Detail.empty()) Message += (FileName.empty() ? ": " : ", ") + Detail;
  return EQrnEngine::WithMessage(134, Message);
}

// ---- reading -----------------------------------------------------------------------------------

TQrnHeaderReader::TQrnHeaderReader(TQrnHeaderSource& Source, std::string FileName, std::uint64_t Position)
    : FSource(Source), FFileName(std::move(FileName)), FPosition(Position) {}

void TQrnHeaderReader::Corrupt(const std::string& Detail) const { throw QrnCorruptHeader(FFileName, Detail); }

std::uint64_t TQrnHeaderReader::Remaining() const {
  const std::uint64_t Size = FSource.Size();
  return FPosition <= Size ? Size - FPosition : 0;
}

void TQrnHeaderReader::Seek(std::uint64_t Position) {
  if (Position > FSource.Size()) Corrupt("it ends inside the header");
  FPosition = Position;
}

void TQrnHeaderReader::Read(void* Buffer, std::size_t Count) {
  if (Count > Remaining()) Corrupt("it ends inside the header");
  if (Count == 0) return;
  FSource.ReadAt(FPosition, Buffer, Count);
  FPosition += Count;
}

std::size_t TQrnHeaderReader::Count(std::int64_t Value, std::int64_t Max, std::size_t ItemSize) {
  if (Value < 0 || Value > Max || (ItemSize > 0 && static_cast<std::uint64_t>(Value) > Remaining() / ItemSize))
    Corrupt("a count of " + std::to_string(Value) + " does not fit the header");
  return static_cast<std::size_t>(Value);
}

std::u16string TQrnHeaderReader::WideString() {
  const std::size_t Count = this->Count(I16(), static_cast<std::int64_t>(QRN_MAX_HEADER_COUNT), 2);
  std::vector<std::uint8_t> Bytes(Count * 2);
  Read(Bytes.data(), Bytes.size());
  std::u16string Text(Count, u'\0');
  for (std::size_t i = 0; i < Count; ++i) Text[i] = static_cast<char16_t>(QrnLoadLE<std::uint16_t>(&Bytes[2 * i]));
  return Text;
}

std::u16string TQrnHeaderReader::AnsiString() {
  const std::size_t Count = this->Count(I16(), static_cast<std::int64_t>(QRN_MAX_HEADER_COUNT), 1);
  std::string Bytes(Count, '\0');
  Read(Bytes.data(), Bytes.size());
  return AnsiToUtf16(Bytes, GetSystemAnsiCodePage());
}

std::u16string TQrnHeaderReader::ShortString(int Capacity) {
  std::string Bytes(static_cast<std::size_t>(Capacity) + 1, '\0');
  Read(Bytes.data(), Bytes.size());
  const int Length = std::min<int>(static_cast<std::uint8_t>(Bytes[0]), Capacity);
  return AnsiToUtf16(Bytes.substr(1, Length), GetSystemAnsiCodePage());
}

void QrnCheckColumnSize(const TQrnHeaderReader& R, const TQrnColumnDef& C) {
  const std::string Problem = QrnColumnSizeProblem(C);
  if (!Problem.empty())
    R.Corrupt("column \"" + Utf16ToUtf8(C.Name) + "\" of type " + std::to_string(C.ColumnType) + ": " + Problem);
}

// ---- writing -----------------------------------------------------------------------------------

void TQrnHeaderWriter::Refuse(const std::string& What) const { throw EQrnEngine(117, {FTableName, What}); }

void TQrnHeaderWriter::Count(std::size_t Value, const std::string& What) {
  if (Value > QRN_MAX_HEADER_COUNT) Refuse(What + ": more than 32767");
  I16(static_cast<std::int16_t>(Value));
}

void TQrnHeaderWriter::WideString(const std::u16string& Text, const std::string& What) {
  if (Text.size() > QRN_MAX_HEADER_COUNT) Refuse(What + " longer than 32767 characters");
  I16(static_cast<std::int16_t>(Text.size()));
  for (char16_t C : Text) FWriter.U16(C);
}

std::string TQrnHeaderWriter::Ansi(const std::u16string& Text, const std::string& What) const {
  const int CodePage = GetSystemAnsiCodePage();
  std::string Bytes = Utf16ToAnsi(Text, CodePage);
  if (AnsiToUtf16(Bytes, CodePage) != Text) Refuse(What + " holds characters of no ANSI code");
  return Bytes;
}

void TQrnHeaderWriter::AnsiString(const std::u16string& Text, const std::string& What) {
  const std::string Bytes = Ansi(Text, What);
  if (Bytes.size() > QRN_MAX_HEADER_COUNT) Refuse(What + " longer than 32767 characters");
  I16(static_cast<std::int16_t>(Bytes.size()));
  Raw(Bytes.data(), Bytes.size());
}

void TQrnHeaderWriter::ShortString(const std::u16string& Text, int Capacity, const std::string& What) {
  const std::string Bytes = Ansi(Text, What);
  if (Bytes.size() > static_cast<std::size_t>(Capacity))
    Refuse(What + " longer than " + std::to_string(Capacity) + " characters");
  U8(static_cast<std::uint8_t>(Bytes.size()));
  Raw(Bytes.data(), Bytes.size());
  Zeros(static_cast<std::size_t>(Capacity) - Bytes.size());
}

// ---- whole headers -----------------------------------------------------------------------------

std::string QrnUnsupportedTable(const std::string& What, const std::string& FileName) {
  return What + " (\"" + FileName + "\")";
}

TQrnTableHeader QrnReadTableHeader(TQrnHeaderSource& Source, const std::string& FileName) {
  if (Source.Size() < 4) throw EQrnEngine(124);
  try {
    TQrnHeaderReader Reader(Source, FileName);
    const std::uint32_t Magic = Reader.U32();
    if (Magic == QRN_BPLUS_DATA_MAGIC)
      throw EQrnEngine(187, {QrnUnsupportedTable("data files organised as a B+ tree", FileName)});
    if (Magic != QRN_TABLE_MAGIC) throw EQrnEngine(124);
    const std::int16_t Level = Reader.I16();
    if (Level > 6 || Level < 1) Reader.Corrupt("level " + std::to_string(Level));
    if (Level == 1) throw EQrnEngine(187, {QrnUnsupportedTable("tables of level 1", FileName)});
    TQrnTableHeader Header = Level >= 5 ? QrnReadBlockHeader(Source, Level, FileName)
                                        : QrnReadFixedHeader(Source, Level, FileName);
    QrnMakeColumnNamesUnique(Header.Columns);
    return Header;
  } catch (const EQrnEngine& Error) {
    if (IsPlainCorrupt(Error)) throw QrnCorruptHeader(FileName);
    throw;
  }
}

std::vector<std::uint8_t> QrnEncodeTableHeader(TQrnTableHeader& Header, const std::string& FileName) {
  if (Header.Level < 2 || Header.Level > 6) throw EQrnEngine(134);
  const std::int32_t RecordSize = Header.Columns.RecordSize();
  if (RecordSize > QRN_MAX_RECORD_SIZE || Header.Columns.Count() > QRN_MAX_COLUMNS) throw EQrnEngine(59);
  const std::string TableName = TableNameOf(FileName);
  if (RecordSize < 1) throw EQrnEngine(117, {TableName, "a record size of 0"});
  Header.RecordSize = static_cast<std::uint16_t>(RecordSize);
  return Header.Level >= 5 ? QrnEncodeBlockHeader(Header, TableName) : QrnEncodeFixedHeader(Header, TableName);
}

std::uint64_t QrnRecordCountOffset(int Level) { return Level >= 5 ? 7 : Level >= 3 ? 10 : 6; }
std::uint64_t QrnIndexNamesOffset(int Level) { return Level >= 5 ? 23 : Level == 4 ? 22 : Level == 3 ? 18 : 14; }
std::uint32_t QrnIndexNamesSize(int Level) { return Level >= 5 ? 4502 : Level == 4 ? 2252 : 677; }
int QrnMaxIndexNames(int Level) { return Level >= 4 ? 50 : 15; }

// Levels 5-6: int16 count, 50 slots of 90 bytes (int16 length k <= 44, k UTF-16 units).
// Levels 2-4: int16 count, 15 or 50 slots of ShortString[44].
std::vector<std::uint8_t> QrnEncodeIndexNames(int Level, const std::vector<std::u16string>& Names) {
  const int Max = QrnMaxIndexNames(Level);
  if (Names.size() > static_cast<std::size_t>(Max)) throw EQrnEngine(67);
  TQrnHeaderWriter W;
  W.I16(static_cast<std::int16_t>(Names.size()));
  for (int i = 0; i < Max; ++i) {
    const std::u16string Name = i < static_cast<int>(Names.size()) ? Names[i] : std::u16string();
    try {
      if (Level >= 5) {
        if (Name.size() > QRN_MAX_INDEX_NAME_LENGTH) W.Refuse("index name");
        const std::size_t Start = W.Size();
        W.WideString(Name, "index name");
        W.Zeros(90 - (W.Size() - Start));
      } else {
        W.ShortString(Name, static_cast<int>(QRN_MAX_INDEX_NAME_LENGTH), "index name");
      }
    } catch (const EQrnEngine&) {
      throw EQrnEngine(58, {Utf16ToUtf8(Name)});
    }
  }
  return std::move(W.Bytes());
}

std::vector<std::u16string> QrnDecodeIndexNames(int Level, const std::vector<std::uint8_t>& Area) {
  if (Area.size() < QrnIndexNamesSize(Level)) throw EQrnEngine(134);
  TQrnLeReader R(Area.data(), Area.size());
  const std::int16_t Count = R.I16();
  if (Count < 0 || Count > QrnMaxIndexNames(Level)) throw EQrnEngine(134);
  std::vector<std::u16string> Names;
  for (int i = 0; i < Count; ++i) {
    if (Level >= 5) {
      R.Seek(2 + 90 * static_cast<std::size_t>(i));
      const std::int16_t Length = R.I16();
      if (Length < 0 || Length > static_cast<int>(QRN_MAX_INDEX_NAME_LENGTH)) throw EQrnEngine(134);
      std::u16string Name(static_cast<std::size_t>(Length), u'\0');
      for (auto& C : Name) C = static_cast<char16_t>(R.U16());
      Names.push_back(std::move(Name));
    } else {
      R.Seek(2 + 45 * static_cast<std::size_t>(i));
      const std::size_t Length = std::min<std::size_t>(R.U8(), QRN_MAX_INDEX_NAME_LENGTH);
      std::string Bytes(Length, '\0');
      R.Bytes(Bytes.data(), Length);
      Names.push_back(AnsiToUtf16(Bytes, GetSystemAnsiCodePage()));
    }
  }
  if (!R.Ok()) throw EQrnEngine(134);
  return Names;
}

void QrnMakeColumnNamesUnique(TQrnColumnDefs& Columns) {
  // Uses of every folded name among all columns (a new name must differ from every other
  // column's, earlier or later), the folded names of the columns already passed, and per folded
  // base name the first number not yet found taken: a name once in use stays in use (the column
  // that keeps it is never renamed), so the search for a base goes on where it stopped.
  std::unordered_map<std::u16string, int> InUse;
  for (const auto& C : Columns) ++InUse[QrnFoldName(C.Name)];
  std::unordered_set<std::u16string> Passed;
  std::unordered_map<std::u16string, int> NextNumber;
  for (int i = 0; i < Columns.Count(); ++i) {
    const std::u16string Folded = QrnFoldName(Columns[i].Name);
    if (Passed.insert(Folded).second) continue;
    const std::u16string Base = Columns[i].Name;
    int& Number = NextNumber.try_emplace(Folded, 2).first->second;
    for (;; ++Number) {
      const std::u16string Suffix = u"_" + Utf8ToUtf16(std::to_string(Number));
      std::u16string Candidate = Base + Suffix;
      if (Candidate.size() > static_cast<std::size_t>(QRN_MAX_IDENTIFIER_LENGTH))
        Candidate = Base.substr(0, QRN_MAX_IDENTIFIER_LENGTH - Suffix.size()) + Suffix;
      const std::u16string FoldedCandidate = QrnFoldName(Candidate);
      const auto Found = InUse.find(FoldedCandidate);
      if (Found != InUse.end() && Found->second > 0) continue;
      --InUse[Folded];
      ++InUse[FoldedCandidate];
      Passed.insert(FoldedCandidate);
      Columns[i].Name = Candidate;
      ++Number;
      break;
    }
  }
}

}  // namespace qrn
