// Record navigation: BOF, EOF and the record number after every move over a table with
// hidden deleted and filtered-out records, while-blocks, relations, and the recount that lets
// a shared table see records another program appended.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/index/Tzparser.h"
#include "tests/engine/WorkAreaFixture.h"
#include "tests/framework/PeerProcess.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace NavigationTestSource {

using namespace Dbf4;
using WorkAreaFixture::Record;

namespace {

class Navigation : public WorkAreaFixture::Fixture {
protected:
    void SetUp() override
    {
        WorkAreaFixture::Fixture::SetUp();
        path = Table("sighting.dbf");
        ASSERT_EQ(UseIn(1, path), 0);
    }
    std::string Name() { return Tzcommon::Trim(SField(1)); }
    int32_t FieldAsQty()
    {
        int32_t qty = 0;
        std::memcpy(&qty, FieldAddress(2), sizeof qty);
        return qty;
    }
    // Puts name into the typed record's NAME.
    static void SetName(const std::string& name)
    {
        auto* p = static_cast<uint8_t*>(FieldAddress(1));
        p[0] = static_cast<uint8_t>(name.size());
        std::copy(name.begin(), name.end(), p + 1);
    }
    std::string path;
};

struct Step {
    const char* what;
    std::function<void()> move;
    int32_t recNo;
    bool bof, eof;
    uint16_t error = 0;
};

void RunSteps(const std::vector<Step>& steps)
{
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.move();
        EXPECT_EQ(Tzcommon::DBFError, s.error) << Tzcommon::ErrorMessage;
        EXPECT_EQ(RecNo(), s.recNo);
        EXPECT_EQ(dBOF(), s.bof);
        EXPECT_EQ(dEOF(), s.eof);
    }
}

// Accepted with deleted records hidden and XRAY filtered out: 1, 4, 6 and 8.
std::vector<Step> FilteredWalk()
{
    return {
        {"GoTop", [] { GoTop(); }, 1, false, false},
        {"Skip 1", [] { Skip(1); }, 4, false, false},
        {"Skip 1 over XRAY", [] { Skip(1); }, 6, false, false},
        {"Skip -1", [] { Skip(-1); }, 4, false, false},
        {"Skip 2", [] { Skip(2); }, 8, false, false},
        {"Skip 1 off the end", [] { Skip(1); }, 9, false, true},
        {"Skip 1 past EOF", [] { Skip(1); }, 9, false, true, Tzcommon::ecRequestBeyondRange},
        {"GoBottom", [] { GoBottom(); }, 8, false, false},
        {"Skip -3", [] { Skip(-3); }, 1, false, false},
        {"Skip -1 off the top", [] { Skip(-1); }, 1, true, false},
        {"Skip -1 at BOF", [] { Skip(-1); }, 1, true, false},
        {"Go a hidden record", [] { Go(3); }, 3, false, false},
        {"Skip 0 stays", [] { Skip(0); }, 3, false, false},
        {"Skip 1 from hidden", [] { Skip(1); }, 4, false, false},
        {"Go 0", [] { Go(0); }, 9, false, true, Tzcommon::ecRequestBeyondRange},
        {"Go 9", [] { Go(9); }, 9, false, true, Tzcommon::ecRequestBeyondRange},
        {"Go 8", [] { Go(8); }, 8, false, false},
        {"Skip -2", [] { Skip(-2); }, 4, false, false},
    };
}

TEST_F(Navigation, MovesPassOverHiddenAndFilteredRecords)
{
    SetIgnoreDel(true);
    Set_Filter_ToCB([this] { return Name() != "XRAY"; });
    EXPECT_TRUE(IsFilterOn());
    RunSteps(FilteredWalk());
    Skip(1);
    EXPECT_EQ(Name(), "FILEFISH");
    Go(0);
    EXPECT_EQ(Tzcommon::ErrorMessage, "Invalid record number = 0 Database \"" + path + "\" [GO]");
    EXPECT_EQ(Name(), "FILEFISH");  // Go outside the table keeps the buffers
    Skip(1);
    EXPECT_EQ(Tzcommon::ErrorMessage, "Database \"" + path + "\" is past EOF. [SKIP]");
    GoTop();
    Skip(7);
    EXPECT_TRUE(dEOF());
    EXPECT_EQ(SField(1), std::string(10, ' '));  // the EOF record is blank

    // An empty filter text removes the callback too.
    Set_Filter_To("");
    EXPECT_EQ(Tzcommon::DBFError, 0);
    EXPECT_FALSE(IsFilterOn());
    GoTop();
    Skip(1);
    EXPECT_EQ(RecNo(), 4);
    SetIgnoreDel(false);
    Skip(-1);
    EXPECT_EQ(RecNo(), 3);
}

// An index unit in natural order, as the index unit answers when no tag is active: keys are
// record numbers, and the table's own BOF and EOF flags are the order's.  It counts its read
// sections, which every move must leave as it entered them.
class NaturalOrderIndex : public Tzcommon::TIndexRoutines {
public:
    bool IndexOpen() override { return true; }
    void Sync() override {}
    int32_t NextKey() override
    {
        Tzdbflow::dbfRecord& t = SelectedArea()->Table;
        if (t.RecNum >= t.NumRecs) {
            t.Eof = true;
            return t.RecNum;
        }
        return t.RecNum + 1;
    }
    int32_t PriorKey() override
    {
        Tzdbflow::dbfRecord& t = SelectedArea()->Table;
        if (t.RecNum < 2) {
            t.Bof = true;
            return t.RecNum;
        }
        return t.RecNum - 1;
    }
    int32_t FirstKey() override { return 1; }
    int32_t LastKey() override { return std::max(SelectedArea()->Table.NumRecs, 1); }
    bool AtEof() override { return SelectedArea()->Table.Eof; }
    bool AtBof() override { return SelectedArea()->Table.Bof; }
    void AppendKeys() override {}
    void RefreshKey() override { EXPECT_GE(depth, 0); }
    void SyncAll() override {}
    void UpdateKeys() override {}
    void SetBof() override { SelectedArea()->Table.Bof = true; }
    void SetEof() override { SelectedArea()->Table.Eof = true; }
    bool* Found() override { return &found; }
    void Reindex() override {}
    void CloseIndexes() override { ++closed; }
    void ReadSection(bool enter) override
    {
        depth += enter ? 1 : -1;
        entered += enter ? 1 : 0;
        EXPECT_GE(depth, 0) << "a read section left twice";
    }
    void WriteSection(bool) override {}

    int depth = 0, entered = 0, closed = 0;
    bool found = false;
};

TEST_F(Navigation, IndexOrderWalksAlikeAndBalancesItsReadSections)
{
    NaturalOrderIndex index;
    Tzcommon::RegisterRoutines(Tzcommon::TRoutineRecord::Index, &index);
    EXPECT_TRUE(IsIndexOpen());
    SetIgnoreDel(true);
    Set_Filter_ToCB([this] { return Name() != "XRAY"; });
    for (const Step& s : FilteredWalk()) {
        RunSteps({s});
        EXPECT_EQ(index.depth, 0) << s.what;
    }
    EXPECT_GT(index.entered, 10);
    Use("");  // closing the table closes its index
    EXPECT_EQ(index.closed, 1);
    Tzcommon::RegisterRoutines(Tzcommon::TRoutineRecord::Index, nullptr);
}

TEST_F(Navigation, ReadErrorKeepsTheLastGoodRecord)
{
    Go(4);
    FileModel::TFile::SimulateReadError(true);
    Go(6);
    FileModel::TFile::SimulateReadError(false);
    EXPECT_NE(Tzcommon::DBFError, 0);
    EXPECT_EQ(RecNo(), 4);
    EXPECT_EQ(Name(), "DAMSEL");
    Skip(1);
    EXPECT_EQ(Tzcommon::DBFError, 0);
    EXPECT_EQ(RecNo(), 5);
}

// A table opened exclusive is read ahead in blocks while it is read in order; every write
// (a poke, a replace, an append) shows in the next read, forwards and backwards.
TEST_F(Navigation, ExclusiveReadAheadSeesEveryWrite)
{
    CloseWorkArea();
    ASSERT_EQ(UseIn(1, path + " EXCLUSIVE"), 0);
    SetIgnoreDel(false);
    auto names = [this](bool forward) {
        std::vector<std::string> seen;
        if (forward)
            for (GoTop(); !dEOF(); Skip(1))
                seen.push_back(Name());
        else
            for (GoBottom(); !dBOF(); Skip(-1))
                seen.push_back(Name());
        return seen;
    };
    auto setName = [](const std::string& name) {
        auto* p = static_cast<uint8_t*>(FieldAddress(1));
        p[0] = static_cast<uint8_t>(name.size());
        std::copy(name.begin(), name.end(), p + 1);
    };
    std::vector<std::string> expected = {"ANGEL", "BASS", "CHROMIS", "DAMSEL", "XRAY", "FILEFISH", "GOBY", "HAMLET"};
    EXPECT_EQ(names(true), expected);

    Go(1);
    Skip(1);  // records 1 to 8 are held now
    Poke("ZEBRAS", 1, 4);
    expected[3] = "ZEBRAS";
    Skip(2);
    EXPECT_EQ(Name(), "ZEBRAS");
    Go(6);
    setName("MANTA");
    Replace();
    expected[5] = "MANTA";
    Go(5);
    Skip(1);
    EXPECT_EQ(Name(), "MANTA");
    EXPECT_EQ(names(true), expected);
    EXPECT_EQ(names(false), std::vector<std::string>(expected.rbegin(), expected.rend()));

    ClearRecord();
    setName("WRASSE");
    Append();
    expected.push_back("WRASSE");
    EXPECT_EQ(names(true), expected);
    EXPECT_EQ(Tzcommon::DBFError, 0);
}

TEST_F(Navigation, ExpressionFiltersAndWhileConditions)
{
    Set_Filter_To("QTY <> 5 .AND. .NOT. DELETED()");
    ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_TRUE(IsFilterOn());
    RunSteps(FilteredWalk());

    // Another area's field by alias, and a while-block on an expression.
    Set_Filter_To("");
    Go(4);
    Set_While_To("SIGHTING->QTY >= 3 .AND. QTY <= 5");
    ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    GoBottomWhile();
    EXPECT_EQ(RecNo(), 5);
    GoTopWhile();
    EXPECT_EQ(RecNo(), 3);
    ClearWhile();

    // A condition must be logical; one that does not compile leaves no filter.
    Set_Filter_To("NAME");
    EXPECT_EQ(Tzcommon::DBFError, Tzparser::ErrNotLogical);
    EXPECT_FALSE(IsFilterOn());
    Set_Filter_To("QTY >");
    EXPECT_NE(Tzcommon::DBFError, 0);
    EXPECT_FALSE(IsFilterOn());
}

TEST(NavigationWithoutParser, ExpressionsAreRefusedAndCallbacksStillWork)
{
    EngineTest::ScopedEnv lang("LANG", "en_US.UTF-8");
    EngineStartup::StartEngine({EngineStartup::TEngineUnit::Parser});
    Tzcommon::AutoHalt = false;
    TestPaths::ScratchDir dir("wa");
    WorkAreaFixture::WriteTable(dir / "sighting.dbf", WorkAreaFixture::NavigationRecords());
    Use(dir / "sighting");
    ASSERT_EQ(Tzcommon::DBFError, 0);
    Set_Filter_To("QTY > 3");
    EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecInvalidParameter);
    EXPECT_EQ(Tzcommon::ErrorMessage, "TZParser unit not linked in. [Set_Filter_To]");
    Set_While_To("QTY > 3");
    EXPECT_EQ(Tzcommon::ErrorMessage, "TZParser unit not linked in. [Set_While_To]");
    EXPECT_FALSE(IsFilterOn());
    Set_Filter_ToCB([] { return *static_cast<int32_t*>(FieldAddress(2)) > 3; });
    GoTop();
    EXPECT_EQ(RecNo(), 4);
    EngineStartup::ShutDownEngine();
}

TEST_F(Navigation, DeletedRecordsAtTheEnds)
{
    struct Case {
        std::vector<bool> deleted;
        int32_t top, bottom;
        bool topBof, topEof;
    };
    const Case cases[] = {
        {{true, true, false, false}, 3, 4, false, false},
        {{false, false, true, true}, 1, 2, false, false},
        {{true, true, true}, 4, 4, true, true},  // nothing accepted: the EOF record
        {{false}, 1, 1, false, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> records;
        for (std::size_t i = 0; i < c.deleted.size(); ++i)
            records.push_back(Record(c.deleted[i], "R" + std::to_string(i + 1), 1));
        std::string p = Table("ends.dbf", records);
        ASSERT_EQ(UseIn(2, p), 0);
        SetIgnoreDel(true);
        GoTop();
        EXPECT_EQ(RecNo(), c.top);
        EXPECT_EQ(dBOF(), c.topBof);
        EXPECT_EQ(dEOF(), c.topEof);
        GoBottom();
        EXPECT_EQ(RecNo(), c.bottom);
        Use("");
    }
}

TEST_F(Navigation, SetIgnoreDelKeepsTheCurrentDeletedRecord)
{
    Go(2);
    EXPECT_FALSE(SetIgnoreDel(true));
    EXPECT_EQ(RecNo(), 2);
    Skip(1);
    EXPECT_EQ(RecNo(), 4);
    EXPECT_TRUE(SetIgnoreDel(false));
}

TEST_F(Navigation, SafeGoAndRawMoves)
{
    EXPECT_FALSE(SafeGo(0));
    EXPECT_EQ(Tzcommon::DBFError, 0);
    EXPECT_TRUE(SafeGo(8));
    EXPECT_EQ(RecNo(), 8);
    Dbf4RawGoNoSync(9);
    EXPECT_EQ(Tzcommon::DBFError, 0);
    EXPECT_EQ(RecNo(), 9);
    EXPECT_TRUE(dEOF());
    Dbf4RawGoNoSync(0);
    EXPECT_EQ(Tzcommon::DBFError, Tzcommon::ecRequestBeyondRange);
    EXPECT_EQ(Tzcommon::ErrorMessage, " [Dbf4RawGo]");
    Dbf4RawGo(2);  // no acceptance test
    EXPECT_EQ(RecNo(), 2);
}

TEST_F(Navigation, WhileBlocks)
{
    // In the block: records 3 to 5.
    Set_While_ToCB([] { int32_t n = *static_cast<int32_t*>(FieldAddress(2)); return n >= 3 && n <= 5; });
    EXPECT_TRUE(IsWhileOn());
    Go(4);
    GoBottomWhile();
    EXPECT_EQ(RecNo(), 5);
    GoTopWhile();
    EXPECT_EQ(RecNo(), 3);
    Go(5);
    Skip(1);
    EXPECT_EQ(RecNo(), 6);  // the first record outside the block
    EXPECT_TRUE(dEOF());
    Go(3);
    Skip(-1);
    EXPECT_EQ(RecNo(), 3);
    EXPECT_TRUE(dBOF());
    Go(5);
    Skip(1);
    ClearWhile();
    EXPECT_FALSE(IsWhileOn());
    EXPECT_FALSE(dEOF());
    EXPECT_EQ(RecNo(), 6);
    EXPECT_EQ(Name(), "FILEFISH");
}

TEST_F(Navigation, RelationFollowsEveryMoveAndMayNotMoveItsParent)
{
    std::string child = Table("date-loc.dbf");
    ASSERT_EQ(UseIn(2, child), 0);
    Select(1);
    int calls = 0;
    Set_Relation_To([&] {
        ++calls;
        int32_t n = RecNo();
        Select(2);
        Go(n <= 8 ? n : 8);
    });
    EXPECT_EQ(calls, 1);  // installing runs it
    Skip(3);
    EXPECT_EQ(CurrentArea(), 1);  // the relation's Select is undone
    Select(2);
    EXPECT_EQ(RecNo(), 4);
    Select(1);
    GoBottom();
    EXPECT_EQ(calls, 3);

    Set_Relation_To([] { Skip(1); });  // moves the parent itself
    EXPECT_EQ(Tzcommon::DBFError, ecRelationMovedParent);
    EXPECT_EQ(Tzcommon::ErrorMessage, path);
    EXPECT_TRUE(static_cast<bool>(Set_Relation_To(nullptr)));
}

TEST_F(Navigation, SpecialRefreshLeavesARecordThatIsNoLongerAccepted)
{
    std::string hidden = "DAMSEL";
    Set_Filter_ToCB([&] { return Name() != hidden; });
    Go(4);
    EXPECT_TRUE(SpecialRefresh());
    EXPECT_EQ(RecNo(), 5);
    EXPECT_FALSE(SpecialRefresh());
    hidden = "HAMLET";
    Go(8);
    EXPECT_TRUE(SpecialRefresh());  // nothing after it: back to the one before
    EXPECT_EQ(RecNo(), 7);
}

// Another program appends a record: a shared table sees it, an exclusive one is never shared.
TEST_F(Navigation, SharedTableSeesRecordsAppendedByAnotherProcess)
{
    if (!PeerProcess::PythonAvailable())
        GTEST_SKIP() << "Debian's /usr/bin/python3 is needed as the peer";
    GoBottom();
    EXPECT_EQ(RecNo(), 8);
    EXPECT_EQ(RecCount(), 8);
    const std::string appender = R"(
import sys
path, record = sys.argv[1], sys.argv[2]
with open(path, 'r+b') as f:
    f.seek(0, 2)
    end = f.tell()
    f.seek(end - 1)
    if f.read(1) == b'\x1a':
        end -= 1
    f.seek(end)
    f.write(record.encode('ascii') + b'\x1a')
print('ok')
)";
    int exitCode = -1;
    std::string out = PeerProcess::RunPython(appender, path + " '" + Record(false, "IRISH", 9) + "'", exitCode);
    ASSERT_EQ(exitCode, 0) << out;
    GoBottom();
    EXPECT_EQ(RecNo(), 9);
    EXPECT_EQ(Name(), "IRISH");
    EXPECT_EQ(RecCount(), 9);
    Go(8);
    Skip(1);
    EXPECT_EQ(RecNo(), 9);
    EXPECT_FALSE(dEOF());
}

// Records of a shared table are read as the file holds them at that moment: what another
// program writes (here one that takes no lock at all) and what another area of this program
// replaces under its lock show in the next move, ahead of a pass in order and behind it.
TEST_F(Navigation, SharedTableShowsOtherWritersRecordsAtTheNextMove)
{
    if (!PeerProcess::PythonAvailable())
        GTEST_SKIP() << "Debian's /usr/bin/python3 is needed as the peer";
    SetIgnoreDel(false);
    GoTop();
    Skip(1);
    EXPECT_EQ(Name(), "BASS");
    const std::string rewriter = R"(
import sys
path, at, record = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(path, 'r+b') as f:
    f.seek(at)
    f.write(record.encode('ascii'))
print('ok')
)";
    auto rewrite = [&](int32_t n, const std::string& record) {
        int exitCode = -1;
        std::string at = std::to_string(WorkAreaFixture::HeaderLength + (n - 1) * WorkAreaFixture::RecordLength);
        std::string out = PeerProcess::RunPython(rewriter, path + " " + at + " '" + record + "'", exitCode);
        ASSERT_EQ(exitCode, 0) << out;
    };
    rewrite(4, Record(false, "MORAY", 40));
    rewrite(1, Record(false, "SNAPPER", 10));
    Skip(2);
    EXPECT_EQ(RecNo(), 4);
    EXPECT_EQ(Name(), "MORAY");
    EXPECT_EQ(FieldAsQty(), 40);
    Go(1);
    EXPECT_EQ(Name(), "SNAPPER");

    ASSERT_EQ(UseIn(2, path + " ALIAS OTHER"), 0);
    Go(6);
    SetName("TARPON");
    ASSERT_TRUE(RLock());
    Replace();
    ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    Unlock();
    Select(1);
    Skip(4);
    EXPECT_EQ(RecNo(), 5);
    Skip(1);
    EXPECT_EQ(Name(), "TARPON");
    GoBottom();
    Skip(-2);
    EXPECT_EQ(Name(), "TARPON");
}

// Another program that cuts a shared table short (which the sharing rules forbid) makes the
// records it cut off fail to read, as a read of the file fails: with error 213, the last good
// record kept, and never a crash, whether the cut ends inside a record's page or pages before.
TEST_F(Navigation, RecordsCutOffByAnotherProgramFailToReadAsBefore)
{
    std::vector<std::string> records;
    for (int n = 1; n <= 300; ++n)
        records.push_back(Record(false, "FISH" + std::to_string(n), n));
    const std::string longPath = Table("long.dbf", records);
    ASSERT_EQ(UseIn(1, longPath), 0);
    GoBottom();
    EXPECT_EQ(Name(), "FISH300");
    Go(10);
    const off_t cut = WorkAreaFixture::HeaderLength + 150 * WorkAreaFixture::RecordLength + 5;  // into record 151
    ASSERT_EQ(::truncate(longPath.c_str(), cut), 0);
    for (int32_t n : {151, 300, 151, 300}) {
        SCOPED_TRACE(n);
        Go(n);
        EXPECT_EQ(Tzcommon::DBFError, Tzdbflow::ErrUnexpectedEof) << Tzcommon::ErrorMessage;
        EXPECT_EQ(RecNo(), 10);
        EXPECT_EQ(Name(), "FISH10");
    }
    Go(150);
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_EQ(Name(), "FISH150");
}

}  // namespace

}  // namespace NavigationTestSource
