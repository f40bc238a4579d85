// The slide-show page, held by the main window (TFMain::SlideShow(), which builds it on first use):
// the species' media index on the left, the play list and the preview in the middle, the options
// and the commands on the right, with their handlers.  Built and handled in Frm_main_show.cpp; play
// lists as plain data are PlayLists'.  User-interface thread.
#pragma once

#include <string>
#include <vector>

#include "app/browser/Hetreeview.h"
#include "app/show/PlayLists.h"
#include "components/kitControls/kitControls.h"
#include "framework/visual/controls/ComCtrls.h"
#include "framework/visual/controls/ListControls.h"
#include "framework/visual/controls/Spin.h"
#include "framework/visual/controls/StdCtrls.h"

namespace Frm_main {
class TFMain;
}

namespace SlideShowPage {

class TSlideShowPage {
public:
    // The page of form; its controls come with Build.
    explicit TSlideShowPage(Frm_main::TFMain& form) : form_(form) {}
    TSlideShowPage(const TSlideShowPage&) = delete;
    TSlideShowPage& operator=(const TSlideShowPage&) = delete;

    // Builds the page's controls on the form's show sheet, owned by the form, and binds them.
    void Build();

    void ButtonShowAddSearchClick(Classes::TObject* sender);
    void ButtonShowAddAllClick(Classes::TObject* sender);
    void ButtonShowRemoveAllClick(Classes::TObject* sender);
    void ButtonShowSaveClick(Classes::TObject* sender);
    void ButtonShowLoadClick(Classes::TObject* sender);
    void ButtonShowExportClick(Classes::TObject* sender);
    void ButtonShowStartClick(Classes::TObject* sender);
    void TreeShowPlayListDragOver(Classes::TObject* sender, Classes::TObject* source, int x, int y,
                                  ComCtrls::TDragState state, bool& accept);
    void TreeShowPlayListDragDrop(Classes::TObject* sender, Classes::TObject* source, int x, int y);
    void TreeShowSpeciesDragOver(Classes::TObject* sender, Classes::TObject* source, int x, int y,
                                 ComCtrls::TDragState state, bool& accept);
    void TreeShowSpeciesDragDrop(Classes::TObject* sender, Classes::TObject* source, int x, int y);
    void TreeShowSpeciesChange(Classes::TObject* sender, ComCtrls::TTreeNode* node);
    void TreeShowPlayListSelectItem(Classes::TObject* sender, ComCtrls::TListItem* item, bool selected);

    // The delay and the seven options as the page shows them; setting them fills the page.
    PlayLists::TShowOptions ShowOptions() const;
    void SetShowOptions(const PlayLists::TShowOptions& options);
    // The play list's captions, first to last.
    std::vector<std::string> PlayListCaptions() const;
    // Replaces the play list by items of these captions (icons by their media kind).
    void SetPlayList(const std::vector<std::string>& captions);
    // The captions of every media item TreeShowSpecies offers, in tree order.
    std::vector<std::string> OfferedPlayListCaptions() const;
    // "Playlist (n items):" in LabelSlideNumSpecies.
    void ShowPlayListCount();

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

private:
    Frm_main::TFMain& form_;

    // Appends to the play list the item made from a media item node of TreeShowSpecies: its
    // species' text, " - " and its text as caption, its icon.
    void AddPlayListItem(ComCtrls::TTreeNode* item);
    // The same item, inserted just before `before`; appended when before is null.
    void InsertPlayListItem(ComCtrls::TTreeNode* item, ComCtrls::TListItem* before);
    // Shows the picture of a media item of the species in the preview, with its name under it;
    // a video (or anything without a picture) leaves the preview as it was.
    void ShowPreview(const std::string& species, const std::string& item);
};

}  // namespace SlideShowPage
