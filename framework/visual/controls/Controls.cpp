/*
 * Builds a control hierarchy on top of QWidget, where a control keeps its own bounds, colour,
 * font, visibility and alignment, and its setters push a change to Qt and then on to the parent or
 * the children. Geometry changes go up to the parent's AlignControls, which docks its children;
 * colour and font changes go down to the children that inherit them. Qt input events become calls
 * such as MouseDown, Click or KeyDown, run inside Safely, which then call the assigned handlers. A
 * control's parent_ and that parent's children_ list must agree, so SetParent and the destructor
 * keep them in step. The same state is also read and written as named properties.
 */
#include "framework/visual/controls/Controls.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <optional>
#include <utility>

#include "framework/visual/controls/Menus.h"
#include "framework/visual/graphics/PaintRedirect.h"
#include "framework/visual/text/QtText.h"

namespace Controls {

namespace {

THintHook& HintHook()
{
    // A function-local static is built on first use, so the hook can be set from another file's
    // static initialiser.
    static THintHook hook;
    return hook;
}

TMouseButton ButtonOf(Qt::MouseButton b)
{
    // Any button other than right and middle comes out as mbLeft, so code that must know a real
    // left press tests the Qt button instead.
    return b == Qt::RightButton ? TMouseButton::mbRight : b == Qt::MiddleButton ? TMouseButton::mbMiddle : TMouseButton::mbLeft;
}

}  // namespace

// Hands back the hook that was installed before, so a caller can put it back when done.
THintHook SetHintHook(THintHook hook) { return std::exchange(HintHook(), std::move(hook)); }

namespace {
TKeyboardStateHook& KeyboardStateHook()
{
    static TKeyboardStateHook hook;
    return hook;
}
}  // namespace

TShiftState KeyboardState()
{
    // An installed hook replaces the real keyboard entirely; its answer is not merged with what Qt
    // reports.
    if (KeyboardStateHook())
        return KeyboardStateHook()();
    // Held as of the input being handled (the event history: a key let go between a click
    // and its handling still counts for that click) or now (a key pressed while another
    // program had the keyboard).
    const Qt::KeyboardModifiers held = QGuiApplication::keyboardModifiers() | QGuiApplication::queryKeyboardModifiers();
    // Only the three modifier keys are reported here; mouse buttons come in through ShiftOf.
    return (held & Qt::ShiftModifier ? ssShift : 0) | (held & Qt::ControlModifier ? ssCtrl : 0) |
           (held & Qt::AltModifier ? ssAlt : 0);
}

TKeyboardStateHook SetKeyboardStateHook(TKeyboardStateHook hook)
{
    return std::exchange(KeyboardStateHook(), std::move(hook));
}

TControl::TControl(Classes::TComponent* owner) : QWidget(nullptr), Classes::TComponent(owner), canvas_()
{
    // Without tracking, Qt sends move events only while a button is held, and MouseMove would stay
    // silent on a plain hover.
    setMouseTracking(true);
}

TControl::~TControl()
{
    // Free what this control owns while the widget is still whole.
    Destroying();
    // The parent holds a raw pointer to this control, which would dangle if it stayed in the list.
    if (parent_)
        std::erase(parent_->children_, this);
    // Walks Qt's own child list, as the TWinControl part with children_ is already gone by now.
    // QWidget's destructor deletes these children later; with parent_ cleared, their destructors
    // do not reach into the list that no longer exists. An adopted plain widget is no TControl and
    // is passed over.
    for (QObject* child : children())
        if (auto* c = dynamic_cast<TControl*>(child))
            c->parent_ = nullptr;
}

// Moves the control between parents: it leaves the old list, joins the new one at the end (the
// front of the z-order), and then takes on everything that depends on the parent. Null detaches
// it, which also hides it.
void TControl::SetParent(TWinControl* parent)
{
    if (parent == parent_)
        return;
    if (parent_)
        std::erase(parent_->children_, this);
    parent_ = parent;
    QWidget::setParent(parent);
    if (parent) {
        parent->children_.push_back(this);
        // Qt's setParent moves the widget to (0, 0) and hides it, so the stored bounds are applied
        // again here and the visibility just below.
        QWidget::setGeometry(QtText::ToQRect(bounds_));
    }
    ApplyVisibility();
    // Inherited font and colour may differ under the new parent, and this control's own children
    // may inherit them in turn.
    FontChanged();
    ColorChanged();
    if (parent && align_ != TAlign::alNone)
        parent->AlignControls();
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    // Negative sizes become zero: a width of -5 is stored as 0.
    width = std::max(0, width);
    height = std::max(0, height);
    TRect next = Types::Bounds(left, top, width, height);
    // Both must match before the work is skipped, since the widget's real geometry can differ from
    // bounds_.
    if (next == bounds_ && geometry() == QtText::ToQRect(next))
        return;
    bounds_ = next;
    ApplyBounds(bounds_);
    // Qt holds back the resize event of a hidden widget until it is shown, so the contents are
    // laid out now and not left to resizeEvent.
    if (auto* self = dynamic_cast<TWinControl*>(this))
        self->LayoutInside();
    // A docked control keeps only part of what was asked for. An alTop control given Left 30 and
    // Height 40 goes back to the left edge at full width, and only the height of 40 stays.
    if (parent_ && align_ != TAlign::alNone)
        parent_->AlignControls();
}

// AlignControls and SetParent set the widget geometry directly and do not pass through here.
void TControl::ApplyBounds(const TRect& bounds) { QWidget::setGeometry(QtText::ToQRect(bounds)); }

TPoint TControl::ClientToScreen(const TPoint& p) const
{
    QPoint q = mapToGlobal(QPoint(p.X, p.Y));
    return Types::Point(q.x(), q.y());
}

TPoint TControl::ScreenToClient(const TPoint& p) const
{
    QPoint q = mapFromGlobal(QPoint(p.X, p.Y));
    return Types::Point(q.x(), q.y());
}

void TControl::ApplyVisibility()
{
    // A parentless control stays hidden: it would become a window of its own.
    QWidget::setVisible(visible_ && parent_ != nullptr);
}

void TControl::SetVisible(bool visible)
{
    if (visible == visible_)
        return;
    visible_ = visible;
    ApplyVisibility();
    // AlignControls gives hidden controls no room, so the siblings must close the gap or make
    // space again.
    if (parent_ && align_ != TAlign::alNone)
        parent_->AlignControls();
}

void TControl::SetEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    // This is the control's own flag. Qt disables the child widgets too, but their enabled_ stays
    // as it was.
    enabled_ = enabled;
    // Disabling the widget disables an adopted inner widget with it.
    QWidget::setEnabled(enabled);
    EnabledChanged();
}

void TControl::EnabledChanged() { Invalidate(); }

void TControl::SetCaption(const std::string& caption)
{
    if (caption == caption_)
        return;
    caption_ = caption;
    TextChanged();
}

void TControl::TextChanged() { Invalidate(); }

TColor TControl::Color() const
{
    // Climbs until it meets a control that does not inherit or has no parent, and that one's
    // color_ counts.
    if (parentColor_ && parent_)
        return parent_->Color();
    return color_;
}

void TControl::SetColor(TColor color)
{
    // Setting the same colour still matters while the colour is inherited, because it must switch
    // the inheritance off.
    if (color == color_ && !parentColor_)
        return;
    color_ = color;
    parentColor_ = false;
    ColorChanged();
}

void TControl::SetParentColor(bool value)
{
    if (value == parentColor_)
        return;
    // Switching inheritance off brings back the stored color_; SetParentFont instead copies the
    // inherited value first.
    parentColor_ = value;
    ColorChanged();
}

void TControl::ColorChanged()
{
    Invalidate();
    NotifyChildrenColor();
}

// Carries a colour change down the tree. It stops at a child with a colour of its own, and so
// leaves that child's inheriting descendants alone, as nothing changes for them.
void TControl::NotifyChildrenColor()
{
    if (auto* w = dynamic_cast<TWinControl*>(this))
        for (TControl* c : w->children_)
            if (c->parentColor_)
                c->ColorChanged();
}

const Graphics::TFont& TControl::Font() const
{
    if (parentFont_ && parent_)
        return parent_->Font();
    return font_;
}

void TControl::SetFont(const Graphics::TFont& font)
{
    font_ = font;
    parentFont_ = false;
    FontChanged();
}

void TControl::SetParentFont(bool value)
{
    if (value == parentFont_)
        return;
    // Font() looks to the parent only while parentFont_ is still true, so the inherited font must
    // be copied before the flag changes. The control then keeps the look it had.
    if (!value)
        font_ = Font();
    parentFont_ = value;
    FontChanged();
}

void TControl::FontChanged()
{
    QWidget::setFont(Font().ToQFont());
    Invalidate();
    NotifyChildrenFont();
}

void TControl::NotifyChildrenFont()
{
    if (auto* w = dynamic_cast<TWinControl*>(this))
        for (TControl* c : w->children_)
            if (c->parentFont_)
                c->FontChanged();
}

void TControl::SetCursor(TCursor cursor)
{
    cursor_ = cursor;
    // With its cursor unset, a widget shows its parent's cursor, which setting an arrow would not
    // do.
    if (cursor == Cursors::crDefault)
        unsetCursor();
    else
        QWidget::setCursor(Cursors::ToQCursor(cursor));
}

void TControl::SetAlign(TAlign align)
{
    if (align == align_)
        return;
    align_ = align;
    // Also runs on a change to alNone: the control stays where it is, and the remaining docked
    // siblings take over its space.
    if (parent_)
        parent_->AlignControls();
}

void TControl::SetControlStyle(TControlStyle style)
{
    style_ = style;
    // Tells Qt not to erase the area before a paint, so a control with csOpaque must fill all of
    // its pixels itself.
    setAttribute(Qt::WA_OpaquePaintEvent, (style & csOpaque) != 0);
}

void TControl::SetAutoSize(bool value) { autoSize_ = value; }

void TControl::Invalidate() { QWidget::update(); }

void TControl::Update()
{
    // repaint() paints at once instead of queueing, which makes sense only for a widget that is on
    // screen.
    if (isVisible())
        QWidget::repaint();
}

void TControl::Repaint()
{
    Invalidate();
    Update();
}

// children_ runs from back to front in step with Qt's stacking. AlignControls walks the same list,
// so this also decides which of several controls with the same align is docked last at the next
// layout.
void TControl::BringToFront()
{
    raise();
    if (parent_) {
        std::erase(parent_->children_, this);
        parent_->children_.push_back(this);
    }
}

void TControl::SendToBack()
{
    lower();
    if (parent_) {
        std::erase(parent_->children_, this);
        parent_->children_.insert(parent_->children_.begin(), this);
    }
}

void TControl::PaintTo(Graphics::TCanvas& canvas, int x, int y)
{
    // At least one pixel each way, because a QImage with a zero side is null and cannot be painted
    // on.
    QImage img(std::max(1, Width()), std::max(1, Height()), QImage::Format_RGB32);
    img.setDevicePixelRatio(1);
    // A new QImage has undefined contents, and a control need not paint its whole area.
    img.fill(Graphics::ToQColor(Color()));
    QWidget::render(&img, QPoint(0, 0), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    Graphics::TBitmap bmp;
    bmp.SetImage(img);
    canvas.Draw(x, y, bmp);
}

void TControl::Click()
{
    if (OnClick)
        OnClick(this);
}

void TControl::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    if (OnMouseDown)
        OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y)
{
    if (OnMouseMove)
        OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    if (OnMouseUp)
        OnMouseUp(this, button, shift, x, y);
}

void TControl::MouseEnter()
{
    if (THintHook& h = HintHook())
        h(this);
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TControl::MouseLeave()
{
    // The mouse goes back to the parent, which gets no enter of its own.
    if (parent_)
        if (THintHook& h = HintHook())
            h(parent_);
    if (OnMouseLeave)
        OnMouseLeave(this);
}

void TControl::Resize()
{
    if (OnResize)
        OnResize(this);
}

// Joins modifiers and held buttons into one set. On a release, Qt's buttons() no longer holds the
// button that went up, so MouseUp for the left button arrives without ssLeft.
TShiftState TControl::ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    TShiftState s = 0;
    if (modifiers & Qt::ShiftModifier) s |= ssShift;
    if (modifiers & Qt::AltModifier) s |= ssAlt;
    if (modifiers & Qt::ControlModifier) s |= ssCtrl;
    if (buttons & Qt::LeftButton) s |= ssLeft;
    if (buttons & Qt::RightButton) s |= ssRight;
    if (buttons & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

void TControl::paintEvent(QPaintEvent*)
{
    // Under a redirection scope our painting goes to the scope's painter, not the window.
    std::optional<QPainter> own;
    QPainter* painter = PaintRedirect::Target();
    // The painter on the window is made only when there is no redirection; it lives until the
    // function returns, after EndPaint.
    if (!painter)
        painter = &own.emplace(this);
    canvas_.BeginPaint(painter, width(), height());
    // The drawing state is set afresh for each paint, so nothing Paint changed last time carries
    // over.
    canvas_.Font = Font();
    canvas_.Brush = Graphics::TBrush{Color(), Graphics::TBrushStyle::bsSolid, nullptr};
    canvas_.Pen = Graphics::TPen{};
    canvas_.BkMode = Graphics::OPAQUE;
    // Exceptions must not escape into Qt's event loop. EAbort ends the paint silently and leaves
    // paintFailed_ alone; only a paint that succeeds clears the flag and lets a later failure be
    // shown again.
    try {
        Paint();
        paintFailed_ = false;
    } catch (const Exceptions::EAbort&) {
    } catch (const std::exception& e) {
        // Shown once, after the paint: a box shown inside a paint would cause another paint
        // of the same failing control, and so on.  A renderer taking failures gets it instead.
        if (PaintRedirect::CapturePaintFailure(std::current_exception())) {
        } else if (!paintFailed_) {
            paintFailed_ = true;
            // The text is copied because the exception is gone when the timer fires, and the
            // application is the context so that the message does not depend on this control still
            // existing.
            QTimer::singleShot(0, QCoreApplication::instance(), [message = std::string(e.what())] {
                Classes::HandleException(nullptr, Exceptions::Exception(message));
            });
        }
    }
    canvas_.EndPaint();
}

void TControl::mousePressEvent(QMouseEvent* event)
{
    // Remembers that the left press began on this control; the release needs it to tell a click
    // from a drag that ended here.
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
    const QPoint p = event->position().toPoint();
    Safely([&] { MouseDown(ButtonOf(event->button()), ShiftOf(event->modifiers(), event->buttons()), p.x(), p.y()); });
}

void TControl::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // A click needs a left press and release on this control, the release inside its area, and
    // csClickEvents. It is worked out before pressed_ is cleared.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(p) && (style_ & csClickEvents);
    if (event->button() == Qt::LeftButton)
        pressed_ = false;
    Safely([&] {
        // Click comes before MouseUp, and both share one Safely call, so a Click that throws skips
        // MouseUp.
        if (click)
            Click();
        MouseUp(ButtonOf(event->button()), ShiftOf(event->modifiers(), event->buttons()), p.x(), p.y());
    });
}

// Qt sends this in place of the second press, and pressed_ is not set here, so the second release
// is no click. With both style flags on, a left double click gives MouseDown, Click, MouseUp,
// DblClick, MouseDown with ssDouble, MouseUp.
void TControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    Safely([&] {
        if (style_ & csDoubleClicks)
            DblClick();
        MouseDown(ButtonOf(event->button()), ShiftOf(event->modifiers(), event->buttons()) | ssDouble, p.x(), p.y());
    });
}

void TControl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    Safely([&] { MouseMove(ShiftOf(event->modifiers(), event->buttons()), p.x(), p.y()); });
}

void TControl::enterEvent(QEnterEvent*) { Safely([this] { MouseEnter(); }); }

void TControl::SetPopupMenu(Menus::TPopupMenu* menu)
{
    // The control asks to be told when the menu is freed, so that Notification can clear
    // popupMenu_; the request to the previous menu is withdrawn first.
    if (popupMenu_)
        popupMenu_->RemoveFreeNotification(this);
    popupMenu_ = menu;
    if (menu)
        menu->FreeNotification(this);
}

void TControl::Notification(Classes::TComponent* component, Classes::TOperation operation)
{
    TComponent::Notification(component, operation);
    if (operation == Classes::TOperation::opRemove && component == popupMenu_)
        popupMenu_ = nullptr;
}

void TControl::contextMenuEvent(QContextMenuEvent* event)
{
    Menus::TPopupMenu* menu = popupMenu_;
    // QWidget's handler ignores the event, so Qt offers it to the parent widget, whose own menu
    // may then open.
    if (!menu || !menu->AutoPopup || !enabled_) {
        QWidget::contextMenuEvent(event);
        return;
    }
    event->accept();
    menu->PopupComponent = this;
    const QPoint at = event->globalPos();
    Safely([menu, at] { menu->Popup(at.x(), at.y()); });
}
void TControl::leaveEvent(QEvent*) { Safely([this] { MouseLeave(); }); }

void TControl::resizeEvent(QResizeEvent*)
{
    // Qt can resize or move the widget without SetBounds, so bounds_ is taken back from the real
    // geometry here and in moveEvent.
    bounds_ = QtText::FromQRect(geometry());
    Safely([this] { Resize(); });
}

void TControl::moveEvent(QMoveEvent*) { bounds_ = QtText::FromQRect(geometry()); }

TGraphicControl::TGraphicControl(Classes::TComponent* owner) : TControl(owner)
{
    // The parent shows through wherever the control does not paint.
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAutoFillBackground(false);
}

TWinControl::TWinControl(Classes::TComponent* owner) : TControl(owner)
{
    SetControlStyle(ControlStyle() | csAcceptsControls);
    setAutoFillBackground(true);
    // The automatic background fill paints with the palette's Window colour, which this call sets
    // for the first time.
    ColorChanged();
}

// Runs Destroying while children_ and inner_ still exist; by the time ~TControl calls it again,
// they are gone.
TWinControl::~TWinControl() { Destroying(); }

void TWinControl::ColorChanged()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Graphics::ToQColor(Color()));
    setPalette(pal);
    // The adopted widget gets the colour as Base, the role Qt's text entry and list widgets use
    // for their background.
    if (inner_) {
        QPalette innerPal = inner_->palette();
        innerPal.setColor(QPalette::Base, Graphics::ToQColor(Color()));
        inner_->setPalette(innerPal);
    }
    TControl::ColorChanged();
}

void TWinControl::FontChanged()
{
    if (inner_)
        inner_->setFont(Font().ToQFont());
    TControl::FontChanged();
}

// Makes a ready Qt widget the content of this control. It becomes a Qt child, which Qt then owns,
// but does not enter children_, so LayoutInside sizes it and docking ignores it. The pointer must
// not be null.
void TWinControl::AdoptWidget(QWidget* inner)
{
    inner_ = inner;
    inner->setParent(this);
    inner->setGeometry(QtText::ToQRect(ClientRect()));
    inner->show();
    // Focus given to this control goes on to the inner widget, and the copied policy lets Tab and
    // clicks work as they do there.
    setFocusProxy(inner);
    setFocusPolicy(inner->focusPolicy());
    // Earlier font and colour changes found no inner widget, so the current values are passed on
    // now.
    FontChanged();
    ColorChanged();
}

// Docks the visible children by cutting strips off the client area. With 200 by 100, an alTop of
// height 20, an alLeft of width 50 and an alClient, the top gets (0, 0, 200, 20), the left (0, 20,
// 50, 100) and the client (50, 20, 200, 100).
void TWinControl::AlignControls()
{
    // Placing a child can fire its Resize handler, which may change bounds and ask for alignment
    // again; such a nested request is dropped.
    if (aligning_)
        return;
    aligning_ = true;
    TRect space = ClientRect();
    // Writes bounds_ directly because SetBounds would call back into this parent's layout. The
    // child's contents are laid out at once, as in SetBounds.
    auto place = [](TControl* c, const TRect& r) {
        c->bounds_ = r;
        c->QWidget::setGeometry(QtText::ToQRect(r));
        if (auto* w = dynamic_cast<TWinControl*>(c))
            w->LayoutInside();
    };
    // Top and bottom first, then left and right in what remains, then the client fill.
    for (TAlign pass : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient})
        for (TControl* c : children_) {
            if (c->align_ != pass || !c->visible_)
                continue;
            switch (pass) {
            case TAlign::alTop:
                place(c, Types::Rect(space.Left, space.Top, space.Right, space.Top + c->Height()));
                space.Top += c->Height();
                break;
            case TAlign::alBottom:
                place(c, Types::Rect(space.Left, space.Bottom - c->Height(), space.Right, space.Bottom));
                space.Bottom -= c->Height();
                break;
            case TAlign::alLeft:
                place(c, Types::Rect(space.Left, space.Top, space.Left + c->Width(), space.Bottom));
                space.Left += c->Width();
                break;
            case TAlign::alRight:
                place(c, Types::Rect(space.Right - c->Width(), space.Top, space.Right, space.Bottom));
                space.Right -= c->Width();
                break;
            default:
                // The limits stop an inverted rectangle. With a height of 30 and top and bottom
                // strips of 20 each, space runs from 20 to 10, and the client gets height 0 at 20.
                // The space is not reduced, so several alClient controls lie on top of each other.
                place(c, Types::Rect(space.Left, space.Top, std::max(space.Left, space.Right), std::max(space.Top, space.Bottom)));
                break;
            }
        }
    aligning_ = false;
}

// The first two are this control's own flags; isVisible() also fails when an ancestor is hidden.
bool TWinControl::CanFocus() const { return Visible() && Enabled() && isVisible(); }

void TWinControl::SetFocus()
{
    if (!CanFocus())
        throw EInvalidOperation("Cannot focus a disabled or invisible window");
    // An existing policy is kept. Only NoFocus is replaced, after which the control also takes
    // focus by Tab and click.
    setFocusPolicy(focusPolicy() == Qt::NoFocus ? Qt::StrongFocus : focusPolicy());
    setFocus(Qt::OtherFocusReason);
}

void TWinControl::KeyDown(uint16_t& key, TShiftState shift)
{
    if (OnKeyDown)
        OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(uint16_t& key, TShiftState shift)
{
    if (OnKeyUp)
        OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(char& key)
{
    if (OnKeyPress)
        OnKeyPress(this, key);
}

void TWinControl::DoEnter()
{
    if (OnEnter)
        OnEnter(this);
}

void TWinControl::DoExit()
{
    if (OnExit)
        OnExit(this);
}

// Translates a Qt key to a virtual key code, or 0 when there is none, in which case the callers
// skip KeyDown and KeyUp.
uint16_t TWinControl::VirtualKeyOf(const QKeyEvent* event)
{
    const int k = event->key();
    // Letters and digits have the same codes in both sets, their ASCII values, so Key_A passes as
    // 0x41.
    if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9))
        return static_cast<uint16_t>(k);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
        return static_cast<uint16_t>(VK_F1 + (k - Qt::Key_F1));
    switch (k) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    default: return 0;
    }
}

// Offers a key press to KeyDown and then, if it yields one character, to KeyPress, and tells
// whether either swallowed it. Handlers get the value by reference and swallow it by setting it to
// 0. KeyPress still runs when KeyDown has zeroed the key.
bool TWinControl::DispatchKey(QKeyEvent* event)
{
    const uint16_t virtualKey = VirtualKeyOf(event);
    uint16_t key = virtualKey;
    const TShiftState shift = ShiftOf(event->modifiers(), Qt::NoButton);
    bool handled = false;
    Safely([&] {
        if (key)
            KeyDown(key, shift);
        // A letter the program's text cannot hold is no character to it (never a '?').
        const std::string text = QtText::InCodePage1252(event->text()) ? QtText::FromQString(event->text()) : std::string();
        if (text.size() == 1) {
            char c = text[0];
            KeyPress(c);
            handled = c == 0;
        }
        // A character without a virtual key ('+', '(') is not swallowed for lack of one.
        handled = handled || (virtualKey != 0 && key == 0);
    });
    return handled;
}

void TWinControl::keyPressEvent(QKeyEvent* event)
{
    // An unswallowed key goes to QWidget, which ignores it, so Qt passes it on to the parent
    // widget.
    if (!DispatchKey(event))
        QWidget::keyPressEvent(event);
}

void TWinControl::keyReleaseEvent(QKeyEvent* event)
{
    uint16_t key = VirtualKeyOf(event);
    if (key)
        Safely([&] { KeyUp(key, ShiftOf(event->modifiers(), Qt::NoButton)); });
    // Unlike a press, a release goes on to Qt whatever the handler did to the key.
    QWidget::keyReleaseEvent(event);
}

void TWinControl::focusInEvent(QFocusEvent* event)
{
    Safely([this] { DoEnter(); });
    QWidget::focusInEvent(event);
}

void TWinControl::focusOutEvent(QFocusEvent* event)
{
    Safely([this] { DoExit(); });
    QWidget::focusOutEvent(event);
}

void TWinControl::LayoutInside()
{
    if (inner_)
        inner_->setGeometry(QtText::ToQRect(ClientRect()));
    AlignControls();
}

void TWinControl::resizeEvent(QResizeEvent* event)
{
    // A size the window system gave (a maximise, a drag on the frame) is not in the bounds
    // yet: take it before the children are laid out from them, or they keep the old size.
    bounds_ = QtText::FromQRect(geometry());
    LayoutInside();
    // The base version fires Resize, so handlers run when the children already have their new
    // places.
    TControl::resizeEvent(event);
}

// ---- window resources ----

namespace {

// Property names are matched without regard to case.
bool Is(const std::string& name, const char* property) { return strcasecmp(name.c_str(), property) == 0; }

// Must follow the order of the TAlign values, because WriteProperties uses the value as an index.
constexpr std::string_view kAlignNames[] = {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"};

}  // namespace

TColor ReadColor(Classes::TReader& reader) { return Colors::ReadColorProperty(reader); }

void WriteColor(Classes::TWriter& writer, std::string_view name, TColor color)
{
    writer.WriteIdent(name, Colors::ColorToPropertyText(color));
}

// Properties go through the setters, so reading one has the same effects as setting it in code:
// reading Color, for instance, switches ParentColor off. A name not matched here, or Caption
// without csSetCaption, goes to the base class.
bool TControl::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Is(name, "Left"))
        SetLeft(reader.ReadInteger());
    else if (Is(name, "Top"))
        SetTop(reader.ReadInteger());
    else if (Is(name, "Width"))
        SetWidth(reader.ReadInteger());
    else if (Is(name, "Height"))
        SetHeight(reader.ReadInteger());
    else if (Is(name, "Caption") && (style_ & csSetCaption))
        SetCaption(reader.ReadString());
    else if (Is(name, "Color"))
        SetColor(ReadColor(reader));
    else if (Is(name, "ParentColor"))
        SetParentColor(reader.ReadBoolean());
    else if (Is(name, "Enabled"))
        SetEnabled(reader.ReadBoolean());
    else if (Is(name, "Visible"))
        SetVisible(reader.ReadBoolean());
    else if (Is(name, "Align"))
        SetAlign(ReadEnumProperty<TAlign>(reader, kAlignNames));
    else if (Is(name, "Hint"))
        SetHint(reader.ReadString());
    else if (Is(name, "ShowHint"))
        ShowHint = reader.ReadBoolean();
    else
        return TComponent::ReadProperty(name, reader);
    return true;
}

// Most properties are written only when they differ from the usual value; one left out keeps
// whatever the control being read already has.
void TControl::WriteProperties(Classes::TWriter& writer) const
{
    TComponent::WriteProperties(writer);
    writer.WriteInteger("Left", Left());
    writer.WriteInteger("Top", Top());
    writer.WriteInteger("Width", Width());
    writer.WriteInteger("Height", Height());
    if ((style_ & csSetCaption) && !caption_.empty())
        writer.WriteString("Caption", caption_);
    // One or the other is enough, since reading Color clears the inheritance by itself.
    if (parentColor_)
        writer.WriteBoolean("ParentColor", true);
    else
        WriteColor(writer, "Color", color_);
    if (!enabled_)
        writer.WriteBoolean("Enabled", false);
    if (!visible_)
        writer.WriteBoolean("Visible", false);
    if (align_ != TAlign::alNone)
        writer.WriteIdent("Align", kAlignNames[static_cast<size_t>(align_)]);
    if (!hint_.empty())
        writer.WriteString("Hint", hint_);
    if (ShowHint)
        writer.WriteBoolean("ShowHint", true);
}

void TControl::ReadState(Classes::TReader& reader)
{
    // The parent is set before the base class takes over, so setters run from there find parent_
    // in place.
    if (auto* parent = dynamic_cast<TWinControl*>(reader.Parent()))
        SetParent(parent);
    TComponent::ReadState(reader);
}

Classes::TComponent* TControl::GetParentComponent() const { return parent_; }

// A component that is not a TWinControl casts to null, which detaches the control.
void TControl::SetParentComponent(Classes::TComponent* value) { SetParent(dynamic_cast<TWinControl*>(value)); }

bool TWinControl::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Is(name, "TabStop")) {
        TabStop = reader.ReadBoolean();
        return true;
    }
    return TControl::ReadProperty(name, reader);
}

void TWinControl::WriteProperties(Classes::TWriter& writer) const
{
    TControl::WriteProperties(writer);
    writer.WriteBoolean("TabStop", TabStop);
}

void TWinControl::GetChildren(const Classes::TGetChildProc& proc, const Classes::TComponent* root) const
{
    TControl::GetChildren(proc, root);
    // Reports children from back to front, and only those owned by root; a child with another
    // owner is skipped.
    for (TControl* c : children_)
        if (c->Owner() == root)
            proc(c);
}

}  // namespace Controls
