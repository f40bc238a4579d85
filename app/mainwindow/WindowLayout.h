// Building a window control by control from its layout list: each control made with the
// window as owner, named, put in its parent at a position of the list (left, top, width,
// height in the parent's client coordinates), with its caption, hint and help topic.
// User-interface thread.
//
// Decisions: docs/layout-choices.md.
#pragma once

#include <array>
#include <string>
#include <vector>
#include <type_traits>

#include "framework/visual/controls/Controls.h"
#include "framework/visual/controls/StdCtrls.h"
#include "framework/visual/graphics/Graphics.h"

namespace WindowLayout {

// Makes a control owned by owner, names it and places it in parent.  A label keeps the
// list's size (FitTexts widens what does not fit).
template <class T>
T* Place(Classes::TComponent* owner, Controls::TWinControl* parent, const char* name, Types::TRect bounds,
         const std::string& caption = "", const std::string& hint = "", int helpContext = 0)
{
    T* c = new T(owner);
    if constexpr (std::is_base_of_v<StdCtrls::TCustomLabel, T>)
        c->SetAutoSize(false);
    if (name) {
        c->SetName(name);
        c->setObjectName(name);
    }
    c->SetParent(parent);
    c->SetBounds(bounds.Left, bounds.Top, bounds.Width(), bounds.Height());
    if (!caption.empty())
        c->SetCaption(caption);
    c->SetHint(hint);
    c->HelpContext = helpContext;
    return c;
}

// The rectangle of a layout list's entry.
inline Types::TRect B(int left, int top, int width, int height) { return Types::Bounds(left, top, width, height); }

// The font in bold.
inline Graphics::TFont BoldOf(const Graphics::TFont& font)
{
    Graphics::TFont bold = font;
    bold.Style |= Graphics::fsBold;
    return bold;
}

// A choice list's items behind its neutral first item "Unknown".
inline std::vector<std::string> WithUnknown(std::vector<std::string> items)
{
    items.insert(items.begin(), "Unknown");
    return items;
}

// A fixed vocabulary as a list's items.
template <size_t N>
std::vector<std::string> Names(const std::array<const char*, N>& names)
{
    return std::vector<std::string>(names.begin(), names.end());
}

// A button glyph from the built-in bitmap resource of that number.
inline void LoadGlyph(Graphics::TBitmap& glyph, int resource) { glyph.LoadFromResourceName("bitmap-" + std::to_string(resource)); }

}  // namespace WindowLayout
