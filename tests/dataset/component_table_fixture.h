// Table components on real tables in a temporary directory database.
//
// MakeIrsz creates Irsz(IRSZ VARCHAR(4), TELEP VARWCHAR(38) COLLATE Hungarian NULL,
// TELK VARCHAR(2) NULL) with the indexes TELEP and IRSZ (and ExtraIndexes) and fills it through the handle interface in a
// session of its own, closed again before any component exists. The components are then made
// the way the finder makes them: a database component "QrnDatabase1" whose Location is the
// directory and a table component Table1 on "Irsz".
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dataset/components/qrn_database.h"
#include "dataset/components/qrn_table.h"
#include "dataset/components/quarn_error.h"
#include "dataset/framework/abort.h"
#include "dataset/framework/data_source.h"
#include "engine/types/text.h"
#include "tests/dataset/api_fixture.h"

namespace qrn::component_test {

using dataset_test::PLACES;
using dataset_test::TRow;

// The fixture's record images (api_fixture.h) without its session.
struct TImages : dataset_test::DatabaseTest {
  using DatabaseTest::Image;
};

// A control showing Rows rows of a dataset, so the dataset keeps a window of that many buffers.
struct TGrid {
  TGrid(TDataSet& DataSet, int Rows) {
    Source.SetDataSet(&DataSet);
    Link.SetBufferCount(Rows);
    Link.SetDataSource(&Source);
  }
  TDataSource Source;
  TDataLink Link;
};

class TableTest : public testing::Test {
 protected:
  void SetUp() override {
    char Template[] = "/tmp/qrn_component_XXXXXX";
    ASSERT_NE(::mkdtemp(Template), nullptr);
    Dir = Template;
  }
  void TearDown() override {
    Tables.clear();
    Table1.reset();
    Databases.clear();
    std::filesystem::remove_all(Dir);
  }

  // Runs Make with a session open on the directory, then deletes the session.
  template <typename TMake>
  void WithSession(TMake Make) {
    const std::int16_t S = QrnCreateSession(Utf8ToUtf16(Dir));
    ASSERT_GT(S, 0);
    ASSERT_EQ(QrnSessOpenDb(S, Utf8ToUtf16(Dir), u"", u"", 0, 0), 0) << dataset_test::LastError(S);
    Make(S);
    QrnSessDelete(S);
  }

  void MakeIrsz(const std::vector<TRow>& Rows = PLACES, bool UniqueIrsz = false) {
    WithSession([&](std::int16_t S) {
      TQrnCreateTableArgs A;
      A.StoragePath = "Irsz";
      A.Columns = {QrnNewColumn(u"IRSZ", qctAnsiString, 4),
                   QrnNewColumn(u"TELEP", qctWideString, 38, qcoNullable, u"Hungarian"),
                   QrnNewColumn(u"TELK", qctAnsiString, 2, qcoNullable)};
      A.Indexes = {{u"TELEP", u"TELEP", false}, {u"IRSZ", u"IRSZ", UniqueIrsz}};
      A.Indexes.insert(A.Indexes.end(), ExtraIndexes.begin(), ExtraIndexes.end());
      ASSERT_EQ(TQrnSessionList::Instance().Get(S)->Catalog().CreateTable(A), 0) << dataset_test::LastError(S);
      const std::int16_t R = QrnSessOpenTable(S, u"Irsz", u"", QRN_RIGHTS_DEFAULT, false);
      ASSERT_GT(R, 0);
      const std::int16_t C = QrnTableCreate(R, u"fill");
      ASSERT_GT(C, 0);
      for (const TRow& Row : Rows) {
        ASSERT_EQ(QrnTableAppend(C), 0) << dataset_test::LastError(S);
        const std::vector<std::uint8_t> Image = TImages::Image(C, Row);
        ASSERT_EQ(QrnTableSetRecord(C, Image.data()), 0);
        ASSERT_EQ(QrnTableAppendConfirm(C), 0) << dataset_test::LastError(S);
      }
    });
  }

  // The database component of the finder, on the directory.
  TQrnDatabase& Database(const std::string& Name = "QrnDatabase1") {
    Databases.push_back(std::make_unique<TQrnDatabase>(Name));
    Databases.back()->SetLocation(Dir);
    return *Databases.back();
  }

  // Table1 as the finder sets it: "QrnDatabase1", "Irsz", index TELEP; not opened yet.
  TQrnTable& MakeTable1(const std::u16string& IndexName = u"TELEP") {
    if (Databases.empty()) Database();
    Table1 = std::make_unique<TQrnTable>();
    Table1->Name = "Table1";
    Table1->SetDatabaseName("QrnDatabase1");
    Table1->SetTableName("Irsz");
    Table1->SetIndexName(IndexName);
    return *Table1;
  }
  // Table1 made and opened.
  TQrnTable& OpenTable1(const std::u16string& IndexName = u"TELEP") {
    TQrnTable& T = MakeTable1(IndexName);
    T.Open();
    return T;
  }
  // A further table component on the same database.
  TQrnTable& MakeTable(const std::string& Name, const std::string& TableName) {
    if (Databases.empty()) Database();
    Tables.push_back(std::make_unique<TQrnTable>());
    Tables.back()->Name = Name;
    Tables.back()->SetDatabaseName("QrnDatabase1");
    Tables.back()->SetTableName(TableName);
    return *Tables.back();
  }

  // ---- Reading the dataset
  static std::string Text(const TDataSet& D, std::u16string_view Field) {
    return Utf16ToUtf8(D.FieldByName(Field).AsString());
  }
  static std::string Settlement(const TDataSet& D) { return Text(D, u"TELEP"); }
  static std::string Code(const TDataSet& D) { return Text(D, u"IRSZ"); }
  // The values of Field from First to the end.
  static std::vector<std::string> Walk(TDataSet& D, std::u16string_view Field = u"IRSZ") {
    std::vector<std::string> Values;
    for (D.First(); !D.Eof(); D.Next()) Values.push_back(Text(D, Field));
    return Values;
  }
  // The rows of the window, "*" before the active one.
  static std::string Window(const TDataSet& D, std::u16string_view Field = u"IRSZ") {
    std::string Out;
    for (int Row = 0; Row < D.WindowRowCount(); ++Row) {
      if (!Out.empty()) Out += ' ';
      if (Row == D.ActiveRow()) Out += '*';
      Out += Utf16ToUtf8(ValueAsString(D.FieldValueAt(Row, D.FieldByName(Field))));
    }
    return Out;
  }
  // The message of what Action raises as EDatabaseError ("" when nothing is raised).
  template <typename TAction>
  static std::string ErrorOf(TAction Action) {
    try {
      Action();
    } catch (const EDatabaseError& E) {
      return E.what();
    }
    return "";
  }

  std::string Dir;
  std::vector<TQrnIndexDefinition> ExtraIndexes;  // more indexes for MakeIrsz
  std::vector<std::unique_ptr<TQrnDatabase>> Databases;
  std::unique_ptr<TQrnTable> Table1;
  std::vector<std::unique_ptr<TQrnTable>> Tables;
};

}  // namespace qrn::component_test
