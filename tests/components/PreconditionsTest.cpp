// The component library's callers' mistakes that would corrupt state stop at the call in the
// checking builds: a tray shell swapped under a shown icon, a monitor set from a worker.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "components/kitClasses/kitClasses_Monitors.h"
#include "components/kitComponents/kitComponents_TrayIcon.h"
#include "tests/common/BrokenCalls.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace PreconditionsTestSource {

using namespace kitComponents;

namespace {

#ifdef FG_CHECKS

// A shell that accepts every request.
class TAcceptingShell : public TkitTrayShell {
public:
    bool NotifyIcon(TkitTrayRequest, const TkitNotifyIconData&) override { return true; }
};

using BrokenCalls::BrokenCall;

TEST(ComponentPreconditionsDeathTest, BrokenCallsStopAtTheCall)
{
    const std::vector<BrokenCall> cases = {
        {"the shell replaced under a shown icon",
         [] {
             kitSetTrayShell(std::make_unique<TAcceptingShell>());
             TkitTrayIcon icon(nullptr);
             icon.SetVisible(true);
             kitSetTrayShell(std::make_unique<TAcceptingShell>());
         },
         "IconsInTray\\(\\) == 0"},
        {"a registry monitor set up from a worker",
         [] {
             std::thread([] {
                 kitClasses::TkitRegistryMonitorThread monitor([] {});
                 monitor.SetRegistryKeyOptions(Registry::HKEY_CURRENT_USER, "Software", false, 0);
             }).join();
         },
         "IsMainThread\\(\\)"},
    };
    BrokenCalls::ExpectEachStops(cases);
}

TEST(ComponentPreconditions, TheShellIsReplacedOnceTheIconIsGone)
{
    auto previous = kitSetTrayShell(std::make_unique<TAcceptingShell>());
    {
        TkitTrayIcon icon(nullptr);
        icon.SetVisible(true);
        icon.SetVisible(false);
        auto shown = std::make_unique<TkitTrayIcon>(nullptr);
        shown->SetVisible(true);
    }  // the one still shown leaves the tray as it goes
    auto mine = kitSetTrayShell(std::move(previous));
    EXPECT_NE(dynamic_cast<TAcceptingShell*>(mine.get()), nullptr);
}

#endif

}  // namespace

}  // namespace PreconditionsTestSource
