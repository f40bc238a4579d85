// Every tag follows the table: keys inserted with page splits and new roots, removed with
// emptied pages taken out of the tree, replaced records moved between keys and in and out of
// FOR tags.  A seeded model-based run checks the whole walk of every tag against a
// std::multimap and the tree structure after every step, and XBase::Index reads the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <map>
#include <random>

#include "tests/engine/IndexFixtures.h"
#include "tests/engine/WorkAreaFixture.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace IndexMaintenanceTestSource {

namespace {

using IndexFixtures::Walk;
using WorkAreaFixture::Pad;

// ID C 6, NUM N 6 0, DAY D 8, FLAG L 1, NOTE C 100.
std::vector<DbfFixtures::FieldDef> ModelFields()
{
    return {{"ID", 'C', 6}, {"NUM", 'N', 6}, {"DAY", 'D', 8}, {"FLAG", 'L', 1}, {"NOTE", 'C', 100}};
}

struct Values {
    std::string Id;
    int Num = 0;
    int Day = 0;  // days after 1 January 2000; -1 blank
    bool Flag = false;
    std::string Note;
    bool Deleted = false;
};

std::string DateText(int day)
{
    if (day < 0)
        return std::string(8, ' ');
    int y = 2000 + day / 300, m = 1 + (day % 300) / 25, d = 1 + day % 25;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
    return buf;
}

std::string Stored(const Values& v)
{
    return std::string(1, v.Deleted ? '*' : ' ') + Pad(v.Id, 6) + Pad(std::to_string(v.Num), 6, true) + DateText(v.Day) +
           (v.Flag ? "T" : "F") + Pad(v.Note, 100);
}

// Day number of a date text YYYYMMDD, computed here (days from 1 January of year 1 + 1721425).
double DayNumber(const std::string& text)
{
    int y = std::stoi(text.substr(0, 4)), m = std::stoi(text.substr(4, 2)), d = std::stoi(text.substr(6, 2));
    static const int before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    auto leap = [](int yr) { return (yr % 4 == 0 && yr % 100 != 0) || yr % 400 == 0; };
    int64_t days = 365LL * (y - 1) + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400 + before[m - 1] + d +
                   (m > 2 && leap(y) ? 1 : 0);
    return static_cast<double>(days + 1721425);
}

// One tag's expected entries: keys in the tag's order, equal keys newest first.
struct ModelTag {
    const char* Name;
    std::function<bool(const Values&)> For;
    std::function<std::string(const Values&)> Key;            // comparable model key
    std::function<std::string(const std::string&)> FromFile;  // the stored key, made comparable
    bool Unique = false;
    std::multimap<std::string, uint32_t> Entries{};

    void Insert(const Values& v, uint32_t rec)
    {
        if (!For(v))
            return;
        std::string k = Key(v);
        if (Unique && Entries.count(k))
            return;
        Entries.emplace_hint(Entries.lower_bound(k), k, rec);
    }
    void Remove(const Values& v, uint32_t rec)
    {
        if (!For(v))
            return;
        auto [from, to] = Entries.equal_range(Key(v));
        for (auto it = from; it != to; ++it)
            if (it->second == rec) {
                Entries.erase(it);
                return;
            }
        ASSERT_TRUE(Unique) << Name << ": the model lost record " << rec;
    }
    // A replaced record: an unchanged key and FOR result leave its entry where it is.
    void Replace(const Values& old, const Values& now, uint32_t rec)
    {
        if (For(old) == For(now) && (!For(now) || Key(old) == Key(now)))
            return;
        Remove(old, rec);
        Insert(now, rec);
    }
};

ModelTag MakeTag(const char* name, std::function<bool(const Values&)> forCondition,
                 std::function<std::string(const Values&)> key, std::function<std::string(const std::string&)> fromFile,
                 bool unique = false)
{
    ModelTag t;
    t.Name = name;
    t.For = std::move(forCondition);
    t.Key = std::move(key);
    t.FromFile = std::move(fromFile);
    t.Unique = unique;
    return t;
}

// Order-preserving text of a number: ascending or descending byte order.
std::string NumberOrder(double v, bool descending)
{
    char buf[32];
    double shifted = descending ? 1e9 - v : v + 1e9;
    std::snprintf(buf, sizeof buf, "%020.4f", shifted);
    return buf;
}

class IndexMaintenance : public WorkAreaFixture::Fixture {
protected:
    void SetUp() override
    {
        WorkAreaFixture::Fixture::SetUp();
        table = dir / "model.dbf";
        MakeFiles(" EXCLUSIVE");
    }
    // An empty table and its seven tags, opened (openMode: " EXCLUSIVE" or shared).
    void MakeFiles(const std::string& openMode)
    {
        Dbf4::CloseDatabases();
        DbfFixtures::TableDef def;
        def.Fields = ModelFields();
        DbfFixtures::WriteFile(table, DbfFixtures::Build(def));
        IndexFixtures::WriteMdx(dir / "model.mdx", "model",
                                     {{"ID", "ID", "", 'C', 6},
                                      {"NUMD", "NUM", "", 'N', 12, true},
                                      {"DAY", "DAY", "", 'D', 8},
                                      {"LIVE", "ID", "FLAG", 'C', 6},
                                      {"NOTE", "NOTE", "", 'C', 100},
                                      {"UID", "ID", "", 'C', 6, false, true},
                                      {"UNDEL", "ID", ".NOT. DELETED()", 'C', 6}});
        ASSERT_EQ(UseIn(1, table + openMode), 0);
        ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
    }
    std::vector<ModelTag> Model()
    {
        auto text = [](const std::string& k) { return k; };
        std::vector<ModelTag> m;
        m.push_back(MakeTag("ID", [](const Values&) { return true; }, [](const Values& v) { return Pad(v.Id, 6); }, text));
        m.push_back(MakeTag("NUMD", [](const Values&) { return true; },
                     [](const Values& v) { return NumberOrder(v.Num, true); },
                     [](const std::string& k) { return NumberOrder(IndexFixtures::DecodeBcd(k), true); }));
        m.push_back(MakeTag("DAY", [](const Values&) { return true; },
                     [](const Values& v) { return v.Day < 0 ? std::string("~blank") : NumberOrder(DayNumber(DateText(v.Day)), false); },
                     [](const std::string& k) {
                         double d = IndexFixtures::DecodeDouble(k);
                         return d >= 1e100 ? std::string("~blank") : NumberOrder(d, false);
                     }));
        m.push_back(MakeTag("LIVE", [](const Values& v) { return v.Flag; }, [](const Values& v) { return Pad(v.Id, 6); }, text));
        m.push_back(MakeTag("NOTE", [](const Values&) { return true; }, [](const Values& v) { return Pad(v.Note, 100); }, text));
        m.push_back(MakeTag("UID", [](const Values&) { return true; }, [](const Values& v) { return Pad(v.Id, 6); }, text, true));
        m.push_back(MakeTag("UNDEL", [](const Values& v) { return !v.Deleted; }, [](const Values& v) { return Pad(v.Id, 6); }, text));
        return m;
    }
    // The slot of a tag by name (slot 1 holds the active tag).
    static uint8_t SlotOf(const std::string& name)
    {
        auto& st = Tzndx::AreaState(1);
        for (uint8_t s = 1; s <= Mdxformat::MaxTags; ++s)
            if (st.Slots[s] && Mdxformat::TagName(*st.Mdx.Header, st.Slots[s]->TagNo) == name)
                return s;
        return 0;
    }
    // The first difference between the file and the model, or empty.
    static std::string Compare(const ModelTag& m)
    {
        std::vector<Tzndx::WalkEntry> walked = Walk(SlotOf(m.Name));
        if (walked.size() != m.Entries.size())
            return std::string(m.Name) + ": " + std::to_string(walked.size()) + " entries, model " +
                   std::to_string(m.Entries.size());
        auto it = m.Entries.begin();
        for (std::size_t i = 0; i < walked.size(); ++i, ++it)
            if (m.FromFile(walked[i].Key) != it->first || walked[i].RecNo != it->second)
                return std::string(m.Name) + ": entry " + std::to_string(i) + " holds record " +
                       std::to_string(walked[i].RecNo) + ", model " + std::to_string(it->second);
        return {};
    }
    std::string table;
};

TEST_F(IndexMaintenance, EqualKeysPutTheNewestFirstAndUniqueTagsSkipDuplicates)
{
    Values v{"SAME", 1, 5, true, "n"};
    IndexFixtures::AppendStored(Stored(v));
    IndexFixtures::AppendStored(Stored(v));
    std::vector<Tzndx::WalkEntry> id = Walk(SlotOf("ID"));
    ASSERT_EQ(id.size(), 2u);
    EXPECT_EQ(id[0].RecNo, 2u);
    EXPECT_EQ(id[1].RecNo, 1u);
    EXPECT_EQ(Walk(SlotOf("UID")).size(), 1u);
    EXPECT_EQ(Dbf4::RecNo(), 2) << "the table stays on the appended record";
}

// Where a tag stands: its page and entry, the path of pages down to it, its key.
struct Standing {
    uint32_t Block = 0;
    int Index = 0;
    int32_t Record = 0;
    int Depth = 0;  // pages on the path
    bool Bof = false, Eof = false, OnItsPage = false;
    std::string Key, Page, Path;
    bool operator==(const Standing&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Standing& s)
{
    return os << "page " << s.Block << " entry " << s.Index << " depth " << s.Depth << " record " << s.Record << (s.Bof ? " bof" : "")
              << (s.Eof ? " eof" : "") << (s.OnItsPage ? "" : " (entry off its page)") << ", path of "
              << s.Path.size() << " bytes";
}

Standing StandingOf(const Tzndx::AnchorNode& t)
{
    Standing s;
    s.Block = t.CurrentPageBlock;
    s.Index = t.CurrentIndex;
    s.Record = Tzndx::EntryRecord(t);
    s.Bof = t.AtBof;
    s.Eof = t.AtEof;
    s.OnItsPage = t.CurrentPage == t.PageBuffer.data() &&
                  t.CurrentEntry == t.CurrentPage + Mdxformat::Node::Entries + std::size_t(t.CurrentIndex) * t.EntryLength();
    s.Key.assign(t.CurrentKey.data(), Tzndx::KeyLen(t));
    s.Page.assign(reinterpret_cast<const char*>(t.PageBuffer.data()), t.PageBuffer.size());
    for (const Tzndx::PathBlock* b = t.PathHead; b; b = b->Next) {
        s.Path += "owner " + std::to_string(b->Owner) + ":";
        const int top = b == t.PathTail ? b->Top : Tzndx::PathBlockEntries - 1;
        for (int i = 0; i <= top; ++i) {
            ++s.Depth;
            s.Path += std::to_string(b->Blocks[std::size_t(i)]) + ":";
            s.Path.append(reinterpret_cast<const char*>((*b->Pages)[std::size_t(i)].data()), Mdxformat::PageSize);
        }
        if (b == t.PathTail)
            break;
    }
    return s;
}

// The standing without the path above the page.
Standing OnPage(Standing s)
{
    s.Depth = 0;
    s.Path.clear();
    return s;
}

// After each append and replace the active tag stands on the record's entry exactly as a
// search for it leaves it (page, entry, key; the path too, unless the change left the path for
// the next move to seek), whether pages split or not, in tags of every kind; and the next
// record in key order is one Skip away.
TEST_F(IndexMaintenance, TheActiveTagStandsOnAChangedRecordAsASearchWouldLeaveIt)
{
    struct Case {
        const char* Tag;
        const char* OpenMode;
        std::size_t KeptPages;  // a budget of two writes kept pages back during each change
    };
    const Case cases[] = {{"ID", " EXCLUSIVE", Tzndx::DefaultPageBudget},
                          {"NUMD", " EXCLUSIVE", Tzndx::DefaultPageBudget},
                          {"NOTE", " EXCLUSIVE", Tzndx::DefaultPageBudget},
                          {"UID", " EXCLUSIVE", Tzndx::DefaultPageBudget},
                          {"LIVE", " EXCLUSIVE", Tzndx::DefaultPageBudget},
                          {"NOTE", " EXCLUSIVE", 2},
                          {"NOTE", "", Tzndx::DefaultPageBudget}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Tag) + c.OpenMode + ", " + std::to_string(c.KeptPages) + " pages kept");
        const std::size_t budget = Tzndx::SetPageBudget(c.KeptPages);
        MakeFiles(c.OpenMode);
        ASSERT_TRUE(Tzndx::SetOrderToTag(c.Tag)) << Tzcommon::ErrorMessage;
        ASSERT_TRUE(Dbf4::FLock());  // a shared table is written under its lock
        std::vector<ModelTag> all = Model();
        ModelTag& model = *std::find_if(all.begin(), all.end(), [&](const ModelTag& m) { return m.Name == std::string(c.Tag); });
        std::mt19937 rng(4711);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        std::vector<Values> rows;
        int deepest = 0;
        for (int step = 1; step <= 240; ++step) {
            // Repeated values: equal keys; long notes: a tree three pages deep.
            Values v{"I" + std::to_string(pick(150)), pick(60) - 30, pick(500), pick(3) != 0,
                     "N" + std::to_string(pick(200)) + std::string(60, 'x')};
            int32_t rec = static_cast<int32_t>(rows.size()) + 1;
            if (rows.size() < 20 || pick(4) != 0) {
                IndexFixtures::AppendStored(Stored(v));
                rows.push_back(v);
                model.Insert(v, static_cast<uint32_t>(rec));
            } else {
                rec = pick(static_cast<int>(rows.size())) + 1;
                IndexFixtures::ReplaceStored(rec, Stored(v));
                model.Replace(rows[std::size_t(rec - 1)], v, static_cast<uint32_t>(rec));
                rows[std::size_t(rec - 1)] = v;
            }
            ASSERT_EQ(Tzcommon::DBFError, 0) << "step " << step << ": " << Tzcommon::ErrorMessage;
            Tzndx::AnchorNode& active = *Tzndx::AreaState(1).Slots[1];
            const Standing after = StandingOf(active);
            Tzndx::SyncIndex(false);
            const Standing sought = StandingOf(active);
            if (after.Path.starts_with("owner 0:"))
                ASSERT_EQ(OnPage(after), OnPage(sought)) << "step " << step << ", record " << rec;
            else
                ASSERT_EQ(after, sought) << "step " << step << ", record " << rec;
            deepest = std::max(deepest, sought.Depth);
            // The record's entry and the one after it in the model.
            auto [from, to] = model.Entries.equal_range(model.Key(v));
            auto it = std::find_if(from, to, [&](const auto& e) { return e.second == static_cast<uint32_t>(rec); });
            if (it == to)
                continue;  // not in the tag (FOR condition, or a unique tag's repeated key)
            ASSERT_EQ(after.Record, rec) << "step " << step;
            Dbf4::Skip(1);
            if (++it == model.Entries.end())
                EXPECT_TRUE(Dbf4::dEOF()) << "step " << step;
            else
                EXPECT_EQ(Dbf4::RecNo(), static_cast<int32_t>(it->second)) << "step " << step;
        }
        Dbf4::Unlock();
        Tzndx::SetPageBudget(budget);
        ASSERT_EQ(Compare(model), "");
        ASSERT_EQ(Tzndx::CheckIndex(), "");
        EXPECT_GE(deepest, 2) << "the tree grew past its root: paths through interior pages";
    }
}

TEST_F(IndexMaintenance, ShortCharacterKeysAreBlankPaddedToTheKeyLength)
{
    Dbf4::CloseDatabases();
    IndexFixtures::WriteMdx(dir / "model.mdx", "model", {{"TRIMID", "TRIM(ID)", "", 'C', 6}});
    ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0);
    ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
    IndexFixtures::AppendStored(Stored({"AB", 1, 1, true, "x"}));
    IndexFixtures::AppendStored(Stored({"ABCDEF", 2, 2, true, "y"}));
    std::vector<Tzndx::WalkEntry> w = Walk(1);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].Key, "AB    ") << "no stale bytes after the text";
    EXPECT_EQ(w[1].Key, "ABCDEF");
    Tzndx::Set_Exact_On();
    Tzndx::Find("AB");
    Tzndx::Set_Exact_Off();
    EXPECT_TRUE(Tzndx::Found);
    EXPECT_EQ(Dbf4::RecNo(), 1);
}

TEST_F(IndexMaintenance, FullLeafSplitsInHalvesUnderANewRoot)
{
    // 84 six-byte keys fill the ID tag's root leaf; the 85th splits it 42/42 first.
    for (int n = 1; n <= 85; ++n)
        IndexFixtures::AppendStored(Stored({Pad(std::to_string(1000 + n), 6), n, n, true, "x"}));
    Tzndx::AnchorNode& t = *Tzndx::AreaState(1).Slots[SlotOf("ID")];
    Mdxformat::Page root{};
    Tzndx::SeekAndRead(1, SlotOf("ID"), t.RootBlock(), root.data());
    EXPECT_EQ(Mdxformat::Get16(&root[Mdxformat::Node::Count]), 1) << "a new root with one key";
    Mdxformat::Page left{}, right{};
    Tzndx::SeekAndRead(1, SlotOf("ID"), Mdxformat::Get32(&root[8]), left.data());
    Tzndx::SeekAndRead(1, SlotOf("ID"), Mdxformat::Get32(&root[8 + 12]), right.data());
    EXPECT_EQ(Mdxformat::Get16(&left[0]), 42);
    EXPECT_EQ(Mdxformat::Get16(&right[0]), 43);
    EXPECT_EQ(Tzndx::CheckIndex(), "");

    // The structure check names a separator that no longer equals its subtree's largest key.
    uint32_t rootBlock = t.RootBlock();
    Dbf4::CloseDatabases();
    {
        FileModel::TFile f;
        ASSERT_EQ(f.Open(dir / "model.mdx", FileModel::fmReadWriteExclusive), 0);
        ASSERT_EQ(f.Seek(int64_t{rootBlock} * Mdxformat::BlockSize + Mdxformat::Node::Entries + 4), 0);
        ASSERT_EQ(f.BlockWrite("0000", 4), 0);
        ASSERT_EQ(f.Close(), 0);
    }
    auto check = EngineTest::RunCommand(EngineTest::DbfTool + " check " + EngineTest::Quote(table));
    EXPECT_EQ(check.Status, 1);
    EXPECT_NE(check.Output.find("tag ID: page " + std::to_string(rootBlock) + ": separator 0 differs"), std::string::npos)
        << check.Output;
}

TEST_F(IndexMaintenance, MissingKeyOfTheCurrentRecordIsReported)
{
    IndexFixtures::AppendStored(Stored({"A", 1, 1, true, "a"}));
    IndexFixtures::AppendStored(Stored({"B", 2, 2, true, "b"}));
    // A replace that leaves the tags alone: record 2's new key is in no tag.
    Dbf4::Go(2);
    IndexFixtures::SetStored(Stored({"C", 2, 2, true, "b"}));
    Dbf4::ReplaceNoUpdate();
    ASSERT_EQ(Tzcommon::DBFError, 0);
    Dbf4::Go(1);
    Dbf4::Go(2);
    EXPECT_EQ(Tzcommon::DBFError, Tzndx::ecKeyNotInIndex);
    EXPECT_NE(Tzcommon::ErrorMessage.find("Key: \"C\" not in index: "), std::string::npos) << Tzcommon::ErrorMessage;
    EXPECT_NE(Tzcommon::ErrorMessage.find("[tag: ID]. [SyncIndex-1] Record: 2"), std::string::npos)
        << Tzcommon::ErrorMessage;
}

TEST_F(IndexMaintenance, AnotherAreasAppendIsFoundThroughTheSharedIndex)
{
    Dbf4::CloseDatabases();
    ASSERT_EQ(UseIn(1, table), 0);
    ASSERT_TRUE(Tzndx::SetIndexTo(""));
    ASSERT_EQ(UseIn(2, table + " ALIAS OTHER"), 0);
    ASSERT_TRUE(Tzndx::SetIndexTo(""));
    // Area 1 appends under its file lock, as another program would.
    Dbf4::Select(1);
    ASSERT_TRUE(Dbf4::FLock());
    for (int n = 1; n <= 100; ++n)
        IndexFixtures::AppendStored(Stored({"K" + std::to_string(n), n, n, n % 2 == 0, "x"}));
    ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    Dbf4::Unlock();
    Dbf4::Select(2);
    Tzndx::Find("K77");
    EXPECT_TRUE(Tzndx::Found) << "the new root and the new record count are seen";
    EXPECT_EQ(Dbf4::RecNo(), 77);
    EXPECT_EQ(Dbf4::RecCount(), 100);
    ASSERT_TRUE(Tzndx::SetOrderToTag("LIVE"));
    std::vector<int32_t> seen;
    for (Dbf4::GoTop(); !Dbf4::dEOF(); Dbf4::Skip(1))
        seen.push_back(Dbf4::RecNo());
    EXPECT_EQ(seen.size(), 50u);
    EXPECT_EQ(Tzndx::CheckIndex(), "");
}

// Pages one area has read are never used past another's writes: after area 2 has found keys,
// area 1 replaces one and appends enough to split pages, and area 2's next searches find the
// new keys and not the old one.
TEST_F(IndexMaintenance, AnotherAreasKeyChangesShowInTheNextSearch)
{
    Dbf4::CloseDatabases();
    ASSERT_EQ(UseIn(1, table), 0);
    ASSERT_TRUE(Tzndx::SetIndexTo(""));
    ASSERT_EQ(UseIn(2, table + " ALIAS OTHER"), 0);
    ASSERT_TRUE(Tzndx::SetIndexTo(""));
    auto appendUnderLock = [this](int from, int to) {
        Dbf4::Select(1);
        ASSERT_TRUE(Dbf4::FLock());
        for (int n = from; n <= to; ++n)
            IndexFixtures::AppendStored(Stored({"K" + std::to_string(n), n, n, true, "x"}));
        ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        Dbf4::Unlock();
    };
    appendUnderLock(1, 100);
    Dbf4::Select(2);
    for (int n : {42, 7, 99}) {
        Tzndx::Find("K" + std::to_string(n));
        EXPECT_TRUE(Tzndx::Found) << n;
        EXPECT_EQ(Dbf4::RecNo(), n);
    }
    Dbf4::Select(1);
    ASSERT_TRUE(Dbf4::FLock());
    IndexFixtures::ReplaceStored(42, Stored({"Q42", 42, 42, true, "x"}));
    Dbf4::Unlock();
    appendUnderLock(101, 400);
    Dbf4::Select(2);
    Tzndx::Find("K42");
    EXPECT_FALSE(Tzndx::Found);
    EXPECT_TRUE(Dbf4::dEOF());
    Tzndx::Find("Q42");
    EXPECT_TRUE(Tzndx::Found);
    EXPECT_EQ(Dbf4::RecNo(), 42);
    Tzndx::Find("K377");
    EXPECT_TRUE(Tzndx::Found);
    EXPECT_EQ(Dbf4::RecNo(), 377);
    EXPECT_EQ(Tzndx::CheckIndex(), "");
}

// Another area's appends split the root of a tag (the NOTE tag's page holds nine keys) after
// this area last read the tag's header, as another program's do between this program's move
// to a record and its replace: the replace works on the tag as the other left it, so the old
// key is found and taken out, the new one goes in where searches find it, and every tag
// agrees with the records.
TEST_F(IndexMaintenance, AReplaceAfterAnotherAreasRootSplitWorksOnTheNewRoot)
{
    Dbf4::CloseDatabases();
    ASSERT_EQ(UseIn(1, table), 0);
    ASSERT_TRUE(Tzndx::SetIndexTo(""));
    ASSERT_TRUE(Tzndx::SetOrderToTag("NOTE"));
    ASSERT_EQ(UseIn(2, table + " ALIAS OTHER"), 0);
    ASSERT_TRUE(Tzndx::SetIndexTo(""));
    ASSERT_TRUE(Tzndx::SetOrderToTag("NOTE"));
    auto append = [this](int n) {
        IndexFixtures::AppendStored(Stored({"K" + std::to_string(n), n, n, true, "N" + std::to_string(n)}));
    };
    Dbf4::Select(1);
    ASSERT_TRUE(Dbf4::FLock());
    for (int n = 1; n <= 300; ++n)
        append(n);
    Dbf4::Unlock();
    Dbf4::Select(2);
    Dbf4::Go(290);
    ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    const uint32_t rootSeen = Tzndx::AreaState(2).Slots[1]->RootBlock();
    Dbf4::Select(1);
    ASSERT_TRUE(Dbf4::FLock());
    for (int n = 301; n <= 3000 && Tzndx::AreaState(1).Slots[1]->RootBlock() == rootSeen; ++n)
        append(n);
    ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    Dbf4::Unlock();
    ASSERT_NE(Tzndx::AreaState(1).Slots[1]->RootBlock(), rootSeen) << "area 1 split the root";

    Dbf4::Select(2);
    ASSERT_TRUE(Dbf4::RLock());
    IndexFixtures::SetStored(Stored({"Q290", 290, 290, true, "A290"}));
    Dbf4::Replace();
    EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    Dbf4::Unlock();
    EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "");
    EXPECT_EQ(Tzndx::CheckIndex(), "");
    Dbf4::Select(1);
    Tzndx::Find("A290");
    EXPECT_TRUE(Tzndx::Found);
    EXPECT_EQ(Dbf4::RecNo(), 290);
    Tzndx::Find("N290");
    EXPECT_FALSE(Tzndx::Found) << "the old key is gone";
}

TEST_F(IndexMaintenance, ForTagFollowsFlipsAndKeepsOtherRecordsEntries)
{
    // Records 1 and 2 share the key; 2 is outside the FOR condition.
    IndexFixtures::AppendStored(Stored({"K", 1, 1, true, "a"}));
    IndexFixtures::AppendStored(Stored({"K", 2, 2, false, "b"}));
    uint8_t live = SlotOf("LIVE");
    ASSERT_EQ(Walk(live).size(), 1u);
    // Record 2 changes a field outside every key while its FOR stays false: record 1's
    // entry with the same key must stay.
    IndexFixtures::ReplaceStored(2, Stored({"K", 3, 2, false, "b"}));
    ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    ASSERT_EQ(Walk(live).size(), 1u);
    EXPECT_EQ(Walk(live)[0].RecNo, 1u);
    // Its FOR turns true with the key unchanged: it enters the tag.
    IndexFixtures::ReplaceStored(2, Stored({"K", 3, 2, true, "b"}));
    ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
    std::vector<Tzndx::WalkEntry> w = Walk(live);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].RecNo, 2u);
    // And leaves it again.
    IndexFixtures::ReplaceStored(2, Stored({"K", 3, 2, false, "b"}));
    ASSERT_EQ(Walk(live).size(), 1u);
    EXPECT_EQ(Walk(live)[0].RecNo, 1u);
    // Emptied FOR tag: the root is an empty leaf and the key-present byte is cleared.
    IndexFixtures::ReplaceStored(1, Stored({"K", 1, 1, false, "a"}));
    EXPECT_TRUE(Walk(live).empty());
    EXPECT_EQ(Tzndx::AreaState(1).Slots[live]->Header[Mdxformat::TagHeader::KeyPresent], 0);
    EXPECT_EQ(Tzndx::CheckIndex(), "");
}

// A removal that finds no entry of its record fails only where every record must be listed:
// a unique tag lists one record per key, and a FOR tag leaves out the records that do not meet
// its condition, whether or not another record holds the same key.
TEST_F(IndexMaintenance, RemovingAMissingEntryFailsOnlyWhereTheTagListsEveryRecord)
{
    // Records 1 and 2 share the key; 2 is outside LIVE's condition and, as the later one, UID's.
    IndexFixtures::AppendStored(Stored({"K", 1, 1, true, "a"}));
    IndexFixtures::AppendStored(Stored({"K", 2, 2, false, "b"}));
    struct Case {
        const char* tag;
        const char* key;
        int32_t recNo;
        int expected;
    };
    const Case cases[] = {
        {"ID", "Z", 1, -1},  // no such key in a tag that lists every record
        {"ID", "K", 3, -1},  // the key is there, for other records only
        {"UID", "K", 2, 0},  {"UID", "Z", 1, 0},  {"LIVE", "Z", 2, 0},
        {"LIVE", "K", 2, 0},  // the key is there for record 1 alone
    };
    for (const Case& c : cases) {
        const uint8_t slot = SlotOf(c.tag);
        const std::size_t before = Walk(slot).size();
        EXPECT_EQ(Tzndx::DeleteKey(c.key, slot, c.recNo), c.expected) << c.tag << " " << c.key << " " << c.recNo;
        EXPECT_EQ(Walk(slot).size(), before) << c.tag << ": nothing to remove";
    }
    // The entry that is there goes, and the other record's entry of the same key stays.
    EXPECT_EQ(Tzndx::DeleteKey("K", SlotOf("ID"), 2), 0);
    std::vector<Tzndx::WalkEntry> id = Walk(SlotOf("ID"));
    ASSERT_EQ(id.size(), 1u);
    EXPECT_EQ(id[0].RecNo, 1u);
}

// A FOR condition that reads the deletion flag, alone or with a field: deleting, recalling,
// replacing a deleted record and appending each take the record into the tag or out of it, so
// that the tag lists exactly the records that meet the condition under their current keys, a
// search finds each of them, and dbftool (another program) finds the tags whole.
TEST_F(IndexMaintenance, ForTagsFollowDeletionsAndRecallsWhateverTheirCondition)
{
    struct Case {
        const char* For;
        std::function<bool(const Values&)> Holds;
    };
    const Case cases[] = {
        {".NOT. DELETED()", [](const Values& v) { return !v.Deleted; }},
        {"DELETED()", [](const Values& v) { return v.Deleted; }},
        {"DELETED() .OR. NUM > 5", [](const Values& v) { return v.Deleted || v.Num > 5; }},
        {".NOT. DELETED() .AND. FLAG", [](const Values& v) { return !v.Deleted && v.Flag; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.For);
        Dbf4::CloseDatabases();
        DbfFixtures::TableDef def;
        def.Fields = ModelFields();
        DbfFixtures::WriteFile(table, DbfFixtures::Build(def));
        IndexFixtures::WriteMdx(dir / "model.mdx", "model", {{"COND", "ID", c.For, 'C', 6}});
        ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0);
        ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
        ModelTag model = MakeTag("COND", c.Holds, [](const Values& v) { return Pad(v.Id, 6); },
                                 [](const std::string& k) { return k; });
        std::vector<Values> rows;
        auto append = [&](Values v) {
            IndexFixtures::AppendStored(Stored(v));
            rows.push_back(v);
            model.Insert(v, static_cast<uint32_t>(rows.size()));
        };
        auto change = [&](int32_t n, const std::function<void(Values&)>& edit, const std::function<void()>& write) {
            Values& row = rows[static_cast<std::size_t>(n - 1)];
            const Values old = row;
            edit(row);
            Dbf4::Go(n);
            write();
            model.Replace(old, row, static_cast<uint32_t>(n));
        };
        auto del = [&](int32_t n) { change(n, [](Values& v) { v.Deleted = true; }, [] { Dbf4::DeleteRec(); }); };
        auto recall = [&](int32_t n) { change(n, [](Values& v) { v.Deleted = false; }, [] { Dbf4::RecallRec(); }); };
        auto replace = [&](int32_t n, const std::string& id, int num) {
            change(n, [&](Values& v) { v.Id = id; v.Num = num; }, [&] {
                IndexFixtures::SetStored(Stored(rows[static_cast<std::size_t>(n - 1)]));
                Dbf4::Replace();
            });
        };
        const std::vector<std::pair<std::string, std::function<void()>>> steps = {
            {"append four", [&] {
                 append({"K1", 1, 1, true, "a"});
                 append({"K2", 7, 2, false, "b"});
                 append({"K3", 3, 3, true, "c"});
                 append({"K4", 9, 4, true, "d"});
             }},
            {"delete 2", [&] { del(2); }},
            {"replace deleted 2", [&] { replace(2, "K2NEW", 2); }},
            {"recall 2", [&] { recall(2); }},
            {"delete 1 and 4", [&] { del(1); del(4); }},
            {"recall 4", [&] { recall(4); }},
            {"replace 3 over five", [&] { replace(3, "K3NEW", 8); }},
            {"append deleted", [&] { append({"K5", 2, 5, true, "e", true}); }},
            {"recall 5", [&] { recall(5); }},
        };
        for (const auto& [what, step] : steps) {
            SCOPED_TRACE(what);
            step();
            ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
            EXPECT_EQ(Compare(model), "");
            EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "");
            // Every record the condition holds for is found under its own key.
            ASSERT_TRUE(Tzndx::SetOrderToTag("COND"));
            for (std::size_t i = 0; i < rows.size(); ++i) {
                if (!c.Holds(rows[i]))
                    continue;
                Tzcommon::DBFError = 0;
                Tzndx::Find(rows[i].Id);
                EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
                EXPECT_TRUE(Tzndx::Found) << rows[i].Id;
                EXPECT_EQ(Dbf4::RecNo(), static_cast<int32_t>(i + 1)) << rows[i].Id;
            }
        }
        Dbf4::CloseDatabases();
        auto check = EngineTest::RunCommand(EngineTest::DbfTool + " check " + EngineTest::Quote(table));
        EXPECT_EQ(check.Status, 0) << check.Output;
    }
}

TEST_F(IndexMaintenance, EmptiedPagesLeaveTheTreeUpToTheRoot)
{
    // The NOTE tag holds 9 keys a page: 200 records make a tree of three levels.
    const int count = 200;
    for (int n = 1; n <= count; ++n)
        IndexFixtures::AppendStored(Stored({"A", n, n, true, "N" + std::to_string(100000 + n)}));
    uint8_t note = SlotOf("NOTE");
    ASSERT_EQ(Tzndx::CheckIndex(), "");
    // Move every key to the far end, from the lowest up: leaves and interior pages on the left
    // lose their last entries and children one after another.
    for (int n = 1; n <= count; ++n) {
        IndexFixtures::ReplaceStored(n, Stored({"A", n, n, true, "Z" + std::to_string(100000 + n)}));
        ASSERT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        ASSERT_EQ(Tzndx::CheckIndex(), "") << "after record " << n;
    }
    std::vector<Tzndx::WalkEntry> w = Walk(note);
    ASSERT_EQ(w.size(), static_cast<std::size_t>(count));
    for (int n = 1; n <= count; ++n)
        EXPECT_EQ(w[static_cast<std::size_t>(n - 1)].RecNo, static_cast<uint32_t>(n));
}

TEST_F(IndexMaintenance, SeededRandomRunMatchesTheModel)
{
    std::mt19937 rng(1212);
    std::vector<ModelTag> model = Model();
    std::vector<Values> rows;
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto randomValues = [&] {
        Values v;
        v.Id = "I" + std::to_string(pick(150));
        v.Num = pick(400) - 200;
        v.Day = pick(20) == 0 ? -1 : pick(3000);
        v.Flag = pick(3) != 0;
        v.Note = "N" + std::to_string(pick(300));
        return v;
    };
    const int steps = 5000;
    // Every step while the trees are small and splitting most, then every fifth (the
    // sanitizer build walks six tags in each check).
    auto checkNow = [](int step) { return step <= 1000 || step % 5 == 0; };
    for (int step = 1; step <= steps; ++step) {
        int what = pick(100);
        std::string doing;
        if (rows.empty() || what < 40 || (step > 3000 && step < 3400 && what < 50)) {
            Values v = randomValues();
            IndexFixtures::AppendStored(Stored(v));
            rows.push_back(v);
            for (ModelTag& m : model)
                m.Insert(v, static_cast<uint32_t>(rows.size()));
            doing = "append";
        } else if (what < 88) {
            int n = pick(static_cast<int>(rows.size())) + 1;
            Values old = rows[static_cast<std::size_t>(n - 1)];
            Values v = old;
            switch (pick(5)) {
            case 0: v.Flag = !v.Flag; break;                 // FOR flip, keys unchanged
            case 1: v = randomValues(); break;               // everything
            case 2: v.Num = pick(400) - 200; break;          // one key
            case 3: v.Note = "N" + std::to_string(pick(300)); break;
            default: v.Id = "I" + std::to_string(pick(150)); v.Flag = pick(2) == 0; break;
            }
            v.Deleted = old.Deleted;
            IndexFixtures::ReplaceStored(n, Stored(v));
            rows[static_cast<std::size_t>(n - 1)] = v;
            for (ModelTag& m : model)
                m.Replace(old, v, static_cast<uint32_t>(n));
            doing = "replace " + std::to_string(n);
        } else {
            int n = pick(static_cast<int>(rows.size())) + 1;
            Dbf4::Go(n);
            Values old = rows[static_cast<std::size_t>(n - 1)];
            Values v = old;
            v.Deleted = !old.Deleted;
            v.Deleted ? Dbf4::DeleteRec() : Dbf4::RecallRec();
            rows[static_cast<std::size_t>(n - 1)] = v;
            for (ModelTag& m : model)
                m.Replace(old, v, static_cast<uint32_t>(n));
            doing = (v.Deleted ? "delete " : "recall ") + std::to_string(n);
        }
        ASSERT_EQ(Tzcommon::DBFError, 0) << "step " << step << " " << doing << ": " << Tzcommon::ErrorMessage;
        if (checkNow(step) || step == steps) {
            ASSERT_EQ(Tzndx::CheckIndex(), "") << "step " << step << " " << doing;
            for (const ModelTag& m : model)
                ASSERT_EQ(Compare(m), "") << "step " << step << " " << doing;
        }
        if (step == 2500) {
            // Every record leaves the FOR tag, then half come back: an emptied tree regrows.
            for (std::size_t i = 0; i < rows.size(); ++i) {
                Values v = rows[i];
                for (int pass = 0; pass < 2; ++pass) {
                    if (pass == 1 && i % 2 == 0)
                        break;
                    Values before = v;
                    v.Flag = pass == 1;
                    IndexFixtures::ReplaceStored(static_cast<int32_t>(i + 1), Stored(v));
                    for (ModelTag& m : model)
                        m.Replace(before, v, static_cast<uint32_t>(i + 1));
                }
                rows[i] = v;
            }
            ASSERT_EQ(Tzndx::CheckIndex(), "");
            for (const ModelTag& m : model)
                ASSERT_EQ(Compare(m), "");
        }
    }
    // The tags grew past one level and the navigation walks them in the model's order.
    Tzndx::AnchorNode& id = *Tzndx::AreaState(1).Slots[SlotOf("ID")];
    Mdxformat::Page root{};
    Tzndx::SeekAndRead(1, SlotOf("ID"), id.RootBlock(), root.data());
    EXPECT_NE(Mdxformat::Get32(&root[8 + Mdxformat::Get16(&root[0]) * 12]), 0u) << "the root is interior";
    ASSERT_TRUE(Tzndx::SetOrderToTag("NUMD"));
    std::vector<int32_t> seen;
    for (Dbf4::GoTop(); !Dbf4::dEOF(); Dbf4::Skip(1))
        seen.push_back(Dbf4::RecNo());
    std::vector<int32_t> expected;
    for (const auto& [k, rec] : model[1].Entries)
        expected.push_back(static_cast<int32_t>(rec));
    EXPECT_EQ(seen, expected);
    Dbf4::CloseDatabases();

    // An independent reader walks the same entries.
    for (const ModelTag& m : model) {
        if (std::string(m.Name) == "NUMD" || std::string(m.Name) == "DAY")
            continue;  // XBase::Index decodes only character keys reliably here
        auto r = EngineTest::RunCommand("index_dump " + EngineTest::Quote(dir / "model.mdx") + " " + m.Name);
        ASSERT_EQ(r.Status, 0) << r.Output;
        std::vector<uint32_t> recs;
        for (std::size_t at = 0, nl; (nl = r.Output.find('\n', at)) != std::string::npos; at = nl + 1) {
            std::string line = r.Output.substr(at, nl - at);
            recs.push_back(static_cast<uint32_t>(std::stoul(line.substr(line.rfind(' ') + 1))));
        }
        std::vector<uint32_t> want;
        for (const auto& [k, rec] : m.Entries)
            want.push_back(rec);
        EXPECT_EQ(recs, want) << m.Name;
    }
    auto check = EngineTest::RunCommand(EngineTest::DbfTool + " check " + EngineTest::Quote(table));
    EXPECT_EQ(check.Status, 0) << check.Output;
}

}  // namespace

}  // namespace IndexMaintenanceTestSource
