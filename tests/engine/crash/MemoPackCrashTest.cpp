// A memo table's pack killed at every writing system call, each call by its own name and
// ordinal: after each kill, independent readers (dbfread, python3-dbf, Perl XBase) open the
// table before any program of ours, and every live record must read its own memo; then the
// engine's next open reads every record's own memo and leaves no scratch file.  The pack runs
// in `dbftool pack` under strace, as a user's program would run it.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/Dbf4.h"
#include "engine/storage/Memo.h"
#include "framework/runtime/files/FileModel.h"
#include "tests/common/KillAtCall.h"
#include "tests/common/TestPaths.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/MemoFixtures.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace MemoPackCrashTestSource {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxOrdinal = 400;  // far above the calls of one pack of the fixture's table
constexpr int kRecords = 12;

struct TFormat {
    const char* Name;    // as memo_peers.py names it
    uint8_t Type;
    uint16_t BlockSize;
};

class MemoPackKilled : public EngineTest::EngineFixture {
protected:
    void TearDown() override
    {
        Dbf4::CloseDatabases();
        EngineFixture::TearDown();
    }

    // NOTES.DBF with its memo file: records with memos of several lengths, some memos
    // rewritten (their old blocks dead or, in dBASE IV, on the free chain), every third record
    // deleted.  The pack moves every live memo down.
    void MakeTable(const TFormat& f)
    {
        folder = dir / f.Name;
        fs::create_directories(folder);
        base = (folder / "NOTES").string();
        MemoFixtures::CreateTable(base, f.Type, f.BlockSize)->Close();
        Dbf4::Select(1);
        Dbf4::Use(base + " EXCLUSIVE");
        ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        Memo::TMemoFile& memo = *Memo::MemoFileOfArea(1);
        for (int i = 1; i <= kRecords; ++i) {
            const std::string id = "N" + std::to_string(i);
            std::string text = "memo of " + id + " " + MemoFixtures::Letters(static_cast<std::size_t>(40 + 190 * (i % 5)));
            int32_t block = Memo::AddMemo(memo, "first draft of " + id + " " + MemoFixtures::Letters(300));
            if (i % 2 == 0)
                block = Memo::ReplaceMemo(memo, block, text);
            else
                block = Memo::AddMemo(memo, text);
            ASSERT_NE(block, 0) << Tzcommon::ErrorMessage;
            auto* idField = static_cast<uint8_t*>(Dbf4::FieldAddress(1));
            idField[0] = static_cast<uint8_t>(id.size());
            std::memcpy(idField + 1, id.data(), id.size());
            std::memcpy(Dbf4::FieldAddress(2), &block, sizeof block);
            Dbf4::Append();
            ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
            memoOf[id] = text;
            if (i % 3 != 0)
                live.insert(id);
        }
        for (int i = 3; i <= kRecords; i += 3) {
            Dbf4::Go(i);
            Dbf4::DeleteRec();
        }
        Dbf4::CloseDatabases();
        memoFile = fs::path(base + "." + Tzdbflow::MemoExtension(f.Type)).filename().string();
        pristine = dir / (std::string(f.Name) + "-pristine");
        fs::create_directories(pristine);
        for (const std::string& name : {std::string("NOTES.DBF"), memoFile})
            fs::copy_file(folder / name, pristine / name, fs::copy_options::overwrite_existing);
        // What the peers must read: the live records, each with its own memo.
        expected = (folder.parent_path() / (std::string(f.Name) + "-expected.json")).string();
        std::ofstream out(expected);
        out << "{";
        const char* comma = "";
        for (const std::string& id : live) {
            out << comma << "\"" << id << "\": \"" << EngineTest::Hex(memoOf.at(id)) << "\"";
            comma = ", ";
        }
        out << "}";
    }

    void RestorePristine()
    {
        for (const auto& e : fs::directory_iterator(folder))
            fs::remove(e.path());
        for (const std::string& name : {std::string("NOTES.DBF"), memoFile})
            fs::copy_file(pristine / name, folder / name);
    }

    // Runs dbftool's pack under strace, killed at the n-th call named call; true when the pack
    // ran to its end (the call came fewer than n times).
    bool PackKilledAt(const std::string& call, int n)
    {
        return KillAtCall::RunKilledAt(call, n, EngineTest::DbfTool + " pack " + EngineTest::Quote(base + ".DBF"))
                   .Status == 0;
    }

    // The peers first, then the engine: every live record with its own memo; the engine's open
    // reads every record it finds (all of them, or the live ones) with its own memo and leaves
    // nothing but the table and its memo file.
    void ExpectEveryRecordsOwnMemo(const TFormat& f)
    {
        const std::string script = (TestPaths::SourceDir() / "tests/engine/peers/memo_peers.py").string();
        auto peers = EngineTest::RunCommand(EngineTest::DebianPython + " " + EngineTest::Quote(script) + " own " +
                                            EngineTest::Quote(base + ".DBF") + " " + f.Name + " " +
                                            EngineTest::Quote(expected));
        EXPECT_EQ(peers.Status, 0) << peers.Output;

        Dbf4::Select(1);
        Dbf4::Use(base + " EXCLUSIVE");
        ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        std::set<std::string> seen;
        for (int32_t r = 1; r <= Dbf4::RecCount(); ++r) {
            Dbf4::Go(r);
            const auto* idField = static_cast<const uint8_t*>(Dbf4::FieldAddress(1));
            std::string id(reinterpret_cast<const char*>(idField + 1), idField[0]);
            id.erase(id.find_last_not_of(' ') + 1);
            int32_t block = 0;
            std::memcpy(&block, Dbf4::FieldAddress(2), sizeof block);
            std::string text;
            EXPECT_TRUE(Memo::ReadMemo(*Memo::MemoFileOfArea(1), block, text)) << id << ": " << Tzcommon::ErrorMessage;
            EXPECT_EQ(text, memoOf.at(id)) << "record " << r << " (" << id << ", block " << block << ")";
            seen.insert(id);
        }
        Dbf4::CloseDatabases();
        if (seen.size() != memoOf.size()) {
            EXPECT_EQ(seen, live);
        }
        std::set<std::string> left;
        for (const auto& e : fs::directory_iterator(folder))
            left.insert(e.path().filename().string());
        EXPECT_EQ(left, (std::set<std::string>{"NOTES.DBF", memoFile})) << "scratch files left";
    }

    TestPaths::ScratchDir dir{"memo-pack-killed"};
    fs::path folder, pristine;
    std::string base, memoFile, expected;
    std::map<std::string, std::string> memoOf;
    std::set<std::string> live;
};

TEST_F(MemoPackKilled, EveryKillPointLeavesEachRecordWithItsOwnMemoForPeersAndEngine)
{
    if (EngineTest::RunCommand("strace -V").Status != 0)
        GTEST_SKIP() << "strace is not installed (tools/packages/test.txt)";
    const TFormat formats[] = {{"iii", Memo::MemoDbase3, 0}, {"iv", Memo::MemoDbase4, 64}, {"fpt", Memo::MemoFox, 64}};
    for (const TFormat& f : formats) {
        SCOPED_TRACE(f.Name);
        memoOf.clear();
        live.clear();
        MakeTable(f);
        // The table as made: the peers read it whole (they are the judges of what follows).
        ExpectEveryRecordsOwnMemo(f);
        ASSERT_FALSE(HasFailure());
        int kills = 0;
        std::set<std::string> reached;
        for (const char* call : KillAtCall::kWritingCalls) {
            bool finished = false;
            for (int n = 1; n <= kMaxOrdinal && !finished; ++n) {
                SCOPED_TRACE(std::string("killed at ") + call + " #" + std::to_string(n));
                RestorePristine();
                finished = PackKilledAt(call, n);
                if (!finished) {
                    ++kills;
                    reached.insert(call);
                }
                ExpectEveryRecordsOwnMemo(f);
                if (HasFailure())
                    return;
            }
            EXPECT_TRUE(finished) << call << ": the pack never got through";
        }
        // A pack writes, cuts, forces to the disk and renames: each kind was killed.
        for (const char* call : {"pwrite64", "ftruncate", "fsync"})
            EXPECT_TRUE(reached.count(call)) << "never killed at " << call;
        EXPECT_TRUE(std::any_of(reached.begin(), reached.end(), KillAtCall::IsRename)) << "never killed at a rename";
        RecordProperty(std::string("kill_points_") + f.Name, kills);
    }
}

}  // namespace

}  // namespace MemoPackCrashTestSource
