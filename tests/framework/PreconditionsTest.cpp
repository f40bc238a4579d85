// A broken precondition stops the program at the call that broke it in the checking builds,
// and costs nothing (the condition is not even evaluated) where checks are off.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "framework/dataset/DB.h"
#include "framework/dataset/MemoryDataSets.h"
#include "framework/runtime/core/Preconditions.h"
#include "framework/runtime/core/Threads.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/text/Strings.h"
#include "framework/runtime/text/Utf8.h"
#include "tests/common/BrokenCalls.h"
#include "tests/common/TestPaths.h"

namespace {

// Holds FG_REQUIRE to two opposite promises, with FG_CHECKS choosing which tests are compiled.
// Where it is defined, death tests break one contract at a time and match the printed condition,
// and a true condition must run exactly once. Where it is not, the condition must not run at all.
// The helper is true on each call and leaves its trace in the caller's int, so evaluation shows as
// a count.
bool Counted(int& calls)
{
    ++calls;
    return true;
}

#ifdef FG_CHECKS

using BrokenCalls::BrokenCall;

using BrokenCalls::ExpectEachStops;

// A memory dataset that lets the test reach its window as a descendant would.
class WindowDataSet : public MemoryDataSets::TMemoryDataSet {
public:
    // Leaves one posted row, so rows 1000 and -1 both lie outside the window.
    WindowDataSet()
    {
        FieldDefs().Add("ID", DB::ftInteger);
        Open();
        Append();
        FieldByName("ID")->SetAsInteger(1);
        Post();
    }
    using TDataSet::SetActiveRecord;
    using TDataSet::SetCurrentRecord;
};

TEST(PreconditionsDeathTest, ABrokenPreconditionAbortsNamingTheCondition)
{
    // The text is a regular expression matched against the dying child's stderr, hence the escaped
    // plus.
    EXPECT_DEATH(FG_REQUIRE(1 + 1 == 3), "precondition failed: 1 \\+ 1 == 3 at .*PreconditionsTest.cpp");
}

TEST(PreconditionsDeathTest, TheRuntimesContractsAreCheckedAtTheCall)
{
    TestPaths::ScratchDir dir("require");
    // The target's folder exists, so the differing folders are what is wrong with the call.
    std::filesystem::create_directories(dir.path() / "other");
    ExpectEachStops({
        {"a thirteenth month", [] { (void)DateTimes::DaysInMonth(2024, 13); }, "month >= 1"},
        {"a code point past the end",
         [] {
             // Index 3 equals the size of "abc", the first value for which i < s.size() fails.
             std::size_t past = 3;
             (void)Utf8::NextCodePoint("abc", past);
         },
         "i < s.size\\(\\)"},
        {"a short string longer than its room",
         [] {
             Strings::ShortString<4> s;
             // One more than N = 4, the smallest length that breaks the contract.
             s.SetLength(5);
         },
         "n <= N"},
        {"a scratch file put in another folder's place",
         [&] {
             FileModel::TFile f;
             if (f.CreateBeside(dir / "a.dbf") == FileModel::ioOk)
                 (void)f.ReplaceFile((dir.path() / "other" / "a.dbf").string());
         },
         "FolderOf\\(name_\\) == FolderOf\\(target\\)"},
        {"the main thread's queue run from a worker",
         [] { std::thread([] { (void)Threads::CheckSynchronize(); }).join(); },
         "IsMainThread\\(\\)"},
    });
}

TEST(PreconditionsDeathTest, TheDataSetsWindowIsNotLeftByADescendant)
{
    ExpectEachStops({
        {"an active row past the window", [] { WindowDataSet().SetActiveRecord(1000); }, "index < std::max"},
        {"a negative active row", [] { WindowDataSet().SetActiveRecord(-1); }, "index >= 0"},
        {"the store put on a row past the spare", [] { WindowDataSet().SetCurrentRecord(1000); }, "buffers_.size\\(\\)"},
    });
}

TEST(Preconditions, AKeptPreconditionIsEvaluatedOnce)
{
    int calls = 0;
    // A macro that repeated its argument would leave 2 here.
    FG_REQUIRE(Counted(calls));
    EXPECT_EQ(calls, 1);
}

#else

TEST(Preconditions, WithoutChecksTheConditionIsNotEvaluated)
{
    int calls = 0;
    FG_REQUIRE(Counted(calls));
    // A false condition must let the test run on to the count.
    FG_REQUIRE(1 + 1 == 3);
    EXPECT_EQ(calls, 0);
}

#endif

}  // namespace
