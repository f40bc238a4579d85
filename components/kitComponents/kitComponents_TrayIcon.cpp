/*
 * Puts an icon into the desktop's tray through a replaceable shell object and turns what the shell
 * reports back into component events. Setters for the hint, picture and menu store their value,
 * and those that change the icon's look refill the request data and send a modify request; showing
 * and hiding send add and delete. Tray messages enter through WndProc and are sorted by Dispatch
 * into mouse, menu and balloon events. While a window is being read, references wait by name until
 * Loaded resolves them. The icons share one shell, a count of icons added and one application
 * event filter that notices the main form being minimized.
 */
#include "components/kitComponents/kitComponents_TrayIcon.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QPointer>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <string_view>
#include <vector>

#include "components/Kitsysutils/Kitsysutils_SysInfo.h"
#include "components/Kitvclutils/Kitvclconsts.h"
#include "components/Kitvclutils/Kitvclutils.h"
#include "framework/runtime/core/Preconditions.h"
#include "framework/runtime/files/Streams.h"
#include "framework/runtime/text/Strings.h"
#include "framework/visual/forms/Forms.h"

namespace kitComponents {

namespace {

// text cut to at most limit characters (not bytes: a character is never split).
std::string CutText(const std::string& text, size_t limit)
{
    // In UTF-32 one element is one code point, so three two-byte letters cut to a limit of 2 give
    // two letters, four bytes of UTF-8.
    const std::u32string chars = QString::fromStdString(text).toStdU32String();
    if (chars.size() <= limit)
        return text;
    return QString::fromStdU32String(chars.substr(0, limit)).toStdString();
}

// The position in this table is the enum's value: ReadProperty casts the index it reads and
// WriteProperties indexes by InfoType, so the order must follow TkitTrayIconInfoType.
constexpr std::array<std::string_view, 4> kInfoTypeNames = {"tiiNone", "tiiInfo", "tiiWarning", "tiiError"};
// The icon's picture in a window resource: the bytes of an icon file (ICO), which holds at most
// 256 pixels a side; a larger picture is stored scaled down to that.
constexpr std::string_view kIconDataProperty = "Icon.Data";
constexpr int kIconFileMaxSide = 256;

// Little-endian fields of the icon file, appended to out.
void PutLE(std::string& out, uint32_t value, int bytes)
{
    // Bytes above the count asked for are dropped: 0x0128 written as two bytes gives 28 01, as one
    // byte only 28.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

// One 32-bit picture in an icon file, written field by field: the same picture gives the same
// bytes every time (an image writer's own padding could be left uninitialised).  The colour
// rows (blue, green, red, alpha) and the transparency mask (a set bit where alpha is 0, rows
// padded to 32 bits) run bottom-up, as in a bitmap.
std::string IconFileBytes(const QImage& picture)
{
    // This format keeps the colours unmultiplied by alpha and lets the rows below be read as QRgb
    // values.
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    // The longer side becomes 256 and the other follows: 512 x 128 is stored as 256 x 64. Smooth
    // scaling may give back another pixel format, hence the second conversion.
    if (image.width() > kIconFileMaxSide || image.height() > kIconFileMaxSide)
        image = image.scaled(kIconFileMaxSide, kIconFileMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_ARGB32);
    // Catches an empty picture as well as a conversion or scaling that failed, before a width and
    // height of 0 could reach the headers.
    if (image.isNull())
        throw Graphics::EInvalidGraphic("The tray icon's picture cannot be stored as an icon file");
    const auto w = static_cast<uint32_t>(image.width()), h = static_cast<uint32_t>(image.height());
    constexpr uint32_t kDirSize = 6, kEntrySize = 16, kHeaderSize = 40;
    // Mask rows hold one bit per pixel, rounded up to whole 32-bit words: a width of 16 takes 4
    // bytes, a width of 33 takes 8.
    const uint32_t maskRow = (w + 31) / 32 * 4;
    // For 16 x 16 pixels this is 1024 bytes of colour and 64 of mask, 1088 together.
    const uint32_t pixelBytes = w * h * 4 + maskRow * h;
    std::string out;
    out.reserve(kDirSize + kEntrySize + kHeaderSize + pixelBytes);
    PutLE(out, 0, 2);  // reserved
    PutLE(out, 1, 2);  // an icon (not a cursor)
    PutLE(out, 1, 2);  // one picture
    PutLE(out, w % 256, 1);  // 256 is written as 0
    PutLE(out, h % 256, 1);
    PutLE(out, 0, 1);  // no palette
    PutLE(out, 0, 1);
    PutLE(out, 1, 2);   // planes
    PutLE(out, 32, 2);  // bits per pixel
    PutLE(out, kHeaderSize + pixelBytes, 4);
    // The offset of the picture's data from the start of the file: 6 + 16 = 22, right behind the
    // directory and its single entry.
    PutLE(out, kDirSize + kEntrySize, 4);
    PutLE(out, kHeaderSize, 4);
    PutLE(out, w, 4);
    PutLE(out, h * 2, 4);  // the colour rows and the mask
    PutLE(out, 1, 2);
    PutLE(out, 32, 2);
    PutLE(out, 0, 4);  // not compressed
    PutLE(out, pixelBytes, 4);
    for (int i = 0; i < 4; ++i)
        PutLE(out, 0, 4);  // resolution, colours used, colours important
    for (int y = image.height() - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (uint32_t x = 0; x < w; ++x)
            PutLE(out, row[x], 4);  // 0xAARRGGBB: blue, green, red, alpha in the file
    }
    for (int y = image.height() - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        std::string mask(maskRow, '\0');
        // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in byte 1. Padding
        // bits stay 0 from the string's initial fill.
        for (uint32_t x = 0; x < w; ++x)
            if (qAlpha(row[x]) == 0)
                mask[x / 8] = static_cast<char>(mask[x / 8] | (0x80 >> (x % 8)));
        out += mask;
    }
    return out;
}

// Holds the one shell in use and owns it; empty until kitTrayShell first needs a shell or
// kitSetTrayShell puts one in.
std::unique_ptr<TkitTrayShell>& ShellSlot()
{
    static std::unique_ptr<TkitTrayShell> shell;
    return shell;
}

// Icons added through the shell and not yet deleted.
int& IconsInTray()
{
    // InsertToTray and DeleteFromTray change this only when they flip an icon's inTray_, so an
    // icon counts at most once. kitSetTrayShell relies on it being 0 when no icon is left.
    static int count = 0;
    return count;
}

// One watch on the main form shared by every tray icon: each joins and leaves on its own, so
// icons may go in any order and no icon that is gone is ever called.
class TAppHook : public QObject {
public:
    // The first icon to join installs the filter on the application object, which must therefore
    // exist before an icon is made at run time.
    static void Join(TkitTrayIcon* icon)
    {
        Icons().push_back(icon);
        if (!instance_) {
            instance_ = new TAppHook;
            QCoreApplication::instance()->installEventFilter(instance_);
        }
    }
    // The last icon to leave removes the filter; a later Join makes a new one.
    static void Leave(TkitTrayIcon* icon)
    {
        std::erase(Icons(), icon);
        if (Icons().empty() && instance_) {
            delete instance_;  // also leaves the application's filters
            instance_ = nullptr;
        }
    }
    static int Count() { return static_cast<int>(Icons().size()); }

protected:
    // Sees events for the application's objects, not just the main form's, so the cheap type test
    // comes first. Every path returns false, which lets the event go on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::WindowStateChange)
            return false;
        // Looked up at each event, so a change of main form is followed. The minimized test is
        // needed because the same event type also reports maximizing and restoring.
        Forms::TCustomForm* main = Forms::Application().MainForm();
        if (!main || watched != static_cast<QObject*>(main) || !main->isMinimized())
            return false;
        // An icon handling the message may free another: walk a copy, skipping those gone.
        const std::vector<TkitTrayIcon*> icons = Icons();
        for (TkitTrayIcon* icon : icons) {
            if (std::find(Icons().begin(), Icons().end(), icon) == Icons().end())
                continue;
            // Made afresh for each icon, so nothing one icon writes into the message reaches the
            // next.
            TMessage message{WM_SIZE, SIZE_MINIMIZED, 0, 0};
            Classes::SafeInvoke(icon, [&] { icon->HookAppProc(message); });
        }
        return false;
    }

private:
    static std::vector<TkitTrayIcon*>& Icons()
    {
        static std::vector<TkitTrayIcon*> icons;
        return icons;
    }
    static TAppHook* instance_;
};
TAppHook* TAppHook::instance_ = nullptr;

}  // namespace

// The Qt shell is made on first use, unless kitSetTrayShell has already put another one in place.
TkitTrayShell& kitTrayShell()
{
    if (!ShellSlot())
        ShellSlot() = kitQtTrayShell();
    return *ShellSlot();
}

std::unique_ptr<TkitTrayShell> kitSetTrayShell(std::unique_ptr<TkitTrayShell> shell)
{
    // An icon still in the tray is known to the old shell alone; after a swap its delete request
    // would go to a shell that never added it.
    FG_REQUIRE(IconsInTray() == 0);
    // Ownership of the old shell passes to the caller, null if none was made yet. Setting a null
    // shell makes the next kitTrayShell call create the Qt one again.
    std::unique_ptr<TkitTrayShell> previous = std::move(ShellSlot());
    ShellSlot() = std::move(shell);
    return previous;
}

int kitTrayHookCount() { return TAppHook::Count(); }

// ---- TkitTrayIcon ----

TkitTrayIcon::TkitTrayIcon(Classes::TComponent* owner) : TkitCustomTimer(owner)
{
    // When the image list reports a change, the picture is fetched again, so an edited image also
    // reaches the tray. SetImageList registers the link.
    imageChangeLink_.OnChange = [this](Classes::TObject*) { SetIconByImageIndex(); };
    SetCycleIcons(false);
    SetCycleInterval(kDefaultCycleInterval);
    if (!InState(Classes::csDesigning)) {
        SetOnTimer([](Classes::TObject*) {});  // lets the inherited timer run
        // hooked_ remembers that this icon joined, so the destructor leaves the hook exactly when
        // the constructor entered it; an icon in the designer never joins.
        TAppHook::Join(this);
        hooked_ = true;
    }
}

TkitTrayIcon::~TkitTrayIcon()
{
    // The icon goes quietly: no events and no change to the forms while the owner may be
    // half gone.
    if (visible_ || visibleOnDesigning_ || inTray_) {
        notifyFlags_ &= ~NIF_ICON;
        // DeleteFromTray is called directly because Hide would raise OnHide and may show forms. It
        // can throw, and an exception leaving a destructor would end the program.
        try {
            DeleteFromTray();
        } catch (const std::exception&) {
            // nothing more can be done for an icon whose shell refuses while it goes
        }
        visible_ = visibleOnDesigning_ = false;
    }
    if (hooked_)
        TAppHook::Leave(this);
    // The link is a member of this icon, so the list has to forget it before the icon's memory
    // goes.
    if (imageList_)
        imageList_->UnRegisterChanges(&imageChangeLink_);
}

void TkitTrayIcon::SetHint(const std::string& value)
{
    if (value == hint_)
        return;
    hint_ = value;
    Update();
}

void TkitTrayIcon::SetShowHint(bool value)
{
    if (value == showHint_)
        return;
    showHint_ = value;
    Update();
}

void TkitTrayIcon::SetIcon(const Graphics::TIcon& value)
{
    icon_.Assign(value);
    Update();
}

void TkitTrayIcon::SetImageList(ImgList::TCustomImageList* value)
{
    if (value == imageList_)
        return;
    // The old list must let go of the link while the pointer to it is still held; otherwise its
    // later changes would still reach this icon.
    if (imageList_) {
        imageList_->UnRegisterChanges(&imageChangeLink_);
        imageList_->RemoveFreeNotification(this);
    }
    imageList_ = value;
    if (imageList_) {
        // The list is not owned: this request lets Notification clear the pointer when the list is
        // destroyed first.
        imageList_->FreeNotification(this);
        imageList_->RegisterChanges(&imageChangeLink_);
    }
    // With a null list this returns at once, so the icon keeps the last picture it had.
    SetIconByImageIndex();
}

void TkitTrayIcon::SetImageIndex(int value)
{
    // Stored without a range check, since the index may be read from a window before its image
    // list is known.
    imageIndex_ = value;
    SetIconByImageIndex();
}

void TkitTrayIcon::SetIconByImageIndex()
{
    if (!imageList_)
        return;
    // Cleared first, so an index outside the list, such as -1 or Count(), leaves an empty icon
    // instead of the previous picture.
    icon_.SetImage(QImage());
    if (imageIndex_ >= 0 && imageIndex_ < imageList_->Count())
        imageList_->GetIcon(imageIndex_, icon_);
    Update();
}

void TkitTrayIcon::SetIconID(int value)
{
    if (value == iconId_)
        return;
    const bool wasVisible = visible_;
    // The delete request has to carry the old ID, so the icon is hidden before the change and
    // shown again after it. At run time a visible icon raises OnHide and OnShow on the way.
    SetVisible(false);
    iconId_ = value;
    SetVisible(wasVisible);
}

void TkitTrayIcon::SetPopupMenu(Menus::TPopupMenu* value)
{
    if (value == popupMenu_)
        return;
    popupMenu_ = value;
    if (popupMenu_)
        popupMenu_->FreeNotification(this);
}

void TkitTrayIcon::SetVisible(bool value)
{
    if (value == visible_)
        return;
    // Stored before the early return below, so the designer can save Visible without adding an
    // icon; there VisibleOnDesigning decides what is shown.
    visible_ = value;
    // A window being read shows its icon once, in Loaded, with every property in place.
    if (InState(Classes::csDesigning) || InState(Classes::csLoading))
        return;
    if (value)
        Show();
    else
        Hide();
}

void TkitTrayIcon::SetVisibleOnDesigning(bool value)
{
    if (value == visibleOnDesigning_)
        return;
    visibleOnDesigning_ = value;
    if (!InState(Classes::csDesigning))
        return;
    if (value)
        Show();
    else
        Hide();
}

void TkitTrayIcon::PrepareNotifyIconData()
{
    // Every desktop here takes the long tips and balloons of the newer shells.
    const size_t tipLimit = kTrayTipLimit;
    data_.Window = WindowHandle();
    data_.ID = iconId_;
    // Set anew for each request, which also drops the NIF_INFO that ShowInfo leaves behind, so a
    // later Update does not ask for the balloon again.
    data_.Flags = notifyFlags_;
    data_.CallbackMessage = WM_TRAYICONNOTIFY;
    data_.Icon = icon_.ToImage();
    data_.Tip = showHint_ ? CutText(hint_, tipLimit) : std::string();
}

void TkitTrayIcon::Update()
{
    PrepareNotifyIconData();
    (void)kitTrayShell().NotifyIcon(TkitTrayRequest::NIM_MODIFY, data_);  // fails while not shown
}

void TkitTrayIcon::InsertToTray()
{
    try {
        PrepareNotifyIconData();
        (void)kitTrayShell().NotifyIcon(TkitTrayRequest::NIM_ADD, data_);  // a second add is refused
        // Counted once even if Show runs twice, and whatever the shell answers. If the request
        // throws, this is not reached and the count stays as it was.
        if (!inTray_) {
            inTray_ = true;
            ++IconsInTray();
        }
    } catch (const std::exception&) {
        throw EkitTrayIcon(Kitvclconsts::FormatMessage(Kitvclconsts::SkitTrayIcon_ErrInsertTo, {Name()}));
    }
}

void TkitTrayIcon::DeleteFromTray()
{
    // Gone from the count whatever the shell answers: the icon no longer asks to be shown.
    if (inTray_) {
        inTray_ = false;
        --IconsInTray();
    }
    try {
        PrepareNotifyIconData();
        (void)kitTrayShell().NotifyIcon(TkitTrayRequest::NIM_DELETE, data_);
    } catch (const std::exception&) {
        throw EkitTrayIcon(Kitvclconsts::FormatMessage(Kitvclconsts::SkitTrayIcon_ErrDeleteFrom, {Name()}));
    }
}

void TkitTrayIcon::Show()
{
    // Must come before InsertToTray, which copies the flags into the request.
    notifyFlags_ |= NIF_ICON;
    InsertToTray();
    // Set here too, because Show can be called without SetVisible; a following SetVisible(true)
    // then finds nothing to do.
    if (InState(Classes::csDesigning))
        visibleOnDesigning_ = true;
    else
        visible_ = true;
    if (OnShow)
        OnShow(this);
}

void TkitTrayIcon::Hide()
{
    notifyFlags_ &= ~NIF_ICON;
    DeleteFromTray();
    if (InState(Classes::csDesigning))
        visibleOnDesigning_ = false;
    else
        visible_ = false;
    if (OnHide)
        OnHide(this);
    // A main form hidden into the tray would otherwise stay hidden with no icon left to bring it
    // back.
    if (MinimizeToTray)
        ShowMainForm();
    if (Controls::TWinControl* owner = WindowedOwner(); owner && !owner->Visible())
        owner->SetVisible(true);
}

void TkitTrayIcon::ShowMainForm() { Kitvclutils::kitMainFormShow(); }
void TkitTrayIcon::HideMainForm() { Kitvclutils::kitMainFormHide(); }

void TkitTrayIcon::ShowInfo()
{
    // Comes first because it resets Flags; the NIF_INFO set below then stands alone, and the
    // request concerns just the balloon.
    PrepareNotifyIconData();
    data_.InfoFlags = InfoType;
    data_.Flags = NIF_INFO;
    // A negative timeout becomes 0; cast directly, -1 would turn into 4294967295.
    data_.InfoTimeout = static_cast<uint32_t>(std::max(0, InfoTimeout));
    data_.InfoText = CutText(InfoText, kTrayInfoTextLimit);
    data_.InfoTitle = CutText(InfoTitle, kTrayInfoTitleLimit);
    (void)kitTrayShell().NotifyIcon(TkitTrayRequest::NIM_MODIFY, data_);
}

void TkitTrayIcon::ShowCustomInfo(TkitTrayIconInfoType Type, const std::string& Title, const std::string& Text)
{
    // The values stay in the properties, so a later ShowInfo repeats this balloon and
    // WriteProperties stores it.
    InfoType = Type;
    InfoTitle = Title;
    InfoText = Text;
    ShowInfo();
}

void TkitTrayIcon::Loaded()
{
    // The image list and menu are connected first, so the icon appears with its picture. A name
    // that cannot be resolved throws before anything is shown.
    ResolvePendingReferences();
    TkitCustomTimer::Loaded();
    if (!InState(Classes::csDesigning)) {
        if (MinimizeOnStart) {
            Forms::Application().ShowMainForm = false;
            DoMinimize();
        }
        // When Visible was read as true, SetVisible merely recorded it, and the SetVisible(true)
        // in DoMinimize returns at once, so the icon is added here.
        if (visible_)
            Show();
    } else if (visibleOnDesigning_) {
        Show();
    }
}

void TkitTrayIcon::ResolvePendingReferences()
{
    // Answers null when no name was read, which leaves the property alone. A name that is not
    // found, or an icon without an owner, is an error reported with the line where the name stood.
    auto find = [this](TPendingReference& pending, const char* property) -> Classes::TComponent* {
        if (pending.Name.empty())
            return nullptr;
        // Taken out before the search, so a second call does not resolve or report the same name
        // again.
        const TPendingReference taken = std::exchange(pending, TPendingReference{});
        Classes::TComponent* found = Owner() ? Owner()->FindComponent(taken.Name) : nullptr;
        if (!found)
            throw Classes::EReadError("line " + std::to_string(taken.Line) + ": property " + property + " of " + Name() +
                                      " names " + taken.Name + ", which the window does not hold");
        return found;
    };
    if (Classes::TComponent* c = find(pendingImageList_, "ImageList")) {
        auto* list = dynamic_cast<ImgList::TCustomImageList*>(c);
        if (!list)
            throw Classes::EReadError("property ImageList of " + Name() + " names " + c->Name() + ", a " + c->ClassName() +
                                      ", not an image list");
        // The setter also fetches the picture for the image index, which was read earlier while no
        // list was connected.
        SetImageList(list);
    }
    if (Classes::TComponent* c = find(pendingPopupMenu_, "PopupMenu")) {
        auto* menu = dynamic_cast<Menus::TPopupMenu*>(c);
        if (!menu)
            throw Classes::EReadError("property PopupMenu of " + Name() + " names " + c->Name() + ", a " + c->ClassName() +
                                      ", not a popup menu");
        SetPopupMenu(menu);
    }
}

bool TkitTrayIcon::ReadProperty(const std::string& name, Classes::TReader& reader)
{
    using Strings::SameTextAscii;
    if (SameTextAscii(name, "About")) {
        (void)reader.ReadString();  // the library's own text, never kept
    } else if (SameTextAscii(name, "CycleIcons")) {
        SetCycleIcons(reader.ReadBoolean());
    } else if (SameTextAscii(name, "CycleInterval")) {
        // Read as 64 bits so the range check sees the value as written; 4294967296 is refused here
        // instead of wrapping to 0.
        const int64_t ms = reader.ReadInt64();
        if (ms < 0 || ms > std::numeric_limits<uint32_t>::max())
            reader.PropertyError("an interval of 0 to " + std::to_string(std::numeric_limits<uint32_t>::max()) + " ms");
        SetCycleInterval(static_cast<uint32_t>(ms));
    } else if (SameTextAscii(name, "Enabled")) {
        SetEnabled(reader.ReadBoolean());
    } else if (SameTextAscii(name, kIconDataProperty)) {
        Streams::TStringStream stream(reader.ReadBinary());
        Graphics::TIcon picture;
        try {
            picture.LoadFromStream(stream);
        } catch (const Exceptions::Exception& e) {
            // The loader's message is passed on, so a damaged picture is reported as an error of
            // this property.
            reader.PropertyError(e.Message);
        }
        SetIcon(picture);
    } else if (SameTextAscii(name, "Hint")) {
        SetHint(reader.ReadString());
    } else if (SameTextAscii(name, "ImageList")) {
        // Only the name and its line are kept, as the component named may stand later in the
        // window; ResolvePendingReferences looks it up.
        pendingImageList_ = {reader.ReadIdent(), reader.Line()};
    } else if (SameTextAscii(name, "ImageIndex")) {
        SetImageIndex(reader.ReadInteger());
    } else if (SameTextAscii(name, "IconID")) {
        SetIconID(reader.ReadInteger());
    } else if (SameTextAscii(name, "MinimizeToTray")) {
        MinimizeToTray = reader.ReadBoolean();
    } else if (SameTextAscii(name, "MinimizeOnStart")) {
        MinimizeOnStart = reader.ReadBoolean();
    } else if (SameTextAscii(name, "PopupMenu")) {
        pendingPopupMenu_ = {reader.ReadIdent(), reader.Line()};
    } else if (SameTextAscii(name, "PopupByLeft")) {
        PopupByLeft = reader.ReadBoolean();
    } else if (SameTextAscii(name, "ShowHint")) {
        SetShowHint(reader.ReadBoolean());
    } else if (SameTextAscii(name, "Visible")) {
        SetVisible(reader.ReadBoolean());
    } else if (SameTextAscii(name, "VisibleOnDesigning")) {
        SetVisibleOnDesigning(reader.ReadBoolean());
    } else if (SameTextAscii(name, "InfoText")) {
        InfoText = reader.ReadString();
    } else if (SameTextAscii(name, "InfoTitle")) {
        InfoTitle = reader.ReadString();
    } else if (SameTextAscii(name, "InfoTimeout")) {
        InfoTimeout = reader.ReadInteger();
    } else if (SameTextAscii(name, "InfoType")) {
        InfoType = static_cast<TkitTrayIconInfoType>(reader.ReadEnum(kInfoTypeNames));
    } else {
        // A name not known here is left to the inherited reader, whose answer tells whether it was
        // taken.
        return TkitCustomTimer::ReadProperty(name, reader);
    }
    return true;
}

void TkitTrayIcon::WriteProperties(Classes::TWriter& writer) const
{
    TkitCustomTimer::WriteProperties(writer);
    // A reference is stored only where a reader can find it again: a named component of the
    // same owner.
    auto storable = [this](const Classes::TComponent* c) { return c && !c->Name().empty() && c->Owner() == Owner(); };
    // Values equal to the default are left out, and a reader then keeps what a new icon starts
    // with. These tests must therefore agree with the initial values, or stored windows change
    // their meaning.
    if (CycleIcons())
        writer.WriteBoolean("CycleIcons", true);
    if (CycleInterval() != kDefaultCycleInterval)
        writer.WriteInteger("CycleInterval", CycleInterval());
    if (!enabled_)
        writer.WriteBoolean("Enabled", false);
    if (!hint_.empty())
        writer.WriteString("Hint", hint_);
    // An image list gives the picture; without one the picture itself is stored.
    if (!imageList_ && !icon_.Empty())
        writer.WriteBinary(kIconDataProperty, IconFileBytes(icon_.ToImage()));
    if (storable(imageList_))
        writer.WriteIdent("ImageList", imageList_->Name());
    if (imageIndex_ != 0)
        writer.WriteInteger("ImageIndex", imageIndex_);
    if (iconId_ != 0)
        writer.WriteInteger("IconID", iconId_);
    if (MinimizeToTray)
        writer.WriteBoolean("MinimizeToTray", true);
    if (MinimizeOnStart)
        writer.WriteBoolean("MinimizeOnStart", true);
    if (storable(popupMenu_))
        writer.WriteIdent("PopupMenu", popupMenu_->Name());
    if (PopupByLeft)
        writer.WriteBoolean("PopupByLeft", true);
    if (!showHint_)
        writer.WriteBoolean("ShowHint", false);
    if (visible_)
        writer.WriteBoolean("Visible", true);
    if (visibleOnDesigning_)
        writer.WriteBoolean("VisibleOnDesigning", true);
    if (!InfoText.empty())
        writer.WriteString("InfoText", InfoText);
    if (!InfoTitle.empty())
        writer.WriteString("InfoTitle", InfoTitle);
    if (InfoTimeout != kDefaultInfoTimeout)
        writer.WriteInteger("InfoTimeout", InfoTimeout);
    if (InfoType != tiiNone)
        writer.WriteIdent("InfoType", kInfoTypeNames[static_cast<size_t>(InfoType)]);
}

void TkitTrayIcon::Notification(Classes::TComponent* component, Classes::TOperation operation)
{
    TkitCustomTimer::Notification(component, operation);
    if (operation != Classes::TOperation::opRemove)
        return;
    if (component == popupMenu_) {
        popupMenu_ = nullptr;
    } else if (component == imageList_) {
        // The list is still able to take the call at this point; afterwards the destructor and
        // SetImageList see null and do not touch it.
        imageList_->UnRegisterChanges(&imageChangeLink_);
        imageList_ = nullptr;
    }
}

Controls::TWinControl* TkitTrayIcon::WindowedOwner() const { return dynamic_cast<Controls::TWinControl*>(Owner()); }

void TkitTrayIcon::BringOwnerForward()
{
    if (Controls::TWinControl* owner = WindowedOwner()) {
        // Raising changes just the stacking order; activating also gives the window the keyboard.
        // An owner that is no windowed control is left out.
        owner->raise();
        owner->activateWindow();
    }
}

void TkitTrayIcon::WndProc(TMessage& message)
{
    if (message.Msg == WM_TRAYICONNOTIFY) {
        // In the designer or while Enabled is false, tray messages end here and do not reach the
        // inherited handler.
        if (InState(Classes::csDesigning) || !enabled_)
            return;
        Classes::SafeInvoke(this, [&] { Dispatch(message); });
        return;
    }
    if (message.Msg == WM_QUERYENDSESSION) {
        // A result of 1 agrees to the end of the session.
        message.Result = 1;
        return;
    }
    // A restarted taskbar has lost its icons. Deleting first clears inTray_, so the insert counts
    // the icon again and the total is unchanged.
    if (message.Msg == WM_TASKBARCREATED && visible_) {
        // Only the icon comes back: no OnHide or OnShow, and the main form stays as it is.
        Classes::SafeInvoke(this, [this] {
            DeleteFromTray();
            InsertToTray();
        });
    }
    TkitCustomTimer::WndProc(message);
}

void TkitTrayIcon::Dispatch(TMessage& message)
{
    // The position comes from the cursor, in screen coordinates, and LParam says which mouse or
    // balloon event this is.
    const QPoint at = QCursor::pos();
    const Controls::TShiftState shift = Kitsysutils::kitGetShiftState();
    using Controls::TMouseButton;
    switch (message.LParam) {
    case WM_MOUSEMOVE: {
        const QPoint now = QCursor::pos();
        MouseMove(shift, now.x(), now.y());
        break;
    }
    case WM_LBUTTONDOWN:
        // The button is added to the shift state, so the handler finds it there on press and on
        // release alike.
        MouseDown(TMouseButton::mbLeft, shift | Controls::ssLeft, at.x(), at.y());
        leftButtonDown_ = true;
        break;
    case WM_LBUTTONUP:
        MouseUp(TMouseButton::mbLeft, shift | Controls::ssLeft, at.x(), at.y());
        // A click needs a press seen on this icon. WM_LBUTTONDBLCLK does not set the flag, so a
        // release following it alone gives no second Click.
        if (leftButtonDown_)
            Click();
        if (PopupByLeft)
            ShowPopup();
        leftButtonDown_ = false;
        break;
    case WM_LBUTTONDBLCLK: DblClick(); break;
    case WM_RBUTTONDOWN: MouseDown(TMouseButton::mbRight, shift | Controls::ssRight, at.x(), at.y()); break;
    case WM_RBUTTONUP:
        MouseUp(TMouseButton::mbRight, shift | Controls::ssRight, at.x(), at.y());
        ShowPopup();
        break;
    case WM_MBUTTONDOWN: MouseDown(TMouseButton::mbMiddle, shift | Controls::ssMiddle, at.x(), at.y()); break;
    case WM_MBUTTONUP: MouseUp(TMouseButton::mbMiddle, shift | Controls::ssMiddle, at.x(), at.y()); break;
    case NIN_BALLOONSHOW:
        if (OnBalloonShow)
            OnBalloonShow(this);
        break;
    case NIN_BALLOONTIMEOUT:
        if (OnBalloonTimeout)
            OnBalloonTimeout(this);
        break;
    case NIN_BALLOONUSERCLICK:
        if (OnBalloonClick)
            OnBalloonClick(this);
        break;
    // Calls the inherited procedure, not this class's WndProc, which would send the message
    // straight back here.
    default: TkitCustomTimer::WndProc(message); break;
    }
}

void TkitTrayIcon::MouseMove(Controls::TShiftState Shift, int X, int Y)
{
    if (OnMouseMove)
        OnMouseMove(this, Shift, X, Y);
}

void TkitTrayIcon::MouseDown(Controls::TMouseButton Button, Controls::TShiftState Shift, int X, int Y)
{
    if (OnMouseDown)
        OnMouseDown(this, Button, Shift, X, Y);
}

void TkitTrayIcon::MouseUp(Controls::TMouseButton Button, Controls::TShiftState Shift, int X, int Y)
{
    // Done before the handler runs, so a window the handler opens is not covered by the owner
    // afterwards.
    BringOwnerForward();
    if (OnMouseUp)
        OnMouseUp(this, Button, Shift, X, Y);
}

void TkitTrayIcon::Click()
{
    if (OnClick)
        OnClick(this);
}

void TkitTrayIcon::ShowPopup()
{
    if (!popupMenu_ || !popupMenu_->AutoPopup)
        return;
    // Taken before the waiting events run, so the menu opens where the click was even if the
    // pointer moves meanwhile.
    const QPoint at = QCursor::pos();
    Forms::Application().ProcessMessages();
    if (!popupMenu_)
        return;  // the menu went while the waiting events ran
    BringOwnerForward();
    // Set before the menu opens, so its handlers can tell which component it was opened for.
    popupMenu_->PopupComponent = this;
    popupMenu_->Popup(at.x(), at.y());
    if (OnPopupMenu)
        OnPopupMenu(this);
}

void TkitTrayIcon::DblClick()
{
    // The first default item at the menu's top level takes the place of hiding or showing the main
    // form. With PopupByLeft this is skipped, as the left button already opens the menu.
    if (popupMenu_ && popupMenu_->AutoPopup && !PopupByLeft) {
        Menus::TMenuItem& items = popupMenu_->Items();
        for (int i = 0; i < items.Count(); ++i) {
            if (!items.Items(i)->Default)
                continue;
            items.Items(i)->Click();
            if (OnDblClick)
                OnDblClick(this);
            BringOwnerForward();
            return;
        }
    }
    if (InState(Classes::csDesigning))
        return;
    if (Controls::TWinControl* owner = WindowedOwner(); MinimizeToTray && owner) {
        // The owner's visibility picks the direction, while the form hidden or shown is the main
        // form.
        if (owner->Visible())
            HideMainForm();
        else
            ShowMainForm();
    }
    if (OnDblClick)
        OnDblClick(this);
}

void TkitTrayIcon::DoMinimize()
{
    if (InState(Classes::csDesigning))
        return;
    HideMainForm();
    // Does nothing if the icon is already visible; otherwise it adds the icon, which is then the
    // way back to the hidden form.
    SetVisible(true);
    if (OnMinimize)
        OnMinimize(this);
}

void TkitTrayIcon::Timer()
{
    // Wraps after the last image: with three images, 2 is followed by 0. An empty list gives a
    // limit of -1, so index 0 stays 0. Without a list the index just counts on.
    if (imageList_ && imageIndex_ >= imageList_->Count() - 1)
        SetImageIndex(0);
    else
        SetImageIndex(imageIndex_ + 1);
    if (OnCycleIcons)
        OnCycleIcons(this);
}

void TkitTrayIcon::HookAppProc(TMessage& message)
{
    // Reached from the shared filter whenever the main form is minimized; icons without
    // MinimizeToTray ignore it.
    if (message.Msg == WM_SIZE && message.WParam == SIZE_MINIMIZED && MinimizeToTray)
        DoMinimize();
}

}  // namespace kitComponents
