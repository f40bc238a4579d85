/*
 * Steps one global seed and scales each result to an integer range or a fraction. Equal seeds give
 * equal sequences.
 */
#include "framework/runtime/core/RtlRandom.h"

#include <chrono>

namespace RtlRandom {

int32_t RandSeed = 0;

namespace {
constexpr uint32_t kMultiplier = 134775813u;  // 0x08088405

uint32_t Next()
{
    // Unsigned arithmetic wraps modulo 2^32 as the generator needs; signed overflow would be
    // undefined.
    uint32_t s = static_cast<uint32_t>(RandSeed) * kMultiplier + 1u;
    RandSeed = static_cast<int32_t>(s);
    return s;
}
}  // namespace

int32_t Random(int32_t range)
{
    uint32_t s = Next();
    // From seed 1, s is 134775814; with range 100 the product shifted right by 32 gives 3.
    return static_cast<int32_t>((static_cast<uint64_t>(s) * static_cast<uint32_t>(range)) >> 32);
}

double RandomFloat()
{
    return static_cast<double>(Next()) / 4294967296.0;
}

void Randomize()
{
    auto t = std::chrono::system_clock::now().time_since_epoch();
    RandSeed = static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(t).count());
}

}  // namespace RtlRandom
