/*
 * Parses one column definition string into a TQrnNewColumn. The whole text is first split into
 * tokens, then read in a fixed order: name, type word, optional arguments in parentheses, then
 * trailing clauses. The type word is looked up in kTypes, whose TArgs entry decides how
 * ParseArguments checks the arguments and which column field (Number, Text or EnumNames) they
 * fill. Every problem goes through Fail, which raises EColumnDefinitionError with the full
 * definition text, so a bad definition never yields a partial column.
 */
#include "tools/qrn/column_definition_parser.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <vector>

#include "engine/types/text.h"

namespace qrn::tool {

namespace {

// Word is any run of characters up to whitespace, a parenthesis, a comma or a quote; Quoted and
// Text come from double and single quotes.
enum class TTokenKind { Word, Quoted, Text, Open, Close, Comma };

struct TToken {
  TTokenKind Kind;
  std::string Value;  // word, quoted name ("...") or text ('...') without quotes
};

// What a type word takes in parentheses.
enum class TArgs { None, Number, OptionalNumber, Table, Names, Char };

struct TTypeWord {
  const char* Word;
  std::uint8_t Code;
  TArgs Args;
};

// Looked up by exact match of the upper-cased type word; INT and INTEGER, DOUBLE and FLOAT map to
// the same code.
constexpr TTypeWord kTypes[] = {
    {"VARCHAR", qctAnsiString, TArgs::Number},        {"VARWCHAR", qctWideString, TArgs::Number},
    {"CHAR", qctChar, TArgs::Char},                   {"SMALLINT", qctSmallInt, TArgs::None},
    {"INTEGER", qctInteger, TArgs::None},             {"INT", qctInteger, TArgs::None},
    {"BIGINT", qctBigInt, TArgs::None},               {"BYTE", qctByte, TArgs::None},
    {"BOOLEAN", qctBoolean, TArgs::None},             {"DOUBLE", qctFloat, TArgs::OptionalNumber},
    {"FLOAT", qctFloat, TArgs::OptionalNumber},       {"DATE", qctDate, TArgs::None},
    {"TIME", qctTime, TArgs::OptionalNumber},         {"TIMESTAMP", qctTimeStamp, TArgs::None},
    {"LONGVARCHAR", qctAnsiMemo, TArgs::None},        {"LONGVARWCHAR", qctWideMemo, TArgs::None},
    {"LONGVARBINARY", qctBlob, TArgs::None},          {"BINARY", qctFixedBinary, TArgs::Number},
    {"GUID", qctGuid, TArgs::None},                   {"RECORDID", qctRecordId, TArgs::OptionalNumber},
    {"LINK", qctLink, TArgs::Table},                  {"RELATION", qctRelation, TArgs::Table},
    {"ENUM", qctEnum, TArgs::Names},
};

// Each character goes through unsigned char before toupper, since a negative char value is
// undefined there.
std::string Upper(std::string_view Text) {
  std::string U(Text);
  for (char& C : U) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return U;
}

class TParser {
 public:
  // Tokenizing in the constructor means an unclosed quote is reported before any part of the
  // definition is parsed.
  explicit TParser(std::string_view Definition) : FDefinition(Definition) { Tokenize(); }

  TQrnNewColumn Parse(int Level) {
    TQrnNewColumn Column;
    if (AtEnd()) Fail("the column name is missing");
    const TToken& Name = Next();
    // A single-quoted token is refused here: only a word or a double-quoted name names a column.
    if (Name.Kind != TTokenKind::Word && Name.Kind != TTokenKind::Quoted) Fail("the column name is missing");
    Column.Name = Utf8ToUtf16(Name.Value);

    if (AtEnd() || Peek().Kind != TTokenKind::Word) Fail("the type is missing");
    const std::string TypeWord = Upper(Next().Value);
    const TTypeWord* Type = nullptr;
    for (const auto& T : kTypes) {
      if (TypeWord == T.Word) Type = &T;
    }
    if (Type == nullptr) Fail("unknown type \"" + TypeWord + "\"");
    Column.ColumnType = Type->Code;
    ParseArguments(*Type, Column);

    std::optional<bool> Nullable;
    bool HasCollation = false;
    while (!AtEnd()) {
      const TToken& T = Next();
      const std::string Word = T.Kind == TTokenKind::Word ? Upper(T.Value) : std::string();
      // NOT counts only when the next token is the word NULL; a lone NOT, or NOT before a
      // single-quoted 'NULL', falls to the final branch and fails as unexpected.
      if (Word == "NOT" && !AtEnd() && Upper(Peek().Value) == "NULL" && Peek().Kind == TTokenKind::Word) {
        Next();
        if (Nullable.has_value()) Fail("nullability is given twice");
        Nullable = false;
      } else if (Word == "NULL") {
        if (Nullable.has_value()) Fail("nullability is given twice");
        Nullable = true;
      } else if (Word == "COLLATE") {
        if (AtEnd() || (Peek().Kind != TTokenKind::Word && Peek().Kind != TTokenKind::Quoted))
          Fail("COLLATE needs a collation name");
        if (HasCollation) Fail("COLLATE is given twice");
        if (!QrnIsStringType(Type->Code) && Type->Code != qctAnsiMemo && Type->Code != qctWideMemo)
          Fail("COLLATE applies only to text columns");
        Column.Text = Utf8ToUtf16(Next().Value);
        HasCollation = true;
      } else {
        Fail("unexpected \"" + T.Value + "\"");
      }
    }
    // An explicit NULL or NOT NULL wins; otherwise the engine's rule for this type at this level
    // decides.
    const bool MakeNullable = Nullable.value_or(QrnTypeMayBeNullable(Type->Code, Level));
    if (MakeNullable) Column.Options |= qcoNullable;
    return Column;
  }

 private:
  [[noreturn]] void Fail(const std::string& Problem) const {
    throw EColumnDefinitionError("Column definition \"" + std::string(FDefinition) + "\": " + Problem);
  }

  bool AtEnd() const { return FPos >= FTokens.size(); }
  const TToken& Peek() const { return FTokens[FPos]; }
  const TToken& Next() { return FTokens[FPos++]; }

  void Tokenize() {
    std::size_t i = 0;
    const std::string_view S = FDefinition;
    while (i < S.size()) {
      const char C = S[i];
      if (std::isspace(static_cast<unsigned char>(C))) {
        ++i;
      } else if (C == '(' || C == ')' || C == ',') {
        FTokens.push_back({C == '(' ? TTokenKind::Open : C == ')' ? TTokenKind::Close : TTokenKind::Comma, {}});
        ++i;
      } else if (C == '"' || C == '\'') {
        std::string Value;
        ++i;
        for (;;) {
          if (i >= S.size()) Fail("a quote is not closed");
          if (S[i] == C) {
            // A doubled quote of the same kind adds one quote and stays inside the token; for
            // example 'it''s' yields it's.
            if (i + 1 < S.size() && S[i + 1] == C) {
              Value.push_back(C);
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          Value.push_back(S[i++]);
        }
        FTokens.push_back({C == '"' ? TTokenKind::Quoted : TTokenKind::Text, Value});
      } else {
        std::size_t End = i;
        while (End < S.size() && !std::isspace(static_cast<unsigned char>(S[End])) && S[End] != '(' &&
               S[End] != ')' && S[End] != ',' && S[End] != '"' && S[End] != '\'')
          ++End;
        FTokens.push_back({TTokenKind::Word, std::string(S.substr(i, End - i))});
        i = End;
      }
    }
  }

  // The items between parentheses (words or quoted texts separated by commas); none when the
  // type word is not followed by "(".
  std::optional<std::vector<std::string>> Arguments() {
    if (AtEnd() || Peek().Kind != TTokenKind::Open) return std::nullopt;
    Next();
    std::vector<std::string> Items;
    for (;;) {
      if (AtEnd()) Fail("\")\" is missing");
      const TToken& T = Next();
      // Because a value is required before each separator, () and a trailing comma such as (a,)
      // both fail here, so a returned list is never empty.
      if (T.Kind != TTokenKind::Word && T.Kind != TTokenKind::Text && T.Kind != TTokenKind::Quoted)
        Fail("a value is missing in parentheses");
      Items.push_back(T.Value);
      if (AtEnd()) Fail("\")\" is missing");
      const TToken& Sep = Next();
      if (Sep.Kind == TTokenKind::Close) return Items;
      if (Sep.Kind != TTokenKind::Comma) Fail("unexpected \"" + Sep.Value + "\" in parentheses");
    }
  }

  std::int32_t Number(const std::string& Text, const char* Type) const {
    std::int32_t Value = 0;
    // from_chars takes an optional minus and digits only, so +5, 5.0, 2x and values beyond int32
    // all fail; -1 parses and is refused by the sign test.
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (Error != std::errc() || End != Text.data() + Text.size() || Value < 0)
      Fail(std::string(Type) + " needs a whole number, not \"" + Text + "\"");
    return Value;
  }

  void ParseArguments(const TTypeWord& Type, TQrnNewColumn& Column) {
    const auto Items = Arguments();
    const auto Count = Items ? Items->size() : 0;
    switch (Type.Args) {
      case TArgs::None:
        if (Items) Fail(std::string(Type.Word) + " takes no value in parentheses");
        break;
      case TArgs::Char:
        // The argument is compared as text, so CHAR(1) passes and CHAR(01) fails.
        if (Items && (Count != 1 || Items->front() != "1")) Fail("CHAR holds one character: CHAR or CHAR(1)");
        break;
      case TArgs::Number:
        // Count is 0 without parentheses, so this also rejects VARCHAR with no size, and
        // Items->front() below is reached only with one item.
        if (Count != 1) Fail(std::string(Type.Word) + " needs a size, as in " + Type.Word + "(20)");
        Column.Number = Number(Items->front(), Type.Word);
        break;
      case TArgs::OptionalNumber:
        if (Items && Count != 1) Fail(std::string(Type.Word) + " takes one number in parentheses");
        // Without parentheses RECORDID starts at 1, while DOUBLE, FLOAT and TIME get 0.
        Column.Number = Items ? Number(Items->front(), Type.Word) : (Type.Code == qctRecordId ? 1 : 0);
        break;
      case TArgs::Table:
        // An empty quoted name such as LINK('') is refused as well as a missing one.
        if (Count != 1 || Items->front().empty()) Fail(std::string(Type.Word) + " needs a table, as in " + Type.Word + "(Other)");
        Column.Text = Utf8ToUtf16(Items->front());
        break;
      case TArgs::Names:
        // Count is 0 only when no parentheses follow, since Arguments rejects an empty list.
        if (Count == 0) Fail("ENUM needs its value names, as in ENUM(a,b)");
        for (const auto& Name : *Items) Column.EnumNames.push_back(Utf8ToUtf16(Name));
        break;
    }
  }

  std::string_view FDefinition;
  std::vector<TToken> FTokens;
  std::size_t FPos = 0;
};

}  // namespace

// The parser is a temporary, so FDefinition's view of the caller's text lives exactly as long as
// the parse.
TQrnNewColumn ParseColumnDefinition(std::string_view Definition, int Level) { return TParser(Definition).Parse(Level); }

}  // namespace qrn::tool
