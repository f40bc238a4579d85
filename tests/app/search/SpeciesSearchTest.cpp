// The scoring of one species against a description, over hand-made records: each criterion,
// the units of size and depth, "Unknown" choices, keywords and the colour rows.
#include "app/search/SpeciesSearch.h"

#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/text/StringLists.h"
#include "tests/common/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace SpeciesSearchTestSource {

using namespace SpeciesSearch;

namespace {

// Texts held in memory; a species without an entry has no file.
class FakeTexts : public TSpeciesTexts {
public:
    // The two maps are separate so that a test can supply the credits of a species and leave its
    // description out, which makes any read of the description throw.
    std::map<std::string, std::string> Descriptions, CreditFiles;
    int Reads = 0;
    std::string Description(const std::string& code) override { return Get(Descriptions, code); }
    std::string Credits(const std::string& code) override { return Get(CreditFiles, code); }

private:
    // Both kinds of text go through here, so Reads is one total over descriptions and credits.
    std::string Get(const std::map<std::string, std::string>& files, const std::string& code)
    {
        // Counted before the lookup, so a read that ends in the exception is counted too.
        ++Reads;
        const auto it = files.find(code);
        // A missing text is an error of the type the file-backed texts raise, not an empty string;
        // the search can then be tested for passing it on.
        if (it == files.end())
            throw Exceptions::EFOpenError("Cannot open file \"" + code + "\"", 2);
        return it->second;
    }
};

// A species with something in every field the search reads.
TSpeciesRecord Grouper()
{
    TSpeciesRecord r;
    // This code is also the key of the texts: the tests enter a description or credits under the
    // same "021-01".
    r.ID = "021-01";
    r.BNAME = r.CNAME = "Red Grouper";
    r.CFAMILY = "Sea Basses and Groupers";
    r.CLASS = "Actinopterygii";
    r.ORDER = "Perciformes";
    r.FAMILY = "Serranidae";
    r.GENUS = "Epinephelus";
    r.IMAGES = 2;
    r.VIDEO = true;
    // One letter per habitat: item 4 looks for D and fits, item 2 looks for B and misses.
    r.S_HABITAT = "AD";
    // A list of single digits, not the number thirteen: shapes 1 and 3 fit, shape 2 does not.
    r.S_BSHAPE = "13";
    r.S_TSHAPE = "6";
    // One letter per colour. Items 2 and 6 of a colour row ask for B and F, both here, while item
    // 1 asks for A and misses.
    r.S_CBODY = "BFD";
    r.S_CTAIL = "E";
    // Both limits belong to the range: 12 and 24 inches fit, 11 and 25 do not.
    r.S_MINSIZE = 12;
    r.S_MAXSIZE = 24;
    r.S_MAXDEPTH = 33;
    r.S_SCHOOL = 2;
    r.GROUP = 5;
    // One text per feature, each a list of digits like the body shape. The first holds two, so
    // choices 1 and 3 both fit it; the last holds only 2, so choice 3 misses.
    r.Features = {"13", "1", "1", "4", "2", "2"};
    // Clearing the whole set first leaves index 3 as the one trait the species has, and the cases
    // count on every other tick being a miss.
    r.Traits.fill(false);
    r.Traits[3] = true;  // S_SPOT
    return r;
}

// Builds a colour row from item numbers. Item 0 is "Unknown", and an empty list gives a row that
// sets no criterion. The numbers are not checked here, so they must lie within the row.
TColourRow Colours(std::initializer_list<int> items)
{
    // The empty braces start every entry at false; without them the items not named could hold
    // anything.
    TColourRow row{};
    for (int i : items)
        row[static_cast<size_t>(i)] = true;
    return row;
}

// Builds a search for this one call, so changes made to the criteria since an earlier search are
// taken up. What the constructor or Misses throws comes out to the caller.
std::optional<int> MissesOf(const TSearchCriteria& c, const TSpeciesRecord& r, TSpeciesTexts& texts)
{
    return TSpeciesSearch(c, texts).Misses(r);
}

// One row of a table test. The count of criteria and the misses are stated apart, because a filter
// can exclude a species while adding nothing to the count.
struct Case {
    const char* name;
    std::function<void(TSearchCriteria&)> describe;
    std::function<void(TSpeciesRecord&)> species;  // changes to the grouper, or nothing
    int criteria;                                   // how many the description sets
    std::optional<int> misses;                      // nothing: excluded
};

// Gives every case new criteria and a new grouper, so no case sees the changes of the one before.
// The checks do not stop the loop: one run reports all the cases that fail, each by its name.
void RunCases(const std::vector<Case>& cases, TSpeciesTexts& texts)
{
    for (const Case& k : cases) {
        TSearchCriteria c;
        k.describe(c);
        // The cases set only the typed text. The search matches the split list, so without this
        // step the keyword cases would run with no keywords at all.
        c.Keywords = SplitKeywords(c.KeywordText);
        TSpeciesRecord r = Grouper();
        // A case with nullptr here holds an empty function, and calling that would throw.
        if (k.species)
            k.species(r);
        const TSpeciesSearch search(c, texts);
        EXPECT_EQ(search.CriteriaCount(), k.criteria) << k.name;
        EXPECT_EQ(search.Misses(r), k.misses) << k.name;
        // The score is the criteria that fit: with 6 set and 4 missed it is 2. An excluded species
        // gets kExcluded instead, which differs from a score of 0, where every criterion was
        // merely missed.
        EXPECT_EQ(search.Score(r), k.misses ? k.criteria - *k.misses : kExcluded) << k.name;
    }
}

}  // namespace

TEST(SpeciesScoring, EachScoredCriterionCostsOnePointWhenMissed)
{
    FakeTexts texts;
    // These two wrap a lambda in the exact function type of the field it fills: set changes the
    // criteria, sp changes the species.
    auto set = [](auto f) { return std::function<void(TSearchCriteria&)>(f); };
    auto sp = [](auto f) { return std::function<void(TSpeciesRecord&)>(f); };
    const std::vector<Case> cases = {
        {"nothing set", set([](TSearchCriteria&) {}), nullptr, 0, 0},
        {"group fits", set([](TSearchCriteria& c) { c.Group = 5; }), nullptr, 1, 0},
        {"group misses", set([](TSearchCriteria& c) { c.Group = 4; }), nullptr, 1, 1},
        {"common name in any case", set([](TSearchCriteria& c) { c.CommonName = "gROUP"; }), nullptr, 1, 0},
        {"common name absent", set([](TSearchCriteria& c) { c.CommonName = "snapper"; }), nullptr, 1, 1},
        {"common name with accents by code page", set([](TSearchCriteria& c) { c.CommonName = "\xe9toile"; }),
         sp([](TSpeciesRecord& r) { r.CNAME = "\xc9TOILE GOBY"; }), 1, 0},
        {"family exactly", set([](TSearchCriteria& c) { c.Family = "Sea Basses and Groupers"; }), nullptr, 1, 0},
        {"family case counts", set([](TSearchCriteria& c) { c.Family = "sea basses and groupers"; }), nullptr, 1, 1},
        {"family Unknown is no criterion", set([](TSearchCriteria& c) { c.Family = "Unknown"; }), nullptr, 0, 0},
        {"habitat letter D of item 4", set([](TSearchCriteria& c) { c.Habitat = 4; }), nullptr, 1, 0},
        {"habitat letter B missing", set([](TSearchCriteria& c) { c.Habitat = 2; }), nullptr, 1, 1},
        {"habitat not listed is Z", set([](TSearchCriteria& c) { c.Habitat = kNotListedHabitat; }),
         sp([](TSpeciesRecord& r) { r.S_HABITAT = "Z"; }), 1, 0},
        {"habitat N of item 14", set([](TSearchCriteria& c) { c.Habitat = 14; }),
         sp([](TSpeciesRecord& r) { r.S_HABITAT = "N"; }), 1, 0},
        {"body shape 3 in \"13\"", set([](TSearchCriteria& c) { c.BodyShape = 3; }), nullptr, 1, 0},
        {"body shape 2 not in \"13\"", set([](TSearchCriteria& c) { c.BodyShape = 2; }), nullptr, 1, 1},
        {"tail shape", set([](TSearchCriteria& c) { c.TailShape = 6; }), nullptr, 1, 0},
        {"tail shape in an empty field", set([](TSearchCriteria& c) { c.TailShape = 6; }),
         sp([](TSpeciesRecord& r) { r.S_TSHAPE = ""; }), 1, 1},
        {"class", set([](TSearchCriteria& c) { c.SciClass = "Actinopterygii"; }), nullptr, 1, 0},
        {"order misses", set([](TSearchCriteria& c) { c.SciOrder = "Tetraodontiformes"; }), nullptr, 1, 1},
        {"scientific family", set([](TSearchCriteria& c) { c.SciFamily = "Serranidae"; }), nullptr, 1, 0},
        {"genus typed in another case", set([](TSearchCriteria& c) { c.SciGenus = "epinephelus"; }), nullptr, 1, 1},
        {"genus box left blank asks nothing", set([](TSearchCriteria& c) { c.SciGenus = ""; }), nullptr, 0, 0},
        {"mouth 1 (inferior) in \"13\"", set([](TSearchCriteria& c) { c.Features[0] = 1; }), nullptr, 1, 0},
        {"mouth 3 (terminal) in \"13\"", set([](TSearchCriteria& c) { c.Features[0] = 3; }), nullptr, 1, 0},
        {"mouth 2 (superior) not in \"13\"", set([](TSearchCriteria& c) { c.Features[0] = 2; }), nullptr, 1, 1},
        {"dorsal type misses", set([](TSearchCriteria& c) { c.Features[5] = 3; }), nullptr, 1, 1},
        {"all six features fit", set([](TSearchCriteria& c) { c.Features = {1, 1, 1, 4, 2, 2}; }), nullptr, 6, 0},
        {"small groups fit a species in small groups", set([](TSearchCriteria& c) { c.Schooling = 2; }), nullptr, 1,
         0},
        {"small groups fit a schooling species", set([](TSearchCriteria& c) { c.Schooling = 2; }),
         sp([](TSpeciesRecord& r) { r.S_SCHOOL = 3; }), 1, 0},
        {"small groups miss a solitary species", set([](TSearchCriteria& c) { c.Schooling = 2; }),
         sp([](TSpeciesRecord& r) { r.S_SCHOOL = 1; }), 1, 1},
        {"schools miss small groups", set([](TSearchCriteria& c) { c.Schooling = 3; }), nullptr, 1, 1},
        {"a ticked trait the species has", set([](TSearchCriteria& c) { c.Traits[3] = true; }), nullptr, 1, 0},
        {"a ticked trait the species lacks", set([](TSearchCriteria& c) { c.Traits[29] = true; }), nullptr, 1, 1},
        {"misses add up one each",
         set([](TSearchCriteria& c) {
             // Group 1 against 5, shape 2 against "13" and traits 0 and 10 are the four misses;
             // trait 3 and the genus fit. Each ticked trait is a criterion of its own, so three
             // ticks, group, shape and genus make six.
             c.Group = 1;
             c.BodyShape = 2;
             c.Traits[0] = c.Traits[3] = c.Traits[10] = true;
             c.SciGenus = "Epinephelus";
         }),
         nullptr, 6, 4},
    };
    RunCases(cases, texts);
    // The maps are empty as well, so a read would already have thrown inside RunCases.
    EXPECT_EQ(texts.Reads, 0);  // no keywords, no files
}

// An entry is converted to the unit of the species before it is compared: sizes to inches, depths
// to feet. A size must lie between the two limits, while a depth has only an upper one. For
// example, 30 cm is 11.81 in. and misses the minimum of 12, but 30.5 cm is 12.008 in. and fits.
TEST(SpeciesScoring, SizeAndDepthInEachUnit)
{
    FakeTexts texts;
    // The inner lambda copies its values because it runs after this one has returned; captured by
    // reference, they would be gone. The copied pointer stays valid as the texts are literals.
    auto size = [](const char* v, TSizeUnit u) {
        return std::function<void(TSearchCriteria&)>([=](TSearchCriteria& c) {
            c.Size = v;
            c.SizeUnit = u;
        });
    };
    // Leaves the size blank, as the size helper leaves the depth, so each case with an entry
    // counts exactly one criterion.
    auto depth = [](const char* v, TDepthUnit u) {
        return std::function<void(TSearchCriteria&)>([=](TSearchCriteria& c) {
            c.Depth = v;
            c.DepthUnit = u;
        });
    };
    // These lower a limit to just under the converted entry. With 23 in., 2 ft. (24 in.) no longer
    // fits; with 32 ft., 10 m misses by 0.808, which shows that the fraction is not cut off.
    auto maxSize = [](int v) { return std::function<void(TSpeciesRecord&)>([=](TSpeciesRecord& r) { r.S_MAXSIZE = v; }); };
    auto maxDepth = [](int v) { return std::function<void(TSpeciesRecord&)>([=](TSpeciesRecord& r) { r.S_MAXDEPTH = v; }); };
    // The grouper grows from 12 to 24 inches and is seen down to 33 feet.
    const std::vector<Case> cases = {
        {"24 in. at the top of the range", size("24", TSizeUnit::Inches), nullptr, 1, 0},
        {"12 in. at the bottom", size("12", TSizeUnit::Inches), nullptr, 1, 0},
        {"25 in. above", size("25", TSizeUnit::Inches), nullptr, 1, 1},
        {"11 in. below", size("11", TSizeUnit::Inches), nullptr, 1, 1},
        {"2 ft. is 24 in.", size("2", TSizeUnit::Feet), nullptr, 1, 0},
        {"2 ft. misses a maximum of 23 in.", size("2", TSizeUnit::Feet), maxSize(23), 1, 1},
        {"60 cm is about 23.62 in.", size("60", TSizeUnit::Centimetres), nullptr, 1, 0},
        {"61 cm is about 24.016 in.", size("61", TSizeUnit::Centimetres), nullptr, 1, 1},
        {"30 cm is below 12 in.", size("30", TSizeUnit::Centimetres), nullptr, 1, 1},
        {"cm may have decimals", size("30.5", TSizeUnit::Centimetres), nullptr, 1, 0},
        // Every unit takes a decimal mark, "." or ",": never read as a ten times larger number.
        {"12.5 in. fits (125 would not)", size("12.5", TSizeUnit::Inches), nullptr, 1, 0},
        {"11.5 in. is below 12", size("11.5", TSizeUnit::Inches), nullptr, 1, 1},
        {"1.5 ft. is 18 in. (15 ft. would not fit)", size("1.5", TSizeUnit::Feet), nullptr, 1, 0},
        {"1,5 ft. as a locale with a decimal comma writes it", size("1,5", TSizeUnit::Feet), nullptr, 1, 0},
        {"30,5 cm", size("30,5", TSizeUnit::Centimetres), nullptr, 1, 0},
        {"3.5 ft. deep fits (35 would not)", depth("3.5", TDepthUnit::Feet), nullptr, 1, 0},
        {"33.5 ft. too deep", depth("33.5", TDepthUnit::Feet), nullptr, 1, 1},
        {"1,5 m fits", depth("1,5", TDepthUnit::Metres), nullptr, 1, 0},
        {"33 ft. at the limit", depth("33", TDepthUnit::Feet), nullptr, 1, 0},
        {"1 ft. is never too shallow", depth("1", TDepthUnit::Feet), nullptr, 1, 0},
        {"34 ft. too deep", depth("34", TDepthUnit::Feet), nullptr, 1, 1},
        {"10 m is 32.808 ft.: fits 33", depth("10", TDepthUnit::Metres), nullptr, 1, 0},
        {"10 m misses 32", depth("10", TDepthUnit::Metres), maxDepth(32), 1, 1},
        {"blank size and depth ask nothing", size("", TSizeUnit::Feet), nullptr, 0, 0},
    };
    RunCases(cases, texts);
}

// The error must come out of the constructor, since no species is ever passed in. A run can
// therefore fail on a bad entry before it scores anything.
TEST(SpeciesScoring, ASizeOrDepthThatIsNoNumberIsRefusedBeforeAnySpecies)
{
    FakeTexts texts;
    // Each row fills either the size or the depth and leaves the other empty; the check of the
    // message relies on that.
    struct Bad {
        const char *size, *depth;
        TSizeUnit sizeUnit;
        TDepthUnit depthUnit;
    };
    // Signs and exponents are refused although common number parsers take them, and so are a
    // second decimal mark, a mark with no digit and a mix of "." and ",".
    for (const Bad& b : {Bad{"abc", "", TSizeUnit::Inches, TDepthUnit::Feet}, Bad{"1.5.2", "", TSizeUnit::Feet, TDepthUnit::Feet},
                         Bad{"", "x", TSizeUnit::Inches, TDepthUnit::Feet}, Bad{"", "1,,5", TSizeUnit::Inches, TDepthUnit::Metres},
                         Bad{"2e", "", TSizeUnit::Centimetres, TDepthUnit::Feet}, Bad{"1e2", "", TSizeUnit::Inches, TDepthUnit::Feet},
                         Bad{"-3", "", TSizeUnit::Inches, TDepthUnit::Feet}, Bad{"", ".", TSizeUnit::Inches, TDepthUnit::Feet},
                         Bad{"", "1.5,2", TSizeUnit::Inches, TDepthUnit::Metres}}) {
        TSearchCriteria c;
        c.Size = b.size;
        c.SizeUnit = b.sizeUnit;
        c.Depth = b.depth;
        c.DepthUnit = b.depthUnit;
        try {
            TSpeciesSearch search(c, texts);
            // Reached only if nothing was thrown. It records the failure and lets the remaining
            // rows run.
            ADD_FAILURE() << "accepted size \"" << b.size << "\" depth \"" << b.depth << "\"";
        } catch (const Exceptions::EConvertError& e) {
            // An empty text starts with its terminator, which is 0, so the depth is taken when the
            // size is blank.
            const std::string entry = *b.size ? b.size : b.depth;
            // The quotes are part of what is looked for, so the message must hold the entry
            // exactly as typed: "1,,5" with both commas, not a tidied form.
            EXPECT_NE(std::string(e.what()).find("\"" + entry + "\""), std::string::npos) << e.what();
        }
    }
}

TEST(SpeciesScoring, ColourRowsNeedEveryChosenColourAndUnknownSwitchesARowOff)
{
    FakeTexts texts;
    // The row is captured by value, because the criteria are filled later, when RunCases calls the
    // function.
    auto body = [](TColourRow row) {
        return std::function<void(TSearchCriteria&)>([=](TSearchCriteria& c) { c.Colours[cpBody] = row; });
    };
    auto cbody = [](const char* v) { return std::function<void(TSpeciesRecord&)>([=](TSpeciesRecord& r) { r.S_CBODY = v; }); };
    const std::vector<Case> cases = {
        {"red and white in \"BFD\"", body(Colours({2, 6})), nullptr, 1, 0},
        {"red and white miss \"B\" alone", body(Colours({2, 6})), cbody("B"), 1, 1},
        {"clear is Z", body(Colours({10})), cbody("Z"), 1, 0},
        {"silvery is I", body(Colours({9})), cbody("HI"), 1, 0},
        {"Unknown beside red is counted and never missed", body(Colours({0, 2})), cbody("G"), 1, 0},
        {"a row with nothing chosen asks nothing", body(Colours({})), nullptr, 0, 0},
        {"tail row is scored against S_CTAIL",
         std::function<void(TSearchCriteria&)>([](TSearchCriteria& c) { c.Colours[cpTail] = Colours({5}); }), nullptr, 1, 0},
        {"tail row misses",
         std::function<void(TSearchCriteria&)>([](TSearchCriteria& c) { c.Colours[cpTail] = Colours({2}); }), nullptr, 1, 1},
        {"each row is one criterion",
         std::function<void(TSearchCriteria&)>([](TSearchCriteria& c) {
             // A against "BFD" misses. The tail row asks for A and E, and "E" alone does not meet
             // both, so it misses as well. Three colours are chosen but two rows count, hence two
             // criteria and two misses.
             c.Colours[cpBody] = Colours({1});
             c.Colours[cpTail] = Colours({1, 5});
         }),
         nullptr, 2, 2},
    };
    RunCases(cases, texts);
}

// Photo, video and keywords are filters: they leave the criteria count alone, and failing one
// gives no number of misses at all. Some cases add a group that fits, to show that a fitting
// criterion does not bring the species back.
TEST(SpeciesScoring, FiltersExcludeWhateverElseTheSpeciesFits)
{
    FakeTexts texts;
    // "Reef" comes before "coral" with a word between, so both words are found singly but the
    // phrase "coral reef" is not. The markup is part of the searched text, which is why "\b0"
    // matches.
    texts.Descriptions["021-01"] = "{\\rtf1 \\b Red Grouper\\b0  lives on the Reef near coral heads.}\r\n";
    // "Bonaire" and the accented word occur only here, so a match on either shows that the credits
    // were searched.
    texts.CreditFiles["021-01"] = "Photo 1: Tomas Reyes, Bonaire.\r\nKeywords: sea basses, \xe9toile\r\n";
    auto kw = [](const char* v) { return std::function<void(TSearchCriteria&)>([=](TSearchCriteria& c) { c.KeywordText = v; }); };
    // Adds group 5, which the grouper fits: one criterion is met, and the missing keyword still
    // excludes the species.
    auto grouped = [](const char* v) {
        return std::function<void(TSearchCriteria&)>([=](TSearchCriteria& c) {
            c.KeywordText = v;
            c.Group = 5;
        });
    };
    // Two outcomes come from how keywords are formed. "reef,,coral" has an empty keyword in the
    // middle, and an empty keyword is found nowhere, so it excludes although both words occur.
    // "tomas@@reyes" loses one "@" and looks for "tomas@reyes", which the credits do not hold.
    const std::vector<Case> cases = {
        {"photo with photos", std::function<void(TSearchCriteria&)>([](TSearchCriteria& c) { c.Photo = true; }), nullptr, 0, 0},
        {"photo without photos",
         std::function<void(TSearchCriteria&)>([](TSearchCriteria& c) {
             // The group fits, so without the photo filter this species would score 1 of 1.
             c.Photo = true;
             c.Group = 5;
         }),
         std::function<void(TSpeciesRecord&)>([](TSpeciesRecord& r) { r.IMAGES = 0; }), 1, std::nullopt},
        {"video without a clip",
         std::function<void(TSearchCriteria&)>([](TSearchCriteria& c) { c.Video = true; }),
         std::function<void(TSpeciesRecord&)>([](TSpeciesRecord& r) { r.VIDEO = false; }), 0, std::nullopt},
        {"a keyword in any case", kw("REEF"), nullptr, 0, 0},
        {"two words apart both occur", kw("coral reef"), nullptr, 0, 0},
        {"two words in quotes need the one blank between", kw("\"coral reef\""), nullptr, 0, std::nullopt},
        {"a quoted phrase that is there", kw("\"coral heads\""), nullptr, 0, 0},
        {"one word missing excludes", grouped("coral snapper"), nullptr, 1, std::nullopt},
        {"a keyword found only in the markup", kw("\\b0"), nullptr, 0, 0},
        {"the credits are searched as well", kw("bonaire"), nullptr, 0, 0},
        {"a code-page letter lower-cased", kw("\xc9TOILE"), nullptr, 0, 0},
        {"@ first searches the credits alone", kw("@reef"), nullptr, 0, std::nullopt},
        {"@ first, found in the credits", kw("\"@Tomas Reyes\""), nullptr, 0, 0},
        {"@ later changes only its own keyword", kw("reef @bonaire"), nullptr, 0, 0},
        {"only the first @ is removed", kw("tomas@@reyes"), nullptr, 0, std::nullopt},
        {"two commas give an empty keyword", kw("reef,,coral"), nullptr, 0, std::nullopt},
        {"a trailing comma adds nothing", kw("reef,"), nullptr, 0, 0},
        {"blanks only: no keyword test", kw("   "), nullptr, 0, 0},
    };
    RunCases(cases, texts);
}

// Follows the read counter through a search, step by step; each count builds on the one before, so
// the order of these calls matters.
TEST(SpeciesScoring, KeywordsReadTheTextsOfEachSpeciesAndTheirErrorsPassOn)
{
    FakeTexts texts;
    // There is no description on purpose: had the search tried to read one, it would have thrown
    // instead of finding the name.
    texts.CreditFiles["021-01"] = "Photo 1: Tomas Reyes.\r\n";
    TSearchCriteria c;
    c.KeywordText = "\"@tomas reyes\"";
    c.Keywords = SplitKeywords(c.KeywordText);
    const TSpeciesSearch search(c, texts);
    EXPECT_EQ(search.Misses(Grouper()), 0);
    EXPECT_EQ(texts.Reads, 1);  // "@" first: the description is not read
    EXPECT_EQ(search.Misses(Grouper()), 0);
    EXPECT_EQ(texts.Reads, 2);  // read again for every species, nothing cached
    // A run asks for the texts by code first, then scores the fields of those that pass
    // without reading the texts again.
    EXPECT_TRUE(search.HasKeywords());
    EXPECT_TRUE(search.PassesKeywords("021-01"));
    EXPECT_EQ(texts.Reads, 3);
    // Keywords are the only thing set, so the criteria count is 0 and the score of the fields is 0
    // too.
    EXPECT_EQ(search.ScoreFields(Grouper()), search.CriteriaCount());
    EXPECT_EQ(texts.Reads, 3);
    EXPECT_THROW((void)search.PassesKeywords("099-99"), Exceptions::EFOpenError);
    TSpeciesRecord other = Grouper();
    other.ID = "099-99";
    // Misses looks the texts up by the ID of the record, so a changed ID alone is enough to reach
    // a missing file.
    EXPECT_THROW(search.Misses(other), Exceptions::EFOpenError);

    // Without "@" the description is needed too. "reyes" stands in the credits, yet the missing
    // description is raised as an error; it is neither passed over nor treated as an exclusion.
    c.KeywordText = "reyes";
    c.Keywords = SplitKeywords(c.KeywordText);
    EXPECT_THROW(MissesOf(c, Grouper(), texts), Exceptions::EFOpenError);  // no description
}

TEST(SpeciesScoring, MediaFileTextsAreTheDescriptionAndCreditsLinesWithCrLf)
{
    TestPaths::ScratchDir dir("species-texts");
    MediaFiles::TDataPaths paths;
    // All data paths lead to the one scratch folder: descriptions lie directly in it, credits in
    // its "credits" folder.
    for (std::string& p : paths)
        p = dir.path().string() + "/";
    std::filesystem::create_directories(dir.path() / "credits");
    // Binary mode keeps the lone LF and the lone CR as written; a text mode stream may translate
    // breaks on some platforms. The temporary stream closes at the end of the statement, so the
    // file is complete before it is read.
    std::ofstream(dir / "021-01.rtf", std::ios::binary) << "{\\rtf1\nline two\rthree}";
    std::ofstream(dir / "credits/021-01.crd", std::ios::binary) << "Photo 1: Keiko Tanaka\r\n";
    TMediaFileTexts texts(paths);
    // Either kind of break becomes CR LF, and the last line, which had none, gets one too.
    EXPECT_EQ(texts.Description("021-01"), "{\\rtf1\r\nline two\r\nthree}\r\n");
    // A text that already ends in CR LF is not given a second one.
    EXPECT_EQ(texts.Credits("021-01"), "Photo 1: Keiko Tanaka\r\n");
    try {
        texts.Credits("021-02");
        ADD_FAILURE() << "a missing credits file was read";
    } catch (const Exceptions::EFOpenError& e) {
        EXPECT_NE(std::string(e.what()).find("021-02.crd"), std::string::npos) << e.what();
    }
    // Whatever the breaks, the lines are those a string list loaded from the file holds.
    for (const std::string& bytes : {std::string(), std::string("\r\n"), std::string("a\n\nb"),
                                    std::string("a\r\r\nb\n\r"), std::string("no break"),
                                    std::string("x\0y\r\n", 5)}) {
        // Prints the bytes in escaped form, so a failure shows which breaks were in play. The
        // sample with a zero byte is built with its length, 5, as it would otherwise end after
        // "x".
        SCOPED_TRACE(testing::PrintToString(bytes));
        std::ofstream(dir / "021-03.rtf", std::ios::binary | std::ios::trunc) << bytes;
        StringLists::TStringList list;
        list.LoadFromFile(dir / "021-03.rtf");
        // The expected text comes from the string list itself, so the two must agree on empty
        // files, doubled breaks and zero bytes without a result written by hand.
        EXPECT_EQ(texts.Description("021-03"), list.Text());
    }
}

// The files' own texts searched for keywords: as stored, and as lines (what a keyword with a
// line break needs), they must agree: the breaks never make or break a match of a keyword
// without one, and no keyword runs over from the description into the credits.
TEST(SpeciesScoring, KeywordsFindTheSameInTheFilesBytesAsInTheirLines)
{
    TestPaths::ScratchDir dir("species-keywords");
    MediaFiles::TDataPaths paths;
    for (std::string& p : paths)
        p = dir.path().string() + "/";
    std::filesystem::create_directories(dir.path() / "credits");
    TMediaFileTexts files(paths);
    // The same files through the lines alone.
    class LinesOnly : public TSpeciesTexts {
    public:
        // Passes on only the description and the credits, which come as CR LF lines, so a search
        // over it judges by the lines. It keeps a reference, so the wrapped texts must outlive it;
        // being declared earlier, they do.
        explicit LinesOnly(TMediaFileTexts& files) : files_(files) {}
        std::string Description(const std::string& code) override { return files_.Description(code); }
        std::string Credits(const std::string& code) override { return files_.Credits(code); }

    private:
        TMediaFileTexts& files_;
    } lines(files);

    // Takes the place of the outer Case within this test. The keywords are given ready split and
    // in lower case, so that one can contain a line break.
    struct Case {
        std::string description, credits;
        std::vector<std::string> keywords;
        bool passes;
    };
    // Joined end to end, "ends on a ree" and "f and more" would contain "reef"; the answer must be
    // no. A break matches only as CR LF: "coral\nreef" stored is found by "coral\r\nreef", while
    // the keyword with a bare LF finds nothing. A first keyword with "@" keeps the later ones to
    // the credits too, so "bob" in the description does not count.
    const std::vector<Case> cases = {
        {"{\\rtf1 Lives on the REEF}", "Photo 1: Ann Lee\r\n", {"reef", "ann"}, true},
        {"{\\rtf1 Lives on the reef}", "Photo 1: Ann Lee\r\n", {"reef", "bob"}, false},
        {"ends on a ree", "f and more", {"reef"}, false},            // no run-over between files
        {"ends on a ree\n", "f and more", {"reef"}, false},
        {"coral\r\nreef", "", {"coral reef"}, false},                // nor over a line break
        {"coral\rreef\n", "", {"reef\r\n"}, true},                  // a break: found in the lines
        {"coral\nreef", "", {"coral\r\nreef"}, true},
        {"coral\r\nreef", "", {"coral\nreef"}, false},
        {"Ann in the text", "Photo 1: Bob\r\n", {"@ann"}, false},    // the credits alone
        {"Bob in the text", "Photo 1: Ann\r\n", {"@ann", "bob"}, false},
        {"", "Photo 1: Ann\r\n", {"@ann", "photo"}, true},
        {std::string("x\0y\r\nZ\xC9", 7), "", {std::string("y\r\nz\xE9", 5)}, true},
        {std::string("x\0y\r\nZ\xC9", 7), "", {"z\xE9"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.description) + " / " + testing::PrintToString(c.keywords));
        // Both files are rewritten for each case, so nothing of a longer text is left behind.
        // Empty credits still create a file, which matters because a missing one is an error.
        std::ofstream(dir / "021-01.rtf", std::ios::binary | std::ios::trunc) << c.description;
        std::ofstream(dir / "credits/021-01.crd", std::ios::binary | std::ios::trunc) << c.credits;
        TSearchCriteria criteria;
        criteria.KeywordText = "as typed";
        // Set directly, not split from the text above, since splitting would lower-case the
        // keywords and could break them up.
        criteria.Keywords = c.keywords;
        // Both searches share the criteria and differ only in where the texts come from, and both
        // are held to the same expected answer.
        const TSpeciesSearch asStored(criteria, files), asLines(criteria, lines);
        EXPECT_EQ(asStored.PassesKeywords("021-01"), c.passes);
        EXPECT_EQ(asLines.PassesKeywords("021-01"), c.passes);
        // Judged again with the buffer of the first judgement still there.
        EXPECT_EQ(asStored.PassesKeywords("021-01"), c.passes);
    }
    // A missing file fails the same either way, naming the file.
    TSearchCriteria criteria;
    criteria.KeywordText = "reef";
    criteria.Keywords = {"reef"};
    const TSpeciesSearch asStored(criteria, files);
    try {
        (void)asStored.PassesKeywords("021-02");
        ADD_FAILURE() << "a missing description was read";
    } catch (const Exceptions::EFOpenError& e) {
        // Neither file of this species exists. The name must be that of the description, which
        // shows that it is the one asked for first.
        EXPECT_NE(std::string(e.what()).find("021-02.rtf"), std::string::npos) << e.what();
    }
}

// Eight single choices, four scientific names, six features, schooling and two colour rows make
// 21; each ticked trait adds one more, up to kMostCriteria. A criterion added to the search must
// be set here as well, or the total no longer shows the maximum.
TEST(SpeciesScoring, EveryControlSetCountsFiftyOne)
{
    TSearchCriteria c;
    c.BodyShape = 1;
    c.TailShape = 8;
    c.Group = 12;
    c.CommonName = "a";
    c.Family = "Wrasses";
    c.Size = "1";
    c.Depth = "1";
    c.Habitat = 1;
    c.SciClass = c.SciOrder = c.SciFamily = c.SciGenus = "x";
    c.Features = {1, 1, 1, 1, 1, 1};
    c.Schooling = 1;
    // The second row contains "Unknown", which can't be missed but still counts as a criterion.
    c.Colours = {Colours({1}), Colours({0, 10})};
    c.Traits.fill(true);
    // The two media filters and the keyword text are set to show that they add nothing to the
    // total.
    c.Photo = c.Video = true;
    c.KeywordText = "reef";
    EXPECT_EQ(CountCriteria(c), kMostCriteria);
    EXPECT_EQ(CountCriteria(TSearchCriteria{}), 0);
}

// The group depends on the number of misses, count minus score, not on the share that fits: 5 with
// 4 and 1 with 0 are both one miss and both close. Two misses are poor, three or more very poor. A
// score above the count has no group, like an excluded one.
TEST(SpeciesScoring, GroupsFollowTheMissesAndExcludedSpeciesHaveNone)
{
    struct G {
        int count, score;
        std::optional<TMatchGroup> group;
    };
    for (const G& g : {G{0, 0, mgPerfect}, G{5, 5, mgPerfect}, G{5, 4, mgClose}, G{5, 3, mgPoor}, G{5, 2, mgVeryPoor},
                       G{5, 0, mgVeryPoor}, G{51, 0, mgVeryPoor}, G{1, 0, mgClose}, G{5, kExcluded, std::nullopt},
                       G{0, kExcluded, std::nullopt}, G{5, 6, std::nullopt}})
        EXPECT_EQ(MatchGroup(g.count, g.score), g.group) << g.count << " " << g.score;
    // The letter follows the order of the groups, and a group with no species still shows its
    // count of 0.
    EXPECT_EQ(GroupNodeText(mgPerfect, 827), "A) Perfect matches (827)");
    EXPECT_EQ(GroupNodeText(mgClose, 0), "B) Close matches (0)");
    EXPECT_EQ(GroupNodeText(mgPoor, 3), "C) Poor matches (3)");
    EXPECT_EQ(GroupNodeText(mgVeryPoor, 12), "D) Very poor matches (12)");
}

// Blanks and commas both separate, and a run of blanks counts as one separator. Quotes hold a
// phrase together, "@" included. Two commas in a row leave an empty keyword between them, and a
// comma with only blanks around it gives a single empty one.
TEST(SpeciesScoring, KeywordTextIsLowerCasedThenSplitByTheCommaTextRule)
{
    struct K {
        const char* text;
        std::vector<std::string> keywords;
    };
    for (const K& k : {K{"", {}}, K{"Reef  FISH", {"reef", "fish"}}, K{"\"Coral Reef\",sand", {"coral reef", "sand"}},
                       K{"a,,b", {"a", "", "b"}}, K{"\"@Ana Lucia Ortega\"", {"@ana lucia ortega"}},
                       K{"\xc9TOILE", {"\xe9toile"}}, K{" , ", {""}}})
        EXPECT_EQ(SplitKeywords(k.text), k.keywords) << k.text;
}

}  // namespace SpeciesSearchTestSource
