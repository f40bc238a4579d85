/*
 * Runs an animated change between two looks of a control. Prepare lays a render window with the
 * present picture over the control and holds user input; the caller then changes the control
 * beneath, and Execute renders the new look, plays one or two passes on the render window's
 * surface and uncovers the control. The drawing itself is ExecuteEffect, which gets its images in
 * TTETransitionData, shows them through FlushDirtyRect and can be stopped early by CheckAbort.
 * UnPrepare releases everything at the end, on failure and on destruction. A program-wide flag
 * admits one prepared effect at a time, and TTransitionList deletes the effects it holds.
 */
#include "effects/TransEff.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "framework/runtime/text/Strings.h"
#include "framework/visual/text/QtText.h"

namespace TransEff {

using Controls::TControl;
using Controls::TWinControl;

namespace {

// Shared by all effects: Prepare sets it, UnPrepare of the same effect clears it, and
// PlaceRenderWindow refuses while it is set. A path that left it set would block every later
// transition.
bool g_transitionPrepared = false;

// The list is a local static, so it exists from the first call on, whichever unit registers first.
std::vector<const Classes::TClassInfo*>& ClassList()
{
    static std::vector<const Classes::TClassInfo*> list;
    return list;
}

// Whether event is the user's input (or, from the window system, a request to close a window).
bool IsUserInput(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::NativeGesture:
        return true;
    // A close that the program asks for itself is not spontaneous and passes; holding it would
    // delay the program's own logic.
    case QEvent::Close:
        return event.spontaneous();
    default:
        return false;
    }
}

// Whether target is, or lies in, a modal dialog that is open now.
bool InModalDialog(QObject* target)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return false;
    // Qt hands a mouse or key event to the QWindow first and then to a widget, so both kinds of
    // target have to be recognised. Testing widgets alone would hold the dialog's input at the
    // window stage.
    if (auto* widget = qobject_cast<QWidget*>(target))
        return widget->window() == modal;
    if (auto* window = qobject_cast<QWindow*>(target))
        return window == modal->windowHandle();
    return false;
}

}  // namespace

// Holds the user's input while a transition is prepared: from Prepare, while the caller changes
// the control beneath the render window, through the run, to the end.  The effects keep the
// screen alive by letting the event loop turn (the abort check), and so may something the
// caller calls in between; paint events, timers and the program's own events go on, but no
// click, key or window close reaches a handler of the program in the middle of the change.
// What was held is handed back in order once the transition is over (to targets still alive),
// as the system would have delivered it after a busy handler; a modal dialog opened meanwhile
// gets its input at once.
class TInputHold : public QObject {
public:
    TInputHold() { qApp->installEventFilter(this); }
    ~TInputHold() override
    {
        qApp->removeEventFilter(this);
        // The vector keeps arrival order. A target deleted meanwhile has turned its QPointer null,
        // and its event is dropped with held_. postEvent takes ownership, hence release();
        // delivery happens later from the event loop, not inside this destructor.
        for (THeld& h : held_)
            if (h.target)
                QCoreApplication::postEvent(h.target.data(), h.event.release());
    }
    TInputHold(const TInputHold&) = delete;
    TInputHold& operator=(const TInputHold&) = delete;

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (!IsUserInput(*event) || InModalDialog(target))
            return false;
        // Qt keeps the original event and may destroy it once delivery ends, so a clone is stored.
        // Returning true stops the delivery here.
        held_.push_back({QPointer<QObject>(target), std::unique_ptr<QEvent>(event->clone())});
        return true;
    }

private:
    struct THeld {
        QPointer<QObject> target;
        std::unique_ptr<QEvent> event;
    };
    std::vector<THeld> held_;
};

namespace {

// Looks for the abort sources while a running effect polls for them: a left click on the
// render window and (when asked for) Escape are noted and consumed, with the release that
// follows; all other input passes on to the hold (TInputHold) and comes back after the run.
class TAbortWatch : public QObject {
public:
    // CheckAbort keeps one of these on the stack for a single turn of the event loop, then reads
    // click and escape.
    TAbortWatch(QWidget* renderWindow, bool watchClicks, bool watchEscape)
        : renderWindow_(renderWindow), watchClicks_(watchClicks), watchEscape_(watchEscape)
    {
    }
    bool click = false, escape = false;

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!watchClicks_ || mouse->button() != Qt::LeftButton || !OnRenderWindow(target, *mouse))
                return false;
            click = true;
            return true;
        }
        case QEvent::MouseButtonRelease:
            // Only the release that belongs to a noted click is swallowed. Without a click before
            // it in this watch, the release goes on to the hold like other input.
            return click && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (!watchEscape_ || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
                return false;
            if (event->type() == QEvent::KeyPress)
                escape = true;
            return true;
        default:
            return false;
        }
    }

private:
    // A click reaches a window of the system first, then the widget under the pointer.
    bool OnRenderWindow(QObject* target, const QMouseEvent& mouse) const
    {
        if (!renderWindow_)
            return false;
        // For a QWindow target the cast gives null, and the widget is looked up from the top-level
        // widget that has this window handle, using the position inside it. If no child lies under
        // the pointer, the result stays null and the click does not count.
        QWidget* widget = qobject_cast<QWidget*>(target);
        if (auto* window = qobject_cast<QWindow*>(target))
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->windowHandle() == window)
                    widget = top->childAt(mouse.position().toPoint());
        return widget && (widget == renderWindow_ || renderWindow_->isAncestorOf(widget));
    }

    // Guarded pointer: handlers run while the event loop turns, and one of them may delete the
    // render window.
    QPointer<QWidget> renderWindow_;
    bool watchClicks_, watchEscape_;
};

constexpr const char* kVersionText = "Version 3.3";

}  // namespace


bool TransitionPrepared() { return g_transitionPrepared; }

void RegisterTransition(const Classes::TClassInfo& cls)
{
    auto& list = ClassList();
    // Classes are compared by the address of their class info, so registering one class twice
    // leaves one entry here. The list stores bare pointers, so the class info must outlive it.
    if (std::find(list.begin(), list.end(), &cls) == list.end())
        list.push_back(&cls);
    Classes::RegisterClass(cls);
}

const std::vector<const Classes::TClassInfo*>& TransitionClasses() { return ClassList(); }

void InitializeUnit()
{
    // Stored forms create the cut and the list by class name.
    RegisterTransition<TFlickerFreeTransition>();
    Classes::RegisterClass<TTransitionList>();
}

// ---- options and render window ----------------------------------------------------------

bool TTEPass2OptionsType::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "DistributedTime"))
        DistributedTime = reader.ReadBoolean();
    else if (Strings::SameTextAscii(name, "Reversed"))
        Reversed = reader.ReadBoolean();
    else if (Strings::SameTextAscii(name, "UseSolidColor"))
        UseSolidColor = reader.ReadBoolean();
    else if (Strings::SameTextAscii(name, "SolidColor"))
        SolidColor = Colors::ReadColorProperty(reader);
    else
        return TPersistent::ReadProperty(name, reader);
    return true;
}

// Writes only what differs from a freshly constructed object. A form that omits a name therefore
// relies on the constructor's default, and changing a default changes the meaning of forms already
// stored.
void TTEPass2OptionsType::WriteProperties(Classes::TWriter& writer) const
{
    TPersistent::WriteProperties(writer);
    const TTEPass2OptionsType defaults;
    if (DistributedTime != defaults.DistributedTime)
        writer.WriteBoolean("DistributedTime", DistributedTime);
    if (Reversed != defaults.Reversed)
        writer.WriteBoolean("Reversed", Reversed);
    if (UseSolidColor != defaults.UseSolidColor)
        writer.WriteBoolean("UseSolidColor", UseSolidColor);
    if (SolidColor != defaults.SolidColor)
        writer.WriteIdent("SolidColor", Colors::ColorToPropertyText(SolidColor));
}

void TTEPass2OptionsType::Assign(const Classes::TPersistent& source)
{
    if (auto* s = dynamic_cast<const TTEPass2OptionsType*>(&source)) {
        DistributedTime = s->DistributedTime;
        Reversed = s->Reversed;
        UseSolidColor = s->UseSolidColor;
        SolidColor = s->SolidColor;
        return;
    }
    TPersistent::Assign(source);
}

TTERenderWindow::TTERenderWindow(Classes::TComponent* owner) : TCustomControl(owner)
{
    SetCaption("teRenderWindow");
    SetVisible(false);
    SetColor(Colors::clPurple);
    // No background of its own: it shows its surface, nothing is erased.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

// An empty rectangle means the whole window. repaint() paints before it returns, unlike update(),
// so each step of an animation is visible even though the effect does not go back to the event
// loop.
void TTERenderWindow::ShowArea(const TRect& r)
{
    if (r.IsEmpty())
        repaint();
    else
        repaint(QtText::ToQRect(r));
}

void TTERenderWindow::paintEvent(QPaintEvent* event)
{
    PaintReceived = true;
    QPainter p(this);
    // The fill covers any part the surface does not reach, since WA_OpaquePaintEvent promises Qt
    // that every pixel gets painted.
    p.fillRect(event->rect(), Graphics::ToQColor(Colors::ColorToRGB(Color())));
    // Source and target use the same rectangle: the surface maps one to one onto the window.
    if (!surface_.Image().isNull())
        p.drawImage(event->rect().topLeft(), surface_.Image(), event->rect());
}

TTETransitionData::TTETransitionData(int width, int height, TBitmap* srcBmp, TBitmap* dstBmp, TBitmap* bitmap,
                                     Graphics::TCanvas* canvas, TPixelFormat pixelFormat)
    : Bitmap(bitmap), SrcBmp(srcBmp), DstBmp(dstBmp), Canvas(canvas), Width(width), Height(height),
      PixelFormat(pixelFormat), HighColor(teRender::IsDirectColorDisplay(false))
{
}

// With a work bitmap the effect composes off screen and FlushDirtyRect copies the result; without
// one it draws straight on the surface, and then Canvas must not be null.
Graphics::TCanvas& TTETransitionData::DrawCanvas() const { return Bitmap ? Bitmap->Canvas() : *Canvas; }

// ---- the transition ---------------------------------------------------------------------

TTransitionEffect::TTransitionEffect(Classes::TComponent* owner) : TComponent(owner) {}

TTransitionEffect::~TTransitionEffect()
{
    // Tell the owner and the list while this object is whole.
    Destroying();
    if (list_)
        list_->RemoveTransition(this);
    // A prepared effect that is deleted must still clear g_transitionPrepared and let go of the
    // held input.
    UnPrepare();
}

std::string TTransitionEffect::Version() const { return kVersionText; }

// Disabling also ends a transition that is already prepared: the render window goes and the held
// input is handed back at once.
void TTransitionEffect::SetEnabled(bool value)
{
    if (value == enabled_)
        return;
    enabled_ = value;
    if (!value)
        UnPrepare();
}

void TTransitionEffect::SetDirection(TTEEffectDirection value)
{
    // allowed_ is a set of direction bits. A direction the effect does not support is ignored
    // without an error, and the former one stays.
    if (allowed_ & DirectionBit(value))
        direction_ = value;
}

void TTransitionEffect::SetTransitionList(TTransitionList* list)
{
    if (list == list_)
        return;
    // Leaves the old list before joining the new one. An effect listed twice would be deleted by
    // whichever list dies first and leave a dangling pointer in the other. A null list just
    // detaches.
    if (list_)
        list_->RemoveTransition(this);
    if (list)
        list->AddTransition(this);
}

Classes::TComponent* TTransitionEffect::GetParentComponent() const { return list_; }

void TTransitionEffect::SetParentComponent(Classes::TComponent* value)
{
    if (InState(Classes::csLoading))
        return;
    if (auto* list = dynamic_cast<TTransitionList*>(value))
        list_ = list;
}

void TTransitionEffect::ReadState(Classes::TReader& reader)
{
    TComponent::ReadState(reader);
    // While a form loads, membership is taken from the reader's parent here, because
    // SetParentComponent returns early in that state.
    if (auto* list = dynamic_cast<TTransitionList*>(reader.Parent()))
        SetTransitionList(list);
}

// Names under Pass2Options are passed on to the nested object. PassSetting is stored by name: the
// index found in kPassSettingNames is cast to the enum, and WriteProperties indexes the same table
// by value, so table and enum must keep the same order.
bool TTransitionEffect::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "AbortOnClick"))
        AbortOnClick = reader.ReadBoolean();
    else if (Strings::SameTextAscii(name, "AbortOnEscape"))
        AbortOnEscape = reader.ReadBoolean();
    else if (Strings::SameTextAscii(name, "Enabled"))
        SetEnabled(reader.ReadBoolean());
    else if (Strings::SameTextAscii(name, "FlickerFreeWhenDisabled"))
        FlickerFreeWhenDisabled = reader.ReadBoolean();
    else if (auto sub = Classes::SubProperty(name, "Pass2Options"); !sub.empty())
        return pass2Options_.ReadProperty(std::string(sub), reader);
    else if (Strings::SameTextAscii(name, "PassSetting"))
        PassSetting = static_cast<TTEPassSettingType>(reader.ReadEnum(kPassSettingNames));
    else if (Strings::SameTextAscii(name, "Version"))
        SetVersion(reader.ReadString());
    else
        return TComponent::ReadProperty(name, reader);
    return true;
}

void TTransitionEffect::WriteProperties(Classes::TWriter& writer) const
{
    TComponent::WriteProperties(writer);
    if (AbortOnClick)
        writer.WriteBoolean("AbortOnClick", true);
    if (AbortOnEscape)
        writer.WriteBoolean("AbortOnEscape", true);
    if (!enabled_)
        writer.WriteBoolean("Enabled", false);
    if (FlickerFreeWhenDisabled)
        writer.WriteBoolean("FlickerFreeWhenDisabled", true);
    writer.WriteNested("Pass2Options", pass2Options_);
    if (PassSetting != TTEPassSettingType::teOnePass)
        writer.WriteIdent("PassSetting", kPassSettingNames[static_cast<size_t>(PassSetting)]);
}

// Swaps each direction with its opposite, diagonals on both axes: tedDownRight becomes tedUpLeft.
// tedNone has no opposite and comes back as tedNone.
TTEEffectDirection TTransitionEffect::ReversedDirection() const
{
    using D = TTEEffectDirection;
    switch (direction_) {
    case D::tedRight: return D::tedLeft;
    case D::tedLeft: return D::tedRight;
    case D::tedDown: return D::tedUp;
    case D::tedUp: return D::tedDown;
    case D::tedDownRight: return D::tedUpLeft;
    case D::tedUpLeft: return D::tedDownRight;
    case D::tedDownLeft: return D::tedUpRight;
    case D::tedUpRight: return D::tedDownLeft;
    case D::tedIn: return D::tedOut;
    case D::tedOut: return D::tedIn;
    case D::tedNone: break;
    }
    return D::tedNone;
}

TPixelFormat TTransitionEffect::GetPixelFormat() const { return teRender::ScreenPixelFormat(false); }

// Two passes go by way of an intermediate image, pass2Image_. The palette-dependent setting is
// decided at each call from the display, so the answer is not fixed when the property is set.
int TTransitionEffect::PassCount() const
{
    switch (PassSetting) {
    case TTEPassSettingType::teOnePass: return 1;
    case TTEPassSettingType::teTwoPasses: return 2;
    case TTEPassSettingType::tePaletteDependent: return teRender::IsPaletteDisplay(false) ? 2 : 1;
    }
    return 1;
}

bool TTransitionEffect::ActualReversed() const
{
    // The Reversed option of pass 2 turns round the first pass, and only when that pass is
    // animated. With Reversed false, the option true and direction_ tedRight, the first pass runs
    // tedLeft; once RunPasses sets secondPass_, the second runs tedRight.
    const bool invert = pass2Options_.Reversed && PassCount() == 2 && AnimateFirstPass() && !secondPass_;
    return invert ? !Reversed : Reversed;
}

TTEEffectDirection TTransitionEffect::ActualDirection() const
{
    return ActualReversed() ? ReversedDirection() : direction_;
}

// Copies settings only. List membership, event handlers and the state of a prepared transition
// stay with this object.
void TTransitionEffect::Assign(const Classes::TPersistent& source)
{
    auto* s = dynamic_cast<const TTransitionEffect*>(&source);
    if (!s) {
        TComponent::Assign(source);
        return;
    }
    Milliseconds = s->Milliseconds;
    pass2Options_.Assign(s->pass2Options_);
    PassSetting = s->PassSetting;
    // Goes through the setter, so that copying a disabled effect also unprepares this one.
    SetEnabled(s->enabled_);
    FlickerFreeWhenDisabled = s->FlickerFreeWhenDisabled;
    // The source may be of another effect class, whose direction need not be allowed here.
    if (allowed_ & DirectionBit(s->direction_))
        direction_ = s->direction_;
    Reversed = s->Reversed;
    AbortOnClick = s->AbortOnClick;
    AbortOnEscape = s->AbortOnEscape;
}

// Finds a visible windowed host for the render window, starting at control and going up, and
// covers rect there. Returns false, with nothing placed, if the effect is not active, another
// transition is prepared, control is null or no such host exists.
bool TTransitionEffect::PlaceRenderWindow(TControl* control, const TRect& rect)
{
    RemoveRenderWindow();
    if (!IsActive() || g_transitionPrepared || !control)
        return false;
    TControl* host = control;
    TRect r = rect;
    // Moves one level up and keeps r over the same spot by adding the child's position. A rect of
    // (0, 0, 50, 30) in a control at Left 10, Top 20 becomes (10, 20, 60, 50) in its parent.
    auto climb = [&] {
        if (host->Parent()) {
            Types::OffsetRect(r, host->Left(), host->Top());
            host = host->Parent();
        }
    };
    if (!dynamic_cast<TWinControl*>(host))
        climb();
    // Climbs until a visible control is found; each turn either ends the loop or goes one parent
    // up, so it stops at the root at the latest.
    for (;;) {
        // A tab sheet is replaced by its page control.
        if (host->Parent() && teRender::ClassOrAncestorNamed(host->Parent()->ClassInfo(), "TPageControl"))
            climb();
        if (host->isVisible())
            break;
        if (!host->Parent())
            return false;
        climb();
    }
    auto* win = dynamic_cast<TWinControl*>(host);
    if (!win)
        return false;  // a non-windowed control without a parent has no window to host one
    // The same area is kept twice: screenRect_ in screen coordinates for capturing, controlRect_
    // in the host's coordinates for rendering.
    const Types::TPoint a = win->ClientToScreen(Types::Point(r.Left, r.Top));
    screenRect_ = Types::Bounds(a.X, a.Y, r.Width(), r.Height());
    win->Update();
    control_ = win;
    controlRect_ = r;
    // A host freed while prepared takes the render window with it: nothing stays prepared.
    hostWatch_ = QObject::connect(win, &QObject::destroyed, [this] { UnPrepare(); });
    try {
        renderWindow_ = new TTERenderWindow(win);
        renderWindow_->SetParent(win);
        renderWindow_->SetBounds(r.Left, r.Top, r.Width(), r.Height());
        // What the screen shows there now, which the window keeps showing.
        auto look = teRender::RenderControlToBitmap(win, r, true, false, TPixelFormat::pf32bit);
        // The surface is filled before the window is shown, so its first paint already has the old
        // picture and no purple background flashes up.
        renderWindow_->Surface().Assign(*look);
        renderWindow_->raise();
        renderWindow_->QWidget::show();
    } catch (...) {
        RemoveRenderWindow();
        throw;
    }
    return true;
}

void TTransitionEffect::RemoveRenderWindow()
{
    // The connection goes first, so a host destroyed later cannot call UnPrepare for a transition
    // that no longer concerns it.
    QObject::disconnect(hostWatch_);
    if (renderWindow_) {
        TTERenderWindow* w = renderWindow_.data();
        // Cleared before the delete, so that code running during the destruction finds no render
        // window.
        renderWindow_ = nullptr;
        delete w;
    }
    control_ = nullptr;
}

// Returns false when no render window could be placed; then nothing is held or captured. On an
// exception everything is undone before it is passed on.
bool TTransitionEffect::Prepare(TControl* control, const TRect& rect)
{
    if (prepared_)
        UnPrepare();
    if (!PlaceRenderWindow(control, rect))
        return false;
    // All three are set before the images are taken, so that UnPrepare in the handler below finds
    // prepared_ true and clears the shared flag too.
    prepared_ = true;
    g_transitionPrepared = true;
    inputHold_ = std::make_unique<TInputHold>();
    try {
        if (enabled_ && NeedsOldImage()) {
            // A host covered by other windows cannot be read from the screen and is rendered
            // instead, if the effect asks for that. With 8-bit pixels and a single pass the
            // capture is left out here; PrepareFrameBitmap takes it at the start of the run.
            if (RenderOldImageWhenCovered() && control_ && teRender::IsControlCovered(control_, screenRect_))
                oldImage_ = RenderControlLook(false);
            else if (!(GetPixelFormat() == TPixelFormat::pf8bit && PassCount() != 2))
                oldImage_ = CaptureScreenLook();
        }
    } catch (...) {
        UnPrepare();
        throw;
    }
    return true;
}

void TTransitionEffect::UnPrepare()
{
    // The test keeps an effect that was never prepared from clearing the flag while another one
    // is. Repeated calls do no harm.
    if (prepared_) {
        oldImage_.reset();
        pass2Image_.reset();
        newImage_.reset();
        prepared_ = false;
        g_transitionPrepared = false;
    }
    RemoveRenderWindow();
    inputHold_.reset();  // last: what was held reaches the control as it now is
}

void TTransitionEffect::Notify(const Classes::TNotifyEvent& event)
{
    if (event)
        event(this);
}

std::unique_ptr<TBitmap> TTransitionEffect::CaptureScreenLook()
{
    const TRect sr = screenRect_;
    // BitmapWidth sets the width here as it does in RenderControlLook, MakePass2Image and
    // PrepareFrameBitmap, so old, new, intermediate and work images agree in size.
    return teRender::CaptureScreenRect(Types::Rect(sr.Left, sr.Top, sr.Left + BitmapWidth(sr.Width()), sr.Bottom),
                                       GetPixelFormat());
}

std::unique_ptr<TBitmap> TTransitionEffect::RenderControlLook(bool realizePalettes)
{
    if (realizePalettes && teRender::IsPaletteDisplay(false))
        teRender::RealizeControlPalettes(control_, false);
    const TRect cr = controlRect_;
    auto bmp = teRender::RenderControlToBitmap(
        control_, Types::Rect(cr.Left, cr.Top, cr.Left + BitmapWidth(cr.Width()), cr.Bottom), true, false,
        GetPixelFormat());
    // Callers use the result without a test, so a missing picture is reported as an exception
    // rather than a null pointer.
    if (!bmp)
        throw Exceptions::Exception("The transition's control has no window to render");
    return bmp;
}

// Makes the picture between the two passes: a plain colour, or the control as it looks at this
// moment. Execute calls it only if pass2Image_ is still empty. Its presence is also what makes
// RunPasses take the two-pass branch.
void TTransitionEffect::MakePass2Image()
{
    if (!enabled_ || !prepared_ || !control_ || PassCount() != 2)
        return;
    if (pass2Options_.UseSolidColor)
        pass2Image_ = teRender::CreateSolidBitmap(control_, BitmapWidth(controlRect_.Width()), controlRect_.Height(),
                                                  pass2Options_.SolidColor,
                                                  oldImage_ ? oldImage_->Palette() : teRender::TPaletteColors{},
                                                  GetPixelFormat());
    else
        pass2Image_ = RenderControlLook();
}

// Chooses the bitmap the effect composes in. frame is null if none is needed, points to oldImage_
// if the effect may draw over it, or points to a new bitmap. Only the last is returned as owned;
// the caller must keep it alive as long as frame is used.
std::unique_ptr<TBitmap> TTransitionEffect::PrepareFrameBitmap(TBitmap*& frame)
{
    frame = nullptr;
    if (!oldImage_ && NeedsOldImage())
        oldImage_ = CaptureScreenLook();
    std::unique_ptr<TBitmap> own;
    if (NeedsWorkBitmap()) {
        if (NeedsOldImage() && WorkOnOldImage()) {
            frame = oldImage_.get();
        } else {
            own = std::make_unique<TBitmap>();
            teRender::SetupWorkBitmap(*own, {}, BitmapWidth(controlRect_.Width()), renderWindow_->Height(),
                                      GetPixelFormat());
            frame = own.get();
        }
    }
    return own;
}

// The two flags let a two-pass run raise OnStartTransition and OnEndTransition once each. If
// ExecuteEffect throws, the stopwatch is still reset, but the end event is not raised.
void TTransitionEffect::RunEffect(TTETransitionData& data, bool startEvent, bool endEvent)
{
    if (startEvent)
        Notify(OnStartTransition);
    Chrono.Start();
    try {
        ExecuteEffect(data);
    } catch (...) {
        Chrono.Reset();
        throw;
    }
    Chrono.Reset();
    if (endEvent)
        Notify(OnEndTransition);
}

void TTransitionEffect::RunPasses()
{
    TTERenderWindow& rw = *renderWindow_;
    Graphics::TCanvas* screen = &rw.Surface().Canvas();
    const int w = rw.Width(), h = rw.Height();
    auto remember = [&rw](const TBitmap* image) {
        if (image)
            rw.Palette = image->Palette();
    };
    TBitmap* frame = nullptr;
    std::unique_ptr<TBitmap> ownFrame;
    // One pass goes straight from the old image to the new one.
    if (!pass2Image_) {
        if (NeedsNewImage())
            newImage_ = RenderControlLook();
        remember(newImage_ ? newImage_.get() : oldImage_.get());
        ownFrame = PrepareFrameBitmap(frame);
        if (ownFrame && teRender::IsPaletteDisplay(false) && newImage_ && ownFrame->PixelFormat() == TPixelFormat::pf8bit)
            ownFrame->SetPalette(newImage_->Palette());
        TTETransitionData data(w, h, oldImage_.get(), newImage_.get(), frame, screen, GetPixelFormat());
        RunEffect(data, true, true);
        return;
    }
    // Each pass gets half of the time if it is distributed: 301 becomes 150 for both, by integer
    // division. The full value is put back on success and on failure, or every run would shorten
    // the next.
    const int kept = Milliseconds;
    if (pass2Options_.DistributedTime)
        Milliseconds /= 2;
    try {
        ownFrame = PrepareFrameBitmap(frame);
        {
            TTETransitionData first(w, h, oldImage_.get(), pass2Image_.get(), frame, screen, GetPixelFormat());
            remember(pass2Image_.get());
            if (AnimateFirstPass()) {
                RunEffect(first, true, false);
            } else {
                // Without animation the intermediate picture simply appears, and the second pass
                // then raises the start event instead of this one.
                Graphics::BitBlt(first.DrawCanvas(), 0, 0, w, h, pass2Image_->Canvas(), 0, 0, Graphics::SRCCOPY);
                if (first.Bitmap)
                    ShowFinalPicture(*first.Bitmap);
                else
                    rw.ShowArea({});
            }
        }
        // frame may point into oldImage_, which the next line frees.
        if (frame == oldImage_.get())
            frame = nullptr;
        oldImage_.reset();
        // Set before the second pass draws, as ActualReversed and so ActualDirection depend on it.
        secondPass_ = true;
        if (NeedsNewImage())
            newImage_ = RenderControlLook();
        if (ownFrame && teRender::IsPaletteDisplay(false)) {
            const TBitmap* source = newImage_ ? newImage_.get() : pass2Image_.get();
            teRender::SetupWorkBitmap(*ownFrame, source->Palette(), ownFrame->Width(), ownFrame->Height(),
                                      TPixelFormat::pf8bit);
        } else if (!ownFrame && NeedsWorkBitmap()) {
            // No owned bitmap although one is needed means the effect draws over its old image. In
            // the second pass that image is pass2Image_, so it becomes the work bitmap.
            frame = pass2Image_.get();
        }
        // Both 8-bit images of the second pass must share one palette, since their pixels are
        // indexes into it and the effect mixes them in one picture.
        if (newImage_ && newImage_->PixelFormat() == TPixelFormat::pf8bit &&
            pass2Image_->PixelFormat() == TPixelFormat::pf8bit)
            pass2Image_->SetPalette(newImage_->Palette());
        remember(pass2Image_.get());
        TTETransitionData second(w, h, pass2Image_.get(), newImage_.get(), frame, screen, GetPixelFormat());
        RunEffect(second, !AnimateFirstPass(), true);
    } catch (...) {
        Milliseconds = kept;
        throw;
    }
    Milliseconds = kept;
}

// Plays the prepared transition and leaves the effect unprepared. OnAfterTransition follows on
// every path once OnBeforeTransition has returned, also before an exception is passed on.
void TTransitionEffect::Execute()
{
    Notify(OnBeforeTransition);
    try {
        if (!IsActive()) {
            // Not active: nothing is drawn, but a run always ends unprepared.
            UnPrepare();
        } else if (!prepared_) {
            RemoveRenderWindow();
        } else {
            // State left by an earlier run is cleared; a remaining aborted_ would make CheckAbort
            // return at once, with the old answer.
            aborted_ = false;
            secondPass_ = false;
            FrameBitmap = nullptr;
            DirtyRect = TRect{};
            try {
                if (renderWindow_ && renderWindow_->isVisible()) {
                    // A disabled effect can get here when it is still active: the change is then
                    // shown in one step, without animation and without an old image.
                    if (!enabled_) {
                        newImage_ = RenderControlLook();
                        ShowFinalPicture(*newImage_);
                    } else {
                        if (!pass2Image_ && PassCount() == 2)
                            MakePass2Image();
                        RunPasses();
                    }
                    // The control's own repaints, queued since the caller changed it, run now
                    // unseen beneath the render window (which paints from its surface).
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
                    // Hidden only after the queued repaints have run, so the control comes to
                    // light already in its new look.
                    renderWindow_->QWidget::hide();
                    if (control_)
                        teRender::RefreshWindowTree(control_);
                }
            } catch (...) {
                FrameBitmap = nullptr;
                secondPass_ = false;
                UnPrepare();
                throw;
            }
            FrameBitmap = nullptr;
            secondPass_ = false;
            // Comes before OnAfterTransition, so its handler finds the effect unprepared and can
            // start another transition.
            UnPrepare();
        }
    } catch (...) {
        Notify(OnAfterTransition);
        throw;
    }
    Notify(OnAfterTransition);
}

// Polls for a reason to stop and records it in aborted_, which then holds until the next Execute.
// With no abort source set it returns early and the event loop does not turn.
void TTransitionEffect::CheckAbort(bool throttled)
{
    if (aborted_)
        return;
    if (!AbortOnClick && !AbortOnEscape && !OnAbortQuery)
        return;
    // A throttled call does its work only when more than AbortCheckInterval has passed on the
    // stopwatch; exactly that interval is still too soon.
    if (throttled && Chrono.Milliseconds() <= AbortCheckInterval)
        return;
    if (AbortOnClick || AbortOnEscape) {
        TAbortWatch watch(renderWindow_, AbortOnClick, AbortOnEscape);
        // Qt asks the filter installed last first. The watch therefore sees a click or Escape
        // before TInputHold, which was installed in Prepare and would hold it back.
        qApp->installEventFilter(&watch);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        qApp->removeEventFilter(&watch);
        aborted_ = (AbortOnClick && watch.click) || (AbortOnEscape && watch.escape);
    }
    // The handler is asked only if click and Escape gave no reason; it starts with false and may
    // set it to true.
    if (!aborted_ && OnAbortQuery) {
        bool abort = aborted_;
        OnAbortQuery(this, this, abort);
        aborted_ = abort;
    }
    // Restarted so that the next throttled call measures from the end of this check.
    Chrono.Reset();
    Chrono.Start();
}

// Brings the drawn part to the screen: copies it from FrameBitmap to the window's surface and
// repaints it. Without FrameBitmap the surface already holds the picture, and the whole window is
// repainted.
void TTransitionEffect::FlushDirtyRect()
{
    if (FrameBitmap && renderWindow_) {
        Graphics::TCanvas& screen = renderWindow_->Surface().Canvas();
        auto copy = [&](const TRect& r) {
            Graphics::BitBlt(screen, r.Left, r.Top, r.Width(), r.Height(), FrameBitmap->Canvas(), r.Left, r.Top,
                             Graphics::SRCCOPY);
            // The frame may be wider than the window because of BitmapWidth. If it were 104 wide
            // over a window of 101, columns 0 to 104 would be cut to 0 to 101 for the repaint.
            renderWindow_->ShowArea(Types::IntersectRect(r, Types::Rect(0, 0, renderWindow_->Width(), renderWindow_->Height())));
        };
        // An empty DirtyRect stands for the whole frame. The list DirtyRects is used only with two
        // or more entries; with none or one, this single area is copied.
        const TRect area = DirtyRect.IsEmpty() ? Types::Rect(0, 0, FrameBitmap->Width(), FrameBitmap->Height()) : DirtyRect;
        if (DirtyRects && DirtyRects->Count() > 1)
            for (int i = 0; i < DirtyRects->Count(); ++i)
                copy(DirtyRects->GetRect(i));
        else
            copy(area);
    } else if (renderWindow_) {
        // The effect drew straight on the window's surface.
        renderWindow_->ShowArea({});
    }
    // Reset at each flush: an effect that does not set it again for its next frame gets the full
    // frame copied.
    DirtyRect = TRect{};
    if (DirtyRects && DirtyRects->ClearAfterFlush)
        DirtyRects->Clear();
}

void TTransitionEffect::ShowFinalPicture(TBitmap& image)
{
    if (!renderWindow_)
        return;
    // The picture goes into the surface, not just on the screen, so a later paintEvent draws it
    // again.
    Graphics::BitBlt(renderWindow_->Surface().Canvas(), 0, 0, renderWindow_->Width(), renderWindow_->Height(),
                     image.Canvas(), 0, 0, Graphics::SRCCOPY);
    renderWindow_->ShowArea({});
}

void TFlickerFreeTransition::ExecuteEffect(TTETransitionData& data)
{
    // Needs the new image, as DstBmp is used without a test. FrameBitmap is not set here, so the
    // flush repaints the whole window from its surface.
    Graphics::BitBlt(data.DrawCanvas(), 0, 0, data.Width, data.Height, data.DstBmp->Canvas(), 0, 0, Graphics::SRCCOPY);
    FlushDirtyRect();
}

// ---- the list -----------------------------------------------------------------------------

TTransitionList::~TTransitionList()
{
    // Each deleted effect takes itself out of transitions_ through RemoveTransition in its
    // destructor, which is what ends this loop. Going from the back avoids shifting the remaining
    // entries.
    while (!transitions_.empty())
        delete transitions_.back();
}

std::string TTransitionList::Version() const { return kVersionText; }

TTransitionEffect* TTransitionList::GetTransition(int index) const
{
    // With three transitions the valid indexes are 0 to 2; -1 and 3 throw.
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return transitions_[static_cast<size_t>(index)];
}

// Does not look for duplicates or a former list; SetTransitionList has dealt with both before it
// calls this.
void TTransitionList::AddTransition(TTransitionEffect* transition)
{
    transitions_.push_back(transition);
    transition->list_ = this;
}

void TTransitionList::RemoveTransition(TTransitionEffect* transition)
{
    // A transition that is not in the list is ignored. This matters on destruction, where both the
    // notification and the effect's destructor may ask for the removal.
    auto it = std::find(transitions_.begin(), transitions_.end(), transition);
    if (it == transitions_.end())
        return;
    transitions_.erase(it);
    transition->list_ = nullptr;
}

void TTransitionList::Notification(Classes::TComponent* component, Classes::TOperation operation)
{
    TComponent::Notification(component, operation);
    // The cast works only while the component is still a whole TTransitionEffect, so the
    // notification must arrive before its destructor has finished.
    if (operation == Classes::TOperation::opRemove)
        if (auto* t = dynamic_cast<TTransitionEffect*>(component))
            RemoveTransition(t);
}

bool TTransitionList::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    if (Strings::SameTextAscii(name, "Version")) {
        SetVersion(reader.ReadString());
        return true;
    }
    return TComponent::ReadProperty(name, reader);
}

void TTransitionList::GetChildren(const Classes::TGetChildProc& proc, const Classes::TComponent* root) const
{
    // Passes on only the transitions owned by root; one owned elsewhere stays in the list but is
    // not reported as a child here.
    for (TTransitionEffect* t : transitions_)
        if (t->Owner() == root)
            proc(t);
}

}  // namespace TransEff
