// Copies between tables: structure copies, record copies into a new table, and appends from
// another table with fields matched by name and values converted between types.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/engine/WorkAreaFixture.h"

using namespace Dbf4;
using WorkAreaFixture::Record;

namespace {

// Each test opens its source and target tables in numbered work areas, runs one copy or append,
// checks the error word, and reads the result back through an area. The copying calls act on the
// selected area, and UseIn leaves its own area selected, so the order of the opens decides which
// table is the source or target.
class TableCopies : public WorkAreaFixture::Fixture {
protected:
    std::string Name() { return Tzcommon::Trim(SField(1)); }
    // NAME C 20, QTY N 5 0.
    std::string WideTable(const std::string& name, const std::vector<std::pair<std::string, int>>& rows)
    {
        DbfFixtures::TableDef def;
        def.Fields = {{"NAME", 'C', 20}, {"QTY", 'N', 5}};
        // The leading space is the deletion flag of a live record. Pad also cuts: a 22-character
        // name loses its last two, and a quantity above five digits would lose its end.
        for (const auto& [n, q] : rows)
            def.Records.push_back(" " + WorkAreaFixture::Pad(n, 20) + WorkAreaFixture::Pad(std::to_string(q), 5, true));
        std::string p = dir / name;
        DbfFixtures::WriteFile(p, DbfFixtures::Build(def));
        return p;
    }
};

TEST_F(TableCopies, CopyToWritesTheAcceptedRecordsIntoANewTable)
{
    std::string path = Table("sighting.dbf");
    ASSERT_EQ(UseIn(1, path), 0);
    SetIgnoreDel(true);
    CopyTo(dir / "copy");
    ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_EQ(CurrentArea(), 1);
    EXPECT_EQ(WorkArea[CopySourceArea], nullptr);
    ASSERT_EQ(UseIn(2, dir / "copy"), 0);
    EXPECT_EQ(RecCount(), 5);  // the three deleted records were hidden
    std::vector<std::string> names;
    for (GoTop(); !dEOF(); Skip(1))
        names.push_back(Name());
    EXPECT_EQ(names, (std::vector<std::string>{"ANGEL", "DAMSEL", "XRAY", "FILEFISH", "HAMLET"}));

    // With a callback: from the current record while it says so.
    Select(1);
    // The callback is asked before each record: yes for 4 (DAMSEL) and 5 (XRAY), no for 6. That
    // makes three questions but two copies, with XRAY last.
    Go(4);
    int asked = 0;
    CopyTo(dir / "part", [&] { EXPECT_EQ(CurrentArea(), 1); return ++asked <= 2; });
    EXPECT_EQ(asked, 3);
    ASSERT_EQ(UseIn(3, dir / "part"), 0);
    EXPECT_EQ(RecCount(), 2);
    GoBottom();
    EXPECT_EQ(Name(), "XRAY");
}

TEST_F(TableCopies, CopyToAFileOpenElsewhereCreatesNothing)
{
    std::string path = Table("sighting.dbf");
    std::string other = Table("date-loc.dbf", {Record(false, "KEEP", 1)});
    ASSERT_EQ(UseIn(2, other), 0);
    // Opened last so that area 1 is the selected source while area 2 keeps the target open.
    ASSERT_EQ(UseIn(1, path), 0);
    CopyTo(other);
    EXPECT_EQ(Tzcommon::DBFError, ecFileInUse);
    EXPECT_EQ(Tzcommon::ErrorMessage, "File: " + other + " is already in use. [CopyTo]");
    Select(2);
    EXPECT_EQ(RecCount(), 1);
}

TEST_F(TableCopies, CopyStruToOverwritesWithoutAskingUnlessSafetyIsOn)
{
    std::string path = Table("sighting.dbf");
    std::string target = dir / "empty.dbf";
    DbfFixtures::WriteFile(target, {'x', 'y', 'z'});
    ASSERT_EQ(UseIn(1, path), 0);
    RuntimeHooks::ScriptedMessageBoxes boxes({RuntimeHooks::IDCANCEL});
    // Upper case and without an extension, the name must still reach empty.dbf, whose three bytes
    // are replaced by a table of five fields.
    CopyStruTo(dir / "EMPTY");
    EXPECT_TRUE(boxes.Log().empty());
    ASSERT_EQ(UseIn(2, target), 0);
    EXPECT_EQ(RecCount(), 0);
    EXPECT_EQ(FieldCount(), 5);
    EXPECT_EQ(FieldDec(3), 2);
    // Area 2 still has the target open from the check above; it is released so that the next copy
    // gets as far as the overwrite question.
    Use("");
    Set_Safety_On();
    Select(1);
    CopyStruTo(target);
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_EQ(boxes.Log()[0].text, "Overwrite " + target);
    Set_Safety_Off();
}

TEST_F(TableCopies, AppendFromConvertsFieldsMatchedByName)
{
    std::string wide = WideTable("wide.dbf", {{"A NAME LONGER THAN TEN", 12345}, {"SHORT", 7}});
    DbfFixtures::TableDef def;
    // QTY is text of three characters here: 12345 does not fit and becomes asterisks, while 7 is
    // right-aligned. EXTRA has no counterpart in the source and reads as N.
    def.Fields = {{"NAME", 'C', 10}, {"QTY", 'C', 3}, {"EXTRA", 'L', 1}};
    std::string narrow = dir / "narrow.dbf";
    DbfFixtures::WriteFile(narrow, DbfFixtures::Build(def));
    ASSERT_EQ(UseIn(1, narrow + " EXCLUSIVE"), 0);
    AppendFrom(wide);
    ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_EQ(WorkArea[CopySourceArea], nullptr);
    EXPECT_EQ(RecCount(), 2);
    GoTop();
    EXPECT_EQ(SField(1), "A NAME LON");
    EXPECT_EQ(SField(2), "***");
    EXPECT_EQ(SField(3), "N");
    Skip(1);
    EXPECT_EQ(SField(2), "  7");

    // Back the other way: C into N, and a table without common names appends nothing.
    ASSERT_EQ(UseIn(2, wide + " EXCLUSIVE ALIAS back"), 0);
    // The source is still open in area 1, standing on its second record, yet both records arrive
    // (2 + 2 = 4): without a callback the append does not start at the current record.
    AppendFrom(narrow);
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_EQ(RecCount(), 4);
    GoBottom();
    EXPECT_EQ(SField(2), "    7");
    std::string unrelated = dir / "unrelated.dbf";
    DbfFixtures::TableDef u;
    u.Fields = {{"OTHER", 'C', 4}};
    u.Records = {" abcd"};
    DbfFixtures::WriteFile(unrelated, DbfFixtures::Build(u));
    // With no field in common, not even blank records are added, and this is no error.
    AppendFrom(unrelated);
    EXPECT_EQ(Tzcommon::DBFError, 0);
    EXPECT_EQ(RecCount(), 4);
}

TEST_F(TableCopies, AppendFromTheSameStructureKeepsDeletedFlags)
{
    std::string from = Table("sighting.dbf");
    std::string into = Table("date-loc.dbf", {Record(false, "FIRST", 1)});
    ASSERT_EQ(UseIn(1, from + " ALIAS src"), 0);
    Go(6);
    ASSERT_EQ(UseIn(2, into), 0);
    ASSERT_TRUE(ALock());
    // The other table is open: its area is used, from its current record while the callback
    // says so, and it is left open.
    int asked = 0;
    // Records 6 and 7 are accepted and 8 is declined, so FILEFISH and GOBY become records 2 and 3
    // behind FIRST.
    AppendFrom(from, [&] { EXPECT_EQ(CurrentArea(), 1); return ++asked <= 2; });
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_EQ(CurrentArea(), 2);
    EXPECT_EQ(RecCount(), 3);
    Go(3);
    EXPECT_TRUE(Deleted());  // GOBY
    EXPECT_EQ(Name(), "GOBY");
    // The target itself, named without its extension, is refused as a source.
    AppendFrom(dir / "date-loc");
    EXPECT_EQ(Tzcommon::DBFError, ecFileInUse);
    Unlock();
    AppendFrom(from);  // a shared table needs its append lock
    EXPECT_EQ(Tzcommon::DBFError, FileModel::ioAccessDenied);
    EXPECT_EQ(CurrentArea(), 2);
    EXPECT_EQ(RecCount(), 3);
    // The append lock is still not held, so this error shows that the source is looked for before
    // the lock is checked.
    AppendFrom(dir / "missing");
    EXPECT_EQ(Tzcommon::DBFError, FileModel::ioFileNotFound);
}

}  // namespace
