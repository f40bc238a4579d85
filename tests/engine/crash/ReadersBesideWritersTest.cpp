// Readers beside a writer of the same shared table, the moment forced rather than met by
// chance: a writer in a program of its own held between its record write and its key change
// (the key-change seam), where a reader meets it (an order changed, a search, a tag walk
// forward and back, a second program that opens the table); and a work area whose record, or
// whose end of file, another program changed after the area read it.  The index is sound
// throughout, so a reader is never refused: it waits for the writer's section or reads the
// record again, and sees the record as it was before the change or after it, whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/index/Mdxformat.h"
#include "engine/index/Tzndx.h"
#include "engine/storage/Dbf4.h"
#include "engine/storage/Tzcommon.h"
#include "framework/runtime/files/FileModel.h"
#include "tests/engine/ChildPrograms.h"
#include "tests/engine/IndexFixtures.h"
#include "tests/engine/RunRecords.h"
#include "tests/engine/WorkAreaFixture.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace ReadersBesideWritersTestSource {

namespace {

using ChildPrograms::Pipe;

constexpr int32_t kRecords = 40;
constexpr int32_t kChanged = 7;  // the record the writers change
// A writer's exit status when no reader waited for it and the test let it go on.
constexpr int kNobodyWaited = 3;
constexpr auto kLookAgain = std::chrono::milliseconds(1);

// Record r as the n-th replace leaves it: another name, the same quantity (RunRecords::Replaced
// is the first).
std::string ChangedStored(int32_t r, int n) { return RunRecords::Stored(r + 5 * n * RunRecords::QtyModulus); }
std::string ChangedName(int32_t r, int n) { return RunRecords::Name(r + 5 * n * RunRecords::QtyModulus); }

// A name as the NAME tag holds it (padded to the field), so that a search matches it alone.
std::string NameKey(const std::string& name) { return WorkAreaFixture::Pad(name, 10); }

// Whether a program waits its turn for a lock on file: it holds the turn byte at offset while
// it waits (FileModel's LockInTurn).
bool SomeoneWaitsAt(const std::string& file, int64_t turn)
{
    FileModel::TFile probe;
    bool held = false;
    return probe.Open(file, FileModel::fmReadShared) == 0 && probe.HeldByOthers(turn, 1, held) == 0 && held;
}

// The root block of the index's first tag (NAME) as the file holds it.
uint32_t FirstTagRoot(const std::string& mdx)
{
    using namespace Mdxformat;
    std::ifstream f(mdx, std::ios::binary);
    HeaderArea header{};
    f.read(reinterpret_cast<char*>(header.data()), header.size());
    std::array<uint8_t, TagHeader::RootBlock + sizeof(uint32_t)> image{};
    f.seekg(std::streamoff{TagHeaderBlock(header, 1)} * BlockSize);
    f.read(reinterpret_cast<char*>(image.data()), image.size());
    return Get32(image.data() + TagHeader::RootBlock);
}

// The current record's NAME, trimmed.
std::string CurrentName()
{
    const Dbf4::WorkAreaType* a = Dbf4::SelectedArea();
    std::string name(reinterpret_cast<const char*>(a->Table.RecBuf.data()) + 1, 10);
    return name.substr(0, name.find_last_not_of(' ') + 1);
}

// One write of a writer program: record Rec replaced by Stored, or Stored appended (Rec 0);
// Hold stops it between its record write and its key change.
struct TWrite {
    int32_t Rec;
    std::string Stored;
    bool Hold;
};

class ReadersBesideWriters : public WorkAreaFixture::Fixture {
protected:
    void TearDown() override
    {
        Tzndx::WriteSectionSeam = nullptr;
        Tzndx::ReadSectionSeam = nullptr;
        Dbf4::CloseDatabases();
        Tzcommon::MultiUser = false;
        WorkAreaFixture::Fixture::TearDown();
    }
    // fish.dbf with records 1 to records (RunRecords) and its index, no semaphore file.
    void MakeTable(int32_t records)
    {
        Tzcommon::MultiUser = false;
        table = Table("fish.dbf", RunRecords::StoredUpTo(records));
        ASSERT_EQ(UseIn(1, table + " EXCLUSIVE"), 0);
        ASSERT_TRUE(Tzndx::MakeIndex(RunRecords::Tags(), "")) << Tzcommon::ErrorMessage;
        Dbf4::CloseDatabases();
        Tzcommon::MultiUser = true;
        names.clear();
        for (int32_t r = 1; r <= records; ++r)
            names[r] = RunRecords::Name(r);
    }
    std::string Sibling(const char* extension) const
    {
        return (std::filesystem::path(table).replace_extension(extension)).string();
    }
    // The reader: the table open shared in area 1 with its index, in the order of tag.
    void OpenReader(const char* tag)
    {
        ASSERT_EQ(UseIn(1, table), 0) << Tzcommon::ErrorMessage;
        ASSERT_TRUE(Tzndx::SetIndexTo("")) << Tzcommon::ErrorMessage;
        ASSERT_TRUE(Tzndx::SetOrderToTag(tag)) << Tzcommon::ErrorMessage;
    }
    // Runs write in a program of its own (a forked child with the table open under another
    // alias in area 2; it leaves the test's area 1 alone).  A held write says so through held
    // and goes on once another program waits its turn for the writer's section (the table's
    // header byte or the semaphore's bytes), or when the test sends go.  Exit status 0, or
    // kNobodyWaited when the test let it go on, or the engine's error word.
    pid_t StartWriter(const TWrite& write)
    {
        const std::string semaphore = Sibling(".@S@");
        const pid_t pid = ::fork();
        if (pid != 0)
            return pid;
        Tzndx::ReadSectionSeam = nullptr;  // the reader's, not this program's
        bool waited = false;
        if (write.Hold)
            Tzndx::WriteSectionSeam = [&](const std::string& at) {
                if (at != Tzndx::KeyChangeSeam)
                    return;
                held.Send();
                while (!(waited = SomeoneWaitsAt(semaphore, Tzndx::SemaphoreTurnOffset) ||
                                  SomeoneWaitsAt(table, Dbf4::HeaderTurnOffset)) &&
                       !go.Wait(0))
                    std::this_thread::sleep_for(kLookAgain);
            };
        Dbf4::Select(2);
        Dbf4::Use(table + " ALIAS WRITER");
        if (Tzcommon::DBFError == 0 && Tzndx::SetIndexTo("")) {
            if (write.Rec == 0 ? Dbf4::ALock() : (Dbf4::Go(write.Rec), Dbf4::RLock())) {
                IndexFixtures::SetStored(write.Stored);
                write.Rec == 0 ? Dbf4::Append() : Dbf4::Replace();
            }
        }
        const int code = Tzcommon::DBFError;
        Dbf4::Unlock();
        Dbf4::CloseWorkArea();
        ::_exit(code != 0 ? code : write.Hold && !waited ? kNobodyWaited : 0);
    }
    // Runs write to its end; its exit status.
    int Write(const TWrite& write)
    {
        Note(write);
        return ChildPrograms::Join(StartWriter(write));
    }
    // Runs read with a held write beside it: the writer stands between its record and its keys
    // before read begins, or (whenReaderLeft) from the moment read first leaves a read section
    // of its own.  Then lets the writer go on (if no reader waited) and expects that the
    // reader waited.
    void ReadBesideHeldWrite(const TWrite& write, const std::function<void()>& read, bool whenReaderLeft = false)
    {
        Note(write);
        pid_t writer = 0;
        auto start = [&] {
            writer = StartWriter(write);
            ASSERT_TRUE(held.Wait()) << "the writer never reached its key change";
        };
        if (whenReaderLeft)
            Tzndx::ReadSectionSeam = [&](const std::string&) {
                if (writer == 0)
                    start();
            };
        else
            start();
        Dbf4::Select(1);
        Tzcommon::DBFError = 0;
        read();
        Tzndx::ReadSectionSeam = nullptr;
        ASSERT_NE(writer, 0) << "the reader left no read section";
        go.Send();
        EXPECT_EQ(ChildPrograms::Join(writer), 0) << "the reader did not wait for the writer's section";
        while (go.Wait(0)) {
        }
    }
    // The name that write leaves its record with.
    void Note(const TWrite& write)
    {
        const std::string name = write.Stored.substr(1, 10);
        names[write.Rec != 0 ? write.Rec : static_cast<int32_t>(names.size()) + 1] = name.substr(0, name.find(' '));
    }
    // The records in NAME order after the writes, with their names.
    std::vector<std::pair<std::string, int32_t>> InNameOrder() const
    {
        std::vector<std::pair<std::string, int32_t>> order;
        for (const auto& [r, name] : names)
            order.emplace_back(NameKey(name), r);
        std::sort(order.begin(), order.end());
        return order;
    }

    std::string table;
    std::map<int32_t, std::string> names;  // every record's name as the writes left it
    Pipe held, go;
};

}  // namespace

// A work area stands on a record that another program then changes (its NAME key moves), or at
// its end of file when another program then appends: a change of order finds the record as the
// file holds it now (or stays at the end), every time, never error 212; the area goes on from
// there in the new order.
TEST_F(ReadersBesideWriters, AWorkAreaWhoseRecordOrEndAnotherProgramMovedStillChangesItsOrder)
{
    struct Case {
        const char* Name;
        std::function<void()> Position;  // the reader, in QTY order
        TWrite Write;
        std::function<void()> Check;     // after SetOrderToTag("NAME")
    };
    const std::vector<Case> cases = {
        {"record changed", [] { Dbf4::Go(kChanged); }, {kChanged, RunRecords::Replaced(kChanged), false},
         [&] {
             EXPECT_EQ(Dbf4::RecNo(), kChanged);
             EXPECT_EQ(CurrentName(), ChangedName(kChanged, 1));
             const auto order = InNameOrder();
             const auto at = std::find_if(order.begin(), order.end(), [](const auto& e) { return e.second == kChanged; });
             Dbf4::Skip(1);
             EXPECT_EQ(Dbf4::RecNo(), at + 1 == order.end() ? kRecords + 1 : (at + 1)->second);
         }},
        {"end of file moved by an append",
         [] {
             Dbf4::GoBottom();
             Dbf4::Skip(1);
             ASSERT_TRUE(Dbf4::dEOF());
         },
         {0, RunRecords::Stored(kRecords + 1), false},
         [&] {
             EXPECT_TRUE(Dbf4::dEOF());
             Dbf4::GoTop();
             EXPECT_EQ(Dbf4::RecNo(), InNameOrder().front().second);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MakeTable(kRecords);
        OpenReader("QTY");
        c.Position();
        ASSERT_EQ(Write(c.Write), 0);
        Dbf4::Select(1);
        Tzcommon::DBFError = 0;
        (void)Dbf4::dEOF();  // a reader at its end counts the records again
        for (int again = 1; again <= 2; ++again) {
            EXPECT_TRUE(Tzndx::SetOrderToTag("NAME")) << Tzcommon::ErrorMessage;
            EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        }
        c.Check();
        EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "");
        Dbf4::CloseDatabases();
    }
}

// A writer stands between its record write and its key change while a reader changes its
// order, walks a tag forward or back from the record being changed, or searches: the reader
// waits for the writer's section and then sees the change whole.  The record may have been
// changed once before, after the reader read it.  A search beside an append that splits the
// root of the tag finds every key (the reader reads the tag headers again).  A second program
// that opens the table meanwhile (dbftool find) finds the record by its new key.
TEST_F(ReadersBesideWriters, ReadersBesideAWriterHeldBetweenItsRecordAndItsKeysSeeTheChangeWhole)
{
    // Records enough to fill the NAME tag's root page: the next key splits it.
    const int32_t full = Mdxformat::KeysPerPage(Mdxformat::EntryLength(10));
    struct Case {
        const char* Name;
        int32_t Records;
        const char* Order;
        std::function<void()> Before;  // the reader, and writes done before the held one
        TWrite Held;
        bool WhenReaderLeft;           // the writer starts once the reader left a read section
        std::function<void()> Read;    // beside the held writer
        std::function<void()> Check;   // afterwards
    };
    // The walk from the changed record to the end in the direction given, as record numbers.
    auto walk = [](int32_t step) {
        std::vector<int32_t> seen;
        for (int n = 0; n <= 2 * kRecords; ++n) {
            Dbf4::Skip(step);
            if (Tzcommon::DBFError != 0 || (step > 0 ? Dbf4::dEOF() : Dbf4::dBOF()))
                break;
            seen.push_back(Dbf4::RecNo());
        }
        return seen;
    };
    // What that walk must see: the records whose names (after the change) lie beyond the
    // changed record's old name, in order; the changed record itself, found at once at its new
    // name, is the one the area stands on already.
    auto beyond = [&](const std::string& oldName, int32_t step) {
        std::vector<int32_t> expected;
        for (const auto& [key, r] : InNameOrder())
            if (step > 0 ? key > NameKey(oldName) : key < NameKey(oldName))
                expected.push_back(r);
        if (step < 0)
            std::reverse(expected.begin(), expected.end());
        if (!expected.empty() && expected.front() == kChanged)
            expected.erase(expected.begin());
        return expected;
    };
    std::vector<int32_t> seen;
    const std::string oldName = RunRecords::Name(kChanged);
    const std::vector<Case> cases = {
        {"order changed on a record changed before", kRecords, "QTY",
         [&] {
             Dbf4::Go(kChanged);
             ASSERT_EQ(Write({kChanged, ChangedStored(kChanged, 1), false}), 0);
         },
         {kChanged, ChangedStored(kChanged, 2), true}, false,
         [] { EXPECT_TRUE(Tzndx::SetOrderToTag("NAME")) << Tzcommon::ErrorMessage; },
         [] {
             EXPECT_EQ(Dbf4::RecNo(), kChanged);
             EXPECT_EQ(CurrentName(), ChangedName(kChanged, 2));
         }},
        {"order changed, the writer starting after the reader's own section", kRecords, "QTY",
         [] { Dbf4::Go(kChanged); }, {kChanged, ChangedStored(kChanged, 1), true}, true,
         [] { EXPECT_TRUE(Tzndx::SetOrderToTag("NAME")) << Tzcommon::ErrorMessage; },
         [] {
             EXPECT_EQ(Dbf4::RecNo(), kChanged);
             EXPECT_EQ(CurrentName(), ChangedName(kChanged, 1));
         }},
        {"tag walked forward from the record", kRecords, "NAME", [] { Dbf4::Go(kChanged); },
         {kChanged, ChangedStored(kChanged, 1), true}, false, [&] { seen = walk(1); },
         [&] { EXPECT_EQ(seen, beyond(oldName, 1)); }},
        {"tag walked back from the record", kRecords, "NAME", [] { Dbf4::Go(kChanged); },
         {kChanged, ChangedStored(kChanged, 1), true}, false, [&] { seen = walk(-1); },
         [&] { EXPECT_EQ(seen, beyond(oldName, -1)); }},
        {"search beside an append that splits the root", full, "NAME", [] {},
         {0, RunRecords::Stored(full + 1), true}, false, [&] { Tzndx::Find(InNameOrder().back().first); },
         [&] {
             EXPECT_TRUE(Tzndx::Found);
             EXPECT_EQ(Dbf4::RecNo(), InNameOrder().back().second);
             for (const auto& [key, r] : InNameOrder()) {
                 Tzndx::Find(key);
                 EXPECT_TRUE(Tzndx::Found && Dbf4::RecNo() == r) << key;
             }
         }},
        {"near search beside an append that splits the root", full, "NAME", [] {},
         {0, RunRecords::Stored(full + 1), true}, false, [&] { Tzndx::FindNear(InNameOrder().back().first); },
         [&] {
             EXPECT_TRUE(Tzndx::Found);
             EXPECT_EQ(Dbf4::RecNo(), InNameOrder().back().second);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MakeTable(c.Records);
        const uint32_t root = FirstTagRoot(Sibling(".mdx"));
        OpenReader(c.Order);
        c.Before();
        ReadBesideHeldWrite(c.Held, c.Read, c.WhenReaderLeft);
        EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        c.Check();
        EXPECT_EQ(Tzcommon::DBFError, 0) << Tzcommon::ErrorMessage;
        if (c.Records == full) {
            EXPECT_NE(FirstTagRoot(Sibling(".mdx")), root) << "the append did not split the root";
        }
        EXPECT_EQ(Tzndx::CompareTagsWithRecords(), "");
        Dbf4::CloseDatabases();
    }

    // A second program opens the table (reading its first record) while the writer stands
    // between that record's write and its keys.
    SCOPED_TRACE("a second program opening");
    MakeTable(kRecords);
    ReadBesideHeldWrite({1, RunRecords::Replaced(1), true}, [&] {
        const auto found = EngineTest::RunCommand(EngineTest::DbfTool + " find " + EngineTest::Quote(table) +
                                                  " NAME " + EngineTest::Quote(ChangedName(1, 1)));
        EXPECT_EQ(found.Status, 0) << found.Output;
        EXPECT_EQ(found.Output, "1\n");
    });
}

}  // namespace ReadersBesideWritersTestSource
