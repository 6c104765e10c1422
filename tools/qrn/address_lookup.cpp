/*
 * Runs the street address lookup for one request and writes each row as a record of six text
 * columns. WriteAddressCandidates converts the request's UTF-8 fields to UTF-16, asks
 * TStreetAddressLookup, and converts each row back, writing empty texts as nulls.
 * AddressColumnNames gives the header in the same column order.
 */
#include "tools/qrn/address_lookup.h"

#include "dataset/address/street_address_lookup.h"
#include "dataset/address/street_range.h"
#include "engine/types/text.h"

namespace qrn::tool {

namespace {

TColumnValue TextValue(const std::u16string& Text) {
  TColumnValue Value;
  // An empty text becomes a default TColumnValue, which the output writes as null.
  if (Text.empty()) return Value;  // null
  Value.Kind = TColumnValue::Text;
  Value.Str = Utf16ToUtf8(Text);
  return Value;
}

}  // namespace

std::vector<std::string> AddressColumnNames() { return {"IRSZ", "KERULET", "UTCA", "JELLEG", "HAZSZAM", "VAROSRESZ"}; }

std::int64_t WriteAddressCandidates(const TAddressRequest& Request, TRecordOutput& Out) {
  TStreetAddressLookup Lookup(Request.TablePath);
  const TStreetQuery Query{Utf8ToUtf16(Request.City), Utf8ToUtf16(Request.District), Utf8ToUtf16(Request.Street)};
  const TAddressAnswer Answer = Lookup.FindAddress(Query, Utf8ToUtf16(Request.Number));
  // Without a house number every matching row is written; with one, only the candidates.
  const std::vector<TStreetRow>& Lines = Request.Number.empty() ? Answer.Rows : Answer.Candidates;
  for (const TStreetRow& Row : Lines)
    Out.Write({TextValue(Row.Irsz), TextValue(Row.Kerulet), TextValue(Row.Utca), TextValue(Row.Jelleg),
               TextValue(QrnStreetRangeText(Row)), TextValue(Row.VarosResz)});
  return static_cast<std::int64_t>(Lines.size());
}

}  // namespace qrn::tool
