// The table component: the field guide's three table configurations on fixture tables, the
// sightings page's filters against the same filters evaluated in Python over dbfread's rows,
// filtered counts, pack and zap, typed field text, the locked writes against a second handle
// holding the lock, a read-only table whose file is never written, and a batch of reads
// under one read section beside a writer of another program.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <tuple>

#include "engine/dataset/Utzfds.h"
#include "engine/index/Mdxformat.h"
#include "engine/storage/Dbf4.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/runtime/text/Strings.h"
#include "engine/index/Tzndx.h"
#include "tests/common/ReadSections.h"
#include "tests/engine/DbfFixtures.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/IndexFixtures.h"
#include "tests/dataset/DataSetFixture.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace TableComponentTestSource {

namespace {

using namespace DataSetTest;
using Utzfds::TTzDbf;

constexpr int kSpeciesCount = 827;
constexpr int kCNameWidth = 35;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A record as the peer prints it: the fields joined by "|".
std::string RowLine(DB::TDataSet& ds)
{
    std::string line;
    for (int i = 0; i < ds.FieldCount(); ++i) {
        DB::TField* f = ds.Fields()[i];
        if (i > 0)
            line += "|";
        line += f->DataType() == DB::ftBoolean ? (f->AsBoolean() ? "T" : "F") : f->AsString();
    }
    return line;
}

std::vector<std::string> Rows(DB::TDataSet& ds)
{
    std::vector<std::string> rows;
    for (ds.First(); !ds.Eof(); ds.Next())
        rows.push_back(RowLine(ds));
    return rows;
}

class TableComponentTest : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        Dbf4::Set_Retry_To(0, 0);
        TablesPeer({"write", dir.path().string()});
    }

    std::string Sample(const std::string& name)
    {
        std::string to = dir / name;
        std::filesystem::copy_file(TestPaths::SourceDir() / "data/database" / name, to,
                                   std::filesystem::copy_options::overwrite_existing);
        return to;
    }

    // The settings every table of the main window has.
    static void MainWindowSettings(TTzDbf& t, const std::string& name)
    {
        t.Name = name;
        t.TableLanguage = Ucommon::tlOem;
        t.ShowProgress = false;
        t.CreateIndex = Utzfds::ciNotFound;
        t.CreateIfNotFound = false;
        t.SetExclusive(false);
        t.AutoFixRecCount = true;
        t.AutoCalcFields = false;
    }
    static void SpeciesSettings(TTzDbf& t, const std::string& path)
    {
        MainWindowSettings(t, "TableFish");
        t.ReadOnly = true;
        t.IndexList().Add("ID,F,F,UPPER(ID)");
        t.IndexList().Add("");
        t.SetDbfFileName(path);
    }
    static void SightingSettings(TTzDbf& t, const std::string& name, const std::string& path)
    {
        MainWindowSettings(t, name);
        t.SetHideDeletedRecs(true);
        t.SetDbfFileName(path);
    }

    std::string sighting() { return dir / "sighting.dbf"; }
    std::string details() { return dir / "date-loc.dbf"; }
};

// ---- the application's configurations --------------------------------------------------------------

TEST_F(TableComponentTest, SightingTablesOpenSharedWithoutIndexAndShowTheLiveRows)
{
    TTzDbf species, details;
    SightingSettings(species, "TableSightingSpecies", sighting());
    SightingSettings(details, "TableSightingDetails", this->details());
    species.Open();
    details.Open();
    EXPECT_TRUE(species.Active());
    EXPECT_EQ(species.Alias().str(), "TABLESIGHTINGSPECIES");
    EXPECT_FALSE(species.Exclusive());
    EXPECT_EQ(Rows(species), TablesPeer({"rows", sighting(), "all"}));
    EXPECT_EQ(Rows(details), TablesPeer({"rows", this->details(), "all"}));
    ASSERT_TRUE(species.SelectThisArea("test"));
    EXPECT_FALSE(Dbf4::IsIndexOpen());
    EXPECT_FALSE(Dbf4::HasProductionIndex());
    EXPECT_FALSE(std::filesystem::exists(dir / "sighting.mdx"));
}

TEST_F(TableComponentTest, OpenFailuresRaiseWithTheEngineMessage)
{
    TTzDbf missing;
    MainWindowSettings(missing, "TableFish");
    missing.SetDbfFileName(dir / "nothere.dbf");
    try {
        missing.Open();
        FAIL() << "a missing table opened";
    } catch (const Tzprimds::EDatasetError& e) {
        EXPECT_NE(std::string(e.what()).find(dir / "nothere.dbf"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(missing.Active());

    TTzDbf unnamed;
    EXPECT_THROW(unnamed.Open(), Tzprimds::EDatasetError);
}

TEST_F(TableComponentTest, ReadOnlySpeciesTableIsNeverWritten)
{
    // The mark of a production index would be set in the header, and written at close.
    std::string path = Sample("fishdata.dbf");
    const std::string before = ReadFile(path);
    ASSERT_EQ(before[Tzdbflow::Layout::OffProductionIndex], 0);
    struct stat st0{};
    ASSERT_EQ(::stat(path.c_str(), &st0), 0);
    {
        TTzDbf fish;
        SpeciesSettings(fish, path);
        fish.Open();
        EXPECT_EQ(fish.RecordCount(), kSpeciesCount);
        EXPECT_FALSE(fish.CanModify());
        EXPECT_THROW(fish.Edit(), DB::EDatabaseError);
        fish.Close();
    }
    Tzcommon::DBFError = 0;
    EXPECT_EQ(ReadFile(path), before);
    struct stat st1{};
    ASSERT_EQ(::stat(path.c_str(), &st1), 0);
    EXPECT_EQ(st1.st_mtim.tv_sec, st0.st_mtim.tv_sec);
    EXPECT_EQ(st1.st_mtim.tv_nsec, st0.st_mtim.tv_nsec);
}

TEST_F(TableComponentTest, ReadOnlyOpensForReadingSharedUnlessExclusive)
{
    for (bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        TTzDbf reader;
        SightingSettings(reader, "Reader", sighting());
        reader.ReadOnly = true;
        reader.SetExclusive(exclusive);
        reader.Open();
        EXPECT_EQ(Tzcommon::FileModeOverride, Tzcommon::NoFileModeOverride) << "the mode is switched for the open only";
        ASSERT_TRUE(reader.SelectThisArea("test"));
        EXPECT_FALSE(Dbf4::SelectedArea()->Table.DFile.CanWrite());
        TTzDbf writer;
        SightingSettings(writer, "Writer", sighting());
        if (exclusive) {
            EXPECT_THROW(writer.Open(), Tzprimds::EDatasetError);
            Tzcommon::DBFError = 0;
        } else {
            writer.Open();
            EXPECT_TRUE(writer.CanModify());
        }
    }
}

TEST_F(TableComponentTest, OpenSpecificationCarriesExclusiveAndTheComponentName)
{
    TTzDbf t(sighting() + " EXCLUSIVE");
    EXPECT_TRUE(t.Active());
    EXPECT_TRUE(t.Exclusive());
    EXPECT_EQ(t.Alias().str(), "SIGHTING");  // no Name: the engine's own alias
    // Another handle cannot open an exclusive table; switching to shared reopens it.
    TTzDbf other;
    SightingSettings(other, "Other", sighting());
    EXPECT_THROW(other.Open(), Tzprimds::EDatasetError);
    Tzcommon::DBFError = 0;
    t.SetExclusive(false);
    EXPECT_TRUE(t.Active());
    other.Open();
    EXPECT_TRUE(other.Active());
}

TEST_F(TableComponentTest, MissingTableIsCreatedFromDbfFieldsWhenAsked)
{
    TTzDbf t;
    t.DbfFields().Add("CNAME, C, 35, 0");
    t.DbfFields().Add("TOTAL, N, 5, 0");
    t.SetDbfFileName(dir / "new.dbf");
    t.Open();
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.FieldCount(), 2);
}

// ---- filters --------------------------------------------------------------------------------------

TEST_F(TableComponentTest, SightingsPageFiltersEqualThePythonFilters)
{
    const std::string seen = "JUV = .T. .OR. INT = .T. .OR. ADULT = .T. .OR. TOTAL > 0";
    const std::string unseen = "JUV = .F. .AND. INT = .F. .AND. ADULT = .F. .AND. TOTAL = 0";
    TTzDbf species, details;
    SightingSettings(species, "TableSightingSpecies", sighting());
    SightingSettings(details, "TableSightingDetails", this->details());
    species.Open();
    details.Open();

    struct Case {
        std::string expr, kind;
    };
    for (const Case& c : {Case{seen, "seen"}, Case{unseen, "unseen"}, Case{"", "all"}}) {
        SCOPED_TRACE(c.kind);
        species.SetFilterTo(c.expr);
        EXPECT_EQ(species.Filtered(), !c.expr.empty());
        EXPECT_EQ(species.Filter(), c.expr);
        EXPECT_EQ(Rows(species), TablesPeer({"rows", sighting(), c.kind}));
        std::vector<std::string> counts = TablesPeer({"count", sighting(), c.kind});
        ASSERT_EQ(counts.size(), 1u);
        EXPECT_EQ(std::to_string(species.GetFilteredCount()), counts[0].substr(0, counts[0].find(' ')));
    }

    // The species filter: the exact, padded name as the page builds it from the checklist row.
    // "Blue Tang" must not take "Blue Tang Surgeonfish" nor "BLUE TANG".
    ASSERT_TRUE(species.Locate("CNAME", std::string("Blue Tang"), 0));
    const std::string name = species.GetCField("CNAME");
    details.SetFilterTo("CNAME == \"" + name + "\"");
    std::vector<std::string> expected = TablesPeer({"rows", this->details(), "species", "Blue Tang"});
    EXPECT_EQ(expected.size(), 3u);
    EXPECT_EQ(Rows(details), expected);
    details.SetFilterTo("");
    EXPECT_FALSE(details.Filtered());
    EXPECT_EQ(Rows(details), TablesPeer({"rows", this->details(), "all"}));
}

TEST_F(TableComponentTest, FilterKeepsAPassingRecordAndOtherwiseGoesToTheLastAdmitted)
{
    TTzDbf species;
    SightingSettings(species, "TableSightingSpecies", sighting());
    species.Open();
    ASSERT_TRUE(species.Locate("CNAME", std::string("Rock Beauty"), 0));
    species.SetFilterTo("TOTAL > 0");
    EXPECT_EQ(species.FieldByName("CNAME")->AsString(), "Rock Beauty");
    species.SetFilterTo("");
    ASSERT_TRUE(species.Locate("CNAME", std::string("Gray Angelfish"), 0));
    species.SetFilterTo("TOTAL > 0");
    EXPECT_EQ(species.FieldByName("CNAME")->AsString(), "Yellowtail Damselfish");
    EXPECT_TRUE(species.Eof());
}

TEST_F(TableComponentTest, FilteredCountFollowsHiddenDeletedRecordsAndKeepsThePosition)
{
    TTzDbf species;
    SightingSettings(species, "TableSightingSpecies", sighting());
    species.Open();
    struct Case {
        std::string expr, kind;
    };
    for (const Case& c : {Case{"", "all"}, Case{"TOTAL > 0", "seen"}}) {
        SCOPED_TRACE(c.kind);
        std::vector<std::string> counts = TablesPeer(
            {"count", sighting(), c.kind == "all" ? "all" : "seen"});
        ASSERT_EQ(counts.size(), 1u);
        const int live = std::stoi(counts[0]);
        const int deleted = std::stoi(counts[0].substr(counts[0].find(' ')));
        species.SetHideDeletedRecs(true);
        species.SetFilterTo(c.kind == "all" ? "" : "JUV .OR. INT .OR. ADULT .OR. TOTAL > 0");
        species.First();
        species.Next();
        const std::string here = species.FieldByName("CNAME")->AsString();
        const int recNo = species.RecNo();
        EXPECT_EQ(species.GetFilteredCount(), live);
        EXPECT_EQ(species.FieldByName("CNAME")->AsString(), here);
        EXPECT_EQ(species.RecNo(), recNo);
        species.Next();  // the dataset moves on from where it was
        EXPECT_NE(species.FieldByName("CNAME")->AsString(), here);
        species.SetHideDeletedRecs(false);
        EXPECT_EQ(species.GetFilteredCount(), live + deleted);
        EXPECT_GT(deleted, 0);
    }
}

// ---- typed field text -------------------------------------------------------------------------------

TEST_F(TableComponentTest, TypedFieldTextIsPaddedToTheFieldWidth)
{
    TTzDbf species;
    SightingSettings(species, "TableSightingSpecies", sighting());
    species.Open();
    ASSERT_TRUE(species.Locate("CNAME", std::string("Doctorfish"), 0));
    struct Case {
        const char* field;
        std::string text;
    };
    for (const Case& c : {Case{"CNAME", "Doctorfish" + std::string(kCNameWidth - 10, ' ')},
                          Case{"cname", "Doctorfish" + std::string(kCNameWidth - 10, ' ')},
                          Case{"TOTAL", "    3"}, Case{"JUV", "F"}, Case{"SNAME", "Acanthurus chirurgus" +
                                                                              std::string(kCNameWidth - 20, ' ')}}) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(species.GetCField(c.field), c.text);
    }
    EXPECT_EQ(species.GetCField("CNAME").size(), std::size_t{kCNameWidth});
    EXPECT_FALSE(species.GetLField("ADULT"));
    EXPECT_EQ(species.GetLongField("TOTAL"), 3);
    // An unknown name is the framework's error.
    EXPECT_THROW(species.GetCField("NOSUCH"), DB::EDatabaseError);

    // A setter puts the dataset in edit state; Cancel drops the change.
    species.SetLongField("TOTAL", 42);
    EXPECT_EQ(species.State(), DB::dsEdit);
    species.Cancel();
    EXPECT_EQ(species.GetCField("TOTAL"), "    3");
    species.SetLField("JUV", true);
    species.Post();
    EXPECT_EQ(species.GetCField("JUV"), "T");
}

// ---- pack and zap -----------------------------------------------------------------------------------

TEST_F(TableComponentTest, PackRemovesTheDeletedRecordsAndZapEmptiesTheTable)
{
    TTzDbf species;
    SightingSettings(species, "TableSightingSpecies", sighting());
    species.Open();
    ASSERT_TRUE(species.Locate("CNAME", std::string("Sergeant Major"), 0));
    species.Delete();
    EXPECT_EQ(TablesPeer({"count", sighting(), "all"}), std::vector<std::string>{"8 3"});
    std::vector<std::string> live = TablesPeer({"rows", sighting(), "all"});

    EXPECT_TRUE(species.Pack());
    EXPECT_EQ(TablesPeer({"count", sighting(), "all"}), std::vector<std::string>{"8 0"});
    EXPECT_EQ(TablesPeer({"rows", sighting(), "all"}), live);
    EXPECT_EQ(species.RecordCount(), 8);
    EXPECT_EQ(Rows(species), live);

    // Another handle on the table: nothing can be removed.
    {
        TTzDbf other;
        SightingSettings(other, "Other", sighting());
        other.Open();
        species.First();
        species.Delete();
        Tzcommon::DBFError = 0;
        EXPECT_FALSE(species.Pack());
        Tzcommon::DBFError = 0;
        EXPECT_EQ(TablesPeer({"count", sighting(), "all"}), std::vector<std::string>{"7 1"});
        EXPECT_FALSE(species.Zap());
        Tzcommon::DBFError = 0;
        EXPECT_EQ(TablesPeer({"count", sighting(), "all"}), std::vector<std::string>{"7 1"});
    }

    EXPECT_TRUE(species.Zap());
    EXPECT_EQ(TablesPeer({"count", sighting(), "all"}), std::vector<std::string>{"0 0"});
    EXPECT_EQ(species.RecordCount(), 0);
    EXPECT_TRUE(species.Bof());
    EXPECT_TRUE(species.Eof());
    EXPECT_TRUE(species.IsEmpty());
    // The emptied table takes new records.
    species.Append();
    species.SetCField("CNAME", "Blue Chromis");
    species.Post();
    EXPECT_EQ(TablesPeer({"rows", sighting(), "all"}), std::vector<std::string>{"Blue Chromis||F|F|F|0"});
}

// Another program (python3-dbf) changes the checklist between the edit's read and its post: a
// write-back never lands on its rows.  Packed: the edited row moved up, and the typed total is
// written onto it where it now stands, "Python X" kept.  The row renamed in place, or the table
// emptied: nothing is written, and the post's exception names what was typed; the dataset shows
// the table as it is.  No case ends the program.
struct ChangedUnderTheEdit {
    const char* how;
    const char* edited;                 // the row whose total is typed
    bool storedOnItsRow;                // the post stores the total on the moved row
    std::vector<std::string> stored;    // the live rows afterwards, as the peer reads them
};

class RecordChangedTest : public TableComponentTest, public ::testing::WithParamInterface<ChangedUnderTheEdit> {};

TEST_P(RecordChangedTest, AWriteBackNeverLandsOnAnotherProgramsRow)
{
    const ChangedUnderTheEdit c = GetParam();
    TTzDbf species;
    SightingSettings(species, "TableSightingSpecies", sighting());
    species.WritesRaise = true;
    species.Open();
    ASSERT_TRUE(species.Locate("CNAME", std::string(c.edited), 0));
    species.Edit();
    species.FieldByName("TOTAL")->SetAsString("42");
    TablesPeer({"change", sighting(), c.how, "Doctorfish"});

    std::string said;
    try {
        species.Post();
    } catch (const Utzfds::ERecordChanged& e) {
        said = e.what();
    }
    EXPECT_EQ(species.State(), DB::dsBrowse);
    if (c.storedOnItsRow) {
        EXPECT_EQ(said, "");
        EXPECT_EQ(species.FieldByName("CNAME")->AsString(), c.edited);
        EXPECT_EQ(species.FieldByName("TOTAL")->AsString(), "42");
    } else {
        EXPECT_NE(said.find("42"), std::string::npos) << "the post was not refused naming the total: " << said;
        EXPECT_NE(said.find("sighting.dbf"), std::string::npos) << said;
        EXPECT_EQ(said.find(" ["), std::string::npos) << said;
    }
    EXPECT_EQ(TablesPeer({"rows", sighting(), "all"}), c.stored);
    // The dataset shows the blank total of the other program's row as 0.
    std::vector<std::string> shown = c.stored;
    for (std::string& row : shown)
        if (row.ends_with('|'))
            row += '0';
    EXPECT_EQ(Rows(species), shown);
}

INSTANTIATE_TEST_SUITE_P(
    TableComponentTest, RecordChangedTest,
    ::testing::Values(
        ChangedUnderTheEdit{"pack", "Ocean Surgeonfish", true,
                            {"Blue Tang|Acanthurus coeruleus|T|F|F|0", "Blue Tang Surgeonfish|Acanthurus sp.|F|F|F|0",
                             "Ocean Surgeonfish|Acanthurus bahianus|F|T|F|42", "Gray Angelfish|Pomacanthus arcuatus|F|F|F|0",
                             "Rock Beauty|Holacanthus tricolor|T|T|T|7", "Sergeant Major|Abudefduf saxatilis|F|F|F|0",
                             "Bicolor Damselfish|Stegastes partitus|F|F|F|0",
                             "Yellowtail Damselfish|Microspathodon chrysurus|F|F|F|12", "Python X||F|F|F|"}},
        ChangedUnderTheEdit{"edit", "Doctorfish", false,
                            {"Blue Tang|Acanthurus coeruleus|T|F|F|0", "Blue Tang Surgeonfish|Acanthurus sp.|F|F|F|0",
                             "Python X|Acanthurus chirurgus|F|F|F|3", "Ocean Surgeonfish|Acanthurus bahianus|F|T|F|0",
                             "Gray Angelfish|Pomacanthus arcuatus|F|F|F|0", "Rock Beauty|Holacanthus tricolor|T|T|T|7",
                             "Sergeant Major|Abudefduf saxatilis|F|F|F|0", "Bicolor Damselfish|Stegastes partitus|F|F|F|0",
                             "Yellowtail Damselfish|Microspathodon chrysurus|F|F|F|12"}},
        ChangedUnderTheEdit{"zap", "Rock Beauty", false, {}}),
    [](const ::testing::TestParamInfo<ChangedUnderTheEdit>& info) { return std::string(info.param.how); });

// ---- the index ------------------------------------------------------------------------------------

// The sightings species table with an index on UPPER(CNAME) written beside it.
class KeySearchTest : public TableComponentTest {
protected:
    void SetUp() override
    {
        TableComponentTest::SetUp();
        std::vector<std::string> names = {"Blue Tang", "Blue Tang Surgeonfish", "Doctorfish", "Ocean Surgeonfish",
                                          "French Angelfish", "Gray Angelfish", "Queen Angelfish", "Rock Beauty",
                                          "Sergeant Major", "Bicolor Damselfish", "Yellowtail Damselfish"};
        IndexFixtures::TagSpec tag{"NAME", "UPPER(CNAME)", "", 'C', kCNameWidth};
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string key = Strings::UpperCaseAscii(names[i]);
            key.resize(kCNameWidth, ' ');
            tag.Keys.emplace_back(key, static_cast<uint32_t>(i + 1));
        }
        std::sort(tag.Keys.begin(), tag.Keys.end());
        IndexFixtures::WriteMdx(dir / "sighting.mdx", "sighting", {tag});
        SightingSettings(table, "TableSightingSpecies", sighting());
        table.IndexList().Add("NAME,F,F,UPPER(CNAME)");
        table.IndexList().Add("");
        table.Open();
        Tzndx::SetExactOff();
    }
    std::string Name() { return table.FieldByName("CNAME")->AsString(); }
    TTzDbf table;
};

TEST_F(KeySearchTest, FindExactAndFindNearStandTheDatasetOnTheKey)
{
    ASSERT_TRUE(table.SelectThisArea("test"));
    ASSERT_TRUE(Dbf4::IsIndexOpen());
    EXPECT_FALSE(table.IsSequenced());
    EXPECT_TRUE(table.FindExact("ROCK BEAUTY"));
    EXPECT_EQ(Name(), "Rock Beauty");
    EXPECT_TRUE(table.Found());
    EXPECT_FALSE(Tzndx::SetExactOff()) << "FindExact leaves exact matching off as it found it";
    Tzndx::SetExactOn();
    EXPECT_TRUE(table.FindExact("DOCTORFISH"));
    EXPECT_TRUE(Tzndx::SetExactOff()) << "and on as it found it";

    // Near: the first key at or after the text, then on in key order.
    EXPECT_TRUE(table.FindNear("BLUE"));
    EXPECT_EQ(Name(), "Blue Tang");
    table.Next();
    EXPECT_EQ(Name(), "Blue Tang Surgeonfish");
    table.Next();
    EXPECT_EQ(Name(), "Doctorfish");

    // A prefix is not a whole key; a miss stands the dataset on its last record.
    EXPECT_FALSE(table.FindExact("BLUE"));
    EXPECT_FALSE(table.Found());
    EXPECT_EQ(Name(), "Yellowtail Damselfish");
    EXPECT_FALSE(table.FindExact("ZEBRA"));
    EXPECT_EQ(Name(), "Yellowtail Damselfish");
    // A key of more than 100 characters is searched by its first 100.
    EXPECT_FALSE(table.FindExact("ROCK BEAUTY" + std::string(200, 'X')));
}

TEST_F(KeySearchTest, LocateTakesTheIndexOnlyForTheFieldOfTheActiveKey)
{
    table.First();
    // The key's field, case ignored: through the tag on UPPER(CNAME).
    EXPECT_TRUE(table.Locate("cname", std::string("rock beauty"), DB::loCaseInsensitive));
    EXPECT_EQ(Name(), "Rock Beauty");
    EXPECT_TRUE(table.Locate("CNAME", std::string("blue tang"), DB::loCaseInsensitive | DB::loPartialKey));
    EXPECT_EQ(Name(), "Blue Tang");
    // Another field than the key's: found by reading the records, not looked up in the tag.
    EXPECT_TRUE(table.Locate("SNAME", std::string("Holacanthus tricolor"), 0));
    EXPECT_EQ(Name(), "Rock Beauty");
    // The key's field but case-sensitive: the upper-case tag cannot answer it.
    EXPECT_TRUE(table.Locate("CNAME", std::string("Doctorfish"), 0));
    EXPECT_EQ(Name(), "Doctorfish");
    EXPECT_FALSE(table.Locate("CNAME", std::string("doctorfish"), 0));
    // Misses leave the dataset where it was, whichever way they searched.
    EXPECT_FALSE(table.Locate("CNAME", std::string("zebra"), DB::loCaseInsensitive));
    EXPECT_EQ(Name(), "Doctorfish");
    EXPECT_FALSE(table.Locate("SNAME", std::string("Zebrasoma"), 0));
    EXPECT_EQ(Name(), "Doctorfish");
}

TEST_F(TableComponentTest, SpeciesTableFindsEveryCodeAndTheStartOfAFamily)
{
    std::string path = Sample("fishdata.dbf");
    const std::string header = ReadFile(path).substr(0, 32);
    std::vector<std::string> codes = TablesPeer({"column", path, "ID"});
    ASSERT_EQ(codes.size(), std::size_t{kSpeciesCount});
    TTzDbf fish;
    SpeciesSettings(fish, path);
    fish.Open();
    // The missing index was built from the index list and is the active order.
    EXPECT_TRUE(std::filesystem::exists(dir / "fishdata.mdx"));
    ASSERT_TRUE(fish.SelectThisArea("test"));
    ASSERT_TRUE(Dbf4::IsIndexOpen());
    StringLists::TStringList tags;
    Tzndx::CurrentIndexInfo(tags);
    ASSERT_EQ(tags.Count(), 2);
    EXPECT_EQ(tags[0], "ID,F,F,UPPER(ID)");
    EXPECT_FALSE(fish.IsSequenced());

    Tzndx::SetExactOff();
    for (const std::string& code : codes) {
        ASSERT_TRUE(fish.FindExact(code)) << code;
        ASSERT_EQ(fish.FieldByName("ID")->AsString(), code);
    }
    EXPECT_FALSE(Tzndx::SetExactOff()) << "FindExact leaves exact matching as it found it";

    std::string first035;
    for (const std::string& code : codes)
        if (code.rfind("035", 0) == 0 && (first035.empty() || code < first035))
            first035 = code;
    fish.FindNear("035");
    EXPECT_EQ(fish.FieldByName("ID")->AsString(), first035);
    // The quiz walks on from there with Next.
    fish.Next();
    EXPECT_GT(fish.FieldByName("ID")->AsString(), first035);

    // A code that is not there: false, and the dataset on its last record.
    EXPECT_FALSE(fish.FindExact("999-99"));
    EXPECT_FALSE(fish.Found());
    EXPECT_EQ(fish.FieldByName("ID")->AsString(), *std::max_element(codes.begin(), codes.end()));
    // A prefix is not a whole key.
    EXPECT_FALSE(fish.FindExact("035"));
    fish.Close();
    EXPECT_EQ(ReadFile(path).substr(0, 32), header) << "the read-only table's header was written";
}

TEST_F(TableComponentTest, LocateTakesTheIndexOnlyForTheFieldOfTheActiveKey)
{
    std::string path = Sample("fishdata.dbf");
    std::vector<std::string> codes = TablesPeer({"column", path, "ID"});
    std::vector<std::string> names = TablesPeer({"column", path, "CNAME"});
    TTzDbf fish;
    SpeciesSettings(fish, path);
    fish.Open();
    fish.First();
    // Another field than the key's: found by reading the records, not looked up in the tag.
    ASSERT_TRUE(fish.Locate("CNAME", names[400], 0));
    EXPECT_EQ(fish.FieldByName("CNAME")->AsString(), names[400]);
    EXPECT_EQ(fish.FieldByName("ID")->AsString(), codes[400]);
    // The key's field, case-insensitive: through the tag on UPPER(ID).
    ASSERT_TRUE(fish.Locate("id", codes[600], DB::loCaseInsensitive));
    EXPECT_EQ(fish.FieldByName("ID")->AsString(), codes[600]);
    ASSERT_TRUE(fish.Locate("ID", std::string("035"), DB::loCaseInsensitive | DB::loPartialKey));
    EXPECT_EQ(fish.FieldByName("ID")->AsString().substr(0, 3), "035");
    // Not found: the dataset stays where it was.
    EXPECT_FALSE(fish.Locate("ID", std::string("999-99"), DB::loCaseInsensitive));
    EXPECT_EQ(fish.FieldByName("ID")->AsString().substr(0, 3), "035");
    EXPECT_FALSE(fish.Locate("CNAME", std::string("No Such Fish"), 0));
    EXPECT_EQ(fish.FieldByName("ID")->AsString().substr(0, 3), "035");
}

// ---- a batch of reads ------------------------------------------------------------------------------

// Whether this program is inside a read section of the table now (its shared lock on the
// semaphore file's reader byte).
using ReadSections::ReadersInSection;

// The species table walked whole in one batch held throughout, in one given up at every
// record, and without one: the same rows; between records the batch holds the section (the
// count stays up), without one nobody does, and the batch's end gives it up.
TEST_F(TableComponentTest, ABatchOfReadsHoldsOneReadSectionAndReadsWhatAWalkWithoutOneReads)
{
    const std::string path = Sample("fishdata.dbf");
    const std::string semaphore = dir / "fishdata.@S@";
    TTzDbf fish;
    SpeciesSettings(fish, path);
    fish.Open();
    ASSERT_TRUE(std::filesystem::exists(semaphore));
    std::vector<std::string> plain;
    int heldBetween = 0;
    for (fish.First(); !fish.Eof(); fish.Next()) {
        plain.push_back(RowLine(fish));
        heldBetween += ReadersInSection(semaphore) > 0;
    }
    ASSERT_EQ(plain.size(), std::size_t{kSpeciesCount});
    EXPECT_EQ(heldBetween, 0);
    struct Case {
        const char* name;
        int holdMs;
        bool heldAtEveryRecord;
    };
    for (const Case& c : std::vector<Case>{{"held throughout", 600000, true}, {"given up at every record", 0, false}}) {
        SCOPED_TRACE(c.name);
        fish.ReadBatchHoldMs = c.holdMs;
        std::vector<std::string> rows;
        heldBetween = 0;
        {
            DB::TReadBatch batch(fish);
            DB::TReadBatch nested(fish);
            EXPECT_TRUE(fish.HoldsReadSection());
            for (fish.First(); !fish.Eof(); fish.Next(), batch.Step()) {
                rows.push_back(RowLine(fish));
                heldBetween += ReadersInSection(semaphore) == 1;
            }
        }
        EXPECT_FALSE(fish.HoldsReadSection());
        EXPECT_EQ(ReadersInSection(semaphore), 0);
        EXPECT_EQ(rows, plain);
        // Given up and taken again at each step, it is held while each record is read all the same.
        EXPECT_EQ(heldBetween, kSpeciesCount);
        EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    }
    // Closing inside a batch gives the section up; the batch's end then has nothing to do.
    {
        DB::TReadBatch batch(fish);
        EXPECT_EQ(ReadersInSection(semaphore), 1);
        fish.Close();
        EXPECT_FALSE(fish.HoldsReadSection());
    }
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_FALSE(std::filesystem::exists(semaphore)) << "the last user out erases it";
}

// Every record read as stored: what a walk of the dataset reads (the code, photo count and video
// flag), deleted records left out when the dataset hides them and only then, under the read
// section; the dataset neither moves nor changes its record, whether it stood on a record or at
// its end.
TEST_F(TableComponentTest, RecordsReadAsStoredAreWhatAWalkReadsAndTheDatasetStaysPut)
{
    using Media = std::tuple<std::string, int, bool>;
    const std::string path = Sample("fishdata.dbf");
    const std::string semaphore = dir / "fishdata.@S@";
    // Two records marked deleted in the file.
    const std::vector<int> deleted = {2, 500};
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        unsigned char header[12];
        file.read(reinterpret_cast<char*>(header), sizeof header);
        const int headLength = header[8] | header[9] << 8, recordLength = header[10] | header[11] << 8;
        for (int n : deleted) {
            file.seekp(headLength + (n - 1) * recordLength);
            file.put('*');
        }
    }
    for (const bool hide : {false, true}) {
        SCOPED_TRACE(hide ? "deleted records hidden" : "deleted records shown");
        TTzDbf fish;
        SpeciesSettings(fish, path);
        fish.SetHideDeletedRecs(hide);
        fish.Open();
        std::vector<Media> walked;
        for (fish.First(); !fish.Eof(); fish.Next())
            walked.emplace_back(fish.FieldByName("ID")->AsString(), fish.FieldByName("IMAGES")->AsInteger(),
                                fish.FieldByName("VIDEO")->AsBoolean());
        ASSERT_EQ(walked.size(), std::size_t(hide ? kSpeciesCount - 2 : kSpeciesCount));

        const auto readStored = [&] {
            ASSERT_TRUE(fish.SelectThisArea("test"));
            const int id = Dbf4::FieldNo("ID"), images = Dbf4::FieldNo("IMAGES"), video = Dbf4::FieldNo("VIDEO");
            std::vector<Media> stored;
            int outsideSection = 0;
            const int handed = fish.ReadStoredRecords([&](const Dbf4::TRecordReader& r) {
                stored.emplace_back(std::string(r.Text(id).substr(0, r.Text(id).find_last_not_of(' ') + 1)),
                                    r.Integer(images), r.Logical(video));
                outsideSection += ReadersInSection(semaphore) != 1;
            });
            EXPECT_EQ(handed, static_cast<int>(stored.size()));
            EXPECT_EQ(outsideSection, 0);
            EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
            std::vector<Media> inKeyOrder = walked;
            std::sort(inKeyOrder.begin(), inKeyOrder.end());
            std::sort(stored.begin(), stored.end());
            EXPECT_EQ(stored, inKeyOrder);
        };
        // Standing on a record in the middle: the same record, and the walk goes on from it.
        ASSERT_TRUE(fish.Locate("ID", std::string("020-01"), 0));
        fish.Next();
        const std::string row = RowLine(fish);
        const std::string code = fish.FieldByName("ID")->AsString();
        readStored();
        EXPECT_EQ(RowLine(fish), row);
        const auto at = std::find_if(walked.begin(), walked.end(), [&](const Media& m) { return std::get<0>(m) == code; });
        ASSERT_NE(at, walked.end());
        std::vector<std::string> rest, restWalked;
        for (fish.Next(); !fish.Eof(); fish.Next())
            rest.push_back(fish.FieldByName("ID")->AsString());
        for (auto m = std::next(at); m != walked.end(); ++m)
            restWalked.push_back(std::get<0>(*m));
        EXPECT_EQ(rest, restWalked);
        // A reader that gives up half way (an exception) leaves the dataset where it stood too.
        ASSERT_TRUE(fish.Locate("ID", code, 0));
        int seen = 0;
        EXPECT_THROW(fish.ReadStoredRecords([&](const Dbf4::TRecordReader&) {
            if (++seen == 300)
                throw std::runtime_error("enough");
        }),
                     std::runtime_error);
        EXPECT_EQ(RowLine(fish), row);
        fish.Next();
        EXPECT_EQ(fish.FieldByName("ID")->AsString(), restWalked.at(0));
        // At the end: still there, and a step back finds what it finds without the read.
        const auto backFromTheEnd = [&](bool read) {
            fish.Last();
            fish.Next();
            EXPECT_TRUE(fish.Eof());
            if (read)
                readStored();
            EXPECT_TRUE(fish.Eof());
            fish.Prior();
            return RowLine(fish);
        };
        EXPECT_EQ(backFromTheEnd(true), backFromTheEnd(false));
        EXPECT_EQ(ReadersInSection(semaphore), 0);
    }
}

// A writer of another program waits while the batch holds the section, and gets in at a step
// once the section was held long enough; the batch reads on afterwards.
TEST_F(TableComponentTest, AWriterOfAnotherProgramWaitsForABatchAndThenProceeds)
{
    struct Pipe {
        int fd[2] = {-1, -1};
        Pipe() { EXPECT_EQ(pipe(fd), 0); }
        ~Pipe() { close(fd[0]); close(fd[1]); }
        void Send() const { const char c = 1; EXPECT_EQ(write(fd[1], &c, 1), 1); }
        void Wait() const { char c; (void)!read(fd[0], &c, 1); }
        // Whether a byte came within ms milliseconds (taken when it did).
        bool Came(int ms) const
        {
            pollfd p{fd[0], POLLIN, 0};
            if (poll(&p, 1, ms) != 1)
                return false;
            Wait();
            return true;
        }
    };
    const std::string path = Sample("fishdata.dbf");
    Pipe toChild, toParent;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other program: opens the table with its index, then enters a write section.
        toChild.Wait();
        Dbf4::Select(2);
        Dbf4::Use(path);
        const bool open = Tzcommon::DBFError == 0 && Tzndx::SetIndexTo("");
        toParent.Send();
        toChild.Wait();
        Tzndx::SetLockSemaphore(true);
        const bool entered = Tzcommon::DBFError == 0;
        toParent.Send();
        Tzndx::SetLockSemaphore(false);
        Dbf4::CloseWorkArea();
        _exit(open && entered ? 0 : 1);
    }
    TTzDbf fish;
    SpeciesSettings(fish, path);
    fish.Open();  // builds the index first
    toChild.Send();
    toParent.Wait();
    fish.ReadBatchHoldMs = 600000;
    int read = 0;
    {
        DB::TReadBatch batch(fish);
        fish.First();
        toChild.Send();
        // The writer waits while the batch reads on and holds the section.
        for (int i = 0; i < 20; ++i, ++read, batch.Step()) {
            fish.Next();
            EXPECT_FALSE(toParent.Came(20)) << "the writer got in while the batch held the section";
        }
        // Once the section was held long enough, a step lets it in.
        fish.ReadBatchHoldMs = 0;
        bool gotIn = false;
        for (int i = 0; i < 2000 && !gotIn; ++i, ++read) {
            fish.Next();
            if (fish.Eof())
                fish.First();
            batch.Step();
            gotIn = toParent.Came(0);
        }
        EXPECT_TRUE(gotIn) << "the writer never got in";
        EXPECT_FALSE(fish.FieldByName("ID")->AsString().empty());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_GT(read, 20);
}

// What the open does with the index file, case by case, on the sightings species table.
TEST_F(TableComponentTest, IndexPolicyAtOpen)
{
    const std::string mdx = dir / "sighting.mdx";
    const std::string semaphore = dir / "sighting.@S@";
    // Opens the table with an index list and policy; answers how many builds ran.
    auto open = [&](const std::vector<std::string>& list, Utzfds::TCreateIndexType policy, TTzDbf& t) {
        int builds = 0;
        SightingSettings(t, "TableSightingSpecies", sighting());
        t.CreateIndex = policy;
        for (const std::string& line : list)
            t.IndexList().Add(line);
        t.OnAfterMakeIndex = [&](const std::string& name) {
            ++builds;
            EXPECT_EQ(Strings::UpperCaseAscii(name), Strings::UpperCaseAscii(mdx));
        };
        t.Open();
        return builds;
    };
    auto tagsOf = [&](TTzDbf& t) {
        EXPECT_TRUE(t.SelectThisArea("test"));
        StringLists::TStringList lines;
        Tzndx::CurrentIndexInfo(lines);
        return lines.Count() > 0 ? lines[0] : std::string();
    };
    auto writeIndex = [&](const std::vector<std::string>& list) {
        TTzDbf t;
        open(list, Utzfds::ciAlways, t);
    };
    // A marked file is one that a writer which died inside its write section left behind.
    auto writeSemaphore = [&](bool today, bool marked = false, bool anotherUsers = false) {
        std::ofstream(semaphore, std::ios::binary).write(marked ? "\0\1\0\0\1" : "\0\0\0\0\0", 5);
        if (anotherUsers) {
            ASSERT_EQ(::chown(semaphore.c_str(), ::geteuid() + 41001, static_cast<gid_t>(-1)), 0);
        }
        if (!today) {
            std::filesystem::last_write_time(semaphore, std::filesystem::last_write_time(semaphore) - std::chrono::hours(48));
        }
    };
    struct Case {
        const char* name;
        std::function<void()> prepare;
        Utzfds::TCreateIndexType policy;
        int builds;
        std::string tag;  // the first tag line of the open index
    };
    const std::vector<std::string> list = {"NAME,F,F,UPPER(CNAME)", ""};
    const std::vector<std::string> other = {"TOTAL,T,F,TOTAL", ""};
    const std::vector<Case> cases = {
        {"missing index", [] {}, Utzfds::ciNotFound, 1, list[0]},
        {"corrupt index", [&] { std::ofstream(mdx, std::ios::binary) << std::string(2048, 'x'); }, Utzfds::ciNotFound,
         1, list[0]},
        {"sound index with other tags", [&] { writeIndex(other); }, Utzfds::ciNotFound, 0, other[0]},
        {"header mismatch", [&] { writeIndex(other); }, Utzfds::ciVerifyHeader, 1, list[0]},
        {"header matches in other case", [&] { writeIndex({"name,F,F,upper(cname)", ""}); }, Utzfds::ciVerifyHeader,
         0, "NAME,F,F,UPPER(CNAME)"},
        {"always", [&] { writeIndex(other); }, Utzfds::ciAlways, 1, list[0]},
        {"always, semaphore in use today", [&] { writeIndex(other); writeSemaphore(true); }, Utzfds::ciAlways, 0,
         other[0]},
        {"always, semaphore of an earlier day", [&] { writeIndex(other); writeSemaphore(false); }, Utzfds::ciAlways,
         1, list[0]},
        {"always, dead writer's semaphore of an earlier day: its tags are checked, not lost",
         [&] { writeIndex(other); writeSemaphore(false, true); }, Utzfds::ciAlways, 0, other[0]},
        // Another user's program may be logged in to it: it stays, as one of today does.
        {"always, another user's semaphore of an earlier day stays",
         [&] { writeIndex(other); writeSemaphore(false, false, true); }, Utzfds::ciAlways, 0, other[0]},
        {"never opens what is there", [&] { writeIndex(other); }, Utzfds::ciNever, 0, other[0]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(mdx);
        std::filesystem::remove(semaphore);
        c.prepare();
        TTzDbf t;
        EXPECT_EQ(open(list, c.policy, t), c.builds) << Tzcommon::DBFError << " " << Tzcommon::TzLastErrorMessage();
        EXPECT_EQ(Tzcommon::DBFError, 0);
        EXPECT_EQ(tagsOf(t), c.tag);
        EXPECT_TRUE(Dbf4::HasProductionIndex());
    }
    // A new index takes the case of the table's extension.
    std::filesystem::remove(mdx);
    TTzDbf t;
    EXPECT_EQ(open(list, Utzfds::ciNotFound, t), 1);
    EXPECT_TRUE(std::filesystem::exists(mdx));
    EXPECT_FALSE(std::filesystem::exists(dir / "sighting.MDX"));
}

// The species index damaged in ways an open's own checks see (its root past the file's end) and
// in ways only a walk of the whole tree or a comparison with the records sees (a leaf deep in
// the tree of garbage, two records swapped in a leaf, a key of another species): with
// CheckIndexAtOpen every one is built again at open and every species is found; without it,
// the damage that the open cannot see stays.  dbftool check finds the rebuilt index whole.
TEST_F(TableComponentTest, ADamagedSpeciesIndexIsBuiltAgainAtOpen)
{
    using namespace Mdxformat;
    const std::string path = Sample("fishdata.dbf");
    const std::string mdx = dir / "fishdata.mdx";
    std::vector<std::string> codes;
    {
        TTzDbf fish;
        SpeciesSettings(fish, path);
        fish.Open();
        for (fish.First(); !fish.Eof(); fish.Next())
            codes.push_back(fish.FieldByName("ID")->AsString());
    }
    ASSERT_EQ(codes.size(), static_cast<std::size_t>(kSpeciesCount));
    const auto sound = DbfFixtures::ReadFile(mdx);
    const IndexFixtures::TagLayout tag = IndexFixtures::LayoutOf(sound);
    ASSERT_GE(tag.Children.size(), 5u) << "the tag must have an interior root";
    const std::size_t tagHeader = tag.HeaderOffset;
    auto entryAt = [&](uint32_t page, int i) { return tag.EntryOffset(page, i); };
    const uint32_t deepLeaf = tag.Children[3];
    struct Case {
        const char* Name;
        std::function<void(std::vector<uint8_t>&)> Damage;
        bool SeenByTheOpen;
    };
    const Case cases[] = {
        {"root past the end", [&](auto& f) { Put32(&f[tagHeader + TagHeader::RootBlock], 99999); }, true},
        {"the root's third child is the root", [&](auto& f) { Put32(&f[entryAt(tag.Root, 2)], tag.Root); }, true},
        {"deep leaf of garbage", [&](auto& f) { IndexFixtures::FillWithGarbage(f, deepLeaf); }, false},
        {"two records swapped in a leaf",
         [&](auto& f) {
             const uint32_t a = Get32(&f[entryAt(deepLeaf, 0)]), b = Get32(&f[entryAt(deepLeaf, 1)]);
             Put32(&f[entryAt(deepLeaf, 0)], b);
             Put32(&f[entryAt(deepLeaf, 1)], a);
         },
         false},
        {"a key of another species", [&](auto& f) { std::memcpy(&f[entryAt(deepLeaf, 2) + 4], "999-99", 6); }, false},
    };
    for (const Case& c : cases) {
        for (bool check : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (check ? ", checked at open" : ", not checked"));
            auto damaged = sound;
            c.Damage(damaged);
            DbfFixtures::WriteFile(mdx, damaged);
            int builds = 0;
            Ucommon::SilentMode(Ucommon::smOff);
            RuntimeHooks::ScriptedMessageBoxes boxes;
            {
                TTzDbf fish;
                SpeciesSettings(fish, path);
                fish.CheckIndexAtOpen = check;
                fish.OnAfterMakeIndex = [&](const std::string&) { ++builds; };
                fish.Open();
                if (!check && !c.SeenByTheOpen) {
                    EXPECT_EQ(builds, 0) << "the open alone cannot see this damage";
                    EXPECT_TRUE(boxes.Log().empty());
                    continue;
                }
                EXPECT_EQ(builds, 1);
                for (const std::string& code : codes)
                    ASSERT_TRUE(fish.FindExact(code)) << code;
            }
            // The user is told which index was damaged and that it was built again.
            ASSERT_EQ(boxes.Log().size(), 1u);
            for (const std::string& part : {mdx, path, std::string("damaged"), std::string("built again")})
                EXPECT_NE(boxes.Log()[0].text.find(part), std::string::npos) << boxes.Log()[0].text;
            auto r = EngineTest::RunCommand(EngineTest::DbfTool + " check " + EngineTest::Quote(path));
            EXPECT_EQ(r.Status, 0) << r.Output;
        }
    }
}

// A sightings table whose index (made by another program; the table's header names it) is
// damaged: the open builds it again from the index's own tag definitions and tells the user;
// searches find every row and dbftool check finds the index whole.  A read-only table's index
// is left as it is.
TEST_F(TableComponentTest, ADamagedSightingsIndexIsBuiltAgainFromItsOwnTagsAndTheUserTold)
{
    using namespace Mdxformat;
    const std::string mdx = dir / "sighting.mdx";
    auto made = EngineTest::RunCommand(EngineTest::DbfTool + " index " + EngineTest::Quote(sighting()) +
                                       " CNAME 'UPPER(CNAME)'");
    ASSERT_EQ(made.Status, 0) << made.Output;
    // The table's header names its index, as the program that made it left it.
    auto table = DbfFixtures::ReadFile(sighting());
    table[Tzdbflow::Layout::OffProductionIndex] = 1;
    DbfFixtures::WriteFile(sighting(), table);
    auto damaged = DbfFixtures::ReadFile(mdx);
    const IndexFixtures::TagLayout tag = IndexFixtures::LayoutOf(damaged);
    ASSERT_GE(Get16(&damaged[IndexFixtures::TagLayout::PageOffset(tag.Root) + Node::Count]), 2);
    // The root's first two keys change places.
    std::swap_ranges(damaged.begin() + static_cast<std::ptrdiff_t>(tag.EntryOffset(tag.Root, 0)),
                     damaged.begin() + static_cast<std::ptrdiff_t>(tag.EntryOffset(tag.Root, 1)),
                     damaged.begin() + static_cast<std::ptrdiff_t>(tag.EntryOffset(tag.Root, 1)));
    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only" : "writable");
        DbfFixtures::WriteFile(mdx, damaged);
        Ucommon::SilentMode(Ucommon::smOff);
        RuntimeHooks::ScriptedMessageBoxes boxes;
        {
            TTzDbf t;
            SightingSettings(t, "TableSightingSpecies", sighting());
            t.CheckIndexAtOpen = true;
            t.ReadOnly = readOnly;
            Tzcommon::TAutoHaltOff quiet;
            t.Open();
            ASSERT_TRUE(t.SelectThisArea("test"));
            if (readOnly) {
                EXPECT_FALSE(Dbf4::IsIndexOpen());
                EXPECT_TRUE(boxes.Log().empty());
                continue;
            }
            ASSERT_TRUE(Dbf4::IsIndexOpen()) << Tzcommon::ErrorMessage;
            for (const std::string& row : TablesPeer({"rows", sighting(), "all"}))
                EXPECT_TRUE(t.FindExact(Strings::UpperCaseAscii(row.substr(0, row.find('|'))))) << row;
        }
        ASSERT_EQ(boxes.Log().size(), 1u);
        for (const std::string& part : {mdx, sighting(), std::string("built again")})
            EXPECT_NE(boxes.Log()[0].text.find(part), std::string::npos) << boxes.Log()[0].text;
        EXPECT_NE(DbfFixtures::ReadFile(mdx), damaged);
        auto r = EngineTest::RunCommand(EngineTest::DbfTool + " check " + EngineTest::Quote(sighting()));
        EXPECT_EQ(r.Status, 0) << r.Output;
    }
}

// A table whose header counts more records than its file holds (cut short) opens with the
// records it holds, and the open says so with the file's name and "damaged or cut short".
TEST_F(TableComponentTest, ATableShorterThanItsHeaderSaysOpensWithAWarningNamingIt)
{
    const std::string path = Sample("fishdata.dbf");
    auto bytes = DbfFixtures::ReadFile(path);
    DbfFixtures::Put32(bytes, 4, 5000);
    DbfFixtures::WriteFile(path, bytes);
    Ucommon::SilentMode(Ucommon::smOff);
    RuntimeHooks::ScriptedMessageBoxes boxes;
    TTzDbf fish;
    SpeciesSettings(fish, path);
    fish.Open();
    EXPECT_EQ(fish.RecordCount(), kSpeciesCount);
    ASSERT_EQ(boxes.Log().size(), 1u);
    const std::string& text = boxes.Log()[0].text;
    EXPECT_NE(text.find(path), std::string::npos) << text;
    EXPECT_NE(text.find("damaged or cut short"), std::string::npos) << text;
    EXPECT_NE(text.find("5000"), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(kSpeciesCount)), std::string::npos) << text;
    ASSERT_TRUE(fish.FindExact("001-01"));
}

// A species table cut after its header (the header still counts every species) opens empty,
// and the open says the file is damaged or cut short; nothing reads past the file's end.
TEST_F(TableComponentTest, ASpeciesTableCutAfterItsHeaderOpensEmptySayingItIsDamagedOrCutShort)
{
    const std::string path = Sample("fishdata.dbf");
    auto bytes = DbfFixtures::ReadFile(path);
    bytes.resize(static_cast<std::size_t>(bytes[8] | bytes[9] << 8));  // the header length
    DbfFixtures::WriteFile(path, bytes);
    Ucommon::SilentMode(Ucommon::smOff);
    RuntimeHooks::ScriptedMessageBoxes boxes;
    TTzDbf fish;
    SpeciesSettings(fish, path);
    fish.CheckIndexAtOpen = true;
    Tzcommon::TAutoHaltOff quiet;
    fish.Open();
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_EQ(fish.RecordCount(), 0);
    EXPECT_FALSE(fish.FindExact("001-01"));
    for (fish.First(); !fish.Eof(); fish.Next())
        ADD_FAILURE() << "a record of an empty table";
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_NE(boxes.Log()[0].text.find(path + " is damaged or cut short"), std::string::npos) << boxes.Log()[0].text;
}

TEST_F(TableComponentTest, BuildShowsItsProgressWindowOnlyWhileItRuns)
{
    TTzDbf t;
    SightingSettings(t, "TableSightingSpecies", sighting());
    t.ShowProgress = true;
    t.IndexList().Add("NAME,F,F,UPPER(CNAME)");
    t.IndexList().Add("");
    bool before = false, after = false;
    t.OnBeforeMakeIndex = [&](const std::string&, bool&) {
        before = true;
        EXPECT_EQ(Utzfds::IndexProgressForm, nullptr);
    };
    t.OnAfterMakeIndex = [&](const std::string&) {
        after = true;
        EXPECT_EQ(Utzfds::IndexProgressForm, nullptr) << "freed before the build is reported";
    };
    t.Open();
    EXPECT_TRUE(before);
    EXPECT_TRUE(after);
    EXPECT_EQ(Utzfds::IndexProgressForm, nullptr);
    ASSERT_TRUE(t.SelectThisArea("test"));
    EXPECT_TRUE(Dbf4::IsIndexOpen());
}

TEST_F(TableComponentTest, DeclinedBuildLeavesTheTableWithoutIndex)
{
    TTzDbf t;
    SightingSettings(t, "TableSightingSpecies", sighting());
    t.IndexList().Add("NAME,F,F,UPPER(CNAME)");
    t.IndexList().Add("");
    std::string seen;
    bool after = false;
    t.OnBeforeMakeIndex = [&](const std::string& name, bool& canMake) {
        EXPECT_TRUE(canMake);
        seen = name;
        canMake = false;
    };
    t.OnAfterMakeIndex = [&](const std::string&) { after = true; };
    t.Open();
    EXPECT_FALSE(seen.empty());
    EXPECT_FALSE(after);
    ASSERT_TRUE(t.SelectThisArea("test"));
    EXPECT_FALSE(Dbf4::IsIndexOpen());
    EXPECT_FALSE(Dbf4::HasProductionIndex());
    EXPECT_FALSE(std::filesystem::exists(dir / "sighting.mdx"));
    EXPECT_TRUE(t.IsSequenced());
}

TEST_F(TableComponentTest, WithoutIndexListOrHeaderMarkNoIndexIsOpenedWhateverThePolicy)
{
    for (Utzfds::TCreateIndexType policy : {Utzfds::ciNotFound, Utzfds::ciAlways, Utzfds::ciVerifyHeader}) {
        TTzDbf t;
        SightingSettings(t, "TableSightingSpecies", sighting());
        t.CreateIndex = policy;
        t.Open();
        ASSERT_TRUE(t.SelectThisArea("test"));
        EXPECT_FALSE(Dbf4::IsIndexOpen());
        EXPECT_EQ(Tzcommon::DBFError, 0);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "sighting.mdx"));
}

// ---- locked writes ---------------------------------------------------------------------------------

// The lock each write needs, taken by a second handle (another work area: its own open file
// description, so it excludes the dataset's own like another program would).
enum class Write { Post, Insert, Delete, Restore };

class LockedWriteTest : public TableComponentTest, public ::testing::WithParamInterface<Write> {
protected:
    void SetUp() override
    {
        TableComponentTest::SetUp();
        SightingSettings(table, "TableSightingSpecies", sighting());
        SightingSettings(blocker, "Blocker", sighting());
        table.SetHideDeletedRecs(false);
        table.Open();
        blocker.Open();
        // Record 5 (French Angelfish) is deleted: Restore works on it, the others on record 1.
        table.SetRecNo(GetParam() == Write::Restore ? 5 : 1);
        ASSERT_TRUE(blocker.SelectThisArea("test"));
        Dbf4::Go(table.RecNo());
        ASSERT_TRUE(GetParam() == Write::Insert ? Dbf4::ALock() : Dbf4::RLock());
    }
    void Release()
    {
        ASSERT_TRUE(blocker.SelectThisArea("test"));
        Dbf4::Unlock();
    }
    Utzfds::TTzLockFailedEvent& Event()
    {
        switch (GetParam()) {
        case Write::Post: return table.OnRLockFailedOnPost;
        case Write::Insert: return table.OnALockFailedOnInsert;
        case Write::Delete: return table.OnRLockFailedOnDelete;
        case Write::Restore: return table.OnRLockFailedOnRestore;
        }
        return table.OnRLockFailedOnPost;
    }
    const char* Word()
    {
        switch (GetParam()) {
        case Write::Post: return "Post";
        case Write::Insert: return "Insert";
        case Write::Delete: return "Delete";
        case Write::Restore: return "Restore";
        }
        return "";
    }
    // Starts the write; Post and Insert leave a record being edited, to be posted.
    void Begin()
    {
        if (GetParam() == Write::Post) {
            table.SetLongField("TOTAL", 99);
        } else if (GetParam() == Write::Insert) {
            table.Append();
            table.SetCField("CNAME", "Blue Chromis");
            table.SetLongField("TOTAL", 99);
        }
    }
    void Finish()
    {
        switch (GetParam()) {
        case Write::Post:
        case Write::Insert: table.Post(); break;
        case Write::Delete: table.Delete(); break;
        case Write::Restore: table.SetActiveDeleted(false); break;
        }
    }
    // The peer's live and deleted counts once the write is done, and before it.
    std::string Done()
    {
        switch (GetParam()) {
        case Write::Post: return "9 2";
        case Write::Insert: return "10 2";
        case Write::Delete: return "8 3";
        case Write::Restore: return "10 1";
        }
        return "";
    }
    bool Written()
    {
        std::vector<std::string> all = TablesPeer({"count", sighting(), "all"});
        if (GetParam() == Write::Post)
            return TablesPeer({"rows", sighting(), "all"})[0] == "Blue Tang|Acanthurus coeruleus|T|F|F|99";
        return all == std::vector<std::string>{Done()};
    }

    TTzDbf table, blocker;
};

TEST_P(LockedWriteTest, EventRetriesTwiceThenTheWriteSucceeds)
{
    RuntimeHooks::ScriptedMessageBoxes boxes;
    Ucommon::SilentMode(Ucommon::smOff);
    int calls = 0;
    Event() = [&](DB::TDataSet& sender, bool& retry) {
        EXPECT_EQ(&sender, &table);
        EXPECT_FALSE(retry);
        if (++calls == 2)
            Release();
        retry = true;
    };
    Begin();
    Finish();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(table.State(), DB::dsBrowse);
    EXPECT_TRUE(boxes.Log().empty());
    EXPECT_TRUE(Written());
    // The lock was given back: the other handle takes it at once.
    ASSERT_TRUE(blocker.SelectThisArea("test"));
    Dbf4::Go(table.RecNo() > 0 ? table.RecNo() : 1);
    EXPECT_TRUE(GetParam() == Write::Insert ? Dbf4::ALock() : Dbf4::RLock());
}

TEST_P(LockedWriteTest, WithoutEventOneWarningAndTheWriteFailsKeepingTheEdit)
{
    RuntimeHooks::ScriptedMessageBoxes boxes;
    Ucommon::SilentMode(Ucommon::smOff);
    Begin();
    const DB::TDataSetState state = table.State();
    EXPECT_THROW(Finish(), Utzfds::ELockFailed);
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_EQ(boxes.Log()[0].text, std::string("Lock failed [") + Word() + "]");
    EXPECT_EQ(table.State(), state);
    EXPECT_FALSE(Written());
    if (state != DB::dsBrowse) {
        // The user's values are still there; once the lock is free, Post writes them.
        EXPECT_EQ(table.GetLongField("TOTAL"), 99);
        Release();
        table.Post();
        EXPECT_EQ(table.State(), DB::dsBrowse);
        EXPECT_TRUE(Written());
    }
}

TEST_P(LockedWriteTest, EventLeavingRetryFalseGivesUpWithoutWarning)
{
    RuntimeHooks::ScriptedMessageBoxes boxes;
    Ucommon::SilentMode(Ucommon::smOff);
    int calls = 0;
    Event() = [&](DB::TDataSet&, bool&) { ++calls; };
    Begin();
    EXPECT_THROW(Finish(), Utzfds::ELockFailed);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(boxes.Log().empty());
    EXPECT_FALSE(Written());
}

std::string WriteName(const ::testing::TestParamInfo<Write>& info)
{
    static const char* const names[] = {"Post", "Insert", "Delete", "Restore"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Writes, LockedWriteTest,
                         ::testing::Values(Write::Post, Write::Insert, Write::Delete, Write::Restore), WriteName);

}  // namespace

}  // namespace TableComponentTestSource
