// The slide-show page's controls, held by the main window (TFMain::SlideShow): the species'
// media index on the left, the play list and the preview in the middle, the options and the
// commands on the right.  The page is built and handled in Frm_main_show.cpp; play lists as
// plain data are PlayLists'.  User-interface thread.
#pragma once

#include "app/browser/Hetreeview.h"
#include "components/kitControls/kitControls.h"
#include "framework/visual/controls/ComCtrls.h"
#include "framework/visual/controls/ListControls.h"
#include "framework/visual/controls/Spin.h"
#include "framework/visual/controls/StdCtrls.h"

namespace SlideShowPage {

struct TSlideShowPage {
    StdCtrls::TLabel *LabelShowSpecies = nullptr, *LabelSlideNumSpecies = nullptr, *Label20 = nullptr,
                     *LabelSlideDelay = nullptr, *Label5 = nullptr;
    StdCtrls::TButton *ButtonShowAddSearch = nullptr, *ButtonShowAddAll = nullptr, *ButtonShowRemoveAll = nullptr;
    Hetreeview::THETreeView* TreeShowSpecies = nullptr;
    ComCtrls::TListView* TreeShowPlayList = nullptr;
    kitControls::TkitImage* ImageShowPreview = nullptr;
    StdCtrls::TLabel* LabelShowPreview = nullptr;
    Spin::TSpinEdit* SpinShowDelay = nullptr;
    ListControls::TCheckListBox* ChkLstShowOptions = nullptr;
    StdCtrls::TButton *ButtonShowSave = nullptr, *ButtonShowLoad = nullptr, *ButtonShowExport = nullptr,
                      *ButtonShowStart = nullptr;
};

}  // namespace SlideShowPage
