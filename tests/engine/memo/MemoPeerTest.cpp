// Memo files written by the engine read the same in independent readers (dbfread, python3-dbf,
// XBase, pgdbf), also after the engine packed them; memo files those write read the same through
// the engine (dbftool dump), and a memo
// appended by python3-dbf after an engine blob write lands after the blob.  The comparing is
// done by tests/engine/peers/memo_peers.py.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include "engine/storage/Dbf4.h"
#include "engine/storage/Memo.h"
#include "tests/common/TestPaths.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/MemoFixtures.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace MemoPeerTestSource {

using namespace Memo;
namespace base = Tzcommon;

namespace {

using EngineTest::CommandResult;
using EngineTest::Quote;
using EngineTest::RunCommand;

const std::string& Python = EngineTest::DebianPython;
const std::string PeerScript = (TestPaths::SourceDir() / "tests/engine/peers/memo_peers.py").string();
using EngineTest::DbfTool;

struct PeerCase {
    const char* Name;
    uint8_t Type;
    uint16_t BlockSize;
    const char* Format;  // as the peer script names it
    friend void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.Name; }
};

const PeerCase Cases[] = {
    {"III", MemoDbase3, 0, "iii"},       {"IV512", MemoDbase4, 512, "iv"}, {"IV1024", MemoDbase4, 1024, "iv"},
    {"IV64", MemoDbase4, 64, "iv"},      {"FPT64", MemoFox, 64, "fpt"},    {"FPT512", MemoFox, 512, "fpt"},
};

class MemoPeers : public EngineTest::EngineFixture, public ::testing::WithParamInterface<PeerCase> {
protected:
    // Appends one record per row (its memo's bytes and block number) and writes what the peers
    // must read into expected.json; returns the command that has them read the table.
    std::string AppendRows(MemoFixtures::TMemoTable& t, const std::vector<std::pair<std::string, int32_t>>& rows)
    {
        std::ofstream expected(dir / "expected.json");
        expected << "[";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].second == 0, rows[i].first.empty()) << i;
            t.Append("R" + std::to_string(i + 1), rows[i].second);
            expected << (i ? ", " : "") << (rows[i].first.empty() ? "null" : "\"" + EngineTest::Hex(rows[i].first) + "\"");
        }
        expected << "]\n";
        return Python + " " + Quote(PeerScript) + " read " + Quote(t.Path) + " " + GetParam().Format + " " +
               Quote(dir / "expected.json") + " " + Quote(DbfTool);
    }

    TestPaths::ScratchDir dir{"memopeer"};
};

// Text, a 600-character text, a binary memo (written through a blob stream), no memo, and a
// text rewritten once (its old place is dead space or reused).
TEST_P(MemoPeers, EngineMemosReadTheSameInPeers)
{
    const PeerCase& c = GetParam();
    auto t = MemoFixtures::CreateTable(dir / "MEMOS", c.Type, c.BlockSize);
    std::string text = "Queen angelfish\r\nHolacanthus ciliaris";
    std::string big = MemoFixtures::Letters(600);
    std::string binary = MemoFixtures::BinaryBytes(900);
    std::vector<std::pair<std::string, int32_t>> rows;
    rows.emplace_back(text, AddMemo(*t->File, text));
    rows.emplace_back(big, AddMemo(*t->File, big));
    rows.emplace_back(binary, WriteBlob(*t->File, binary.data(), static_cast<uint16_t>(binary.size())));
    rows.emplace_back("", 0);
    int32_t old = AddMemo(*t->File, "first version");
    rows.emplace_back("second, longer version " + big, ReplaceMemo(*t->File, old, "second, longer version " + big));
    std::string read = AppendRows(*t, rows);
    t->Close();
    CommandResult r = RunCommand(read);
    EXPECT_EQ(r.Status, 0) << r.Output;
}

// A memo file with dead space (a rewritten memo, a memo no record names) and a memo two records
// share reads the same in every peer before and after the engine packs it.
TEST_P(MemoPeers, PackedMemoFilesReadTheSameInPeers)
{
    const PeerCase& c = GetParam();
    auto t = MemoFixtures::CreateTable(dir / "PACKED", c.Type, c.BlockSize);
    std::string text = "Queen angelfish\r\nHolacanthus ciliaris";
    std::string big = MemoFixtures::Letters(1600);
    std::string binary = MemoFixtures::BinaryBytes(900);
    int32_t shared = AddMemo(*t->File, text);
    AddMemo(*t->File, "nobody names this memo " + big);
    int32_t old = AddMemo(*t->File, "first version");
    std::vector<std::pair<std::string, int32_t>> rows{
        {text, shared},
        {big, AddMemo(*t->File, big)},
        {binary, WriteBlob(*t->File, binary.data(), static_cast<uint16_t>(binary.size()))},
        {"", 0},
        {"second version " + big, ReplaceMemo(*t->File, old, "second version " + big)},
        {text, shared},
    };
    const std::string read = AppendRows(*t, rows);
    t->Close();
    CommandResult before = RunCommand(read);
    ASSERT_EQ(before.Status, 0) << before.Output;
    auto size = DbfFixtures::ReadFile(t->MemoPath).size();
    Dbf4::Select(1);
    Dbf4::Use(dir / "PACKED EXCLUSIVE");
    ASSERT_EQ(base::DBFError, 0) << base::ErrorMessage;
    PackMemoFile();
    ASSERT_EQ(base::DBFError, 0) << base::ErrorMessage;
    Dbf4::CloseDatabases();
    EXPECT_LT(DbfFixtures::ReadFile(t->MemoPath).size(), size);
    CommandResult after = RunCommand(read);
    EXPECT_EQ(after.Status, 0) << after.Output;
}

INSTANTIATE_TEST_SUITE_P(Formats, MemoPeers, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<PeerCase>& i) { return std::string(i.param.Name); });

TEST(MemoPeerFiles, PeerMemosReadTheSameThroughTheEngine)
{
    TestPaths::ScratchDir dir{"memopeerw"};
    CommandResult r = RunCommand(Python + " " + Quote(PeerScript) + " write " + Quote(DbfTool) + " " + Quote(dir.path()));
    EXPECT_EQ(r.Status, 0) << r.Output;
}

// Another program that places its memo by the header's next free block puts it after an
// engine blob, so both read back.
TEST_F(MemoPeers, APeerAppendsAfterABlobWrite)
{
    auto t = MemoFixtures::CreateTable(dir / "SHARED", MemoFox, 64);
    std::string binary = MemoFixtures::BinaryBytes(3000);
    int32_t blob = WriteBlob(*t->File, binary.data(), static_cast<uint16_t>(binary.size()));
    ASSERT_GT(blob, 0);
    t->Append("BLOB", blob);
    t->Close();
    CommandResult r = RunCommand(Python + " " + Quote(PeerScript) + " append " + Quote(t->Path) + " 'appended by a peer'");
    ASSERT_EQ(r.Status, 0) << r.Output;
    CommandResult dump = RunCommand(Quote(DbfTool) + " dump " + Quote(t->Path));
    EXPECT_NE(dump.Output.find("\"NOTES\": \"appended by a peer\""), std::string::npos) << dump.Output;
    t->Reopen();
    std::string data;
    ASSERT_TRUE(ReadMemo(*t->File, blob, data));
    EXPECT_EQ(data, binary);
}

}  // namespace

// A table whose version byte says "no memo file" while its fields include memo fields: dump
// shows the block numbers, fails, and says why with the table's name.
TEST(MemoPeerFiles, DumpSaysWhenTheVersionByteDeniesTheMemoFile)
{
    TestPaths::ScratchDir dir{"memoversion"};
    auto t = MemoFixtures::CreateTable(dir / "NOMEMO", MemoDbase4, 512);
    t->Append("ONE", Memo::AddMemo(*t->File, "the memo"));
    t->Close();
    {
        constexpr char dBase4WithoutMemo = 0x03;
        std::fstream f(t->Path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(0);
        f.put(dBase4WithoutMemo);
        ASSERT_TRUE(f.good());
    }
    CommandResult dump = RunCommand(Quote(DbfTool) + " dump " + Quote(t->Path) + " 2>&1");
    EXPECT_EQ(dump.Status, 1) << dump.Output;
    EXPECT_NE(dump.Output.find(t->Path + " has memo fields, but its version byte says it has no memo file"),
              std::string::npos)
        << dump.Output;
}

}  // namespace MemoPeerTestSource
