// The main window's search page: its handlers and the state they keep.
#include "app/Frm_main.h"

namespace Frm_main {

void TFMain::ButtonSrchResetClick(Classes::TObject*) {}
void TFMain::ButtonSrchInitiateClick(Classes::TObject*) {}
void TFMain::BitBtnSrchBodyShapeClick(Classes::TObject*) {}
void TFMain::BitBtnSrchTailShapeClick(Classes::TObject*) {}
void TFMain::ListBoxContributorsClick(Classes::TObject*) {}

}  // namespace Frm_main
