// The sightings page, held by the main window (TFMain::Sightings(), which builds it on first use):
// the checklist with its view filter above, the chosen species' sightings below, their handlers and
// those of the two sightings tables.  Built and handled in Frm_main_sightings.cpp; what it decides
// lives in SightingsLog.  User-interface thread.
#pragma once

#include "app/sightings/SightingsLog.h"
#include "engine/dataset/Atzgrids.h"
#include "framework/visual/controls/ListControls.h"
#include "framework/visual/controls/StdCtrls.h"

namespace Frm_main {
class TFMain;
}

namespace SightingsPage {

class TSightingsPage {
public:
    // The page of form; its controls come with Build.
    explicit TSightingsPage(Frm_main::TFMain& form) : form_(form) {}
    TSightingsPage(const TSightingsPage&) = delete;
    TSightingsPage& operator=(const TSightingsPage&) = delete;

    // Builds the page's controls on the form's sightings sheet, owned by the form, and binds them.
    void Build();
    // Whether Build has made the controls: the tables' events come from the start on, and
    // leave the controls to the build until then.
    bool Built() const { return ButtonSightingDelete != nullptr; }

    void ButtonSightingSpeciesAddClick(Classes::TObject* sender);
    void ButtonSightingSpeciesDeleteClick(Classes::TObject* sender);
    void ButtonSightingAddClick(Classes::TObject* sender);
    void ButtonSightingDeleteClick(Classes::TObject* sender);
    void SetSightingFilter(Classes::TObject* sender);
    void DBGridSightingSpeciesExit(Classes::TObject* sender);
    // The grid's menu item that empties the log and fills the checklist anew.
    void MenuItemClearSightingsClick(Classes::TObject* sender);
    // Events of the two sightings tables.
    void TableSightingSpeciesAfterScroll(DB::TDataSet& dataSet);
    void TableSightingSpeciesAfterPost(DB::TDataSet& dataSet);
    void TableSightingSpeciesNewRecord(DB::TDataSet& dataSet);
    void TableSightingDetailsNewRecord(DB::TDataSet& dataSet);
    void TableSightingDetailsAfterPost(DB::TDataSet& dataSet);
    // Binds the sightings tables' events and gives the form's grid sources their tables;
    // nothing where the tables are stand-ins.  The form calls it before it opens the tables.
    void BindSightingTables();
    // Whether both sightings tables are there and open.
    bool SightingTablesOpen();
    // The page's operations on the two tables.  REQUIRES: SightingTablesOpen().
    SightingsLog::TSightingsTables SightingTables();
    // Enables the delete and add-sighting buttons by what the two tables hold.
    void UpdateSightingButtons();

    Atzgrids::TTzGrid *DBGridSightingSpecies = nullptr, *DBGridSightingDetails = nullptr;
    StdCtrls::TButton *ButtonSightingSpeciesAdd = nullptr, *ButtonSightingSpeciesDelete = nullptr,
                      *ButtonPrintSightings = nullptr, *ButtonSightingAdd = nullptr, *ButtonSightingDelete = nullptr;
    StdCtrls::TLabel *LabelSightingCurrentSpecies = nullptr, *LabelSightingDateList = nullptr;
    ListControls::TRadioButton *RadioSightingAll = nullptr, *RadioSightingSeen = nullptr,
                               *RadioSightingUnseen = nullptr;

private:
    Frm_main::TFMain& form_;
    bool refollowing_ = false;  // a refresh's reading again of the sightings is under way

    // Selects "All Species"; when it was not selected, runs its view as a click does.
    void SelectAllSpeciesView();
};

}  // namespace SightingsPage
