/*
 * Holds the glossary lookup to a golden list and to a few fixed cases. The first test walks the
 * table and the list side by side, so order counts as well as content, and also looks each term up
 * by name. The others try single terms, and near spellings that must get "000".
 */
#include "app/lookup/GlossaryTerms.h"

#include "tests/lookup/GoldenList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

using GlossaryTerms::GlossaryCode;

TEST(GlossaryTerms, EveryTermAnswersItsGoldenCode)
{
    auto golden = GoldenList::Read("glossary-entries.tsv", 3);  // entry, term, code
    auto entries = GlossaryTerms::GlossaryEntries();
    ASSERT_EQ(entries.size(), 169u);
    // Ends the test on a mismatch, since the loop indexes golden by the table's size.
    ASSERT_EQ(golden.size(), entries.size());
    std::set<std::string_view> terms;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].Term, golden[i][1]);
        EXPECT_EQ(entries[i].Code, golden[i][2]);
        char position[24];
        // Row 0 gives "001" and row 168 gives "169".
        std::snprintf(position, sizeof position, "%03zu", i + 1);
        EXPECT_EQ(entries[i].Code, position) << "a term's code is its position";
        EXPECT_EQ(GlossaryCode(golden[i][1]), golden[i][2]) << golden[i][1];
        EXPECT_TRUE(terms.insert(entries[i].Term).second) << "term stands twice: " << entries[i].Term;
    }
}

TEST(GlossaryTerms, ExamplesAndOutOfOrderTerms)
{
    struct Case { const char* term; const char* code; } cases[] = {
        {"abdominal", "001"}, {"trunk ring", "169"}, {"gas bladder", "012"},
        {"body depth", "035"}, {"maxillary (maxilla)", "075"},
        {"premaxillary (premaxilla)", "099"}, {"cephalic fins", "132"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GlossaryCode(c.term), c.code) << c.term;
}

TEST(GlossaryTerms, NearMissesAnswerNoCode)
{
    // Matching is exact in case, blanks and length, and a code is no term.
    const char* misses[] = {"Abdominal", "ABDOMINAL", "abdominal ", " abdominal", "maxillary",
                            "maxilla", "", "001", "trunk  ring", "abdomina"};
    for (const char* term : misses)
        EXPECT_EQ(GlossaryCode(term), "000") << '"' << term << '"';
}
