/*
 * Offers the tail shapes as a grid of pictures and passes the chosen one to the main window's
 * tail-shape button. TailShapes makes the window on the first call and returns the same one
 * afterwards. Tags start at 1 in the grid and index both captions and glyphs.
 */
#include "app/search/Frm_tailshp.h"

#include "app/mainwindow/Frm_main.h"

namespace Frm_tailshp {

TFTailShapes* FTailShapes = nullptr;

TFTailShapes& TailShapes()
{
    if (!FTailShapes) {
        FTailShapes = new TFTailShapes(&Forms::Application());
        FTailShapes->DoCreate();
    }
    return *FTailShapes;
}

namespace {

constexpr int kClientWidth = 471, kClientHeight = 226;
constexpr int kPicW = 110;
constexpr std::array<int, 4> kColumns = {3, 121, 239, 357};
constexpr std::array<int, 2> kRows = {40, 136};

}  // namespace

TFTailShapes::TFTailShapes(Classes::TComponent* owner)
    : TShapePicker(owner, "FTailShapes", "Tail Shapes", kClientWidth, kClientHeight)
{
    PlaceButtons(ButtonTailUnknown, "ButtonTailUnknown", 157, ButtonTailCancel, "ButtonTailCancel", 237);
    for (int i = 0; i < kTailShapeCount; ++i) {
        const int tag = i + 1;
        const std::string n = std::to_string(tag);
        // Pictures fill the grid row by row: index 5 has Tag 6 and stands in column 5 % 4 = 1, row
        // 5 / 4 = 1, at (121, 136). Four columns and two rows hold eight shapes, so a larger
        // kTailShapeCount needs another row.
        PlaceShape(ImageTails[static_cast<size_t>(i)], ("ImageTail" + n).c_str(), LabelTails[static_cast<size_t>(i)],
                   ("LabelTail" + n).c_str(), tag, kColumns[static_cast<size_t>(i) % kColumns.size()],
                   kRows[static_cast<size_t>(i) / kColumns.size()], kPicW, kPicW, kTailGlyphBase + tag,
                   kTailCaptions[static_cast<size_t>(tag)]);
    }
}

void TFTailShapes::TailClick(Classes::TObject* sender)
{
    Choose(sender, Frm_main::FMain ? Frm_main::FMain->Search().BitBtnSrchTailShape : nullptr, kTailGlyphBase,
           kTailCaptions.data(), static_cast<int>(kTailCaptions.size()));
}

void TFTailShapes::ButtonTailCancelClick(Classes::TObject*) { Close(); }

}  // namespace Frm_tailshp
