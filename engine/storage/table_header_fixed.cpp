/*
 * Reads and writes the header of level-2 to level-4 data files. QrnReadFixedHeader walks the front
 * fields, the index-name area, the column descriptors and the trailing sections in file order,
 * checking counts and sizes as it fills a TQrnTableHeader. QrnEncodeFixedHeader emits the same
 * sections in the same order, so a change to one side must be mirrored in the other.
 * ReadDescriptor and WriteDescriptor handle the three descriptor layouts and convert options
 * between the full mask and the old 4-bit nibble. Reading sets FirstRecordOffset to the end of the
 * header and trims the record count to the whole records present; encoding sets it to the number
 * of bytes written.
 */
#include "engine/storage/table_header_fixed.h"

#include <random>

#include "engine/storage/engine_error.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

// Byte offset of the first column descriptor: 2274 at level 4, 695 at level 3 and 691 otherwise.
// The reader seeks here after the index-name area, so the front fields and that area must end
// exactly at this offset.
constexpr std::uint64_t DescriptorStart(int Level) { return Level == 4 ? 2274 : Level == 3 ? 695 : 691; }
// Positions in the 40-unit check text that hold the record size and the column count, each as one
// UTF-16 unit.
constexpr int Level4SizePosition = 7;
constexpr int Level4CountPosition = 23;

// Link and relation columns carry a linked table name: a separate string at level 4, folded into
// the column name as "Name(Table)" at levels 2-3.
bool IsLinkType(int Type) { return Type == qctLink || Type == qctRelation; }

// SplitLinkName stops at the first unit outside this set, such as '(' or a space; every unit from
// 0xC0 upward counts as a name character.
bool IsNameChar(char16_t C) {
  return (C >= u'0' && C <= u'9') || (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || C == u'.' ||
         C == u'_' || C >= 0xC0;
}

// "Name(Table)" of link and relation columns at levels 2-3.
void SplitLinkName(TQrnColumnDef& C) {
  // Copied because C.Name is overwritten before the parentheses are searched.
  const std::u16string Text = C.Name;
  std::size_t End = 0;
  while (End < Text.size() && IsNameChar(Text[End])) ++End;
  // Example: "Owner__(Persons)" stops at '(' (index 7), giving "Owner__", which
  // trailing-underscore stripping turns into "Owner", and the parentheses give LinkedTable
  // "Persons". Without a closing parenthesis LinkedTable keeps its value.
  std::u16string Name = Text.substr(0, End);
  while (!Name.empty() && Name.back() == u'_') Name.pop_back();
  C.Name = Name;
  const std::size_t Open = Text.find(u'(');
  const std::size_t Close = Open == std::u16string::npos ? Open : Text.find(u')', Open);
  if (Open != std::u16string::npos && Close != std::u16string::npos) C.LinkedTable = Text.substr(Open + 1, Close - Open - 1);
}

// Extra field written at levels 2-3: 5 for time, 0xF0 plus the low nibble of the scale for float
// (scale 2 gives 0xF2), the value count for enumerations, else 0. The reader keeps only the low
// nibble.
int ExtraField(const TQrnColumnDef& C) {
  switch (C.ColumnType) {
    case qctTime: return 5;
    case qctFloat: return (C.Scale & 0x0F) + 0xF0;
    case qctEnum: return static_cast<int>(C.EnumNames.size());
    default: return 0;
  }
}

// Scale and enumeration count come from the low nibble of the extra field. Time precision does
// not; it comes from the stored size: size minus 1 below 3 gives 2, otherwise 3 (a 4-byte time has
// SizeMinus1 3, so precision 3).
void ApplyOldExtra(TQrnColumnDef& C, int Extra, int StoredSizeMinus1) {
  if (C.ColumnType == qctFloat) C.Scale = static_cast<std::uint8_t>(Extra & 0x0F);
  if (C.ColumnType == qctEnum) C.EnumNames.resize(Extra & 0x0F);
  if (C.ColumnType == qctTime) C.Precision = StoredSizeMinus1 < 3 ? 2 : 3;
}

// Returns false for the skipped descriptor types 14 and 15.
bool ReadDescriptor(TQrnHeaderReader& R, int Level, TQrnColumnDef& C) {
  // Level-4 layout: AnsiString name, int16 size minus 1, uint8 type, int32 options, the linked
  // table for link types, and an int16 extra value for float, time and enumeration columns.
  if (Level == 4) {
    C.Name = R.AnsiString();
    const int SizeMinus1 = R.I16();
    C.ColumnType = R.U8();
    std::uint32_t Options = static_cast<std::uint32_t>(R.I32());
    if (IsLinkType(C.ColumnType)) C.LinkedTable = R.AnsiString();
    int Extra = 0;
    // Only the low 4 bits of the extra value are kept.
    if (C.ColumnType == qctFloat || C.ColumnType == qctTime || C.ColumnType == qctEnum) Extra = R.I16() & 0x0F;
    // The skipped types return only after all of their descriptor bytes are consumed, so the
    // reader stays aligned on the next descriptor.
    if (C.ColumnType == 14 || C.ColumnType == 15) return false;
    // Relation columns take no record bytes; their stored size is ignored, and WriteDescriptor
    // stores 0 for them.
    C.Size = static_cast<std::int16_t>(C.ColumnType == qctRelation ? 0 : SizeMinus1 + 1);
    // With the qcoCurrentEncoding marker, the low 16 bits are the full option mask as
    // WriteDescriptor stored it, and the marker is stripped. Without it, the low nibble is an old
    // option nibble and is converted.
    C.Options = (Options & qcoCurrentEncoding) != 0 ? (Options & 0xFFFF & ~qcoCurrentEncoding)
                                                    : QrnOptionsFromNibble(Options & 0x0F, C.ColumnType, Level);
    if (C.ColumnType == qctFloat) C.Scale = static_cast<std::uint8_t>(Extra);
    if (C.ColumnType == qctTime) C.Precision = static_cast<std::uint8_t>(Extra);
    if (C.ColumnType == qctEnum) C.EnumNames.resize(Extra);
  } else if (Level == 3) {
    R.Skip(2);
    C.Name = R.ShortString(40);
    const int SizeMinus1 = R.I16();
    const int Extra = R.I16();
    C.ColumnType = R.U8();
    const int Nibble = R.U8();
    R.Skip(5);
    if (C.ColumnType == 14 || C.ColumnType == 15) return false;
    C.Size = static_cast<std::int16_t>(C.ColumnType == qctRelation ? 0 : SizeMinus1 + 1);
    C.Options = QrnOptionsFromNibble(Nibble & 0x0F, C.ColumnType, Level);
    ApplyOldExtra(C, Extra, SizeMinus1);
    if (IsLinkType(C.ColumnType)) SplitLinkName(C);
  } else {
    // Level-2 layout, 46 bytes: 2 unused, ShortString[40] name, uint8 size minus 1, uint8 extra,
    // then one byte holding the type in its low nibble and the option nibble in its high one, so
    // type codes above 15 cannot appear here.
    R.Skip(2);
    C.Name = R.ShortString(40);
    const int SizeMinus1 = R.U8();
    const int Extra = R.U8();
    const int TypeAndNibble = R.U8();
    C.ColumnType = static_cast<std::uint8_t>(TypeAndNibble & 0x0F);
    if (C.ColumnType == 14 || C.ColumnType == 15) return false;
    C.Size = static_cast<std::int16_t>(C.ColumnType == qctRelation ? 0 : SizeMinus1 + 1);
    C.Options = QrnOptionsFromNibble(TypeAndNibble >> 4, C.ColumnType, Level);
    ApplyOldExtra(C, Extra, SizeMinus1);
    if (IsLinkType(C.ColumnType)) SplitLinkName(C);
  }
  // A type that is not known is reported as corruption, naming the column and the code.
  if (!QrnIsKnownColumnType(C.ColumnType))
    R.Corrupt("column \"" + Utf16ToUtf8(C.Name) + "\" has the unknown type " + std::to_string(C.ColumnType));
  QrnCheckColumnSize(R, C);
  return true;
}

// Mirror of ReadDescriptor: each level's fields are written in the order in which they are read
// back.
void WriteDescriptor(TQrnHeaderWriter& W, int Level, const TQrnColumnDef& C) {
  const std::string Column = "column \"" + Utf16ToUtf8(C.Name) + "\"";
  const int SizeMinus1 = C.ColumnType == qctRelation ? 0 : C.Size - 1;
  // The reader takes the value count of an enumeration from 4 bits.
  if (C.ColumnType == qctEnum && C.EnumNames.size() > 15) W.Refuse("more than 15 values of " + Column);
  // Options go out with qcoCurrentEncoding set, so the reader takes the full-mask path; only the
  // low 16 option bits are stored.
  if (Level == 4) {
    W.AnsiString(C.Name, "column name");
    W.I16(static_cast<std::int16_t>(SizeMinus1));
    W.U8(C.ColumnType);
    W.I32(static_cast<std::int32_t>((C.Options & 0xFFFF) | qcoCurrentEncoding));
    if (IsLinkType(C.ColumnType)) W.AnsiString(C.LinkedTable, "linked table of " + Column);
    if (C.ColumnType == qctFloat) W.I16(C.Scale);
    if (C.ColumnType == qctTime) W.I16(C.Precision);
    if (C.ColumnType == qctEnum) W.I16(static_cast<std::int16_t>(C.EnumNames.size()));
    return;
  }
  const bool Link = IsLinkType(C.ColumnType);
  // At levels 2-3 the linked table travels inside the name as "Name(Table)", which SplitLinkName
  // takes apart on reading.
  const std::u16string Name = Link ? C.Name + u"(" + C.LinkedTable + u")" : C.Name;
  const std::string NameItem = Link ? "name and linked table of " + Column : "column name";
  // The two leading bytes that the level-2 and level-3 readers skip.
  W.I16(0);
  if (Level == 3) {
    W.ShortString(Name, 40, NameItem);
    W.I16(static_cast<std::int16_t>(SizeMinus1));
    W.I16(static_cast<std::int16_t>(ExtraField(C)));
    W.U8(C.ColumnType);
    W.U8(static_cast<std::uint8_t>(QrnNibbleFromOptions(C.Options)));
    W.Zeros(5);
  } else {
    // A level-2 link name is limited to 35 units plus 5 zero bytes, so the name field keeps the
    // same length as ShortString[40] and the descriptor stays at 46 bytes.
    if (Link) {
      W.ShortString(Name, 35, NameItem);
      W.Zeros(5);
    } else {
      W.ShortString(Name, 40, NameItem);
    }
    // Level 2 stores size minus 1 in a single byte, so 256 bytes is the largest column size it can
    // hold.
    if (SizeMinus1 > 255) W.Refuse("a size above 256 bytes of " + Column);
    W.U8(static_cast<std::uint8_t>(SizeMinus1));
    W.U8(static_cast<std::uint8_t>(IsLinkType(C.ColumnType) ? 0 : ExtraField(C)));
    // High nibble options and low nibble type, as the level-2 reader splits them.
    W.U8(static_cast<std::uint8_t>((QrnNibbleFromOptions(C.Options) << 4) | (C.ColumnType & 0x0F)));
  }
}

// Used for columns with an empty name; QrnEncodeSortVector resolves such a digit string back by
// column number.
std::u16string ColumnNumberText(int Number) { return Utf8ToUtf16(std::to_string(Number)); }

}  // namespace

// Starts from the nibble bits. Nullable is added when a non-id type has bit 0x08 set, or when the
// type may be nullable at this level and has no separate null byte. For record-id and link types,
// a set qcoNullByte bit is turned into qcoUniqueId.
std::uint32_t QrnOptionsFromNibble(int Nibble, int TypeCode, int Level) {
  std::uint32_t Options = static_cast<std::uint32_t>(Nibble & 0x0F);
  const bool IdType = TypeCode == qctRecordId || TypeCode == qctLink;
  // For record-id and link columns bit 0x08 is the unique-id flag, not a null byte; it does not
  // make a record-id column nullable, so such a column written at levels 2-3 reads back as it was.
  if ((!IdType && (Nibble & 0x08) != 0) ||
      (QrnTypeMayBeNullable(TypeCode, Level) && !QrnTypeHasSeparateNullByte(TypeCode)))
    Options |= qcoNullable;
  if (IdType && (Options & qcoNullByte) != 0) Options = (Options & ~qcoNullByte) | qcoUniqueId;
  return Options;
}

// With qcoUniqueId, the low three option bits plus 8 are returned, so bit 0x08 carries uniqueness
// and QrnOptionsFromNibble turns it back into qcoUniqueId. Example: options 3 with unique id give
// 0x0B. Option bits above 0x0F are not stored.
int QrnNibbleFromOptions(std::uint32_t Options) {
  if ((Options & qcoUniqueId) != 0) return static_cast<int>((Options & 7) + 8);
  return static_cast<int>(Options & 0x0F);
}

// The letters are random, so each encode writes a different text. Only the length and the two
// marked units are tested on reading.
std::u16string QrnMakeLevel4CheckText(int RecordSize, int ColumnCount) {
  static std::mt19937 Random{std::random_device{}()};
  std::uniform_int_distribution<int> Letter(0, 25);
  std::u16string Text(40, u'a');
  for (auto& C : Text) C = static_cast<char16_t>(u'a' + Letter(Random));
  // Example: record size 300 and 12 columns place units 300 and 12 at positions 7 and 23. The cast
  // keeps values modulo 65536.
  Text[Level4SizePosition] = static_cast<char16_t>(RecordSize);
  Text[Level4CountPosition] = static_cast<char16_t>(ColumnCount);
  return Text;
}

// Compares only the length and the two marked units, with the same char16_t truncation used when
// writing.
bool QrnIsLevel4CheckText(const std::u16string& Text, int RecordSize, int ColumnCount) {
  return Text.size() == 40 && Text[Level4SizePosition] == static_cast<char16_t>(RecordSize) &&
         Text[Level4CountPosition] == static_cast<char16_t>(ColumnCount);
}

// Splits Spec at commas, trims spaces and tabs, takes a leading '-' as descending, and resolves
// each part by name or by 1-based number into a 5-byte entry. Example: "Name,-3" with Name as
// column 1 gives entries 0x0001 and 0x8003. Offset then ends at 10, and V[14] becomes 0xFF when
// Unique. Ten parts fill all 50 bytes, leaving no terminator and no unique flag.
std::vector<std::uint8_t> QrnEncodeSortVector(const std::u16string& Spec, const TQrnColumnDefs& Columns, bool Unique) {
  std::vector<std::uint8_t> V(50, 0);
  // A leading '(' marks the expression form, which this encoder refuses with error 187.
  if (!Spec.empty() && Spec.front() == u'(')
    throw EQrnEngine(187, {"calculated record-id specifications at table levels below 5"});
  std::vector<std::u16string> Parts;
  std::size_t Start = 0;
  for (;;) {
    const std::size_t Comma = Spec.find(u',', Start);
    // Example: u"A, -B" gives the parts "A" and " -B"; whitespace is trimmed further down.
    Parts.push_back(Spec.substr(Start, Comma == std::u16string::npos ? std::u16string::npos : Comma - Start));
    if (Comma == std::u16string::npos) break;
    Start = Comma + 1;
  }
  if (Parts.size() > 10) throw EQrnEngine(61);
  const std::string SpecText = Utf16ToUtf8(Spec);
  std::size_t Offset = 0;
  for (auto Part : Parts) {
    while (!Part.empty() && (Part.front() == u' ' || Part.front() == u'\t')) Part.erase(0, 1);
    while (!Part.empty() && (Part.back() == u' ' || Part.back() == u'\t')) Part.pop_back();
    bool Descending = false;
    if (!Part.empty() && Part.front() == u'-') {
      Descending = true;
      Part.erase(0, 1);
    }
    // The name lookup comes first, so a column named "2" wins over column number 2. A digits-only
    // part is taken as a number only when it lies within 1 and the column count.
    int Index = Columns.Find(Part);
    if (Index < 0 && !Part.empty() && Part.find_first_not_of(u"0123456789") == std::u16string::npos) {
      const int Number = std::stoi(Utf16ToUtf8(Part));
      if (Number >= 1 && Number <= Columns.Count()) Index = Number - 1;
    }
    if (Index < 0) throw EQrnEngine(98, {SpecText});
    // Column numbers start at 1 so that 0 can end the list; bit 0x8000 marks a descending part.
    QrnPutI16(&V[Offset], static_cast<std::int16_t>((Index + 1) | (Descending ? 0x8000 : 0)));
    QrnPutI16(&V[Offset + 2], Columns[Index].Size);
    V[Offset + 4] = Columns[Index].ColumnType;
    Offset += 5;
  }
  if (Offset < 50) V[Offset + 4] = Unique ? 0xFF : 0;
  return V;
}

// A first int16 of -1 marks the expression form, returned in parentheses. Otherwise entries are
// read until a number 0 or all ten are used, and a number above the column count raises error 134.
std::u16string QrnDecodeSortVector(const std::uint8_t* V, const TQrnColumnDefs& Columns) {
  if (QrnGetI16(V) == -1) {
    // Byte 5 is the ShortString length after the int16 -1, the int16 key size and the uint8 key
    // type. It is capped at 44, and the text is decoded with the system ANSI code page.
    const int Length = std::min<int>(V[5], 44);
    return u"(" + AnsiToUtf16(std::string(reinterpret_cast<const char*>(V + 6), Length), GetSystemAnsiCodePage()) + u")";
  }
  std::u16string Spec;
  for (int Offset = 0; Offset < 50; Offset += 5) {
    const auto Entry = static_cast<std::uint16_t>(QrnGetI16(V + Offset));
    const int Number = Entry & 0x7FFF;
    if (Number == 0) break;
    if (Number > Columns.Count()) throw EQrnEngine(134);
    if (!Spec.empty()) Spec += u',';
    if ((Entry & 0x8000) != 0) Spec += u'-';
    Spec += Columns[Number - 1].Name.empty() ? ColumnNumberText(Number) : Columns[Number - 1].Name;
  }
  return Spec;
}

// The reader starts at offset 6, after the magic and level that the caller has checked, and each
// section below must be read in file order.
TQrnTableHeader QrnReadFixedHeader(TQrnHeaderSource& Source, int Level, const std::string& FileName) {
  TQrnTableHeader H;
  H.Level = static_cast<std::int16_t>(Level);
  TQrnHeaderReader R(Source, FileName, 6);
  // Only levels 3 and up have the ShortString[3] collation, which moves the later front fields 4
  // bytes further.
  if (Level >= 3) H.CollationName = R.ShortString(3);
  H.RecordCount = R.I32();
  const auto RecordSize = static_cast<std::uint16_t>(R.I16());
  // The top bit of the stored column count is ignored.
  const int ColumnCount = R.I16() & 0x7FFF;
  // Levels 2-3 have no capacity field and get the fixed QRN_OLD_LEVEL_CAPACITY.
  H.Capacity = Level == 4 ? R.I32() : QRN_OLD_LEVEL_CAPACITY;
  if (ColumnCount == 0 || ColumnCount > QRN_MAX_COLUMNS) R.Corrupt("column count " + std::to_string(ColumnCount));
  // The size is read as unsigned 16 bits, so a negative stored value shows up as 32768 or more and
  // is rejected.
  if (RecordSize == 0 || RecordSize >= 32768) R.Corrupt("record size " + std::to_string(RecordSize));
  if (H.Capacity < 1) R.Corrupt("capacity " + std::to_string(H.Capacity));
  if (H.RecordCount < 0) R.Corrupt("record count " + std::to_string(H.RecordCount));
  H.RecordSize = RecordSize;
  // The index-name area is read by absolute offset; the reader then seeks on to the descriptors.
  std::vector<std::uint8_t> Area(QrnIndexNamesSize(Level));
  R.Seek(QrnIndexNamesOffset(Level));
  R.Read(Area.data(), Area.size());
  H.IndexNames = QrnDecodeIndexNames(Level, Area);

  R.Seek(DescriptorStart(Level));
  // Descriptors of types 14 and 15 still count in the stored column count but produce no column.
  int Skipped = 0;
  for (int i = 0; i < ColumnCount; ++i) {
    TQrnColumnDef C;
    if (!ReadDescriptor(R, Level, C)) {
      ++Skipped;
      continue;
    }
    // An unnamed column gets a generated "Column" name built from the number of columns kept so
    // far.
    if (C.Name.empty()) C.Name = Utf8ToUtf16("Column" + std::to_string(H.Columns.Count() + 2));
    H.Columns.Add(std::move(C));
  }
  // Among other cases, a header whose descriptors are all skipped types is rejected here.
  if (H.Columns.Count() != ColumnCount - Skipped || H.Columns.Count() == 0) R.Corrupt("no columns");
  // The column sizes must add up to the record size stored in the front part.
  if (H.Columns.RecordSize() != RecordSize)
    R.Corrupt("the columns take " + std::to_string(H.Columns.RecordSize()) + " bytes of a record of " +
              std::to_string(RecordSize));

  // A non-empty encryption marker means an encrypted or protected table, which this reader
  // refuses. At level 4 the check text must match the record size and column count from the front,
  // else error 38.
  if (!R.ShortString(10).empty())
    throw EQrnEngine(187, {QrnUnsupportedTable("encrypted or password-protected tables", FileName)});
  if (Level == 4 && !QrnIsLevel4CheckText(R.WideString(), RecordSize, ColumnCount)) throw EQrnEngine(38);

  // Value names come for each enumeration column in column order, one ShortString[20] per value,
  // with the count taken from the descriptor.
  for (int i = 0; i < H.Columns.Count(); ++i) {
    TQrnColumnDef& C = H.Columns[i];
    if (C.ColumnType != qctEnum) continue;
    for (auto& Name : C.EnumNames) Name = R.ShortString(20);
  }
  // Levels 2-3 store one formula per calculated column in column order, without numbers. Level 4
  // stores a count followed by numbered entries, so formulas are not tied to the calculated
  // option.
  if (Level <= 3) {
    for (int i = 0; i < H.Columns.Count(); ++i)
      if ((H.Columns[i].Options & qcoCalculated) != 0) H.Columns[i].Formula = R.ShortString(255);
  } else {
    // Per formula: the column number and a string.
    const std::size_t FormulaCount = R.Count(R.I16(), QRN_MAX_HEADER_COUNT, 4);
    for (std::size_t i = 0; i < FormulaCount; ++i) {
      const std::int16_t Number = R.I16();
      if (Number < 1 || Number > H.Columns.Count()) R.Corrupt("a formula of column " + std::to_string(Number));
      H.Columns[Number - 1].Formula = R.WideString();
    }
  }
  // Two doubles for each range-constrained column in column order; B_Nr records the 1-based column
  // number.
  for (int i = 0; i < H.Columns.Count(); ++i) {
    if ((H.Columns[i].Options & qcoRange) == 0) continue;
    TRangeBounds Bounds;
    Bounds.B_Nr = i + 1;
    Bounds.B_von = R.F64();
    Bounds.B_bis = R.F64();
    H.RangeBounds.push_back(Bounds);
  }
  // Candidate keys, checks and foreign keys exist only at level 4, each section led by an int16
  // count.
  if (Level == 4) {
    const std::size_t KeyCount = R.Count(R.I16(), QRN_MAX_HEADER_COUNT, 5);
    for (std::size_t i = 0; i < KeyCount; ++i) {
      TQrnCandidateKeyDef K;
      K.IsPrimary = R.U8() == 1;
      K.Name = R.AnsiString();
      K.Columns = R.AnsiString();
      H.CandidateKeys.push_back(K);
    }
    const std::size_t CheckCount = R.Count(R.I16(), QRN_MAX_HEADER_COUNT, 4);
    for (std::size_t i = 0; i < CheckCount; ++i) {
      TQrnCheckDef C;
      C.Name = R.AnsiString();
      C.Condition = R.WideString();
      H.Checks.push_back(C);
    }
    const std::size_t ForeignKeyCount = R.Count(R.I16(), QRN_MAX_HEADER_COUNT, 11);
    for (std::size_t i = 0; i < ForeignKeyCount; ++i) {
      TQrnForeignKeyDef F;
      F.Name = R.AnsiString();
      F.ParentTableName = R.AnsiString();
      F.ParentColumns = R.WideString();
      F.Columns = R.WideString();
      R.U8();  // the update action once more
      F.UpdateAction = R.U8();
      F.DeleteAction = R.U8();
      H.ForeignKeys.push_back(F);
    }
  }
  // The sort vector and the next record id follow only when a record-id column exists.
  const int RecordIdColumn = H.Columns.RecordIdColumn();
  if (RecordIdColumn >= 0) {
    std::uint8_t Vector[50];
    R.Read(Vector, sizeof Vector);
    H.Columns[RecordIdColumn].IndexSpec = QrnDecodeSortVector(Vector, H.Columns);
    H.NextRecordId = R.U32();
  }
  // Records follow the header without padding.
  H.FirstRecordOffset = R.Position();

  const std::uint64_t FileSize = Source.Size();
  // Counts the whole records that fit after the header, 0 when the file is shorter than the
  // header. Example: offset 1000, file 10050 bytes, record size 100 gives 90. A stored count of 95
  // is cut to 90 and flagged as repaired.
  const std::uint64_t Whole = FileSize < H.FirstRecordOffset ? 0 : (FileSize - H.FirstRecordOffset) / RecordSize;
  if (Whole < static_cast<std::uint64_t>(H.RecordCount)) {
    H.RecordCount = static_cast<std::int32_t>(Whole);
    H.RecordCountRepaired = true;
  }
  return H;
}

// Takes H by reference because it sets H.FirstRecordOffset. The sections go out in the order
// QrnReadFixedHeader reads them.
std::vector<std::uint8_t> QrnEncodeFixedHeader(TQrnTableHeader& H, const std::string& TableName) {
  const int Level = H.Level;
  TQrnHeaderWriter W(TableName);
  W.U32(QRN_TABLE_MAGIC);
  W.I16(H.Level);
  if (Level >= 3) W.ShortString(H.CollationName, 3, "table collation");
  W.I32(H.RecordCount);
  W.I16(static_cast<std::int16_t>(H.RecordSize));
  W.I16(static_cast<std::int16_t>(H.Columns.Count()));
  if (Level == 4) W.I32(H.Capacity);
  const std::vector<std::uint8_t> Area = QrnEncodeIndexNames(Level, H.IndexNames);
  W.Raw(Area.data(), Area.size());
  for (const auto& C : H.Columns) WriteDescriptor(W, Level, C);
  // An empty marker is what the reader needs to accept the table.
  W.ShortString(u"", 10, "encryption marker");
  if (Level == 4) W.WideString(QrnMakeLevel4CheckText(H.RecordSize, H.Columns.Count()), "check text");
  for (const auto& C : H.Columns)
    if (C.ColumnType == qctEnum)
      for (const auto& Name : C.EnumNames)
        W.ShortString(Name, 20, "enumeration value of column \"" + Utf16ToUtf8(C.Name) + "\"");
  if (Level <= 3) {
    for (const auto& C : H.Columns)
      if ((C.Options & qcoCalculated) != 0) W.ShortString(C.Formula, 255, "formula of column \"" + Utf16ToUtf8(C.Name) + "\"");
  } else {
    // Only non-empty formulas are counted, matching the numbered entries written next.
    std::size_t Count = 0;
    for (const auto& C : H.Columns) Count += C.Formula.empty() ? 0 : 1;
    W.Count(Count, "formulas");
    for (int i = 0; i < H.Columns.Count(); ++i) {
      if (H.Columns[i].Formula.empty()) continue;
      W.I16(static_cast<std::int16_t>(i + 1));
      W.WideString(H.Columns[i].Formula, "formula of column \"" + Utf16ToUtf8(H.Columns[i].Name) + "\"");
    }
  }
  for (int i = 0; i < H.Columns.Count(); ++i) {
    if ((H.Columns[i].Options & qcoRange) == 0) continue;
    // Bounds are found by column number, and the last match wins. A range column without an entry
    // gets a default-constructed TRangeBounds.
    TRangeBounds Bounds;
    for (const auto& B : H.RangeBounds)
      if (B.B_Nr == i + 1) Bounds = B;
    W.F64(Bounds.B_von);
    W.F64(Bounds.B_bis);
  }
  if (Level == 4) {
    W.Count(H.CandidateKeys.size(), "candidate keys");
    for (const auto& K : H.CandidateKeys) {
      W.U8(K.IsPrimary ? 1 : 0);
      W.AnsiString(K.Name, "key name");
      W.AnsiString(K.Columns, "columns of key \"" + Utf16ToUtf8(K.Name) + "\"");
    }
    W.Count(H.Checks.size(), "checks");
    for (const auto& C : H.Checks) {
      W.AnsiString(C.Name, "check name");
      W.WideString(C.Condition, "condition of check \"" + Utf16ToUtf8(C.Name) + "\"");
    }
    W.Count(H.ForeignKeys.size(), "foreign keys");
    for (const auto& F : H.ForeignKeys) {
      const std::string Of = " of foreign key \"" + Utf16ToUtf8(F.Name) + "\"";
      W.AnsiString(F.Name, "foreign key name");
      W.AnsiString(F.ParentTableName, "parent table" + Of);
      W.WideString(F.ParentColumns, "parent columns" + Of);
      W.WideString(F.Columns, "columns" + Of);
      W.U8(F.UpdateAction);
      // The update action is written twice, matching the byte the reader reads and drops.
      W.U8(F.UpdateAction);
      W.U8(F.DeleteAction);
    }
  }
  const int RecordIdColumn = H.Columns.RecordIdColumn();
  if (RecordIdColumn >= 0) {
    const TQrnColumnDef& C = H.Columns[RecordIdColumn];
    // An empty specification falls back to the column's own name; the unique flag comes from
    // qcoUniqueId.
    const std::vector<std::uint8_t> Vector =
        QrnEncodeSortVector(C.IndexSpec.empty() ? C.Name : C.IndexSpec, H.Columns, (C.Options & qcoUniqueId) != 0);
    W.Raw(Vector.data(), Vector.size());
    W.U32(H.NextRecordId);
  }
  // The header length, the same value the reader computes as FirstRecordOffset.
  H.FirstRecordOffset = W.Size();
  return std::move(W.Bytes());
}

}  // namespace qrn
