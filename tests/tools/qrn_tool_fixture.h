// The fixture of the qrn tests: a fresh folder per test, the qrn tool run as a separate process,
// and tables filled through the engine (not through qrn), so that qrn's own output can be
// checked against what the engine stored.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/base_table.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/memo_file.h"
#include "engine/types/data_type.h"
#include "engine/types/data_value.h"
#include "engine/types/date_time_codec.h"
#include "engine/types/text.h"
#include "tools/qrn/column_values.h"
#include "tools/qrn/table_session.h"

// Declared so that posix_spawn can hand qrn the test process's own environment.
extern char** environ;

namespace qrn::tool {

// ExitCode stays -1 when the process could not start, and Wait also sets it to -1 when the process
// ended by a signal.
struct TRun {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

class QrnToolFixture : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX with a unique name and creates the folder, so tests never share
  // stdout.txt, stderr.txt or tables.
  void SetUp() override {
    char Template[] = "/tmp/qrn_tool_XXXXXX";
    ASSERT_NE(::mkdtemp(Template), nullptr);
    FDir = Template;
  }
  void TearDown() override {
    // Puts the ANSI code page back to 1252. A test that switched it, as the import test does with
    // 1250, would otherwise leave it changed for the next test.
    SetSystemAnsiCodePage(1252);
    std::filesystem::remove_all(FDir);
  }

  // Name is not checked: a name with a slash, such as l2/I, points into a subfolder the caller
  // must already have made.
  std::string PathOf(const std::string& Name) const { return FDir + "/" + Name; }

  void WriteFile(const std::string& Name, const std::string& Content) const {
    // Binary mode keeps a BOM, CR LF line ends and NUL bytes exactly as given; an existing file is
    // replaced.
    std::ofstream Out(PathOf(Name), std::ios::binary);
    Out << Content;
  }

  static std::string ReadAll(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
  }

  // Starts qrn with Args, its output going to files of the test's folder; -1 when it cannot.
  pid_t Start(const std::vector<std::string>& Args) {
    std::vector<std::string> Argv = {QRN_TOOL_PATH};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    std::vector<char*> Raw;
    // Raw points into the strings of Argv, which must stay alive until posix_spawn has returned.
    for (auto& A : Argv) Raw.push_back(A.data());
    Raw.push_back(nullptr);
    const std::string OutPath = PathOf("stdout.txt"), ErrPath = PathOf("stderr.txt");
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    // Only standard output and error are redirected, each truncated. Every run writes the same two
    // files, so output must be read before the next Start, and two runs at the same time would mix
    // their output.
    posix_spawn_file_actions_addopen(&Actions, 1, OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&Actions, 2, ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t Pid = 0;
    const int Spawned = posix_spawn(&Pid, Raw[0], &Actions, nullptr, Raw.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (Spawned != 0) {
      ADD_FAILURE() << "cannot start " << QRN_TOOL_PATH;
      return -1;
    }
    return Pid;
  }

  // Waits for a process Start started and collects its exit code and output.
  TRun Wait(pid_t Pid) {
    TRun R;
    // A process that never started gives ExitCode -1 and empty output, without waiting.
    if (Pid < 0) return R;
    int Status = 0;
    waitpid(Pid, &Status, 0);
    R.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    R.Out = ReadAll(PathOf("stdout.txt"));
    R.Err = ReadAll(PathOf("stderr.txt"));
    return R;
  }

  TRun Run(const std::vector<std::string>& Args) { return Wait(Start(Args)); }

  void Create(const std::string& Table, int Level, const std::vector<std::string>& Columns) {
    std::vector<std::string> Args = {"create", PathOf(Table), "--level", std::to_string(Level)};
    for (const auto& C : Columns) {
      Args.push_back("--column");
      Args.push_back(C);
    }
    const TRun R = Run(Args);
    // A failed assertion returns from Create only, and the calling test goes on.
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
  }

  // Appends records to a table through the engine; Fill sets the values of one record, by
  // column name, on the record image.
  using TSetter = std::function<void(TQrnBaseTable&, const TQrnDataType&, TQrnDataValue&, std::uint8_t* Image)>;
  using TRecord = std::vector<std::pair<std::string, TSetter>>;
  // Each record is written inside its own BeginWrite and EndWrite, on a zeroed record image. A
  // named column gets its value through its level's data type, bound to the bytes at C.Position. A
  // column left unnamed keeps its zero bytes, so an empty TRecord inserts an all-zero record.
  // Flush runs once, after the last record.
  void Fill(const std::string& Table, const std::vector<TRecord>& Records) {
    TTableSession Session(PathOf(Table));
    TQrnBaseTable& T = Session.OpenTable(true);
    for (const auto& Values : Records) {
      ASSERT_EQ(T.BeginWrite(), 0);
      std::vector<std::uint8_t> Buffer(static_cast<std::size_t>(T.GetRecordSize()), 0);
      for (const auto& [Name, Set] : Values) {
        const int Index = T.ColumnDefs().Find(Utf8ToUtf16(Name));
        ASSERT_GE(Index, 0) << Name;
        const TQrnColumnDef& C = T.ColumnDefs()[Index];
        const TQrnDataType* Type = ColumnDataType(C, T.GetLevel());
        TQrnDataValue V;
        Type->SetReference(V, Buffer.data() + C.Position);
        Set(T, *Type, V, Buffer.data() + C.Position);
      }
      ASSERT_GT(T.DataFile()->InsertRecord(Buffer.data()), 0);
      T.EndWrite();
    }
    ASSERT_EQ(T.Flush(), 0);
  }

  static TSetter Int(std::int64_t Value) {
    // Each factory copies its value into the setter, which uses only the data type and value and
    // leaves the image alone.
    return [Value](TQrnBaseTable&, const TQrnDataType& T, TQrnDataValue& V, std::uint8_t*) { T.SetInteger(V, Value); };
  }
  static TSetter Real(double Value) {
    return [Value](TQrnBaseTable&, const TQrnDataType& T, TQrnDataValue& V, std::uint8_t*) { T.SetDouble(V, Value); };
  }
  static TSetter Text(const std::string& Value) {
    return [Value](TQrnBaseTable&, const TQrnDataType& T, TQrnDataValue& V, std::uint8_t*) { T.SetWideString(V, Utf8ToUtf16(Value)); };
  }
  static TSetter Date(int Y, int M, int D) {
    return [=](TQrnBaseTable&, const TQrnDataType& T, TQrnDataValue& V, std::uint8_t*) { T.SetDate(V, QrnPackDate(Y, M, D)); };
  }
  static TSetter TimeMs(std::int64_t Ms) {
    // Ms counts milliseconds and is multiplied into ticks: 7250 ms becomes 7250 times
    // QRN_TICKS_PER_MS.
    return [=](TQrnBaseTable&, const TQrnDataType& T, TQrnDataValue& V, std::uint8_t*) { T.SetTime(V, Ms * QRN_TICKS_PER_MS); };
  }
  static TSetter Stamp(int Y, int M, int D, std::int32_t Ms) {
    // Ms is the millisecond of the day, 86399999 being the last one.
    return [=](TQrnBaseTable&, const TQrnDataType& T, TQrnDataValue& V, std::uint8_t*) { T.SetTimeStamp(V, {QrnPackDate(Y, M, D), Ms}); };
  }
  static TSetter Guid(const TQrnGuid& Value) {
    return [Value](TQrnBaseTable&, const TQrnDataType& T, TQrnDataValue& V, std::uint8_t*) { T.SetGuid(V, Value); };
  }
  static TSetter Ansi(const std::string& Value) {
    return [Value](TQrnBaseTable&, const TQrnDataType& T, TQrnDataValue& V, std::uint8_t*) { T.SetAnsiString(V, Value); };
  }
  static TSetter Bytes(std::vector<std::uint8_t> Value) {
    return [Value](TQrnBaseTable&, const TQrnDataType& T, TQrnDataValue& V, std::uint8_t*) { T.SetBytes(V, Value); };
  }

  // Memo and blob values go to the table's memo or blob file; the record holds the reference.
  static void PutReference(std::uint8_t* Image, std::int32_t Ref) {
    // Writes Ref low byte first, so 0x01020304 becomes 04 03 02 01. A negative Ref goes in as its
    // unsigned bit pattern.
    for (int i = 0; i < 4; ++i) Image[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(Ref) >> (8 * i));
  }
  static TSetter Memo(const std::string& Value) {
    return [Value](TQrnBaseTable& T, const TQrnDataType&, TQrnDataValue&, std::uint8_t* Image) {
      // The text is converted from UTF-8 into the current system ANSI code page, so the code page
      // set before Fill decides the stored bytes.
      PutReference(Image, T.Memo()->WriteString(0, Utf16ToAnsi(Utf8ToUtf16(Value), GetSystemAnsiCodePage())));
    };
  }
  static TSetter WideMemo(const std::string& Value) {
    return [Value](TQrnBaseTable& T, const TQrnDataType&, TQrnDataValue&, std::uint8_t* Image) {
      std::string Bytes;
      // Stores the UTF-16 text in the blob file, low byte first: Á, U+00C1, becomes C1 00.
      for (char16_t C : Utf8ToUtf16(Value)) {
        Bytes.push_back(static_cast<char>(C & 0xFF));
        Bytes.push_back(static_cast<char>(C >> 8));
      }
      PutReference(Image, T.Blob()->WriteString(0, Bytes));
    };
  }
  static TSetter Blob(const std::string& Value) {
    return [Value](TQrnBaseTable& T, const TQrnDataType&, TQrnDataValue&, std::uint8_t* Image) {
      // The bytes go in as they are, NULs included, since the string carries its own length.
      PutReference(Image, T.Blob()->WriteString(0, Value));
    };
  }

  // The test's folder, made in SetUp and removed with all its content in TearDown.
  std::string FDir;
};


}  // namespace qrn::tool
