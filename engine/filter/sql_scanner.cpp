/*
 * Implements the scanner: Next skips blanks and comments from the saved position, looks at the
 * first character and hands quoted texts and numbers to ReadQuoted and ReadNumber, all of which
 * advance one shared 0-based index I. All scanner state lives in FState, which holds 1-based
 * positions, so a caller can save it and Restore it to backtrack. SetText and Init both reset
 * FState to the start of the text. Errors are thrown as ESqlParser: 45 for a character that starts
 * no token, and the unexpected-token form for an unclosed quote.
 */
#include "engine/filter/sql_scanner.h"

#include "engine/filter/sql_parse_error.h"
#include "engine/types/date_time_codec.h"
#include "engine/types/text.h"

namespace qrn {

void TSqlScanner::SetText(std::u16string Text) {
  FText = std::move(Text);
  // Resetting the state drops any token of the previous text, so positions count from 1 again.
  FState = TState{};
}

void TSqlScanner::Init() {
  FState = TState{};
  // Init restarts at position 1 and reads the first token, so TokenType is valid right after it.
  Next();
}

char16_t TSqlScanner::LocalDecimalSeparator() { return QrnGetLocalFormats().DecimalSeparator; }

void TSqlScanner::CharacterNotAllowed(std::size_t I) const {
  // The message carries the single offending character and its 1-based position I + 1.
  throw ESqlParser(45, {Utf16ToUtf8(std::u16string_view(FText).substr(I, 1))}, FText, I + 1);
}

// Skips what separates tokens; false when the text ends.
bool TSqlScanner::SkipBlanksAndComments(std::size_t& I) {
  for (;;) {
    while (I < FText.size() && SqlIsBlank(FText[I])) ++I;
    // The caller turns false into the end-of-statement token.
    if (I >= FText.size()) return false;
    const char16_t C = FText[I], D = At(I + 1);
    // A line comment stops before the '\n', and the blank loop skips that on the next pass.
    if ((C == u'-' && D == u'-') || (C == u'/' && D == u'/')) {
      while (I < FText.size() && FText[I] != u'\n') ++I;
    } else if (C == u'/' && D == u'*') {
      const std::size_t End = FText.find(u"*/", I + 2);
      // An unclosed block comment swallows the rest of the text, so the scan ends as at the end of
      // the statement.
      I = End == std::u16string::npos ? FText.size() : End + 2;
    } else {
      return true;
    }
  }
}

void TSqlScanner::ReadQuoted(std::size_t& I, char16_t Close, bool Doubling, TSqlTokenType Type) {
  std::u16string Text;
  // Skips the opening delimiter; Text collects the content without delimiters.
  ++I;
  for (;;) {
    // Reaching the end without Close is reported at LastTokenPos, which is the 1-based position of
    // the opening delimiter that Next set before this call.
    if (I >= FText.size())
      throw EQrnSqlUnexpectedToken(Utf16ToUtf8(std::u16string(1, Close)), "<end of statement>", FText,
                                   FState.LastTokenPos);
    if (FText[I] == Close) {
      // With doubling, two Close characters stand for one: 'it''s' yields it's. For [...] doubling
      // is off, so the first ']' ends the name.
      if (Doubling && At(I + 1) == Close) {
        Text += Close;
        I += 2;
        continue;
      }
      ++I;
      break;
    }
    Text += FText[I++];
  }
  FState.LastTokenType = Type;
  FState.LastTokenString = std::move(Text);
}

void TSqlScanner::ReadNumber(std::size_t& I) {
  const std::size_t Start = I;
  // A value of '\0' turns the local separator test off in the loop below.
  const char16_t Local = AllowLocalFormats ? LocalDecimalSeparator() : u'\0';
  while (I < FText.size()) {
    const char16_t C = FText[I];
    if (SqlIsDigit(C) || C == u'_' || C == u'.' || C == u':' || (Local != u'\0' && C == Local))
      ++I;
    else
      break;
  }
  // The loop only takes ',' when it is the local separator. I - 1 is in range because the first
  // character was a digit.
  if (FText[I - 1] == u',') --I;  // "IN (1, 2)": the comma separates
  // Example: in "1.5e+3" the loop reads 1.5, then this step takes e, + and 3, and the exponent
  // stays in the token text.
  if (At(I) == u'E' || At(I) == u'e') {
    ++I;
    if (At(I) == u'+' || At(I) == u'-') ++I;
    while (SqlIsDigit(At(I))) ++I;
  }
  // A word character glued to the number, such as the 'x' in "12x", is error 45 at its position.
  if (I < FText.size() && SqlIsWordChar(FText[I])) CharacterNotAllowed(I);
  FState.LastTokenType = sqltNumber;
  FState.LastTokenString = FText.substr(Start, I - Start);
}

void TSqlScanner::Next() {
  std::size_t I = FState.StatementPos - 1;
  if (!SkipBlanksAndComments(I)) {
    // Setting both positions past the end makes every later Next land here again and return the
    // same end token.
    FState.LastTokenPos = FText.size() + 1;
    FState.StatementPos = FText.size() + 1;
    FState.LastTokenType = sqltEndOfStatement;
    FState.LastTokenString = u"<end of statement>";
    return;
  }
  // LastTokenPos is set before any reader runs, so ReadQuoted can report an unclosed quote at its
  // opening position.
  FState.LastTokenPos = I + 1;
  const char16_t C = FText[I];
  auto Symbol = [&](TSqlTokenType Type, std::size_t Length) {
    FState.LastTokenType = Type;
    FState.LastTokenString = FText.substr(I, Length);
    I += Length;
  };
  if (SqlIsWordStart(C)) {
    const std::size_t Start = I;
    while (I < FText.size() && SqlIsWordChar(FText[I])) ++I;
    FState.LastTokenString = FText.substr(Start, I - Start);
    // The whole word is looked up case-insensitively; a word that is not in the keyword table
    // becomes sqltIdentifier.
    FState.LastTokenType = SqlKeywordOf(FState.LastTokenString);
  } else if (C == u'"') {
    ReadQuoted(I, u'"', true, sqltReference);
  } else if (C == u'[') {
    ReadQuoted(I, u']', false, sqltReference);
  } else if (C == u'\'') {
    ReadQuoted(I, u'\'', true, sqltString);
  } else if (C == u'$') {
    // The '$' is skipped and is not part of the name; a '$' with no word after it gives an empty
    // name.
    const std::size_t Start = ++I;
    while (I < FText.size() && SqlIsWordChar(FText[I])) ++I;
    FState.LastTokenType = sqltReference;
    FState.LastTokenString = FText.substr(Start, I - Start);
  } else if (SqlIsDigit(C)) {
    ReadNumber(I);
  } else if (C == u':') {
    // A ':' that is not followed by a letter starts no token and is error 45.
    if (!SqlIsWordStart(At(I + 1))) CharacterNotAllowed(I);
    const std::size_t Start = ++I;
    while (I < FText.size() && SqlIsWordChar(FText[I])) ++I;
    FState.LastTokenType = sqltParameter;
    FState.LastTokenString = FText.substr(Start, I - Start);
  } else {
    const char16_t D = At(I + 1);
    switch (C) {
      case u'(': Symbol(sqltLeftParenthesis, 1); break;
      case u')': Symbol(sqltRightParenthesis, 1); break;
      case u',': Symbol(sqltComma, 1); break;
      case u'.': Symbol(sqltDot, 1); break;
      case u';': Symbol(sqltSemicolon, 1); break;
      case u'*': Symbol(sqltAsterisk, 1); break;
      case u'+': Symbol(sqltPlus, 1); break;
      case u'=': Symbol(sqltEqual, 1); break;
      case u'-': Symbol(sqltMinus, 1); break;
      case u'/': Symbol(sqltDivisor, 1); break;
      case u'%': Symbol(sqltMod, 1); break;
      case u'<':
        // The three-character "<=>" is tested before "<=", so it reads as sqltNotEqual like "<>",
        // while "<=" alone is sqltEqualOrLess.
        if (D == u'>') Symbol(sqltNotEqual, 2);
        else if (D == u'=' && At(I + 2) == u'>') Symbol(sqltNotEqual, 3);
        else if (D == u'=') Symbol(sqltEqualOrLess, 2);
        else Symbol(sqltLess, 1);
        break;
      case u'>': D == u'=' ? Symbol(sqltEqualOrGreater, 2) : Symbol(sqltGreater, 1); break;
      case u'!': D == u'=' ? Symbol(sqltNotEqual, 2) : Symbol(sqltExclamationMark, 1); break;
      case u'|':
        FState.LastTokenType = sqltPlus;
        FState.LastTokenString = u"||";
        I = std::min(I + 2, FText.size());
        break;
      default: CharacterNotAllowed(I);
    }
  }
  // Turns the 0-based index after the token back into the 1-based StatementPos for the next call.
  FState.StatementPos = I + 1;
}

}  // namespace qrn
