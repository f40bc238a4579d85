// The engine's message and progress windows, and the caption placement its data controls
// share.  TTzMsg is a one-line message window built at run time: yellow, on top of the other
// windows, without border (or with a dialog border when it has a caption), sized to its text,
// centred on the window that was active when it was made, and only ever growing while it
// shows one message after the other.  TTzProgress100 is the progress window of long engine
// operations (index builds, text imports): a bar of 100 "|" that loses one mark at each
// DoProgress and starts full again once empty.  Callers create the window before the loop,
// call DoProgress at their own pace and free it at the end; Show lets waiting events run, so
// the program stays responsive meanwhile.
//
// AdjustLabelPos puts a caption label beside a control in one of eight positions.
// User-interface thread only.
//
// Decisions: docs/engine.md, section "Message windows and the captioned memo".
#pragma once

#include <cstdint>
#include <string>

#include "framework/visual/controls/ExtCtrls.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/controls/StdCtrls.h"

namespace Tzmsg {

using Types::TRect;

// Where a caption label stands beside its control; cpDetached leaves it where it was put.
enum TTzCaptionPosType : uint8_t {
    cpLeft, cpRight, cpTopLeft, cpTopRight, cpBottomLeft, cpBottomRight, cpDetached, cpTopCenter, cpBottomCenter
};

// Pixels between a control and its caption label.
constexpr int kCaptionGap = 4;

// A label's place beside a control.
struct TLabelPlacement {
    int Left = 0;
    int Top = 0;
    Controls::TAlignment Alignment = Controls::TAlignment::taLeftJustify;
};

// Where a label of labelWidth by labelHeight goes for pos beside a control with these bounds;
// for cpDetached (a label placed by hand) an empty placement, {0, 0, left-justified}.
TLabelPlacement LabelPlacement(TTzCaptionPosType pos, const TRect& control, int labelWidth, int labelHeight);

// Places label beside control for pos (position and alignment); nothing when either is missing
// or pos is cpDetached.
void AdjustLabelPos(StdCtrls::TLabel* label, TTzCaptionPosType pos, Controls::TWinControl* control);

// The progress bar: kProgressSteps marks, one removed per step.
constexpr int kProgressSteps = 100;
constexpr char kProgressMark = '|';
// The bar after one more step: without its first mark, or full again when it was empty.
std::string NextProgressBar(const std::string& bar);

class TTzMsg : public Forms::TForm {
    FG_CLASS(TTzMsg, TForm)
public:
    // A hidden window of size 0; the application's active window (if any) becomes the one it
    // centres on.
    explicit TTzMsg(Classes::TComponent* owner);
    ~TTzMsg() override;

    // Shows msg (an empty one shows the previous text again), growing and centring the window
    // when the text does not fit, then lets waiting events run.
    void Show(const std::string& msg);
    void Hide();

    const std::string& Message() const { return message_; }
    Forms::TCustomForm* ReferenceForm() const { return referenceForm_; }
    ExtCtrls::TPanel* FramePanel() const { return framePanel_; }
    ExtCtrls::TPanel* TextPanel() const { return textPanel_; }

    void Notification(Classes::TComponent* component, Classes::TOperation operation) override;

private:
    ExtCtrls::TPanel* framePanel_ = nullptr;
    ExtCtrls::TPanel* textPanel_ = nullptr;
    std::string message_;
    Forms::TCustomForm* referenceForm_ = nullptr;
};

class TTzProgress100 : public TTzMsg {
    FG_CLASS(TTzProgress100, TTzMsg)
public:
    // Captioned "Progress".
    explicit TTzProgress100(Classes::TComponent* owner);
    // Shows the full bar at once under caption.
    TTzProgress100(Classes::TComponent* owner, const std::string& caption);

    // One step: a mark less, or a full bar after an empty one.
    void DoProgress();
    const std::string& Bar() const { return bar_; }

private:
    std::string bar_;
};

}  // namespace Tzmsg
