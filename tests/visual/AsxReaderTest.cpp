// The ASX play-list reader: the lists the slide show writes, the looser forms other players
// write, the durations, and the faults it refuses with the line they are on.
#include "framework/visual/media/AsxReader.h"

#include <gtest/gtest.h>

#include <string>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace AsxReaderTestSource {

using namespace AsxReader;

namespace {

// What the slide show writes: CR LF lines, tabs, spaced attributes, durations in seconds.
const char* const kSlideShowList =
    "<ASX VERSION = \"3.0\" >\r\n"
    "\t<PARAM NAME = \"AllowShuffle\" VALUE = \"yes\" />\r\n"
    "\t<TITLE>Pelorin Guide</TITLE>\r\n"
    "\t<ENTRY>\r\n"
    "\t\t<TITLE>GREATER AMBERJACK (Seriola dumerili) - Plate 03</TITLE>\r\n"
    "\t\t<REF HREF = \"/data/photo/001-01-03.jpg\" />\r\n"
    "\t\t<DURATION VALUE = \"5\" />\r\n"
    "\t</ENTRY>\r\n"
    "\t<ENTRY>\r\n"
    "\t\t<TITLE>GREATER AMBERJACK (Seriola dumerili) - Video</TITLE>\r\n"
    "\t\t<REF HREF = \"/data/video/001-01.mpg\" />\r\n"
    "\t</ENTRY>\r\n"
    "</ASX>\r\n";

}  // namespace

// The text mixes in PARAM and the list's own TITLE, which must land apart from the titles of the
// entries: the one directly under ASX goes to the list, those inside an ENTRY go to that entry.
TEST(AsxReader, ReadsTheListsTheSlideShowWrites)
{
    const TAsxPlaylist list = ParseAsx(kSlideShowList);
    EXPECT_EQ(list.Title, "Pelorin Guide");
    ASSERT_EQ(list.Entries.size(), 2u);
    EXPECT_EQ(list.Entries[0].Title, "GREATER AMBERJACK (Seriola dumerili) - Plate 03");
    EXPECT_EQ(list.Entries[0].Refs, std::vector<std::string>{"/data/photo/001-01-03.jpg"});
    // A bare number counts seconds, so the written "5" arrives as 5 * 1000 milliseconds.
    EXPECT_EQ(list.Entries[0].DurationMs, 5000);
    EXPECT_EQ(list.Entries[1].Refs, std::vector<std::string>{"/data/video/001-01.mpg"});
    // The video entry has no DURATION element, and the reader marks that with kNoDuration instead
    // of refusing the entry.
    EXPECT_EQ(list.Entries[1].DurationMs, kNoDuration);
}

TEST(AsxReader, TakesTheLooserFormsOfOtherPlayers)
{
    // Three entries go in: a full one, one without a REF, and one that </asx> ends without its own
    // </entry>. Tag names and attribute names come in any case, values with double, single or no
    // quotes.
    const TAsxPlaylist list = ParseAsx(
        "\xEF\xBB\xBF  <!-- made by hand -->\n<asx version='3.0'>\n"
        "<entry><title>Fish &amp; Chips &#65;&#x42; &bogus;</title>\n"
        "<ref href=clip.mpg /><Ref HREF='second.mpg'/><duration value=\"00:01:02.5\"/></entry>\n"
        "<Entry><Title>no reference</Title></Entry>\n"
        "<entry><ref href=\"last.mp3\"></ref><abstract>skipped <b>bold</b></abstract>\n"
        "</asx>trailing text is ignored");
    ASSERT_EQ(list.Entries.size(), 2u) << "an entry without a REF is left out";
    // &#65; is decimal for A and &#x42; hexadecimal for B; an entity the reader does not know
    // stays in the text as written.
    EXPECT_EQ(list.Entries[0].Title, "Fish & Chips AB &bogus;");
    EXPECT_EQ(list.Entries[0].Refs, (std::vector<std::string>{"clip.mpg", "second.mpg"}));
    // One minute and 2.5 seconds: (60 + 2.5) * 1000 = 62500.
    EXPECT_EQ(list.Entries[0].DurationMs, 62500);
    // This is the third entry of the text, moved up because the second was dropped. The words
    // inside its ABSTRACT must not leak into the title.
    EXPECT_EQ(list.Entries[1].Title, "");
    EXPECT_EQ(list.Entries[1].Refs, std::vector<std::string>{"last.mp3"});
}

TEST(AsxReader, AListCutShortKeepsWhatItHolds)
{
    // Both ENTRY and ASX are still open when the text ends. That is accepted because the cut falls
    // between tags; a cut inside a tag is an error, as the next test shows.
    const TAsxPlaylist list = ParseAsx("<ASX><ENTRY><REF HREF=\"a.jpg\"/><DURATION VALUE=\"2\"/>");
    ASSERT_EQ(list.Entries.size(), 1u);
    EXPECT_EQ(list.Entries[0].DurationMs, 2000);
}

TEST(AsxReader, RefusesWhatIsNoPlayListNamingTheLine)
{
    struct Case {
        const char* text;
        const char* message;  // a part of the message
    };
    const Case cases[] = {
        {"", "holds no <ASX> element"},
        {"hello", "line 1: the text is not an ASX play list"},
        {"\n\n<HTML><BODY/></HTML>", "line 3: the text is not an ASX play list (it does not begin with <ASX>)"},
        {"<ASX>\n<ENTRY>\n<REF HREF=\"a.mpg\"", "line 3: the tag <ref is not closed"},
        {"<ASX>\n<REF HREF=\"a.mpg />\n</ASX>", "line 2: a value in the tag <ref> has no closing quote"},
        {"<ASX><ENTRY>\n<DURATION VALUE=\"five\"/>", "line 2: the DURATION value \"five\" is not a time"},
        {"<ASX><!-- never closed", "line 1: a comment is not closed"},
        {"<ASX><TITLE>a <b>bold</b> title</TITLE></ASX>", "<b> inside a TITLE"},
        {"<ASX><ENTRY><REF HREF=\"a\" %/></ENTRY></ASX>", "unexpected character '%' in the tag <ref>"},
        {"<ASX>< ENTRY></ASX>", "'<' does not begin a tag"},
    };
    for (const Case& c : cases) {
        try {
            ParseAsx(c.text);
            // Reached only when ParseAsx returned without throwing. The failure is not fatal, so
            // the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const EAsxError& e) {
            EXPECT_NE(e.Message.find(c.message), std::string::npos) << e.Message;
        }
    }
}

TEST(AsxReader, RefusesElementsNestedWithoutEnd)
{
    std::string text = "<ASX>";
    // The groups are never closed, but missing end tags alone are accepted, as the cut-short list
    // shows. The error expected here is therefore for the depth.
    for (int i = 0; i < 1000; ++i)
        text += "<group>";
    EXPECT_THROW(ParseAsx(text), EAsxError);
}

TEST(AsxReader, DurationsAreSecondsOrClockTimes)
{
    struct Case {
        const char* text;
        bool ok;
        long long ms;
    };
    // Clock fields weigh 3600, 60 and 1: "1:02:03" is 3600 + 120 + 3 = 3723 seconds. Digits past
    // the milliseconds are cut, not rounded, so "0.1259" gives 125. Leading zeros do no harm:
    // "000000005" passes while "999999999" is refused for its size.
    const Case cases[] = {
        {"5", true, 5000},          {"360000", true, 360000000}, {" 0 ", true, 0},
        {"00:00:05.5", true, 5500}, {"1:02:03", true, 3723000},  {"02:03.25", true, 123250},
        {"0.125", true, 125},       {"0.1259", true, 125},       {"", false, 0},
        {"a", false, 0},            {"-1", false, 0},            {"1:2:3:4", false, 0},
        {"5.", false, 0},           {"1e3", false, 0},           {"1::2", false, 0},
        {"1234567890", false, 0},   {"99999:0:0", false, 0},
        // Twenty digits would overflow the value if they were taken before the length check.
        {"99999999999999999999", false, 0}, {"1:99999999999999999999", false, 0},
        {"999999999", false, 0},    {"000000005", true, 5000},
    };
    for (const Case& c : cases) {
        // No case expects -7, so a call that answers true without storing a result is caught.
        // After a refusal the value is not checked.
        long long ms = -7;
        EXPECT_EQ(ParseAsxDuration(c.text, ms), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(ms, c.ms) << c.text;
        }
    }
}

TEST(AsxReader, TellsAPlayListByItsFirstBytes)
{
    EXPECT_TRUE(LooksLikeAsx("<ASX VERSION=\"3.0\">"));
    EXPECT_TRUE(LooksLikeAsx("  \r\n<asx>"));
    EXPECT_TRUE(LooksLikeAsx("\xEF\xBB\xBF<Asx version='3'>"));
    // The name has to end after ASX; a longer name that merely starts with it does not count.
    EXPECT_FALSE(LooksLikeAsx("<ASXS>"));
    EXPECT_FALSE(LooksLikeAsx("\xFF\xD8\xFF\xE0"));
    EXPECT_FALSE(LooksLikeAsx("<AS"));
}

}  // namespace AsxReaderTestSource
