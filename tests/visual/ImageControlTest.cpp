// An image control paints every pixel of its area, or lets its parent paint there first: what
// a window shows never depends on what the screen (or a picture rendered into) held before.
#include "framework/visual/controls/ExtCtrls.h"
#include "framework/visual/graphics/Graphics.h"

#include <QImage>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

constexpr QRgb kLeftOver = 0xFFFF00FF;  // what the picture held before the render

// The parent's pixels rendered into a picture filled with kLeftOver first.
QImage RenderOverLeftOvers(QWidget& parent)
{
    QImage shot(parent.size(), QImage::Format_RGB32);
    shot.fill(kLeftOver);
    parent.render(&shot);
    return shot;
}

int Count(const QImage& shot, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            n += (shot.pixel(x, y) | 0xFF000000) == colour;
    return n;
}

std::unique_ptr<Graphics::TBitmap> Filled(int width, int height, Graphics::TColor colour)
{
    auto bitmap = std::make_unique<Graphics::TBitmap>();
    bitmap->SetSize(width, height);
    bitmap->Canvas().Brush.Color = colour;
    bitmap->Canvas().FillRect(Types::Rect(0, 0, width, height));
    return bitmap;
}

}  // namespace

TEST(ImageControl, ShowsItsParentWhereverItsPictureDoesNotPaint)
{
    struct Case {
        std::string name;
        bool stretch;
        std::function<void(ExtCtrls::TImage&)> set;
        int bluePixels;  // of the picture, inside the 60 x 60 control
    };
    const Case cases[] = {
        // A missing or damaged file leaves an empty picture (the zoom map of a place whose map
        // is not there).
        {"an empty picture, stretched", true,
         [](ExtCtrls::TImage& i) { i.Picture().SetGraphic(std::make_unique<Graphics::TBitmap>()); }, 0},
        {"an empty picture asked for as a bitmap", true, [](ExtCtrls::TImage& i) { (void)i.Picture().Bitmap(); }, 0},
        {"a small picture, not stretched", false,
         [](ExtCtrls::TImage& i) { i.Picture().SetGraphic(Filled(20, 20, Colors::clBlue)); }, 400},
        {"a picture that covered the control before it grew", false,
         [](ExtCtrls::TImage& i) {
             i.SetBounds(10, 10, 40, 40);
             i.Picture().SetGraphic(Filled(40, 40, Colors::clBlue));
             i.SetBounds(10, 10, 60, 60);
         },
         1600},
        {"a picture stretched over the control", true,
         [](ExtCtrls::TImage& i) { i.Picture().SetGraphic(Filled(7, 5, Colors::clBlue)); }, 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExtCtrls::TPanel parent(nullptr);
        parent.SetBounds(0, 0, 80, 80);
        parent.SetColor(Colors::clLime);
        parent.SetBevelOuter(ExtCtrls::TPanelBevel::bvNone);
        auto* image = new ExtCtrls::TImage(&parent);
        image->SetParent(&parent);
        image->SetBounds(10, 10, 60, 60);
        image->SetStretch(c.stretch);
        parent.show();  // a window on the screen: children that say they are opaque are left out of its background
        c.set(*image);
        const QImage shot = RenderOverLeftOvers(parent);
        EXPECT_EQ(Count(shot, kLeftOver), 0) << "pixels nobody painted";
        EXPECT_EQ(Count(shot, 0xFF0000FF), c.bluePixels);
        EXPECT_EQ(Count(shot, 0xFF00FF00), 80 * 80 - c.bluePixels);
    }
}
