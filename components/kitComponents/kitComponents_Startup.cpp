/*
 * Prepares the non-visual components for use by obtaining the number of the "TaskbarCreated"
 * message and handing the class descriptors to the registry. InitializeUnit fills the shared
 * message number, and FinalizeUnit clears it after releasing the one-instance state. Code that
 * compares messages with that number gets a meaningful value only between the two calls.
 */
#include "components/kitComponents/kitComponents_Startup.h"

#include "components/Kitsysutils/Kitsysutils.h"
#include "components/kitComponents/kitComponents.h"
#include "components/kitComponents/kitComponents_FileAssociation.h"
#include "components/kitComponents/kitComponents_FileOperation.h"
#include "components/kitComponents/kitComponents_FileStorage.h"
#include "components/kitComponents/kitComponents_Monitors.h"
#include "components/kitComponents/kitComponents_OneInstance.h"
#include "components/kitComponents/kitComponents_Session.h"
#include "components/kitComponents/kitComponents_StartButton.h"
#include "components/kitComponents/kitComponents_Threads.h"
#include "components/kitComponents/kitComponents_TrayIcon.h"
#include "components/kitComponents/kitComponents_WndProcHook.h"
#include "framework/visual/WindowMessages.h"

namespace kitComponents {

uint32_t WM_TASKBARCREATED = 0;

// Base classes stand before the classes derived from them in the list, for example
// TkitCustomThreadComponent before TkitCustomThreadTimer, so keep that order when adding a
// component.
void InitializeUnit()
{
    WM_TASKBARCREATED = WindowMessages::RegisterWindowMessage("TaskbarCreated");
    // The non-visual components in the library's order (a name the registry knows already is
    // skipped, so a second start-up changes nothing).
    Kitsysutils::kitRegisterClasses({
        &TkitComponent::StaticClass(),
        &TkitCustomThreadComponent::StaticClass(),
        &TkitCustomTimer::StaticClass(),
        &TkitCustomThreadTimer::StaticClass(),
        &TkitCustomWndProcHook::StaticClass(),
        &TkitCustomFileStorage::StaticClass(),
        &TkitAutoRun::StaticClass(),
        &TkitOneInstance::StaticClass(),
        &TkitShutdown::StaticClass(),
        &TkitTrayIcon::StaticClass(),
        &TkitWndProcHook::StaticClass(),
        &TkitFileStorage::StaticClass(),
        &TkitWav::StaticClass(),
        &TkitThreadComponent::StaticClass(),
        &TkitThreadTimer::StaticClass(),
        &TkitFileOperation::StaticClass(),
        &TkitFileAssociation::StaticClass(),
        &TkitCustomFolderMonitor::StaticClass(),
        &TkitFolderMonitor::StaticClass(),
        &TkitCustomRegistryMonitor::StaticClass(),
        &TkitRegistryMonitor::StaticClass(),
        &TkitStartButtonProperties::StaticClass(),
        &TkitColorPicker::StaticClass(),
    });
}

// Leaves the registry as it is. A later InitializeUnit fetches the message number again and finds
// the class names already known.
void FinalizeUnit()
{
    kitReleaseOneInstances();
    WM_TASKBARCREATED = 0;
}

}  // namespace kitComponents
