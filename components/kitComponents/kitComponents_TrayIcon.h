// The tray icon component: an icon of the program in the desktop's notification area, its
// mouse notifications turned into component events, a popup menu at the cursor, balloon
// messages, an animation through an image list, and minimise-to-tray.
//
// The desktop is reached through a tray shell (TkitTrayShell): the shell takes the icon record
// on add, modify and delete, and posts the user's actions back to the component's message
// window as WM_TRAYICONNOTIFY messages carrying the mouse message in LParam.  The default shell
// is Qt's QSystemTrayIcon (a StatusNotifierItem on the session bus, or the X11 tray), balloons
// are its messages (freedesktop notifications); tests install a shell of their own.
//
// Minimise-to-tray watches the main form through one shared hook that every tray icon joins
// in its constructor and leaves in its destructor, in any order.  When the desktop's tray
// comes back (a new status-notifier watcher), the shell sends WM_TASKBARCREATED and a visible
// icon is added again without touching the main form.  User-interface thread only.
//
// Decisions: docs/desktop-integration.md, section "The tray icon is QSystemTrayIcon behind a tray shell".
#pragma once

#include <QImage>

#include <memory>
#include <string>

#include "components/kitComponents/kitComponents.h"
#include "framework/visual/controls/Controls.h"
#include "framework/visual/graphics/Graphics.h"
#include "framework/visual/controls/ImgList.h"
#include "framework/visual/controls/Menus.h"

namespace kitComponents {

class TkitTrayIcon;

// The callback message the shell sends to a tray icon's window.
constexpr uint32_t WM_TRAYICONNOTIFY = WM_USER + 211;
// WM_TASKBARCREATED (the desktop's tray came back: visible icons are added again) is the
// number the unit's start-up registers for "TaskbarCreated" (kitComponents.h).
constexpr uintptr_t SIZE_MINIMIZED = 1;
// Mouse and balloon notifications (LParam of WM_TRAYICONNOTIFY).
// (the mouse messages of kitComponents.h, and these two)
constexpr uint32_t WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208;
constexpr intptr_t NIN_BALLOONSHOW = 0x0402, NIN_BALLOONTIMEOUT = 0x0404, NIN_BALLOONUSERCLICK = 0x0405;

// What a shell request changes.
constexpr uint32_t NIF_MESSAGE = 0x01, NIF_ICON = 0x02, NIF_TIP = 0x04, NIF_INFO = 0x10;
enum class TkitTrayRequest { NIM_ADD, NIM_MODIFY, NIM_DELETE };

// The longest tip and balloon texts the shell takes, in characters.
constexpr size_t kTrayTipLimit = 127;
constexpr size_t kTrayInfoTextLimit = 255;
constexpr size_t kTrayInfoTitleLimit = 63;

enum TkitTrayIconInfoType { tiiNone, tiiInfo, tiiWarning, tiiError };

// The record of one shell request, rebuilt before each.
struct TkitNotifyIconData {
    TMessageWindow* Window = nullptr;
    int ID = 0;
    uint32_t Flags = 0;
    uint32_t CallbackMessage = 0;
    QImage Icon;
    std::string Tip;  // already cut to kTrayTipLimit
    std::string InfoText, InfoTitle;
    uint32_t InfoTimeout = 0;
    TkitTrayIconInfoType InfoFlags = tiiNone;
};

// The desktop's notification area.  NotifyIcon answers false when the desktop refuses (an add
// of an icon that is there, a modify or delete of one that is not).
class TkitTrayShell {
public:
    virtual ~TkitTrayShell() = default;
    virtual bool NotifyIcon(TkitTrayRequest request, const TkitNotifyIconData& data) = 0;
};

// The shell in force (Qt's system tray icon unless replaced).
TkitTrayShell& kitTrayShell();
// Replaces the shell (nullptr restores Qt's); returns the one in force before, or nullptr for
// Qt's own.  REQUIRES: no icon is shown (its delete would reach a shell that never added it).
std::unique_ptr<TkitTrayShell> kitSetTrayShell(std::unique_ptr<TkitTrayShell> shell);
// The shell on Qt's QSystemTrayIcon.
std::unique_ptr<TkitTrayShell> kitQtTrayShell();
// How many tray icons watch the main form for minimising (tests).
int kitTrayHookCount();

class EkitTrayIcon : public Exceptions::Exception {
public:
    using Exception::Exception;
};

using Controls::TMouseEvent;
using Controls::TMouseMoveEvent;

class TkitTrayIcon : public TkitCustomTimer {
    FG_CLASS(TkitTrayIcon, TkitCustomTimer)
public:
    static constexpr uint32_t kDefaultCycleInterval = 200;
    static constexpr int kDefaultInfoTimeout = 10000;

    explicit TkitTrayIcon(Classes::TComponent* owner);
    ~TkitTrayIcon() override;

    // The inherited timer: while on, each tick shows the next image of ImageList.
    bool CycleIcons() const { return TkitCustomTimer::Enabled(); }
    void SetCycleIcons(bool value) { TkitCustomTimer::SetEnabled(value); }
    uint32_t CycleInterval() const { return Interval(); }
    void SetCycleInterval(uint32_t value) { SetInterval(value); }
    // False: every notification of the shell (mouse and balloon) is ignored; a plain store.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value) { enabled_ = value; }
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& value);
    Graphics::TIcon& Icon() { return icon_; }
    // Copies the picture and refreshes the icon.
    void SetIcon(const Graphics::TIcon& value);
    ImgList::TCustomImageList* ImageList() const { return imageList_; }
    void SetImageList(ImgList::TCustomImageList* value);
    int ImageIndex() const { return imageIndex_; }
    // Stores (always) and reloads the icon from the image list.
    void SetImageIndex(int value);
    int IconID() const { return iconId_; }
    void SetIconID(int value);
    bool MinimizeToTray = false;
    bool MinimizeOnStart = false;
    Menus::TPopupMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(Menus::TPopupMenu* value);
    bool PopupByLeft = false;
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool value);
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    bool VisibleOnDesigning() const { return visibleOnDesigning_; }
    void SetVisibleOnDesigning(bool value);
    std::string InfoText;
    std::string InfoTitle;
    int InfoTimeout = kDefaultInfoTimeout;
    TkitTrayIconInfoType InfoType = tiiNone;

    Classes::TNotifyEvent OnMinimize, OnClick, OnDblClick, OnPopupMenu, OnShow, OnHide, OnCycleIcons, OnBalloonShow,
        OnBalloonTimeout, OnBalloonClick;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseDown, OnMouseUp;

    // Refreshes the shown icon (the shell's answer is not looked at).
    virtual void Update();
    // Adds the icon and marks it visible; OnShow.
    virtual void Show();
    // Removes the icon; OnHide; with MinimizeToTray the main form comes back.
    virtual void Hide();
    virtual void ShowPopup();
    virtual void ShowMainForm();
    virtual void HideMainForm();
    // Shows the balloon of InfoText, InfoTitle, InfoTimeout and InfoType.
    virtual void ShowInfo();
    virtual void ShowBalloon() { ShowInfo(); }
    void ShowCustomInfo(TkitTrayIconInfoType Type, const std::string& Title, const std::string& Text);
    // Add and delete requests; an exception on the way becomes EkitTrayIcon naming the
    // component; a refusal of the shell is not an error.
    void InsertToTray();
    void DeleteFromTray();

    void Loaded() override;
    void Notification(Classes::TComponent* component, Classes::TOperation operation) override;
    // The published properties in a window resource.  ImageList and PopupMenu are stored by
    // the name of a component of the same owner and found when the whole window is read (the
    // list or menu may come later in the text); Icon's picture is stored as an icon file only
    // while no ImageList gives it.
    bool ReadProperty(const std::string& name, Classes::TReader& reader) override;
    void WriteProperties(Classes::TWriter& writer) const override;

    // The record of the last request (tests).
    const TkitNotifyIconData& NotifyIconData() const { return data_; }
    // What the shared hook hands the icon: the main form's messages (WM_SIZE, SIZE_MINIMIZED).
    virtual void HookAppProc(TMessage& message);

protected:
    void WndProc(TMessage& message) override;
    void Timer() override;
    virtual void PrepareNotifyIconData();
    virtual void MouseMove(Controls::TShiftState Shift, int X, int Y);
    virtual void MouseDown(Controls::TMouseButton Button, Controls::TShiftState Shift, int X, int Y);
    virtual void MouseUp(Controls::TMouseButton Button, Controls::TShiftState Shift, int X, int Y);
    virtual void Click();
    virtual void DblClick();
    virtual void DoMinimize();

private:
    void SetIconByImageIndex();
    void BringOwnerForward();
    Controls::TWinControl* WindowedOwner() const;
    void Dispatch(TMessage& message);

    uint32_t notifyFlags_ = NIF_MESSAGE | NIF_TIP;
    ImgList::TChangeLink imageChangeLink_;
    bool leftButtonDown_ = false;
    TkitNotifyIconData data_;
    std::string hint_;
    Graphics::TIcon icon_;
    ImgList::TCustomImageList* imageList_ = nullptr;
    int imageIndex_ = 0;
    int iconId_ = 0;
    Menus::TPopupMenu* popupMenu_ = nullptr;
    bool showHint_ = true;
    bool visible_ = false;
    bool visibleOnDesigning_ = false;
    bool enabled_ = true;
    bool hooked_ = false;
    bool inTray_ = false;  // between a shell's add and the delete (counted for kitSetTrayShell)
    // A reference read from a window resource, found in Loaded.
    struct TPendingReference {
        std::string Name;  // empty: none pending
        int Line = 0;       // of the property line, for the message
    };
    TPendingReference pendingImageList_, pendingPopupMenu_;
    void ResolvePendingReferences();
};

}  // namespace kitComponents
