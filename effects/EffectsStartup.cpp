/*
 * Starts the effect units in a fixed order from one explicit call and stops the renderer again,
 * with g_running telling whether a start has completed.
 */
#include "effects/EffectsStartup.h"

#include <QGuiApplication>

#include "effects/TransEff.h"
#include "effects/teBlend.h"
#include "effects/teFuse.h"
#include "effects/teRender.h"
#include "effects/teWipe.h"
#include "framework/runtime/core/Preconditions.h"
#include "framework/runtime/core/Threads.h"

namespace EffectsStartup {

namespace {

bool g_running = false;

}  // namespace

void StartEffects()
{
    // The registries are unguarded and the renderer measures the screen.
    FG_REQUIRE(Threads::IsMainThread());
    FG_REQUIRE(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr);
    if (g_running)
        return;
    teRender::InitializeUnit();
    TransEff::InitializeUnit();
    teWipe::InitializeUnit();
    teBlend::InitializeUnit();
    teFuse::InitializeUnit();
    // Set last: if a unit throws, the flag stays false and a later StartEffects runs the whole
    // sequence again.
    g_running = true;
}

void ShutDownEffects()
{
    // Without a completed start there is nothing to finalise.
    if (!g_running)
        return;
    g_running = false;
    teRender::FinalizeUnit();
}

bool EffectsRunning() { return g_running; }

}  // namespace EffectsStartup
