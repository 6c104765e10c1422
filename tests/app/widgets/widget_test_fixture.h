// Shared pieces of the widget tests: message boxes that answer by themselves and record what
// they were asked, and an in-memory dataset behind a data source.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <vector>

#include "app/app_services.h"
#include "app/widgets/default_error_box.h"
#include "tests/dataset/framework_memory_dataset.h"

namespace kodvar::widget_test {

class TRecordingBoxes final : public IMessageBoxes {
 public:
  struct TBox {
    QString Text;
    QString Caption;
  };
  std::vector<TBox> Shown;
  std::vector<TBox> Asked;
  bool Answer = true;

  void Show(const QString& Text, const QString& Caption, TBoxIcon) override { Shown.push_back({Text, Caption}); }
  bool AskYesNo(const QString& Text, const QString& Caption, TBoxIcon) override {
    Asked.push_back({Text, Caption});
    return Answer;
  }
};

// A memory dataset of rows with IDs 1..Count ("Row<n>"), linked to Source, and the recording
// boxes as the error boxes.
class TDataSetFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetErrorBoxes(&Boxes);
    Source.SetDataSet(&Data);
  }
  void TearDown() override { SetErrorBoxes(nullptr); }
  void OpenWith(int Count) {
    Data.Rows = qrn::framework_test::NumberedRows(Count);
    Data.Open();
  }
  std::int64_t ActiveId() const { return Data.FieldByName(u"ID").AsLargeInt(); }
  bool Logged(const std::string& Entry) const {
    for (const std::string& Line : Log)
      if (Line == Entry) return true;
    return false;
  }

  TRecordingBoxes Boxes;
  std::vector<std::string> Log;
  qrn::framework_test::TMemoryDataSet Data{&Log};
  qrn::TDataSource Source;
};

}  // namespace kodvar::widget_test
