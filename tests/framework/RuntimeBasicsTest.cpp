// The runtime's basics: short strings, string lists, streams, INI files, the generator and
// the halt and message-box hooks.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/files/IniFiles.h"
#include "framework/runtime/core/RtlRandom.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/runtime/text/StringLists.h"
#include "framework/runtime/files/Streams.h"
#include "framework/runtime/text/Strings.h"
#include "tests/common/TestPaths.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace RuntimeBasicsTestSource {

using namespace StringLists;

// The template argument is the most characters the string holds. Construction, assignment and
// append all cut the excess from the end without an error.
TEST(ShortString, CutsToItsLengthOnEveryAssignment)
{
    Strings::ShortString<10> name("ABCDEFGHIJKLMNOP");
    EXPECT_EQ(name.str(), "ABCDEFGHIJ");
    name = std::string("xy");
    EXPECT_EQ(name.size(), 2u);
    // "xy" leaves room for eight more characters, so the appended "8" and "9" are dropped.
    name += "0123456789";
    EXPECT_EQ(name.str(), "xy01234567");
    Strings::ShortString<64> alias(std::string(100, 'a'));
    EXPECT_EQ(alias.size(), 64u);
    Strings::ShortString<100> key(std::string(150, 'k'));
    EXPECT_EQ(key.size(), 100u);
    Strings::ShortString<255> path(std::string(300, 'p'));
    EXPECT_EQ(path.size(), 255u);
    Strings::ShortString<10> fromLonger = Strings::ShortString<64>("0123456789ABC");
    EXPECT_EQ(fromLonger.str(), "0123456789");
}

TEST(StringHelpers, IntegerTextIndependentOfLocale)
{
    EXPECT_EQ(Strings::IntToStr(-1234567), "-1234567");
    // Blanks around the number are skipped and a leading "$" marks hexadecimal: $1F is 1 * 16 + 15
    // = 31.
    EXPECT_EQ(Strings::StrToInt(" 42 "), 42);
    EXPECT_EQ(Strings::StrToInt("$1F"), 31);
    // The whole text must be a number. The leading 4 of "4x2" is not taken on its own, so the
    // default comes back.
    EXPECT_EQ(Strings::StrToIntDef("4x2", 7), 7);
    EXPECT_THROW(Strings::StrToInt(""), Exceptions::EConvertError);
    EXPECT_THROW(Strings::StrToInt("99999999999"), Exceptions::EConvertError);
    EXPECT_EQ(Strings::Trim("\t a b \r\n"), "a b");
}

TEST(StringList, SortedListFollowsItsDuplicatesRule)
{
    TStringList l;
    // Sorting is switched on before the first Add, so each line goes to its place: "pear" is added
    // first yet ends last.
    l.SetSorted(true);
    l.Add("pear");
    l.Add("Apple");
    l.Add("fig");
    EXPECT_EQ(l.Text(), "Apple\r\nfig\r\npear\r\n");
    EXPECT_EQ(l.Add("APPLE"), 0);  // ignored: same without regard to case
    EXPECT_EQ(l.Count(), 3);
    // The rule is consulted at each Add, so one list can go through all three: the ignored "APPLE"
    // above returned the index of the line already there, dupError now throws, and dupAccept then
    // gives Apple, fig, fig, pear, which puts "pear" at 3.
    l.Duplicates = TDuplicates::dupError;
    EXPECT_THROW(l.Add("fig"), Exceptions::EListError);
    l.Duplicates = TDuplicates::dupAccept;
    l.Add("fig");
    EXPECT_EQ(l.Count(), 4);
    EXPECT_EQ(l.IndexOf("PEAR"), 3);
    // A caller's position could break the order, so a sorted list refuses Insert even at a valid
    // index.
    EXPECT_THROW(l.Insert(0, "x"), Exceptions::EListError);
    EXPECT_THROW(l.Get(9), Exceptions::EListError);
}

TEST(StringList, NameValueAndCommaText)
{
    TStringList l;
    // A bare line feed ends a line as well as CR LF does, and the last line needs no ending.
    l.SetText("Database=c:\\data\nPhoto=p\r\nnoequals");
    ASSERT_EQ(l.Count(), 3);
    EXPECT_EQ(l.Values("DATABASE"), "c:\\data");
    EXPECT_EQ(l.Names(1), "Photo");
    // Setting an empty value removes the whole line, which takes the count from 3 to 2.
    l.SetValue("Photo", "");
    EXPECT_EQ(l.Count(), 2);
    l.SetValue("Map", "m");
    EXPECT_EQ(l.Values("map"), "m");

    TStringList c;
    c.SetCommaText("a, \"b c\",\"d\"\"e\",,f");
    ASSERT_EQ(c.Count(), 5);
    EXPECT_EQ(c[1], "b c");
    EXPECT_EQ(c[2], "d\"e");
    EXPECT_EQ(c[3], "");
    // Writing normalizes the text: quotes go only around items that need them, here for a blank or
    // a quote, and the empty item stays as nothing between two commas.
    EXPECT_EQ(c.CommaText(), "a,\"b c\",\"d\"\"e\",,f");
}

TEST(StringList, CommaTextSplitsAtBlanksAndCommasAndKeepsQuotedTextWhole)
{
    struct Case {
        const char* text;
        std::vector<std::string> items;
    };
    // Blanks next to a comma belong to that comma, while blanks alone separate items. In "a , ,"
    // the first comma ends "a" and the second ends an empty item, giving two. A closing quote ends
    // its item too, so the "x" right behind it starts another.
    const Case cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"reef fish", {"reef", "fish"}},
        {" reef ,  fish ", {"reef", "fish"}},
        {"\"reef fish\"", {"reef fish"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a"}},  // a comma with nothing after it adds nothing
        {"a , ,", {"a", ""}},
        {",a", {"", "a"}},
        {"\"open quote runs on", {"open quote runs on"}},
        {"\"say \"\"hi\"\"\"x", {"say \"hi\"", "x"}},
    };
    for (const Case& c : cases) {
        TStringList l;
        l.SetCommaText(c.text);
        std::vector<std::string> got;
        for (int i = 0; i < l.Count(); ++i)
            got.push_back(l[i]);
        EXPECT_EQ(got, c.items) << c.text;
    }
}

TEST(Streams, MemoryAndFileStreamsMoveExactlyWhatTheySay)
{
    TestPaths::ScratchDir dir;
    Streams::TMemoryStream m;
    m.WriteBuffer("hello world", 11);
    EXPECT_EQ(m.Size(), 11);
    // Five back from the end of 11 bytes is position 6, the "w". Read then returns the 5 bytes
    // left of the 16 asked for, and the zeroed buffer supplies the terminator for the string
    // comparison.
    m.Seek(-5, Streams::TSeekOrigin::soEnd);
    char buf[16] = {};
    EXPECT_EQ(m.Read(buf, 16), 5);
    EXPECT_STREQ(buf, "world");
    // At the end of the stream Read would return a short count, but ReadBuffer must deliver the
    // full count or throw.
    EXPECT_THROW(m.ReadBuffer(buf, 1), Exceptions::EReadError);
    m.SaveToFile(dir / "m.bin");

    Streams::TFileStream f(dir / "m.bin", Streams::fmOpenReadWrite);
    EXPECT_EQ(f.Size(), 11);
    f.SetSize(5);
    f.SetPosition(0);
    EXPECT_EQ(f.ReadAll(), "hello");
    EXPECT_THROW(Streams::TFileStream(dir / "missing", Streams::fmOpenRead), Exceptions::EFOpenError);
    // EXPECT_THROW checks only the type, so the open is repeated here to look at the error code
    // the exception carries.
    try {
        Streams::TFileStream(dir / "missing", Streams::fmOpenRead);
    } catch (const Exceptions::EFOpenError& e) {
        EXPECT_EQ(e.ErrorCode, 2);
    }
}

TEST(IniFile, KeysAndSectionsInAnyCaseWithDefaults)
{
    TestPaths::ScratchDir dir;
    {
        // The enclosing block closes the stream, so the text is on disk before the INI object
        // reads it.
        std::ofstream out(dir / "guide.ini", std::ios::binary);
        out << "; comment\r\n[Data Paths]\r\nDatabase = /data/db/\r\nPHOTO=/data/photo/\r\n"
               "[Options]\r\nCount=12\r\nFlag=1\r\nBad=x\r\n";
    }
    IniFiles::TIniFile ini(dir / "guide.ini");
    EXPECT_EQ(ini.ReadString("data paths", "database", "def"), "/data/db/");
    EXPECT_EQ(ini.ReadString("DATA PATHS", "Photo", "def"), "/data/photo/");
    EXPECT_EQ(ini.ReadString("Data Paths", "Video", "def"), "def");
    EXPECT_EQ(ini.ReadString("Nope", "Video", "d2"), "d2");
    EXPECT_EQ(ini.ReadInteger("options", "count", 0), 12);
    EXPECT_EQ(ini.ReadInteger("options", "bad", -1), -1);
    EXPECT_TRUE(ini.ReadBool("options", "flag", false));
    TStringList keys;
    ini.ReadSection("data paths", keys);
    // Keys are listed in file order and with the file's spelling, whatever case the lookups used.
    EXPECT_EQ(keys.CommaText(), "Database,PHOTO");

    // A file that does not exist opens as an empty one. The value is read back through a second
    // object, so it must have come from disk after UpdateFile.
    IniFiles::TIniFile missing(dir / "none.ini");
    EXPECT_FALSE(missing.SectionExists("Data Paths"));
    missing.WriteString("S", "k", "v");
    missing.UpdateFile();
    IniFiles::TIniFile reread(dir / "none.ini");
    EXPECT_EQ(reread.ReadString("s", "K", ""), "v");
}

TEST(RtlRandom, FollowsTheRuntimeGeneratorExactly)
{
    // The seed is global, and each draw replaces it with seed * 134775813 + 1 modulo 2^32. From
    // 1642000 that gives 3695019601, and (3695019601 * 100) >> 32 is 86, the first number
    // expected.
    RtlRandom::RandSeed = 1642000;
    std::vector<int> got;
    for (int i = 0; i < 5; ++i)
        got.push_back(RtlRandom::Random(100));
    EXPECT_EQ(got, (std::vector<int>{86, 75, 22, 97, 10}));
    RtlRandom::RandSeed = 0;
    EXPECT_EQ(RtlRandom::Random(1000), 0);  // seed becomes 1: (1 * 1000) >> 32
    EXPECT_EQ(RtlRandom::RandSeed, 1);
    // RandomFloat advances the same seed, from 1 to 134775814, and divides it by 2^32.
    double f = RtlRandom::RandomFloat();
    EXPECT_EQ(RtlRandom::RandSeed, 134775814);
    EXPECT_DOUBLE_EQ(f, 134775814.0 / 4294967296.0);
}

TEST(MessageBoxHook, ScriptedAnswersAndDefaults)
{
    using namespace RuntimeHooks;
    EXPECT_EQ(DefaultAnswer(MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(DefaultAnswer(MB_OKCANCEL), IDOK);
    {
        // The script holds a single answer, so the second box falls back to its default, the first
        // button, Yes. The log records both boxes.
        ScriptedMessageBoxes script({IDCANCEL});
        EXPECT_EQ(MessageBox("Pack table?", "Confirm", MB_OKCANCEL), IDCANCEL);
        EXPECT_EQ(MessageBox("Again?", "Confirm", MB_YESNO), IDYES);
        ASSERT_EQ(script.Log().size(), 2u);
        EXPECT_EQ(script.Log()[0].text, "Pack table?");
    }
}

TEST(EventPumpHook, InstalledPumpRunsAndTerminatingFlagHolds)
{
    int pumped = 0;
    auto previous = RuntimeHooks::SetEventPump([&] { ++pumped; });
    RuntimeHooks::ProcessMessages();
    RuntimeHooks::ProcessMessages();
    // The pump captures a local by reference, so the previous one is put back before the test
    // ends. The third call must no longer count.
    RuntimeHooks::SetEventPump(previous);
    RuntimeHooks::ProcessMessages();
    EXPECT_EQ(pumped, 2);
    EXPECT_FALSE(RuntimeHooks::ApplicationTerminating());
}

namespace {
// EXPECT_EXIT runs this in a child process, so neither the exit nor the registered finalizers
// touch the test program. They print to standard error because that is the output the pattern is
// matched against.
[[noreturn]] void HaltWithFinalizers(int code)
{
    RuntimeHooks::RegisterFinalizer([] { std::fputs("first-registered\n", stderr); });
    RuntimeHooks::RegisterFinalizer([] { std::fputs("last-registered\n", stderr); });
    RuntimeHooks::Halt(code);
}
}  // namespace

TEST(HaltDeathTest, RunsFinalizersInReverseAndClampsTheStatus)
{
    EXPECT_EXIT(HaltWithFinalizers(42), testing::ExitedWithCode(42),
                "last-registered\nfirst-registered\nProgram halted with code 42");
    // The status is clamped, not cut to its low byte, which would make 1203 exit with 179 and -3
    // with 253. The message still shows the code as it was passed.
    EXPECT_EXIT(HaltWithFinalizers(1203), testing::ExitedWithCode(255), "Program halted with code 1203");
    EXPECT_EXIT(HaltWithFinalizers(-3), testing::ExitedWithCode(255), "code -3");
}

}  // namespace RuntimeBasicsTestSource
