/*
 * Checks how controls that offer a choice keep their state and when they tell the program about
 * it. The tests set state through a control's own setters, then act on the Qt widget inside it as
 * the user would, and compare the two results. Lambdas hung on the events count the calls or
 * record what they were given. For the combo box and check box, setters leave the counters alone
 * and input through Qt raises them, while the track bar also reports a position set in code. The
 * page control tests read the inner tab bar, because tab and page must agree.
 */
#include "framework/visual/controls/Buttons.h"
#include "framework/visual/controls/ComCtrls.h"
#include "framework/visual/controls/ExtCtrls.h"
#include "framework/visual/controls/ListControls.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTabBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ChoiceControls, CodeChangesRunNoEventUserChoicesDo)
{
    ListControls::TComboBox combo(nullptr);
    int changes = 0;
    combo.OnChange = [&](Classes::TObject*) { ++changes; };
    combo.SetItems({"Common name", "Scientific name"});
    EXPECT_EQ(combo.ItemIndex(), -1);
    combo.SetItemIndex(1);
    EXPECT_EQ(combo.ItemIndex(), 1);
    // Index 7 in a list of two clears the earlier choice of 1; it is neither clamped to the last
    // item nor ignored.
    combo.SetItemIndex(7);  // out of range: nothing chosen
    EXPECT_EQ(combo.ItemIndex(), -1);
    EXPECT_EQ(changes, 0);
    // Going to the inner Qt box from -1 to 0 is a real change; Qt sends no index signal when the
    // index stays the same.
    combo.Combo()->setCurrentIndex(0);  // as the user's pick arrives
    EXPECT_EQ(changes, 1);

    ListControls::TCheckBox check(nullptr);
    int clicks = 0;
    check.OnClick = [&](Classes::TObject*) { ++clicks; };
    check.SetChecked(true);
    EXPECT_EQ(clicks, 0);
    // The box was checked in code, so this click turns it off and counts as the one user action.
    check.Box()->click();
    EXPECT_FALSE(check.Checked());
    EXPECT_EQ(clicks, 1);
}

TEST(ChoiceControls, RadioButtonsAndGroupedSpeedButtonsExcludeTheirSiblings)
{
    // Declared before the buttons it owns, so it is destroyed after them. Were it to go first, it
    // would try to delete objects that live on the stack.
    ExtCtrls::TPanel panel(nullptr);
    ListControls::TRadioButton a(&panel), b(&panel), other(nullptr);
    // The constructor argument names the owner; the shared parent is set separately and puts both
    // buttons among the same siblings.
    a.SetParent(&panel);
    b.SetParent(&panel);
    a.SetChecked(true);
    b.SetChecked(true);
    EXPECT_FALSE(a.Checked());
    EXPECT_TRUE(b.Checked());

    Buttons::TSpeedButton s1(&panel), s2(&panel), s3(&panel);
    for (Buttons::TSpeedButton* s : {&s1, &s2, &s3})
        s->SetParent(&panel);
    s1.GroupIndex = s2.GroupIndex = 1;  // s3 stands alone
    s1.Click();
    EXPECT_TRUE(s1.Down());
    // Pressing the second button of group 1 releases the first, with no call on s1.
    s2.Click();
    EXPECT_FALSE(s1.Down());
    EXPECT_TRUE(s2.Down());
    s2.Click();  // without AllowAllUp a group keeps one down
    EXPECT_TRUE(s2.Down());
    s3.Click();
    EXPECT_FALSE(s3.Down());
    EXPECT_TRUE(s2.Down());
}

TEST(ChoiceControls, ListBoxSelectionAndCheckList)
{
    ListControls::TListBox list(nullptr);
    // Needed before the loop below, which expects three items to be selected at the same time.
    list.SetMultiSelect(true);
    list.SetItems({"Wrasses", "Anchovies", "Blennies"});
    for (int i = list.Count() - 1; i >= 0; --i)
        list.SetSelected(i, true);
    EXPECT_EQ(list.SelCount(), 3);
    // Sorting also reorders the items already in the list, not just those added later.
    list.SetSorted(true);
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"Anchovies", "Blennies", "Wrasses"}));

    ListControls::TCheckListBox checks(nullptr);
    checks.SetItems({"Shuffle", "Loop"});
    EXPECT_FALSE(checks.Checked(0));
    checks.SetChecked(1, true);
    EXPECT_TRUE(checks.Checked(1));
    EXPECT_FALSE(checks.Checked(5));  // out of range reads unchecked
}

TEST(ChoiceControls, TrackBarKeepsItsPositionInRange)
{
    ComCtrls::TTrackBar bar(nullptr);
    bar.SetMax(3);
    int changes = 0;
    bar.OnChange = [&](Classes::TObject*) { ++changes; };
    // The position is cut to the maximum of 3 and OnChange runs once, although the value came from
    // code.
    bar.SetPosition(9);
    EXPECT_EQ(bar.Position(), 3);
    EXPECT_EQ(changes, 1);
}

TEST(ChoiceControls, ClickingACheckedRadioButtonKeepsItChecked)
{
    ExtCtrls::TPanel panel(nullptr);
    ListControls::TRadioButton a(&panel), b(&panel);
    a.SetParent(&panel);
    b.SetParent(&panel);
    int clicks = 0;
    b.OnClick = [&](Classes::TObject*) { ++clicks; };
    a.SetChecked(true);
    // The click must reach the Qt button itself. The cast gives null if the inner widget is of
    // another type, and the assertion then ends the test before the pointer is used.
    auto* qb = dynamic_cast<QRadioButton*>(b.InnerWidget());
    ASSERT_NE(qb, nullptr);
    qb->click();
    EXPECT_TRUE(b.Checked());
    EXPECT_FALSE(a.Checked());
    EXPECT_EQ(clicks, 1);
    qb->click();  // again: stays checked, no second choice
    EXPECT_TRUE(b.Checked());
    EXPECT_EQ(clicks, 1);
}

TEST(ChoiceControls, ComboTextIsTheEditTextOrTheChosenItem)
{
    ListControls::TComboBox list(nullptr), editable(nullptr);
    int changes = 0;
    for (ListControls::TComboBox* c : {&list, &editable}) {
        c->SetItems({"Unknown", "Gobiidae", "Labridae"});
        c->OnChange = [&](Classes::TObject*) { ++changes; };
    }
    // Besides the style, the inner Qt box is made editable here, so that SetText has an edit line
    // to write to.
    editable.Style = ListControls::TComboBoxStyle::csDropDown;
    editable.Combo()->setEditable(true);

    EXPECT_EQ(list.Text(), "");  // nothing chosen
    // A box without an edit line looks the text up among its items: "Labridae" is the third, so
    // index 2 is chosen. The lookup minds upper and lower case, as the next call shows.
    list.SetText("Labridae");
    EXPECT_EQ(list.ItemIndex(), 2);
    EXPECT_EQ(list.Text(), "Labridae");
    list.SetText("labridae");  // no such item: the choice stays
    EXPECT_EQ(list.ItemIndex(), 2);
    list.SetText("Pomacentridae");
    EXPECT_EQ(list.Text(), "Labridae");

    editable.SetText("Typed \xe9");  // any text, in code page 1252
    // The byte E9 is held by Qt as a Unicode character and must come back as the same single byte.
    EXPECT_EQ(editable.Text(), "Typed \xe9");
    editable.SetItemIndex(1);
    EXPECT_EQ(editable.Text(), "Gobiidae");
    editable.SetText("Unknown");
    EXPECT_EQ(editable.Text(), "Unknown");
    EXPECT_EQ(changes, 0);  // set in code: no change event
}

TEST(ChoiceControls, UpDownStepsWithinItsRangeOrRoundItAndTellsTheButton)
{
    struct Case {
        bool wrap;
        int start;
        std::vector<ComCtrls::TUDBtnType> presses;
        int position;
    };
    using B = ComCtrls::TUDBtnType;
    // The range is 0 to 3. Starting at 2, three presses of Next give 3, 3 and 3; with wrapping,
    // Next from 3 gives 0 and Prev from 0 gives 3.
    const std::vector<Case> cases = {
        {false, 0, {B::btNext, B::btNext}, 2},
        {false, 2, {B::btNext, B::btNext, B::btNext}, 3},  // held at Max
        {false, 0, {B::btPrev}, 0},                        // held at Min
        {true, 3, {B::btNext}, 0},
        {true, 0, {B::btPrev}, 3},
    };
    for (const Case& c : cases) {
        ComCtrls::TUpDown updown(nullptr);
        updown.Min = 0;
        updown.Max = 3;
        updown.Wrap = c.wrap;
        updown.SetPosition(c.start);
        std::vector<B> told;
        updown.OnClick = [&](Classes::TObject* sender, B button) {
            EXPECT_EQ(sender, &updown);
            told.push_back(button);
        };
        for (B b : c.presses)
            (b == B::btNext ? updown.UpButton() : updown.DownButton())->click();
        EXPECT_EQ(updown.Position(), c.position);
        // A press that cannot move the position is reported too: the second case moves by one step
        // but tells of three presses.
        EXPECT_EQ(told, c.presses);
    }
    ComCtrls::TUpDown disabled(nullptr);
    int clicks = 0;
    disabled.OnClick = [&](Classes::TObject*, B) { ++clicks; };
    disabled.SetEnabled(false);
    // Calls the control directly, past its Qt buttons, so the refusal has to come from the
    // control's own enabled state.
    disabled.Press(B::btNext);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(disabled.Position(), 0);
}

TEST(ChoiceControls, HiddenTabsLeaveTheRowAndComeBack)
{
    ComCtrls::TPageControl pages(nullptr);
    std::vector<ComCtrls::TTabSheet*> sheets;
    for (const char* caption : {"One", "Two", "Three"}) {
        // Owned by the page control, which frees the sheets at the end of the test.
        auto* sheet = new ComCtrls::TTabSheet(&pages);
        sheet->SetCaption(caption);
        // Two sheets are stored by the time "Three" is made, so this picks the third.
        if (sheets.size() == 2)
            sheet->SetTabVisible(false);  // hidden before it joins
        sheet->SetPageControl(&pages);
        sheets.push_back(sheet);
    }
    QTabBar* bar = pages.findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isTabVisible(0));
    // A hidden tab keeps its place in the bar, so tab indexes go on matching the order of the
    // sheets.
    EXPECT_FALSE(bar->isTabVisible(2));
    sheets[1]->SetTabVisible(false);
    EXPECT_FALSE(sheets[1]->TabVisible());
    EXPECT_FALSE(bar->isTabVisible(1));
    sheets[2]->SetTabVisible(true);
    EXPECT_TRUE(bar->isTabVisible(2));
    EXPECT_EQ(pages.ActivePage(), sheets[0]);
}

// While OnChanging decides (it may ask the user in a box, with the screen drawn meanwhile), the
// tab bar shows the page that is shown; a refused change leaves it there, an allowed one moves
// tab and page together.
TEST(ChoiceControls, TheTabBarShowsThePageShownWhileAChangeIsAskedFor)
{
    ComCtrls::TPageControl pages(nullptr);
    pages.SetBounds(0, 0, 300, 200);
    for (const char* caption : {"Quiz", "Show", "Log"}) {
        auto* sheet = new ComCtrls::TTabSheet(&pages);
        sheet->SetCaption(caption);
        sheet->SetPageControl(&pages);
    }
    pages.Show();
    QTabBar* bar = pages.findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    bool allow = false;
    std::vector<int> tabSeen;
    // Notes which tab is current at the moment of asking. The answer is read from allow by
    // reference, so changing that variable later changes the reply.
    pages.OnChanging = [&](Classes::TObject*, bool& allowChange) {
        tabSeen.push_back(bar->currentIndex());
        allowChange = allow;
    };
    int changes = 0;
    pages.OnChange = [&](Classes::TObject*) { ++changes; };
    // Sends a press and a release to the middle of the tab. The release carries no held buttons,
    // since the left one has just gone up. Both events are delivered before the calls return, so
    // the results can be checked at once.
    const auto clickTab = [&](int index) {
        const QPoint at = bar->tabRect(index).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(bar, &press);
        QApplication::sendEvent(bar, &release);
    };
    clickTab(1);
    EXPECT_EQ(tabSeen, std::vector<int>{0});
    EXPECT_EQ(bar->currentIndex(), 0);
    EXPECT_EQ(pages.ActivePageIndex(), 0);
    EXPECT_EQ(changes, 0);
    allow = true;
    clickTab(2);
    // The second entry is 0 as well: the refused click left page 0 shown, and the question for tab
    // 2 came before the bar moved.
    EXPECT_EQ(tabSeen, (std::vector<int>{0, 0}));
    EXPECT_EQ(bar->currentIndex(), 2);
    EXPECT_EQ(pages.ActivePageIndex(), 2);
    EXPECT_TRUE(pages.Pages(2)->Visible());
    EXPECT_EQ(changes, 1);
}
