// Photo credits: the credit text taken out of a JPEG's comments (beside rdjpgcom, an
// independent reader, on every sample photo), and the lines made of it, with records that
// are short or carry a stray "@".
#include "app/media/PhotoCredits.h"

#include "tests/app/CreditPeer.h"
#include "tests/common/TestPaths.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace PhotoCreditsTestSource {

using namespace PhotoCredits;

namespace {

using Lines = std::vector<std::string>;

// A small real JPEG with these comment segments put in front of everything after SOI.
std::string JpegWithComments(const std::vector<std::string>& comments)
{
    // The encoder supplies a valid picture, so the reader meets genuine segments after the
    // inserted comments.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "JPG"));
    std::string bytes = encoded.toStdString();
    std::string segments;
    for (const std::string& c : comments) {
        // The length is written high byte first: "@CREDIT" has 7 characters, so the segment says
        // 9, as bytes 0 and 9. Two bytes hold at most 65535, which limits a comment to 65533
        // characters.
        const std::size_t length = c.size() + 2;  // the length counts its own two bytes
        segments += std::string("\xFF\xFE", 2);
        segments += static_cast<char>(length >> 8);
        segments += static_cast<char>(length & 0xFF);
        segments += c;
    }
    // The start marker takes the first two bytes, hence the insertion at offset 2.
    return bytes.insert(2, segments);
}

std::string WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    // Binary mode keeps the bytes from being changed by line-end translation on platforms that do
    // it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

}  // namespace

TEST(PhotoCredits, ReadsTheCreditOfEverySamplePhotoAsRdjpgcomDoes)
{
    int photos = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TestPaths::SourceDir() / "data/photo")) {
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        const std::string text = ReadPhotoCredit(path);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text, CreditPeer::CreditText(path));
        ++photos;
    }
    // Without a minimum, an empty sample folder would let the loop pass with nothing compared.
    EXPECT_GT(photos, 20);
}

// The text starts one character after the marker "@CREDIT", whatever that character is, and runs
// to a zero byte or the end of the comment: "@CREDIT:@Ana" gives "@Ana". The zero-byte case passes
// its length, 42, because a string made from a plain literal would itself stop at the zero: 28
// characters before it, the zero, and 13 after it.
TEST(PhotoCredits, CreditTextComesFromTheFirstCreditComment)
{
    struct Case {
        const char* what;
        std::vector<std::string> comments;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"one credit", {"@CREDIT @Ana@Roatan@P1@Adult"}, "@Ana@Roatan@P1@Adult"},
        {"a zero byte ends it", {std::string("@CREDIT @Ana@Roatan@P1@Adult\0@Hidden@X@Y@Z", 42)}, "@Ana@Roatan@P1@Adult"},
        {"any separator is skipped", {"@CREDIT:@Ana@Roatan@P1@Adult"}, "@Ana@Roatan@P1@Adult"},
        {"other comments first", {"Made with a camera", "@CREDIT @Lena@Key Largo@P2@Pair"}, "@Lena@Key Largo@P2@Pair"},
        {"the first credit counts", {"@CREDIT @First@A@B@C", "@CREDIT @Second@A@B@C"}, "@First@A@B@C"},
        {"nothing after the marker", {"@CREDIT"}, ""},
        {"only the separator", {"@CREDIT "}, ""},
        {"no credit comment", {"@credit @lower case does not count"}, ""},
        {"no comment at all", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CreditTextOfJpeg(JpegWithComments(c.comments)), c.text);
    }
}

TEST(PhotoCredits, UnreadableFilesGiveNoCredit)
{
    TestPaths::ScratchDir dir("photo-credits");
    const std::string good = JpegWithComments({"@CREDIT @Ana@Roatan@P1@Adult"});
    // In the first cut the comment text begins at offset 6, after the start marker, the comment
    // marker and the length. Cutting at 20 leaves 14 of its 28 characters, "@CREDIT @Ana@R", while
    // the length still promises all of them; the result must be no credit, not half of one. The
    // second cut leaves the start marker alone.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"not a JPEG", "@CREDIT @Ana@Roatan@P1@Adult"},
        {"cut inside the comment", good.substr(0, 20)},
        {"cut after two bytes", good.substr(0, 2)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(CreditTextOfJpeg(bytes), "");
        // The same bytes go through a file as well, so both entry points must agree. Each round
        // overwrites the file of the round before.
        EXPECT_EQ(ReadPhotoCredit(WriteFile(dir / "photo.jpg", bytes)), "");
    }
    EXPECT_EQ(ReadPhotoCredit(dir / "missing.jpg"), "");
    EXPECT_EQ(ReadPhotoCredit(dir.path().string()), "");  // a folder
}

// Each "@" opens a field, and the place within a group of four decides its use: CREDIT, SITE,
// dropped, NOTES. So "P1" never shows. A field that is opened but empty still gives its label,
// which is why a fifth "@" at the end adds a bare "CREDIT" line, while a field never opened gives
// no line. Text before the first "@" becomes a line without a label, and a line break inside a
// field starts a new line.
TEST(PhotoCredits, LinesTakeTheFieldsInFours)
{
    struct Case {
        const char* what;
        std::string text;
        Lines lines;
    };
    const std::vector<Case> cases = {
        {"one record", "@Ana@Roatan@P1@Adult", {"CREDIT\tAna", "SITE\tRoatan", "NOTES\tAdult"}},
        {"two records",
         "@Ana@Roatan@P1@Adult@Studio@Cozumel@@Colour",
         {"CREDIT\tAna", "SITE\tRoatan", "NOTES\tAdult", "CREDIT\tStudio", "SITE\tCozumel", "NOTES\tColour"}},
        {"empty third field", "@Ana@Roatan@@Adult", {"CREDIT\tAna", "SITE\tRoatan", "NOTES\tAdult"}},
        {"empty notes", "@Ana@Roatan@P1@", {"CREDIT\tAna", "SITE\tRoatan", "NOTES\t"}},
        {"no text", "", {}},
        // Records the old character-by-character deletion ran past or never finished.
        {"three fields", "@Ana@Roatan@P1", {"CREDIT\tAna", "SITE\tRoatan"}},
        {"two fields", "@Ana@Roatan", {"CREDIT\tAna", "SITE\tRoatan"}},
        {"one field", "@Ana", {"CREDIT\tAna"}},
        {"a stray @ at the end", "@Ana@Roatan@P1@Adult@", {"CREDIT\tAna", "SITE\tRoatan", "NOTES\tAdult", "CREDIT\t"}},
        {"only @", "@", {"CREDIT\t"}},
        {"text before the first @", "by@Ana@Roatan@P1@Adult", {"by", "CREDIT\tAna", "SITE\tRoatan", "NOTES\tAdult"}},
        {"no @ at all", "Ana, Roatan", {"Ana, Roatan"}},
        {"a line break in a field", "@Ana@Roatan@P1@Adult\nat rest", {"CREDIT\tAna", "SITE\tRoatan", "NOTES\tAdult", "at rest"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CreditLines(c.text), c.lines);
    }
}

TEST(PhotoCredits, FormatPhotoCreditReplacesTheLines)
{
    TestPaths::ScratchDir dir("photo-credits");
    const std::string photo = WriteFile(dir / "p.jpg", JpegWithComments({"@CREDIT @Ana@Roatan@P1@Adult"}));
    // Four old lines against three new ones: if the list were overwritten line by line without
    // being cleared, the fourth would remain.
    StringLists::TStringList lines{"old line 1", "old line 2", "old line 3", "old line 4"};
    FormatPhotoCredit(photo, lines);
    // Text() joins the lines with this separator, so it is fixed here to match the expected
    // string.
    lines.LineBreak = "\n";
    EXPECT_EQ(lines.Text(), "CREDIT\tAna\nSITE\tRoatan\nNOTES\tAdult\n");
    // The list still holds the three lines of the first photo. A photo without a credit must empty
    // it, or the earlier credit would stand beside the wrong picture.
    FormatPhotoCredit(dir / "missing.jpg", lines);
    EXPECT_EQ(lines.Count(), 0);
}

}  // namespace PhotoCreditsTestSource
