// The main window's sightings checklist: its handlers and the state they keep.
#include "app/Frm_main.h"

namespace Frm_main {

void TFMain::FormClose(Classes::TObject*, Forms::TCloseAction&) {}
void TFMain::ButtonSightingSpeciesAddClick(Classes::TObject*) {}
void TFMain::ButtonSightingSpeciesDeleteClick(Classes::TObject*) {}
void TFMain::ButtonSightingAddClick(Classes::TObject*) {}
void TFMain::ButtonSightingDeleteClick(Classes::TObject*) {}
void TFMain::PrintSightings(Classes::TObject*) {}
void TFMain::SetSightingFilter(Classes::TObject*) {}
void TFMain::DBGridSightingSpeciesExit(Classes::TObject*) {}
void TFMain::MenuItemClearSightingsClick(Classes::TObject*) {}

}  // namespace Frm_main
