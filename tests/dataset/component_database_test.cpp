// The database component on real directories: connecting and disconnecting, the setters'
// rules while connected, finding the database of a table (by name, not unique, automatic),
// table passwords, and the error texts made from real engine failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dataset/components/qrn_database.h"
#include "dataset/components/quarn_error.h"
#include "engine/storage/session.h"
#include "tests/dataset/api_fixture.h"
#include "tests/dataset/framework_memory_dataset.h"

namespace qrn::component_test {
namespace {

using framework_test::TMemoryDataSet;

// A table component's life with its database, on an in-memory dataset: finds and connects the
// database when it opens, detaches when it closes.
class TTableStandIn : public TMemoryDataSet {
 public:
  // The optional log is handed to the in-memory dataset.
  explicit TTableStandIn(std::string DatabaseName, std::vector<std::string>* Log = nullptr)
      : TMemoryDataSet(Log), FDatabaseName(std::move(DatabaseName)) {}
  ~TTableStandIn() override { Close(); }
  TQrnDatabase* Database = nullptr;

 protected:
  // The database is found or created before any data is opened, so a failed lookup leaves the
  // dataset closed. Registering comes last, once the open has succeeded, so the database can later
  // close it.
  void InternalOpen() override {
    Database = &TQrnDatabase::ForTable(Database, FDatabaseName);
    TMemoryDataSet::InternalOpen();
    Database->RegisterClient(this);
  }
  void InternalClose() override {
    TMemoryDataSet::InternalClose();
    TQrnDatabase* Held = Database;
    Database = nullptr;
    if (Held != nullptr) Held->DetachDataSet(this);
  }

 private:
  std::string FDatabaseName;
};

// The registered database of that DatabaseName, or null.
TQrnDatabase* Registered(const std::string& DatabaseName) {
  // The name comparison is exact, and if several match, the last one visited wins.
  TQrnDatabase* Found = nullptr;
  TQrnDatabase::ForEachDatabase([&](TQrnDatabase& Database) {
    if (Database.DatabaseName() == DatabaseName) Found = &Database;
  });
  return Found;
}

// Runs Body and returns what() of the first TError it throws. Other exception types propagate. If
// nothing is thrown, a failure is recorded and an empty string is returned.
template <class TError = EDatabaseError, class TBody>
std::string ErrorOf(TBody&& Body) {
  try {
    Body();
  } catch (const TError& Error) {
    return Error.what();
  }
  ADD_FAILURE() << "no error raised";
  return {};
}

class DatabaseComponentTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char Template[] = "/tmp/qrn_database_XXXXXX";
    ASSERT_NE(::mkdtemp(Template), nullptr);
    Dir = Template;
  }
  // Removes the directory with every table the test created in it.
  void TearDown() override { std::filesystem::remove_all(Dir); }

  // Builds a component with a name and location but does not open it.
  std::unique_ptr<TQrnDatabase> Database(const std::string& Name, const std::string& Location) {
    auto D = std::make_unique<TQrnDatabase>(Name);
    D->SetLocation(Location);
    return D;
  }
  // Creates the Irsz table in Dir through a session of its own.
  void CreateIrsz() {
    // Uses a session of its own, deleted at the end, so no component under test holds this table
    // open.
    const std::int16_t S = QrnCreateSession(Utf8ToUtf16(Dir));
    ASSERT_GT(S, 0);
    ASSERT_EQ(QrnSessOpenDb(S, Utf8ToUtf16(Dir), u"", u"", 0, 0), 0);
    TQrnCreateTableArgs A;
    A.StoragePath = "Irsz";
    A.Columns = {QrnNewColumn(u"IRSZ", qctAnsiString, 4), QrnNewColumn(u"TELEP", qctWideString, 38)};
    ASSERT_EQ(TQrnSessionList::Instance().Get(S)->Catalog().CreateTable(A), 0);
    QrnSessDelete(S);
  }

  std::string Dir;
};

TEST_F(DatabaseComponentTest, ConnectsToADirectoryAndReportsItsKind) {
  auto D = Database("QrnDatabase1", Dir);
  EXPECT_EQ(D->DatabaseName(), "QrnDatabase1");
  D->SetDatabaseType(dbtSingleFile);
  D->Open();
  ASSERT_TRUE(D->Connected());
  EXPECT_GT(D->SessionHandle(), 0);
  // The single-file type set before Open gives way to what the directory really is.
  EXPECT_EQ(D->DatabaseType(), dbtDirectory);
  EXPECT_FALSE(D->ReadOnly());
  EXPECT_FALSE(D->Exclusive());
  EXPECT_EQ(D->ServerTimeout(), 20000);  // the session's, recorded
  const std::int16_t Session = D->SessionHandle();
  D->Close();
  EXPECT_EQ(D->SessionHandle(), 0);
  std::int16_t Code = 0;
  // Closing deletes the component's session, so its old handle is refused.
  EXPECT_EQ(QrnSessGetLastError(Session, Code, nullptr, 0), QRN_ERR_SESSION_HANDLE) << "the session is deleted";
}

// Location, PrivateDir and DatabaseName throw while connected. Four settings go straight to the
// session. Exclusive, SharedReadOnly and DatabaseType disconnect only on a change of value, while
// ReadOnly always disconnects.
TEST_F(DatabaseComponentTest, SettersWhileConnected) {
  struct TCase {
    const char* Name;
    std::function<void(TQrnDatabase&)> Set;
    const char* Message;
    std::function<std::string(const TQrnDatabase&)> Get;
  };
  const std::vector<TCase> Refused = {
      {"Location", [](TQrnDatabase& D) { D.SetLocation("/elsewhere"); }, "Cannot change location while database is open",
       [](const TQrnDatabase& D) { return D.Location(); }},
      {"PrivateDir", [](TQrnDatabase& D) { D.SetPrivateDir("/elsewhere"); },
       "Cannot change private directory while database is open", [](const TQrnDatabase& D) { return D.PrivateDir(); }},
      {"DatabaseName", [](TQrnDatabase& D) { D.SetDatabaseName("Other"); }, "Cannot change the database name when connected",
       [](const TQrnDatabase& D) { return D.DatabaseName(); }},
  };
  auto D = Database("QrnDatabase1", Dir);
  D->Open();
  for (const TCase& C : Refused) {
    const std::string Before = C.Get(*D);
    // The exact message is compared. The value and the connection must both survive the refused
    // set.
    EXPECT_EQ(ErrorOf([&] { C.Set(*D); }), C.Message) << C.Name;
    EXPECT_EQ(C.Get(*D), Before) << C.Name;
    EXPECT_TRUE(D->Connected()) << C.Name;
  }

  // Passed on to the session at once.
  TQrnServices& Services = TQrnSessionList::Instance().Get(D->SessionHandle())->Services();
  D->SetIndexPageSize(8192);
  D->SetBlobBlockSize(1024);
  D->SetAutoCreateIndexes(false);
  D->SetCaseSensitive(true);
  EXPECT_EQ(Services.DefIndPageSize, 8192);
  EXPECT_EQ(Services.DefBlobBlockSize, 1024);
  EXPECT_FALSE(Services.FAutoCreateIndexes);
  EXPECT_TRUE(Services.FCaseSensitive);

  // The same value keeps the connection; another one closes it before it is stored.
  const std::vector<std::pair<const char*, std::function<void(TQrnDatabase&, bool)>>> Closing = {
      {"Exclusive", [](TQrnDatabase& D, bool V) { D.SetExclusive(V); }},
      {"SharedReadOnly", [](TQrnDatabase& D, bool V) { D.SetSharedReadOnly(V); }},
      {"DatabaseType", [](TQrnDatabase& D, bool V) { D.SetDatabaseType(V ? dbtSingleFile : dbtDirectory); }},
  };
  // Each case opens, sets false (the current value, so it stays connected), sets true (so it
  // disconnects), and resets to false for the next case. For DatabaseType, false means
  // dbtDirectory, the type a directory reports.
  for (const auto& [Name, Set] : Closing) {
    D->Open();
    Set(*D, false);
    EXPECT_TRUE(D->Connected()) << Name;
    Set(*D, true);
    EXPECT_FALSE(D->Connected()) << Name;
    EXPECT_EQ(D->SessionHandle(), 0) << Name;
    Set(*D, false);
  }
  D->Open();
  D->SetReadOnly(false);
  EXPECT_FALSE(D->Connected()) << "ReadOnly closes even for the same value";
}

TEST_F(DatabaseComponentTest, ADatabaseOpenedReadOnlyAndExclusiveUsesTheFlags) {
  CreateIrsz();
  auto D = Database("QrnDatabase1", Dir);
  D->SetReadOnly(true);
  D->SetExclusive(true);
  D->Open();
  // Both flags reach the database: a table opened for writing in it is read-only.
  const std::int16_t Relation = QrnSessOpenTable(D->SessionHandle(), u"Irsz", u"", QRN_RIGHTS_DEFAULT, false);
  ASSERT_GT(Relation, 0);
  const std::int16_t Cursor = QrnTableCreate(Relation, u"c");
  ASSERT_GT(Cursor, 0);
  EXPECT_EQ(QrnTableCanModify(Cursor), 0);
}

TEST_F(DatabaseComponentTest, DuplicateDatabaseNameIsRefusedOnConnect) {
  auto First = Database("Shared", Dir);
  auto Second = Database("Shared", Dir);
  auto OtherCase = Database("SHARED", Dir);
  First->Open();
  // The duplicate check applies only on connect, not when the component is constructed. The
  // message quotes the name.
  EXPECT_EQ(ErrorOf([&] { Second->Open(); }), "Duplicate database name: \"Shared\"");
  EXPECT_FALSE(Second->Connected());
  EXPECT_EQ(Second->SessionHandle(), 0);
  OtherCase->Open();  // the check is case-sensitive
  EXPECT_TRUE(OtherCase->Connected());
  First->Close();
  Second->Open();  // no longer a connected namesake
  EXPECT_TRUE(Second->Connected());
}

TEST_F(DatabaseComponentTest, ATableFindsItsDatabaseIgnoringCase) {
  auto D = Database("Finder", Dir);
  // The table asks for "fINDER" and still finds "Finder", because lookup ignores case, unlike the
  // duplicate check on connect.
  TTableStandIn Table("fINDER");
  Table.Open();
  EXPECT_EQ(Table.Database, D.get());
  EXPECT_TRUE(D->Connected()) << "finding connects";
  EXPECT_EQ(D->DataSetCount(), 1);
  Table.Close();
  EXPECT_EQ(D->DataSetCount(), 0);
  EXPECT_TRUE(D->Connected()) << "a named database stays connected";
  EXPECT_NE(Registered("Finder"), nullptr) << "and alive";

  auto Twin = Database("FINDER", Dir);
  // With two databases matching the name when case is ignored, the lookup fails and the table
  // stays closed.
  EXPECT_EQ(ErrorOf([&] { Table.Open(); }), "Database name \"fINDER\" is not unique");
  EXPECT_FALSE(Table.Active());
}

TEST_F(DatabaseComponentTest, AnAutomaticDatabaseLivesAsLongAsItsTables) {
  // Both tables name the directory itself. No component has that name, so an automatic database is
  // made for it.
  TTableStandIn A(Dir), B(Dir);
  A.Open();
  TQrnDatabase* Automatic = Registered(Dir);
  ASSERT_NE(Automatic, nullptr);
  EXPECT_EQ(A.Database, Automatic);
  EXPECT_TRUE(Automatic->IsAutomatic());
  EXPECT_EQ(Automatic->Location(), Dir);
  EXPECT_TRUE(Automatic->Connected());
  B.Open();
  EXPECT_EQ(B.Database, Automatic) << "the second table finds the same one";
  A.Close();
  EXPECT_EQ(Registered(Dir), Automatic);
  B.Close();
  EXPECT_EQ(Registered(Dir), nullptr) << "freed with its last table";

  // Disconnecting an automatic database closes its tables; it must outlive that close and is
  // found again by the next table.
  A.Open();
  Automatic = Registered(Dir);
  ASSERT_NE(Automatic, nullptr);
  // Disconnecting the automatic database closes A, yet it stays registered.
  Automatic->Close();
  EXPECT_FALSE(A.Active());
  EXPECT_EQ(Registered(Dir), Automatic);
  EXPECT_FALSE(Automatic->Connected());
  A.Open();
  EXPECT_EQ(A.Database, Automatic);
  EXPECT_TRUE(Automatic->Connected());
  A.Close();
  EXPECT_EQ(Registered(Dir), nullptr);
}

TEST_F(DatabaseComponentTest, AnAutomaticDatabaseThatCannotConnectIsNotKept) {
  const std::string Missing = Dir + "/missing/db.dir";
  TTableStandIn Table(Missing);
  // The failed connect raises an EQuarnError, and the automatic database made for it is dropped.
  EXPECT_THROW(Table.Open(), EQuarnError);
  EXPECT_EQ(Registered(Missing), nullptr);
}

TEST_F(DatabaseComponentTest, DisconnectClosesAttachedDatasetsLastToFirst) {
  auto D = Database("QrnDatabase1", Dir);
  std::vector<std::string> Log;
  std::vector<std::unique_ptr<TTableStandIn>> Tables;
  for (const char* Name : {"A", "B", "C"}) {
    Tables.push_back(std::make_unique<TTableStandIn>("QrnDatabase1"));
    Tables.back()->Name = Name;
    // Each table logs its Name just before it closes, so the log records the close order.
    Tables.back()->BeforeClose = [&Log](TDataSet& S) { Log.push_back(S.Name); };
    Tables.back()->Open();
  }
  D->AfterDisconnect = [&Log](TCustomConnection&) { Log.push_back("disconnected"); };
  const std::int16_t Session = D->SessionHandle();
  D->Close();
  // Tables close from last attached to first, and AfterDisconnect runs after all of them.
  EXPECT_EQ(Log, (std::vector<std::string>{"C", "B", "A", "disconnected"}));
  EXPECT_EQ(D->DataSetCount(), 0);
  std::int16_t Code = 0;
  EXPECT_EQ(QrnSessGetLastError(Session, Code, nullptr, 0), QRN_ERR_SESSION_HANDLE);
}

TEST_F(DatabaseComponentTest, ABadLocationFailsWithTheOpeningContext) {
  struct TCase {
    std::string Location;
    std::int16_t Code;
    const char* Message;
  };
  const std::vector<TCase> Cases = {
      // A path with an extension that does not exist: not found, also after the read-only retry.
      {Dir + "/none/base.dir", QRN_ERR_DATABASE_NOT_FOUND, "Database not found"},
      // A path without one would be a single-file database, which this engine does not open.
      {Dir + "/none", QRN_ERR_CREATE_SESSION, "Could not create session"},
  };
  for (const TCase& C : Cases) {
    auto D = Database("Bad", C.Location);
    try {
      D->Open();
      ADD_FAILURE() << C.Location;
    } catch (const EQuarnError& Error) {
      // The message is "Opening database", the quoted location, the error text, then ". " followed
      // by the engine's reason.
      const std::string Prefix = "Opening database \"" + C.Location + "\": " + C.Message + ". ";
      EXPECT_EQ(std::string(Error.what()).substr(0, Prefix.size()), Prefix) << Error.what();
      // Comparing as strings, a text that starts with Prefix and continues is greater than Prefix,
      // so this proves a reason text follows.
      EXPECT_GT(Error.what(), Prefix) << "the engine's reason follows";
      EXPECT_EQ(Error.ErrorCode(), C.Code);
      EXPECT_GT(Error.ReasonCode(), 0);
    }
    EXPECT_FALSE(D->Connected());
    EXPECT_EQ(D->SessionHandle(), 0);
    // The open failed after a read-only retry, and the flags it tried are restored.
    EXPECT_FALSE(D->ReadOnly()) << "a failed retry changes nothing";
    EXPECT_FALSE(D->Exclusive());
  }
}

TEST_F(DatabaseComponentTest, TableDefsAreOpenedAtConnect) {
  CreateIrsz();
  auto D = Database("QrnDatabase1", Dir);
  // Each table definition is opened when the component connects.
  D->TableDefs().push_back({"Irsz", false});
  D->Open();
  EXPECT_GT(QrnSessFindRltnHdl(D->SessionHandle(), u"Irsz"), 0);
  D->Close();

  D->TableDefs().push_back({"Missing", true});
  const std::string Text = ErrorOf<EQuarnError>([&] { D->Open(); });
  // rfind(..., 0) == 0 checks that the text starts with the given prefix.
  EXPECT_EQ(Text.rfind("Opening table \"Missing\": Cannot open table. ", 0), 0u) << Text;
  // A table definition that fails to open leaves the component disconnected, with no session.
  EXPECT_FALSE(D->Connected());
  EXPECT_EQ(D->SessionHandle(), 0);
}

TEST_F(DatabaseComponentTest, PasswordsAreAskedFromTheComponentThenTheApplication) {
  auto D = Database("QrnDatabase1", Dir);
  std::vector<std::string> Asked;
  TQrnDatabase::SetApplicationPasswordHandler(
      [&](TQrnDatabase& Db, const std::u16string& Table, bool& Continue, std::u16string& Password) {
        Asked.push_back("application " + Db.DatabaseName() + " " + Utf16ToUtf8(Table));
        Continue = true;
        // The 100 characters are more than the engine's 80-character limit tested below.
        Password = std::u16string(100, u'x');
      });
  std::u16string Password;
  // AskPassword returns true when the handler sets Continue.
  EXPECT_TRUE(D->AskPassword(u"Irsz", Password));
  EXPECT_EQ(Password.size(), 100u);

  // The engine's callback finds the component by its session and cuts the password to 80.
  D->Open();
  const TQrnPasswordCallback Engine = TQrnSessionList::Instance().Get(D->SessionHandle())->Services().FPasswordCallback;
  ASSERT_TRUE(Engine);
  Password.clear();
  // The engine's callback returns 0 when asked to continue, and the password is cut to 80
  // characters.
  EXPECT_EQ(Engine(u"Irsz", Password), 0);
  EXPECT_EQ(Password, std::u16string(80, u'x'));

  // Once set, the component's handler is asked instead of the application's. It leaves Continue
  // false, so AskPassword fails and the engine callback returns 1.
  D->OnPassword = [&](TQrnDatabase&, const std::u16string& Table, bool& Continue, std::u16string&) {
    Asked.push_back("component " + Utf16ToUtf8(Table));
    EXPECT_FALSE(Continue) << "starts false";
  };
  EXPECT_FALSE(D->AskPassword(u"Irsz", Password));
  EXPECT_EQ(Engine(u"Irsz", Password), 1);
  // The first two entries come from the two calls handled by the application, the last two from
  // the component's handler.
  EXPECT_EQ(Asked, (std::vector<std::string>{"application QrnDatabase1 Irsz", "application QrnDatabase1 Irsz",
                                             "component Irsz", "component Irsz"}));

  TQrnDatabase::SetApplicationPasswordHandler(nullptr);
  D->OnPassword = nullptr;
  EXPECT_FALSE(D->AskPassword(u"Irsz", Password)) << "nobody to ask";
}

// With distinct owners, each name gets _1 and _2 appended, and OnAutoDatabaseName is told the new
// name.
TEST_F(DatabaseComponentTest, AutoDatabaseNameNumbersTheName) {
  int Owner1 = 0, Owner2 = 0;
  auto A = Database("Db", Dir);
  auto B = Database("Db", Dir);
  A->SetOwner(&Owner1);
  B->SetOwner(&Owner2);
  std::string Told;
  B->OnAutoDatabaseName = [&](TQrnDatabase&, const std::string& Name) { Told = Name; };
  A->SetAutoDatabaseName(true);
  B->SetAutoDatabaseName(true);
  EXPECT_EQ(A->DatabaseName(), "Db_1");
  EXPECT_EQ(B->DatabaseName(), "Db_2");
  EXPECT_EQ(Told, "Db_2");
  A->Open();
  B->Open();  // the numbered names no longer collide

  // C shares Owner1 with A. Enabling the flag is refused, and both the flag and the name stay
  // unchanged.
  auto C = Database("Other", Dir);
  C->SetOwner(&Owner1);
  EXPECT_EQ(ErrorOf([&] { C->SetAutoDatabaseName(true); }),
            "Cannot enable AutoSessionName property with more than one session on a form or data-module");
  EXPECT_FALSE(C->AutoDatabaseName());
  EXPECT_EQ(C->DatabaseName(), "Other");
}

TEST_F(DatabaseComponentTest, ActionsThatNeedAConnection) {
  auto D = Database("QrnDatabase1", Dir);
  // Throws when disconnected; the same call passes once the database is open.
  EXPECT_EQ(ErrorOf([&] { D->CloseUnneededTables(); }), "Cannot perform this action on a disconnected database");
  D->Open();
  D->CloseUnneededTables();
}

// The text forms of a failed engine call, on errors the engine really reports.
TEST_F(DatabaseComponentTest, ErrorTextsOfFailedEngineCalls) {
  CreateIrsz();
  auto D = Database("QrnDatabase1", Dir);
  D->Open();
  const std::int16_t S = D->SessionHandle();
  const std::int16_t Relation = QrnSessOpenTable(S, u"Irsz", u"", QRN_RIGHTS_DEFAULT, false);
  const std::int16_t Cursor = QrnTableCreate(Relation, u"c");
  ASSERT_GT(Cursor, 0);

  // An interface error: the platform's database error, no engine codes.
  try {
    // Handle 0 is an interface error. The EQuarnError handler comes first, so a thrown EQuarnError
    // counts as a failure even if it is also an EDatabaseError.
    QrnCheck(QrnTableFirst(0), S, "Moving");
    ADD_FAILURE();
  } catch (const EQuarnError&) {
    ADD_FAILURE() << "not an EQuarnError";
  } catch (const EDatabaseError& Error) {
    EXPECT_STREQ(Error.what(), "Moving: The table handle is invalid");
  }

  struct TCase {
    const char* Name;
    std::function<std::int16_t()> Call;
    std::string Text;  // the whole text, or its start when it ends in ". "
    std::int16_t Code;
    bool Reason;
  };
  const std::string Missing = Dir + "/Nope.qrnt";
  const std::vector<TCase> Cases = {
      {"no reason", [&] { return QrnTableMoveBy(Cursor, 5); }, "Ctx: The record does not exist", QRN_ERR_NO_RECORD, false},
      {"message and reason", [&] { return QrnTableSetSQLFilter(Cursor, u"IRSZ = ", 1, 0); },
       "Ctx: Search-condition is invalid. ", QRN_ERR_SEARCH_CONDITION, true},
      {"reason in place of -100's message",
       [&] {
         // The failed open leaves the engine's reason in the session. The lambda then returns
         // QRN_ERR_ENGINE, so QrnCheck uses the reason text in place of the code's own message.
         QrnSessOpenTable(S, u"Nope", u"", QRN_RIGHTS_DEFAULT, false);  // leaves the engine's reason
         return QRN_ERR_ENGINE;
       },
       "Ctx: File not found or access denied: \"" + Missing + "\"", QRN_ERR_ENGINE, true},
  };
  for (const TCase& C : Cases) {
    try {
      QrnCheck(C.Call(), S, "Ctx");
      ADD_FAILURE() << C.Name;
    } catch (const EQuarnError& Error) {
      const std::string Text = Error.what();
      // A text ending in ". " is only the start: the engine's reason text follows it.
      if (C.Text.ends_with(". ")) {
        EXPECT_EQ(Text.rfind(C.Text, 0), 0u) << C.Name << ": " << Text;
        EXPECT_GT(Text.size(), C.Text.size()) << C.Name;
      } else {
        EXPECT_EQ(Text, C.Text) << C.Name;
      }
      EXPECT_EQ(Error.ErrorCode(), C.Code) << C.Name;
      // Only whether a reason code is present is compared, not its value.
      EXPECT_EQ(Error.ReasonCode() != 0, C.Reason) << C.Name;
    }
  }
}

}  // namespace
}  // namespace qrn::component_test
