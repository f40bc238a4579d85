// The development-environment helpers on the registry store (installation folder, known
// packages, library search path), help contents files, and compiling with a release's tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "components/Kitsysutils/Kitsysutils_Ide.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/files/Registry.h"
#include "tests/common/TestPaths.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace KitIdeTestSource {

using namespace Kitsysutils;
using kitClasses::CkitIdeRegPaths;
using kitClasses::TkitIdeVer;

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A registry store in a scratch folder for each test.
class KitIde : public ::testing::Test {
protected:
    void SetUp() override { old_ = Registry::SetRegistryFolders({dir_ / "user", dir_ / "machine"}); }
    void TearDown() override { Registry::SetRegistryFolders(old_); }

    void WriteValue(Registry::HKEY root, const std::string& key, const std::string& name, const std::string& value)
    {
        Registry::TRegistry reg;
        reg.SetRootKey(root);
        ASSERT_TRUE(reg.OpenKey(key, true));
        reg.WriteString(name, value);
    }
    std::string ReadValue(Registry::HKEY root, const std::string& key, const std::string& name)
    {
        Registry::TRegistry reg;
        reg.SetRootKey(root);
        if (!reg.OpenKey(key, false) || !reg.ValueExists(name))
            return "<missing>";
        return reg.ReadString(name);
    }
    // Installs release ver in a folder of the scratch tree; returns that folder.
    std::string Install(TkitIdeVer ver)
    {
        const std::string root = dir_ / ("ide" + std::to_string(ver));
        std::filesystem::create_directories(root + "/Bin");
        WriteValue(Registry::HKEY_LOCAL_MACHINE, CkitIdeRegPaths[ver], "RootDir", root);
        return root;
    }
    // A tool that records its folder and arguments in log.
    void FakeTool(const std::string& path, const std::string& log)
    {
        WriteAll(path, "#!/bin/sh\necho \"$(basename \"$0\") $(pwd) $*\" >> '" + log + "'\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    TestPaths::ScratchDir dir_{"ide"};
    Registry::TRegistryFolders old_;
};

}  // namespace

TEST_F(KitIde, TheInstallationFolderComesFromTheMachinesHive)
{
    EXPECT_FALSE(kitIsIdeRunning());
    EXPECT_EQ(kitGetIdeDir(kitClasses::idePascal7), "");
    EXPECT_EQ(kitGetIdeDirHelp(kitClasses::idePascal7), "HELP/");
    EXPECT_EQ(kitGetIdeRegKey(kitClasses::idePascal7, "RootDir"), "");

    WriteValue(Registry::HKEY_LOCAL_MACHINE, CkitIdeRegPaths[kitClasses::idePascal7], "RootDir", "/opt/ide7");
    WriteValue(Registry::HKEY_LOCAL_MACHINE, CkitIdeRegPaths[kitClasses::ideBuilder6], "RootDir", "/opt/builder6/");
    EXPECT_EQ(kitGetIdeDir(kitClasses::idePascal7), "/opt/ide7/");
    EXPECT_EQ(kitGetIdeDirHelp(kitClasses::idePascal7), "/opt/ide7/HELP/");
    EXPECT_EQ(kitGetIdeDir(kitClasses::ideBuilder6), "/opt/builder6/");
    EXPECT_EQ(kitGetIdeRegKey(kitClasses::idePascal7, "Missing"), "");
    EXPECT_EQ(kitGetIdeDir(kitClasses::idePascal6), "") << "another release is not installed";
    // The user's hive does not count for the installation.
    WriteValue(Registry::HKEY_CURRENT_USER, CkitIdeRegPaths[kitClasses::idePascal5], "RootDir", "/home/x");
    EXPECT_EQ(kitGetIdeDir(kitClasses::idePascal5), "");
}

TEST_F(KitIde, KnownPackagesAreListedReplacedAndRemoved)
{
    const std::string key = std::string(CkitIdeRegPaths[kitClasses::idePascal6]) + "\\Known Packages\\";
    kitUninstallPackage(kitClasses::idePascal6, "kit.bpl");  // no key: nothing happens
    EXPECT_EQ(ReadValue(Registry::HKEY_CURRENT_USER, key, "kit.bpl"), "<missing>");

    kitInstallPackage(kitClasses::idePascal6, "kit.bpl", "Kit components");
    EXPECT_EQ(ReadValue(Registry::HKEY_CURRENT_USER, key, "kit.bpl"), "Kit components");
    kitInstallPackage(kitClasses::idePascal6, "other.bpl", "Other");
    kitInstallPackage(kitClasses::idePascal6, "kit.bpl", "Kit components 2");
    EXPECT_EQ(ReadValue(Registry::HKEY_CURRENT_USER, key, "kit.bpl"), "Kit components 2");

    kitUninstallPackage(kitClasses::idePascal6, "KIT.BPL");
    EXPECT_EQ(ReadValue(Registry::HKEY_CURRENT_USER, key, "kit.bpl"), "<missing>");
    EXPECT_EQ(ReadValue(Registry::HKEY_CURRENT_USER, key, "other.bpl"), "Other");
}

TEST_F(KitIde, SearchPathsPutAFolderFirstOnce)
{
    struct Case {
        TkitIdeVer ver;
        const char* valueName;
    };
    for (const Case& c : {Case{kitClasses::idePascal3, "SearchPath"}, Case{kitClasses::ideBuilder3, "Search Path"},
                          Case{kitClasses::idePascal7, "Search Path"}}) {
        const std::string key = std::string(CkitIdeRegPaths[c.ver]) + "\\Library\\";
        // No key: nothing is written.
        kitAddSearchPathToIde(c.ver, "/src/kit");
        EXPECT_EQ(ReadValue(Registry::HKEY_CURRENT_USER, key, c.valueName), "<missing>");

        // An empty search path gets the folder and ";".
        WriteValue(Registry::HKEY_CURRENT_USER, key, c.valueName, "");
        kitAddSearchPathToIde(c.ver, "/src/kit/");
        EXPECT_EQ(ReadValue(Registry::HKEY_CURRENT_USER, key, c.valueName), "/src/kit;");

        // A folder held in another case moves to the front, written without the separator.
        WriteValue(Registry::HKEY_CURRENT_USER, key, c.valueName, "$(DELPHI)/Lib;/SRC/KIT;/x");
        kitAddSearchPathToIde(c.ver, "/src/kit/");
        EXPECT_EQ(ReadValue(Registry::HKEY_CURRENT_USER, key, c.valueName), "/src/kit;$(DELPHI)/Lib;/x");

        // Removing: every equal item goes; an item written with a trailing separator stays.
        WriteValue(Registry::HKEY_CURRENT_USER, key, c.valueName, "a;/src/kit;b;/SRC/KIT;/src/kit/");
        kitRemoveSearchPathFromIde(c.ver, "/src/kit/");
        EXPECT_EQ(ReadValue(Registry::HKEY_CURRENT_USER, key, c.valueName), "a;b;/src/kit/");
    }
    // A value of another type is the store's error, after the key is closed.
    const std::string key = std::string(CkitIdeRegPaths[kitClasses::idePascal5]) + "\\Library\\";
    Registry::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteInteger("Search Path", 5);
    EXPECT_THROW(kitAddSearchPathToIde(kitClasses::idePascal5, "/x"), Registry::ERegistryException);
}

TEST_F(KitIde, HelpContentsFilesKeepOtherProductsLines)
{
    const std::string cnt = dir_ / "ide.cnt";
    WriteAll(cnt, ":Base ide.hlp\r\n:Include mykit.cnt\r\n:Index My Kit =mykit.hlp\r\n:Include kit.cnt\r\n"
                  ":Index Kit =KIT.HLP\r\n:Link kit.hlp.bak\r\n2 Topic=intro@kit.hlp>main\r\n");
    kitRemoveHelpFromCntFile("kit.hlp", cnt);
    // Only the lines naming kit.hlp or kit.cnt as a whole name go; mykit's stay.
    EXPECT_EQ(ReadAll(cnt), ":Base ide.hlp\r\n:Include mykit.cnt\r\n:Index My Kit =mykit.hlp\r\n:Link kit.hlp.bak\r\n");

    kitAddHelpToCntFile("kit.hlp", "Kit Components", cnt);
    kitAddHelpToCntFile("kit.hlp", "Kit Components", cnt);
    EXPECT_EQ(ReadAll(cnt), ":Base ide.hlp\r\n:Include mykit.cnt\r\n:Index My Kit =mykit.hlp\r\n:Link kit.hlp.bak\r\n"
                            ":Include kit.cnt\r\n:Index Kit Components =kit.hlp\r\n");

    EXPECT_THROW(kitRemoveHelpFromCntFile("kit.hlp", dir_ / "missing.cnt"), Exceptions::Exception);
}

TEST_F(KitIde, CompilingStartsTheReleasesToolsInTheFilesFolder)
{
    const std::string project = dir_ / "src";
    std::filesystem::create_directories(project);
    WriteAll(project + "/kit.dpk", "package kit;");
    WriteAll(project + "/kit.bpk", "project");
    const std::string log = dir_ / "tools.log";
    const std::string before = std::filesystem::current_path().string();

    // Not installed, or no such file: nothing runs.
    kitCompileFile(kitClasses::idePascal7, project + "/kit.dpk", false);
    const std::string pascal = Install(kitClasses::idePascal7);
    FakeTool(pascal + "/Bin/dcc32.exe", log);
    kitCompileFile(kitClasses::idePascal7, project + "/missing.dpk", false);
    EXPECT_FALSE(std::filesystem::exists(log));

    kitCompileFile(kitClasses::idePascal7, project + "/kit.dpk", true);
    kitCompileFile(kitClasses::idePascal7, project + "/kit.dpk", false);
    EXPECT_EQ(ReadAll(log), "dcc32.exe " + project + " -B kit.dpk\ndcc32.exe " + project + " kit.dpk\n");
    std::filesystem::remove(log);

    const std::string builder1 = Install(kitClasses::ideBuilder1);
    FakeTool(builder1 + "/Bin/dcc32.exe", log);
    kitCompileFile(kitClasses::ideBuilder1, project + "/kit.dpk", false);
    EXPECT_EQ(ReadAll(log), "dcc32.exe " + project + " -JPHN kit.dpk\n");
    std::filesystem::remove(log);

    const std::string builder4 = Install(kitClasses::ideBuilder4);
    FakeTool(builder4 + "/Bin/make.exe", log);
    kitCompileFile(kitClasses::ideBuilder4, project + "/kit.bpk", true);
    EXPECT_EQ(ReadAll(log), "make.exe " + project + " -B -fkit.bpk\n");
    std::filesystem::remove(log);

    // The releases that convert the project first: without the converter nothing runs.
    const std::string builder6 = Install(kitClasses::ideBuilder6);
    FakeTool(builder6 + "/Bin/make.exe", log);
    kitCompileFile(kitClasses::ideBuilder6, project + "/kit.bpk", false);
    EXPECT_FALSE(std::filesystem::exists(log));
    FakeTool(builder6 + "/Bin/bpr2mak.exe", log);
    kitCompileFile(kitClasses::ideBuilder6, project + "/kit.bpk", false);
    EXPECT_EQ(ReadAll(log), "bpr2mak.exe " + project + " -okit.mak kit.bpk\nmake.exe " + project + " -fkit.mak\n");

    // The process's own folder never changed.
    EXPECT_EQ(std::filesystem::current_path().string(), before);
}

}  // namespace KitIdeTestSource
