// The main window's quiz: its handlers and the state they keep.
#include "app/Frm_main.h"

namespace Frm_main {

void TFMain::PCPageChanging(Classes::TObject*, bool&) {}
void TFMain::TrackBarQuizDifficultyChange(Classes::TObject*) {}
void TFMain::TrackBarQuizNumChoicesChange(Classes::TObject*) {}
void TFMain::TrackBarQuizNumQuestionsChange(Classes::TObject*) {}
void TFMain::ButtonQuizStartClick(Classes::TObject*) {}
void TFMain::ButQuizClick(Classes::TObject*) {}

}  // namespace Frm_main
