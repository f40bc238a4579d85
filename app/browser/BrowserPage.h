// The species browser page: its controls, the state of its thumbnails and its handlers, held by
// the main window (TFMain::Browser).  Built and handled in Frm_main_browser.cpp; what the
// handlers decide lives in SpeciesBrowsing.  User-interface thread.
#pragma once

#include <array>
#include <string>

#include "app/browser/Hetreeview.h"
#include "components/kitControls/kitControls.h"
#include "framework/visual/controls/ExtCtrls.h"
#include "framework/visual/controls/ListControls.h"
#include "framework/visual/controls/StdCtrls.h"
#include "framework/visual/graphics/Graphics.h"

namespace Frm_main {
class TFMain;

// Reaching a species from a tree node or a code (the browser's operations, also used by the
// other pages and windows).
// Positions form's TableFish on code with FindExact (the key cut to 100 characters).  False
// when the table holds no record for code (a damaged or cut table): the current record is
// then another species', and callers must not show it as code's.
[[nodiscard]] bool FindSpeciesByCode(TFMain* form, const std::string& code);
// Loads the species' picture into thumbnail slot 0, 1, 2 or 99 (the large one) and fills its
// labels from code's record of TableFish (empty labels when the table has none); any other
// slot does nothing.  Leaves TableFish on code's record when it has one.
// picture, when given, is the species' first picture already read (it is shown as it is, so a
// choice that fills a small slot and the large one reads and decodes the file once).
void ShowThumbnail(TFMain* form, int slot, const std::string& code, const Graphics::TPicture* picture = nullptr);
// Opens a detail window for code: no owner, modeless, frees itself when closed.
void OpenSpeciesDetail(TFMain* form, const std::string& code);
// Opens one picture window per photo of the species, tiled over the screen's work area.
// Throws Exceptions::Exception, opening nothing, when the species table has no record for code.
void ShowSpeciesPicture(TFMain* form, const std::string& code);

}  // namespace Frm_main

namespace BrowserPage {

constexpr int kThumbSlots = 3;

using Hetreeview::THETreeView;
using StdCtrls::TLabel;

class TBrowserPage {
public:
    // The page of form; its controls come with Build.
    explicit TBrowserPage(Frm_main::TFMain& form) : form_(form) {}
    TBrowserPage(const TBrowserPage&) = delete;
    TBrowserPage& operator=(const TBrowserPage&) = delete;

    // Builds the page's controls on the form's browser sheet and its thumbnail pages, owned by
    // the form, and binds them; the results tree is filled (the others once the species table
    // is open).
    void Build();

    void ChooseSort(Classes::TObject* sender);
    void TreeBrowserChange(Classes::TObject* sender, ComCtrls::TTreeNode* node);
    void TreeBrowserDblClick(Classes::TObject* sender);
    void TreeBrowserKeyDown(Classes::TObject* sender, uint16_t& key, Controls::TShiftState shift);
    void ThumbTopMouseUp(Classes::TObject* sender, Controls::TMouseButton button, Controls::TShiftState shift, int x,
                         int y);
    void ThumbMiddleMouseUp(Classes::TObject* sender, Controls::TMouseButton button, Controls::TShiftState shift,
                            int x, int y);
    void ThumbBottomMouseUp(Classes::TObject* sender, Controls::TMouseButton button, Controls::TShiftState shift,
                            int x, int y);
    void ImageThumbBigMouseUp(Classes::TObject* sender, Controls::TMouseButton button, Controls::TShiftState shift,
                              int x, int y);
    void ImageThumbBigClick(Classes::TObject* sender);
    void ButtonBrowserFindClick(Classes::TObject* sender);
    void EditBrowserFindClick(Classes::TObject* sender);
    void EditBrowserFindChange(Classes::TObject* sender);
    void EditBrowserFindKeyPress(Classes::TObject* sender, char& key);
    // The browser tree that ComboBrowseSort's item designates (nullptr for none).
    THETreeView* ChosenBrowserTree() const;
    // Shows tree, one of the five species trees, filled, in front, and hides the others.
    void ShowBrowserTree(THETreeView* tree);

    // The sort choice, the five species trees (one shown at a time) and the find field.
    TLabel* LabelBrowseSort = nullptr;
    ListControls::TComboBox* ComboBrowseSort = nullptr;
    THETreeView *TreeBrowserByAlpha = nullptr, *TreeBrowserBySciAlpha = nullptr, *TreeBrowserByFamily = nullptr,
                *TreeBrowserByGroup = nullptr, *TreeBrowserBySearch = nullptr;
    StdCtrls::TEdit* EditBrowserFind = nullptr;
    StdCtrls::TButton *ButtonBrowserFind = nullptr, *ButtonBrowserFindNext = nullptr;
    // The three small thumbnails with their labels.
    std::array<ExtCtrls::TPanel*, kThumbSlots> ShapeThumbs{};
    std::array<kitControls::TkitImage*, kThumbSlots> ImageThumbs{};  // ImageThumb1..3
    std::array<TLabel*, kThumbSlots> LabelThumbCommonNames{}, LabelThumbSciNames{}, LabelThumbSizes{},
        LabelThumbDepths{}, LabelThumbAbundances{};
    ExtCtrls::TBevel* BevelSummary1 = nullptr;
    // The large thumbnail with its labels.
    ExtCtrls::TPanel* ShapeThumbBig = nullptr;
    kitControls::TkitImage* ImageThumbBig = nullptr;
    TLabel *LabelThumbCommonName = nullptr, *LabelThumbSciName = nullptr, *LabelThumbSize = nullptr,
           *LabelThumbDepth = nullptr, *LabelThumbAbundance = nullptr, *LabelBigThumbFish = nullptr;
    std::array<TLabel*, 4> LabelBigThumbCaptions{};  // "Scientific Name:" .. "Abundance:"

    // The slot the next chosen species fills, each slot's species code, the photo count
    // (IMAGES) of each slot's species and the 0-based photo it shows.
    int NextThumbSlot = 0;
    std::array<std::string, kThumbSlots> ThumbCodes;
    std::array<int, kThumbSlots> ThumbPhotoCounts{};
    std::array<int, kThumbSlots> ThumbPhotoNumbers{};

private:
    Frm_main::TFMain& form_;

    void BuildThumbnails();
};

}  // namespace BrowserPage
