/*
 * Creates one code page object per Windows number and keeps it for the whole run. Get looks the
 * number up in a mutex-guarded map and, on a miss, probes ICU converter names and builds the
 * object; a thread-local pointer skips the lock when a thread asks again for the same number. The
 * constructor records the converter's round-trip set and, for single-byte pages, fills the byte
 * and unit tables, after which conversions only read this state. Multi-byte conversions open a
 * fresh ICU converter each time, measure the result with a preflight call, then convert into the
 * resized output.
 */
#include "engine/types/code_page.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <unicode/uset.h>

#include <map>
#include <mutex>
#include <stdexcept>

namespace qrn {

namespace {

struct TConverterCloser {
  // Deleter that closes a converter on every return and throw path.
  void operator()(UConverter* Converter) const { ucnv_close(Converter); }
};
using TConverterPtr = std::unique_ptr<UConverter, TConverterCloser>;

TConverterPtr OpenConverter(const std::string& Name) {
  UErrorCode Status = U_ZERO_ERROR;
  TConverterPtr Converter(ucnv_open(Name.c_str(), &Status));
  // Any ICU failure yields null, which callers read as "no such converter".
  if (U_FAILURE(Status)) return nullptr;
  // Exact mappings only; the '?' substitution is ours, see AppendAnsi.
  ucnv_setFallback(Converter.get(), false);
  return Converter;
}

// ICU name of a Windows code page, "" when ICU knows none.
std::string ConverterNameOf(int CodePage) {
  // UTF-8 is mapped directly instead of being probed under a Windows-style name.
  if (CodePage == 65001) return "UTF-8";
  // The first prefix that ICU can open wins; for 1252 that is "windows-1252" when ICU knows it.
  // Each probe opens and then closes a converter.
  for (const char* Prefix : {"windows-", "cp", "ibm-"}) {
    std::string Name = Prefix + std::to_string(CodePage);
    if (OpenConverter(Name)) return Name;
  }
  return {};
}

[[noreturn]] void RaiseUnsupported(int CodePage) {
  throw std::runtime_error("Code page " + std::to_string(CodePage) + " is not supported");
}

[[noreturn]] void RaiseIcu(const char* What, UErrorCode Status) {
  throw std::runtime_error(std::string(What) + ": " + u_errorName(Status));
}

// Code page objects live for the whole run (callers keep references to them).
std::mutex GCodePagesLock;
std::map<int, TQrnCodePage*>& CodePages() {
  // Heap-allocated and never deleted, so the references handed out stay valid through static
  // destruction.
  static auto* Pages = new std::map<int, TQrnCodePage*>();
  return *Pages;
}

}  // namespace

const TQrnCodePage& TQrnCodePage::Get(int CodePage) {
  // Most threads use one or two code pages; remember the last one without locking.
  thread_local const TQrnCodePage* Last = nullptr;
  // Last only ever points at an object in the map, and those objects are never freed, so it can be
  // read without the lock.
  if (Last != nullptr && Last->FNumber == CodePage) return *Last;

  std::lock_guard<std::mutex> Guard(GCodePagesLock);
  auto& Pages = CodePages();
  auto It = Pages.find(CodePage);
  if (It == Pages.end()) {
    std::string Name = ConverterNameOf(CodePage);
    // An unsupported number is not stored, so each later call probes ICU again and throws again.
    if (Name.empty()) RaiseUnsupported(CodePage);
    // If the constructor throws, nothing is inserted and lock_guard still unlocks.
    It = Pages.emplace(CodePage, new TQrnCodePage(CodePage, std::move(Name))).first;
  }
  Last = It->second;
  return *It->second;
}

bool TQrnCodePage::IsSupported(int CodePage) {
  try {
    // On success this also creates and caches the page.
    Get(CodePage);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

TQrnCodePage::TQrnCodePage(int Number, std::string ConverterName)
    : FNumber(Number), FConverterName(std::move(ConverterName)) {
  TConverterPtr Converter = OpenConverter(FConverterName);
  if (!Converter) RaiseUnsupported(Number);
  UErrorCode Status = U_ZERO_ERROR;
  FRoundTrip = uset_openEmpty();
  // UCNV_ROUNDTRIP_SET leaves out fallback-only mappings, so only exact mappings count.
  ucnv_getUnicodeSet(Converter.get(), FRoundTrip, UCNV_ROUNDTRIP_SET, &Status);
  if (U_FAILURE(Status)) RaiseIcu("ucnv_getUnicodeSet", Status);
  // A frozen set is read-only and may be queried from several threads.
  uset_freeze(FRoundTrip);
  // A maximum of one byte per character selects the table path.
  FSingleByte = ucnv_getMaxCharSize(Converter.get()) == 1;
  if (FSingleByte) BuildSingleByteTables();
}

TQrnCodePage::~TQrnCodePage() { uset_close(FRoundTrip); }

// Reads every byte through ICU once. A byte without an exact mapping reads as U+FFFD; a Unicode
// unit is written as a byte only when the byte reads back as that unit.
void TQrnCodePage::BuildSingleByteTables() {
  TConverterPtr Converter = OpenConverter(FConverterName);
  // One byte per BMP unit, where 0 marks "no mapping"; NUL is therefore handled separately in
  // CanEncode and AppendAnsi.
  FFromUnicode.assign(0x10000, 0);
  for (int Byte = 0; Byte < 256; ++Byte) {
    char In = static_cast<char>(Byte);
    UChar Out[4];
    UErrorCode Status = U_ZERO_ERROR;
    ucnv_reset(Converter.get());
    // STOP makes an unmapped byte fail instead of producing a substitute.
    ucnv_setToUCallBack(Converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &Status);
    int32_t Length = ucnv_toUChars(Converter.get(), Out, 4, &In, 1, &Status);
    if (U_SUCCESS(Status) && Length == 1 && uset_contains(FRoundTrip, Out[0])) {
      FToUnicode[Byte] = Out[0];
      // When two bytes read as the same unit, the lower byte is the one written for that unit.
      if (FFromUnicode[Out[0]] == 0) FFromUnicode[Out[0]] = static_cast<std::uint8_t>(Byte);
    } else {
      FToUnicode[Byte] = 0xFFFD;
    }
  }
  FToUnicode[0] = 0;
}

bool TQrnCodePage::CanEncode(char32_t CodePoint) const {
  if (CodePoint == 0) return true;
  // Code points above U+FFFF never fit a single-byte page.
  if (FSingleByte) return CodePoint < 0x10000 && FFromUnicode[CodePoint] != 0;
  return uset_contains(FRoundTrip, static_cast<UChar32>(CodePoint));
}

void TQrnCodePage::AppendUtf16(std::string_view Ansi, std::u16string& Out) const {
  if (Ansi.empty()) return;
  if (FSingleByte) {
    std::size_t Start = Out.size();
    Out.resize(Start + Ansi.size());
    for (std::size_t I = 0; I < Ansi.size(); ++I) Out[Start + I] = FToUnicode[static_cast<unsigned char>(Ansi[I])];
    return;
  }
  TConverterPtr Converter = OpenConverter(FConverterName);
  UErrorCode Status = U_ZERO_ERROR;
  // Preflight: with no buffer, ICU reports the needed length through U_BUFFER_OVERFLOW_ERROR.
  int32_t Length = ucnv_toUChars(Converter.get(), nullptr, 0, Ansi.data(), static_cast<int32_t>(Ansi.size()), &Status);
  if (Status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(Status)) RaiseIcu("Code page conversion", Status);
  Status = U_ZERO_ERROR;
  std::size_t Start = Out.size();
  // One extra unit leaves room for the terminator that ICU writes; the resize below trims it off
  // again.
  Out.resize(Start + Length + 1);
  // Clears the state left by the preflight call.
  ucnv_reset(Converter.get());
  ucnv_toUChars(Converter.get(), reinterpret_cast<UChar*>(Out.data() + Start), Length + 1, Ansi.data(),
                static_cast<int32_t>(Ansi.size()), &Status);
  if (U_FAILURE(Status)) RaiseIcu("Code page conversion", Status);
  Out.resize(Start + Length);
}

void TQrnCodePage::AppendAnsi(std::u16string_view Text, std::string& Out) const {
  if (Text.empty()) return;
  if (FSingleByte) {
    Out.reserve(Out.size() + Text.size());
    for (std::size_t I = 0; I < Text.size(); ++I) {
      char16_t Unit = Text[I];
      if (Unit == 0) {
        Out.push_back('\0');
      } else if (U16_IS_LEAD(Unit) && I + 1 < Text.size() && U16_IS_TRAIL(Text[I + 1])) {
        Out.push_back('?');  // one '?' for a whole supplementary character
        ++I;
      } else {
        std::uint8_t Byte = FFromUnicode[Unit];
        // A unit with no table entry becomes '?'.
        Out.push_back(Byte != 0 ? static_cast<char>(Byte) : '?');
      }
    }
    return;
  }
  // Replace what has no exact mapping first, so that ICU never chooses a fallback.
  std::u16string Exact;
  Exact.reserve(Text.size());
  for (std::size_t I = 0; I < Text.size();) {
    UChar32 CodePoint;
    std::size_t Next = I;
    // Decodes one code point; a lone surrogate comes out as the surrogate itself and is replaced
    // with '?'.
    U16_NEXT(Text.data(), Next, Text.size(), CodePoint);
    if (CanEncode(static_cast<char32_t>(CodePoint)) && !U_IS_SURROGATE(CodePoint))
      Exact.append(Text.substr(I, Next - I));
    else
      Exact.push_back(u'?');
    I = Next;
  }
  TConverterPtr Converter = OpenConverter(FConverterName);
  UErrorCode Status = U_ZERO_ERROR;
  // ICU's own substitute is also '?'; the status of this call is overwritten by the reset on the
  // next line.
  ucnv_setSubstChars(Converter.get(), "?", 1, &Status);
  Status = U_ZERO_ERROR;
  int32_t Length = ucnv_fromUChars(Converter.get(), nullptr, 0, reinterpret_cast<const UChar*>(Exact.data()),
                                   static_cast<int32_t>(Exact.size()), &Status);
  if (Status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(Status)) RaiseIcu("Code page conversion", Status);
  Status = U_ZERO_ERROR;
  std::size_t Start = Out.size();
  Out.resize(Start + Length + 1);
  ucnv_reset(Converter.get());
  ucnv_fromUChars(Converter.get(), Out.data() + Start, Length + 1, reinterpret_cast<const UChar*>(Exact.data()),
                  static_cast<int32_t>(Exact.size()), &Status);
  if (U_FAILURE(Status)) RaiseIcu("Code page conversion", Status);
  Out.resize(Start + Length);
}

}  // namespace qrn
