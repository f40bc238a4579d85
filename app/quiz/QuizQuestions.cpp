/*
 * Turns plain lists of species codes into a quiz's questions and judges the clicks on them,
 * keeping no state of its own. Names from the family tree and the alphabetical tree first become
 * codes through FishNames, and CannotStartReason tells whether those lists can feed a quiz.
 * DrawQuestionList then fills one row per question with the right answer in column 0, and
 * ShuffleChoices mixes a row. JudgeClick updates the caller's tally, which MoreQuestions and the
 * score texts are then worked out from. Apart from RandomBelow, randomness comes in through the
 * caller's TRandom, so the order of draws decides the outcome.
 */
#include "app/quiz/QuizQuestions.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/lookup/FishNames.h"
#include "framework/runtime/text/Numbers.h"

namespace QuizQuestions {

namespace {

constexpr std::size_t kFamilyNumberLength = 3;  // "001" of "001-01"
constexpr int kPercent = 100;

std::string KnownCode(const std::string& name)
{
    return FishNames::SpeciesCode(name);
}

bool IsKnown(const std::string& code) { return code != FishNames::NoSpeciesID; }

// One draw of a position of pool: random(count).
std::size_t DrawIndex(const std::vector<std::string>& pool, const TRandom& random)
{
    const int at = random(static_cast<int>(pool.size()));
    // An empty pool also ends here: even a draw of 0 is not below a size of 0, so no caller
    // indexes into nothing.
    if (at < 0 || static_cast<std::size_t>(at) >= pool.size())
        throw std::out_of_range("The quiz's random draw fell outside its list");
    return static_cast<std::size_t>(at);
}

// The reference points into pool, so copy the code before pool changes.
const std::string& DrawFrom(const std::vector<std::string>& pool, const TRandom& random)
{
    return pool[DrawIndex(pool, random)];
}

// One draw of pool's codes, taken out of it: draws without replacement.
std::string TakeFrom(std::vector<std::string>& pool, const TRandom& random)
{
    const std::size_t r = DrawIndex(pool, random);
    std::string code = std::move(pool[r]);
    // Erasing keeps the remaining codes in order, which the next draw depends on: a swap with the
    // last element would give other questions from the same seed.
    pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(r));
    return code;
}

// The codes of pool that are not among the row's first `drawn` choices.
std::vector<std::string> Without(std::vector<std::string> pool, const TQuizRow& row, int drawn)
{
    // Only the columns already drawn count. Those from `drawn` on may still hold codes of an
    // earlier quiz and must not exclude anything.
    const auto end = row.begin() + drawn;
    std::erase_if(pool, [&](const std::string& code) { return std::find(row.begin(), end, code) != end; });
    return pool;
}

}  // namespace

int RandomBelow(int n)
{
    // The test comes first because a modulo by zero is undefined.
    return n <= 0 ? 0 : std::rand() % n;
}

std::vector<std::string> CandidateCodes(const std::vector<TFamilySpecies>& familyTree,
                                        const std::function<bool(const std::string& family)>& familySelected)
{
    std::vector<std::string> codes;
    for (const TFamilySpecies& node : familyTree) {
        if (!familySelected(node.Family))
            continue;
        std::string code = KnownCode(node.Name);
        if (IsKnown(code))
            codes.push_back(std::move(code));
    }
    return codes;
}

std::vector<std::string> SpeciesCodes(const std::vector<std::string>& names)
{
    std::vector<std::string> codes;
    codes.reserve(names.size());
    for (const std::string& name : names) {
        std::string code = KnownCode(name);
        if (IsKnown(code))
            codes.push_back(std::move(code));
    }
    return codes;
}

std::string CannotStartReason(int selectedFamilies, const std::vector<std::string>& candidates,
                              const std::vector<std::string>& allSpecies)
{
    // Tested before the lists, since without a selected family the candidates are empty too and
    // the less fitting second text would show.
    if (selectedFamilies <= 0)
        return "Select one or more families under \"Select questions from\", then click START.";
    if (candidates.empty() || allSpecies.empty())
        return "The selected families hold no species to ask about. Select other families, then click START.";
    return "";
}

void DrawQuestionList(TQuizChoices& choices, const TQuizSettings& settings, const std::vector<std::string>& candidates,
                      const std::vector<std::string>& allSpecies, const TFamilyCodes& familyCodes,
                      const TRandom& random, const std::function<void(int percent)>& progress,
                      const TNameOf& nameOf)
{
    const int n = settings.QuestionCount, m = settings.ChoiceCount;
    // These limits also keep the row and column indexes below inside the fixed arrays of
    // TQuizChoices.
    if (n < 1 || n > kMaxQuestions || m < kMinChoices || m > kMaxChoices)
        throw std::invalid_argument("A quiz has 1 to 100 questions of 3 to 6 choices");
    if (candidates.empty() || allSpecies.empty())
        throw std::invalid_argument("A quiz needs species to ask about and species to choose from");
    if (!settings.OthersFromAllSpecies && !familyCodes)
        throw std::invalid_argument("A quiz that draws from the family needs the family's species");

    for (int i = 0; i < n; ++i) {
        TQuizRow& row = choices[static_cast<std::size_t>(i)];
        row[0] = DrawFrom(candidates, random);
        // The other choices: the answer's family first where asked for, then the whole list,
        // each without the choices drawn before it, so that no question shows a species twice
        // (two buttons with the answer's name, say).  Only a list with fewer species than
        // choices repeats one.
        std::vector<std::string> family;
        if (!settings.OthersFromAllSpecies) {
            // A right answer "001-01" asks for family "001".
            family = familyCodes(row[0].substr(0, kFamilyNumberLength));
            // A right answer the table lacks is simply not among its family.
            if (auto it = std::find(family.begin(), family.end(), row[0]); it != family.end())
                family.erase(it);
        }
        // Where species share the name their buttons show (several "Hypoplectrus sp."), a
        // species whose name a button of the question shows already is passed over too.
        std::vector<std::string> shown;
        if (nameOf)
            shown.push_back(nameOf(row[0]));
        // Draws from pool until a choice fits, and returns false once pool is empty. A passed-over
        // species has already been written to choice, so after false the caller must fill choice
        // again. It need not go back into pool, because names are only added to shown and its name
        // stays taken for this question.
        const auto takeNew = [&](std::vector<std::string>& pool, std::string& choice) {
            while (!pool.empty()) {
                choice = TakeFrom(pool, random);
                if (!nameOf)
                    return true;
                std::string name = nameOf(choice);
                if (std::find(shown.begin(), shown.end(), name) == shown.end()) {
                    shown.push_back(std::move(name));
                    return true;
                }
            }
            return false;
        };
        // Built at most once per question, when the family first falls short. With 5 choices and a
        // family that gives two others, columns 1 and 2 come from the family and j = 3 builds the
        // list without columns 0 to 2. Column 4 reuses it, as TakeFrom has already removed what
        // column 3 drew.
        std::optional<std::vector<std::string>> others;
        for (int j = 1; j < m; ++j) {
            std::string& choice = row[static_cast<std::size_t>(j)];
            if (takeNew(family, choice))
                continue;
            if (!others)
                others = Without(allSpecies, row, j);
            // The last resort draws from the full list without looking at codes or names, so that
            // the column is filled in any case.
            if (!takeNew(*others, choice))
                choice = DrawFrom(allSpecies, random);
        }
        // With 10 questions this reports 0, 10 and so on up to 90; 100 is not reported.
        if (progress)
            progress(i * kPercent / n);
    }
}

void ShuffleChoices(TQuizRow& row, int choiceCount, const TRandom& random)
{
    if (choiceCount < 0 || choiceCount > kMaxChoices)
        throw std::invalid_argument("A question has at most 6 choices");
    // The right answer may leave column 0 here, so its code or name must be noted before the row
    // is mixed.
    for (int j = 0; j < choiceCount; ++j) {
        const int other = random(choiceCount);
        if (other < 0 || other >= choiceCount)
            throw std::out_of_range("The quiz's random draw fell outside its choices");
        std::swap(row[static_cast<std::size_t>(j)], row[static_cast<std::size_t>(other)]);
    }
}

TQuizPicture QuizPicture(int photoCount, const TRandom& random)
{
    constexpr int kOwnSketch = 1;
    if (photoCount <= 0)
        return {"gif", kOwnSketch};
    // With 3 photos the draw gives 0 to 2 and the index 1 to 3.
    return {"jpg", random(photoCount) + 1};
}

TClickOutcome JudgeClick(TQuizTally& tally, const std::string& caption, const std::string& answer)
{
    // After a wrong answer the next click lands here whatever its caption. Answered already rose
    // with the wrong click, so counting again would skip a question.
    if (tally.ShowingAnswer) {
        tally.ShowingAnswer = false;
        return TClickOutcome::coAcknowledged;
    }
    ++tally.Answered;
    if (caption == answer) {
        ++tally.Right;
        return TClickOutcome::coRight;
    }
    tally.ShowingAnswer = true;
    return TClickOutcome::coWrong;
}

bool MoreQuestions(const TQuizTally& tally, int questionCount)
{
    // Answered already includes the click just judged: after the tenth of 10 questions, 10 > 10 is
    // false and the quiz ends.
    return questionCount > tally.Answered;
}

std::string CorrectText(int right) { return std::to_string(right) + " CORRECT"; }
std::string IncorrectText(int wrong) { return std::to_string(wrong) + " INCORRECT"; }
std::string QuestionText(int answered) { return "QUESTION " + std::to_string(answered + 1); }
std::string QuestionCountText(int questionCount) { return std::to_string(questionCount) + " QUESTIONS"; }

std::string ScoreText(int right, int questionCount)
{
    // The product is a double, so the division keeps its fraction: 1 right of 8 gives 12.5 before
    // formatting, not 12.
    const double percent = questionCount > 0 ? right * static_cast<double>(kPercent) / questionCount : 0.0;
    return Numbers::FormatFixed(percent, 0, 0) + "%";
}

}  // namespace QuizQuestions
