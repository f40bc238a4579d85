// The main window's picture quiz: its setting bars, START and STOP, each question with its
// picture and choice buttons, the feedback after a click and the final score.  What to ask and
// how a click counts is decided by QuizQuestions; here the controls are read and set.
#include "app/mainwindow/Frm_main.h"

#include <QFile>

#include <algorithm>
#include <utility>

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
             form.TrackBarQuizDifficulty, form.TrackBarQuizNumQuestions, form.TrackBarQuizNumChoices,
             form.ListBoxQuizFamilies})
        c->SetEnabled(enabled);
}

void ClearChoiceButtons(TFMain& form)
{
    for (Buttons::TSpeedButton* b : form.ButQuiz) {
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

int ChoiceCount(const TFMain& form) { return form.TrackBarQuizNumChoices->Position() + kMinChoices; }
int QuestionCount(const TFMain& form) { return static_cast<int>(form.TrackBarQuizNumQuestions->Tag); }

TransEff::TTransitionEffect* QuestionTransition(TFMain& form)
{
    return form.RSTransitions->GetTransition(form.CheckBoxQuizEffects->Checked() ? kWipeTransition : kCutTransition);
}

void PlayAnswerSound(TFMain& form, int resource)
{
    if (form.CheckBoxQuizSound->Checked())
        MMSystem::PlaySound(resource, MMSystem::SND_RESOURCE | MMSystem::SND_ASYNC);
}

void StartQuiz(TFMain& form)
{
    std::vector<std::string> candidates, allSpecies;
    int selectedFamilies = 0;
    {
        Forms::TBusyCursor busy;
        const std::vector<std::string> families = form.ListBoxQuizFamilies->Items();
        const auto selected = [&](const std::string& family) {
            const auto it = std::find(families.begin(), families.end(), family);
            return it != families.end() && form.ListBoxQuizFamilies->Selected(static_cast<int>(it - families.begin()));
        };
        candidates = CandidateCodes(FamilyTreeSpecies(*form.TreeBrowserByFamily), selected);
        allSpecies = SpeciesCodes(NodeTexts(*form.TreeBrowserByAlpha));
        selectedFamilies = form.ListBoxQuizFamilies->SelCount();
    }
    if (const std::string reason = CannotStartReason(selectedFamilies, candidates, allSpecies); !reason.empty()) {
        Dialogs::ShowMessage(reason);
        return;
    }

    Forms::TBusyCursor busy;
    TQuizSettings settings;
    settings.QuestionCount = QuestionCount(form);
    settings.ChoiceCount = ChoiceCount(form);
    settings.OthersFromAllSpecies = form.TrackBarQuizDifficulty->Tag == kOthersFromAllSpecies;
    Utzfds::TTzDbf& fish = form.TableFish();
    DrawQuestionList(
        form.QuizChoices, settings, candidates, allSpecies,
        [&fish](const std::string& family) { return FamilyCodesOf(fish, family); }, RandomBelow,
        [&form](int percent) { form.ProgressBar->SetPosition(percent); });
    form.ProgressBar->SetPosition(0);

    form.QuizAnswered = 0;
    form.QuizRight = 0;
    form.QuizShowingAnswer = false;
    SetSettingsEnabled(form, false);
    form.ButtonQuizStart->SetCaption(kStopCaption);
    form.ShowQuizQuestion(0);
}

void StopQuiz(TFMain& form)
{
    if (Dialogs::MessageDlg(kConfirmStopText, Dialogs::TMsgDlgType::mtConfirmation, Dialogs::mbYes | Dialogs::mbNo) !=
        Dialogs::mrYes)
        return;
    TPageTransition cut(form.TransCut, form.TSQuiz);
    form.PanelQuiz->SetColor(Colors::clBlack);
    SetSettingsEnabled(form, true);
    SetCaptionInColour(form.LabelQuizInfo, kInfoText, Colors::clBlue);
    form.ButtonQuizStart->SetCaption(kStartCaption);
    ClearChoiceButtons(form);
    form.LabelQuizRemaining->SetCaption(kIdleQuestionText);
    form.LabelQuizCorrect->SetCaption(kIdleCorrectText);
    form.LabelQuizIncorrect->SetCaption(kIdleIncorrectText);
    form.ImageQuiz->Picture().Bitmap().LoadFromResourceName(kInstructionPicture);
    cut.Execute();
}

void EndQuiz(TFMain& form)
{
    const int questions = QuestionCount(form);
    form.ButtonQuizStart->SetCaption(kStartCaption);
    form.PanelQuiz->SetColor(Colors::clBtnFace);
    ClearChoiceButtons(form);
    SetSettingsEnabled(form, true);
    form.LabelQuizCorrect->SetCaption(CorrectText(form.QuizRight));
    form.LabelQuizIncorrect->SetCaption(IncorrectText(questions - form.QuizRight));
    form.LabelQuizRemaining->SetCaption(QuestionCountText(questions));
    form.ImageQuiz->Hide();
    SetCaptionInColour(form.LabelQuizInfo, kInfoText, Colors::clBlue);
    form.PanelQuiz->SetCaption(ScoreText(form.QuizRight, questions));
}

}  // namespace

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
    ListBoxQuizFamilies->SetItems(families);
}

void TFMain::PCPageChanging(Classes::TObject*, bool& allowChange)
{
    allowChange = ButtonQuizStart->Caption() == kStartCaption;
    if (!allowChange)
        Dialogs::ShowMessage(kNoPeekingText);
}

void TFMain::TrackBarQuizDifficultyChange(Classes::TObject*)
{
    if (ShowSettingLabel(*TrackBarQuizDifficulty, *LabelQuizDifficulty, kDifficultyLabels))
        TrackBarQuizDifficulty->Tag = kDifficultyTags[static_cast<std::size_t>(TrackBarQuizDifficulty->Position())];
}

void TFMain::TrackBarQuizNumChoicesChange(Classes::TObject*)
{
    ShowSettingLabel(*TrackBarQuizNumChoices, *LabelQuizNumChoices, kChoiceLabels);
}

void TFMain::TrackBarQuizNumQuestionsChange(Classes::TObject*)
{
    if (ShowSettingLabel(*TrackBarQuizNumQuestions, *LabelQuizNumQuestions, kQuestionLabels))
        TrackBarQuizNumQuestions->Tag = kQuestionCounts[static_cast<std::size_t>(TrackBarQuizNumQuestions->Position())];
}

void TFMain::ButtonQuizStartClick(Classes::TObject*)
{
    if (ButtonQuizStart->Caption() == kStopCaption)
        StopQuiz(*this);
    else
        StartQuiz(*this);
}

std::string TFMain::QuizChoiceName(const std::string& code)
{
    Utzfds::TTzDbf& fish = TableFish();
    if (!fish.FindExact(code.substr(0, kMaxKeyLength)))
        return code;  // never the name of whatever record happens to be current
    const bool scientific = TrackBarQuizDifficulty->Position() >= kFirstScientificDifficulty;
    std::string name = fish.FieldByName(scientific ? "SNAME" : "CNAME")->AsString();
    if (name.empty())
        name = fish.FieldByName("CNAME")->AsString();  // a species without a scientific name
    return name;
}

void TFMain::ShowQuizQuestion(int q)
{
    TPageTransition change(QuestionTransition(*this), TSQuiz);
    PanelQuiz->SetColor(Colors::clBlack);
    const int choices = ChoiceCount(*this);
    for (std::size_t i = 0; i < ButQuiz.size(); ++i)
        ButQuiz[i]->SetEnabled(static_cast<int>(i) < choices);
    SetCaptionInColour(LabelQuizInfo, kInfoText, Colors::clBlue);
    LabelQuizCorrect->SetCaption(CorrectText(QuizRight));
    LabelQuizIncorrect->SetCaption(IncorrectText(QuizAnswered - QuizRight));
    LabelQuizRemaining->SetCaption(QuestionText(QuizAnswered));

    TQuizRow& row = QuizChoices.at(static_cast<std::size_t>(q));
    QuizAnswer = QuizChoiceName(row[0]);
    Utzfds::TTzDbf& fish = TableFish();
    const bool found = fish.FindExact(row[0].substr(0, kMaxKeyLength));
    ImageQuiz->Show();
    const TQuizPicture picture = QuizPicture(found ? fish.FieldByName("IMAGES")->AsInteger() : 0, RandomBelow);
    ImageLoader::LoadIntoPicture(ImageQuiz->Picture(), ZELPmedia(*this, row[0], picture.Kind, picture.Index));

    ShuffleChoices(row, choices, RandomBelow);
    for (std::size_t i = 0; i < ButQuiz.size(); ++i)
        ButQuiz[i]->SetCaption(static_cast<int>(i) < choices ? QuizChoiceName(row[i]) : std::string(kEmptyChoice));
    change.Execute();
}

void TFMain::ButQuizClick(Classes::TObject* sender)
{
    auto* button = dynamic_cast<Controls::TControl*>(sender);
    if (!button || !button->Enabled() || ButtonQuizStart->Caption() != kStopCaption)
        return;  // only an enabled choice of a running quiz counts
    TQuizTally tally{QuizAnswered, QuizRight, QuizShowingAnswer};
    const TClickOutcome outcome = JudgeClick(tally, button->Caption(), QuizAnswer);
    QuizAnswered = tally.Answered;
    QuizRight = tally.Right;
    QuizShowingAnswer = tally.ShowingAnswer;

    if (outcome == TClickOutcome::coRight) {
        TPageTransition cut(TransCut, TSQuiz);
        PanelQuiz->SetColor(kRightColour);
        cut.Execute();
        PlayAnswerSound(*this, kRightAnswerSound);
    } else if (outcome == TClickOutcome::coWrong) {
        TPageTransition cut(TransCut, TSQuiz);
        PanelQuiz->SetColor(kWrongColour);
        SetCaptionInColour(LabelQuizInfo, kWrongInfoText, Colors::clRed);
        for (Buttons::TSpeedButton* b : ButQuiz)
            b->SetEnabled(b->Caption() == QuizAnswer);
        cut.Execute();
        PlayAnswerSound(*this, kWrongAnswerSound);
        return;  // waits for a click on the right answer
    }
    if (MoreQuestions(tally, QuestionCount(*this)))
        ShowQuizQuestion(QuizAnswered);
    else
        EndQuiz(*this);
}

void TFMain::ListBoxQuizFamiliesMouseMove(Classes::TObject*, Controls::TShiftState, int, int)
{
    if (ListBoxQuizFamilies->Height() == kQuizFamiliesOpenHeight)
        return;
    ListBoxQuizFamilies->SetHeight(kQuizFamiliesOpenHeight);
    ListBoxQuizFamilies->BringToFront();
}

void TFMain::QuizWinMouseMove(Classes::TObject*, Controls::TShiftState, int, int)
{
    if (ListBoxQuizFamilies->Height() != kQuizFamiliesFoldedHeight)
        ListBoxQuizFamilies->SetHeight(kQuizFamiliesFoldedHeight);
}

}  // namespace Frm_main
