// The search page: its controls, what a run reads besides them and its handlers, held by the main
// window (TFMain::Search(), which builds it on first use).  Built in SearchPage.cpp, handled in
// Frm_main_search.cpp; how a species scores is SpeciesSearch's affair.  User-interface thread.
#pragma once

#include <functional>
#include <memory>

#include "app/mainwindow/SpeciesSource.h"
#include "app/search/SpeciesSearch.h"
#include "framework/runtime/text/StringLists.h"
#include "framework/visual/controls/Buttons.h"
#include "framework/visual/controls/Controls.h"
#include "framework/visual/controls/ListControls.h"
#include "framework/visual/controls/StdCtrls.h"

namespace Frm_main {
class TFMain;

// Reading the page (Frm_main_search.cpp).
// The description on the search page's controls, with form's SearchColours and SearchKeywords
// (the keyword text split anew when no run holds them).
SpeciesSearch::TSearchCriteria ReadSearchCriteria(TFMain& form);
// Stores the colour list's selection in the row of SearchColours it shows, then counts the
// criteria set on the page.
int CountSearchCriteria(TFMain& form);
// The score of the species on which form's TableFish stands: form.SearchCriteriaCount less
// one per criterion missed, or SpeciesSearch::kExcluded.  Reads the species' texts for
// keywords; their errors and those of an unreadable size or depth pass on.
int ScoreSpecies(TFMain& form);

}  // namespace Frm_main

namespace SearchPage {

// What the status bar says when the size or depth box refuses a key.
constexpr const char* kMeasureHint = "Size and depth take a number, such as 5 or 5.5";

using ListControls::TComboBox;
using ListControls::TRadioButton;

class TSearchPage {
public:
    // The page of form; its controls come with Build.
    explicit TSearchPage(Frm_main::TFMain& form) : form_(form) {}
    TSearchPage(const TSearchPage&) = delete;
    TSearchPage& operator=(const TSearchPage&) = delete;

    // Builds the page's controls on the form's search sheet, owned by the form, and binds them.
    void Build();

    void ButtonSrchResetClick(Classes::TObject* sender);
    void ButtonSrchInitiateClick(Classes::TObject* sender);
    void BitBtnSrchBodyShapeClick(Classes::TObject* sender);
    void BitBtnSrchTailShapeClick(Classes::TObject* sender);
    // The colour list switches to the row of the part chosen.
    void RadioSrchColourBodyClick(Classes::TObject* sender);
    void RadioSrchColourTailClick(Classes::TObject* sender);
    // Key filter of the size and depth boxes: digits, a decimal mark and backspace pass; anything
    // else beeps and the status bar says what the box takes (kMeasureHint).
    void LimitNumericalInput(Classes::TObject* sender, char& key);
    // Resets the page, lets setCriterion set one criterion, runs the search and resets again,
    // so the page is neutral afterwards while the browser shows the results (also after a
    // failed run, whose error then passes on).
    void RunSearchShortcut(const std::function<void()>& setCriterion);
    // The detail window's taxonomy buttons: searches the class (rank 0), order (1), family (2)
    // or genus (3) of the form's TableFish's current record; other ranks do nothing.
    // REQUIRES: TableFish stands on the species.
    void SearchTaxonomyRank(int rank);
    // The same for the species of that record (the detail window's, which does not move TableFish).
    void SearchTaxonomyOf(int rank, const SpeciesSource::TSpeciesRecord& species);

    // The shape buttons, the three group boxes and the lists and boxes on the right.
    Buttons::TSpeedButton *BitBtnSrchBodyShape = nullptr, *BitBtnSrchTailShape = nullptr;
    ListControls::TGroupBox *GBoxGeneralInformation = nullptr, *GBoxSrchScientificClassification = nullptr,
                            *GBoxSrchDistinctiveFeatures = nullptr;
    StdCtrls::TEdit *EditSrchKeywords = nullptr, *EditSrchCommonName = nullptr, *EditSrchSize = nullptr,
                    *EditSrchDepth = nullptr;
    TComboBox *ComboSrchHabitat = nullptr, *ComboSrchGroup = nullptr, *ComboSrchMouthType = nullptr,
              *ComboSrchSnoutShape = nullptr, *ComboSrchEyePlace = nullptr, *ComboSrchBodyXSect = nullptr,
              *ComboSrchNumDorsals = nullptr, *ComboSrchDorsalType = nullptr, *ComboSrchSchooling = nullptr;
    TComboBox *ComboSrchFamily = nullptr, *ComboSrchSciClass = nullptr, *ComboSrchSciOrder = nullptr,
              *ComboSrchSciFamily = nullptr, *ComboSrchSciGenus = nullptr;
    TRadioButton *RadioSrchColourBody = nullptr, *RadioSrchColourTail = nullptr;
    TRadioButton *RadioSrchSize_in = nullptr, *RadioSrchSize_ft = nullptr, *RadioSrchSize_cm = nullptr,
                 *RadioSrchDepth_ft = nullptr, *RadioSrchDepth_m = nullptr;
    ListControls::TListBox* ListBoxSrchColour = nullptr;
    ListControls::TCheckBox *CheckSrchPhoto = nullptr, *CheckSrchVideo = nullptr;
    ListControls::TCheckListBox *ChkLstSrchMarkings = nullptr, *ChkLstSrchAnatomy = nullptr,
                                *ChkLstSrchHabBehav = nullptr;
    StdCtrls::TButton *ButtonSrchInitiate = nullptr, *ButtonSrchReset = nullptr;

    // What a run reads besides the controls: the number of criteria set, the keywords (only
    // while a run lasts) and the colours chosen for body and tail (the colour list shows one
    // row at a time).
    bool SearchInProgress = false;
    int SearchCriteriaCount = 0;
    std::unique_ptr<StringLists::TStringList> SearchKeywords;
    SpeciesSearch::TColourRows SearchColours = {SpeciesSearch::kNeutralColourRow, SpeciesSearch::kNeutralColourRow};

private:
    Frm_main::TFMain& form_;

    void BuildShapeButtons(Frm_main::TFMain& form, Controls::TWinControl* page);
    void BuildGeneralInformation(Frm_main::TFMain& form, Controls::TWinControl* page);
    void BuildClassification(Frm_main::TFMain& form, Controls::TWinControl* page);
    void BuildDistinctiveFeatures(Frm_main::TFMain& form, Controls::TWinControl* page);
    void BuildRunControls(Frm_main::TFMain& form, Controls::TWinControl* page);
    void BuildTraitLists(Frm_main::TFMain& form, Controls::TWinControl* page);
};

}  // namespace SearchPage
