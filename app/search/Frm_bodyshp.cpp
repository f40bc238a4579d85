/*
 * Shows the body shapes as a window of pictures and hands the chosen one to the main window's
 * search button. The constructor lays the pictures out from a table and gives each a Tag, and a
 * click travels through ShapeClick and BodyClick to the base class's Choose. That call receives
 * the button, the glyph base and the captions, which share the Tag as their index.
 */
#include "app/search/Frm_bodyshp.h"

#include "app/mainwindow/Frm_main.h"

namespace Frm_bodyshp {

TFBodyShapes* FBodyShapes = nullptr;

TFBodyShapes& BodyShapes()
{
    // The pointer is set before DoCreate runs, so a call made during creation gets this window and
    // not a second one.
    if (!FBodyShapes) {
        FBodyShapes = new TFBodyShapes(&Forms::Application());
        FBodyShapes->DoCreate();
    }
    return *FBodyShapes;
}

namespace {

constexpr int kClientWidth = 353, kClientHeight = 323;
constexpr int kPicW = 110;
// Two pictures of 110 and the gap of 8 between columns make 228.
constexpr int kWidePicW = 228, kWideLabelW = 229;  // the odd-shaped picture spans two columns

// The pictures by Tag: their names in the window, and where they stand.
struct TShapeCell {
    const char* Image;
    const char* Label;
    int Left, Top, Width, LabelWidth;
};
// The position in this table decides the Tag, not the number in the name: the fourth row,
// ImageBody5, has Tag 4. Reorder it only together with kLabels, and with kBodyCaptions, which has
// "Unknown" in front.
constexpr std::array<TShapeCell, kBodyShapeCount> kCells = {{
    {"ImageBody1", "LabelTail1", 3, 40, kPicW, kPicW},
    {"ImageBody2", "LabelTail2", 121, 40, kPicW, kPicW},
    {"ImageBody3", "LabelTail3", 239, 40, kPicW, kPicW},
    {"ImageBody5", "LabelTail5", 3, 136, kPicW, kPicW},
    {"ImageBody6", "LabelTail6", 121, 136, kPicW, kPicW},
    {"ImageBody4", "LabelTail4", 239, 136, kPicW, kPicW},
    {"ImageBody7", "LabelTail7", 62, 232, kWidePicW, kWideLabelW},
}};
// The names under the pictures (the captions written into the button are shorter).
constexpr std::array<const char*, kBodyShapeCount> kLabels = {
    "Slender / Elongate", "Typical", "Round / Stout", "Ray", "Shark", "Eel- or Snake-like", "Odd-shaped"};

}  // namespace

TFBodyShapes::TFBodyShapes(Classes::TComponent* owner)
    : TShapePicker(owner, "FBodyShapes", "Body Shapes", kClientWidth, kClientHeight)
{
    PlaceButtons(ButtonBodyUnknown, "ButtonBodyUnknown", 99, ButtonBodyCancel, "ButtonBodyCancel", 179);
    for (size_t i = 0; i < kCells.size(); ++i) {
        const TShapeCell& cell = kCells[i];
        // Tag 0 is kept for "Unknown". Index 3 becomes Tag 4, with glyph 604 and the label "Ray".
        const int tag = static_cast<int>(i) + 1;
        PlaceShape(ImageBodies[i], cell.Image, LabelBodies[i], cell.Label, tag, cell.Left, cell.Top, cell.Width,
                   cell.LabelWidth, kBodyGlyphBase + tag, kLabels[i]);
    }
}

void TFBodyShapes::BodyClick(Classes::TObject* sender)
{
    // Without a main window there is no button to pass, so the null test must come before Search()
    // is called.
    Choose(sender, Frm_main::FMain ? Frm_main::FMain->Search().BitBtnSrchBodyShape : nullptr, kBodyGlyphBase,
           kBodyCaptions.data(), static_cast<int>(kBodyCaptions.size()));
}

void TFBodyShapes::ButtonBodyCancelClick(Classes::TObject*) { Close(); }

}  // namespace Frm_bodyshp
