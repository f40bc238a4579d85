// The library's non-visual components after the program's start-up: every component class of
// the unit is known by name, a window resource holding one of each reads and writes back
// unchanged, and the taskbar's message has its registered number; the sound component plays
// the program's wave resources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup/ProgramStartup.h"
#include "components/kitComponents/kitComponents.h"
#include "components/kitComponents/kitComponents_FileAssociation.h"
#include "components/kitComponents/kitComponents_FileOperation.h"
#include "components/kitComponents/kitComponents_FileStorage.h"
#include "components/kitComponents/kitComponents_Monitors.h"
#include "components/kitComponents/kitComponents_StartButton.h"
#include "components/kitComponents/kitComponents_Threads.h"
#include "components/kitComponents/kitComponents_TrayIcon.h"
#include "components/kitComponents/kitComponents_WndProcHook.h"
#include "framework/visual/core/Classes.h"
#include "framework/visual/media/MMSystem.h"
#include "framework/visual/core/WindowMessages.h"
#include "tests/common/RecordingMediaBackend.h"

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
        {&TkitCustomFileStorage::StaticClass(), "    FileData = {\n      00000000}\n"},
        {&TkitWndProcHook::StaticClass(), "    AutoDrag = True\n"},
        {&TkitFileStorage::StaticClass(),
         "    SaveName = '/nonexistent/stored.bin'\n    FileData = {\n"
         "      28000000000102030405060708090A0B0C0D0E0F101112131415161718191A1B\n"
         "      1C1D1E1F20212223242526FF}\n"},
        {&TkitWav::StaticClass(),
         "    Looped = True\n    PlayFrom = pfDFM\n    FileData = {\n"
         "      2C000000524946462400000057415645666D74201000000001000100401F0000\n"
         "      401F0000010008006461746100000000}\n"},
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
        // No taskbar on this desktop: the Start button reads as zeros and False.
        {&TkitStartButtonProperties::StaticClass(),
         "    ButtonLeft = 0\n    ButtonTop = 0\n    ButtonWidth = 0\n    ButtonHeight = 0\n    Enabled = False\n"
         "    Visible = False\n"},
        {&TkitColorPicker::StaticClass(), "    Interval = 250\n"},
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

// The sound component plays the program's own wave resources by name.
TEST(ComponentUnitStartup, TheSoundComponentPlaysTheProgramsWaveResource)
{
    RecordingMediaBackends media;
    kitComponents::TkitWav wav(nullptr);
    wav.SetPlayFrom(kitComponents::TkitWavPlayFrom::pfResource);
    wav.SetResourceName("894");
    wav.Play();
    EXPECT_TRUE(MMSystem::SoundPlaying());
    wav.SetResourceName("895");  // outside Play: only stored
    EXPECT_EQ(media.PlaysOf("sound1"), (std::vector<std::string>{"stop", "open :/resources/wave-894.wav", "play"}));
    wav.Play();
    wav.Stop();
    EXPECT_FALSE(MMSystem::SoundPlaying());
    EXPECT_EQ(media.PlaysOf("sound1"), (std::vector<std::string>{"stop", "open :/resources/wave-894.wav", "play", "stop",
                                                                 "open :/resources/wave-895.wav", "play", "stop"}));
}
