/*
 * Parses, orders and prints house numbers. QrnParseHouseNumber reads the leading digits into
 * Number and the short tail after any separators into a lower-case Letter. QrnCompareHouseNumbers
 * orders the results, and QrnHouseNumberText writes them back in "73/a" form.
 */
#include "dataset/address/house_number.h"

namespace qrn {

namespace {

bool IsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }
bool IsLetterOrDigit(char16_t C) {
  return IsDigit(C) || (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z');
}
bool IsSeparator(char16_t C) { return C == u' ' || C == u'/' || C == u'-' || C == u'.'; }

std::u16string_view Trim(std::u16string_view Text) {
  while (!Text.empty() && Text.front() == u' ') Text.remove_prefix(1);
  while (!Text.empty() && Text.back() == u' ') Text.remove_suffix(1);
  return Text;
}

}  // namespace

std::optional<THouseNumber> QrnParseHouseNumber(std::u16string_view Text) {
  Text = Trim(Text);
  // The dot is dropped after trimming, and the blanks before it are trimmed again, so "73 a ."
  // reads as "73 a".
  if (!Text.empty() && Text.back() == u'.') Text = Trim(Text.substr(0, Text.size() - 1));
  THouseNumber Out;
  std::size_t i = 0;
  for (; i < Text.size() && IsDigit(Text[i]); ++i) {
    // Reached only when a sixth digit follows five, so Number stays at most 99999.
    if (i == 5) return std::nullopt;
    Out.Number = Out.Number * 10 + (Text[i] - u'0');
  }
  // Rejects text with no leading digit, and numbers whose digits are all zero such as "0" or "00".
  if (i == 0 || Out.Number == 0) return std::nullopt;
  std::u16string_view Rest = Text.substr(i);
  // A list of letters bounds a range with its last item.
  if (const std::size_t Comma = Rest.rfind(u','); Comma != std::u16string_view::npos) Rest = Rest.substr(Comma + 1);
  while (!Rest.empty() && IsSeparator(Rest.front())) Rest.remove_prefix(1);
  // By now "178b, c, g" has become "g", while "73abcd" keeps four characters and fails.
  if (Rest.size() > 3) return std::nullopt;
  for (char16_t C : Rest) {
    if (!IsLetterOrDigit(C)) return std::nullopt;
    Out.Letter.push_back(C >= u'A' && C <= u'Z' ? static_cast<char16_t>(C - u'A' + u'a') : C);
  }
  return Out;
}

int QrnCompareHouseNumbers(const THouseNumber& A, const THouseNumber& B) {
  if (A.Number != B.Number) return A.Number < B.Number ? -1 : 1;
  // For the same number an empty Letter compares before any other, which gives "20" < "20a".
  return A.Letter.compare(B.Letter);
}

std::u16string QrnHouseNumberText(const THouseNumber& Number) {
  std::u16string Out;
  for (char C : std::to_string(Number.Number)) Out.push_back(static_cast<char16_t>(C));
  if (!Number.Letter.empty()) Out += u"/" + Number.Letter;
  return Out;
}

}  // namespace qrn
