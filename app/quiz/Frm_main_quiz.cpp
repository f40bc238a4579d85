// The main window's picture quiz: its setting bars, START and STOP, each question with its
// picture and choice buttons, the feedback after a click and the final score.  What to ask and
// how a click counts is decided by QuizQuestions; here the controls are read and set.
#include "app/mainwindow/Frm_main.h"

#include <QFile>

#include <algorithm>
#include <utility>

#include "app/mainwindow/WindowLayout.h"
#include "app/media/ImageLoader.h"
#include "app/quiz/QuizQuestions.h"
#include "engine/dataset/Utzfds.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/visual/graphics/Colors.h"
#include "framework/visual/forms/Dialogs.h"
#include "framework/visual/media/MMSystem.h"
#include "framework/visual/text/QtText.h"

namespace Frm_main {

using namespace QuizQuestions;

namespace {

constexpr int kCutTransition = 0, kWipeTransition = 1;  // items of RSTransitions
constexpr std::size_t kMaxKeyLength = 100;
constexpr std::size_t kFamilyNumberLength = 3;
constexpr const char* kFamiliesResource = ":/resources/quiz-families.txt";
constexpr const char* kInstructionPicture = "bitmap-893";
constexpr int kQuizSettingMax = 3;
constexpr int kQuizScoreHeight = -12, kQuizPercentHeight = -64;
constexpr Colors::TColor kRightColour = Colors::RGB(0, 255, 0), kWrongColour = Colors::RGB(255, 0, 0);

// A transition prepared on the quiz page.  Should the page's change fail half way, the
// preparation is released, so that no stale picture stays over the page.
class TPageTransition {
public:
    TPageTransition(TransEff::TTransitionEffect* effect, Controls::TWinControl* page) : effect_(effect)
    {
        effect_->Prepare(page, page->ClientRect());
    }
    ~TPageTransition()
    {
        if (effect_)
            effect_->UnPrepare();
    }
    TPageTransition(const TPageTransition&) = delete;
    TPageTransition& operator=(const TPageTransition&) = delete;
    void Execute() { std::exchange(effect_, nullptr)->Execute(); }

private:
    TransEff::TTransitionEffect* effect_;
};

void SetCaptionInColour(StdCtrls::TLabel* label, const std::string& text, Colors::TColor colour)
{
    Graphics::TFont font = label->Font();
    font.Color = colour;
    label->SetFont(font);
    label->SetCaption(text);
}

// Every species node (level 1) of the family tree with its family's name, in tree order.
std::vector<TFamilySpecies> FamilyTreeSpecies(THETreeView& tree)
{
    std::vector<TFamilySpecies> species;
    for (TTreeNode* node = tree.Items()->GetFirstNode(); node; node = node->GetNext())
        if (node->Level() == 1)
            species.push_back({node->Parent()->Text(), node->Text()});
    return species;
}

std::vector<std::string> NodeTexts(THETreeView& tree)
{
    std::vector<std::string> texts;
    for (TTreeNode* node = tree.Items()->GetFirstNode(); node; node = node->GetNext())
        texts.push_back(node->Text());
    return texts;
}

// The species codes of one family, read from the species table from the family's first row on.
std::vector<std::string> FamilyCodesOf(Utzfds::TTzDbf& fish, const std::string& family)
{
    std::vector<std::string> codes;
    fish.First();
    fish.FindNear(family);
    for (; !fish.Eof(); fish.Next()) {
        std::string id = fish.FieldByName("ID")->AsString();
        if (id.compare(0, kFamilyNumberLength, family) != 0)
            break;
        codes.push_back(std::move(id));
    }
    return codes;
}

void SetSettingsEnabled(TFMain& form, bool enabled)
{
    for (Controls::TControl* c : std::initializer_list<Controls::TControl*>{
             form.Quiz.TrackBarQuizDifficulty, form.Quiz.TrackBarQuizNumQuestions, form.Quiz.TrackBarQuizNumChoices,
             form.Quiz.ListBoxQuizFamilies})
        c->SetEnabled(enabled);
}

void ClearChoiceButtons(TFMain& form)
{
    for (Buttons::TSpeedButton* b : form.Quiz.ButQuiz) {
        b->SetCaption(kEmptyChoice);
        b->SetEnabled(false);
    }
}

// Shows the label of a bar's position; false, with nothing changed, for a position the bar
// was not made for.
bool ShowSettingLabel(const ComCtrls::TTrackBar& bar, TLabel& label,
                      const std::array<const char*, kSettingPositions>& labels)
{
    const int position = bar.Position();
    if (!IsSettingPosition(position))
        return false;
    label.SetCaption(labels[static_cast<std::size_t>(position)]);
    return true;
}

int ChoiceCount(const TFMain& form) { return form.Quiz.TrackBarQuizNumChoices->Position() + kMinChoices; }
int QuestionCount(const TFMain& form) { return static_cast<int>(form.Quiz.TrackBarQuizNumQuestions->Tag); }

TransEff::TTransitionEffect* QuestionTransition(TFMain& form)
{
    return form.RSTransitions->GetTransition(form.Quiz.CheckBoxQuizEffects->Checked() ? kWipeTransition : kCutTransition);
}

void PlayAnswerSound(TFMain& form, int resource)
{
    if (form.Quiz.CheckBoxQuizSound->Checked())
        MMSystem::PlaySound(resource, MMSystem::SND_RESOURCE | MMSystem::SND_ASYNC);
}

void StartQuiz(TFMain& form)
{
    std::vector<std::string> candidates, allSpecies;
    int selectedFamilies = 0;
    {
        Forms::TBusyCursor busy;
        const std::vector<std::string> families = form.Quiz.ListBoxQuizFamilies->Items();
        const auto selected = [&](const std::string& family) {
            const auto it = std::find(families.begin(), families.end(), family);
            return it != families.end() && form.Quiz.ListBoxQuizFamilies->Selected(static_cast<int>(it - families.begin()));
        };
        candidates = CandidateCodes(FamilyTreeSpecies(*form.Browser.TreeBrowserByFamily), selected);
        allSpecies = SpeciesCodes(NodeTexts(*form.Browser.TreeBrowserByAlpha));
        selectedFamilies = form.Quiz.ListBoxQuizFamilies->SelCount();
    }
    if (const std::string reason = CannotStartReason(selectedFamilies, candidates, allSpecies); !reason.empty()) {
        Dialogs::ShowMessage(reason);
        return;
    }

    Forms::TBusyCursor busy;
    TQuizSettings settings;
    settings.QuestionCount = QuestionCount(form);
    settings.ChoiceCount = ChoiceCount(form);
    settings.OthersFromAllSpecies = form.Quiz.TrackBarQuizDifficulty->Tag == kOthersFromAllSpecies;
    Utzfds::TTzDbf& fish = form.TableFish();
    DrawQuestionList(
        form.Quiz.QuizChoices, settings, candidates, allSpecies,
        [&fish](const std::string& family) { return FamilyCodesOf(fish, family); }, RandomBelow,
        [&form](int percent) { form.ProgressBar->SetPosition(percent); });
    form.ProgressBar->SetPosition(0);

    form.Quiz.QuizAnswered = 0;
    form.Quiz.QuizRight = 0;
    form.Quiz.QuizShowingAnswer = false;
    SetSettingsEnabled(form, false);
    form.Quiz.ButtonQuizStart->SetCaption(kStopCaption);
    form.ShowQuizQuestion(0);
}

void StopQuiz(TFMain& form)
{
    if (Dialogs::MessageDlg(kConfirmStopText, Dialogs::TMsgDlgType::mtConfirmation, Dialogs::mbYes | Dialogs::mbNo) !=
        Dialogs::mrYes)
        return;
    TPageTransition cut(form.TransCut, form.TSQuiz);
    form.Quiz.PanelQuiz->SetColor(Colors::clBlack);
    SetSettingsEnabled(form, true);
    SetCaptionInColour(form.Quiz.LabelQuizInfo, kInfoText, Colors::clBlue);
    form.Quiz.ButtonQuizStart->SetCaption(kStartCaption);
    ClearChoiceButtons(form);
    form.Quiz.LabelQuizRemaining->SetCaption(kIdleQuestionText);
    form.Quiz.LabelQuizCorrect->SetCaption(kIdleCorrectText);
    form.Quiz.LabelQuizIncorrect->SetCaption(kIdleIncorrectText);
    form.Quiz.ImageQuiz->Picture().Bitmap().LoadFromResourceName(kInstructionPicture);
    cut.Execute();
}

void EndQuiz(TFMain& form)
{
    const int questions = QuestionCount(form);
    form.Quiz.ButtonQuizStart->SetCaption(kStartCaption);
    form.Quiz.PanelQuiz->SetColor(Colors::clBtnFace);
    ClearChoiceButtons(form);
    SetSettingsEnabled(form, true);
    form.Quiz.LabelQuizCorrect->SetCaption(CorrectText(form.Quiz.QuizRight));
    form.Quiz.LabelQuizIncorrect->SetCaption(IncorrectText(questions - form.Quiz.QuizRight));
    form.Quiz.LabelQuizRemaining->SetCaption(QuestionCountText(questions));
    form.Quiz.ImageQuiz->Hide();
    SetCaptionInColour(form.Quiz.LabelQuizInfo, kInfoText, Colors::clBlue);
    form.Quiz.PanelQuiz->SetCaption(ScoreText(form.Quiz.QuizRight, questions));
}

}  // namespace

void TFMain::BuildQuizPage()
{
    using WindowLayout::B;
    using WindowLayout::Place;
    // The settings on the left, the picture with its answers on the right.
    Controls::TWinControl* quiz = TSQuiz;
    constexpr const char* kQuizHint = "See Help (press F1) for quiz setup instructions";
    struct Track {
        const char *label, *track, *caption;
        int top;
        intptr_t tag;
        TLabel** labelMember;
        ComCtrls::TTrackBar** member;
    };
    const std::array<Track, 3> tracks = {{
        {"LabelQuizDifficulty", "TrackBarQuizDifficulty", "Low Difficulty", 4, 1, &Quiz.LabelQuizDifficulty,
         &Quiz.TrackBarQuizDifficulty},
        {"LabelQuizNumChoices", "TrackBarQuizNumChoices", "3 Choices", 54, -1, &Quiz.LabelQuizNumChoices,
         &Quiz.TrackBarQuizNumChoices},
        {"LabelQuizNumQuestions", "TrackBarQuizNumQuestions", "10 Questions", 104, 10, &Quiz.LabelQuizNumQuestions,
         &Quiz.TrackBarQuizNumQuestions},
    }};
    for (const Track& t : tracks) {
        *t.labelMember = Place<TLabel>(this, quiz, t.label, B(8, t.top, 150, 13), t.caption);
        auto* bar = Place<ComCtrls::TTrackBar>(this, quiz, t.track, B(4, t.top + 14, 160, 32), "", kQuizHint);
        bar->SetMax(kQuizSettingMax);
        bar->SetPageSize(1);
        bar->SetFrequency(1);
        bar->Tag = t.tag;
        *t.member = bar;
    }
    Quiz.TrackBarQuizDifficulty->OnChange = [this](Classes::TObject* s) { TrackBarQuizDifficultyChange(s); };
    Quiz.TrackBarQuizNumChoices->OnChange = [this](Classes::TObject* s) { TrackBarQuizNumChoicesChange(s); };
    Quiz.TrackBarQuizNumQuestions->OnChange = [this](Classes::TObject* s) { TrackBarQuizNumQuestionsChange(s); };
    Quiz.Label3 = Place<TLabel>(this, quiz, "Label3", B(8, 154, 150, 13), "Select questions from");
    Quiz.ListBoxQuizFamilies = Place<TListBox>(this, quiz, "ListBoxQuizFamilies", B(4, 170, 160, kQuizFamiliesFoldedHeight), "",
                                          kQuizHint);
    Quiz.ListBoxQuizFamilies->SetMultiSelect(true);
    LoadQuizFamilies();
    Quiz.CheckBoxQuizSound = Place<TCheckBox>(this, quiz, "CheckBoxQuizSound", B(8, 222, 72, 17), "Sounds", kQuizHint);
    Quiz.CheckBoxQuizEffects = Place<TCheckBox>(this, quiz, "CheckBoxQuizEffects", B(86, 222, 72, 17), "Effects", kQuizHint);
    Quiz.CheckBoxQuizSound->SetChecked(true);
    Quiz.CheckBoxQuizEffects->SetChecked(true);
    Quiz.ButtonQuizStart = Place<TButton>(this, quiz, "ButtonQuizStart", B(4, 248, 160, 32), QuizQuestions::kStartCaption,
                                     kQuizHint);
    Quiz.ButtonQuizStart->OnClick = [this](Classes::TObject* s) { ButtonQuizStartClick(s); };

    Graphics::TFont arialBold = Font();
    arialBold.Style |= Graphics::fsBold;
    arialBold.Name = "Arial";
    Graphics::TFont score = arialBold;
    score.Height = kQuizScoreHeight;
    struct Score {
        const char *name, *caption;
        Colors::TColor color;
        int top;
        TLabel** member;
    };
    for (const Score& sc : {Score{"LabelQuizRemaining", QuizQuestions::kIdleQuestionText, Colors::clWindowText, 292, &Quiz.LabelQuizRemaining},
                            Score{"LabelQuizCorrect", QuizQuestions::kIdleCorrectText, Colors::clGreen, 312, &Quiz.LabelQuizCorrect},
                            Score{"LabelQuizIncorrect", QuizQuestions::kIdleIncorrectText, Colors::clRed, 332, &Quiz.LabelQuizIncorrect}}) {
        Graphics::TFont f = score;
        f.Color = sc.color;
        *sc.member = Place<TLabel>(this, quiz, sc.name, B(8, sc.top, 156, 16), sc.caption);
        (*sc.member)->SetFont(f);
    }
    Quiz.LabelQuizInfo = Place<TLabel>(this, quiz, "LabelQuizInfo", B(176, 4, 430, 16), QuizQuestions::kInfoText);
    Graphics::TFont info = arialBold;
    info.Color = Colors::clBlue;
    Quiz.LabelQuizInfo->SetFont(info);
    Quiz.PanelQuiz = Place<ExtCtrls::TPanel>(this, quiz, "PanelQuiz", B(176, 22, 324, 244), "%");
    Graphics::TFont big = arialBold;
    big.Height = kQuizPercentHeight;
    big.Color = Colors::clBlue;
    Quiz.PanelQuiz->SetFont(big);
    Quiz.PanelQuiz->SetColor(Colors::clBlack);
    Quiz.LabelQuizResults = Place<TLabel>(this, Quiz.PanelQuiz, "LabelQuizResults", B(2, 40, 320, 20), "YOUR SCORE:");
    Quiz.LabelQuizResults->SetAlignment(Controls::TAlignment::taCenter);
    Quiz.LabelQuizResults->SetFont(info);
    Quiz.ImageQuiz = Place<kitControls::TkitImage>(this, Quiz.PanelQuiz, "ImageQuiz", B(2, 2, 320, 240));
    Quiz.ImageQuiz->SetStretch(true);
    Quiz.ImageQuiz->SetCenter(true);
    Quiz.ImageQuiz->SetProportional(true);
    Quiz.ImageQuiz->SetCaptionWhenEmpty(false);
    Quiz.ImageQuiz->Picture().Bitmap().LoadFromResourceName("bitmap-893");
    for (size_t i = 0; i < Quiz.ButQuiz.size(); ++i) {
        const int col = static_cast<int>(i % 2), row = static_cast<int>(i / 2);
        auto* b = Place<Buttons::TSpeedButton>(this, quiz, ("ButQuiz" + std::to_string(i + 1)).c_str(),
                                               B(176 + col * 218, 274 + row * 30, 214, 26),
                                               QuizQuestions::kEmptyChoice);
        b->Flat = true;
        b->SetEnabled(false);
        b->SetFont(arialBold);
        b->OnClick = [this](Classes::TObject* s) { ButQuizClick(s); };
        Quiz.ButQuiz[i] = b;
    }
    // The family list opens when the mouse comes onto it; the page and its parts fold it.
    Quiz.ListBoxQuizFamilies->OnMouseEnter = [this](Classes::TObject* s) { ListBoxQuizFamiliesMouseMove(s, 0, 0, 0); };
    Quiz.ListBoxQuizFamilies->OnMouseMove = [this](Classes::TObject* s, Controls::TShiftState sh, int x, int y) {
        ListBoxQuizFamiliesMouseMove(s, sh, x, y);
    };
    std::vector<Controls::TControl*> folding = {TSQuiz, Quiz.LabelQuizDifficulty, Quiz.LabelQuizNumChoices, Quiz.LabelQuizNumQuestions,
                                                Quiz.Label3, Quiz.LabelQuizRemaining, Quiz.LabelQuizCorrect, Quiz.LabelQuizIncorrect,
                                                Quiz.LabelQuizInfo, Quiz.CheckBoxQuizSound, Quiz.ButtonQuizStart, Quiz.ImageQuiz};
    folding.insert(folding.end(), Quiz.ButQuiz.begin(), Quiz.ButQuiz.end());
    for (Controls::TControl* c : folding)
        c->OnMouseMove = [this](Classes::TObject* s, Controls::TShiftState sh, int x, int y) {
            QuizWinMouseMove(s, sh, x, y);
        };
}

void TFMain::LoadQuizFamilies()
{
    QFile file(kFamiliesResource);
    if (!file.open(QIODevice::ReadOnly))
        throw Exceptions::Exception("The program's list of quiz families is missing");
    std::vector<std::string> families;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QByteArray name = line.trimmed();
        if (!name.isEmpty())
            families.push_back(name.toStdString());
    }
    Quiz.ListBoxQuizFamilies->SetItems(families);
}

void TFMain::PCPageChanging(Classes::TObject*, bool& allowChange)
{
    allowChange = Quiz.ButtonQuizStart->Caption() == kStartCaption;
    if (!allowChange)
        Dialogs::ShowMessage(kNoPeekingText);
}

void TFMain::TrackBarQuizDifficultyChange(Classes::TObject*)
{
    if (ShowSettingLabel(*Quiz.TrackBarQuizDifficulty, *Quiz.LabelQuizDifficulty, kDifficultyLabels))
        Quiz.TrackBarQuizDifficulty->Tag = kDifficultyTags[static_cast<std::size_t>(Quiz.TrackBarQuizDifficulty->Position())];
}

void TFMain::TrackBarQuizNumChoicesChange(Classes::TObject*)
{
    ShowSettingLabel(*Quiz.TrackBarQuizNumChoices, *Quiz.LabelQuizNumChoices, kChoiceLabels);
}

void TFMain::TrackBarQuizNumQuestionsChange(Classes::TObject*)
{
    if (ShowSettingLabel(*Quiz.TrackBarQuizNumQuestions, *Quiz.LabelQuizNumQuestions, kQuestionLabels))
        Quiz.TrackBarQuizNumQuestions->Tag = kQuestionCounts[static_cast<std::size_t>(Quiz.TrackBarQuizNumQuestions->Position())];
}

void TFMain::ButtonQuizStartClick(Classes::TObject*)
{
    if (Quiz.ButtonQuizStart->Caption() == kStopCaption)
        StopQuiz(*this);
    else
        StartQuiz(*this);
}

std::string TFMain::QuizChoiceName(const std::string& code)
{
    Utzfds::TTzDbf& fish = TableFish();
    if (!fish.FindExact(code.substr(0, kMaxKeyLength)))
        return code;  // never the name of whatever record happens to be current
    const bool scientific = Quiz.TrackBarQuizDifficulty->Position() >= kFirstScientificDifficulty;
    std::string name = fish.FieldByName(scientific ? "SNAME" : "CNAME")->AsString();
    if (name.empty())
        name = fish.FieldByName("CNAME")->AsString();  // a species without a scientific name
    return name;
}

void TFMain::ShowQuizQuestion(int q)
{
    TPageTransition change(QuestionTransition(*this), TSQuiz);
    Quiz.PanelQuiz->SetColor(Colors::clBlack);
    const int choices = ChoiceCount(*this);
    for (std::size_t i = 0; i < Quiz.ButQuiz.size(); ++i)
        Quiz.ButQuiz[i]->SetEnabled(static_cast<int>(i) < choices);
    SetCaptionInColour(Quiz.LabelQuizInfo, kInfoText, Colors::clBlue);
    Quiz.LabelQuizCorrect->SetCaption(CorrectText(Quiz.QuizRight));
    Quiz.LabelQuizIncorrect->SetCaption(IncorrectText(Quiz.QuizAnswered - Quiz.QuizRight));
    Quiz.LabelQuizRemaining->SetCaption(QuestionText(Quiz.QuizAnswered));

    TQuizRow& row = Quiz.QuizChoices.at(static_cast<std::size_t>(q));
    Quiz.QuizAnswer = QuizChoiceName(row[0]);
    Utzfds::TTzDbf& fish = TableFish();
    const bool found = fish.FindExact(row[0].substr(0, kMaxKeyLength));
    Quiz.ImageQuiz->Show();
    const TQuizPicture picture = QuizPicture(found ? fish.FieldByName("IMAGES")->AsInteger() : 0, RandomBelow);
    ImageLoader::LoadIntoPicture(Quiz.ImageQuiz->Picture(), ZELPmedia(*this, row[0], picture.Kind, picture.Index));

    ShuffleChoices(row, choices, RandomBelow);
    for (std::size_t i = 0; i < Quiz.ButQuiz.size(); ++i)
        Quiz.ButQuiz[i]->SetCaption(static_cast<int>(i) < choices ? QuizChoiceName(row[i]) : std::string(kEmptyChoice));
    change.Execute();
}

void TFMain::ButQuizClick(Classes::TObject* sender)
{
    auto* button = dynamic_cast<Controls::TControl*>(sender);
    if (!button || !button->Enabled() || Quiz.ButtonQuizStart->Caption() != kStopCaption)
        return;  // only an enabled choice of a running quiz counts
    TQuizTally tally{Quiz.QuizAnswered, Quiz.QuizRight, Quiz.QuizShowingAnswer};
    const TClickOutcome outcome = JudgeClick(tally, button->Caption(), Quiz.QuizAnswer);
    Quiz.QuizAnswered = tally.Answered;
    Quiz.QuizRight = tally.Right;
    Quiz.QuizShowingAnswer = tally.ShowingAnswer;

    if (outcome == TClickOutcome::coRight) {
        TPageTransition cut(TransCut, TSQuiz);
        Quiz.PanelQuiz->SetColor(kRightColour);
        cut.Execute();
        PlayAnswerSound(*this, kRightAnswerSound);
    } else if (outcome == TClickOutcome::coWrong) {
        TPageTransition cut(TransCut, TSQuiz);
        Quiz.PanelQuiz->SetColor(kWrongColour);
        SetCaptionInColour(Quiz.LabelQuizInfo, kWrongInfoText, Colors::clRed);
        for (Buttons::TSpeedButton* b : Quiz.ButQuiz)
            b->SetEnabled(b->Caption() == Quiz.QuizAnswer);
        cut.Execute();
        PlayAnswerSound(*this, kWrongAnswerSound);
        return;  // waits for a click on the right answer
    }
    if (MoreQuestions(tally, QuestionCount(*this)))
        ShowQuizQuestion(Quiz.QuizAnswered);
    else
        EndQuiz(*this);
}

void TFMain::ListBoxQuizFamiliesMouseMove(Classes::TObject*, Controls::TShiftState, int, int)
{
    if (Quiz.ListBoxQuizFamilies->Height() == kQuizFamiliesOpenHeight)
        return;
    Quiz.ListBoxQuizFamilies->SetHeight(kQuizFamiliesOpenHeight);
    Quiz.ListBoxQuizFamilies->BringToFront();
}

void TFMain::QuizWinMouseMove(Classes::TObject*, Controls::TShiftState, int, int)
{
    if (Quiz.ListBoxQuizFamilies->Height() != kQuizFamiliesFoldedHeight)
        Quiz.ListBoxQuizFamilies->SetHeight(kQuizFamiliesFoldedHeight);
}

}  // namespace Frm_main
