// The main window's reference pages, maps, glossary, anatomy and learning tools: its handlers and the state they keep.
#include "app/Frm_main.h"

namespace Frm_main {

void TFMain::AppHelp(Classes::TObject*) {}
void TFMain::TreeGlossaryChange(Classes::TObject*, TTreeNode*) {}
void TFMain::TreeMapsChange(Classes::TObject*, TTreeNode*) {}
void TFMain::EditGlossaryFindClick(Classes::TObject*) {}
void TFMain::EditGlossaryFindChange(Classes::TObject*) {}
void TFMain::ImageArticleClick(Classes::TObject*) {}
void TFMain::ImageKeyClick(Classes::TObject*) {}
void TFMain::ButtonMapsTreeClick(Classes::TObject*) {}
void TFMain::ImageMapZoomClick(Classes::TObject*) {}
void TFMain::PrintPageClick(Classes::TObject*) {}
void TFMain::AnatomyChange(Classes::TObject*) {}

}  // namespace Frm_main
