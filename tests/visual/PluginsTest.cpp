// The plugins of sound and video and of printing: loaded from the program's own folder when
// first used; a missing or broken one is an error that names its file, met by the player or
// the printer that needed it.
#include "framework/visual/core/Plugins.h"

#include "framework/visual/core/Classes.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/graphics/PrintPlugin.h"
#include "framework/visual/graphics/Printers.h"
#include "framework/visual/media/MPlayer.h"
#include "framework/visual/media/MediaPlugin.h"
#include "framework/visual/media/WinMedia.h"
#include "tests/common/EventWait.h"
#include "tests/common/TestPaths.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;


// Plugins come from folder while it lives.
class PluginsFrom {
public:
    explicit PluginsFrom(const fs::path& folder) : before_(Plugins::SetPluginFolder(folder.string())) {}
    ~PluginsFrom() { Plugins::SetPluginFolder(before_); }
    PluginsFrom(const PluginsFrom&) = delete;
    PluginsFrom& operator=(const PluginsFrom&) = delete;

private:
    std::string before_;
};

std::string ErrorOf(const std::string& file, int version, const std::string& service)
{
    try {
        (void)Plugins::Interface(file, version, service);
    } catch (const Plugins::EPluginError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(Plugins, TheProgramsPluginsLoadFromItsOwnFolder)
{
    EXPECT_EQ(fs::path(Plugins::PluginFolder()), fs::read_symlink("/proc/self/exe").parent_path());
    for (const auto& [file, version] : {std::pair{MediaPlugin::kFileName, MediaPlugin::kInterfaceVersion},
                                        std::pair{PrintPlugin::kFileName, PrintPlugin::kInterfaceVersion}}) {
        SCOPED_TRACE(file);
        void* first = Plugins::Interface(file, version, "test");
        EXPECT_NE(first, nullptr);
        EXPECT_EQ(Plugins::Interface(file, version, "test"), first);  // loaded once
        const std::string other = ErrorOf(file, version + 1, "test");
        EXPECT_NE(other.find("another version of the program"), std::string::npos) << other;
    }
}

TEST(Plugins, AMissingOrBrokenPluginIsAnErrorNamingItsServiceFileAndWhy)
{
    TestPaths::ScratchDir dir("plugins");
    std::ofstream(dir / "libpelorin-text.so") << std::string(256, 'x') << "\n";  // not a library
    // A real library that is no plugin of ours.
    fs::copy_file("/usr/lib/x86_64-linux-gnu/libz.so.1", dir / "libpelorin-other.so");
    struct Case {
        const char* file;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"libpelorin-absent.so", "the file is missing; reinstall the program"},
        {"libpelorin-text.so", "invalid ELF header"},
        {"libpelorin-other.so", "it has no PelorinPluginInterface"},
    };
    PluginsFrom from(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string error = ErrorOf(c.file, 1, "sound and video");
        EXPECT_EQ(error.rfind("The sound and video support of the program cannot be loaded from " + (dir / c.file) + ": ",
                              0),
                  0u)
            << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

// The roads of a user of a copy of the program without its plugins: what needs them says
// which file is missing; the program goes on.
TEST(Plugins, WithoutItsPluginPrintingThrowsAndAPlayerReportsTheMissingFile)
{
    TestPaths::ScratchDir empty("no-plugins");
    PluginsFrom from(empty.path());
    const std::string missing = (empty / "libpelorin-print.so");

    Printers::TPrinter printer;
    for (int attempt = 0; attempt < 2; ++attempt) {  // and again: nothing half listed is kept
        try {
            (void)printer.Printers();
            ADD_FAILURE() << "the printers were listed without the print plugin";
        } catch (const Printers::EPrinter& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Cannot print: The printing support of the program cannot be "
                                                  "loaded from " + missing + ": the file is missing",
                                                  0),
                      0u)
                << e.what();
        }
    }
    EXPECT_THROW(printer.BeginDoc(), Printers::EPrinter);
    EXPECT_FALSE(printer.Printing());

    const std::string wave = (TestPaths::SourceDir() / "app" / "resources" / "wave-894.wav").string();
    const std::string media = (empty / "libpelorin-media.so");
    // The media player control: the item is skipped and the error says why.
    Forms::TForm form(nullptr);
    auto* player = new WinMedia::TWinMedia(&form);
    std::vector<std::string> errors;
    player->OnMediaError = [&](Classes::TObject*, const std::string& message) { errors.push_back(message); };
    player->SetURL(wave);
    ASSERT_TRUE(EventWait::RunEventsUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors.front(), "Cannot play " + wave + ": The sound and video support of the program cannot be loaded "
                                                       "from " + media + ": the file is missing; reinstall the program");
    EXPECT_EQ(player->lastError(), errors.front());

    // The file player: the failure goes to the application's error handler.
    std::vector<std::string> shown;
    auto previous =
        Classes::SetExceptionHandler([&](Classes::TObject*, const std::exception& e) { shown.push_back(e.what()); });
    MPlayer::TMediaPlayer filePlayer(nullptr);
    filePlayer.SetFileName(wave);
    filePlayer.Open();
    filePlayer.Play();
    const bool reported = EventWait::RunEventsUntil([&] { return !shown.empty(); });
    Classes::SetExceptionHandler(previous);
    ASSERT_TRUE(reported);
    EXPECT_NE(shown.front().find(media + ": the file is missing"), std::string::npos) << shown.front();
    EXPECT_EQ(filePlayer.NotifyValue(), MPlayer::TMPNotifyValues::nvFailure);
}
