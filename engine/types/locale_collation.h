// Locale collations: string comparison and case mapping by an ICU collator.
//
// The supported locales are ICU's language-only locales ("hu", "de", ...) in ICU's enumeration
// order that have a Windows locale id. Each is known by its English language name as ICU reports
// it ("Hungarian"), its locale id (the Windows LCID ICU gives for the language in its most likely
// country: Hungarian 0x040E, German 0x0407) and its ANSI code page (QrnAnsiCodePageOfLanguage).
//
// Options map to collator settings by (case-sensitive, accent-sensitive):
//   (no, no)  primary strength              (no, yes)  secondary strength
//   (yes, no) primary strength + case level (yes, yes) tertiary strength
// Ligature sensitivity does not apply: the collator's own rules decide about ligatures.
//
// Each collation object owns one collator, opened and configured in its constructor and never
// changed afterwards. ICU allows concurrent ucol_strcoll calls on one collator that is not being
// modified, so a collation object may be used from several threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types/collation.h"

struct UCollator;

namespace qrn {

class TQrnCodePage;

struct TQrnLocaleInfo {
  std::string Code;             // ICU language code, "hu"
  std::u16string EnglishName;   // "Hungarian"
  std::uint32_t LocaleId = 0;   // Windows LCID, 0x040E
  int CodePage = 1252;          // ANSI code page
};

// The supported locales in enumeration order (built on first use).
const std::vector<TQrnLocaleInfo>& QrnSupportedLocales();
// The first supported locale whose English language name equals Name case-insensitively.
const TQrnLocaleInfo* QrnFindLocaleByName(std::string_view Name);
// The supported locale with this id; failing that, the first with the same primary language
// (the low 10 bits), so that ids of other countries of a language still work. nullptr if none.
const TQrnLocaleInfo* QrnFindLocaleById(std::uint32_t LocaleId);

// Windows ANSI code page of an ICU language code. ICU has no such data, so this is a table of the
// Windows defaults: 1250 Central European (hu, pl, cs, sk, sl, hr, ro, sq, bs, tk), 1251 Cyrillic,
// 1253 Greek, 1254 Turkish (tr, az, uz), 1255 Hebrew, 1256 Arabic script, 1257 Baltic, 1258
// Vietnamese, 874 Thai, 932/936/949/950 East Asian, 1252 for every other language (including the
// languages Windows treats as Unicode-only).
int QrnAnsiCodePageOfLanguage(std::string_view LanguageCode);

class TQrnLocaleCollation final : public TQrnCollation {
 public:
  TQrnLocaleCollation(const TQrnLocaleInfo& Locale, TStrCmpOptions Options);
  ~TQrnLocaleCollation() override;
  TQrnLocaleCollation(const TQrnLocaleCollation&) = delete;
  TQrnLocaleCollation& operator=(const TQrnLocaleCollation&) = delete;

  const TQrnLocaleInfo& Locale() const { return FLocale; }

  int CompareWide(std::u16string_view A, std::u16string_view B, TStrCmpOptions ExtraOptions = 0) const override;
  int CompareAnsi(std::string_view A, std::string_view B, TStrCmpOptions ExtraOptions = 0) const override;

  std::u16string UpperWide(std::u16string_view Text) const override;
  std::u16string LowerWide(std::u16string_view Text) const override;
  std::string UpperAnsi(std::string_view Text) const override;
  std::string LowerAnsi(std::string_view Text) const override;

 private:
  // The collation of the same locale that applies Options OR-ed with ExtraOptions.
  const TQrnLocaleCollation& WithExtra(TStrCmpOptions ExtraOptions) const;
  int CompareUnits(std::u16string_view A, std::u16string_view B) const;

  const TQrnLocaleInfo& FLocale;
  const TQrnCodePage& FAnsiCodePage;
  UCollator* FCollator = nullptr;
  mutable std::atomic<const TQrnLocaleCollation*> FVariants[8] = {};
};

// The shared locale collation object of a locale and options (created on first request).
const TQrnLocaleCollation& QrnLocaleCollation(const TQrnLocaleInfo& Locale, TStrCmpOptions Options);

}  // namespace qrn
