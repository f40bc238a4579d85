/*
 * Shows the body shapes as a grid of pictures, each with a name below it, and passes the one
 * clicked to the main window's search button. The constructor builds the pictures and names from
 * tables indexed by Tag minus one, and they share one click handler with the Unknown button, which
 * tells them apart by Tag alone. The choice is kept as glyph, caption and Tag on that main window
 * button, so nothing is returned from here and Cancel leaves the earlier choice standing.
 */
#include "app/Frm_bodyshp.h"

#include "app/Frm_main.h"

namespace Frm_bodyshp {

TFBodyShapes* FBodyShapes = nullptr;

namespace {

constexpr int kClientWidth = 353, kClientHeight = 323;
constexpr int kHelpContext = 201;
constexpr int kPicW = 110, kPicH = 65, kLabelH = 13, kLabelBelow = 71;
constexpr int kWidePicW = 228, kWideLabelW = 229;  // the odd-shaped picture spans two columns

// The pictures by Tag: their names in the window, and where they stand.
struct TShapeCell {
    const char* Image;
    const char* Label;
    int Left, Top, Width, LabelWidth;
};
// The row's place gives the Tag, while the object names follow their own numbering. ImageBody4 is
// in the sixth row, so it gets Tag 6 and the sixth name, Eel- or Snake-like. Reordering the rows
// changes the Tag a click reports and must be matched in kLabels.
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

TFBodyShapes::TFBodyShapes(Classes::TComponent* owner) : TForm(owner)
{
    setObjectName("FBodyShapes");
    SetFont(Frm_main::WindowFont());
    SetCaption("Body Shapes");
    SetBorderStyle(Forms::TFormBorderStyle::bsDialog);
    SetBorderIcons(0);
    Position = Forms::TPosition::poScreenCenter;
    SetClientWidth(kClientWidth);
    SetClientHeight(kClientHeight);
    HelpContext = kHelpContext;

    auto click = [this](Classes::TObject* s) { BodyClick(s); };
    ButtonBodyUnknown = new StdCtrls::TButton(this);
    ButtonBodyUnknown->setObjectName("ButtonBodyUnknown");
    ButtonBodyUnknown->SetParent(this);
    ButtonBodyUnknown->SetBounds(99, 7, 75, 25);
    ButtonBodyUnknown->SetCaption("&Unknown");
    ButtonBodyUnknown->HelpContext = kHelpContext;
    // The button is given no Tag of its own, so a click reaches BodyClick with the default 0, one
    // below the first picture.
    ButtonBodyUnknown->OnClick = click;
    ButtonBodyCancel = new StdCtrls::TButton(this);
    ButtonBodyCancel->setObjectName("ButtonBodyCancel");
    ButtonBodyCancel->SetParent(this);
    ButtonBodyCancel->SetBounds(179, 7, 75, 25);
    ButtonBodyCancel->SetCaption("&Cancel");
    ButtonBodyCancel->Cancel = true;
    ButtonBodyCancel->HelpContext = kHelpContext;
    ButtonBodyCancel->OnClick = [this](Classes::TObject* s) { ButtonBodyCancelClick(s); };

    for (int i = 0; i < kBodyShapeCount; ++i) {
        const TShapeCell& cell = kCells[static_cast<size_t>(i)];
        const int tag = i + 1;
        auto* image = new ExtCtrls::TImage(this);
        image->setObjectName(cell.Image);
        image->SetParent(this);
        image->SetBounds(cell.Left, cell.Top, cell.Width, kPicH);
        image->SetCenter(true);
        image->Tag = tag;
        image->Picture().Bitmap().LoadFromResourceName("bitmap-" + std::to_string(kBodyGlyphBase + tag));
        image->OnClick = click;
        ImageBodies[static_cast<size_t>(i)] = image;
        auto* label = new StdCtrls::TLabel(this);
        // With automatic sizing the label would shrink to its text, and centring would no longer
        // line it up with the picture.
        label->SetAutoSize(false);
        label->setObjectName(cell.Label);
        label->SetParent(this);
        // For the first row this gives 40 + 71 = 111, six pixels below the picture's end at 105.
        label->SetBounds(cell.Left, cell.Top + kLabelBelow, cell.LabelWidth, kLabelH);
        label->SetAlignment(Controls::TAlignment::taCenter);
        label->SetCaption(kLabels[static_cast<size_t>(i)]);
        label->Tag = tag;
        label->OnClick = click;
        LabelBodies[static_cast<size_t>(i)] = label;
    }
}

void TFBodyShapes::BodyClick(Classes::TObject* sender)
{
    const auto* component = dynamic_cast<Classes::TComponent*>(sender);
    const int tag = component ? static_cast<int>(component->Tag) : 0;
    // Zero passes, as the unknown shape. A Tag outside the captions or a missing main window stops
    // the click, and then this window stays open.
    if (tag < 0 || tag > kBodyShapeCount || !Frm_main::FMain)
        return;
    Buttons::TSpeedButton* button = Frm_main::FMain->BitBtnSrchBodyShape;
    button->Glyph().LoadFromResourceName("bitmap-" + std::to_string(kBodyGlyphBase + tag));
    button->SetCaption(kBodyCaptions[static_cast<size_t>(tag)]);
    button->Tag = tag;
    Close();
}

void TFBodyShapes::ButtonBodyCancelClick(Classes::TObject*) { Close(); }

}  // namespace Frm_bodyshp
