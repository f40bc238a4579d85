// The ASX play list: the exact lines of an entry, what the options and the kind letter leave
// out, durations, titles with and without names, and the text read back by an independent
// XML reader (Python's xml.etree), names and paths with markup and accented letters included.
#include "app/show/AsxPlaylists.h"

#include "tests/common/TestPaths.h"
#include "tests/framework/PeerProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace AsxPlaylistsTestSource {

using namespace AsxPlaylists;
using PlayLists::TMediaKind;
using PlayLists::TShowOptions;

namespace {

// Sources over made-up files: every photo and sketch is "there", videos only where listed.
struct FakeSources {
    // Paths that FileExists reports as present. Photos and sketches are never listed here, so it
    // answers false for them, and the tests that expect their entries hold only while BuildAsx
    // does not drop them on that answer.
    std::set<std::string> videos;
    // Keyed by the species code that BuildAsx derives from the name in a caption, so a "Hogfish"
    // caption has to lead to 020-01.
    std::map<std::string, TSpeciesNames> names = {
        {"020-01", {"Hogfish", "Lachnolaimus maximus"}},
        {"001-01", {"Doctorfish", "Acanthurus chirurgus"}},
    };
    std::vector<int> progress;
    // Logs each code looked up, which lets a test prove that the names were not read at all.
    std::vector<std::string> namesAsked;

    // The lambdas capture this, so the FakeSources object must outlive the returned sources and
    // stay at the same address.
    TAsxSources Sources()
    {
        TAsxSources s;
        s.Title = "Pelorin Guide";
        // The plate number is cut from the item text: "Plate 03" from position 6 for two
        // characters gives "03". The default branch wraps its text in std::string because all
        // returns of a lambda without a declared return type must deduce the same type.
        s.MediaFile = [](const std::string& code, TMediaKind kind, const std::string& item) {
            switch (kind) {
            case TMediaKind::mkPhoto: return "/p/" + code + "-" + item.substr(6, 2) + ".jpg";
            case TMediaKind::mkSketch: return "/s/" + code + "-00.gif";
            case TMediaKind::mkVideo: return "/v/" + code + ".mpg";
            default: return std::string("?");
            }
        };
        s.FileExists = [this](const std::string& path) { return videos.count(path) > 0; };
        s.SpeciesNames = [this](const std::string& code) {
            namesAsked.push_back(code);
            // An unknown code does not throw here: operator[] adds an empty entry and returns
            // that.
            return names[code];
        };
        s.Progress = [this](int percent) { progress.push_back(percent); };
        return s;
    }
};

std::vector<std::string> Build(const std::vector<std::string>& captions, const TShowOptions& options,
                               FakeSources& fake, int* entries = nullptr)
{
    StringLists::TStringList lines;
    // This line is in no expected result, so the exact comparisons also check that BuildAsx
    // empties the list before filling it.
    lines.Add("left over");
    const int n = BuildAsx(captions, options, fake.Sources(), lines);
    if (entries)
        *entries = n;
    std::vector<std::string> out;
    for (int i = 0; i < lines.Count(); ++i)
        out.push_back(lines[i]);
    return out;
}

// Starts from the default options and only adds checks, so whatever TShowOptions sets by default
// stays in force. The enumerator's value is the index into Checked.
TShowOptions With(std::initializer_list<PlayLists::TShowOption> checked, int delay = PlayLists::kDelayDefault)
{
    TShowOptions o;
    o.Delay = delay;
    for (PlayLists::TShowOption c : checked)
        o.Checked[static_cast<std::size_t>(c)] = true;
    return o;
}

// These three lines take indexes 0 to 2 of every result, so the first entry opens at index 3 and
// has its title at index 4.
const std::vector<std::string> kHead = {"<ASX VERSION = \"3.0\" >",
                                        "\t<PARAM NAME = \"AllowShuffle\" VALUE = \"yes\" />",
                                        "\t<TITLE>Pelorin Guide</TITLE>"};

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace

TEST(AsxPlaylists, OnePlateWithTheDefaultsIsNineLines)
{
    FakeSources fake;
    int entries = 0;
    // Nine lines are three of head, five of entry and the closing tag. The common name is put in
    // capitals, while the scientific name and the item keep their case.
    EXPECT_EQ(Build({"Hogfish - Plate 03"}, TShowOptions{}, fake, &entries),
              Join({kHead,
                    {"\t<ENTRY>", "\t\t<TITLE>HOGFISH (Lachnolaimus maximus) - Plate 03</TITLE>",
                     "\t\t<REF HREF = \"/p/020-01-03.jpg\" />", "\t\t<DURATION VALUE = \"5\" />", "\t</ENTRY>",
                     "</ASX>"}}));
    EXPECT_EQ(entries, 1);
}

TEST(AsxPlaylists, KindsOptionsAndMissingVideosDecideTheEntries)
{
    const std::vector<std::string> captions = {"Hogfish - Plate 01", "Hogfish - Sketch", "Hogfish - Video",
                                               "Doctorfish - Video", "Doctorfish - plate 02", "Doctorfish - Tail",
                                               "Hogfish - Plate 01"};
    struct Case {
        const char* what;
        TShowOptions options;
        std::vector<std::string> refs;  // in order
        // Shorter than refs wherever a video is listed, since a video entry carries no DURATION
        // line: the defaults give four refs but three durations. A delay of 0 is written as
        // 360000.
        std::vector<std::string> durations;
    };
    using namespace PlayLists;
    // Only Doctorfish has its video; a lower-case kind letter and an unknown one give nothing;
    // an item twice gives two entries.
    for (const Case& c : {
             Case{"defaults", TShowOptions{}, {"/p/020-01-01.jpg", "/s/020-01-00.gif", "/v/001-01.mpg", "/p/020-01-01.jpg"},
                  {"5", "5", "5"}},
             Case{"no photos", With({soHidePhotos}), {"/s/020-01-00.gif", "/v/001-01.mpg"}, {"5"}},
             Case{"no sketches", With({soHideSketches}), {"/p/020-01-01.jpg", "/v/001-01.mpg", "/p/020-01-01.jpg"},
                  {"5", "5"}},
             Case{"no videos, endless delay", With({soHideVideos}, 0),
                  {"/p/020-01-01.jpg", "/s/020-01-00.gif", "/p/020-01-01.jpg"}, {"360000", "360000", "360000"}},
             Case{"shuffle, loop and no music change no entry", With({soShuffle, soLoop, soNoMusic}, 600),
                  {"/p/020-01-01.jpg", "/s/020-01-00.gif", "/v/001-01.mpg", "/p/020-01-01.jpg"}, {"600", "600", "600"}},
         }) {
        SCOPED_TRACE(c.what);
        FakeSources fake;
        fake.videos = {"/v/001-01.mpg"};
        int entries = -1;
        const std::vector<std::string> lines = Build(captions, c.options, fake, &entries);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), kHead);  // AllowShuffle always
        EXPECT_EQ(lines.back(), "</ASX>");
        std::vector<std::string> refs, durations;
        for (const std::string& l : lines) {
            // The prefix is 15 characters, two tabs included, and the closing quote, space, slash
            // and bracket are 4 more; what is left between them is the path. The duration below is
            // cut the same way, with a prefix of 21.
            if (l.rfind("\t\t<REF HREF = \"", 0) == 0)
                refs.push_back(l.substr(15, l.size() - 15 - 4));
            if (l.rfind("\t\t<DURATION VALUE = \"", 0) == 0)
                durations.push_back(l.substr(21, l.size() - 21 - 4));
        }
        EXPECT_EQ(refs, c.refs);
        EXPECT_EQ(durations, c.durations);
        EXPECT_EQ(entries, static_cast<int>(c.refs.size()));
        // The fixed 4 are the head and the closing tag. An entry has 4 lines without its duration,
        // so the defaults come to 4 + 16 + 3 = 23.
        EXPECT_EQ(static_cast<int>(lines.size()), 4 + 4 * entries + static_cast<int>(durations.size()));
        // One report per caption, including those that give no entry, as the index times 100 over
        // 7 rounded down: the third is 200 / 7 = 28. The value 100 is never reported.
        EXPECT_EQ(fake.progress, (std::vector<int>{0, 14, 28, 42, 57, 71, 85}));
    }
}

TEST(AsxPlaylists, NothingToPlayStillGivesTheFrame)
{
    using namespace PlayLists;
    FakeSources fake;
    // The video is present, so only the option can be what keeps it out.
    fake.videos = {"/v/001-01.mpg"};
    int entries = -1;
    EXPECT_EQ(Build({"Hogfish - Plate 01", "Hogfish - Sketch", "Doctorfish - Video"},
                    With({soHidePhotos, soHideSketches, soHideVideos}), fake, &entries),
              Join({kHead, {"</ASX>"}}));
    EXPECT_EQ(entries, 0);
    EXPECT_TRUE(fake.namesAsked.empty());
    EXPECT_EQ(Build({}, TShowOptions{}, fake, &entries), Join({kHead, {"</ASX>"}}));
    EXPECT_EQ(entries, 0);
}

TEST(AsxPlaylists, HiddenNamesTitleEveryEntryWithTheApplication)
{
    FakeSources fake;
    const std::vector<std::string> lines =
        Build({"Hogfish - Plate 01", "Doctorfish - Sketch"}, With({PlayLists::soHideNames}), fake);
    EXPECT_EQ(lines[4], "\t\t<TITLE>Pelorin Guide</TITLE>");
    // The first entry fills indexes 3 to 7, its duration included, so the second opens at 8 and
    // has its title at 9.
    EXPECT_EQ(lines[9], "\t\t<TITLE>Pelorin Guide</TITLE>");
    EXPECT_TRUE(fake.namesAsked.empty());  // the species table is not read
}

// What an independent XML reader makes of the text: the structure, and names and paths back
// exactly as they were, whatever markup or accented letters they hold.
TEST(AsxPlaylists, IndependentXmlReaderReadsNamesAndPathsBack)
{
    if (!PeerProcess::PythonAvailable())
        GTEST_SKIP() << "no Python";
    FakeSources fake;
    fake.names["020-01"] = {"Hog & \"Pig\" <fish> \xC9t\xE9", "Lachnolaimus 'maximus'"};  // code page 1252
    // Only the title and the path source are replaced below; the other lambdas still point into
    // fake, with its changed name.
    TAsxSources sources = fake.Sources();
    sources.Title = "Guide & <Co>";
    sources.MediaFile = [](const std::string&, TMediaKind, const std::string&) {
        return std::string("/data/R&D <photos>/caf\xC3\xA9 \"1\".jpg");  // the system's (UTF-8) bytes
    };
    StringLists::TStringList lines;
    ASSERT_EQ(BuildAsx({"Hogfish - Plate 01", "Hogfish - Sketch"}, With({PlayLists::soHideSketches}), sources, lines), 1);
    TestPaths::ScratchDir dir("asx");
    const std::string path = dir / "show.asx";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // Python opens it. Binary mode keeps the bytes and line ends as they are.
    std::ofstream(path, std::ios::binary) << lines.Text();

    // Prints one value per line with no newline at the end, and writes UTF-8 bytes directly so
    // that the console's encoding cannot alter them. The play list has no XML declaration, so the
    // parser takes its bytes as UTF-8, which the raw path relies on.
    const char* reader = R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
out = [root.tag, root.get('VERSION')]
for p in root.findall('PARAM'):
    out += ['PARAM', p.get('NAME'), p.get('VALUE')]
out += ['TITLE', root.find('TITLE').text]
for e in root.findall('ENTRY'):
    d = e.find('DURATION')
    out += ['ENTRY', e.find('TITLE').text, e.find('REF').get('HREF'), d.get('VALUE') if d is not None else '-']
sys.stdout.buffer.write('\n'.join(out).encode('utf-8'))
)";
    int exitCode = -1;
    const std::string out = PeerProcess::RunPython(reader, path, exitCode);
    ASSERT_EQ(exitCode, 0) << out;
    EXPECT_EQ(out, "ASX\n3.0\nPARAM\nAllowShuffle\nyes\nTITLE\nGuide & <Co>\nENTRY\n"
                   "HOG & \"PIG\" <FISH> \xC3\x89T\xC3\x89 (Lachnolaimus 'maximus') - Plate 01\n"
                   "/data/R&D <photos>/caf\xC3\xA9 \"1\".jpg\n5");
    // The titles' letters beyond ASCII travel as character references: the text is ASCII there.
    EXPECT_EQ(lines[4], "\t\t<TITLE>HOG &amp; &quot;PIG&quot; &lt;FISH&gt; &#201;T&#201; (Lachnolaimus 'maximus') - "
                        "Plate 01</TITLE>");
}

TEST(AsxPlaylists, EscapingLeavesPlainTextAlone)
{
    EXPECT_EQ(EscapeText("Anchovy, Bay (Anchoa mitchilli) - Plate 01"), "Anchovy, Bay (Anchoa mitchilli) - Plate 01");
    // A tab is kept, but another control character becomes a question mark. The literal is split
    // because the c would otherwise be read as a further hex digit of the escape.
    EXPECT_EQ(EscapeText("a\tb\x01" "c"), "a\tb?c");
    // Bytes are read as code page 1252 and written as Unicode numbers: 0x80 is the euro sign,
    // U+20AC, hence 8364, while 0xFF keeps its value, 255.
    EXPECT_EQ(EscapeText("\x80\xFF"), "&#8364;&#255;");
    // Unlike EscapeText, a path's bytes above ASCII pass through unchanged, because they are
    // already in the system's encoding; markup and control characters are still replaced.
    EXPECT_EQ(EscapePath("/d/\xE9\x01<&>\"x"), "/d/\xE9?&lt;&amp;&gt;&quot;x");
}

}  // namespace AsxPlaylistsTestSource
