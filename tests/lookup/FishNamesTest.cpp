/*
 * Checks the lookup from a fish name to its species code. The table has 1654 entries in two runs
 * of 827, common names first and then the scientific names of the same species in the same order.
 * Where a key stands more than once, its first entry answers; a name that matches no key exactly
 * gives "000-00". Expected codes come from one golden list, either from its answer column or from
 * a plain scan in entry order, and some are written out in the tests.
 */
#include "app/lookup/FishNames.h"

#include "tests/lookup/GoldenList.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cctype>
#include <set>
#include <string>

using FishNames::SpeciesCode;

namespace {

// Golden fields: entry number, key, code of the entry, code a first-match scan answers.
enum { kEntry, kKey, kEntryCode, kAnswer };

// The list is read once, on first use, and kept until the program ends, so the reference stays
// valid and the many scans below do not read the file again.
const std::vector<GoldenList::Row>& Golden()
{
    static const auto rows = GoldenList::Read("fish-name-entries.tsv", 4);
    return rows;
}

// The reference behaviour: a scan of the golden list in entry order.
std::string ScanGolden(const std::string& name)
{
    // The first match wins, which makes the order of the golden rows part of the expected
    // behaviour.
    for (const auto& row : Golden())
        if (row[kKey] == name)
            return row[kEntryCode];
    return "000-00";
}

}  // namespace

TEST(FishNames, TableHoldsEveryGoldenEntryInOrder)
{
    ASSERT_EQ(FishNames::SpeciesRows().size(), 827u);
    // These counts must hold before the loop, which reads both lists with the same index.
    ASSERT_EQ(Golden().size(), FishNames::EntryCount);
    ASSERT_EQ(FishNames::EntryCount, 1654u);
    for (std::size_t i = 0; i < FishNames::EntryCount; ++i) {
        auto entry = FishNames::SpeciesEntry(i);
        const auto& row = Golden()[i];
        // Golden entries are numbered from 1, so index 0 must carry "1". A dropped or moved row
        // stops the test here instead of giving a mismatch on every later line.
        ASSERT_EQ(row[kEntry], std::to_string(i + 1));
        EXPECT_EQ(entry.Key, row[kKey]) << "entry " << i + 1;
        EXPECT_EQ(entry.Code, row[kEntryCode]) << "entry " << i + 1;
    }
}

TEST(FishNames, EveryEntryAnswersItsGoldenCode)
{
    // Compared with the answer column and not with the entry's own code: the two can differ where
    // an earlier entry has the same key.
    for (const auto& row : Golden())
        EXPECT_EQ(SpeciesCode(row[kKey]), row[kAnswer]) << "entry " << row[kEntry] << " \"" << row[kKey] << "\"";
}

TEST(FishNames, EveryCodeStandsInExactlyTwoEntriesSpeciesApart)
{
    std::set<std::string_view> codes;
    for (std::size_t i = 0; i < FishNames::SpeciesCount; ++i) {
        auto common = FishNames::SpeciesEntry(i);
        // The second run starts at SpeciesCount, so species 0 has the entries 0 and 827, and
        // species 826 has 826 and 1653.
        auto scientific = FishNames::SpeciesEntry(i + FishNames::SpeciesCount);
        EXPECT_EQ(common.Code, scientific.Code);
        // insert reports false for a code that is already there, so no two species may share one.
        EXPECT_TRUE(codes.insert(common.Code).second) << common.Code;
        // An ASSERT, since the next check reads the character at index 3.
        ASSERT_EQ(common.Code.size(), 6u);
        EXPECT_EQ(common.Code[3], '-');
        // Every common name answers its own species: the common names are distinct.
        EXPECT_EQ(SpeciesCode(std::string(common.Key)), common.Code);
    }
    EXPECT_EQ(codes.count("020-20"), 0u);
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
}

TEST(FishNames, RepeatedKeysAnswerTheirFirstEntry)
{
    struct Case { const char* name; const char* code; } cases[] = {
        {"Hypoplectrus sp.", "035-20"},
        {"Gobiosoma sp.", "060-43"},
        {"Emblemariopsis leptocirrus", "072-15"},
        {"Emblemariopsis ruetzleri", "072-23"},
        {"", "037-09"},
        // Species whose scientific name is taken by an earlier entry are reached by common name.
        {"Hamlet, Juvenile", "035-39"},
        {"Hamlet, Hybrid", "035-40"},
        {"Hamlet, Veracruz", "035-64"},
        {"Goby, Redcheek", "060-48"},
        {"Pipefishes, Unidentified", "037-12"},
        {"Blenny, Green", "072-29"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpeciesCode(c.name), c.code) << '"' << c.name << '"';
}

TEST(FishNames, NamesAtBothEndsOfBothRuns)
{
    // Each species is asked for by its common and its scientific name, one from each run, and both
    // must give the same code.
    EXPECT_EQ(SpeciesCode("Doctorfish"), "001-01");
    EXPECT_EQ(SpeciesCode("Acanthurus chirurgus"), "001-01");
    EXPECT_EQ(SpeciesCode("Killifish, Striped"), "109-04");
    EXPECT_EQ(SpeciesCode("Fundulus majalis"), "109-04");
    // The apostrophe and the ampersand are ordinary characters of the key and are matched as they
    // stand.
    EXPECT_EQ(SpeciesCode("Pipefish, Dawson's"), "037-26");
    EXPECT_EQ(SpeciesCode("Damselfish, Black & Yellow"), "040-15");
}

TEST(FishNames, NearMissesAnswerNoSpecies)
{
    // Differences in case, blanks, a missing or added ending and a trailing line break all miss,
    // and a species code is not accepted as a name.
    const char* misses[] = {
        "doctorfish", "DOCTORFISH", "Doctorfish ", " Doctorfish", "Surgeonfish,Ocean",
        "Doctorfis", "Doctorfishes", "Acanthurus", "acanthurus chirurgus", "Hypoplectrus sp",
        " ", "000-00", "001-01", "Doctorfish\n",
    };
    for (const char* name : misses)
        EXPECT_EQ(SpeciesCode(name), "000-00") << '"' << name << '"';
    // The length 11 keeps the NUL after the ten letters. Without it the string would end at
    // "Doctorfish" and answer 001-01; with it the lookup has to compare the whole length and miss.
    EXPECT_EQ(SpeciesCode(std::string("Doctorfish\0", 11)), "000-00");
    EXPECT_EQ(SpeciesCode(std::string(300, 'A')), "000-00");
    // The byte E9 is negative where char is signed, and it must lead to a plain miss there too.
    EXPECT_EQ(SpeciesCode("Tang, Bl\xE9u"), "000-00");
}

// Variants of every key (case changed, blank added or dropped, cut short) answer what a scan
// in entry order answers.
TEST(FishNames, VariantsOfEveryKeyAgreeWithAnOrderedScan)
{
    for (const auto& row : Golden()) {
        const std::string& key = row[kKey];
        std::string upper = key, lower = key;
        // The cast to unsigned char is needed because toupper and tolower are undefined for
        // negative values other than EOF, which bytes above 0x7F can be.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string variants[] = {upper, lower, key + " ", " " + key,
                                  key.empty() ? key : key.substr(0, key.size() - 1)};
        // A variant may still be a key, its own or another entry's, so the expected code comes
        // from the scan and is not simply "000-00". The five variants of 1654 keys make 8270
        // comparisons, and the first mismatch stops the test.
        for (const auto& v : variants)
            ASSERT_EQ(SpeciesCode(v), ScanGolden(v)) << '"' << v << '"';
    }
}

#ifdef FG_CHECKS
// Past the last entry the row would be read beyond the species table.
TEST(FishNamesDeathTest, AnEntryPastTheLastStopsAtTheCall)
{
    // The last valid index is 1653, so EntryCount itself is the first one refused. EXPECT_DEATH
    // makes the call in a child process and looks for the message in its error output.
    for (std::size_t index : {FishNames::EntryCount, FishNames::EntryCount * 2})
        EXPECT_DEATH((void)FishNames::SpeciesEntry(index), "precondition failed: index < EntryCount") << index;
}
#endif
