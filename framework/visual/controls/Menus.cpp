/*
 * Builds Qt menus from trees of TMenuItem, runs them, and turns shortcut words into text and back.
 * Popup runs OnPopup first and then takes one of two ways: with a ScriptedPopups alive it records
 * the menu and clicks the next scripted caption, otherwise it builds a fresh QMenu and waits in
 * it. Both ways end in TMenuItem::Click inside SafeInvoke, so an exception from an item's handler
 * goes to HandleException. The two shortcut functions share one key table and one modifier table,
 * which keeps them each other's reverse.
 */
#include "framework/visual/controls/Menus.h"

#include <QAction>
#include <QFont>
#include <QMenu>

#include <algorithm>

#include "framework/visual/forms/Forms.h"
#include "framework/visual/text/QtText.h"

namespace Menus {

namespace {

// Null while popups are shown for real. It returns a reference, so ScriptedPopups can swap itself
// in and put the earlier one back.
ScriptedPopups*& CurrentScript()
{
    static ScriptedPopups* script = nullptr;
    return script;
}

// The lambdas keep plain TMenuItem pointers, so the items must stay alive as long as the QMenu can
// fire. An invisible item is skipped together with its sub-items.
void AddItems(TMenuItem& parent, QMenu& menu)
{
    for (int i = 0; i < parent.Count(); ++i) {
        TMenuItem* item = parent.Items(i);
        if (!item->Visible)
            continue;
        if (item->IsLine()) {
            menu.addSeparator();
            continue;
        }
        // An item with sub-items becomes a submenu and gets no action, so its own OnClick does not
        // run from the Qt menu.
        if (item->Count() > 0) {
            QMenu* sub = menu.addMenu(QtText::ToQString(item->Caption));
            sub->setEnabled(item->Enabled);
            AddItems(*item, *sub);
            continue;
        }
        QAction* action = menu.addAction(QtText::ToQString(item->Caption));
        action->setEnabled(item->Enabled);
        // Qt ignores setChecked on an action that is not checkable, so this comes first. A click
        // flips only Qt's mark; item->Checked stays as it is unless a handler changes it.
        action->setCheckable(item->Checked);
        action->setChecked(item->Checked);
        if (item->Default) {
            QFont bold = action->font();
            bold.setBold(true);
            action->setFont(bold);
        }
        QObject::connect(action, &QAction::triggered, action,
                         [item] { Classes::SafeInvoke(item, [item] { item->Click(); }); });
        QObject::connect(action, &QAction::hovered, action,
                         [item] { Forms::Application().SetHint(Forms::GetLongHint(item->Hint)); });
    }
}

// Searches depth first, an item before its sub-items, and returns the first match. A disabled item
// can be found too, but its Click then does nothing.
TMenuItem* FindByCaption(TMenuItem& parent, const std::string& caption)
{
    for (int i = 0; i < parent.Count(); ++i) {
        TMenuItem* item = parent.Items(i);
        if (!item->Visible || item->IsLine())
            continue;
        if (StripHotkey(item->Caption) == caption)
            return item;
        if (TMenuItem* found = FindByCaption(*item, caption))
            return found;
    }
    return nullptr;
}

}  // namespace

std::string StripHotkey(const std::string& caption)
{
    // "&Save && Close" gives "Save & Close": a single '&' is dropped, a pair leaves one.
    std::string out;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&') {
            if (i + 1 < caption.size() && caption[i + 1] == '&')
                out += caption[++i];
            continue;
        }
        out += caption[i];
    }
    return out;
}

TMenuItem::~TMenuItem()
{
    // Sub-items are not deleted here, only unlinked, so that none keeps a pointer to a parent that
    // is gone.
    for (TMenuItem* item : items_)
        item->parent_ = nullptr;
    if (parent_)
        parent_->Remove(this);
}

void TMenuItem::Add(TMenuItem* item)
{
    // Leaving the old parent first keeps an item in one list at a time; adding it again to the
    // same parent moves it to the end.
    if (item->parent_)
        item->parent_->Remove(item);
    items_.push_back(item);
    item->parent_ = this;
}

void TMenuItem::Remove(TMenuItem* item)
{
    auto it = std::find(items_.begin(), items_.end(), item);
    // An item of another parent must keep its parent_, so nothing changes unless it was found
    // here.
    if (it == items_.end())
        return;
    items_.erase(it);
    item->parent_ = nullptr;
}

int TMenuItem::IndexOf(const TMenuItem* item) const
{
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TMenuItem::Click()
{
    if (Enabled && OnClick)
        OnClick(this);
}

TPopupMenu::TPopupMenu(Classes::TComponent* owner) : TComponent(owner), items_(std::make_unique<TMenuItem>(nullptr)) {}

TPopupMenu::~TPopupMenu() = default;

std::unique_ptr<QMenu> TPopupMenu::BuildQMenu()
{
    auto menu = std::make_unique<QMenu>();
    AddItems(*items_, *menu);
    return menu;
}

void TPopupMenu::Popup(int x, int y)
{
    if (OnPopup)
        OnPopup(this);
    if (ScriptedPopups* script = CurrentScript()) {
        ScriptedPopups::Shown shown{this, {x, y}, {}};
        for (int i = 0; i < items_->Count(); ++i)
            if (items_->Items(i)->Visible)
                shown.Captions.push_back(items_->Items(i)->Caption);
        script->log_.push_back(std::move(shown));
        if (script->choices_.empty())
            return;
        const std::string choice = std::move(script->choices_.front());
        // Taken off the queue before the click, so a popup opened by the item's handler gets the
        // next choice.
        script->choices_.pop_front();
        if (TMenuItem* item = FindByCaption(*items_, choice))
            Classes::SafeInvoke(item, [item] { item->Click(); });
        return;
    }
    if (!Forms::TApplication::HasDisplay())
        return;  // nobody to choose
    std::unique_ptr<QMenu> menu = BuildQMenu();
    menu->exec(QPoint(x, y));
}

ScriptedPopups::ScriptedPopups(std::deque<std::string> choices)
    : choices_(std::move(choices)), previous_(std::exchange(CurrentScript(), this))
{
}

// Scripts nest: they must be destroyed in the reverse order of their creation, or CurrentScript
// would name the wrong one.
ScriptedPopups::~ScriptedPopups() { CurrentScript() = previous_; }

namespace {

struct TKeyName {
    uint8_t Key;
    const char* Name;
};
// Keys whose name is not their own character.
constexpr TKeyName kKeyNames[] = {
    {0x08, "BkSp"}, {0x09, "Tab"},  {0x0D, "Enter"}, {0x1B, "Esc"},   {0x20, "Space"},
    {0x21, "PgUp"}, {0x22, "PgDn"}, {0x23, "End"},   {0x24, "Home"},  {0x25, "Left"},
    {0x26, "Up"},   {0x27, "Right"}, {0x28, "Down"},  {0x2D, "Ins"},   {0x2E, "Del"},
};
constexpr uint8_t kFirstFunctionKey = 0x70;  // F1
constexpr int kFunctionKeyCount = 24;
constexpr TShortCut kKeyMask = 0x00FF;

struct TModifier {
    TShortCut Bit;
    const char* Prefix;
};
// This order is the order of the prefixes in ShortCutToText: 0x6053 gives "Shift+Ctrl+S".
constexpr TModifier kModifiers[] = {{scShift, "Shift+"}, {scCtrl, "Ctrl+"}, {scAlt, "Alt+"}};

std::string KeyName(uint8_t key)
{
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z'))
        return std::string(1, static_cast<char>(key));
    // Key 0x74 gives 0x74 - 0x70 + 1 = 5, so "F5"; the range ends at 0x87, "F24".
    if (key >= kFirstFunctionKey && key < kFirstFunctionKey + kFunctionKeyCount)
        return "F" + std::to_string(key - kFirstFunctionKey + 1);
    for (const TKeyName& k : kKeyNames)
        if (k.Key == key)
            return k.Name;
    return {};
}

std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace

std::string ShortCutToText(TShortCut shortCut)
{
    const std::string key = KeyName(static_cast<uint8_t>(shortCut & kKeyMask));
    if (key.empty())
        return {};
    std::string text;
    for (const TModifier& m : kModifiers)
        if (shortCut & m.Bit)
            text += m.Prefix;
    return text + key;
}

TShortCut TextToShortCut(const std::string& text)
{
    std::string rest = Upper(text);
    TShortCut modifiers = 0;
    // Passes repeat until none finds a prefix, so the order is free: "alt+shift+f4" loses "ALT+",
    // then "SHIFT+", and "F4" gives 0xA073. A prefix with nothing after it is left in place,
    // matches no key name and ends in 0.
    for (bool found = true; found;) {
        found = false;
        for (const TModifier& m : kModifiers) {
            const std::string prefix = Upper(m.Prefix);
            if (rest.size() > prefix.size() && rest.compare(0, prefix.size(), prefix) == 0) {
                modifiers |= m.Bit;
                rest.erase(0, prefix.size());
                found = true;
            }
        }
    }
    for (int key = 1; key <= kKeyMask; ++key)
        if (const std::string name = KeyName(static_cast<uint8_t>(key)); !name.empty() && Upper(name) == rest)
            return static_cast<TShortCut>(modifiers | key);
    return 0;
}

}  // namespace Menus
