// TSqlScanner: reads the tokens of a condition text one at a time.
//
// Blanks, tabs and line ends between tokens are skipped, and so are comments: "--" and "//" to the
// end of the line, "/*" up to the next "*/". A token is:
//  - a word: a letter (A-Z, a-z, ÄÖÜäöü), then word characters (those letters, ß, digits, '-',
//    '_'); a keyword (sql_token.h) or sqltIdentifier;
//  - a quoted name (sqltReference): "..." with "" for one double quote, [...] without doubling,
//    or '$' followed by word characters;
//  - a string (sqltString): '...' with '' for one apostrophe;
//  - a number (sqltNumber): a digit, then digits, '_', '.', ':' (and the local decimal separator
//    when AllowLocalFormats; a trailing one is given back), then an optional exponent
//    E[+|-]digits; a word character right after it is error 45;
//  - a parameter (sqltParameter): ':' and a word;
//  - a symbol: ( ) , . ; * + = - / % < <= <> > >= ! != and "||" (read as sqltPlus with the text
//    "||"; the character after the first bar is taken whatever it is).
// Any other character is error 45; an unclosed string or quoted name is error 56. The token's
// text is the string or name without delimiters, the word, number or symbol as written, and
// "<end of statement>" at the end, which every further read returns again.
#pragma once

#include <cstddef>
#include <string>

#include "engine/filter/sql_token.h"

namespace qrn {

class TSqlScanner {
 public:
  // The state of the scanner after a token; saved and restored for backtracking.
  struct TState {
    std::size_t StatementPos = 1;  // 1-based position of the next character
    TSqlTokenType LastTokenType = sqltEndOfStatement;
    std::u16string LastTokenString;
    std::size_t LastTokenPos = 1;  // 1-based start of the current token
  };

  void SetText(std::u16string Text);
  const std::u16string& StatementText() const { return FText; }
  bool AllowLocalFormats = false;

  // Reads the first token.
  void Init();
  // Reads the next token; raises ESqlParser 45 or 56.
  void Next();

  TSqlTokenType TokenType() const { return FState.LastTokenType; }
  const std::u16string& TokenString() const { return FState.LastTokenString; }
  std::size_t TokenPos() const { return FState.LastTokenPos; }
  const TState& State() const { return FState; }
  void Restore(const TState& State) { FState = State; }

  // The character that separates decimals in numbers with local formats.
  static char16_t LocalDecimalSeparator();

 private:
  char16_t At(std::size_t Index) const { return Index < FText.size() ? FText[Index] : u'\0'; }
  bool SkipBlanksAndComments(std::size_t& I);
  void ReadQuoted(std::size_t& I, char16_t Close, bool Doubling, TSqlTokenType Type);
  void ReadNumber(std::size_t& I);
  [[noreturn]] void CharacterNotAllowed(std::size_t I) const;

  std::u16string FText;
  TState FState;
};

}  // namespace qrn
