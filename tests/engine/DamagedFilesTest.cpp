// Damaged tables, memo files and indexes written by an independent writer
// (tests/engine/peers/damaged_files.py, never the engine): every kind is refused with a message
// naming the file, or answered exactly as its sound twin answers, by every dbftool command and
// by the engine's own readers and writers.  The sound kinds read as the writer wrote them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/index/Tzndx.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/Memo.h"
#include "tests/engine/DbfFixtures.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/IndexFixtures.h"

namespace {

namespace fs = std::filesystem;
using EngineTest::Quote;
using EngineTest::RunCommand;

constexpr int kRecords = 200;  // of every index and table kind

// The i-th key in order, "K0001" to "K0200"; record r holds key (37 r mod 200) + 1.
std::string Key(int i)
{
    char key[16];  // room for any int, so the compiler sees no cut
    std::snprintf(key, sizeof key, "K%04d", i);
    return key;
}

std::string KeyOf(int record) { return Key(37 * record % kRecords + 1); }

int RecordOf(const std::string& key)
{
    for (int r = 1; r <= kRecords; ++r)
        if (KeyOf(r) == key)
            return r;
    return 0;
}

// Every kind the writer makes, once per run of the suite.
class DamagedFiles : public EngineTest::EngineFixture {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TestPaths::ScratchDir("damaged");
        const std::string script = (TestPaths::SourceDir() / "tests/engine/peers/damaged_files.py").string();
        auto r = RunCommand(EngineTest::DebianPython + " " + Quote(script) + " " + Quote(dir_->path().string()));
        ASSERT_EQ(r.Status, 0) << r.Output;
        std::istringstream lines(r.Output);
        for (std::string line; std::getline(lines, line);)
            kinds_->push_back(line.substr(0, line.find('\t')));
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void TearDown() override
    {
        Dbf4::CloseDatabases();
        EngineTest::EngineFixture::TearDown();
    }

    static std::string Table(const std::string& kind) { return (dir_->path() / kind / "T.DBF").string(); }
    static const std::vector<std::string>& Kinds() { return *kinds_; }
    static bool Sound(const std::string& kind) { return kind.rfind("sound-", 0) == 0; }
    // A copy of a kind's folder for the commands that write.
    static std::string Copy(const std::string& kind, const std::string& as)
    {
        const fs::path to = dir_->path() / as;
        fs::remove_all(to);
        fs::copy(dir_->path() / kind, to);
        return (to / "T.DBF").string();
    }

    static TestPaths::ScratchDir* dir_;
    static std::vector<std::string>* kinds_;
};

TestPaths::ScratchDir* DamagedFiles::dir_ = nullptr;
std::vector<std::string>* DamagedFiles::kinds_ = new std::vector<std::string>();

std::string Dbftool(const std::string& args) { return EngineTest::DbfTool + " " + args; }

// Each damaged kind through the dbftool commands that read what it damages: each is refused
// (exit 1) with a message naming the file and what is wrong, or answered as the sound files
// answer.  check reads everything and refuses every damaged kind; a pack refuses, or leaves
// files that check finds whole.
TEST_F(DamagedFiles, EveryDbftoolCommandRefusesNamingTheFileOrAnswersAsTheSoundFiles)
{
    ASSERT_GE(Kinds().size(), 30u);
    const std::string soundWalk = RunCommand(Dbftool("walk " + Quote(Table("sound-index")) + " NAME")).Output;
    ASSERT_EQ(std::count(soundWalk.begin(), soundWalk.end(), '\n'), kRecords);
    const std::string found75 = std::to_string(RecordOf("K0075")) + "\n";
    struct Run {
        const char* Kind;
        std::string Command;            // T stands for the kind's table
        std::vector<std::string> Says;  // a refusal's message holds these; none: an answer
        std::string Answer = "";
    };
    const std::vector<Run> runs = {
        {"sound-index", "find T NAME K0075", {}, found75},
        {"sound-index", "check T", {}, "{\"tag\": \"NAME\", \"entries\": 200}\n"},
        {"sound-memo-fpt", "check T", {}},
        {"index-loop-at-root", "find T NAME K0001", {"/T.MDX", "Damaged tag NAME", "leads back to page", "(a loop)", "222"}},
        {"index-loop-at-root", "walk T NAME", {"/T.MDX: tag NAME", "(a loop)"}},
        {"index-loop-below", "find T NAME K0001", {}, std::to_string(RecordOf("K0001")) + "\n"},
        {"index-loop-below", "find T NAME K0200", {"/T.MDX [tag: NAME]", "entry 0 leads back to page", "222"}},
        {"index-loop-below", "walk T NAME", {"/T.MDX: tag NAME", "(a loop)"}},
        {"index-page-names-itself", "find T NAME K0075", {"/T.MDX [tag: NAME]", "leads back to page", "222"}},
        {"index-too-deep", "find T NAME K0001", {"/T.MDX", "Damaged tag NAME", "deeper than a tree", "222"}},
        {"index-too-deep", "check T", {"/T.MDX: tag NAME", "deeper than a tree"}},
        {"index-leaf-out-of-order", "find T NAME K0075", {"/T.MDX [tag: NAME]", "entry 4 sorts before entry 3", "222"}},
        {"index-leaf-out-of-order", "walk T NAME", {"/T.MDX: tag NAME", "sorts before"}},
        {"index-interior-out-of-order", "find T NAME K0075", {"/T.MDX [tag: NAME]", "entry 1 sorts before entry 0"}},
        {"index-record-past-table", "find T NAME K0126", {"/T.MDX [tag: NAME]", "holds record 250 (table has 200)"}},
        {"index-child-past-file", "find T NAME K0150", {"/T.MDX [tag: NAME]", "outside the file"}},
        {"index-child-past-file", "check T", {"/T.MDX: tag NAME", "outside the file"}},
        {"memo-fpt-length-past-end", "dump T", {"/T.FPT Record # 1 of ", "/T.DBF", "past the end of the file"}},
        {"memo-fpt-length-past-end", "check T", {"/T.FPT Record # 1 of ", "past the end of the file"}},
        {"memo-iv-length-past-end", "dump T", {"/T.DBT Record # 3 of ", "past the end of the file"}},
        {"memo-iv-reference-negative", "dump T", {"/T.DBT Record # 2 of ", "/T.DBF", "negative"}},
        {"memo-iv-reference-negative", "check T", {"/T.DBT Record # 2 of ", "negative"}},
        {"memo-fpt-reference-negative", "dump T", {"/T.FPT Record # 2 of ", "negative"}},
        {"memo-iii-reference-negative-text", "dump T", {"/T.DBT Record # 2 of ", "holds no binary memo"}},
        {"memo-reference-garbage", "dump T", {"/T.DBT Record # 1 of ", "holds no block number"}},
        {"memo-reference-garbage", "check T", {"/T.DBT Record # 1 of ", "holds no block number"}},
        {"memo-reference-past-end", "dump T", {"/T.FPT Record # 1 of ", "past the end of the file"}},
        {"memo-reference-too-large", "dump T", {"/T.DBT Record # 1 of ", "holds no block number"}},
        {"memo-reference-in-header", "dump T", {"/T.FPT Record # 1 of ", "lies in the file's header"}},
        {"memo-fpt-block-size-changed-to-1", "dump T", {"/T.FPT Record # 1 of ", "lies in the file's header"}},
        {"memo-fpt-block-size-16", "dump T", {"/T.FPT has a block size of 16 bytes"}},
        {"memo-iv-block-size-8", "dump T", {"/T.DBT has a block size of 8 bytes"}},
        {"table-flag-1a", "find T NAME K0075", {"Record 2 of ", "/T.DBF begins with the end-of-file mark", "cut short"}},
        {"table-flag-1a", "dump T", {"Record 2 of ", "/T.DBF begins with the end-of-file mark"}},
        {"table-flag-1a", "walk T NAME", {}, soundWalk},  // the index is sound
        {"table-record-length-65535", "find T NAME K0075", {"/T.DBF is not a dBASE database", "Record length 65535"}},
        {"table-record-length-too-short", "dump T", {"/T.DBF is not a dBASE database"}},
        {"table-header-only", "find T NAME K0075", {"/T.DBF is damaged or cut short", "counts 200 records, the file holds 0"}},
        {"table-header-only", "walk T NAME", {"/T.DBF is damaged or cut short"}},
        {"table-header-only", "info T", {"/T.DBF is damaged or cut short", "counts 200 records, the file holds 0"}},
        {"table-cut-short", "find T NAME K0075", {"/T.DBF is damaged or cut short", "the file holds 150"}},
        {"table-cut-short", "dump T", {"/T.DBF is damaged or cut short"}},
    };
    std::set<std::string> covered;
    for (const Run& run : runs) {
        SCOPED_TRACE(std::string(run.Kind) + ": " + run.Command);
        covered.insert(run.Kind);
        std::string command = run.Command;
        command.replace(command.find(" T"), 2, " " + Quote(Table(run.Kind)));
        auto r = RunCommand(Dbftool(command));
        if (run.Says.empty()) {
            EXPECT_EQ(r.Status, 0) << r.Output;
            if (!run.Answer.empty() || run.Command.rfind("check", 0) == 0) {
                EXPECT_EQ(r.Output, run.Answer);
            }
            continue;
        }
        EXPECT_EQ(r.Status, 1) << r.Output;
        EXPECT_NE(r.Output.find(std::string(run.Kind) + "/T."), std::string::npos) << r.Output;
        for (const std::string& part : run.Says)
            EXPECT_NE(r.Output.find(part), std::string::npos) << part << "\n" << r.Output;
    }
    // Every damaged kind the writer makes is tried.
    for (const std::string& kind : Kinds())
        EXPECT_TRUE(Sound(kind) || covered.count(kind)) << kind;
    // A pack mends an index whose damage its open does not meet (it builds the index anew) and
    // refuses a damaged memo or record; what it leaves, check finds whole.
    for (const auto& [kind, packs] : {std::pair<const char*, bool>{"index-loop-below", true}, {"sound-memo-fpt", true},
                                      {"memo-iv-reference-negative", false}, {"table-flag-1a", false}}) {
        SCOPED_TRACE(kind);
        const std::string copy = Copy(kind, "packed");
        auto pack = RunCommand(Dbftool("pack " + Quote(copy)));
        EXPECT_EQ(pack.Status, packs ? 0 : 1) << pack.Output;
        if (packs) {
            EXPECT_EQ(RunCommand(Dbftool("check " + Quote(copy))).Status, 0);
        } else {
            EXPECT_NE(pack.Output.find("/packed/T.DBF"), std::string::npos) << pack.Output;
        }
    }
}

// The sound kinds as their writer wrote them: the tag in the order XBase::Index walks it, and
// the memos of every format (FoxPro's single-byte blocks, references with leading zeros,
// blanks and 0 included) with their texts.
TEST_F(DamagedFiles, TheSoundFilesReadAsTheirWriterWroteThem)
{
    auto xbase = RunCommand("perl " + Quote((TestPaths::SourceDir() / "tests/engine/peers/mdx_walk.pl").string()) + " " +
                            Quote((dir_->path() / "sound-index" / "T.MDX").string()) + " NAME");
    ASSERT_EQ(xbase.Status, 0) << xbase.Output;
    std::istringstream peer(xbase.Output);
    std::istringstream ours(RunCommand(Dbftool("walk " + Quote(Table("sound-index")) + " NAME")).Output);
    int n = 0;
    for (std::string a, b; std::getline(peer, a) && std::getline(ours, b); ++n) {
        // "NAME <key bytes in hex> <recno>" against {"key": ..., "recno": ...}
        const std::string key = Key(n + 1) + "   ", recno = std::to_string(RecordOf(Key(n + 1)));
        EXPECT_EQ(a, "NAME " + EngineTest::Hex(key) + " " + recno);
        EXPECT_EQ(b, "{\"key\": \"" + key + "\", \"recno\": " + recno + "}");
    }
    EXPECT_EQ(n, kRecords);
    const std::string memos = "{\"recno\": 1, \"deleted\": false, \"ID\": \"R001\", \"NOTES\": "
                              "\"Queen angelfish\\r\\nHolacanthus ciliaris\"}\n"
                              "{\"recno\": 2, \"deleted\": false, \"ID\": \"R002\", \"NOTES\": \"Bluehead wrasse\"}\n"
                              "{\"recno\": 3, \"deleted\": false, \"ID\": \"R003\", \"NOTES\": \"Sergeant major\"}\n";
    for (const char* kind : {"sound-memo-iii", "sound-memo-iv", "sound-memo-fpt", "sound-memo-fpt-byte-blocks"})
        EXPECT_EQ(RunCommand(Dbftool("dump " + Quote(Table(kind)))).Output, memos) << kind;
    EXPECT_EQ(RunCommand(Dbftool("dump " + Quote(Table("sound-memo-references")))).Output,
              memos.substr(0, memos.find('\n') + 1) +
                  "{\"recno\": 2, \"deleted\": false, \"ID\": \"R002\", \"NOTES\": null}\n"
                  "{\"recno\": 3, \"deleted\": false, \"ID\": \"R003\", \"NOTES\": null}\n");
}

// A tag found damaged is neither read nor written again: an append whose key goes where the tag
// is sound, after a search met the damage, and one whose own descent meets it, are both
// refused with 222 naming the file and the tag, and the tag keeps its bytes; the index's next
// open builds it again from the records.
TEST_F(DamagedFiles, NoWriterWritesIntoADamagedTag)
{
    for (const bool searchedFirst : {true, false}) {
        SCOPED_TRACE(searchedFirst ? "after a search met the damage" : "the append meets it");
        const std::string table = Copy("index-loop-below", "written");
        const std::string mdx = fs::path(table).replace_filename("T.MDX").string();
        const auto before = DbfFixtures::ReadFile(mdx);
        Dbf4::Select(1);
        Dbf4::Use(table + " EXCLUSIVE");
        ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
        if (searchedFirst) {
            Tzndx::Find("K0200");  // in the last subtree, under the page that names the root
            EXPECT_EQ(Tzcommon::DBFError, Tzndx::ecBadIndex);
            EXPECT_FALSE(Tzndx::Found);
        }
        // "K0000" goes to the first leaf, away from the damage; "K9999" past the last key.
        IndexFixtures::SetStored(std::string(" ") + (searchedFirst ? "K0000   " : "K9999   ") + " 201");
        Tzcommon::DBFError = 0;
        Dbf4::Append();
        EXPECT_EQ(Tzcommon::DBFError, Tzndx::ecBadIndex) << Tzcommon::ErrorMessage;
        EXPECT_NE(Tzcommon::ErrorMessage.find(mdx), std::string::npos) << Tzcommon::ErrorMessage;
        EXPECT_NE(Tzcommon::ErrorMessage.find("NAME"), std::string::npos) << Tzcommon::ErrorMessage;
        // Searches stay refused until the index is opened anew.
        Tzcommon::DBFError = 0;
        Tzndx::Find("K0001");
        EXPECT_EQ(Tzcommon::DBFError, Tzndx::ecBadIndex);
        Dbf4::CloseDatabases();
        // Nothing of the tag changed; the failed write section left the index marked, so that
        // its next open builds it from the records.
        auto after = DbfFixtures::ReadFile(mdx);
        EXPECT_EQ(after[Mdxformat::Header::RebuildPending], 1);
        after[Mdxformat::Header::RebuildPending] = 0;
        EXPECT_EQ(after, before);
        Dbf4::Use(table);
        ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
        Tzndx::Find("K0200");
        EXPECT_TRUE(Tzndx::Found);
        EXPECT_EQ(Dbf4::RecNo(), RecordOf("K0200"));
        Dbf4::CloseDatabases();
    }
}

// A rewrite never takes the blocks that a reference naming no memo of the file seems to name:
// a dBASE IV record that holds minus the block of another record's memo gets a new memo in
// new blocks, and the other record keeps its own.
TEST_F(DamagedFiles, ARewriteKeepsOffTheBlocksOfAReferenceThatNamesNoMemo)
{
    const std::string table = Copy("memo-iv-reference-negative", "rewritten");
    Tzdbflow::dbfRecord t;
    t.FileName = table;
    FileModel::FileMode = FileModel::fmReadWriteExclusive;
    Tzdbflow::OpenDbf(t);
    ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    auto memo = Memo::OpenMemofile(t, table.substr(0, table.size() - 4));
    ASSERT_TRUE(memo) << Tzcommon::ErrorMessage;
    std::string text;
    ASSERT_TRUE(Memo::ReadMemo(*memo, 3, text));
    EXPECT_EQ(text, "Sergeant major");
    for (const int32_t old : {-3, Tzdbflow::BadMemoReference}) {
        const int32_t written = Memo::ReplaceMemo(*memo, old, std::string(600, 'x'));
        EXPECT_GT(written, 3);
        EXPECT_TRUE(Memo::ReadMemo(*memo, 3, text));
        EXPECT_EQ(text, "Sergeant major");
        EXPECT_EQ(Memo::WriteBlobLow(*memo, old, nullptr, 0), 0);
        EXPECT_TRUE(Memo::ReadMemo(*memo, 3, text));
        EXPECT_EQ(text, "Sergeant major");
    }
    Memo::CloseMemofile(memo);
    Tzdbflow::CloseDbf(t);
}

}  // namespace
