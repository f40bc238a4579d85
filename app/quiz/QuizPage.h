// The quiz page: its controls, the state of the quiz running on it and its handlers, held by the
// main window (TFMain::Quiz(), which builds it on first use).  Built and handled in
// Frm_main_quiz.cpp; what a quiz asks and how a click counts is QuizQuestions'
// affair.  User-interface thread.
#pragma once

#include <array>
#include <string>

#include "app/quiz/QuizQuestions.h"
#include "components/kitControls/kitControls.h"
#include "framework/visual/controls/Buttons.h"
#include "framework/visual/controls/ComCtrls.h"
#include "framework/visual/controls/ExtCtrls.h"
#include "framework/visual/controls/ListControls.h"
#include "framework/visual/controls/StdCtrls.h"

namespace Frm_main {
class TFMain;
}

namespace QuizPage {

class TQuizPage {
public:
    // The family list's height, folded and open over the quiz.
    static constexpr int kFamiliesFoldedHeight = 44, kFamiliesOpenHeight = 300;

    // The page of form; its controls come with Build.
    explicit TQuizPage(Frm_main::TFMain& form) : form_(form) {}
    TQuizPage(const TQuizPage&) = delete;
    TQuizPage& operator=(const TQuizPage&) = delete;

    // Builds the page's controls on the form's quiz sheet, owned by the form, and binds them.
    // Throws Exceptions::Exception when the program lacks its family list.
    void Build();

    void TrackBarQuizDifficultyChange(Classes::TObject* sender);
    void TrackBarQuizNumChoicesChange(Classes::TObject* sender);
    void TrackBarQuizNumQuestionsChange(Classes::TObject* sender);
    void ButtonQuizStartClick(Classes::TObject* sender);
    void ButQuizClick(Classes::TObject* sender);
    // The family list opens downwards over the quiz while the mouse is on it; the page, its
    // labels and buttons fold it again.
    void ListBoxQuizFamiliesMouseMove(Classes::TObject* sender, Controls::TShiftState shift, int x, int y);
    void QuizWinMouseMove(Classes::TObject* sender, Controls::TShiftState shift, int x, int y);

    // The name a choice shows for code: its record's CNAME at the two lower difficulties,
    // else its SNAME (CNAME where the species has none).  Moves TableFish to the record; a
    // code without a record shows as the code itself.
    std::string QuizChoiceName(const std::string& code);
    // Shows question q of QuizChoices: picture, mixed choices, counters, with the wipe when
    // the effects box is ticked.  A q past the drawn questions throws std::out_of_range.
    void ShowQuizQuestion(int q);

    // The settings on the left.
    StdCtrls::TLabel *LabelQuizDifficulty = nullptr, *LabelQuizNumChoices = nullptr,
                     *LabelQuizNumQuestions = nullptr, *Label3 = nullptr;
    ComCtrls::TTrackBar *TrackBarQuizDifficulty = nullptr, *TrackBarQuizNumChoices = nullptr,
                        *TrackBarQuizNumQuestions = nullptr;
    ListControls::TListBox* ListBoxQuizFamilies = nullptr;
    ListControls::TCheckBox *CheckBoxQuizSound = nullptr, *CheckBoxQuizEffects = nullptr;
    StdCtrls::TButton* ButtonQuizStart = nullptr;
    StdCtrls::TLabel *LabelQuizRemaining = nullptr, *LabelQuizCorrect = nullptr, *LabelQuizIncorrect = nullptr,
                     *LabelQuizInfo = nullptr;
    // The picture with its answers on the right.
    std::array<Buttons::TSpeedButton*, 6> ButQuiz{};  // ButQuiz1..6
    ExtCtrls::TPanel* PanelQuiz = nullptr;
    StdCtrls::TLabel* LabelQuizResults = nullptr;
    kitControls::TkitImage* ImageQuiz = nullptr;

    // The quiz running.
    QuizQuestions::TQuizChoices QuizChoices;  // the drawn questions, as species codes
    int QuizAnswered = 0;                     // questions answered; the one on screen
    int QuizRight = 0;
    bool QuizShowingAnswer = false;  // the right answer is shown after a wrong one
    std::string QuizAnswer;          // the name of the right answer on screen

private:
    Frm_main::TFMain& form_;
    bool handling_ = false;  // a click of the page is being handled

    // Fills ListBoxQuizFamilies with the program's family list, in the family tree's order.
    // Throws Exceptions::Exception when the program lacks it.
    void LoadQuizFamilies();
    void StartQuiz();
    void StopQuiz();
    void EndQuiz();
    void SetSettingsEnabled(bool enabled);
    void ClearChoiceButtons();
    int ChoiceCount() const;
    int QuestionCount() const;
    void PlayAnswerSound(int resource) const;
};

}  // namespace QuizPage
