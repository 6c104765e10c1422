/*
 * Opens the street table read-only in a session of its own and answers street and house-number
 * queries by walking its KERULET or UTCA index with one cursor. The constructor resolves each
 * column's type and record position, checks both indexes and collects the cities. ListStreets and
 * FindAddress validate the input, take a read lock and call Walk, which seeks each spelling
 * variant and collects the matching rows. FindAddress then picks the rows for the number through
 * QrnRowsForNumber. Every walk changes FCursor, FRecord and FIndexName, so calls must not overlap.
 */
#include "dataset/address/street_address_lookup.h"

#include <algorithm>
#include <filesystem>

#include "dataset/address/house_number.h"
#include "dataset/address/street_range.h"
#include "dataset/address/street_text.h"
#include "engine/cursor/cursor.h"
#include "engine/filter/condition.h"
#include "engine/storage/base_table.h"
#include "engine/storage/catalog.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/session.h"
#include "engine/types/collation.h"
#include "engine/types/data_type.h"
#include "engine/types/data_value.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

// Engine results compared directly: -11 ends a walk or the city list without an error, and -16
// from SetIndex becomes error 36 naming the missing index.
constexpr std::int32_t kNoMoreRecords = -11;  // a cursor move past the end
constexpr std::int32_t kNoSuchIndex = -16;

// TStreetRow's members in order, with the table's column names.
constexpr const char16_t* kColumnNames[] = {u"IRSZ",   u"TELEP",   u"KERULET", u"UTCA",     u"JELLEG",
                                            u"SZAMTOL", u"SZAMIG", u"PAROS",   u"VAROSRESZ"};
// Positions in kColumnNames and FColumns of the columns that are written into seek keys.
enum TColumnNo { cIrsz, cTelep, cKerulet, cUtca, cJelleg };

// Index i follows kColumnNames, so FColumns[i] and Member(Row, i) describe the same column; i must
// be below 9.
std::u16string* Member(TStreetRow& Row, std::size_t i) {
  std::u16string* Members[] = {&Row.Irsz,   &Row.Telep,  &Row.Kerulet, &Row.Utca,     &Row.Jelleg,
                               &Row.SzamTol, &Row.SzamIg, &Row.Paros,   &Row.VarosResz};
  return Members[i];
}

// The text up to the first blank, or all of it when there is none; "" stays "".
std::u16string FirstWord(const std::u16string& Folded) { return Folded.substr(0, Folded.find(u' ')); }

// Name and type folded together, the form that a typed street is compared with.
std::u16string FoldedName(const TStreetRow& Row) { return QrnFoldStreetText(Row.Utca + u" " + Row.Jelleg); }

bool StartsWith(std::u16string_view Text, std::u16string_view Prefix) {
  return Text.substr(0, Prefix.size()) == Prefix;
}

// The order of a street's rows: district number, city part, then whole-street and whole-side
// rows, ranges by their start, tobbi last.
bool RowBefore(const TStreetRow& A, const TStreetRow& B, const TQrnCollation& Collation) {
  // An empty district reads as 0 through QrnDistrictNumber, so rows outside the districts come
  // before district I.
  const int DA = QrnDistrictNumber(A.Kerulet), DB = QrnDistrictNumber(B.Kerulet);
  if (DA != DB) return DA < DB;
  if (const int C = Collation.CompareWide(A.VarosResz, B.VarosResz); C != 0) return C < 0;
  const TStreetRange RA = QrnStreetRangeOf(A), RB = QrnStreetRangeOf(B);
  const bool RestA = RA.Side == TStreetSide::Rest, RestB = RB.Side == TStreetSide::Rest;
  // A tobbi row goes after any other row. Next, rows with no start bound (whole street or whole
  // side) come before ranges, ranges sort by start, and equal starts sort by side in the order
  // mind, paros, paratlan. Example: "mind", "2-50 paros" and "1-49 paratlan" sort as mind, 1-49,
  // 2-50.
  if (RestA != RestB) return RestB;
  if (RA.From.has_value() != RB.From.has_value()) return !RA.From.has_value();
  if (RA.From && RB.From)
    if (const int C = QrnCompareHouseNumbers(*RA.From, *RB.From); C != 0) return C < 0;
  return static_cast<int>(RA.Side) < static_cast<int>(RB.Side);
}

// One read lock of the table across a walk, so that a writer cannot change it half way.
class TReadLock {
 public:
  // Check receives BeginRead's result. If Check throws, the constructor does not finish, so the
  // destructor's EndRead runs only for a lock that was taken.
  template <class TCheck>
  TReadLock(TQrnBaseTable& Table, TCheck&& Check) : FTable(Table) {
    Check(FTable.BeginRead(true));
  }
  ~TReadLock() { FTable.EndRead(); }
  TReadLock(const TReadLock&) = delete;
  TReadLock& operator=(const TReadLock&) = delete;

 private:
  TQrnBaseTable& FTable;
};

}  // namespace

// Type reads and writes the column's value Position bytes into a record buffer of the table's
// record size.
struct TStreetAddressLookup::TColumn {
  const TQrnDataType* Type = nullptr;
  std::int32_t Position = 0;
};

// One walk of the street search: the resolved city and district (Roman, "" for all) and the
// folded typed text.
struct TStreetAddressLookup::TWalk {
  std::u16string City;
  std::u16string District;
  std::u16string Folded;
};

// Returns "" when there are no candidates or when any candidate has a different code; otherwise
// the code they share.
std::u16string TAddressAnswer::Code() const {
  if (Candidates.empty()) return {};
  for (const TStreetRow& Row : Candidates)
    if (Row.Irsz != Candidates.front().Irsz) return {};
  return Candidates.front().Irsz;
}

TStreetAddressLookup::TStreetAddressLookup(const std::string& TablePath, std::int16_t SessionHdl)
    : FSession(std::make_unique<TQrnLocalSession>()) {
  const std::filesystem::path Path(TablePath);
  std::error_code Error;
  // A path without a directory part skips this check; a named directory that does not exist raises
  // 37 before the session starts.
  if (!Path.parent_path().empty() && !std::filesystem::is_directory(Path.parent_path(), Error))
    throw EQrnEngine(37, {Path.parent_path().string()});
  FSession->Initialize(SessionHdl);
  // The session's database is the table's directory. The table is then opened by file name, with
  // the write rights masked off.
  FSession->Database().FLocation = Path.parent_path().string();
  Check(FSession->OpenDb());
  const std::int16_t Relation = FSession->Catalog().OpenTable(Path.filename().string(), u"", true, false, false,
                                                              QRN_RIGHTS_DEFAULT & ~QRN_RIGHTS_WRITE_MASK);
  Check(Relation);
  FTable = FSession->Catalog().GetTable(Relation);

  // Every name in kColumnNames must be a column with a known type, else error 83 names it;
  // FColumns keeps the same order.
  for (const char16_t* Name : kColumnNames) {
    const auto& Defs = FTable->ColumnDefs();
    const auto It = std::find_if(Defs.begin(), Defs.end(), [&](const TQrnColumnDef& C) { return C.Name == Name; });
    const TQrnDataType* Type = It == Defs.end() ? nullptr : QrnColumnDataType(*It, FTable->GetLevel());
    if (Type == nullptr) throw EQrnEngine(83, {Utf16ToUtf8(Name) + " in " + TablePath});
    FColumns.push_back({Type, It->Position});
  }
  // One record buffer, reused by every ReadRow.
  FRecord.assign(static_cast<std::size_t>(FTable->GetRecordSize()), 0);
  FCursor = std::make_unique<TQrnCursor>(*FTable, u"address");
  Check(FCursor->Open());
  // Both indexes are set here only so that a missing one fails early; ReadCities then leaves UTCA
  // current.
  for (const char16_t* Index : {u"KERULET", u"UTCA"}) {
    const std::int16_t Result = FCursor->SetIndex(Index);
    if (Result == kNoSuchIndex) throw EQrnEngine(36, {TablePath + "!" + Utf16ToUtf8(Index)});
    Check(Result);
  }
  ReadCities();
}

TStreetAddressLookup::~TStreetAddressLookup() {
  FCursor.reset();  // a cursor must not outlive its table
  FSession->CloseDb();
}

// Non-negative results pass. The code is the session's last error code when that is positive, else
// the negated result, and the session's message goes with it when one is set.
void TStreetAddressLookup::Check(std::int32_t Result) {
  if (Result >= 0) return;
  const TQrnServices& Services = FSession->Services();
  const auto Code = static_cast<std::int16_t>(Services.FLastErrorCode > 0 ? Services.FLastErrorCode : -Result);
  if (!Services.FLastErrorMsg.empty()) throw EQrnEngine::WithMessage(Code, Services.FLastErrorMsg);
  throw EQrnEngine(Code);
}

TStreetRow TStreetAddressLookup::ReadRow() {
  Check(FCursor->GetRecord(FRecord.data()));
  TStreetRow Row;
  for (std::size_t i = 0; i < FColumns.size(); ++i) {
    TQrnDataValue Value;
    FColumns[i].Type->SetReference(Value, FRecord.data() + FColumns[i].Position);
    if (!FColumns[i].Type->IsNull(Value)) *Member(Row, i) = FColumns[i].Type->ConvertToString(Value);
  }
  return Row;
}

void TStreetAddressLookup::ReadCities() {
  Check(FCursor->SetIndex(u"UTCA"));
  FIndexName = u"UTCA";
  // Cleared so that a failure below reports its own code and message to Check, not those of an
  // earlier call.
  FSession->Services().ClearLastError();
  std::int32_t Moved = FCursor->First();
  // An empty table leaves FCities empty.
  if (Moved == kNoMoreRecords) return;
  Check(Moved);
  // Key is a zeroed record buffer; only its TELEP part is written.
  std::vector<std::uint8_t> Key(FRecord.size(), 0);
  while (true) {
    const std::u16string City = ReadRow().Telep;
    FCities.push_back(City);
    // City + #0 sorts after every text starting with City: the next city's first row.
    TQrnDataValue Value;
    FColumns[cTelep].Type->SetReference(Value, Key.data() + FColumns[cTelep].Position);
    FColumns[cTelep].Type->ConvertFromString(Value, City + u'\0');
    // Locates on the first key level (TELEP) only. A result of 0 ends the list, just as Walk
    // starts reading only on a positive result.
    const std::int32_t Found = FCursor->Locate(Key.data(), 1, false);
    Check(Found);
    if (Found == 0) return;
    // Should the marker not reach the key, step over the city's rows instead.
    while (ReadRow().Telep == City) {
      Moved = FCursor->Next();
      if (Moved == kNoMoreRecords) return;
      Check(Moved);
    }
  }
}

// Matches on folded text, so "gyor" finds "Győr". An unknown city raises EAddressError, which
// lists every city of the table.
std::u16string TStreetAddressLookup::ResolveCity(const std::u16string& Typed) const {
  const std::u16string Folded = QrnFoldStreetText(Typed);
  for (const std::u16string& City : FCities)
    if (QrnFoldStreetText(City) == Folded) return City;
  std::string Known;
  for (const std::u16string& City : FCities) Known += (Known.empty() ? "" : ", ") + Utf16ToUtf8(City);
  throw EAddressError("No street-level postal codes for \"" + Utf16ToUtf8(Typed) + "\"; the table has " + Known);
}

void TStreetAddressLookup::Walk(const TWalk& Walk, std::size_t Limit, std::vector<TStreetRow>& Out) {
  const TQrnCollation& Primary = QrnFindCollation("Hungarian_AI");
  const bool ByDistrict = !Walk.District.empty();
  // The KERULET index keeps a district's rows together, and UTCA keeps a city's; the cursor is
  // switched only when its current index differs.
  const std::u16string IndexName = ByDistrict ? u"KERULET" : u"UTCA";
  if (FIndexName != IndexName) {
    Check(FCursor->SetIndex(IndexName));
    FIndexName = IndexName;
  }

  std::vector<std::uint8_t> Key(FRecord.size(), 0);
  auto Put = [&](int Column, const std::u16string& Text) {
    TQrnDataValue Value;
    FColumns[Column].Type->SetReference(Value, Key.data() + FColumns[Column].Position);
    FColumns[Column].Type->ConvertFromString(Value, Text);
  };
  // Key parts are written in the index's order, and Levels counts them: TELEP and UTCA, or TELEP,
  // KERULET and UTCA.
  Put(cTelep, Walk.City);
  if (ByDistrict) Put(cKerulet, Walk.District);
  const int Levels = ByDistrict ? 3 : 2;

  // Rows before Start belong to the caller and are never counted, sorted or cut.
  const std::size_t Start = Out.size();
  bool Full = false;
  // The index is entered at the first folded word under each spelling. An empty street gives the
  // single variant "", which enters at the city's first street and matches every row.
  for (const std::u16string& Variant : QrnSeekVariants(FirstWord(Walk.Folded))) {
    if (Full) break;
    Put(cUtca, Variant);
    FSession->Services().ClearLastError();
    const std::int32_t Found = FCursor->Locate(Key.data(), Levels, false);
    Check(Found);
    for (bool On = Found > 0; On;) {
      TStreetRow Row = ReadRow();
      // Leaving the city, or the chosen district, ends this variant.
      if (Row.Telep != Walk.City || (ByDistrict && Row.Kerulet != Walk.District)) break;
      // Only the first Variant.size() characters of the name are compared, by the Hungarian_AI
      // collation, so a name that merely starts with the word counts.
      const int Place = Primary.CompareWide(Variant, std::u16string_view(Row.Utca).substr(0, Variant.size()));
      if (Place < 0) break;  // past the names starting with Variant
      // Once Limit rows are in, only the rest of the last street is still read (its rows are
      // reordered by district below).
      if (Limit != 0 && Out.size() - Start >= Limit &&
          (Row.Utca != Out.back().Utca || Row.Jelleg != Out.back().Jelleg)) {
        Full = true;
        break;
      }
      // Place 0 only means the first word matches. The full folded "name type" must also start
      // with the whole typed text, so "kossuth t" keeps Kossuth tér but not Kossuth utca.
      if (Place == 0 && StartsWith(FoldedName(Row), Walk.Folded)) Out.push_back(std::move(Row));
      const std::int32_t Moved = FCursor->Next();
      if (Moved == kNoMoreRecords) break;
      Check(Moved);
    }
  }

  // Each street's rows by district number, city part and range.
  const TQrnCollation& Hungarian = QrnFindCollation("Hungarian");
  // Each run of consecutive rows with the same name and type is sorted stably by RowBefore.
  auto Begin = Out.begin() + static_cast<std::ptrdiff_t>(Start);
  while (Begin != Out.end()) {
    auto End = std::find_if(Begin, Out.end(), [&](const TStreetRow& R) {
      return R.Utca != Begin->Utca || R.Jelleg != Begin->Jelleg;
    });
    std::stable_sort(Begin, End, [&](const TStreetRow& A, const TStreetRow& B) { return RowBefore(A, B, Hungarian); });
    Begin = End;
  }
  // Example: with Limit 2 and a first street of three rows, all three are read and sorted, then
  // the third is cut. The two rows kept are that street's first ones in RowBefore's order.
  if (Limit != 0 && Out.size() - Start > Limit) Out.resize(Start + Limit);
}

std::vector<TStreetRow> TStreetAddressLookup::ListStreets(const TStreetQuery& Query, std::size_t Limit) {
  TWalk W;
  W.City = ResolveCity(Query.City);
  if (!Query.District.empty()) {
    const int District = QrnDistrictNumber(Query.District);
    // QrnDistrictNumber gives 0 for any text that is not a district from 1 to 23.
    if (District == 0)
      throw EAddressError("\"" + Utf16ToUtf8(Query.District) + "\" is not a Budapest district (I to XXIII, or 1 to 23)");
    if (QrnFoldStreetText(W.City) != u"budapest")
      throw EAddressError("Districts are Budapest's only, not " + Utf16ToUtf8(W.City) + "'s");
    // The Roman form that KERULET holds, so "6." becomes "VI".
    W.District = QrnDistrictName(District);
  }
  W.Folded = QrnFoldStreetText(Query.Street);
  std::vector<TStreetRow> Out;
  const TReadLock Lock(*FTable, [this](std::int32_t Result) { Check(Result); });
  Walk(W, Limit, Out);
  return Out;
}

// Reads every district of City (District stays "", so the UTCA index is used) with the row's full
// folded name as prefix. It then keeps only the rows of exactly that name and type. The call runs
// inside the caller's read lock.
std::vector<TStreetRow> TStreetAddressLookup::StreetsNamed(const std::u16string& City, const TStreetRow& Street) {
  TWalk W;
  W.City = City;
  W.Folded = FoldedName(Street);
  std::vector<TStreetRow> Found;
  Walk(W, 0, Found);
  std::erase_if(Found, [&](const TStreetRow& R) { return !QrnSameStreetName(R, Street); });
  return Found;
}

TAddressAnswer TStreetAddressLookup::FindAddress(const TStreetQuery& Query, std::u16string_view HouseNumber) {
  if (QrnFoldStreetText(Query.Street).empty()) throw EAddressError("No street given");
  std::optional<THouseNumber> Number;
  // A blank or empty house number counts as none, and only the rows are returned.
  if (!QrnFoldStreetText(HouseNumber).empty()) {
    Number = QrnParseHouseNumber(HouseNumber);
    if (!Number) throw EAddressError("\"" + Utf16ToUtf8(HouseNumber) + "\" is not a house number (22, 73/a, 5/B)");
  }
  TAddressAnswer Answer;
  Answer.Rows = ListStreets(Query, 0);
  // A text that names a street in full means that street, not every street it begins
  // ("Bajcsy-Zsilinszky út" is not also Bajcsy-Zsilinszky utca).
  const std::u16string Folded = QrnFoldStreetText(Query.Street);
  // If any row's folded name equals the typed text, the rows that only start with it are dropped;
  // otherwise every prefix match stays.
  if (std::any_of(Answer.Rows.begin(), Answer.Rows.end(), [&](const TStreetRow& R) { return FoldedName(R) == Folded; }))
    std::erase_if(Answer.Rows, [&](const TStreetRow& R) { return FoldedName(R) != Folded; });
  if (!Number) return Answer;

  // A tobbi row alone in its district needs the same street's rows in the other districts.
  std::vector<TStreetRow> All = Answer.Rows;
  // Without a district every district was already read, so All needs no more rows.
  if (!Query.District.empty()) {
    const TReadLock Lock(*FTable, [this](std::int32_t Result) { Check(Result); });
    // Done points into Answer.Rows, which this loop leaves unchanged, so each street name is read
    // only once.
    std::vector<const TStreetRow*> Done;
    for (const TStreetRow& Row : Answer.Rows) {
      if (Row.Paros != u"tobbi") continue;
      if (std::any_of(Done.begin(), Done.end(), [&](const TStreetRow* D) { return QrnSameStreetName(*D, Row); })) continue;
      Done.push_back(&Row);
      for (TStreetRow& Other : StreetsNamed(Row.Telep, Row))
        if (Other.Kerulet != Row.Kerulet) All.push_back(std::move(Other));
    }
  }
  // Answer.Rows is the head of All, so an index below its size is a row of the answer. The extra
  // rows only inform the tobbi decision and never become candidates.
  for (std::size_t i : QrnRowsForNumber(All, *Number))
    if (i < Answer.Rows.size()) Answer.Candidates.push_back(Answer.Rows[i]);
  return Answer;
}

}  // namespace qrn
