/*
 * Offers the tail shapes as a grid of pictures with captions and puts the clicked one on the main
 * window's tail shape button. Each picture and its label carry the same Tag, counted from 1, and
 * TailClick uses that number for both the glyph resource and the caption. The window holds no
 * result itself, so closing it by Cancel changes nothing on that button.
 */
#include "app/Frm_tailshp.h"

#include "app/Frm_main.h"

namespace Frm_tailshp {

TFTailShapes* FTailShapes = nullptr;

namespace {

constexpr int kClientWidth = 471, kClientHeight = 226;
constexpr int kHelpContext = 201;
constexpr int kPicW = 110, kPicH = 65, kLabelH = 13, kLabelBelow = 71;
constexpr std::array<int, 4> kColumns = {3, 121, 239, 357};
constexpr std::array<int, 2> kRows = {40, 136};

}  // namespace

TFTailShapes::TFTailShapes(Classes::TComponent* owner) : TForm(owner)
{
    setObjectName("FTailShapes");
    SetFont(Frm_main::WindowFont());
    SetCaption("Tail Shapes");
    SetBorderStyle(Forms::TFormBorderStyle::bsDialog);
    SetBorderIcons(0);
    Position = Forms::TPosition::poScreenCenter;
    SetClientWidth(kClientWidth);
    SetClientHeight(kClientHeight);
    HelpContext = kHelpContext;

    auto click = [this](Classes::TObject* s) { TailClick(s); };
    ButtonTailUnknown = new StdCtrls::TButton(this);
    ButtonTailUnknown->setObjectName("ButtonTailUnknown");
    ButtonTailUnknown->SetParent(this);
    ButtonTailUnknown->SetBounds(157, 7, 75, 25);
    ButtonTailUnknown->SetCaption("&Unknown");
    ButtonTailUnknown->HelpContext = kHelpContext;
    // TailClick reads the Tag, which is not set here, so this button counts as 0 and takes the
    // first caption and the glyph at kTailGlyphBase itself.
    ButtonTailUnknown->OnClick = click;
    ButtonTailCancel = new StdCtrls::TButton(this);
    ButtonTailCancel->setObjectName("ButtonTailCancel");
    ButtonTailCancel->SetParent(this);
    ButtonTailCancel->SetBounds(237, 7, 75, 25);
    ButtonTailCancel->SetCaption("&Cancel");
    ButtonTailCancel->Cancel = true;
    ButtonTailCancel->HelpContext = kHelpContext;
    ButtonTailCancel->OnClick = [this](Classes::TObject* s) { ButtonTailCancelClick(s); };

    for (int i = 0; i < kTailShapeCount; ++i) {
        const int tag = i + 1;
        // Fills the grid row by row: i = 5 gives column 5 % 4 = 1 and row 5 / 4 = 1, so left is
        // 121 and top 136, with Tag 6. Two rows of four hold at most eight shapes; a ninth would
        // read past kRows.
        const int left = kColumns[i % kColumns.size()], top = kRows[i / kColumns.size()];
        auto* image = new ExtCtrls::TImage(this);
        image->setObjectName(QString("ImageTail%1").arg(tag));
        image->SetParent(this);
        image->SetBounds(left, top, kPicW, kPicH);
        image->Tag = tag;
        image->Picture().Bitmap().LoadFromResourceName("bitmap-" + std::to_string(kTailGlyphBase + tag));
        image->OnClick = click;
        ImageTails[i] = image;
        auto* label = new StdCtrls::TLabel(this);
        label->SetAutoSize(false);
        label->setObjectName(QString("LabelTail%1").arg(tag));
        label->SetParent(this);
        label->SetBounds(left, top + kLabelBelow, kPicW, kLabelH);
        label->SetAlignment(Controls::TAlignment::taCenter);
        // Captions are indexed by Tag, not by i, because entry 0 belongs to the unknown shape.
        label->SetCaption(kTailCaptions[tag]);
        label->Tag = tag;
        label->OnClick = click;
        LabelTails[i] = label;
    }
}

void TFTailShapes::TailClick(Classes::TObject* sender)
{
    const auto* component = dynamic_cast<Classes::TComponent*>(sender);
    const int tag = component ? static_cast<int>(component->Tag) : 0;
    // Has to come before the caption lookup below, which uses the Tag as its index.
    if (tag < 0 || tag > kTailShapeCount || !Frm_main::FMain)
        return;
    Buttons::TSpeedButton* button = Frm_main::FMain->BitBtnSrchTailShape;
    button->Glyph().LoadFromResourceName("bitmap-" + std::to_string(kTailGlyphBase + tag));
    button->SetCaption(kTailCaptions[static_cast<size_t>(tag)]);
    button->Tag = tag;
    Close();
}

void TFTailShapes::ButtonTailCancelClick(Classes::TObject*) { Close(); }

}  // namespace Frm_tailshp
