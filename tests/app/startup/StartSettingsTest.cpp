// The start's view of pelorin-guide.ini: a damaged or unreadable file, and a database folder
// that is not there, are told in words that name the settings file and what is wrong with it.
#include "app/startup/StartSettings.h"

#include "framework/runtime/core/Exceptions.h"
#include "tests/common/TestPaths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The message of what f throws, or "" when it throws nothing.
template <class F>
std::string Thrown(F f)
{
    try {
        f();
    } catch (const Exceptions::Exception& e) {
        return e.what();
    }
    return {};
}

class StartSettingsFixture : public ::testing::Test {
protected:
    std::string Program() const { return dir_ / "pelorin-guide"; }
    std::string Settings() const { return dir_ / "pelorin-guide.ini"; }
    void WriteSettings(const std::string& text) const { std::ofstream(Settings(), std::ios::binary) << text; }

    TestPaths::ScratchDir dir_{"start-settings"};
};

}  // namespace

TEST_F(StartSettingsFixture, ADamagedOrUnreadableSettingsFileStopsTheStartNamingIt)
{
    WriteSettings("[Data Paths]\nDatabase=/srv/db/\nPhoto /srv/photo/\n");
    std::string message = Thrown([&] { MediaFiles::LoadDataPaths(Program()); });
    EXPECT_NE(message.find("The settings file \"" + Settings() + "\" is damaged at line 3"), std::string::npos) << message;

    // Unreadable: no read permission, or, for root who reads every file, a folder in its place.
    fs::remove(Settings());
    if (::geteuid() != 0) {
        WriteSettings("[Data Paths]\n");
        fs::permissions(Settings(), fs::perms::none);
    } else {
        fs::create_directory(Settings());
    }
    message = Thrown([&] { MediaFiles::LoadDataPaths(Program()); });
    EXPECT_EQ(message.rfind("Cannot read the settings file \"" + Settings() + "\": ", 0), 0u) << message;
    // Told the same way when the database folder is what the start misses.
    const std::optional<std::string> why = StartSettings::WhyFolderIsMissing(Program(), MediaFiles::TDataPaths{}, MediaFiles::dpDatabase);
    ASSERT_TRUE(why.has_value());
    EXPECT_NE(why->find("Cannot read the settings file \"" + Settings() + "\": "), std::string::npos) << *why;

    // A named pipe in its place is refused at once, never waited on.
    fs::remove_all(Settings());
    ASSERT_EQ(::mkfifo(Settings().c_str(), 0600), 0);
    message = Thrown([&] { MediaFiles::LoadDataPaths(Program()); });
    EXPECT_EQ(message.rfind("Cannot read the settings file \"" + Settings() + "\": it is a named pipe", 0), 0u) << message;

    // A file saved with a byte-order mark reads as any other; a missing one is no fault: the
    // folders beside the program.
    fs::remove_all(Settings());
    WriteSettings("\xEF\xBB\xBF[Data Paths]\r\nDatabase=/srv/db/\r\n");
    EXPECT_EQ(MediaFiles::LoadDataPaths(Program())[MediaFiles::dpDatabase], "/srv/db/");
    fs::remove_all(Settings());
    EXPECT_EQ(MediaFiles::LoadDataPaths(Program())[MediaFiles::dpDatabase], dir_.path().string() + "/database/");
}

TEST_F(StartSettingsFixture, AMissingDatabaseFolderIsToldByWhatTheSettingsFileSays)
{
    const std::string beside = dir_.path().string() + "/database/";
    const std::string named = dir_.path().string() + "/fish/db/";
    struct Case {
        const char* what;
        std::optional<std::string> settings;  // nullopt: no file
        std::vector<std::string> parts;       // of the message
    };
    const std::vector<Case> cases = {
        {"no settings file", std::nullopt,
         {"The guide's database folder " + beside + " does not exist.", "The settings file " + Settings(), "is missing"}},
        {"no section", "[Other]\nDatabase=" + named + "\n",
         {"The guide's database folder " + beside + " does not exist.", Settings() + " has no [Data Paths] section"}},
        {"no Database key", "[Data Paths]\nPhoto=/srv/photo/\n",
         {"does not exist.", Settings() + " names no Database folder in its [Data Paths] section"}},
        {"a folder that is not there", "; the guide's folders\n[Data Paths]\nPhoto=/srv/photo/\nDatabase=" + named + "\n",
         {"The settings file " + Settings() + " names " + named + " as the Database folder (line 4), which does not exist."}},
        // An empty value names no folder: the one beside the program, and the line is told.
        {"an empty value", "[Data Paths]\nDatabase=\n",
         {"The guide's database folder " + beside + " does not exist.",
          Settings() + " gives the Database folder no value (line 2), so the one beside the program is used."}},
        // Lines ended by a lone CR, as an old editor saves them: the key is read, on its line.
        {"lone CR line ends", "; the guide's folders\r[Data Paths]\rPhoto=/srv/photo/\rDatabase=" + named + "\r",
         {"The settings file " + Settings() + " names " + named + " as the Database folder (line 4), which does not exist."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(Settings());
        if (c.settings)
            WriteSettings(*c.settings);
        const MediaFiles::TDataPaths paths = MediaFiles::LoadDataPaths(Program());
        const std::optional<std::string> why = StartSettings::WhyFolderIsMissing(Program(), paths, MediaFiles::dpDatabase);
        ASSERT_TRUE(why.has_value());
        for (const std::string& part : c.parts)
            EXPECT_NE(why->find(part), std::string::npos) << *why;
    }

    // A file where the folder should be; then the folder itself: nothing is wrong.
    WriteSettings("[Data Paths]\nDatabase=" + named + "\n");
    fs::create_directories(dir_.path() / "fish");
    std::ofstream(dir_.path() / "fish" / "db") << "not a folder";
    std::optional<std::string> why = StartSettings::WhyFolderIsMissing(Program(), MediaFiles::LoadDataPaths(Program()), MediaFiles::dpDatabase);
    ASSERT_TRUE(why.has_value());
    EXPECT_NE(why->find("which is no folder."), std::string::npos) << *why;
    fs::remove(dir_.path() / "fish" / "db");
    fs::create_directories(named);
    EXPECT_EQ(StartSettings::WhyFolderIsMissing(Program(), MediaFiles::LoadDataPaths(Program()), MediaFiles::dpDatabase), std::nullopt);
    // The same folder written without its closing "/".
    WriteSettings("[Data Paths]\nDatabase=" + named.substr(0, named.size() - 1) + "\n");
    EXPECT_EQ(MediaFiles::LoadDataPaths(Program())[MediaFiles::dpDatabase], named);
    EXPECT_EQ(StartSettings::WhyFolderIsMissing(Program(), MediaFiles::LoadDataPaths(Program()), MediaFiles::dpDatabase), std::nullopt);
}

// Every data folder but the database's that is missing is named in one notice, with what the
// settings file says of it (its line) or why the folder beside the program is used, and what
// cannot be shown without it; each reason about the settings file is said once.
TEST_F(StartSettingsFixture, AStartNamesEveryMissingDataFolderAndWhatCannotBeShown)
{
    const std::string base = dir_.path().string();
    for (const char* folder : {"database", "text", "documentation", "sketch", "glossary", "photo", "music", "audio",
                               "video", "map", "supplement"})
        fs::create_directories(dir_.path() / folder);
    struct Case {
        const char* what;
        std::optional<std::string> settings;  // nullopt: no file
        std::vector<std::string> gone;        // folders beside the program taken away
        std::vector<std::string> parts;       // of the notice, in order
        std::vector<std::string> absent;      // not in it
    };
    const std::vector<Case> cases = {
        {"everything there", "[Data Paths]\nPhoto=" + base + "/photo/\n", {}, {}, {}},
        {"a photo folder the file names", "[Data Paths]\nDatabase=" + base + "/database/\nPhoto=" + base + "/pics/\n",
         {},
         {"The settings file " + Settings() + " names " + base + "/pics/ as the Photo folder (line 3), which does not "
          "exist. The species photos cannot be shown."},
         {"database", "beside the program"}},
        {"two folders beside the program, no settings file", std::nullopt, {"video", "map"},
         {"The guide's video folder " + base + "/video/ does not exist. The video clips cannot be played.",
          "\nThe guide's map folder " + base + "/map/ does not exist. The regional maps cannot be shown.",
          "\nThe settings file " + Settings() + ", which names the guide's data folders, is missing"},
         {"photo"}},
        {"a file where a folder should be", "[Data Paths]\nAudio=" + base + "/sounds\n", {},
         {"names " + base + "/sounds/ as the Audio folder (line 2), which is no folder. The pronunciations cannot be "
          "played."},
         {}},
    };
    std::ofstream(dir_.path() / "sounds") << "not a folder";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(Settings());
        if (c.settings)
            WriteSettings(*c.settings);
        for (const std::string& g : c.gone)
            fs::remove_all(dir_.path() / g);
        const std::optional<std::string> notice =
            StartSettings::MissingFoldersNotice(Program(), MediaFiles::LoadDataPaths(Program()));
        for (const std::string& g : c.gone)
            fs::create_directories(dir_.path() / g);
        if (c.parts.empty()) {
            EXPECT_EQ(notice, std::nullopt);
            continue;
        }
        ASSERT_TRUE(notice.has_value());
        std::size_t from = 0;
        for (const std::string& part : c.parts) {
            const std::size_t at = notice->find(part, from);
            EXPECT_NE(at, std::string::npos) << part << "\nin\n" << *notice;
            if (at != std::string::npos)
                from = at + part.size();
        }
        for (const std::string& a : c.absent)
            EXPECT_EQ(notice->find(a), std::string::npos) << a << "\nin\n" << *notice;
        EXPECT_EQ(notice->find("is missing, so"), notice->rfind("is missing, so")) << "said twice: " << *notice;
    }
}
