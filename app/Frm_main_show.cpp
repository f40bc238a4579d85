// The main window's slide-show page: its handlers and the state they keep.
#include "app/Frm_main.h"

namespace Frm_main {

void TFMain::ButtonShowAddSearchClick(Classes::TObject*) {}
void TFMain::ButtonShowAddAllClick(Classes::TObject*) {}
void TFMain::ButtonShowRemoveAllClick(Classes::TObject*) {}
void TFMain::ButtonShowSaveClick(Classes::TObject*) {}
void TFMain::ButtonShowLoadClick(Classes::TObject*) {}
void TFMain::ButtonShowExportClick(Classes::TObject*) {}
void TFMain::ButtonShowStartClick(Classes::TObject*) {}

}  // namespace Frm_main
