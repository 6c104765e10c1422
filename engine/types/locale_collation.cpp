/*
 * Builds the list of supported locales from ICU's language-only locales, giving each a Windows
 * locale id and an ANSI code page, and provides ICU-backed collations. QrnLocaleCollation caches
 * one TQrnLocaleCollation per locale and option pair under a mutex and never frees it. Each
 * collation owns an ICU collator set up from the case and accent options. It compares wide text
 * directly and ANSI text after decoding it through its code page, and it reaches other option
 * combinations through WithExtra's per-object cache. Lookups by name and by id search the list
 * that QrnSupportedLocales builds once.
 */
#include "engine/types/locale_collation.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "engine/types/code_page.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

// Only case and accent sensitivity reach the collator. Other option bits are masked off
// everywhere, so they never create separate collation objects.
constexpr TStrCmpOptions COLLATOR_OPTIONS = scoCaseSensitive | scoAccentSensitive;

const UChar* AsUChar(const char16_t* Text) { return reinterpret_cast<const UChar*>(Text); }

bool IsSpecificLcid(std::uint32_t Lcid) {
  // An LCID's low 10 bits are the primary language and the bits above are the sublanguage. For
  // 0x040E, shifting gives 1, a specific id, while 0 means neutral.
  std::uint32_t SubLanguage = Lcid >> 10;
  return SubLanguage != 0 && SubLanguage < 0x1F;  // 0x1F.. are the neutral script/group ids
}

// The LCID of a language in its most likely country ("hu" -> hu_HU -> 0x040E). ICU answers with
// the neutral id for some spellings, so several spellings are tried and a country id preferred.
std::uint32_t LcidOfLanguage(const char* Code) {
  // Candidates come in this order: the likely-subtags name, then the code plus its country, then
  // the bare code. The first pass wants a specific id and the second accepts any nonzero one.
  char Likely[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode Status = U_ZERO_ERROR;
  uloc_addLikelySubtags(Code, Likely, sizeof Likely - 1, &Status);
  std::vector<std::string> Candidates;
  if (U_SUCCESS(Status)) {
    Candidates.emplace_back(Likely);
    char Country[ULOC_COUNTRY_CAPACITY] = {};
    Status = U_ZERO_ERROR;
    uloc_getCountry(Likely, Country, sizeof Country - 1, &Status);
    if (U_SUCCESS(Status) && Country[0] != 0) Candidates.push_back(std::string(Code) + "_" + Country);
  }
  Candidates.emplace_back(Code);
  for (const std::string& Candidate : Candidates) {
    std::uint32_t Lcid = uloc_getLCID(Candidate.c_str());
    if (IsSpecificLcid(Lcid)) return Lcid;
  }
  for (const std::string& Candidate : Candidates) {
    if (std::uint32_t Lcid = uloc_getLCID(Candidate.c_str()); Lcid != 0) return Lcid;
  }
  return 0;
}

std::u16string EnglishLanguageName(const char* Code) {
  UChar Name[128];
  UErrorCode Status = U_ZERO_ERROR;
  // On failure the name comes back empty, which makes EnumerateLocales skip the locale.
  int32_t Length = uloc_getDisplayLanguage(Code, "en", Name, 128, &Status);
  if (U_FAILURE(Status)) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(Name), static_cast<std::size_t>(Length));
}

std::vector<TQrnLocaleInfo> EnumerateLocales() {
  std::vector<TQrnLocaleInfo> Locales;
  int32_t Count = uloc_countAvailable();
  for (int32_t I = 0; I < Count; ++I) {
    const char* Code = uloc_getAvailable(I);
    // "de" is kept and "de_AT" is skipped, so each language appears at most once.
    if (std::string_view(Code).find('_') != std::string_view::npos) continue;  // language-only
    TQrnLocaleInfo Info;
    Info.Code = Code;
    Info.EnglishName = EnglishLanguageName(Code);
    Info.LocaleId = LcidOfLanguage(Code);
    Info.CodePage = QrnAnsiCodePageOfLanguage(Code);
    if (Info.EnglishName.empty() || Info.LocaleId == 0) continue;  // no Windows locale id: unsupported
    Locales.push_back(std::move(Info));
  }
  return Locales;
}

// First 9 characters (code points) of the English language name.
std::string ShortName(const std::u16string& EnglishName) {
  // U16_FWD_1 steps over a surrogate pair as one character, so the cut never splits a pair.
  // "Portuguese" becomes "Portugues".
  std::size_t End = 0;
  for (int Chars = 0; Chars < 9 && End < EnglishName.size(); ++Chars) {
    U16_FWD_1(EnglishName.data(), End, EnglishName.size());
  }
  return Utf16ToUtf8(std::u16string_view(EnglishName).substr(0, End));
}

[[noreturn]] void RaiseLocaleNotSupported(std::uint32_t LocaleId, const std::string& Name) {
  throw std::runtime_error("Locale " + std::to_string(LocaleId) + " (" + Name + ") is not supported on this computer.");
}

using TCaseMapper = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

std::u16string MapCase(TCaseMapper Mapper, std::u16string_view Text, const std::string& Locale) {
  if (Text.empty()) return {};
  // Out starts at the input's length. If the mapping grows, ICU reports overflow together with the
  // needed length, and one retry at that size follows.
  std::u16string Out(Text.size(), u'\0');
  UErrorCode Status = U_ZERO_ERROR;
  int32_t Length = Mapper(reinterpret_cast<UChar*>(Out.data()), static_cast<int32_t>(Out.size()), AsUChar(Text.data()),
                          static_cast<int32_t>(Text.size()), Locale.c_str(), &Status);
  if (Status == U_BUFFER_OVERFLOW_ERROR) {  // 'ß' -> "SS" and the like
    Out.assign(static_cast<std::size_t>(Length), u'\0');
    Status = U_ZERO_ERROR;
    Length = Mapper(reinterpret_cast<UChar*>(Out.data()), Length, AsUChar(Text.data()),
                    static_cast<int32_t>(Text.size()), Locale.c_str(), &Status);
  }
  if (U_FAILURE(Status)) throw std::runtime_error(std::string("Case mapping failed: ") + u_errorName(Status));
  Out.resize(static_cast<std::size_t>(Length));
  return Out;
}

// Guards the cache map inside QrnLocaleCollation.
std::mutex GCollationsLock;

}  // namespace

int QrnAnsiCodePageOfLanguage(std::string_view Code) {
  static const std::map<std::string_view, int> CodePages = {
      {"hu", 1250},  {"pl", 1250},  {"cs", 1250},  {"sk", 1250},  {"sl", 1250},  {"hr", 1250},  {"ro", 1250},
      {"sq", 1250},  {"bs", 1250},  {"tk", 1250},  {"ru", 1251},  {"uk", 1251},  {"be", 1251},  {"bg", 1251},
      {"mk", 1251},  {"sr", 1251},  {"kk", 1251},  {"ky", 1251},  {"mn", 1251},  {"tt", 1251},  {"tg", 1251},
      {"ba", 1251},  {"sah", 1251}, {"el", 1253},  {"tr", 1254},  {"az", 1254},  {"uz", 1254},  {"he", 1255},
      {"yi", 1255},  {"ar", 1256},  {"fa", 1256},  {"ur", 1256},  {"ps", 1256},  {"ug", 1256},  {"sd", 1256},
      {"ckb", 1256}, {"et", 1257},  {"lv", 1257},  {"lt", 1257},  {"vi", 1258},  {"th", 874},   {"ja", 932},
      {"zh", 936},   {"ko", 949},   {"yue", 950},
  };
  auto It = CodePages.find(Code);
  // Languages not in the table get 1252.
  return It != CodePages.end() ? It->second : 1252;
}

const std::vector<TQrnLocaleInfo>& QrnSupportedLocales() {
  // The list is built on the first call and never deleted, so returned references and pointers
  // stay valid to the end of the run.
  static const std::vector<TQrnLocaleInfo>* Locales = new std::vector<TQrnLocaleInfo>(EnumerateLocales());
  return *Locales;
}

const TQrnLocaleInfo* QrnFindLocaleByName(std::string_view Name) {
  std::u16string Wanted = Utf8ToUtf16(Name);
  for (const TQrnLocaleInfo& Info : QrnSupportedLocales()) {
    UErrorCode Status = U_ZERO_ERROR;
    // Names are compared case-insensitively with default case folding. The first match in
    // enumeration order is returned.
    if (u_strCaseCompare(AsUChar(Info.EnglishName.data()), static_cast<int32_t>(Info.EnglishName.size()),
                         AsUChar(Wanted.data()), static_cast<int32_t>(Wanted.size()), U_FOLD_CASE_DEFAULT,
                         &Status) == 0 &&
        U_SUCCESS(Status))
      return &Info;
  }
  return nullptr;
}

const TQrnLocaleInfo* QrnFindLocaleById(std::uint32_t LocaleId) {
  const auto& Locales = QrnSupportedLocales();
  // An exact id is tried first, then the primary language alone. For example, 0x0807 matches an
  // entry 0x0407 on the second pass because both have primary 0x07.
  for (const TQrnLocaleInfo& Info : Locales)
    if (Info.LocaleId == LocaleId) return &Info;
  for (const TQrnLocaleInfo& Info : Locales)
    if ((Info.LocaleId & 0x3FF) == (LocaleId & 0x3FF)) return &Info;
  return nullptr;
}

TQrnLocaleCollation::TQrnLocaleCollation(const TQrnLocaleInfo& Locale, TStrCmpOptions Options)
    : FLocale(Locale), FAnsiCodePage(TQrnCodePage::Get(Locale.CodePage)) {
  FLocaleId = Locale.LocaleId;
  FCodePage = Locale.CodePage;
  FOptions = Options & COLLATOR_OPTIONS;
  FDisplayName = ShortName(Locale.EnglishName);

  UErrorCode Status = U_ZERO_ERROR;
  FCollator = ucol_open(Locale.Code.c_str(), &Status);
  if (U_FAILURE(Status)) RaiseLocaleNotSupported(FLocaleId, FDisplayName);
  const bool CaseSensitive = (FOptions & scoCaseSensitive) != 0;
  const bool AccentSensitive = (FOptions & scoAccentSensitive) != 0;
  // Case plus accent gives tertiary strength and accent alone gives secondary. Case alone gives
  // primary plus the case level set on the next line, and neither gives primary.
  UCollationStrength Strength = CaseSensitive && AccentSensitive ? UCOL_TERTIARY
                                : AccentSensitive               ? UCOL_SECONDARY
                                                                : UCOL_PRIMARY;
  ucol_setStrength(FCollator, Strength);
  if (CaseSensitive && !AccentSensitive) ucol_setAttribute(FCollator, UCOL_CASE_LEVEL, UCOL_ON, &Status);
  // A letter followed by a combining mark equals the precomposed letter.
  ucol_setAttribute(FCollator, UCOL_NORMALIZATION_MODE, UCOL_ON, &Status);
  // Status piles up across both setAttribute calls and is checked once. The collator must be
  // closed here, because the destructor does not run when a constructor throws.
  if (U_FAILURE(Status)) {
    ucol_close(FCollator);
    RaiseLocaleNotSupported(FLocaleId, FDisplayName);
  }
}

TQrnLocaleCollation::~TQrnLocaleCollation() { ucol_close(FCollator); }

const TQrnLocaleCollation& TQrnLocaleCollation::WithExtra(TStrCmpOptions ExtraOptions) const {
  // Extras can only add sensitivity. Wanted equal to FOptions returns this object.
  const TStrCmpOptions Wanted = (FOptions | ExtraOptions) & COLLATOR_OPTIONS;
  if (Wanted == FOptions) return *this;
  // The acquire/release pair makes the variant's construction visible to any thread that loads the
  // pointer. Two threads racing here both get the same cached object from QrnLocaleCollation, so a
  // repeated store writes the same value.
  const TQrnLocaleCollation* Variant = FVariants[Wanted].load(std::memory_order_acquire);
  if (Variant == nullptr) {
    Variant = &QrnLocaleCollation(FLocale, Wanted);
    FVariants[Wanted].store(Variant, std::memory_order_release);
  }
  return *Variant;
}

int TQrnLocaleCollation::CompareUnits(std::u16string_view A, std::u16string_view B) const {
  return ucol_strcoll(FCollator, AsUChar(A.data()), static_cast<int32_t>(A.size()), AsUChar(B.data()),
                      static_cast<int32_t>(B.size()));
}

int TQrnLocaleCollation::CompareWide(std::u16string_view A, std::u16string_view B, TStrCmpOptions ExtraOptions) const {
  // The chosen variant's CompareUnits is passed to ComparePrefixMaximum as the comparer.
  const TQrnLocaleCollation& Collation = WithExtra(ExtraOptions);
  return ComparePrefixMaximum<char16_t>(
      A, B, [&Collation](std::u16string_view X, std::u16string_view Y) { return Collation.CompareUnits(X, Y); });
}

int TQrnLocaleCollation::CompareAnsi(std::string_view A, std::string_view B, TStrCmpOptions ExtraOptions) const {
  // Reused per thread: index searches compare many short keys.
  thread_local std::u16string WideA;
  thread_local std::u16string WideB;
  // The buffers are cleared on each call because they keep earlier keys.
  WideA.clear();
  WideB.clear();
  FAnsiCodePage.AppendUtf16(A, WideA);
  FAnsiCodePage.AppendUtf16(B, WideB);
  return CompareWide(WideA, WideB, ExtraOptions);
}

std::u16string TQrnLocaleCollation::UpperWide(std::u16string_view Text) const {
  return MapCase(u_strToUpper, Text, FLocale.Code);
}

std::u16string TQrnLocaleCollation::LowerWide(std::u16string_view Text) const {
  return MapCase(u_strToLower, Text, FLocale.Code);
}

// The text is decoded through the code page, mapped in UTF-16 and encoded back through the same
// code page, so the case rules are the locale's and not per byte.
std::string TQrnLocaleCollation::UpperAnsi(std::string_view Text) const {
  std::u16string Wide;
  FAnsiCodePage.AppendUtf16(Text, Wide);
  std::string Out;
  FAnsiCodePage.AppendAnsi(UpperWide(Wide), Out);
  return Out;
}

std::string TQrnLocaleCollation::LowerAnsi(std::string_view Text) const {
  std::u16string Wide;
  FAnsiCodePage.AppendUtf16(Text, Wide);
  std::string Out;
  FAnsiCodePage.AppendAnsi(LowerWide(Wide), Out);
  return Out;
}

const TQrnLocaleCollation& QrnLocaleCollation(const TQrnLocaleInfo& Locale, TStrCmpOptions Options) {
  // Collation objects live for the whole run: types and indexes keep references to them.
  static auto* Collations = new std::map<std::pair<const TQrnLocaleInfo*, TStrCmpOptions>, TQrnLocaleCollation*>();
  // The key uses the address of Locale, so callers must pass the same TQrnLocaleInfo object, as
  // QrnSupportedLocales provides. The lock is held while a new collator is built.
  const TStrCmpOptions Key = Options & COLLATOR_OPTIONS;
  std::lock_guard<std::mutex> Guard(GCollationsLock);
  auto It = Collations->find({&Locale, Key});
  if (It == Collations->end()) It = Collations->emplace(std::make_pair(&Locale, Key), new TQrnLocaleCollation(Locale, Key)).first;
  return *It->second;
}

}  // namespace qrn
