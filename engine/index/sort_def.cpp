#include "engine/index/sort_def.h"

#include "engine/index/index_errors.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

bool IsBlank(char16_t C) { return C == u' ' || C == u'\t' || C == u'\r' || C == u'\n'; }
bool IsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }

[[noreturn]] void Invalid(const std::u16string& Spec) {
  throw EQrnEngine(QRN_INVALID_INDEX_SPECIFICATION, {Utf16ToUtf8(Spec)});
}

// Walks Text from From and returns the position of the first character at bracket depth 0 and
// outside quotes for which Stop holds (npos when none). Depth drops below 0 on a closing bracket
// without its opening one, which is reported as npos with Unbalanced set.
template <class TStop>
std::size_t ScanTopLevel(const std::u16string& Text, std::size_t From, TStop&& Stop, bool& Unbalanced) {
  int Depth = 0;
  char16_t Quote = 0;
  Unbalanced = false;
  for (std::size_t I = From; I < Text.size(); ++I) {
    const char16_t C = Text[I];
    if (Quote != 0) {
      if (C == Quote) Quote = 0;
      continue;
    }
    if (Depth == 0 && Stop(C)) return I;
    if (C == u'"' || C == u'\'') Quote = C;
    else if (C == u'(' || C == u'[' || C == u'{') ++Depth;
    else if (C == u')' || C == u']' || C == u'}') {
      if (--Depth < 0) {
        Unbalanced = true;
        return std::u16string::npos;
      }
    }
  }
  if (Depth != 0 || Quote != 0) Unbalanced = true;
  return std::u16string::npos;
}

TQrnSpecReference ParseReference(std::u16string Part, const std::u16string& Spec) {
  TQrnSpecReference Ref;
  std::size_t Start = 0;
  while (Start < Part.size() && IsBlank(Part[Start])) ++Start;
  if (Start < Part.size() && Part[Start] == u'-') {
    Ref.Descending = true;
    ++Start;
  }
  if (Start < Part.size() && Part[Start] == u'$') ++Start;
  std::size_t End = Part.size();
  while (End > Start && IsBlank(Part[End - 1])) --End;
  // ":<number>" after the name (and after a closing brace) is accepted and ignored.
  std::size_t Digits = End;
  while (Digits > Start && IsDigit(Part[Digits - 1])) --Digits;
  if (Digits < End && Digits > Start + 1 && Part[Digits - 1] == u':') End = Digits - 1;
  std::u16string Name = Part.substr(Start, End - Start);
  if (!Name.empty() && Name.front() == u'{') Name = Name.size() >= 2 ? Name.substr(1, Name.size() - 2) : u"";
  if (Name.empty()) Invalid(Spec);
  Ref.Name = std::move(Name);
  return Ref;
}

}  // namespace

TQrnParsedSpec QrnParseIndexSpecification(const std::u16string& Spec) {
  TQrnParsedSpec Parsed;
  std::size_t First = 0;
  while (First < Spec.size() && IsBlank(Spec[First])) ++First;
  bool Unbalanced = false;

  if (First < Spec.size() && Spec[First] == u'(') {
    // The whole text must be one parenthesised expression; anything after its ")" (or a
    // missing ")") is refused rather than read as something else.
    const std::size_t Close = ScanTopLevel(Spec, First + 1, [](char16_t C) { return C == u')'; }, Unbalanced);
    if (Close == std::u16string::npos) Invalid(Spec);
    for (std::size_t I = Close + 1; I < Spec.size(); ++I)
      if (!IsBlank(Spec[I])) Invalid(Spec);
    Parsed.IsCalculated = true;
    Parsed.Expression = Spec.substr(First + 1, Close - First - 1);
    return Parsed;
  }

  std::size_t Start = 0;
  for (;;) {
    const std::size_t Comma = ScanTopLevel(Spec, Start, [](char16_t C) { return C == u','; }, Unbalanced);
    if (Unbalanced) Invalid(Spec);
    const std::size_t End = Comma == std::u16string::npos ? Spec.size() : Comma;
    Parsed.References.push_back(ParseReference(Spec.substr(Start, End - Start), Spec));
    if (Comma == std::u16string::npos) break;
    Start = Comma + 1;
  }
  return Parsed;
}

}  // namespace qrn
