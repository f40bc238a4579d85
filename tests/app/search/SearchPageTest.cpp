// The search page over the sample tables: a run's groups against an independent scoring in
// Python (python3-dbfread), the reset, the colour rows, the key filter of the size and depth
// boxes, Enter, the shape pickers, the shortcuts, a failed run, and renderings to look at.
#include "tests/app/MainWindowFixture.h"
#include "tests/app/PictureChecks.h"
#include "tests/app/SearchResults.h"

#include "app/search/Frm_bodyshp.h"
#include "app/search/Frm_tailshp.h"
#include "engine/dataset/Utzfds.h"
#include "engine/index/Tzndx.h"
#include "tests/common/ReadSections.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/visual/forms/Dialogs.h"
#include "tests/common/TestCommands.h"

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace SearchPageTestSource {

using namespace Frm_main;
using SpeciesSearch::kColourItems;

namespace {

using Groups = SearchResults::Groups;
// The tests index Groups by plain number and cast that number to TMatchGroup, so both must have
// the same number of groups; a mismatch stops the build here.
static_assert(std::tuple_size_v<Groups> == SpeciesSearch::kMatchGroupCount);

// The tests set the controls of form_, call the page's handlers directly and read the outcome back
// from the results tree, mostly to compare it with the oracle's groups. The class name hides the
// global SearchPage namespace inside this file, which is why that one is written with a leading
// ::.
class SearchPage : public MainWindowOnSampleData {
protected:
    // The base has to run first, since it provides dir_ and the database folder that the copy goes
    // into. Working on a copy lets tests delete a credits file without touching the source data.
    void SetUp() override
    {
        MainWindowOnSampleData::SetUp();
        // The credits files live beside the tables.
        std::filesystem::copy(TestPaths::SourceDir() / "data/database/credits", dir_.path() / "database/credits");
    }

    // The species of each group of the results tree, sorted, and the group nodes' texts.
    Groups TreeGroups(std::vector<std::string>* texts = nullptr) const { return SearchResults::TreeGroups(*form_, texts); }

    // What the independent scoring makes of the criteria (JSON, see search_oracle.py).
    Groups OracleGroups(const std::string& criteria, int* count = nullptr) const
    {
        // count, when given, receives the number of criteria the oracle found, for comparison with
        // the page's own count.
        return SearchResults::OracleGroups(*form_, criteria, count);
    }

    // Reaches the Qt button inside the wrapper, so that click() takes the same way as a user's
    // click, signals included, instead of just setting the state.
    static QRadioButton* Radio(ListControls::TRadioButton* r) { return r->findChild<QRadioButton*>(); }

    // Delivers a key press straight to the widget, whether or not it has the focus. sendEvent
    // returns after the event is handled, so the caller can check the effect at once, and the
    // event may live on the stack.
    static void Key(QWidget* w, int key, const char* text)
    {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, QString::fromLatin1(text));
        QApplication::sendEvent(w, &e);
    }

    // Saves the picture as "search-" plus name in the output folder and returns it for checks. A
    // failed save is reported, but the test goes on with the image.
    QImage Shoot(const std::string& name)
    {
        QImage shot = PictureChecks::Render(form_);
        EXPECT_TRUE(shot.save(QString::fromStdString((TestPaths::OutputDir() / ("search-" + name + ".png")).string())));
        return shot;
    }

    // Selects the colour items of row in the list (the others not).
    void ChooseColours(std::initializer_list<int> items)
    {
        // Everything is cleared first so that the selection becomes exactly items. An empty list
        // leaves nothing selected at all, which differs from the neutral state, where item 0 is
        // selected.
        for (int i = 0; i < kColourItems; ++i)
            form_->Search().ListBoxSrchColour->SetSelected(i, false);
        for (int i : items)
            form_->Search().ListBoxSrchColour->SetSelected(i, true);
    }

    // Gives the selected items in ascending order, so a test can compare them with a literal list
    // whatever order they were chosen in.
    std::vector<int> ListedColours() const
    {
        std::vector<int> out;
        for (int i = 0; i < kColourItems; ++i)
            if (form_->Search().ListBoxSrchColour->Selected(i))
                out.push_back(i);
        return out;
    }
};

// One description given twice: describe sets it on a freshly reset page, criteria says it in JSON.
// Both must be changed together, or the comparison fails for a reason that has nothing to do with
// the scoring.
struct OracleCase {
    const char* name;
    std::function<void(TFMain&)> describe;
    const char* criteria;  // the same description for the oracle
};

}  // namespace

TEST_F(SearchPage, RunsFileEverySpeciesInTheGroupsAnIndependentScoringGives)
{
    // Anything a case leaves alone keeps its state from the reset. That is how a case without a
    // unit means inches for the size and feet for the depth.
    const std::vector<OracleCase> cases = {
        {"nothing set", [](TFMain&) {}, "{}"},
        {"one criterion",
         [](TFMain& f) { f.Search().ComboSrchSciFamily->SetText("Pomacanthidae"); },
         R"({"sfamily": "Pomacanthidae"})"},
        {"a full description",
         [](TFMain& f) {
             // The shape buttons keep their choice in Tag, so a shape can be set without opening a
             // picker.
             f.Search().BitBtnSrchBodyShape->Tag = 3;
             f.Search().BitBtnSrchTailShape->Tag = 6;
             f.Search().ComboSrchGroup->SetItemIndex(1);
             f.Search().EditSrchSize->SetText("60");
             f.Search().RadioSrchSize_cm->SetChecked(true);
             f.Search().EditSrchDepth->SetText("10");
             f.Search().RadioSrchDepth_m->SetChecked(true);
             f.Search().ComboSrchHabitat->SetItemIndex(5);
             f.Search().ComboSrchMouthType->SetItemIndex(3);
             f.Search().ComboSrchSchooling->SetItemIndex(2);
             // The reset leaves item 0 selected, so it has to be taken out before item 4 can stand
             // alone, as in the first colour row of the JSON. The second row, for the tail, stays
             // neutral with item 0.
             f.Search().ListBoxSrchColour->SetSelected(0, false);
             f.Search().ListBoxSrchColour->SetSelected(4, true);
             // The three check lists lie one after another in the oracle's traits, ten places
             // each: marking 3 is place 3, and item 1 of the habitat and behaviour list is place
             // 20 + 1 = 21.
             f.Search().ChkLstSrchMarkings->SetChecked(3, true);
             f.Search().ChkLstSrchHabBehav->SetChecked(1, true);
         },
         R"({"body": 3, "tail": 6, "group": 1, "size": "60", "size_unit": "cm", "depth": "10", "depth_unit": "m",
             "habitat": 5, "features": [3, 0, 0, 0, 0, 0], "school": 2,
             "colours": [[false, false, false, false, true, false, false, false, false, false, false],
                         [true, false, false, false, false, false, false, false, false, false, false]],
             "traits": [false, false, false, true, false, false, false, false, false, false,
                        false, false, false, false, false, false, false, false, false, false,
                        false, true, false, false, false, false, false, false, false, false]})"},
        {"feet, a common name and photos only",
         [](TFMain& f) {
             f.Search().EditSrchSize->SetText("2");
             f.Search().RadioSrchSize_ft->SetChecked(true);
             f.Search().EditSrchDepth->SetText("40");
             f.Search().EditSrchCommonName->SetText("GRUNT");
             f.Search().CheckSrchPhoto->SetChecked(true);
             // Entry 41 of the list has to be "Grunts", the name given to the oracle; a changed
             // family list would shift it.
             f.Search().ComboSrchFamily->SetItemIndex(41);
         },
         R"({"size": "2", "size_unit": "ft", "depth": "40", "cname": "GRUNT", "photo": true,
             "family": "Grunts"})"},
        {"inches and feet with a decimal mark, a point and a comma",
         [](TFMain& f) {
             f.Search().EditSrchSize->SetText("5.5");
             f.Search().EditSrchDepth->SetText("2,5");
         },
         R"({"size": "5.5", "depth": "2,5"})"},
        {"keywords in descriptions and credits",
         [](TFMain& f) {
             // The quotes keep "sea basses" together as one keyword next to Reef.
             f.Search().EditSrchKeywords->SetText("Reef \"sea basses\"");
             f.Search().ComboSrchSciClass->SetText("Actinopterygii");
         },
         R"({"keywords": "Reef \"sea basses\"", "class": "Actinopterygii"})"},
    };
    for (const OracleCase& c : cases) {
        // Resets first so that nothing set by the case before leaks into this one.
        form_->Search().ButtonSrchResetClick(nullptr);
        c.describe(*form_);
        form_->Search().ButtonSrchInitiateClick(nullptr);
        // Starts at -1, which no real count can equal, so a count the oracle failed to fill in
        // would show up.
        int count = -1;
        const Groups expected = OracleGroups(c.criteria, &count);
        std::vector<std::string> texts;
        const Groups got = TreeGroups(&texts);
        EXPECT_EQ(form_->Search().SearchCriteriaCount, count) << c.name;
        for (size_t g = 0; g < got.size(); ++g) {
            EXPECT_EQ(got[g], expected[g]) << c.name << ", group " << g;
            // Stops the test before texts[g] could be read past its end, should the tree have a
            // different number of group nodes.
            ASSERT_EQ(texts.size(), got.size());
            // The number in the node's text is taken from the oracle's group, not from the tree,
            // so a wrong label is caught even where the species below it are right.
            EXPECT_EQ(texts[g], SpeciesSearch::GroupNodeText(static_cast<SpeciesSearch::TMatchGroup>(g),
                                                             static_cast<int>(expected[g].size())))
                << c.name;
        }
        // After a run the page must be idle again: no search in progress, the keyword list
        // released and the progress bar back at zero.
        EXPECT_FALSE(form_->Search().SearchInProgress);
        EXPECT_EQ(form_->Search().SearchKeywords, nullptr);
        EXPECT_EQ(form_->ProgressBar->Position(), 0);
    }
}

TEST_F(SearchPage, ANeutralRunListsEverySpeciesAsPerfectAndTheBrowserShowsIt)
{
    form_->PCMain->SetActivePage(form_->TSSearchSettings);
    form_->Search().ButtonSrchInitiateClick(nullptr);
    std::vector<std::string> texts;
    Groups groups = TreeGroups(&texts);
    // With no criterion set there is nothing a species could miss, so all 827 land in the first
    // group.
    EXPECT_EQ(texts, (std::vector<std::string>{"A) Perfect matches (827)", "B) Close matches (0)", "C) Poor matches (0)",
                                                "D) Very poor matches (0)"}));
    EXPECT_TRUE(form_->Browser.TreeBrowserBySearch->Items()->GetFirstNode()->Expanded());
    EXPECT_EQ(form_->PCMain->ActivePage(), form_->TSSpeciesBrowser);
    EXPECT_EQ(form_->Browser.ComboBrowseSort->ItemIndex(), 4);
    Controls::TWinControl* page = form_->TSSpeciesBrowser;
    // The run has to make the tree the last of the page's controls, which puts it in front of the
    // others sharing the page.
    EXPECT_EQ(page->Controls(page->ControlCount() - 1), form_->Browser.TreeBrowserBySearch);

    // Each group lists its species in the order of their names (the browser's sort), each with
    // the species icon of the browser's trees.
    TTreeNode* perfect = form_->Browser.TreeBrowserBySearch->Items()->GetFirstNode();
    ASSERT_EQ(perfect->Count(), 827);
    // Compares each node with the one before it, hence the start at 1. Equal names may stand side
    // by side.
    for (int i = 1; i < perfect->Count(); ++i)
        EXPECT_LE(ComCtrls::AnsiCompareStr(perfect->Item(i - 1)->Text(), perfect->Item(i)->Text()), 0)
            << perfect->Item(i - 1)->Text() << " before " << perfect->Item(i)->Text();
    // -1 stands for no icon.
    EXPECT_NE(perfect->Item(0)->ImageIndex(), -1);

    // A second run replaces the first; it never adds to it.
    form_->Search().ButtonSrchInitiateClick(nullptr);
    // Adding to the tree instead of replacing its contents would leave every species in it twice.
    EXPECT_EQ(TreeGroups(), groups);
}

TEST_F(SearchPage, WithOneCriterionNoSpeciesFallsBelowCloseMatches)
{
    form_->Search().ChkLstSrchAnatomy->SetChecked(5, true);  // barbels
    form_->Search().ButtonSrchInitiateClick(nullptr);
    const Groups groups = TreeGroups();
    // With a single criterion a species either meets it or misses it, so there are just two
    // outcomes: perfect and close. The sum of 827 further down shows that no species was dropped
    // on the way.
    EXPECT_FALSE(groups[0].empty());
    EXPECT_FALSE(groups[1].empty());
    EXPECT_TRUE(groups[2].empty());
    EXPECT_TRUE(groups[3].empty());
    EXPECT_EQ(groups[0].size() + groups[1].size(), 827u);
}

TEST_F(SearchPage, ReadingThePageMapsEveryControlToItsCriterion)
{
    TFMain& f = *form_;
    f.Search().BitBtnSrchBodyShape->Tag = 7;
    f.Search().BitBtnSrchTailShape->Tag = 8;
    f.Search().ComboSrchGroup->SetItemIndex(12);
    f.Search().EditSrchCommonName->SetText("goby");
    // 109 is the last entry of the 110 in this list, as 25 is for the orders and 333 for the
    // genera, so these lines also cover the upper end of the lists.
    f.Search().ComboSrchFamily->SetItemIndex(109);
    f.Search().EditSrchSize->SetText("3");
    f.Search().RadioSrchSize_ft->SetChecked(true);
    f.Search().EditSrchDepth->SetText("9");
    f.Search().RadioSrchDepth_m->SetChecked(true);
    f.Search().ComboSrchHabitat->SetItemIndex(15);
    f.Search().ComboSrchSciClass->SetText("Chondrichthyes");
    f.Search().ComboSrchSciOrder->SetItemIndex(25);
    f.Search().ComboSrchSciFamily->SetText("Gobiidae");
    f.Search().ComboSrchSciGenus->SetItemIndex(333);
    // The order here is the order of the entries in Features, which the comparison further down
    // relies on.
    const std::array<TComboBox*, 6> features = {f.Search().ComboSrchMouthType, f.Search().ComboSrchSnoutShape, f.Search().ComboSrchEyePlace,
                                                f.Search().ComboSrchBodyXSect, f.Search().ComboSrchNumDorsals, f.Search().ComboSrchDorsalType};
    // Gives 1, 2, 1, 2, 1, 2, so that two neighbouring boxes read in the wrong order would be
    // noticed.
    for (size_t i = 0; i < features.size(); ++i)
        features[i]->SetItemIndex(static_cast<int>(i % 2) + 1);
    f.Search().ComboSrchSchooling->SetItemIndex(3);
    f.Search().ChkLstSrchMarkings->SetChecked(0, true);
    f.Search().ChkLstSrchAnatomy->SetChecked(9, true);
    f.Search().ChkLstSrchHabBehav->SetChecked(5, true);
    f.Search().CheckSrchVideo->SetChecked(true);
    f.Search().EditSrchKeywords->SetText("Coral, \"Blue Fish\"");
    ChooseColours({2, 6});

    // In order: the two shapes; group, common name and family; size and depth; habitat; the four
    // scientific names; six features and schooling; the body colours; one item from each check
    // list. That makes 23. The two colours count as one criterion, and the video box and the
    // keywords do not count at all.
    EXPECT_EQ(CountSearchCriteria(f), 2 + 3 + 2 + 1 + 4 + 7 + 1 + 3);
    const SpeciesSearch::TSearchCriteria c = ReadSearchCriteria(f);
    EXPECT_EQ(c.BodyShape, 7);
    EXPECT_EQ(c.TailShape, 8);
    EXPECT_EQ(c.Group, 12);
    EXPECT_EQ(c.CommonName, "goby");
    EXPECT_EQ(c.Family, "Wrasses");
    EXPECT_EQ(c.SizeUnit, SpeciesSearch::TSizeUnit::Feet);
    EXPECT_EQ(c.Depth, "9");
    EXPECT_EQ(c.DepthUnit, SpeciesSearch::TDepthUnit::Metres);
    EXPECT_EQ(c.Habitat, 15);
    EXPECT_EQ(c.SciClass, "Chondrichthyes");
    EXPECT_EQ(c.SciOrder, "Tetraodontiformes");
    EXPECT_EQ(c.SciFamily, "Gobiidae");
    EXPECT_EQ(c.SciGenus, "Xyrichtys");
    EXPECT_EQ(c.Features, (std::array<int, 6>{1, 2, 1, 2, 1, 2}));
    EXPECT_EQ(c.Schooling, 3);
    std::array<bool, SpeciesSearch::kTraitCount> traits{};
    // The lists follow each other in steps of ten: marking 0 is place 0, anatomy item 9 is 10 + 9
    // = 19, and item 5 of the last list is 20 + 5 = 25.
    traits[0] = traits[19] = traits[25] = true;
    EXPECT_EQ(c.Traits, traits);
    EXPECT_TRUE(c.Video);
    EXPECT_FALSE(c.Photo);
    // Splitting lower-cases the text, drops the comma and keeps the quoted words together as one
    // keyword.
    EXPECT_EQ(c.Keywords, (std::vector<std::string>{"coral", "blue fish"}));
    // Counting is therefore more than a read: it copies the colour list on the screen into the row
    // of SearchColours that belongs to it.
    EXPECT_EQ(f.Search().SearchColours[SpeciesSearch::cpBody][2], true);  // the count stored the list's row
    EXPECT_EQ(f.Search().SearchColours[SpeciesSearch::cpBody][0], false);
}

TEST_F(SearchPage, ScoreSpeciesJudgesTheRecordTableFishStandsOn)
{
    TFMain& f = *form_;
    f.Search().ComboSrchSciFamily->SetText("Lutjanidae");
    f.Search().EditSrchSize->SetText("61");
    f.Search().RadioSrchSize_cm->SetChecked(true);
    f.Search().EditSrchDepth->SetText("10");
    f.Search().RadioSrchDepth_m->SetChecked(true);
    // A run stores this count itself. Here ScoreSpecies is called directly, so the test has to set
    // it beforehand.
    f.Search().SearchCriteriaCount = CountSearchCriteria(f);
    ASSERT_EQ(f.Search().SearchCriteriaCount, 3);
    // 021-01 grows 12..24 in. to 33 ft.; 021-08 12..23 in. to 32 ft.: 61 cm (24.02 in.) is
    // too big for both, 10 m (32.8 ft.) too deep for the second.
    f.TableFish().FindExact("021-01");
    // The score is the number of criteria met: family and depth here, with the size missed. For
    // the next record the depth is missed as well, which leaves 1.
    EXPECT_EQ(ScoreSpecies(f), 2);
    f.TableFish().FindExact("021-08");
    EXPECT_EQ(ScoreSpecies(f), 1);
    // The clip is a condition, not a criterion: a species without one is excluded however many
    // criteria it meets. The stored count of 3 therefore needs no update.
    f.Search().CheckSrchVideo->SetChecked(true);  // neither has a clip
    EXPECT_EQ(ScoreSpecies(f), SpeciesSearch::kExcluded);
}

TEST_F(SearchPage, ResetMakesEveryControlNeutralAndShowsTheBodyColours)
{
    TFMain& f = *form_;
    // These pickers are neither shown nor put into the global pointers; a click on one of their
    // pictures writes the choice to the main window's button all the same.
    Frm_tailshp::TFTailShapes tails(nullptr);
    Frm_bodyshp::TFBodyShapes bodies(nullptr);
    tails.ImageTails[3]->Click();
    bodies.ImageBodies[6]->Click();
    f.Search().EditSrchCommonName->SetText("x");
    f.Search().ComboSrchFamily->SetItemIndex(3);
    f.Search().ComboSrchGroup->SetItemIndex(3);
    f.Search().EditSrchSize->SetText("1");
    f.Search().EditSrchDepth->SetText("1");
    f.Search().RadioSrchSize_cm->SetChecked(true);
    f.Search().RadioSrchDepth_m->SetChecked(true);
    f.Search().ComboSrchHabitat->SetItemIndex(3);
    // These four boxes take free text, and any text other than "Unknown" counts as a criterion,
    // even one that is in no list.
    for (TComboBox* c : {f.Search().ComboSrchSciOrder, f.Search().ComboSrchSciFamily, f.Search().ComboSrchSciGenus, f.Search().ComboSrchSciClass})
        c->SetText("typed");
    for (TComboBox* c : {f.Search().ComboSrchMouthType, f.Search().ComboSrchSnoutShape, f.Search().ComboSrchEyePlace, f.Search().ComboSrchBodyXSect,
                         f.Search().ComboSrchNumDorsals, f.Search().ComboSrchDorsalType, f.Search().ComboSrchSchooling})
        c->SetItemIndex(2);
    f.Search().CheckSrchVideo->SetChecked(true);
    f.Search().CheckSrchPhoto->SetChecked(true);
    f.Search().EditSrchKeywords->SetText("reef");
    // Choosing a body colour, switching and then choosing tail colours leaves both rows of
    // SearchColours away from neutral, so the reset has to clear the hidden one as well as the one
    // on the screen.
    ChooseColours({1});
    Radio(f.Search().RadioSrchColourTail)->click();
    ChooseColours({3, 4});
    for (ListControls::TCheckListBox* l : {f.Search().ChkLstSrchMarkings, f.Search().ChkLstSrchAnatomy, f.Search().ChkLstSrchHabBehav})
        for (int i = 0; i < 10; ++i)
            l->SetChecked(i, true);
    // Shows that every criterion there is has been set. Without that, the checks after the reset
    // could pass for a control that was neutral all along.
    ASSERT_EQ(CountSearchCriteria(f), SpeciesSearch::kMostCriteria);

    f.Search().ButtonSrchResetClick(nullptr);
    EXPECT_EQ(CountSearchCriteria(f), 0);
    // 600 and 650 are the pictures for an unknown body and an unknown tail. The glyphs are
    // compared as images, so the picture itself has to be restored along with caption and tag.
    Graphics::TBitmap unknownBody, unknownTail;
    unknownBody.LoadFromResourceName("bitmap-600");
    unknownTail.LoadFromResourceName("bitmap-650");
    EXPECT_EQ(f.Search().BitBtnSrchBodyShape->Glyph().Image(), unknownBody.Image());
    EXPECT_EQ(f.Search().BitBtnSrchTailShape->Glyph().Image(), unknownTail.Image());
    for (Buttons::TSpeedButton* b : {f.Search().BitBtnSrchBodyShape, f.Search().BitBtnSrchTailShape}) {
        EXPECT_EQ(b->Caption(), "Unknown");
        EXPECT_EQ(b->Tag, 0);
    }
    for (StdCtrls::TEdit* e : {f.Search().EditSrchCommonName, f.Search().EditSrchSize, f.Search().EditSrchDepth, f.Search().EditSrchKeywords})
        EXPECT_EQ(e->Text(), "") << e->objectName().toStdString();
    EXPECT_TRUE(f.Search().RadioSrchSize_in->Checked());
    EXPECT_FALSE(f.Search().RadioSrchSize_cm->Checked());
    EXPECT_TRUE(f.Search().RadioSrchDepth_ft->Checked());
    EXPECT_FALSE(f.Search().RadioSrchDepth_m->Checked());
    for (TComboBox* c : {f.Search().ComboSrchFamily, f.Search().ComboSrchGroup, f.Search().ComboSrchHabitat, f.Search().ComboSrchMouthType,
                         f.Search().ComboSrchSnoutShape, f.Search().ComboSrchEyePlace, f.Search().ComboSrchBodyXSect, f.Search().ComboSrchNumDorsals,
                         f.Search().ComboSrchDorsalType, f.Search().ComboSrchSchooling}) {
        EXPECT_EQ(c->ItemIndex(), 0) << c->objectName().toStdString();
        EXPECT_EQ(c->Text(), "Unknown") << c->objectName().toStdString();
    }
    // Checked by their text alone, since for boxes that take typed text the text is what the
    // search reads.
    for (TComboBox* c : {f.Search().ComboSrchSciOrder, f.Search().ComboSrchSciFamily, f.Search().ComboSrchSciGenus, f.Search().ComboSrchSciClass})
        EXPECT_EQ(c->Text(), "Unknown") << c->objectName().toStdString();
    EXPECT_FALSE(f.Search().CheckSrchVideo->Checked());
    EXPECT_FALSE(f.Search().CheckSrchPhoto->Checked());
    EXPECT_TRUE(f.Search().RadioSrchColourBody->Checked());
    EXPECT_FALSE(f.Search().RadioSrchColourTail->Checked());
    // Neutral for colours means item 0 selected by itself, not an empty selection.
    EXPECT_EQ(ListedColours(), std::vector<int>{0});
    EXPECT_EQ(f.Search().SearchColours[0], SpeciesSearch::kNeutralColourRow);
    EXPECT_EQ(f.Search().SearchColours[1], SpeciesSearch::kNeutralColourRow);
    for (ListControls::TCheckListBox* l : {f.Search().ChkLstSrchMarkings, f.Search().ChkLstSrchAnatomy, f.Search().ChkLstSrchHabBehav})
        for (int i = 0; i < 10; ++i)
            EXPECT_FALSE(l->Checked(i));

    // The reset leaves the results tree alone.
    f.Search().ButtonSrchInitiateClick(nullptr);
    // The run above was made with a neutral page, so the tree is full at this point and a reset
    // that cleared it would be noticed.
    const Groups before = TreeGroups();
    f.Search().ButtonSrchResetClick(nullptr);
    EXPECT_EQ(TreeGroups(), before);
}

TEST_F(SearchPage, SwitchingBetweenBodyAndTailColoursKeepsBothChoices)
{
    TFMain& f = *form_;
    ChooseColours({2, 6});                   // body: red and white
    // The click first stores the list as the body's row and then loads the tail's row into the
    // same list. One list box serves both rows.
    Radio(f.Search().RadioSrchColourTail)->click();   // the tail row, still neutral
    EXPECT_EQ(ListedColours(), std::vector<int>{0});
    ChooseColours({4});                      // tail: yellow
    // Qt reports a click on a radio button that is already checked too, so the page must not take
    // it for a switch and reload an old row over the new choice.
    Radio(f.Search().RadioSrchColourTail)->click();   // the one already chosen: nothing changes
    EXPECT_EQ(ListedColours(), std::vector<int>{4});
    Radio(f.Search().RadioSrchColourBody)->click();
    EXPECT_TRUE(f.Search().RadioSrchColourBody->Checked());
    EXPECT_EQ(ListedColours(), (std::vector<int>{2, 6}));
    // Body and tail count as one criterion each, however many colours are chosen: red and white
    // make one, yellow the other.
    EXPECT_EQ(CountSearchCriteria(f), 2);
    EXPECT_EQ(f.Search().SearchColours[SpeciesSearch::cpTail][4], true);
    Radio(f.Search().RadioSrchColourTail)->click();
    EXPECT_EQ(ListedColours(), std::vector<int>{4});
    EXPECT_EQ(CountSearchCriteria(f), 2);  // counted from the tail row shown and the body row kept
}

// The size and depth boxes take digits, a decimal mark and backspace; anything else beeps and
// the status bar says what the box takes.
TEST_F(SearchPage, SizeAndDepthBoxesTakeDigitsAndBackspaceAndBeepAtAnythingElse)
{
    std::vector<uint32_t> beeps;
    // The hook holds beeps by reference, so it has to be taken out again at the end of the test,
    // while the vector still exists.
    Dialogs::TBeepHook previous = Dialogs::SetBeepHook([&](uint32_t type) { beeps.push_back(type); });
    for (StdCtrls::TEdit* box : {form_->Search().EditSrchSize, form_->Search().EditSrchDepth}) {
        beeps.clear();
        form_->StatusBar->SetPanelText(0, "");
        QWidget* editor = box->Editor();
        Key(editor, Qt::Key_1, "1");
        Key(editor, Qt::Key_Period, ".");
        EXPECT_TRUE(beeps.empty());
        EXPECT_EQ(form_->StatusBar->PanelText(0), "");
        // The letter and the minus sign are refused with one beep each, and the 2 after them is
        // taken, which leaves "1.2" and two beeps.
        Key(editor, Qt::Key_A, "a");
        Key(editor, Qt::Key_Minus, "-");
        Key(editor, Qt::Key_2, "2");
        EXPECT_EQ(box->Text(), "1.2") << box->objectName().toStdString();
        EXPECT_EQ(beeps, (std::vector<uint32_t>{0x30, 0x30}));
        EXPECT_EQ(form_->StatusBar->PanelText(0), ::SearchPage::kMeasureHint);
        // The two backspaces take away the 2 and the point. The 1 that remains is continued with a
        // comma and a 5, so both decimal marks have been tried, and the beep count stays at two.
        Key(editor, Qt::Key_Backspace, "\b");
        Key(editor, Qt::Key_Backspace, "\b");
        Key(editor, Qt::Key_Comma, ",");
        Key(editor, Qt::Key_5, "5");
        EXPECT_EQ(box->Text(), "1,5");
        EXPECT_EQ(beeps.size(), 2u);
        box->SetText("");
    }
    // Other boxes take any character.
    Key(form_->Search().EditSrchCommonName->Editor(), Qt::Key_A, "a");
    EXPECT_EQ(form_->Search().EditSrchCommonName->Text(), "a");
    // Still the two beeps from the depth box: the list was cleared at the start of that box's turn
    // and has not grown since.
    EXPECT_EQ(beeps.size(), 2u);
    Dialogs::SetBeepHook(previous);
}

TEST_F(SearchPage, EnterInABoxOfTheSearchPageRunsTheSearch)
{
    form_->PCMain->SetActivePage(form_->TSSearchSettings);
    // The quotes make the @ and both words a single keyword.
    form_->Search().EditSrchKeywords->SetText("\"@Keiko Tanaka\"");
    Key(form_->Search().EditSrchKeywords->Editor(), Qt::Key_Return, "\r");
    EXPECT_EQ(form_->PCMain->ActivePage(), form_->TSSpeciesBrowser);
    EXPECT_EQ(TreeGroups(), OracleGroups(R"({"keywords": "\"@Keiko Tanaka\""})"));
    // On another page Enter does not search.
    form_->PCMain->SetActivePage(form_->TSAbout);
    // The box is emptied on purpose: a search now would find no criterion and list all 827
    // species, so an unchanged tree proves that none was run.
    form_->Search().EditSrchKeywords->SetText("");
    const Groups before = TreeGroups();
    Key(form_->Search().EditSrchKeywords->Editor(), Qt::Key_Return, "\r");
    EXPECT_EQ(TreeGroups(), before);
}

TEST_F(SearchPage, ShapeButtonsOpenThePickersThatWriteTheirChoice)
{
    // The buttons use these global pointers, so the pickers are put there before a button is
    // pressed.
    Frm_bodyshp::FBodyShapes = new Frm_bodyshp::TFBodyShapes(nullptr);
    Frm_tailshp::FTailShapes = new Frm_tailshp::TFTailShapes(nullptr);
    TFMain& f = *form_;

    // Click() does not return until the picker closes, so the choice has to be queued beforehand.
    // The timer fires inside the picker's own event loop and clicks a picture there; queued after
    // the click it would come too late.
    QTimer::singleShot(0, [] { if (auto* p = Frm_bodyshp::FBodyShapes) p->ImageBodies[2]->Click(); });
    f.Search().BitBtnSrchBodyShape->Click();
    EXPECT_FALSE(Frm_bodyshp::FBodyShapes->isVisible());
    // The tag is the picture's index plus one, as 0 means unknown: picture 2 gives tag 3 and the
    // glyph bitmap-603, which is 600 + 3.
    EXPECT_EQ(f.Search().BitBtnSrchBodyShape->Tag, 3);
    EXPECT_EQ(f.Search().BitBtnSrchBodyShape->Caption(), "Round");
    Graphics::TBitmap glyph;
    glyph.LoadFromResourceName("bitmap-603");
    EXPECT_EQ(f.Search().BitBtnSrchBodyShape->Glyph().Image(), glyph.Image());

    // Esc and Cancel keep the choice.
    QTimer::singleShot(0, [] {
        // Esc is sent to the picker itself, as it would arrive from the keyboard, while the other
        // way out below goes through the Cancel button.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        if (auto* p = Frm_bodyshp::FBodyShapes)
            QApplication::sendEvent(p, &esc);
    });
    f.Search().BitBtnSrchBodyShape->Click();
    EXPECT_EQ(f.Search().BitBtnSrchBodyShape->Tag, 3);
    QTimer::singleShot(0, [] { if (auto* p = Frm_bodyshp::FBodyShapes) p->ButtonBodyCancel->Click(); });
    f.Search().BitBtnSrchBodyShape->Click();
    EXPECT_EQ(f.Search().BitBtnSrchBodyShape->Caption(), "Round");

    // A click on the label under a shape chooses it just as the picture does: label 7 gives tag 8.
    QTimer::singleShot(0, [] { if (auto* p = Frm_tailshp::FTailShapes) p->LabelTails[7]->Click(); });
    f.Search().BitBtnSrchTailShapeClick(nullptr);
    EXPECT_EQ(f.Search().BitBtnSrchTailShape->Tag, 8);
    EXPECT_EQ(f.Search().BitBtnSrchTailShape->Caption(), "Lanceolate");
    EXPECT_EQ(CountSearchCriteria(f), 2);

    // "&Unknown" is the reset's state, and no criterion.
    QTimer::singleShot(0, [] { if (auto* p = Frm_tailshp::FTailShapes) p->ButtonTailUnknown->Click(); });
    f.Search().BitBtnSrchTailShape->Click();
    glyph.LoadFromResourceName("bitmap-650");
    EXPECT_EQ(f.Search().BitBtnSrchTailShape->Glyph().Image(), glyph.Image());
    EXPECT_EQ(f.Search().BitBtnSrchTailShape->Caption(), "Unknown");
    EXPECT_EQ(f.Search().BitBtnSrchTailShape->Tag, 0);
    // The body shape is the one left; a tag of 0 no longer counts.
    EXPECT_EQ(CountSearchCriteria(f), 1);

    delete Frm_bodyshp::FBodyShapes;
    delete Frm_tailshp::FTailShapes;
    // The globals outlive the test. Left pointing at deleted pickers, they would mislead the next
    // test that presses a shape button.
    Frm_bodyshp::FBodyShapes = nullptr;
    Frm_tailshp::FTailShapes = nullptr;
}

// The shape pickers are made when their button is first pressed, after the window was shown
// and used: each then shows, pixel for pixel, what a picker made with the window at start shows
// (both looked at while the button holds them open).
namespace {

// Shows both pickers through the same button and compares the pictures. It takes over madeAtStart
// and deletes it; afterwards global holds the picker the button made, which the caller has to
// delete. The pointer to member names the cancel button, so one function serves both picker
// classes.
template <class Picker>
void ExpectPickerMadeOnFirstUseLooksMadeAtStart(Picker*& global, Picker* madeAtStart, Buttons::TSpeedButton* button,
                                              StdCtrls::TButton* Picker::*cancel)
{
    // What the button's picker shows while it is open; it is then closed without a choice.
    const auto shownByButton = [&] {
        QImage shot;
        // Queued before the click, because the click blocks until the picker is closed. For the
        // same reason shot can be captured by reference: the timer runs before the function
        // returns.
        QTimer::singleShot(0, [&] {
            // The pointer is read when the timer fires, not when it is set up, since on first use
            // the picker does not exist until the button's handler has made it.
            if (Picker* p = global) {
                shot = PictureChecks::Render(p);
                (p->*cancel)->Click();
            }
        });
        button->Click();
        return shot;
    };
    delete global;
    global = madeAtStart;
    const QImage atStart = shownByButton();
    delete global;
    // An empty pointer is what makes the button create its own picker. The first one must be gone
    // by now, or it would simply be shown again.
    global = nullptr;
    const QImage onFirstUse = shownByButton();
    // Has to hold before global is used for the file name at the end.
    ASSERT_NE(global, nullptr) << "the button made its picker";
    // Two empty images would count as equal, so the comparison is worth something only once there
    // is a picture.
    ASSERT_FALSE(atStart.isNull());
    EXPECT_EQ(onFirstUse.size(), atStart.size());
    EXPECT_EQ(PictureChecks::Differing(atStart, onFirstUse, atStart.rect()), 0);
    // Rules out two pickers that agree because both are blank.
    EXPECT_GT(PictureChecks::Colours(onFirstUse, onFirstUse.rect()), 3) << "the shapes are drawn";
    EXPECT_TRUE(onFirstUse.save(QString::fromStdString(
        (TestPaths::OutputDir() / ("search-picker-" + global->objectName().toStdString() + ".png")).string())));
}

}  // namespace

TEST_F(SearchPage, ShapePickersMadeOnFirstUseLookLikePickersMadeAtStart)
{
    // Made as the start made them: right after the main window, before it shows.
    auto* bodies = new Frm_bodyshp::TFBodyShapes(&Forms::Application());
    auto* tails = new Frm_tailshp::TFTailShapes(&Forms::Application());
    bodies->DoCreate();
    tails->DoCreate();
    form_->Show();
    form_->PCMain->SetActivePage(form_->TSSearchSettings);
    // Lets the window finish showing and laying itself out before a button is pressed.
    QCoreApplication::processEvents();
    {
        // The helper's checks are the same for both pickers, so the trace tells which of them a
        // failure belongs to.
        SCOPED_TRACE("body shapes");
        ExpectPickerMadeOnFirstUseLooksMadeAtStart(Frm_bodyshp::FBodyShapes, bodies, form_->Search().BitBtnSrchBodyShape,
                                                   &Frm_bodyshp::TFBodyShapes::ButtonBodyCancel);
    }
    {
        SCOPED_TRACE("tail shapes");
        ExpectPickerMadeOnFirstUseLooksMadeAtStart(Frm_tailshp::FTailShapes, tails, form_->Search().BitBtnSrchTailShape,
                                                   &Frm_tailshp::TFTailShapes::ButtonTailCancel);
    }
    // These are the pickers the buttons made; the ones built above were deleted by the helper.
    delete Frm_bodyshp::FBodyShapes;
    delete Frm_tailshp::FTailShapes;
    Frm_bodyshp::FBodyShapes = nullptr;
    Frm_tailshp::FTailShapes = nullptr;
}

TEST_F(SearchPage, GenusShortcutsListTheGenusFirstAndLeaveThePageNeutral)
{
    struct Shortcut {
        std::function<void(TFMain&)> click;
        const char* criteria;
    };
    const std::vector<Shortcut> shortcuts = {
        {[](TFMain& f) { f.Supplements().ImageTriplefinClick(nullptr); }, R"({"genus": "Enneanectes"})"},
        {[](TFMain& f) { f.Supplements().ImageAcanthemblemariaClick(nullptr); }, R"({"genus": "Acanthemblemaria"})"}};
    for (const Shortcut& s : shortcuts) {
        // Something left in a box must not narrow the shortcut's search. The shortcut has to clear
        // it before the run, and the box must be empty afterwards as well.
        form_->Search().EditSrchCommonName->SetText("left over");
        s.click(*form_);
        const Groups groups = TreeGroups();
        EXPECT_EQ(groups, OracleGroups(s.criteria)) << s.criteria;
        EXPECT_FALSE(groups[0].empty()) << s.criteria;
        // The genus is the one criterion, so the species fall into the first two groups and none
        // is lost.
        EXPECT_EQ(groups[0].size() + groups[1].size(), 827u) << s.criteria;
        EXPECT_EQ(form_->Search().ComboSrchSciGenus->Text(), "Unknown");
        EXPECT_EQ(form_->Search().EditSrchCommonName->Text(), "");
        EXPECT_EQ(form_->PCMain->ActivePage(), form_->TSSpeciesBrowser);
    }

    // The species pictures of each key page run their genus.
    for (auto [sheet, criteria] : {std::pair{form_->TabSheet1, R"({"genus": "Enneanectes"})"},
                                   std::pair{form_->TabSheet2, R"({"genus": "Acanthemblemaria"})"}}) {
        form_->Search().ButtonSrchResetClick(nullptr);
        // Fills the tree with a result that differs from the genus search, so the match below can
        // come only from the click on the picture.
        form_->Search().ButtonSrchInitiateClick(nullptr);  // everything perfect
        int pictures = 0;
        for (int i = 0; i < sheet->ControlCount(); ++i) {
            Controls::TControl* c = sheet->Controls(i);
            // The pictures are recognised by their hint; other controls on the sheet are passed
            // over.
            if (c->Hint() != "Click to display these species in the Browser")
                continue;
            ++pictures;
            // One click is enough to start the search, and the second picture is used for it. The
            // loop goes on counting, as the sheet must have at least five.
            if (pictures == 2)
                c->Click();
        }
        EXPECT_GE(pictures, 5);
        EXPECT_EQ(TreeGroups(), OracleGroups(criteria)) << criteria;
    }
}

TEST_F(SearchPage, AContributorsNameListsTheSpeciesWhoseCreditsNameThem)
{
    ListControls::TListBox& list = *form_->About().ListBoxContributors;
    const std::vector<std::string> names = list.Items();
    ASSERT_FALSE(names.empty());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    const auto it = std::find(names.begin(), names.end(), "Tomas Reyes");
    ASSERT_NE(it, names.end());
    const int row = static_cast<int>(it - names.begin());
    // The second round works because the list drops its selection after a search, which is checked
    // below as an item index of -1.
    for (int click = 0; click < 2; ++click) {  // the same name again searches again
        form_->Search().ButtonSrchResetClick(nullptr);
        list.SetItemIndex(row);
        // Raises the signal of the Qt list itself, as a mouse click would; setting the item index
        // alone is not a click.
        emit list.List()->itemClicked(list.List()->item(row));
        const Groups groups = TreeGroups();
        EXPECT_EQ(groups, OracleGroups(R"({"keywords": "\"@Tomas Reyes\""})"));
        EXPECT_FALSE(groups[0].empty());
        // Keywords filter and do not score: a species whose texts lack the name is left out
        // instead of being filed as a close match, and those that stay are all perfect.
        EXPECT_TRUE(groups[1].empty());
        EXPECT_EQ(list.ItemIndex(), -1);
        EXPECT_EQ(form_->Search().EditSrchKeywords->Text(), "");
    }
}

TEST_F(SearchPage, TaxonomyRanksOfTheCurrentSpeciesRunTheirSearch)
{
    ASSERT_TRUE(form_->TableFish().FindExact("021-01"));
    // The expected name is read from the record, as the search takes its name from the species the
    // table stands on.
    const std::string order = form_->TableFish().FieldByName("ORDER")->AsString();
    form_->Search().SearchTaxonomyRank(1);
    EXPECT_EQ(TreeGroups(), OracleGroups(R"({"order": ")" + order + R"("})"));
    EXPECT_EQ(form_->Search().ComboSrchSciOrder->Text(), "Unknown");
    // Puts the table back on the same species, wherever the run before left it.
    ASSERT_TRUE(form_->TableFish().FindExact("021-01"));
    // The tree must still hold the result for the order.
    form_->Search().SearchTaxonomyRank(4);  // no such rank: nothing runs
    EXPECT_EQ(TreeGroups(), OracleGroups(R"({"order": ")" + order + R"("})"));
}

TEST_F(SearchPage, AFailedRunKeepsTheLastResultsAndRestoresTheWindow)
{
    // A genus search gives the tree a result that is easy to tell from an empty or a full one when
    // it is compared after the failure.
    form_->Search().ComboSrchSciGenus->SetText("Enneanectes");
    form_->Search().ButtonSrchInitiateClick(nullptr);
    const Groups before = TreeGroups();
    const Cursors::TCursor cursor = Forms::Screen().Cursor();

    // A species without its credits file.
    std::filesystem::remove(form_->DataPaths[MediaFiles::dpDatabase] + "credits/030-05.crd");
    // The keyword is what makes the run open the credits files, and so meet the missing one.
    form_->Search().EditSrchKeywords->SetText("reef");
    try {
        form_->Search().ButtonSrchInitiateClick(nullptr);
        // Reached only when the run did not throw. A try block is used instead of EXPECT_THROW
        // because the message is examined too: it has to name the file.
        ADD_FAILURE() << "the run passed over a missing credits file";
    } catch (const Exceptions::EFOpenError& e) {
        EXPECT_NE(std::string(e.what()).find("030-05.crd"), std::string::npos) << e.what();
    }
    EXPECT_EQ(TreeGroups(), before);
    // The failed run has to undo everything it set at its start: the flag, the keyword list, the
    // progress bar and the cursor.
    EXPECT_FALSE(form_->Search().SearchInProgress);
    EXPECT_EQ(form_->Search().SearchKeywords, nullptr);
    EXPECT_EQ(form_->ProgressBar->Position(), 0);
    EXPECT_EQ(Forms::Screen().Cursor(), cursor);

    // A pasted size that is no number; the shortcut leaves the page neutral even so.
    form_->Search().EditSrchKeywords->SetText("");
    // SetText goes past the key filter of the box, as pasting does, so the run itself has to
    // refuse the text.
    form_->Search().EditSrchSize->SetText("1x");
    EXPECT_THROW(form_->Search().ButtonSrchInitiateClick(nullptr), Exceptions::EConvertError);
    EXPECT_EQ(TreeGroups(), before);
    // The callback fills in the page for the shortcut. The error has to reach the caller, and the
    // page must be neutral by then, which the empty depth box shows.
    EXPECT_THROW(form_->Search().RunSearchShortcut([this] { form_->Search().EditSrchDepth->SetText("?"); }), Exceptions::EConvertError);
    EXPECT_EQ(form_->Search().EditSrchDepth->Text(), "");
    EXPECT_EQ(TreeGroups(), before);
}

// A run walks the species table in one read section (no other program's writer changes it
// between two records), and gives it up at its end, also when a file fails midway; its groups
// are those of a walk that gives the section up at every record.
TEST_F(SearchPage, ARunReadsTheSpeciesTableInOneReadSection)
{
    Utzfds::TTzDbf& fish = form_->TableFish();
    ASSERT_TRUE(fish.SelectThisArea("test"));
    const std::string semaphore = Tzndx::SemaphoreFilename();
    // Whether this program is inside a read section now (-1: no semaphore file).
    auto readers = [&semaphore] { return ReadSections::ReadersInSection(semaphore); };
    // The later counts mean something only if nobody is inside a section at the start.
    ASSERT_EQ(readers(), 0);
    SpeciesSearch::TSearchCriteria criteria;
    criteria.KeywordText = "reef";
    // The search is put together by hand here, without the page, so the keywords have to be split
    // as the page would do it.
    criteria.Keywords = SpeciesSearch::SplitKeywords(criteria.KeywordText);
    criteria.SciClass = "Actinopterygii";
    SpeciesSearch::TMediaFileTexts texts(form_->DataPaths);
    const SpeciesSearch::TSpeciesSearch search(criteria, texts);
    int records = 0, held = 0;
    // Called once for each record of the walk. held goes up when exactly one reader is in the
    // section at that moment, so held equal to records means that the section was open at all 827.
    const auto count = [&](int) {
        ++records;
        held += readers() == 1;
    };
    const SpeciesSearch::TSearchResults once = SpeciesSearch::RunSpeciesSearch(fish, search, count);
    EXPECT_EQ(records, 827);
    EXPECT_EQ(held, records);
    EXPECT_FALSE(fish.HoldsReadSection());
    EXPECT_EQ(readers(), 0);
    // Makes sure that the comparison below is not between two empty results.
    EXPECT_FALSE(once.Groups[SpeciesSearch::mgPerfect].empty());

    // With no holding time the section is given up after each record. The groups must not depend
    // on that.
    fish.ReadBatchHoldMs = 0;
    const SpeciesSearch::TSearchResults eachRecord = SpeciesSearch::RunSpeciesSearch(fish, search, nullptr);
    EXPECT_EQ(eachRecord.Groups, once.Groups);

    std::filesystem::remove(form_->DataPaths[MediaFiles::dpDatabase] + "credits/030-05.crd");
    // The exception leaves the walk in the middle, and the section has to be released on that way
    // out too, or it would stay occupied.
    EXPECT_THROW(SpeciesSearch::RunSpeciesSearch(fish, search, nullptr), Exceptions::EFOpenError);
    EXPECT_FALSE(fish.HoldsReadSection());
    EXPECT_EQ(readers(), 0);
}

TEST_F(SearchPage, TheTaxonomyListsReachEveryNameOfTheSpeciesTable)
{
    Utzfds::TTzDbf& fish = form_->TableFish();
    const std::array<std::pair<TComboBox*, const char*>, 4> lists = {{{form_->Search().ComboSrchFamily, "CFAMILY"},
                                                                     {form_->Search().ComboSrchSciOrder, "ORDER"},
                                                                     {form_->Search().ComboSrchSciFamily, "FAMILY"},
                                                                     {form_->Search().ComboSrchSciGenus, "GENUS"}}};
    for (auto [list, field] : lists) {
        const std::vector<std::string> items = list->Items();
        EXPECT_EQ(items.front(), "Unknown");
        // The sorted part starts after "Unknown", which is kept in front and is no name from the
        // table.
        EXPECT_TRUE(std::is_sorted(items.begin() + 1, items.end())) << field;
        for (fish.First(); !fish.Eof(); fish.Next()) {
            const std::string name = fish.FieldByName(field)->AsString();
            // A record without a name in this field asks for no entry in the list.
            if (!name.empty()) {
                EXPECT_NE(std::find(items.begin(), items.end(), name), items.end()) << field << " " << name;
            }
        }
    }
    // The counts include "Unknown": 26 entries are 25 orders, with 25 as the highest index.
    EXPECT_EQ(form_->Search().ComboSrchSciOrder->ItemCount(), 26);
    EXPECT_EQ(form_->Search().ComboSrchSciFamily->ItemCount(), 110);
    EXPECT_EQ(form_->Search().ComboSrchFamily->ItemCount(), 110);
    EXPECT_EQ(form_->Search().ComboSrchSciGenus->ItemCount(), 334);
}

TEST_F(SearchPage, RenderedForALook)
{
    TFMain& f = *form_;
    Frm_bodyshp::TFBodyShapes bodies(nullptr);
    bodies.ImageBodies[1]->Click();
    f.Search().ComboSrchHabitat->SetItemIndex(1);
    f.Search().EditSrchSize->SetText("30");
    f.Search().RadioSrchSize_cm->SetChecked(true);
    f.Search().ChkLstSrchMarkings->SetChecked(2, true);
    f.Search().ComboSrchSciClass->SetText("Actinopterygii");
    ChooseColours({4, 8});
    f.Show();
    f.PCMain->SetActivePage(f.TSSearchSettings);
    const QImage page = Shoot("page");
    using PictureChecks::InsideOf;
    // What was typed and chosen shows inside the controls' frames: the size, the class, the
    // colour names, and the chosen colours marked (the list looks different without them).
    EXPECT_GT(PictureChecks::Ink(page, InsideOf(f.Search().EditSrchSize, &f)), 20);
    EXPECT_GT(PictureChecks::Ink(page, InsideOf(f.Search().ComboSrchSciClass, &f)), 50);
    EXPECT_GT(PictureChecks::Ink(page, InsideOf(f.Search().ListBoxSrchColour, &f)), 100);
    // With no item selected at all, the difference between the two pictures comes from the marks
    // of the chosen colours.
    ChooseColours({});
    const QImage unchosen = Shoot("page-no-colours");
    EXPECT_GT(PictureChecks::Differing(page, unchosen, InsideOf(f.Search().ListBoxSrchColour, &f)), 200);
    ChooseColours({4, 8});
    f.Search().ButtonSrchInitiateClick(nullptr);
    // The first top node holds the perfect matches, so its next sibling is the group of close
    // matches, opened here to have species in the picture.
    TTreeNode* close = f.Browser.TreeBrowserBySearch->Items()->GetFirstNode()->GetNextSibling();
    close->Expand(false);
    const QImage results = Shoot("results");
    // The results tree is in front and lists its groups and species.
    EXPECT_GT(PictureChecks::Ink(results, InsideOf(f.Browser.TreeBrowserBySearch, &f)), 300);
    f.PCMain->SetActivePage(f.TSAbout);
    f.PCAuthors->SetActivePage(f.TabSheet3);
    const QImage contributors = Shoot("contributors");
    EXPECT_GT(PictureChecks::Ink(contributors, InsideOf(f.About().ListBoxContributors, &f)), 300);
}

}  // namespace SearchPageTestSource
