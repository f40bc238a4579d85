// The dataset layer's messages: silent mode, warnings and errors, name normalising, and the
// copy of the locale's conventions into the engine.
#include <gtest/gtest.h>

#include "engine/dataset/Ucommon.h"
#include "engine/storage/Tzcommon.h"
#include "framework/runtime/text/Numbers.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "tests/engine/EngineTestSupport.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace MessagesTestSource {

namespace {

using namespace Ucommon;

// Silent mode is state shared by the whole process, so it is switched off after each test, even
// one that failed halfway; otherwise later tests would lose their warnings.
class MessagesTest : public EngineTest::EngineFixture {
protected:
    void TearDown() override
    {
        SilentMode(smOff);
        EngineTest::EngineFixture::TearDown();
    }
};

TEST_F(MessagesTest, SilentModeDropsWarningsAndGetOnlyAsks)
{
    RuntimeHooks::ScriptedMessageBoxes boxes;
    TzWarning("first");
    // The answer is the mode that was in force before the call. The two smGet calls below give the
    // same answer, which shows that asking changes nothing.
    EXPECT_EQ(SilentMode(smOn), smOff);
    TzWarning("dropped");
    TzWarningFmt(_WLockFailedDefault, {"REPLACE"});
    EXPECT_EQ(SilentMode(smGet), smOn);
    EXPECT_EQ(SilentMode(smGet), smOn);
    EXPECT_EQ(SilentMode(smOff), smOn);
    TzWarningFmt(_WLockFailedDefault, {"REPLACE"});
    // Four warnings were issued and the two between smOn and smOff are gone for good: they are not
    // shown later when silent mode ends.
    ASSERT_EQ(boxes.Log().size(), 2u);
    EXPECT_EQ(boxes.Log()[0].text, "first");
    EXPECT_EQ(boxes.Log()[1].text, "Lock failed [REPLACE]");
    EXPECT_EQ(boxes.Log()[1].flags & RuntimeHooks::MB_BUTTONS_MASK, RuntimeHooks::MB_OK);
}

TEST_F(MessagesTest, ErrorsRaiseTheEngineException)
{
    try {
        TzErrorFmt(_EFieldNotInDbf, {"NAME", "fish.dbf"});
        // Reached only when nothing was thrown; without it a missing exception would pass
        // unnoticed.
        FAIL();
    } catch (const Tzcommon::ERovevError& e) {
        EXPECT_STREQ(e.what(), "Field \"NAME\" not in \"fish.dbf\"");
    }
    EXPECT_THROW(TzError(_EDbfNotOpen), Tzcommon::ERovevError);
}

TEST_F(MessagesTest, FormattedTextsTakeNumbersAndLetters)
{
    // The arguments fill the text in order and may mix strings, single letters and numbers; here
    // the rejected definition with width 25 comes before the corrected one with 20.
    EXPECT_EQ(tzFmtLoadStr(_WInvalidFldDefinition, {"T", "qty", 'N', 25, 3, "qty", 'N', 20, 3}),
              "Invalid field definition for T: qty,N,25,3. Will use corrected definition: qty,N,20,3");
    ASSERT_NE(FindMessage(65508), nullptr);
    EXPECT_STREQ(FindMessage(65508)->Text, "Database is not open");
    EXPECT_STREQ(FindMessage(65477)->Name, "_SYesWord");
    // An unknown number gives null, so callers have to test the result before reading Text or
    // Name.
    EXPECT_EQ(FindMessage(1), nullptr);
}

TEST_F(MessagesTest, AutoHaltSwitchesAnswerThePreviousValue)
{
    // Set explicitly so that the previous value each switch answers is known.
    Tzcommon::AutoHalt = true;
    EXPECT_TRUE(SetAutoHaltOff());
    EXPECT_FALSE(Tzcommon::AutoHalt);
    EXPECT_FALSE(Set_AutoHalt_ON());
    EXPECT_TRUE(Tzcommon::AutoHalt);
    // The flag is global, so it is left off for whatever runs next.
    Tzcommon::AutoHalt = false;
}

TEST_F(MessagesTest, NormalizeNameTrimsLowersAndCuts)
{
    // The flag tells whether the name survived without being cut. Trimming and lowering do not
    // count as a loss, so "  Fish_Data2 \t" is whole, but "date-loc" stops at the hyphen, and "-x"
    // has nothing left.
    struct Case {
        const char* in;
        const char* out;
        bool whole;
    } cases[] = {
        {"  Fish_Data2 \t", "fish_data2", true},
        {"date-loc", "date", false},
        {"", "", true},
        {"Sighting.dbf", "sighting", false},
        {"-x", "", false},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        EXPECT_EQ(NormalizeName(s), c.whole) << c.in;
        EXPECT_EQ(s, c.out) << c.in;
        EXPECT_EQ(NormalizedCopy(c.in), c.out);
    }
    // Control characters at the ends are trimmed like blanks, while the space between the letters
    // stays.
    EXPECT_EQ(TrimALL("\x01 a b \x1f"), "a b");
}

TEST_F(MessagesTest, LocaleDateFormatsGiveTheirStyles)
{
    // The order of the parts and the separator together choose the style: day first gives 5 with a
    // point, 2 with a slash and 3 with a hyphen. Four year letters turn the century on, two turn
    // it off.
    struct Case {
        const char* format;
        char separator;
        uint8_t style;
        bool century;
    } cases[] = {
        {"dd.MM.yyyy", '.', 5, true},
        {"M/d/yy", '/', 0, false},
        {"yyyy-MM-dd", '-', 1, true},
        {"dd/MM/yyyy", '/', 2, true},
        {"d-M-yy", '-', 3, false},
    };
    for (const Case& c : cases) {
        TLocaleSettings l;
        l.ShortDateFormat = c.format;
        l.DateSeparator = c.separator;
        l.DecimalSeparator = ',';
        l.ThousandSeparator = '.';
        TzReadEnvSettings(l);
        EXPECT_EQ(Tzcommon::DateFormat, c.style) << c.format;
        EXPECT_EQ(Tzcommon::CenturyOn, c.century) << c.format;
        EXPECT_EQ(Tzcommon::DecimalSymbol, ',');
        EXPECT_EQ(Tzcommon::ThousandsSeparator, '.');
        // The runtime's own number formatting must receive the separator too, not just the engine.
        EXPECT_EQ(Numbers::FormatSettings.DecimalSeparator, ',');
    }
}

TEST_F(MessagesTest, InitializationLoadsTheBooleanWords)
{
    Initialization();
    EXPECT_EQ(BooleanWords().Yes, "yes");
    EXPECT_EQ(BooleanWords().No, "no");
    EXPECT_EQ(BooleanWords().True, "True");
    EXPECT_EQ(BooleanWords().False, "False");
}

TEST_F(MessagesTest, DelayPumpsAtLeastOnceAndStopsWhenTerminating)
{
    int pumps = 0;
    // The pump captures a local counter by reference, so it has to be removed before the test
    // returns.
    RuntimeHooks::SetEventPump([&] { ++pumps; });
    Delay(0);
    EXPECT_GE(pumps, 1);
    // With the terminating flag up, a delay of a minute must end after a single pump. The flag is
    // global and is lowered again below.
    RuntimeHooks::SetApplicationTerminating(true);
    pumps = 0;
    Delay(60000);   // returns at once
    EXPECT_EQ(pumps, 1);
    RuntimeHooks::SetApplicationTerminating(false);
    RuntimeHooks::SetEventPump(nullptr);
}

}  // namespace

}  // namespace MessagesTestSource
