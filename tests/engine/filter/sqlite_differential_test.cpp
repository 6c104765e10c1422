// Random conditions over random tables, in the engine and in SQLite: every condition's records
// must be exactly SQLite's rows, evaluated directly, as a static and as an incremental cursor
// filter, in physical order and in the order of the index the condition chooses (both ways)
// and of another index.
//
// Only conditions whose meaning is the same in both languages are generated: comparisons with
// constants and between numeric columns, AND / OR / NOT, parentheses, IS [NOT] NULL, BETWEEN,
// IN, + - * on numbers, LIKE with a prefix (and "column = 'text*'" with jokers), UPPER, LOWER,
// CHAR_LENGTH and ABS; strings compare under the default collation, which SQLite gets as the
// collation QRN (sqlite_oracle.h). Dates are 'yyyy-mm-dd' texts in SQLite.
//
// QRN_DIFF_SEED chooses the first table's seed, QRN_DIFF_CASES the conditions (see below). A
// failure prints the seed, the table's definition, the condition and the records that differ.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/filter/condition.h"
#include "engine/storage/catalog.h"
#include "engine/types/data_type.h"
#include "engine/types/text.h"
#include "tests/engine/filter/sqlite_oracle.h"
#include "tests/engine/storage/table_test_fixture.h"

namespace qrn::filter_test {
namespace {

// One generated row; a missing value is null.
struct TRowValues {
  std::optional<std::int32_t> N;
  std::optional<double> F;
  std::optional<std::string> A;
  std::optional<std::u16string> W;
  std::optional<int> D;  // days after 2019-12-31 (1..)
  std::int32_t K = 0;
};

std::string DateText(int Day) {
  static const int Lengths[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};  // 2020
  int Month = 0;
  while (Day > Lengths[Month]) Day -= Lengths[Month++];
  std::string Text = "2020-00-00";
  Text[5] = static_cast<char>('0' + (Month + 1) / 10);
  Text[6] = static_cast<char>('0' + (Month + 1) % 10);
  Text[8] = static_cast<char>('0' + Day / 10);
  Text[9] = static_cast<char>('0' + Day % 10);
  return Text;
}

std::int32_t PackedDate(int Day) {
  const std::string T = DateText(Day);
  return 2020 * 512 + std::stoi(T.substr(5, 2)) * 32 + std::stoi(T.substr(8, 2));
}

// The filter flags: jokers on ("column = 'text*'" is a prefix search), no local formats.
constexpr std::uint8_t kStatic = QRN_FILTER_FLAGS_STATIC | 0x20;
constexpr std::uint8_t kIncremental = QRN_FILTER_FLAGS_INCREMENTAL | 0x20;

const char* const kIndexSpecs[] = {"N", "-F", "A", "W", "D", "K", "A,N", "N,-D", "K,W", "-K,A"};

struct TCondition {
  std::string Text;    // the engine's
  std::string Sqlite;  // SQLite's
};

class TGenerator {
 public:
  explicit TGenerator(std::uint64_t Seed) : FRng(Seed) {}

  int Int(int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(FRng); }
  bool Chance(int Percent) { return Int(1, 100) <= Percent; }

  std::string Ansi() {
    static const char Letters[] = "abAB0z";
    std::string S;
    for (int I = Int(0, 3); I > 0; --I) S.push_back(Letters[Int(0, 5)]);
    return S;
  }
  std::u16string Wide() {
    static const char16_t Letters[] = u"abAB\u0151\u0150";
    std::u16string S;
    for (int I = Int(0, 3); I > 0; --I) S.push_back(Letters[Int(0, 5)]);
    return S;
  }
  double Real() { return Int(-30, 30) / 4.0; }

  TRowValues Row() {
    TRowValues R;
    if (!Chance(10)) R.N = Int(-15, 15);
    if (!Chance(10)) R.F = Real();
    if (!Chance(10)) R.A = Ansi();
    if (!Chance(10)) R.W = Wide();
    if (!Chance(10)) R.D = Int(1, 90);
    R.K = Int(0, 49);
    return R;
  }

  // ---- Conditions: the engine's text and SQLite's. They are the same text except for LIKE,
  // which is FALSE (not UNKNOWN) on a null here, so SQLite gets "(x IS NOT NULL AND x LIKE p)".
  std::string Number(bool Integer) {
    if (Integer || Chance(50)) return std::to_string(Int(-16, 16));
    std::ostringstream S;
    S << Real();
    return S.str();
  }
  std::string Quoted(const std::string& Text) { return "'" + Text + "'"; }
  std::string Constant(char Column) {
    switch (Column) {
      case 'N':
      case 'K': return Number(true);
      case 'F': return Number(false);
      case 'A': return Quoted(Ansi());
      case 'W': return Quoted(Utf16ToUtf8(Wide()));
      default: return Quoted(DateText(Int(1, 90)));
    }
  }
  std::string Comparison() { return std::vector<std::string>{"=", "<>", "<", "<=", ">", ">="}[Int(0, 5)]; }

  TCondition Predicate() {
    const char Column = "NFAWDK"[Int(0, 5)];
    const std::string Name(1, Column);
    switch (Int(0, 9)) {
      case 0: return Same(Name + (Chance(50) ? " IS NULL" : " IS NOT NULL"));
      case 1: return Same(Name + (Chance(20) ? " NOT" : "") + " BETWEEN " + Constant(Column) + " AND " + Constant(Column));
      case 2: {
        std::string List = Constant(Column);
        for (int I = Int(0, 3); I > 0; --I) List += ", " + Constant(Column);
        return Same(Name + (Chance(20) ? " NOT" : "") + " IN (" + List + ")");
      }
      case 3:
        if (Column == 'A' || Column == 'W') {
          const std::string Prefix = Column == 'A' ? Ansi() : Utf16ToUtf8(Wide());
          const bool Not = Chance(20);
          if (Chance(30)) {  // with jokers: the same as LIKE 'text%'
            return {std::string(Not ? "NOT " : "") + Name + " = " + Quoted(Prefix + "*"),
                    std::string(Not ? "NOT " : "") + "(" + Name + " IS NOT NULL AND " + Name + " LIKE " + Quoted(Prefix + "%") + ")"};
          }
          const std::string Pattern = Quoted(Prefix + (Chance(70) ? "%" : "_%"));
          return {Name + (Not ? " NOT" : "") + " LIKE " + Pattern,
                  std::string(Not ? "NOT " : "") + "(" + Name + " IS NOT NULL AND " + Name + " LIKE " + Pattern + ")"};
        }
        break;
      case 4: {  // arithmetic on the numeric columns
        const std::string X = std::string(1, "NFK"[Int(0, 2)]), Y = std::string(1, "NFK"[Int(0, 2)]);
        const std::string Op = std::string(1, "+-*"[Int(0, 2)]);
        if (Chance(50)) return Same("(" + X + " " + Op + " " + Number(X != "F") + ") " + Comparison() + " " + Number(false));
        return Same(X + " " + Op + " " + Y + " " + Comparison() + " " + Number(false));
      }
      case 6: {  // functions both languages have
        if (Column == 'A' || Column == 'W') {
          switch (Int(0, 2)) {
            case 0:
            case 1: {  // the result keeps the column's collation; SQLite's would be binary
              const std::string Function = Chance(50) ? "UPPER(" : "LOWER(";
              const std::string Tail = " " + Comparison() + " " + Constant(Column);
              return {Function + Name + ")" + Tail, Function + Name + ") COLLATE QRN" + Tail};
            }
            default: {
              const std::string Tail = " " + Comparison() + " " + std::to_string(Int(0, 3));
              return {"CHAR_LENGTH(" + Name + ")" + Tail, "length(" + Name + ")" + Tail};
            }
          }
        }
        if (Column == 'N' || Column == 'K') return Same("ABS(" + Name + ") " + Comparison() + " " + Number(true));
        break;
      }
      case 5: {  // two numeric columns
        const std::string X = std::string(1, "NFK"[Int(0, 2)]), Y = std::string(1, "NFK"[Int(0, 2)]);
        return Same(X + " " + Comparison() + " " + Y);
      }
      default: break;
    }
    if (Chance(15)) return Same(Constant(Column) + " " + Comparison() + " " + Name);  // the constant first
    return Same(Name + " " + Comparison() + " " + Constant(Column));
  }

  TCondition Condition(int Depth) {
    if (Depth <= 0 || Chance(35)) return Predicate();
    const auto Join = [](const TCondition& X, const char* Op, const TCondition& Y) {
      return TCondition{X.Text + Op + Y.Text, X.Sqlite + Op + Y.Sqlite};
    };
    switch (Int(0, 4)) {
      case 0:
      case 1: return Join(Condition(Depth - 1), " AND ", Condition(Depth - 1));
      case 2: return Join(Condition(Depth - 1), " OR ", Condition(Depth - 1));
      case 3: {
        const TCondition C = Condition(Depth - 1);
        return {"NOT (" + C.Text + ")", "NOT (" + C.Sqlite + ")"};
      }
      default: {
        const TCondition C = Condition(Depth - 1);
        return {"(" + C.Text + ")", "(" + C.Sqlite + ")"};
      }
    }
  }
  static TCondition Same(const std::string& Text) { return {Text, Text}; }

 private:
  std::mt19937_64 FRng;
};

std::string Describe(const TRowValues& R) {
  std::ostringstream S;
  S << "N=" << (R.N ? std::to_string(*R.N) : "null") << " F=";
  if (R.F) S << *R.F;
  else S << "null";
  S << " A=" << (R.A ? "'" + *R.A + "'" : "null") << " W=" << (R.W ? "'" + Utf16ToUtf8(*R.W) + "'" : "null")
    << " D=" << (R.D ? DateText(*R.D) : "null") << " K=" << R.K;
  return S.str();
}

std::uint64_t EnvNumber(const char* Name, std::uint64_t Default) {
  const char* Text = std::getenv(Name);
  return Text && *Text ? std::strtoull(Text, nullptr, 10) : Default;
}

class SqliteDifferentialTest : public TableDirTest {
 protected:
  void SetUp() override {
    TableDirTest::SetUp();
    Catalog = std::make_unique<TQrnCatalog>(Context());
    Catalog->OnError = [this](std::int16_t, const std::string& Message) { LastMessage = Message; };
  }
  void TearDown() override {
    Catalog.reset();
    TableDirTest::TearDown();
  }

  // A table of Rows random rows in both engines, with the indexes of kIndexSpecs.
  void Build(TGenerator& Gen, int Rows, const std::string& Name) {
    TQrnCreateTableArgs Args;
    Args.StoragePath = Name;
    Args.Columns = {QrnNewColumn(u"N", qctInteger, 0, qcoNullable),  QrnNewColumn(u"F", qctFloat, 2, qcoNullable),
                    QrnNewColumn(u"A", qctAnsiString, 12, qcoNullable), QrnNewColumn(u"W", qctWideString, 12, qcoNullable),
                    QrnNewColumn(u"D", qctDate, 0, qcoNullable),     QrnNewColumn(u"K", qctInteger)};
    for (const char* Spec : kIndexSpecs) Args.Indexes.push_back({IndexName(Spec), Utf8ToUtf16(Spec), false});
    ASSERT_EQ(Catalog->CreateTable(Args), 0) << Catalog->LastErrorMessage();
    const std::int16_t Slot = Catalog->OpenTable(Name, u"", false, false, false, QRN_RIGHTS_DEFAULT);
    ASSERT_GT(Slot, 0) << Catalog->LastErrorMessage();
    Table = Catalog->GetTable(Slot);

    Sqlite = std::make_unique<TSqliteOracle>();
    Sqlite->Exec("CREATE TABLE t(rn INTEGER PRIMARY KEY, N INTEGER, F REAL, A TEXT COLLATE QRN, W TEXT COLLATE QRN, "
                 "D TEXT, K INTEGER); BEGIN");
    Values.clear();
    Images.clear();
    std::vector<std::uint8_t> Record(static_cast<std::size_t>(Table->GetRecordSize()));
    for (int I = 0; I < Rows; ++I) {
      const TRowValues R = Gen.Row();
      Write(R, Record);
      const std::int32_t No = Table->AppendRecord(Record.data());
      ASSERT_EQ(No, I + 1) << LastMessage;
      Values.push_back(R);
      Images.push_back(Record);
      std::ostringstream Sql;
      Sql << "INSERT INTO t VALUES(" << No << ",";
      Sql << (R.N ? std::to_string(*R.N) : "NULL") << ",";
      if (R.F) Sql << *R.F;
      else Sql << "NULL";
      Sql << "," << (R.A ? "'" + *R.A + "'" : "NULL") << "," << (R.W ? "'" + Utf16ToUtf8(*R.W) + "'" : "NULL") << ","
          << (R.D ? "'" + DateText(*R.D) + "'" : "NULL") << "," << R.K << ")";
      Sqlite->Exec(Sql.str());
    }
    Sqlite->Exec("COMMIT");
  }

  static std::u16string IndexName(const char* Spec) {
    std::u16string Name = u"I_" + Utf8ToUtf16(Spec);
    for (char16_t& C : Name)
      if (C == u',' || C == u'-') C = u'_';
    return Name;
  }

  void Write(const TRowValues& R, std::vector<std::uint8_t>& Record) {
    ASSERT_EQ(Table->InitRecord(Record.data()), 0);
    for (int I = 0; I < Table->ColumnDefs().Count(); ++I) {
      const TQrnColumnDef& C = Table->ColumnDefs()[I];
      const TQrnDataType* T = QrnColumnDataType(C, Table->GetLevel());
      TQrnDataValue V;
      T->SetReference(V, Record.data() + C.Position);
      switch (I) {
        case 0: R.N ? T->SetInteger(V, *R.N) : T->SetNull(V); break;
        case 1: R.F ? T->SetDouble(V, *R.F) : T->SetNull(V); break;
        case 2: R.A ? T->SetAnsiString(V, *R.A) : T->SetNull(V); break;
        case 3: R.W ? T->SetWideString(V, *R.W) : T->SetNull(V); break;
        case 4: R.D ? T->SetDate(V, PackedDate(*R.D)) : T->SetNull(V); break;
        default: T->SetInteger(V, R.K);
      }
    }
  }

  // The record numbers of a cursor's view in its order.
  static std::vector<std::int32_t> Walk(TQrnCursor& C) {
    std::vector<std::int32_t> Numbers;
    for (std::int16_t R = C.First(); R >= 0; R = C.Next()) Numbers.push_back(C.RecordNo());
    return Numbers;
  }

  std::vector<std::int32_t> Filtered(const std::u16string& Text, std::uint8_t Flags, const std::u16string& Order,
                                     bool Reverse, TQrnFilterPlan* Plan = nullptr) {
    TQrnCursor Cursor(*Table, u"Diff");
    EXPECT_EQ(Cursor.Open(), 0);
    EXPECT_EQ(Cursor.SetIndex(Order, Reverse), 0);
    EXPECT_EQ(Cursor.SetUserSqlFilter(Text, Flags), 0) << LastMessage;
    if (Plan) *Plan = Cursor.FilterPlan();
    EXPECT_EQ(Cursor.ActivateFilter(), 0);
    return Walk(Cursor);
  }

  std::string Definition() const {
    std::string S = "N Integer NULL, F Float NULL, A VARCHAR(12) NULL, W VARWCHAR(12) NULL, D Date NULL, K Integer; indexes";
    for (const char* Spec : kIndexSpecs) S += std::string(" ") + Spec;
    return S;
  }

  // Checks one condition; false after a mismatch (already reported).
  bool Check(const TCondition& Case, std::uint64_t Seed, int CaseNo, TGenerator& Gen) {
    const std::vector<std::int32_t> Expected = Sqlite->Integers("SELECT rn FROM t WHERE " + Case.Sqlite);
    const std::u16string Wide = Utf8ToUtf16(Case.Text);
    std::ostringstream Where;
    Where << "QRN_DIFF_SEED=" << Seed << ", case " << CaseNo << " of the table of " << Images.size() << " rows\ntable: "
          << Definition() << "\ncondition: " << Case.Text
          << "\nSQLite: " << Case.Sqlite << "\n";
    const auto Differs = [&](const std::vector<std::int32_t>& Got, const std::string& How) {
      std::vector<std::int32_t> Sorted = Got;
      std::sort(Sorted.begin(), Sorted.end());
      if (Sorted == Expected) return false;
      std::ostringstream Report;
      Report << Where.str() << How << ": " << Got.size() << " records, SQLite " << Expected.size() << "\n";
      std::vector<std::int32_t> Extra, Missing;
      std::set_difference(Sorted.begin(), Sorted.end(), Expected.begin(), Expected.end(), std::back_inserter(Extra));
      std::set_difference(Expected.begin(), Expected.end(), Sorted.begin(), Sorted.end(), std::back_inserter(Missing));
      for (std::size_t I = 0; I < Extra.size() && I < 5; ++I)
        Report << "  only here: " << Extra[I] << " " << Describe(Values[Extra[I] - 1]) << "\n";
      for (std::size_t I = 0; I < Missing.size() && I < 5; ++I)
        Report << "  only SQLite: " << Missing[I] << " " << Describe(Values[Missing[I] - 1]) << "\n";
      ADD_FAILURE() << Report.str();
      return true;
    };

    // Directly, record by record.
    TQrnFilterTable FilterTable;
    FilterTable.Columns = &Table->ColumnDefs();
    FilterTable.Level = Table->GetLevel();
    FilterTable.Name = Table->GetName();
    TQrnSqlCondition Condition(Wide);
    try {
      Condition.Prepare(FilterTable, tpoUseJokers);
    } catch (const EQrnEngine& E) {
      ADD_FAILURE() << Where.str() << "refused: " << E.what();
      return false;
    }
    std::vector<std::int32_t> Direct;
    for (std::size_t R = 0; R < Images.size(); ++R)
      if (Condition.Evaluate(Images[R].data())) Direct.push_back(static_cast<std::int32_t>(R + 1));
    if (Differs(Direct, "evaluated directly")) return false;

    // The static filter walks the chosen index's range; the incremental one in that index's
    // order walks only the range. Every few cases also: physical order incremental, the chosen
    // order descending and another index's order.
    TQrnFilterPlan Plan;
    if (Differs(Filtered(Wide, kStatic, u"", false, &Plan), "static, physical order")) return false;
    const bool Full = CaseNo % 8 == 0;
    if (Full && Differs(Filtered(Wide, kIncremental, u"", false), "incremental, physical order"))
      return false;
    std::vector<std::pair<std::u16string, bool>> Orders;
    if (Plan.IndexNo != QRN_NO_INDEX) {
      Orders.push_back({Plan.IndexName, false});
      if (Full) Orders.push_back({Plan.IndexName, true});
    }
    if (Full) Orders.push_back({IndexName(kIndexSpecs[Gen.Int(0, static_cast<int>(std::size(kIndexSpecs)) - 1)]), Gen.Chance(50)});
    for (const auto& [Order, Reverse] : Orders) {
      const std::string How = " in " + Utf16ToUtf8(Order) + (Reverse ? " descending" : "");
      const std::vector<std::int32_t> Static = Filtered(Wide, kStatic, Order, Reverse);
      const std::vector<std::int32_t> Incremental = Filtered(Wide, kIncremental, Order, Reverse);
      if (Differs(Static, "static" + How) || Differs(Incremental, "incremental" + How)) return false;
      if (Static != Incremental) {
        ADD_FAILURE() << Where.str() << "static and incremental" << How << " differ in order";
        return false;
      }
    }
    return true;
  }

  std::unique_ptr<TQrnCatalog> Catalog;
  TQrnBaseTable* Table = nullptr;
  std::unique_ptr<TSqliteOracle> Sqlite;
  std::vector<TRowValues> Values;
  std::vector<std::vector<std::uint8_t>> Images;  // record images, by record number - 1
  std::string LastMessage;
};

// A table of a few thousand rows and a smaller one that gets most of the conditions: both
// seeded from QRN_DIFF_SEED (the first table's seed; the second's is one more).
TEST_F(SqliteDifferentialTest, RandomConditionsSelectSqlitesRows) {
  const std::uint64_t FirstSeed = EnvNumber("QRN_DIFF_SEED", 20261214);
  const int Cases = static_cast<int>(EnvNumber("QRN_DIFF_CASES", 1000));
  const struct {
    int Rows, Cases;
  } Tables[] = {{2000, Cases / 5}, {400, Cases}};
  int Failures = 0;
  for (std::uint64_t T = 0; T < std::size(Tables) && Failures < 3; ++T) {
    TGenerator Gen(FirstSeed + T);
    ASSERT_NO_FATAL_FAILURE(Build(Gen, Tables[T].Rows, "Diff" + std::to_string(T)));
    // One read lock over all the reading: each move would otherwise take its own from the lock file.
    ASSERT_EQ(Table->BeginRead(), 0);
    for (int I = 0; I < Tables[T].Cases && Failures < 3; ++I) {
      if (!Check(Gen.Condition(3), FirstSeed, I, Gen)) ++Failures;
    }
    Table->EndRead();
  }
}

}  // namespace
}  // namespace qrn::filter_test
