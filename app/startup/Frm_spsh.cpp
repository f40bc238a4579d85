#include "app/startup/Frm_spsh.h"

#include <QWidget>

#include <algorithm>

namespace Frm_spsh {

TFSplash* FSplash = nullptr;

namespace {

// The cover picture fills the top; caption and bar lie over its bottom edge.
constexpr int kClientWidth = 283, kClientHeight = 436;
constexpr int kPictureHeight = 400;
constexpr int kInnerLeft = 7, kInnerWidth = 269;
constexpr int kLabelTop = 393, kLabelHeight = 13;
constexpr int kBarTop = 411, kBarHeight = 17;
constexpr int kFontHeight = -11;
constexpr int kBarMax = 100;
constexpr int kDesignStep = 15;
constexpr const char* kCoverResource = "splash";
constexpr const char* kFirstCaption = "Loading database...";

Graphics::TFont SplashFont(Graphics::TFontStyles style, Colors::TColor color)
{
    Graphics::TFont font;
    font.Name = "Liberation Sans";
    font.Height = kFontHeight;
    font.Style = style;
    font.Color = color;
    return font;
}

}  // namespace

TFSplash::TFSplash(Classes::TComponent* owner) : TForm(owner)
{
    setObjectName("FSplash");
    SetBorderStyle(Forms::TFormBorderStyle::bsNone);
    SetBorderIcons(0);
    // No caption bar, above every other window while start-up runs.
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    Position = Forms::TPosition::poScreenCenter;
    SetColor(Colors::clBlack);
    SetFont(SplashFont(0, Colors::clWindowText));
    SetClientWidth(kClientWidth);
    SetClientHeight(kClientHeight);

    Image1 = new ExtCtrls::TImage(this);
    Image1->setObjectName("Image1");
    Image1->SetParent(this);
    Image1->SetBounds(0, 0, kClientWidth, kPictureHeight);
    Image1->SetAutoSize(true);
    Image1->Picture().Bitmap().LoadFromResourceName(kCoverResource);

    LabelSplash = new StdCtrls::TLabel(this);
    LabelSplash->setObjectName("LabelSplash");
    LabelSplash->SetParent(this);
    LabelSplash->SetAutoSize(false);
    LabelSplash->SetBounds(kInnerLeft, kLabelTop, kInnerWidth, kLabelHeight);
    LabelSplash->SetAlignment(Controls::TAlignment::taCenter);
    LabelSplash->SetTransparent(true);
    LabelSplash->SetFont(SplashFont(Graphics::fsBold, Colors::clWhite));
    LabelSplash->SetCaption(kFirstCaption);

    ProgressBar1 = new ComCtrls::TProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->SetParent(this);
    ProgressBar1->SetBounds(kInnerLeft, kBarTop, kInnerWidth, kBarHeight);
    ProgressBar1->SetMin(0);
    ProgressBar1->SetMax(kBarMax);
    ProgressBar1->Step = kDesignStep;
}

void SplashStep(TStartupStageIndex stage) { SplashSteps(stage, stage); }

void SplashSteps(TStartupStageIndex first, TStartupStageIndex last)
{
    if (!FSplash)
        return;
    int advance = 0;
    const char* caption = nullptr;
    for (int stage = first; stage <= last; ++stage) {
        advance += kStartupStages[stage].Advance;
        if (kStartupStages[stage].Caption)
            caption = kStartupStages[stage].Caption;
    }
    ComCtrls::TProgressBar* bar = FSplash->ProgressBar1;
    const int position = std::min(bar->Position() + advance, bar->Max());  // the bar stops at Max
    const bool retitles = caption && FSplash->LabelSplash->Caption() != caption;
    if (position == bar->Position() && !retitles)
        return;  // nothing on the window changes: nothing to paint
    // The caption first: the bar repaints at once when its value changes, and that pass then
    // paints the new caption with it (set after, it took a pass of its own).
    if (caption)
        FSplash->LabelSplash->SetCaption(caption);
    bar->SetPosition(position);
    Forms::Application().ProcessMessages();
}

}  // namespace Frm_spsh
