// The quiz page of the main window over the sample tables: settings, START and STOP, the
// questions and their choices, scoring, the guard on leaving the page, the effect chosen and
// the answer sounds.  The species trees are filled here from the species table (family
// nodes by common family name, species by common name), as the browser's trees hold them.
#include "tests/app/MainWindowFixture.h"
#include "tests/app/PictureChecks.h"
#include "tests/common/RecordingMediaBackend.h"
#include "tests/common/ScopedEnv.h"
#include "tests/common/SoundCheck.h"
#include "tests/common/TestCommands.h"

#include "app/quiz/QuizQuestions.h"
#include "engine/dataset/Utzfds.h"
#include "engine/storage/Tzcommon.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/visual/graphics/Colors.h"
#include "framework/visual/core/Cursors.h"
#include "framework/visual/media/MMSystem.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTabBar>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace QuizPageTestSource {

using namespace Frm_main;
using namespace QuizQuestions;

namespace {

// One row of the species table, copied so that the tests have expected values that do not depend
// on the table's current record or on whether it is open. The code has the form "001-01", and its
// first three characters serve one test below as the family key. The scientific name may be empty.
struct Species {
    std::string code, family, common, scientific;
    int photos = 0;
};

// The fixture shared by all tests here: it copies the species table once, and its helpers read and
// drive the quiz page through form_. Its name hides the program's QuizPage namespace inside this
// file, so the tests must write ::QuizPage:: to reach the page class.
class QuizPage : public MainWindowOnSampleData {
protected:
    // The base must run first, since form_ is used straight after it. The loop leaves the fish
    // table at its end, so a test must not count on a particular current record.
    void SetUp() override
    {
        MainWindowOnSampleData::SetUp();
        Utzfds::TTzDbf& fish = form_->TableFish();
        for (fish.First(); !fish.Eof(); fish.Next())
            species_.push_back({fish.FieldByName("ID")->AsString(), fish.FieldByName("CFAMILY")->AsString(),
                                fish.FieldByName("CNAME")->AsString(), fish.FieldByName("SNAME")->AsString(),
                                fish.FieldByName("IMAGES")->AsInteger()});
        // An index by code for checking the codes the quiz draws. Its entries are copies, and of
        // two rows with the same code the later one would win.
        for (const Species& s : species_)
            byCode_[s.code] = s;
        // Most tests run without the one-second wipe and without sound.
        form_->Quiz().CheckBoxQuizEffects->SetChecked(false);
        form_->Quiz().CheckBoxQuizSound->SetChecked(false);
    }

    // The browser's family tree and alphabetical tree, made from the species table.
    void FillTrees()
    {
        // The map gives the families in name order, while each family's members are still in table
        // order and are sorted separately before they become child nodes. A test must fill the
        // trees before it presses START, because a quiz with empty trees is refused.
        std::map<std::string, std::vector<std::string>> families;
        std::vector<std::string> names;
        for (const Species& s : species_) {
            families[s.family].push_back(s.common);
            names.push_back(s.common);
        }
        // Both trees are cleared before they are filled, so nodes the window may already hold are
        // not doubled.
        THETreeView* family = form_->Browser.TreeBrowserByFamily;
        family->Items()->Clear();
        for (auto& [name, members] : families) {
            std::sort(members.begin(), members.end());
            TTreeNode* node = family->Items()->Add(nullptr, name);
            for (const std::string& m : members)
                family->Items()->AddChild(node, m);
        }
        std::sort(names.begin(), names.end());
        form_->Browser.TreeBrowserByAlpha->Items()->Clear();
        for (const std::string& n : names)
            form_->Browser.TreeBrowserByAlpha->Items()->Add(nullptr, n);
    }

    // Sets every row either way, so an earlier selection does not survive: an empty set clears the
    // list. A name that is not in the list is passed over without an error, so a misspelt family
    // shows only as a quiz that is refused or drawn from fewer families.
    void SelectOnlyFamilies(const std::set<std::string>& families)
    {
        TListBox* list = form_->Quiz().ListBoxQuizFamilies;
        const std::vector<std::string> items = list->Items();
        for (int i = 0; i < list->Count(); ++i)
            list->SetSelected(i, families.count(items[static_cast<std::size_t>(i)]) > 0);
    }

    // Sets a bar as a user would: the position, then its change handler (Qt's signal).
    static void Slide(ComCtrls::TTrackBar* bar, int position) { bar->SetPosition(position); }

    // Seeds the C random generator immediately before the click, so that the draw of questions can
    // be repeated. The same button is STOP while a quiz runs, so calling this in the middle of one
    // asks to stop instead of starting another.
    void Start(unsigned seed = 1234)
    {
        std::srand(seed);
        form_->Quiz().ButtonQuizStart->Click();
    }

    // The text of each choice button in button order, with kEmptyChoice on those the question does
    // not use.
    std::vector<std::string> Captions() const
    {
        std::vector<std::string> c;
        for (auto* b : form_->Quiz().ButQuiz)
            c.push_back(b->Caption());
        return c;
    }
    // The enabled state of the same buttons in the same order, so index j here and in Captions()
    // is one button.
    std::vector<bool> Enabled() const
    {
        std::vector<bool> e;
        for (auto* b : form_->Quiz().ButQuiz)
            e.push_back(b->Enabled());
        return e;
    }
    // The first enabled button whose caption is (or is not) the right answer, or nullptr.
    Buttons::TSpeedButton* Choice(bool right) const
    {
        // The two comparisons work together: with right true the caption must equal the answer,
        // with right false it must differ. Disabled buttons are passed over, so once a wrong
        // answer has been given Choice(false) is nullptr and Choice(true) is the button that
        // acknowledges it.
        for (auto* b : form_->Quiz().ButQuiz)
            if (b->Enabled() && (b->Caption() == form_->Quiz().QuizAnswer) == right)
                return b;
        return nullptr;
    }
    // The bar counts from zero, so its position is added to the smallest number of choices:
    // position 3 stands for six.
    int ChoiceCount() const { return form_->Quiz().TrackBarQuizNumChoices->Position() + kMinChoices; }
    // The caption expected for a code. A species without a scientific name keeps its common name
    // even where scientific names are asked for, and a code that is not in the table throws from
    // at().
    std::string Name(const std::string& code, bool scientific) const
    {
        const Species& s = byCode_.at(code);
        return scientific && !s.scientific.empty() ? s.scientific : s.common;
    }

    // Brings the quiz page to the front before rendering, so the picture shows it whatever page
    // was active. The assertion ends only this helper when saving fails; the calling test goes on.
    void Shoot(const std::string& name)
    {
        form_->PCMain->SetActivePage(form_->TSOtherTools);
        form_->PCOtherTools->SetActivePage(form_->TSQuiz);
        QImage shot = PictureChecks::Render(form_);
        ASSERT_TRUE(shot.save(QString::fromStdString((TestPaths::OutputDir() / (name + ".png")).string())));
    }

    // Rows in table order, which the tests scan, beside the index by code.
    std::vector<Species> species_;
    std::map<std::string, Species> byCode_;
};

// A tab of a page control chosen as a user would, through its tab bar.
void ClickTab(ComCtrls::TPageControl* pc, int index)
{
    // Changing the bar's index raises the same signal as a user's click, so the guard on leaving
    // the page gets its say. Only direct children are searched, because one page control lies
    // inside the other and a deep search could find the inner tab bar. Choosing the tab that is
    // already current raises nothing.
    pc->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)->setCurrentIndex(index);
}

}  // namespace

TEST_F(QuizPage, TheFamilyListIsTheSpeciesTablesFamiliesAllSelected)
{
    // A set drops repeated families and sorts them, so the comparison below checks that the list
    // is complete, in order and without duplicates in one step.
    std::set<std::string> families;
    for (const Species& s : species_)
        families.insert(s.family);
    const std::vector<std::string> items = form_->Quiz().ListBoxQuizFamilies->Items();
    EXPECT_EQ(items, std::vector<std::string>(families.begin(), families.end()));
    EXPECT_EQ(items.size(), 109u);
    EXPECT_EQ(form_->Quiz().ListBoxQuizFamilies->SelCount(), 109);
    EXPECT_EQ(items.front(), "Anchovies");
    EXPECT_EQ(items.back(), "Wrasses");
}

TEST_F(QuizPage, TheFamilyListNamesTheFamilyTreesTopNodes)
{
    // Only the siblings of the first node are walked, so the species beneath the families stay out
    // of the comparison.
    TTreeNode* node = form_->Browser.TreeBrowserByFamily->Items()->GetFirstNode();
    if (!node)
        GTEST_SKIP() << "the window holds no family tree of its own yet";
    std::vector<std::string> top;
    for (; node; node = node->GetNextSibling())
        top.push_back(node->Text());
    EXPECT_EQ(top, form_->Quiz().ListBoxQuizFamilies->Items());
}

TEST_F(QuizPage, SettingBarsSetTheirLabelsAndValues)
{
    // One settings bar with what it should show and hold; both arrays are indexed by the bar's
    // position.
    struct Case {
        ComCtrls::TTrackBar* bar;
        TLabel* label;
        std::array<const char*, 4> labels;
        std::array<intptr_t, 4> tags;  // -1: the bar keeps no value in its Tag
    };
    // The difficulty bar's Tag alternates with its position: it is 0 at the odd positions, where
    // other tests expect choices from the right answer's own family. The questions bar keeps the
    // number of questions itself, so position 1 means 25.
    const std::vector<Case> cases = {
        {form_->Quiz().TrackBarQuizDifficulty, form_->Quiz().LabelQuizDifficulty,
         {"Low Difficulty", "Medium Difficulty", "High Difficulty", "Highest Difficulty"}, {1, 0, 1, 0}},
        {form_->Quiz().TrackBarQuizNumChoices, form_->Quiz().LabelQuizNumChoices, {"3 Choices", "4 Choices", "5 Choices", "6 Choices"},
         {-1, -1, -1, -1}},
        {form_->Quiz().TrackBarQuizNumQuestions, form_->Quiz().LabelQuizNumQuestions,
         {"10 Questions", "25 Questions", "50 Questions", "100 Questions"}, {10, 25, 50, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bar->Name());
        // Each position differs from the one before, so each step is a real change. The walk ends
        // at 0, which is the state the check after the loop expects to find untouched.
        for (int p : {3, 1, 2, 0}) {
            Slide(c.bar, p);
            EXPECT_EQ(c.label->Caption(), c.labels[static_cast<std::size_t>(p)]);
            EXPECT_EQ(c.bar->Tag, c.tags[static_cast<std::size_t>(p)]);
        }
        // A position the bar was not made for changes nothing.
        c.bar->SetMax(4);
        // The maximum was raised first so that the bar can stand at 4. The label and Tag must
        // still be those of position 0, the last one it was made for.
        Slide(c.bar, 4);
        EXPECT_EQ(c.label->Caption(), c.labels[0]);
        EXPECT_EQ(c.bar->Tag, c.tags[0]);
    }
}

TEST_F(QuizPage, StartingWithoutAFamilyIsRefusedWithAMessage)
{
    // With the trees filled, the empty selection is the only ground left for a refusal.
    FillTrees();
    SelectOnlyFamilies({});
    // Kept for comparison, since a refused start must leave the screen cursor as it found it.
    const Cursors::TCursor before = Forms::Screen().Cursor();
    // Takes the place of real message boxes while it is in scope and logs each one. No answer is
    // scripted, as the refusal is only a notice.
    RuntimeHooks::ScriptedMessageBoxes boxes;
    Start();
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_NE(boxes.Log()[0].text.find("Select one or more families"), std::string::npos);
    EXPECT_EQ(form_->Quiz().ButtonQuizStart->Caption(), kStartCaption);
    EXPECT_TRUE(form_->Quiz().TrackBarQuizDifficulty->Enabled());
    // A refusal leaves the page idle: the settings can still be changed and the choices cannot be
    // clicked.
    EXPECT_FALSE(form_->Quiz().ButQuiz[0]->Enabled());
    EXPECT_EQ(Forms::Screen().Cursor(), before);
}

TEST_F(QuizPage, StartingWithEmptySpeciesTreesIsRefusedWithAMessage)
{
    // The families are all still selected from the window's creation, so this refusal comes from
    // the empty trees and has a message of its own.
    form_->Browser.TreeBrowserByFamily->Items()->Clear();
    form_->Browser.TreeBrowserByAlpha->Items()->Clear();
    RuntimeHooks::ScriptedMessageBoxes boxes;
    Start();
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_NE(boxes.Log()[0].text.find("no species"), std::string::npos);
    EXPECT_EQ(form_->Quiz().ButtonQuizStart->Caption(), kStartCaption);
}

TEST_F(QuizPage, OneFamilySelectedAsksOnlyAboutItsSpecies)
{
    FillTrees();
    SelectOnlyFamilies({"Surgeonfishes"});
    Slide(form_->Quiz().TrackBarQuizNumQuestions, 1);  // 25
    Start();
    ASSERT_EQ(form_->Quiz().ButtonQuizStart->Caption(), kStopCaption);
    std::set<std::string> asked;
    // In rows that have not been shown yet the right answer stands first. Row 0 was mixed when it
    // went on screen, so its first code may be any of its choices, and the loop starts at 1.
    for (int q = 1; q < 25; ++q) {
        const std::string& right = form_->Quiz().QuizChoices[static_cast<std::size_t>(q)][0];
        EXPECT_EQ(byCode_.at(right).family, "Surgeonfishes") << right;
        asked.insert(right);
    }
    EXPECT_LT(asked.size(), 24u) << "a family of few species is asked about more than once";
    // Question 0 is on screen, its row mixed: the right answer is one of its choices.
    std::vector<std::string> names;
    // The choices and difficulty bars were not moved, so the question has three choices under
    // common names.
    for (int j = 0; j < 3; ++j)
        names.push_back(Name(form_->Quiz().QuizChoices[0][static_cast<std::size_t>(j)], false));
    EXPECT_NE(std::find(names.begin(), names.end(), form_->Quiz().QuizAnswer), names.end());
    EXPECT_EQ(byCode_.at(form_->Quiz().QuizChoices[0][0]).family.empty(), false);
}

TEST_F(QuizPage, FamilyDifficultiesDrawOtherChoicesFromTheFamilyWithoutRepeats)
{
    FillTrees();
    Slide(form_->Quiz().TrackBarQuizDifficulty, 3);    // Highest: scientific names, family first
    Slide(form_->Quiz().TrackBarQuizNumChoices, 3);    // 6
    Slide(form_->Quiz().TrackBarQuizNumQuestions, 3);  // 100
    // Families are counted by the first three characters of the code, not by their common name:
    // "001-01" and "001-02" both count towards "001".
    std::map<std::string, int> familySize;
    for (const Species& s : species_)
        ++familySize[s.code.substr(0, 3)];
    Start();
    int smallFamilies = 0;
    for (int q = 1; q < 100; ++q) {
        const TQuizRow& row = form_->Quiz().QuizChoices[static_cast<std::size_t>(q)];
        // The size includes the right answer itself. In a family of four, the choices at 1, 2 and
        // 3 must come from that family without repeats, while those at 4 and 5 need only be
        // species of the table.
        const int size = familySize.at(row[0].substr(0, 3));
        // The comparison adds 0 or 1. The count shows afterwards that the quiz really met families
        // too small to fill six choices; otherwise that case would pass untested.
        smallFamilies += size < 6;
        std::set<std::string> seen = {row[0]};
        for (int j = 1; j < 6; ++j) {
            ASSERT_TRUE(byCode_.count(row[static_cast<std::size_t>(j)])) << row[static_cast<std::size_t>(j)];
            if (j < size) {
                EXPECT_EQ(row[static_cast<std::size_t>(j)].substr(0, 3), row[0].substr(0, 3));
                EXPECT_TRUE(seen.insert(row[static_cast<std::size_t>(j)]).second) << "question " << q;
            }
        }
    }
    EXPECT_GT(smallFamilies, 0) << "the sample has families of fewer than six species";
    // The buttons show scientific names, the right answer's among them.
    const std::vector<std::string> captions = Captions();
    // Row 0 is mixed in place when it is shown, so button j must carry the name of the code at j.
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ(captions[static_cast<std::size_t>(j)], Name(form_->Quiz().QuizChoices[0][static_cast<std::size_t>(j)], true));
    EXPECT_NE(std::find(captions.begin(), captions.end(), form_->Quiz().QuizAnswer), captions.end());
    EXPECT_EQ(Enabled(), std::vector<bool>(6, true));
}

// At the levels that show scientific names, four hamlets share "Hypoplectrus sp." and two gobies
// "Gobiosoma sp.": answered through a hundred questions of six choices from their families,
// every question's buttons read differently (the page draws its questions by the names its
// buttons show, not by species).
TEST_F(QuizPage, AtTheScientificLevelsNoTwoButtonsOfAQuestionReadAlike)
{
    FillTrees();
    // The families are looked up by the shared names instead of being written down here, and the
    // count of two below stops the test if the sample no longer has both names in separate
    // families.
    std::set<std::string> families;
    for (const Species& s : species_)
        if (s.scientific == "Hypoplectrus sp." || s.scientific == "Gobiosoma sp.")
            families.insert(s.family);
    ASSERT_EQ(families.size(), 2u);
    constexpr int kQuestions = 100, kChoices = 6;
    // The settings are made again in each round. That works because the round before plays its
    // quiz to the end, which unlocks the bars and the list.
    for (const int difficulty : {kFirstScientificDifficulty, kFirstScientificDifficulty + 1}) {
        SCOPED_TRACE("difficulty " + std::to_string(difficulty));
        SelectOnlyFamilies(families);
        Slide(form_->Quiz().TrackBarQuizDifficulty, difficulty);
        Slide(form_->Quiz().TrackBarQuizNumChoices, 3);    // 6
        Slide(form_->Quiz().TrackBarQuizNumQuestions, 3);  // 100
        ASSERT_EQ(ChoiceCount(), kChoices);
        Start();
        int sharedNamesAsked = 0;
        for (int q = 0; q < kQuestions; ++q) {
            ASSERT_EQ(form_->Quiz().ButtonQuizStart->Caption(), kStopCaption) << q;
            const std::vector<std::string> captions = Captions();
            // The set drops repeated captions, so it is smaller than the vector as soon as two
            // buttons read alike.
            const std::set<std::string> distinct(captions.begin(), captions.end());
            EXPECT_EQ(distinct.size(), captions.size()) << "question " << q;
            // Each count is 0 or 1, so a question adds at most 2. A total of zero would mean that
            // the shared names never came up and the check above proved nothing.
            sharedNamesAsked += distinct.count("Hypoplectrus sp.") + distinct.count("Gobiosoma sp.");
            Buttons::TSpeedButton* right = Choice(true);
            ASSERT_NE(right, nullptr) << "question " << q;
            // A right answer takes one click and moves straight on, so a hundred of them finish
            // the quiz. A wrong one would need a second click to acknowledge it.
            right->Click();
        }
        EXPECT_GT(sharedNamesAsked, 0) << "no question offered a name that two species share";
        EXPECT_EQ(form_->Quiz().ButtonQuizStart->Caption(), kStartCaption);
    }
}

TEST_F(QuizPage, AHundredQuestionsOfSixChoicesFillTheWholeList)
{
    FillTrees();
    Slide(form_->Quiz().TrackBarQuizNumChoices, 3);
    Slide(form_->Quiz().TrackBarQuizNumQuestions, 3);
    Start();
    // The loop covers every row and column, which is why both bars stand at their top position: an
    // entry the draw left empty would fail the lookup.
    for (const TQuizRow& row : form_->Quiz().QuizChoices)
        for (const std::string& code : row)
            EXPECT_TRUE(byCode_.count(code)) << "'" << code << "'";
    // The main window's progress bar must be back at zero once the questions are drawn.
    EXPECT_EQ(form_->ProgressBar->Position(), 0);
}

TEST_F(QuizPage, TheSameSeedAsksTheSameQuiz)
{
    FillTrees();
    Slide(form_->Quiz().TrackBarQuizDifficulty, 1);
    Slide(form_->Quiz().TrackBarQuizNumQuestions, 2);
    // The one scripted Yes answers the STOP between the two quizzes. Without that stop the second
    // Start would press STOP instead of starting.
    RuntimeHooks::ScriptedMessageBoxes boxes({RuntimeHooks::IDYES});
    Start(99);
    // These must be copies, since the second start writes over the page's own list. With the
    // answer and the captions compared as well, the mixing of the first question has to repeat
    // too, not just the draw.
    const TQuizChoices first = form_->Quiz().QuizChoices;
    const std::string answer = form_->Quiz().QuizAnswer;
    const std::vector<std::string> captions = Captions();
    form_->Quiz().ButtonQuizStart->Click();  // STOP, Yes
    ASSERT_EQ(form_->Quiz().ButtonQuizStart->Caption(), kStartCaption);
    Start(99);
    EXPECT_EQ(form_->Quiz().QuizChoices, first);
    EXPECT_EQ(form_->Quiz().QuizAnswer, answer);
    EXPECT_EQ(Captions(), captions);
}

TEST_F(QuizPage, LowDifficultyShowsCommonNamesAndThreeChoicesLeaveThreeButtonsEmpty)
{
    FillTrees();
    // No bar is moved first, so this is the page as it opens: the lowest difficulty and three
    // choices.
    Start();
    const std::vector<std::string> captions = Captions();
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(captions[static_cast<std::size_t>(j)], Name(form_->Quiz().QuizChoices[0][static_cast<std::size_t>(j)], false));
    for (int j = 3; j < 6; ++j)
        EXPECT_EQ(captions[static_cast<std::size_t>(j)], kEmptyChoice);
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, false, false, false}));
    EXPECT_EQ(form_->Quiz().LabelQuizRemaining->Caption(), "QUESTION 1");
    EXPECT_EQ(form_->Quiz().LabelQuizCorrect->Caption(), "0 CORRECT");
    EXPECT_EQ(form_->Quiz().LabelQuizIncorrect->Caption(), "0 INCORRECT");
    EXPECT_EQ(form_->Quiz().PanelQuiz->Color(), Colors::clBlack);
    EXPECT_TRUE(form_->Quiz().ImageQuiz->Visible());
    // The settings are locked while a quiz runs, so the questions already drawn cannot fall out of
    // step with them.
    EXPECT_FALSE(form_->Quiz().TrackBarQuizDifficulty->Enabled());
    EXPECT_FALSE(form_->Quiz().TrackBarQuizNumChoices->Enabled());
    EXPECT_FALSE(form_->Quiz().TrackBarQuizNumQuestions->Enabled());
    EXPECT_FALSE(form_->Quiz().ListBoxQuizFamilies->Enabled());
    // The picture of the right answer (a photo or its sketch) is on show.
    const Graphics::TGraphic* picture = form_->Quiz().ImageQuiz->Picture().Graphic();
    ASSERT_NE(picture, nullptr);
    EXPECT_GT(picture->Width(), 0);
}

TEST_F(QuizPage, AWrongAnswerShowsTheRightOneAndCountsOnce)
{
    FillTrees();
    Slide(form_->Quiz().TrackBarQuizDifficulty, 1);  // the family's species: different names
    SelectOnlyFamilies({"Surgeonfishes"});
    Start();
    Buttons::TSpeedButton* wrong = Choice(false);
    ASSERT_NE(wrong, nullptr);
    wrong->Click();
    EXPECT_EQ(form_->Quiz().PanelQuiz->Color(), Colors::RGB(255, 0, 0));
    EXPECT_EQ(form_->Quiz().LabelQuizInfo->Caption(), kWrongInfoText);
    EXPECT_EQ(form_->Quiz().LabelQuizInfo->Font().Color, Colors::clRed);
    EXPECT_TRUE(form_->Quiz().QuizShowingAnswer);
    // The condition holds both ways: the right answer's button stays enabled and each of the
    // others is disabled, which leaves the user a single way on.
    for (auto* b : form_->Quiz().ButQuiz)
        EXPECT_EQ(b->Enabled(), b->Caption() == form_->Quiz().QuizAnswer) << b->Caption();
    // A click on a disabled button does nothing.
    wrong->Click();
    // The count rises with the wrong answer itself, not with the click that acknowledges it, so it
    // is already 1 while the right answer is still shown.
    EXPECT_EQ(form_->Quiz().QuizAnswered, 1);
    EXPECT_TRUE(form_->Quiz().QuizShowingAnswer);

    Choice(true)->Click();  // acknowledges: the next question
    EXPECT_FALSE(form_->Quiz().QuizShowingAnswer);
    // The acknowledging click lands on the right answer but scores nothing: one question answered,
    // none of them right, hence "1 INCORRECT" below.
    EXPECT_EQ(form_->Quiz().QuizAnswered, 1);
    EXPECT_EQ(form_->Quiz().QuizRight, 0);
    EXPECT_EQ(form_->Quiz().LabelQuizRemaining->Caption(), "QUESTION 2");
    EXPECT_EQ(form_->Quiz().LabelQuizCorrect->Caption(), "0 CORRECT");
    EXPECT_EQ(form_->Quiz().LabelQuizIncorrect->Caption(), "1 INCORRECT");
    EXPECT_EQ(form_->Quiz().LabelQuizInfo->Caption(), kInfoText);
    EXPECT_EQ(form_->Quiz().LabelQuizInfo->Font().Color, Colors::clBlue);
    EXPECT_EQ(form_->Quiz().PanelQuiz->Color(), Colors::clBlack);

    // Now the same kind of click answers the second question and does score.
    Choice(true)->Click();
    EXPECT_EQ(form_->Quiz().QuizRight, 1);
    EXPECT_EQ(form_->Quiz().LabelQuizCorrect->Caption(), "1 CORRECT");
}

TEST_F(QuizPage, TheFinalScoreShowsTheCountsAndThePercentage)
{
    FillTrees();
    Slide(form_->Quiz().TrackBarQuizDifficulty, 1);
    Slide(form_->Quiz().TrackBarQuizNumChoices, 1);
    SelectOnlyFamilies({"Surgeonfishes", "Wrasses", "Parrotfishes"});
    Start();
    int right = 0;
    for (int q = 0; q < 10; ++q) {
        ASSERT_EQ(form_->Quiz().ButtonQuizStart->Caption(), kStopCaption) << q;
        // Questions 1, 4 and 7 are answered wrong, which gives three wrong and seven right, or
        // 70%. Should a question offer no wrong choice it is answered right instead, and the count
        // after the loop reports it.
        Buttons::TSpeedButton* wrong = q % 3 == 1 ? Choice(false) : nullptr;
        if (wrong) {
            wrong->Click();
            if (q == 7)
                Shoot("quiz-wrong-answer");
            // The second click of a wrong answer only acknowledges it, so each pass of the loop
            // still uses up exactly one question.
            Choice(true)->Click();
        } else {
            ++right;
            if (q == 2)
                Shoot("quiz-question");
            Choice(true)->Click();
        }
    }
    EXPECT_EQ(right, 7) << "every third question could be answered wrong";
    EXPECT_EQ(form_->Quiz().ButtonQuizStart->Caption(), kStartCaption);
    EXPECT_EQ(form_->Quiz().LabelQuizCorrect->Caption(), "7 CORRECT");
    EXPECT_EQ(form_->Quiz().LabelQuizIncorrect->Caption(), "3 INCORRECT");
    // At the end this label changes from the number of the current question to the total asked.
    EXPECT_EQ(form_->Quiz().LabelQuizRemaining->Caption(), "10 QUESTIONS");
    EXPECT_EQ(form_->Quiz().PanelQuiz->Caption(), "70%");
    EXPECT_EQ(form_->Quiz().PanelQuiz->Color(), Colors::clBtnFace);
    EXPECT_FALSE(form_->Quiz().ImageQuiz->Visible());
    EXPECT_EQ(Captions(), std::vector<std::string>(6, kEmptyChoice));
    EXPECT_EQ(Enabled(), std::vector<bool>(6, false));
    EXPECT_TRUE(form_->Quiz().TrackBarQuizDifficulty->Enabled());
    EXPECT_TRUE(form_->Quiz().ListBoxQuizFamilies->Enabled());
    Shoot("quiz-final-score");

    // A click after the end counts nothing; a new start begins from zero.
    form_->Quiz().ButQuiz[0]->Click();
    // The choices are disabled by now, so the click must leave the count at 10.
    EXPECT_EQ(form_->Quiz().QuizAnswered, 10);
    Start();
    EXPECT_EQ(form_->Quiz().QuizAnswered, 0);
    EXPECT_EQ(form_->Quiz().QuizRight, 0);
    EXPECT_TRUE(form_->Quiz().ImageQuiz->Visible());
}

TEST_F(QuizPage, NoRightAnswerScoresZeroPercent)
{
    FillTrees();
    Slide(form_->Quiz().TrackBarQuizDifficulty, 1);
    SelectOnlyFamilies({"Wrasses"});
    Start();
    // Each question takes two clicks here, the wrong answer and its acknowledgement; the tenth
    // acknowledgement brings up the score.
    for (int q = 0; q < 10; ++q) {
        Buttons::TSpeedButton* wrong = Choice(false);
        ASSERT_NE(wrong, nullptr) << q;
        wrong->Click();
        Choice(true)->Click();
    }
    EXPECT_EQ(form_->Quiz().PanelQuiz->Caption(), "0%");
    EXPECT_EQ(form_->Quiz().LabelQuizIncorrect->Caption(), "10 INCORRECT");
}

TEST_F(QuizPage, StopAsksAndNoKeepsTheQuizRunning)
{
    FillTrees();
    Start();
    // One question is answered first, so that there is a count and a changed question for the
    // refused stop to preserve.
    Choice(true)->Click();
    const TQuizChoices choices = form_->Quiz().QuizChoices;
    const std::vector<std::string> captions = Captions();
    // The scripted No goes to the question that STOP asks.
    RuntimeHooks::ScriptedMessageBoxes boxes({RuntimeHooks::IDNO});
    form_->Quiz().ButtonQuizStart->Click();
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_EQ(boxes.Log()[0].text, kConfirmStopText);
    EXPECT_EQ(form_->Quiz().ButtonQuizStart->Caption(), kStopCaption);
    EXPECT_EQ(form_->Quiz().QuizAnswered, 1);
    EXPECT_EQ(form_->Quiz().QuizChoices, choices);
    EXPECT_EQ(Captions(), captions);
    EXPECT_FALSE(form_->Quiz().TrackBarQuizDifficulty->Enabled());
}

TEST_F(QuizPage, StopWithYesPutsThePageBackToItsStart)
{
    FillTrees();
    Start();
    Choice(true)->Click();
    RuntimeHooks::ScriptedMessageBoxes boxes({RuntimeHooks::IDYES});
    form_->Quiz().ButtonQuizStart->Click();
    EXPECT_EQ(form_->Quiz().ButtonQuizStart->Caption(), kStartCaption);
    // The labels go back to "#" in place of numbers, unlike a quiz played to its end, which leaves
    // its score on show.
    EXPECT_EQ(form_->Quiz().LabelQuizRemaining->Caption(), "QUESTION #");
    EXPECT_EQ(form_->Quiz().LabelQuizCorrect->Caption(), "# CORRECT");
    EXPECT_EQ(form_->Quiz().LabelQuizIncorrect->Caption(), "# INCORRECT");
    EXPECT_EQ(Captions(), std::vector<std::string>(6, kEmptyChoice));
    EXPECT_EQ(Enabled(), std::vector<bool>(6, false));
    EXPECT_TRUE(form_->Quiz().TrackBarQuizNumQuestions->Enabled());
    EXPECT_TRUE(form_->Quiz().ListBoxQuizFamilies->Enabled());
    // The instruction picture is back.
    Graphics::TBitmap instruction;
    instruction.LoadFromResourceName("bitmap-893");
    const Graphics::TGraphic* picture = form_->Quiz().ImageQuiz->Picture().Graphic();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Width(), instruction.Width());
    EXPECT_EQ(picture->Height(), instruction.Height());
    // A new quiz can start at once.
    Start();
    EXPECT_EQ(form_->Quiz().ButtonQuizStart->Caption(), kStopCaption);
}

TEST_F(QuizPage, PagesCannotBeChangedWhileAQuizRuns)
{
    FillTrees();
    // The quiz page is made active before START, so that each tab click below is an attempt to
    // leave it.
    form_->PCMain->SetActivePage(form_->TSOtherTools);
    form_->PCOtherTools->SetActivePage(form_->TSQuiz);
    Start();
    RuntimeHooks::ScriptedMessageBoxes boxes;
    // The inner page control is tried first and the outer one second. Each must refuse with its
    // own message and stay where it was.
    ClickTab(form_->PCOtherTools, 1);
    ClickTab(form_->PCMain, 0);
    ASSERT_EQ(boxes.Log().size(), 2u);
    EXPECT_EQ(boxes.Log()[0].text, kNoPeekingText);
    EXPECT_EQ(boxes.Log()[1].text, kNoPeekingText);
    EXPECT_EQ(form_->PCOtherTools->ActivePage(), form_->TSQuiz);
    EXPECT_EQ(form_->PCMain->ActivePage(), form_->TSOtherTools);

    // The Yes is added to the box script already in use, so the log goes on from the two refusals:
    // the question of the stop makes three, and the tab clicks after it add none.
    boxes.Push(RuntimeHooks::IDYES);
    form_->Quiz().ButtonQuizStart->Click();
    ClickTab(form_->PCOtherTools, 1);
    EXPECT_EQ(form_->PCOtherTools->ActivePage(), form_->TSSlideShow);
    ClickTab(form_->PCMain, 0);
    EXPECT_EQ(form_->PCMain->ActivePage(), form_->TSSpeciesBrowser);
    EXPECT_EQ(boxes.Log().size(), 3u);  // only the question of the stop
}

// A click that reaches a choice while the one before it is still handled (as it would, should
// anything in the handler let the event loop turn) is not taken: each question counts once,
// and the quiz ends on its score, not beneath the handler that is still changing the question.
TEST_F(QuizPage, AClickWhileTheLastIsStillHandledIsNotTaken)
{
    FillTrees();
    Start();
    int nested = 0;
    // Effects are off, so questions change by cut, and this handler runs while the click that
    // caused the change is still being handled. It clicks the right answer at that moment, if one
    // is enabled.
    form_->TransCut->OnBeforeTransition = [&](Classes::TObject*) {
        if (Buttons::TSpeedButton* right = Choice(true)) {
            ++nested;
            right->Click();
        }
    };
    // The caption is tested as well as the count, so the loop stops if a nested click was taken
    // and ended the quiz early; after that no choice would be enabled to click.
    for (int q = 0; q < 10 && form_->Quiz().ButtonQuizStart->Caption() == kStopCaption; ++q)
        EXPECT_NO_THROW(Choice(true)->Click()) << "question " << q + 1;
    // The handler refers to a local variable of this test, so it is taken off while that variable
    // still exists.
    form_->TransCut->OnBeforeTransition = nullptr;
    // At least one nested click per question shows that the situation really arose. The score must
    // still be 10 out of 10, although at least twenty clicks were made.
    EXPECT_GE(nested, 10);
    EXPECT_EQ(form_->Quiz().QuizAnswered, 10);
    EXPECT_EQ(form_->Quiz().QuizRight, 10);
    EXPECT_EQ(form_->Quiz().ButtonQuizStart->Caption(), kStartCaption);
    EXPECT_EQ(form_->Quiz().LabelQuizCorrect->Caption(), "10 CORRECT");
    EXPECT_EQ(form_->Quiz().PanelQuiz->Caption(), "100%");
    EXPECT_EQ(form_->Quiz().PanelQuiz->Color(), Colors::clBtnFace);
    EXPECT_FALSE(form_->Quiz().ImageQuiz->Visible());
}

TEST_F(QuizPage, QuestionsChangeByWipeWhenEffectsAreTickedElseByCut)
{
    FillTrees();
    int cuts = 0, wipes = 0;
    form_->TransCut->OnBeforeTransition = [&](Classes::TObject*) { ++cuts; };
    form_->TransWipe->OnBeforeTransition = [&](Classes::TObject*) { ++wipes; };
    // The transitions that showing one question costs, by the state of the effects box.
    struct Case {
        bool effects;
        int cutsPerQuestion, wipesPerQuestion;
    };
    for (const Case& c : {Case{true, 0, 1}, Case{false, 1, 0}}) {
        SCOPED_TRACE(c.effects ? "effects" : "no effects");
        form_->Quiz().CheckBoxQuizEffects->SetChecked(c.effects);
        // The stop that ended the round before was itself a cut, so both counters start afresh.
        cuts = wipes = 0;
        Start();
        EXPECT_EQ(cuts, c.cutsPerQuestion);
        EXPECT_EQ(wipes, c.wipesPerQuestion);
        // The green flash of a right answer is always a cut; then the next question.
        Choice(true)->Click();
        // Two questions have been shown, plus the flash. With effects that makes 1 cut and 2
        // wipes; without them 3 cuts and no wipe. The stop below adds one more cut to either.
        EXPECT_EQ(cuts, 2 * c.cutsPerQuestion + 1);
        EXPECT_EQ(wipes, 2 * c.wipesPerQuestion);
        RuntimeHooks::ScriptedMessageBoxes boxes({RuntimeHooks::IDYES});
        form_->Quiz().ButtonQuizStart->Click();  // the stop is a cut
        EXPECT_EQ(cuts, 2 * c.cutsPerQuestion + 2);
    }
}

TEST_F(QuizPage, TheFamilyListOpensUnderTheMouseAndFoldsOverThePage)
{
    TListBox* list = form_->Quiz().ListBoxQuizFamilies;
    EXPECT_EQ(list->Height(), ::QuizPage::TQuizPage::kFamiliesFoldedHeight);
    // The enter event is sent directly to the list, so the test does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(list, &enter);
    EXPECT_EQ(list->Height(), ::QuizPage::TQuizPage::kFamiliesOpenHeight);
    Shoot("quiz-families-open");
    // The list type is spelled out because the three pointers have different types, from which the
    // loop could not deduce a common one.
    for (Controls::TControl* over : std::initializer_list<Controls::TControl*>{form_->TSQuiz, form_->Quiz().LabelQuizInfo,
                                                                              form_->Quiz().ButQuiz[5]}) {
        // The pass before folded the list, so it is opened again for each control; otherwise the
        // later ones would pass without doing anything.
        QApplication::sendEvent(list, &enter);
        ASSERT_EQ(list->Height(), ::QuizPage::TQuizPage::kFamiliesOpenHeight);
        QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(over, &move);
        EXPECT_EQ(list->Height(), ::QuizPage::TQuizPage::kFamiliesFoldedHeight) << over->Name();
    }
}

TEST_F(QuizPage, OnAShownPageTheWipeRunsAndLeavesThePageUncovered)
{
    FillTrees();
    form_->PCMain->SetActivePage(form_->TSOtherTools);
    form_->PCOtherTools->SetActivePage(form_->TSQuiz);
    // The window is really shown here, unlike in most of these tests, so that the wipe has a
    // visible page to run over.
    form_->Show();
    form_->Quiz().CheckBoxQuizEffects->SetChecked(true);
    form_->TransWipe->Milliseconds = 40;  // the program's second is not needed to see it run
    bool prepared = false;
    // The state is sampled as the wipe starts. By the time START returns the wipe is over, and the
    // check after it must find nothing prepared any more.
    form_->TransWipe->OnStartTransition = [&](Classes::TObject*) { prepared = form_->TransWipe->Prepared(); };
    Start();
    EXPECT_TRUE(prepared) << "the wipe ran over the page";
    EXPECT_FALSE(TransEff::TransitionPrepared());
    Choice(true)->Click();
    EXPECT_FALSE(TransEff::TransitionPrepared());
    EXPECT_EQ(form_->Quiz().LabelQuizRemaining->Caption(), "QUESTION 2");
}

TEST_F(QuizPage, AQuestionThatFailsHalfWayLeavesNoCoverOverThePage)
{
    FillTrees();
    form_->PCMain->SetActivePage(form_->TSOtherTools);
    form_->PCOtherTools->SetActivePage(form_->TSQuiz);
    form_->Show();
    bool prepared = false;
    // Set only if the cut gets as far as starting. It must stay false, as the failure comes before
    // that.
    form_->TransCut->OnStartTransition = [&](Classes::TObject*) { prepared = true; };
    form_->TableFish().Close();  // the names of the choices cannot be read
    // The call returns the former setting, which is put back below so that later tests see the
    // engine's errors as before. The expectation between does not end the test when it fails, so
    // the setting is restored in that case too.
    const bool raised = Tzcommon::SetTzException(true);  // the engine's error as an exception
    EXPECT_ANY_THROW(Start());
    Tzcommon::SetTzException(raised);
    EXPECT_FALSE(prepared);
    EXPECT_FALSE(TransEff::TransitionPrepared());
    // The cut must not keep hold of a window after the failure.
    EXPECT_EQ(form_->TransCut->RenderWindow(), nullptr);
}

TEST_F(QuizPage, AnswersSoundOnlyWhenSoundsAreTicked)
{
    FillTrees();
    Slide(form_->Quiz().TrackBarQuizDifficulty, 1);
    SelectOnlyFamilies({"Wrasses"});
    // Picks the opened sources out of the log, in order. The marker ": open " is seven characters
    // long, so what follows it in a line is the resource path.
    const auto sounds = [](const RecordingMediaBackends& media) {
        std::vector<std::string> opened;
        for (const std::string& line : media.Log())
            if (const auto at = line.find(": open "); at != std::string::npos)
                opened.push_back(line.substr(at + 7));
        return opened;
    };
    struct Case {
        bool ticked;
        std::vector<std::string> opened;
    };
    // The first sound belongs to the right answer and the second to the wrong one, in the order of
    // the clicks below.
    for (const Case& c : {Case{true, {":/resources/wave-894.wav", ":/resources/wave-895.wav"}}, Case{false, {}}}) {
        SCOPED_TRACE(c.ticked ? "sounds" : "no sounds");
        // A new recorder for each round, so its log holds only the sounds of that round.
        RecordingMediaBackends media;
        form_->Quiz().CheckBoxQuizSound->SetChecked(c.ticked);
        Start();
        Choice(true)->Click();
        // The right answer before this moved the quiz to its second question, which is answered
        // wrong here so that both sounds are asked for.
        Choice(false)->Click();
        Choice(true)->Click();  // the acknowledging click is silent
        EXPECT_EQ(sounds(media), c.opened);
        // Counts the lines that end in ": play". The size is tested first, because subtracting 6
        // from the unsigned length of a shorter line would wrap round.
        const auto plays = std::count_if(media.Log().begin(), media.Log().end(), [](const std::string& line) {
            return line.size() > 6 && line.compare(line.size() - 6, 6, ": play") == 0;
        });
        // Each sound that was opened must be played exactly once.
        EXPECT_EQ(plays, static_cast<long>(c.opened.size()));
        RuntimeHooks::ScriptedMessageBoxes boxes({RuntimeHooks::IDYES});
        form_->Quiz().ButtonQuizStart->Click();
    }
}

// The answer sounds (the program's wave resources) on the real backend: heard on the sound
// server, or passing in silence without one; the quiz goes on either way.
TEST_F(QuizPage, RealSoundTheAnswerSoundsAreHeardOrPassInSilence)
{
    FG_REQUIRE_SOUND_MODE();
    // The sounds are program resources: nothing of them may land in the temporary folder,
    // where a program that is killed would leave it.
    TestPaths::ScratchDir temp("quiz-temp");
    // The variable points to an empty folder of the test's own before any sound is made, so
    // whatever appears there comes from the sounds.
    TestEnv::ScopedEnv tmpdir("TMPDIR", temp.path().string());
    SoundCheck::RealBackends real;
    FillTrees();
    Slide(form_->Quiz().TrackBarQuizDifficulty, 1);
    SelectOnlyFamilies({"Wrasses"});
    form_->Quiz().CheckBoxQuizSound->SetChecked(true);
    Start();
    // The right answer goes first because it leads to a fresh question, which the wrong one then
    // needs. The quiz is still running at the end and is stopped with a Yes.
    for (bool right : {true, false}) {
        SCOPED_TRACE(right ? "a right answer" : "a wrong answer");
        // The recording begins before the click, so that the start of a short sound is not lost.
        SoundCheck::MonitorRecording heard(right ? "quiz-right" : "quiz-wrong");
        ASSERT_NE(Choice(right), nullptr);
        Choice(right)->Click();
        // The click returns while the sound is still playing, so the page does not wait for it.
        EXPECT_TRUE(MMSystem::SoundPlaying());
        // Hearing is required only when a sound server is there; in the other case the sound need
        // only start and end.
        if (SoundCheck::Mode() == SoundCheck::TMode::Server) {
            EXPECT_TRUE(heard.HeardSomething()) << "the answer sound did not reach the sound server";
        }
        // The end is awaited before the folder is examined and before the next answer, so the two
        // sounds cannot run into each other's recording.
        EXPECT_TRUE(SoundCheck::WaitFor([] { return !MMSystem::SoundPlaying(); })) << "the answer sound never ended";
        for (const auto& left : std::filesystem::directory_iterator(temp.path()))
            ADD_FAILURE() << "left in the temporary folder: " << left.path().filename();
    }
    RuntimeHooks::ScriptedMessageBoxes boxes({RuntimeHooks::IDYES});
    form_->Quiz().ButtonQuizStart->Click();
}

TEST_F(QuizPage, ChoiceNamesFollowTheDifficultyAndNeverBorrowAnotherRecordsName)
{
    struct Case {
        int difficulty;
        std::string code, name;
    };
    // The codes are fixed records of the sample; the assertion below stops the test if the second
    // one has gained a scientific name.
    const Species& doctorfish = byCode_.at("001-01");
    const Species& unnamed = byCode_.at("037-09");  // a species without a scientific name
    ASSERT_TRUE(unnamed.scientific.empty());
    // The first two difficulties give the common name and the last two the scientific one, or the
    // common name where the scientific is empty. A code that is not in the table comes back as
    // itself, and an empty code as an empty name.
    for (const Case& c : {Case{0, "001-01", doctorfish.common}, Case{1, "001-01", doctorfish.common},
                          Case{2, "001-01", doctorfish.scientific}, Case{3, "001-01", doctorfish.scientific},
                          Case{3, "037-09", unnamed.common}, Case{0, "004-99", "004-99"}, Case{2, "", ""}}) {
        SCOPED_TRACE(c.code + " at " + std::to_string(c.difficulty));
        Slide(form_->Quiz().TrackBarQuizDifficulty, c.difficulty);
        // This lookup moves the table to a different record first. If a later lookup failed and
        // still read the current record, the name of "001-02" would come back and the comparison
        // would catch it.
        form_->Quiz().QuizChoiceName("001-02");  // another record is current
        EXPECT_EQ(form_->Quiz().QuizChoiceName(c.code), c.name);
    }
}

namespace {

// The words tesseract reads in picture (enlarged three times, as it reads small print badly),
// lower-cased; nullopt when tesseract is not there.
std::optional<std::string> ReadText(const QImage& picture, const std::string& name)
{
    // The shell is asked whether the program exists before anything is written, so its absence can
    // be told from a picture in which no text was read.
    if (TestCommands::RunCommand("command -v tesseract >/dev/null 2>&1").Status != 0)
        return std::nullopt;
    const std::string path = (TestPaths::OutputDir() / (name + ".png")).string();
    // The enlarged picture is written to the output folder and stays there, so what OCR was given
    // can be looked at after a failure.
    picture.scaled(picture.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(QString::fromStdString(path));
    // The "-" makes tesseract write its text to standard output, while its messages are thrown
    // away.
    std::string text = TestCommands::RunCommand("tesseract " + TestCommands::ShellQuote(path) + " - 2>/dev/null").Output;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes outside ASCII can be.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// The quiz shows a species without photos by its sketch; the sketch must not carry the name
// that is the question's answer.  Read as a person would, by eye: through OCR.
TEST_F(QuizPage, ASketchShownAsAQuestionDoesNotGiveTheNameAway)
{
    // Takes a species without photos, so that its sketch is what the page shows. The name must be
    // one word, as OCR could break a longer one across lines, and more than six letters, so that a
    // chance match is unlikely.
    const auto sketchOnly = std::find_if(species_.begin(), species_.end(), [](const Species& s) {
        return s.photos == 0 && s.common.size() > 6 && s.common.find(' ') == std::string::npos;
    });
    ASSERT_NE(sketchOnly, species_.end());
    FillTrees();
    Start();
    // The code is put in the first place, where a row holds its right answer before it is mixed,
    // and question 0 is then shown again with this species as its subject.
    form_->Quiz().QuizChoices[0][0] = sketchOnly->code;
    form_->Quiz().ShowQuizQuestion(0);
    const Graphics::TGraphic* picture = form_->Quiz().ImageQuiz->Picture().Graphic();
    ASSERT_NE(picture, nullptr);
    const QImage question = picture->ToImage();
    ASSERT_FALSE(question.isNull());

    // The same picture with the name written under the fish, as the sketches once had it:
    // OCR reads the name there, so it would read it on the question too.
    QImage named = question.convertToFormat(QImage::Format_RGB32);
    {
        // The painter lives in a block of its own, so it has finished with the picture before that
        // is read.
        QPainter p(&named);
        // A white strip 26 pixels high, starting 30 above the lower edge, covers what was drawn
        // there. In a picture 200 high it runs from 170 to 196, and the name is centred in the
        // same band.
        p.fillRect(QRect(4, named.height() - 30, named.width() - 8, 26), Qt::white);
        QFont f("Liberation Sans");
        f.setPixelSize(13);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(QRect(0, named.height() - 30, named.width(), 26), Qt::AlignCenter, QString::fromStdString(sketchOnly->common));
    }
    std::string common = sketchOnly->common;
    for (char& c : common)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::optional<std::string> onNamed = ReadText(named, "quiz-sketch-with-name");
    if (!onNamed)
        GTEST_SKIP() << "tesseract (tesseract-ocr) is needed to read the pictures";
    // The control for the test: finding no name on the question means something only if OCR can
    // read that same name when it is there.
    ASSERT_NE(onNamed->find(common), std::string::npos) << "OCR cannot read the name even where it is: " << *onNamed;
    EXPECT_NE(question, named);
    // The value can be taken without a check, since the first reading has already shown that
    // tesseract is there.
    const std::string onQuestion = *ReadText(question, "quiz-sketch-question");
    EXPECT_EQ(onQuestion.find(common), std::string::npos) << onQuestion;
    if (!sketchOnly->scientific.empty()) {
        // The genus alone would give the answer away as well. It is the part before the first
        // space, so "Hypoplectrus sp." gives "Hypoplectrus"; a name without a space is taken
        // whole.
        std::string genus = sketchOnly->scientific.substr(0, sketchOnly->scientific.find(' '));
        for (char& c : genus)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(onQuestion.find(genus), std::string::npos) << onQuestion;
    }
}

}  // namespace QuizPageTestSource
