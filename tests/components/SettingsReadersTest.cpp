// Every reader of a settings file the program or its library reads, given a named pipe at the
// file's name: each answers at once (a refusal, or nothing read) and never waits on the pipe
// for a writer that will not come; the pipe stays a pipe.  Each reader runs in a child, so
// one that hangs fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "components/Kitsysutils/Kitsysutils.h"
#include "components/Kitvclutils/Kitvclutils_Shortcuts.h"
#include "components/kitComponents/kitComponents_FileAssociation.h"
#include "framework/runtime/files/Registry.h"
#include "framework/runtime/files/XdgFolders.h"
#include "framework/visual/media/MMSystem.h"
#include "tests/common/ScopedEnv.h"
#include "tests/common/TestPaths.h"
#include "tests/framework/FileHelpers.h"

namespace {

namespace fs = std::filesystem;
using TestEnv::ScopedEnv;

constexpr int kPatienceSeconds = 60;  // a reader that takes longer waits on the pipe
constexpr const char* kProgram = "/opt/guide/bin/guide";

// One reader: the file it reads (below the scratch folder) and the call; the call answers
// whether it refused the pipe (or read nothing from it).
struct TReader {
    const char* What;
    std::string File;
    std::function<bool(const fs::path& dir)> Refuses;
};

TEST(SettingsReaders, EveryReaderRefusesANamedPipeAtOnce)
{
    TestPaths::ScratchDir dir("settings-readers");
    const fs::path home = dir.path();
    ScopedEnv config("XDG_CONFIG_HOME", (home / "config").string());
    ScopedEnv data("XDG_DATA_HOME", (home / "data").string());
    const Registry::TRegistryFolders old =
        Registry::SetRegistryFolders({(home / "registry").string(), (home / "registry").string()});
    const auto throws = [](const std::function<void()>& read) {
        try {
            read();
        } catch (const std::exception&) {
            return true;
        }
        return false;
    };
    const std::vector<TReader> readers = {
        {"an INI file (the one-call routines, TIniFile)", "guide.ini",
         [&](const fs::path& d) {
             return throws([&] { (void)Kitsysutils::kitIniReadString((d / "guide.ini").string(), "Data Paths", "Database"); });
         }},
        {"a registry hive", "registry/current-user.ini",
         [&](const fs::path&) {
             return throws([] {
                 (void)Kitsysutils::kitRegReadStringDef(Registry::HKEY_CURRENT_USER, "Software", "Name", "default");
             });
         }},
        {"mimeapps.list, as a file type is published", "config/mimeapps.list",
         [&](const fs::path&) {
             kitComponents::TkitXdgFileType type;
             type.TypeName = "abcfile";
             type.Extensions = {".abc"};
             type.Commands[kitComponents::avOpen] = "viewer \"%1\"";
             return !kitComponents::kitPublishXdgFileType(type).empty();
         }},
        {"user-dirs.dirs", "config/user-dirs.dirs",
         [&](const fs::path&) { return XdgFolders::UserFolder("MUSIC").empty(); }},
        {"the desktop's sound theme (gtk-3.0/settings.ini)", "config/gtk-3.0/settings.ini",
         [&](const fs::path&) {
             MMSystem::SetSoundThemeName("");
             return MMSystem::SoundThemeName() == "freedesktop";
         }},
        {"an autostart entry, before it is replaced", "",
         [&](const fs::path&) { return !Kitsysutils::kitRegisterAutoExec(Kitsysutils::aekUserRun, kProgram); }},
        {"a shortcut", "shortcut.desktop",
         [&](const fs::path& d) {
             std::string path, arguments, folder, description, icon, hotKeyText;
             int iconIndex = 0, show = 0;
             uint16_t hotKey = 0;
             return !Kitvclutils::kitReadShellLink((d / "shortcut.desktop").string(), path, arguments, folder,
                                                   description, icon, iconIndex, hotKey, hotKeyText, show);
         }},
    };
    for (const TReader& r : readers) {
        SCOPED_TRACE(r.What);
        const fs::path pipe = r.File.empty()
                                  ? fs::path(Kitsysutils::kitAutoExecEntryFile(Kitsysutils::aekUserRun, kProgram))
                                  : home / r.File;
        fs::create_directories(pipe.parent_path());
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << pipe;
        const int step = FileHelpers::RunInChildWithin([&] { return r.Refuses(home) ? 0 : 1; }, kPatienceSeconds);
        EXPECT_EQ(step, 0) << "1: read as a file, -2: waited on the pipe";
        EXPECT_TRUE(fs::is_fifo(pipe)) << "replaced";
        fs::remove(pipe);
    }
    Registry::SetRegistryFolders(old);
}

}  // namespace
