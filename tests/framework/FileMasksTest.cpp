// The one file-mask matcher: "*" and "?" are its only wildcards; brackets, backslashes and
// every other character stand for themselves.
#include <gtest/gtest.h>

#include <string>

#include "framework/runtime/files/FileMasks.h"

namespace {

using FileMasks::MatchesMask;
using FileMasks::TMaskRules;

struct MaskCase {
    const char* name;
    const char* mask;
    bool matches;
};

}  // namespace

TEST(FileMasks, StarAndQuestionMarkAreTheOnlyWildcards)
{
    const MaskCase cases[] = {
        {"a1.txt", "a[1]*", false},  // a bracket is no character class
        {"a[1].txt", "a[1]*", true},
        {"a[1].txt", "a[1].txt", true},
        {"a1.txt", "a[0-9].txt", false},
        {"a]b", "a]b", true},
        {"a\\b", "a\\b", true},  // a backslash escapes nothing
        {"ab", "a\\b", false},
        {"a*b", "a\\*b", false},
        {"a\\xb", "a\\*b", true},
        {"photo[1].jpg", "photo[?].jpg", true},
        {"photo1.jpg", "photo?.jpg", true},
        {"photo.jpg", "photo?.jpg", false},  // "?" is exactly one character
        {"photo12.jpg", "photo?.jpg", false},
        {"", "*", true},
        {"abc", "", false},
        {"abcabd", "*abd", true},
        {"aXbXc", "a*b*c", true},
        {"aXbX", "a*b*c", false},
        {"\xc3\xa9t\xc3\xa9.txt", "?t?.txt", true},  // "été": one character each, not a byte
        {"\xff.txt", "?.txt", true},                   // a byte that is no UTF-8 is one character
        {"readme", "readme.*", true},                  // "NAME.*" also names NAME without extension
        {"readme", "*.*", true},
        {"readme.txt", "*.*", true},
        {"a.b", "*.", false},
    };
    for (const MaskCase& c : cases)
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " against " << c.mask;
}

TEST(FileMasks, CaseAndLeadingDotsFollowTheRulesAsked)
{
    EXPECT_FALSE(MatchesMask("FISH.DBF", "fish.*"));
    EXPECT_TRUE(MatchesMask("FISH.DBF", "fish.*", {.IgnoreCase = true}));
    EXPECT_TRUE(MatchesMask("A[1].DBF", "a[1].dbf", {.IgnoreCase = true}));
    EXPECT_FALSE(MatchesMask("\xc3\x89", "\xc3\xa9", {.IgnoreCase = true}));  // only ASCII letters fold

    const TMaskRules dots{.DotsExplicit = true};
    EXPECT_TRUE(MatchesMask(".profile", "*"));
    EXPECT_FALSE(MatchesMask(".profile", "*", dots));
    EXPECT_FALSE(MatchesMask(".profile", "?profile", dots));
    EXPECT_TRUE(MatchesMask(".profile", ".*", dots));
    EXPECT_TRUE(MatchesMask("a.profile", "*.profile", dots));
}

TEST(FileMasks, ALongMaskOfStarsEndsQuickly)
{
    // A matcher that tries every split of the name at every "*" would take ages here.
    const std::string name(4000, 'a');
    const std::string mask = std::string(2000, '*') + "b";
    EXPECT_FALSE(MatchesMask(name, mask));
    EXPECT_TRUE(FileMasks::HasWildcards("a?"));
    EXPECT_FALSE(FileMasks::HasWildcards("a[1]"));
}
