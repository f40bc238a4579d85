// The runtime's pseudo-random generator: a 32-bit linear congruential generator
// (seed = seed * 134775813 + 1), whose exact sequence the transition effects depend on.
// It is separate from the C library's rand(), so that seeding it for an effect does not
// repeat other users' sequences.  Not thread-safe: user-interface thread only.
//
// Decisions: docs/effects.md, section "Transitions".
#pragma once

#include <cstdint>

namespace RtlRandom {

// The generator's state; assign it to restart a sequence.
extern int32_t RandSeed;

// Advances the seed; returns the high 32 bits of seed * range, a value in [0, range)
// (0 for a range of 0).
int32_t Random(int32_t range);
// Advances the seed; returns seed / 2^32 as a float in [0, 1).
double RandomFloat();
// Seeds the generator from the clock.
void Randomize();

}  // namespace RtlRandom
