/*
 * Turns collation names and locale ids into shared collation objects. The default collation exists
 * once for each of the eight combinations of the three option bits, built on first use and never
 * freed. Names and other locale ids are resolved to a locale and handed to QrnLocaleCollation,
 * with the options taken from the name's suffixes or from the caller.
 */
#include "engine/types/collation.h"

#include <unicode/uloc.h>

#include <array>
#include <cctype>
#include <stdexcept>

#include "engine/storage/engine_error.h"
#include "engine/types/default_collation.h"
#include "engine/types/locale_collation.h"

namespace qrn {

namespace {

constexpr int COLLATION_DOES_NOT_EXIST = 138;

const TQrnCollation& DefaultCollationWith(TStrCmpOptions Options) {
  static const auto* Collations = [] {
    auto* All = new std::array<const TQrnDefaultCollation*, 8>();
    for (TStrCmpOptions I = 0; I < All->size(); ++I) (*All)[I] = new TQrnDefaultCollation(I);
    return All;
  }();
  // Only the low three bits select an object; any other bits are ignored.
  return *(*Collations)[Options & 7];
}

// Removes a suffix "_<Letter>S" or "_<Letter>I" (case-insensitive) from the end of Name; returns
// 'S', 'I', or 0 when Name has no such suffix.
char TakeSuffix(std::string_view& Name, char Letter) {
  // Too short to hold a three-character suffix such as "_CS".
  if (Name.size() < 3) return 0;
  std::string_view Tail = Name.substr(Name.size() - 3);
  if (Tail[0] != '_' || std::toupper(static_cast<unsigned char>(Tail[1])) != Letter) return 0;
  char Kind = static_cast<char>(std::toupper(static_cast<unsigned char>(Tail[2])));
  if (Kind != 'S' && Kind != 'I') return 0;
  Name.remove_suffix(3);
  return Kind;
}

std::string IcuNameOfLcid(std::uint32_t LocaleId) {
  char Code[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode Status = U_ZERO_ERROR;
  // Passing one byte less than the buffer keeps the zero-filled last byte as the string's end.
  uloc_getLocaleForLCID(LocaleId, Code, sizeof Code - 1, &Status);
  return U_SUCCESS(Status) && Code[0] != 0 ? std::string(Code) : std::string("unknown");
}

}  // namespace

const TQrnCollation& QrnDefaultCollation() { return DefaultCollationWith(scoLigatureSensitive | scoAccentSensitive); }

const TQrnCollation& QrnFindCollation(std::string_view CollationName) {
  if (CollationName.empty() || CollationName == "Quarn") return QrnDefaultCollation();
  std::string_view Name = CollationName;
  TStrCmpOptions Options = scoAccentSensitive;
  // The accent suffix comes last, so it is taken first. "German_CS_AI" loses "_AI"
  // (accent-insensitive) and then "_CS" (case-sensitive), leaving "German". With the suffixes in
  // the other order, the name keeps "_AI" and goes to the locale lookup as it stands.
  if (TakeSuffix(Name, 'A') == 'I') Options &= ~scoAccentSensitive;
  if (TakeSuffix(Name, 'C') == 'S') Options |= scoCaseSensitive;
  const TQrnLocaleInfo* Locale = QrnFindLocaleByName(Name);
  if (Locale == nullptr) throw EQrnEngine(COLLATION_DOES_NOT_EXIST, {std::string(CollationName)});
  return QrnLocaleCollation(*Locale, Options);
}

const TQrnCollation& QrnCollationForLocale(std::uint32_t LocaleId, TStrCmpOptions Options) {
  // 512 keeps the caller's options, whereas QrnDefaultCollation fixes them.
  if (LocaleId == QRN_DEFAULT_LOCALE_ID) return DefaultCollationWith(Options);
  const TQrnLocaleInfo* Locale = QrnFindLocaleById(LocaleId);
  if (Locale == nullptr) {
    throw std::runtime_error("Locale " + std::to_string(LocaleId) + " (" + IcuNameOfLcid(LocaleId) +
                             ") is not supported on this computer.");
  }
  return QrnLocaleCollation(*Locale, Options);
}

}  // namespace qrn
