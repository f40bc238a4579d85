// The sightings page's controls, held by the main window (TFMain::Sightings): the checklist
// with its view filter above, the chosen species' sightings below.  The page is built and
// handled in Frm_main_sightings.cpp; what it decides lives in SightingsLog.
// User-interface thread.
#pragma once

#include "engine/dataset/Atzgrids.h"
#include "framework/visual/controls/ListControls.h"
#include "framework/visual/controls/StdCtrls.h"

namespace SightingsPage {

struct TSightingsPage {
    Atzgrids::TTzGrid *DBGridSightingSpecies = nullptr, *DBGridSightingDetails = nullptr;
    StdCtrls::TButton *ButtonSightingSpeciesAdd = nullptr, *ButtonSightingSpeciesDelete = nullptr,
                      *ButtonPrintSightings = nullptr, *ButtonSightingAdd = nullptr, *ButtonSightingDelete = nullptr;
    StdCtrls::TLabel *LabelSightingCurrentSpecies = nullptr, *LabelSightingDateList = nullptr;
    ListControls::TRadioButton *RadioSightingAll = nullptr, *RadioSightingSeen = nullptr,
                               *RadioSightingUnseen = nullptr;
};

}  // namespace SightingsPage
