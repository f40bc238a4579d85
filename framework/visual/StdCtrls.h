// Standard text controls.  TLabel: a caption drawn by alignment and layout, optionally
// wrapped, sized to its text with AutoSize, transparent or filled with Color.
// User-interface thread.
#pragma once

#include "framework/visual/Controls.h"

namespace StdCtrls {

enum class TTextLayout { tlTop, tlCenter, tlBottom };

class TCustomLabel : public Controls::TGraphicControl {
    FG_CLASS(TCustomLabel, TGraphicControl)
public:
    explicit TCustomLabel(Classes::TComponent* owner);

    Controls::TAlignment Alignment() const { return alignment_; }
    void SetAlignment(Controls::TAlignment v);
    TTextLayout Layout() const { return layout_; }
    void SetLayout(TTextLayout v);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool v);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v);
    bool ShowAccelChar() const { return showAccelChar_; }
    void SetShowAccelChar(bool v);
    void SetAutoSize(bool value) override;

protected:
    void Paint() override;
    void TextChanged() override;
    void FontChanged() override;
    // Sizes the label to its text (keeping the width when wrapping).
    void AdjustBounds();

private:
    uint32_t TextFlags() const;
    Controls::TAlignment alignment_ = Controls::TAlignment::taLeftJustify;
    TTextLayout layout_ = TTextLayout::tlTop;
    bool wordWrap_ = false;
    bool transparent_ = false;
    bool showAccelChar_ = true;
};

class TLabel : public TCustomLabel {
    FG_CLASS(TLabel, TCustomLabel)
public:
    explicit TLabel(Classes::TComponent* owner) : TCustomLabel(owner) {}
};

}  // namespace StdCtrls
