// The program's start-up routine, called from a test linked as the program is: the libraries'
// state is filled and their classes can be created by name from window resources.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/startup/ProgramStartup.h"
#include "components/Kitsysutils/Kitsysutils.h"
#include "framework/visual/core/Classes.h"
#include "framework/visual/graphics/Colors.h"

TEST(ProgramStartup, FillsTheProgramFolderAndLogNameAndRegistersTheLibrariesClasses)
{
    ProgramStartup::StartUnits();
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(Kitsysutils::SAppPath, self.parent_path().string() + "/");
    EXPECT_EQ(Kitsysutils::kitLogFileName, (self.parent_path() / "test_app.log").string());
    // The version probe ran: the newest platform the library's flags know.
    EXPECT_TRUE(Kitsysutils::IsWinNT && Kitsysutils::IsWin2003 && Kitsysutils::IsWinXPorHigher);
    for (const char* name : {"TFlickerFreeTransition", "TWipeTransition", "TBlendTransition", "TFuseTransition",
                             "TTransitionList", "TkitImage", "TkitCustomImage", "THETreeView"}) {
        SCOPED_TRACE(name);
        const Classes::TClassInfo* cls = Classes::GetClass(name);
        ASSERT_NE(cls, nullptr);
        EXPECT_STREQ(cls->Name, name);
    }
    EXPECT_EQ(Colors::PropertyTextToColor("clMoneyGreen"), 0x00C0DCC0);

    ProgramStartup::ShutDownUnits();
    EXPECT_TRUE(Kitsysutils::SAppPath.empty());
    EXPECT_TRUE(Kitsysutils::kitLogFileName.empty());
}
