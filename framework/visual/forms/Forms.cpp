/*
 * Implements top-level windows, the screen they share and the application object that runs the
 * event loop. Forms enter themselves in Screen's list, which serves window lookup, placement and
 * the guessing of frame sizes. A form is placed by its outer frame before the window system has
 * reported that frame, so a guess is used first and corrected once after showing. Closing, modal
 * loops and termination work through flags that the loops test after each batch of events. The
 * application object installs process-wide hooks when made and puts the earlier ones back when
 * destroyed.
 */
#include "framework/visual/forms/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <filesystem>
#include <unistd.h>

#include "framework/runtime/core/Preconditions.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/runtime/core/Threads.h"
#include "framework/visual/controls/ComCtrls.h"
#include "framework/visual/controls/DBCtrls.h"
#include "framework/visual/forms/Dialogs.h"
#include "framework/visual/controls/ExtCtrls.h"
#include "framework/visual/controls/ImgList.h"
#include "framework/visual/media/MPlayer.h"
#include "framework/visual/text/RichEdit.h"
#include "framework/visual/controls/StdCtrls.h"
#include "framework/visual/text/QtText.h"
#include "framework/visual/media/WinMedia.h"

namespace Forms {

namespace {

// Stays null until Application() is first called and is null again during DestroyApplication, so
// the forms test it before use.
TApplication* gApplication = nullptr;

// How often and how long a window placed by its frame looks for the window system's frame.
constexpr int kFrameCheckMs = 20;
// At 20 ms a check, 150 checks give the window system about 3 seconds.
constexpr int kFrameChecks = 150;
// The least step between windows of the cascade: a caption bar's height on common desktops.
constexpr int kMinCascadeStep = 24;

}  // namespace

// ---- Forms --------------------------------------------------------------------------------

TCustomForm::TCustomForm(Classes::TComponent* owner) : Controls::TWinControl(owner)
{
    // A form is a top-level window even when it has an owner: the owner is not its Qt parent.
    QWidget::setParent(nullptr, Qt::Window);
    SetVisible(false);
    setFocusPolicy(Qt::StrongFocus);
    ApplyWindowFlags();
    Screen().forms_.push_back(this);
}

TCustomForm::~TCustomForm()
{
    // OnDestroy runs first, while the form is still in Screen's list and still known as the main
    // form, so the handler can use both.
    Classes::SafeInvoke(this, [this] {
        if (OnDestroy)
            OnDestroy(this);
    });
    std::erase(Screen().forms_, this);
    if (gApplication && gApplication->mainForm_ == this)
        gApplication->mainForm_ = nullptr;
    Destroying();
}

void TCustomForm::ApplyVisibility() { QWidget::setVisible(Visible()); }

void TCustomForm::TextChanged()
{
    setWindowTitle(QtText::ToQString(Caption()));
    TWinControl::TextChanged();
}

void TCustomForm::SetBorderStyle(TFormBorderStyle style)
{
    borderStyle_ = style;
    ApplyWindowFlags();
}

void TCustomForm::SetBorderIcons(TBorderIcons icons)
{
    borderIcons_ = icons;
    ApplyWindowFlags();
}

void TCustomForm::SetFormStyle(TFormStyle style)
{
    if (style == formStyle_)
        return;
    formStyle_ = style;
    ApplyWindowFlags();
}

// bsSizeToolWin is left out on purpose of the test: of the two tool window styles only
// bsToolWindow is fixed.
bool TCustomForm::FixedSize() const
{
    return borderStyle_ == TFormBorderStyle::bsSingle || borderStyle_ == TFormBorderStyle::bsDialog ||
           borderStyle_ == TFormBorderStyle::bsToolWindow;
}

// A fixed window gets its current size as both minimum and maximum, so this must run again after a
// change of size or border style. Until both sides are above 0 the ordinary limits apply. A
// maximum of 0 means no limit.
void TCustomForm::ApplySizeConstraints()
{
    if (FixedSize() && Width() > 0 && Height() > 0) {
        setFixedSize(Width(), Height());
        return;
    }
    const TSizeConstraints& c = constraints_;
    setMinimumSize(c.MinWidth, c.MinHeight);
    setMaximumSize(c.MaxWidth > 0 ? c.MaxWidth : QWIDGETSIZE_MAX, c.MaxHeight > 0 ? c.MaxHeight : QWIDGETSIZE_MAX);
}

void TCustomForm::SetConstraints(const TSizeConstraints& constraints)
{
    constraints_ = constraints;
    // The unchanged position keeps SetBounds from taking this for a move, so the way the form is
    // placed stays, while the size is brought within the new limits.
    SetBounds(Left(), Top(), Width(), Height());
}

void TCustomForm::SetBounds(int left, int top, int width, int height)
{
    // Only a change of position counts as the caller choosing a place; a mere change of size keeps
    // the placement and any frame still waited for. With a work area from 0,0 and a caption margin
    // of 30, a top of 10 becomes 30, which puts the frame's top at 0.
    if (left != Left() || top != Top()) {
        placement_ = TPlacement::Client;
        wantedFrame_.reset();
        // Whatever the caller asks, the caption stays within reach.
        const TRect area = Screen().WorkAreaRect();
        const TFrameMargins m = FrameMargins();
        if (!area.IsEmpty()) {
            left = std::max(left, area.Left + m.Left);
            top = std::max(top, area.Top + m.Top);
        }
    }
    SetBoundsHeld(left, top, width, height);
}

// Sets the bounds without touching placement_, which is why the frame placements use it and not
// SetBounds. The size is clamped, the limits are lifted, the bounds are set, and the limits are
// applied again. The maximum is applied last, so it wins over a larger minimum.
void TCustomForm::SetBoundsHeld(int left, int top, int width, int height)
{
    if (FixedSize()) {
        setMinimumSize(0, 0), setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        const TSizeConstraints& c = constraints_;
        width = std::max(width, c.MinWidth);
        height = std::max(height, c.MinHeight);
        if (c.MaxWidth > 0)
            width = std::min(width, c.MaxWidth);
        if (c.MaxHeight > 0)
            height = std::min(height, c.MaxHeight);
        // Qt holds a new size to the limits in force: free them while the size changes.
        setMinimumSize(0, 0), setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    TWinControl::SetBounds(left, top, width, height);
    ApplySizeConstraints();
}

// Gives the bounds to Qt in a way that depends on who chose the position: the window manager, a
// frame corner, or the client area's own place. It reads placement_, framePosition_ and
// assumedMargins_, so these must be up to date before the bounds are set.
void TCustomForm::ApplyBounds(const TRect& bounds)
{
    switch (placement_) {
    case TPlacement::System:
        // No position at all: the window manager places a new window by its own rules.
        QWidget::resize(bounds.Width(), bounds.Height());
        return;
    case TPlacement::Frame:
        if (!testAttribute(Qt::WA_WState_Created)) {
            // Moved before it exists, a window is placed by its frame: the window manager puts
            // the frame's corner there, whatever the frame turns out to be.
            QWidget::resize(bounds.Width(), bounds.Height());
            QWidget::move(framePosition_.X, framePosition_.Y);
            return;
        }
        if (isVisible() && !OwnFrameMargins()) {
            // Shown but not framed yet, Qt holds the frame's corner for the client area's place
            // (its move event puts it into the bounds), and any change of size hands the window
            // manager the client area's place: a show handler fitting the window would put the
            // client area at the corner and the caption above the screen.  The client area goes
            // inside the frame asked for, by the margins it was placed by.
            QWidget::setGeometry(framePosition_.X + assumedMargins_.Left, framePosition_.Y + assumedMargins_.Top,
                                 bounds.Width(), bounds.Height());
            return;
        }
        // Once the real margins are known, the bounds can be given as the client area's place, as
        // below.
        break;
    case TPlacement::Client: break;
    }
    QWidget::setGeometry(QtText::ToQRect(bounds));
}

// Yields a value only for a shown window whose frame has been reported. Callers take the empty
// result as "not framed yet", not as "no frame".
std::optional<TFrameMargins> TCustomForm::OwnFrameMargins() const
{
    const QWindow* window = windowHandle();
    if (!window || !isVisible() || !testAttribute(Qt::WA_WState_Created))
        return std::nullopt;
    // While the window manager takes the window in, the platform may answer with margins
    // measured against a frame not yet laid out (none, or negative ones): a frame holds the
    // client area inside it, so its left or top margin is never 0 with the others unknown.
    const QMargins m = window->frameMargins();
    // Margins of 0, 30, 0, 0 pass, as a frame may have a caption and no side borders; 0, 0, 4, 4
    // count as unknown.
    if (m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0 || (m.left() == 0 && m.top() == 0))
        return std::nullopt;
    return TFrameMargins{m.left(), m.top(), m.right(), m.bottom()};
}

// The best knowledge available, in this order: nothing for a borderless window, the window's own
// margins, those of a framed form with the same border style, those of the first other framed
// form, and zeros. The first window of a program therefore starts from zeros and relies on
// CorrectFrame.
TFrameMargins TCustomForm::FrameMargins() const
{
    if (borderStyle_ == TFormBorderStyle::bsNone)
        return {};
    if (const auto own = OwnFrameMargins())
        return *own;
    std::optional<TFrameMargins> other;
    for (const TCustomForm* form : Screen().forms_) {
        if (form == this || form->borderStyle_ == TFormBorderStyle::bsNone)
            continue;
        const auto margins = form->OwnFrameMargins();
        if (margins && form->borderStyle_ == borderStyle_)
            return *margins;
        if (margins && !other)
            other = margins;
    }
    return other.value_or(TFrameMargins{});
}

// A client area of 400 by 300 at 104,130 with margins 4, 30, 4, 4 gives the frame from 100,100 to
// 508,434.
TRect TCustomForm::FrameRect() const
{
    const TFrameMargins m = FrameMargins();
    return Types::Rect(Left() - m.Left, Top() - m.Top, Left() + Width() + m.Right, Top() + Height() + m.Bottom);
}

// The size includes the frame: 408 by 334 at 100,100 with margins 4, 30, 4, 4 leaves a client area
// of 400 by 300 at 104,130. The margins used are kept in assumedMargins_, so that CorrectFrame can
// tell whether the guess was right.
void TCustomForm::SetFrameBounds(int left, int top, int width, int height)
{
    const TFrameMargins m = FrameMargins();
    placement_ = TPlacement::Frame;
    framePosition_ = Types::Point(left, top);
    assumedMargins_ = m;
    wantedFrame_ = Types::Bounds(left, top, width, height);
    centredOn_.reset();
    SetBoundsHeld(left + m.Left, top + m.Top, width - m.Left - m.Right, height - m.Top - m.Bottom);
    if (isVisible())
        StartFrameChecks();
}

// Moves the frame's corner and keeps the client size. It drops both pending corrections, so a
// caller that wants one has to set it afterwards.
void TCustomForm::SetFramePosition(int left, int top)
{
    const TFrameMargins m = FrameMargins();
    placement_ = TPlacement::Frame;
    framePosition_ = Types::Point(left, top);
    assumedMargins_ = m;
    wantedFrame_.reset();
    centredOn_.reset();
    SetBoundsHeld(left + m.Left, top + m.Top, Width(), Height());
}

void TCustomForm::CentreOn(const TRect& around)
{
    const TFrameMargins m = FrameMargins();
    const Types::TPoint place = CentredPlace(Screen().WorkAreaRect(), around, Width() + m.Left + m.Right,
                                             Height() + m.Top + m.Bottom, PlaceStep(), TakenPlaces());
    SetFramePosition(place.X, place.Y);
    // Must follow SetFramePosition, which clears it. Keeping the rectangle and not the resulting
    // place lets CorrectFrame centre anew with the real frame size.
    centredOn_ = around;
    if (isVisible())
        StartFrameChecks();
}

void TCustomForm::CentreOnScreen() { CentreOn(Screen().WorkAreaRect()); }

// Does nothing when no correction is pending. The timer is made once and belongs to the form;
// starting again gives a fresh count of checks. Polling catches a frame that is reported without a
// move or resize event.
void TCustomForm::StartFrameChecks()
{
    if ((!wantedFrame_ && !centredOn_) || !TApplication::HasDisplay())
        return;
    if (!frameCheck_) {
        frameCheck_ = new QTimer(this);
        frameCheck_->setInterval(kFrameCheckMs);
        QObject::connect(frameCheck_, &QTimer::timeout, this, [this] {
            CorrectFrame();
            if ((!wantedFrame_ && !centredOn_) || --frameChecksLeft_ <= 0)
                frameCheck_->stop();
        });
    }
    frameChecksLeft_ = kFrameChecks;
    frameCheck_->start();
}

// Runs from the timer and from move and resize events, and acts once, at the first call that finds
// real margins. At most one of wantedFrame_ and centredOn_ is set, since setting either clears the
// other.
void TCustomForm::CorrectFrame()
{
    if (!wantedFrame_ && !centredOn_)
        return;
    const auto own = OwnFrameMargins();
    if (!own)
        return;  // not framed yet
    // Set once, by the real frame: a window manager that places the window otherwise is not
    // argued with, and the user's own moves later stay.
    const std::optional<TRect> want = std::exchange(wantedFrame_, std::nullopt);
    const std::optional<TRect> around = std::exchange(centredOn_, std::nullopt);
    // The guess was right, so the window already stands where it should.
    if (*own == assumedMargins_)
        return;
    if (around) {
        CentreOn(*around);
        // CentreOn has just set this again; clearing it keeps the correction to a single round.
        centredOn_.reset();
        return;
    }
    assumedMargins_ = *own;
    framePosition_ = Types::Point(want->Left, want->Top);
    // If the guess was zeros, a frame wanted at 100,100 of 408 by 334 had a client area of that
    // full size. With real margins 4, 30, 4, 4 it becomes 400 by 300 at 104,130, and the frame
    // fits the request.
    SetBoundsHeld(want->Left + own->Left, want->Top + own->Top, want->Width() - own->Left - own->Right,
                  want->Height() - own->Top - own->Bottom);
}

void TCustomForm::moveEvent(QMoveEvent* event)
{
    TWinControl::moveEvent(event);
    CorrectFrame();
}

void TCustomForm::resizeEvent(QResizeEvent* event)
{
    TWinControl::resizeEvent(event);
    CorrectFrame();
}

// Builds the whole flag set from the border, icon, style and task bar fields, so a setter only
// changes its field and calls this.
void TCustomForm::ApplyWindowFlags()
{
    Qt::WindowFlags f = Qt::Window;
    switch (borderStyle_) {
    case TFormBorderStyle::bsNone: f |= Qt::FramelessWindowHint; break;
    case TFormBorderStyle::bsDialog: f = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint; break;
    case TFormBorderStyle::bsToolWindow:
    case TFormBorderStyle::bsSizeToolWin: f = Qt::Tool; break;
    default: break;
    }
    if (borderStyle_ != TFormBorderStyle::bsNone) {
        // CustomizeWindowHint turns off Qt's default decorations, so the buttons have to be asked
        // for one by one. Title and close button are given whatever borderIcons_ says.
        f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        if ((borderIcons_ & biSystemMenu))
            f |= Qt::WindowSystemMenuHint;
        if ((borderIcons_ & biMinimize) && borderStyle_ != TFormBorderStyle::bsDialog)
            f |= Qt::WindowMinimizeButtonHint;
        if ((borderIcons_ & biMaximize) && borderStyle_ == TFormBorderStyle::bsSizeable)
            f |= Qt::WindowMaximizeButtonHint;
        if (borderIcons_ & biHelp)
            f |= Qt::WindowContextHelpButtonHint;
    }
    if (formStyle_ == TFormStyle::fsStayOnTop)
        f |= Qt::WindowStaysOnTopHint;
    // Only the type bits are replaced; the hints collected above stay.
    if (!showInTaskBar_)
        f = (f & ~Qt::WindowType_Mask) | Qt::Tool;  // desktops leave tool windows out of the task bar
    // setWindowFlags hides a visible window, so its state is read first and the window is shown
    // again at the end.
    const bool wasVisible = isVisible();
    setWindowFlags(f);
    // The border style may have changed between fixed and sizeable, which changes the limits.
    ApplySizeConstraints();
    if (wasVisible)
        QWidget::show();
}

void TCustomForm::SetShowInTaskBar(bool value)
{
    if (value == showInTaskBar_)
        return;
    showInTaskBar_ = value;
    ApplyWindowFlags();
}

void TCustomForm::SetWindowState(TWindowState state)
{
    windowState_ = state;
    setWindowState(state == TWindowState::wsMinimized   ? Qt::WindowMinimized
                   : state == TWindowState::wsMaximized ? Qt::WindowMaximized
                                                        : Qt::WindowNoState);
}

// Tries places along diagonals from the top left, each new diagonal starting one step further
// right. In an area of 100 by 100 with a 60 by 60 frame and step 20 the order is 0,0; 20,20;
// 40,40; 20,0; 40,20; 40,0. If nothing is free, or the frame does not fit, the area's corner is
// the answer. A step of 0 or less would never end the loops, hence the test.
Types::TPoint CascadePlace(const TRect& area, int frameWidth, int frameHeight, int step,
                           const std::vector<Types::TPoint>& taken)
{
    const auto fits = [&](int left, int top) { return left + frameWidth <= area.Right && top + frameHeight <= area.Bottom; };
    const auto untaken = [&](Types::TPoint p) { return std::find(taken.begin(), taken.end(), p) == taken.end(); };
    if (step > 0)
        for (int start = area.Left; fits(start, area.Top); start += step)
            for (int i = 0; fits(start + i * step, area.Top + i * step); ++i)
                if (const Types::TPoint p = Types::Point(start + i * step, area.Top + i * step); untaken(p))
                    return p;
    return Types::Point(area.Left, area.Top);
}

// Returns the frame's corner, centred in around and shifted diagonally if another window has that
// very corner. For a 400 by 300 frame in 1000 by 800 this is 300,250; if taken, step 24 tries
// 324,274, then 276,226, then 348,298.
Types::TPoint CentredPlace(const TRect& area, const TRect& around, int frameWidth, int frameHeight, int step,
                           const std::vector<Types::TPoint>& taken)
{
    Types::TPoint centred = Types::Point(around.Left + (around.Width() - frameWidth) / 2,
                                         around.Top + (around.Height() - frameHeight) / 2);
    if (area.IsEmpty())
        return centred;
    // Only left and top are held: a frame 1200 wide in an area 1000 wide would start at -100 and
    // is moved to 0, running out on the right where no caption start is lost.
    centred.X = std::max(centred.X, area.Left);
    centred.Y = std::max(centred.Y, area.Top);
    const auto untaken = [&](Types::TPoint p) { return std::find(taken.begin(), taken.end(), p) == taken.end(); };
    const auto fits = [&](Types::TPoint p) {
        return p.X >= area.Left && p.Y >= area.Top && p.X + frameWidth <= area.Right && p.Y + frameHeight <= area.Bottom;
    };
    // Weaker than fits, and used to decide when to stop. A centred place near the right edge may
    // not fit while places further up and left do, so the search must go on as long as one corner
    // is still inside.
    const auto cornerInArea = [&](Types::TPoint p) {
        return p.X >= area.Left && p.Y >= area.Top && p.X < area.Right && p.Y < area.Bottom;
    };
    if (untaken(centred) || step <= 0)
        return centred;
    // Outwards from the centred place until both ways have left the area.
    for (int i = 1;; ++i) {
        bool inArea = false;
        for (const int direction : {1, -1}) {
            const Types::TPoint p = Types::Point(centred.X + direction * i * step, centred.Y + direction * i * step);
            inArea = inArea || cornerInArea(p);
            if (fits(p) && untaken(p))
                return p;
        }
        if (!inArea)
            break;
    }
    // No place in the cascade could hold such a frame, so overlapping at the centre is accepted.
    if (frameWidth > area.Width() || frameHeight > area.Height())
        return centred;
    return CascadePlace(area, frameWidth, frameHeight, step, taken);
}

// Collects frame corners, not client corners, because the placing functions compare frame corners.
// Hidden and minimized forms leave their places free.
std::vector<Types::TPoint> TCustomForm::TakenPlaces() const
{
    std::vector<Types::TPoint> taken;
    for (const TCustomForm* form : Screen().forms_)
        if (form != this && form->isVisible() && !form->isMinimized()) {
            const TRect frame = form->FrameRect();
            taken.push_back(Types::Point(frame.Left, frame.Top));
        }
    return taken;
}

// A step of at least the caption's height keeps the caption of the window behind in view: a top
// margin of 30 gives 30, an unknown one of 0 gives 24.
int TCustomForm::PlaceStep() const { return std::max(FrameMargins().Top, kMinCascadeStep); }

void TCustomForm::PlaceInCascade()
{
    const TRect area = Screen().WorkAreaRect();
    // Without a screen the form keeps its placement and the window manager decides.
    if (area.IsEmpty())
        return;
    const TFrameMargins m = FrameMargins();
    const Types::TPoint place =
        CascadePlace(area, Width() + m.Left + m.Right, Height() + m.Top + m.Bottom, PlaceStep(), TakenPlaces());
    SetFramePosition(place.X, place.Y);
}

// Acts on the first showing only, so a form that is hidden and shown again stays where the user
// left it. The default positions give way to a place set earlier by code, as placement_ is then no
// longer System; the centred positions do not.
void TCustomForm::PlaceByPosition()
{
    if (placed_)
        return;
    placed_ = true;
    if ((Position == TPosition::poDefault || Position == TPosition::poDefaultPosOnly) &&
        placement_ == TPlacement::System)
        PlaceInCascade();
    else if (Position == TPosition::poScreenCenter)
        CentreOnScreen();
    else if (Position == TPosition::poMainFormCenter) {
        TCustomForm* main = gApplication ? gApplication->MainForm() : nullptr;
        // The main form cannot be centred on itself, and there may be none yet: both cases use the
        // screen.
        CentreOn(main && main != this ? main->FrameRect() : Screen().WorkAreaRect());
    }
    ApplyWindowFlags();
}

void TCustomForm::Show()
{
    PlaceByPosition();
    SetVisible(true);
    raise();
    activateWindow();
}

// Runs a nested event loop until a result is set, the form is hidden or the application
// terminates, and returns the result. A form already shown or already modal is refused with an
// exception.
TModalResult TCustomForm::ShowModal()
{
    if (inModal_ || isVisible())
        throw Controls::EInvalidOperation("Cannot make a visible window modal");
    modalResult_ = 0;
    // Set before Show, so that a result assigned in an OnShow handler already closes the form.
    inModal_ = true;
    // Qt applies a change of modality only when a window is shown, so this has to precede Show.
    setWindowModality(Qt::ApplicationModal);
    Show();
    // The wait blocks until an event arrives; Terminate posts one so that the flag is seen at
    // once.
    while (modalResult_ == 0 && isVisible() && !RuntimeHooks::ApplicationTerminating())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    SetVisible(false);
    setWindowModality(Qt::NonModal);
    inModal_ = false;
    // Hidden without a result, or ended by termination: the caller gets mrCancel and never 0.
    if (modalResult_ == 0)
        modalResult_ = Dialogs::mrCancel;
    const TModalResult result = modalResult_;
    if (freeAfterModal_) {
        // Closed with caFree while the loop ran: freed only now, once this call no longer
        // needs the window, and later still, when the caller's event handling has returned.
        freeAfterModal_ = false;
        deleteLater();
    }
    return result;
}

// Goes through Close, so OnCloseQuery and OnClose can still refuse; Close then sets the result
// back to 0 and the modal loop goes on.
void TCustomForm::SetModalResult(TModalResult result)
{
    modalResult_ = result;
    if (result != 0 && inModal_)
        Close();
}

// Asks OnCloseQuery, then OnClose for the action, and carries the action out. closing_ turns a
// Close called from either handler into nothing, which prevents endless recursion.
void TCustomForm::Close()
{
    if (closing_)
        return;
    closing_ = true;
    bool canClose = true;
    TCloseAction action = TCloseAction::caHide;
    Classes::SafeInvoke(this, [&] {
        if (OnCloseQuery)
            OnCloseQuery(this, canClose);
        if (canClose && OnClose)
            OnClose(this, action);
    });
    closing_ = false;
    // A refusal by either handler leaves the form open. In a modal loop the result has to be
    // cleared too, or the loop would end in spite of it.
    if (!canClose || action == TCloseAction::caNone) {
        if (inModal_)
            modalResult_ = 0;
        return;
    }
    if (action == TCloseAction::caMinimize) {
        SetWindowState(TWindowState::wsMinimized);
        return;
    }
    SetVisible(false);
    // Hiding the main form is enough to end the program, whether the action is caHide or caFree.
    if (gApplication && gApplication->MainForm() == this)
        gApplication->Terminate();
    if (action == TCloseAction::caFree) {
        // A window that frees itself inside its own modal loop would be deleted under the loop.
        if (inModal_)
            freeAfterModal_ = true;
        else
            deleteLater();
    }
}

// Separate from the constructor because OnCreate can be assigned from outside only once the form
// exists.
void TCustomForm::DoCreate()
{
    Classes::SafeInvoke(this, [this] {
        if (OnCreate)
            OnCreate(this);
    });
}

void TCustomForm::closeEvent(QCloseEvent* event)
{
    // The window system's close button: run our own close rules and let them decide.
    event->ignore();
    Close();
}

void TCustomForm::showEvent(QShowEvent* event)
{
    // The real frame can be known only from now on. Starting before OnShow lets the checks cover
    // whatever the handler does to the bounds.
    StartFrameChecks();
    Classes::SafeInvoke(this, [this] {
        if (OnShow)
            OnShow(this);
    });
    TWinControl::showEvent(event);
}

void TCustomForm::hideEvent(QHideEvent* event)
{
    Classes::SafeInvoke(this, [this] {
        if (OnHide)
            OnHide(this);
    });
    TWinControl::hideEvent(event);
}

bool TCustomForm::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        Classes::SafeInvoke(this, [this] {
            if (OnActivate)
                OnActivate(this);
        });
    else if (event->type() == QEvent::WindowDeactivate)
        Classes::SafeInvoke(this, [this] {
            if (OnDeactivate)
                OnDeactivate(this);
        });
    return TWinControl::event(event);
}

// Qt passes a key on to the parent when a control ignores it, so this sees the keys that the
// focused control left.
void TCustomForm::keyPressEvent(QKeyEvent* event)
{
    // Escape closes a modal window with mrCancel, as dialogs do.
    if (inModal_ && event->key() == Qt::Key_Escape && !OnKeyDown) {
        SetModalResult(Dialogs::mrCancel);
        return;
    }
    // Enter that no control took presses the default button that can be reached now: shown
    // on the page in front and enabled.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The search goes through nested children as well. The window() test leaves out buttons of
        // other windows parented here, and isVisibleTo leaves out those on pages behind. The first
        // match takes the key.
        for (QWidget* child : findChildren<QWidget*>()) {
            auto* button = dynamic_cast<StdCtrls::TButton*>(child);
            if (button && button->Default() && button->window() == this && button->isVisibleTo(this) &&
                button->isEnabled()) {
                Safely([button] { button->Click(); });
                return;
            }
        }
    }
    // F1 that no control took asks the application's help handler.
    if (event->key() == Qt::Key_F1 && gApplication && gApplication->OnHelp) {
        Safely([this] { gApplication->OnHelp(this); });
        return;
    }
    TWinControl::keyPressEvent(event);
}

// ---- Screen -------------------------------------------------------------------------------

TScreen& Screen()
{
    // Built on first use, so a form made early finds it ready. The list holds plain pointers; a
    // form removes its own when destroyed.
    static TScreen screen;
    return screen;
}

// Both texts must match exactly. Hidden forms are found too, and null means there is none.
TCustomForm* FindWindow(const std::string& className, const std::string& caption)
{
    for (int i = 0; i < Screen().FormCount(); ++i) {
        TCustomForm* form = Screen().Forms(i);
        if (form->ClassName() == className && form->Caption() == caption)
            return form;
    }
    return nullptr;
}

namespace {

// Null without a GUI application, so the size queries below return empty rectangles. The placing
// code takes an empty work area as "no screen" and then skips its limits.
QScreen* Primary() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr; }

}  // namespace

int TScreen::Width() const { return DesktopRect().Width(); }
int TScreen::Height() const { return DesktopRect().Height(); }

TRect TScreen::DesktopRect() const
{
    QScreen* s = Primary();
    return s ? QtText::FromQRect(s->geometry()) : TRect{};
}

TRect TScreen::WorkAreaRect() const
{
    QScreen* s = Primary();
    return s ? QtText::FromQRect(s->availableGeometry()) : TRect{};
}

int TScreen::Depth() const
{
    QScreen* s = Primary();
    return s ? s->depth() : Graphics::BitsPerPixel(Graphics::kDevicePixelFormat);
}

// Qt keeps override cursors on a stack. The old one is taken off before the new one goes on, so at
// most one entry is ever there and going back to crDefault removes it.
void TScreen::SetCursor(Cursors::TCursor cursor)
{
    if (cursor == cursor_)
        return;
    if (cursor_ != Cursors::crDefault)
        QApplication::restoreOverrideCursor();
    cursor_ = cursor;
    if (cursor != Cursors::crDefault)
        QApplication::setOverrideCursor(Cursors::ToQCursor(cursor));
}

// Null also when the active window is not a form, such as a message box or file dialog.
TCustomForm* TScreen::ActiveForm() const
{
    QWidget* w = QApplication::activeWindow();
    for (TCustomForm* f : forms_)
        if (f == w)
            return f;
    return nullptr;
}

// ---- Application --------------------------------------------------------------------------

TApplication::TApplication(Classes::TComponent* owner) : Classes::TComponent(owner)
{
    RegisterStandardClasses();
    std::filesystem::path exe = ExeName();
    title_ = exe.stem().string();
    Dialogs::SetDefaultCaption(title_);
    // This hook and those that follow return the one they replace, which is kept for the
    // destructor to put back.
    previousBox_ = RuntimeHooks::SetDisplayMessageBoxHandler(
        [](const std::string& text, const std::string& caption, uint32_t flags) {
            if (!HasDisplay()) {
                // No display: the headless answer (printed, default button).
                std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
                return RuntimeHooks::DefaultAnswer(flags);
            }
            return Dialogs::QtMessageBox(text, caption, flags);
        });
    previousPump_ = RuntimeHooks::SetEventPump([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
    // A worker's Synchronize call runs when the event loop comes to the queued call.
    previousWake_ = Threads::SetWakeMainThread([] {
        // The call may come from a worker thread, so the work is queued to the application
        // object's thread and not done here. Without an application object there is no loop to
        // wake.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] { Threads::CheckSynchronize(); }, Qt::QueuedConnection);
    });
    previousHandler_ = Classes::SetExceptionHandler(
        [this](Classes::TObject* sender, const std::exception& e) { HandleException(sender, e); });
    previousHint_ = Controls::SetHintHook([this](Controls::TControl* c) {
        // The hint of the control under the mouse, or of its nearest parent that has one.
        while (c && c->Hint().empty())
            c = c->Parent();
        // When no control up the chain has a hint, c ends as null and the hint is cleared.
        if (ShowHint)
            SetHint(c ? GetLongHint(c->Hint()) : std::string());
    });
}

TApplication::~TApplication()
{
    Destroying();
    // The exception and hint hooks capture this object, so they must be replaced before it is
    // gone.
    RuntimeHooks::SetDisplayMessageBoxHandler(std::move(previousBox_));
    RuntimeHooks::SetEventPump(std::move(previousPump_));
    Threads::SetWakeMainThread(std::move(previousWake_));
    Classes::SetExceptionHandler(std::move(previousHandler_));
    Controls::SetHintHook(std::move(previousHint_));
    if (gApplication == this)
        gApplication = nullptr;
}

void TApplication::SetTitle(const std::string& title)
{
    title_ = title;
    Dialogs::SetDefaultCaption(title);
}

// The link in /proc gives the real path of the running program. If it cannot be read, Qt's answer
// is used; without a Qt application the result is empty.
std::string TApplication::ExeName() const
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec && QCoreApplication::instance())
        return QtText::FromQString(QCoreApplication::applicationFilePath());
    return p.string();
}

void TApplication::Run()
{
    if (mainForm_ && ShowMainForm)
        mainForm_->Show();
    // A run ends when the application terminates; one that a test called off (the flag
    // cleared) may run again.
    terminated_ = RuntimeHooks::ApplicationTerminating();
    while (!terminated_ && !RuntimeHooks::ApplicationTerminating())
        HandleMessage();
}

// Both flags are set before the open dialogs are ended, so that a loop getting control back finds
// them and leaves, and no new file dialog opens.
void TApplication::Terminate()
{
    terminated_ = true;
    RuntimeHooks::SetApplicationTerminating(true);
    // Message boxes and file dialogs run loops of their own: they end too, as a quit message
    // ends them, so that the program goes on to close its tables (a signal from the session
    // must not wait for a user).  Modal forms leave their loops on the terminating flag.
    Dialogs::EndOpenDialogs();
    // An event with no effect: it wakes loops blocked in WaitForMoreEvents, which would otherwise
    // not look at the flags until the user did something. Qt deletes it after delivery.
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::None));
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::HandleMessage()
{
    // The first call sleeps until there is something to do, the second handles what has come in
    // since without waiting.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::SetHint(const std::string& hint)
{
    if (hint == hint_)
        return;
    // Stored before OnHint runs, so the handler can read the new text. An unchanged hint raises no
    // event.
    hint_ = hint;
    Classes::SafeInvoke(this, [this] {
        if (OnHint)
            OnHint(this);
    });
}

// EAbort is a silent way out and shows nothing. An OnException handler replaces the message box;
// if it throws a standard exception itself, that one is shown in place of the first.
void TApplication::HandleException(Classes::TObject* sender, const std::exception& e)
{
    if (dynamic_cast<const Exceptions::EAbort*>(&e))
        return;
    if (OnException) {
        try {
            OnException(sender, e);
            return;
        } catch (const std::exception& inner) {
            ShowException(inner);
            return;
        }
    }
    ShowException(e);
}

// The message box runs an event loop, so more errors can arrive while one is shown. They wait in a
// list and appear one after another instead of piling up boxes. If A is shown and B, A and B
// arrive, only one B follows.
void TApplication::ShowException(const std::exception& e)
{
    std::string msg = e.what();
    if (!msg.empty() && msg.back() != '.')
        msg += '.';
    if (showingError_) {
        if (msg != shownError_ && std::find(waitingErrors_.begin(), waitingErrors_.end(), msg) == waitingErrors_.end())
            waitingErrors_.push_back(std::move(msg));
        return;
    }
    showingError_ = true;
    // Clears the state on every way out, including an exception from the message box; otherwise
    // later errors would only be queued and never shown.
    struct Done {
        TApplication& app;
        ~Done()
        {
            app.showingError_ = false;
            app.shownError_.clear();
        }
    } done{*this};
    for (;;) {
        shownError_ = msg;
        MessageBox(msg, title_, RuntimeHooks::MB_OK | RuntimeHooks::MB_ICONERROR);
        if (waitingErrors_.empty())
            break;
        // Removed from the list before it is shown; while it is on screen, shownError_ does the
        // work of dropping repeats.
        msg = std::move(waitingErrors_.front());
        waitingErrors_.erase(waitingErrors_.begin());
    }
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, uint32_t flags)
{
    return RuntimeHooks::MessageBox(text, caption.empty() ? title_ : caption, flags);
}

// The offscreen and minimal platforms run widgets without showing them to anyone, so a dialog
// there would wait for ever.
bool TApplication::HasDisplay()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != "offscreen" && platform != "minimal";
}

TApplication& Application()
{
    if (!gApplication) {
        // Its forms are widgets: without a QApplication Qt would end the program in their making.
        FG_REQUIRE(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr);
        // gApplication is assigned only when the constructor has finished, so code run inside it
        // still sees null.
        gApplication = new TApplication(nullptr);
        // Forms must go before Qt does.
        qAddPostRoutine(DestroyApplication);
    }
    return *gApplication;
}

void DestroyApplication()
{
    TApplication* app = gApplication;
    // Cleared before the delete, so that a form destroyed along with the application does not
    // reach into the object being torn down. A second call finds null and does nothing.
    gApplication = nullptr;
    delete app;
}

// Restores the cursor found at the start and not crDefault, so an inner busy section leaves the
// outer one's hourglass in place.
TBusyCursor::TBusyCursor() : previous_(Screen().Cursor()) { Screen().SetCursor(Cursors::crHourGlass); }
TBusyCursor::~TBusyCursor() { Screen().SetCursor(previous_); }

void RegisterStandardClasses()
{
    for (const Classes::TClassInfo* c :
         {&TForm::StaticClass(), &ExtCtrls::TPanel::StaticClass(), &ExtCtrls::TImage::StaticClass(),
          &ExtCtrls::TPaintBox::StaticClass(), &ExtCtrls::TBevel::StaticClass(), &ExtCtrls::TTimer::StaticClass(), &StdCtrls::TLabel::StaticClass(),
          &StdCtrls::TButton::StaticClass(), &StdCtrls::TEdit::StaticClass(), &RichEdit::TRichEdit::StaticClass(),
          &DBCtrls::TDBMemo::StaticClass(),
          &ImgList::TImageList::StaticClass(), &ComCtrls::TProgressBar::StaticClass(), &ComCtrls::TPageControl::StaticClass(),
          &ComCtrls::TTabSheet::StaticClass(), &ComCtrls::TStatusBar::StaticClass(),
          &MPlayer::TMediaPlayer::StaticClass(), &WinMedia::TWinMedia::StaticClass()})
        Classes::RegisterClass(*c);
}

// "Open|Opens a file" gives "Open" here and "Opens a file" from GetLongHint. Without a bar both
// return the whole text, and only the first bar divides.
std::string GetShortHint(const std::string& hint)
{
    size_t bar = hint.find('|');
    return bar == std::string::npos ? hint : hint.substr(0, bar);
}

std::string GetLongHint(const std::string& hint)
{
    size_t bar = hint.find('|');
    return bar == std::string::npos ? hint : hint.substr(bar + 1);
}

void ReadComponentRes(const std::string& resourcePath, Classes::TComponent& root)
{
    QFile file(QString::fromStdString(resourcePath));
    constexpr int kFileNotFound = 2;
    // A file that cannot be opened throws before root has been touched, so the caller's component
    // is left as it was.
    if (!file.open(QIODevice::ReadOnly))
        throw Exceptions::EFOpenError("Cannot open resource " + resourcePath + ": " + file.errorString().toStdString(),
                                      kFileNotFound);
    const QByteArray text = file.readAll();
    Classes::ReadComponentResText(text.toStdString(), root, std::filesystem::path(resourcePath).filename().string());
}

}  // namespace Forms
