// Collations: how the engine orders and compares strings.
//
// A string type carries a collation, named by its CollationName:
//  - "" or "Quarn": the engine default collation (LocaleId 512, ANSI code page 1252,
//    case-insensitive, accent- and ligature-sensitive), implemented with fixed tables;
//  - an English language name such as "Hungarian" or "German", matched case-insensitively,
//    optionally followed by a case suffix "_CS"/"_CI" and then an accent suffix "_AS"/"_AI":
//    a locale collation, implemented with an ICU collator. Without a case suffix it is
//    case-insensitive, without an accent suffix accent-sensitive.
// Collation objects are shared, immutable and live for the whole run; each (locale, options) pair
// has exactly one object, so two collations are the same when they are the same object. They may
// be used from any thread (see locale_collation.h for the ICU side).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace qrn {

// String comparison options (a bit set).
enum TStrCmpOption : std::uint8_t {
  scoCaseSensitive = 1,
  scoLigatureSensitive = 2,
  scoAccentSensitive = 4,
};
using TStrCmpOptions = std::uint8_t;

constexpr std::uint32_t QRN_DEFAULT_LOCALE_ID = 512;

class TQrnCollation {
 public:
  virtual ~TQrnCollation() = default;

  std::uint32_t LocaleId() const { return FLocaleId; }
  int CodePage() const { return FCodePage; }             // ANSI code page of the collation
  TStrCmpOptions Options() const { return FOptions; }   // the collation's own options
  const std::string& DisplayName() const { return FDisplayName; }  // "Quarn" or first 9 chars

  // Compare with the collation's options OR-ed with ExtraOptions. Result: <0, 0, >0.
  // The prefix-maximum marker (a trailing #0 character) is handled here.
  virtual int CompareWide(std::u16string_view A, std::u16string_view B, TStrCmpOptions ExtraOptions = 0) const = 0;
  // ANSI strings are bytes in the collation's code page (the default collation compares code
  // page 1252 positions directly; locale collations convert with the collation's code page).
  virtual int CompareAnsi(std::string_view A, std::string_view B, TStrCmpOptions ExtraOptions = 0) const = 0;

  // Case mapping with the collation's locale.
  virtual std::u16string UpperWide(std::u16string_view Text) const = 0;
  virtual std::u16string LowerWide(std::u16string_view Text) const = 0;
  virtual std::string UpperAnsi(std::string_view Text) const = 0;
  virtual std::string LowerAnsi(std::string_view Text) const = 0;

 protected:
  // The prefix-maximum rule around a plain comparison: a string ending in #0 (P#0) is greater than
  // every string that begins with P and otherwise compares like P against the first |P|
  // characters of the other string; when both end in #0 they compare without it.
  template <class TChar, class TCompare>
  static int ComparePrefixMaximum(std::basic_string_view<TChar> A, std::basic_string_view<TChar> B,
                                  TCompare&& Compare) {
    const bool AMax = !A.empty() && A.back() == 0;
    const bool BMax = !B.empty() && B.back() == 0;
    if (AMax && BMax) return Compare(A.substr(0, A.size() - 1), B.substr(0, B.size() - 1));
    if (AMax) {
      auto P = A.substr(0, A.size() - 1);
      int Result = Compare(P, B.substr(0, std::min(P.size(), B.size())));
      return Result != 0 ? Result : 1;
    }
    if (BMax) {
      auto P = B.substr(0, B.size() - 1);
      int Result = Compare(A.substr(0, std::min(P.size(), A.size())), P);
      return Result != 0 ? Result : -1;
    }
    return Compare(A, B);
  }

  std::uint32_t FLocaleId = QRN_DEFAULT_LOCALE_ID;
  int FCodePage = 1252;
  TStrCmpOptions FOptions = scoLigatureSensitive | scoAccentSensitive;
  std::string FDisplayName = "Quarn";
};

// The collation of a name; raises EQrnEngine 138 "Collation "%s" does not exist" for an unknown name.
const TQrnCollation& QrnFindCollation(std::string_view CollationName);
// The engine default collation.
const TQrnCollation& QrnDefaultCollation();
// The collation with a locale id and options (used by index key comparison, which stores only
// the locale id and options). Raises "Locale %d (%s) is not supported on this computer." when
// the id names no supported locale (a std::runtime_error). 512 gives the default collation with
// these options; an id of another country of a supported language gives that language.
const TQrnCollation& QrnCollationForLocale(std::uint32_t LocaleId, TStrCmpOptions Options);

}  // namespace qrn
