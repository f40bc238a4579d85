/*
 * Places caption labels beside controls and runs a one-line message window and a progress bar
 * drawn as text. A TTzMsg starts hidden at size 0; Show stores the text, measures it, picks the
 * border from the caption, grows and centres the window if needed, then repaints it.
 * TTzProgress100 feeds its shrinking bar through that same Show, so the full bar shown first sets
 * the window's size. The form it centres on belongs to others and is forgotten when it is freed.
 */
#include "engine/dataset/Tzmsg.h"

#include <algorithm>

namespace Tzmsg {

namespace {
// Room around the text: the text panel's border and a margin on each side.
constexpr int kTextMargin = 30;
constexpr int kFrameBevelWidth = 2;
constexpr Colors::TColor kMessageColor = Colors::RGB(255, 255, 0);
// The font a window caption is measured in.
constexpr const char* kCaptionFontName = "System";
constexpr const char* kProgressCaption = "Progress";

// The count comes first and the character second: swapped, the call would still compile and give
// 124 copies of 'd', the character with code 100.
std::string FullBar() { return std::string(kProgressSteps, kProgressMark); }
}  // namespace

// For a 200 by 80 control at (100, 50) and a 60 by 16 label, cpLeft gives (36, 54), cpTopRight
// (240, 30) and cpBottomCenter (170, 134). The result is in the coordinates of the given
// rectangle, so the label needs the same parent as the control.
TLabelPlacement LabelPlacement(TTzCaptionPosType pos, const TRect& control, int labelWidth, int labelHeight)
{
    using Controls::TAlignment;
    const int l = control.Left, t = control.Top, w = control.Width(), h = control.Height();
    const int above = t - labelHeight - kCaptionGap, below = t + h + kCaptionGap;
    switch (pos) {
    case cpLeft: return {l - kCaptionGap - labelWidth, t + kCaptionGap, TAlignment::taRightJustify};
    case cpRight: return {l + w + kCaptionGap, t + kCaptionGap, TAlignment::taLeftJustify};
    case cpTopLeft: return {l, above, TAlignment::taLeftJustify};
    case cpTopRight: return {l + w - labelWidth, above, TAlignment::taRightJustify};
    case cpBottomLeft: return {l, below, TAlignment::taLeftJustify};
    case cpBottomRight: return {l + w - labelWidth, below, TAlignment::taRightJustify};
    case cpTopCenter: return {l + (w - labelWidth) / 2, above, TAlignment::taCenter};
    case cpBottomCenter: return {l + (w - labelWidth) / 2, below, TAlignment::taCenter};
    case cpDetached: break;
    }
    return {};
}

void AdjustLabelPos(StdCtrls::TLabel* label, TTzCaptionPosType pos, Controls::TWinControl* control)
{
    // cpBottomCenter is the last position, so the final test turns away numbers outside the
    // enumeration. Without these tests LabelPlacement's empty result would send the label to (0,
    // 0).
    if (!label || !control || pos == cpDetached || pos > cpBottomCenter)
        return;
    const TLabelPlacement p = LabelPlacement(pos, control->BoundsRect(), label->Width(), label->Height());
    label->SetAlignment(p.Alignment);
    label->SetBounds(p.Left, p.Top, label->Width(), label->Height());
}

std::string NextProgressBar(const std::string& bar)
{
    // The empty bar is a step of its own: 100 marks, 99, down to 1, then none, then 100 again, so
    // a full round takes 101 steps.
    return bar.empty() ? FullBar() : bar.substr(1);
}

// ---- TTzMsg ----------------------------------------------------------------------------------

TTzMsg::TTzMsg(Classes::TComponent* owner) : Forms::TForm(owner)
{
    // Both panels are made with the form as their owner, so the destructor leaves them alone.
    framePanel_ = new ExtCtrls::TPanel(this);
    framePanel_->SetParent(this);
    framePanel_->SetBevelWidth(kFrameBevelWidth);
    framePanel_->SetAlign(Controls::TAlign::alClient);

    textPanel_ = new ExtCtrls::TPanel(this);
    textPanel_->SetParent(this);
    textPanel_->SetParentFont(true);
    textPanel_->SetParentColor(true);
    textPanel_->SetBorderStyle(ExtCtrls::TPanelBorderStyle::bsSingle);
    textPanel_->SetBevelInner(ExtCtrls::TPanelBevel::bvNone);
    textPanel_->SetEnabled(true);
    textPanel_->SetVisible(true);

    SetBorderStyle(Forms::TFormBorderStyle::bsNone);
    SetBorderIcons(0);
    SetFormStyle(Forms::TFormStyle::fsStayOnTop);
    // A progress window must not take the keyboard from the window the user works in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    SetVisible(false);
    // Starting from 0 by 0, the first Show finds its text larger than the window, since the margin
    // alone is 30 pixels, and so places and shows it.
    SetBounds(Left(), Top(), 0, 0);
    SetColor(kMessageColor);

    referenceForm_ = Forms::Screen().ActiveForm();
    if (referenceForm_ == this)
        referenceForm_ = nullptr;
    // The form may be freed before this window; the registration lets Notification clear the
    // pointer before Show uses it again.
    if (referenceForm_)
        referenceForm_->FreeNotification(this);
}

TTzMsg::~TTzMsg()
{
    if (referenceForm_)
        referenceForm_->RemoveFreeNotification(this);
    referenceForm_ = nullptr;
}

void TTzMsg::Notification(Classes::TComponent* component, Classes::TOperation operation)
{
    Forms::TForm::Notification(component, operation);
    // The window it centres on went first: centre on the screen from now on.
    if (operation == Classes::TOperation::opRemove && component == referenceForm_)
        referenceForm_ = nullptr;
}

void TTzMsg::Show(const std::string& msg)
{
    if (!msg.empty())
        message_ = msg;

    Graphics::TCanvas& canvas = Canvas();
    canvas.Font = Font();
    int wantedHeight = canvas.TextHeight(message_) + kTextMargin;
    int wantedWidth = canvas.TextWidth(message_) + kTextMargin;

    // The caption can be set or cleared between two calls, so the border is chosen again here. A
    // change forces the placement below even when the text fits.
    bool borderChanged = false;
    if (Caption().empty() && BorderStyle() != Forms::TFormBorderStyle::bsNone) {
        SetBorderStyle(Forms::TFormBorderStyle::bsNone);
        borderChanged = true;
    } else if (!Caption().empty() && BorderStyle() != Forms::TFormBorderStyle::bsDialog) {
        SetBorderStyle(Forms::TFormBorderStyle::bsDialog);
        borderChanged = true;
    }

    if (BorderStyle() == Forms::TFormBorderStyle::bsNone) {
        framePanel_->SetVisible(true);
    } else {
        // The window system draws the caption above the client area, so only its width
        // counts here: the window is at least as wide as its caption.
        const Graphics::TFont saved = canvas.Font;
        canvas.Font.Name = kCaptionFontName;
        const int captionWidth = canvas.TextWidth(Caption());
        canvas.Font = saved;
        wantedWidth = std::max(wantedWidth, captionWidth);
        framePanel_->SetVisible(false);
    }

    if (wantedWidth > Width() || wantedHeight > Height() || borderChanged) {
        // Never smaller than before: a shorter message keeps the window still.
        const int width = std::max(wantedWidth, Width());
        const int height = std::max(wantedHeight, Height());
        int left, top;
        if (referenceForm_) {
            // Half the difference goes on each side: an 800 wide form at 100 and a 300 wide window
            // give 100 + 250 = 350.
            left = referenceForm_->Left() + (referenceForm_->Width() - width) / 2;
            top = referenceForm_->Top() + (referenceForm_->Height() - height) / 2;
        } else {
            left = (Forms::Screen().Width() - width) / 2;
            top = (Forms::Screen().Height() - height) / 2;
        }
        SetBounds(left, top, width, height);
        textPanel_->SetAlign(Controls::TAlign::alClient);
        SetVisible(true);
    }

    textPanel_->SetCaption(message_);
    // Paints the text at once. ProcessMessages then runs waiting events, whose handlers may even
    // call Show again before this call returns.
    textPanel_->repaint();
    Forms::Application().ProcessMessages();
}

void TTzMsg::Hide() { SetVisible(false); }

// ---- TTzProgress100 ----------------------------------------------------------------------------

TTzProgress100::TTzProgress100(Classes::TComponent* owner) : TTzProgress100(owner, kProgressCaption) {}

TTzProgress100::TTzProgress100(Classes::TComponent* owner, const std::string& caption) : TTzMsg(owner)
{
    SetCaption(caption);
    bar_ = FullBar();
    Show(bar_);
}

void TTzProgress100::DoProgress()
{
    // bar_ itself stays empty while the blank is shown, so the following call starts again with
    // 100 marks.
    bar_ = NextProgressBar(bar_);
    // An empty bar would make Show repeat the last one: show it as a blank line instead.
    Show(bar_.empty() ? std::string(" ") : bar_);
}

}  // namespace Tzmsg
