/*
 * Builds a dialog of clickable shapes and carries the picked one back to a button outside it. The
 * constructor prepares the bare window; PlaceButtons and PlaceShape then add controls and hand
 * their pointers back through reference parameters. Clicks go to the virtual ShapeClick or
 * CancelClick, and Choose recovers the shape from the sender's Tag, so a control's Tag must match
 * its place in the captions and glyphs.
 */
#include "app/search/ShapePickers.h"

#include "app/mainwindow/Frm_main.h"

namespace ShapePickers {

namespace {

constexpr int kHelpContext = 201;
constexpr int kButtonTop = 7, kButtonWidth = 75, kButtonHeight = 25;
constexpr int kPictureHeight = 65, kLabelHeight = 13;
// With pictures 65 high, this leaves a gap of 6 above the name.
constexpr int kLabelBelow = 71;  // from the picture's top to its name's

}  // namespace

TShapePicker::TShapePicker(Classes::TComponent* owner, const char* name, const char* caption, int clientWidth,
                           int clientHeight)
    : TForm(owner)
{
    Frm_main::PrepareDialogWindow(*this, name, caption, Forms::TFormBorderStyle::bsDialog, 0, clientWidth, clientHeight);
    HelpContext = kHelpContext;
}

void TShapePicker::PlaceButtons(StdCtrls::TButton*& unknown, const char* unknownName, int unknownLeft,
                                StdCtrls::TButton*& cancel, const char* cancelName, int cancelLeft)
{
    auto make = [this](const char* name, int left, const char* caption) {
        auto* b = new StdCtrls::TButton(this);
        b->setObjectName(name);
        b->SetParent(this);
        b->SetBounds(left, kButtonTop, kButtonWidth, kButtonHeight);
        b->SetCaption(caption);
        b->HelpContext = kHelpContext;
        return b;
    };
    unknown = make(unknownName, unknownLeft, "&Unknown");
    unknown->Tag = 0;
    // The virtual call is resolved at click time, so the derived picker's handler runs even if the
    // button was placed during construction.
    unknown->OnClick = [this](Classes::TObject* s) { ShapeClick(s); };
    cancel = make(cancelName, cancelLeft, "&Cancel");
    cancel->Cancel = true;
    cancel->OnClick = [this](Classes::TObject* s) { CancelClick(s); };
}

void TShapePicker::PlaceShape(ExtCtrls::TImage*& image, const char* imageName, StdCtrls::TLabel*& label,
                              const char* labelName, int tag, int left, int top, int width, int labelWidth,
                              int glyphResource, const std::string& text)
{
    image = new ExtCtrls::TImage(this);
    image->setObjectName(imageName);
    image->SetParent(this);
    image->SetBounds(left, top, width, kPictureHeight);
    image->SetCenter(true);
    image->Tag = tag;
    image->Picture().Bitmap().LoadFromResourceName("bitmap-" + std::to_string(glyphResource));
    image->OnClick = [this](Classes::TObject* s) { ShapeClick(s); };
    label = new StdCtrls::TLabel(this);
    label->setObjectName(labelName);
    // Keeps the label at labelWidth whatever its text, so that centring has a width to work in.
    label->SetAutoSize(false);
    label->SetParent(this);
    label->SetBounds(left, top + kLabelBelow, labelWidth, kLabelHeight);
    label->SetAlignment(Controls::TAlignment::taCenter);
    label->SetCaption(text);
    label->Tag = tag;
    label->OnClick = [this](Classes::TObject* s) { ShapeClick(s); };
}

void TShapePicker::Choose(Classes::TObject* sender, Buttons::TSpeedButton* button, int glyphBase,
                          const char* const* captions, int count)
{
    const auto* component = dynamic_cast<Classes::TComponent*>(sender);
    // A sender that is no component counts as Tag 0, the same as "&Unknown".
    const int tag = component ? static_cast<int>(component->Tag) : 0;
    // Checked before the first write, because tag indexes captions; on this return the picker also
    // stays open.
    if (tag < 0 || tag >= count || !button)
        return;
    // Glyph resources must be numbered consecutively in Tag order: base 300 with Tag 4 loads
    // "bitmap-304".
    button->Glyph().LoadFromResourceName("bitmap-" + std::to_string(glyphBase + tag));
    button->SetCaption(captions[tag]);
    button->Tag = tag;
    Close();
}

}  // namespace ShapePickers
