#include "app/media/ImageLoader.h"

#include "tests/common/TestPaths.h"

#include <gtest/gtest.h>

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
    for (const std::string& path : {std::string(), dir / "missing.jpg", dir / "damaged.jpg", dir / "notes.txt",
                                    dir.path().string()}) {
        SCOPED_TRACE(path);
        auto bitmap = ImageLoader::NViewLibLoad(path, 0);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_TRUE(bitmap->Empty());
    }
}

TEST(ImageLoader, LoadIntoPictureReplacesWhatThePictureHeld)
{
    Graphics::TPicture picture;
    int changes = 0;
    picture.OnChange = [&](Classes::TObject*) { ++changes; };
    ImageLoader::LoadIntoPicture(picture, SampleFile("photo/001-01-01.jpg"));
    EXPECT_GT(picture.Width(), 0);
    ImageLoader::LoadIntoPicture(picture, SampleFile("photo/does-not-exist.jpg"));
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(changes, 2);
}
