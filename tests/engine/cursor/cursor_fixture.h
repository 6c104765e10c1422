// The postal-code table for the cursor tests: Irsz(IRSZ VARCHAR(4), TELEP VARWCHAR(38) COLLATE
// Hungarian NULL) with the indexes TELEP and IRSZ, opened through a catalog, and helpers that
// write and read its records.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/index/table_indexes.h"
#include "engine/storage/base_table.h"
#include "engine/storage/little_endian.h"
#include "engine/types/collation.h"
#include "tests/engine/index/index_test_table.h"
#include "tests/engine/storage/table_test_fixture.h"

namespace qrn::cursor_test {

using TRow = std::pair<std::string, std::u16string>;  // IRSZ, TELEP

// Forwards every argument unchanged to QrnNewColumn, so a column list can be written as a short
// brace list.
inline constexpr auto Col = [](auto&&... Args) { return QrnNewColumn(std::forward<decltype(Args)>(Args)...); };

// Each test gets a new Irsz table, created and opened through its own catalog in the base
// fixture's directory; TearDown resets the catalog before the base fixture tears down.
class CursorTest : public TableDirTest {
 protected:
  void SetUp() override {
    TableDirTest::SetUp();
    Catalog = std::make_unique<TQrnCatalog>(Context());
    // Keeps the last error code and message, so Fill can print the message when an append fails.
    Catalog->OnError = [this](std::int16_t Code, const std::string& Message) {
      LastCode = Code;
      LastMessage = Message;
    };
    TQrnCreateTableArgs A;
    A.StoragePath = "Irsz";
    A.Columns = {Col(u"IRSZ", qctAnsiString, 4), Col(u"TELEP", qctWideString, 38, qcoNullable, u"Hungarian")};
    // The third index orders by TELEP first and then IRSZ; the exact-search and range tests rely
    // on this two-level key.
    A.Indexes = {{u"TELEP", u"TELEP", false}, {u"IRSZ", u"IRSZ", false}, {u"TELEP_IRSZ", u"TELEP,IRSZ", false}};
    // A failed ASSERT here returns from SetUp early and leaves Table null.
    ASSERT_EQ(Catalog->CreateTable(A), 0) << Catalog->LastErrorMessage();
    Table = &Open(*Catalog);
  }
  void TearDown() override {
    Catalog.reset();
    TableDirTest::TearDown();
  }

  static TQrnBaseTable& Open(TQrnCatalog& C) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions that return
    // void.
    const std::int16_t Slot = C.OpenTable("Irsz", u"", false, false, false, QRN_RIGHTS_DEFAULT);
    EXPECT_GT(Slot, 0) << C.LastErrorMessage();
    return *C.GetTable(Slot);
  }

  // A second session on the same directory: its own page manager and station.
  std::unique_ptr<TQrnCatalog> OtherSession(TQrnPageManager& Pages) {
    // Starts from the fixture's context and changes only the page manager, station and ID name.
    // Pages is stored by address, so the caller must keep it alive while the catalog uses it.
    TQrnCatalogContext C = Context();
    C.PageManager = &Pages;
    C.Station = 4712;
    C.IDName = "other";
    return std::make_unique<TQrnCatalog>(C);
  }

  static std::vector<std::uint8_t> Image(const TQrnBaseTable& T, const TRow& Row) {
    // Writes IRSZ as column 1 and TELEP as column 2; key records leave IRSZ empty when only the
    // name counts.
    index_test::TRecordWriter W(T.ColumnDefs(), 6);
    W.Ansi(1, Row.first).Wide(2, Row.second);
    return W.Record();
  }
  static std::int32_t Append(TQrnBaseTable& T, const TRow& Row) {
    std::vector<std::uint8_t> R = Image(T, Row);
    // The result is the new record number on success, which is why Fill checks that it is greater
    // than 0.
    return T.AppendRecord(R.data());
  }
  void Fill(const std::vector<TRow>& Rows) {
    for (const TRow& Row : Rows) ASSERT_GT(Append(*Table, Row), 0) << LastMessage;
  }
  static std::int16_t Delete(TQrnBaseTable& T, std::int32_t RecNo) {
    // The record is read first because DeleteRecord takes the stored image together with its
    // number.
    std::vector<std::uint8_t> R(static_cast<std::size_t>(T.GetRecordSize()));
    EXPECT_EQ(T.ReadRecord(RecNo, R.data()), 0);
    return T.DeleteRecord(R.data(), RecNo);
  }

  static TRow RowOf(const TQrnBaseTable& T, const std::uint8_t* R) {
    const TQrnColumnDef& I = T.ColumnDefs()[0];
    const TQrnColumnDef& C = T.ColumnDefs()[1];
    // Skips the null byte where the column has one; IRSZ is a length byte followed by its
    // characters, so "Eger"'s code "3300" is 4 then '3','3','0','0'.
    const std::uint8_t* A = R + I.Position + (I.GetHasNullByte() ? 1 : 0);
    std::string Irsz(reinterpret_cast<const char*>(A + 1), A[0]);
    const std::uint8_t* W = R + C.Position + (C.GetHasNullByte() ? 1 : 0);
    std::u16string Telep;
    // TELEP holds a little-endian 16-bit unit count, then that many 16-bit units; the null flag
    // itself is not read.
    for (std::uint16_t K = 0; K < QrnLoadLE<std::uint16_t>(W); ++K) Telep.push_back(QrnLoadLE<std::uint16_t>(W + 2 + 2 * K));
    return {Irsz, Telep};
  }
  // The current row of a cursor.
  TRow Current(TQrnCursor& C) {
    // Sized to the table's record size, so GetRecord can copy a whole record into it.
    std::vector<std::uint8_t> R(static_cast<std::size_t>(Table->GetRecordSize()));
    EXPECT_EQ(C.GetRecord(R.data()), 0);
    return RowOf(*Table, R.data());
  }
  // Every row from First on with Next.
  std::vector<TRow> Walk(TQrnCursor& C) {
    std::vector<TRow> Rows;
    // Stops at the first negative result, such as -11 past the end; both 0 from Next and 1 from
    // First count as a move.
    for (std::int16_t R = C.First(); R >= 0; R = C.Next()) Rows.push_back(Current(C));
    return Rows;
  }

  static bool HungarianLess(const TRow& A, const TRow& B) {
    // Compares TELEP only, so a stable sort keeps rows with equal names, such as the three
    // Debrecen rows, in their insertion order.
    return QrnFindCollation("Hungarian").CompareWide(A.second, B.second) < 0;
  }

  std::unique_ptr<TQrnCatalog> Catalog;
  TQrnBaseTable* Table = nullptr;
  std::int16_t LastCode = 0;
  std::string LastMessage;
};

// Places in insertion order; under the Hungarian collation cs sorts after every c and ó with o.
inline const std::vector<TRow> PLACES = {
    {"3300", u"Eger"},     {"6000", u"Kecskemét"}, {"2700", u"Cegléd"}, {"3600", u"Ózd"},
    {"1011", u"Budapest"}, {"8900", u"Zalaegerszeg"}, {"4000", u"Debrecen"}, {"2030", u"Érd"},
    {"6720", u"Szeged"},   {"3200", u"Gyöngyös"},  {"2440", u"Százhalombatta"}, {"7400", u"Kaposvár"},
    {"1211", u"Csepel"},   {"8000", u"Székesfehérvár"}, {"4031", u"Debrecen"}, {"2000", u"Szentendre"},
    {"9021", u"Győr"},     {"5000", u"Szolnok"},    {"8200", u"Veszprém"}, {"4026", u"Debrecen"},
    {"3527", u"Miskolc"},  {"7621", u"Pécs"},       {"2484", u"Gárdony"},  {"8360", u"Keszthely"},
    {"4400", u"Nyíregyháza"}, {"8630", u"Balatonboglár"}, {"4244", u"Újfehértó"}, {"2085", u"Pilisvörösvár"},
    {"5100", u"Jászberény"}, {"3100", u"Salgótarján"}};

}  // namespace qrn::cursor_test
