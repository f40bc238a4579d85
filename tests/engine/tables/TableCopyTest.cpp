// Copies between tables: structure copies, record copies into a new table, and appends from
// another table with fields matched by name and values converted between types.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "engine/storage/EngineStartup.h"
#include "engine/storage/Memo.h"
#include "tests/engine/MemoFixtures.h"
#include "tests/engine/WorkAreaFixture.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace TableCopyTestSource {

using namespace Dbf4;
using WorkAreaFixture::Record;

namespace {

class TableCopies : public WorkAreaFixture::Fixture {
protected:
    std::string Name() { return Tzcommon::Trim(SField(1)); }
    // NAME C 20, QTY N 5 0.
    std::string WideTable(const std::string& name, const std::vector<std::pair<std::string, int>>& rows)
    {
        DbfFixtures::TableDef def;
        def.Fields = {{"NAME", 'C', 20}, {"QTY", 'N', 5}};
        for (const auto& [n, q] : rows)
            def.Records.push_back(" " + WorkAreaFixture::Pad(n, 20) + WorkAreaFixture::Pad(std::to_string(q), 5, true));
        std::string p = dir / name;
        DbfFixtures::WriteFile(p, DbfFixtures::Build(def));
        return p;
    }
    // A table of one field F holding one record (the field's bytes as stored, or none).
    std::string OneField(const std::string& name, const DbfFixtures::FieldDef& f, const std::string* stored)
    {
        DbfFixtures::TableDef def;
        def.Fields = {f};
        if (stored)
            def.Records = {" " + *stored};
        std::string p = dir / name;
        DbfFixtures::WriteFile(p, DbfFixtures::Build(def));
        return p;
    }
    // A memo table ID C 6, NOTES M 10 (dBASE III memo file) open exclusive in area 1.
    void OpenMemoTable(const std::string& name)
    {
        MemoFixtures::CreateTable(dir / name, Memo::MemoDbase3)->Close();
        ASSERT_EQ(UseIn(1, dir / name + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
    }
    int32_t AppendWithMemo(const std::string& id, const std::string& text)
    {
        int32_t block = Memo::MemoRoutines.AddMemo(text);
        auto* idField = static_cast<uint8_t*>(FieldAddress(1));
        idField[0] = static_cast<uint8_t>(id.size());
        std::memcpy(idField + 1, id.data(), id.size());
        std::memcpy(FieldAddress(2), &block, sizeof block);
        Append();
        EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        return block;
    }
    static int32_t MemoBlock()
    {
        int32_t block = 0;
        std::memcpy(&block, FieldAddress(2), sizeof block);
        return block;
    }
    static std::vector<std::string> Lines(int32_t block)
    {
        std::vector<std::string> lines;
        Memo::MemoRoutines.MemoLines(block, lines);
        return lines;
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
    ExpectPeersRead(dir / "copy.DBF", {{"ANGEL", 1}, {"DAMSEL", 4}, {"XRAY", 5}, {"FILEFISH", 6}, {"HAMLET", 8}},
                    std::vector<bool>(5, false));

    // With a callback: from the current record while it says so.
    Select(1);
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
    CopyStruTo(dir / "EMPTY");
    EXPECT_TRUE(boxes.Log().empty());
    ASSERT_EQ(UseIn(2, target), 0);
    EXPECT_EQ(RecCount(), 0);
    EXPECT_EQ(FieldCount(), 5);
    EXPECT_EQ(FieldDec(3), 2);
    Use("");
    ExpectPeersRead(target, {}, {});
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
    AppendFrom(from, [&] { EXPECT_EQ(CurrentArea(), 1); return ++asked <= 2; });
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_EQ(CurrentArea(), 2);
    EXPECT_EQ(RecCount(), 3);
    Go(3);
    EXPECT_TRUE(Deleted());  // GOBY
    EXPECT_EQ(Name(), "GOBY");
    AppendFrom(dir / "date-loc");
    EXPECT_EQ(Tzcommon::DBFError, ecFileInUse);
    Unlock();
    AppendFrom(from);  // a shared table needs its append lock
    EXPECT_EQ(Tzcommon::DBFError, FileModel::ioAccessDenied);
    EXPECT_EQ(CurrentArea(), 2);
    EXPECT_EQ(RecCount(), 3);
    AppendFrom(dir / "missing");
    EXPECT_EQ(Tzcommon::DBFError, FileModel::ioFileNotFound);
}

// Each conversion of AppendFrom, from a one-field table into another whose field F has
// another type or size; the result is the receiving field as stored.
TEST_F(TableCopies, AppendFromConvertsEveryPairOfTypes)
{
    using F = DbfFixtures::FieldDef;
    struct Case {
        F into, from;
        std::string stored;  // the source field's bytes
        const char* expected;
        bool century = false;
    };
    const Case cases[] = {
        {{"F", 'C', 10}, {"F", 'C', 20}, "A NAME LONGER THAN TEN", "A NAME LON"},       // C <- C: cut
        {{"F", 'C', 3}, {"F", 'N', 5}, "12345", "***"},                                  // C <- N: too wide
        {{"F", 'C', 3}, {"F", 'N', 5}, "    7", "  7"},
        {{"F", 'C', 6}, {"F", 'N', 8, 2}, "   -3.25", " -3.25"},
        {{"F", 'C', 3}, {"F", 'L', 1}, "T", "T  "},                                      // C <- L
        {{"F", 'C', 8}, {"F", 'D', 8}, "20240517", "05/17/24"},                          // C <- D
        {{"F", 'C', 8}, {"F", 'D', 8}, "20240517", "05/17/24", true},                    // century dropped
        {{"F", 'C', 10}, {"F", 'D', 8}, "20240517", "05/17/2024", true},
        {{"F", 'N', 8, 2}, {"F", 'C', 8}, "123.45", "  123.45"},                         // N <- C
        {{"F", 'N', 5}, {"F", 'C', 8}, "42", "   42"},
        {{"F", 'N', 5}, {"F", 'C', 8}, "abc", "    0"},
        {{"F", 'N', 5}, {"F", 'N', 8, 2}, "   -3.75", "   -3"},                          // N <- N: truncated
        {{"F", 'N', 8, 2}, {"F", 'N', 5}, "    7", "    7.00"},
        {{"F", 'N', 3}, {"F", 'N', 5}, "12345", "***"},                                  // too wide for N 3
        {{"F", 'L', 1}, {"F", 'C', 1}, "T", "F"},                                        // L <- all but L
        {{"F", 'L', 1}, {"F", 'N', 1}, "1", "F"},
        {{"F", 'L', 1}, {"F", 'D', 8}, "20240517", "F"},
        {{"F", 'L', 1}, {"F", 'L', 1}, "T", "T"},
        {{"F", 'D', 8}, {"F", 'C', 8}, "05/17/24", "20240517"},                          // D <- C: valid dates
        {{"F", 'D', 8}, {"F", 'C', 10}, "05/17/2024", "20240517"},
        {{"F", 'D', 8}, {"F", 'C', 8}, "13/45/24", "        "},
        {{"F", 'D', 8}, {"F", 'D', 8}, "20240517", "20240517"},
        {{"F", 'D', 8}, {"F", 'N', 8}, "20240517", "        "},                          // the rest: cleared
        {{"F", 'N', 5}, {"F", 'D', 8}, "20240517", "    0"},
        {{"F", 'N', 5}, {"F", 'L', 1}, "T", "    0"},
    };
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        SCOPED_TRACE(std::string(1, c.into.Type) + std::to_string(c.into.Length) + " <- " + c.from.Type +
                     std::to_string(c.from.Length) + " \"" + c.stored + "\"");
        std::string stored = c.stored;
        stored.resize(c.from.Length, ' ');
        std::string from = OneField("from" + std::to_string(n) + ".dbf", c.from, &stored);
        std::string into = OneField("into" + std::to_string(n) + ".dbf", c.into, nullptr);
        Tzcommon::CenturyOn = c.century;
        ASSERT_EQ(UseIn(1, into + " EXCLUSIVE"), 0);
        AppendFrom(from);
        EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        EXPECT_EQ(RecCount(), 1);
        EXPECT_EQ(Peek(1, 1), c.expected);
        Use("");
    }
    Tzcommon::CenturyOn = false;
}

// CopyTo converts in a copy of the typed record: the copy's new memo block numbers never land
// in the source's record, even when the copy's append fails; a later Replace of the source
// stores its own memo.
TEST_F(TableCopies, CopyToLeavesTheSourcesMemoNumbersAlone)
{
    OpenMemoTable("SRC");
    AppendWithMemo("ONE", MemoFixtures::Letters(1500));  // several blocks
    const int32_t own = AppendWithMemo("TWO", "Second memo");
    ASSERT_GT(own, 1);  // the copy's first memo is block 1
    const uint16_t recordLength = 1 + MemoFixtures::IdLength + Tzdbflow::Layout::MemoFieldLength;

    // From the current record; the copy's record write fails once its memo was copied.
    Go(2);
    int asked = 0;
    CopyTo(dir / "FAILED", [&] {
        Tzdbflow::WriteLimitHook = [=](std::size_t n) { return n == recordLength ? 0 : n; };
        return ++asked == 1;
    });
    Tzdbflow::WriteLimitHook = nullptr;
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Tzcommon::DBFError, FileModel::ioWriteError) << Tzcommon::ErrorMessage;
    EXPECT_EQ(CurrentArea(), 1);
    EXPECT_EQ(MemoBlock(), own);
    Replace();
    ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    Skip(0);
    EXPECT_EQ(MemoBlock(), own);
    EXPECT_EQ(Lines(own), std::vector<std::string>{"Second memo"});

    // A copy that goes through: the copy has its own memos, the source keeps its numbers.
    CopyTo(dir / "COPY");
    ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    GoBottom();
    EXPECT_EQ(MemoBlock(), own);
    ASSERT_EQ(UseIn(2, dir / "COPY"), 0);
    EXPECT_EQ(RecCount(), 2);
    GoBottom();
    EXPECT_EQ(Lines(MemoBlock()), std::vector<std::string>{"Second memo"});
}

// With the engine started without its memo unit, every operation that needs it on a memo
// table refuses with 220 and changes nothing.
TEST_F(TableCopies, MemoTablesWithoutTheMemoUnitRefuse)
{
    EngineStartup::StartEngine({EngineStartup::TEngineUnit::Memo});
    Tzcommon::AutoHalt = false;
    DbfFixtures::TableDef def;
    def.Version = 0x83;
    def.Fields = {{"NAME", 'C', 10}, {"NOTES", 'M', 10}};
    def.Records = {" ANGEL              1", " BASS               2"};
    std::string path = dir / "memo.dbf";
    DbfFixtures::WriteFile(path, DbfFixtures::Build(def));
    std::string plain = Table("plain.dbf");
    const auto original = DbfFixtures::ReadFile(path);
    const std::string absent(Tzcommon::MemoAbsentText);
    struct Case {
        const char* what;
        std::function<void()> run;
        std::string message;
    };
    const Case cases[] = {
        {"zap", [] { EXPECT_FALSE(Zap()); }, absent + "[ZAP " + path + "]"},
        {"replace all", ReplaceAllRecords, absent + "[ReplaceAllRecords()]"},
        {"copy", [&] { CopyTo(dir / "copy"); }, absent + "[CopyTo(" + dir / "copy" + ")]"},
        {"append from", [&] { AppendFrom(plain); }, absent + "[AppendFrom(" + plain + ")]"},
        {"count", [] { Count("NOTES", "x"); }, "MEMO unit not linked in [Count/Sum/Continue]"},
        {"locate", [] { Locate("NOTES", "x"); }, "MEMO unit not linked in [Count/Sum/Continue]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(UseIn(1, path), 0);
        c.run();
        EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecInvalidParameter);
        EXPECT_EQ(Tzcommon::ErrorMessage, c.message);
        EXPECT_EQ(RecCount(), 2);
        Use("");
        EXPECT_EQ(DbfFixtures::ReadFile(path), original);
    }
    EXPECT_FALSE(FileModel::FileExists(dir / "copy.dbf"));
}

}  // namespace

}  // namespace TableCopyTestSource
