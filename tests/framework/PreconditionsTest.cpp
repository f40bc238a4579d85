// A broken precondition stops the program at the call that broke it in the checking builds,
// and costs nothing (the condition is not even evaluated) where checks are off.
#include <gtest/gtest.h>

#include <string>

#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/core/Preconditions.h"
#include "framework/runtime/text/Utf8.h"

namespace {

bool Counted(int& calls)
{
    ++calls;
    return true;
}

#ifdef FG_CHECKS

TEST(PreconditionsDeathTest, ABrokenPreconditionAbortsNamingTheCondition)
{
    EXPECT_DEATH(FG_REQUIRE(1 + 1 == 3), "precondition failed: 1 \\+ 1 == 3 at .*PreconditionsTest.cpp");
    // The runtime's own contracts are checked at the call.
    EXPECT_DEATH(DateTimes::DaysInMonth(2024, 13), "precondition failed: month >= 1");
    std::size_t past = 3;
    EXPECT_DEATH(Utf8::NextCodePoint("abc", past), "precondition failed: i < s.size\\(\\)");
}

TEST(Preconditions, AKeptPreconditionIsEvaluatedOnce)
{
    int calls = 0;
    FG_REQUIRE(Counted(calls));
    EXPECT_EQ(calls, 1);
}

#else

TEST(Preconditions, WithoutChecksTheConditionIsNotEvaluated)
{
    int calls = 0;
    FG_REQUIRE(Counted(calls));
    FG_REQUIRE(1 + 1 == 3);
    EXPECT_EQ(calls, 0);
}

#endif

}  // namespace
