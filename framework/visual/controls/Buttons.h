// TSpeedButton: a button drawn by the layer, with a glyph (a bitmap) and a caption laid out
// around it; it can stay down as one of a group (GroupIndex).  It takes no keyboard focus.
// User-interface thread.
//
// Decisions: docs/framework.md, section "Menus, file dialogs and the choice controls".
#pragma once

#include <memory>

#include "framework/visual/controls/Controls.h"
#include "framework/visual/graphics/Graphics.h"

namespace Buttons {

enum class TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

class TSpeedButton : public Controls::TGraphicControl {
    FG_CLASS(TSpeedButton, TGraphicControl)
public:
    explicit TSpeedButton(Classes::TComponent* owner);
    ~TSpeedButton() override;

    // The picture beside the caption (the colour of its bottom-left pixel is transparent).
    Graphics::TBitmap& Glyph() { return *glyph_; }
    TButtonLayout Layout() const { return layout_; }
    void SetLayout(TButtonLayout layout);
    // Pixels between glyph and caption.
    int Spacing = 4;
    bool Flat = false;
    // Buttons of one parent with the same non-zero GroupIndex: pressing one puts it down and
    // the others up.
    int GroupIndex = 0;
    bool AllowAllUp = false;
    bool Down() const { return down_; }
    void SetDown(bool down);
    // Presses the button: a grouped button goes down, then OnClick runs.
    void Click() override;

protected:
    void Paint() override;
    void MouseDown(Controls::TMouseButton button, Controls::TShiftState shift, int x, int y) override;
    void MouseUp(Controls::TMouseButton button, Controls::TShiftState shift, int x, int y) override;

private:
    std::unique_ptr<Graphics::TBitmap> glyph_;
    TButtonLayout layout_ = TButtonLayout::blGlyphLeft;
    bool down_ = false;
    bool pressing_ = false;  // the mouse button is held on it
};

}  // namespace Buttons
