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
#include "app/startup/UserBoxes.h"
#include "engine/dataset/Utzfds.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/visual/graphics/Colors.h"
#include "framework/visual/forms/Dialogs.h"
#include "framework/visual/media/MMSystem.h"
#include "framework/visual/text/QtText.h"

namespace QuizPage {

using namespace Frm_main;
using namespace QuizQuestions;

namespace {

constexpr int kCutTransition = 0, kWipeTransition = 1;  // items of RSTransitions
// Codes are cut to this length before they are looked up with FindExact.
constexpr std::size_t kMaxKeyLength = 100;
// A species ID starts with its family's number in this many characters; FamilyCodesOf compares
// just that part.
constexpr std::size_t kFamilyNumberLength = 3;
constexpr const char* kFamiliesResource = ":/resources/quiz-families.txt";
constexpr const char* kInstructionPicture = "bitmap-893";
// The bars run from 0 to this, so each has four positions. The label and value tables are indexed
// by position and must have an entry for each.
constexpr int kQuizSettingMax = 3;
constexpr int kQuizScoreHeight = -12, kQuizPercentHeight = -64;
constexpr Colors::TColor kRightColour = Colors::RGB(0, 255, 0), kWrongColour = Colors::RGB(255, 0, 0);

// A transition prepared on the quiz page.  Should the page's change fail half way, the
// preparation is released, so that no stale picture stays over the page.
class TPageTransition {
public:
    // Prepares the page as it looks now, so make this object before the first control changes and
    // call Execute after the last change.
    TPageTransition(TransEff::TTransitionEffect* effect, Controls::TWinControl* page) : effect_(effect)
    {
        effect_->Prepare(page, page->ClientRect());
    }
    // Does something only when Execute was not reached, for instance after an exception; Execute
    // leaves a null pointer behind.
    ~TPageTransition()
    {
        if (effect_)
            effect_->UnPrepare();
    }
    TPageTransition(const TPageTransition&) = delete;
    TPageTransition& operator=(const TPageTransition&) = delete;
    // Gives up the effect before running it, so that the destructor leaves it alone. Call it once
    // at most: a second call would go through a null pointer.
    void Execute() { std::exchange(effect_, nullptr)->Execute(); }

private:
    TransEff::TTransitionEffect* effect_;
};

// Marks a quiz handler running.  A click that reaches the page while another is handled (should
// anything the handler calls let the event loop turn) is not taken: it would count against the
// question being left, or end the quiz beneath the handler that is still showing the next one.
class THandling {
public:
    // first_ takes the flag's old value before the body sets it, so only the outermost handler
    // sees First() as true.
    explicit THandling(bool& running) : running_(running), first_(!running) { running_ = true; }
    ~THandling()
    {
        // Only the handler that set the flag clears it. If a nested click cleared it on its way
        // out, further clicks would be taken while the first handler is still at work.
        if (first_)
            running_ = false;
    }
    THandling(const THandling&) = delete;
    THandling& operator=(const THandling&) = delete;
    bool First() const { return first_; }

private:
    bool& running_;
    bool first_;
};

// Changes a copy of the label's font and sets it back, so the face, size and style stay as they
// were.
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

// Takes the nodes of every level, unlike FamilyTreeSpecies; StartQuiz passes the result through
// SpeciesCodes.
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
    // Moves the current record of a table that the whole window shares, so a caller must not count
    // on the record it had before.
    fish.First();
    // The search gives the starting row and the loop stops at the first other prefix, so the rows
    // must be in ID order. For family 012 it would collect 01201 and 01207 and stop at 01301.
    fish.FindNear(family);
    for (; !fish.Eof(); fish.Next()) {
        // The prefix is compared with the whole of family, so family must be exactly three
        // characters long; a longer or shorter one matches no row.
        std::string id = fish.FieldByName("ID")->AsString();
        if (id.compare(0, kFamilyNumberLength, family) != 0)
            break;
        codes.push_back(std::move(id));
    }
    return codes;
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

TransEff::TTransitionEffect* QuestionTransition(TFMain& form, bool effects)
{
    // With effects off a plain cut is used, so a question goes through the same prepare and
    // execute steps either way.
    return form.RSTransitions->GetTransition(effects ? kWipeTransition : kCutTransition);
}

}  // namespace

// The settings must stay locked while a quiz runs: ChoiceCount, QuestionCount and QuizChoiceName
// read the bars afresh at each question, and a moved bar would no longer fit the questions drawn
// at the start.
void TQuizPage::SetSettingsEnabled(bool enabled)
{
    for (Controls::TControl* c : std::initializer_list<Controls::TControl*>{
             TrackBarQuizDifficulty, TrackBarQuizNumQuestions, TrackBarQuizNumChoices,
             ListBoxQuizFamilies})
        c->SetEnabled(enabled);
}

void TQuizPage::ClearChoiceButtons()
{
    for (Buttons::TSpeedButton* b : ButQuiz) {
        b->SetCaption(kEmptyChoice);
        b->SetEnabled(false);
    }
}

// The position counts on from the smallest choice: position 0 gives kMinChoices, position 2 gives
// two more.
int TQuizPage::ChoiceCount() const { return TrackBarQuizNumChoices->Position() + kMinChoices; }
// Taken from the tag and not the position, since the counts come from a table. Build starts the
// tag at 10, and the bar's change handler keeps it up to date.
int TQuizPage::QuestionCount() const { return static_cast<int>(TrackBarQuizNumQuestions->Tag); }

void TQuizPage::PlayAnswerSound(int resource) const
{
    // The asynchronous flag lets the call return at once, so the next question can appear while
    // the sound is still playing.
    if (CheckBoxQuizSound->Checked())
        MMSystem::PlaySound(resource, MMSystem::SND_RESOURCE | MMSystem::SND_ASYNC);
}

// Gathers the candidates, checks that a quiz is possible, draws all the questions in advance and
// only then switches the page to its running state. Up to the check nothing on the page has
// changed, so a refusal can simply return.
void TQuizPage::StartQuiz()
{
    std::vector<std::string> candidates, allSpecies;
    int selectedFamilies = 0;
    {
        // The inner block ends this busy cursor before a message may be shown; a second one covers
        // the drawing of the questions.
        Forms::TBusyCursor busy;
        const std::vector<std::string> families = ListBoxQuizFamilies->Items();
        // Matches a family by its exact text. A family in the tree that is missing from the list
        // counts as not selected.
        const auto selected = [&](const std::string& family) {
            const auto it = std::find(families.begin(), families.end(), family);
            return it != families.end() && ListBoxQuizFamilies->Selected(static_cast<int>(it - families.begin()));
        };
        candidates = CandidateCodes(FamilyTreeSpecies(*form_.Browser.TreeBrowserByFamily), selected);
        allSpecies = SpeciesCodes(NodeTexts(*form_.Browser.TreeBrowserByAlpha));
        selectedFamilies = ListBoxQuizFamilies->SelCount();
    }
    if (const std::string reason = CannotStartReason(selectedFamilies, candidates, allSpecies); !reason.empty()) {
        UserBoxes::Message(reason);
        return;
    }

    Forms::TBusyCursor busy;
    TQuizSettings settings;
    settings.QuestionCount = QuestionCount();
    settings.ChoiceCount = ChoiceCount();
    settings.OthersFromAllSpecies = TrackBarQuizDifficulty->Tag == kOthersFromAllSpecies;
    Utzfds::TTzDbf& fish = form_.TableFish();
    // Fills QuizChoices with one row for each question. In a fresh row the first code is the right
    // answer, which ShowQuizQuestion relies on.
    DrawQuestionList(
        QuizChoices, settings, candidates, allSpecies,
        [&fish](const std::string& family) { return FamilyCodesOf(fish, family); }, RandomBelow,
        [this](int percent) { form_.ProgressBar->SetPosition(percent); },
        [this](const std::string& code) { return QuizChoiceName(code); });
    form_.ProgressBar->SetPosition(0);

    // Reset before the first question is shown, because ShowQuizQuestion writes these counts into
    // its labels.
    QuizAnswered = 0;
    QuizRight = 0;
    QuizShowingAnswer = false;
    SetSettingsEnabled(false);
    // This caption is the record of whether a quiz runs: the start button, the answer buttons and
    // the page change all test it. Code that starts or ends a quiz must set it.
    ButtonQuizStart->SetCaption(kStopCaption);
    ShowQuizQuestion(0);
}

void TQuizPage::StopQuiz()
{
    // Any answer but Yes, closing the box included, leaves the quiz running untouched.
    if (UserBoxes::MessageDlg(kConfirmStopText, Dialogs::TMsgDlgType::mtConfirmation, Dialogs::mbYes | Dialogs::mbNo) !=
        Dialogs::mrYes)
        return;
    // Prepared only after the question box is gone and before the first control changes, so the
    // whole reset appears in one step.
    TPageTransition cut(form_.TransCut, form_.TSQuiz);
    PanelQuiz->SetColor(Colors::clBlack);
    SetSettingsEnabled(true);
    // After a wrong answer this label still shows the red text, so both words and colour are put
    // back.
    SetCaptionInColour(LabelQuizInfo, kInfoText, Colors::clBlue);
    ButtonQuizStart->SetCaption(kStartCaption);
    ClearChoiceButtons();
    LabelQuizRemaining->SetCaption(kIdleQuestionText);
    LabelQuizCorrect->SetCaption(kIdleCorrectText);
    LabelQuizIncorrect->SetCaption(kIdleIncorrectText);
    ImageQuiz->Picture().Bitmap().LoadFromResourceName(kInstructionPicture);
    cut.Execute();
}

void TQuizPage::EndQuiz()
{
    const int questions = QuestionCount();
    ButtonQuizStart->SetCaption(kStartCaption);
    PanelQuiz->SetColor(Colors::clBtnFace);
    ClearChoiceButtons();
    SetSettingsEnabled(true);
    LabelQuizCorrect->SetCaption(CorrectText(QuizRight));
    // Each question counts once, as right or as wrong: with 10 questions and 7 right, this shows
    // 3.
    LabelQuizIncorrect->SetCaption(IncorrectText(questions - QuizRight));
    LabelQuizRemaining->SetCaption(QuestionCountText(questions));
    // The picture covers the panel, so hiding it brings the score into view; ShowQuizQuestion
    // shows it again.
    ImageQuiz->Hide();
    SetCaptionInColour(LabelQuizInfo, kInfoText, Colors::clBlue);
    PanelQuiz->SetCaption(ScoreText(QuizRight, questions));
}

void TQuizPage::Build()
{
    using WindowLayout::B;
    using WindowLayout::Place;
    // The settings on the left, the picture with its answers on the right.
    Controls::TWinControl* quiz = form_.TSQuiz;
    constexpr const char* kQuizHint = "See Help (press F1) for quiz setup instructions";
    struct Track {
        const char *label, *track, *caption;
        int top;
        intptr_t tag;
        TLabel** labelMember;
        ComCtrls::TTrackBar** member;
    };
    // The last two entries of a row are the addresses of the page's own pointers, which lets one
    // loop create the controls and fill the members. The captions and tags are the starting
    // values, and they must agree: 10 Questions goes with tag 10.
    const std::array<Track, 3> tracks = {{
        {"LabelQuizDifficulty", "TrackBarQuizDifficulty", "Low Difficulty", 4, 1, &LabelQuizDifficulty,
         &TrackBarQuizDifficulty},
        {"LabelQuizNumChoices", "TrackBarQuizNumChoices", "3 Choices", 54, -1, &LabelQuizNumChoices,
         &TrackBarQuizNumChoices},
        {"LabelQuizNumQuestions", "TrackBarQuizNumQuestions", "10 Questions", 104, 10, &LabelQuizNumQuestions,
         &TrackBarQuizNumQuestions},
    }};
    for (const Track& t : tracks) {
        *t.labelMember = Place<TLabel>(&form_, quiz, t.label, B(8, t.top, 150, 13), t.caption);
        auto* bar = Place<ComCtrls::TTrackBar>(&form_, quiz, t.track, B(4, t.top + 14, 160, 32), "", kQuizHint);
        bar->SetMax(kQuizSettingMax);
        bar->SetPageSize(1);
        bar->SetFrequency(1);
        bar->Tag = t.tag;
        *t.member = bar;
    }
    TrackBarQuizDifficulty->OnChange = [this](Classes::TObject* s) { TrackBarQuizDifficultyChange(s); };
    TrackBarQuizNumChoices->OnChange = [this](Classes::TObject* s) { TrackBarQuizNumChoicesChange(s); };
    TrackBarQuizNumQuestions->OnChange = [this](Classes::TObject* s) { TrackBarQuizNumQuestionsChange(s); };
    Label3 = Place<TLabel>(&form_, quiz, "Label3", B(8, 154, 150, 13), "Select questions from");
    ListBoxQuizFamilies = Place<TListBox>(&form_, quiz, "ListBoxQuizFamilies", B(4, 170, 160, kFamiliesFoldedHeight), "",
                                          kQuizHint);
    ListBoxQuizFamilies->SetMultiSelect(true);
    // Throws when the list resource cannot be opened, which ends the building of the page here.
    LoadQuizFamilies();
    CheckBoxQuizSound = Place<TCheckBox>(&form_, quiz, "CheckBoxQuizSound", B(8, 222, 72, 17), "Sounds", kQuizHint);
    CheckBoxQuizEffects = Place<TCheckBox>(&form_, quiz, "CheckBoxQuizEffects", B(86, 222, 72, 17), "Effects", kQuizHint);
    CheckBoxQuizSound->SetChecked(true);
    CheckBoxQuizEffects->SetChecked(true);
    ButtonQuizStart = Place<TButton>(&form_, quiz, "ButtonQuizStart", B(4, 248, 160, 32), QuizQuestions::kStartCaption,
                                     kQuizHint);
    ButtonQuizStart->OnClick = [this](Classes::TObject* s) { ButtonQuizStartClick(s); };

    Graphics::TFont arialBold = form_.Font();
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
    for (const Score& sc : {Score{"LabelQuizRemaining", QuizQuestions::kIdleQuestionText, Colors::clWindowText, 292, &LabelQuizRemaining},
                            Score{"LabelQuizCorrect", QuizQuestions::kIdleCorrectText, Colors::clGreen, 312, &LabelQuizCorrect},
                            Score{"LabelQuizIncorrect", QuizQuestions::kIdleIncorrectText, Colors::clRed, 332, &LabelQuizIncorrect}}) {
        Graphics::TFont f = score;
        f.Color = sc.color;
        *sc.member = Place<TLabel>(&form_, quiz, sc.name, B(8, sc.top, 156, 16), sc.caption);
        (*sc.member)->SetFont(f);
    }
    LabelQuizInfo = Place<TLabel>(&form_, quiz, "LabelQuizInfo", B(176, 4, 430, 16), QuizQuestions::kInfoText);
    Graphics::TFont info = arialBold;
    info.Color = Colors::clBlue;
    LabelQuizInfo->SetFont(info);
    PanelQuiz = Place<ExtCtrls::TPanel>(&form_, quiz, "PanelQuiz", B(176, 22, 324, 244), "%");
    Graphics::TFont big = arialBold;
    big.Height = kQuizPercentHeight;
    big.Color = Colors::clBlue;
    PanelQuiz->SetFont(big);
    PanelQuiz->SetColor(Colors::clBlack);
    LabelQuizResults = Place<TLabel>(&form_, PanelQuiz, "LabelQuizResults", B(2, 40, 320, 20), "YOUR SCORE:");
    LabelQuizResults->SetAlignment(Controls::TAlignment::taCenter);
    LabelQuizResults->SetFont(info);
    // The panel is 324 x 244 and the picture 320 x 240 at (2, 2), so it covers all but a thin rim,
    // including the score label made before it.
    ImageQuiz = Place<kitControls::TkitImage>(&form_, PanelQuiz, "ImageQuiz", B(2, 2, 320, 240));
    ImageQuiz->SetStretch(true);
    ImageQuiz->SetCenter(true);
    ImageQuiz->SetProportional(true);
    ImageQuiz->SetCaptionWhenEmpty(false);
    ImageQuiz->Picture().Bitmap().LoadFromResourceName("bitmap-893");
    // Two columns, filled row by row: the fourth button has i = 3, so column 1 and row 1, and
    // stands at 394, 304. The steps of 218 and 30 leave gaps of 4 pixels. The number in the name
    // starts at 1, the array index at 0.
    for (size_t i = 0; i < ButQuiz.size(); ++i) {
        const int col = static_cast<int>(i % 2), row = static_cast<int>(i / 2);
        auto* b = Place<Buttons::TSpeedButton>(&form_, quiz, ("ButQuiz" + std::to_string(i + 1)).c_str(),
                                               B(176 + col * 218, 274 + row * 30, 214, 26),
                                               QuizQuestions::kEmptyChoice);
        b->Flat = true;
        // A choice stays disabled until a question enables it, so a click on an idle page does not
        // count.
        b->SetEnabled(false);
        b->SetFont(arialBold);
        b->OnClick = [this](Classes::TObject* s) { ButQuizClick(s); };
        ButQuiz[i] = b;
    }
    // The family list opens when the mouse comes onto it; the page and its parts fold it.
    ListBoxQuizFamilies->OnMouseEnter = [this](Classes::TObject* s) { ListBoxQuizFamiliesMouseMove(s, 0, 0, 0); };
    ListBoxQuizFamilies->OnMouseMove = [this](Classes::TObject* s, Controls::TShiftState sh, int x, int y) {
        ListBoxQuizFamiliesMouseMove(s, sh, x, y);
    };
    // Over a control that is not in this list the open family list stays open. The list is put
    // together after the controls are made, because it copies their pointers.
    std::vector<Controls::TControl*> folding = {form_.TSQuiz, LabelQuizDifficulty, LabelQuizNumChoices, LabelQuizNumQuestions,
                                                Label3, LabelQuizRemaining, LabelQuizCorrect, LabelQuizIncorrect,
                                                LabelQuizInfo, CheckBoxQuizSound, ButtonQuizStart, ImageQuiz};
    folding.insert(folding.end(), ButQuiz.begin(), ButQuiz.end());
    for (Controls::TControl* c : folding)
        c->OnMouseMove = [this](Classes::TObject* s, Controls::TShiftState sh, int x, int y) {
            QuizWinMouseMove(s, sh, x, y);
        };
}

void TQuizPage::LoadQuizFamilies()
{
    QFile file(kFamiliesResource);
    // A missing list is reported at once, since without families no quiz could be set up.
    if (!file.open(QIODevice::ReadOnly))
        throw Exceptions::Exception("The program's list of quiz families is missing");
    std::vector<std::string> families;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Trimming removes the carriage return of Windows line ends, and the test below drops
        // blank lines and the empty piece after the last line break. The names must match the
        // family tree's texts, as StartQuiz compares them exactly.
        const QByteArray name = line.trimmed();
        if (!name.isEmpty())
            families.push_back(name.toStdString());
    }
    ListBoxQuizFamilies->SetItems(families);
}

// The tag changes only together with the label, so what the user reads is what StartQuiz compares
// when it sets OthersFromAllSpecies.
void TQuizPage::TrackBarQuizDifficultyChange(Classes::TObject*)
{
    if (ShowSettingLabel(*TrackBarQuizDifficulty, *LabelQuizDifficulty, kDifficultyLabels))
        TrackBarQuizDifficulty->Tag = kDifficultyTags[static_cast<std::size_t>(TrackBarQuizDifficulty->Position())];
}

void TQuizPage::TrackBarQuizNumChoicesChange(Classes::TObject*)
{
    // No tag to update here: ChoiceCount works from the position itself.
    ShowSettingLabel(*TrackBarQuizNumChoices, *LabelQuizNumChoices, kChoiceLabels);
}

void TQuizPage::TrackBarQuizNumQuestionsChange(Classes::TObject*)
{
    // An unknown position leaves both label and tag at the last good setting, so QuestionCount
    // still agrees with the text shown.
    if (ShowSettingLabel(*TrackBarQuizNumQuestions, *LabelQuizNumQuestions, kQuestionLabels))
        TrackBarQuizNumQuestions->Tag = kQuestionCounts[static_cast<std::size_t>(TrackBarQuizNumQuestions->Position())];
}

void TQuizPage::ButtonQuizStartClick(Classes::TObject*)
{
    // Has to be a named local: it holds the flag until the function returns, which covers the
    // whole of StartQuiz or StopQuiz, message boxes included.
    const THandling handling(handling_);
    if (!handling.First())
        return;
    if (ButtonQuizStart->Caption() == kStopCaption)
        StopQuiz();
    else
        StartQuiz();
}

// Moves the shared table to the record it looks up. A caller that needs a certain record must find
// it again afterwards, as ShowQuizQuestion does.
std::string TQuizPage::QuizChoiceName(const std::string& code)
{
    Utzfds::TTzDbf& fish = form_.TableFish();
    if (!fish.FindExact(code.substr(0, kMaxKeyLength)))
        return code;  // never the name of whatever record happens to be current
    // Read at each call; since the bar is locked during a quiz, the answer and the button captions
    // use the same kind of name and can be compared as text.
    const bool scientific = TrackBarQuizDifficulty->Position() >= kFirstScientificDifficulty;
    std::string name = fish.FieldByName(scientific ? "SNAME" : "CNAME")->AsString();
    if (name.empty())
        name = fish.FieldByName("CNAME")->AsString();  // a species without a scientific name
    return name;
}

// Shows one row of QuizChoices behind a transition. Both callers pass a q equal to QuizAnswered,
// so the question number in the label and the row agree. The order inside matters: the answer and
// the picture are taken from the row's first code before the row is shuffled.
void TQuizPage::ShowQuizQuestion(int q)
{
    TPageTransition change(QuestionTransition(form_, CheckBoxQuizEffects->Checked()), form_.TSQuiz);
    PanelQuiz->SetColor(Colors::clBlack);
    const int choices = ChoiceCount();
    // Also undoes a wrong answer, which had left only the right button enabled. With 4 choices,
    // buttons 0 to 3 are enabled and the rest disabled.
    for (std::size_t i = 0; i < ButQuiz.size(); ++i)
        ButQuiz[i]->SetEnabled(static_cast<int>(i) < choices);
    SetCaptionInColour(LabelQuizInfo, kInfoText, Colors::clBlue);
    LabelQuizCorrect->SetCaption(CorrectText(QuizRight));
    LabelQuizIncorrect->SetCaption(IncorrectText(QuizAnswered - QuizRight));
    LabelQuizRemaining->SetCaption(QuestionText(QuizAnswered));

    // A reference, because the row is shuffled in place below; at() throws if q lies beyond the
    // questions drawn.
    TQuizRow& row = QuizChoices.at(static_cast<std::size_t>(q));
    // Must come before ShuffleChoices, after which the first code may be any of the choices. The
    // name is kept, not the code, because clicks are judged by caption.
    QuizAnswer = QuizChoiceName(row[0]);
    Utzfds::TTzDbf& fish = form_.TableFish();
    // Looked up again for the IMAGES field. When the code is not in the table, QuizPicture is
    // given an image count of 0.
    const bool found = fish.FindExact(row[0].substr(0, kMaxKeyLength));
    // Needed after a finished quiz, where EndQuiz hid the picture to uncover the score.
    ImageQuiz->Show();
    const TQuizPicture picture = QuizPicture(found ? fish.FieldByName("IMAGES")->AsInteger() : 0, RandomBelow);
    ImageLoader::LoadIntoPicture(ImageQuiz->Picture(), ZELPmedia(form_, row[0], picture.Kind, picture.Index));

    // Changes the stored row for good, so a row can be shown only once: a second pass would take a
    // wrong code as the answer.
    ShuffleChoices(row, choices, RandomBelow);
    for (std::size_t i = 0; i < ButQuiz.size(); ++i)
        ButQuiz[i]->SetCaption(static_cast<int>(i) < choices ? QuizChoiceName(row[i]) : std::string(kEmptyChoice));
    change.Execute();
}

void TQuizPage::ButQuizClick(Classes::TObject* sender)
{
    const THandling handling(handling_);
    // Gives null for a missing sender or one that is not a control, and the test below then
    // ignores the click.
    auto* button = dynamic_cast<Controls::TControl*>(sender);
    if (!handling.First() || !button || !button->Enabled() || ButtonQuizStart->Caption() != kStopCaption)
        return;  // only an enabled choice of a running quiz counts, and not inside another click
    // JudgeClick works on this copy of the three counters, which are copied back at once because
    // ShowQuizQuestion and EndQuiz read the members.
    TQuizTally tally{QuizAnswered, QuizRight, QuizShowingAnswer};
    // Compares the button's caption with the stored answer name, so the shuffled position of the
    // button does not matter.
    const TClickOutcome outcome = JudgeClick(tally, button->Caption(), QuizAnswer);
    QuizAnswered = tally.Answered;
    QuizRight = tally.Right;
    QuizShowingAnswer = tally.ShowingAnswer;

    if (outcome == TClickOutcome::coRight) {
        // The braces end the transition's life before the next question prepares its own on the
        // same page.
        TPageTransition cut(form_.TransCut, form_.TSQuiz);
        PanelQuiz->SetColor(kRightColour);
        cut.Execute();
        PlayAnswerSound(kRightAnswerSound);
    } else if (outcome == TClickOutcome::coWrong) {
        TPageTransition cut(form_.TransCut, form_.TSQuiz);
        PanelQuiz->SetColor(kWrongColour);
        SetCaptionInColour(LabelQuizInfo, kWrongInfoText, Colors::clRed);
        // Only the button with the right name stays enabled, so the quiz can go on only through
        // the right answer.
        for (Buttons::TSpeedButton* b : ButQuiz)
            b->SetEnabled(b->Caption() == QuizAnswer);
        cut.Execute();
        PlayAnswerSound(kWrongAnswerSound);
        return;  // waits for a click on the right answer
    }
    // Reached after a right answer and also by the click that follows a wrong one. The tally was
    // already updated, so QuizAnswered is the index of the next row: after the first of 10
    // questions it is 1.
    if (MoreQuestions(tally, QuestionCount()))
        ShowQuizQuestion(QuizAnswered);
    else
        EndQuiz();
}

void TQuizPage::ListBoxQuizFamiliesMouseMove(Classes::TObject*, Controls::TShiftState, int, int)
{
    // Mouse moves arrive in a stream; once the list is open there is nothing more to do.
    if (ListBoxQuizFamilies->Height() == kFamiliesOpenHeight)
        return;
    ListBoxQuizFamilies->SetHeight(kFamiliesOpenHeight);
    // The open list reaches over the controls below it, so it has to lie in front of them.
    ListBoxQuizFamilies->BringToFront();
}

void TQuizPage::QuizWinMouseMove(Classes::TObject*, Controls::TShiftState, int, int)
{
    // The height is tested first so that ordinary mouse movement does not resize the list each
    // time.
    if (ListBoxQuizFamilies->Height() != kFamiliesFoldedHeight)
        ListBoxQuizFamilies->SetHeight(kFamiliesFoldedHeight);
}

}  // namespace QuizPage

namespace Frm_main {

// Keeps the user on the quiz page while a quiz runs, judged by the start button's caption. The
// page test comes first because the button does not exist until the page is built.
void TFMain::PCPageChanging(Classes::TObject*, bool& allowChange)
{
    // No quiz runs on a page not built yet.
    allowChange = !PageBuilt(TPage::Quiz) || quiz_.ButtonQuizStart->Caption() == QuizQuestions::kStartCaption;
    if (!allowChange)
        UserBoxes::Message(QuizQuestions::kNoPeekingText);
}

}  // namespace Frm_main
