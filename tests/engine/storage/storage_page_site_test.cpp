// Page sites: where pages lie in tiles for page sizes below and above the tile size, typed and
// string access, block copies, moving pages, and what happens to sites when page size, page
// count or the client change under them.
#include "tests/engine/storage/page_test_fixture.h"

namespace qrn::test {
namespace {

using StoragePageSiteTest = PageTest;

class PageSizeTest : public PageTest, public ::testing::WithParamInterface<std::int32_t> {};

// Every page of the file is read where the file has it, written back where it belongs, and a
// second manager (a fresh cache) reads the written file the same way.
TEST_P(PageSizeTest, PagesMapOntoTheFileBytes) {
  const std::int32_t P = GetParam();
  const std::int64_t FileBytesCount = 4 * 8192;
  MakeFile("t.dat", FileBytesCount);
  auto C = Opened("t.dat", P);
  ASSERT_EQ(C->GetPageSize(), P);
  const std::int64_t Pages = FileBytesCount / P;
  ASSERT_EQ(C->GetPageCount(), Pages);

  auto Site = C->CreatePageSite();
  for (std::int64_t Page = 0; Page < Pages; ++Page) {
    Site->LoadPage(Page);
    ASSERT_EQ(Site->GetPageSize(), P);
    for (std::int32_t Offset : {0, P / 2, P - 1}) {
      ASSERT_EQ(static_cast<std::uint8_t>(Site->ReadInt8(Offset)), PatternByte(Page * P + Offset))
          << "page " << Page << " offset " << Offset;
    }
    Site->WriteInt32(0, static_cast<std::int32_t>(1000 + Page));
    Site->WriteInt8(P - 1, static_cast<std::int8_t>(Page + 1));
  }
  // One page beyond the end, written through a fresh page.
  Site->InitPage(Pages);
  Site->WriteInt32(0, 1000 + static_cast<std::int32_t>(Pages));
  Site->UnloadPage();
  C->Flush();
  EXPECT_EQ(FileSize("t.dat"), FileBytesCount + std::max<std::int64_t>(P, 8192));
  EXPECT_EQ(C->GetReadCount(), 4 / std::max(1, P / 8192)) << "each tile read once";

  C.reset();
  TQrnPageManager Fresh;
  TQrnClientStorage Reader(Fresh, FFs, "t.dat", 1);
  Reader.SetPageSize(P);
  Reader.Open(true, false);
  const auto Disk = FileBytes("t.dat");
  for (std::int64_t Page = 0; Page <= Pages; ++Page) {
    EXPECT_EQ(Disk[static_cast<std::size_t>(Page * P)], static_cast<std::uint8_t>((1000 + Page) & 0xFF));
    EXPECT_EQ(Reader.ReadPage(Page)->ReadInt32(0), 1000 + Page);
  }
  EXPECT_EQ(Disk[static_cast<std::size_t>(P - 1)], 1) << "the last byte of page 0";
}

INSTANTIATE_TEST_SUITE_P(BelowAtAndAboveTheTileSize, PageSizeTest, ::testing::Values(512, 4096, 8192, 16384, 32768));

// A file shorter than whole pages (here one tile under a two-tile page): a fresh page that
// begins inside the file keeps the bytes the file has; only its part beyond the end is empty.
TEST_F(StoragePageSiteTest, FreshPageOverTheEndKeepsTheBytesInsideTheFile) {
  MakeFile("t.dat", 8192);
  auto C = Opened("t.dat", 16384);
  ASSERT_EQ(C->GetPageCount(), 0);
  auto Site = C->NewPage(0);
  EXPECT_EQ(C->GetPageCount(), 1);
  EXPECT_EQ(static_cast<std::uint8_t>(Site->ReadInt8(5)), PatternByte(5));
  EXPECT_EQ(Site->ReadInt32(8192), 0);
  Site->WriteInt8(8192 + 1, 7);
  C->Flush();
  const auto Disk = FileBytes("t.dat");
  ASSERT_EQ(Disk.size(), 16384u);
  for (std::size_t I : {std::size_t{0}, std::size_t{5}, std::size_t{8191}}) EXPECT_EQ(Disk[I], PatternByte(I)) << I;
  EXPECT_EQ(Disk[8192 + 1], 7);
}

TEST_F(StoragePageSiteTest, PageSizesThatDoNotFitTilesAreRefused) {
  auto C = Client("t.dat");
  for (std::int32_t Size : {0, -4096, 1000, 12288}) {
    EXPECT_THROW(C->SetPageSize(Size), EQrnPageManager) << Size;
  }
}

TEST_F(StoragePageSiteTest, FirstClientFixesThePageSize) {
  MakeFile("t.dat", 8192);
  auto First = Client("t.dat");
  First->Open(false, false);
  EXPECT_EQ(First->GetPageSize(), 8192) << "no page size given: the tile size";
  auto Second = Client("t.dat", 2);
  Second->SetPageSize(1024);
  Second->Open(false, false);
  EXPECT_EQ(Second->GetPageSize(), 8192) << "the storage's page size wins";
}

// Changing the page size so that buffers change their span keeps changes and rebinds sites.
TEST_F(StoragePageSiteTest, PageSizeChangeAcrossTheTileSizeKeepsChanges) {
  MakeFile("t.dat", 4 * 8192);
  auto C = Opened("t.dat", 4096);
  auto Site = C->ReadPage(2);  // bytes 8192.. of tile 1
  Site->WriteInt32(4, 31337);
  C->SetPageSize(16384);
  EXPECT_EQ(C->GetPageCount(), 2);
  auto Big = C->ReadPage(0);
  EXPECT_EQ(Big->ReadInt32(8192 + 4), 31337) << "the change is inside the larger page";
  // The old site is bound to page 2 of the old size; it is bound anew to page 2's number
  // under the new size (beyond the end here) and says so.
  EXPECT_THROW(Site->ReadInt32(0), EQrnPageManager);
  Site.reset();
  C->SetPageSize(4096);
  EXPECT_EQ(C->ReadPage(2)->ReadInt32(4), 31337);
}

// A site left on a large page while the page size shrinks is bound anew under the small size,
// and an offset of the old page is measured against the new one.
TEST_F(StoragePageSiteTest, OffsetsAreCheckedAgainstThePageSizeAfterAShrink) {
  MakeFile("t.dat", 4 * 8192);
  auto C = Opened("t.dat", 16384);
  auto Site = C->ReadPage(0);
  ASSERT_EQ(static_cast<std::uint8_t>(Site->ReadInt8(12000)), PatternByte(12000));
  C->SetPageSize(4096);
  EXPECT_THROW(Site->ReadInt8(12000), EQrnPageManager);
  EXPECT_EQ(Site->GetPageSize(), 4096);
  EXPECT_EQ(static_cast<std::uint8_t>(Site->ReadInt8(4095)), PatternByte(4095));
}

TEST_F(StoragePageSiteTest, TypedValuesAreLittleEndianAndOffsetsAreChecked) {
  MakeFile("t.dat", 8192);
  auto C = Opened("t.dat", 512);
  auto Site = C->ReadPage(1);
  Site->WriteInt16(0, 0x0102);
  Site->WriteInt32(2, -2);
  Site->WriteInt8(6, -128);
  const std::uint8_t* M = Site->GetMemory();
  EXPECT_EQ(M[0], 0x02);
  EXPECT_EQ(M[1], 0x01);
  EXPECT_EQ(M[2], 0xFE);
  EXPECT_EQ(M[5], 0xFF);
  EXPECT_EQ(Site->ReadInt8(6), -128);
  EXPECT_EQ(Site->GetAddress(2), M + 2);

  const struct {
    std::int32_t Offset;
    bool Fits;
  } Cases[] = {{508, true}, {509, false}, {512, false}, {-1, false}};
  for (const auto& Case : Cases) {
    if (Case.Fits) {
      EXPECT_NO_THROW(Site->ReadInt32(Case.Offset)) << Case.Offset;
    } else {
      EXPECT_THROW(Site->ReadInt32(Case.Offset), EQrnPageManager) << Case.Offset;
      EXPECT_THROW(Site->WriteInt32(Case.Offset, 0), EQrnPageManager) << Case.Offset;
    }
  }
  EXPECT_EQ(static_cast<std::uint8_t>(C->ReadPage(2)->ReadInt8(0)), PatternByte(1024))
      << "writes stay inside their page";
  Site->UnloadPage();
  EXPECT_THROW(Site->ReadInt8(0), EQrnPageManager);
}

TEST_F(StoragePageSiteTest, WPStringsRoundTripAndAdvance) {
  MakeFile("t.dat", 8192);
  auto C = Opened("t.dat", 4096);
  auto Site = C->ReadPage(0);
  std::int32_t Offset = 10;
  Site->WriteWPAnsiStringAdvance(Offset, "Budapest");
  EXPECT_EQ(Offset, 10 + 2 + 8);
  Site->WriteWPWideStringAdvance(Offset, u"Győr");
  EXPECT_EQ(Offset, 20 + 2 + 8);
  Site->WriteWPAnsiString(Offset, "cut here", 3);
  Site->WriteWPWideString(100, u"");

  EXPECT_EQ(Site->ReadWPAnsiString(10), "Budapest");
  EXPECT_EQ(Site->ReadWPWideString(20), u"Győr");
  EXPECT_EQ(Site->ReadWPAnsiString(30), "cut");
  EXPECT_EQ(Site->ReadWPWideString(100), u"");
  const std::uint8_t* M = Site->GetMemory();
  EXPECT_EQ(M[20], 4);
  EXPECT_EQ(M[21], 0);
  EXPECT_EQ(M[26], 0x51) << "ő is U+0151, low byte first";
  EXPECT_EQ(M[27], 0x01);

  // A damaged length that points past the page is an error, not a read beyond the buffer.
  Site->WriteInt16(4000, 200);
  EXPECT_THROW(Site->ReadWPAnsiString(4000), EQrnPageManager);
}

TEST_F(StoragePageSiteTest, CopiesBetweenBuffersAndSitesMarkTheTarget) {
  MakeFile("t.dat", 8192);
  auto C = Opened("t.dat", 1024);
  auto From = C->ReadPage(0);
  auto To = C->ReadPage(5);  // same tile, another page
  const std::uint8_t Bytes[] = {9, 8, 7, 6, 5};
  To->CopyFrom(Bytes, 1, 3, 10);
  To->CopyFrom(*From, 0, 4, 20);
  To->Copy(10, 11, 3);  // overlapping move
  std::uint8_t Out[8] = {};
  To->CopyTo(10, Out, 4, 2);
  EXPECT_EQ(Out[2], 8);
  EXPECT_EQ(Out[3], 8);
  EXPECT_EQ(Out[4], 7);
  EXPECT_EQ(Out[5], 6);
  C->Flush();
  const auto Disk = FileBytes("t.dat");
  EXPECT_EQ(Disk[5 * 1024 + 11], 8);
  EXPECT_EQ(Disk[5 * 1024 + 20], PatternByte(0));
  EXPECT_EQ(Disk[5 * 1024 + 23], PatternByte(3));
  EXPECT_EQ(Disk[0], PatternByte(0)) << "the source page is unchanged";
}

TEST_F(StoragePageSiteTest, WritesThroughMemoryNeedModify) {
  MakeFile("t.dat", 2 * 8192);
  auto C = Opened("t.dat", 8192);
  auto Site = C->ReadPage(1);
  Site->GetMemory()[0] = 1;
  Site->UnloadPage();
  C->Flush();
  EXPECT_EQ(FileBytes("t.dat")[8192], PatternByte(8192)) << "an unmarked tile is not written";
  Site->LoadPage(1);
  Site->GetMemory()[0] = 1;
  Site->Modify();
  C->Flush();
  EXPECT_EQ(FileBytes("t.dat")[8192], 1);
}

TEST_F(StoragePageSiteTest, MovePageCopiesContentsToTheNewPage) {
  MakeFile("t.dat", 8192);
  auto C = Opened("t.dat", 4096);
  auto Site = C->ReadPage(1);
  Site->WriteInt32(0, 4711);
  Site->MovePage(3);
  EXPECT_EQ(Site->GetPageNo(), 3);
  EXPECT_EQ(Site->ReadInt32(0), 4711);
  EXPECT_EQ(static_cast<std::uint8_t>(Site->ReadInt8(4095)), PatternByte(4096 + 4095));
  EXPECT_EQ(C->GetPageCount(), 4);
  EXPECT_EQ(C->ReadPage(1)->ReadInt32(0), 4711) << "the old page keeps its contents";
}

TEST_F(StoragePageSiteTest, ClosingTheClientUnbindsItsSites) {
  MakeFile("t.dat", 8192);
  auto C = Opened("t.dat", 4096);
  auto Site = C->ReadPage(0);
  auto Sibling = Site->CreateSibling();
  Sibling->LoadPage(1);
  C->Close();
  EXPECT_FALSE(Site->IsLoaded());
  EXPECT_FALSE(Sibling->IsLoaded());
  EXPECT_EQ(FManager.GetStorageCount(), 0);
  C->Open(false, false);
  Site->LoadPage(1);
  EXPECT_EQ(static_cast<std::uint8_t>(Site->ReadInt8(0)), PatternByte(4096));
  C.reset();  // the sites outlive their client
  EXPECT_FALSE(Site->IsLoaded());
  EXPECT_THROW(Site->LoadPage(0), EQrnPageManager);
}

TEST_F(StoragePageSiteTest, SiblingClientOpensTheSameFile) {
  MakeFile("t.dat", 8192);
  auto C = Opened("t.dat", 2048);
  auto Sibling = C->CreateSibling();
  EXPECT_FALSE(Sibling->IsOpen());
  Sibling->Open(true, false);
  C->ReadPage(3)->WriteInt8(1, 42);
  EXPECT_EQ(Sibling->ReadPage(3)->ReadInt8(1), 42);
  EXPECT_EQ(FManager.GetStorageCount(), 1);
}

}  // namespace
}  // namespace qrn::test
