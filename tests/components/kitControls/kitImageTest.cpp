// The image control: where the picture goes (every documented example, and thousands of
// random sizes against an independent long double evaluation), what it paints into a window,
// the caption rule, and the image list.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "components/kitControls/kitControls.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/controls/ImgList.h"
#include "tests/common/TestPaths.h"

using kitControls::TkitImage;
using Types::Rect;
using Types::TRect;

namespace {

// A graphic of a given size without pixels: placement needs only the size.
class TSizedGraphic : public Graphics::TGraphic {
    FG_CLASS(TSizedGraphic, TGraphic)
public:
    TSizedGraphic(int w, int h) : w_(w), h_(h) {}
    int Width() const override { return w_; }
    int Height() const override { return h_; }
    void Draw(Graphics::TCanvas&, const TRect&) const override {}
    void LoadFromStream(Streams::TStream&) override {}
    QImage ToImage() const override { return QImage(); }
    std::unique_ptr<Graphics::TGraphic> Clone() const override { return std::make_unique<TSizedGraphic>(w_, h_); }

private:
    int w_, h_;
};

struct Placement {
    int w, h, cw, ch;
    bool stretch, proportional, center;
};

TRect PlaceWith(TkitImage& image, const Placement& p)
{
    image.SetBounds(0, 0, p.cw, p.ch);
    image.SetStretch(p.stretch);
    image.SetProportional(p.proportional);
    image.SetCenter(p.center);
    if (p.w == 0 && p.h == 0)
        image.Picture().SetGraphic(nullptr);
    else
        image.Picture().SetGraphic(std::make_unique<TSizedGraphic>(p.w, p.h));
    return image.DestRect();
}

std::unique_ptr<Graphics::TBitmap> SolidBitmap(int w, int h, Colors::TColor colour)
{
    auto b = std::make_unique<Graphics::TBitmap>();
    b->SetPixelFormat(Graphics::TPixelFormat::pf24bit);
    b->SetSize(w, h);
    b->Canvas().Brush.Color = colour;
    b->Canvas().FillRect(Rect(0, 0, w, h));
    return b;
}

}  // namespace

TEST(kitImage, DestRectReproducesEveryDocumentedExample)
{
    struct Case {
        Placement p;
        TRect want;
    };
    const Case cases[] = {
        {{0, 0, 160, 120, true, true, true}, Rect(0, 0, 160, 120)},
        {{640, 480, 160, 120, true, true, true}, Rect(0, 0, 160, 120)},
        {{480, 640, 160, 120, true, true, true}, Rect(35, 0, 125, 120)},
        {{800, 200, 160, 120, true, true, true}, Rect(0, 40, 160, 80)},
        {{100, 100, 160, 120, true, true, true}, Rect(20, 0, 140, 120)},
        {{300, 200, 160, 120, true, true, true}, Rect(0, 7, 160, 113)},
        {{40, 30, 160, 120, true, true, true}, Rect(0, 0, 160, 120)},
        {{40, 30, 160, 120, false, true, true}, Rect(60, 45, 100, 75)},
        {{640, 480, 160, 120, false, true, true}, Rect(0, 0, 160, 120)},
        {{300, 100, 160, 120, false, true, true}, Rect(0, 33, 160, 86)},
        {{1000, 600, 160, 120, true, true, true}, Rect(0, 12, 160, 107)},
        {{8, 12, 160, 120, true, true, true}, Rect(40, 0, 119, 120)},
        {{1, 12, 160, 120, true, true, true}, Rect(75, 0, 84, 120)},
        {{2000, 1000, 640, 640, true, true, true}, Rect(0, 160, 640, 480)},
        {{1000, 2000, 640, 640, true, true, true}, Rect(160, 0, 480, 640)},
        // Not proportional: the plain rules of the picture control.
        {{300, 100, 160, 120, false, false, true}, Rect(-70, 10, 230, 110)},
        {{300, 100, 160, 120, true, false, false}, Rect(0, 0, 160, 120)},
        {{30, 10, 160, 120, false, false, false}, Rect(0, 0, 30, 10)},
    };
    TkitImage image(nullptr);
    for (const Case& c : cases)
        EXPECT_EQ(PlaceWith(image, c.p), c.want) << c.p.w << "x" << c.p.h << " in " << c.p.cw << "x" << c.p.ch
                                                 << " stretch " << c.p.stretch << " proportional " << c.p.proportional;
    // A 0 x 0 bitmap is as empty as no graphic.
    PlaceWith(image, {640, 480, 160, 120, true, true, true});
    image.Picture().Bitmap().SetSize(0, 0);
    EXPECT_EQ(image.DestRect(), Rect(0, 0, 160, 120));
}

TEST(kitImage, DestRectAgreesWithALongDoubleReferenceOnRandomSizes)
{
    if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0)
        GTEST_SKIP() << "Debian's python3-numpy is not installed";
    TestPaths::ScratchDir dir("destrect");
    std::mt19937 rng(2026);
    std::vector<Placement> cases;
    constexpr int kCases = 6000;
    for (int i = 0; i < kCases; ++i) {
        auto side = [&](int limit) {
            // Mostly photo-like sizes, some tiny and some extreme ratios.
            switch (rng() % 4) {
            case 0: return static_cast<int>(rng() % 16);
            case 1: return static_cast<int>(rng() % (limit * 8));
            default: return static_cast<int>(rng() % limit);
            }
        };
        Placement p{side(3000), side(3000), side(700), side(700), rng() % 4 != 0, rng() % 4 != 0, rng() % 5 != 0};
        if ((p.w == 0) != (p.h == 0))
            p.w = p.h = 0;
        cases.push_back(p);
    }
    {
        std::ofstream in(dir / "cases.txt");
        for (const Placement& p : cases)
            in << p.w << ' ' << p.h << ' ' << p.cw << ' ' << p.ch << ' ' << p.stretch << ' ' << p.proportional << ' '
               << p.center << '\n';
    }
    const std::string script = (TestPaths::SourceDir() / "tests/components/destrect_reference.py").string();
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' '" + (dir / "cases.txt") + "' '" + (dir / "want.txt") + "'").c_str()), 0);
    std::ifstream want(dir / "want.txt");
    TkitImage image(nullptr);
    int mismatches = 0;
    for (const Placement& p : cases) {
        TRect w;
        ASSERT_TRUE(want >> w.Left >> w.Top >> w.Right >> w.Bottom);
        TRect got = PlaceWith(image, p);
        if (got != w && ++mismatches < 10)
            ADD_FAILURE() << p.w << "x" << p.h << " in " << p.cw << "x" << p.ch << ": got " << got.Left << "," << got.Top
                          << "," << got.Right << "," << got.Bottom << " want " << w.Left << "," << w.Top << ","
                          << w.Right << "," << w.Bottom;
    }
    EXPECT_EQ(mismatches, 0);
}

class kitImagePaint : public ::testing::Test {
protected:
    void SetUp() override
    {
        form_ = new Forms::TForm(nullptr);
        form_->SetBounds(0, 0, 200, 160);
        form_->SetColor(Colors::clWhite);
        image_ = new TkitImage(form_);
        image_->SetParent(form_);
        image_->SetBounds(20, 10, 160, 120);
        image_->SetStretch(true);
        image_->SetProportional(true);
        image_->SetCenter(true);
        image_->SetCaptionWhenEmpty(false);
        form_->Show();
    }
    void TearDown() override { delete form_; }
    QImage Shot(const char* name)
    {
        QImage shot = form_->grab().toImage().convertToFormat(QImage::Format_RGB32);
        shot.save(QString::fromStdString((TestPaths::OutputDir() / name).string()));
        return shot;
    }
    Forms::TForm* form_ = nullptr;
    TkitImage* image_ = nullptr;
};

// A proportional picture leaves part of the control to the parent, also after a resize.
TEST_F(kitImagePaint, AResizeKeepsTheParentPaintingBesideAProportionalPicture)
{
    image_->Picture().Bitmap().Assign(*SolidBitmap(1000, 600, Colors::clRed));
    image_->SetBounds(20, 10, 150, 130);
    EXPECT_EQ(image_->width(), 150);
    EXPECT_FALSE(image_->ControlStyle() & Controls::csOpaque);
    image_->SetProportional(false);
    EXPECT_TRUE(image_->ControlStyle() & Controls::csOpaque);
}

TEST_F(kitImagePaint, ASolidPictureFillsExactlyItsDestRect)
{
    auto red = SolidBitmap(1000, 600, Colors::clRed);
    image_->Picture().Bitmap().Assign(*red);
    EXPECT_FALSE(image_->ControlStyle() & Controls::csOpaque);
    const TRect dest = image_->DestRect();
    ASSERT_EQ(dest, Rect(0, 12, 160, 107));
    QImage shot = Shot("kitimage-solid.png");
    int wrong = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const bool inside = x >= 20 + dest.Left && x < 20 + dest.Right && y >= 10 + dest.Top && y < 10 + dest.Bottom;
            const QRgb want = inside ? qRgb(255, 0, 0) : qRgb(255, 255, 255);
            wrong += (shot.pixel(x, y) & 0xFFFFFF) != (want & 0xFFFFFF);
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(kitImagePaint, AnEmptyPicturePaintsNothingAndTheCaptionFollowsItsRule)
{
    image_->SetCaption("No photo");
    auto countNonWhite = [](const QImage& img, QRect* box) {
        int n = 0;
        QRect b;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if ((img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                    ++n;
                    b |= QRect(x, y, 1, 1);
                }
        if (box)
            *box = b;
        return n;
    };
    EXPECT_EQ(countNonWhite(Shot("kitimage-empty.png"), nullptr), 0);
    image_->SetCaptionWhenEmpty(true);
    QRect box;
    EXPECT_GT(countNonWhite(Shot("kitimage-caption.png"), &box), 10);
    // Centred in the control (20, 10, 180, 130): the text's box straddles the middle.
    EXPECT_LT(box.left(), 100);
    EXPECT_GT(box.right(), 100);
    EXPECT_LT(box.top(), 70);
    EXPECT_GT(box.bottom(), 70);
    EXPECT_GT(box.left(), 20);
    EXPECT_LT(box.right(), 180);
    // With a picture the caption shows only when CaptionVisible.
    auto blue = SolidBitmap(40, 30, Colors::clBlue);
    image_->Picture().Bitmap().Assign(*blue);
    QImage withPicture = Shot("kitimage-picture.png");
    EXPECT_EQ(withPicture.pixel(100, 70) & 0xFFFFFF, 0x0000FFu);
    int notBlue = 0;
    for (int y = 10; y < 130; ++y)
        for (int x = 20; x < 180; ++x)
            notBlue += (withPicture.pixel(x, y) & 0xFFFFFF) != 0x0000FF;
    EXPECT_EQ(notBlue, 0);
    image_->SetCaptionVisible(true);
    QImage captioned = Shot("kitimage-caption-visible.png");
    int notBlueNow = 0;
    for (int y = 10; y < 130; ++y)
        for (int x = 20; x < 180; ++x)
            notBlueNow += (captioned.pixel(x, y) & 0xFFFFFF) != 0x0000FF;
    EXPECT_GT(notBlueNow, 10);
}

TEST(kitImage, PropertiesImageListAndNotifications)
{
    auto* owner = new Classes::TComponent(nullptr);
    auto* image = new TkitImage(owner);
    EXPECT_TRUE(image->CaptionWhenEmpty());
    EXPECT_FALSE(image->CaptionVisible());
    EXPECT_EQ(image->ImageIndex(), 0);
    EXPECT_TRUE(image->ImageListAsIcon());
    EXPECT_FALSE(image->Proportional());
    auto* list = new ImgList::TImageList(owner);
    list->SetSize(32, 24);
    list->Add(*SolidBitmap(32, 24, Colors::clRed));
    list->Add(*SolidBitmap(32, 24, Colors::clLime));
    image->SetImageList(list);
    ASSERT_NE(image->Picture().Graphic(), nullptr);
    EXPECT_EQ(image->Picture().Graphic()->ClassName(), "TIcon");
    EXPECT_EQ(image->Picture().Graphic()->ToImage().pixel(0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_FALSE(image->IsPictureStored());
    image->SetImageListAsIcon(false);
    image->SetImageIndex(1);
    ASSERT_EQ(image->Picture().Graphic()->ClassName(), "TBitmap");
    EXPECT_EQ(image->Picture().Bitmap().Canvas().Pixel(3, 3), Colors::clLime);
    // Outside the list: the picture stays.
    image->SetImageIndex(5);
    image->SetImageIndex(-1);
    EXPECT_EQ(image->Picture().Bitmap().Canvas().Pixel(3, 3), Colors::clLime);
    EXPECT_TRUE(image->IsPictureStored());
    // The list changes: the picture follows.
    image->SetImageIndex(0);
    list->Clear();
    list->Add(*SolidBitmap(32, 24, Colors::clBlue));
    EXPECT_EQ(image->Picture().Bitmap().Canvas().Pixel(3, 3), Colors::clBlue);
    // The list goes: ImageList becomes nil, the picture stays.
    delete list;
    EXPECT_EQ(image->ImageList(), nullptr);
    EXPECT_EQ(image->Picture().Bitmap().Canvas().Pixel(3, 3), Colors::clBlue);
    // Opacity: a stretched, non-proportional opaque picture covers the control.
    image->SetStretch(true);
    EXPECT_TRUE(image->ControlStyle() & Controls::csOpaque);
    image->SetProportional(true);
    EXPECT_FALSE(image->ControlStyle() & Controls::csOpaque);
    image->SetProportional(false);
    EXPECT_TRUE(image->ControlStyle() & Controls::csOpaque);
    image->Picture().SetGraphic(std::make_unique<Graphics::TBitmap>());  // an empty picture covers nothing
    EXPECT_FALSE(image->ControlStyle() & Controls::csOpaque);
    image->Picture().SetGraphic(nullptr);
    EXPECT_FALSE(image->ControlStyle() & Controls::csOpaque);
    // AutoSize takes the picture's size.
    image->SetAutoSize(true);
    image->Picture().Bitmap().Assign(*SolidBitmap(33, 21, Colors::clRed));
    EXPECT_EQ(image->Width(), 33);
    EXPECT_EQ(image->Height(), 21);
    delete owner;
}

TEST(kitImage, RegisteredByNameAsAnImage)
{
    kitControls::InitializeUnit();
    const Classes::TClassInfo& cls = Classes::FindClass("TkitImage");
    EXPECT_TRUE(cls.InheritsFrom("TImage"));
    EXPECT_TRUE(cls.InheritsFrom("TkitCustomImage"));
}

TEST_F(kitImagePaint, APhotoFromAJpegFileIsShownFittedAndCentred)
{
    TestPaths::ScratchDir dir("photo");
    const std::string file = dir / "rose.jpg";
    if (std::system(("convert rose: -resize 300x200! -quality 90 '" + file + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    image_->Picture().LoadFromFile(file);
    ASSERT_EQ(image_->DestRect(), Rect(0, 7, 160, 113));
    QImage shot = Shot("kitimage-photo.png");
    // Above and below the photo the form shows; the photo's own pixels are not white.
    EXPECT_EQ(shot.pixel(100, 10 + 3) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(shot.pixel(100, 10 + 115) & 0xFFFFFF, 0xFFFFFFu);
    int white = 0;
    for (int y = 10 + 7; y < 10 + 113; ++y)
        for (int x = 20; x < 180; ++x)
            white += (shot.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_LT(white, 160 * 106 / 10);
}
