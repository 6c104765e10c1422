// A directory database in a temporary directory with an Irsz-like table, reached only through
// the handle interface: Irsz(IRSZ VARCHAR(4), TELEP VARWCHAR(38) COLLATE Hungarian NULL,
// TELK VARCHAR(2)) with the indexes TELEP and IRSZ.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dataset/qrn_api.h"
#include "engine/storage/catalog.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/session.h"
#include "engine/storage/table_definition.h"
#include "engine/types/text.h"

namespace qrn::dataset_test {

// One table row as test values: IRSZ and TELK as narrow text, TELEP as UTF-16. The defaulted
// comparison lets whole rows and vectors of rows go straight into EXPECT_EQ.
struct TRow {
  std::string Irsz;
  std::u16string Telep;
  std::string Telk;
  bool operator==(const TRow&) const = default;
};

// Lets gtest print rows in failure messages, with TELEP converted to UTF-8.
inline std::ostream& operator<<(std::ostream& Out, const TRow& Row) {
  return Out << Row.Irsz << " " << Utf16ToUtf8(Row.Telep) << " " << Row.Telk;
}

// Places in insertion order; under the Hungarian collation cs sorts after every c, ó with o.
inline const std::vector<TRow> PLACES = {
    {"3300", u"Eger", "36"},        {"6000", u"Kecskemét", "76"}, {"2700", u"Cegléd", "53"},
    {"3600", u"Ózd", "48"},         {"1011", u"Budapest", "1"},   {"8900", u"Zalaegerszeg", "92"},
    {"4000", u"Debrecen", "52"},    {"2030", u"Érd", "23"},       {"6720", u"Szeged", "62"},
    {"1211", u"Csepel", "1"},       {"4031", u"Debrecen", "52"},  {"9021", u"Győr", "96"},
    {"7621", u"Pécs", "72"},        {"2484", u"Gárdony", "22"},   {"3100", u"Salgótarján", "32"}};

// The result's message for a failed expectation: the session's last error.
inline std::string LastError(std::int16_t Session) {
  std::int16_t Code = 0;
  char16_t Text[256];
  // A negative result means the handle names no session, so the placeholder text is returned
  // instead of an error code.
  if (QrnSessGetLastError(Session, Code, Text, 256) < 0) return "(no session)";
  return std::to_string(Code) + " " + Utf16ToUtf8(Text);
}

// A session with the database directory open.
class DatabaseTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the template has to be a writable array; if it
    // fails, the ASSERT ends SetUp before any session is opened.
    char Template[] = "/tmp/qrn_dataset_XXXXXX";
    ASSERT_NE(::mkdtemp(Template), nullptr);
    Dir = Template;
    Session = OpenSession();
  }
  void TearDown() override {
    // Deletes every session OpenSession recorded, the main one included, with results ignored, so
    // a session a test has already deleted does not fail teardown. The directory is removed
    // afterwards.
    for (const std::int16_t S : Sessions) QrnSessDelete(S);
    std::filesystem::remove_all(Dir);
  }

  std::int16_t OpenSession() {
    const std::int16_t S = QrnCreateSession(Utf8ToUtf16(Dir));
    EXPECT_GT(S, 0);
    // Only a positive handle is recorded and has the database opened. A failed open of the
    // database is reported, but the handle is still returned.
    if (S <= 0) return S;
    Sessions.push_back(S);
    EXPECT_EQ(QrnSessOpenDb(S, Utf8ToUtf16(Dir), u"", u"", 0, 0), 0) << LastError(S);
    return S;
  }

  // Creates the table through the session's catalog (creation is no handle-interface function).
  void CreateIrsz(bool UniqueIrsz = false) {
    // The table is created through the catalog of the session in Session. Each index is named
    // after its single field, and UniqueIrsz makes the IRSZ index unique so that a duplicate code
    // is refused on posting. Each call creates the table in Dir, so one call per test is expected.
    TQrnCreateTableArgs A;
    A.StoragePath = "Irsz";
    A.Columns = {QrnNewColumn(u"IRSZ", qctAnsiString, 4),
                 QrnNewColumn(u"TELEP", qctWideString, 38, qcoNullable, u"Hungarian"),
                 QrnNewColumn(u"TELK", qctAnsiString, 2)};
    A.Indexes = {{u"TELEP", u"TELEP", false}, {u"IRSZ", u"IRSZ", UniqueIrsz}};
    ASSERT_EQ(TQrnSessionList::Instance().Get(Session)->Catalog().CreateTable(A), 0) << LastError(Session);
  }

  std::int16_t OpenTable(std::int16_t S, const std::u16string& Name = u"Irsz") {
    const std::int16_t R = QrnSessOpenTable(S, Name, u"", QRN_RIGHTS_DEFAULT, false);
    EXPECT_GT(R, 0) << LastError(S);
    return R;
  }

  // The table created, opened, filled with Rows and a cursor on it in physical order.
  std::int16_t IrszCursor(const std::vector<TRow>& Rows = PLACES, bool UniqueIrsz = false) {
    // The relation is kept in Relation so that tests can close it. Rows are appended one at a time
    // through Append, so records follow the order of Rows.
    CreateIrsz(UniqueIrsz);
    Relation = OpenTable(Session);
    const std::int16_t Cursor = QrnTableCreate(Relation, u"test");
    EXPECT_GT(Cursor, 0) << LastError(Session);
    for (const TRow& Row : Rows) Append(Cursor, Row);
    return Cursor;
  }

  // ---- Record images, laid out with the cursor's field descriptions
  static std::vector<std::uint8_t> Image(std::int16_t Cursor, const TRow& Row) {
    // The buffer is zero-filled and sized by the cursor's record size; fields 1 to 3 are IRSZ,
    // TELEP and TELK in column order.
    std::vector<std::uint8_t> R(static_cast<std::size_t>(QrnTableGetRecordSize(Cursor)), 0);
    PutAnsi(Cursor, R, 1, Row.Irsz);
    PutWide(Cursor, R, 2, Row.Telep);
    PutAnsi(Cursor, R, 3, Row.Telk);
    return R;
  }
  static TQrnFieldSpec Field(std::int16_t Cursor, std::int16_t No) {
    TQrnFieldSpec F;
    EXPECT_EQ(QrnTableGetFieldSpec(Cursor, No, F), 0);
    return F;
  }
  static std::uint8_t* Value(std::vector<std::uint8_t>& R, const TQrnFieldSpec& F) {
    // For a field with qcoNullByte, a flag byte comes before the value and is set to 1 whenever a
    // value is written here.
    if ((F.Flags & qcoNullByte) == 0) return R.data() + F.Offset;
    R[F.Offset] = 1;
    return R.data() + F.Offset + 1;
  }
  static void PutAnsi(std::int16_t Cursor, std::vector<std::uint8_t>& R, std::int16_t No, const std::string& Text) {
    const TQrnFieldSpec F = Field(Cursor, No);
    std::uint8_t* V = Value(R, F);
    // The length prefix is 1 or 2 bytes depending on the declared size, and a 2-byte prefix is
    // little-endian. Text must fit within F.Size.
    const int Prefix = QrnStringPrefixSize(qctAnsiString, F.Size);
    if (Prefix == 1) V[0] = static_cast<std::uint8_t>(Text.size());
    else QrnStoreLE<std::uint16_t>(V, static_cast<std::uint16_t>(Text.size()));
    for (std::size_t I = 0; I < Text.size(); ++I) V[Prefix + I] = static_cast<std::uint8_t>(Text[I]);
  }
  static void PutWide(std::int16_t Cursor, std::vector<std::uint8_t>& R, std::int16_t No, const std::u16string& Text) {
    std::uint8_t* V = Value(R, Field(Cursor, No));
    // Wide text always has a 2-byte count of UTF-16 units, then each unit as 2 little-endian
    // bytes: "Eger" is a count of 4 followed by 8 bytes.
    QrnStoreLE<std::uint16_t>(V, static_cast<std::uint16_t>(Text.size()));
    for (std::size_t I = 0; I < Text.size(); ++I) QrnStoreLE<std::uint16_t>(V + 2 + 2 * I, Text[I]);
  }
  static std::string GetAnsi(std::int16_t Cursor, const std::vector<std::uint8_t>& R, std::int16_t No) {
    const TQrnFieldSpec F = Field(Cursor, No);
    // Skips the flag byte without reading it, so a null value reads as whatever the buffer holds.
    const std::uint8_t* V = R.data() + F.Offset + ((F.Flags & qcoNullByte) ? 1 : 0);
    const int Prefix = QrnStringPrefixSize(qctAnsiString, F.Size);
    const std::size_t Length = Prefix == 1 ? V[0] : QrnLoadLE<std::uint16_t>(V);
    return std::string(reinterpret_cast<const char*>(V + Prefix), Length);
  }
  static std::u16string GetWide(std::int16_t Cursor, const std::vector<std::uint8_t>& R, std::int16_t No) {
    const TQrnFieldSpec F = Field(Cursor, No);
    const std::uint8_t* V = R.data() + F.Offset + ((F.Flags & qcoNullByte) ? 1 : 0);
    std::u16string Text;
    for (std::uint16_t K = 0; K < QrnLoadLE<std::uint16_t>(V); ++K) Text.push_back(QrnLoadLE<std::uint16_t>(V + 2 + 2 * K));
    return Text;
  }

  // The current row of a cursor.
  static TRow Current(std::int16_t Cursor) {
    std::vector<std::uint8_t> R(static_cast<std::size_t>(QrnTableGetRecordSize(Cursor)));
    // The buffer is left unfilled because QrnTableGetRecord writes the whole record into it.
    EXPECT_EQ(QrnTableGetRecord(Cursor, R.data()), 0);
    return {GetAnsi(Cursor, R, 1), GetWide(Cursor, R, 2), GetAnsi(Cursor, R, 3)};
  }
  // Every row from First on.
  static std::vector<TRow> Walk(std::int16_t Cursor) {
    std::vector<TRow> Rows;
    // Starts from QrnTableFirst and moves by one until a negative result such as
    // QRN_ERR_NO_RECORD. It follows the active index and filter and leaves the cursor past the
    // last row.
    for (std::int16_t R = QrnTableFirst(Cursor); R >= 0; R = QrnTableMoveBy(Cursor, 1)) Rows.push_back(Current(Cursor));
    return Rows;
  }
  static std::vector<std::string> Codes(const std::vector<TRow>& Rows) {
    std::vector<std::string> Out;
    for (const TRow& Row : Rows) Out.push_back(Row.Irsz);
    return Out;
  }
  void Append(std::int16_t Cursor, const TRow& Row) {
    // A failing ASSERT here returns only from Append, and the calling test carries on.
    ASSERT_EQ(QrnTableAppend(Cursor), 0) << LastError(Session);
    const std::vector<std::uint8_t> R = Image(Cursor, Row);
    ASSERT_EQ(QrnTableSetRecord(Cursor, R.data()), 0);
    ASSERT_EQ(QrnTableAppendConfirm(Cursor), 0) << LastError(Session);
  }

  std::string Dir;
  // Handle of the first session, opened in SetUp.
  std::int16_t Session = 0;
  // Relation opened by the latest IrszCursor call.
  std::int16_t Relation = 0;
  // Every session handle OpenSession obtained, for TearDown.
  std::vector<std::int16_t> Sessions;
};

}  // namespace qrn::dataset_test
