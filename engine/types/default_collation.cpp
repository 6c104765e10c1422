/*
 * Compares and case-maps text under the engine default collation, using fixed tables built at
 * compile time. A base-letter table feeds two mapped tables, one case-folded and one exact.
 * TMappedReader walks one string through the chosen table, and CompareMapped runs two readers side
 * by side: the first differing mapped value decides, and if none differs, the remembered accent
 * positions decide. The collation class ORs its stored options with each call's extra options and
 * passes the comparison to ComparePrefixMaximum, while the Upper and Lower methods rewrite each
 * character through the tables built by MakeCaseMap.
 */
#include "engine/types/default_collation.h"

#include <algorithm>
#include <array>

namespace qrn {

namespace {

// Base letter of each position 0..255 (code page 1252 numbering); unlisted positions stay.
constexpr std::array<std::uint8_t, 256> MakeBaseLetters() {
  std::array<std::uint8_t, 256> Table{};
  // Starts as the identity, so every position that no Range below names keeps its own value; each
  // Range then overwrites an inclusive span of positions with one base letter.
  for (int I = 0; I < 256; ++I) Table[I] = static_cast<std::uint8_t>(I);
  auto Range = [&Table](int From, int To, char Base) {
    for (int I = From; I <= To; ++I) Table[I] = static_cast<std::uint8_t>(Base);
  };
  Range(0x8A, 0x8A, 'S');
  Range(0x8C, 0x8C, 'O');
  Range(0x9A, 0x9A, 's');
  Range(0x9C, 0x9C, 'o');
  Range(0x9F, 0x9F, 'Y');
  Range(0xC0, 0xC6, 'A');
  Range(0xC7, 0xC7, 'C');
  Range(0xC8, 0xCB, 'E');
  Range(0xCC, 0xCF, 'I');
  Range(0xD0, 0xD0, 'D');
  Range(0xD1, 0xD1, 'N');
  Range(0xD2, 0xD6, 'O');
  Range(0xD8, 0xD8, 'O');
  Range(0xD9, 0xDC, 'U');
  Range(0xDD, 0xDD, 'Y');
  Range(0xDF, 0xDF, 's');
  Range(0xE0, 0xE6, 'a');
  Range(0xE7, 0xE7, 'c');
  Range(0xE8, 0xEB, 'e');
  Range(0xEC, 0xEF, 'i');
  Range(0xF0, 0xF0, 'd');
  Range(0xF1, 0xF1, 'n');
  Range(0xF2, 0xF6, 'o');
  Range(0xF8, 0xF8, 'o');
  Range(0xF9, 0xFC, 'u');
  Range(0xFD, 0xFD, 'y');
  Range(0xFF, 0xFF, 'y');
  return Table;
}

constexpr std::array<std::uint8_t, 256> GBaseLetters = MakeBaseLetters();

// Mapped value of a character below 256 (127 excluded, it depends on the width), case folded or
// not. Bit 15 of an entry marks a character replaced by its base letter (an accent).
constexpr std::uint16_t ACCENT = 0x8000;

constexpr std::array<std::uint16_t, 256> MakeMapped(bool CaseSensitive) {
  std::array<std::uint16_t, 256> Table{};
  for (int I = 0; I < 256; ++I) {
    std::uint16_t Value = GBaseLetters[I];
    // The accent bit is set only for positions 128 and up whose base letter differs, so ASCII is
    // never marked as accented; it is worked out before the '^' and case steps, which therefore
    // never set it.
    bool Accent = I >= 128 && Value != I;
    if (I == '^') Value = ' ';
    // Folding runs on the base letter, so in the folded table an accented lower-case letter and
    // its upper-case partner reach the same upper-case ASCII letter, while the exact table keeps
    // them apart by case.
    if (!CaseSensitive && Value >= 'a' && Value <= 'z') Value = static_cast<std::uint16_t>(Value - 32);
    Table[I] = static_cast<std::uint16_t>(Value | (Accent ? ACCENT : 0));
  }
  return Table;
}

constexpr std::array<std::uint16_t, 256> GMappedFolded = MakeMapped(false);
constexpr std::array<std::uint16_t, 256> GMappedExact = MakeMapped(true);

constexpr unsigned SHARP_S = 0xDF;

// Yields the mapped characters of one string; 'ß' may yield two.
template <class TChar>
class TMappedReader {
 public:
  TMappedReader(std::basic_string_view<TChar> Text, const std::array<std::uint16_t, 256>& Table, bool ExpandSharpS,
                std::uint32_t Highest)
      : FPos(Text.data()), FEnd(Text.data() + Text.size()), FTable(Table), FExpand(ExpandSharpS), FHighest(Highest) {}

  // False at the end. Accent tells whether the character was replaced by its base letter.
  bool Next(std::uint32_t& Value, bool& Accent) {
    if (FPending != 0) {
      Value = FPending;
      FPending = 0;
      Accent = false;
      return true;
    }
    if (FPos == FEnd) return false;
    // Going through the unsigned type keeps ANSI bytes from 128 upward as 128..255 rather than
    // negative values, which would index outside the table.
    std::uint32_t Char = static_cast<std::make_unsigned_t<TChar>>(*FPos++);
    if (Char >= 256) {
      Value = Char;
      Accent = false;
    } else if (Char == 127) {
      // No table entry reaches 0xFF, so in ANSI text 127 sorts above every other byte; in wide
      // text it ties with U+FFFF.
      Value = FHighest;
      Accent = false;
    } else if (Char == SHARP_S && FExpand) {
      // The first 's' is returned now and kept in FPending for the next call; both halves are
      // unaccented, so 'ß' matches a plain "ss" in either table.
      Value = FTable['s'];
      FPending = Value;
      Accent = false;
    } else {
      std::uint16_t Entry = FTable[Char];
      Value = Entry & ~ACCENT;
      Accent = (Entry & ACCENT) != 0;
    }
    return true;
  }

 private:
  const TChar* FPos;
  const TChar* FEnd;
  const std::array<std::uint16_t, 256>& FTable;
  bool FExpand;
  std::uint32_t FHighest;
  std::uint32_t FPending = 0;
};

template <class TChar>
int CompareMapped(std::basic_string_view<TChar> A, std::basic_string_view<TChar> B, TStrCmpOptions Options,
                  std::uint32_t Highest) {
  // Identical leading characters map identically and keep both strings at the same mapped
  // position; an accent among them is seen at equal positions in both and forgotten at once.
  // So the common prefix can be skipped without changing the result.
  const auto Mismatch = std::mismatch(A.begin(), A.end(), B.begin(), B.end());
  A.remove_prefix(static_cast<std::size_t>(Mismatch.first - A.begin()));
  B.remove_prefix(static_cast<std::size_t>(Mismatch.second - B.begin()));
  // Both strings being emptied by the prefix skip means they were identical.
  if (A.empty() && B.empty()) return 0;
  const auto& Table = (Options & scoCaseSensitive) ? GMappedExact : GMappedFolded;
  const bool Expand = (Options & scoLigatureSensitive) == 0;
  const bool TrackAccents = (Options & scoAccentSensitive) != 0;
  TMappedReader<TChar> ReaderA(A, Table, Expand, Highest);
  TMappedReader<TChar> ReaderB(B, Table, Expand, Highest);
  long AccentA = -1;  // first remembered accent position, -1 = none
  long AccentB = -1;
  for (long Position = 0;; ++Position) {
    std::uint32_t ValueA = 0, ValueB = 0;
    bool IsAccentA = false, IsAccentB = false;
    const bool HasA = ReaderA.Next(ValueA, IsAccentA);
    const bool HasB = ReaderB.Next(ValueB, IsAccentB);
    if (!HasA || !HasB) {
      if (HasA) return 1;
      if (HasB) return -1;
      break;
    }
    if (ValueA != ValueB) return ValueA < ValueB ? -1 : 1;
    if (TrackAccents) {
      if (IsAccentA && AccentA < 0) AccentA = Position;
      if (IsAccentB && AccentB < 0) AccentB = Position;
      // Example with folding and accent tracking, "eé" against "ée": both map to "EE"; position 0
      // records AccentB = 0 and position 1 records AccentA = 1; the two differ, so neither is
      // cleared, and the end returns -1 because A's accent comes later.
      if (AccentA >= 0 && AccentA == AccentB) AccentA = AccentB = -1;
    }
  }
  // If exactly one side remembered an accent, the string without one is less, so "e" < "é" under
  // scoAccentSensitive; if both did, the earlier accent makes its string greater.
  if (AccentA == AccentB) return 0;
  if (AccentA < 0) return -1;
  if (AccentB < 0) return 1;
  return AccentA < AccentB ? 1 : -1;
}

// Case partners of the default collation, 0 where a character has none.
constexpr std::array<std::uint8_t, 256> MakeCaseMap(bool ToUpper) {
  std::array<std::uint8_t, 256> Table{};
  for (int I = 0; I < 256; ++I) Table[I] = static_cast<std::uint8_t>(I);
  for (int Lower = 0; Lower < 256; ++Lower) {
    // Entries without a partner keep their value from the identity fill. 0xF7 lies between the two
    // lower-case ranges and is left out, so it and 0xD7 map to themselves.
    bool HasPartner = (Lower >= 'a' && Lower <= 'z') || (Lower >= 0xE0 && Lower <= 0xF6) || (Lower >= 0xF8 && Lower <= 0xFE);
    if (!HasPartner) continue;
    if (ToUpper) {
      Table[Lower] = static_cast<std::uint8_t>(Lower - 32);
    } else {
      Table[Lower - 32] = static_cast<std::uint8_t>(Lower);
    }
  }
  if (ToUpper) {
    // The partner of 0xFF breaks the 32-apart pattern, so it is set by hand in each direction.
    Table[0xFF] = 0x9F;
  } else {
    Table[0x9F] = 0xFF;
  }
  return Table;
}

constexpr std::array<std::uint8_t, 256> GUpper = MakeCaseMap(true);
constexpr std::array<std::uint8_t, 256> GLower = MakeCaseMap(false);

constexpr char16_t WIDE_Y_DIAERESIS_UPPER = 0x0178;

}  // namespace

int QrnDefaultCompareWide(std::u16string_view A, std::u16string_view B, TStrCmpOptions Options) {
  // Wide text passes 0xFFFF as the value that character 127 compares as; the ANSI variant below
  // passes 0xFF.
  return CompareMapped<char16_t>(A, B, Options, 0xFFFF);
}

int QrnDefaultCompareAnsi(std::string_view A, std::string_view B, TStrCmpOptions Options) {
  return CompareMapped<char>(A, B, Options, 0xFF);
}

TQrnDefaultCollation::TQrnDefaultCollation(TStrCmpOptions Options) {
  // Locale, code page and display name are fixed; only the options differ between instances.
  FLocaleId = QRN_DEFAULT_LOCALE_ID;
  FCodePage = 1252;
  FOptions = Options;
  FDisplayName = "Quarn";
}

int TQrnDefaultCollation::CompareWide(std::u16string_view A, std::u16string_view B, TStrCmpOptions ExtraOptions) const {
  // The stored options are ORed with the per-call ones, so ExtraOptions can add sensitivities but
  // never remove those of the collation.
  const TStrCmpOptions Options = FOptions | ExtraOptions;
  return ComparePrefixMaximum<char16_t>(A, B, [Options](std::u16string_view X, std::u16string_view Y) {
    return QrnDefaultCompareWide(X, Y, Options);
  });
}

int TQrnDefaultCollation::CompareAnsi(std::string_view A, std::string_view B, TStrCmpOptions ExtraOptions) const {
  const TStrCmpOptions Options = FOptions | ExtraOptions;
  return ComparePrefixMaximum<char>(
      A, B, [Options](std::string_view X, std::string_view Y) { return QrnDefaultCompareAnsi(X, Y, Options); });
}

std::u16string TQrnDefaultCollation::UpperWide(std::u16string_view Text) const {
  std::u16string Out(Text);
  for (char16_t& Char : Out) {
    // Wide text holds Unicode code points, where the upper-case partner of U+00FF is U+0178 rather
    // than 0x9F, so it is handled before the table; characters from 256 upward pass through
    // unchanged.
    if (Char == 0xFF) {
      Char = WIDE_Y_DIAERESIS_UPPER;
    } else if (Char < 256) {
      Char = GUpper[Char];
    }
  }
  return Out;
}

std::u16string TQrnDefaultCollation::LowerWide(std::u16string_view Text) const {
  std::u16string Out(Text);
  for (char16_t& Char : Out) {
    // U+0178 lowers back to U+00FF, the reverse of UpperWide.
    if (Char == WIDE_Y_DIAERESIS_UPPER) {
      Char = 0xFF;
    } else if (Char < 256 && Char != 0x9F) {  // U+009F is a control character, not 'Ÿ'
      Char = GLower[Char];
    }
  }
  return Out;
}

std::string TQrnDefaultCollation::UpperAnsi(std::string_view Text) const {
  std::string Out(Text);
  // Each byte is cast to unsigned char to index the table; ANSI text uses the 0x9F/0xFF pair
  // directly because bytes are read as code page 1252 positions.
  for (char& Char : Out) Char = static_cast<char>(GUpper[static_cast<unsigned char>(Char)]);
  return Out;
}

std::string TQrnDefaultCollation::LowerAnsi(std::string_view Text) const {
  std::string Out(Text);
  for (char& Char : Out) Char = static_cast<char>(GLower[static_cast<unsigned char>(Char)]);
  return Out;
}

}  // namespace qrn
