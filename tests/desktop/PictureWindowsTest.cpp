// The picture windows (a zoom map's "Map Window", a photo opened from a detail window) on a real
// desktop: the built program on the private X server with openbox, driven by real clicks and
// keys, the frames read back from the window manager and the pictures from grabs that stand
// still.  The picture fills the window at every size, stretched with its shape kept and
// centred on black: as opened, maximised by the window manager, grown by a key, drawn wide by
// the window manager, and after a double click on the black part (which maximises or restores
// like one on the picture).  New picture windows stand wholly on the screen, caption and close box
// included, and none lies exactly over another.
#include "tests/desktop/GuideDesktop.h"

#include <QImage>
#include <QRect>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using Desktop::Program;
using Desktop::Rect;
using Desktop::WaitFor;
using Desktop::Window;
using Desktop::kTabMaps;
using Desktop::kTabReference;

namespace {

constexpr const char* kMapWindow = "Map Window";
// On the maps page: the middle of the zoom map (the start shows the first region's).
const QPoint kMapsZoom{471, 110};
// In a detail window's client area: the middle of the picture.
const QPoint kDetailPicture{457, 127};
// The sample's zoom maps and photos are 4:3.
constexpr int kPictureW = 4, kPictureH = 3;
// A channel this far from black is the picture's, not the window's black.
constexpr int kBlackTolerance = 40;
// Where a picture stands may differ from the test's reckoning by the rounding of its edges.
constexpr int kEdgeTolerance = 2;
// How many further windows the cascade tests open.
constexpr int kFurtherWindows = 3;
// A drag on the frame: the pointer moves in steps, so that the window manager sees a drag.
constexpr int kDragSteps = 4;

// The rectangle of what is not black in shot.
QRect PaintedArea(const QImage& shot)
{
    QRect area;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            if (qRed(p) > kBlackTolerance || qGreen(p) > kBlackTolerance || qBlue(p) > kBlackTolerance)
                area |= QRect(x, y, 1, 1);
        }
    return area;
}

// Where a 4:3 picture stretched with its shape kept and centred stands in a client area.
QRect Fitted(int width, int height)
{
    const bool wide = width * kPictureH > height * kPictureW;  // black left and right
    const int w = wide ? height * kPictureW / kPictureH : width;
    const int h = wide ? height : width * kPictureH / kPictureW;
    return QRect((width - w) / 2, (height - h) / 2, w, h);
}

class PictureWindows : public Desktop::GuideDesktop {
protected:
    void TearDown() override
    {
        if (program_ && program_->Alive()) {
            EXPECT_EQ(program_->End(), 0) << program_->Log();
        }
    }

    // The maps page, with the zoom map of the first region.
    void OpenTheMaps() const
    {
        Click(OnPage(kTabReference));
        Click(OnInner(kTabMaps));
    }
    Window OpenAMapWindow() const { return NewWindowAfter([&] { Click(OnInner(kMapsZoom)); }); }

    Window OpenADetailWindow() const
    {
        Choose("Doctorfish");
        EXPECT_TRUE(SlotFilled(0));
        return NewWindowAfter([&] { ClickMain(Thumb(0)); });
    }

    bool Maximised(const Window& w) const
    {
        const std::string s = program_->X("xprop -id " + w.id + " _NET_WM_STATE");
        return s.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
               s.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
    }

    // Waits until w is maximised (or not) and stands still; w as it stands then.
    Window AfterTheState(const Window& w, bool maximised) const
    {
        EXPECT_TRUE(WaitFor([&] { return Maximised(w) == maximised; })) << "maximised: " << !maximised;
        return SettledWindow(w.id);
    }

    // A double click at x, y of w's client area, with real input.
    void DoubleClick(const Window& w, int x, int y) const
    {
        program_->PointAt(w, "--window " + w.id + " " + std::to_string(x) + " " + std::to_string(y));
        program_->Press("click --repeat 2 --delay 80 1");
    }
    // A double click on the black beside or above the picture of w.
    void DoubleClickOnTheBlack(const Window& w) const
    {
        const QRect picture = Fitted(w.client.width, w.client.height);
        ASSERT_TRUE(picture.left() > 1 || picture.top() > 1) << "no black part in " << w.client;
        if (picture.left() > 1)
            DoubleClick(w, picture.left() / 2, w.client.height / 2);
        else
            DoubleClick(w, w.client.width / 2, picture.top() / 2);
    }

    // Moves w's bottom right corner by dx, dy (openbox: Alt and the right
    // button dragged in that quarter of the window), until the window has that size.
    Window Resize(const Window& w, int dx, int dy) const
    {
        const int x = w.client.left + w.client.width * 3 / 4, y = w.client.top + w.client.height * 3 / 4;
        program_->PointAt(w, std::to_string(x) + " " + std::to_string(y));
        program_->Press("keydown alt mousedown 3");
        for (int step = 1; step <= kDragSteps; ++step)
            program_->X("xdotool mousemove " + std::to_string(x + dx * step / kDragSteps) + " " +
                        std::to_string(y + dy * step / kDragSteps));
        const bool drawn = WaitFor([&] {
            const Window now = program_->Describe(w.id);
            return std::abs(now.client.width - (w.client.width + dx)) <= kEdgeTolerance &&
                   std::abs(now.client.height - (w.client.height + dy)) <= kEdgeTolerance;
        });
        program_->X("xdotool mouseup 3 keyup alt");
        EXPECT_TRUE(drawn) << "from " << w.client << " to " << program_->Describe(w.id).client;
        return SettledWindow(w.id);
    }

    // The picture in w (as it stands, still) fills its client area proportionally and centred.
    void ExpectThePictureFills(const Window& w, const std::string& name) const
    {
        SCOPED_TRACE(name);
        const QImage shot = program_->SettledShot(w);
        ASSERT_FALSE(shot.isNull());
        Desktop::KeepShot(shot, "picture-" + name);
        ASSERT_EQ(shot.size(), QSize(w.client.width, w.client.height));
        const QRect painted = PaintedArea(shot), want = Fitted(w.client.width, w.client.height);
        EXPECT_NEAR(painted.left(), want.left(), kEdgeTolerance) << "painted " << painted.x() << "," << painted.y()
                                                                 << " " << painted.width() << "x" << painted.height()
                                                                 << " in " << w.client;
        EXPECT_NEAR(painted.top(), want.top(), kEdgeTolerance);
        EXPECT_NEAR(painted.right(), want.right(), kEdgeTolerance);
        EXPECT_NEAR(painted.bottom(), want.bottom(), kEdgeTolerance);
    }

    // Maximised by the window manager (a double click on the caption), restored by a double
    // click on the black, grown by '+', drawn wide by its frame (kept on the screen, so that it
    // can be grabbed), maximised and restored by double clicks on the black: the picture fills
    // the window each time.
    void ThePictureFillsTheWindowAtEverySize(const Window& opened, const std::string& name) const
    {
        ASSERT_FALSE(opened.id.empty()) << program_->Log();
        ExpectThePictureFills(opened, name + "-opened");

        const Rect caption = opened.Caption();
        program_->PointAt(opened, std::to_string(caption.left + caption.width / 3) + " " +
                                      std::to_string(caption.top + caption.height / 2));
        program_->Press("click --repeat 2 --delay 80 1");
        const Window maximised = AfterTheState(opened, true);
        EXPECT_GT(maximised.client.width, opened.client.width);
        ExpectThePictureFills(maximised, name + "-maximised");

        DoubleClickOnTheBlack(maximised);
        const Window restored = AfterTheState(opened, false);
        EXPECT_EQ(restored.client.width, opened.client.width);
        ExpectThePictureFills(restored, name + "-restored");

        program_->KeyTo(restored, "plus");
        ASSERT_TRUE(WaitFor([&] { return program_->Describe(opened.id).client.width > restored.client.width; }));
        const Window grown = SettledWindow(opened.id);
        ExpectThePictureFills(grown, name + "-grown");

        const int room = program_->WorkArea().right() - grown.Frame().right() - 1;
        const Window wide = Resize(grown, std::clamp(room, 0, grown.client.width / 4), -grown.client.height / 3);
        ExpectThePictureFills(wide, name + "-drawn-wide");

        DoubleClickOnTheBlack(wide);
        const Window maximisedAgain = AfterTheState(opened, true);
        ExpectThePictureFills(maximisedAgain, name + "-maximised-again");
        DoubleClickOnTheBlack(maximisedAgain);
        const Window wideAgain = AfterTheState(opened, false);
        EXPECT_EQ(wideAgain.client.width, wide.client.width);
        ExpectThePictureFills(wideAgain, name + "-restored-again");
    }

    // The further windows that act opens, each waited for before the next; all of them once
    // they stand still, with those titled title before.
    std::vector<Window> OpenFurther(const std::string& title, size_t before, const std::function<void()>& act) const
    {
        for (int i = 0; i < kFurtherWindows; ++i) {
            const size_t shown = program_->WindowsTitled(title).size();
            act();
            EXPECT_TRUE(WaitFor([&] { return program_->WindowsTitled(title).size() > shown; }))
                << "window " << i << ": " << program_->Log();
        }
        return program_->WaitForWindows(title, before + kFurtherWindows);
    }

    // Every window of windows stands wholly on the work area, caption and close box included,
    // where the program asked, and none on the place of another.
    void ExpectOnTheScreenAndApart(const std::vector<Window>& windows) const
    {
        const Rect area = program_->WorkArea();
        ASSERT_GT(area.width, 0);
        for (size_t i = 0; i < windows.size(); ++i) {
            EXPECT_TRUE(windows[i].AskedForAPlace()) << windows[i].sizeHints;
            EXPECT_TRUE(windows[i].Frame().Inside(area)) << windows[i].Frame() << " on " << area;
            EXPECT_TRUE(windows[i].Caption().Inside(area)) << windows[i].Caption() << " on " << area;
            for (size_t j = i + 1; j < windows.size(); ++j)
                EXPECT_FALSE(windows[i].Frame().left == windows[j].Frame().left &&
                             windows[i].Frame().top == windows[j].Frame().top)
                    << windows[i].Frame() << " and " << windows[j].Frame();
        }
    }
};

}  // namespace

TEST_F(PictureWindows, AMapFillsItsWindowMaximisedRestoredGrownAndDrawnWide)
{
    OpenTheMaps();
    const Window map = OpenAMapWindow();
    ASSERT_EQ(map.title, kMapWindow) << program_->Log();
    ThePictureFillsTheWindowAtEverySize(map, "map");
}

TEST_F(PictureWindows, APhotoFromADetailWindowFillsItsWindowMaximisedRestoredGrownAndDrawnWide)
{
    const Window detail = OpenADetailWindow();
    ASSERT_EQ(detail.title, Desktop::kDoctorfish) << program_->Log();
    const Window photo = NewWindowAfter([&] { program_->Click(detail, kDetailPicture.x(), kDetailPicture.y()); });
    ASSERT_EQ(photo.title, Desktop::kDoctorfish) << program_->Log();
    ThePictureFillsTheWindowAtEverySize(photo, "photo");
}

TEST_F(PictureWindows, MapWindowsStandOnTheScreenAndCascade)
{
    OpenTheMaps();
    const Window first = OpenAMapWindow();
    ASSERT_EQ(first.title, kMapWindow) << program_->Log();
    const std::vector<Window> maps = OpenFurther(kMapWindow, 1, [&] { Click(OnInner(kMapsZoom)); });
    ASSERT_EQ(maps.size(), static_cast<size_t>(1 + kFurtherWindows));
    ExpectOnTheScreenAndApart(maps);
}

// Two clicks on the zoom map, one after the other as a user clicks twice, open two Map Windows,
// however soon the first window comes; a double click opens one (its second click belongs to
// the first), and the click after it one more.
TEST_F(PictureWindows, TwoClicksOnTheZoomMapOpenTwoMapWindowsADoubleClickOne)
{
    OpenTheMaps();
    Click(OnInner(kMapsZoom));
    Click(OnInner(kMapsZoom));
    EXPECT_EQ(program_->WaitForWindows(kMapWindow, 2).size(), 2u) << program_->WindowsTitled(kMapWindow).size();
    DoubleClick(main_, OnInner(kMapsZoom).x(), OnInner(kMapsZoom).y());
    EXPECT_EQ(program_->WaitForWindows(kMapWindow, 3).size(), 3u) << program_->WindowsTitled(kMapWindow).size();
    Click(OnInner(kMapsZoom));
    EXPECT_EQ(program_->WaitForWindows(kMapWindow, 4).size(), 4u) << program_->WindowsTitled(kMapWindow).size();
}

TEST_F(PictureWindows, PhotosFromADetailWindowStandOnTheScreenApartTheFirstCentred)
{
    const Window detail = OpenADetailWindow();
    ASSERT_EQ(detail.title, Desktop::kDoctorfish) << program_->Log();
    const Window first = NewWindowAfter([&] { program_->Click(detail, kDetailPicture.x(), kDetailPicture.y()); });
    ASSERT_EQ(first.title, Desktop::kDoctorfish) << program_->Log();
    const Rect area = program_->WorkArea();
    EXPECT_NEAR(first.Frame().left - area.left, area.right() - first.Frame().right(), 1) << first.Frame();
    EXPECT_NEAR(first.Frame().top - area.top, area.bottom() - first.Frame().bottom(), 1) << first.Frame();

    // The detail window has the same title: the photos are the others.
    std::vector<Window> photos;
    for (const Window& w : OpenFurther(Desktop::kDoctorfish, 2,
                                       [&] { program_->Click(detail, kDetailPicture.x(), kDetailPicture.y()); }))
        if (w.id != detail.id)
            photos.push_back(w);
    ASSERT_EQ(photos.size(), static_cast<size_t>(1 + kFurtherWindows));
    ExpectOnTheScreenAndApart(photos);
}
