// The street table Utca for the address tests, made in a temporary directory through the engine
// with the layout data/utca_table.cmake gives the shipped one, and filled with rows: the
// whole of data/utcak.csv or a handful of rows that show one rule.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dataset/address/street_row.h"
#include "engine/filter/condition.h"
#include "engine/storage/base_table.h"
#include "engine/storage/catalog.h"
#include "engine/storage/session.h"
#include "engine/storage/table_definition.h"
#include "engine/types/data_type.h"
#include "engine/types/data_value.h"
#include "engine/types/text.h"

namespace qrn {

// For test messages; found by argument-dependent lookup.
inline std::ostream& operator<<(std::ostream& Out, const TStreetRow& R) {
  // The nine fields are written in column order and ';'-separated, so a failing expectation shows
  // the row the way it appears in the CSV.
  return Out << Utf16ToUtf8(R.Irsz) << ";" << Utf16ToUtf8(R.Telep) << ";" << Utf16ToUtf8(R.Kerulet) << ";"
             << Utf16ToUtf8(R.Utca) << ";" << Utf16ToUtf8(R.Jelleg) << ";" << Utf16ToUtf8(R.SzamTol) << ";"
             << Utf16ToUtf8(R.SzamIg) << ";" << Utf16ToUtf8(R.Paros) << ";" << Utf16ToUtf8(R.VarosResz);
}

}  // namespace qrn

namespace qrn::dataset_test {

// The rows of utcak.csv (';'-separated, header line, nothing quoted).
inline std::vector<TStreetRow> ReadStreetCsv(const std::string& Path) {
  std::ifstream In(Path);
  std::vector<TStreetRow> Rows;
  std::string Line;
  // The first line is skipped as the header; a missing file reads as no lines and gives an empty
  // vector.
  std::getline(In, Line);  // header
  while (std::getline(In, Line)) {
    std::vector<std::u16string> F;
    std::size_t Start = 0;
    // Splits at every ';' with no quoting, and the text after the last ';' becomes the final
    // field, so "a;;b" gives a, an empty field and b.
    for (std::size_t End; (End = Line.find(';', Start)) != std::string::npos; Start = End + 1)
      F.push_back(Utf8ToUtf16(Line.substr(Start, End - Start)));
    F.push_back(Utf8ToUtf16(Line.substr(Start)));
    if (F.size() != 9) ADD_FAILURE() << "not 9 fields: " << Line;
    // A line without nine fields is reported as a test failure, but it is still padded or cut to
    // nine fields so its row is kept.
    F.resize(9);
    Rows.push_back({F[0], F[1], F[2], F[3], F[4], F[5], F[6], F[7], F[8]});
  }
  return Rows;
}

// Owns a temporary directory holding the table, which is created, filled and closed in the
// constructor and deleted in the destructor; copying is deleted so that two objects never remove
// the same directory.
class TUtcaTable {
 public:
  explicit TUtcaTable(const std::vector<TStreetRow>& Rows) {
    char Template[] = "/tmp/qrn_utca_XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in Template in place, so Template holds the new
    // directory's name afterwards.
    if (::mkdtemp(Template) == nullptr) throw std::runtime_error("mkdtemp");
    FDir = Template;
    TQrnLocalSession Session;
    Session.Initialize(1);
    // The location has to be set before OpenDb, so the database opens in the new directory.
    Session.Database().FLocation = FDir;
    Check(Session, Session.OpenDb());
    TQrnCreateTableArgs A;
    A.StoragePath = "Utca";
    A.Level = 6;
    // The column order matches the TStreetRow field order and the Values array below, because the
    // fill loop uses one index i for both.
    A.Columns = {QrnNewColumn(u"IRSZ", qctAnsiString, 4),
                 QrnNewColumn(u"TELEP", qctWideString, 38, 0, u"Hungarian"),
                 QrnNewColumn(u"KERULET", qctAnsiString, 5, qcoNullable),
                 QrnNewColumn(u"UTCA", qctWideString, 40, 0, u"Hungarian"),
                 QrnNewColumn(u"JELLEG", qctWideString, 20, qcoNullable, u"Hungarian"),
                 QrnNewColumn(u"SZAMTOL", qctAnsiString, 8, qcoNullable),
                 QrnNewColumn(u"SZAMIG", qctAnsiString, 20, qcoNullable),
                 QrnNewColumn(u"PAROS", qctAnsiString, 8),
                 QrnNewColumn(u"VAROSRESZ", qctWideString, 30, qcoNullable, u"Hungarian")};
    A.Indexes = {{u"UTCA", u"TELEP,UTCA,JELLEG,KERULET", false},
                 {u"KERULET", u"TELEP,KERULET,UTCA,JELLEG", false},
                 {u"IRSZ", u"IRSZ", false}};
    Check(Session, Session.Catalog().CreateTable(A));
    const std::int16_t Relation = Session.Catalog().OpenTable("Utca", u"", true, false, false, QRN_RIGHTS_DEFAULT);
    Check(Session, Relation);
    TQrnBaseTable& Table = *Session.Catalog().GetTable(Relation);
    // One record buffer is reused for every row; InitRecord resets it each time so no value
    // carries over from the row before.
    std::vector<std::uint8_t> Image(static_cast<std::size_t>(Table.GetRecordSize()));
    for (const TStreetRow& Row : Rows) {
      Check(Session, Table.InitRecord(Image.data()));
      const std::u16string* Values[] = {&Row.Irsz,   &Row.Telep,  &Row.Kerulet, &Row.Utca,     &Row.Jelleg,
                                        &Row.SzamTol, &Row.SzamIg, &Row.Paros,   &Row.VarosResz};
      for (std::size_t i = 0; i < 9; ++i) {
        // An empty field is left as InitRecord set it, which stores it as null.
        if (Values[i]->empty()) continue;  // null
        const TQrnColumnDef& Column = Table.ColumnDefs()[i];
        TQrnDataValue Value;
        const TQrnDataType* Type = QrnColumnDataType(Column, Table.GetLevel());
        // SetReference points Value at this column's bytes inside Image, so ConvertFromString
        // writes the text straight into the record.
        Type->SetReference(Value, Image.data() + Column.Position);
        Type->ConvertFromString(Value, *Values[i]);
      }
      Check(Session, Table.AppendRecord(Image.data()));
    }
    // Closing the database before returning leaves the table complete on disk for lookups that
    // open it by Path().
    Check(Session, Session.CloseDb());
  }
  ~TUtcaTable() { std::filesystem::remove_all(FDir); }
  TUtcaTable(const TUtcaTable&) = delete;
  TUtcaTable& operator=(const TUtcaTable&) = delete;

  // StoragePath was "Utca", so the table lives at this path inside the temporary directory.
  std::string Path() const { return FDir + "/Utca"; }

 private:
  static void Check(TQrnLocalSession& Session, std::int32_t Result) {
    // Negative engine results are errors; the exception carries the code and the session's last
    // error message.
    if (Result < 0)
      throw std::runtime_error("engine error " + std::to_string(Result) + ": " + Session.Services().FLastErrorMsg);
  }
  std::string FDir;
};

}  // namespace qrn::dataset_test
