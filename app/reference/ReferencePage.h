// The reference pages' controls (glossary, anatomy, maps, nomenclature, bibliography), held
// by the main window (TFMain::Reference).  The pages are built in Frm_main_pages.cpp and
// handled in Frm_main_reference.cpp.  User-interface thread.
#pragma once

#include <array>

#include "app/browser/Hetreeview.h"
#include "framework/visual/controls/Buttons.h"
#include "framework/visual/controls/ComCtrls.h"
#include "framework/visual/controls/ExtCtrls.h"
#include "framework/visual/controls/StdCtrls.h"
#include "framework/visual/text/RichEdit.h"

namespace ReferencePage {

struct TReferencePage {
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
};

}  // namespace ReferencePage
