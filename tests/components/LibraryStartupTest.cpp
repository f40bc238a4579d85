// The component library's start-up: the program folder and the log-file name taken from a
// program file's path, and the class registration that skips taken names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "components/ComponentsStartup.h"
#include "components/kitControls/Kitgraphics.h"
#include "components/Kitsysutils/Kitsysutils.h"
#include "components/kitControls/kitControls.h"
#include "framework/visual/core/Classes.h"
#include "framework/visual/graphics/Colors.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace LibraryStartupTestSource {

using namespace Kitsysutils;

namespace {

// Two classes of one name, as two libraries might declare them.
class TStartupProbe : public Classes::TComponent {
    FG_CLASS(TStartupProbe, TComponent)
public:
    using TComponent::TComponent;
};
namespace other {
class TStartupProbe : public Classes::TComponent {
    FG_CLASS(TStartupProbe, TComponent)
public:
    using TComponent::TComponent;
};
}  // namespace other
class TStartupProbeTwo : public Classes::TComponent {
    FG_CLASS(TStartupProbeTwo, TComponent)
public:
    using TComponent::TComponent;
};

}  // namespace

TEST(LibraryStartup, ProgramFolderAndLogNameFollowTheProgramFile)
{
    struct TCase {
        const char* programFile;
        const char* folder;
        const char* logName;
    };
    const TCase cases[] = {
        {"D:\\App\\viewer.exe", "D:\\App\\", "D:\\App\\viewer.log"},
        {"/opt/pelorin/pelorin-guide", "/opt/pelorin/", "/opt/pelorin/pelorin-guide.log"},
        {"/opt/pel.d/guide", "/opt/pel.d/", "/opt/pel.d/guide.log"},  // a dot in a folder is no extension
        {"/opt/guide.bin.old", "/opt/", "/opt/guide.bin.log"},
        {"C:viewer.exe", "C:", "C:viewer.log"},
        {"viewer", "", "viewer.log"},
        {"", "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.programFile);
        kitSetProgramFile(c.programFile);
        EXPECT_EQ(SAppPath, c.folder);
        EXPECT_EQ(kitLogFileName, c.logName);
    }
}

TEST(LibraryStartup, StartUpFillsThePathsFromTheRunningProgramAndShutDownClearsThem)
{
    ComponentsStartup::ShutDownComponents();
    EXPECT_TRUE(SAppPath.empty());
    EXPECT_TRUE(kitLogFileName.empty());

    ComponentsStartup::StartComponents();
    ASSERT_TRUE(ComponentsStartup::ComponentsRunning());
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(SAppPath, self.parent_path().string() + "/");
    EXPECT_EQ(kitLogFileName, (self.parent_path() / "test_components.log").string());
    // Nothing in the library writes the log.
    EXPECT_FALSE(std::filesystem::exists(kitLogFileName));
    // The other units started too: stored forms know the extra colour names and the image.
    EXPECT_EQ(Colors::PropertyTextToColor("clSkyBlue"), 0x00FFC800);
    EXPECT_EQ(Classes::GetClass("TkitImage"), &kitControls::TkitImage::StaticClass());
    EXPECT_EQ(Classes::GetClass("TkitCustomImage"), &kitControls::TkitCustomImage::StaticClass());

    ComponentsStartup::ShutDownComponents();
    EXPECT_TRUE(SAppPath.empty());
    EXPECT_TRUE(kitLogFileName.empty());
    EXPECT_NE(Colors::ColorToPropertyText(0x00FFC800), "clSkyBlue");  // the names went with the unit
    ComponentsStartup::StartComponents();
    EXPECT_FALSE(SAppPath.empty());
}

TEST(LibraryStartup, RegisteringClassesSkipsNullsRepeatsAndTakenNames)
{
    ASSERT_EQ(Classes::GetClass("TStartupProbe"), nullptr);
    EXPECT_NO_THROW(kitRegisterClasses({&TStartupProbe::StaticClass(), nullptr, &TStartupProbe::StaticClass(),
                                        &other::TStartupProbe::StaticClass(), &TStartupProbeTwo::StaticClass()}));
    // The first of the name holds it; the one after the taken name still registered.
    EXPECT_EQ(Classes::GetClass("TStartupProbe"), &TStartupProbe::StaticClass());
    EXPECT_EQ(Classes::GetClass("TStartupProbeTwo"), &TStartupProbeTwo::StaticClass());
    // The framework's own registration refuses the second class; the library's does not.
    EXPECT_THROW(Classes::RegisterClass(other::TStartupProbe::StaticClass()), Classes::EComponentError);
    EXPECT_NO_THROW(kitRegisterClass(&other::TStartupProbe::StaticClass()));
    EXPECT_EQ(Classes::GetClass("TStartupProbe"), &TStartupProbe::StaticClass());
    Classes::UnRegisterClass(TStartupProbe::StaticClass());
    Classes::UnRegisterClass(TStartupProbeTwo::StaticClass());
}

}  // namespace LibraryStartupTestSource
