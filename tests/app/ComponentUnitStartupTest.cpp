// The library's non-visual components after the program's start-up: every component class of
// the unit is known by name, a window resource holding one of each reads and writes back
// unchanged, and the taskbar's message has its registered number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ProgramStartup.h"
#include "components/kitComponents.h"
#include "components/kitComponents_FileAssociation.h"
#include "components/kitComponents_FileOperation.h"
#include "components/kitComponents_Monitors.h"
#include "components/kitComponents_Startup.h"
#include "components/kitComponents_Threads.h"
#include "components/kitComponents_TrayIcon.h"
#include "components/kitComponents_WndProcHook.h"
#include "framework/visual/Classes.h"
#include "framework/visual/WindowMessages.h"

namespace {

// Stands for a window that holds the components.
class TFComponentHolder : public Classes::TComponent {
    FG_CLASS(TFComponentHolder, TComponent)
public:
    using TComponent::TComponent;
};

struct TStored {
    const Classes::TClassInfo* Class;
    const char* Properties;  // property lines as stored, each indented for a nested object
};

// Every component class of the unit that exists, with properties away from their defaults
// where the class stores some (none that starts a thread, a monitor or a hook).
std::vector<TStored> UnitClasses()
{
    using namespace kitComponents;
    return {
        {&TkitComponent::StaticClass(), ""},
        {&TkitCustomThreadComponent::StaticClass(), ""},
        {&TkitCustomTimer::StaticClass(), ""},
        {&TkitCustomThreadTimer::StaticClass(), ""},
        {&TkitCustomWndProcHook::StaticClass(), ""},
        {&TkitTrayIcon::StaticClass(),
         "    CycleInterval = 500\n    Hint = 'Pelorin Guide'\n    IconID = 3\n    MinimizeToTray = True\n"
         "    PopupByLeft = True\n    ShowHint = False\n    InfoText = 'Saved.'\n    InfoTitle = 'Sightings'\n"
         "    InfoTimeout = 5000\n    InfoType = tiiInfo\n"},
        {&TkitWndProcHook::StaticClass(), "    AutoDrag = True\n"},
        {&TkitThreadComponent::StaticClass(), "    Synchronized = True\n"},
        {&TkitThreadTimer::StaticClass(), ""},
        {&TkitCustomFolderMonitor::StaticClass(), ""},
        {&TkitFolderMonitor::StaticClass(), "    Folder = '/tmp'\n    WatchSubTree = False\n"},
        {&TkitCustomRegistryMonitor::StaticClass(), ""},
        {&TkitRegistryMonitor::StaticClass(), "    WatchSubTree = False\n"},
        {&TkitFileOperation::StaticClass(),
         "    FileList.Text = 'a.txt'#13#10'b.txt=*.bak'#13#10\n    DestFolder = '/tmp/out'\n"
         "    Operation = fotMove\n    Options = [fofAllowUndo, fofNoErrorUI, fofSilent]\n"},
        {&TkitFileAssociation::StaticClass(),
         "    Extension = '.abc'\n    ReadOnly = False\n    OpenCommand = 'viewer \"%1\"'\n"},
    };
}

}  // namespace

TEST(ComponentUnitStartup, AWindowResourceHoldingEachComponentClassReadsAndWritesBackUnchanged)
{
    ProgramStartup::StartUnits();
    const std::vector<TStored> classes = UnitClasses();
    std::string text = "object Holder: TFComponentHolder\n";
    for (const TStored& stored : classes) {
        const Classes::TClassInfo* cls = stored.Class;
        SCOPED_TRACE(cls->Name);
        // Known by name without any registration of the program's own.
        EXPECT_EQ(Classes::GetClass(cls->Name), cls);
        ASSERT_NE(cls->Create, nullptr) << "a stored form can create it";
        text += "  object " + std::string(cls->Name).substr(1) + ": " + cls->Name + "\n" + stored.Properties + "  end\n";
    }
    text += "end\n";

    {
        TFComponentHolder holder(nullptr);
        Classes::ReadComponentResText(text, holder, "components");
        ASSERT_EQ(holder.ComponentCount(), static_cast<int>(classes.size()));
        for (int i = 0; i < holder.ComponentCount(); ++i)
            EXPECT_EQ(&holder.Components(i)->ClassInfo(), classes[static_cast<size_t>(i)].Class);
        EXPECT_EQ(Classes::WriteComponentResText(holder), text);
    }

    // The taskbar's message has its number, the one every part of the program gets for it.
    EXPECT_GE(kitComponents::WM_TASKBARCREATED, WindowMessages::kFirstRegisteredMessage);
    EXPECT_EQ(kitComponents::WM_TASKBARCREATED, WindowMessages::RegisterWindowMessage("taskbarcreated"));
    EXPECT_NE(WindowMessages::RegisterWindowMessage("AnotherMessage"), kitComponents::WM_TASKBARCREATED);
    EXPECT_EQ(WindowMessages::RegisterWindowMessage(""), 0u);
    ProgramStartup::ShutDownUnits();
    EXPECT_EQ(kitComponents::WM_TASKBARCREATED, 0u);
}
