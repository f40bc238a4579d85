// The quiz's decisions without a window: which species are asked, how a question list is
// drawn (and in which order the draws are made, so that a seed gives the same quiz), the
// mixing of a question's choices, the picture, the judging of clicks and the score texts.
#include "app/quiz/QuizQuestions.h"

#include "app/lookup/FishNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace QuizQuestionsTestSource {

using namespace QuizQuestions;

namespace {

// A random source that answers from a script (then 0) and records every n it was asked for.
class ScriptedRandom {
public:
    explicit ScriptedRandom(std::deque<int> answers = {}) : answers_(std::move(answers)) {}
    TRandom Source()
    {
        return [this](int n) {
            asked.push_back(n);
            if (answers_.empty())
                return 0;
            const int a = answers_.front();
            answers_.pop_front();
            return a;
        };
    }
    std::vector<int> asked;

private:
    std::deque<int> answers_;
};

// Families of a small made-up species table: family number -> codes in table order.
const std::map<std::string, std::vector<std::string>> kFamilies = {
    {"001", {"001-01", "001-02", "001-03", "001-04"}},
    {"002", {"002-01"}},
    {"003", {"003-01", "003-02"}},
};

TFamilyCodes FamilyOf()
{
    return [](const std::string& family) {
        const auto it = kFamilies.find(family);
        return it == kFamilies.end() ? std::vector<std::string>{} : it->second;
    };
}

const std::vector<std::string> kAll = {"001-01", "001-02", "001-03", "001-04", "002-01", "003-01", "003-02"};

TQuizChoices Filled(const std::string& mark)
{
    TQuizChoices choices;
    for (TQuizRow& row : choices)
        row.fill(mark);
    return choices;
}

std::string Family(const std::string& code) { return code.substr(0, 3); }

}  // namespace

TEST(QuizQuestions, CandidatesAreTheSpeciesOfSelectedFamiliesInTreeOrder)
{
    const FishNames::SpeciesRow a = FishNames::SpeciesRows()[0], b = FishNames::SpeciesRows()[1],
                                c = FishNames::SpeciesRows()[40];
    const std::vector<TFamilySpecies> tree = {{"Surgeonfishes", std::string(b.CommonName)},
                                              {"Surgeonfishes", std::string(a.CommonName)},
                                              {"Surgeonfishes", "No Such Fish"},  // unknown: no record shows it
                                              {"Other", std::string(c.CommonName)},
                                              {"Surgeonfishes", std::string(a.CommonName)}};  // twice in the tree
    const auto codes = CandidateCodes(tree, [](const std::string& f) { return f == "Surgeonfishes"; });
    EXPECT_EQ(codes, (std::vector<std::string>{std::string(b.Code), std::string(a.Code), std::string(a.Code)}));
    EXPECT_TRUE(CandidateCodes(tree, [](const std::string&) { return false; }).empty());
    EXPECT_EQ(SpeciesCodes({std::string(c.CommonName), "No Such Fish", std::string(a.ScientificName)}),
              (std::vector<std::string>{std::string(c.Code), std::string(a.Code)}));
}

TEST(QuizQuestions, AQuizCannotStartWithoutFamiliesOrSpecies)
{
    EXPECT_NE(CannotStartReason(0, {"001-01"}, kAll).find("Select one or more families"), std::string::npos);
    EXPECT_NE(CannotStartReason(2, {}, kAll), "");
    EXPECT_NE(CannotStartReason(2, {"001-01"}, {}), "");
    EXPECT_EQ(CannotStartReason(1, {"001-01"}, kAll), "");
}

// The draws come in a fixed order; each row lists the n of every random(n) asked for.
TEST(QuizQuestions, DrawsAreMadeInAFixedOrder)
{
    struct Case {
        const char* what;
        bool fromAll;
        int choices;
        std::vector<std::string> candidates;
        std::vector<int> asked;  // for one question
    };
    const std::vector<Case> cases = {
        {"all species: the answer, then draws without replacement from the whole list less the answer", true, 4,
         {"001-02"}, {1, 6, 5, 4}},
        {"family: draws without replacement from the family less the answer", false, 4, {"001-02"}, {1, 3, 2, 1}},
        {"family used up: the rest from the whole list less the choices drawn", false, 6, {"001-02", "003-01"},
         {2, 3, 2, 1, 3, 2}},
        {"family of one species: everything from the whole list less the answer", false, 3, {"002-01", "001-01"},
         {2, 6, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedRandom random;
        TQuizChoices choices = Filled("old");
        DrawQuestionList(choices, {1, c.choices, c.fromAll}, c.candidates, kAll, FamilyOf(), random.Source(), {});
        EXPECT_EQ(random.asked, c.asked);
    }
}

TEST(QuizQuestions, FamilyChoicesNeverRepeatNorGiveTheAnswer)
{
    // random answers chosen to pick the family's last entries first
    ScriptedRandom random({1, 2, 1, 0, 0});
    TQuizChoices choices = Filled("old");
    const std::vector<std::string> candidates = {"003-01", "001-03"};
    DrawQuestionList(choices, {1, 5, false}, candidates, kAll, FamilyOf(), random.Source(), {});
    const TQuizRow& row = choices[0];
    EXPECT_EQ(row[0], "001-03");  // candidates[1]
    EXPECT_EQ(row[1], "001-04");  // family less the answer: 01 02 04, [2]
    EXPECT_EQ(row[2], "001-02");  // 01 02, [1]
    EXPECT_EQ(row[3], "001-01");  // 01, [0]
    EXPECT_EQ(row[4], "002-01");  // family used up: kAll less the choices drawn, [0]
    EXPECT_EQ(row[5], "old");     // past the choice count
    EXPECT_EQ(choices[1][0], "old");  // past the question count
}

TEST(QuizQuestions, SeededQuestionListsFollowTheirRules)
{
    struct Case {
        int questions, choices;
        bool fromAll;
    };
    for (const Case& c : {Case{10, 3, true}, Case{25, 4, false}, Case{100, 6, false}, Case{100, 6, true}}) {
        SCOPED_TRACE(std::to_string(c.questions) + " x " + std::to_string(c.choices) + (c.fromAll ? " all" : " family"));
        std::srand(20240611);
        const std::vector<std::string> candidates = {"001-02", "002-01", "003-02"};
        TQuizChoices choices = Filled("old");
        std::vector<int> progress;
        DrawQuestionList(choices, {c.questions, c.choices, c.fromAll}, candidates, kAll, FamilyOf(), RandomBelow,
                         [&](int p) { progress.push_back(p); });
        for (int i = 0; i < kMaxQuestions; ++i) {
            const TQuizRow& row = choices[static_cast<std::size_t>(i)];
            if (i >= c.questions) {
                EXPECT_EQ(row[0], "old");
                continue;
            }
            EXPECT_NE(std::find(candidates.begin(), candidates.end(), row[0]), candidates.end());
            const std::size_t familySize = kFamilies.at(Family(row[0])).size();
            std::set<std::string> fromFamily;
            for (int j = 1; j < kMaxChoices; ++j) {
                const std::string& choice = row[static_cast<std::size_t>(j)];
                if (j >= c.choices) {
                    EXPECT_EQ(choice, "old");
                    continue;
                }
                EXPECT_NE(std::find(kAll.begin(), kAll.end(), choice), kAll.end()) << choice;
                if (!c.fromAll && static_cast<std::size_t>(j) < familySize) {
                    EXPECT_EQ(Family(choice), Family(row[0]));
                    EXPECT_NE(choice, row[0]);
                    EXPECT_TRUE(fromFamily.insert(choice).second) << "repeated " << choice;
                }
            }
        }
        ASSERT_EQ(progress.size(), static_cast<std::size_t>(c.questions));
        for (int i = 0; i < c.questions; ++i)
            EXPECT_EQ(progress[static_cast<std::size_t>(i)], i * 100 / c.questions);

        // The same seed draws the same list.
        std::srand(20240611);
        TQuizChoices again = Filled("old");
        DrawQuestionList(again, {c.questions, c.choices, c.fromAll}, candidates, kAll, FamilyOf(), RandomBelow, {});
        EXPECT_EQ(again, choices);
    }
}

// Two buttons with the answer's name would both count as right, and both stay enabled after a
// wrong click.  A random source that always answers 0 repeats whatever it can.
TEST(QuizQuestions, NoQuestionShowsASpeciesTwice)
{
    for (const bool fromAll : {true, false}) {
        for (const int m : {3, 6}) {
            SCOPED_TRACE(std::string(fromAll ? "all species" : "family") + ", " + std::to_string(m) + " choices");
            ScriptedRandom zeros;
            std::srand(20240611);
            for (const TRandom& random : {zeros.Source(), TRandom(RandomBelow)}) {
                TQuizChoices choices = Filled("old");
                DrawQuestionList(choices, {kMaxQuestions, m, fromAll}, {"001-01", "002-01", "003-02"}, kAll, FamilyOf(),
                                 random, {});
                for (const TQuizRow& row : choices) {
                    const std::set<std::string> distinct(row.begin(), row.begin() + m);
                    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(m)) << row[0] << " " << row[1] << " " << row[2];
                }
            }
        }
    }
    // Fewer species than choices: the list is used up, then repeats.
    ScriptedRandom random;
    TQuizChoices choices = Filled("old");
    DrawQuestionList(choices, {1, 4, true}, {"001-01"}, {"001-01", "002-01"}, FamilyOf(), random.Source(), {});
    EXPECT_EQ(choices[0][1], "002-01");
    EXPECT_EQ(choices[0][2], "001-01");
    EXPECT_EQ(choices[0][3], "001-01");
}

// Species that share the name their buttons show (four hamlets are all "Hypoplectrus sp."
// in the scientific-name quiz) are never two choices of one question: the buttons would read
// alike.  A source that always answers 0 takes the family's namesakes first.
TEST(QuizQuestions, NoQuestionShowsANameTwice)
{
    const std::map<std::string, std::string> names = {
        {"001-01", "Hypoplectrus sp."}, {"001-02", "Hypoplectrus sp."}, {"001-03", "Hypoplectrus sp."},
        {"001-04", "Serranus tigrinus"}, {"002-01", "Acanthurus coeruleus"}, {"003-01", "Gobiosoma sp."},
        {"003-02", "Gobiosoma sp."}};
    const TNameOf nameOf = [&](const std::string& code) { return names.at(code); };
    for (const bool fromAll : {true, false}) {
        for (const int m : {3, 4, 6}) {
            SCOPED_TRACE(std::string(fromAll ? "all species" : "family") + ", " + std::to_string(m) + " choices");
            ScriptedRandom zeros;
            std::srand(20240611);
            for (const TRandom& random : {zeros.Source(), TRandom(RandomBelow)}) {
                TQuizChoices choices = Filled("old");
                DrawQuestionList(choices, {kMaxQuestions, m, fromAll}, {"001-01", "003-02"}, kAll, FamilyOf(), random, {},
                                 nameOf);
                for (const TQuizRow& row : choices) {
                    std::set<std::string> shown;
                    for (int j = 0; j < m; ++j)
                        shown.insert(nameOf(row[static_cast<std::size_t>(j)]));
                    // Four names among the seven species: six choices must repeat one of them.
                    EXPECT_EQ(shown.size(), static_cast<std::size_t>(std::min(m, 4))) << row[0] << " " << row[1] << " " << row[2];
                }
            }
        }
    }
}

TEST(QuizQuestions, ARightAnswerMissingFromTheTableStillDraws)
{
    // "004-01" has a name but no record: its family comes back empty, nothing to take out.
    ScriptedRandom random;
    TQuizChoices choices = Filled("old");
    DrawQuestionList(choices, {1, 3, false}, {"004-01"}, kAll, FamilyOf(), random.Source(), {});
    EXPECT_EQ(choices[0][0], "004-01");
    EXPECT_EQ(choices[0][1], kAll[0]);
    EXPECT_EQ(random.asked, (std::vector<int>{1, 7, 6}));
}

TEST(QuizQuestions, ImpossibleQuizzesAreRefused)
{
    TQuizChoices choices;
    const auto draw = [&](TQuizSettings s, std::vector<std::string> candidates, std::vector<std::string> all) {
        DrawQuestionList(choices, s, candidates, all, FamilyOf(), RandomBelow, {});
    };
    EXPECT_THROW(draw({0, 3, true}, {"001-01"}, kAll), std::invalid_argument);
    EXPECT_THROW(draw({101, 3, true}, {"001-01"}, kAll), std::invalid_argument);
    EXPECT_THROW(draw({10, 2, true}, {"001-01"}, kAll), std::invalid_argument);
    EXPECT_THROW(draw({10, 7, true}, {"001-01"}, kAll), std::invalid_argument);
    EXPECT_THROW(draw({10, 3, true}, {}, kAll), std::invalid_argument);
    EXPECT_THROW(draw({10, 3, false}, {"001-01"}, {}), std::invalid_argument);
    // A random source that answers outside its range is caught, not read past the list.
    EXPECT_THROW(DrawQuestionList(choices, {1, 3, true}, {"001-01"}, kAll, FamilyOf(), [](int n) { return n; }, {}),
                 std::out_of_range);
}

TEST(QuizQuestions, ShuffleSwapsEachPositionWithADrawnOne)
{
    TQuizRow row = {"a", "b", "c", "d", "e", "f"};
    ScriptedRandom random({2, 0, 1});
    ShuffleChoices(row, 3, random.Source());
    // swap(0,2): c b a; swap(1,0): b c a; swap(2,1): b a c
    EXPECT_EQ(row, (TQuizRow{"b", "a", "c", "d", "e", "f"}));
    EXPECT_EQ(random.asked, (std::vector<int>{3, 3, 3}));

    std::srand(7);
    TQuizRow mixed = {"a", "b", "c", "d", "e", "f"};
    ShuffleChoices(mixed, 6, RandomBelow);
    std::sort(mixed.begin(), mixed.end());
    EXPECT_EQ(mixed, (TQuizRow{"a", "b", "c", "d", "e", "f"}));
}

TEST(QuizQuestions, APhotoIsDrawnAndASpeciesWithoutPhotosShowsItsSketch)
{
    struct Case {
        int photos;
        int answer;
        std::string kind;
        int index;
        std::vector<int> asked;
    };
    for (const Case& c : {Case{0, 0, "gif", 1, {}}, Case{-1, 0, "gif", 1, {}}, Case{1, 0, "jpg", 1, {1}},
                          Case{5, 4, "jpg", 5, {5}}, Case{27, 10, "jpg", 11, {27}}}) {
        SCOPED_TRACE(c.photos);
        ScriptedRandom random({c.answer});
        const TQuizPicture picture = QuizPicture(c.photos, random.Source());
        EXPECT_EQ(picture.Kind, c.kind);
        EXPECT_EQ(picture.Index, c.index);
        EXPECT_EQ(random.asked, c.asked);
    }
}

TEST(QuizQuestions, ClicksAreCountedOnceAndAWrongAnswerWaitsForTheRightOne)
{
    TQuizTally tally;
    EXPECT_EQ(JudgeClick(tally, "Doctorfish", "Doctorfish"), TClickOutcome::coRight);
    EXPECT_EQ(tally.Answered, 1);
    EXPECT_EQ(tally.Right, 1);
    EXPECT_TRUE(MoreQuestions(tally, 3));

    EXPECT_EQ(JudgeClick(tally, "Tang, Blue", "Doctorfish"), TClickOutcome::coWrong);
    EXPECT_EQ(tally.Answered, 2);
    EXPECT_EQ(tally.Right, 1);
    EXPECT_TRUE(tally.ShowingAnswer);
    // The acknowledging click counts nothing, whatever it says.
    EXPECT_EQ(JudgeClick(tally, "Doctorfish", "Doctorfish"), TClickOutcome::coAcknowledged);
    EXPECT_EQ(tally.Answered, 2);
    EXPECT_EQ(tally.Right, 1);
    EXPECT_FALSE(tally.ShowingAnswer);

    // Case counts.
    EXPECT_EQ(JudgeClick(tally, "doctorfish", "Doctorfish"), TClickOutcome::coWrong);
    JudgeClick(tally, "Doctorfish", "Doctorfish");
    EXPECT_EQ(tally.Answered, 3);
    EXPECT_FALSE(MoreQuestions(tally, 3));
}

TEST(QuizQuestions, ScoreTexts)
{
    struct Case {
        int right, questions;
        const char* score;
    };
    for (const Case& c : {Case{7, 10, "70%"}, Case{0, 10, "0%"}, Case{25, 25, "100%"}, Case{13, 25, "52%"},
                          Case{33, 50, "66%"}, Case{99, 100, "99%"}, Case{0, 0, "0%"}})
        EXPECT_EQ(ScoreText(c.right, c.questions), c.score) << c.right << " of " << c.questions;
    EXPECT_EQ(CorrectText(7), "7 CORRECT");
    EXPECT_EQ(IncorrectText(3), "3 INCORRECT");
    EXPECT_EQ(QuestionText(0), "QUESTION 1");
    EXPECT_EQ(QuestionCountText(10), "10 QUESTIONS");
}

TEST(QuizQuestions, RandomBelowStaysInItsRange)
{
    EXPECT_EQ(RandomBelow(0), 0);
    EXPECT_EQ(RandomBelow(-5), 0);
    std::srand(3);
    for (int n : {1, 2, 7, 827})
        for (int k = 0; k < 200; ++k) {
            const int r = RandomBelow(n);
            EXPECT_GE(r, 0);
            EXPECT_LT(r, n);
        }
}

}  // namespace QuizQuestionsTestSource
