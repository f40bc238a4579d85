// Building a window control by control from its layout list: each control made with the
// window as owner, named, put in its parent at a position of the list (left, top, width,
// height in the parent's client coordinates), with its caption, hint and help topic.
// User-interface thread.
//
// Decisions: docs/layout-choices.md.
#pragma once

#include <string>
#include <type_traits>

#include "framework/visual/controls/Controls.h"
#include "framework/visual/controls/StdCtrls.h"

namespace WindowLayout {

// Makes a control owned by owner, names it and places it in parent.  A label keeps the
// list's size (FitLabels widens what does not fit).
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

}  // namespace WindowLayout
