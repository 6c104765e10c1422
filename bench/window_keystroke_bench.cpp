// The search window's keystroke through the real windows, on Qt's offscreen platform.
//
// The windows are the program's own (TForm1 and the windows main.cpp creates beside it; the
// street search window is left out, it needs the Utca table), over a directory that holds an
// Irsz table, with doubles for the message boxes, the desktop and the program starter.
//
// Keystroke: TForm5 shown, its search edit holding a typed text without its last character
// (set and settled, not timed); the timed part is QTest::keyClick of the last character into
// Edit1 (the edit's change, Table1.FindNearest, the grid's rows and current row) until the
// grid's viewport has finished its paint event, the event loop running as it would. The end of
// the paint is taken by an event filter on the viewport that delivers the paint itself, so the
// figure is the time to the grid repainted, not to the queue being empty. "settled_ms" is the
// time until the event loop has nothing left to do (the grid's scroll bar, set from the event
// loop after the repaint, included); "grid_unchanged" counts the keys after which the grid did
// not repaint (its rows stayed), timed to the idle loop; "grid_paint_ms" is the grid viewport's
// paint event alone; "search_ms" the time from the key event to the end of the edit's change
// handler (Table1.FindNearest, the grid's rows and current row). The typed texts are the prefixes of 1 to 6 characters of
// 64 settlement names spread over the table in TELEP order, as in component_keystroke_bench.
//
// Start: from constructing TForm1 (and the other windows) to the search window's grid painted
// with its first rows: TForm1 shown (its FormShow opens Table1), TForm5 shown. The application
// object exists already; it is made once per process.
//
// Tables: the shipped Irsz (a copy of <build>/data's, 3,567 rows) and the generated table of
// QRN_BENCH_ROWS rows (default 1,000,000) that component_keystroke_bench keeps in
// <build>/bench/keystroke_tables (bench/keystroke_table.h builds it when missing, not timed).
//
// SQLite answers the same query the keystroke asks the engine for,
//   SELECT irsz, telep, telk FROM irsz WHERE telep >= ? ORDER BY telep LIMIT 12
// as the engine-side yardstick: it has no window, so the window's painting is extra on the
// Kodvar side. After the usual lines the program prints the figures with SQLite's and the goals
// (keystroke to repainted grid 2 ms, start to first rows 300 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/about_window.h"
#include "app/data_maintenance_window.h"
#include "app/filter_window.h"
#include "app/main_window.h"
#include "app/picture_window.h"
#include "app/search_window.h"
#include "app/widgets/db_grid.h"
#include "app/widgets/default_error_box.h"
#include "bench/keystroke_table.h"
#include "bench/versus_sqlite/postal_rows.h"
#include "bench/versus_sqlite/sqlite_side.h"
#include "dataset/components/qrn_table.h"
#include "dataset/qrn_api.h"
#include "engine/index/index_definition.h"
#include "engine/index/table_indexes.h"
#include "engine/storage/base_table.h"
#include "engine/storage/catalog.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/session.h"
#include "engine/types/text.h"

namespace kodvar::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qrn::bench::TPostalRow;

constexpr int kNames = 64;
constexpr int kLongestPrefix = 6;
constexpr int kGridRows = 12;
constexpr double kKeystrokeGoalMs = 2.0;
constexpr double kStartGoalMs = 300.0;

void Require(bool Ok, const std::string& What) {
  if (!Ok) throw std::runtime_error("window keystroke bench: " + What);
}

double Ms(Clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

// ---- The services' doubles

class TCountingBoxes final : public IMessageBoxes {
 public:
  void Show(const QString& Text, const QString&, TBoxIcon) override { Record(Text); }
  bool AskYesNo(const QString& Text, const QString&, TBoxIcon) override {
    Record(Text);
    return false;
  }
  int Count = 0;

 private:
  void Record(const QString& Text) {
    ++Count;
    std::fprintf(stderr, "message box: %s\n", Text.toUtf8().constData());
  }
};

class TNoDesktop final : public IDesktop {
 public:
  bool OpenDocument(const QString&) override { return false; }
  bool OpenUrl(const QUrl&) override { return false; }
};

class TNoPrograms final : public IProgramStarter {
 public:
  bool Start(const QString&, const QStringList&, const QString&) override { return false; }
  bool IsInstalled(const QString&) const override { return false; }
};

// ---- The end of the grid's paint

// Delivers the viewport's paint events itself, to note when each one ended.
class TPaintWatch final : public QObject {
 public:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() != QEvent::Paint || FInside) return false;
    FInside = true;
    PaintStart = Clock::now();
    QCoreApplication::sendEvent(Watched, Event);
    FInside = false;
    PaintEnd = Clock::now();
    ++Paints;
    return true;
  }
  Clock::time_point PaintStart;
  Clock::time_point PaintEnd;
  int Paints = 0;

 private:
  bool FInside = false;
};

// Runs the event loop until the grid has painted since Paints was Before (false after 5 s).
bool WaitForPaint(const TPaintWatch& Watch, int Before) {
  const Clock::time_point Limit = Clock::now() + std::chrono::seconds(5);
  while (Watch.Paints == Before) {
    if (Clock::now() > Limit) return false;
    QApplication::processEvents(QEventLoop::AllEvents);
  }
  return true;
}

// Runs the event loop until it has nothing left: posted events and due zero timers.
void Settle() {
  for (int I = 0; I < 3; ++I) {
    QApplication::sendPostedEvents();
    QApplication::processEvents(QEventLoop::AllEvents);
  }
}

// ---- The windows, as main.cpp makes them

struct TWindows {
  explicit TWindows(TAppServices& Services)
      : Form1(Services),
        Form2(Form1.Data(), Services, &Form1),
        Form5(Form1.Data(), Services, &Form1),
        Form6(Form1.Data(), Services, &Form1),
        Form8(&Form1),
        Form7(Services, Form8, &Form1) {
    Form1.SetWindows(&Form2, &Form5, &Form6, &Form7);
    Form5.SetFilterWindow(&Form6);
    Form5.DBGrid1->viewport()->installEventFilter(&Watch);
    // After the window's own handler (connected first): the search and the grid's rows done.
    QObject::connect(Form5.Edit1, &QLineEdit::textChanged, &Watch, [this] { SearchEnd = Clock::now(); });
  }
  // Shows the main window (Table1 opens) and the search window; false when the grid did not
  // paint.
  bool Show() {
    const int Before = Watch.Paints;
    Form1.show();
    Form5.show();
    return WaitForPaint(Watch, Before);
  }
  TForm1 Form1;
  TForm2 Form2;
  TForm5 Form5;
  TForm6 Form6;
  TForm8 Form8;
  TForm7 Form7;
  TPaintWatch Watch;
  Clock::time_point SearchEnd;
};

// ---- A table directory and its figures

struct TSide {
  std::string Name;
  QString Dir;
  std::vector<std::u16string> Keys;
  std::unique_ptr<qrn::bench::TSqlitePostalTable> Sqlite;
  int Rows = 0;
};

struct TFigure {
  double TotalMs = 0;
  double SettledMs = 0;
  long Count = 0;
  double PaintMs = 0;  // the grid viewport's paint events alone
  long Painted = 0;
  double SearchMs = 0;  // key event to the end of the edit's change handler (search, rows)
  double SearchMean() const { return Count == 0 ? 0 : SearchMs / static_cast<double>(Count); }
  double PaintMean() const { return Painted == 0 ? 0 : PaintMs / static_cast<double>(Painted); }
  double Mean() const { return Count == 0 ? 0 : TotalMs / static_cast<double>(Count); }
  double SettledMean() const { return Count == 0 ? 0 : SettledMs / static_cast<double>(Count); }
};

TCountingBoxes GBoxes;
TNoDesktop GDesktop;
TNoPrograms GPrograms;
TAppServices GServices{&GBoxes, &GDesktop, &GPrograms};
std::map<std::string, TSide> GSides;
std::map<std::string, TFigure> GFigures;

std::vector<std::u16string> TypedTexts(const std::vector<std::u16string>& Names) {
  std::vector<std::u16string> Keys;
  for (const std::u16string& Name : Names)
    for (std::size_t L = 1; L <= std::min<std::size_t>(kLongestPrefix, Name.size()); ++L) Keys.push_back(Name.substr(0, L));
  return Keys;
}

// Names spread over the TELEP order, the rows for SQLite (read from the table unless given)
// and SQLite's table.
void Prepare(TSide& Side, const std::vector<TPostalRow>* Generated) {
  const Clock::time_point Started = Clock::now();
  QDir::setCurrent(Side.Dir);
  std::vector<TPostalRow> Read;
  {
    TWindows Windows(GServices);
    Require(Windows.Show(), Side.Name + ": the grid did not paint");
    qrn::TQrnTable& T = *Windows.Form1.Data().Table1;
    Require(T.Active(), Side.Name + ": Table1 did not open");
    Side.Rows = T.RecordCount();
    std::vector<std::u16string> Names;
    for (int I = 0; I < kNames; ++I) {
      T.SetRecNo(1 + static_cast<int>(static_cast<long long>(Side.Rows) * I / kNames));
      Names.push_back(T.FieldByName(u"TELEP").AsString());
    }
    Side.Keys = TypedTexts(Names);
    if (Generated == nullptr) {
      for (T.First(); !T.Eof(); T.Next()) {
        TPostalRow Row;
        Row.Irsz = qrn::Utf16ToUtf8(T.FieldByName(u"IRSZ").AsString());
        Row.Telep = T.FieldByName(u"TELEP").AsString();
        Row.TelkNull = T.FieldByName(u"TELK").IsNull();
        Row.Telk = qrn::Utf16ToUtf8(T.FieldByName(u"TELK").AsString());
        Read.push_back(std::move(Row));
      }
    }
  }
  Side.Sqlite = std::make_unique<qrn::bench::TSqlitePostalTable>(false);
  Side.Sqlite->Begin();
  for (const TPostalRow& Row : Generated != nullptr ? *Generated : Read) Side.Sqlite->Insert(Row);
  Side.Sqlite->Commit();
  Side.Sqlite->BuildIndexes();
  std::fprintf(stderr, "%s: %d rows, %zu keystrokes, prepared in %.1f s\n", Side.Name.c_str(), Side.Rows,
               Side.Keys.size(), std::chrono::duration<double>(Clock::now() - Started).count());
}

// ---- The figures

void Keystroke(benchmark::State& State, TSide* Side) {
  QDir::setCurrent(Side->Dir);
  TWindows Windows(GServices);
  Require(Windows.Show(), Side->Name + ": the grid did not paint");
  QLineEdit* Edit = Windows.Form5.Edit1;
  Edit->setFocus();
  Settle();
  TFigure& Figure = GFigures["Keystroke/" + Side->Name];
  std::size_t K = 0;
  int Unpainted = 0;
  double PaintMs = 0;
  double SearchMs = 0;
  for (auto _ : State) {
    const QString Key = QString::fromStdU16String(Side->Keys[K++ % Side->Keys.size()]);
    Edit->setText(Key.left(Key.size() - 1));
    Settle();
    const int Before = Windows.Watch.Paints;
    const Clock::time_point Start = Clock::now();
    // The character as a key's text: the names hold letters no Latin-1 key code stands for.
    QTest::sendKeyEvent(QTest::Click, Edit, Qt::Key_unknown, QString(Key.back()), Qt::NoModifier);
    // A key that leaves the grid's rows as they were repaints the edit only: the grid's
    // figure is then the time until the event loop is idle.
    for (int Pass = 0; Pass < 20 && Windows.Watch.Paints == Before; ++Pass) QApplication::processEvents();
    const bool Painted = Windows.Watch.Paints != Before;
    Settle();
    const Clock::time_point Settled = Clock::now();
    const Clock::time_point Shown = Painted ? Windows.Watch.PaintEnd : Settled;
    if (!Painted) ++Unpainted;
    else PaintMs += Ms(Windows.Watch.PaintEnd - Windows.Watch.PaintStart);
    SearchMs += Ms(Windows.SearchEnd - Start);
    State.SetIterationTime(std::chrono::duration<double>(Shown - Start).count());
    Figure.TotalMs += Ms(Shown - Start);
    Figure.SettledMs += Ms(Settled - Start);
    ++Figure.Count;
    if (Edit->text() != Key) {
      State.SkipWithError("the edit does not hold the typed text");
      break;
    }
  }
  State.counters["settled_ms"] = Figure.SettledMean();
  State.counters["grid_unchanged"] = Unpainted;
  Figure.PaintMs = PaintMs;
  Figure.Painted = Figure.Count - Unpainted;
  State.counters["grid_paint_ms"] = Figure.PaintMean();
  Figure.SearchMs = SearchMs;
  State.counters["search_ms"] = Figure.SearchMean();
  State.counters["boxes"] = GBoxes.Count;
}

void Start(benchmark::State& State, TSide* Side) {
  QDir::setCurrent(Side->Dir);
  TFigure& Figure = GFigures["Start/" + Side->Name];
  for (auto _ : State) {
    const Clock::time_point Begin = Clock::now();
    auto Windows = std::make_unique<TWindows>(GServices);
    if (!Windows->Show()) {
      State.SkipWithError("the grid did not paint");
      break;
    }
    const Clock::duration Took = Windows->Watch.PaintEnd - Begin;
    State.SetIterationTime(std::chrono::duration<double>(Took).count());
    Figure.TotalMs += Ms(Took);
    ++Figure.Count;
    Windows.reset();
    Settle();
  }
}

void SqliteQuery(benchmark::State& State, TSide* Side) {
  TFigure& Figure = GFigures["Sqlite/" + Side->Name];
  std::size_t K = 0;
  for (auto _ : State) {
    const Clock::time_point Begin = Clock::now();
    const int Rows = Side->Sqlite->TelepPage(Side->Keys[K++ % Side->Keys.size()], kGridRows);
    const Clock::duration Took = Clock::now() - Begin;
    benchmark::DoNotOptimize(Rows);
    State.SetIterationTime(std::chrono::duration<double>(Took).count());
    Figure.TotalMs += Ms(Took);
    ++Figure.Count;
  }
}

void PrintSummary() {
  std::printf("\nThe search window (figures in ms per keystroke / per start; SQLite: the same query, no window)\n");
  std::printf("%-8s %12s %12s %12s %12s %12s %8s %12s %8s\n", "table", "key->paint", "key->search", "grid paint",
              "key->settled", "SQLite query", "goal", "start->rows", "goal");
  for (const char* Name : {"Irsz", "Big"}) {
    if (GSides.count(Name) == 0) continue;
    const TFigure& Key = GFigures["Keystroke/" + std::string(Name)];
    const TFigure& Sql = GFigures["Sqlite/" + std::string(Name)];
    const TFigure& Go = GFigures["Start/" + std::string(Name)];
    std::printf("%-8s %12.3f %12.3f %12.3f %12.3f %12.4f %8.1f %12.1f %8.0f   (%d rows)\n", Name, Key.Mean(),
                Key.SearchMean(), Key.PaintMean(),
                Key.SettledMean(), Sql.Mean(), kKeystrokeGoalMs, Go.Mean(), kStartGoalMs, GSides[Name].Rows);
  }
  std::printf("key->paint: key event into Edit1 to the end of the grid viewport's paint; key->settled: until the\n"
              "event loop is idle (the scroll bar's position included). Painting is extra on the Kodvar side.\n");
  if (GBoxes.Count > 0) std::printf("%d message boxes were shown: the figures are not valid\n", GBoxes.Count);
}

}  // namespace
}  // namespace kodvar::bench

int main(int argc, char** argv) {
  using namespace kodvar::bench;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  kodvar::TKodvarApplication Application(argc, argv);
  qrn::SetSystemAnsiCodePage(1250);
  kodvar::SetErrorBoxes(&GBoxes);
  benchmark::Initialize(&argc, argv);
  const QString OldCurrent = QDir::currentPath();
  try {
    QTemporaryDir Scratch;
    for (const char* File : {"Irsz.qrnt", "Irsz!TELEP.qrni", "Irsz!IRSZ.qrni"})
      Require(QFile::copy(QString::fromUtf8(QRN_BENCH_IRSZ_DIR "/") + QString::fromUtf8(File),
                          Scratch.filePath(QString::fromUtf8(File))),
              std::string("copy ") + File + " from " QRN_BENCH_IRSZ_DIR);
    const std::int32_t Count = qrn::bench::QrnBenchRowCount();
    std::vector<TPostalRow> Generated = qrn::bench::QrnPostalRows(Count);
    const std::string Big = qrn::bench::QrnCachedKeystrokeTable(QRN_BENCH_TABLE_CACHE, Generated);
    GSides["Irsz"] = TSide{"Irsz", Scratch.path(), {}, nullptr, 0};
    GSides["Big"] = TSide{"Big", QString::fromStdString(Big), {}, nullptr, 0};
    Prepare(GSides["Irsz"], nullptr);
    Prepare(GSides["Big"], &Generated);
    Generated.clear();
    Generated.shrink_to_fit();
    for (const char* Name : {"Irsz", "Big"}) {
      TSide* Side = &GSides[Name];
      const auto Keys = static_cast<benchmark::IterationCount>(Side->Keys.size());
      benchmark::RegisterBenchmark((std::string("Keystroke/") + Name).c_str(), Keystroke, Side)
          ->UseManualTime()->Iterations(Keys)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((std::string("SqliteQuery/") + Name).c_str(), SqliteQuery, Side)
          ->UseManualTime()->Iterations(Keys * 10)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((std::string("Start/") + Name).c_str(), Start, Side)
          ->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    PrintSummary();
    QDir::setCurrent(OldCurrent);
  } catch (const std::exception& E) {
    QDir::setCurrent(OldCurrent);
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
  benchmark::Shutdown();
  return 0;
}
