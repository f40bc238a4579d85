// The component library's text routines: search, replace, edit, enclose, trim, parameters and
// delimited lists, as tables of cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/Kitsysutils/Kitsysutils.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace KitStringsTestSource {

namespace {

using namespace Kitsysutils;
using StringLists::TStringList;

// Runs the text routines over tables of inputs and expected results. Where a routine returns its
// answer, the table holds the call itself; where it edits a string in place, a small lambda works
// on a copy and returns it. Routines that fill a string list are compared through Lines, which
// copies the list into a vector so that a mismatch concerns the whole contents and their order.
// Several lists start with an entry already in them, to show whether a routine appends or starts
// afresh.
std::vector<std::string> Lines(const StringLists::TStrings& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list[i]);
    return out;
}

TEST(KitStrings, SearchForwardBackwardAndWithoutCase)
{
    struct Case {
        const char* what;
        int got, want;
    };
    // Positions count from 1, and 0 means not found, which is also the answer for an empty search
    // text. Forward searches begin at the offset: from 3 in "abcabc" the next "b" is at 5. For a
    // backward search the offset limits where the match may end: in "abab" with 3, the "ab" at 3
    // would end at 4, so the one at 1 is found; with 1 none fits. "\xc4" and "\xe4" are the upper
    // and lower case of one umlaut in Windows-1252.
    const Case cases[] = {
        {"PosEx from 3", kitPosEx("b", "abcabc", 3), 5},
        {"PosEx from 6", kitPosEx("b", "abcabc", 6), 0},
        {"PosEx from 1", kitPosEx("b", "abcabc", 1), 2},
        {"PosEx empty sub", kitPosEx("", "abc", 1), 0},
        {"PosEx empty text", kitPosEx("a", "", 1), 0},
        {"PosEx longer sub", kitPosEx("abcd", "abc", 1), 0},
        {"PosEx at the very end", kitPosEx("bc", "abc", 2), 2},
        {"PosEx past the end", kitPosEx("bc", "abc", 3), 0},
        {"BackPos last", kitBackPos("ab", "abab"), 3},
        {"BackPosEx must end by 3", kitBackPosEx("ab", "abab", 3), 1},
        {"BackPosEx offset beyond", kitBackPosEx("ab", "abab", 100), 3},
        {"BackPosEx offset too small", kitBackPosEx("ab", "abab", 1), 0},
        {"BackPos empty sub", kitBackPos("", "abc"), 0},
        {"BackPos none", kitBackPos("x", "abc"), 0},
        {"PosIgnoreCase 1252 umlaut", kitPosIgnoreCase("\xc4", "x\xe4"), 2},
        {"PosIgnoreCase ascii", kitPosIgnoreCase("BC", "abc"), 2},
        {"PosIgnoreCase empty", kitPosIgnoreCase("", "abc"), 0},
        {"PosIgnoreCaseEx offset", kitPosIgnoreCaseEx("A", "aXa", 2), 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(KitStrings, ReplacingAndEditing)
{
    struct Case {
        const char* what;
        std::string got, want;
    };
    // The library routine changes its argument in place. Taking s by value gives it a copy, so a
    // literal can be passed and the result used directly in a table row.
    auto replaced = [](std::string s, const char* o, const char* n, bool ignoreCase) {
        kitReplaceSubStringsEx(s, o, n, ignoreCase);
        return s;
    };
    auto replaceAt = [](std::string s, int index, const char* o, const char* n) {
        kitReplace(s, index, o, n);
        return s;
    };
    // The offset is where the search for the character begins, counted from 1, not the place of
    // the cut.
    auto cutAfter = [](std::string s, char ch, int offset) {
        kitDeleteAfterCharEx(s, ch, offset);
        return s;
    };
    auto cutBefore = [](std::string s, char ch, int offset) {
        kitDeleteBeforeCharEx(s, ch, offset);
        return s;
    };
    auto chars = [](std::string s) {
        kitReplaceChars(s, '.', '_');
        return s;
    };
    // Replacing goes on behind the inserted text, so "aaa" with "a" to "aa" ends at six letters
    // and does not loop; with "aa" to "b" the first pair is used up and one "a" is left. Replacing
    // at an index uses only the length of the old text: "zz" at 2 removes "bc" unseen. From 3 in
    // "a.b.c" the next dot is at 4, giving "a.b" before it and "c" after it. Plain enclosing adds
    // only the missing ends, while the Ex form with true adds both regardless.
    const Case cases[] = {
        {"new text holds the old", replaced("aaa", "a", "aa", false), "aaaaaa"},
        {"overlapping old", replaced("aaa", "aa", "b", false), "ba"},
        {"empty old replaces nothing", replaced("abc", "", "x", false), "abc"},
        {"ignoring case", replaced("One one ONE", "one", "two", true), "two two two"},
        {"with case", replaced("One one ONE", "one", "two", false), "One two ONE"},
        {"ignoring case keeps the rest", replaced("xAbCx abc", "ABC", "-", true), "x-x -"},
        {"replace at 2", replaceAt("abcdef", 2, "bc", "XYZ"), "aXYZdef"},
        {"replace does not check", replaceAt("abcdef", 2, "zz", "Q"), "aQdef"},
        {"replace past the end appends", replaceAt("abc", 9, "x", "Z"), "abcZ"},
        {"replace before the start prepends", replaceAt("abc", 0, "x", "Z"), "Zabc"},
        {"replace chars", chars("a.b.c"), "a_b_c"},
        {"remove set", kitRemoveCharSet(kitCharSet("-_"), "a-b_c"), "abc"},
        {"leave set", kitLeaveCharSet(kitCharSet("0123456789"), "a1b22c"), "122"},
        {"AddChar to empty", kitAddChar("", '\\'), ""},
        {"AddChar", kitAddChar("C:", '\\'), "C:\\"},
        {"AddChar already there", kitAddChar("C:\\", '\\'), "C:\\"},
        {"AddCharBefore", kitAddCharBefore("x", '/'), "/x"},
        {"AddCharBefore already there", kitAddCharBefore("/x", '/'), "/x"},
        {"AddCharBefore empty", kitAddCharBefore("", '/'), ""},
        {"DeleteAfterChar", cutAfter("name.ext", '.', 1), "name"},
        {"DeleteBeforeChar", cutBefore("name.ext", '.', 1), "ext"},
        {"DeleteAfterChar without it", cutAfter("name", '.', 1), "name"},
        {"DeleteBeforeChar without it", cutBefore("name", '.', 1), "name"},
        {"DeleteAfterCharEx from 4", cutAfter("a.b.c", '.', 3), "a.b"},
        {"DeleteBeforeCharEx from 3", cutBefore("a.b.c", '.', 3), "c"},
        {"enclose", kitEncloseString("abc", '*'), "*abc*"},
        {"enclose opened", kitEncloseString("*abc", '*'), "*abc*"},
        {"enclose closed", kitEncloseString("abc*", '*'), "*abc*"},
        {"enclose empty", kitEncloseString("", '*'), ""},
        {"enclose lone char", kitEncloseString("*", '*'), "*"},
        {"enclose always empty", kitEncloseStringEx("", '*', true), "**"},
        {"enclose always", kitEncloseStringEx("*a*", '*', true), "**a**"},
        {"trim", kitTrim("--a-b--", kitCharSet("-")), "a-b"},
        {"trim left", kitTrimLeft("--a-", kitCharSet("-")), "a-"},
        {"trim right", kitTrimRight("-a--", kitCharSet("-")), "-a"},
        {"trim all", kitTrim("----", kitCharSet("-")), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(KitStrings, ParametersFilledFromNameValueLines)
{
    // The lines are deliberately uneven: blanks around "=" are not part of name or value, names
    // match in any letter case, and "empty=" defines a parameter with no text.
    TStringList params{"user = Ann", "PLACE=Bonaire", "empty="};
    EXPECT_EQ(kitChangeParams("Dear %USER%", params, '%'), "Dear Ann");
    EXPECT_EQ(kitChangeParams("%user% dives at %place%, %Place%.", params, '%'), "Ann dives at Bonaire, Bonaire.");
    // A defined but empty parameter disappears from the text, whereas the unknown one in the next
    // check stays with its percent signs.
    EXPECT_EQ(kitChangeParams("[%EMPTY%]", params, '%'), "[]");
    EXPECT_EQ(kitChangeParams("%unknown%", params, '%'), "%unknown%");
    EXPECT_EQ(kitChangeParams("", params, '%'), "");
    EXPECT_EQ(kitChangeParams("$user$", params, '$'), "Ann");
    // A value holding a later key is filled by that later line too.
    TStringList chained{"a=%b%", "b=end"};
    EXPECT_EQ(kitChangeParams("%a%", chained, '%'), "end");
}

TEST(KitStrings, DelimitedListsSplitAndJoin)
{
    struct Case {
        const char* text;
        const char* delimiter;
        std::vector<std::string> want;
    };
    // An empty item between two delimiters is kept, but a delimiter at the end adds none: "a,b,"
    // gives two items. Line breaks split as well as the delimiter, and "\r\n" counts as one break,
    // so "one\r\ntwo;three" gives three items. With an empty delimiter the text stays whole, and
    // an empty text gives no items.
    const Case cases[] = {
        {"a,b,,c", ",", {"a", "b", "", "c"}},
        {"a,b,", ",", {"a", "b"}},
        {"x::y", "::", {"x", "y"}},
        {"one\r\ntwo;three", ";", {"one", "two", "three"}},
        {"abc", "", {"abc"}},
        {"", ",", {}},
    };
    for (const auto& c : cases) {
        // kitParseString appends to the list it is given, so "kept" must remain in front of the
        // new items. kitStrToList returns a list of its own, which holds the items alone.
        TStringList list{"kept"};
        kitParseString(c.text, c.delimiter, list);
        std::vector<std::string> want{"kept"};
        want.insert(want.end(), c.want.begin(), c.want.end());
        EXPECT_EQ(Lines(list), want) << c.text << " at " << c.delimiter;
        EXPECT_EQ(Lines(*kitStrToList(c.text, c.delimiter)), c.want) << c.text << " at " << c.delimiter;
    }
    // A lone "\r" works as the delimiter too.
    EXPECT_EQ(Lines(*kitStrToList("a\rb", "\r")), (std::vector<std::string>{"a", "b"}));

    TStringList abc{"a", "b", "c"}, one{"a"}, none;
    EXPECT_EQ(kitUnParseString(&abc, ", "), "a, b, c");
    EXPECT_EQ(kitUnParseString(&one, ", "), "a");
    EXPECT_EQ(kitUnParseString(&none, ", "), "");
    // A null list joins to an empty string, the same answer as for a list without entries.
    EXPECT_EQ(kitUnParseString(nullptr, ", "), "");
    EXPECT_EQ(kitListToStr(&abc, ""), "abc");

    // Removal compares without case and takes out every match, not just the first: all three
    // spellings of "abc" go. The umlaut entries show that the folding covers Windows-1252 letters
    // beyond ASCII.
    TStringList mixed{"abc", "ABC", "x", "aBc", "\xe4pfel", "\xc4PFEL"};
    kitRemoveStringFromList("abc", &mixed);
    EXPECT_EQ(Lines(mixed), (std::vector<std::string>{"x", "\xe4pfel", "\xc4PFEL"}));
    kitRemoveStringFromList("\xc4pfel", &mixed);
    EXPECT_EQ(Lines(mixed), (std::vector<std::string>{"x"}));
    // A null list is accepted and nothing happens; the check is that the call returns.
    kitRemoveStringFromList("x", nullptr);
}

TEST(KitStrings, CommandLineKeepsAbsolutePaths)
{
    struct Case {
        std::vector<std::string> params, want;
    };
    // One leading "/" or "-" is taken off as a switch sign, so "--verbose" keeps its second dash
    // and a lone "/" or "-" becomes an empty entry. An argument such as "/home/ann/notes.txt" or
    // "/tmp/", with a further slash in it, is a path and stays whole.
    const Case cases[] = {
        {{"/a", "-b", "c d"}, {"a", "b", "c d"}},
        {{"/home/ann/notes.txt", "/tmp/", "--verbose", ""}, {"/home/ann/notes.txt", "/tmp/", "-verbose", ""}},
        {{"/", "-"}, {"", ""}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        // "old" must be gone afterwards: this routine replaces the list's contents, unlike
        // kitParseString, which adds to them.
        TStringList list{"old"};
        kitParamsToStrings(c.params, list);
        EXPECT_EQ(Lines(list), c.want);
    }
    // This test program's own command line: its parameters, never its name.
    TStringList own{"old"};
    // Takes no arguments, since the routine finds the process's command line by itself. The
    // program's name comes first on that line, so the search below would show it if it were not
    // skipped.
    kitCommandLineToStrings(own);
    for (const auto& line : Lines(own))
        EXPECT_EQ(line.find("test_components"), std::string::npos) << line;
}

}  // namespace

}  // namespace KitStringsTestSource
