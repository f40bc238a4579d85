// The freedesktop base-folder rule, the one the registry, the sound themes, the instance guard
// and the desktop components all go through: only an absolute value counts; unset, empty and
// relative values fall back to the default under an absolute $HOME.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/runtime/files/Registry.h"
#include "framework/runtime/files/XdgFolders.h"
#include "tests/common/ScopedEnv.h"
#include "tests/common/TestCommands.h"
#include "tests/common/TestPaths.h"

namespace {

using TestEnv::ScopedEnv;
using Maybe = std::optional<std::string>;

struct HomeCase {
    const char* what;
    Maybe value;  // of XDG_CONFIG_HOME (and the other homes alike)
    Maybe home;
    std::string expected;
};

TEST(XdgFolders, BaseFoldersTakeOnlyAbsoluteValues)
{
    const std::vector<HomeCase> cases = {
        {"absolute value", "/srv/cfg", "/home/u", "/srv/cfg"},
        {"unset", std::nullopt, "/home/u", "/home/u/.config"},
        {"empty", "", "/home/u", "/home/u/.config"},
        {"relative", "cfg", "/home/u", "/home/u/.config"},
        {"dot-relative", "./cfg", "/home/u", "/home/u/.config"},
        {"home with a trailing slash", std::nullopt, "/home/u/", "/home/u/.config"},
        {"absolute value without a home", "/srv/cfg", std::nullopt, "/srv/cfg"},
        {"nothing at all", std::nullopt, std::nullopt, ""},
        {"relative home", std::nullopt, "home/u", ""},
        {"empty home", "rel", "", ""},
    };
    for (const HomeCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv home("HOME", c.home);
        ScopedEnv config("XDG_CONFIG_HOME", c.value);
        EXPECT_EQ(XdgFolders::ConfigHome(), c.expected);
    }
}

TEST(XdgFolders, EachHomeHasItsOwnDefault)
{
    ScopedEnv home("HOME", "/home/u");
    ScopedEnv config("XDG_CONFIG_HOME", "relative");
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    ScopedEnv cache("XDG_CACHE_HOME", "");
    ScopedEnv state("XDG_STATE_HOME", "/var/state");
    ScopedEnv runtime("XDG_RUNTIME_DIR", "run/user/1");
    EXPECT_EQ(XdgFolders::ConfigHome(), "/home/u/.config");
    EXPECT_EQ(XdgFolders::DataHome(), "/home/u/.local/share");
    EXPECT_EQ(XdgFolders::CacheHome(), "/home/u/.cache");
    EXPECT_EQ(XdgFolders::StateHome(), "/var/state");
    EXPECT_EQ(XdgFolders::RuntimeDir(), "") << "a relative runtime folder is no runtime folder";
    ScopedEnv runtime2("XDG_RUNTIME_DIR", "/run/user/1");
    EXPECT_EQ(XdgFolders::RuntimeDir(), "/run/user/1");
}

TEST(XdgFolders, SearchListsKeepTheirAbsoluteMembersInOrder)
{
    using List = std::vector<std::string>;
    const struct {
        Maybe value;
        List expected;
    } cases[] = {
        {std::nullopt, {"/usr/local/share", "/usr/share"}},
        {"", {"/usr/local/share", "/usr/share"}},
        {"/opt/share", {"/opt/share"}},
        {"rel:/b::/a:", {"/b", "/a"}},
        {"rel:other", {"/usr/local/share", "/usr/share"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        ScopedEnv dirs("XDG_DATA_DIRS", c.value);
        EXPECT_EQ(XdgFolders::DataDirs(), c.expected);
    }
    ScopedEnv config("XDG_CONFIG_DIRS", ":relative:");
    EXPECT_EQ(XdgFolders::ConfigDirs(), List{"/etc/xdg"});
}

// Without a home the user's settings have no private place: the registry keeps no user hive
// rather than one in a shared folder, and says why when asked to write.
TEST(XdgFolders, RegistryWithoutAHomeKeepsNoUserHive)
{
    const Registry::TRegistryFolders old = Registry::SetRegistryFolders({});
    {
        ScopedEnv home("HOME", std::nullopt);
        ScopedEnv config("XDG_CONFIG_HOME", "relative");
        EXPECT_EQ(Registry::DefaultUserRegistryFolder(), "");
        EXPECT_EQ(Registry::HiveFileName(Registry::HKEY_CURRENT_USER), "");
        Registry::TRegistry reg;
        EXPECT_FALSE(reg.OpenKey("Software\\Pelorin", true));
        EXPECT_FALSE(reg.KeyExists("Software\\Pelorin"));
    }
    Registry::SetRegistryFolders(old);
}

}  // namespace

namespace {

// The user's home without HOME is the account's (the password database); a home of any
// bytes comes back as it is.
TEST(XdgFolders, HomeIsHomeOrTheAccountsHomeFolder)
{
    const struct passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    const std::vector<std::pair<Maybe, std::string>> cases = {
        {"/home/\xC3\x84-\xE9\xAD\x9A", "/home/\xC3\x84-\xE9\xAD\x9A"},
        {"/home/latin1-\xE9", "/home/latin1-\xE9"},
        {std::nullopt, account->pw_dir},
        {"", account->pw_dir},
        {"relative", account->pw_dir},
    };
    for (const auto& [home, expected] : cases) {
        SCOPED_TRACE(home.value_or("(unset)"));
        ScopedEnv set("HOME", home);
        EXPECT_EQ(XdgFolders::Home(), expected);
    }
}

// xdg-user-dir's rule: the last line of user-dirs.dirs for the kind, $HOME replaced; else the
// variable when absolute; else nothing (the caller's default).
TEST(XdgFolders, UserFoldersFollowUserDirsThenTheVariable)
{
    TestPaths::ScratchDir config("user-dirs");
    ScopedEnv configHome("XDG_CONFIG_HOME", config.path().string());
    ScopedEnv home("HOME", "/home/\xC3\xA9l\xC3\xA8ve");
    ScopedEnv documents("XDG_DOCUMENTS_DIR", "/srv/documents");
    ScopedEnv music("XDG_MUSIC_DIR", "relative/music");
    EXPECT_EQ(XdgFolders::UserFolder("DOCUMENTS"), "/srv/documents");
    EXPECT_EQ(XdgFolders::UserFolder("MUSIC"), "");
    std::ofstream(config.path() / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                        "XDG_DOCUMENTS_DIR=\"$HOME/Old\"\n"
                                                        "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                                        "XDG_MUSIC_DIR=\"/mnt/\xE9\xAD\x9A\"\n"
                                                        "XDG_VIDEOS_DIR=\"$HOMEWARD/videos\"\n";
    EXPECT_EQ(XdgFolders::UserFolder("DOCUMENTS"), "/home/\xC3\xA9l\xC3\xA8ve/Dokumente");
    EXPECT_EQ(XdgFolders::UserFolder("MUSIC"), "/mnt/\xE9\xAD\x9A");
    EXPECT_EQ(XdgFolders::UserFolder("VIDEOS"), "");
}

// A value of user-dirs.dirs is read as xdg-user-dir reads it, which sources the file with sh:
// escaped quotes and backslashes, a comment after the value, unquoted and single-quoted values.
// Compared with xdg-user-dir itself where it is installed.
TEST(XdgFolders, UserDirsValuesReadAsTheShellReadsThem)
{
    TestPaths::ScratchDir config("user-dirs-shell");
    ScopedEnv configHome("XDG_CONFIG_HOME", config.path().string());
    const std::string home = (config.path() / "home").string();
    ScopedEnv homeVariable("HOME", home);
    ScopedEnv music("XDG_MUSIC_DIR", std::nullopt);
    const struct {
        const char* what;
        std::string value;  // after "XDG_MUSIC_DIR="
        std::string expected;
    } cases[] = {
        {"escaped double quotes", R"("$HOME/Say \"Hi\"")", home + R"(/Say "Hi")"},
        {"a comment after the value", R"("$HOME/Musik"  # moved by hand)", home + "/Musik"},
        {"a comment after a tab", "\"/srv/music\"\t# shared", "/srv/music"},
        {"escaped backslash and dollar", R"("$HOME/back\\slash\$5")", home + R"(/back\slash$5)"},
        {"another backslash stays", R"("$HOME/a\q")", home + R"(/a\q)"},
        {"braced home", R"("${HOME}/braced")", home + "/braced"},
        {"unquoted, with a comment", R"($HOME/plain # note)", home + "/plain"},
        {"single quotes keep $HOME as it stands", R"('/srv/$HOME')", "/srv/$HOME"},
        {"a quote left open", R"("$HOME/open)", ""},
    };
    const bool peer = ::access("/usr/bin/xdg-user-dir", X_OK) == 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(config.path() / "user-dirs.dirs", std::ios::trunc) << "XDG_MUSIC_DIR=" << c.value << "\n";
        EXPECT_EQ(XdgFolders::UserFolder("MUSIC"), c.expected);
        if (peer && !c.expected.empty()) {
            EXPECT_EQ(TestCommands::RunCommand("/usr/bin/xdg-user-dir MUSIC").Output, c.expected + "\n");
        }
    }
}

// Where documents are kept, as the dialogs and printouts start: the DOCUMENTS folder when it is
// one, else ~/Documents when it is one, else the home folder; nothing without a home.
TEST(XdgFolders, TheDocumentsFolderIsTheUsersOnesOrTheHomeFolder)
{
    TestPaths::ScratchDir root("documents-folder");
    const std::string home = root / "home", named = root / "Papers", config = root / "config";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(config);
    struct Case {
        const char* what;
        std::string userDirs;          // XDG_DOCUMENTS_DIR line of user-dirs.dirs, or none
        bool namedExists, usualExists;  // the named folder, ~/Documents
        Maybe homeValue;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"the named folder", "XDG_DOCUMENTS_DIR=\"" + named + "\"\n", true, true, home, named},
        {"the named folder is missing", "XDG_DOCUMENTS_DIR=\"" + named + "\"\n", false, true, home, home},
        {"no name, ~/Documents", "", false, true, home, home + "/Documents"},
        {"no name, no ~/Documents", "", false, false, home, home},
        {"a home with a trailing slash", "", false, true, home + "/", home + "/Documents"},
    };
    ScopedEnv configHome("XDG_CONFIG_HOME", config);
    ScopedEnv documents("XDG_DOCUMENTS_DIR", std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(config + "/user-dirs.dirs") << c.userDirs;
        std::filesystem::remove_all(named);
        std::filesystem::remove_all(home + "/Documents");
        if (c.namedExists)
            std::filesystem::create_directories(named);
        if (c.usualExists)
            std::filesystem::create_directories(home + "/Documents");
        ScopedEnv homeSet("HOME", c.homeValue);
        EXPECT_EQ(XdgFolders::DocumentsFolder(), c.expected);
    }
}

}  // namespace
