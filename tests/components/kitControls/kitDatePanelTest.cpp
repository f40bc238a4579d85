// The date panel: the field order of short date formats, the placing of the fields in the four
// orders, the day kept within the month (and at least 1), the width growth, the events of a
// loaded panel, and window resources.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "components/kitControls/kitControls.h"
#include "framework/runtime/text/Numbers.h"
#include "framework/visual/forms/Forms.h"
#include "tests/common/TestPaths.h"
#include "tests/components/FakeMessageTimer.h"

using kitControls::TkitDatePanel;
using kitControls::TkitDatePanelLayout;

// The order comes from which of d, M and y appears first, second and third. How often a letter is
// repeated and which separator stands between them make no difference: "dd.MM.yyyy" and "d-MMM-yy"
// both give dplDMY. An empty format has no letters to go by and also gives dplDMY.
TEST(kitDatePanelLayout, ShortDateFormatsGiveTheirFieldOrder)
{
    struct Case {
        const char* format;
        TkitDatePanelLayout want;
    };
    const Case cases[] = {
        {"M/d/yyyy", TkitDatePanelLayout::dplMDY},  {"dd.MM.yyyy", TkitDatePanelLayout::dplDMY},
        {"yyyy-MM-dd", TkitDatePanelLayout::dplYMD}, {"d-MMM-yy", TkitDatePanelLayout::dplDMY},
        {"yy/dd/MM", TkitDatePanelLayout::dplYDM},   {"MM/dd/yyyy", TkitDatePanelLayout::dplMDY},
        {"", TkitDatePanelLayout::dplDMY},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kitControls::kitResolveDateLayout(c.format), c.want) << c.format;
}

TEST(kitDatePanelLayout, TheMinimumWidthRuleGrowsThePanelOnce)
{
    // 16 + 20 = 36 exceeds 120 - 44 - 44 = 32: the panel grows to 36 + 44 + 44.
    EXPECT_EQ(kitControls::kitDatePanelMinWidth(120, 0, 8, 36, 36, 16), 124);
    // The grown width is a fixed point: 124 - 44 - 44 leaves exactly 36, and equality satisfies
    // the rule. Without that, a second layout pass would widen the panel again.
    EXPECT_EQ(kitControls::kitDatePanelMinWidth(124, 0, 8, 36, 36, 16), 124) << "then the rule holds";
    EXPECT_EQ(kitControls::kitDatePanelMinWidth(200, 0, 8, 36, 36, 16), 200);
    // Hidden groups take no room; the border counts twice on each side.
    EXPECT_EQ(kitControls::kitDatePanelMinWidth(10, 0, 8, 0, 36, 16), 36 + 44);
    // The sum is 4 + 44 + 36 + 44 + 4 = 132. Once the rule fails, the starting width of 10 has no
    // part in the result.
    EXPECT_EQ(kitControls::kitDatePanelMinWidth(10, 2, 8, 36, 36, 16), 36 + 4 + 44 + 44 + 4);
}

namespace {

class kitDatePanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form_ = new Forms::TForm(nullptr);
        form_->SetBounds(0, 0, 320, 120);
        panel_ = new TkitDatePanel(form_);
        panel_->SetParent(form_);
        panel_->SetBounds(10, 10, 260, 24);
        panel_->Loaded();  // as read from a window resource: the events are raised from now on
        form_->Show();
    }
    // The panel was constructed with the form as its owner, so deleting the form is enough;
    // deleting the panel here as well would free it twice.
    void TearDown() override { delete form_; }
    // Month and day are written without padding, so expected strings read "2001-4-30", not
    // "2001-04-30".
    std::string Date() const
    {
        int y = 0, m = 0, d = 0;
        DateTimes::DecodeDate(panel_->Date(), y, m, d);
        return std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d);
    }
    void SetDate(int y, int m, int d) { panel_->SetDate(DateTimes::EncodeDate(y, m, d)); }

    // As a member, this is constructed before SetUp creates the panel and destroyed after TearDown
    // has deleted it, so it is there for the panel's whole life.
    TFakeTimers timers_;
    Forms::TForm* form_ = nullptr;
    TkitDatePanel* panel_ = nullptr;
};

}  // namespace

TEST_F(kitDatePanelTest, TheDayIsCappedToTheMonthAndKeptAtOneOrMore)
{
    struct Case {
        int year, month;
        const char* typed;
        const char* shown;
        const char* date;
    };
    // 2000 is a leap year because it divides by 400; 1900 divides by 100 but not by 400, so its
    // February stops at 28.
    const Case cases[] = {
        {2001, 4, "31", "30", "2001-4-30"}, {2000, 2, "30", "29", "2000-2-29"}, {1900, 2, "29", "28", "1900-2-28"},
        {2004, 2, "29", "29", "2004-2-29"}, {2001, 1, "31", "31", "2001-1-31"},
        // A day of 0 would make Date answer today: it becomes 1.
        {2001, 4, "0", "1", "2001-4-1"},    {2001, 4, "00", "1", "2001-4-1"},
    };
    for (const Case& c : cases) {
        // The 1st exists in every month, so the start date is not itself capped, and no typed text
        // equals "1", so each SetText below is a real change.
        SetDate(c.year, c.month, 1);
        // The text is read back straight away, with no change of focus in between: the correction
        // has to happen during the text change itself.
        panel_->DayEdit().SetText(c.typed);
        EXPECT_EQ(panel_->DayEdit().Text(), c.shown) << c.typed;
        EXPECT_EQ(Date(), c.date) << c.typed;
    }
}

TEST_F(kitDatePanelTest, SettingTheDateRaisesOnChangeOnceAndNoFieldEvents)
{
    // Set before the handlers are attached, so this first change is not counted.
    SetDate(2000, 2, 10);
    int changes = 0, fieldEvents = 0;
    panel_->OnChange = [&](Classes::TObject* sender) {
        ++changes;
        EXPECT_EQ(sender, panel_);
    };
    panel_->OnChangeDay = panel_->OnChangeMonth = panel_->OnChangeYear = [&](Classes::TObject*) { ++fieldEvents; };
    // From February to March 31st: the new month, not the old one, caps the day.
    SetDate(2000, 3, 31);
    EXPECT_EQ(Date(), "2000-3-31");
    // Month and day both change in this one call, yet the two changes are told as one.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(fieldEvents, 0);
    // The list counts from zero, so March is 2.
    EXPECT_EQ(panel_->MonthBox().ItemIndex(), 2);

    // A change in a field raises its own event, then OnChange.
    panel_->YearEdit().SetText("2001");
    EXPECT_EQ(fieldEvents, 1);
    EXPECT_EQ(changes, 2);
    // March has 31 days in any year, so changing the year leaves the day alone.
    EXPECT_EQ(Date(), "2001-3-31");
    // Choosing April from the list caps the day and tells.
    std::vector<Classes::TObject*> senders;
    // This replaces the counting handler for the month and keeps the sender, to show that the
    // event comes from the month box and not from the panel.
    panel_->OnChangeMonth = [&](Classes::TObject* sender) { senders.push_back(sender); };
    panel_->MonthBox().SetItemIndex(3);
    // Qt sends activated when a person picks an entry, not when the index is set by code, so the
    // test sends it itself after moving the selection.
    emit panel_->MonthBox().Combo()->activated(3);
    EXPECT_EQ(senders, (std::vector<Classes::TObject*>{&panel_->MonthBox()}));
    EXPECT_EQ(Date(), "2001-4-30");
}

TEST_F(kitDatePanelTest, OnlyDigitsAndControlKeysReachTheDayField)
{
    SetDate(2001, 5, 12);
    std::vector<int> seen;
    // The handler gets the key by reference but leaves it unchanged, so it is the panel that drops
    // the letter.
    panel_->OnKeyPressDay = [&](Classes::TObject*, char& key) { seen.push_back(key); };
    QLineEdit* editor = panel_->DayEdit().Editor();
    editor->setFocus();
    // The cursor goes behind "12", so that Backspace removes the 2 and leaves "1".
    editor->setCursorPosition(2);
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QApplication::sendEvent(editor, &letter);
    EXPECT_EQ(panel_->DayEdit().Text(), "12");
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, "\b");
    QApplication::sendEvent(editor, &back);
    EXPECT_EQ(panel_->DayEdit().Text(), "1");
    // The refused letter is reported to the handler too, not just the accepted key; 8 is the
    // character code of Backspace.
    EXPECT_EQ(seen, (std::vector<int>{'x', 8}));
}

TEST_F(kitDatePanelTest, TheFourOrdersPlaceTheFieldsAndTheirTabOrder)
{
    auto left = [](const Controls::TControl& c) { return c.Left(); };
    struct Case {
        TkitDatePanelLayout layout;
        // The index is the field and the value its place. {1, 2, 0} for dplYDM puts the year
        // first, the day second and the month last.
        int order[3];  // positions of day, month, year from the left
    };
    const Case cases[] = {{TkitDatePanelLayout::dplDMY, {0, 1, 2}},
                          {TkitDatePanelLayout::dplMDY, {1, 0, 2}},
                          {TkitDatePanelLayout::dplYMD, {2, 1, 0}},
                          {TkitDatePanelLayout::dplYDM, {1, 2, 0}}};
    for (const Case& c : cases) {
        panel_->SetControlsLayout(c.layout);
        const int x[3] = {left(panel_->DayEdit()), left(panel_->MonthBox()), left(panel_->YearEdit())};
        for (int a = 0; a < 3; ++a) {
            for (int b = 0; b < 3; ++b) {
                // Each pair is compared in the direction its places give. For {2, 1, 0} that means
                // year left of month, month left of day and year left of day.
                if (c.order[a] < c.order[b]) {
                    EXPECT_LT(x[a], x[b]) << static_cast<int>(c.layout) << " field " << a << " before " << b;
                }
            }
        }
        // Fields neither overlap nor leave the panel; up-downs sit right of their edits.
        EXPECT_EQ(panel_->DayUpDown().Left(), panel_->DayEdit().Left() + panel_->DayEdit().Width());
        EXPECT_EQ(panel_->YearUpDown().Left(), panel_->YearEdit().Left() + panel_->YearEdit().Width());
        // Whichever field comes last, its right edge has to meet the panel's edge. No border has
        // been set yet, so that edge is the full width.
        const int right = std::max({panel_->DayUpDown().Left() + panel_->DayUpDown().Width(),
                                    panel_->YearUpDown().Left() + panel_->YearUpDown().Width(),
                                    panel_->MonthBox().Left() + panel_->MonthBox().Width()});
        EXPECT_EQ(right, panel_->Width());
        const Controls::TWinControl* fields[3] = {&panel_->DayEdit(), &panel_->MonthBox(), &panel_->YearEdit()};
        // Tabbing has to follow the visible order. For dplYDM, place 0 of the list is the year,
        // place 1 the day and place 2 the month.
        for (int f = 0; f < 3; ++f)
            EXPECT_EQ(panel_->TabOrderList()[static_cast<size_t>(c.order[f])], fields[f]);
        // The layout's number in the name keeps the four pictures from overwriting each other.
        std::string png = "kitdatepanel-layout-" + std::to_string(static_cast<int>(c.layout)) + ".png";
        form_->grab().toImage().save(QString::fromStdString((TestPaths::OutputDir() / png).string()));
    }
    // Without the day field the month box starts at the border.
    panel_->SetControlsLayout(TkitDatePanelLayout::dplDMY);
    panel_->SetBorderWidth(3);
    // Hiding the day field also gives up its up-down and the gap behind it; otherwise the month
    // would start further right than the border of 3.
    panel_->SetEditDay(false);
    EXPECT_EQ(panel_->MonthBox().Left(), 3);
    EXPECT_FALSE(panel_->DayEdit().Visible());
}

TEST_F(kitDatePanelTest, ATooNarrowPanelGrowsOnceAndAHeldWidthDoesNotLoop)
{
    panel_->SetWidth(60);
    const int sb = kitControls::kitScrollBarExtent();
    // Each group is an edit, its up-down and a gap of 8, the same sum that kitDatePanelMinWidth is
    // given as 36 + 8 = 44.
    const int groups = panel_->DayEdit().Width() + panel_->DayUpDown().Width() + 8 + panel_->YearEdit().Width() +
                       panel_->YearUpDown().Width() + 8;
    EXPECT_EQ(panel_->Width(), sb + 20 + groups);

    // A panel whose width its alignment holds: the rule is applied once and the layout ends.
    auto* holder = new ExtCtrls::TPanel(form_);
    holder->SetParent(form_);
    // A width of 50 is below what the rule asks for, so the alignment and the rule pull against
    // each other.
    holder->SetBounds(0, 60, 50, 30);
    auto* held = new TkitDatePanel(form_);
    held->SetParent(holder);
    held->SetAlign(Controls::TAlign::alClient);
    held->Loaded();
    held->UpdateControls();
    // The alignment wins. A layout that repeated until the minimum was reached would not return,
    // so arriving at this line is part of the check.
    EXPECT_EQ(held->Width(), holder->ClientWidth());
    EXPECT_EQ(held->MonthBox().Width(), 0) << "no room is left for the month";
}

TEST(kitDatePanelResource, ReadsAndWritesWindowResourcesUnchanged)
{
    TFakeTimers timers;
    // The reader finds a class by its name in the text, so the unit's classes have to be
    // registered before the resource is read.
    kitControls::InitializeUnit();
    Forms::TForm form(nullptr);
    form.SetName("FormDates");
    auto* panel = new TkitDatePanel(&form);
    panel->SetName("PanelSeen");
    panel->SetParent(&form);
    panel->SetBounds(5, 5, 240, 24);
    panel->SetControlsLayout(TkitDatePanelLayout::dplYMD);
    panel->SetControlsSpace(4);
    panel->SetFlat(true);
    panel->SetEtched(true);
    panel->SetEditMonth(false);
    panel->SetDate(DateTimes::EncodeDate(2004, 2, 29));
    const std::string text = Classes::WriteComponentResText(form);
    EXPECT_EQ(text.find("object DayEdit"), std::string::npos) << "the fields belong to the panel";
    Forms::TForm copy(nullptr);
    Classes::ReadComponentResText(text, copy, "dates");
    // Writing the copy again compares everything that is stored in one step; the checks below show
    // that the values also arrived in the object.
    EXPECT_EQ(Classes::WriteComponentResText(copy), text);
    auto& rp = Classes::FindComponentAs<TkitDatePanel>(copy, "PanelSeen");
    EXPECT_EQ(rp.ControlsLayout(), TkitDatePanelLayout::dplYMD);
    EXPECT_EQ(rp.ControlsSpace(), 4);
    EXPECT_TRUE(rp.Flat());
    EXPECT_TRUE(rp.Etched());
    EXPECT_FALSE(rp.EditMonth());
    EXPECT_EQ(rp.Date(), DateTimes::EncodeDate(2004, 2, 29));
    // February is index 1. The month field was switched off for editing, but its box still carries
    // the month of the date.
    EXPECT_EQ(rp.MonthBox().ItemIndex(), 1);
}
