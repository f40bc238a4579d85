// Table structure lines: the checks of field definitions, and table creation from DbfFields
// for the application's three schemas, read back by python3-dbfread.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/dataset/DataSetFixture.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace TableStructureTestSource {

namespace {

using namespace DataSetTest;
using Tzdbflow::FieldRecord;

// The base class comes from DataSetFixture.h; this one adds a dataset named TableFish and two
// helpers that build and print a field record. The tests feed definitions to ds and compare both
// the resulting record and the number of message boxes, since a silent correction and a warned one
// count as different behaviour.
class TableStructureTest : public Fixture {
protected:
    // The base set-up runs first, so the mode and the name set here are the last word when the
    // test body starts. The name matters: the expected warning texts contain "TableFish".
    void SetUp() override
    {
        Fixture::SetUp();
        Ucommon::SilentMode(Ucommon::smOff);   // the warnings are part of the behaviour
        ds.Name = "TableFish";
    }
    // Length and decimals are narrowed to one byte without a check, so callers must stay within 0
    // to 255. A length of 300 would arrive as 44 and test something else.
    static FieldRecord Rec(const char* name, char type, int len, int dec)
    {
        FieldRecord r;
        r.Fldname = name;
        r.FieldType = type;
        r.FieldLen = static_cast<uint8_t>(len);
        r.FieldDec = static_cast<uint8_t>(dec);
        return r;
    }
    // Gives name,type,length,decimals, the same form the warning text uses. The two byte-sized
    // numbers go through to_string, which prints them as digits; streaming them directly would
    // print characters.
    static std::string Text(const FieldRecord& r)
    {
        return r.Fldname.str() + "," + std::string(1, r.FieldType) + "," + std::to_string(r.FieldLen) + "," +
               std::to_string(r.FieldDec);
    }
    TTestDbf ds;
};

TEST_F(TableStructureTest, CheckFieldRecordCorrectsWhatTheFormatCannotHold)
{
    // The numeric rows follow from three limits: length at most 20, decimals at most 18, and
    // decimals at most the length less 2. So 25,24 becomes 20,18 and 10,9 becomes 10,8. Text stops
    // at 254 and loses its decimals. An unknown type turns into C with a warning, while B and G
    // turn into M without one.
    struct Case {
        char type;
        int len, dec;
        const char* corrected;
        bool warned;
    } cases[] = {
        {'N', 25, 3, "f,N,20,3", true},
        {'N', 10, 9, "f,N,10,8", true},
        {'N', 25, 24, "f,N,20,18", true},
        {'N', 10, 2, "f,N,10,2", false},
        {'C', 255, 2, "f,C,254,0", true},
        {'C', 40, 0, "f,C,40,0", false},
        {'Q', 10, 0, "f,C,10,0", true},
        {'B', 10, 0, "f,M,10,0", false},
        {'G', 10, 0, "f,M,10,0", false},
        {'D', 8, 0, "f,D,8,0", false},
        // Numbers too narrow for their decimals would get negative decimals: they get none.
        {'N', 2, 1, "f,N,2,0", true},
        {'N', 1, 5, "f,N,1,0", true},
        // F is stored like N and gets N's limits.
        {'F', 30, 20, "f,F,20,18", true},
        {'F', 10, 9, "f,F,10,8", true},
        {'\0', 5, 0, "f,C,5,0", true},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that the log starts empty for the case at hand and the count
        // below is that of a single call.
        RuntimeHooks::ScriptedMessageBoxes boxes;
        FieldRecord r = Rec("f", c.type, c.len, c.dec);
        // The record is corrected in place, so r holds the result after the call; the definition
        // as it was given survives in the warning alone.
        ds.CheckFieldRecord(r);
        EXPECT_EQ(Text(r), c.corrected) << c.type << c.len << "," << c.dec;
        EXPECT_EQ(boxes.Log().size(), c.warned ? 1u : 0u) << c.type << c.len << "," << c.dec;
    }
    // The loop counts warnings; this last part pins the wording, which names the table and shows
    // the definition before and after the correction.
    RuntimeHooks::ScriptedMessageBoxes boxes;
    FieldRecord r = Rec("qty", 'N', 25, 3);
    ds.CheckFieldRecord(r);
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_EQ(boxes.Log()[0].text,
              "Invalid field definition for TableFish: qty,N,25,3. Will use corrected definition: qty,N,20,3");
}

TEST_F(TableStructureTest, DefineFieldRecordReadsTheFourParts)
{
    // Blanks and tabs around the parts are dropped, the type is raised to upper case and the name
    // is cut to ten characters without a warning. Type X returns false in silence. The row with N,
    // 25, 3 shows that the limits of CheckFieldRecord apply here too, with their warning.
    struct Case {
        const char* line;
        bool field;
        const char* rec;
        int warnings;
    } cases[] = {
        {"cname, C, 35, 0", true, "cname,C,35,0", 0},
        {"  CommonName \t,c,  35 ,0 ", true, "CommonName,C,35,0", 0},
        {"averyveryverylongname, N, 5, 0", true, "averyveryv,N,5,0", 0},
        {"spare, X, 0, 0", false, "", 0},
        {"total, N, 25, 3", true, "total,N,20,3", 1},
        // Values a header byte cannot hold are refused, not cut to their low byte.
        {"comments, C, 300, 0", false, "", 1},
        {"total, N, 5, 258", false, "", 1},
        {"total, N, -1, 0", false, "", 1},
    };
    for (const Case& c : cases) {
        RuntimeHooks::ScriptedMessageBoxes boxes;
        FieldRecord r;
        EXPECT_EQ(ds.DefineFieldRecord(c.line, r), c.field) << c.line;
        // A refused line promises nothing about the contents of the record, so it is compared just
        // where a field was defined.
        if (c.field) {
            EXPECT_EQ(Text(r), c.rec) << c.line;
        }
        EXPECT_EQ(static_cast<int>(boxes.Log().size()), c.warnings) << c.line;
    }
    RuntimeHooks::ScriptedMessageBoxes boxes;
    FieldRecord r;
    // The result is ignored because the table above already checks it for this line. Cut to a
    // byte, 300 would pass as 44, 258 as 2 and -1 as 255, which is why the refusal has to come
    // before the narrowing. The message quotes the whole line, as there is no valid record to
    // print.
    ds.DefineFieldRecord("comments, C, 300, 0", r);
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_EQ(boxes.Log()[0].text, "Invalid field definition for TableFish: \"comments, C, 300, 0\". Length and "
                                   "decimals must be 0 to 255; no table created");
}

TEST_F(TableStructureTest, CreateTheDatabaseRefusesBadListsWithoutAFile)
{
    // The second column tells a refusal with a message from a silent one: an empty list and an
    // out-of-range length show a box, while a wrong number of commas, a list of X lines and a zero
    // length just make the call return false.
    struct Case {
        std::vector<std::string> lines;
        int warnings;
    } cases[] = {
        {{}, 1},
        {{"cname, C, 35, 0", "juv, L, 1"}, 0},              // two commas
        {{"cname, C, 35, 0", "a, C, 1, 0, 0"}, 0},          // four commas
        {{"cname, C, 35, 0", "comments, C, 1000, 0"}, 1},   // refused length
        {{"spare, X, 0, 0"}, 0},                            // no field at all
        {{"cname, C, 0, 0"}, 0},                            // the engine refuses a zero length
    };
    int i = 0;
    for (const Case& c : cases) {
        // A new path per case, so a file left by one case cannot fail the next. The counter is
        // already raised when the checks print it: a failure on bad0.dbf is reported as 1.
        std::string path = dir / ("bad" + std::to_string(i++) + ".dbf");
        ds.SetDbfFileName(path);
        // The dataset is shared by the cases, so the lines of the previous one must go first.
        ds.DbfFields().Clear();
        for (const std::string& l : c.lines)
            ds.DbfFields().Add(l);
        RuntimeHooks::ScriptedMessageBoxes boxes;
        EXPECT_FALSE(ds.CreateTheDatabase()) << i;
        // Several lists begin with a valid line, so this also shows that a later bad line leaves
        // no half-made table behind.
        EXPECT_FALSE(std::filesystem::exists(path)) << i;
        EXPECT_EQ(static_cast<int>(boxes.Log().size()), c.warnings) << i;
        if (c.lines.empty()) {
            EXPECT_EQ(boxes.Log()[0].text, "FieldList.Count is <= 0 trying to create a database");
        }
    }
}

// The application's three creation schemas: the species table and the two sightings tables.
std::vector<std::string> SpeciesLines()
{
    // The order of these lines is the order of the fields in the file, and the peer's answer is
    // compared in that order. The groups add up to 10 + 8 + 3 + 10 + 2 + 30 = 63 fields, the count
    // the schema test expects.
    std::vector<std::string> l = {"id, C, 6, 0",        "images, N, 5, 0",   "video, L, 1, 0",   "cfamily, C, 30, 0",
                                  "bname, C, 35, 0",    "cname, C, 35, 0",   "sname, C, 35, 0",  "size, C, 30, 0",
                                  "depth, C, 30, 0",    "abundance, C, 30, 0"};
    for (const char* n : {"class", "subclass", "order", "suborder", "family", "subfamily", "genus", "species"})
        l.push_back(std::string(n) + ", C, 20, 0");
    l.push_back("s_habitat, C, 5, 0");
    l.push_back("s_bshape, C, 3, 0");
    l.push_back("s_tshape, C, 3, 0");
    for (const char* n : {"s_maxsize", "s_minsize", "s_maxdepth", "s_mouth", "s_snout", "s_eyepos", "s_xsect",
                          "s_dorsnum", "s_dorstype", "s_school"})
        l.push_back(std::string(n) + ", N, 5, 0");
    l.push_back("s_ctail, C, 8, 0");
    l.push_back("s_cbody, C, 8, 0");
    // The longest names here, such as s_tubercle and s_filament, have exactly ten characters, the
    // most DefineFieldRecord keeps. A longer one would be cut in the table.
    for (const char* n : {"s_lateral", "s_stripe", "s_band", "s_bar", "s_spot", "s_ocellus", "s_saddle", "s_horn",
                          "s_spine", "s_scute", "s_barbel", "s_filament", "s_keel", "s_wings", "s_patch", "s_clear",
                          "s_cirri", "s_tubercle", "s_eye", "s_projaw", "s_drift", "s_chgcol", "s_camouf",
                          "s_inflate", "s_burrow", "s_hop", "s_cleaner", "s_twitch", "s_breach", "s_invert"})
        l.push_back(std::string(n) + ", L, 1, 0");
    return l;
}

TEST_F(TableStructureTest, TheApplicationSchemasCreateTablesThePeerReads)
{
    // The field count is written out separately from the lines, so a line lost from a list is
    // noticed before any table is made.
    struct Schema {
        const char* file;
        std::vector<std::string> lines;
        std::size_t fields;
    } schemas[] = {
        {"fishdata.dbf", SpeciesLines(), 63},
        {"sighting.dbf",
         {"cname, C, 35, 0", "sname, C, 35, 0", "juv, L, 1, 0", "int, L, 1, 0", "adult, L, 1, 0", "total, N, 5, 0"},
         6},
        {"date-loc.dbf",
         {"cname, C, 35, 0", "date, C, 20, 0", "location, C, 20, 0", "juv, L, 1, 0", "int, L, 1, 0",
          "adult, L, 1, 0", "other, C, 20, 0", "time, C, 20, 0", "comments, C, 254, 0"},
         9},
    };
    for (const Schema& s : schemas) {
        SCOPED_TRACE(s.file);
        ASSERT_EQ(s.lines.size(), s.fields);
        RuntimeHooks::ScriptedMessageBoxes boxes;
        TTestDbf table;
        table.SetDbfFileName(dir / s.file);
        for (const std::string& l : s.lines)
            table.DbfFields().Add(l);
        ASSERT_TRUE(table.CreateTheDatabase()) << Tzcommon::TzLastErrorMessage();
        // No box means that no definition was corrected: the schemas fit the format as written,
        // with comments at 254 right on the limit for text.
        EXPECT_TRUE(boxes.Log().empty());
        std::vector<std::string> expected;
        for (const std::string& l : s.lines) {
            // The expected list comes from the same parser that the creation is given its lines
            // for, with the names in upper case as they stand in the file. The independent part of
            // the check is the peer's reading.
            FieldRecord r;
            ASSERT_TRUE(table.DefineFieldRecord(l, r));
            expected.push_back(Strings::UpperCaseAscii(r.Fldname.view()) + "," + std::string(1, r.FieldType) + "," +
                               std::to_string(r.FieldLen) + "," + std::to_string(r.FieldDec));
        }
        // The peer reads the file before the dataset opens it, so the creation must have written a
        // complete header by the time it returns.
        EXPECT_EQ(Peer("fields", dir / s.file), expected);

        // Opened through the dataset, the stored list and the table's own list agree.
        table.Open();
        StringLists::TStringList current, stored;
        // False keeps the table's own field order, which the comparison by index needs; with true
        // the list comes sorted by name.
        table.GetCurrentFieldList(current, false);
        table.GetStoredFieldList(stored, false);
        ASSERT_EQ(current.Count(), static_cast<int>(s.fields));
        for (int i = 0; i < current.Count(); ++i)
            EXPECT_EQ(current[i], stored[i]);
        // A newly created table has no records, so it opens at its end.
        EXPECT_TRUE(table.Eof());
    }
}

TEST_F(TableStructureTest, TypeXLinesDefineNoFieldButTheOthersStand)
{
    ds.SetDbfFileName(dir / "mixed.dbf");
    for (const char* l : {"cname, C, 35, 0", "unused, X, 0, 0", "total, N, 5, 0"})
        ds.DbfFields().Add(l);
    ASSERT_TRUE(ds.CreateTheDatabase());
    // The X line leaves no gap: the fields before and after it become neighbours. A list holding
    // nothing but an X line is refused, as the test of bad lists shows.
    EXPECT_EQ(Peer("fields", dir / "mixed.dbf"), (std::vector<std::string>{"CNAME,C,35,0", "TOTAL,N,5,0"}));
}

}  // namespace

}  // namespace TableStructureTestSource
