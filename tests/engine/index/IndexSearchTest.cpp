// Searching and walking a table by its tags: Find and FindNear with exact matching on and off,
// hidden deleted records, date and numeric keys, natural order, and whole walks both ways
// against an oracle computed from the table by python3-dbfread.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>

#include "tests/engine/IndexFixtures.h"
#include "tests/engine/WorkAreaFixture.h"

namespace {

using WorkAreaFixture::Pad;

// SEQ N 6 0 (the record's own number), ID C 8, QTY N 5 0, DAY D 8.
std::vector<DbfFixtures::FieldDef> SearchFields()
{
    return {{"SEQ", 'N', 6}, {"ID", 'C', 8}, {"QTY", 'N', 5}, {"DAY", 'D', 8}};
}

std::string Row(int seq, const std::string& id, int qty, const std::string& day, bool deleted = false)
{
    return std::string(1, deleted ? '*' : ' ') + Pad(std::to_string(seq), 6, true) + Pad(id, 8) +
           Pad(std::to_string(qty), 5, true) + Pad(day, 8);
}

std::vector<IndexFixtures::TagSpec> SearchTags()
{
    return {{"ID", "UPPER(ID)", "", 'C', 8},
            {"QTY", "QTY", "", 'N', 12, true},
            {"DAY", "DAY", "", 'D', 8},
            {"IDDESC", "ID", "", 'C', 8, true},
            {"BIG", "ID", "QTY > 50", 'C', 8},
            {"NONE", "ID", "QTY > 99999", 'C', 8}};
}

class IndexSearch : public WorkAreaFixture::Fixture {
protected:
    void SetUp() override
    {
        WorkAreaFixture::Fixture::SetUp();
        table = dir / "reef.dbf";
        DbfFixtures::TableDef def;
        def.Fields = SearchFields();
        DbfFixtures::WriteFile(table, DbfFixtures::Build(def));
        IndexFixtures::WriteMdx(dir / "reef.mdx", "reef", SearchTags());
        ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0);
        ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
    }
    // Appends the rows (their SEQ numbers must be their record numbers).
    void Append(const std::vector<std::string>& rows)
    {
        for (const std::string& r : rows) {
            IndexFixtures::AppendStored(r);
            ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        }
    }
    std::string table;
};

struct FindCase {
    const char* tag;
    bool exact;
    bool near;
    const char* key;
    bool found;
    int32_t recNo;  // 0: the table at end of file
};

TEST_F(IndexSearch, FindAndFindNearWithExactMatchingOnAndOff)
{
    Append({Row(1, "001-01", 10, "20240517"), Row(2, "001-02", 60, "20240101"), Row(3, "002", 30, "        "),
            Row(4, "ABC", 42, "20231231"), Row(5, "DUP", 70, "20240517"), Row(6, "DUP", 5, "20250101"),
            Row(7, "ZED", 99, "20200202")});
    const FindCase cases[] = {
        {"ID", false, false, "001", true, 1},        // the first key that begins with it
        {"ID", true, false, "001", false, 0},        // only "001" and blanks would do
        {"ID", true, false, "001-02", true, 2},
        {"ID", false, false, "0", true, 1},
        {"ID", false, false, "000", false, 0},
        {"ID", false, false, "!", false, 0},          // below every key
        {"ID", false, true, "!", false, 1},           // near: the first key
        {"ID", false, true, "001-015", false, 2},     // near: the next key above
        {"ID", false, false, "ZZZ", false, 0},        // above every key
        {"ID", false, true, "ZZZ", false, 7},         // near: the last key's record
        {"ID", false, false, "DUP", true, 6},         // equal keys: the newest first
        {"ID", false, false, "abc", false, 0},        // the search key is not upper-cased
        {"IDDESC", false, false, "001", true, 2},     // descending: "001-02" comes first
        {"IDDESC", true, false, "002", true, 3},
        {"IDDESC", false, true, "0015", false, 2},     // "001-02" is below "0015"
        {"QTY", false, false, "42", true, 4},
        {"QTY", false, false, "43", false, 0},
        {"QTY", false, true, "43", false, 4},         // descending: 42 follows 43
        {"DAY", false, false, "05/17/24", true, 5},
        {"DAY", false, false, " 05/17/24 ", true, 5}, // blanks around a date text
        {"DAY", false, false, "  /  /  ", true, 3},   // the blank date sorts last
        {"DAY", false, true, "01/01/23", false, 4},
        {"BIG", false, false, "001", true, 2},        // FOR QTY > 50 leaves 001-01 out
        {"BIG", false, false, "ABC", false, 0},
        {"NONE", false, false, "001", false, 0},      // a FOR tag holding no key
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + (c.exact ? "exact " : "") + (c.near ? "near " : "") + "\"" +
                     c.key + "\"");
        ASSERT_TRUE(Tzndx::SetOrderToTag(c.tag));
        c.exact ? Tzndx::Set_Exact_On() : Tzndx::Set_Exact_Off();
        c.near ? Tzndx::FindNear(c.key) : Tzndx::Find(c.key);
        EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        EXPECT_EQ(Tzndx::Found, c.found);
        if (c.recNo == 0) {
            EXPECT_TRUE(Dbf4::dEOF());
            EXPECT_EQ(Dbf4::RecNo(), Dbf4::RecCount() + 1);
        } else {
            EXPECT_EQ(Dbf4::RecNo(), c.recNo);
        }
    }
    Tzndx::Set_Exact_Off();

    // Above every key, the near search leaves the tag past its end with the table on the
    // last key's record.
    ASSERT_TRUE(Tzndx::SetOrderToTag("ID"));
    Tzndx::FindNear("ZZZ");
    EXPECT_TRUE(Dbf4::dEOF());
    EXPECT_EQ(Dbf4::RecNo(), 7);
    Dbf4::Skip(-1);
    EXPECT_EQ(Dbf4::RecNo(), 5) << "the key before the last";
    EXPECT_FALSE(Dbf4::dEOF());
    // From the end-of-file record a move back comes to the last key.
    Dbf4::GoBottom();
    Dbf4::Skip(1);
    EXPECT_TRUE(Dbf4::dEOF());
    Dbf4::Skip(-1);
    EXPECT_EQ(Dbf4::RecNo(), 7);
}

// A table of the DOS code page stores its texts in it (a record's texts are converted as they
// are written): the key sought, the program's text, is converted the same way before the
// search, a short one and one padded for exact matching alike, so that a letter outside ASCII
// finds its record.
TEST_F(IndexSearch, TheKeySoughtIsConvertedToTheTablesCodePage)
{
    ASSERT_FALSE(Tzcommon::UseAnsiTables) << "the fixture's table stores the DOS code page";
    Append({Row(1, "\xE9TE", 10, "20240517"), Row(2, "ETE", 20, "20240101")});
    struct Case {
        const char* tag;
        bool exact;
        const char* key;  // in the program's code page: 0xE9 is e acute (0x82 in the table's)
        bool found;
        int32_t recNo;
    };
    const Case cases[] = {
        {"IDDESC", false, "\xE9TE", true, 1},
        {"IDDESC", true, "\xE9TE", true, 1},
        {"IDDESC", false, "\xE9T", true, 1},   // a short key: the first key it begins
        {"IDDESC", true, "\xE9T", false, 0},   // exact: padded with blanks
        {"IDDESC", false, "ETE", true, 2},
        {"ID", true, "ETE", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + (c.exact ? " exact " : " ") + c.key);
        ASSERT_TRUE(Tzndx::SetOrderToTag(c.tag));
        c.exact ? Tzndx::Set_Exact_On() : Tzndx::Set_Exact_Off();
        Tzndx::Find(c.key);
        EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        EXPECT_EQ(Tzndx::Found, c.found);
        EXPECT_EQ(Dbf4::RecNo(), c.recNo == 0 ? Dbf4::RecCount() + 1 : c.recNo);
    }
    Tzndx::Set_Exact_Off();
}

TEST_F(IndexSearch, HiddenDeletedRecordsAreSkippedAmongEqualKeys)
{
    Append({Row(1, "DUP", 1, ""), Row(2, "DUP", 2, ""), Row(3, "DUP", 3, ""), Row(4, "EEL", 4, "")});
    Dbf4::SetIgnoreDel(true);
    ASSERT_TRUE(Tzndx::SetOrderToTag("ID"));
    Tzndx::Find("DUP");
    EXPECT_TRUE(Tzndx::Found);
    EXPECT_EQ(Dbf4::RecNo(), 3) << "newest first";
    for (int32_t n : {3, 2}) {
        Dbf4::Go(n);
        Dbf4::DeleteRec();
    }
    Tzndx::Find("DUP");
    EXPECT_TRUE(Tzndx::Found);
    EXPECT_EQ(Dbf4::RecNo(), 1);
    Dbf4::Go(1);
    Dbf4::DeleteRec();
    Tzndx::Find("DUP");
    EXPECT_FALSE(Tzndx::Found) << "the next accepted key is EEL";
    EXPECT_TRUE(Dbf4::dEOF());
    Tzndx::FindNear("DUP");
    EXPECT_FALSE(Tzndx::Found);
    EXPECT_EQ(Dbf4::RecNo(), 4);
}

// A search reads each record it looks at once: the one found is not read a second time.
TEST_F(IndexSearch, FindReadsEachRecordItLooksAtOnce)
{
    // More records than a block read ahead holds, so that those sought lie past the block
    // that the open reads.
    constexpr int Rows = 4000;
    std::vector<std::string> rows;
    for (int i = 1; i <= Rows; ++i)
        rows.push_back(Row(i, i >= 3500 && i <= 3502 ? "TRIO" : "K" + std::to_string(10000 + i), i, ""));
    Append(rows);
    for (int n : {3501, 3502}) {
        Dbf4::Go(n);
        Dbf4::DeleteRec();
    }
    struct Case {
        const char* Key;
        int32_t RecNo;
        uint64_t Reads;  // read system calls on the table
    };
    const Case cases[] = {
        {"K13200", 3200, 1},
        // Newest first: 3502 and 3501 are deleted and hidden; the step back to 3501 reads a
        // block back that holds 3500 as well.
        {"TRIO", 3500, 2},
        {"K13900", 3900, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Key);
        // A fresh handle on the table: each record read is a read system call of its own.
        ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0) << Tzcommon::ErrorMessage;
        ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
        ASSERT_TRUE(Tzndx::SetOrderToTag("ID"));
        Dbf4::SetIgnoreDel(true);
        const FileModel::TFile& file = Dbf4::SelectedArea()->Table.DFile;
        const uint64_t before = file.ReadCalls();
        Tzndx::Find(c.Key);
        ASSERT_TRUE(Tzndx::Found);
        EXPECT_EQ(Dbf4::RecNo(), c.RecNo);
        EXPECT_EQ(file.ReadCalls() - before, c.Reads);
    }
}

// A missed search stands past the end without walking to the last key: the moves from there
// find it themselves, wherever in a tree of several levels the search ended.
TEST_F(IndexSearch, MissedFindLeavesMovesFromTheEndWhole)
{
    constexpr int Rows = 600;  // keys over many leaves
    std::vector<std::string> rows;
    for (int i = 1; i <= Rows; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "K%05d", i * 2);  // odd numbers are missing
        rows.push_back(Row(i, id, i % 100, "", i == Rows - 1));
    }
    Append(rows);
    ASSERT_TRUE(Tzndx::SetOrderToTag("ID"));
    struct MissCase {
        const char* key;
        bool ignoreDeleted;
    };
    const MissCase cases[] = {{"K00001", false}, {"K00301", false}, {"K00599", false}, {"K01199", false},
                              {"A", false}, {"Z", false}, {"K01198", true}};  // the last but one is deleted
    for (const MissCase& c : cases) {
        SCOPED_TRACE(c.key);
        Dbf4::SetIgnoreDel(c.ignoreDeleted);
        Tzndx::Find(c.key);
        ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        EXPECT_FALSE(Tzndx::Found);
        EXPECT_TRUE(Dbf4::dEOF());
        EXPECT_EQ(Dbf4::RecNo(), Rows + 1);
        Dbf4::Skip(-1);
        EXPECT_EQ(Dbf4::RecNo(), Rows) << "a move back comes to the last key";
        Dbf4::Skip(-1);
        EXPECT_EQ(Dbf4::RecNo(), c.ignoreDeleted ? Rows - 2 : Rows - 1);
        Tzndx::Find(c.key);
        Dbf4::Skip(1);
        EXPECT_TRUE(Dbf4::dEOF()) << "a move on stays past the end";
        EXPECT_EQ(Dbf4::RecNo(), Rows + 1);
        Tzndx::Find("K00300");
        EXPECT_TRUE(Tzndx::Found) << "a hit after the miss";
        EXPECT_EQ(Dbf4::RecNo(), 150);
    }
    Dbf4::SetIgnoreDel(false);
}

// A page changed on the disk behind the engine (by another program, or under its cache) is
// checked again when it is read again and refused when damaged, though the same page passed
// its check at the read before: a page is taken as checked only while its bytes are the same.
TEST_F(IndexSearch, APageChangedBehindTheEngineIsCheckedAgainAndRefused)
{
    using namespace Mdxformat;
    constexpr int Rows = 600;  // a root above several leaves
    std::vector<std::string> rows;
    for (int i = 1; i <= Rows; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "K%05d", i);
        rows.push_back(Row(i, id, i % 100, ""));
    }
    Append(rows);
    const std::string mdx = dir / "reef.mdx";
    struct Damage {
        const char* name;
        bool root;  // the root page, else the leaf of the key sought
        std::function<void(Page&, uint16_t entryLength)> change;
        const char* fault;
    };
    auto entry = [](Page& p, uint16_t length, int i) { return p.data() + Node::Entries + i * std::size_t{length}; };
    const Damage damages[] = {
        {"two keys of the leaf swapped", false,
         [&](Page& p, uint16_t n) { std::swap_ranges(entry(p, n, 0), entry(p, n, 1), entry(p, n, 1)); },
         "entry 1 sorts before entry 0"},
        {"the leaf's key count past the page", false, [](Page& p, uint16_t) { Put16(p.data() + Node::Count, 0x7000); },
         "28672 keys, limit"},
        {"a record past the table", false, [&](Page& p, uint16_t n) { Put32(entry(p, n, 0), Rows + 1); },
         "entry 0 holds record 601 (table has 600)"},
        {"a child of the root outside the file", true, [&](Page& p, uint16_t n) { Put32(entry(p, n, 0), 0x7FFFFFF0); },
         "entry 0 names page 2147483632 outside the file"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;  // the tags opened anew
        ASSERT_TRUE(Tzndx::SetOrderToTag("ID"));
        for (int twice = 0; twice < 2; ++twice) {  // every page on the way checked and read again
            Tzndx::Find("K00300");
            ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
            ASSERT_TRUE(Tzndx::Found);
        }
        const Tzndx::AnchorNode& tag = *Tzndx::SlotTag(1);
        const uint32_t block = d.root ? tag.RootBlock() : tag.CurrentPageBlock;
        ASSERT_NE(tag.RootBlock(), tag.CurrentPageBlock) << "the tree has a root above its leaves";
        const int fd = ::open(mdx.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        Page sound{}, damaged{};
        const off_t at = off_t{block} * BlockSize;
        ASSERT_EQ(::pread(fd, sound.data(), PageSize, at), ssize_t{PageSize});
        damaged = sound;
        d.change(damaged, tag.EntryLength());
        ASSERT_EQ(::pwrite(fd, damaged.data(), PageSize, at), ssize_t{PageSize});
        Tzndx::Find("K00300");
        EXPECT_EQ(Tzcommon::DBFError, Tzndx::ecBadIndex) << Tzcommon::ErrorMessage;
        EXPECT_NE(Tzcommon::ErrorMessage.find("page " + std::to_string(block) + ": " + d.fault), std::string::npos)
            << Tzcommon::ErrorMessage;
        EXPECT_FALSE(Tzndx::Found);
        ASSERT_EQ(::pwrite(fd, sound.data(), PageSize, at), ssize_t{PageSize});
        ::close(fd);
    }
}

TEST_F(IndexSearch, NaturalOrderRefusesFindAndWalksByRecordNumber)
{
    Append({Row(1, "C", 1, ""), Row(2, "A", 2, ""), Row(3, "B", 3, "")});
    Tzndx::Set_Order_To(0);
    Tzndx::Find("A");
    EXPECT_EQ(Tzcommon::DBFError, Tzndx::ecBadNode);
    EXPECT_NE(Tzcommon::ErrorMessage.find("Cannot use Find() with index order 0 (natural order) [Find]"),
              std::string::npos);
    Tzcommon::DBFError = 0;
    std::vector<int32_t> seen;
    for (Dbf4::GoTop(); !Dbf4::dEOF(); Dbf4::Skip(1))
        seen.push_back(Dbf4::RecNo());
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
    // Appends in natural order still reach every tag.
    Append({Row(4, "0", 4, "")});
    Tzndx::Set_Order_To(1);
    Dbf4::GoTop();
    EXPECT_EQ(Dbf4::RecNo(), 4);

    Tzndx::CloseIndexes();
    Tzndx::Find("A");
    EXPECT_EQ(Tzcommon::DBFError, Tzndx::ecIndexNotOpen);
}

TEST_F(IndexSearch, KeyMovementsStopAtBothEndsOfTheOrder)
{
    Append({Row(1, "B", 1, ""), Row(2, "A", 2, ""), Row(3, "C", 3, "")});
    auto* ix = dynamic_cast<Tzcommon::TIndexRoutines*>(Tzcommon::Routines(Tzcommon::TRoutineRecord::Index));
    ASSERT_NE(ix, nullptr);
    EXPECT_EQ(ix->LastKey(), 3);
    EXPECT_TRUE(Tzndx::Found);
    EXPECT_EQ(ix->NextKey(), 3) << "the last record number again";
    EXPECT_FALSE(Tzndx::Found);
    EXPECT_TRUE(ix->AtEof());
    EXPECT_EQ(ix->FirstKey(), 2);
    EXPECT_FALSE(ix->AtEof());
    EXPECT_EQ(ix->NextKey(), 1);
    EXPECT_TRUE(Tzndx::Found);
    EXPECT_EQ(ix->PriorKey(), 2);
    EXPECT_EQ(ix->PriorKey(), 2);
    EXPECT_FALSE(Tzndx::Found);
    EXPECT_TRUE(ix->AtBof());
}

TEST_F(IndexSearch, EmptyTableFindsNothingWithoutError)
{
    Tzndx::Find("A");
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    EXPECT_FALSE(Tzndx::Found);
    Dbf4::GoTop();
    EXPECT_TRUE(Dbf4::dEOF());
}

// The order of the tag by the table's own navigation, forward and backward.
std::vector<int32_t> NavigationWalk(bool backward)
{
    std::vector<int32_t> seen;
    if (backward) {
        for (Dbf4::GoBottom(); !Dbf4::dBOF() && Dbf4::RecNo() <= Dbf4::RecCount(); Dbf4::Skip(-1))
            seen.push_back(Dbf4::RecNo());
        std::reverse(seen.begin(), seen.end());
    } else {
        for (Dbf4::GoTop(); !Dbf4::dEOF(); Dbf4::Skip(1))
            seen.push_back(Dbf4::RecNo());
    }
    return seen;
}

std::vector<int32_t> RecNos(const std::vector<std::string>& jsonLines)
{
    std::vector<int32_t> out;
    for (const std::string& l : jsonLines)
        out.push_back(std::stoi(l.substr(l.rfind(':') + 1)));
    return out;
}

TEST_F(IndexSearch, WholeWalksBothWaysEqualTheOracle)
{
    std::mt19937 rng(20261212);
    std::vector<std::string> rows;
    const int count = 400;  // several leaves and a second level for every tag
    for (int n = 1; n <= count; ++n) {
        std::string id = "K" + std::to_string(rng() % 120);
        int qty = static_cast<int>(rng() % 90);
        std::string day = rng() % 10 == 0 ? "" : std::to_string(2000 + rng() % 30) + "0" + std::to_string(1 + rng() % 9) + "1" +
                                                       std::to_string(rng() % 9);
        rows.push_back(Row(n, id, qty, day));
    }
    Append(rows);
    for (int32_t n = 3; n <= count; n += 7) {
        Dbf4::Go(n);
        Dbf4::DeleteRec();
    }
    Dbf4::FlushDbf();
    ASSERT_EQ(Tzndx::CheckIndex(), "");

    struct WalkCase {
        const char* tag;
        std::string oracleArgs;
        std::vector<int32_t> shown[2], hidden[2];  // forward and backward
    };
    WalkCase walks[] = {{"ID", "ID", {}, {}}, {"QTY", "QTY --desc", {}, {}}, {"DAY", "DAY", {}, {}},
                        {"IDDESC", "ID --desc", {}, {}}, {"BIG", "ID --for 'QTY>50'", {}, {}}};
    for (WalkCase& w : walks) {
        ASSERT_TRUE(Tzndx::SetOrderToTag(w.tag));
        for (int hide = 0; hide < 2; ++hide) {
            Dbf4::SetIgnoreDel(hide == 1);
            (hide ? w.hidden : w.shown)[0] = NavigationWalk(false);
            (hide ? w.hidden : w.shown)[1] = NavigationWalk(true);
        }
        Dbf4::SetIgnoreDel(false);
    }
    Tzndx::SetOrderToTag("ID");
    Dbf4::GoTop();
    int32_t firstK = Dbf4::RecNo();
    Dbf4::CloseDatabases();  // the tools open the files shared

    std::string oracle = "/usr/bin/python3 " + (TestPaths::SourceDir() / "tests/engine/peers/index_oracle.py").string() +
                         " " + EngineTest::Quote(table) + " ";
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
            out.push_back(text.substr(at, nl - at));
        return out;
    };
    for (const WalkCase& w : walks) {
        SCOPED_TRACE(w.tag);
        auto expected = EngineTest::RunCommand(oracle + w.oracleArgs);
        ASSERT_EQ(expected.Status, 0) << expected.Output;
        ASSERT_GT(lines(expected.Output).size(), 20u);
        // dbftool walks the file with the keys decoded, forward and backward.
        auto walked = EngineTest::RunCommand(EngineTest::DbfTool + " walk " + EngineTest::Quote(table) + " " + w.tag);
        EXPECT_EQ(walked.Status, 0);
        EXPECT_EQ(walked.Output, expected.Output);
        auto backward =
            EngineTest::RunCommand(EngineTest::DbfTool + " walk " + EngineTest::Quote(table) + " " + w.tag + " --desc");
        std::vector<std::string> back = lines(backward.Output);
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, lines(expected.Output));
        // The table's own navigation, deleted records shown and hidden.
        EXPECT_EQ(w.shown[0], RecNos(lines(expected.Output)));
        EXPECT_EQ(w.shown[1], RecNos(lines(expected.Output)));
        auto hidden = EngineTest::RunCommand(oracle + w.oracleArgs + " --hide-deleted");
        EXPECT_EQ(w.hidden[0], RecNos(lines(hidden.Output)));
        EXPECT_EQ(w.hidden[1], RecNos(lines(hidden.Output)));
    }

    auto check = EngineTest::RunCommand(EngineTest::DbfTool + " check " + EngineTest::Quote(table));
    EXPECT_EQ(check.Status, 0) << check.Output;
    auto found = EngineTest::RunCommand(EngineTest::DbfTool + " find " + EngineTest::Quote(table) + " ID K1");
    EXPECT_EQ(found.Status, 0) << found.Output;
    EXPECT_NE(found.Output, "null\n");
    auto missing = EngineTest::RunCommand(EngineTest::DbfTool + " find " + EngineTest::Quote(table) + " ID NOPE");
    EXPECT_EQ(missing.Output, "null\n");
    auto near = EngineTest::RunCommand(EngineTest::DbfTool + " find " + EngineTest::Quote(table) + " ID K --near");
    EXPECT_EQ(near.Output, std::to_string(firstK) + "\n");
}

}  // namespace
