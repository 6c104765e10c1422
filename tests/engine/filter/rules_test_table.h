// A catalog in a temporary directory and one table made and opened through it, with column
// values read and written through the columns' type objects: the fixture of the formula, check
// and calculated index tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/filter/condition.h"
#include "engine/storage/base_table.h"
#include "tests/engine/storage/table_test_fixture.h"

namespace qrn::rules_test {

class RulesTableTest : public CatalogDirTest {
 protected:
  // Creates and opens the table (closing the one before); false when either fails.
  bool Make(const std::string& Name, int Level, std::vector<TQrnNewColumn> Columns,
            std::vector<TQrnCheckDef> Checks = {}, std::vector<TQrnIndexDefinition> Indexes = {}) {
    Drop();
    TQrnCreateTableArgs A;
    A.StoragePath = Name;
    A.Level = Level;
    A.Columns = std::move(Columns);
    A.Checks = std::move(Checks);
    A.Indexes = std::move(Indexes);
    if (Catalog->CreateTable(A) < 0) return false;
    return Reopen(Name);
  }
  bool Reopen(const std::string& Name) {
    Drop();
    Slot = Catalog->OpenTable(Name, u"", false, false, false, QRN_RIGHTS_DEFAULT);
    if (Slot < 0) return false;
    Table = Catalog->GetTable(Slot);
    return true;
  }
  void Drop() {
    if (Table) Catalog->CloseTable(Slot);
    Table = nullptr;
    Slot = 0;
  }

  std::string LastMessage() const { return Catalog->LastErrorMessage(); }

  std::vector<std::uint8_t> NewRecord() {
    std::vector<std::uint8_t> R(static_cast<std::size_t>(Table->GetRecordSize()));
    EXPECT_EQ(Table->InitRecord(R.data(), true), 0) << LastMessage();
    return R;
  }
  std::vector<std::uint8_t> Read(std::int32_t RecNo) {
    std::vector<std::uint8_t> R(static_cast<std::size_t>(Table->GetRecordSize()));
    EXPECT_EQ(Table->ReadRecord(RecNo, R.data()), 0) << LastMessage();
    return R;
  }

  // Column values (ColumnNo from 1) through a reference into the record.
  const TQrnDataType* TypeOf(int ColumnNo) const {
    return QrnColumnDataType(Table->ColumnDefs()[ColumnNo - 1], Table->GetLevel());
  }
  TQrnDataValue Ref(std::vector<std::uint8_t>& R, int ColumnNo) const {
    TQrnDataValue V;
    TypeOf(ColumnNo)->SetReference(V, R.data() + Table->ColumnDefs()[ColumnNo - 1].Position);
    return V;
  }
  std::int64_t Int(std::vector<std::uint8_t> R, int ColumnNo) const { return TypeOf(ColumnNo)->GetInteger(Ref(R, ColumnNo)); }
  std::u16string Text(std::vector<std::uint8_t> R, int ColumnNo) const {
    return TypeOf(ColumnNo)->GetWideString(Ref(R, ColumnNo));
  }
  bool IsNull(std::vector<std::uint8_t> R, int ColumnNo) const { return TypeOf(ColumnNo)->IsNull(Ref(R, ColumnNo)); }
  void SetInt(std::vector<std::uint8_t>& R, int ColumnNo, std::int64_t Value) const {
    TQrnDataValue V = Ref(R, ColumnNo);
    TypeOf(ColumnNo)->SetInteger(V, Value);
  }
  void SetText(std::vector<std::uint8_t>& R, int ColumnNo, const std::u16string& Value) const {
    TQrnDataValue V = Ref(R, ColumnNo);
    TypeOf(ColumnNo)->SetWideString(V, Value);
  }
  void SetNull(std::vector<std::uint8_t>& R, int ColumnNo) const {
    TQrnDataValue V = Ref(R, ColumnNo);
    TypeOf(ColumnNo)->SetNull(V);
  }

  bool Exists(const std::string& Name) const { return std::filesystem::exists(Dir + Name); }
  // Replaces the first UTF-16LE occurrence of From in a file by To (of the same length).
  bool ReplaceInFile(const std::string& Name, const std::u16string& From, const std::u16string& To) {
    auto Bytes = [](const std::u16string& S) {
      std::vector<std::uint8_t> B;
      for (char16_t C : S) {
        B.push_back(static_cast<std::uint8_t>(C & 0xFF));
        B.push_back(static_cast<std::uint8_t>(C >> 8));
      }
      return B;
    };
    std::vector<std::uint8_t> File = FileBytes(Name);
    const std::vector<std::uint8_t> F = Bytes(From), T = Bytes(To);
    auto At = std::search(File.begin(), File.end(), F.begin(), F.end());
    if (At == File.end() || F.size() != T.size()) return false;
    std::copy(T.begin(), T.end(), At);
    WriteFile(Name, File);
    return true;
  }

  TQrnBaseTable* Table = nullptr;
  std::int16_t Slot = 0;
};

}  // namespace qrn::rules_test
