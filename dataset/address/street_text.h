// Texts of the street search: how a typed street, city or district is compared with the table.
//
// Matching is case- and accent-insensitive on the whole text: both sides are folded (lower
// case, diacritics dropped, runs of blanks made one blank), so "andrassy ut", "ANDRÁSSY út" and
// "Andrássy  út" are the same. The table's Hungarian collation is not that loose: it tells o
// from ö and u from ü (separate letters of the alphabet), so a folded text is found in the
// index under every spelling of its o's and u's (QrnSeekVariants).
//
// Districts (Budapest kerület) are Roman numerals I..XXIII in the table. A typed district may be
// Roman or Arabic, in any case, with an optional trailing dot: "VI", "vi", "6", "VI.", "6.".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qrn {

// Lower case, diacritics removed (NFD, combining marks dropped), blanks trimmed and runs of
// blanks made one blank.
std::u16string QrnFoldStreetText(std::u16string_view Text);

// The district number 1..23 of a typed or stored district; 0 when Text is no district.
int QrnDistrictNumber(std::u16string_view Text);
// The table's form of district Number (1..23): "I" .. "XXIII".
std::u16string QrnDistrictName(int Number);

// The texts under which a folded text is searched in an index with the Hungarian collation:
// each o may be o or ö, each u may be u or ü. At most 16 variants: after the fourth o or u the
// text is cut (a shorter search text finds more, and the folded match still decides). The
// variants are in the collation's order, so their index ranges follow each other in that order.
std::vector<std::u16string> QrnSeekVariants(std::u16string_view Folded);

}  // namespace qrn
