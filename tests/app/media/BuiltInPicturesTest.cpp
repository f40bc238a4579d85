// The program's built-in pictures are decoded once per run and handed out as copies.
#include "framework/visual/graphics/Graphics.h"

#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <string>

namespace {

// The resource decoded by Qt on its own, as 32-bit pixels.
QImage Independent(const std::string& name)
{
    QFile file(QString::fromStdString(":/bitmaps/" + name + ".bmp"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QImage::fromData(file.readAll(), "BMP").convertToFormat(QImage::Format_RGB32);
}

QImage Pixels(const Graphics::TBitmap& bitmap) { return bitmap.ToImage().convertToFormat(QImage::Format_RGB32); }

}  // namespace

// A run-length coded 8-bit plate and a 24-bit picture: each load shows the resource's pixels,
// and drawing on one loaded copy changes neither the next load nor a copy loaded before.
TEST(BuiltInPictures, EachLoadIsTheResourceAndCopiesAreIndependent)
{
    for (const std::string name : {"bitmap-700", "thumb-placeholder"}) {
        SCOPED_TRACE(name);
        const QImage expected = Independent(name);
        ASSERT_FALSE(expected.isNull());
        Graphics::TBitmap first, second;
        first.LoadFromResourceName(name);
        second.LoadFromResourceName(name);
        EXPECT_EQ(Pixels(first), expected);
        EXPECT_EQ(first.PixelFormat(), second.PixelFormat());

        first.Canvas().SetPixel(3, 4, Colors::clFuchsia);
        ASSERT_NE(Pixels(first), expected);
        EXPECT_EQ(Pixels(second), expected);
        Graphics::TBitmap third;
        third.LoadFromResourceName(name);
        EXPECT_EQ(Pixels(third), expected);
    }
    Graphics::TBitmap missing;
    EXPECT_THROW(missing.LoadFromResourceName("no-such-picture"), Graphics::EResNotFound);
}
