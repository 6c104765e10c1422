// The street search and address look-up on the whole street list (data/utcak.csv), each
// expected code read off the list's own rows.
#include <gtest/gtest.h>

#include <memory>

#include "dataset/address/street_address_lookup.h"
#include "dataset/address/street_range.h"
#include "dataset/address/street_text.h"
#include "engine/storage/engine_error.h"
#include "engine/types/collation.h"
#include "engine/types/text.h"
#include "tests/dataset/address_fixture.h"

namespace qrn::dataset_test {
namespace {

// The CSV is read and the table built once for the whole suite, while each test gets its own
// lookup object.
class AddressLookupTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Rows is kept after the table is built so that tests can derive their expected values from
    // the list itself.
    Rows = new std::vector<TStreetRow>(ReadStreetCsv(QRN_UTCAK_CSV));
    Table = new TUtcaTable(*Rows);
  }
  static void TearDownTestSuite() {
    delete Table;
    delete Rows;
  }
  // A new lookup per test, opened on the shared table, so one test's searches do not carry state
  // into another.
  void SetUp() override { Lookup = std::make_unique<TStreetAddressLookup>(Table->Path()); }

  // "district code" per candidate ("V 1055"), or the code alone outside Budapest.
  std::vector<std::string> Candidates(const std::u16string& City, const std::u16string& District,
                                      const std::u16string& Street, const std::u16string& Number) {
    std::vector<std::string> Out;
    for (const TStreetRow& R : Lookup->FindAddress({City, District, Street}, Number).Candidates)
      Out.push_back((R.Kerulet.empty() ? "" : Utf16ToUtf8(R.Kerulet) + " ") + Utf16ToUtf8(R.Irsz));
    return Out;
  }

  static std::vector<TStreetRow>* Rows;
  static TUtcaTable* Table;
  std::unique_ptr<TStreetAddressLookup> Lookup;
};

// Both stay null until SetUpTestSuite runs; TearDownTestSuite deletes them again.
std::vector<TStreetRow>* AddressLookupTest::Rows = nullptr;
TUtcaTable* AddressLookupTest::Table = nullptr;

TEST_F(AddressLookupTest, CodesOfAddresses) {
  struct TCase {
    std::u16string City, District, Street, Number;
    std::vector<std::string> Expected;
  };
  // The cases cover the edges of a range: 50 is the last number of the even range 2–50, so 52
  // falls to the next row. Without a district, every matching district gives a candidate. Suffixes
  // such as 18a and 18/B split a range at a letter. A number belonging to another district gives
  // nothing.
  const TCase Cases[] = {
      {u"Budapest", u"VI", u"Andrássy út", u"22", {"VI 1061"}},      // 2–50 paros
      {u"Budapest", u"VI", u"Andrássy út", u"50", {"VI 1061"}},      // the range's last number
      {u"Budapest", u"VI", u"Andrássy út", u"52", {"VI 1062"}},      // past it: the rest
      {u"Budapest", u"VI", u"Andrássy út", u"60", {"VI 1062"}},
      {u"Budapest", u"VI", u"Andrássy út", u"49", {"VI 1061"}},      // 1–49 paratlan
      {u"Budapest", u"VI", u"Andrássy út", u"51", {"VI 1062"}},
      {u"Budapest", u"VI", u"Bajcsy-Zsilinszky út", u"31", {"VI 1065"}},
      {u"Budapest", u"V", u"Bajcsy-Zsilinszky út", u"36", {"V 1054"}},
      {u"Budapest", u"V", u"Bajcsy-Zsilinszky út", u"24", {"V 1051"}},
      {u"Budapest", u"V", u"Bajcsy-Zsilinszky út", u"26", {"V 1054"}},
      {u"Budapest", u"", u"Bajcsy-Zsilinszky út", u"31", {"V 1055", "VI 1065", "XVIII 1185", "XXI 1215"}},
      {u"Budapest", u"VI", u"Teréz körút", u"55", {"VI 1062"}},      // open range 51– paratlan
      {u"Budapest", u"VI", u"Teréz körút", u"12", {"VI 1066"}},
      {u"Budapest", u"VI", u"Teréz körút", u"1", {"VI 1067"}},
      {u"Budapest", u"V", u"Kossuth Lajos tér", u"1", {"V 1055"}},
      {u"Budapest", u"VIII", u"Múzeum körút", u"14", {"VIII 1088"}},
      {u"Budapest", u"XIV", u"Hősök tere", u"1", {"XIV 1146"}},
      {u"Budapest", u"I", u"Szent György tér", u"2", {"I 1014"}},
      {u"Budapest", u"XIX", u"Ady Endre út", u"40", {"XIX 1191"}},
      {u"Budapest", u"XI", u"Csurgói út", u"18a", {"XI 1116"}},      // 2–18a / 18b–
      {u"Budapest", u"XI", u"Csurgói út", u"18/B", {"XI 1119"}},
      {u"Budapest", u"I", u"Bem rakpart", u"5", {"I 1011"}},
      {u"Budapest", u"II", u"Bem rakpart", u"5", {}},                // number 5 lies in district I
      {u"Budapest", u"II", u"Bem rakpart", u"40", {"II 1027"}},
      {u"Budapest", u"", u"Bem rakpart", u"5", {"I 1011"}},
      {u"Debrecen", u"", u"Piac utca", u"20", {"4024"}},
      {u"Debrecen", u"", u"Piac utca", u"21", {"4025"}},
      {u"Debrecen", u"", u"Piac utca", u"14", {"4026"}},
      {u"Szeged", u"", u"Széchenyi tér", u"10", {"6720"}},
      {u"Győr", u"", u"Városház tér", u"1", {"9021"}},
      {u"Győr", u"", u"Fehérvári út", u"5/B", {"9023"}},
      {u"Miskolc", u"", u"Városház tér", u"8", {"3525"}},
      {u"Miskolc", u"", u"Csermőke dűlő", u"107", {"3533", "3515"}},
      {u"Miskolc", u"", u"Pesti út", u"10", {"3508"}},
      {u"Miskolc", u"", u"Pesti út", u"11", {"3516"}},
      {u"Pécs", u"", u"Széchenyi tér", u"1", {"7621"}},
      {u"Pécs", u"", u"Bálicsi út", u"20a", {"7635"}},
      // As typed: case, accents, district forms, a prefix without the type.
      {u"budapest", u"vi", u"andrassy ut", u"22", {"VI 1061"}},
      {u"BUDAPEST", u"6.", u"ANDRÁSSY", u"60", {"VI 1062"}},
      {u"gyor", u"", u"fehervari ut", u"53", {"9028"}},
      {u"Budapest", u"XXII", u"Bajcsy-Zsilinszky", u"31", {"XXII 1223"}},  // utca, by a prefix
      {u"Pecs", u"", u"szechenyi ter", u"1", {"7621"}},
  };
  // The case table has no names, so the query is printed on failure.
  for (const TCase& C : Cases)
    EXPECT_EQ(Candidates(C.City, C.District, C.Street, C.Number), C.Expected)
        << Utf16ToUtf8(C.City) << " " << Utf16ToUtf8(C.District) << " " << Utf16ToUtf8(C.Street) << " "
        << Utf16ToUtf8(C.Number);
}

TEST_F(AddressLookupTest, TheCodeIsGivenOnlyWhenTheCandidatesAgree) {
  // Without a type the street matches more than one kind of street, but every candidate carries
  // 1065, so a code is given; four disagreeing districts, two Miskolc codes or a missing number
  // give an empty code.
  EXPECT_EQ(Lookup->FindAddress({u"Budapest", u"VI", u"Bajcsy-Zsilinszky"}, u"31").Code(), u"1065");  // út and köz
  EXPECT_EQ(Lookup->FindAddress({u"Budapest", u"", u"Bajcsy-Zsilinszky út"}, u"31").Code(), u"");
  EXPECT_EQ(Lookup->FindAddress({u"Miskolc", u"", u"Csermőke dűlő"}, u"107").Code(), u"");
  EXPECT_EQ(Lookup->FindAddress({u"Budapest", u"VI", u"Andrássy út"}, u"").Code(), u"");
}

TEST_F(AddressLookupTest, RowsOfAStreetWithoutANumber) {
  // With no number the answer has no candidates, and Rows holds every row of the street instead.
  const TAddressAnswer A = Lookup->FindAddress({u"Budapest", u"", u"Bajcsy-Zsilinszky út"}, u"");
  EXPECT_TRUE(A.Candidates.empty());
  std::vector<std::string> Got;
  for (const TStreetRow& R : A.Rows) Got.push_back(Utf16ToUtf8(R.Kerulet + u" " + R.Irsz + u" " + QrnStreetRangeText(R)));
  // Districts by number (V before XVIII, not as Roman text), ranges by their start, the rest last.
  std::vector<std::string> Expected;
  // Builds the expected list from the CSV rows of that street in file order, so only the result's
  // length is compared with it, and the first four rows are checked by their text.
  for (const TStreetRow& R : *Rows)
    if (R.Telep == u"Budapest" && R.Utca == u"Bajcsy-Zsilinszky" && R.Jelleg == u"út")
      Expected.push_back(Utf16ToUtf8(R.Kerulet + u" " + R.Irsz + u" " + QrnStreetRangeText(R)));
  ASSERT_EQ(Got.size(), Expected.size());
  // At least five rows, so the four fixed checks below index within range.
  ASSERT_GE(Got.size(), 5u);
  EXPECT_EQ(Got[0], "V 1051 2-24 paros");
  EXPECT_EQ(Got[1], "V 1054 26-70 paros");
  EXPECT_EQ(Got[2], "V 1055 tobbi");
  EXPECT_EQ(Got[3], "VI 1065 paratlan");
}

// Every range row of the list is found again from its own first number, by its district and
// full name: the walk reaches every street under every spelling, and the rules agree with the
// list except where it contradicts itself.
TEST_F(AddressLookupTest, EveryRangeStartGivesItsOwnCode) {
  int Checked = 0;
  for (const TStreetRow& R : *Rows) {
    // Skipped are rows with no start number and the "tobbi" rows; every other row is queried by
    // its own district, full name (name, then type) and first number.
    if (R.SzamTol.empty() || R.Paros == u"tobbi") continue;
    const TAddressAnswer A = Lookup->FindAddress({R.Telep, R.Kerulet, R.Utca + u" " + R.Jelleg}, R.SzamTol);
    const bool Found = std::any_of(A.Candidates.begin(), A.Candidates.end(), [&](const TStreetRow& C) { return C == R; });
    EXPECT_TRUE(Found) << R;
    ++Checked;
  }
  // More than 1000 checked rows guards against an empty or cut-off list passing unnoticed.
  EXPECT_GT(Checked, 1000);
}

TEST_F(AddressLookupTest, StreetListIsInHungarianOrderAndCutAtTheLimit) {
  const TQrnCollation& Hungarian = QrnFindCollation("Hungarian");
  for (const std::u16string Prefix : {u"C", u"sz", u"Kor", u""}) {
    // A limit of 0 lists all matches, and the empty prefix lists every Budapest street.
    const std::vector<TStreetRow> All = Lookup->ListStreets({u"Budapest", u"", Prefix}, 0);
    ASSERT_FALSE(All.empty()) << Utf16ToUtf8(Prefix);
    for (std::size_t i = 0; i + 1 < All.size(); ++i) {
      const int C = Hungarian.CompareWide(All[i].Utca, All[i + 1].Utca);
      // Neighbours must never compare greater under the Hungarian collation; equal names are
      // allowed.
      ASSERT_LE(C, 0) << All[i] << " / " << All[i + 1];
    }
    // rfind with position 0 equal to 0 is a starts-with test on the folded texts, so case and
    // accents in the prefix do not matter.
    for (const TStreetRow& R : All) ASSERT_EQ(QrnFoldStreetText(R.Utca).rfind(QrnFoldStreetText(Prefix), 0), 0u) << R;
    const std::vector<TStreetRow> First = Lookup->ListStreets({u"Budapest", u"", Prefix}, 12);
    ASSERT_EQ(First.size(), 12u);
    // A limit of 12 must return exactly the first twelve entries of the unlimited list, not some
    // other twelve.
    EXPECT_TRUE(std::equal(First.begin(), First.end(), All.begin()));
  }
  // The o/ö spellings: "Kor" finds Kor..., Kór... and Kör... streets.
  const std::vector<TStreetRow> Kor = Lookup->ListStreets({u"Budapest", u"", u"kor"}, 0);
  EXPECT_TRUE(std::any_of(Kor.begin(), Kor.end(), [](const TStreetRow& R) { return R.Utca == u"Körmend"; }));
  EXPECT_TRUE(std::any_of(Kor.begin(), Kor.end(), [](const TStreetRow& R) { return R.Utca.starts_with(u"Kor"); }));
  // Unaccented lowercase input inside district II must put the accented street first.
  const std::vector<TStreetRow> Torok = Lookup->ListStreets({u"Budapest", u"II", u"torokvesz"}, 0);
  ASSERT_FALSE(Torok.empty());
  EXPECT_EQ(Torok.front().Utca, u"Törökvész");
}

TEST_F(AddressLookupTest, AStreetListInsideADistrict) {
  // The district given as "6" is taken as VI, and every returned row must carry VI.
  const std::vector<TStreetRow> Rows6 = Lookup->ListStreets({u"Budapest", u"6", u"a"}, 0);
  ASSERT_FALSE(Rows6.empty());
  for (const TStreetRow& R : Rows6) EXPECT_EQ(R.Kerulet, u"VI") << R;
  std::size_t Expected = 0;
  for (const TStreetRow& R : *Rows)
    Expected += R.Kerulet == u"VI" && QrnFoldStreetText(R.Utca).starts_with(u"a") ? 1 : 0;
  EXPECT_EQ(Rows6.size(), Expected);
}

TEST_F(AddressLookupTest, CitiesAreTheTablesSix) {
  // Exactly these six towns, in this order, with accented names as stored.
  EXPECT_EQ(Lookup->Cities(),
            (std::vector<std::u16string>{u"Budapest", u"Debrecen", u"Győr", u"Miskolc", u"Pécs", u"Szeged"}));
}

TEST_F(AddressLookupTest, InputItCannotUseIsRefusedWithItsReason) {
  struct TCase {
    TStreetQuery Query;
    std::u16string Number;
    std::string Message;  // a part of the message
  };
  const TCase Cases[] = {
      {{u"Eger", u"", u"Dobó tér"}, u"1", "No street-level postal codes for \"Eger\""},
      {{u"", u"", u"Dobó tér"}, u"1", "No street-level postal codes for \"\""},
      {{u"Budapest", u"XXIV", u"Andrássy"}, u"1", "\"XXIV\" is not a Budapest district"},
      {{u"Budapest", u"hat", u"Andrássy"}, u"1", "\"hat\" is not a Budapest district"},
      {{u"Szeged", u"V", u"Széchenyi tér"}, u"1", "Districts are Budapest's only"},
      {{u"Budapest", u"VI", u"Andrássy"}, u"a1", "\"a1\" is not a house number"},
      {{u"Budapest", u"VI", u"Andrássy"}, u"0", "\"0\" is not a house number"},
      {{u"Budapest", u"VI", u"  "}, u"1", "No street given"},
  };
  // Each case must throw EAddressError, and its message must contain the given fragment; returning
  // normally is a failure.
  for (const TCase& C : Cases) {
    try {
      Lookup->FindAddress(C.Query, C.Number);
      ADD_FAILURE() << "no error for " << C.Message;
    } catch (const EAddressError& Error) {
      EXPECT_NE(std::string(Error.what()).find(C.Message), std::string::npos) << Error.what();
    }
  }
}

TEST(AddressLookupTable, AMissingTableOrIndexIsTheEnginesError) {
  // A table path that does not exist fails while the lookup is being built, with the engine's own
  // exception.
  EXPECT_THROW(TStreetAddressLookup("/nonexistent-dir/Utca"), EQrnEngine);
  // A table without the KERULET index (an older layout).
  const TUtcaTable Table({{u"1061", u"Budapest", u"VI", u"Andrássy", u"út", u"", u"", u"mind", u""}});
  // Cuts the 5 characters of "/Utca" from the path to get the directory that holds the index file.
  const std::string Dir = Table.Path().substr(0, Table.Path().size() - 5);
  std::filesystem::remove(Dir + "/Utca!KERULET.qrni");
  try {
    TStreetAddressLookup Lookup(Table.Path());
    ADD_FAILURE() << "no error";
  } catch (const EQrnEngine& Error) {
    // Without the index, the lookup fails with the engine's error code and a message that names
    // the missing index.
    EXPECT_EQ(Error.FCode, 36);
    EXPECT_NE(std::string(Error.what()).find("Utca!KERULET"), std::string::npos) << Error.what();
  }
}

}  // namespace
}  // namespace qrn::dataset_test
