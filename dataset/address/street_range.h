// Which rows of a street give the postal code of a house number.
//
// A street is the rows with the same city, district, city part, name and type. A row holds a
// number when the number is inside its range (an empty SZAMTOL and SZAMIG is the whole street,
// an empty SZAMIG is open to the end) and on its side (paros: even, paratlan: odd, mind: both).
// A tobbi row holds what the street's other rows do not hold; when the street has no other rows
// in its district and city part, its other rows are those of the same name and type elsewhere in
// the city (a street split by a district or city-part border).
//
// Bounds compare by number, then letter, so the bound "20" ends before "20a". A number that no
// row holds that way is tried once more by its number alone, so "50/b" falls into 2–50 when no
// row starts at 50 with a letter. Every row that holds the number is returned: a list that gives
// a number two codes (Miskolc Csermőke dűlő 107) shows both, and nothing is picked silently.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "dataset/address/house_number.h"
#include "dataset/address/street_row.h"

namespace qrn {

enum class TStreetSide { All, Even, Odd, Rest };  // mind, paros, paratlan, tobbi

struct TStreetRange {
  TStreetSide Side = TStreetSide::All;
  std::optional<THouseNumber> From;  // none: from the first number
  std::optional<THouseNumber> To;    // none: to the end of the street
};

// The range of a row. An unknown PAROS word or a bound that is no house number reads as the
// whole street on both sides, so a damaged row is shown rather than hidden.
TStreetRange QrnStreetRangeOf(const TStreetRow& Row);

// Whether Range (not a tobbi range) holds Number; by number alone when ByNumberOnly.
bool QrnRangeHolds(const TStreetRange& Range, const THouseNumber& Number, bool ByNumberOnly);

// Same street: same city, district, city part, name and type (the texts compared exactly).
bool QrnSameStreet(const TStreetRow& A, const TStreetRow& B);
// Same name and type in the same city, in any district or city part.
bool QrnSameStreetName(const TStreetRow& A, const TStreetRow& B);

// The indexes into Rows of the rows that give Number its code. Rows holds every row of the
// streets concerned; for a tobbi row alone in its street, also the rows of the same name in the
// rest of the city (else the tobbi row holds every number).
std::vector<std::size_t> QrnRowsForNumber(const std::vector<TStreetRow>& Rows, const THouseNumber& Number);

// The range in the table's words, as the results show it: "mind" (the whole street), "paros"
// or "paratlan" (a whole side), "tobbi", "2-50 paros", "51- paratlan", "1-10 mind".
std::u16string QrnStreetRangeText(const TStreetRow& Row);

}  // namespace qrn
