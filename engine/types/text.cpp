/*
 * Converts text between UTF-8, UTF-16 and ANSI code pages, with ICU for the Unicode forms and
 * TQrnCodePage for the ANSI ones. A process-wide default ANSI code page is kept, and it can only
 * be changed to a page that TQrnCodePage::Get accepts. When asked to compose, UTF-16 to ANSI first
 * joins each base unit and the combining marks after it into their NFC form. It keeps that form
 * only where the target page can encode every code point of it.
 */
#include "engine/types/text.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <atomic>
#include <stdexcept>

#include "engine/types/code_page.h"

namespace qrn {

namespace {

// Starts at 1252; relaxed loads and stores fit because no other data is published with it.
std::atomic<int> GSystemAnsiCodePage{1252};

[[noreturn]] void RaiseIcu(const char* What, UErrorCode Status) {
  throw std::runtime_error(std::string(What) + ": " + u_errorName(Status));
}

const UChar* AsUChar(const char16_t* Text) { return reinterpret_cast<const UChar*>(Text); }

// NFC form of one letter and the combining marks after it.
std::u16string Composed(std::u16string_view Cluster) {
  UErrorCode Status = U_ZERO_ERROR;
  const UNormalizer2* Nfc = unorm2_getNFCInstance(&Status);
  if (U_FAILURE(Status)) RaiseIcu("unorm2_getNFCInstance", Status);
  std::u16string Out(Cluster.size(), u'\0');  // composition never lengthens a cluster
  int32_t Length = unorm2_normalize(Nfc, AsUChar(Cluster.data()), static_cast<int32_t>(Cluster.size()),
                                    reinterpret_cast<UChar*>(Out.data()), static_cast<int32_t>(Out.size()), &Status);
  // Any failure, including an NFC form longer than the buffer, leaves the cluster uncomposed.
  if (U_FAILURE(Status)) return std::u16string(Cluster);
  Out.resize(Length);
  return Out;
}

bool AllEncodable(const TQrnCodePage& Page, std::u16string_view Text) {
  for (std::size_t I = 0; I < Text.size();) {
    UChar32 CodePoint;
    U16_NEXT(Text.data(), I, Text.size(), CodePoint);
    // An unpaired surrogate comes back as a surrogate code point and counts as unencodable.
    if (U_IS_SURROGATE(CodePoint) || !Page.CanEncode(static_cast<char32_t>(CodePoint))) return false;
  }
  return true;
}

// Tests one UTF-16 unit, so marks outside the BMP never extend a cluster.
bool IsCombining(char16_t Unit) { return u_getCombiningClass(Unit) != 0; }

// Composes each letter + combining marks whose composed form the code page can represent; other
// clusters stay as they are (their marks then become '?').
std::u16string ComposeFor(const TQrnCodePage& Page, std::u16string_view Text) {
  std::u16string Out;
  Out.reserve(Text.size());
  std::size_t I = 0;
  while (I < Text.size()) {
    // A cluster is one unit plus the combining units after it; in 1252, e followed by U+0301
    // becomes é, which the page encodes.
    std::size_t End = I + 1;
    while (End < Text.size() && IsCombining(Text[End])) ++End;
    std::u16string_view Cluster = Text.substr(I, End - I);
    if (Cluster.size() > 1) {
      std::u16string Nfc = Composed(Cluster);
      if (AllEncodable(Page, Nfc)) {
        Out += Nfc;
      } else {
        Out += Cluster;
      }
    } else {
      Out += Cluster;
    }
    I = End;
  }
  return Out;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view Text) {
  if (Text.empty()) return {};
  std::u16string Out(Text.size(), u'\0');  // UTF-16 never needs more units than UTF-8 bytes
  int32_t Length = 0;
  UErrorCode Status = U_ZERO_ERROR;
  // Malformed UTF-8 is replaced by U+FFFD instead of failing.
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(Out.data()), static_cast<int32_t>(Out.size()), &Length, Text.data(),
                       static_cast<int32_t>(Text.size()), 0xFFFD, nullptr, &Status);
  if (U_FAILURE(Status)) RaiseIcu("UTF-8 conversion", Status);
  Out.resize(Length);
  return Out;
}

std::string Utf16ToUtf8(std::u16string_view Text) {
  if (Text.empty()) return {};
  std::string Out(Text.size() * 3, '\0');  // at most three bytes per UTF-16 unit
  int32_t Length = 0;
  UErrorCode Status = U_ZERO_ERROR;
  u_strToUTF8WithSub(Out.data(), static_cast<int32_t>(Out.size()), &Length, AsUChar(Text.data()),
                     static_cast<int32_t>(Text.size()), 0xFFFD, nullptr, &Status);
  if (U_FAILURE(Status)) RaiseIcu("UTF-16 conversion", Status);
  Out.resize(Length);
  return Out;
}

int GetSystemAnsiCodePage() { return GSystemAnsiCodePage.load(std::memory_order_relaxed); }

void SetSystemAnsiCodePage(int CodePage) {
  // Validation comes first, so a rejected page throws and the current default stays.
  TQrnCodePage::Get(CodePage);  // raises for a code page that cannot be converted
  GSystemAnsiCodePage.store(CodePage, std::memory_order_relaxed);
}

std::u16string AnsiToUtf16(std::string_view Ansi, int CodePage) {
  std::u16string Out;
  TQrnCodePage::Get(CodePage).AppendUtf16(Ansi, Out);
  return Out;
}

std::string Utf16ToAnsi(std::u16string_view Text, int CodePage, bool Compose) {
  const TQrnCodePage& Page = TQrnCodePage::Get(CodePage);
  std::string Out;
  if (Compose) {
    bool HasMarks = false;
    for (char16_t Unit : Text) {
      // The bound test runs first, so units below U+0300 skip the property lookup.
      if (Unit >= 0x300 && IsCombining(Unit)) {
        HasMarks = true;
        break;
      }
    }
    // Only text with marks pays for the cluster pass.
    if (HasMarks) {
      Page.AppendAnsi(ComposeFor(Page, Text), Out);
      return Out;
    }
  }
  Page.AppendAnsi(Text, Out);
  return Out;
}

}  // namespace qrn
