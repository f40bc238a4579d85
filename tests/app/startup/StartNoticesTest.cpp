// What the main window tells the user once it is first shown: a data folder of the settings
// that is missing is named in a box (a start with every folder in place says nothing).
#include "tests/app/MainWindowFixture.h"

#include "framework/runtime/core/RuntimeHooks.h"
#include "tests/common/EventWait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class MissingPhotoFolder : public MainWindowOnSampleData {
protected:
    std::filesystem::path DataFolder(std::size_t key, const std::filesystem::path& standard) const override
    {
        return key == MediaFiles::dpPhoto ? dir_.path() / "no-photos" : standard;
    }
};

// The notices come from the event loop after the window's first showing; a box comes at most
// this long after the last one (none is expected after it).
constexpr int kNoFurtherBoxMs = 500;

}  // namespace

TEST_F(MissingPhotoFolder, TheStartNamesTheMissingPhotoFolderInABox)
{
    RuntimeHooks::ScriptedMessageBoxes boxes;
    form_->Show();
    ASSERT_TRUE(EventWait::RunEventsUntil([&] { return !boxes.Log().empty(); }));
    EventWait::RunEventsUntil([&] { return boxes.Log().size() > 1; }, kNoFurtherBoxMs);
    ASSERT_EQ(boxes.Log().size(), 1u);
    const std::string expected = "The settings file " + (dir_ / "pelorin-guide.ini") + " names " +
                                 (dir_ / "no-photos") + "/ as the Photo folder (line 7), which does not exist. "
                                 "The species photos cannot be shown.";
    EXPECT_EQ(boxes.Log()[0].text, expected);
    form_->Hide();
}

using EveryFolderThere = MainWindowOnSampleData;

TEST_F(EveryFolderThere, TheStartSaysNothing)
{
    RuntimeHooks::ScriptedMessageBoxes boxes;
    form_->Show();
    EventWait::RunEventsUntil([&] { return !boxes.Log().empty(); }, kNoFurtherBoxMs);
    EXPECT_TRUE(boxes.Log().empty()) << boxes.Log().front().text;
    form_->Hide();
}
