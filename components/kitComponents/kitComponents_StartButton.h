// The Start button's properties and the colour picker.
//
// TkitStartButtonProperties shows the taskbar's Start button as properties (bounds, caption,
// enabled and visible state).  A Linux desktop has no such button, so the component finds none:
// its handle is 0, reads give zeros, an empty caption and False, and writes change nothing.
// How the button is found is a seam (SetStartButtonFinder) that tests fill with a window of
// their own.  A write of one bounds property first refreshes the cached bounds from the button,
// so that several writes in a row (as when a window is read) add up instead of each putting
// the other three back.
//
// TkitColorPicker reports the colour of the screen pixel under the mouse through the colour
// unit (Kitgraphics::kitGetColorUnderCursor), on a timer that ticks while OnTimer is assigned,
// and can show a cursor of its own while it runs: the program's override cursor, which the
// picker gives back when its Cursor returns to crDefault or it is freed.  The desktop shows
// that cursor over the program's own windows only.  User-interface thread only.
//
// Decisions: docs/files-and-shell.md, section "Start button and colour picker".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "components/kitComponents/kitComponents.h"
#include "framework/visual/graphics/Colors.h"
#include "framework/visual/core/Cursors.h"
#include "framework/visual/core/Types.h"

namespace kitComponents {

// The Start button's window as the component reaches it.
class TkitStartButtonWindow {
public:
    virtual ~TkitStartButtonWindow() = default;
    // The window's rectangle in its normal (restored) placement.
    virtual Types::TRect NormalPosition() const = 0;
    virtual void SetPosition(int Left, int Top, int Width, int Height) = 0;
    virtual bool Enabled() const = 0;
    virtual void SetEnabled(bool value) = 0;
    virtual bool Visible() const = 0;
    virtual void SetVisible(bool value) = 0;
    virtual std::string Text() const = 0;
    virtual void SetText(const std::string& value) = 0;
};

// Finds the Start button; nullptr when there is none.
using TkitStartButtonFinder = std::function<std::shared_ptr<TkitStartButtonWindow>()>;
// Replaces the finder the constructor asks (an empty one restores the desktop's, which finds
// no button); returns the previous one.
TkitStartButtonFinder SetStartButtonFinder(TkitStartButtonFinder finder);

class TkitStartButtonProperties : public TkitComponent {
    FG_CLASS(TkitStartButtonProperties, TkitComponent)
public:
    // The longest caption read (the text in a buffer of 256 with its terminating zero).
    static constexpr size_t kMaxCaption = 255;

    // Finds the button once and reads its bounds.
    explicit TkitStartButtonProperties(Classes::TComponent* owner);
    ~TkitStartButtonProperties() override;

    // The button's window; nullptr (handle 0) when there is none.
    TkitStartButtonWindow* ButtonHandle() const { return button_.get(); }

    // Each read refreshes the cached bounds from the button.
    int ButtonLeft() const;
    int ButtonTop() const;
    int ButtonWidth() const;
    int ButtonHeight() const;
    // Each write refreshes the cache, then moves the button with the other three as they are.
    void SetButtonLeft(int value);
    void SetButtonTop(int value);
    void SetButtonWidth(int value);
    void SetButtonHeight(int value);
    bool Enabled() const;
    void SetEnabled(bool value);
    bool Visible() const;
    void SetVisible(bool value);
    // The button's text, cut to kMaxCaption characters and at a zero byte.
    std::string Caption() const;
    void SetCaption(const std::string& value);
    // The cached bounds as a rectangle (not refreshed).
    Types::TRect BoundsRect() const;
    void SetBoundsRect(const Types::TRect& r);

    // Reads the button's normal-position rectangle into the cache (zeros without a button).
    virtual void UpdateBounds() const;
    // Moves the button unless all four equal the cached values, then refreshes the cache.
    virtual void SetBounds(int Left, int Top, int Width, int Height);

    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

private:
    // The cache of the button's bounds.
    mutable int height_ = 0;
    mutable int top_ = 0;
    mutable int width_ = 0;
    mutable int left_ = 0;
    std::shared_ptr<TkitStartButtonWindow> button_;
};

class TkitColorPicker : public TkitCustomTimer {
    FG_CLASS(TkitColorPicker, TkitCustomTimer)
public:
    static constexpr uint32_t kDefaultPickerInterval = 100;

    explicit TkitColorPicker(Classes::TComponent* owner);
    // Gives back the picker's cursor.
    ~TkitColorPicker() override;

    // The colour under the mouse, read anew at every access.
    Colors::TColor Color() { return GetColor(); }
    Cursors::TCursor Cursor() const { return cursor_; }
    // Stores a different cursor and applies it.
    virtual void SetCursor(Cursors::TCursor value);
    // Makes Cursor the mouse cursor (nothing for crDefault).
    virtual void UpdateCursor();
    virtual Colors::TColor GetColor();

    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

protected:
    // OnTimer, then the cursor again.
    void Timer() override;

private:
    void ReleaseCursor();

    Cursors::TCursor cursor_ = Cursors::crDefault;
    bool cursorHeld_ = false;  // the picker's cursor is on the program's override stack
};

}  // namespace kitComponents
