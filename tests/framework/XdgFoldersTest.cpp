// The freedesktop base-folder rule, the one the registry, the sound themes, the instance guard
// and the desktop components all go through: only an absolute value counts; unset, empty and
// relative values fall back to the default under an absolute $HOME.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/runtime/files/Registry.h"
#include "framework/runtime/files/XdgFolders.h"
#include "tests/common/ScopedEnv.h"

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
