#include "engine/storage/table_header_block.h"

#include <climits>
#include <random>

#include "engine/storage/engine_error.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

// Fixed letters of the check text: position and letter.
constexpr int CheckPositions[3] = {5, 19, 33};
constexpr char16_t CheckLetters[3] = {u'q', u'r', u'n'};

std::vector<std::u16string> SplitLines(const std::u16string& Text) {
  std::vector<std::u16string> Parts;
  if (Text.empty()) return Parts;
  std::size_t Start = 0;
  for (;;) {
    const std::size_t End = Text.find(u'\n', Start);
    Parts.push_back(Text.substr(Start, End == std::u16string::npos ? std::u16string::npos : End - Start));
    if (End == std::u16string::npos) break;
    Start = End + 1;
  }
  return Parts;
}

std::u16string JoinLines(const std::vector<std::u16string>& Parts) {
  std::u16string Text;
  for (std::size_t i = 0; i < Parts.size(); ++i) {
    if (i > 0) Text += u'\n';
    Text += Parts[i];
  }
  return Text;
}

TQrnColumnDef ReadColumn(TQrnHeaderReader& R) {
  TQrnColumnDef C;
  C.ColumnType = R.U8();
  C.Name = R.WideString();
  C.Options = static_cast<std::uint32_t>(R.I32());
  C.Size = R.I16();
  C.Formula = R.WideString();
  if (!QrnIsKnownColumnType(C.ColumnType))
    R.Corrupt("column \"" + Utf16ToUtf8(C.Name) + "\" has the unknown type " + std::to_string(C.ColumnType));
  switch (C.ColumnType) {
    case qctAnsiString: case qctWideString:
      C.CollationName = R.WideString();
      R.I16();  // maximum length, informative: derived from the size
      break;
    case qctFloat: C.Scale = R.U8(); break;
    case qctAnsiMemo: case qctWideMemo: C.CollationName = R.WideString(); break;
    case qctEnum: C.EnumNames = SplitLines(R.WideString()); break;
    case qctLink: case qctRelation: C.LinkedTable = R.WideString(); break;
    case qctTime: C.Precision = R.U8(); break;
    default: break;
  }
  QrnCheckColumnSize(R, C);
  return C;
}

void WriteColumn(TQrnHeaderWriter& W, const TQrnColumnDef& C) {
  const std::string Of = " of column \"" + Utf16ToUtf8(C.Name) + "\"";
  W.U8(C.ColumnType);
  W.WideString(C.Name, "column name");
  W.I32(static_cast<std::int32_t>(C.Options));
  W.I16(C.Size);
  W.WideString(C.Formula, "formula" + Of);
  switch (C.ColumnType) {
    case qctAnsiString: case qctWideString:
      W.WideString(C.CollationName, "collation" + Of);
      W.I16(static_cast<std::int16_t>(C.GetMaxLen()));
      break;
    case qctFloat: W.U8(C.Scale); break;
    case qctAnsiMemo: case qctWideMemo: W.WideString(C.CollationName, "collation" + Of); break;
    case qctEnum: W.WideString(JoinLines(C.EnumNames), "enumeration values" + Of); break;
    case qctLink: case qctRelation: W.WideString(C.LinkedTable, "linked table" + Of); break;
    case qctTime: W.U8(C.Precision); break;
    default: break;
  }
}

}  // namespace

std::u16string QrnMakeBlockCheckText() {
  static std::mt19937 Random{std::random_device{}()};
  std::uniform_int_distribution<int> Letter(0, 25);
  std::u16string Text(40, u'a');
  for (auto& C : Text) C = static_cast<char16_t>(u'a' + Letter(Random));
  for (int i = 0; i < 3; ++i) Text[CheckPositions[i]] = CheckLetters[i];
  return Text;
}

bool QrnIsBlockCheckText(const std::u16string& Text) {
  if (Text.size() != 40) return false;
  for (int i = 0; i < 3; ++i)
    if (Text[CheckPositions[i]] != CheckLetters[i]) return false;
  return true;
}

TQrnTableHeader QrnReadBlockHeader(TQrnHeaderSource& Source, int Level, const std::string& FileName) {
  TQrnTableHeader H;
  H.Level = static_cast<std::int16_t>(Level);
  TQrnHeaderReader R(Source, FileName, 6);
  const int Encryption = R.U8() & 0x7F;
  if (Encryption >= 2 && Encryption <= 6)
    throw EQrnEngine(187, {QrnUnsupportedTable("encrypted or password-protected tables", FileName)});
  H.RecordCount = R.I32();
  R.Skip(4);
  H.NextRecordId = R.U32();
  R.Skip(4);
  std::vector<std::uint8_t> Area(QrnIndexNamesSize(Level));
  R.Read(Area.data(), Area.size());
  H.IndexNames = QrnDecodeIndexNames(Level, Area);
  const std::int32_t BlockLength = R.I32();
  if (H.RecordCount < 0) R.Corrupt("record count " + std::to_string(H.RecordCount));
  std::vector<std::uint8_t> Block(R.Count(BlockLength, INT32_MAX, 1));
  R.Read(Block.data(), Block.size());
  H.FirstRecordOffset = QRN_BLOCK_HEADER_FRONT_SIZE + static_cast<std::uint64_t>(BlockLength);

  TQrnMemoryHeaderSource BlockSource(Block);
  TQrnHeaderReader B(BlockSource, FileName);
  if (Block.size() < 2 || QrnGetI16(Block.data()) != 40) throw EQrnEngine(38);
  if (!QrnIsBlockCheckText(B.WideString())) throw EQrnEngine(38);
  const std::int16_t VerifierLength = B.I16();
  if (VerifierLength < 0 || VerifierLength > 40) throw EQrnEngine(38);
  B.Skip(80);
  if (VerifierLength > 0)
    throw EQrnEngine(187, {QrnUnsupportedTable("encrypted or password-protected tables", FileName)});
  H.CollationName = B.WideString();
  H.Capacity = B.I32();
  B.Skip(4);
  const std::int16_t RecordSize = B.I16();
  B.Skip(2);
  const std::u16string RecordIdSpec = B.WideString();
  if (!RecordIdSpec.empty()) B.U8();  // unique flag: the record-id column's option 0x40 says the same
  if (Level == 6) {
    // Per type: a string (2 bytes at least) and two int16.
    const std::size_t TypeCount = B.Count(B.I16(), QRN_MAX_HEADER_COUNT, 6);
    for (std::size_t i = 0; i < TypeCount; ++i) {
      TQrnTypeDef T;
      T.Name = B.WideString();
      T.TypeCode = B.I16();
      T.SuperTypeCode = B.I16();
      H.Types.push_back(T);
    }
  }
  const std::int16_t ColumnCount = B.I16();
  if (ColumnCount < 1 || ColumnCount > QRN_MAX_COLUMNS) B.Corrupt("column count " + std::to_string(ColumnCount));
  if (RecordSize < 1) B.Corrupt("record size " + std::to_string(RecordSize));
  if (H.Capacity < 1) B.Corrupt("capacity " + std::to_string(H.Capacity));
  H.RecordSize = static_cast<std::uint16_t>(RecordSize);
  // A descriptor holds at least a type byte, two empty strings, the options and the size.
  for (std::size_t i = 0, N = B.Count(ColumnCount, QRN_MAX_COLUMNS, 11); i < N; ++i) H.Columns.Add(ReadColumn(B));
  if (H.Columns.RecordSize() != RecordSize)
    B.Corrupt("the columns take " + std::to_string(H.Columns.RecordSize()) + " bytes of a record of " +
              std::to_string(RecordSize));
  const int RecordIdColumn = H.Columns.RecordIdColumn();
  if (!RecordIdSpec.empty()) {
    if (RecordIdColumn < 0) B.Corrupt("a record-id specification without a record-id column");
    H.Columns[RecordIdColumn].IndexSpec = RecordIdSpec;
  }

  const std::size_t KeyCount = B.Count(B.I16(), QRN_MAX_HEADER_COUNT, 5);
  for (std::size_t i = 0; i < KeyCount; ++i) {
    TQrnCandidateKeyDef K;
    K.IsPrimary = B.U8() == 1;
    K.Name = B.WideString();
    K.Columns = B.WideString();
    H.CandidateKeys.push_back(K);
  }
  const std::size_t CheckCount = B.Count(B.I16(), QRN_MAX_HEADER_COUNT, 6);
  for (std::size_t i = 0; i < CheckCount; ++i) {
    TQrnCheckDef C;
    C.Name = B.WideString();
    C.Condition = B.WideString();
    B.WideString();
    H.Checks.push_back(C);
  }
  const std::size_t ForeignKeyCount = B.Count(B.I16(), QRN_MAX_HEADER_COUNT, 10);
  for (std::size_t i = 0; i < ForeignKeyCount; ++i) {
    TQrnForeignKeyDef F;
    F.Name = B.WideString();
    F.Columns = B.WideString();
    F.ParentTableName = B.WideString();
    F.ParentColumns = B.WideString();
    F.UpdateAction = B.U8();
    F.DeleteAction = B.U8();
    H.ForeignKeys.push_back(F);
  }
  return H;
}

std::vector<std::uint8_t> QrnEncodeBlockHeader(TQrnTableHeader& H, const std::string& TableName) {
  TQrnHeaderWriter B(TableName);
  B.WideString(QrnMakeBlockCheckText(), "check text");
  B.I16(0);
  B.Zeros(80);
  B.WideString(H.CollationName, "table collation");
  B.I32(H.Capacity);
  B.I32(0);
  B.I16(static_cast<std::int16_t>(H.RecordSize));
  B.I16(0);
  const int RecordIdColumn = H.Columns.RecordIdColumn();
  if (RecordIdColumn >= 0) {
    const TQrnColumnDef& C = H.Columns[RecordIdColumn];
    B.WideString(C.IndexSpec.empty() ? C.Name : C.IndexSpec, "record-id specification");
    B.U8((C.Options & qcoUniqueId) != 0 ? 1 : 0);
  } else {
    B.WideString(u"", "record-id specification");
  }
  if (H.Level == 6) {
    B.Count(H.Types.size(), "type definitions");
    for (const auto& T : H.Types) {
      B.WideString(T.Name, "type name");
      B.I16(T.TypeCode);
      B.I16(T.SuperTypeCode);
    }
  }
  B.Count(static_cast<std::size_t>(H.Columns.Count()), "columns");
  for (const auto& C : H.Columns) WriteColumn(B, C);
  B.Count(H.CandidateKeys.size(), "candidate keys");
  for (const auto& K : H.CandidateKeys) {
    const std::string Of = " of key \"" + Utf16ToUtf8(K.Name) + "\"";
    B.U8(K.IsPrimary ? 1 : 0);
    B.WideString(K.Name, "key name");
    B.WideString(K.Columns, "columns" + Of);
  }
  B.Count(H.Checks.size(), "checks");
  for (const auto& C : H.Checks) {
    B.WideString(C.Name, "check name");
    B.WideString(C.Condition, "condition of check \"" + Utf16ToUtf8(C.Name) + "\"");
    B.WideString(u"", "check");
  }
  B.Count(H.ForeignKeys.size(), "foreign keys");
  for (const auto& F : H.ForeignKeys) {
    const std::string Of = " of foreign key \"" + Utf16ToUtf8(F.Name) + "\"";
    B.WideString(F.Name, "foreign key name");
    B.WideString(F.Columns, "columns" + Of);
    B.WideString(F.ParentTableName, "parent table" + Of);
    B.WideString(F.ParentColumns, "parent columns" + Of);
    B.U8(F.UpdateAction);
    B.U8(F.DeleteAction);
  }

  const std::uint64_t First = 8192 * ((QRN_BLOCK_HEADER_FRONT_SIZE + B.Size() + 16384) / 8192);
  const std::uint64_t BlockLength = First - QRN_BLOCK_HEADER_FRONT_SIZE;
  if (BlockLength > static_cast<std::uint64_t>(INT32_MAX)) B.Refuse("a definition larger than 2 GB");
  B.Zeros(BlockLength - B.Size());
  H.FirstRecordOffset = First;

  TQrnHeaderWriter W(TableName);
  W.U32(QRN_TABLE_MAGIC);
  W.I16(H.Level);
  W.U8(1);
  W.I32(H.RecordCount);
  W.I32(0);
  W.U32(H.NextRecordId);
  W.I32(0);
  const std::vector<std::uint8_t> Area = QrnEncodeIndexNames(H.Level, H.IndexNames);
  W.Raw(Area.data(), Area.size());
  W.I32(static_cast<std::int32_t>(BlockLength));
  W.Raw(B.Bytes().data(), B.Size());
  return std::move(W.Bytes());
}

}  // namespace qrn
