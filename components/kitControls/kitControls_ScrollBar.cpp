// The graphic scroll bar.
#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "components/kitControls/kitControls.h"
#include "framework/runtime/text/Strings.h"
#include "framework/visual/text/QtText.h"

namespace kitControls {

namespace {

// Indexed by the numeric value of TScrollBarKind when the bar is written and matched by name when
// it is read, so the order must follow the enum and the spellings are part of the resource format.
constexpr std::string_view kKindNames[] = {"sbHorizontal", "sbVertical"};
// Given to both sides at construction; InitAutoSize then cuts the side across the bar to the
// extent of the current style.
constexpr int kDefaultSize = 100;

// The test is half-open: left and top edges belong to the rectangle, right and bottom edges do
// not. Two buttons that touch at x = 10 therefore never both claim that pixel.
bool Contains(const Types::TRect& r, int x, int y) { return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom; }

}  // namespace

int kitScrollBarExtent() { return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

// Returns the distance from the end of the bar to the inner edge of its button, margin included,
// or 0 when no button fits. With length 100, margin 2 and buttonLength 17 the space is 96, more
// than 34, so the result is 17 + 2 = 19. With length 20 the space is 16, each button gets half of
// it, and the result is 8 + 2 = 10.
int kitScrollButtonSize(int length, int margin, int buttonLength)
{
    const int space = length - 2 * margin;
    if (space <= 0)
        return 0;
    const int size = space > 2 * buttonLength ? buttonLength : space / 2;
    // The margin is added to a real button only: kitScrollButtonRect takes 0 as "no button".
    return size == 0 ? 0 : size + margin;
}

// Because size already contains the margin, the first button covers margin..size and the second is
// its mirror image. A horizontal bar of width 20 with margin 2 and size 10 has its buttons at
// 2..10 and 10..18.
Types::TRect kitScrollButtonRect(bool first, TScrollBarKind kind, int width, int height, int margin, int size)
{
    if (size == 0)
        return Types::Rect(0, 0, 0, 0);
    if (kind == TScrollBarKind::sbHorizontal)
        return first ? Types::Rect(margin, 0, size, height) : Types::Rect(width - size, 0, width - margin, height);
    return first ? Types::Rect(0, margin, width, size) : Types::Rect(0, height - size, width, height - margin);
}

// The timer is made without an owner, so this object must delete it, and it stays disabled until
// MouseDown starts it. AutoSize is switched on through TControl because the bar's own SetAutoSize
// would call InitAutoSize before the default bounds are set.
TkitCustomScrollBar::TkitCustomScrollBar(Classes::TComponent* owner)
    : TkitGraphicControl(owner), repeatTimer_(new kitComponents::TkitCustomTimer(nullptr))
{
    repeatTimer_->SetOnTimer([this](Classes::TObject* sender) { OnTimer(sender); });
    repeatTimer_->SetEnabled(false);
    repeatTimer_->SetInterval(kDefaultTimerInterval);
    TControl::SetAutoSize(true);
    SetBounds(Left(), Top(), kDefaultSize, kDefaultSize);
    SetColor(Colors::clBtnFace);
    SetControlStyle(ControlStyle() | Controls::csOpaque);
    InitAutoSize();
}

TkitCustomScrollBar::~TkitCustomScrollBar()
{
    repeatTimer_->SetEnabled(false);
    delete repeatTimer_;
}

// Fixes the side across the bar and leaves its length alone. The same extent becomes the button
// length, which makes the buttons square; with AutoSize off, buttonLength_ keeps its last value.
void TkitCustomScrollBar::InitAutoSize()
{
    if (!AutoSize())
        return;
    const int extent = kitScrollBarExtent();
    buttonLength_ = extent;
    if (kind_ == TScrollBarKind::sbHorizontal)
        SetHeight(extent);
    else
        SetWidth(extent);
}

void TkitCustomScrollBar::Loaded()
{
    TkitGraphicControl::Loaded();
    InitAutoSize();
}

void TkitCustomScrollBar::Resize()
{
    TkitGraphicControl::Resize();
    // While a resource is read, Kind may come after the size: Loaded sizes the bar.
    if (!InState(Classes::csLoading))
        InitAutoSize();
}

// Painting and hit testing both come here, and the rectangle is worked out anew on each call, so a
// change of size, kind or margin leaves nothing stale.
Types::TRect TkitCustomScrollBar::GetButtonRect(bool first) const
{
    const int length = kind_ == TScrollBarKind::sbHorizontal ? Width() : Height();
    return kitScrollButtonRect(first, kind_, Width(), Height(), margin_,
                               kitScrollButtonSize(length, margin_, buttonLength_));
}

bool TkitCustomScrollBar::DoPosition()
{
    if (firstButton_) {
        if (position_ <= min_)
            return false;
        SetPosition(position_ - 1);
        return true;
    }
    if (position_ >= max_)
        return false;
    SetPosition(position_ + 1);
    return true;
}

// The timer brings no coordinates, so the point last stored by MouseDown or MouseMove decides.
// Leaving the button pauses the stepping while the timer keeps running; coming back resumes it.
void TkitCustomScrollBar::OnTimer(Classes::TObject*)
{
    if (InPressedButton(lastMouse_.X, lastMouse_.Y))
        DoPosition();
}

bool TkitCustomScrollBar::InPressedButton(int x, int y) const { return Contains(GetButtonRect(firstButton_), x, y); }

// Clamps first and compares afterwards: in a range of 0 to 10, asking for 15 when the position is
// already 10 raises no event.
void TkitCustomScrollBar::SetPosition(int value)
{
    value = std::max(value, min_);
    value = std::min(value, max_);
    if (value == position_)
        return;
    // Stored before OnChange is raised, so a handler that reads the position gets the new value.
    position_ = value;
    if (OnChange)
        OnChange(this);
    Invalidate();
}

void TkitCustomScrollBar::SetMin(int value)
{
    if (value == min_)
        return;
    min_ = value;
    // A minimum above the maximum is pulled back by one nested call. With max 10 and position 5,
    // SetMin(20) ends with min 10 and position 10, and OnChange is raised for the moved position.
    if (min_ > max_)
        SetMin(max_);
    if (min_ > position_)
        SetPosition(min_);
    Invalidate();
}

void TkitCustomScrollBar::SetMax(int value)
{
    if (value == max_)
        return;
    max_ = value;
    // Here the maximum wins and drags the others down. From min 0, max 10 and position 5,
    // SetMax(-5) leaves all three at -5. The minimum has to move first, since SetPosition clamps
    // against both limits.
    if (max_ < min_)
        SetMin(max_);
    if (max_ < position_)
        SetPosition(max_);
    Invalidate();
}

void TkitCustomScrollBar::SetKind(TScrollBarKind value)
{
    if (value == kind_)
        return;
    kind_ = value;
    // During loading the width and height from the resource are taken as already meant for this
    // kind, so they must not be swapped; Loaded applies the automatic size later.
    if (InState(Classes::csLoading))
        return;
    // Turns the bar by exchanging width and height: 100 by 17 becomes 17 by 100.
    SetBounds(Left(), Top(), Height(), Width());
    InitAutoSize();
}

void TkitCustomScrollBar::SetAutoSize(bool value)
{
    if (value == AutoSize())
        return;
    TControl::SetAutoSize(value);
    if (InState(Classes::csLoading))
        return;
    InitAutoSize();
    Invalidate();
}

void TkitCustomScrollBar::SetHideButtons(bool value)
{
    if (value == hideButtons_)
        return;
    hideButtons_ = value;
    Invalidate();
}

void TkitCustomScrollBar::SetMargin(int value)
{
    if (value == margin_)
        return;
    margin_ = value;
    Invalidate();
}

void TkitCustomScrollBar::SetTransparent(bool value)
{
    if (value == Transparent())
        return;
    // Transparency is kept as the absence of csOpaque in the control style, not in a field of its
    // own.
    SetControlStyle(value ? ControlStyle() & ~Controls::csOpaque : ControlStyle() | Controls::csOpaque);
    Invalidate();
    Update();
}

uint32_t TkitCustomScrollBar::TimerInterval() const { return repeatTimer_->Interval(); }

void TkitCustomScrollBar::SetTimerInterval(uint32_t value) { repeatTimer_->SetInterval(value); }

void TkitCustomScrollBar::DrawButton(bool first, bool pressed)
{
    QPainter* painter = Canvas().WindowPainter();
    const Types::TRect r = GetButtonRect(first);
    if (!painter || r.Width() <= 0 || r.Height() <= 0)
        return;
    QStyle* style = this->style();
    QStyleOption option;
    option.initFrom(this);
    option.rect = QtText::ToQRect(r);
    option.state |= pressed ? QStyle::State_Sunken : QStyle::State_Raised;
    // initFrom takes the state from the Qt widget; this makes the control's own Enabled value
    // count as well.
    if (!Enabled())
        option.state &= ~QStyle::State_Enabled;
    style->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, painter, this);
    QStyle::PrimitiveElement arrow;
    if (kind_ == TScrollBarKind::sbVertical)
        arrow = first ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown;
    else
        arrow = first ? QStyle::PE_IndicatorArrowLeft : QStyle::PE_IndicatorArrowRight;
    // Moved only after the bevel is drawn, so the arrow shifts by a pixel while the button stays
    // in place.
    if (pressed)
        option.rect.translate(1, 1);
    style->drawPrimitive(arrow, &option, painter, this);
}

void TkitCustomScrollBar::Paint()
{
    Graphics::TCanvas& canvas = Canvas();
    canvas.Brush.Color = Color();
    canvas.Brush.Style = Graphics::TBrushStyle::bsSolid;
    if (!Transparent())
        canvas.FillRect(ClientRect());
    // In design mode both buttons are drawn raised, whatever HideButtons and the position say.
    if (InDesignMode()) {
        DrawButton(true, false);
        DrawButton(false, false);
        return;
    }
    // The held button shows pressed while the pointer is over it.
    const bool firstPressed = capturing_ && firstButton_ && shownPressed_;
    const bool secondPressed = capturing_ && !firstButton_ && shownPressed_;
    // A button is hidden under the same limit condition that makes MouseDown refuse it, so a
    // hidden button cannot be pressed.
    if (!(hideButtons_ && position_ <= min_))
        DrawButton(true, firstPressed);
    if (!(hideButtons_ && position_ >= max_))
        DrawButton(false, secondPressed);
}

// Pressing does not step yet; it records the button and starts the timer. Steps come from the
// ticks and from the release, so a click shorter than the interval moves by one, and two ticks
// plus a release over the button move from 5 to 8.
void TkitCustomScrollBar::MouseDown(Controls::TMouseButton button, Controls::TShiftState shift, int x, int y)
{
    TkitGraphicControl::MouseDown(button, shift, x, y);
    if (button != Controls::TMouseButton::mbLeft)
        return;
    if (Contains(GetButtonRect(true), x, y) && position_ > min_)
        firstButton_ = true;
    else if (Contains(GetButtonRect(false), x, y) && position_ < max_)
        firstButton_ = false;
    else
        return;
    capturing_ = true;
    shownPressed_ = true;
    lastMouse_ = Types::Point(x, y);
    Invalidate();
    repeatTimer_->SetEnabled(true);
}

void TkitCustomScrollBar::MouseMove(Controls::TShiftState shift, int x, int y)
{
    TkitGraphicControl::MouseMove(shift, x, y);
    if (!capturing_)
        return;
    lastMouse_ = Types::Point(x, y);
    const bool inside = InPressedButton(x, y);
    if (inside != shownPressed_) {
        shownPressed_ = inside;
        if (min_ < position_ && position_ < max_)
            Invalidate();
    }
}

void TkitCustomScrollBar::MouseUp(Controls::TMouseButton button, Controls::TShiftState shift, int x, int y)
{
    TkitGraphicControl::MouseUp(button, shift, x, y);
    if (button != Controls::TMouseButton::mbLeft)
        return;
    repeatTimer_->SetEnabled(false);
    if (!capturing_)
        return;
    // Cleared before the last step, so an OnChange handler or a repaint caused by it already finds
    // the button released.
    capturing_ = false;
    if (InPressedButton(x, y))
        DoPosition();
    shownPressed_ = false;
    Invalidate();
}

bool TkitCustomScrollBar::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "AutoSize"))
        SetAutoSize(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "HideButtons"))
        SetHideButtons(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "Kind"))
        SetKind(Controls::ReadEnumProperty<TScrollBarKind>(reader, kKindNames));
    else if (Strings::SameTextAscii(name, "Margin"))
        SetMargin(reader.ReadInteger());
    else if (Strings::SameTextAscii(name, "Max"))
        SetMax(reader.ReadInteger());
    else if (Strings::SameTextAscii(name, "Min"))
        SetMin(reader.ReadInteger());
    else if (Strings::SameTextAscii(name, "Position"))
        SetPosition(reader.ReadInteger());
    else if (Strings::SameTextAscii(name, "TimerInterval")) {
        // Read as 64 bits because the upper half of the uint32_t range does not fit an int.
        // PropertyError must not return: the cast below would turn -1 into 4294967295.
        const int64_t v = reader.ReadInt64();
        if (v < 0 || v > UINT32_MAX)
            reader.PropertyError(std::to_string(v) + " is out of range");
        SetTimerInterval(static_cast<uint32_t>(v));
    } else if (Strings::SameTextAscii(name, "Transparent"))
        SetTransparent(reader.ReadBoolean());
    else
        return TkitGraphicControl::ReadProperty(name, reader);
    return true;
}

void TkitCustomScrollBar::WriteProperties(Classes::TWriter& writer) const
{
    TkitGraphicControl::WriteProperties(writer);
    writer.WriteBoolean("AutoSize", AutoSize());
    if (!hideButtons_)
        writer.WriteBoolean("HideButtons", false);
    writer.WriteIdent("Kind", kKindNames[static_cast<size_t>(kind_)]);
    writer.WriteInteger("Margin", margin_);
    // Max, Min, Position is an order that reading relies on, because each setter clamps against
    // the values present at that moment. Were Position 500 read while max_ was still 100, it would
    // be cut to 100.
    writer.WriteInteger("Max", max_);
    writer.WriteInteger("Min", min_);
    writer.WriteInteger("Position", position_);
    if (TimerInterval() != kDefaultTimerInterval)
        writer.WriteInteger("TimerInterval", TimerInterval());
    if (Transparent())
        writer.WriteBoolean("Transparent", true);
}

}  // namespace kitControls
