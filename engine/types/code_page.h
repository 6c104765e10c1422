// Windows code pages for ANSI text, built on ICU's converters.
//
// A TQrnCodePage converts between the bytes of one Windows code page and UTF-16. Only exact
// (round-trip) mappings are used: a character the code page cannot represent becomes '?', never a
// look-alike ("best fit") letter, so 'ő' in code page 1252 is '?' and not 'o'.
//
// Single-byte code pages (1250, 1252, ...) are turned into two fixed tables when first used: 256
// UTF-16 units for reading and 65536 bytes for writing. Multi-byte code pages (932, 936, 949, 950,
// 65001) convert through a fresh ICU converter per call, with characters outside the code page's
// round-trip set replaced by '?' before conversion, because ICU's own substitution may still
// apply fallback mappings for some characters.
//
// Code page objects are created once per number, never freed and immutable afterwards, so they
// may be used from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct USet;

namespace qrn {

class TQrnCodePage {
 public:
  // The code page with a Windows number; raises std::runtime_error "Code page %d is not supported"
  // when ICU has no converter for it.
  static const TQrnCodePage& Get(int CodePage);
  // Whether ICU can convert the code page.
  static bool IsSupported(int CodePage);

  ~TQrnCodePage();
  TQrnCodePage(const TQrnCodePage&) = delete;
  TQrnCodePage& operator=(const TQrnCodePage&) = delete;

  int Number() const { return FNumber; }
  bool IsSingleByte() const { return FSingleByte; }

  // Appends the UTF-16 form of Ansi to Out.
  void AppendUtf16(std::string_view Ansi, std::u16string& Out) const;
  // Appends the code page form of Text to Out; unrepresentable characters become '?'.
  void AppendAnsi(std::u16string_view Text, std::string& Out) const;
  // Whether the code point has an exact mapping in this code page.
  bool CanEncode(char32_t CodePoint) const;

  // Single-byte code pages only: the UTF-16 unit of a byte.
  char16_t ByteToUnit(unsigned char Byte) const { return FToUnicode[Byte]; }

 private:
  TQrnCodePage(int Number, std::string ConverterName);
  void BuildSingleByteTables();

  int FNumber;
  std::string FConverterName;
  bool FSingleByte = false;
  char16_t FToUnicode[256] = {};
  std::vector<std::uint8_t> FFromUnicode;  // single-byte: byte of each BMP unit, 0 = none
  USet* FRoundTrip = nullptr;              // multi-byte: frozen set of exactly mapped code points
};

}  // namespace qrn
