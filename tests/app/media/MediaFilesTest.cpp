/*
 * Checks how the name of a media file is put together from a data folder, a code, a kind and an
 * index, and where those folders come from. The folders are read from an ini file named after the
 * program, with defaults beside the program. Naming is tested on invented folders first, then on
 * scratch folders where the look-up meets real files spelled in another case. The last test joins
 * both halves: folders loaded from an ini file are used to name a photo.
 */
#include "app/media/MediaFiles.h"

#include "tests/common/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace MediaFilesTestSource {

using namespace MediaFiles;

namespace {

// Folders that do not exist, so no name is changed by the case-blind look-up.
TDataPaths FakePaths()
{
    // Each folder is built from its key and ends in a separator, so the photo folder becomes
    // "/nonexistent-fg/Photo/".
    TDataPaths paths;
    for (std::size_t i = 0; i < kDataPathCount; ++i)
        paths[i] = std::string("/nonexistent-fg/") + kDataPathKeys[i] + "/";
    return paths;
}

void WriteFile(const std::string& path, const std::string& text)
{
    // An output stream creates no folders, so the parents must exist before the file is opened.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

}  // namespace

TEST(ZELPmedia, NamesEachKindOfMediaFile)
{
    // A photo's index is padded to two digits and grows when needed: 9 gives "09", 100 gives
    // "100". For gif, mp3 and rtf an index of 0 swaps the second half of the code for "00"; the
    // other indexes tried, even -1, keep the code. A video ignores its index. Kinds are matched
    // with their case, so "JPG" is unknown.
    struct Case {
        const char* code;
        const char* kind;
        int index;
        const char* expected;
    } const cases[] = {
        {"001-01", "jpg", 1, "/nonexistent-fg/Photo/001-01-01.jpg"},
        {"001-01", "jpg", 9, "/nonexistent-fg/Photo/001-01-09.jpg"},
        {"001-01", "jpg", 10, "/nonexistent-fg/Photo/001-01-10.jpg"},
        {"001-01", "jpg", 100, "/nonexistent-fg/Photo/001-01-100.jpg"},
        {"001-01", "jpg", 0, "/nonexistent-fg/Photo/001-01-00.jpg"},
        {"001-01", "gif", 0, "/nonexistent-fg/Sketch/001-00-00.gif"},
        {"001-01", "gif", 1, "/nonexistent-fg/Sketch/001-01-00.gif"},
        {"001-01", "gif", 2, "/nonexistent-fg/Sketch/001-01-00.gif"},
        {"001-01", "gif", -1, "/nonexistent-fg/Sketch/001-01-00.gif"},
        {"001-01", "mp3", 0, "/nonexistent-fg/Audio/001-00.mp3"},
        {"001-01", "mp3", 7, "/nonexistent-fg/Audio/001-01.mp3"},
        {"001-01", "mpg", 0, "/nonexistent-fg/Video/001-01.mpg"},
        {"001-01", "mpg", 1, "/nonexistent-fg/Video/001-01.mpg"},
        {"001-01", "rtf", 0, "/nonexistent-fg/Text/001-00.rtf"},
        {"001-01", "rtf", 1, "/nonexistent-fg/Text/001-01.rtf"},
        {"001-01", "crd", 1, "/nonexistent-fg/Database/credits/001-01.crd"},
        {"000-00", "jpg", 1, "/nonexistent-fg/Photo/000-00-01.jpg"},
        {"12", "gif", 0, "/nonexistent-fg/Sketch/12-00-00.gif"},  // short code: what is there
        {"001-01", "JPG", 1, kUnknownMediaKind},
        {"001-01", "bmp", 1, kUnknownMediaKind},
        {"001-01", "", 1, kUnknownMediaKind},
    };
    const TDataPaths paths = FakePaths();
    for (const Case& c : cases)
        EXPECT_EQ(ZELPmedia(paths, c.code, c.kind, c.index), c.expected) << c.code << " " << c.kind << " " << c.index;
}

// The naming joins folder and file name as they are and adds no separator. Supplying one is the
// work of LoadDataPaths, so paths filled in by hand must end in it.
TEST(ZELPmedia, FolderWithoutSeparatorRunsIntoTheFileName)
{
    TDataPaths paths = FakePaths();
    paths[dpVideo] = "/nonexistent-fg/clips";
    EXPECT_EQ(ZELPmedia(paths, "003-02", "mpg", 1), "/nonexistent-fg/clips003-02.mpg");
}

TEST(ZELPmedia, FindsAFileSpelledInAnotherCase)
{
    TestPaths::ScratchDir dir("media");
    WriteFile(dir / "Photo/001-01-01.JPG", "x");
    WriteFile(dir / "database/CREDITS/001-01.crd", "x");
    TDataPaths paths = FakePaths();
    // The folder is asked for as "photo" and the file as ".jpg", while the disk has "Photo" and
    // ".JPG"; the result must carry the spelling on disk.
    paths[dpPhoto] = dir / "photo/";
    paths[dpDatabase] = dir / "database\\";  // a folder written the Windows way
    EXPECT_EQ(ZELPmedia(paths, "001-01", "jpg", 1), dir / "Photo/001-01-01.JPG");
    EXPECT_EQ(ZELPmedia(paths, "001-01", "crd", 1), dir / "database/CREDITS/001-01.crd");
    // A file that is not there keeps the name as built.
    EXPECT_EQ(ZELPmedia(paths, "001-01", "jpg", 2), dir / "Photo/001-01-02.jpg");
}

// An extension is replaced only when exactly three characters follow its dot: ".exe" gives way to
// ".ini", while ".x" and ".bina" are kept and ".ini" is appended. A dot in a folder name or at the
// start of the file name does not count.
TEST(DataPaths, IniFileNameReplacesAThreeCharacterExtensionOrAppendsOne)
{
    struct Case {
        const char* program;
        const char* ini;
    } const cases[] = {
        {"/opt/guide/zelp.exe", "/opt/guide/zelp.ini"},
        {"/opt/guide/pelorin-guide", "/opt/guide/pelorin-guide.ini"},
        {"/opt/guide/zelp.x", "/opt/guide/zelp.x.ini"},
        {"/opt/guide/zelp.bina", "/opt/guide/zelp.bina.ini"},
        {"/opt/gui.de/zelp", "/opt/gui.de/zelp.ini"},
        {"/opt/guide/.abc", "/opt/guide/.abc.ini"},  // a hidden file, not an extension
    };
    for (const Case& c : cases)
        EXPECT_EQ(IniFileNameFor(c.program), c.ini) << c.program;
}

TEST(DataPaths, WithoutIniFileEveryFolderIsBesideTheProgram)
{
    TestPaths::ScratchDir dir("paths");
    const TDataPaths paths = LoadDataPaths(dir / "pelorin-guide");
    // The list follows the order of the data path indexes. A new path needs its entry here too, or
    // the loop would read past the end of the array.
    const char* const folders[] = {"database", "text", "documentation", "sketch", "glossary", "photo",
                                   "music", "audio", "video", "map", "supplement"};
    for (std::size_t i = 0; i < kDataPathCount; ++i)
        EXPECT_EQ(paths[i], dir.path().string() + "/" + folders[i] + "/");
}

// A value names its folder with or without the closing separator: every file name is the
// folder and the name joined.  An empty value names none: the folder beside the program.
TEST(DataPaths, IniValuesNameTheirFoldersWithOrWithoutTheClosingSeparator)
{
    TestPaths::ScratchDir dir("paths");
    // Photo lacks its closing separator and gets a slash; Text ends in a backslash, which already
    // counts as one. Map is empty and Supplement is absent, so both fall back to the default.
    // Database stands in another section and must not be read.
    WriteFile(dir / "pelorin-guide.ini", "[Data Paths]\nPhoto=/media/fish/photos\nText=D:\\ZELP\\TEXT\\\nVideo=/srv/video/\n"
                                         "Map=\n[Other]\nDatabase=/ignored/\n");
    const TDataPaths paths = LoadDataPaths(dir / "pelorin-guide");
    EXPECT_EQ(paths[dpPhoto], "/media/fish/photos/");
    EXPECT_EQ(paths[dpText], "D:\\ZELP\\TEXT\\");
    EXPECT_EQ(paths[dpVideo], "/srv/video/");
    EXPECT_EQ(paths[dpMap], dir.path().string() + "/map/");
    EXPECT_EQ(paths[dpDatabase], dir.path().string() + "/database/");
    EXPECT_EQ(paths[dpSupplement], dir.path().string() + "/supplement/");
    EXPECT_EQ(ZELPmedia(paths, "001-01", "jpg", 1), "/media/fish/photos/001-01-01.jpg");
}

}  // namespace MediaFilesTestSource
