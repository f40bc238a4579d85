// The shell's one-call copies: a list through the file operation component (in pairs), and one
// file in a copy thread whose events the caller sees during the call: progress in blocks of
// 65,536 bytes for a 150,000-byte file, a missing source reported without a thread, a cancel,
// and a call while the application is terminating.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "components/Kitvclutils/Kitvclutils.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/runtime/text/StringLists.h"
#include "framework/visual/forms/Forms.h"
#include "tests/common/TestPaths.h"
#include "tests/framework/FileHelpers.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace KitShellCopyTestSource {

namespace {

using namespace Kitvclutils;
namespace fs = std::filesystem;

// The i / 509 term keeps the blocks of a copy apart. i * 13 alone repeats after 256 bytes, so
// blocks of 65,536 bytes would all be alike and a swapped or repeated block would go unseen. With
// it byte 0 is 0 and byte 65,536 is 128 (0 + 65536 / 509).
std::string Pattern(size_t n)
{
    std::string b(n, '\0');
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
    return b;
}

// Drops the application before and after each test, so the one that a test terminates is not the
// one the next test copies under.
class ShellCopy : public ::testing::Test {
protected:
    void SetUp() override { Forms::DestroyApplication(); }
    void TearDown() override { Forms::DestroyApplication(); }

    // Runs one copy and writes down its events as text, in the order they arrive. events_ is not
    // cleared here, so a test that calls this twice has to clear it in between. A negative
    // cancelAt never cancels.
    bool CopyWithEvents(const std::string& src, const std::string& dst, int64_t cancelAt = -1)
    {
        return kitCopyFileWithEvents(
            src, dst,
            [this](Classes::TObject* sender, uint32_t code, const std::string& message) {
                // A null sender is recorded too, because it tells an error found before there was
                // a thread from one the thread reports.
                events_.push_back((sender ? "error " : "error(no sender) ") + std::to_string(code) + " " + message);
            },
            [this, cancelAt](Classes::TObject*, uint64_t copied, uint64_t total, bool& terminate) {
                events_.push_back("progress " + std::to_string(copied) + "/" + std::to_string(total));
                // With cancelAt 65536 the first report (0) passes and the second (65536) asks for
                // the end.
                if (cancelAt >= 0 && copied >= static_cast<uint64_t>(cancelAt))
                    terminate = true;
            },
            [this](Classes::TObject*) { events_.push_back("finish"); });
    }

    TestPaths::ScratchDir dir_{"shellcopy"};
    // Filled by the handlers without a lock, and read by the tests after the call has returned.
    std::vector<std::string> events_;
};

TEST_F(ShellCopy, CopyWithEventsReportsEachBlockAndFinishesBeforeItReturns)
{
    const std::string bytes = Pattern(150000);
    FileHelpers::WriteFile(dir_ / "src.bin", bytes);
    // Neither "new" nor "new/folder" exists yet, so the copy has to make the target's parents.
    ASSERT_TRUE(CopyWithEvents(dir_ / "src.bin", dir_ / "new/folder/dst.bin"));
    // 150,000 is two blocks of 65,536 and a rest of 18,928. The full count is reported twice, once
    // for the last block and once more before "finish".
    EXPECT_EQ(events_, (std::vector<std::string>{"progress 0/150000", "progress 65536/150000",
                                                 "progress 131072/150000", "progress 150000/150000",
                                                 "progress 150000/150000", "finish"}));
    EXPECT_EQ(FileHelpers::ReadFile(dir_ / "new/folder/dst.bin"), bytes);
}

TEST_F(ShellCopy, AMissingSourceIsReportedWithoutAThread)
{
    const std::string missing = dir_ / "missing.bin";
    EXPECT_FALSE(CopyWithEvents(missing, dir_ / "dst.bin"));
    EXPECT_EQ(events_, (std::vector<std::string>{"error(no sender) 2 File \"" + missing + "\" does not exist"}));
    EXPECT_FALSE(fs::exists(dir_ / "dst.bin"));
}

TEST_F(ShellCopy, AFileCopiedOntoItselfKeepsItsBytesAndTheCallSaysWhy)
{
    const std::string bytes = Pattern(100000);
    FileHelpers::WriteFile(dir_ / "src.bin", bytes);
    // A hard link is a second name for the same file, so comparing the two path texts would not
    // find the clash.
    fs::create_hard_link(dir_ / "src.bin", dir_ / "same.bin");
    for (const std::string& dest : {dir_ / "src.bin", dir_ / "same.bin"}) {
        events_.clear();
        // True although nothing was copied: the result speaks of the thread, and the failure is
        // known only from the error event.
        EXPECT_TRUE(CopyWithEvents(dir_ / "src.bin", dest)) << "the thread ran to its end";
        EXPECT_EQ(events_, (std::vector<std::string>{"progress 0/100000",
                                                     "error 22 Cannot copy \"" + (dir_ / "src.bin") + "\" onto \"" +
                                                         dest + "\": they are the same file",
                                                     "finish"}));
        // Opening the target for writing would have cut the source to nothing, so the bytes are
        // compared after each try.
        EXPECT_EQ(FileHelpers::ReadFile(dir_ / "src.bin"), bytes);
    }

    // The list copy says so too, and keeps the file.
    StringLists::TStringList list;
    list.Add((dir_ / "src.bin") + "=" + (dir_ / "same.bin"));
    // Answers the one box the failing list copy shows. The list copy has no event handlers and
    // reports this way instead.
    RuntimeHooks::ScriptedMessageBoxes boxes({RuntimeHooks::IDOK});
    EXPECT_FALSE(kitCopyFiles(list));
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_EQ(boxes.Log()[0].text, "Cannot copy \"" + (dir_ / "src.bin") + "\": the target \"" + (dir_ / "same.bin") +
                                       "\" is the same file");
    EXPECT_EQ(FileHelpers::ReadFile(dir_ / "src.bin"), bytes);
}

TEST_F(ShellCopy, ACancelFromTheProgressHandlerEndsTheCopy)
{
    FileHelpers::WriteFile(dir_ / "src.bin", Pattern(150000));
    // A cancelled copy also returns true and sends "finish"; it sends no error.
    EXPECT_TRUE(CopyWithEvents(dir_ / "src.bin", dir_ / "dst.bin", 65536));
    EXPECT_EQ(events_, (std::vector<std::string>{"progress 0/150000", "progress 65536/150000", "finish"}));
}

TEST_F(ShellCopy, ATerminatingApplicationEndsTheWaitAtOnce)
{
    FileHelpers::WriteFile(dir_ / "src.bin", Pattern(1000));
    // Has to come before the copy, since the wait inside the call is what must notice it.
    Forms::Application().Terminate();
    EXPECT_FALSE(CopyWithEvents(dir_ / "src.bin", dir_ / "dst.bin"));
    // The thread was cancelled and freed: no event can come any more.
    const size_t seen = events_.size();
    // Would deliver an event still queued for the freed thread. The count is compared, not a fixed
    // list, because how far the thread came before the cancel is open.
    Forms::Application().ProcessMessages();
    EXPECT_EQ(events_.size(), seen);
}

TEST_F(ShellCopy, CopyFilesCopiesEachPairAndReportsAFailure)
{
    FileHelpers::WriteFile(dir_ / "a.txt", "first");
    FileHelpers::WriteFile(dir_ / "b.txt", "second");
    StringLists::TStringList list;
    // Each entry is one pair, "source=target".
    list.Add((dir_ / "a.txt") + "=" + (dir_ / "a-copy.txt"));
    list.Add((dir_ / "b.txt") + "=" + (dir_ / "b-copy.txt"));
    {
        // The inner block ends this script before the next one is set up for the failing copy.
        RuntimeHooks::ScriptedMessageBoxes boxes;
        EXPECT_TRUE(kitCopyFiles(list));
        EXPECT_TRUE(boxes.Log().empty());
    }
    EXPECT_EQ(FileHelpers::ReadFile(dir_ / "a-copy.txt"), "first");
    EXPECT_EQ(FileHelpers::ReadFile(dir_ / "b-copy.txt"), "second");

    StringLists::TStringList missing;
    missing.Add((dir_ / "missing.txt") + "=" + (dir_ / "x.txt"));
    RuntimeHooks::ScriptedMessageBoxes boxes({RuntimeHooks::IDOK});
    EXPECT_FALSE(kitCopyFiles(missing));
    EXPECT_FALSE(fs::exists(dir_ / "x.txt"));
    ASSERT_EQ(boxes.Log().size(), 1u);
    // Only the file name is looked for, so the rest of the wording may change.
    EXPECT_NE(boxes.Log()[0].text.find("missing.txt"), std::string::npos) << boxes.Log()[0].text;
}

}  // namespace

}  // namespace KitShellCopyTestSource
