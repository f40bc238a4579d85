// Date styles, the century window, countries and the file-name helpers.
#include <gtest/gtest.h>

#include <unistd.h>

#include "engine/storage/EngineStartup.h"
#include "engine/storage/Tzcommon.h"
#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/text/Numbers.h"
#include "tests/engine/EngineTestSupport.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace TzcommonSettingsTestSource {

using namespace Tzcommon;

namespace {

// The tests change global engine settings (date style, century flag, Epoch, country) and read back
// what the conversions and Numbers::FormatSettings make of them. The class adds nothing of its own
// to EngineFixture and only gives the tests their suite name.
class SettingsTest : public EngineTest::EngineFixture {};

// The conversion rewrites its argument in place, so this works on a local copy and returns a
// std::string that EXPECT_EQ can compare with a literal. The result depends on the style and
// century flag in force at the call.
std::string FromAmerican(const char* d)
{
    String10 s(d);
    ConvertFromAmerican(s);
    return s.str();
}

// The opposite direction: the text is read in the current style, so the style must be set before
// the call.
std::string ToAmerican(const char* d)
{
    String10 s(d);
    Convert2American(s);
    return s.str();
}

TEST_F(SettingsTest, DateStylesTable)
{
    // Day, month and year of the sample date all differ, so swapped parts show up: style 1 gives
    // 03.01.02 where style 2 gives 02/01/03.
    struct Case {
        uint8_t style;
        bool century;
        const char* styled;    // 01/02/03 (2 January 2003) in the style
        const char* empty;
        const char* framework;
        char separator;
    } cases[] = {
        {0, false, "01/02/03", "  /  /  ", "MM/dd/yy", '/'},
        {0, true, "01/02/2003", "  /  /    ", "MM/dd/yyyy", '/'},
        {1, false, "03.01.02", "  .  .  ", "yy.MM.dd", '.'},
        {1, true, "2003.01.02", "    .  .  ", "yyyy.MM.dd", '.'},
        {2, false, "02/01/03", "  /  /  ", "dd/MM/yy", '/'},
        {3, false, "02-01-03", "  -  -  ", "dd-MM-yy", '-'},
        {3, true, "02-01-2003", "  -  -    ", "dd-MM-yyyy", '-'},
        {4, false, "02.01.03", "  .  .  ", "dd.MM.yy", '.'},
        {5, true, "02.01.2003", "  .  .    ", "dd.MM.yyyy", '.'},
        {8, false, "02.01.03", "  .  .  ", "dd.MM.yy", '.'},
    };
    for (const Case& c : cases) {
        // The flag is set first because Set_Date works it into ShortDateFormat: style 3 gives
        // dd-MM-yy without the century and dd-MM-yyyy with it.
        CenturyOn = c.century;
        Set_Date(c.style);
        SCOPED_TRACE(int(c.style));
        // The input has a two-digit year in every row, so in the rows with the century on the
        // conversion must also widen 03 to 2003.
        EXPECT_EQ(FromAmerican("01/02/03"), c.styled);
        EXPECT_EQ(ToAmerican(c.styled), c.century ? "01/02/2003" : "01/02/03");
        EXPECT_EQ(EmptyDate(c.style).str(), c.empty);
        // Blank parts stay blank and only take on the separators and width of the style. They do
        // not turn into zeros, even though the input has no year part at all.
        EXPECT_EQ(FromAmerican("  /  /"), c.empty);
        EXPECT_EQ(Numbers::FormatSettings.ShortDateFormat, c.framework);
        EXPECT_EQ(Numbers::FormatSettings.DateSeparator, c.separator);
    }
}

TEST_F(SettingsTest, NormalFormsAndLooseFormsConvertAlike)
{
    // Texts in their normal form take a short route; blanks around the parts force the
    // general one.  Both must agree in every style, with and without the century.
    for (bool century : {false, true}) {
        // The loop also covers styles 6 and 7, which DateStylesTable leaves out.
        for (uint8_t style = 0; style <= 8; ++style) {
            CenturyOn = century;
            Set_Date(style);
            // Month and day below 10, so that a leading zero can become a blank.
            for (const char* american : {"01/05/09", "02/09/00", "07/04/2076", "09/03/1999", "01/01/2000"}) {
                String10 fast(american), loose(american);
                // Turns "01/05/09" into " 1/05/09", the same date in a loose form.
                loose[0] = ' ';
                ConvertFromAmerican(fast);
                ConvertFromAmerican(loose);
                EXPECT_EQ(fast, loose) << int(style) << " " << american;
                String10 back = fast, looseBack = fast;
                // Style 1 puts the year first, so the blank goes on the month's leading zero after
                // the first dot: index 3 in "09.01.05", index 5 when the year has four digits. The
                // other styles take index 0, where the day or month begins.
                looseBack[style == 1 ? fast.view().find('.') + 1 : 0] = ' ';
                Convert2American(back);
                Convert2American(looseBack);
                EXPECT_EQ(back, looseBack) << int(style) << " " << fast.view();
            }
        }
    }
}

TEST_F(SettingsTest, StyleAboveEightIsStyleZero)
{
    // Both Set_Date and EmptyDate have to fall back to style 0, since EmptyDate gets the number as
    // its own argument and not from DateFormat.
    Set_Date(9);
    EXPECT_EQ(DateFormat, 0);
    EXPECT_EQ(Numbers::FormatSettings.ShortDateFormat, "MM/dd/yy");
    EXPECT_EQ(EmptyDate(9).str(), "  /  /  ");
}

TEST_F(SettingsTest, CenturyWindow)
{
    // The window is the hundred years that start at Epoch, here 1956 to 2055. So 55 means 2055 and
    // 56 means 1956, and ThisCentury returns the first year of that century, not the whole year.
    Epoch = 1956;
    EXPECT_EQ(ThisCentury("55"), 2000);
    EXPECT_EQ(ThisCentury("56"), 1900);
    EXPECT_EQ(ThisCentury(" 7"), 2000);
    EXPECT_EQ(ThisCentury("xx"), 2000);  // no digits read as 0
    // DefaultCentury gives the same answer as two digits of text: 99 lies in 1999, hence "19".
    EXPECT_EQ(DefaultCentury("99").str(), "19");
    EXPECT_EQ(DefaultCentury("00").str(), "20");
    // The window now runs from 2050 to 2149, so 49 means 2149 and its century is 2100, while 50 is
    // still 2050.
    Set_Epoch_To(2050);
    EXPECT_EQ(ThisCentury("49"), 2100);
    EXPECT_EQ(ThisCentury("50"), 2000);
}

TEST_F(SettingsTest, ConversionEdgeCases)
{
    Set_Date(2);
    // Parts of one digit are padded to two: "1/2/3" is 2 January 2003, which style 2 writes as
    // 02/01/03.
    EXPECT_EQ(FromAmerican("1/2/3"), "02/01/03");
    Set_Century_On();
    EXPECT_EQ(FromAmerican("1/2/3"), "02/01/2003");
    EXPECT_EQ(Numbers::FormatSettings.ShortDateFormat, "dd/MM/yyyy");
    Set_Century_Off();

    Set_Date(5);
    EXPECT_EQ(ToAmerican("31.12.99"), "12/31/99");
    Set_Century_On();
    // A two-digit year is widened on the way back to American form too, here through the window to
    // 1999.
    EXPECT_EQ(ToAmerican("31.12.99"), "12/31/1999");
    EXPECT_EQ(ToAmerican("20091231"), "20091231");  // no separator: unchanged
    EXPECT_EQ(ToAmerican("  .  .    "), "  /  /    ");
    Set_Century_Off();

    Set_Date(3);
    Set_Century_On();
    EXPECT_EQ(Numbers::FormatSettings.ShortDateFormat, "dd-MM-yyyy");

    Set_Date(0);
    Set_Century_Off();
    EXPECT_EQ(FromAmerican("12/31"), "12/00/31");   // no second "/": the day is empty
    EXPECT_EQ(FromAmerican("2009"), "00/00/2009");  // no "/" at all: all of it is the year
    String10 z("01/02/03");
    // What is left is "01" without a slash, so it is read as the year, just like "2009" above, and
    // the month and day become 00.
    z[2] = '\0';
    ConvertFromAmerican(z);
    EXPECT_EQ(z.str(), "00/00/01");  // cut at the zero character
}

TEST_F(SettingsTest, CountryTable)
{
    // Countries 1 and 9 end up as country 0. Rows 0, 1 and 9 therefore test the same English sets
    // with different letters: T and Y for true, F and N for false.
    struct Case {
        uint8_t country, expected;
        char decimal, thousands, sayFalse, sayTrue, trueLetter, falseLetter;
    } cases[] = {
        {0, 0, '.', ',', 'N', 'Y', 'T', 'F'}, {1, 0, '.', ',', 'N', 'Y', 'Y', 'N'},
        {2, 2, '.', ',', 'N', 'Y', 'T', 'F'}, {3, 3, ',', '.', 'N', 'S', 'S', 'I'},
        {4, 4, ',', '.', 'N', 'O', 'O', 'I'}, {5, 5, ',', '.', 'N', 'J', 'J', 'F'},
        {6, 6, ',', '.', 'N', 'S', 'V', 'F'}, {7, 7, ',', '.', 'N', 'O', 'V', 'N'},
        {8, 8, '.', ' ', '\x8D', '\x84', 'X', ' '}, {9, 0, '.', ',', 'N', 'Y', 'T', 'N'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.country));
        Set_Country_To(c.country);
        EXPECT_EQ(Country, c.expected);
        // The country number doubles as the date style, so Set_Country_To also replaces a style
        // chosen earlier with Set_Date.
        EXPECT_EQ(DateFormat, c.expected);
        EXPECT_EQ(DecimalSymbol, c.decimal);
        EXPECT_EQ(ThousandsSeparator, c.thousands);
        EXPECT_EQ(BooleanSaySet[0], c.sayFalse);
        EXPECT_EQ(BooleanSaySet[1], c.sayTrue);
        EXPECT_TRUE(TrueSet.Has(c.trueLetter));
        EXPECT_TRUE(FalseSet.Has(c.falseLetter));
        EXPECT_FALSE(TrueSet.Has(c.falseLetter));
        EXPECT_EQ(Numbers::FormatSettings.DecimalSeparator, c.decimal);
        EXPECT_EQ(Numbers::FormatSettings.ThousandSeparator, c.thousands);
    }
    Set_Country_To(5);
    // A country's letters replace the English ones rather than adding to them, and lower case
    // counts as well.
    EXPECT_TRUE(BooleanSet.Has('j'));
    EXPECT_FALSE(BooleanSet.Has('t'));
}

TEST(StartupCountryTest, ComesFromTheLocaleVariables)
{
    // A null stands for a variable that is not set. The last two rows fix the precedence: LC_ALL
    // wins over LC_MESSAGES and LANG, and an empty LC_ALL is passed over in favour of LC_MESSAGES.
    struct Case {
        const char *all, *messages, *lang;
        uint8_t country;
        char decimal, thousands;
    } cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", 5, ',', '.'},
        {nullptr, nullptr, "en_US.UTF-8", 0, '.', ','},
        {nullptr, nullptr, "en_GB.UTF-8", 2, '.', ','},
        {nullptr, nullptr, "fr_CA.UTF-8", 7, '.', ','},  // Canadian French keeps "." and ","
        {nullptr, nullptr, "fr_BE", 4, ',', '.'},
        {nullptr, nullptr, "it_IT@euro", 3, ',', '.'},
        {nullptr, nullptr, "es_ES", 6, ',', '.'},
        {nullptr, nullptr, "ru_RU.KOI8-R", 8, '.', ' '},
        {nullptr, nullptr, "C", 0, '.', ','},
        {nullptr, nullptr, nullptr, 0, '.', ','},
        {"de_AT.UTF-8", "en_US", "fr_FR", 5, ',', '.'},
        {"", "it_IT", "fr_FR", 3, ',', '.'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang ? c.lang : "(unset)");
        // The variables must be in place before StartEngine reads them, and they stay so until the
        // end of the loop body.
        EngineTest::ScopedEnv all("LC_ALL", c.all), messages("LC_MESSAGES", c.messages), lang("LANG", c.lang);
        // None of the date styles produces this format, so finding it unchanged below proves that
        // start-up did not write to it.
        Numbers::FormatSettings.ShortDateFormat = "yyyy-MM-dd";
        EngineStartup::StartEngine();
        EXPECT_EQ(Country, c.country);
        EXPECT_EQ(DateFormat, c.country);
        // The separators follow the locale and not just the country number: fr_CA gives country 7
        // with "." and ",", while Set_Country_To(7) gives "," and ".".
        EXPECT_EQ(DecimalSymbol, c.decimal);
        EXPECT_EQ(ThousandsSeparator, c.thousands);
        EXPECT_TRUE(TrueSet.Has('T'));  // letter sets stay English until Set_Country_To
        EXPECT_EQ(Numbers::FormatSettings.ShortDateFormat, "yyyy-MM-dd");  // not touched at start-up
    }
    EngineStartup::ShutDownEngine();
}

TEST_F(SettingsTest, StartUpDefaults)
{
    // The clock is the runtime's: a fixed "now" fixes today and the Epoch.
    DateTimes::TClock previous = DateTimes::SetClock([] { return DateTimes::EncodeDate(2026, 12, 12) + 0.5; });
    uint16_t y, m, d, w;
    GetDate(y, m, d, w);
    EXPECT_EQ(y, 2026);
    EXPECT_EQ(m, 12);
    EXPECT_EQ(d, 12);
    EXPECT_EQ(w, 7);  // a Saturday
    EngineTest::StartUsEngine();
    EXPECT_TRUE(MultiUser);
    EXPECT_EQ(FileModeOverride, NoFileModeOverride);
    EXPECT_FALSE(Safety_On);
    EXPECT_EQ(MaxAvail(), 2147483647);
    EXPECT_GT(TotalMemory, 0);
    EXPECT_FALSE(SDosVersion.empty());
    EXPECT_TRUE(dBASEValidTypes.Has('M'));
    EXPECT_FALSE(dBASEValidTypes.Has('B'));
    // Started again under the fixed clock, the engine puts Epoch 70 years before the current year:
    // 2026 - 70 = 1956.
    EngineStartup::StartEngine();
    EXPECT_EQ(Epoch, 1956);
    // The clock is shared by the whole process, and other tests compare it with real file times,
    // so it must be put back.
    DateTimes::SetClock(previous);
}

TEST_F(SettingsTest, Trims)
{
    EXPECT_EQ(TrimAll(" \t \t"), "");
    // Trim cuts only the end, LTrim only the start and TrimAll both. Control characters such as
    // \x01 and \x1f go along with the blanks.
    EXPECT_EQ(Trim(" A "), " A");
    // The literal is split because "\x01A" would be read as a single hexadecimal escape.
    EXPECT_EQ(LTrim(" \x01" "A "), "A ");
    EXPECT_EQ(TrimAll("\x1f" "A B\n"), "A B");
}

TEST_F(SettingsTest, CodePageConversions)
{
    // The umlauts have different codes in the two sets (\xC4 and \x8E, \xFC and \x81), while the
    // plain letters pass unchanged.
    EXPECT_EQ(tzAnsiToOem("\xC4rger \xFC"), "\x8Erger \x81");
    EXPECT_EQ(tzOemToAnsi("\x8Erger \x81"), "\xC4rger \xFC");
    EXPECT_EQ(tzAnsiToOem(""), "");
}

// The directory keeps its final separator and the extension its dot, so the three parts joined
// together give the path again.
struct SplitCase {
    const char *path, *dir, *name, *ext;
};

TEST_F(SettingsTest, FileNameHelpersOnLinuxAndBackslashPaths)
{
    SplitCase splits[] = {
        {"TABLE.DBF", "", "TABLE", ".DBF"},
        {"D:\\TABLE.DBF", "D:\\", "TABLE", ".DBF"},
        {"/data/fish/table.dbf", "/data/fish/", "table", ".dbf"},
        {"data\\fish\\table", "data\\fish\\", "table", ""},
        {"/data.old/table", "/data.old/", "table", ""},
        {"/a/b.c.d", "/a/", "b.c", ".d"},
        {"/", "/", "", ""},
    };
    for (const SplitCase& c : splits) {
        tzPathStr dir;
        NameStr name;
        ExtStr ext;
        // The extension starts at the last dot after the last separator. "/a/b.c.d" therefore
        // gives ".d", and the dot in "/data.old/table" belongs to the folder.
        FSplit(c.path, dir, name, ext);
        EXPECT_EQ(dir.str(), c.dir) << c.path;
        EXPECT_EQ(name.str(), c.name) << c.path;
        EXPECT_EQ(ext.str(), c.ext) << c.path;
    }
    // AddExt leaves a name that already has an extension alone and drops trailing blanks before it
    // appends.
    EXPECT_EQ(AddExt("D:\\DATA\\SIGHTING", "DBF").str(), "D:\\DATA\\SIGHTING.DBF");
    EXPECT_EQ(AddExt("SIGHTING.TXT", "DBF").str(), "SIGHTING.TXT");
    EXPECT_EQ(AddExt("/data.d/sighting  ", "dbf").str(), "/data.d/sighting.dbf");
    EXPECT_EQ(ReplaceExt("A.B.C", "DBF").str(), "A.B.DBF");
    EXPECT_EQ(ReplaceExt("/x.y/name", "mdx").str(), "/x.y/name.mdx");
    EXPECT_EQ(ReplaceExt("dir\\t.dbf", "DBT").str(), "dir\\t.DBT");
    EXPECT_EQ(RemoveExt("/x.y/name.dbf").str(), "/x.y/name");
    EXPECT_EQ(RemoveExt("/x.y/name").str(), "/x.y/name");

    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string here = cwd;
    // In the root folder getcwd gives "/", and adding "/a.dbf" to that would expect two slashes.
    if (here == "/")
        here.clear();
    EXPECT_EQ(FExpand("a.dbf").str(), here + "/a.dbf");
    EXPECT_EQ(FExpand(".\\sub\\a.dbf").str(), here + "/sub/a.dbf");
    EXPECT_EQ(FExpand("/data/./x/../y.dbf").str(), "/data/y.dbf");
    // Backslashes become slashes and doubled separators collapse, but the final separator stays.
    EXPECT_EQ(FExpand("\\data\\\\fish\\").str(), "/data/fish/");
    EXPECT_EQ(FExpand("/../..").str(), "/");
    std::string longName(300, 'n');
    // The full path would have 301 characters and is cut to 255.
    EXPECT_EQ(FExpand("/" + longName).size(), 255u);
}

TEST_F(SettingsTest, PackedFileTimes)
{
    // The seconds are even on purpose: a packed stamp counts in steps of two seconds, so an odd
    // value would not come back equal.
    TTzDateTime dt{2009, 1, 5, 14, 30, 58};
    int32_t p = 0;
    PackTime(dt, p);
    TTzDateTime back;
    UnpackTime(p, back);
    EXPECT_EQ(back, dt);
    EXPECT_THROW(PackTime(TTzDateTime{2009, 2, 29, 0, 0, 0}, p), Exceptions::EConvertError);
    EXPECT_THROW(PackTime(TTzDateTime{2009, 1, 1, 24, 0, 0}, p), Exceptions::EConvertError);
    // 2008 is a leap year, so this must pass where 29 February 2009 throws. An exception here
    // would fail the test.
    PackTime(TTzDateTime{2008, 2, 29, 23, 59, 59}, p);
}

TEST_F(SettingsTest, EnvironmentVariablesAreCutTo127)
{
    EngineTest::ScopedEnv shortVar("FG_TEST_ENV", "value");
    EXPECT_STREQ(GetEnvVar("FG_TEST_ENV"), "value");
    std::string longValue(200, 'v');
    EngineTest::ScopedEnv longVar("FG_TEST_ENV_LONG", longValue.c_str());
    EXPECT_EQ(std::string(GetEnvVar("FG_TEST_ENV_LONG")), longValue.substr(0, 127));
    // A variable that is not set gives a null pointer, not an empty string, so callers must test
    // for it.
    EXPECT_EQ(GetEnvVar("FG_TEST_ENV_UNSET_XYZ"), nullptr);
}

}  // namespace

}  // namespace TzcommonSettingsTestSource
