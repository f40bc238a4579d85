#include "components/kitComponents_Startup.h"

#include "components/Kitsysutils.h"
#include "components/kitComponents.h"
#include "components/kitComponents_Monitors.h"
#include "components/kitComponents_Threads.h"
#include "components/kitComponents_WndProcHook.h"

namespace kitComponents {

void InitializeUnit()
{
    // The non-visual components in the library's order (a name the registry knows already is
    // skipped, so a second start-up changes nothing).  The file, association, storage, sound,
    // tray, single-instance, auto-run, shutdown and Start-button components join this list
    // where they are built.
    Kitsysutils::kitRegisterClasses({
        &TkitComponent::StaticClass(),
        &TkitCustomThreadComponent::StaticClass(),
        &TkitCustomTimer::StaticClass(),
        &TkitCustomThreadTimer::StaticClass(),
        &TkitCustomWndProcHook::StaticClass(),
        &TkitWndProcHook::StaticClass(),
        &TkitThreadComponent::StaticClass(),
        &TkitThreadTimer::StaticClass(),
        &TkitCustomFolderMonitor::StaticClass(),
        &TkitFolderMonitor::StaticClass(),
        &TkitCustomRegistryMonitor::StaticClass(),
        &TkitRegistryMonitor::StaticClass(),
    });
}

}  // namespace kitComponents
