#include "effects/EffectsStartup.h"

#include "effects/TransEff.h"
#include "effects/teBlend.h"
#include "effects/teFuse.h"
#include "effects/teRender.h"
#include "effects/teWipe.h"

namespace EffectsStartup {

namespace {

bool g_running = false;

}  // namespace

void StartEffects()
{
    if (g_running)
        return;
    teRender::InitializeUnit();
    TransEff::InitializeUnit();
    teWipe::InitializeUnit();
    teBlend::InitializeUnit();
    teFuse::InitializeUnit();
    g_running = true;
}

void ShutDownEffects()
{
    if (!g_running)
        return;
    g_running = false;
    teRender::FinalizeUnit();
}

bool EffectsRunning() { return g_running; }

}  // namespace EffectsStartup
