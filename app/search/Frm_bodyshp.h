// The body-shape picker: as the tail-shape picker (Frm_tailshp), for the body shapes and the
// main window's body-shape button.  Made on first use (BodyShapes()); user-interface thread.
//
// Decisions: docs/application.md, section "The search".
#pragma once

#include <array>

#include "app/search/ShapePickers.h"

namespace Frm_bodyshp {

constexpr int kBodyShapeCount = 7;  // shapes 1..7; Tag 0 is "Unknown"
constexpr std::array<const char*, kBodyShapeCount + 1> kBodyCaptions = {
    "Unknown", "Slender", "Typical", "Round", "Ray", "Shark", "Eel-like", "Odd-shaped"};
constexpr int kBodyGlyphBase = 600;  // bitmap resource of Tag 0; Tag n is base + n

class TFBodyShapes : public ShapePickers::TShapePicker {
    FG_CLASS(TFBodyShapes, TShapePicker)
public:
    explicit TFBodyShapes(Classes::TComponent* owner);

    void BodyClick(Classes::TObject* sender);
    void ButtonBodyCancelClick(Classes::TObject* sender);

    StdCtrls::TButton *ButtonBodyUnknown, *ButtonBodyCancel;
    // By Tag - 1 (the window's names: ImageBody1, 2, 3, 5, 6, 4, 7 hold Tags 1 to 7).
    std::array<ExtCtrls::TImage*, kBodyShapeCount> ImageBodies;
    std::array<StdCtrls::TLabel*, kBodyShapeCount> LabelBodies;

protected:
    void ShapeClick(Classes::TObject* sender) override { BodyClick(sender); }
    void CancelClick(Classes::TObject* sender) override { ButtonBodyCancelClick(sender); }
};

extern TFBodyShapes* FBodyShapes;
// The picker, made the first time it is wanted (the program does not pay for it at start);
// owned by the application, as the windows made at start are.
TFBodyShapes& BodyShapes();

}  // namespace Frm_bodyshp
