// House numbers as the street lists and users write them: a number and an optional building
// letter. Accepted forms: "22", "73a", "73/a", "73 A", "5/B", "3/3" (the part after the slash is
// the letter "3"), with an optional trailing dot. A stored list of letters such as
// "178b, c, d, e, g" reads as its last item (178g), which is what bounds a range.
//
// Order: by number first, then by letter, a number without a letter before its lettered
// buildings ("20" < "20a" < "20b" < "21"). Letters compare in lower case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qrn {

struct THouseNumber {
  std::int32_t Number = 0;  // 1 .. 99999
  std::u16string Letter;    // lower case, at most 3 letters or digits; "" when none

  bool IsOdd() const { return Number % 2 != 0; }
};

// The house number of Text; std::nullopt when Text is not one (empty, no leading number, 0,
// more than five digits, or anything after the letter).
std::optional<THouseNumber> QrnParseHouseNumber(std::u16string_view Text);

// <0, 0, >0 by number, then letter.
int QrnCompareHouseNumbers(const THouseNumber& A, const THouseNumber& B);

// "73/a" style text of a number, as the results show it.
std::u16string QrnHouseNumberText(const THouseNumber& Number);

}  // namespace qrn
