// Callers' preconditions, checked where they are cheap to state.  FG_REQUIRE(condition) states
// what a function needs of its caller (the "REQUIRES:" line above it, made executable).  The
// test builds define FG_CHECKS (CMake option FG_CHECKS, on with the sanitizers): a broken
// precondition then prints the condition and its place and aborts, so the fault shows at the
// call that made it and not three frames later.  Elsewhere the macro compiles to nothing and
// the condition is not evaluated, so a check may be as dear as it needs to be.  Any thread.
#pragma once

namespace Preconditions {

// Prints "precondition failed: <condition> at <file>:<line>" to stderr and aborts.
[[noreturn]] void Fail(const char* condition, const char* file, int line) noexcept;

}  // namespace Preconditions

#ifdef FG_CHECKS
#define FG_REQUIRE(condition) \
    ((condition) ? static_cast<void>(0) : ::Preconditions::Fail(#condition, __FILE__, __LINE__))
#else
// Unevaluated: names in the condition still count as used, and nothing runs.
#define FG_REQUIRE(condition) static_cast<void>(sizeof(static_cast<bool>(condition)))
#endif
