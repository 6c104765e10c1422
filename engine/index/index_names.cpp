/*
 * Maps index names to their files and kinds and builds the system index names. Tables of level 3
 * and below use file-style names told apart by extension. Higher levels use "sys_" and "tmp"
 * prefixes and extension-free system names. GetIndexKind picks one of the two schemes by table
 * level. Case folding for kinds covers ASCII letters only, while IsSameName compares through the
 * default collation.
 */
#include "engine/index/index_names.h"

#include "engine/storage/table_files.h"
#include "engine/types/collation.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

// Only A-Z are folded; every other character, non-ASCII letters included, is kept as it is.
char16_t LowerAscii(char16_t C) { return C >= u'A' && C <= u'Z' ? static_cast<char16_t>(C + 32) : C; }

std::u16string LowerAscii(std::u16string_view Text) {
  std::u16string Lower(Text);
  for (char16_t& C : Lower) C = LowerAscii(C);
  return Lower;
}

bool StartsWithNoCase(std::u16string_view Text, std::u16string_view Prefix) {
  return Text.size() >= Prefix.size() && LowerAscii(Text.substr(0, Prefix.size())) == LowerAscii(Prefix);
}

// The extension with its dot, or "" when the name has none.
std::u16string_view Extension(std::u16string_view Name) {
  // The last dot decides, so "a.b.ind" gives ".ind".
  const std::size_t Dot = Name.rfind(u'.');
  return Dot == std::u16string_view::npos ? std::u16string_view() : Name.substr(Dot);
}

bool IsDecimal(std::u16string_view Text) {
  if (Text.empty()) return false;
  for (const char16_t C : Text)
    if (C < u'0' || C > u'9') return false;
  return true;
}

TQrnIndexKind OldLevelKind(const std::u16string& Name) {
  const std::u16string Ext = LowerAscii(Extension(Name));
  if (Ext.empty() || Ext == u".ind" || Ext == u".$$i") return ikUser;
  if (Ext == u".inr" || Ext == u".id") return ikAutomaticSystem;
  // Only one digit 1-9 counts here: ".in0" falls through and ends as ikOther, and ".in10" is five
  // characters long and ends as ikOther too.
  if (Ext.size() == 4 && Ext.compare(0, 3, u".in") == 0 && Ext[3] >= u'1' && Ext[3] <= u'9') return ikAutomaticSystem;
  // Any other 4-character extension with '$' as its first character after the dot; ".$$i" was
  // already taken as a user index above.
  if (Ext.size() == 4 && Ext[1] == u'$') return ikTemporary;
  return ikOther;
}

std::u16string OldSystemName(const std::u16string& TableName, std::u16string_view Ext) {
  // Names of 40 characters or fewer are kept whole.
  return TableName.substr(0, 40) + std::u16string(Ext);
}

std::u16string Number(int Value) { return Utf8ToUtf16(std::to_string(Value)); }

}  // namespace

const char16_t* const QRN_SYS_PRIMARY = u"sys_Primary";
const char16_t* const QRN_SYS_INR = u"sys_Inr";
const char16_t* const QRN_SYS_ID = u"sys_Id";

std::string CalcIndexFileName(const std::string& DataFile, int TableLevel, const std::u16string& IndexName) {
  return QrnIndexFileName(DataFile, TableLevel, Utf16ToUtf8(IndexName));
}

TQrnIndexKind GetIndexKind(int TableLevel, const std::u16string& IndexName) {
  if (TableLevel <= 3) return OldLevelKind(IndexName);
  // From level 4, any extension makes a user index, even on "sys_x.y" or "tmp.a".
  if (!Extension(IndexName).empty()) return ikUser;
  // Case-sensitive: "TMP1" goes on to the "sys_" test and, lacking that prefix, becomes a user
  // index.
  if (IndexName.compare(0, 3, u"tmp") == 0) return ikTemporary;
  if (!StartsWithNoCase(IndexName, u"sys_")) return ikUser;
  const std::u16string Lower = LowerAscii(IndexName);
  if (Lower == u"sys_id" || Lower == u"sys_inr") return ikAutomaticSystem;
  // The digits after "sys_in" must be present, all decimal and not all zero. So "sys_In3",
  // "sys_In12" and "sys_In007" are automatic, while "sys_In", "sys_In0" and "sys_Inx" fall to
  // ikSystem.
  if (Lower.compare(0, 6, u"sys_in") == 0 && IsDecimal(std::u16string_view(Lower).substr(6)) &&
      Lower.find_first_not_of(u'0', 6) != std::u16string::npos)
    return ikAutomaticSystem;
  return ikSystem;
}

std::u16string QrnSysUniqueName(int Position) { return u"sys_Unique" + Number(Position); }

std::u16string QrnSysForeignKeyName(const std::u16string& Constraint) { return u"sys_FK" + Constraint; }

std::u16string QrnSysInrName(int TableLevel, const std::u16string& TableName) {
  return TableLevel <= 3 ? OldSystemName(TableName, u".inr") : QRN_SYS_INR;
}

std::u16string QrnSysIdName(int TableLevel, const std::u16string& TableName) {
  return TableLevel <= 3 ? OldSystemName(TableName, u".id") : QRN_SYS_ID;
}

std::u16string QrnSysInName(int TableLevel, const std::u16string& TableName, int Number) {
  // The parameter Number hides the helper, so the helper is called qualified.
  if (TableLevel <= 3) return OldSystemName(TableName, u".in" + qrn::Number(Number));
  return u"sys_In" + qrn::Number(Number);
}

bool IsSameName(const std::u16string& FName, const std::u16string& Name) {
  std::u16string_view Bare = Name;
  const std::u16string Ext = LowerAscii(Extension(Name));
  // Only Name loses its extension; FName is compared whole.
  if (Ext == u".ind" || Ext == u".qrni") Bare.remove_suffix(Ext.size());
  return QrnCollationForLocale(QRN_DEFAULT_LOCALE_ID, 0).CompareWide(Bare, FName) == 0;
}

}  // namespace qrn
