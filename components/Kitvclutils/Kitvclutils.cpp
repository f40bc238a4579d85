/*
 * Places forms on the monitors, shows and hides the main form, walks components and controls, and
 * finds running copies and shell icons. Each placing routine turns a form's bounds into a
 * rectangle, picks the monitor for it, takes that monitor's work area and sets new bounds of the
 * same size. The main form is asked for anew at each use and may be null. Icons are looked up by
 * number in a table, then in the desktop theme, then among Qt's own file icons.
 */
#include "components/Kitvclutils/Kitvclutils.h"

#include <QElapsedTimer>
#include <QFileIconProvider>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>

#include <algorithm>
#include <climits>

#include "components/Kitsysutils/Kitsysutils_SysInfo.h"
#include "framework/visual/core/InstanceGuard.h"
#include "framework/visual/text/QtText.h"

namespace Kitvclutils {

using Types::TRect;

namespace {

constexpr int kLargeIconSize = 32;
constexpr int kSmallIconSize = 16;
constexpr const char* kInstanceSuffix = ".OneInstance.";

Forms::TCustomForm* MainForm() { return Forms::Application().MainForm(); }

// Right and bottom lie just past the form: Left 100 with Width 400 gives a right edge of 500.
TRect FormRect(const Forms::TCustomForm& form)
{
    return Types::Rect(form.Left(), form.Top(), form.Left() + form.Width(), form.Top() + form.Height());
}

// The monitor holding most of r, else the nearest one; nullptr without monitors.
QScreen* MonitorFromRect(const TRect& r)
{
    const QRect area = QtText::ToQRect(r);
    QScreen* best = nullptr;
    qint64 bestOverlap = 0;
    // Starts at the largest value so that the first monitor is accepted at whatever distance it
    // has; a result is then null only without monitors.
    qint64 bestDistance = LLONG_MAX;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        const QRect common = g.intersected(area);
        // Widened before multiplying, so that the area is computed in 64 bits. On equal overlaps
        // the earlier monitor stays, since only a larger one replaces it.
        const qint64 overlap = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (overlap > bestOverlap) {
            best = screen;
            bestOverlap = overlap;
            continue;
        }
        // Distance matters only while no monitor has overlapped; after that a near monitor must
        // not displace one that holds part of the area.
        if (bestOverlap > 0)
            continue;
        // The gap on each axis, 0 where the ranges meet. For a monitor spanning 0 to 1919 and an
        // area starting at 2000, dx is 2000 - 1919 = 81. Squared distances are enough for
        // comparing.
        const qint64 dx = std::max({0, g.left() - area.right(), area.left() - g.right()});
        const qint64 dy = std::max({0, g.top() - area.bottom(), area.top() - g.bottom()});
        if (dx * dx + dy * dy < bestDistance) {
            best = screen;
            bestDistance = dx * dx + dy * dy;
        }
    }
    return best;
}

TRect WorkAreaOf(const TRect& r)
{
    if (QScreen* screen = MonitorFromRect(r))
        return QtText::FromQRect(screen->availableGeometry());
    return Kitsysutils::kitGetWorkAreaRect();
}

// Step 4 of the placing rules: inside W, the left and top edges winning for a larger form.
void KeepInside(int& x, int& y, int width, int height, const TRect& w)
{
    x = std::max(x, w.Left);
    y = std::max(y, w.Top);
    if (x + width > w.Right)
        x = w.Right - width;
    if (y + height > w.Bottom)
        y = w.Bottom - height;
    // Needed again because the right and bottom corrections can push a large form past the other
    // edge: with an area from 0 to 1000, a width of 1200 gives x = -200, which returns to 0 here.
    x = std::max(x, w.Left);
    y = std::max(y, w.Top);
}

// The shell library's icon numbers that have a counterpart in the freedesktop icon names.
struct TShellIcon {
    int Index;
    const char* ThemeName;
};
// Searched by Index, not by position, so gaps are allowed: 30, 33 and 37 have no row and give an
// empty name.
constexpr TShellIcon kShellIcons[] = {
    {0, "text-x-generic"},        {1, "x-office-document"},   {2, "application-x-executable"},
    {3, "folder"},                {4, "folder-open"},         {5, "media-floppy"},
    {6, "media-floppy"},          {7, "drive-removable-media"}, {8, "drive-harddisk"},
    {9, "network-server"},        {10, "network-offline"},    {11, "media-optical"},
    {12, "drive-multidisk"},      {13, "applications-other"}, {14, "network-workgroup"},
    {15, "computer"},             {16, "printer"},            {17, "network-workgroup"},
    {18, "network-workgroup"},    {19, "view-list-details"},  {20, "document-open-recent"},
    {21, "preferences-system"},   {22, "system-search"},      {23, "help-browser"},
    {24, "system-run"},           {25, "system-suspend"},     {26, "media-eject"},
    {27, "system-shutdown"},      {28, "folder-remote"},      {29, "emblem-symbolic-link"},
    {31, "user-trash"},           {32, "user-trash-full"},    {34, "user-desktop"},
    {35, "preferences-desktop"},  {36, "folder"},             {38, "audio-card"},
};

// A fallback from Qt's own file icons where the theme lacks the name.
QIcon ProviderIcon(int index)
{
    QFileIconProvider provider;
    // Coarser than the theme names: full and empty waste baskets share one picture, as do open and
    // closed folders. Other numbers return a null icon, which the caller turns into empty
    // pictures.
    switch (index) {
    case 3: case 4: case 36: return provider.icon(QAbstractFileIconProvider::Folder);
    case 8: case 12: return provider.icon(QAbstractFileIconProvider::Drive);
    case 15: return provider.icon(QAbstractFileIconProvider::Computer);
    case 31: case 32: return provider.icon(QAbstractFileIconProvider::Trashcan);
    case 9: case 14: case 17: case 18: return provider.icon(QAbstractFileIconProvider::Network);
    case 0: case 1: case 2: return provider.icon(QAbstractFileIconProvider::File);
    default: return {};
    }
}

}  // namespace

void kitDelay(unsigned Milliseconds)
{
    // The time is checked only after a round of messages, so a slow event handler can stretch the
    // delay. Handlers run inside this call, so what the caller read before it may have changed
    // afterwards.
    QElapsedTimer timer;
    timer.start();
    do
        Forms::Application().ProcessMessages();
    while (timer.elapsed() < static_cast<qint64>(Milliseconds));
}

void kitForEachComponent(Classes::TComponent* Owner, const Classes::TClassInfo* ClassFilter, const TkitObjectProc& Proc)
{
    if (!Owner || !Proc)
        return;
    // The count is read again on each turn while i moves on by one, so a Proc that adds or removes
    // components changes what the walk visits.
    for (int i = 0; i < Owner->ComponentCount(); ++i) {
        Classes::TComponent* c = Owner->Components(i);
        if (!ClassFilter || c->InheritsFrom(*ClassFilter))
            Proc(c);
    }
}

void kitForEachControl(Controls::TWinControl* Parent, const Classes::TClassInfo* ClassFilter, const TkitObjectProc& Proc)
{
    if (!Parent || !Proc)
        return;
    // Children of a child are not visited; a Proc that wants them has to walk them itself.
    for (int i = 0; i < Parent->ControlCount(); ++i) {
        Controls::TControl* c = Parent->Controls(i);
        if (!ClassFilter || c->InheritsFrom(*ClassFilter))
            Proc(c);
    }
}

void kitApplicationTaskBarButtonShow()
{
    if (Forms::TCustomForm* form = MainForm())
        form->SetShowInTaskBar(true);
}

void kitApplicationTaskBarButtonHide()
{
    // A hidden main form has no entry to take away: leave its flags alone.
    if (Forms::TCustomForm* form = MainForm(); form && form->isVisible() && form->ShowInTaskBar())
        form->SetShowInTaskBar(false);
}

void kitMainFormShow()
{
    kitApplicationTaskBarButtonShow();
    if (Forms::TCustomForm* form = MainForm()) {
        form->SetVisible(true);
        // Only a minimised form is restored, so a maximised one keeps its size.
        if (form->isMinimized())
            form->showNormal();
    }
}

void kitMainFormHide()
{
    // Must come before the form is hidden: the task-bar routine leaves an invisible form alone, so
    // in the other order the entry's flag would stay set.
    kitApplicationTaskBarButtonHide();
    if (Forms::TCustomForm* form = MainForm())
        form->SetVisible(false);
}

TRect kitGetWorkAreaRectByForm(const Forms::TCustomForm* Form)
{
    if (!Form)
        return Kitsysutils::kitGetWorkAreaRect();
    return WorkAreaOf(FormRect(*Form));
}

// A rectangle of one pixel, so that the point has an area to overlap the monitor it lies on.
TRect kitGetWorkAreaRectByPoint(int X, int Y) { return WorkAreaOf(Types::Rect(X, Y, X + 1, Y + 1)); }

void kitFormCenterScreen(Forms::TCustomForm* Form)
{
    if (!Form)
        return;
    const TRect w = kitGetWorkAreaRectByForm(Form);
    // An area of 1920 and a form of 800 leave (1920 - 800) / 2 = 560 on the left. The position is
    // not clamped, so a form larger than the area extends past both sides.
    Form->SetBounds(w.Left + (w.Width() - Form->Width()) / 2, w.Top + (w.Height() - Form->Height()) / 2,
                    Form->Width(), Form->Height());
}

void kitFormCenterForm(Forms::TCustomForm* Form, const Forms::TCustomForm* ParentForm)
{
    if (!Form)
        return;
    if (!ParentForm || !ParentForm->Visible()) {
        kitFormCenterScreen(Form);
        return;
    }
    // The parent's monitor decides, so Form moves there even from another one. A parent at 100
    // with width 400 and a form of 600 give x = (400 - 600) / 2 + 100 = 0 before clamping.
    const TRect w = kitGetWorkAreaRectByForm(ParentForm);
    int x = (ParentForm->Width() - Form->Width()) / 2 + ParentForm->Left();
    int y = (ParentForm->Height() - Form->Height()) / 2 + ParentForm->Top();
    KeepInside(x, y, Form->Width(), Form->Height(), w);
    Form->SetBounds(x, y, Form->Width(), Form->Height());
}

void kitFormFitToScreen(Forms::TCustomForm* Form)
{
    if (!Form)
        return;
    // For a form wholly outside the monitors this is the nearest one's area, which brings the form
    // back into view.
    const TRect w = kitGetWorkAreaRectByForm(Form);
    int x = Form->Left();
    int y = Form->Top();
    KeepInside(x, y, Form->Width(), Form->Height(), w);
    Form->SetBounds(x, y, Form->Width(), Form->Height());
}

// Built from the current title, so a title changed at run time changes the identity that the two
// routines below look for by default.
std::string kitApplicationInstanceIdentity() { return Forms::Application().Title() + kInstanceSuffix; }

std::string kitFindPrevInstance(const std::string& Identity)
{
    return InstanceGuard::FindRunningCopy(Identity.empty() ? kitApplicationInstanceIdentity() : Identity);
}

bool kitActivatePrevInstance(const std::string& Identity)
{
    return InstanceGuard::AskRunningCopyToComeForward(Identity.empty() ? kitApplicationInstanceIdentity() : Identity);
}

std::string kitShell32IconName(int Index)
{
    for (const TShellIcon& icon : kShellIcons)
        if (icon.Index == Index)
            return icon.ThemeName;
    return {};
}

void kitGetShell32Icon(int Index, Graphics::TIcon* LargeIcon, Graphics::TIcon* SmallIcon)
{
    QIcon icon;
    try {
        const std::string name = kitShell32IconName(Index);
        if (!name.empty())
            icon = QIcon::fromTheme(QString::fromLatin1(name.c_str()));
        // The name test keeps unknown numbers away from the fallback; they stay null and end as
        // empty pictures.
        if (icon.isNull() && !name.empty())
            icon = ProviderIcon(Index);
    } catch (...) {
        icon = QIcon();  // an icon that cannot be had leaves the pictures empty
    }
    const auto fill = [&icon](Graphics::TIcon* target, int size) {
        if (!target)
            return;
        // A null icon still sets an empty image, so a picture the target held before does not
        // remain.
        target->SetImage(icon.isNull() ? QImage() : icon.pixmap(size, size).toImage());
    };
    fill(LargeIcon, kLargeIconSize);
    fill(SmallIcon, kSmallIconSize);
}

}  // namespace Kitvclutils
