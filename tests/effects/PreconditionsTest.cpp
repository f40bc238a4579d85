// The effects start on the user-interface thread only: their registries are unguarded.
#include <gtest/gtest.h>

#include <thread>

#include "effects/EffectsStartup.h"

namespace {

#ifdef FG_CHECKS

TEST(EffectsPreconditionsDeathTest, StartingFromAWorkerStopsAtTheCall)
{
    EXPECT_DEATH(std::thread([] { EffectsStartup::StartEffects(); }).join(),
                 "precondition failed: Threads::IsMainThread\\(\\)");
}

#endif

}  // namespace
