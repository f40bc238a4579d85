// A show that ends abnormally leaves its play list's private folder behind; the next START
// removes the folders of shows whose process is gone, and nothing else.  The dead show is a
// real process, killed while its play list exists.
#include "app/show/Frm_slideshow.h"

#include "tests/common/ScopedEnv.h"
#include "tests/common/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Hands the scratch folder of the test to the show it kills (a death test runs the test again
// in a new process, up to the statement that dies).
constexpr const char* kSharedFolder = "FG_TEST_SHOW_LEFTOVERS";
constexpr const char* kShowPrefix = "pelorin-guide-show-";

std::vector<fs::path> ShowFolders(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(kShowPrefix, 0) == 0)
            found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

TEST(ShowLeftovers, StartRemovesTheFoldersOfKilledShowsAndNothingElse)
{
    std::optional<TestPaths::ScratchDir> scratch;
    std::string tmp;
    if (const char* shared = std::getenv(kSharedFolder)) {
        tmp = shared;
    } else {
        scratch.emplace("leftovers");
        tmp = scratch->path().string();
    }
    TestEnv::ScopedEnv share(kSharedFolder, tmp);
    TestEnv::ScopedEnv tmpdir("TMPDIR", tmp);

    // A show killed while it plays: nothing of it runs any more, its folder stays.
    EXPECT_EXIT(
        {
            Frm_slideshow::TShowPlaylistFile playlist("<ASX VERSION = \"3.0\" >\r\n</ASX>\r\n");
            std::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    const std::vector<fs::path> dead = ShowFolders(tmp);
    ASSERT_EQ(dead.size(), 1u);
    ASSERT_TRUE(fs::exists(dead[0] / Frm_slideshow::kPlaylistFileName));
    const std::string deadName = dead[0].filename().string();
    const std::string deadOwner = deadName.substr(0, deadName.size() - 6);  // without its unique part

    // What must stay: the folder of a show that still runs (this process), a file and a link
    // named as the dead show's folders (the link's target with it), and a name that only
    // begins like one.
    const fs::path running = fs::path(tmp) / (Frm_slideshow::ShowFolderPrefix() + "runnin");
    fs::create_directory(running);
    TestPaths::ScratchDir elsewhere("leftover-target");
    std::ofstream(elsewhere / "keep.txt") << "not the show's";
    std::ofstream(fs::path(tmp) / (deadOwner + "aFile1")) << "a file";
    fs::create_directory_symlink(elsewhere.path(), fs::path(tmp) / (deadOwner + "aLink1"));
    fs::create_directory(fs::path(tmp) / (std::string(kShowPrefix) + "notes"));
    ASSERT_EQ(ShowFolders(tmp).size(), 5u);

    {
        // The next START.
        const Frm_slideshow::TShowPlaylistFile next("<ASX/>");
        EXPECT_FALSE(fs::exists(dead[0]));
        EXPECT_TRUE(fs::is_directory(running));
        EXPECT_TRUE(fs::exists(next.Path()));
        EXPECT_EQ(fs::path(next.Path()).parent_path().filename().string().rfind(Frm_slideshow::ShowFolderPrefix(), 0),
                  0u);
        EXPECT_TRUE(fs::is_regular_file(fs::path(tmp) / (deadOwner + "aFile1")));
        EXPECT_TRUE(fs::is_symlink(fs::path(tmp) / (deadOwner + "aLink1")));
        EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
        EXPECT_TRUE(fs::is_directory(fs::path(tmp) / (std::string(kShowPrefix) + "notes")));
        EXPECT_EQ(ShowFolders(tmp).size(), 5u);
    }
    // Nothing more is taken for dead; the show that ended normally left nothing.
    EXPECT_EQ(Frm_slideshow::RemoveLeftoverShowFolders(tmp), 0);
    EXPECT_EQ(ShowFolders(tmp).size(), 4u);
}
