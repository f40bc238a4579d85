// The reference pages (glossary, anatomy, maps, nomenclature, bibliography): their controls and
// handlers, held by the main window (TFMain::Reference(), which builds it on first use).  Built and
// handled in Frm_main_reference.cpp; what they decide lives in ReferencePages.  User-interface
// thread.
#pragma once

#include <array>

#include "app/browser/Hetreeview.h"
#include "framework/visual/controls/Buttons.h"
#include "framework/visual/controls/ComCtrls.h"
#include "framework/visual/controls/ExtCtrls.h"
#include "framework/visual/controls/StdCtrls.h"
#include "framework/visual/text/RichEdit.h"

namespace Frm_main {
class TFMain;
}

namespace ReferencePage {

class TReferencePage {
public:
    // The pages of form; their controls come with Build.
    explicit TReferencePage(Frm_main::TFMain& form) : form_(form) {}
    TReferencePage(const TReferencePage&) = delete;
    TReferencePage& operator=(const TReferencePage&) = delete;

    // Builds the pages' controls on the form's reference sheets, owned by the form, binds them
    // and reads the stored term list and place trees into their trees.
    void Build();

    void TreeGlossaryChange(Classes::TObject* sender, ComCtrls::TTreeNode* node);
    void EditGlossaryFindClick(Classes::TObject* sender);
    void EditGlossaryFindChange(Classes::TObject* sender);
    void EditGlossaryFindKeyPress(Classes::TObject* sender, char& key);
    void TreeMapsChange(Classes::TObject* sender, ComCtrls::TTreeNode* node);
    // The place's dot and zoom map, at once (TreeMapsChange does it under the cut); a node
    // that is no place of the table, or none, leaves the maps as they are.
    void ShowPlaceMap(ComCtrls::TTreeNode* node);
    void ButtonMapsTreeClick(Classes::TObject* sender);
    void ButtonMapsListClick(Classes::TObject* sender);
    void ImageMapZoomClick(Classes::TObject* sender);
    void AnatomyChange(Classes::TObject* sender);
    // Gives each glossary term its icon: green when its diagram is in the Glossary folder,
    // red when it has a definition only.  REQUIRES: the form's data paths are read.
    void MarkGlossaryDiagrams();

    // Glossary.
    StdCtrls::TEdit* EditGlossaryFind = nullptr;
    ComCtrls::TTreeView* TreeGlossary = nullptr;
    ExtCtrls::TImage* ImageGlossary = nullptr;
    RichEdit::TRichEdit* RichEditGlossary = nullptr;
    StdCtrls::TButton* ButtonGlossaryPrint = nullptr;
    // Anatomy.
    std::array<Buttons::TSpeedButton*, 6> SpeedButAnats{};  // SpeedButAnat00..05
    ExtCtrls::TImage* ImageAnatomy = nullptr;
    StdCtrls::TButton* ButtonPrintAnatomy = nullptr;
    // Maps.
    ExtCtrls::TImage* ImageMapFixed = nullptr;
    ExtCtrls::TShape* ShapeMapDot = nullptr;
    ExtCtrls::TImage* ImageMapLines = nullptr;
    ExtCtrls::TShape* ShapeMapBackRed = nullptr;
    ExtCtrls::TImage* ImageMapZoom = nullptr;
    Hetreeview::THETreeView *TreeMapsByRegion = nullptr, *TreeMapsByAlpha = nullptr;
    Buttons::TSpeedButton *ButtonMapsTree = nullptr, *ButtonMapsList = nullptr;
    StdCtrls::TButton* ButtonMapsPrint = nullptr;
    // The text pages.
    RichEdit::TRichEdit *RichEditMaps = nullptr, *RichEditNomenclature = nullptr, *RichEditBibliography = nullptr;
    StdCtrls::TButton *ButtonPrintNomenclature = nullptr, *ButtonPrintBibliography = nullptr;

private:
    Frm_main::TFMain& form_;
    bool glossaryFindBusy_ = false;  // the type-ahead is replacing the find field's text
};

}  // namespace ReferencePage
