// Windows and the application: TCustomForm/TForm (a top-level window with a caption, border
// style, position, modal result and close handling), TScreen (size, work area, cursor, the
// open forms) and TApplication (title, executable name, main form, hints, exceptions, busy
// cursor, event pump).  The application object installs Qt's message box and event pump into
// RuntimeHooks and shows an exception that escapes an event handler in a message box; the
// program goes on.  The display's scale is the user's (QT_SCALE_FACTOR, the screen's own):
// nothing here sets it.
// User-interface thread only.
//
// Decisions: docs/framework.md, section "The visual layer".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/visual/controls/Controls.h"

class QTimer;

namespace Forms {

using Classes::TNotifyEvent;
using Types::TRect;

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum class TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poMainFormCenter };
// fsStayOnTop keeps the window above the others (progress and message windows).
enum class TFormStyle { fsNormal, fsStayOnTop };
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
enum class TCloseAction { caNone, caHide, caFree, caMinimize };
using TBorderIcons = uint32_t;
constexpr TBorderIcons biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8;
using TModalResult = int;

// Limits of a sizeable window's size (its client area here); 0 means no limit.
struct TSizeConstraints {
    int MinWidth = 0, MaxWidth = 0, MinHeight = 0, MaxHeight = 0;
};

// The widths of a window's frame (caption bar and borders) around its client area.
struct TFrameMargins {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TFrameMargins&) const = default;
};

using TCloseEvent = std::function<void(Classes::TObject* sender, TCloseAction& action)>;
using TCloseQueryEvent = std::function<void(Classes::TObject* sender, bool& canClose)>;

// Where the frame of a new window of the system's default position (poDefault) goes: the
// first place of a cascade over the work area on which no shown window of the program has its
// frame's corner.  The cascade runs from the area's corner step by step right and down while
// the frame fits, then again from one step right of where its last run began; when every
// place is taken (or the frame is larger than the area), the area's corner.
Types::TPoint CascadePlace(const TRect& area, int frameWidth, int frameHeight, int step,
                           const std::vector<Types::TPoint>& taken);

// Where the frame of a new window centred on around goes: centred, its caption never above or
// left of the work area; when a shown window of the program has its frame's corner there, the
// nearest place on the diagonal through it (a step down and right, then a step up and left,
// then two...) that keeps the frame in the area and that no shown window has; when there is
// none, the first free place of the cascade (CascadePlace); a frame larger than the area stays
// centred.
Types::TPoint CentredPlace(const TRect& area, const TRect& around, int frameWidth, int frameHeight, int step,
                           const std::vector<Types::TPoint>& taken);

class TCustomForm : public Controls::TWinControl {
    FG_CLASS(TCustomForm, TWinControl)
public:
    explicit TCustomForm(Classes::TComponent* owner);
    ~TCustomForm() override;

    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle style);
    TBorderIcons BorderIcons() const { return borderIcons_; }
    void SetBorderIcons(TBorderIcons icons);
    TFormStyle FormStyle() const { return formStyle_; }
    void SetFormStyle(TFormStyle style);
    TPosition Position = TPosition::poDesigned;
    // A sizeable window keeps its size within these; SetBounds holds a size to them.
    const TSizeConstraints& Constraints() const { return constraints_; }
    void SetConstraints(const TSizeConstraints& constraints);
    TWindowState WindowState() const { return windowState_; }
    void SetWindowState(TWindowState state);
    // Whether the desktop lists the window in its task bar (a tool window it is not).
    bool ShowInTaskBar() const { return showInTaskBar_; }
    void SetShowInTaskBar(bool value);
    bool KeyPreview = false;

    // Shows the window (placed by Position the first time) and brings it to the front.
    void Show();
    // Shows the window modally and returns the ModalResult that closed it.  A window that
    // closes itself with caFree is deleted after this returns, when the caller's event
    // handling has returned to the event loop.  Throws EInvalidOperation when the window is
    // already showing.
    TModalResult ShowModal();
    TModalResult ModalResult() const { return modalResult_; }
    // A non-zero result closes a modal window.
    void SetModalResult(TModalResult result);
    // Asks to close: OnCloseQuery may refuse, OnClose picks what happens (hide by default).
    void Close();
    // A window's bounds are its client area.  A window that no caller has placed is placed by
    // the window system (its window manager's rules for new windows) and takes only the size
    // given here, unless its Position is the system's default (poDefault, poDefaultPosOnly):
    // such a window is shown in the program's cascade (CascadePlace), so that none lies exactly
    // over another.  Another left or top places the client area there.  A window of fixed size
    // (single or dialog border) keeps the size it is given here.
    void SetBounds(int left, int top, int width, int height) override;
    // Places the window by its frame, caption bar and borders included: the frame's top-left
    // corner at left, top and the frame width x height.  A window not framed yet takes the
    // frame of a shown window of its kind as its own and is set right once the window system
    // has framed it.
    void SetFrameBounds(int left, int top, int width, int height);
    // Moves the frame's top-left corner to left, top; the size stays.
    void SetFramePosition(int left, int top);
    // Centres the frame on the screen's work area (its caption never above or left of it).
    void CentreOnScreen();
    // The frame around the client area: the window system's once the window is framed, before
    // that the frame of a shown window (one of the same border style first); none offscreen.
    TFrameMargins FrameMargins() const;
    // The frame's rectangle on the screen.
    TRect FrameRect() const;
    // Runs OnCreate (the application calls it once the form is built).
    void DoCreate();

    TNotifyEvent OnCreate, OnShow, OnHide, OnActivate, OnDeactivate, OnDestroy;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;

protected:
    void ApplyVisibility() override;
    void TextChanged() override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void ApplyBounds(const TRect& bounds) override;

private:
    // Who decides where the window stands: the window system, a caller by the client area, or
    // a caller by the frame.
    enum class TPlacement { System, Client, Frame };
    // The window system's frame margins, when it has framed the window.
    std::optional<TFrameMargins> OwnFrameMargins() const;
    // Sets the bounds by the frame once the window's own frame is known, if it differs from the
    // one they were set by (checked on moves and resizes and, for a while, by a timer).
    void CorrectFrame();
    void StartFrameChecks();
    void CentreOn(const TRect& around);
    // SetBounds without choosing a placement.
    void SetBoundsHeld(int left, int top, int width, int height);
    void ApplyWindowFlags();
    bool FixedSize() const;
    // Pins a fixed-size window to its size; frees the others.
    void ApplySizeConstraints();
    void PlaceByPosition();
    // Places a window whose place is the system's default in the program's cascade.
    void PlaceInCascade();
    // The frames' corners of the program's other shown windows, and the step between two places.
    std::vector<Types::TPoint> TakenPlaces() const;
    int PlaceStep() const;

    TFormBorderStyle borderStyle_ = TFormBorderStyle::bsSizeable;
    TBorderIcons borderIcons_ = biSystemMenu | biMinimize | biMaximize;
    TFormStyle formStyle_ = TFormStyle::fsNormal;
    TWindowState windowState_ = TWindowState::wsNormal;
    TModalResult modalResult_ = 0;
    TSizeConstraints constraints_;
    bool placed_ = false;
    TPlacement placement_ = TPlacement::System;
    Types::TPoint framePosition_;        // the frame's top-left corner (TPlacement::Frame)
    std::optional<TRect> wantedFrame_;   // outer bounds to set right once the frame is known
    std::optional<TRect> centredOn_;     // what to centre on again once the frame is known
    TFrameMargins assumedMargins_;       // the margins the bounds were set by
    QTimer* frameCheck_ = nullptr;
    int frameChecksLeft_ = 0;
    bool showInTaskBar_ = true;
    bool inModal_ = false;
    bool freeAfterModal_ = false;  // closed with caFree inside its modal loop
    bool closing_ = false;
};

class TForm : public TCustomForm {
    FG_CLASS(TForm, TCustomForm)
public:
    explicit TForm(Classes::TComponent* owner) : TCustomForm(owner) {}
};

class TScreen {
public:
    // The primary screen's size in pixels.
    int Width() const;
    int Height() const;
    TRect DesktopRect() const;
    // The screen without task bars and docks.
    TRect WorkAreaRect() const;
    int WorkAreaWidth() const { return WorkAreaRect().Width(); }
    int WorkAreaHeight() const { return WorkAreaRect().Height(); }
    int PixelsPerInch() const { return Graphics::kPixelsPerInch; }
    // Bits per pixel of the display.
    int Depth() const;

    // The cursor shown over every window (crDefault: each control's own).
    Cursors::TCursor Cursor() const { return cursor_; }
    void SetCursor(Cursors::TCursor cursor);
    // The program's own cursors by number.
    void SetCursors(Cursors::TCursor index, const QCursor& cursor) { Cursors::SetCursorImage(index, cursor); }

    int FormCount() const { return static_cast<int>(forms_.size()); }
    TCustomForm* Forms(int index) const { return forms_.at(static_cast<size_t>(index)); }
    TCustomForm* ActiveForm() const;

private:
    friend class TCustomForm;
    Cursors::TCursor cursor_ = Cursors::crDefault;
    std::vector<TCustomForm*> forms_;
};

TScreen& Screen();

// The first open window of class className (its ClassName) whose caption is caption, shown or
// hidden, or nullptr: how independent windows of one kind find each other.
TCustomForm* FindWindow(const std::string& className, const std::string& caption);

using TExceptionEvent = std::function<void(Classes::TObject* sender, const std::exception& e)>;

class TApplication : public Classes::TComponent {
    FG_CLASS(TApplication, TComponent)
public:
    explicit TApplication(Classes::TComponent* owner);
    ~TApplication() override;

    // The title (message-box captions); defaults to the executable's name.
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title);
    // The full path of the running executable.
    std::string ExeName() const;
    TCustomForm* MainForm() const { return mainForm_; }

    // Creates a form owned by the application; the first one becomes the main form.
    template <class F>
    void CreateForm(F*& reference)
    {
        reference = new F(this);
        if (!mainForm_)
            mainForm_ = reference;
        reference->DoCreate();
    }
    void Initialize() {}
    // Shows the main form (unless ShowMainForm is false) and runs the event loop until
    // Terminate or the main form closes.
    void Run();
    // Whether Run shows the main form (a program that starts hidden in the tray clears it).
    bool ShowMainForm = true;
    // Ends the event loop, and every message box or file dialog open now (each answers as if
    // closed without a choice; later ones are not shown), so that the program goes on to its
    // end at once.
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Lets waiting events (paints, input) run now.
    void ProcessMessages();
    // Waits for one event and handles it (and what else is waiting).
    void HandleMessage();

    // The long part of the hint under the mouse (of the nearest control up the parents that
    // has one; empty where none has); OnHint runs when it changes.
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& hint);
    bool ShowHint = true;
    TNotifyEvent OnHint;
    // The program's help handler: F1 in a window that no control takes (sender: the window).
    TNotifyEvent OnHelp;

    // Shows e in an error message box (OnException replaces this when set); EAbort is silent.
    void HandleException(Classes::TObject* sender, const std::exception& e);
    // One error box at a time: an error that comes while one is open (a key pressed again, a
    // handler of the same fault) is not stacked over it; one with the same message is dropped,
    // another one is shown once the open box is closed.
    void ShowException(const std::exception& e);
    TExceptionEvent OnException;

    // A message box through RuntimeHooks, captioned with the title when caption is empty.
    int MessageBox(const std::string& text, const std::string& caption, uint32_t flags);

    // True when Qt runs on a real display (not the offscreen or minimal platform).
    static bool HasDisplay();

private:
    friend class TCustomForm;
    std::string title_;
    std::string hint_;
    TCustomForm* mainForm_ = nullptr;
    bool terminated_ = false;
    bool showingError_ = false;
    std::string shownError_;                 // the message of the error box open now
    std::vector<std::string> waitingErrors_;  // other errors that came while it was open
    RuntimeHooks::MessageBoxHandler previousBox_;
    RuntimeHooks::EventPump previousPump_;
    std::function<void()> previousWake_;  // how worker threads woke the main thread before
    Classes::TExceptionHandler previousHandler_;
    Controls::THintHook previousHint_;
};

// The application object, made on first use and freed with the QApplication.
// REQUIRES: a QApplication exists.
TApplication& Application();
// Frees the application object and its forms now (tests; the end of the program).
void DestroyApplication();

// Shows the hourglass over every window while it lives.
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    Cursors::TCursor previous_;
};

// Registers the layer's own component classes by name (the application does it at start).
void RegisterStandardClasses();

// Reads a window's resource text into root (Classes::ReadComponentResText) from a Qt resource
// (":/resources/main-transitions.txt") or a file; throws EFOpenError when there is none.
void ReadComponentRes(const std::string& resourcePath, Classes::TComponent& root);


// The short part of a hint ("short|long"): what comes before the bar.
std::string GetShortHint(const std::string& hint);
// The long part: what comes after the bar, or the whole hint.
std::string GetLongHint(const std::string& hint);

}  // namespace Forms
