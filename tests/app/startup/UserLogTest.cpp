// Where a start keeps the sightings log: in a Database folder this user may write, the log
// there; in one it may not (an installed copy, seen through a read-only view), the user's own
// log under $XDG_DATA_HOME, made from the shipped empty tables on the first start and kept as
// it is at the next; and where that folder cannot be had, the installed log (read only) with a
// notice naming the folder and the cause.  The user's settings file names folders in place of
// the program's.
#include "app/media/MediaFiles.h"
#include "app/startup/StartSettings.h"
#include "app/startup/UserLog.h"
#include "framework/runtime/files/FileModel.h"
#include "tests/common/ReadOnlyFolder.h"
#include "tests/common/ScopedEnv.h"
#include "tests/common/TestPaths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace UserLogTestSource {

namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

constexpr const char* kLogTables[] = {"date-loc.dbf", "sighting.dbf"};

class UserLogPlace : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(install_.path() / "database");
        for (const char* name : {"fishdata.dbf", "date-loc.dbf", "sighting.dbf"})
            fs::copy_file(TestPaths::SourceDir() / "data/database" / name, install_.path() / "database" / name);
    }
    std::string Installed() const { return (install_.path() / "database").string() + "/"; }

    TestPaths::ScratchDir install_{"user-log-install"};
    TestPaths::ScratchDir home_{"user-log-home"};
    TestEnv::ScopedEnv data_{"XDG_DATA_HOME", (home_.path() / "data").string()};
};

}  // namespace

TEST_F(UserLogPlace, AFolderThisUserMayWriteKeepsItsOwnLog)
{
    const UserLog::TLogPlace place = UserLog::SightingsLogFolder(Installed());
    EXPECT_EQ(place.Folder, Installed());
    EXPECT_FALSE(place.Notice) << *place.Notice;
    EXPECT_FALSE(fs::exists(home_.path() / "data"));
}

TEST_F(UserLogPlace, AnInstalledCopyKeepsEachUsersLogInTheUsersDataFolder)
{
    TestPaths::ScratchDir viewFolder("user-log-view");
    TestFolders::ReadOnlyFolder view(install_.path() / "database", viewFolder.path() / "database");
    if (!view.Made())
        GTEST_SKIP() << view.Why();
    const std::string installed = (viewFolder.path() / "database").string() + "/";
    const fs::path own = home_.path() / "data" / "pelorin-guide";

    // The first start makes the folder, the user's alone, from the shipped tables.
    UserLog::TLogPlace place = UserLog::SightingsLogFolder(installed);
    EXPECT_EQ(place.Folder, own.string() + "/");
    EXPECT_FALSE(place.Notice) << *place.Notice;
    struct stat st {};
    ASSERT_EQ(::stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const char* table : kLogTables) {
        EXPECT_EQ(Bytes(own / table), Bytes(fs::path(installed) / table)) << table;
        EXPECT_TRUE(FileModel::Writable((own / table).string())) << table;
    }
    EXPECT_FALSE(fs::exists(own / "fishdata.dbf"));
    // The next keeps what the user's log holds, and makes only a table that went missing.
    std::ofstream(own / "sighting.dbf", std::ios::binary | std::ios::app) << "kept";
    const std::string kept = Bytes(own / "sighting.dbf");
    fs::remove(own / "date-loc.dbf");
    place = UserLog::SightingsLogFolder(installed);
    EXPECT_EQ(place.Folder, own.string() + "/");
    EXPECT_EQ(Bytes(own / "sighting.dbf"), kept);
    EXPECT_EQ(Bytes(own / "date-loc.dbf"), Bytes(fs::path(installed) / "date-loc.dbf"));

    // A data folder that cannot be had: the installed log, read only, and why.
    {
        TestEnv::ScopedEnv nowhere("XDG_DATA_HOME", (viewFolder.path() / "database" / "data").string());
        place = UserLog::SightingsLogFolder(installed);
        EXPECT_EQ(place.Folder, installed);
        ASSERT_TRUE(place.Notice);
        EXPECT_NE(place.Notice->find("cannot be kept in " + (viewFolder.path() / "database" / "data" / "pelorin-guide").string() + "/: "),
                  std::string::npos)
            << *place.Notice;
        EXPECT_NE(place.Notice->find("ead-only file system"), std::string::npos) << *place.Notice;
        EXPECT_NE(place.Notice->find("The sightings log in " + installed + " is open for reading only."), std::string::npos)
            << *place.Notice;
    }
    {
        TestEnv::ScopedEnv noData("XDG_DATA_HOME", std::nullopt);
        TestEnv::ScopedEnv noHome("HOME", std::nullopt);
        place = UserLog::SightingsLogFolder(installed);
        EXPECT_EQ(place.Folder, installed);
        ASSERT_TRUE(place.Notice);
        EXPECT_NE(place.Notice->find("neither XDG_DATA_HOME nor HOME is set"), std::string::npos) << *place.Notice;
    }
}

// This user's settings file names folders in place of the program's, and a folder it names
// that is missing is told with its file and line.
TEST_F(UserLogPlace, TheUsersSettingsFileNamesFoldersInPlaceOfTheProgramsAndIsNamedWhenWrong)
{
    TestEnv::ScopedEnv config("XDG_CONFIG_HOME", (home_.path() / "config").string());
    const std::string program = (install_.path() / "pelorin-guide").string();
    std::ofstream(install_.path() / "pelorin-guide.ini") << "[Data Paths]\nPhoto=/srv/photo/\nVideo=/srv/video/\n";
    fs::create_directories(home_.path() / "config" / "pelorin-guide");
    const fs::path userSettings = home_.path() / "config" / "pelorin-guide" / "pelorin-guide.ini";
    EXPECT_EQ(MediaFiles::UserSettingsFile(), userSettings.string());
    std::ofstream(userSettings) << "; mine\n[Data Paths]\nPhoto=" << (home_.path() / "photos").string() << "\n";
    const MediaFiles::TDataPaths paths = MediaFiles::LoadDataPaths(program);
    EXPECT_EQ(paths[MediaFiles::dpPhoto], (home_.path() / "photos").string() + "/");
    EXPECT_EQ(paths[MediaFiles::dpVideo], "/srv/video/");
    const std::optional<std::string> photo = StartSettings::WhyFolderIsMissing(program, paths, MediaFiles::dpPhoto);
    ASSERT_TRUE(photo);
    EXPECT_NE(photo->find("The settings file " + userSettings.string() + " names " + (home_.path() / "photos").string() +
                          "/ as the Photo folder (line 3), which does not exist."),
              std::string::npos)
        << *photo;
    const std::optional<std::string> video = StartSettings::WhyFolderIsMissing(program, paths, MediaFiles::dpVideo);
    ASSERT_TRUE(video);
    EXPECT_NE(video->find("The settings file " + (install_.path() / "pelorin-guide.ini").string() + " names /srv/video/"),
              std::string::npos)
        << *video;
}

}  // namespace UserLogTestSource
