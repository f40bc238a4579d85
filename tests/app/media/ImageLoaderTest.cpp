/*
 * Runs the picture loader on sample files from the source tree and on unusable files made in
 * scratch folders. A failed load still returns a bitmap object, but an empty one, and can tell the
 * reason through an optional string. Loading into a picture object puts a placeholder there on
 * failure and returns false.
 */
#include "app/media/ImageLoader.h"

#include "tests/common/TestPaths.h"

#include <gtest/gtest.h>

#include <QImage>

#include <fstream>

namespace {

std::string SampleFile(const std::string& relative) { return (TestPaths::SourceDir() / "data" / relative).string(); }

}  // namespace

TEST(ImageLoader, DecodesSamplePhotosAndSketches)
{
    for (const char* file : {"photo/001-01-01.jpg", "sketch/001-01-00.gif"}) {
        SCOPED_TRACE(file);
        auto bitmap = ImageLoader::NViewLibLoad(SampleFile(file), 0);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_GT(bitmap->Width(), 0);
        EXPECT_GT(bitmap->Height(), 0);
    }
}

TEST(ImageLoader, UnusableFilesGiveAnEmptyBitmap)
{
    TestPaths::ScratchDir dir("loader");
    std::ofstream(dir / "damaged.jpg") << "not a jpeg at all";
    std::ofstream(dir / "notes.txt") << "text";
    // Five kinds of failure must end alike: no name, no such file, a JPEG name with other bytes
    // inside, a text file and a folder. Callers may therefore test Empty() without a null check
    // first.
    for (const std::string& path : {std::string(), dir / "missing.jpg", dir / "damaged.jpg", dir / "notes.txt",
                                    dir.path().string()}) {
        SCOPED_TRACE(path);
        auto bitmap = ImageLoader::NViewLibLoad(path, 0);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_TRUE(bitmap->Empty());
    }
}

// A picture that cannot be loaded is never shown black or empty: the picture takes the
// placeholder, which names the file (two files give two placeholders), and the load says so.
TEST(ImageLoader, LoadIntoPictureReplacesWhatThePictureHeldAndShowsThePlaceholderForAFailure)
{
    Graphics::TPicture picture;
    int changes = 0;
    picture.OnChange = [&](Classes::TObject*) { ++changes; };
    EXPECT_TRUE(ImageLoader::LoadIntoPicture(picture, SampleFile("photo/001-01-01.jpg")));
    const QImage photo = picture.Graphic()->ToImage();
    EXPECT_EQ(photo, ImageLoader::NViewLibLoad(SampleFile("photo/001-01-01.jpg"))->ToImage());
    EXPECT_FALSE(ImageLoader::LoadIntoPicture(picture, SampleFile("photo/does-not-exist.jpg")));
    // One notification for the photo and one for the placeholder. A load that cleared the picture
    // before filling it would notify more often and fail here.
    EXPECT_EQ(changes, 2);
    // QImage comparison also looks at the pixel format, so both sides are brought to RGB32 and
    // only the pixels decide.
    const QImage placeholder = picture.Graphic()->ToImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(placeholder, ImageLoader::PlaceholderFor(SampleFile("photo/does-not-exist.jpg"))
                               ->ToImage()
                               .convertToFormat(QImage::Format_RGB32));
    EXPECT_NE(placeholder, ImageLoader::PlaceholderFor(SampleFile("photo/another.jpg"))
                               ->ToImage()
                               .convertToFormat(QImage::Format_RGB32))
        << "the placeholder does not name its file";
    // Grey with light lettering: neither black nor one flat colour.
    EXPECT_EQ(placeholder.pixel(2, 2), qRgb(64, 64, 64));
    // The grey background has qGray 64 and stays under the limit of 160, so only the lettering is
    // counted.
    int light = 0;
    for (int y = 0; y < placeholder.height(); ++y)
        for (int x = 0; x < placeholder.width(); ++x)
            light += qGray(placeholder.pixel(x, y)) > 160;
    EXPECT_GT(light, 100);
}

TEST(ImageLoader, WhyAFileCannotBeShownIsTold)
{
    TestPaths::ScratchDir dir("loader-why");
    std::ofstream(dir / "damaged.jpg") << "not a jpeg at all";
    // The old text proves that a successful load clears the reason instead of leaving it
    // untouched.
    std::string why = "stale";
    EXPECT_TRUE(ImageLoader::NViewLibLoad(SampleFile("photo/001-01-01.jpg"), 0, &why)->Width() > 0);
    EXPECT_EQ(why, "");
    EXPECT_TRUE(ImageLoader::NViewLibLoad(dir / "missing.jpg", 0, &why)->Empty());
    EXPECT_EQ(why, "the file does not exist");
    EXPECT_TRUE(ImageLoader::NViewLibLoad(dir / "damaged.jpg", 0, &why)->Empty());
    // The wording for a damaged file is left open; it must only exist and differ from that for a
    // missing file.
    EXPECT_FALSE(why.empty());
    EXPECT_NE(why, "the file does not exist");
    EXPECT_EQ(ImageLoader::CannotShowMessage("/data/photo/001-01-01.jpg", "the file does not exist"),
              "The picture /data/photo/001-01-01.jpg cannot be shown: the file does not exist.");
}
