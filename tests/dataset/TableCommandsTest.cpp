// The table commands of the dataset: re-reading, counting and copying without losing the
// dataset's place, callback filters that read the dataset's own fields, the engine's writes,
// expressions, the typed-record pointer and the field checks with their error texts.
#include <gtest/gtest.h>

#include "engine/dataset/Utzfds.h"
#include "tests/dataset/DataSetFixture.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace TableCommandsTestSource {

namespace {

using namespace DataSetTest;
using Utzfds::TTzDbf;

// Fixture for the dataset's table commands: SetUp has the peer write fresh tables into the test's
// own directory and points one dataset at sighting.dbf. That file holds 11 records, of which two
// are marked deleted, so expected counts are 11 with them and 9 without.
class TableCommandsTest : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        Dbf4::Set_Retry_To(0, 0);
        TablesPeer({"write", dir.path().string()});
        table.Name = "Sightings";
        // Named but left closed: each test opens it itself, because some set exclusive use or the
        // hiding of deleted records first, and one needs it never opened.
        table.SetDbfFileName(sighting());
    }
    std::string sighting() { return dir / "sighting.dbf"; }
    // Reads through the dataset's own field, so inside a callback it gives the record being tried
    // at that moment.
    std::string Name() { return table.FieldByName("CNAME")->AsString(); }

    TTzDbf table;
};

TEST_F(TableCommandsTest, SkipZeroRereadsTheRecordAnotherHandleChanged)
{
    table.Open();
    TTzDbf other;
    other.Name = "Other";
    other.SetDbfFileName(sighting());
    other.Open();
    other.SetLongField("TOTAL", 55);
    other.Post();
    // The other handle's 55 is already posted, but this dataset still shows the record as it read
    // it at open. Skip(0) reads it again without moving, so the Skip(1) below lands on record 2.
    EXPECT_EQ(table.GetLongField("TOTAL"), 0);
    table.Skip(0);
    EXPECT_EQ(table.GetLongField("TOTAL"), 55);
    table.Skip(1);
    EXPECT_EQ(Name(), "Blue Tang Surgeonfish");
    table.Go(3);
    EXPECT_EQ(Name(), "Doctorfish");
    EXPECT_EQ(table.RecCount(), 11);
}

TEST_F(TableCommandsTest, QueriesAndCopiesLeaveTheDatasetWhereItWas)
{
    table.SetExclusive(true);  // appending from another table takes the whole file
    table.Open();
    table.Go(3);
    // Deleted records count here: six live rows have a total of 0, and one of the two deleted ones
    // makes seven.
    EXPECT_EQ(table.Count("TOTAL", 0), 7);
    EXPECT_EQ(Name(), "Doctorfish");
    EXPECT_EQ(table.Evaluate("TRIM(CNAME) + \"!\""), "Doctorfish!");
    EXPECT_EQ(table.Deleted(), false);
    EXPECT_EQ(Tzcommon::TrimAll(table.SField(table.FieldNo("TOTAL"))), "3");

    // Copies from the current record while the routine, reading the dataset's fields, says so.
    table.Go(1);
    std::vector<std::string> asked;
    table.CopyTo(dir / "copy.dbf", [&] {
        asked.push_back(Name());
        return table.GetLongField("TOTAL") == 0;
    });
    // Doctorfish, with a total of 3, is asked about but not copied: the first false answer ends
    // the copy, leaving two records in it.
    EXPECT_EQ(asked, (std::vector<std::string>{"Blue Tang", "Blue Tang Surgeonfish", "Doctorfish"}));
    EXPECT_EQ(TablesPeer({"count", dir / "copy.dbf", "all"}), std::vector<std::string>{"2 0"});
    EXPECT_EQ(Name(), "Blue Tang");
    table.Next();
    EXPECT_EQ(Name(), "Blue Tang Surgeonfish");

    table.AppendFrom(dir / "copy.dbf");
    // 11 records plus the two copied ones.
    EXPECT_EQ(table.RecCount(), 13);
    EXPECT_EQ(Name(), "Blue Tang Surgeonfish");
}

TEST_F(TableCommandsTest, CallbackFilterReadsTheCandidateThroughTheDatasetFields)
{
    table.SetHideDeletedRecs(true);
    table.Open();
    table.SetFilterToCB([&] {
        return table.GetLField("JUV") || table.GetLField("INT") || table.GetLField("ADULT") ||
               table.GetLongField("TOTAL") > 0;
    });
    EXPECT_TRUE(table.Filtered());
    std::vector<std::string> names;
    for (table.GoTop(); !table.dEOF(); table.Skip(1))
        names.push_back(Name());
    // The peer applies the same condition on its own; the name is the part of its row before the
    // first "|".
    std::vector<std::string> expected;
    for (const std::string& row : TablesPeer({"rows", sighting(), "seen"}))
        expected.push_back(row.substr(0, row.find('|')));
    EXPECT_EQ(names, expected);
    EXPECT_EQ(table.GetFilteredCount(), static_cast<int>(expected.size()));
    table.SetFilterToCB(nullptr);
    EXPECT_FALSE(table.Filtered());
    // With the filter gone, only the hiding of deleted records still counts: 11 less 2.
    EXPECT_EQ(table.GetFilteredCount(), 9);
}

TEST_F(TableCommandsTest, RelationRunsAfterEveryScroll)
{
    table.Open();
    std::vector<std::string> followed;
    table.SetRelationTo([&] { followed.push_back(Name()); });
    table.Next();
    table.Last();
    // Three entries for two moves: setting the relation runs it at once on the current record.
    EXPECT_EQ(followed, (std::vector<std::string>{"Blue Tang", "Blue Tang Surgeonfish", "Yellowtail Damselfish"}));
    // The routine refers to the local list, which goes away before the fixture's table does, so
    // the relation must be dropped within the test.
    table.Close();
    table.Open();
    EXPECT_EQ(followed.size(), 3u) << "closing drops the relation";
}

TEST_F(TableCommandsTest, EngineWritesOnAnExclusiveTable)
{
    table.SetExclusive(true);
    table.Open();
    table.AppendBlank();
    EXPECT_EQ(table.RecCount(), 12);
    EXPECT_EQ(Name(), "");
    table.SetCField("CNAME", "Blue Chromis");
    table.Post();
    table.Go(1);
    table.DeleteRec();
    EXPECT_TRUE(table.GetActiveDeleted());
    table.RecallRec();
    EXPECT_FALSE(table.GetActiveDeleted());
    // Blanks the fields in edit state only, so Cancel brings the stored values back.
    table.ClearRecord();
    EXPECT_EQ(table.State(), DB::dsEdit);
    EXPECT_EQ(Name(), "");
    table.Cancel();
    EXPECT_EQ(Name(), "Blue Tang");
    // The table is held exclusively, so it is closed before the peer reads the file.
    table.Close();
    std::vector<std::string> rows = TablesPeer({"rows", sighting(), "all"});
    // Nine live rows plus the appended one; the size is asserted because front() and back() need a
    // row.
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows.front(), "Blue Tang|Acanthurus coeruleus|T|F|F|0");
    EXPECT_EQ(rows.back(), "Blue Chromis||F|F|F|0");
}

TEST_F(TableCommandsTest, UserPointerMustMatchTheTypedRecord)
{
    table.Open();
    void* p = nullptr;
    // A size that doesn't match the record is refused and the pointer stays as it was.
    table.AssignUserPointer(p, 3);
    EXPECT_EQ(Tzcommon::DBFError, Dbf4::ecBufferSizeMismatch);
    EXPECT_NE(Tzcommon::TzLastErrorMessage().find("[Sightings.AssignUserPointer()] for "), std::string::npos);
    EXPECT_EQ(p, nullptr);
    Tzcommon::DBFError = 0;
    // TypedRecordSize() takes no table, so this dataset's work area must be the selected one.
    ASSERT_TRUE(table.SelectThisArea("test"));
    table.AssignUserPointer(p, Dbf4::TypedRecordSize());
    EXPECT_EQ(p, table.FieldAddress(0));
}

TEST_F(TableCommandsTest, FieldChecksNameTheFieldAndItsType)
{
    table.Open();
    struct Case {
        const char* field;
        char type;
        bool ok;
        const char* text;  // part of the error text
    };
    // Type 'R' asks for decimals, which TOTAL (width 5, decimals 0) lacks, so it fails where 'N'
    // passes. 'X' passes on a character field.
    const Case cases[] = {
        {"TOTAL", 'N', true, ""},
        {"CNAME", 'C', true, ""},
        {"JUV", 'L', true, ""},
        {"TOTAL", 'R', false, "\"Sightings.GetTotal()\" expects field \"TOTAL\" to be of type:\r\n"
                              "\"numeric, with decimals\".\"TOTAL\" actually is: \"Numeric, width: 5 decimals: 0\""},
        {"JUV", 'C', false, "actually is: \"Logical\""},
        {"NOPE", 'C', false, "Field \"NOPE\" not in \""},
        {"CNAME", 'X', true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Cleared for each case, or the error of one failing case would satisfy the check of the
        // next.
        Tzcommon::DBFError = 0;
        Tzcommon::String10 name(c.field);
        uint8_t n = table.SelectSyncAndGetFNo("Sightings.GetTotal", name, c.type);
        // Field numbers start at 1; 0 means the check failed.
        EXPECT_EQ(n != 0, c.ok);
        if (!c.ok) {
            EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecInvalidParameter);
            EXPECT_NE(Tzcommon::TzLastErrorMessage().find(c.text), std::string::npos)
                << Tzcommon::TzLastErrorMessage();
        }
    }
}

TEST_F(TableCommandsTest, ClosedDatasetReportsNotOpenAndAnswersNothing)
{
    EXPECT_EQ(table.GetFilteredCount(), 0);
    EXPECT_EQ(Tzcommon::DBFError, 1103);
    EXPECT_NE(Tzcommon::TzLastErrorMessage().find("Database is not open [Sightings.GetFilteredCount]"),
              std::string::npos);
    // Cleared so that the second 1103 can only come from Zap.
    Tzcommon::DBFError = 0;
    EXPECT_FALSE(table.Zap());
    EXPECT_EQ(Tzcommon::DBFError, 1103);
}

}  // namespace

}  // namespace TableCommandsTestSource
