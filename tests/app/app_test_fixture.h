// Fixture of the finder's window tests: a scratch working directory holding a copy of the
// shipped Irsz table (built from data/irsz.csv by the build), made the current directory as the
// finder expects, and test doubles of the platform services that record what was asked and
// answer Yes/No questions from a script.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <deque>
#include <initializer_list>
#include <memory>
#include <vector>

#include "app/app_services.h"
#include "app/main_window.h"
#include "dataset/components/qrn_table.h"

namespace kodvar::test {

struct TAskedBox {
  QString Text;
  QString Caption;
  bool Question = false;  // a Yes/No box
};

// Message boxes answered by the test: every box is recorded; Yes/No questions take the next
// scripted answer (No when the script is empty).
class TScriptedBoxes final : public IMessageBoxes {
 public:
  void Show(const QString& Text, const QString& Caption, TBoxIcon) override {
    Boxes.push_back({Text, Caption, false});
  }
  bool AskYesNo(const QString& Text, const QString& Caption, TBoxIcon) override {
    Boxes.push_back({Text, Caption, true});
    if (Answers.empty()) return false;
    const bool Answer = Answers.front();
    Answers.pop_front();
    return Answer;
  }
  std::vector<TAskedBox> Boxes;
  std::deque<bool> Answers;
};

class TRecordingDesktop final : public IDesktop {
 public:
  bool OpenDocument(const QString& Path) override {
    Documents.push_back(Path);
    return Succeeds;
  }
  bool OpenUrl(const QUrl& Url) override {
    Urls.push_back(Url);
    return Succeeds;
  }
  bool Succeeds = true;
  std::vector<QString> Documents;
  std::vector<QUrl> Urls;
};

class TRecordingStarter final : public IProgramStarter {
 public:
  bool Start(const QString& Program, const QStringList& Arguments, const QString&) override {
    Started.push_back(Program + ' ' + Arguments.join(' '));
    return true;
  }
  bool IsInstalled(const QString&) const override { return false; }
  std::vector<QString> Started;
};

// A scratch working directory holding copies of the given files of the built tables, current
// for the test's duration.
class TTableDirectory {
 public:
  explicit TTableDirectory(std::initializer_list<const char*> Files) {
    FOldCurrent = QDir::currentPath();
    for (const char* Name : Files) {
      const QString From = QString::fromUtf8(KODVAR_TEST_DATA_DIR) + '/' + QString::fromUtf8(Name);
      Copied = Copied && QFile::copy(From, FDir.filePath(QString::fromUtf8(Name)));
    }
    QDir::setCurrent(FDir.path());
  }
  ~TTableDirectory() { QDir::setCurrent(FOldCurrent); }
  TTableDirectory(const TTableDirectory&) = delete;
  TTableDirectory& operator=(const TTableDirectory&) = delete;

  QString Path() const { return FDir.path(); }
  QString FilePath(const QString& Name) const { return FDir.filePath(Name); }
  bool Copied = true;

 private:
  QTemporaryDir FDir;
  QString FOldCurrent;
};

// The Irsz table in a scratch working directory.
class TIrszDirectory : public TTableDirectory {
 public:
  TIrszDirectory() : TTableDirectory({"Irsz.qrnt", "Irsz!TELEP.qrni", "Irsz!IRSZ.qrni"}) {}
};

// The main window on the Irsz table with the services' doubles; Table1 is open after SetUp.
class TFinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDirectory.Copied) << "the Irsz table was not built into " KODVAR_TEST_DATA_DIR;
    FServices.MessageBoxes = &FBoxes;
    FServices.Desktop = &FDesktop;
    FServices.Programs = &FStarter;
    FMain = std::make_unique<TForm1>(FServices);
    FMain->Terminate = [this] { ++FTerminated; };
    FMain->show();
    ASSERT_TRUE(Table().Active()) << "Table1 did not open";
  }
  void TearDown() override {
    FMain.reset();
  }

  qrn::TQrnTable& Table() { return *FMain->Data().Table1; }
  // The active record's column as UTF-8 text.
  QString Value(const char* Column) {
    return QString::fromStdU16String(Table().FieldByName(QString::fromUtf8(Column).toStdU16String()).AsString());
  }

  TIrszDirectory FDirectory;
  TScriptedBoxes FBoxes;
  TRecordingDesktop FDesktop;
  TRecordingStarter FStarter;
  TAppServices FServices;
  std::unique_ptr<TForm1> FMain;
  int FTerminated = 0;
};

}  // namespace kodvar::test
