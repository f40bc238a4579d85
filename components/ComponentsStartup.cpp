#include "components/ComponentsStartup.h"

#include <iterator>

#include "components/Kitsysutils/Kitsysutils.h"
#include "components/kitComponents/kitComponents.h"
#include "components/kitControls/Kitgraphics.h"
#include "components/kitControls/kitControls.h"

namespace ComponentsStartup {

namespace {

struct TUnitLifeCycle {
    void (*initialization)();
    void (*finalization)();  // nullptr: nothing to undo
};

// In start-up order: the paths and the class registration first, as the other units use them.
const TUnitLifeCycle kUnits[] = {
    {Kitsysutils::InitializeUnit, Kitsysutils::FinalizeUnit},
    {Kitgraphics::InitializeUnit, Kitgraphics::FinalizeUnit},
    {kitControls::InitializeUnit, nullptr},
    {kitComponents::InitializeUnit, kitComponents::FinalizeUnit},
};

bool g_running = false;

}  // namespace

void StartComponents()
{
    if (g_running)
        return;
    for (const TUnitLifeCycle& unit : kUnits)
        unit.initialization();
    g_running = true;
}

void ShutDownComponents()
{
    if (!g_running)
        return;
    g_running = false;
    for (auto it = std::rbegin(kUnits); it != std::rend(kUnits); ++it)
        if (it->finalization)
            it->finalization();
}

bool ComponentsRunning() { return g_running; }

}  // namespace ComponentsStartup
