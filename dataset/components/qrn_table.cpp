// TQrnTable: properties, opening and closing, and the index choice. Key search is in
// qrn_table_search.cpp.
#include "dataset/components/qrn_table.h"

#include <algorithm>

#include "dataset/components/qrn_database.h"
#include "dataset/components/quarn_error.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

constexpr const char* SNoTableName = "No table name defined for \"%s\".";
constexpr const char* SIndexNotFound = "The index %s does not exist";

// Only ASCII letters are folded, which is enough for matching the extensions case-insensitively.
char16_t AsciiLower(char16_t C) { return C >= u'A' && C <= u'Z' ? static_cast<char16_t>(C + 32) : C; }

bool EndsWithNoCase(const std::u16string& Text, std::u16string_view Suffix) {
  if (Text.size() < Suffix.size()) return false;
  return std::equal(Suffix.begin(), Suffix.end(), Text.end() - static_cast<std::ptrdiff_t>(Suffix.size()),
                    [](char16_t A, char16_t B) { return AsciiLower(A) == AsciiLower(B); });
}

// Fields are separated by ',' or ';', and spaces are dropped wherever they stand. A '-' before the
// first field marks the whole index descending; on later fields it is only stripped. Example:
// "-Name; City" gives {Name, City}, descending, while "Name,-City" gives {Name, City}, ascending.
TQrnIndexDef IndexDefOf(const TQrnIndexDesc& Desc) {
  TQrnIndexDef Def;
  Def.Name = Desc.Name;
  Def.Unique = Desc.Unique;
  std::u16string Field;
  auto Flush = [&] {
    if (Field.empty()) return;
    if (Field.front() == u'-') {
      if (Def.Fields.empty()) Def.Descending = true;
      Field.erase(0, 1);
    }
    Def.Fields.push_back(Field);
    Field.clear();
  };
  for (char16_t C : Desc.Fields) {
    if (C == u',' || C == u';')
      Flush();
    else if (C != u' ')
      Field.push_back(C);
  }
  Flush();
  return Def;
}

}  // namespace

// Only one extension is removed. Example: "Orders.QRNI" gives "Orders", and a name without either
// extension comes back unchanged.
std::u16string QrnBareIndexName(const std::u16string& Name) {
  for (std::u16string_view Extension : {std::u16string_view(u".ind"), std::u16string_view(u".qrni")})
    if (EndsWithNoCase(Name, Extension)) return Name.substr(0, Name.size() - Extension.size());
  return Name;
}

TQrnTable::TQrnTable() = default;

// Closing here releases the cursor and relation state when the component goes away while open.
TQrnTable::~TQrnTable() { Close(); }

// ---- Properties -------------------------------------------------------------------------------

void TQrnTable::SetTableName(std::string Value) {
  // These properties are read only when the table opens, so changing them while active raises.
  if (Active()) DatabaseError(SDataSetOpen);
  FTableName = std::move(Value);
}

void TQrnTable::SetExclusive(bool Value) {
  if (Active()) DatabaseError(SDataSetOpen);
  FExclusive = Value;
}

void TQrnTable::SetReadOnly(bool Value) {
  if (Active()) DatabaseError(SDataSetOpen);
  FReadOnly = Value;
}

void TQrnTable::SetFlushMode(TQrnFlushMode Value) {
  if (Active()) DatabaseError(SDataSetOpen);
  FFlushMode = Value;
}

void TQrnTable::SetOpenMode(TQrnTableOpenMode Value) {
  if (Active()) DatabaseError(SDataSetOpen);
  FOpenMode = Value;
}

// The table's ReadOnly property forbids changes even when the underlying dataset allows them.
bool TQrnTable::CanModify() const { return !FReadOnly && TQrnDataSet::CanModify(); }

// ---- Opening ---------------------------------------------------------------------------------

std::uint16_t TQrnTable::OpenModeWord(const TQrnDatabase& Db, bool WriteRights) const {
  // Flushing is secure when the table asks for it, or when the table defers and the database asks
  // for it. Either the table or the database can demand exclusive access.
  const bool Secure = FFlushMode == tfmSecure || (FFlushMode == tfmDefault && Db.FlushMode() == tfmSecure);
  return QrnTableOpenMode(WriteRights ? QRN_RIGHTS_WRITE_MASK : 0, FExclusive || Db.Exclusive(), Secure);
}

// Opens the table in the session (or finds it open there): the relation handle, or the
// negative result of the last attempt.
std::int16_t TQrnTable::OpenRelation(TQrnDatabase& Db) {
  const std::int16_t Session = Db.SessionHandle();
  const std::u16string Name = Utf8ToUtf16(FTableName);
  // A relation the session already has open under this name is reused without a new open or
  // password.
  const std::int16_t Found = QrnSessFindRltnHdl(Session, Name);
  if (Found > 0) return Found;
  std::u16string Password;
  const bool Force = FOpenMode == TQrnTableOpenMode::tomForce;
  auto Open = [&](bool WriteRights) {
    // Password starts empty, and each retry uses the latest one AskPassword supplied.
    auto Try = [&] { return QrnSessOpenTable(Session, Name, Password, OpenModeWord(Db, WriteRights), Force); };
    std::int16_t Result = Try();
    // When memory runs out, tables the session no longer needs are closed and the open is tried
    // once more.
    if (Result == QRN_ERR_OUT_OF_MEMORY) {
      QrnSessCloseUnneededTables(Session);
      Result = Try();
    }
    while (Result == QRN_ERR_WRONG_PASSWORD && Db.AskPassword(Name, Password)) Result = Try();
    return Result;
  };
  std::int16_t Result = Open(true);
  // A table that cannot be opened with write rights is tried again without them. This happens only
  // when neither the table nor the database is read-only.
  if (Result == QRN_ERR_CANNOT_OPEN_TABLE && !FReadOnly && !Db.ReadOnly()) Result = Open(false);
  return Result;
}

void TQrnTable::InternalOpen() {
  // Name is the component's name, used only in the message.
  if (FTableName.empty()) DatabaseErrorFmt(SNoTableName, Name);
  TQrnDatabase& Db = TQrnDatabase::ForTable(nullptr, DatabaseName());
  const std::int16_t Session = Db.SessionHandle();
  std::int16_t Cursor = 0;
  try {
    FRelationHandle = OpenRelation(Db);
    if (FRelationHandle <= 0) QrnRaiseError(FRelationHandle, Session, "Opening table \"" + FTableName + "\"");
    const std::u16string CursorName =
        Name.empty() ? u"VCLTable_For_" + Utf8ToUtf16(FTableName) : u"VCLTable_" + Utf8ToUtf16(Name);
    Cursor = QrnTableCreate(FRelationHandle, CursorName);
    if (Cursor <= 0) QrnRaiseError(Cursor, Session, "Opening Quarn table " + FTableName);
  } catch (...) {
    FRelationHandle = 0;
    Db.DetachDataSet(this);  // an automatic database made for this open goes again
    throw;
  }
  try {
    // OpenOnCursor comes first because the later steps use CursorHandle() and GetRecordSize().
    OpenOnCursor(&Db, Session, Cursor);
    TQrnTableInfo Info;
    // The table level is updated only when the table info can be read; otherwise the former value
    // stays.
    if (QrnRltnGetTableInfo(FRelationHandle, Info) >= 0) FTableLevel = Info.Level;
    if (FReadOnly) FCanModify = false;
    // Three zeroed key buffers, each one record in size, are created, and the key index starts at
    // kiLookup.
    FKeyBuffers.assign(3, std::vector<std::uint8_t>(static_cast<std::size_t>(GetRecordSize()), 0));
    FKeyIndex = kiLookup;
    FIndexDefs.clear();
    // The setters keep at most one of the two non-empty, and IndexFieldNames is checked first.
    if (!FIndexFieldNames.empty())
      ApplyIndexFieldNames();
    else if (!FIndexName.empty())
      ApplyIndexName();
    // The cursor starts before the first record.
    SetOutOfTable(TOutOfTableState::ootBOT);
  } catch (...) {
    FKeyBuffers.clear();
    FIndexDefs.clear();
    FRelationHandle = 0;
    // Errors from closing the cursor are swallowed so the open's own exception is the one
    // rethrown.
    try {
      CloseCursorHandle();
    } catch (...) {
      // the open's own error is the one to report
    }
    throw;
  }
}

// This mirrors the cleanup of a failed open.
void TQrnTable::InternalClose() {
  FKeyBuffers.clear();
  FIndexDefs.clear();
  FRelationHandle = 0;
  CloseCursorHandle();
}

// ---- Index choice ----------------------------------------------------------------------------

void TQrnTable::SetIndexName(const std::u16string& Value) {
  // Setting one index choice clears the other. On an active table CheckBrowseMode runs before the
  // switch.
  if (Value == FIndexName) return;
  if (Active()) CheckBrowseMode();
  FIndexFieldNames.clear();
  FIndexName = Value;
  if (Active()) ApplyIndexName();
}

void TQrnTable::SetIndexFieldNames(const std::u16string& Value) {
  if (Value == FIndexFieldNames) return;
  if (Active()) CheckBrowseMode();
  FIndexName.clear();
  FIndexFieldNames = Value;
  if (Active()) ApplyIndexFieldNames();
}

void TQrnTable::ApplyIndexName() {
  const std::u16string Name = QrnBareIndexName(FIndexName);
  // The extension is stripped before the name reaches the cursor. A missing index raises
  // SIndexNotFound's text. Any other failure is checked with the same text as context.
  const std::int16_t Result = QrnTableSetIndex(CursorHandle(), Name, false);
  const std::string Text = DatabaseErrorText(SIndexNotFound, Utf16ToUtf8(FIndexName));
  if (Result == QRN_ERR_NO_INDEX) DatabaseError(Text);
  Check(Result, Text);
  AfterIndexSwitch();
}

void TQrnTable::ApplyIndexFieldNames() {
  std::u16string Fields = FIndexFieldNames;
  // Example: "Name;City" becomes "Name,City" for QrnTableSetSortOrder.
  std::replace(Fields.begin(), Fields.end(), u';', u',');
  Check(QrnTableSetSortOrder(CursorHandle(), Fields, false), "Setting index field names");
  AfterIndexSwitch();
}

void TQrnTable::ReadIndexDefs() {
  FIndexDefs.clear();
  // Only the active index's definition is read. There is none when the access name cannot be read
  // or is empty.
  char16_t Active[256] = {};
  if (QrnTableGetAccess(CursorHandle(), Active, 256) < 0 || Active[0] == 0) return;
  TQrnIndexDesc Desc;
  if (QrnRltnGetIndexDesc(FRelationHandle, Active, Desc) >= 0) FIndexDefs.push_back(IndexDefOf(Desc));
}

// The cursor follows the record the active row shows into the new order.
void TQrnTable::AfterIndexSwitch() {
  ReadIndexDefs();
  if (State() != TDataSetState::dsBrowse) return;  // opening: the framework fills the window next
  TRecordBuffer Buffer = ActiveBuffer();
  // Without a current record there is nothing to follow, so the table goes to its first record.
  if (Buffer == nullptr || GetBookmarkFlag(Buffer) != TBookmarkFlag::bfCurrent) {
    First();
    return;
  }
  // QrnTableSetRecNo returns the record number it reached. Any other result, an error included,
  // falls back to First.
  if (QrnTableSetRecNo(CursorHandle(), BufferRecordNo(Buffer)) != BufferRecordNo(Buffer)) {
    First();
    return;
  }
  // The window is resynchronised on the record the cursor now stands on.
  ResyncOnCursor(0);
}

}  // namespace qrn
