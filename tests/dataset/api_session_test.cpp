// Sessions, relations and table descriptions through the handle interface.
#include <filesystem>

#include "tests/dataset/api_fixture.h"

namespace qrn::dataset_test {

// Creates sessions until creation fails. Exactly MaxSessions must succeed, the next create fails
// with the create-session code, and deleting them all makes room again.
TEST(ApiSessions, TheSessionListHoldsAHundredSessions) {
  std::vector<std::int16_t> Made;
  // The loop stops at the first non-positive result, which is the failure the next assertion
  // checks.
  for (std::int16_t S = QrnCreateSession(u""); S > 0; S = QrnCreateSession(u"")) Made.push_back(S);
  EXPECT_EQ(Made.size(), static_cast<std::size_t>(TQrnSessionList::MaxSessions));
  EXPECT_EQ(QrnCreateSession(u""), QRN_ERR_CREATE_SESSION);
  for (const std::int16_t S : Made) EXPECT_EQ(QrnSessDelete(S), 0);
  const std::int16_t Again = QrnCreateSession(u"");
  EXPECT_GT(Again, 0);
  // Deletes the extra session so the list is left empty for other tests.
  QrnSessDelete(Again);
}

TEST_F(DatabaseTest, MissingDatabaseIs58AndMissingTableIs1WithTheEnginesReason) {
  const std::int16_t S = QrnCreateSession(u"");
  ASSERT_GT(S, 0);
  Sessions.push_back(S);
  // The path lies under a directory that does not exist, so opening gives database-not-found.
  EXPECT_EQ(QrnSessOpenDb(S, Utf8ToUtf16(Dir + "/nincs/irsz.qrnd"), u"", u"", 0, 0), QRN_ERR_DATABASE_NOT_FOUND);
  std::int16_t Reason = 0;
  char16_t Text[300];
  ASSERT_EQ(QrnSessGetLastError(S, Reason, Text, 300), 0);
  // The engine's reason code is kept for GetLastError after the failed open. The missing table
  // below is expected to report the same reason.
  EXPECT_EQ(Reason, 37);
  // Without a database there is no directory to open a table in.
  EXPECT_EQ(QrnSessOpenTable(S, u"Irsz", u"", QRN_RIGHTS_DEFAULT, false), QRN_ERR_CONTEXT);

  // The fixture's Session does have a database open, so here the failure is about the table
  // itself.
  EXPECT_EQ(QrnSessOpenTable(Session, u"Nincs", u"", QRN_RIGHTS_DEFAULT, false), QRN_ERR_CANNOT_OPEN_TABLE);
  ASSERT_EQ(QrnSessGetLastError(Session, Reason, Text, 300), 0);
  EXPECT_EQ(Reason, 37);
  // The reason text names the missing table.
  EXPECT_NE(std::u16string(Text).find(u"Nincs"), std::u16string::npos) << Utf16ToUtf8(Text);
  // The reason text is cut to the caller's buffer.
  ASSERT_EQ(QrnSessGetLastError(Session, Reason, Text, 5), 0);
  // A length of 5 keeps four characters plus the terminating zero.
  EXPECT_EQ(std::u16string(Text).size(), 4u);
}

TEST_F(DatabaseTest, NetParamsDefaultsAndPrivateDirectory) {
  TQrnNetParams P;
  ASSERT_EQ(QrnSessGetDefaultNetParams(Session, P), 0);
  EXPECT_EQ(P.NetMode, u"AUTO");
  EXPECT_EQ(P.PrivateDir, u"");
  EXPECT_EQ(P.StationName, u"Undefined");
  EXPECT_EQ(P.ReadOnlyDirs, u"");
  EXPECT_GE(P.StationNo, 0);
  // The default station number lies within 0..2147483646.
  EXPECT_LE(P.StationNo, 2147483646);
  EXPECT_EQ(P.ServerTimeout, 20000);

  P.PrivateDir = Utf8ToUtf16(Dir + "/private/tmp");
  P.StationNo = 4711;
  ASSERT_EQ(QrnSessSetNetParams(Session, P), 0);
  // Setting the private directory creates it, including the "private" parent that did not exist
  // before.
  EXPECT_TRUE(std::filesystem::is_directory(Dir + "/private/tmp"));
  // The station number is passed through to the session's services.
  EXPECT_EQ(TQrnSessionList::Instance().Get(Session)->Services().FStation, 4711u);
  // A private directory that cannot be made is no error.
  P.PrivateDir = u"/proc/kodvar/private";
  // A directory that cannot be created is ignored, and the call still returns 0.
  EXPECT_EQ(QrnSessSetNetParams(Session, P), 0);
}

TEST_F(DatabaseTest, RelationsAreFoundByTableNameAndDescribeTheirTable) {
  CreateIrsz();
  // Before the table is opened, the lookup returns 0, meaning no relation.
  EXPECT_EQ(QrnSessFindRltnHdl(Session, u"Irsz"), 0);
  const std::int16_t R = OpenTable(Session);
  // Lookup ignores case and also accepts the table's full path with its extension.
  EXPECT_EQ(QrnSessFindRltnHdl(Session, u"irsz"), R);
  EXPECT_EQ(QrnSessFindRltnHdl(Session, Utf8ToUtf16(Dir + "/Irsz.qrnt")), R);
  EXPECT_EQ(QrnSessFindRltnHdl(Session, u"Nincs"), 0);
  // The same table twice in one session is refused by the catalog.
  EXPECT_EQ(QrnSessOpenTable(Session, u"Irsz", u"", QRN_RIGHTS_DEFAULT, false), QRN_ERR_CANNOT_OPEN_TABLE);

  TQrnTableInfo Info;
  ASSERT_EQ(QrnRltnGetTableInfo(R, Info), 0);
  EXPECT_EQ(Info.Level, 6);
  EXPECT_TRUE(Info.FileName.ends_with(u"Irsz.qrnt")) << Utf16ToUtf8(Info.FileName);

  char16_t Name[20];
  // A lower-case index name resolves to the index's real name, TELEP.
  ASSERT_EQ(QrnRltnGetRealIndexName(R, u"telep", Name, 20), 0);
  EXPECT_EQ(std::u16string(Name), u"TELEP");
  EXPECT_EQ(QrnRltnGetRealIndexName(R, u"MEGYE", Name, 20), QRN_ERR_NO_INDEX);
  std::int16_t Reason = 0;
  ASSERT_EQ(QrnSessGetLastError(Session, Reason, nullptr, 0), 0);
  EXPECT_EQ(Reason, 36);  // index not found
  TQrnIndexDesc Desc;
  ASSERT_EQ(QrnRltnGetIndexDesc(R, u"IRSZ", Desc), 0);
  EXPECT_EQ(Desc.Fields, u"IRSZ");
  EXPECT_EQ(Desc.LevelCount, 1);
  EXPECT_EQ(QrnRltnActivateEditLocks(R, false), 0);
}

TEST_F(DatabaseTest, FieldSpecsDescribeTheColumns) {
  const std::int16_t C = IrszCursor({});
  EXPECT_EQ(QrnTableGetNumFields(C), 3);
  EXPECT_EQ(QrnTableGetRltnVersion(C), 6);
  // CanModify answers 1 or 0 as a code, not a bool.
  EXPECT_EQ(QrnTableCanModify(C), 1);
  const TQrnFieldSpec Irsz = Field(C, 1), Telep = Field(C, 2), Telk = Field(C, 3);
  EXPECT_EQ(Irsz.Name, u"IRSZ");
  EXPECT_EQ(Irsz.ColumnType, qctAnsiString);
  EXPECT_EQ(Irsz.Size, 4);
  EXPECT_EQ(Telep.ColumnType, qctWideString);
  EXPECT_EQ(Telep.Size, 38);
  EXPECT_EQ(Telep.Spec, u"Hungarian");
  EXPECT_NE(Telep.Flags & qcoNullable, 0u);
  // The columns tile the record.
  EXPECT_EQ(Irsz.Offset, 0);
  // Each column starts where the one before it ends (offset plus RecordSize), and the record size
  // is the end of the last column.
  EXPECT_EQ(Telep.Offset, Irsz.Offset + Irsz.RecordSize);
  EXPECT_EQ(Telk.Offset, Telep.Offset + Telep.RecordSize);
  EXPECT_EQ(QrnTableGetRecordSize(C), Telk.Offset + Telk.RecordSize);
  TQrnFieldSpec None;
  // Field numbers are 1-based, so for three columns both 0 and 4 are unknown.
  EXPECT_EQ(QrnTableGetFieldSpec(C, 0, None), QRN_ERR_UNKNOWN_COLUMN);
  EXPECT_EQ(QrnTableGetFieldSpec(C, 4, None), QRN_ERR_UNKNOWN_COLUMN);
  std::int32_t Id = 0;
  // The table has no record-id column, so there is no auto number to read.
  EXPECT_EQ(QrnTableGetAutoNo(C, Id), QRN_ERR_NO_RECORD_ID);
}

TEST_F(DatabaseTest, ReadOnlyDatabaseGivesCursorsThatCannotModify) {
  CreateIrsz();
  const std::int16_t S = QrnCreateSession(u"");
  ASSERT_GT(S, 0);
  Sessions.push_back(S);
  // The last argument 0x1 is what makes this database read-only, in contrast with the 0 used in
  // the other tests.
  ASSERT_EQ(QrnSessOpenDb(S, Utf8ToUtf16(Dir), u"", u"", 0, 0x1), 0) << LastError(S);
  const std::int16_t R = OpenTable(S);
  const std::int16_t C = QrnTableCreate(R, u"ro");
  ASSERT_GT(C, 0);
  EXPECT_EQ(QrnTableCanModify(C), 0);
  // Only a negative result is required here; the exact code is not pinned.
  EXPECT_LT(QrnTableAppend(C), 0);
}

}  // namespace qrn::dataset_test
