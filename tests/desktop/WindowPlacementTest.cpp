// Where the program's windows land on a real desktop: the built program on the private X
// server with its window manager, driven by real clicks and keys, the frames read back from
// the window manager.  A detail window stands in the program's cascade (it asks for its
// place), with its caption and close box on the screen, and a second one leaves the first
// in sight; the photo tiles are laid out by their frames inside the work area; a picture
// opened from the detail window is centred by its frame, and the video lies on the picture.
#include "tests/desktop/GuideDesktop.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace WindowPlacementTestSource {

using Desktop::Program;
using Desktop::Rect;
using Desktop::kDoctorfishPhotos;
using Desktop::kTreeRow2;
using Desktop::kTreeRow4;
using Desktop::Window;

namespace {

using Desktop::kDoctorfish;

// In a detail window's client area: the middle of the picture and of the video button.
const QPoint kDetailPicture{457, 127}, kDetailVideoButton{181, 240};
const QPoint kDetailPicturePanel{294, 4};

class WindowPlacement : public Desktop::GuideDesktop {};

}  // namespace

TEST_F(WindowPlacement, DetailWindowsShowCaptionAndCloseBoxAndTheSecondLeavesTheFirstInSight)
{
    const Rect screen = program_->WorkArea();
    ASSERT_GT(screen.width, 0);
    ClickMain(thumb_ + kTreeRow2);
    ASSERT_TRUE(SlotFilled(0));
    const Window first = NewWindowAfter([&] { ClickMain(Thumb(0)); });
    ASSERT_FALSE(first.id.empty()) << program_->Log();
    ClickMain(thumb_ + kTreeRow4);
    ASSERT_TRUE(SlotFilled(1));
    const Window second = NewWindowAfter([&] { ClickMain(Thumb(1)); });
    ASSERT_FALSE(second.id.empty()) << program_->Log();
    ASSERT_NE(first.title, second.title);

    for (const Window& w : {first, second}) {
        SCOPED_TRACE(w.title);
        // The program's cascade: it asks for the place.
        EXPECT_TRUE(w.AskedForAPlace()) << w.sizeHints;
        EXPECT_TRUE(w.Frame().Inside(screen)) << w.Frame() << " on " << screen;
        EXPECT_GT(w.frameTop, 0);
    }
    EXPECT_FALSE(second.Frame().Intersects(first.Caption())) << second.Frame() << " over " << first.Caption();

    // The first one's close box, at the right end of its caption, closes it.
    program_->CloseByItsBox(first);
    EXPECT_TRUE(program_->WaitUntilGone(first.id));
    EXPECT_EQ(program_->WindowsTitled(second.title).size(), 1u);
}

TEST_F(WindowPlacement, PhotoTilesAreLaidOutByTheirFramesInsideTheWorkArea)
{
    const Rect area = program_->WorkArea();
    ASSERT_GT(area.width, 0);
    Choose("Doctorfish");
    ASSERT_TRUE(SlotFilled(0));
    ClickMain(Thumb(0), 3);  // another button than the left: all photos, tiled
    const std::vector<Window> tiles = program_->WaitForWindows(kDoctorfish, kDoctorfishPhotos);
    ASSERT_EQ(tiles.size(), static_cast<size_t>(kDoctorfishPhotos)) << program_->Log();

    // Ten photos: a grid of 4 x 3 cells over the work area, filled row by row; each frame is
    // its cell.
    const int cellWidth = area.width / 4, cellHeight = area.height / 3;
    std::vector<Rect> cells;
    for (int k = 0; k < kDoctorfishPhotos; ++k)
        cells.push_back({area.left + (k % 4) * cellWidth, area.top + (k / 4) * cellHeight, cellWidth, cellHeight});
    std::vector<Rect> frames;
    for (const Window& w : tiles)
        frames.push_back(w.Frame());
    const auto byPlace = [](const Rect& a, const Rect& b) {
        return std::pair(a.top, a.left) < std::pair(b.top, b.left);
    };
    std::sort(frames.begin(), frames.end(), byPlace);
    EXPECT_EQ(frames, cells);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(frames[i].Inside(area)) << frames[i];
        for (size_t j = i + 1; j < frames.size(); ++j)
            EXPECT_FALSE(frames[i].Intersects(frames[j])) << frames[i] << " and " << frames[j];
    }
}

TEST_F(WindowPlacement, APictureFromTheDetailWindowIsCentredAndTheVideoLiesOnThePicture)
{
    const Rect area = program_->WorkArea();
    ASSERT_GT(area.width, 0);
    Choose("Doctorfish");
    ASSERT_TRUE(SlotFilled(0));
    const Window detail = NewWindowAfter([&] { ClickMain(Thumb(0)); });
    ASSERT_EQ(detail.title, kDoctorfish) << program_->Log();

    const Window picture = NewWindowAfter([&] { program_->Click(detail, kDetailPicture.x(), kDetailPicture.y()); });
    ASSERT_EQ(picture.title, kDoctorfish);
    const Rect frame = picture.Frame();
    EXPECT_TRUE(frame.Inside(area)) << frame << " detail " << detail.client;
    EXPECT_NEAR(frame.left - area.left, area.right() - frame.right(), 1) << frame;
    EXPECT_NEAR(frame.top - area.top, area.bottom() - frame.bottom(), 1) << frame;

    const Window video =
        NewWindowAfter([&] { program_->Click(detail, kDetailVideoButton.x(), kDetailVideoButton.y()); });
    ASSERT_EQ(video.title, kDoctorfish);
    // Its client area begins where the detail window's picture panel does; its caption shows.
    EXPECT_EQ(video.client.left, detail.client.left + kDetailPicturePanel.x());
    EXPECT_EQ(video.client.top, detail.client.top + kDetailPicturePanel.y());
    EXPECT_TRUE(video.Caption().Inside(area)) << video.Caption();
}

}  // namespace WindowPlacementTestSource
