// The quiz page's controls and the state of the quiz running on it, held by the main window
// (TFMain::Quiz).  The page is built and handled in Frm_main_quiz.cpp; what a quiz asks and how
// a click counts is QuizQuestions' affair.  User-interface thread.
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

namespace QuizPage {

struct TQuizPage {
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
};

}  // namespace QuizPage
