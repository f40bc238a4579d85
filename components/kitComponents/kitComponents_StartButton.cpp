/*
 * Wraps an optional taskbar button and a screen colour picker as components whose state can be
 * stored in a form. The button component asks the installed finder once, in its constructor, and
 * from then on works through the window it got, or with zeros and False when it got none. Its
 * bounds go through a cache that is re-read around each move. The picker runs on the timer of its
 * base class and holds at most one entry on Qt's override cursor stack, tracked by a flag.
 */
#include "components/kitComponents/kitComponents_StartButton.h"

#include <QApplication>

#include <limits>
#include <utility>

#include "components/kitControls/Kitgraphics.h"
#include "framework/runtime/text/Strings.h"

namespace kitComponents {

namespace {

TkitStartButtonFinder& Finder()
{
    static TkitStartButtonFinder finder;
    return finder;
}

}  // namespace

// Affects only components built afterwards, since the constructor is the one place that asks the
// finder and a component keeps the button it found.
TkitStartButtonFinder SetStartButtonFinder(TkitStartButtonFinder finder) { return std::exchange(Finder(), std::move(finder)); }

// ---- TkitStartButtonProperties -----------------------------------------------------------

TkitStartButtonProperties::TkitStartButtonProperties(Classes::TComponent* owner) : TkitComponent(owner)
{
    // The desktop's own answer: no taskbar, no Start button.
    if (Finder())
        button_ = Finder()();
    UpdateBounds();
}

TkitStartButtonProperties::~TkitStartButtonProperties() { button_.reset(); }

// Const because the getters call it, so the four cached fields are mutable. The rectangle holds
// edges and the cache holds sizes: Left 10 and Right 110 give a width of 100.
void TkitStartButtonProperties::UpdateBounds() const
{
    const Types::TRect r = button_ ? button_->NormalPosition() : Types::TRect{};
    left_ = r.Left;
    top_ = r.Top;
    width_ = r.Right - r.Left;
    height_ = r.Bottom - r.Top;
}

void TkitStartButtonProperties::SetBounds(int Left, int Top, int Width, int Height)
{
    // The comparison is with the cache, not with the button itself. The single-value setters
    // therefore refresh first, while a direct caller compares with whatever was read last.
    if (Left == left_ && Top == top_ && Width == width_ && Height == height_)
        return;
    if (button_)
        button_->SetPosition(Left, Top, Width, Height);
    // Read back instead of storing the arguments, so the cache holds the place the button really
    // took, and stays at zeros when there is no button.
    UpdateBounds();
}

int TkitStartButtonProperties::ButtonLeft() const
{
    UpdateBounds();
    return left_;
}

int TkitStartButtonProperties::ButtonTop() const
{
    UpdateBounds();
    return top_;
}

int TkitStartButtonProperties::ButtonWidth() const
{
    UpdateBounds();
    return width_;
}

int TkitStartButtonProperties::ButtonHeight() const
{
    UpdateBounds();
    return height_;
}

// With the button at 0, 0, 50, 30, setting left to 10 and then top to 5 moves it to 10, 0, 50, 30
// and then to 10, 5, 50, 30, because the second write starts from refreshed bounds.
void TkitStartButtonProperties::SetButtonLeft(int value)
{
    UpdateBounds();
    SetBounds(value, top_, width_, height_);
}

void TkitStartButtonProperties::SetButtonTop(int value)
{
    UpdateBounds();
    SetBounds(left_, value, width_, height_);
}

void TkitStartButtonProperties::SetButtonWidth(int value)
{
    UpdateBounds();
    SetBounds(left_, top_, value, height_);
}

void TkitStartButtonProperties::SetButtonHeight(int value)
{
    UpdateBounds();
    SetBounds(left_, top_, width_, value);
}

bool TkitStartButtonProperties::Enabled() const { return button_ && button_->Enabled(); }

void TkitStartButtonProperties::SetEnabled(bool value)
{
    if (button_)
        button_->SetEnabled(value);
}

bool TkitStartButtonProperties::Visible() const { return button_ && button_->Visible(); }

void TkitStartButtonProperties::SetVisible(bool value)
{
    if (button_)
        button_->SetVisible(value);
}

std::string TkitStartButtonProperties::Caption() const
{
    if (!button_)
        return {};
    std::string text = button_->Text();
    // Without a zero byte find gives npos and the whole text stays. The limit counts bytes, so a
    // text of 300 bytes comes back as its first 255.
    text = text.substr(0, text.find('\0'));
    if (text.size() > kMaxCaption)
        text.resize(kMaxCaption);
    return text;
}

void TkitStartButtonProperties::SetCaption(const std::string& value)
{
    if (button_)
        button_->SetText(value);
}

Types::TRect TkitStartButtonProperties::BoundsRect() const { return Types::Bounds(left_, top_, width_, height_); }

void TkitStartButtonProperties::SetBoundsRect(const Types::TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }

bool TkitStartButtonProperties::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "ButtonLeft"))
        SetButtonLeft(reader.ReadInteger());
    else if (Strings::SameTextAscii(name, "ButtonTop"))
        SetButtonTop(reader.ReadInteger());
    else if (Strings::SameTextAscii(name, "ButtonWidth"))
        SetButtonWidth(reader.ReadInteger());
    else if (Strings::SameTextAscii(name, "ButtonHeight"))
        SetButtonHeight(reader.ReadInteger());
    else if (Strings::SameTextAscii(name, "Enabled"))
        SetEnabled(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "Visible"))
        SetVisible(reader.ReadBoolean());
    else
        return TkitComponent::ReadProperty(name, reader);
    return true;
}

void TkitStartButtonProperties::WriteProperties(Classes::TWriter& writer) const
{
    TkitComponent::WriteProperties(writer);
    // The bounds are always written; the states only when they differ from True.
    writer.WriteInteger("ButtonLeft", ButtonLeft());
    writer.WriteInteger("ButtonTop", ButtonTop());
    writer.WriteInteger("ButtonWidth", ButtonWidth());
    writer.WriteInteger("ButtonHeight", ButtonHeight());
    // Without a button both states read as False, so both are written, along with four zero
    // bounds.
    if (!Enabled())
        writer.WriteBoolean("Enabled", false);
    if (!Visible())
        writer.WriteBoolean("Visible", false);
}

// ---- TkitColorPicker ---------------------------------------------------------------------

TkitColorPicker::TkitColorPicker(Classes::TComponent* owner) : TkitCustomTimer(owner)
{
    SetInterval(kDefaultPickerInterval);
}

TkitColorPicker::~TkitColorPicker() { ReleaseCursor(); }

void TkitColorPicker::ReleaseCursor()
{
    // The flag pairs one restore with the one push made in UpdateCursor. Without it a second call
    // would take another owner's cursor off the stack.
    if (!cursorHeld_)
        return;
    cursorHeld_ = false;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::restoreOverrideCursor();
}

void TkitColorPicker::SetCursor(Cursors::TCursor value)
{
    if (value == cursor_)
        return;
    cursor_ = value;
    // Back to crDefault: the program's cursor is what it was before the picker's.
    if (cursor_ == Cursors::crDefault)
        ReleaseCursor();
    // Does nothing after a change to crDefault, which the release above has already handled.
    UpdateCursor();
}

void TkitColorPicker::UpdateCursor()
{
    // Without a widget application the cursor is only remembered. The cast also gives null when no
    // application object exists.
    if (cursor_ == Cursors::crDefault || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // An entry already held is changed in place. Pushing at every tick would pile up entries that
    // the single restore in ReleaseCursor could not undo.
    if (cursorHeld_) {
        QApplication::changeOverrideCursor(Cursors::ToQCursor(cursor_));
    } else {
        QApplication::setOverrideCursor(Cursors::ToQCursor(cursor_));
        cursorHeld_ = true;
    }
}

Colors::TColor TkitColorPicker::GetColor() { return Kitgraphics::kitGetColorUnderCursor(); }

void TkitColorPicker::Timer()
{
    TkitCustomTimer::Timer();
    // Repeated at every tick, so a cursor chosen before the application object existed is still
    // applied once there is one.
    UpdateCursor();
}

bool TkitColorPicker::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "Enabled"))
        SetEnabled(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "Interval")) {
        // Read in 64 bits so that the range can be checked before narrowing; 4294967296 would
        // otherwise turn into an interval of 0.
        const int64_t ms = reader.ReadInt64();
        if (ms < 0 || ms > std::numeric_limits<uint32_t>::max())
            reader.PropertyError(std::to_string(ms) + " is not an interval in milliseconds");
        SetInterval(static_cast<uint32_t>(ms));
    }
    else
        return TkitCustomTimer::ReadProperty(name, reader);
    return true;
}

void TkitColorPicker::WriteProperties(Classes::TWriter& writer) const
{
    TkitCustomTimer::WriteProperties(writer);
    if (!Enabled())
        writer.WriteBoolean("Enabled", false);
    if (Interval() != kDefaultPickerInterval)
        writer.WriteInteger("Interval", Interval());
}

}  // namespace kitComponents
