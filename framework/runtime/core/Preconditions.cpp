/*
 * Reports a broken precondition and aborts; nothing is thrown, so no catch block can hide the
 * failure.
 */
#include "framework/runtime/core/Preconditions.h"

#include <cstdio>
#include <cstdlib>

namespace Preconditions {

void Fail(const char* condition, const char* file, int line) noexcept {
    std::fprintf(stderr, "precondition failed: %s at %s:%d\n", condition, file, line);
    std::fflush(stderr);
    std::abort();
}

}  // namespace Preconditions
