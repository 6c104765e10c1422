/*
 * Decides which rows give a house number its code. QrnStreetRangeOf turns a row's bounds and side
 * word into a TStreetRange, and QrnRangeHolds tests one number against it. QrnRowsForNumber groups
 * the rows by street and by name, asks Holders for each street's holding rows, and falls back to
 * tobbi rows. The returned indexes point into the caller's vector.
 */
#include "dataset/address/street_range.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace qrn {

namespace {

using TStreetKey = std::tuple<std::u16string, std::u16string, std::u16string, std::u16string, std::u16string>;
using TNameKey = std::tuple<std::u16string, std::u16string, std::u16string>;

// StreetKey separates districts and city parts; NameKey spans the whole city.
TStreetKey StreetKey(const TStreetRow& R) { return {R.Telep, R.Kerulet, R.VarosResz, R.Utca, R.Jelleg}; }
TNameKey NameKey(const TStreetRow& R) { return {R.Telep, R.Utca, R.Jelleg}; }

int Compare(const THouseNumber& A, const THouseNumber& B, bool ByNumberOnly) {
  if (ByNumberOnly) return A.Number < B.Number ? -1 : A.Number > B.Number ? 1 : 0;
  return QrnCompareHouseNumbers(A, B);
}

// The rows of Members (not tobbi) that hold Number: by number and letter, else by number alone.
std::vector<std::size_t> Holders(const std::vector<TStreetRange>& Ranges, const std::vector<std::size_t>& Members,
                                 const THouseNumber& Number) {
  std::vector<std::size_t> Out;
  // Two passes: by number and letter first, then by number alone only when the first pass found
  // nothing. Example: "50/b" against "2-50 paros" fails the first pass, because 50/b sorts after
  // the bound 50, and holds in the second.
  for (bool ByNumberOnly : {false, true}) {
    for (std::size_t i : Members)
      if (Ranges[i].Side != TStreetSide::Rest && QrnRangeHolds(Ranges[i], Number, ByNumberOnly)) Out.push_back(i);
    if (!Out.empty()) break;
  }
  return Out;
}

}  // namespace

TStreetRange QrnStreetRangeOf(const TStreetRow& Row) {
  TStreetRange Range;
  if (Row.Paros == u"paros") Range.Side = TStreetSide::Even;
  else if (Row.Paros == u"paratlan") Range.Side = TStreetSide::Odd;
  else if (Row.Paros == u"tobbi") Range.Side = TStreetSide::Rest;
  // A row whose PAROS word is "mind" or unknown keeps the default side All.
  if (!Row.SzamTol.empty()) Range.From = QrnParseHouseNumber(Row.SzamTol);
  if (!Row.SzamIg.empty()) Range.To = QrnParseHouseNumber(Row.SzamIg);
  const bool Damaged = (!Row.SzamTol.empty() && !Range.From) || (!Row.SzamIg.empty() && !Range.To);
  // If either bound fails to parse, both bounds and the side are discarded, leaving the whole
  // street on both sides.
  if (Damaged) return {};
  return Range;
}

bool QrnRangeHolds(const TStreetRange& Range, const THouseNumber& Number, bool ByNumberOnly) {
  // A Rest range passes both side tests, which is why callers filter tobbi rows out before
  // calling.
  if (Range.Side == TStreetSide::Even && Number.IsOdd()) return false;
  if (Range.Side == TStreetSide::Odd && !Number.IsOdd()) return false;
  if (Range.From && Compare(Number, *Range.From, ByNumberOnly) < 0) return false;
  if (Range.To && Compare(Number, *Range.To, ByNumberOnly) > 0) return false;
  return true;
}

bool QrnSameStreet(const TStreetRow& A, const TStreetRow& B) { return StreetKey(A) == StreetKey(B); }

bool QrnSameStreetName(const TStreetRow& A, const TStreetRow& B) { return NameKey(A) == NameKey(B); }

std::vector<std::size_t> QrnRowsForNumber(const std::vector<TStreetRow>& Rows, const THouseNumber& Number) {
  std::vector<TStreetRange> Ranges;
  Ranges.reserve(Rows.size());
  std::map<TStreetKey, std::vector<std::size_t>> Streets;
  std::map<TNameKey, std::vector<std::size_t>> Names;
  for (std::size_t i = 0; i < Rows.size(); ++i) {
    Ranges.push_back(QrnStreetRangeOf(Rows[i]));
    Streets[StreetKey(Rows[i])].push_back(i);
    Names[NameKey(Rows[i])].push_back(i);
  }

  std::vector<std::size_t> Out;
  // Streets are visited in key order, so Out is built street by street and then sorted back into
  // Rows' order.
  for (const auto& [Key, Members] : Streets) {
    std::vector<std::size_t> Held = Holders(Ranges, Members, Number);
    const bool HasRest = std::any_of(Members.begin(), Members.end(),
                                     [&](std::size_t i) { return Ranges[i].Side == TStreetSide::Rest; });
    // Tobbi rows hold the number only when no other row of their street holds it.
    if (Held.empty() && HasRest) {
      const bool Alone = std::all_of(Members.begin(), Members.end(),
                                     [&](std::size_t i) { return Ranges[i].Side == TStreetSide::Rest; });
      // A tobbi row alone in its street yields to the rows of the same name across the border.
      bool HeldElsewhere = false;
      if (Alone) {
        std::vector<std::size_t> Others;
        // Others are the rows of the same name and type in other districts or city parts; if any
        // of them holds the number, the lone tobbi row is left out.
        for (std::size_t i : Names[NameKey(Rows[Members.front()])])
          if (!QrnSameStreet(Rows[i], Rows[Members.front()])) Others.push_back(i);
        HeldElsewhere = !Holders(Ranges, Others, Number).empty();
      }
      if (!HeldElsewhere)
        for (std::size_t i : Members)
          if (Ranges[i].Side == TStreetSide::Rest) Held.push_back(i);
    }
    Out.insert(Out.end(), Held.begin(), Held.end());
  }
  std::sort(Out.begin(), Out.end());
  return Out;
}

std::u16string QrnStreetRangeText(const TStreetRow& Row) {
  // Example: SZAMTOL "51", SZAMIG "" and paratlan give "51- paratlan"; with neither bound only the
  // side word is shown.
  if (Row.SzamTol.empty() && Row.SzamIg.empty()) return Row.Paros;
  return Row.SzamTol + u"-" + Row.SzamIg + u" " + Row.Paros;
}

}  // namespace qrn
