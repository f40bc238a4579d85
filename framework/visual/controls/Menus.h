// Menus: TMenuItem (a caption, hint, state and click event, with sub-items) and TPopupMenu
// (a tree of items shown at a point, over Qt's QMenu).  A control with a PopupMenu shows it
// on a right click.  A highlighted item's hint becomes the application's hint.  Tests script
// popups with ScriptedPopups (the chosen item by caption).  User-interface thread.
//
// Decisions: docs/framework.md, section "Menus, file dialogs and the choice controls".
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "framework/visual/core/Classes.h"
#include "framework/visual/core/Types.h"

class QMenu;

namespace Menus {

// The caption that makes an item a separator line.
constexpr const char* kSeparatorCaption = "-";

class TMenuItem : public Classes::TComponent {
    FG_CLASS(TMenuItem, TComponent)
public:
    explicit TMenuItem(Classes::TComponent* owner) : TComponent(owner) {}
    ~TMenuItem() override;

    // '&' marks the mnemonic letter; "-" makes a separator.
    std::string Caption;
    // The long part is shown in the status line while the item is highlighted.
    std::string Hint;
    bool Enabled = true;
    bool Visible = true;
    bool Checked = false;
    // The item a double click on what owns the menu runs (shown in bold).
    bool Default = false;
    int HelpContext = 0;
    Classes::TNotifyEvent OnClick;

    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int index) const { return items_.at(static_cast<size_t>(index)); }
    TMenuItem* Parent() const { return parent_; }
    // Adds item as the last sub-item (taking it from an earlier parent).
    void Add(TMenuItem* item);
    void Remove(TMenuItem* item);
    int IndexOf(const TMenuItem* item) const;
    bool IsLine() const { return Caption == kSeparatorCaption; }
    // Runs OnClick when the item is enabled.
    virtual void Click();

private:
    std::vector<TMenuItem*> items_;
    TMenuItem* parent_ = nullptr;
};

class TPopupMenu : public Classes::TComponent {
    FG_CLASS(TPopupMenu, TComponent)
public:
    explicit TPopupMenu(Classes::TComponent* owner);
    ~TPopupMenu() override;

    // The root item; its sub-items are the menu.
    TMenuItem& Items() { return *items_; }
    // Shown by a right click on a control that names this menu.
    bool AutoPopup = true;
    // The control the menu was last shown for.
    Classes::TComponent* PopupComponent = nullptr;
    // Runs before the menu shows (items may be changed there).
    Classes::TNotifyEvent OnPopup;

    // Shows the menu at a screen point and waits until it closes; a chosen item's OnClick runs.
    virtual void Popup(int x, int y);
    // A Qt menu of the visible items, whose actions click the items and show their hints.
    // REQUIRES: the menu outlives the returned QMenu's use.
    std::unique_ptr<QMenu> BuildQMenu();

private:
    std::unique_ptr<TMenuItem> items_;
};

// While it lives, popups are not shown but recorded, and the item whose caption (without
// '&') is next in the queue is clicked ("" clicks nothing).
class ScriptedPopups {
public:
    struct Shown {
        TPopupMenu* Menu;
        Types::TPoint At;
        std::vector<std::string> Captions;  // the visible items, "-" for separators
    };
    explicit ScriptedPopups(std::deque<std::string> choices = {});
    ~ScriptedPopups();
    ScriptedPopups(const ScriptedPopups&) = delete;
    ScriptedPopups& operator=(const ScriptedPopups&) = delete;

    void Push(std::string caption) { choices_.push_back(std::move(caption)); }
    const std::vector<Shown>& Log() const { return log_; }

private:
    friend class TPopupMenu;
    std::deque<std::string> choices_;
    std::vector<Shown> log_;
    ScriptedPopups* previous_;
};

// A caption without its mnemonic marks ("&&" stays one '&').
std::string StripHotkey(const std::string& caption);

// A keyboard shortcut in one word: the key's virtual-key code in the low byte and the
// modifiers scShift, scCtrl and scAlt above it (the form stored forms and shell links keep).
using TShortCut = uint16_t;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;
// The shortcut as text, modifiers first in the order "Shift+", "Ctrl+", "Alt+", then the key
// ("A", "5", "F5", "Del", "PgUp"...); "" for 0 or a key without a name.
std::string ShortCutToText(TShortCut shortCut);
// The reverse, without regard to case and to the order of the modifiers; 0 for a text that
// names no key.
TShortCut TextToShortCut(const std::string& text);

}  // namespace Menus
