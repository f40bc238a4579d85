// What the reading pages decide without their window: file names of zoom maps, glossary
// pictures and texts and the PDF documents, the dot's corner, and the type-ahead match.
#include "app/reference/ReferencePages.h"

#include "tests/common/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace ReferencePagesTestSource {

using namespace ReferencePages;

namespace {

// Lower-cases each key and hangs it under root with a slash at both ends, so "/nowhere" gives
// "/nowhere/map/" among others. The root must come without a trailing slash, and nothing is
// created on disk.
MediaFiles::TDataPaths PathsUnder(const std::string& root)
{
    MediaFiles::TDataPaths paths;
    for (std::size_t i = 0; i < MediaFiles::kDataPathCount; ++i) {
        std::string key = MediaFiles::kDataPathKeys[i];
        // The detour through unsigned char is needed because std::tolower is undefined for the
        // negative values a plain char can hold.
        for (char& c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        paths[i] = root + "/" + key + "/";
    }
    return paths;
}

}  // namespace

TEST(ReferencePages, ZoomMapFilesAreNamedByTheirNumberInThreeDigits)
{
    const MediaFiles::TDataPaths paths = PathsUnder("/nowhere");
    struct Case {
        int map;
        const char* file;
    };
    // Three digits are a minimum width: 5 is padded to 005, while 1234 keeps all four of its
    // digits.
    for (Case c : {Case{1, "001.gif"}, Case{5, "005.gif"}, Case{53, "053.gif"}, Case{56, "056.gif"},
                   Case{1234, "1234.gif"}}) {
        EXPECT_EQ(ZoomMapPath(paths, c.map), std::string("/nowhere/map/") + c.file) << c.map;
    }
}

TEST(ReferencePages, TheDotIsCentredOnThePlaceOfTheMapAsShown)
{
    struct Case {
        int x, y, left, top;
    };
    // The overview map lies at 5, 5; the dot is 9 x 9.
    for (Case c : {Case{77, 142, 78, 143}, Case{151, 88, 152, 89}, Case{36, 25, 37, 26}, Case{275, 191, 276, 192}}) {
        // The result is origin plus place less half the dot, with 9 / 2 rounded down to 4: for 77,
        // 142 that is 5 + 77 - 4 = 78 and 5 + 142 - 4 = 143.
        const Types::TPoint p = MapDotTopLeft(5, 5, c.x, c.y);
        EXPECT_EQ(p.X, c.left) << c.x;
        EXPECT_EQ(p.Y, c.top) << c.y;
    }
}

TEST(ReferencePages, DocumentsLieInTheirFoldersUnderTheirOwnNames)
{
    const MediaFiles::TDataPaths paths = PathsUnder("/nowhere");
    EXPECT_EQ(ArticlePath(paths, 5), "/nowhere/supplement/article/More Than Meets the Eye.pdf");
    EXPECT_EQ(ArticlePath(paths, 1), "/nowhere/supplement/article/A Tale of Two Horns.pdf");
    EXPECT_EQ(ArticlePath(paths, 8), "/nowhere/supplement/article/Tropical West Atlantic Exotics.pdf");
    EXPECT_EQ(KeyPath(paths, TKey::Triplefins), "/nowhere/supplement/key/triplefins.pdf");
    EXPECT_EQ(KeyPath(paths, TKey::Acanthemblemaria), "/nowhere/supplement/key/acanthemblemaria.pdf");
    EXPECT_EQ(UserManualPath(paths), "/nowhere/documentation/user_manual.pdf");
    // Articles are numbered from 1, so 0 and -1 lie below the range and 9 and 100 above it. An
    // unknown tag yields an empty title instead of an error.
    for (intptr_t tag : {0, 9, -1, 100})
        EXPECT_EQ(ArticleTitle(tag), "") << tag;
}

TEST(ReferencePages, DocumentsAreFoundWhateverTheCaseOfTheirNamesOnDisk)
{
    TestPaths::ScratchDir dir("documents");
    std::filesystem::create_directories(dir.path() / "Supplement" / "KEY");
    // Folder and file are written in a different case from the path asked for; the expected result
    // is the spelling on disk, which a case-sensitive file system needs to open the file.
    std::ofstream(dir.path() / "Supplement" / "KEY" / "Triplefins.PDF") << "%PDF-1.4\n";
    MediaFiles::TDataPaths paths;
    paths[MediaFiles::dpSupplement] = (dir.path() / "supplement").string() + "/";
    EXPECT_EQ(KeyPath(paths, TKey::Triplefins), (dir.path() / "Supplement" / "KEY" / "Triplefins.PDF").string());
}

TEST(ReferencePages, ATermWithoutItsOwnDiagramShowsTheCommonPicture)
{
    TestPaths::ScratchDir dir("glossary");
    const MediaFiles::TDataPaths paths = PathsUnder(dir.path().string());
    std::filesystem::create_directories(dir.path() / "glossary");
    std::ofstream(dir.path() / "glossary" / "001.gif") << "GIF89a";
    const std::string folder = (dir.path() / "glossary").string() + "/";
    // Just 001.gif exists here. Term 002 therefore falls back to 000.gif, which is named although
    // it is absent too, and the text path is likewise formed without its file being there.
    EXPECT_EQ(GlossaryPicturePath(paths, "001"), folder + "001.gif");
    EXPECT_EQ(GlossaryPicturePath(paths, "002"), folder + "000.gif");
    EXPECT_EQ(GlossaryTextPath(paths, "002"), folder + "002.rtf");
}

TEST(ReferencePages, TypeAheadMatchesTheTextLeftOfTheCaretWithoutRegardToCase)
{
    const std::vector<std::string> terms = {"abdominal", "calcareous", "canine teeth", "caudal fin", "Gill", "gill cover"};
    struct Case {
        const char* typed;
        int caret;
        int match;
    };
    // Where several terms fit, the first in list order wins: "gill" stops at "Gill", index 4, and
    // one more letter moves on to "gill cover". An empty prefix matches nothing, and neither does
    // a text longer than the term, as "abdominals" shows.
    const std::vector<Case> cases = {
        {"c", 1, 1},             {"ca", 2, 1},     {"can", 3, 2},   {"CAU", 3, 3},
        {"canine teeth", 2, 1},  // the caret in the middle: only "ca" counts
        {"gill", 4, 4},          {"gill c", 6, 5}, {"", 0, -1},     {"abc", 0, -1},
        {"x", 1, -1},            {"abdominals", 10, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirstTermWithPrefix(terms, c.typed, c.caret), c.match) << c.typed << " caret " << c.caret;
}

TEST(ReferencePages, AnatomyButtonsShowPlates700To705)
{
    // The tag is an offset from 700, so tag 0 asks for bitmap-700 and tag 5 for bitmap-705.
    for (intptr_t tag = 0; tag < kAnatomyPlateCount; ++tag)
        EXPECT_EQ(AnatomyPlateResource(tag), "bitmap-" + std::to_string(700 + tag));
}

}  // namespace ReferencePagesTestSource
