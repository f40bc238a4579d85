// Controls: components that are Qt widgets.  TControl joins QWidget (what the window system
// sees) and TComponent (ownership, name, state), and keeps the names of the component model
// for bounds, visibility, caption, colour, font, hint, cursor, alignment and the events.
//
//  - TGraphicControl: a control without a background of its own; the parent shows through
//    wherever Paint does not draw (unless csOpaque is in ControlStyle).
//  - TWinControl: a control that holds other controls, fills its background with Color and
//    lays its children out by Align; it can take the keyboard focus.
//  - TCustomControl: a TWinControl that paints itself.
//
// A subclass paints by overriding Paint and drawing on Canvas(), which is bound to the
// widget only during the paint.  Controls wrapping a Qt widget (an edit, a tree) put that
// widget inside and forward its signals to the events.  Events run through
// Classes::SafeInvoke: an exception escaping a handler is shown and the program goes on.  A
// paint that throws is reported once, after the paint, until the control paints again.
// User-interface thread only.
//
// Decisions: docs/framework.md, section "The visual layer".
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "framework/visual/core/Classes.h"
#include "framework/visual/core/Cursors.h"
#include "framework/visual/graphics/Graphics.h"

namespace Menus {
class TPopupMenu;
}

namespace Controls {

using Classes::TNotifyEvent;
using Colors::TColor;
using Cursors::TCursor;
using Types::TPoint;
using Types::TRect;

class TWinControl;

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum class TMouseButton { mbLeft, mbRight, mbMiddle };
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

using TShiftState = uint32_t;
constexpr TShiftState ssShift = 0x01, ssAlt = 0x02, ssCtrl = 0x04, ssLeft = 0x08, ssRight = 0x10, ssMiddle = 0x20,
                      ssDouble = 0x40;

using TMouseEvent = std::function<void(Classes::TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(Classes::TObject* sender, TShiftState shift, int x, int y)>;
using TKeyEvent = std::function<void(Classes::TObject* sender, uint16_t& key, TShiftState shift)>;
using TKeyPressEvent = std::function<void(Classes::TObject* sender, char& key)>;

// Control style bits.
using TControlStyle = uint32_t;
constexpr TControlStyle csAcceptsControls = 0x01, csCaptureMouse = 0x02, csClickEvents = 0x08, csFramed = 0x10,
                        csSetCaption = 0x20, csOpaque = 0x40, csDoubleClicks = 0x80, csReplicatable = 0x2000;

// Virtual key codes of the keys the key events report (letters and digits are their ASCII
// capitals).
constexpr uint16_t VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
                   VK_MENU = 0x12, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23,
                   VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D,
                   VK_DELETE = 0x2E, VK_F1 = 0x70;

class TControl : public QWidget, public Classes::TComponent {
    FG_CLASS(TControl, TComponent)
public:
    explicit TControl(Classes::TComponent* owner);
    ~TControl() override;

    TWinControl* Parent() const { return parent_; }
    // Places the control in parent (nullptr takes it out); the control shows when Visible.
    virtual void SetParent(TWinControl* parent);

    int Left() const { return bounds_.Left; }
    int Top() const { return bounds_.Top; }
    int Width() const { return bounds_.Width(); }
    int Height() const { return bounds_.Height(); }
    void SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
    void SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
    void SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
    void SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }
    // Moves and sizes the control in its parent's client coordinates.
    virtual void SetBounds(int left, int top, int width, int height);
    TRect BoundsRect() const { return bounds_; }
    // The area children and painting use, in the control's own coordinates.
    virtual TRect ClientRect() const { return Types::Rect(0, 0, Width(), Height()); }
    int ClientWidth() const { return ClientRect().Width(); }
    int ClientHeight() const { return ClientRect().Height(); }
    void SetClientWidth(int v) { SetWidth(Width() - ClientWidth() + v); }
    void SetClientHeight(int v) { SetHeight(Height() - ClientHeight() + v); }
    TPoint ClientToScreen(const TPoint& p) const;
    TPoint ScreenToClient(const TPoint& p) const;

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    const std::string& Text() const { return caption_; }
    void SetText(const std::string& text) { SetCaption(text); }

    // The colour in force (the parent's when ParentColor).
    TColor Color() const;
    void SetColor(TColor color);
    bool ParentColor() const { return parentColor_; }
    void SetParentColor(bool value);
    // The font in force (the parent's when ParentFont).
    const Graphics::TFont& Font() const;
    // Sets the control's own font (ParentFont becomes false).
    void SetFont(const Graphics::TFont& font);
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool value);

    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& hint) { hint_ = hint; }
    bool ShowHint = false;
    // The help topic of the control (0: none); the application may use it freely.
    int HelpContext = 0;
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor cursor);
    // Shown by a right click on the control (nullptr: none); forgotten when the menu goes.
    Menus::TPopupMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(Menus::TPopupMenu* menu);
    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);
    TControlStyle ControlStyle() const { return style_; }
    void SetControlStyle(TControlStyle style);
    bool AutoSize() const { return autoSize_; }
    virtual void SetAutoSize(bool value);

    // Asks for a repaint later; Update repaints what is pending now; Repaint both.
    void Invalidate();
    void Update();
    void Repaint();
    void Refresh() { Repaint(); }
    void BringToFront();
    void SendToBack();

    // The canvas Paint draws on (bound only while painting).
    Graphics::TCanvas& Canvas() { return canvas_; }
    // Draws the control (and its children) into canvas at (x, y), as on the screen.
    void PaintTo(Graphics::TCanvas& canvas, int x, int y);

    TNotifyEvent OnClick, OnDblClick, OnResize, OnMouseEnter, OnMouseLeave;
    TMouseEvent OnMouseDown, OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    // What a click does (the base runs OnClick).
    virtual void Click();

    // ---- window resources ----
    // The common properties: Left, Top, Width, Height (always written), Caption (for controls
    // with csSetCaption), Color or ParentColor, Enabled, Visible, Align, Hint, ShowHint.
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;
    // A control read nested in another joins it as its parent.
    void ReadState(Classes::TReader& reader) override;
    bool HasParent() const override { return parent_ != nullptr; }
    Classes::TComponent* GetParentComponent() const override;
    void SetParentComponent(Classes::TComponent* value) override;

protected:
    // Draws the control on Canvas(); the base draws nothing.
    virtual void Paint() {}
    // The caption changed (the base repaints).
    virtual void TextChanged();
    // The font or colour in force changed (the bases repaint and tell the children).
    virtual void FontChanged();
    virtual void ColorChanged();
    // Enabled changed (the base repaints).
    virtual void EnabledChanged();
    virtual void DblClick();
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseEnter();
    virtual void MouseLeave();
    virtual void Resize();
    // Runs fn, handing an escaping exception to the application.
    void Safely(const std::function<void()>& fn) { Classes::SafeInvoke(this, fn); }
    bool InDesignMode() const { return InState(Classes::csDesigning); }

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void Notification(Classes::TComponent* component, Classes::TOperation operation) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

    static TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);

    // Shows or hides the widget by Visible: a control shows only inside a parent; windows
    // (forms) override this.
    virtual void ApplyVisibility();
    // Hands new bounds to the widget; a window that the window system places takes only the
    // size (forms override this).
    virtual void ApplyBounds(const TRect& bounds);

private:
    friend class TWinControl;
    void NotifyChildrenFont();
    void NotifyChildrenColor();

    TWinControl* parent_ = nullptr;
    TRect bounds_;
    bool visible_ = true;
    bool enabled_ = true;
    std::string caption_;
    TColor color_ = Colors::clBtnFace;
    bool parentColor_ = false;
    Graphics::TFont font_;
    bool parentFont_ = true;
    std::string hint_;
    TCursor cursor_ = Cursors::crDefault;
    Menus::TPopupMenu* popupMenu_ = nullptr;
    TAlign align_ = TAlign::alNone;
    TControlStyle style_ = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks;
    bool autoSize_ = false;
    bool pressed_ = false;
    bool paintFailed_ = false;  // the last paint threw (and was reported)
    Graphics::TCanvas canvas_;
};

class TGraphicControl : public TControl {
    FG_CLASS(TGraphicControl, TControl)
public:
    explicit TGraphicControl(Classes::TComponent* owner);
};

class TWinControl : public TControl {
    FG_CLASS(TWinControl, TControl)
public:
    explicit TWinControl(Classes::TComponent* owner);
    // Frees the owned components while the list of children is still whole (owned children
    // take themselves out of it).
    ~TWinControl() override;

    // The child controls, in the order they were placed.
    int ControlCount() const { return static_cast<int>(children_.size()); }
    TControl* Controls(int index) const { return children_.at(static_cast<size_t>(index)); }
    // Lays the children out by their Align.
    void AlignControls();

    bool TabStop = false;
    // Kept for the component model: Qt already buffers every window's painting.
    bool DoubleBuffered = false;
    bool Focused() const { return hasFocus(); }
    bool CanFocus() const;
    // Gives the control the keyboard focus; throws EInvalidOperation when it cannot take it.
    virtual void SetFocus();

    TNotifyEvent OnEnter, OnExit;
    TKeyEvent OnKeyDown, OnKeyUp;
    TKeyPressEvent OnKeyPress;

    // The Qt widget that does this control's work (an editor, a tree), or nullptr.
    QWidget* InnerWidget() const { return inner_; }

    // TabStop besides the common properties.
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;
    // Besides what the base lists, the child controls that root owns, in placing order.
    void GetChildren(const Classes::TGetChildProc& proc, const Classes::TComponent* root) const override;

protected:
    // Makes inner (a plain Qt widget) the working part of this control: it fills the client
    // area, takes the focus for the control, and follows Font, Color (as its base colour) and
    // Enabled.  The control keeps ownership through Qt's parent.  Wrapped controls (rich edit,
    // tree and list views) call it from their constructor and forward inner's signals to
    // their events.
    void AdoptWidget(QWidget* inner);
    void FontChanged() override;
    void ColorChanged() override;
    virtual void KeyDown(uint16_t& key, TShiftState shift);
    virtual void KeyUp(uint16_t& key, TShiftState shift);
    virtual void KeyPress(char& key);
    virtual void DoEnter();
    virtual void DoExit();

    // Runs KeyDown and KeyPress for a key that reached the control or its inner widget; true
    // when they swallowed it (the key or the character set to 0).
    bool DispatchKey(QKeyEvent* event);
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // The virtual key of a Qt key event (0 when it has none).
    static uint16_t VirtualKeyOf(const QKeyEvent* event);

private:
    friend class TControl;
    // Puts the inner widget and the aligned children in place after a size change (also
    // while hidden, when Qt holds its resize events back).
    void LayoutInside();
    std::vector<TControl*> children_;
    bool aligning_ = false;
    QWidget* inner_ = nullptr;
};

class TCustomControl : public TWinControl {
    FG_CLASS(TCustomControl, TWinControl)
public:
    explicit TCustomControl(Classes::TComponent* owner) : TWinControl(owner) {}
};

// An operation refused in the present state (focusing a hidden control...).
class EInvalidOperation : public Exceptions::Exception {
public:
    using Exception::Exception;
};

// A colour property of a window resource: a name the colour registry knows, or a number (a
// 32-bit pattern, so "$FFFFFFFB" reads back); throws EReadError for anything else.
TColor ReadColor(Classes::TReader& reader);
// Writes a colour by its registered or standard name, else as a number.
void WriteColor(Classes::TWriter& writer, std::string_view name, TColor color);
// An enumeration property written by name: the name of value in names.
template <class E, size_t N>
E ReadEnumProperty(Classes::TReader& reader, const std::string_view (&names)[N])
{
    return static_cast<E>(reader.ReadEnum(std::span<const std::string_view>(names, N)));
}

// Told which control the mouse is now over (on entering it, or on leaving a child for it).
using THintHook = std::function<void(TControl* control)>;
THintHook SetHintHook(THintHook hook);

// The modifier keys held down (ssShift, ssCtrl, ssAlt) as of the input being handled or
// now, on the keyboard itself: a key let go after a click counts for that click, and one
// pressed while another program had the keyboard counts too.
TShiftState KeyboardState();
// Replaces where KeyboardState reads (tests script it); an empty hook restores the keyboard.
// Returns the hook in force before.
using TKeyboardStateHook = std::function<TShiftState()>;
TKeyboardStateHook SetKeyboardStateHook(TKeyboardStateHook hook);

}  // namespace Controls
