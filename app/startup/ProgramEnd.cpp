#include "app/startup/ProgramEnd.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include <unistd.h>

#include "app/mainwindow/Frm_main.h"
#include "app/startup/ProgramStartup.h"
#include "engine/storage/EngineStartup.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/visual/core/TerminationSignals.h"
#include "framework/visual/forms/Forms.h"

namespace ProgramEnd {

namespace {

constexpr int kExitOk = 0;

std::optional<TerminationSignals::TTerminationSignals>& Signals()
{
    static std::optional<TerminationSignals::TTerminationSignals> handlers;
    return handlers;
}

bool gWatching = false;
bool gEnded = false;

// The part of the end every way shares: no box is shown any more, no signal cuts it short,
// what is typed is stored (or told dropped), the tables are closed.
void StoreAndClose()
{
    RuntimeHooks::SetApplicationTerminating(true);
    if (Signals())
        Signals()->IgnoreFromNow();
    if (Frm_main::FMain) {
        Frm_main::FMain->StorePendingEditsAtEnd();
        Frm_main::FMain->CloseTablesAtEnd();
    }
}

// Qt's X platform calls exit when the connection to the display breaks; the hook runs then,
// on the user-interface thread between two events, and the end is made there.
extern "C" void AtExit()
{
    if (gWatching && !gEnded)
        EndWithoutDisplay();
}

}  // namespace

void WatchSessionEnd()
{
    if (gWatching)
        return;
    gWatching = true;
    Signals().emplace([] { Forms::Application().Terminate(); });
    std::atexit(AtExit);
}

int End(int status)
{
    if (gEnded)
        return status;
    gEnded = true;
    StoreAndClose();
    Forms::DestroyApplication();
    Signals().reset();  // the signals stay ignored
    ProgramStartup::ShutDownUnits();
    return status;
}

void EndWithoutDisplay()
{
    gEnded = true;
    StoreAndClose();
    std::fprintf(stderr, "%s: the connection to the display was lost; the sightings log is closed.\n",
                 Forms::Application().Title().c_str());
    // Only the engine: the other units' ends touch windows.
    if (EngineStartup::EngineRunning())
        EngineStartup::ShutDownEngine();
    std::fflush(stdout);
    std::fflush(stderr);
    // The windows are not taken apart: their display is gone.
    ::_exit(kExitOk);
}

}  // namespace ProgramEnd
