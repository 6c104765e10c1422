/*
 * Folds street, city and district text for matching and builds the index spellings for a folded
 * prefix. QrnFoldStreetText decomposes with ICU NFD, drops combining marks, collapses blanks and
 * lowers case. QrnDistrictNumber and QrnDistrictName convert between district text and the numbers
 * 1 to 23. QrnSeekVariants restores the o/ö and u/ü spellings that folding removed.
 */
#include "dataset/address/street_text.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <array>

#include "engine/storage/engine_error.h"

namespace qrn {

namespace {

// Tab and no-break space count as blanks, along with the plain space.
bool IsBlank(char16_t C) { return C == u' ' || C == u'\t' || C == u'\u00A0'; }

std::u16string Decompose(std::u16string_view Text) {
  UErrorCode Status = U_ZERO_ERROR;
  const UNormalizer2* Nfd = unorm2_getNFDInstance(&Status);
  if (U_FAILURE(Status)) throw EQrnEngine(52, {std::string("unorm2_getNFDInstance: ") + u_errorName(Status)});
  // A first guess at the output size. On overflow, unorm2_normalize reports the needed length in
  // Written, and the call is repeated with a buffer of exactly that size.
  std::u16string Out(Text.size() * 3 + 8, u'\0');
  const auto Length = static_cast<std::int32_t>(Text.size());
  std::int32_t Written = unorm2_normalize(Nfd, Text.data(), Length, Out.data(), static_cast<std::int32_t>(Out.size()), &Status);
  if (Status == U_BUFFER_OVERFLOW_ERROR) {
    Status = U_ZERO_ERROR;
    Out.resize(static_cast<std::size_t>(Written));
    Written = unorm2_normalize(Nfd, Text.data(), Length, Out.data(), Written, &Status);
  }
  if (U_FAILURE(Status)) throw EQrnEngine(52, {std::string("unorm2_normalize: ") + u_errorName(Status)});
  Out.resize(static_cast<std::size_t>(Written));
  return Out;
}

constexpr std::array<std::u16string_view, 23> kRoman = {
    u"I",   u"II",   u"III",  u"IV",  u"V",   u"VI",   u"VII",   u"VIII", u"IX",  u"X",   u"XI",  u"XII",
    u"XIII", u"XIV", u"XV",   u"XVI", u"XVII", u"XVIII", u"XIX", u"XX",   u"XXI", u"XXII", u"XXIII"};

}  // namespace

std::u16string QrnFoldStreetText(std::u16string_view Text) {
  const std::u16string Decomposed = Decompose(Text);
  std::u16string Out;
  Out.reserve(Decomposed.size());
  bool PendingBlank = false;
  for (char16_t C : Decomposed) {
    if (IsBlank(C)) {
      // A blank is written only before the next kept character and never at the start. Runs of
      // blanks therefore collapse to one space and leading and trailing blanks vanish, so " Győr
      // út " becomes "gyor ut".
      PendingBlank = !Out.empty();
      continue;
    }
    // Combining marks (the accents NFD split off); surrogates pass through unchanged.
    if (u_getCombiningClass(C) != 0 || u_charType(C) == U_NON_SPACING_MARK) continue;
    if (PendingBlank) Out.push_back(u' ');
    PendingBlank = false;
    Out.push_back(static_cast<char16_t>(u_tolower(C)));  // a BMP letter's lower case is a BMP letter
  }
  return Out;
}

int QrnDistrictNumber(std::u16string_view Text) {
  while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && IsBlank(Text.back())) Text.remove_suffix(1);
  if (!Text.empty() && Text.back() == u'.') Text.remove_suffix(1);
  // "XXIII" is the longest valid text, at five characters.
  if (Text.empty() || Text.size() > 5) return 0;
  // Each digit step stops once the number passes 23. "0" returns 0, which callers read as no
  // district.
  if (Text.front() >= u'0' && Text.front() <= u'9') {
    int Number = 0;
    for (char16_t C : Text) {
      if (C < u'0' || C > u'9') return 0;
      Number = Number * 10 + (C - u'0');
      if (Number > 23) return 0;
    }
    return Number;
  }
  // Only ASCII letters are raised, so "vi" and "Vi" both match "VI".
  std::u16string Upper(Text);
  for (char16_t& C : Upper)
    if (C >= u'a' && C <= u'z') C = static_cast<char16_t>(C - u'a' + u'A');
  for (std::size_t i = 0; i < kRoman.size(); ++i)
    if (kRoman[i] == Upper) return static_cast<int>(i) + 1;
  return 0;
}

std::u16string QrnDistrictName(int Number) {
  // A number outside 1 to 23 gives "".
  if (Number < 1 || Number > static_cast<int>(kRoman.size())) return {};
  return std::u16string(kRoman[static_cast<std::size_t>(Number - 1)]);
}

std::vector<std::u16string> QrnSeekVariants(std::u16string_view Folded) {
  constexpr int kMaxSplits = 4;
  std::vector<std::size_t> Splits;
  std::size_t End = Folded.size();
  for (std::size_t i = 0; i < Folded.size(); ++i) {
    if (Folded[i] != u'o' && Folded[i] != u'u') continue;
    // A fifth o or u ends Base just before it, so there are at most 16 variants. The shorter
    // prefix matches a superset of names, which the caller narrows with the full text.
    if (static_cast<int>(Splits.size()) == kMaxSplits) {
      End = i;
      break;
    }
    Splits.push_back(i);
  }
  const std::u16string Base(Folded.substr(0, End));
  // Bit k of a mask chooses the umlaut at split k; counting the masks with the first split as
  // the highest bit gives the collation's order (o < ö, u < ü, earlier letters decide first).
  const std::size_t Count = std::size_t{1} << Splits.size();
  std::vector<std::u16string> Variants;
  Variants.reserve(Count);
  // Example: "budaors" has splits at its u and its o, and gives budaors, budaörs, büdaors, büdaörs
  // in that order.
  for (std::size_t Mask = 0; Mask < Count; ++Mask) {
    std::u16string V = Base;
    for (std::size_t k = 0; k < Splits.size(); ++k) {
      if ((Mask >> (Splits.size() - 1 - k) & 1) == 0) continue;
      char16_t& C = V[Splits[k]];
      C = C == u'o' ? u'\u00F6' : u'\u00FC';
    }
    Variants.push_back(std::move(V));
  }
  return Variants;
}

}  // namespace qrn
