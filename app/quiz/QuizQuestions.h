// The picture quiz's decisions, apart from its window: what the three setting bars stand for,
// which species a quiz may ask about, the drawing of a quiz's whole question list, the order of
// a question's choices, the picture a question shows, the judging of a click and the texts of
// the score.  Plain functions over plain data: the main window's quiz page
// (Frm_main_quiz.cpp) reads its controls and tables, calls these and shows what they decide.
//
// Random draws come from a TRandom; the program passes RandomBelow, the C library's rand()
// modulo n, seeded once by the main window.  The draws are made in a fixed order (see
// DrawQuestionList, ShuffleChoices, QuizPicture), so a run from the same seed asks the same
// questions.  User-interface thread (rand() is not thread-safe).
//
// Decisions: docs/application.md, section "The picture quiz".
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace QuizQuestions {

constexpr int kMaxQuestions = 100;
constexpr int kMaxChoices = 6;
constexpr int kMinChoices = 3;
constexpr int kSettingPositions = 4;  // each bar runs from 0 to 3

// The page's fixed texts.  START/STOP is also the quiz's state: idle, or running.
constexpr const char* kStartCaption = "START";
constexpr const char* kStopCaption = "STOP";
constexpr const char* kEmptyChoice = ". . . . . . . . . . . . . . . . . . . . . . . .";
constexpr const char* kInfoText = "Name the fish by clicking below:";
constexpr const char* kWrongInfoText = "INCORRECT! The right answer is:";
constexpr const char* kIdleQuestionText = "QUESTION #";
constexpr const char* kIdleCorrectText = "# CORRECT";
constexpr const char* kIdleIncorrectText = "# INCORRECT";
constexpr const char* kConfirmStopText = "Do you really want to end the quiz in progress?";
constexpr const char* kNoPeekingText = "No peeking! Stop your quiz first.";
// The program's sounds after a right and after a wrong answer.
constexpr int kRightAnswerSound = 894, kWrongAnswerSound = 895;

// One question: the species codes of its choices.  As drawn, column 0 is the right answer.
using TQuizRow = std::array<std::string, kMaxChoices>;
// The whole question list; rows and columns past the quiz's size keep what they held.
using TQuizChoices = std::array<TQuizRow, kMaxQuestions>;

// The difficulty bar: label per position, and the Tag it stores (1: the other choices come
// from all species; 0: from the right answer's family first).  Positions from
// kFirstScientificDifficulty on show scientific names.
constexpr std::array<const char*, kSettingPositions> kDifficultyLabels = {"Low Difficulty", "Medium Difficulty",
                                                                         "High Difficulty", "Highest Difficulty"};
constexpr intptr_t kOthersFromAllSpecies = 1, kOthersFromFamily = 0;
constexpr std::array<intptr_t, kSettingPositions> kDifficultyTags = {kOthersFromAllSpecies, kOthersFromFamily,
                                                                     kOthersFromAllSpecies, kOthersFromFamily};
constexpr int kFirstScientificDifficulty = 2;
// The choices bar: label per position; the number of choices is the position plus kMinChoices.
constexpr std::array<const char*, kSettingPositions> kChoiceLabels = {"3 Choices", "4 Choices", "5 Choices",
                                                                     "6 Choices"};
// The questions bar: label per position, and the number of questions it stores as its Tag.
constexpr std::array<const char*, kSettingPositions> kQuestionLabels = {"10 Questions", "25 Questions",
                                                                       "50 Questions", "100 Questions"};
constexpr std::array<int, kSettingPositions> kQuestionCounts = {10, 25, 50, 100};

// Whether position is one the bars have.
constexpr bool IsSettingPosition(int position) { return position >= 0 && position < kSettingPositions; }

// random(n): a number from 0 to n - 1.
using TRandom = std::function<int(int n)>;
// The program's random(n): rand() modulo n, and 0 when n is 0 or less.
int RandomBelow(int n);

// A species node of the family tree: its family (the parent node's text) and its name.
struct TFamilySpecies {
    std::string Family;
    std::string Name;
};

// The species a quiz may ask about (the right answers): the code of every species node whose
// family is selected, in tree order.  A name the species-name table does not know is left
// out, since no record could show it.
std::vector<std::string> CandidateCodes(const std::vector<TFamilySpecies>& familyTree,
                                        const std::function<bool(const std::string& family)>& familySelected);
// The codes of the names of the alphabetical tree, in tree order, unknown names left out: the
// pool that other choices are drawn from when they are not taken from the family.
std::vector<std::string> SpeciesCodes(const std::vector<std::string>& names);

// The species codes of one family (a three-digit family number) in the species table's order.
using TFamilyCodes = std::function<std::vector<std::string>(const std::string& familyNumber)>;
// The name a question's button shows for a species code.
using TNameOf = std::function<std::string(const std::string& code)>;

struct TQuizSettings {
    int QuestionCount = kQuestionCounts[0];   // N: 1 to kMaxQuestions
    int ChoiceCount = kMinChoices;            // m: kMinChoices to kMaxChoices
    bool OthersFromAllSpecies = true;         // the difficulty bar's Tag is kOthersFromAllSpecies
};

// Why a quiz cannot start, or "" when it can: no family selected, or no species to ask about.
std::string CannotStartReason(int selectedFamilies, const std::vector<std::string>& candidates,
                              const std::vector<std::string>& allSpecies);

// Draws rows 0 to N-1 of choices.  For each question, in this order: the right answer
// candidates[random(count)] (with replacement: a species may be asked twice); then the other
// m-1 choices, taken without replacement, random(count left) each, either from allSpecies
// less the right answer, or from the right answer's family less the right answer
// (familyCodes) and, once the family is used up, from allSpecies less the choices drawn; so no
// species is a question's choice twice unless allSpecies holds fewer than m (then the rest are
// allSpecies[random(count)]); then progress(i * 100 / N).  Columns m and up are left alone.
// With nameOf (the name a button shows), a species drawn whose name is already a choice's is
// passed over as well (taken out of its pool, the next drawn), so no two buttons read alike.
// Settings out of range, no candidates or species to choose from (CannotStartReason names
// these), or a draw from the family without familyCodes throw std::invalid_argument before
// any row is drawn.
void DrawQuestionList(TQuizChoices& choices, const TQuizSettings& settings, const std::vector<std::string>& candidates,
                      const std::vector<std::string>& allSpecies, const TFamilyCodes& familyCodes,
                      const TRandom& random, const std::function<void(int percent)>& progress,
                      const TNameOf& nameOf = {});

// Mixes the first choiceCount choices of row in place: each position j from 0 on is swapped
// with position random(choiceCount).  A choiceCount outside 0 to kMaxChoices throws
// std::invalid_argument, a draw outside the choices std::out_of_range; the row is then left
// as the swaps before it made it.
void ShuffleChoices(TQuizRow& row, int choiceCount, const TRandom& random);

// The picture a question shows of a species with photoCount photos: photo random(count) + 1,
// or the species' own sketch when it has none.  Draws nothing for a species without photos.
struct TQuizPicture {
    const char* Kind;  // the media kind: "jpg" or "gif"
    int Index;
};
TQuizPicture QuizPicture(int photoCount, const TRandom& random);

// The tally of a running quiz and what a click on a choice did to it.
struct TQuizTally {
    int Answered = 0;            // questions answered; also the question on screen
    int Right = 0;               // questions answered right
    bool ShowingAnswer = false;  // the right answer is shown after a wrong one
};
enum class TClickOutcome {
    coAcknowledged,  // the click only acknowledged the shown right answer; counts nothing
    coRight,
    coWrong,         // the right answer is now to be shown and acknowledged
};
// Judges a click on a button captioned caption while answer is the right answer's name
// (exact comparison) and updates tally.
TClickOutcome JudgeClick(TQuizTally& tally, const std::string& caption, const std::string& answer);
// Whether the quiz goes on to another question once the click just judged is done with
// (a right answer, or an acknowledged one).
bool MoreQuestions(const TQuizTally& tally, int questionCount);

// The score texts: "7 CORRECT", "3 INCORRECT", "QUESTION 4" (the question after answered),
// "10 QUESTIONS" and the final "70%" (right * 100 / N without decimals; "0%" for no questions).
std::string CorrectText(int right);
std::string IncorrectText(int wrong);
std::string QuestionText(int answered);
std::string QuestionCountText(int questionCount);
std::string ScoreText(int right, int questionCount);

}  // namespace QuizQuestions
