// The copy threads: the events the main thread sees, in order, for a copy in blocks, a missing
// source, an empty source, a full device, a cancel before and during the copy, a thread
// cancelled while suspended, and one that frees itself.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "components/kitClasses/kitClasses_CopyThreads.h"
#include "tests/common/TestPaths.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace kitCopyThreadsTestSource {

using namespace std::chrono_literals;
using kitClasses::TkitLocalCopyThread;

namespace {

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Records the events of one copy, as the main thread sees them.
struct kitCopyThread : ::testing::Test {
    TestPaths::ScratchDir tmp{"copythread"};
    std::vector<std::string> events;
    bool offMainThread = false;
    bool finished = false;
    Classes::TObject* sender = nullptr;
    // Cancel from the progress handler when this many bytes have been reported (-1: never).
    int64_t cancelAt = -1;

    std::unique_ptr<TkitLocalCopyThread> Make(const std::string& src, const std::string& dst, bool suspended,
                                              bool freeOnTerminate = false)
    {
        auto note = [this](Classes::TObject* s, const std::string& e) {
            offMainThread = offMainThread || !Threads::IsMainThread();
            sender = s;
            events.push_back(e);
        };
        std::unique_ptr<TkitLocalCopyThread> t(new TkitLocalCopyThread(
            src, dst, suspended, freeOnTerminate,
            [note](Classes::TObject* s, uint32_t code, const std::string& message) {
                note(s, "error " + std::to_string(code) + " " + message);
            },
            [this, note](Classes::TObject* s, uint64_t copied, uint64_t total, bool& terminate) {
                note(s, "progress " + std::to_string(copied) + "/" + std::to_string(total));
                if (cancelAt >= 0 && copied >= static_cast<uint64_t>(cancelAt))
                    terminate = true;
            },
            [this, note](Classes::TObject* s) {
                note(s, "finish");
                finished = true;
            },
            this));
        t->AfterConstruction();
        return t;
    }

    // Pumps the main thread's queue until OnFinish came (false after 10 s).
    bool PumpUntilFinished()
    {
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (!finished) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            Threads::CheckSynchronize(2);
        }
        return true;
    }

    std::string Bytes(size_t n)
    {
        std::string b(n, '\0');
        for (size_t i = 0; i < n; ++i)
            b[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
        return b;
    }
};

using V = std::vector<std::string>;

}  // namespace

TEST_F(kitCopyThread, ReportsEveryBlockThenFinishes)
{
    const std::string src = tmp / "src.bin", dst = tmp / "new/folders/dst.bin";
    const std::string bytes = Bytes(150000);
    WriteFile(src, bytes);
    auto t = Make(src, dst, false);
    ASSERT_TRUE(PumpUntilFinished());
    t->WaitFor();
    EXPECT_EQ(events, (V{"progress 0/150000", "progress 65536/150000", "progress 131072/150000",
                         "progress 150000/150000", "progress 150000/150000", "finish"}));
    EXPECT_FALSE(offMainThread);
    EXPECT_EQ(sender, t.get());
    EXPECT_EQ(ReadFile(dst), bytes) << "the missing folders were made and the bytes copied";
    EXPECT_EQ(t->ErrorCode(), 0u);
    EXPECT_EQ(t->ReturnValue(), 0);
    EXPECT_EQ(t->CopiedSize(), 150000u);
    EXPECT_TRUE(t->Finished());
    EXPECT_EQ(t->Data(), this);
    EXPECT_EQ(t->GetErrorMessage(), "");
}

TEST_F(kitCopyThread, ReportsFailuresWithTheirCodes)
{
    WriteFile(tmp / "empty", "");
    WriteFile(tmp / "some", Bytes(1000));
    std::filesystem::create_symlink(tmp / "some", tmp / "link");
    const std::string sameFile = "Cannot copy \"" + tmp / "some" + "\" onto \"" + tmp / "link" +
                                 "\": they are the same file";
    const struct {
        std::string Src, Dst;
        V Events;
        uint32_t Code;
    } cases[] = {
        {tmp / "missing", tmp / "out1", {"error 2 No such file or directory", "finish"}, ENOENT},
        {tmp / "empty", tmp / "out2", {"progress 0/0", "progress 0/0", "finish"}, 0},
        {tmp.path().string(), tmp / "out3", {"error 21 Is a directory", "finish"}, EISDIR},
        // A full device: the failed write is reported, never taken for success.
        {tmp / "some", "/dev/full", {"progress 0/1000", "error 28 No space left on device", "finish"}, ENOSPC},
        // The destination is the source through a link: refused before a byte of it is cut.
        {tmp / "some", tmp / "link", {"progress 0/1000", "error 22 " + sameFile, "finish"}, EINVAL},
    };
    for (const auto& c : cases) {
        events.clear();
        finished = false;
        auto t = Make(c.Src, c.Dst, false);
        ASSERT_TRUE(PumpUntilFinished()) << c.Src;
        t->WaitFor();
        EXPECT_EQ(events, c.Events) << c.Src;
        EXPECT_EQ(t->ErrorCode(), c.Code) << c.Src;
        EXPECT_EQ(t->ReturnValue(), static_cast<int>(c.Code)) << c.Src;
    }
    EXPECT_EQ(ReadFile(tmp / "out2"), "");
    EXPECT_FALSE(std::filesystem::exists(tmp / "out1"));
    EXPECT_EQ(ReadFile(tmp / "some"), Bytes(1000));
}

TEST_F(kitCopyThread, CancelsFromTheProgressHandler)
{
    const std::string src = tmp / "src.bin";
    WriteFile(src, Bytes(150000));

    // On the first report: nothing is copied and no error is raised.
    cancelAt = 0;
    auto first = Make(src, tmp / "first.bin", false);
    ASSERT_TRUE(PumpUntilFinished());
    first->WaitFor();
    EXPECT_EQ(events, (V{"progress 0/150000", "finish"}));
    EXPECT_FALSE(std::filesystem::exists(tmp / "first.bin"));
    EXPECT_EQ(first->ErrorCode(), 0u);

    // After the first block: the copy stops there, cancelled, still without OnError.
    events.clear();
    finished = false;
    cancelAt = 65536;
    auto during = Make(src, tmp / "during.bin", false);
    ASSERT_TRUE(PumpUntilFinished());
    during->WaitFor();
    EXPECT_EQ(events, (V{"progress 0/150000", "progress 65536/150000", "finish"}));
    EXPECT_EQ(during->ErrorCode(), static_cast<uint32_t>(ECANCELED));
    EXPECT_EQ(std::filesystem::file_size(tmp / "during.bin"), 65536u);
}

TEST_F(kitCopyThread, CancelledWhileSuspendedOnlyFinishes)
{
    const std::string src = tmp / "src.bin";
    WriteFile(src, Bytes(1000));
    auto t = Make(src, tmp / "dst.bin", true);
    // Nothing runs while it is suspended.
    Threads::CheckSynchronize(20);
    EXPECT_TRUE(events.empty());
    t->Cancel();
    ASSERT_TRUE(PumpUntilFinished());
    t->WaitFor();
    EXPECT_EQ(events, (V{"finish"}));
    EXPECT_FALSE(std::filesystem::exists(tmp / "dst.bin"));
    EXPECT_TRUE(t->Finished());
}

TEST_F(kitCopyThread, ThatFreesItselfStillReports)
{
    const std::string src = tmp / "src.bin", dst = tmp / "dst.bin";
    WriteFile(src, Bytes(70000));
    TkitLocalCopyThread* t = Make(src, dst, false, true).release();  // it frees itself when done
    bool terminated = false;
    t->OnTerminate = [&terminated](Threads::TThread*) { terminated = true; };
    ASSERT_TRUE(PumpUntilFinished());
    // Its last call on the main thread; then it goes by itself.
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!terminated && std::chrono::steady_clock::now() < limit)
        Threads::CheckSynchronize(2);
    EXPECT_TRUE(terminated);
    EXPECT_EQ(events, (V{"progress 0/70000", "progress 65536/70000", "progress 70000/70000", "progress 70000/70000",
                         "finish"}));
    EXPECT_EQ(ReadFile(dst).size(), 70000u);
}

}  // namespace kitCopyThreadsTestSource
