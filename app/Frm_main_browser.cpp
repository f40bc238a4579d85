// The main window's species browser: its handlers and the state they keep.
#include "app/Frm_main.h"

namespace Frm_main {

// The handlers leave their parameters unnamed and read none of them, so an event that reaches one
// returns at once and the window keeps its state.
void TFMain::PCMainChange(Classes::TObject*) {}
void TFMain::ChooseSort(Classes::TObject*) {}
void TFMain::TreeBrowserChange(Classes::TObject*, TTreeNode*) {}
void TFMain::TreeBrowserDblClick(Classes::TObject*) {}
void TFMain::ButtonBrowserFindClick(Classes::TObject*) {}
void TFMain::EditBrowserFindClick(Classes::TObject*) {}
void TFMain::EditBrowserFindChange(Classes::TObject*) {}
void TFMain::ImageThumbBigClick(Classes::TObject*) {}
void TFMain::DecorateSpeciesTree(THETreeView*, bool) {}

void FindSpeciesByCode(TFMain*, const std::string&) {}
void ShowThumbnail(TFMain*, int, const std::string&) {}
void ShowSpeciesPicture(TFMain*, const std::string&) {}

}  // namespace Frm_main
