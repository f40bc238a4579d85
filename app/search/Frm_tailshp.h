// The tail-shape picker: a modal dialog with a picture and a name for every tail shape, an
// "&Unknown" and a "&Cancel" button.  A click on a picture, its name or "&Unknown" writes that
// shape (glyph, caption, Tag) into the main window's tail-shape button and closes the picker.
// Made on first use (TailShapes()); user-interface thread.
//
// Decisions: docs/application.md, section "The search".
#pragma once

#include <array>

#include "app/search/ShapePickers.h"

namespace Frm_tailshp {

constexpr int kTailShapeCount = 8;  // shapes 1..8; Tag 0 is "Unknown"
// What a choice writes into the search page's button, by Tag.
constexpr std::array<const char*, kTailShapeCount + 1> kTailCaptions = {
    "Unknown", "Asymmetric", "Lunate", "Emarginate", "Double Emarginate", "Forked", "Truncate", "Rounded", "Lanceolate"};
constexpr int kTailGlyphBase = 650;  // bitmap resource of Tag 0; Tag n is base + n

class TFTailShapes : public ShapePickers::TShapePicker {
    FG_CLASS(TFTailShapes, TShapePicker)
public:
    explicit TFTailShapes(Classes::TComponent* owner);

    // A picture, a label or "&Unknown" was clicked: the shape is the sender's Tag.
    void TailClick(Classes::TObject* sender);
    void ButtonTailCancelClick(Classes::TObject* sender);

    StdCtrls::TButton *ButtonTailUnknown, *ButtonTailCancel;
    std::array<ExtCtrls::TImage*, kTailShapeCount> ImageTails;  // ImageTail1..8
    std::array<StdCtrls::TLabel*, kTailShapeCount> LabelTails;  // LabelTail1..8

protected:
    void ShapeClick(Classes::TObject* sender) override { TailClick(sender); }
    void CancelClick(Classes::TObject* sender) override { ButtonTailCancelClick(sender); }
};

extern TFTailShapes* FTailShapes;
// The picker, made the first time it is wanted (the program does not pay for it at start);
// owned by the application, as the windows made at start are.
TFTailShapes& TailShapes();

}  // namespace Frm_tailshp
