// The splash window: the cover picture with a caption and a progress bar, shown without a
// caption bar, on top and centred while the main window loads.  It is a passive display:
// start-up steps it through the stages of kStartupStages with SplashStep.  Exists only
// during start-up (the global FSplash); user-interface thread.
//
// Decisions: docs/application.md, section "The field guide's start-up and windows".
#pragma once

#include <array>

#include "framework/visual/controls/ComCtrls.h"
#include "framework/visual/controls/ExtCtrls.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/controls/StdCtrls.h"

namespace Frm_spsh {

class TFSplash : public Forms::TForm {
    FG_CLASS(TFSplash, TForm)
public:
    // Builds the window with its picture, "Loading database..." and the bar at 0.
    explicit TFSplash(Classes::TComponent* owner);

    ExtCtrls::TImage* Image1;
    StdCtrls::TLabel* LabelSplash;
    ComCtrls::TProgressBar* ProgressBar1;
};

// The splash window while start-up runs, else nullptr.
extern TFSplash* FSplash;

// One stage of start-up: what it adds to the bar once it is done, and the caption then
// shown (nullptr: the caption stays).
struct TStartupStage {
    int Advance;
    const char* Caption;
};

// The stages, in the order start-up runs them; the advances add up to the bar's Max.
enum TStartupStageIndex {
    ssWindowBuilt, ssDataLoaded, ssOptionsSet, ssCommonNames, ssScientificNames,
    ssFamilies, ssGroups, ssShowIndex, ssFormsCreated,
};
constexpr std::array<TStartupStage, ssFormsCreated + 1> kStartupStages = {{
    {15, "Preparing windows..."},
    {15, "Initializing options..."},
    {10, "Sorting common names..."},
    {10, "Sorting scientific names..."},
    {10, "Sorting family names..."},
    {10, "Sorting identification groups..."},
    {10, "Sorting show index..."},
    {10, "Finishing up..."},
    {10, nullptr},
}};

// Marks a stage done on the splash window (when there is one): adds its advance to the bar,
// sets its caption and lets the window repaint.
void SplashStep(TStartupStageIndex stage);
// Marks the stages first to last done together, painted once: the bar advanced by all of them,
// the caption the last one sets.  For stages that end with no work between them, whose
// captions would show for no time at all.
void SplashSteps(TStartupStageIndex first, TStartupStageIndex last);

}  // namespace Frm_spsh
