// Play lists as data: captions and the media file an item names, the play-list file's exact
// text, what the reader takes from a file (options anywhere, the media list after its blank
// line, the delay held in range) and what it refuses, and which loaded items stay.
#include "app/show/PlayLists.h"

#include "framework/runtime/files/FileModel.h"
#include "tests/common/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace PlayListsTestSource {

using namespace PlayLists;

namespace {

// Ends each line with CR LF, the last one too, so an empty entry becomes a bare line end and an
// empty vector gives an empty text. The expected texts below rely on this: a file without items
// still closes with the line end of its blank line.
std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    return text;
}

// The option lines of a file as written by default, delay d.
std::vector<std::string> Head(int delay = 5)
{
    // Thirteen lines in the writer's fixed order. The final "" is the blank line after "Media
    // List:", so captions can be appended straight after it. The default of 5 has to match the
    // delay of a fresh TShowOptions, because the writer's test compares the two directly.
    return {kFileHeader, "", "DelayTime=" + std::to_string(delay), "Shuffle=0", "Loop=0", "NoMusic=0",
            "HideNames=0", "HidePhotos=0", "HideSketches=0", "HideVideos=0", "", "Media List:", ""};
}

std::string ReadBytes(const std::string& path)
{
    // Binary mode keeps CR LF as it is on disk; a text-mode read could translate it on some
    // platforms and hide a wrong line end. A file that cannot be opened comes back as an empty
    // string, not as an error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(PlayLists, CaptionsSplitAtTheFirstSeparator)
{
    EXPECT_EQ(MakeCaption("Anchovy, Bay", "Plate 01"), "Anchovy, Bay - Plate 01");
    struct Case {
        const char* caption;
        const char* species;
        const char* item;
    };
    // Only the first " - " divides, so "Cobia - Sketch - x" gives "Cobia" and "Sketch - x".
    // Without a separator the whole text is the species and the item is empty; a text that starts
    // with the separator has an empty species.
    for (const Case& c : {Case{"Anchovy, Bay - Plate 01", "Anchovy, Bay", "Plate 01"},
                          Case{"Cobia - Sketch - x", "Cobia", "Sketch - x"}, Case{"Cobia", "Cobia", ""},
                          Case{"", "", ""}, Case{" - Video", "", "Video"}}) {
        const TCaptionParts parts = SplitCaption(c.caption);
        EXPECT_EQ(parts.Species, c.species) << c.caption;
        EXPECT_EQ(parts.Item, c.item) << c.caption;
    }
}

TEST(PlayLists, ItemTextsNameTheirKindIconAndFile)
{
    struct Case {
        const char* item;
        // The two kinds differ on purpose. The kind needs the exact spelling, while the preview
        // falls back to a photo for texts it does not recognise: "sketch" is mkNone as a kind yet
        // mkPhoto as a preview. "Video" goes the other way, a real kind with no preview.
        TMediaKind kind, preview;
        int icon, plate;
    };
    using enum TMediaKind;
    // The plate number is read even where the kind is not recognised ("plate 03" gives 3). It is 0
    // when the text carries no number, as with a bare "Plate", which still counts as a photo.
    for (const Case& c : {Case{"Plate 01", mkPhoto, mkPhoto, kPlateIcon, 1}, Case{"Plate 27", mkPhoto, mkPhoto, kPlateIcon, 27},
                          Case{"Sketch", mkSketch, mkSketch, kSketchIcon, 0}, Case{"Video", mkVideo, mkNone, kVideoIcon, 0},
                          Case{"plate 03", mkNone, mkPhoto, kPlateIcon, 3},  // case counts for the kind
                          Case{"sketch", mkNone, mkPhoto, kPlateIcon, 0},
                          Case{"Plate", mkPhoto, mkPhoto, kPlateIcon, 0}, Case{"", mkNone, mkPhoto, kPlateIcon, 0}}) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(MediaKindOf(c.item), c.kind);
        EXPECT_EQ(PreviewKindOf(c.item), c.preview);
        EXPECT_EQ(MediaIconOf(c.item), c.icon);
        EXPECT_EQ(PlateNumberOf(c.item), c.plate);
    }

    MediaFiles::TDataPaths paths;
    // Fills all folders with a common value first, so that a lookup in the wrong one shows up as
    // "/d/" in the result.
    paths.fill("/d/");
    paths[MediaFiles::dpPhoto] = "/p/";
    paths[MediaFiles::dpSketch] = "/s/";
    paths[MediaFiles::dpVideo] = "/v/";
    // A photo's name ends in the plate number with two digits, "Plate 03" giving "-03". A sketch
    // takes the fixed "-00", and a video has no number at all.
    EXPECT_EQ(MediaFileOf(paths, "020-01", mkPhoto, "Plate 03"), "/p/020-01-03.jpg");
    EXPECT_EQ(MediaFileOf(paths, "020-01", mkSketch, "Sketch"), "/s/020-01-00.gif");
    EXPECT_EQ(MediaFileOf(paths, "020-01", mkVideo, "Video"), "/v/020-01.mpg");
    // The kind passed in decides, not the item text: "Video" with mkNone names no file.
    EXPECT_EQ(MediaFileOf(paths, "020-01", mkNone, "Video"), "");
}

TEST(PlayLists, FileTextIsTheHeaderOptionsAndCaptionsLineByLine)
{
    EXPECT_EQ(PlayListText(TShowOptions{}, {}), Lines(Head()));

    TShowOptions options;
    options.Delay = 0;
    options.Checked[soLoop] = options.Checked[soHideVideos] = true;
    // Captions are written in the order given and repeats are kept, since an item may stand in a
    // play list more than once. Unchecked options are written too, as "=0".
    EXPECT_EQ(PlayListText(options, {"Hogfish - Plate 01", "Cobia - Sketch", "Hogfish - Plate 01"}),
              Lines({kFileHeader, "", "DelayTime=0", "Shuffle=0", "Loop=1", "NoMusic=0", "HideNames=0",
                     "HidePhotos=0", "HideSketches=0", "HideVideos=1", "", "Media List:", "", "Hogfish - Plate 01",
                     "Cobia - Sketch", "Hogfish - Plate 01"}));
}

TEST(PlayLists, WrittenFilesReadBackWhole)
{
    TestPaths::ScratchDir dir("ply");
    TShowOptions options;
    // The largest delay the reader lets through unchanged; a higher one would be cut to 600 and
    // the comparison of the options would fail.
    options.Delay = 600;
    // Checks alternate options, so a value that is read back into its neighbour's place is
    // noticed.
    for (int i = 0; i < kShowOptionCount; i += 2)
        options.Checked[static_cast<std::size_t>(i)] = true;
    const std::vector<std::string> captions = {"Hogfish - Plate 03", "Doctorfish - Video", "Cobia - Sketch"};
    WritePlayListFile(dir / "show.ply", options, captions);
    EXPECT_EQ(ReadBytes(dir / "show.ply"), PlayListText(options, captions));
    const TPlayListFile file = ReadPlayListFile(dir / "show.ply");
    EXPECT_EQ(file.Options, options);
    EXPECT_EQ(file.Captions, captions);
    EXPECT_FALSE(file.EarlierSeries);
}

// What the reader takes from files that differ from what the writer makes.
TEST(PlayLists, ReaderTakesOptionsWhereverTheyStand)
{
    struct Case {
        const char* what;
        std::string text;
        int delay;
        // Indexes of the options expected to be checked. The loop below goes through all of them,
        // so an option checked without being listed here fails as well.
        std::vector<int> checked;
        std::vector<std::string> captions;
        bool earlier = false;
    };
    const std::string h = std::string(kFileHeader) + "\r\n";
    // Options are looked up in the whole text, but items are taken by position: the line right
    // after "Media List:" is skipped whatever it holds, and the rest are items. In the row with
    // empty item lines the first blank is the skipped one, the second is an item, and the final
    // line end closes the last empty item without adding another.
    const std::vector<Case> cases = {
        {"options in another order, keys in any case",
         h + "hidevideos=1\r\nLOOP=1\r\nDelayTime=7\r\nMedia List:\r\n\r\nCobia - Sketch\r\n", 7, {soLoop, soHideVideos},
         {"Cobia - Sketch"}},
        {"the first line of a key wins", h + "DelayTime=3\r\nDelayTime=4\r\nShuffle=1\r\nShuffle=0\r\nMedia List:\r\n",
         3, {soShuffle}, {}},
        {"a missing option is unchecked, 2 checks one", h + "DelayTime=5\r\nShuffle=2\r\nNoMusic=\r\nMedia List:\r\n\r\n",
         5, {soShuffle}, {}},
        {"a delay above the range is the largest", h + "DelayTime=900\r\nMedia List:\r\n\r\n", 600, {}, {}},
        {"a delay below the range is none", h + "DelayTime=-3\r\nMedia List:\r\n\r\n", 0, {}, {}},
        {"an option after the media list sets it and is an item too",
         h + "DelayTime=5\r\nMedia List:\r\n\r\nCobia - Sketch\r\nLoop=1\r\n", 5, {soLoop}, {"Cobia - Sketch", "Loop=1"}},
        {"the line after the media list is never an item",
         h + "DelayTime=5\r\nMedia List:\r\nCobia - Sketch\r\nHogfish - Sketch\r\n", 5, {}, {"Hogfish - Sketch"}},
        {"empty item lines are items", h + "DelayTime=5\r\nMedia List:\r\n\r\n\r\nCobia - Sketch\r\n\r\n", 5, {},
         {"", "Cobia - Sketch", ""}},
        {"lines may end with LF or CR alone", std::string(kFileHeader) + "\nDelayTime=8\rMedia List:\n\nCobia - Sketch", 8,
         {}, {"Cobia - Sketch"}},
        {"nothing after the media list line", h + "DelayTime=5\r\nMedia List:", 5, {}, {}},
        {"the earlier series' header", std::string(kEarlierFileHeader) + "\r\nDelayTime=5\r\nMedia List:\r\n\r\n", 5, {},
         {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TPlayListFile file = ParsePlayList(c.text);
        EXPECT_EQ(file.Options.Delay, c.delay);
        for (int i = 0; i < kShowOptionCount; ++i)
            EXPECT_EQ(file.Options.Checked[static_cast<std::size_t>(i)],
                      std::find(c.checked.begin(), c.checked.end(), i) != c.checked.end())
                << kShowOptionKeys[static_cast<std::size_t>(i)];
        EXPECT_EQ(file.Captions, c.captions);
        EXPECT_EQ(file.EarlierSeries, c.earlier);
    }
}

TEST(PlayLists, ReaderRefusesDamagedFilesWithAReason)
{
    struct Case {
        const char* what;
        std::string text;
        TPlayListProblem problem;
        const char* says;
    };
    using enum TPlayListProblem;
    const std::string h = std::string(kFileHeader) + "\r\n";
    // Option keys may be in any case, but the header must match exactly and be the very first
    // line. A delay of 900 is brought into range, whereas 99999999999 is refused as no number
    // because it does not fit a 32-bit int. A missing delay is refused, unlike a missing option.
    // The binary row passes its length of 5, as the text starts with a zero byte and would
    // otherwise end up empty and be reported as ppEmpty.
    const std::vector<Case> cases = {
        {"an empty file", "", ppEmpty, "empty"},
        {"another header", "KORVANE ZELP PLAYLIST 2\r\nDelayTime=5\r\nMedia List:\r\n", ppOldFormat, "old format"},
        {"the header in other case", "Korvane Zelp Playlist\r\nDelayTime=5\r\nMedia List:\r\n", ppOldFormat,
         "old format"},
        {"a header after a blank line", "\r\n" + h + "DelayTime=5\r\nMedia List:\r\n", ppOldFormat, "old format"},
        {"no delay", h + "Shuffle=1\r\nMedia List:\r\n", ppBadNumber, "DelayTime"},
        {"a delay that is no number", h + "DelayTime=five\r\nMedia List:\r\n", ppBadNumber, "'five'"},
        {"a delay out of every range", h + "DelayTime=99999999999\r\nMedia List:\r\n", ppBadNumber, "'99999999999'"},
        {"a delay with a fraction", h + "DelayTime=5.5\r\nMedia List:\r\n", ppBadNumber, "'5.5'"},
        {"a negative option", h + "DelayTime=5\r\nLoop=-1\r\nMedia List:\r\n", ppBadNumber, "Loop"},
        {"an option that is no number", h + "DelayTime=5\r\nHideNames=yes\r\nMedia List:\r\n", ppBadNumber, "'0yes'"},
        {"no media list", h + "DelayTime=5\r\n\r\nCobia - Sketch\r\n", ppNoMediaList, "Media List:"},
        {"a media list line with blanks", h + "DelayTime=5\r\nMedia List: \r\n\r\n", ppNoMediaList, "Media List:"},
        {"binary bytes", std::string("\x00\x01\xff\r\n", 5), ppOldFormat, "old format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Caught by hand instead of with EXPECT_THROW, because the problem code and the message
        // are both checked. The failure after the call reports a text that was accepted.
        try {
            (void)ParsePlayList(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const EPlayListError& e) {
            EXPECT_EQ(e.Problem, c.problem);
            EXPECT_NE(e.Message.find(c.says), std::string::npos) << e.Message;
        }
    }
}

TEST(PlayLists, ReadingAFileNamesItInTheReason)
{
    TestPaths::ScratchDir dir("ply");
    const std::string bad = dir / "bad.ply";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is read.
    std::ofstream(bad, std::ios::binary) << kFileHeader << "\r\nDelayTime=x\r\nMedia List:\r\n";
    try {
        (void)ReadPlayListFile(bad);
        ADD_FAILURE();
    } catch (const EPlayListError& e) {
        EXPECT_EQ(e.Problem, TPlayListProblem::ppBadNumber);
        EXPECT_NE(e.Message.find(bad), std::string::npos) << e.Message;
    }
    const std::string old = dir / "old.ply";
    std::ofstream(old, std::ios::binary) << "PLAYLIST\r\n";
    try {
        (void)ReadPlayListFile(old);
        ADD_FAILURE();
    } catch (const EPlayListError& e) {
        // The message for an old format is compared whole: it stays the fixed text, without the
        // file's name that a bad number gets.
        EXPECT_EQ(e.Message, kOldFormatMessage);
    }
    try {
        (void)ReadPlayListFile(dir / "missing.ply");
        ADD_FAILURE();
    } catch (const EPlayListError& e) {
        EXPECT_EQ(e.Problem, TPlayListProblem::ppUnreadable);
    }
    // Only the exception type is checked here, not which problem it carries.
    EXPECT_THROW((void)ReadPlayListFile(dir.path().string()), EPlayListError);  // a folder
}

TEST(PlayLists, SavingThatFailsLeavesTheOldFileAndSaysWhy)
{
    TestPaths::ScratchDir dir("ply");
    const std::string path = dir / "show.ply";
    WritePlayListFile(path, TShowOptions{}, {"Cobia - Sketch"});
    const std::string before = ReadBytes(path);
    // Makes the save fail partway, with an older file already in place. The error must name the
    // target path the caller gave, and the old bytes must survive complete.
    FileModel::InjectFault(FileModel::TFault::ShortWrite, 10);
    try {
        WritePlayListFile(path, TShowOptions{}, {"Hogfish - Sketch"});
        ADD_FAILURE();
    } catch (const Exceptions::EInOutError& e) {
        EXPECT_NE(e.Message.find(path), std::string::npos) << e.Message;
    }
    // Cleared before the last save, so that the failure expected there comes from the missing
    // folder alone. Saving does not create parent folders.
    FileModel::InjectFault(FileModel::TFault::None);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_THROW(WritePlayListFile(dir / "no/such/folder.ply", TShowOptions{}, {}), Exceptions::EInOutError);
}

TEST(PlayLists, OnlyOfferedItemsStaySpelledAsOffered)
{
    const std::vector<std::string> offered = {"Hogfish - Plate 01", "Hogfish - Sketch", "Cobia - Sketch"};
    struct Case {
        std::vector<std::string> loaded, kept;
        bool purged;
    };
    // Matching ignores letter case, and the result takes the offered spelling. Loaded order and
    // repeats are kept. Purged tells only of dropped items, so a mere change of spelling leaves it
    // false. An empty caption, which the reader produces from a blank item line, is dropped and
    // does count.
    for (const Case& c : {
             Case{{"Hogfish - Sketch", "Cobia - Sketch", "Hogfish - Sketch"},
                  {"Hogfish - Sketch", "Cobia - Sketch", "Hogfish - Sketch"},
                  false},
             Case{{"hogfish - PLATE 01"}, {"Hogfish - Plate 01"}, false},
             Case{{"Hogfish - Plate 02", "Cobia - Sketch", ""}, {"Cobia - Sketch"}, true},
             Case{{"Wrasses - Hogfish"}, {}, true},  // a species is no media item
             Case{{}, {}, false},
         }) {
        const TOfferedItems kept = KeepOffered(c.loaded, offered);
        EXPECT_EQ(kept.Captions, c.kept);
        EXPECT_EQ(kept.Purged, c.purged);
    }
}

}  // namespace PlayListsTestSource
