// The Start button's properties, on this desktop (no taskbar: zeros, an empty caption, writes
// ignored) and on a button of the test's own through the finder seam; the colour picker's
// colour, ticks and cursor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>

#include <memory>
#include <string>
#include <vector>

#include "components/kitComponents/kitComponents_StartButton.h"
#include "framework/visual/core/Classes.h"
#include "framework/visual/forms/Forms.h"
#include "tests/components/FakeMessageTimer.h"

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace kitStartButtonTestSource {

using namespace kitComponents;

namespace {

// A Start button that records every move.
class TFakeButton : public TkitStartButtonWindow {
public:
    Types::TRect Rect{2, 2, 56, 32};
    bool On = true, Shown = true;
    std::string Caption = "Start";
    std::vector<Types::TRect> Moves;

    Types::TRect NormalPosition() const override { return Rect; }
    void SetPosition(int Left, int Top, int Width, int Height) override
    {
        Rect = Types::Bounds(Left, Top, Width, Height);
        Moves.push_back(Rect);
    }
    bool Enabled() const override { return On; }
    void SetEnabled(bool value) override { On = value; }
    bool Visible() const override { return Shown; }
    void SetVisible(bool value) override { Shown = value; }
    std::string Text() const override { return Caption; }
    void SetText(const std::string& value) override { Caption = value; }
};

// Installs a finder that finds button, for one test.
class FoundButton {
public:
    FoundButton() : button(std::make_shared<TFakeButton>())
    {
        previous_ = SetStartButtonFinder([b = button] { return b; });
    }
    ~FoundButton() { SetStartButtonFinder(std::move(previous_)); }
    FoundButton(const FoundButton&) = delete;
    FoundButton& operator=(const FoundButton&) = delete;
    std::shared_ptr<TFakeButton> button;

private:
    TkitStartButtonFinder previous_;
};

class TFPickerHolder : public Classes::TComponent {
    FG_CLASS(TFPickerHolder, TComponent)
public:
    using TComponent::TComponent;
};

}  // namespace

TEST(kitStartButtonProperties, WithoutATaskbarReadsGiveZerosAndWritesChangeNothing)
{
    TkitStartButtonProperties start(nullptr);
    EXPECT_EQ(start.ButtonHandle(), nullptr);
    start.SetButtonLeft(10);
    start.SetBoundsRect(Types::Rect(1, 2, 3, 4));
    start.SetEnabled(true);
    start.SetVisible(true);
    start.SetCaption("Start");
    EXPECT_EQ(start.ButtonLeft(), 0);
    EXPECT_EQ(start.ButtonTop(), 0);
    EXPECT_EQ(start.ButtonWidth(), 0);
    EXPECT_EQ(start.ButtonHeight(), 0);
    EXPECT_EQ(start.BoundsRect(), Types::TRect{});
    EXPECT_FALSE(start.Enabled());
    EXPECT_FALSE(start.Visible());
    EXPECT_EQ(start.Caption(), "");
    // Stored as what it reads, and read back to the same text.
    Classes::RegisterClass<TkitStartButtonProperties>();
    TFPickerHolder holder(nullptr);
    Classes::ReadComponentResText("object H: TFPickerHolder\n  object S: TkitStartButtonProperties\n    ButtonLeft = 40\n"
                                  "    ButtonWidth = 90\n    Visible = True\n  end\nend\n",
                                  holder, "start");
    EXPECT_EQ(Classes::WriteComponentResText(holder),
              "object H: TFPickerHolder\n  object S: TkitStartButtonProperties\n    ButtonLeft = 0\n    ButtonTop = 0\n"
              "    ButtonWidth = 0\n    ButtonHeight = 0\n    Enabled = False\n    Visible = False\n  end\nend\n");
}

TEST(kitStartButtonProperties, BoundsComeFromThePlacementAndAnUnchangedWriteDoesNotMove)
{
    FoundButton found;
    TkitStartButtonProperties start(nullptr);
    EXPECT_EQ(start.ButtonHandle(), found.button.get());
    EXPECT_EQ(start.ButtonWidth(), 54);
    EXPECT_EQ(start.ButtonHeight(), 30);
    EXPECT_EQ(start.ButtonLeft(), 2);
    EXPECT_EQ(start.ButtonTop(), 2);
    EXPECT_EQ(start.BoundsRect(), Types::Rect(2, 2, 56, 32));
    start.SetButtonLeft(2);
    start.SetBoundsRect(Types::Rect(2, 2, 56, 32));
    EXPECT_TRUE(found.button->Moves.empty());
    // The cached rectangle is what was read last: a move elsewhere shows after the next read.
    found.button->Rect = Types::Rect(0, 0, 10, 10);
    EXPECT_EQ(start.BoundsRect(), Types::Rect(2, 2, 56, 32));
    EXPECT_EQ(start.ButtonTop(), 0);
    EXPECT_EQ(start.BoundsRect(), Types::Rect(0, 0, 10, 10));

    found.button->Caption = std::string(300, 'c') + std::string(1, '\0') + "hidden";
    EXPECT_EQ(start.Caption(), std::string(255, 'c'));
    found.button->Caption = std::string("Go") + std::string(1, '\0') + "hidden";
    EXPECT_EQ(start.Caption(), "Go");
    start.SetEnabled(false);
    start.SetVisible(false);
    EXPECT_FALSE(found.button->On);
    EXPECT_FALSE(found.button->Shown);
    EXPECT_FALSE(start.Enabled());
}

// Writes of single bounds in a row (as when a window is read) add up: each refreshes the cache
// first instead of putting the other three back to what was cached before.
TEST(kitStartButtonProperties, ConsecutiveBoundsWritesAddUp)
{
    FoundButton found;
    TkitStartButtonProperties start(nullptr);
    start.SetButtonLeft(10);
    start.SetButtonTop(20);
    start.SetButtonWidth(30);
    start.SetButtonHeight(40);
    EXPECT_EQ(found.button->Rect, Types::Bounds(10, 20, 30, 40));
    EXPECT_EQ(found.button->Moves.size(), 4u);
    EXPECT_EQ(start.BoundsRect(), Types::Bounds(10, 20, 30, 40));

    Classes::RegisterClass<TkitStartButtonProperties>();
    TFPickerHolder holder(nullptr);
    const std::string text = "object H: TFPickerHolder\n  object S: TkitStartButtonProperties\n    ButtonLeft = 5\n"
                             "    ButtonTop = 6\n    ButtonWidth = 70\n    ButtonHeight = 24\n    Enabled = False\n"
                             "  end\nend\n";
    Classes::ReadComponentResText(text, holder, "start");
    EXPECT_EQ(found.button->Rect, Types::Bounds(5, 6, 70, 24));
    EXPECT_FALSE(found.button->On);
    EXPECT_TRUE(found.button->Shown);
    EXPECT_EQ(Classes::WriteComponentResText(holder), text);
}

// The picker reads the pixel under the mouse through the colour unit, ticks only with an
// OnTimer handler, and shows its own cursor only when it has one other than crDefault.
TEST(kitColorPicker, ReadsTheColourUnderTheMouseAndKeepsItsCursorWhileItTicks)
{
    TFakeTimers timers;
    const Colors::TColor color = Colors::RGB(0x20, 0xA0, 0x60);
    Forms::TForm form(nullptr);
    form.SetBorderStyle(Forms::TFormBorderStyle::bsNone);
    form.SetBounds(0, 0, 100, 80);
    form.SetColor(color);
    form.Show();
    QApplication::processEvents();
    const QPoint before = QCursor::pos();
    QCursor::setPos(50, 40);

    TkitColorPicker picker(nullptr);
    EXPECT_EQ(picker.Interval(), 100u);
    EXPECT_TRUE(picker.Enabled());
    EXPECT_EQ(picker.Cursor(), Cursors::crDefault);
    EXPECT_FALSE(picker.WindowHandle()->TimerRunning()) << "no OnTimer, no ticks";
    EXPECT_EQ(picker.Color(), color);

    std::vector<Colors::TColor> seen;
    picker.SetOnTimer([&](Classes::TObject*) { seen.push_back(picker.Color()); });
    ASSERT_TRUE(picker.WindowHandle()->TimerRunning());
    ASSERT_EQ(timers.Live().size(), 1u);
    EXPECT_EQ(timers.Live()[0]->Interval, 100u);
    timers.Live()[0]->Tick();
    EXPECT_EQ(seen, std::vector<Colors::TColor>{color});
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "crDefault never changes the cursor";

    picker.SetCursor(Cursors::crCross);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
    // Something else changes the cursor; the next tick puts the picker's back.
    QApplication::changeOverrideCursor(QCursor(Qt::IBeamCursor));
    timers.Live()[0]->Tick();
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
    picker.SetCursor(Cursors::crDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the program's cursor is given back";
    {
        TkitColorPicker other(nullptr);
        other.SetCursor(Cursors::crHandPoint);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "a freed picker gives its cursor back";
    QCursor::setPos(before);
}

TEST(kitColorPicker, IntervalAndEnabledAreStoredWhenTheyDifferFromTheDefaults)
{
    Classes::RegisterClass<TkitColorPicker>();
    TFPickerHolder holder(nullptr);
    const std::string text =
        "object H: TFPickerHolder\n  object P: TkitColorPicker\n    Enabled = False\n    Interval = 250\n  end\nend\n";
    Classes::ReadComponentResText(text, holder, "picker");
    auto& picker = Classes::FindComponentAs<TkitColorPicker>(holder, "P");
    EXPECT_FALSE(picker.Enabled());
    EXPECT_EQ(picker.Interval(), 250u);
    EXPECT_EQ(Classes::WriteComponentResText(holder), text);
    EXPECT_THROW(Classes::ReadComponentResText("object H: TFPickerHolder\n  object Q: TkitColorPicker\n    Interval = -1\n"
                                               "  end\nend\n",
                                               holder, "picker"),
                 Exceptions::EReadError);
}

}  // namespace kitStartButtonTestSource
