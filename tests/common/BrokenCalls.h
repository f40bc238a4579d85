// The death-test tables of the libraries' precondition checks: each case a call that breaks a
// precondition, and a pattern of the condition the check prints as it stops the program.
// Only in builds with the checks on (FG_CHECKS).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace BrokenCalls {

struct BrokenCall {
    const char* what;
    std::function<void()> call;
    const char* message;  // a pattern of a part of the condition printed
};

// Each call stops the program with "precondition failed: " and its condition.
inline void ExpectEachStops(const std::vector<BrokenCall>& cases)
{
    for (const BrokenCall& c : cases)
        EXPECT_DEATH(c.call(), std::string("precondition failed: .*") + c.message) << c.what;
}

}  // namespace BrokenCalls
