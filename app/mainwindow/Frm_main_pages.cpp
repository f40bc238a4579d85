// The inner pages of the main window's six tabs, built control by control from the pages'
// control lists (positions Left, Top, Width, Height in the parent's client coordinates).
// Where a page's list gives no position the layout is ours (docs/layout-choices.md).
#include "app/mainwindow/Frm_main.h"

#include <QFontMetrics>

#include "app/reference/ReferencePages.h"
#include "app/search/SearchVocabulary.h"
#include "app/mainwindow/WindowLayout.h"

#include "framework/visual/graphics/Colors.h"
#include "framework/visual/text/QtText.h"

#include <type_traits>

namespace Frm_main {

namespace {

using Types::TRect;
using Controls::TWinControl;

constexpr const char* kSpeciesTreeHint = "Click a species once to display a thumbnail or twice to load the full description";
constexpr const char* kThumbHint = "Click to load the full description of this species";
constexpr const char* kThumbPlaceholder = "thumb-placeholder";
// The about pages' texts: the sample edition's own.
constexpr const char* kAboutTitle = "Pelorin Guide";
constexpr const char* kAboutEdition = "Reef fishes of the tropical western Atlantic: an interactive field guide";
constexpr const char* kAboutBuild = "Sample data edition, build 1.0";
constexpr const char* kAboutCoverCaption = "Cover: a barred reef fish over a coral garden (sample picture)";
constexpr const char* kAboutNotices =
    "The texts, pictures, sounds and clips of this edition are sample data made by the program's own "
    "generator; they are not a reference to the region's fishes, so do not use them to identify a fish. "
    "The species codes and names, the glossary terms and the map numbers are the program's own.\n\n"
    "Pelorin Guide is free software: you may copy, change and pass it on.";
constexpr const char* kAboutTeamCaption = "The Korvane team on a survey dive (sample picture)";
constexpr const char* kAboutThanksLabel = "With thanks to:";
constexpr const char* kAboutAdviceLabel = "For scientific advice:";
const std::vector<std::string> kAboutThanks = {"The reef survey volunteers", "The dive centres of the sample sites",
                                               "The island marine parks", "Everyone who sent in a sighting"};
const std::vector<std::string> kAboutAdvice = {"Dr. Ines Marlow", "Dr. Paul Achterberg", "The regional fish names committee"};
constexpr const char* kPlaceTreeHint = "Select a location to view the corresponding map";
constexpr int kTreeChangeDelay = 50;  // ms between a change of selection and its handler
constexpr Colors::TColor kMapFrameRed = 204;   // the zoom map's dark red frame
constexpr Colors::TColor kTitleRed = Colors::RGB(128, 0, 0);  // the text pages' titles
constexpr int kFirstZoomMap = 5;
constexpr int kPageTitleHeight = -16;

using WindowLayout::Place;
using WindowLayout::B;
using WindowLayout::BoldOf;
using WindowLayout::WithUnknown;
using WindowLayout::Names;
using WindowLayout::LoadGlyph;


// Our font runs a little wider than the one the positions were made for: a label whose text
// does not fit grows away from the control it names (a right-aligned one to the left).
void FitLabel(TLabel* label)
{
    if (label->WordWrap())
        return;  // wrapped text runs down, not across
    const int text = QFontMetrics(label->Font().ToQFont()).horizontalAdvance(QtText::ToQString(label->Caption())) + 1;
    if (text <= label->Width())
        return;
    if (label->Alignment() == Controls::TAlignment::taRightJustify)
        label->SetBounds(label->Left() + label->Width() - text, label->Top(), text, label->Height());
    else
        label->SetWidth(text);
}

}  // namespace

void FitLabels(TWinControl* parent)
{
    for (int i = 0; i < parent->ControlCount(); ++i) {
        if (auto* label = dynamic_cast<TLabel*>(parent->Controls(i)))
            FitLabel(label);
        else if (auto* inner = dynamic_cast<TWinControl*>(parent->Controls(i)))
            FitLabels(inner);
    }
}

void FitLabelsOutsideSheets(TWinControl* parent)
{
    for (int i = 0; i < parent->ControlCount(); ++i) {
        Controls::TControl* control = parent->Controls(i);
        if (auto* label = dynamic_cast<TLabel*>(control))
            FitLabel(label);
        else if (dynamic_cast<ComCtrls::TTabSheet*>(control) == nullptr)
            if (auto* inner = dynamic_cast<TWinControl*>(control))
                FitLabelsOutsideSheets(inner);
    }
}

void TFMain::BuildBrowserPage()
{
    TWinControl* page = TSSpeciesBrowser;
    Browser.LabelBrowseSort = Place<TLabel>(this, page, "LabelBrowseSort", B(5, 9, 45, 13), "Sort by:");
    Browser.ComboBrowseSort = Place<TComboBox>(this, page, "ComboBrowseSort", B(52, 5, 163, 21), "",
                                       "Choose the order in which the species are listed");
    Browser.ComboBrowseSort->SetItems({"Common name", "Scientific name", "Family name", "Identification group",
                               "Last search results"});
    Browser.ComboBrowseSort->OnChange = [this](Classes::TObject* s) { ChooseSort(s); };

    const std::array<std::pair<THETreeView**, const char*>, 5> trees = {{{&Browser.TreeBrowserByAlpha, "TreeBrowserByAlpha"},
                                                                       {&Browser.TreeBrowserBySciAlpha, "TreeBrowserBySciAlpha"},
                                                                       {&Browser.TreeBrowserByFamily, "TreeBrowserByFamily"},
                                                                       {&Browser.TreeBrowserByGroup, "TreeBrowserByGroup"},
                                                                       {&Browser.TreeBrowserBySearch, "TreeBrowserBySearch"}}};
    for (auto [member, name] : trees) {
        THETreeView* tree = Place<THETreeView>(this, page, name, B(5, 29, 210, 345), "", kSpeciesTreeHint);
        tree->SetImages(ImgLstTags);
        tree->ChangeDelay = kTreeChangeDelay;
        tree->OnChange = [this](Classes::TObject* s, TTreeNode* n) { TreeBrowserChange(s, n); };
        tree->OnDblClick = [this](Classes::TObject* s) { TreeBrowserDblClick(s); };
        tree->OnKeyDown = [this](Classes::TObject* s, uint16_t& key, Controls::TShiftState shift) {
            TreeBrowserKeyDown(s, key, shift);
        };
        *member = tree;
    }
    // The other trees are filled once the species table is open, their icons with them.
    LoadSpeciesTree(Browser.TreeBrowserBySearch);
    Browser.TreeBrowserBySearch->SetSortType(ComCtrls::TSortType::stText);
    Browser.TreeBrowserByAlpha->BringToFront();

    Browser.EditBrowserFind = Place<StdCtrls::TEdit>(this, page, "EditBrowserFind", B(5, 379, 110, 21), "Quick search...",
                                             "Text to search for in the browser tree (case insensitive)");
    Browser.EditBrowserFind->OnClick = [this](Classes::TObject* s) { EditBrowserFindClick(s); };
    Browser.EditBrowserFind->OnChange = [this](Classes::TObject* s) { EditBrowserFindChange(s); };
    Browser.EditBrowserFind->OnKeyPress = [this](Classes::TObject* s, char& key) { EditBrowserFindKeyPress(s, key); };
    Browser.ButtonBrowserFind = Place<TButton>(this, page, "ButtonBrowserFind", B(118, 378, 47, 23), "&Find",
                                       "Find the first name that contains the text");
    Browser.ButtonBrowserFindNext = Place<TButton>(this, page, "ButtonBrowserFindNext", B(168, 378, 47, 23), "&Next",
                                           "Find the next name that contains the text");
    Browser.ButtonBrowserFindNext->Tag = 1;
    Browser.ButtonBrowserFind->OnClick = [this](Classes::TObject* s) { ButtonBrowserFindClick(s); };
    Browser.ButtonBrowserFindNext->OnClick = Browser.ButtonBrowserFind->OnClick;

    PCThumbs->SetAlign(Controls::TAlign::alNone);
    PCThumbs->SetBounds(218, 2, 402, 400);

    // Three rows: a picture on a black shape, its summary in a frame to its right.
    constexpr int kRowPitch = 122, kPicW = 160, kPicH = 120;
    for (int i = 0; i < kThumbSlots; ++i) {
        const std::string n = std::to_string(i + 1);
        const int top = 2 + i * kRowPitch;
        Browser.ShapeThumbs[i] = Place<ExtCtrls::TPanel>(this, TSManyThumb, ("ShapeThumb" + n).c_str(), B(1, top, kPicW, kPicH));
        Browser.ShapeThumbs[i]->SetBevelOuter(ExtCtrls::TPanelBevel::bvNone);
        Browser.ShapeThumbs[i]->SetColor(Colors::clBlack);
        Browser.ImageThumbs[i] = Place<kitControls::TkitImage>(this, Browser.ShapeThumbs[i], ("ImageThumb" + n).c_str(),
                                                        B(0, 0, kPicW, kPicH), "", kThumbHint);
        Browser.ImageThumbs[i]->SetStretch(true);
        Browser.ImageThumbs[i]->SetCenter(true);
        Browser.ImageThumbs[i]->SetProportional(true);
        Browser.ImageThumbs[i]->SetCaptionWhenEmpty(false);
        Browser.ImageThumbs[i]->SetCursor(crZoomThumb);
        using TThumbMouseUp = void (TFMain::*)(Classes::TObject*, Controls::TMouseButton, Controls::TShiftState, int, int);
        constexpr std::array<TThumbMouseUp, kThumbSlots> mouseUps = {&TFMain::ThumbTopMouseUp, &TFMain::ThumbMiddleMouseUp,
                                                                     &TFMain::ThumbBottomMouseUp};
        Browser.ImageThumbs[i]->OnMouseUp = [this, handler = mouseUps[i]](Classes::TObject* s, Controls::TMouseButton b,
                                                                  Controls::TShiftState sh, int x, int y) {
            (this->*handler)(s, b, sh, x, y);
        };
        auto* bevel = Place<ExtCtrls::TBevel>(this, TSManyThumb, ("BevelSummary" + n).c_str(), B(163, top, 225, kPicH), "",
                                              kThumbHint);
        bevel->SetCursor(crZoomThumb);
        if (i == 0)
            Browser.BevelSummary1 = bevel;
        const std::array<std::pair<std::array<TLabel*, kThumbSlots>*, const char*>, 5> lines = {
            {{&Browser.LabelThumbCommonNames, "LabelThumbCommonName"},
             {&Browser.LabelThumbSciNames, "LabelThumbSciName"},
             {&Browser.LabelThumbSizes, "LabelThumbSize"},
             {&Browser.LabelThumbDepths, "LabelThumbDepth"},
             {&Browser.LabelThumbAbundances, "LabelThumbAbundance"}}};
        for (size_t k = 0; k < lines.size(); ++k) {
            TLabel* l = Place<TLabel>(this, TSManyThumb, (std::string(lines[k].second) + n).c_str(),
                                      B(169, top + 8 + static_cast<int>(k) * 21, 213, 16), "", kThumbHint);
            l->SetCursor(crZoomThumb);
            if (k == 0)
                l->SetFont(BoldOf(Font()));
            (*lines[k].first)[i] = l;
        }
    }

    Browser.LabelThumbCommonName = Place<TLabel>(this, TSOneThumb, "LabelThumbCommonName", B(2, 6, 384, 16), "", kThumbHint);
    Browser.LabelThumbCommonName->SetAlignment(Controls::TAlignment::taCenter);
    Browser.LabelThumbCommonName->SetFont(BoldOf(Font()));
    Browser.ShapeThumbBig = Place<ExtCtrls::TPanel>(this, TSOneThumb, "ShapeThumbBig", B(34, 26, 320, 240));
    Browser.ShapeThumbBig->SetBevelOuter(ExtCtrls::TPanelBevel::bvNone);
    Browser.ShapeThumbBig->SetColor(Colors::clBlack);
    Browser.ImageThumbBig = Place<kitControls::TkitImage>(this, Browser.ShapeThumbBig, "ImageThumbBig", B(0, 0, 320, 240), "", kThumbHint);
    Browser.ImageThumbBig->SetStretch(true);
    Browser.ImageThumbBig->SetCenter(true);
    Browser.ImageThumbBig->SetProportional(true);
    Browser.ImageThumbBig->SetCaptionWhenEmpty(false);
    Browser.ImageThumbBig->SetCursor(crZoomThumb);
    // Until a species is chosen every thumbnail shows the placeholder.
    for (kitControls::TkitImage* image : {Browser.ImageThumbs[0], Browser.ImageThumbs[1], Browser.ImageThumbs[2], Browser.ImageThumbBig})
        image->Picture().Bitmap().LoadFromResourceName(kThumbPlaceholder);
    Browser.ImageThumbBig->OnMouseUp = [this](Classes::TObject* s, Controls::TMouseButton b, Controls::TShiftState sh, int x,
                                      int y) { ImageThumbBigMouseUp(s, b, sh, x, y); };
    const std::array<const char*, 4> captions = {"Scientific Name:", "Maximum Size:", "Depth:", "Abundance:"};
    const std::array<TLabel**, 4> values = {&Browser.LabelThumbSciName, &Browser.LabelThumbSize, &Browser.LabelThumbDepth, &Browser.LabelThumbAbundance};
    const std::array<const char*, 4> valueNames = {"LabelThumbSciName", "LabelThumbSize", "LabelThumbDepth",
                                                   "LabelThumbAbundance"};
    for (size_t k = 0; k < captions.size(); ++k) {
        const int top = 276 + static_cast<int>(k) * 18;
        TLabel* c = Place<TLabel>(this, TSOneThumb, nullptr, B(34, top, 100, 16), captions[k], kThumbHint);
        c->SetAlignment(Controls::TAlignment::taRightJustify);
        Browser.LabelBigThumbCaptions[k] = c;
        *values[k] = Place<TLabel>(this, TSOneThumb, valueNames[k], B(140, top, 246, 16), "", kThumbHint);
    }
    Browser.LabelBigThumbFish = Place<TLabel>(this, TSOneThumb, "LabelBigThumbFish", B(2, 360, 60, 13), kNoSpecies);
    Browser.LabelBigThumbFish->Hide();
    for (TLabel* l : {Browser.LabelThumbCommonName, Browser.LabelThumbSciName, Browser.LabelThumbSize, Browser.LabelThumbDepth, Browser.LabelThumbAbundance,
                      Browser.LabelBigThumbCaptions[0], Browser.LabelBigThumbCaptions[1], Browser.LabelBigThumbCaptions[2],
                      Browser.LabelBigThumbCaptions[3]}) {
        l->SetCursor(crZoomThumb);
        l->OnClick = [this](Classes::TObject* s) { ImageThumbBigClick(s); };
    }
}

void TFMain::BuildReferencePages()
{
    // Glossary: the term list with its find field on the left, the diagram and the definition
    // to its right.
    Reference.EditGlossaryFind = Place<StdCtrls::TEdit>(this, TSGlossary, "EditGlossaryFind", B(4, 4, 150, 21),
                                              "Type here to find a term...", "Type the first letters of a term");
    Reference.EditGlossaryFind->OnClick = [this](Classes::TObject* s) { EditGlossaryFindClick(s); };
    Reference.EditGlossaryFind->OnChange = [this](Classes::TObject* s) { EditGlossaryFindChange(s); };
    Reference.EditGlossaryFind->OnKeyPress = [this](Classes::TObject* s, char& key) { EditGlossaryFindKeyPress(s, key); };
    Reference.TreeGlossary = Place<TTreeView>(this, TSGlossary, "TreeGlossary", B(4, 28, 150, 278), "",
                                    "GREEN = includes diagram   RED = text only");
    Reference.TreeGlossary->SetImages(ImgLstTags);
    Reference.TreeGlossary->SetSortType(ComCtrls::TSortType::stText);
    Reference.TreeGlossary->TreeWidget()->setRootIsDecorated(false);
    Reference.TreeGlossary->OnChange = [this](Classes::TObject* s, TTreeNode* n) { TreeGlossaryChange(s, n); };
    Reference.ImageGlossary = Place<ExtCtrls::TImage>(this, TSGlossary, "ImageGlossary", B(160, 4, 400, 300));
    Reference.ImageGlossary->SetCenter(true);
    Reference.RichEditGlossary = Place<RichEdit::TRichEdit>(this, TSGlossary, "RichEditGlossary", B(4, 312, 544, 48));
    Reference.RichEditGlossary->SetScrollBars(RichEdit::TScrollStyle::ssVertical);
    Reference.ButtonGlossaryPrint = Place<TButton>(this, TSGlossary, "ButtonGlossaryPrint", B(554, 312, 56, 25), "Print",
                                         "Prints the term, its diagram and its definition");
    Reference.ButtonGlossaryPrint->OnClick = [this](Classes::TObject* s) { ButtonGlossaryPrintClick(s); };

    // Anatomy: the plate, and its six buttons under their headings on the right.
    Reference.ImageAnatomy = Place<ExtCtrls::TImage>(this, TSAnatomy, "ImageAnatomy", B(4, 4, 489, 366));
    struct Plate {
        const char* heading;  // shown above the first button of a group
        const char* caption;
        int top;
    };
    const std::array<Plate, 6> plates = {{{"BONY FISH", "Anatomy", 22},
                                          {nullptr, "Dimensions", 46},
                                          {"SHARK", "Anatomy", 96},
                                          {nullptr, "Dimensions", 120},
                                          {"RAY", "Anatomy", 170},
                                          {"PIPEFISH", "Anatomy", 220}}};
    for (size_t i = 0; i < plates.size(); ++i) {
        if (plates[i].heading) {
            TLabel* h = Place<TLabel>(this, TSAnatomy, nullptr, B(500, plates[i].top - 16, 110, 13), plates[i].heading);
            h->SetFont(BoldOf(Font()));
        }
        const std::string name = "SpeedButAnat0" + std::to_string(i);
        auto* b = Place<Buttons::TSpeedButton>(this, TSAnatomy, name.c_str(), B(500, plates[i].top, 108, 22),
                                               plates[i].caption, "Click to show this anatomical drawing");
        b->GroupIndex = 1;
        b->Tag = static_cast<intptr_t>(i);
        b->OnClick = [this](Classes::TObject* s) { AnatomyChange(s); };
        Reference.SpeedButAnats[i] = b;
    }
    Reference.SpeedButAnats[0]->SetDown(true);
    Reference.ButtonPrintAnatomy = Place<TButton>(this, TSAnatomy, "ButtonPrintAnatomy", B(500, 340, 108, 25), "Print",
                                        "Prints the drawing shown");
    Reference.ButtonPrintAnatomy->OnClick = [this](Classes::TObject* s) { ButtonPrintAnatomyClick(s); };

    // Maps, as their list places them.
    Reference.ImageMapFixed = Place<ExtCtrls::TImage>(this, TSMaps, "ImageMapFixed", B(5, 5, 280, 210));
    Reference.ImageMapFixed->SetStretch(true);
    Reference.ImageMapFixed->Picture().Bitmap().LoadFromResourceName("overview-map");
    Reference.ShapeMapDot = Place<ExtCtrls::TShape>(this, TSMaps, "ShapeMapDot", B(5, 5, 9, 9));
    Reference.ShapeMapDot->SetShape(ExtCtrls::TShapeType::stCircle);
    Reference.ShapeMapDot->Pen().Color = Colors::clRed;
    Reference.ShapeMapDot->Brush().Color = Colors::clRed;
    Reference.ShapeMapDot->Hide();
    Reference.ImageMapLines = Place<ExtCtrls::TImage>(this, TSMaps, "ImageMapLines", B(292, 5, 32, 209));
    Reference.ImageMapLines->SetStretch(true);
    Reference.ImageMapLines->Picture().Bitmap().LoadFromResourceName("map-lines");
    Reference.ShapeMapBackRed = Place<ExtCtrls::TShape>(this, TSMaps, "ShapeMapBackRed", B(328, 2, 286, 216));
    Reference.ShapeMapBackRed->Brush().Color = kMapFrameRed;
    Reference.ShapeMapBackRed->Pen().Color = kMapFrameRed;
    Reference.ImageMapZoom = Place<ExtCtrls::TImage>(this, TSMaps, "ImageMapZoom", B(331, 5, 280, 210), "",
                                           "Click to view the selected map full-size");
    Reference.ImageMapZoom->SetStretch(true);
    Reference.ImageMapZoom->Tag = kFirstZoomMap;
    Reference.ImageMapZoom->SetCursor(crZoomIn);
    Reference.ImageMapZoom->OnClick = [this](Classes::TObject* s) { ImageMapZoomClick(s); };
    Reference.TreeMapsByAlpha = Place<THETreeView>(this, TSMaps, "TreeMapsByAlpha", B(369, 228, 241, 142), "", kPlaceTreeHint);
    Reference.TreeMapsByRegion = Place<THETreeView>(this, TSMaps, "TreeMapsByRegion", B(369, 228, 241, 142), "", kPlaceTreeHint);
    for (THETreeView* t : {Reference.TreeMapsByRegion, Reference.TreeMapsByAlpha}) {
        t->ChangeDelay = kTreeChangeDelay;
        t->SetSortType(ComCtrls::TSortType::stText);
        t->OnChange = [this](Classes::TObject* s, TTreeNode* n) { TreeMapsChange(s, n); };
    }
    Reference.ButtonMapsTree = Place<Buttons::TSpeedButton>(this, TSMaps, "ButtonMapsTree", B(328, 224, 38, 22), "Tree",
                                                  "Sort the location list in tree form");
    Reference.ButtonMapsList = Place<Buttons::TSpeedButton>(this, TSMaps, "ButtonMapsList", B(328, 248, 38, 22), "List",
                                                  "Sort the location list in alphabetical order");
    for (Buttons::TSpeedButton* b : {Reference.ButtonMapsTree, Reference.ButtonMapsList})
        b->GroupIndex = 1;
    Reference.ButtonMapsTree->OnClick = [this](Classes::TObject* s) { ButtonMapsTreeClick(s); };
    Reference.ButtonMapsList->OnClick = [this](Classes::TObject* s) { ButtonMapsListClick(s); };
    Reference.ButtonMapsTree->SetDown(true);
    Reference.ButtonMapsPrint = Place<TButton>(this, TSMaps, "ButtonMapsPrint", B(328, 280, 38, 25), "Print", "Prints the current map");
    Reference.ButtonMapsPrint->SetEnabled(false);
    Reference.ButtonMapsPrint->OnClick = [this](Classes::TObject* s) { ButtonMapsPrintClick(s); };
    Reference.RichEditMaps = Place<RichEdit::TRichEdit>(this, TSMaps, "RichEditMaps", B(6, 228, 277, 142));
    Reference.RichEditMaps->SetScrollBars(RichEdit::TScrollStyle::ssVertical);

    // The text pages: a title, a print button, the text.
    Reference.RichEditNomenclature = TextPage(TSNomenclature, "RichEditNomenclature", "ButtonPrintNomenclature",
                                    &Reference.ButtonPrintNomenclature);
    Reference.RichEditBibliography = TextPage(TSBibliography, "RichEditBibliography", "ButtonPrintBibliography",
                                    &Reference.ButtonPrintBibliography);
    LoadReferenceTrees();
}

RichEdit::TRichEdit* TFMain::TextPage(ComCtrls::TTabSheet* sheet, const char* editName, const char* printName,
                                      TButton** printButton)
{
    TLabel* title = Place<TLabel>(this, sheet, nullptr, B(6, 6, 440, 20), sheet->Caption());
    Graphics::TFont f = BoldOf(Font());
    f.Height = kPageTitleHeight;
    f.Color = kTitleRed;
    title->SetFont(f);
    *printButton = Place<TButton>(this, sheet, printName, B(532, 3, 76, 25), "Print", "Prints the current page");
    (*printButton)->OnClick = [this](Classes::TObject* s) { ButtonPrintTextualPage(s); };
    auto* edit = Place<RichEdit::TRichEdit>(this, sheet, editName, B(4, 32, 604, 338));
    edit->SetScrollBars(RichEdit::TScrollStyle::ssVertical);
    return edit;
}

void TFMain::BuildSupplementPages()
{
    // The pages' pictures are read when their page is first shown (the start shows none).
    // Articles: two columns of four, each a picture, its title and a line about it.
    const auto& titles = ReferencePages::kArticleTitles;
    constexpr const char* kArticleHint = "Click to open in Adobe Reader";
    for (size_t i = 0; i < titles.size(); ++i) {
        const int left = 4 + static_cast<int>(i / 4) * 306, top = 4 + static_cast<int>(i % 4) * 92;
        const std::string n = std::to_string(i);
        auto* image = Place<ExtCtrls::TImage>(this, TSArticles, ("Image" + std::to_string(22 + i)).c_str(),
                                              B(left, top, 110, 86), "", kArticleHint);
        image->SetStretch(true);
        PictureOnFirstShowing(TSArticles, image, "article-" + std::to_string(i + 1));
        TLabel* title = Place<TLabel>(this, TSArticles, ("Label" + std::to_string(41 + i)).c_str(),
                                      B(left + 116, top + 8, 184, 16), titles[i], kArticleHint);
        title->SetFont(BoldOf(Font()));
        TLabel* note = Place<TLabel>(this, TSArticles, ("Label" + std::to_string(49 + i)).c_str(),
                                     B(left + 116, top + 28, 184, 40), ReferencePages::kArticleNotes[i], kArticleHint);
        note->SetWordWrap(true);
        for (Controls::TControl* c : std::initializer_list<Controls::TControl*>{image, title, note}) {
            c->Tag = static_cast<intptr_t>(i + 1);
            c->SetCursor(Cursors::crHandPoint);
            c->OnClick = [this](Classes::TObject* s) { ImageArticleClick(s); };
        }
        ImageArticles[i] = image;
        LabelArticleTitles[i] = title;
        LabelArticleNotes[i] = note;
    }

    RichEditIDTips = TextPage(TSIDTips, "RichEditIDTips", "ButtonPrintTips", &ButtonPrintTips);

    // The case study: its text, and two pictures with their captions beside it.
    RichEditMystery = Place<RichEdit::TRichEdit>(this, TSCaseStudy, "RichEditMystery", B(4, 4, 384, 366));
    RichEditMystery->SetScrollBars(RichEdit::TScrollStyle::ssVertical);
    const std::array<const char*, 2> mysteryCaptions = {"Few markings make identification difficult",
                                                        "A prominent eye and peppering of spots"};
    for (size_t i = 0; i < mysteryCaptions.size(); ++i) {
        const int top = 4 + static_cast<int>(i) * 184;
        auto* picture = Place<ExtCtrls::TImage>(this, TSCaseStudy, ("ImageMystery" + std::to_string(i + 1)).c_str(),
                                                B(394, top, 214, 160));
        PictureOnFirstShowing(TSCaseStudy, picture, "case-" + std::to_string(i + 1));
        TLabel* caption = Place<TLabel>(this, TSCaseStudy, nullptr, B(394, top + 163, 214, 13), mysteryCaptions[i]);
        caption->SetAlignment(Controls::TAlignment::taCenter);
    }

    // The two keys: the key's picture, the species pictures that search the genus, a note.
    struct Key {
        ComCtrls::TTabSheet* sheet;
        const char* keyImage;
        const char* resource;  // the key's picture; its species pictures add "-1", "-2"...
        int species;
        const char* note;
        Classes::TNotifyEvent openKey, searchGenus;
    };
    const std::array<Key, 2> keys = {{
        {TabSheet1, "Image16", "key-triplefins", 5,
         "Click the key to open it in the PDF viewer. Click a species picture to list the triplefins "
         "(genus Enneanectes) in the browser.",
         [this](Classes::TObject* s) { ImageKeyTriplefinsClick(s); }, [this](Classes::TObject* s) { ImageTriplefinClick(s); }},
        {TabSheet2, "ImageKeyAcanthemblemaria", "key-acanthemblemaria", 10,
         "Click the key to open it in the PDF viewer. Click a species picture to list the genus "
         "Acanthemblemaria in the browser.",
         [this](Classes::TObject* s) { ImageKeyAcanthemblemariaClick(s); },
         [this](Classes::TObject* s) { ImageAcanthemblemariaClick(s); }},
    }};
    for (const Key& k : keys) {
        auto* key = Place<ExtCtrls::TImage>(this, k.sheet, k.keyImage, B(4, 4, 280, 366), "",
                                            "Click to open the key in Adobe Reader");
        key->SetCursor(Cursors::crHandPoint);
        PictureOnFirstShowing(k.sheet, key, k.resource);
        key->OnClick = k.openKey;
        const int columns = k.species > 5 ? 2 : 1;
        for (int i = 0; i < k.species; ++i) {
            const int col = i / 5, row = i % 5;
            auto* pic = Place<ExtCtrls::TImage>(this, k.sheet, nullptr, B(290 + col * 106, 4 + row * 74, 100, 68), "",
                                                "Click to display these species in the Browser");
            PictureOnFirstShowing(k.sheet, pic, std::string(k.resource) + "-" + std::to_string(i + 1));
            pic->SetCursor(Cursors::crHandPoint);
            pic->OnClick = k.searchGenus;
        }
        TLabel* note = Place<TLabel>(this, k.sheet, nullptr, B(290 + columns * 106 + 4, 4, 608 - (290 + columns * 106 + 4), 200),
                                     k.note);
        note->SetWordWrap(true);
    }
    Image16 = dynamic_cast<ExtCtrls::TImage*>(FindComponent("Image16"));
    ImageKeyAcanthemblemaria = dynamic_cast<ExtCtrls::TImage*>(FindComponent("ImageKeyAcanthemblemaria"));
}

void TFMain::BuildToolPages()
{
    BuildQuizPage();
    BuildShowPage();
    BuildSightingsPage();
}

void TFMain::BuildAboutPages()
{
    // Version information: title, edition and build on the left with the logo, the cover
    // picture with its caption on the right, the notices below.
    Place<TLabel>(this, TabSheet5, "LabelVersionTitle", B(8, 8, 348, 24), kAboutTitle)->SetFont([&] {
        Graphics::TFont f = BoldOf(Font());
        f.Height = -20;
        return f;
    }());
    Place<TLabel>(this, TabSheet5, "LabelVersionEdition", B(8, 40, 348, 32), kAboutEdition)->SetWordWrap(true);
    Place<TLabel>(this, TabSheet5, "LabelVersionBuild", B(8, 80, 348, 16), kAboutBuild);
    auto* logo = Place<ExtCtrls::TImage>(this, TabSheet5, "ImageVersionLogo", B(8, 110, 120, 60));
    PictureOnFirstShowing(TabSheet5, logo, "about-logo");
    auto* cover = Place<ExtCtrls::TImage>(this, TabSheet5, "ImageVersionCover", B(364, 8, 240, 180));
    PictureOnFirstShowing(TabSheet5, cover, "about-cover");
    Place<TLabel>(this, TabSheet5, "LabelVersionCover", B(364, 192, 240, 28), kAboutCoverCaption)->SetWordWrap(true);
    Place<TLabel>(this, TabSheet5, "LabelVersionNotices", B(8, 232, 596, 120), kAboutNotices)->SetWordWrap(true);

    // The team: the group photograph with its caption beside the authors' text.
    auto* team = Place<ExtCtrls::TImage>(this, TabSheet6, "ImageTeam", B(4, 4, 300, 200));
    PictureOnFirstShowing(TabSheet6, team, "about-team");
    Place<TLabel>(this, TabSheet6, "LabelTeam", B(4, 208, 300, 30), kAboutTeamCaption)->SetWordWrap(true);
    RichEditAuthors = Place<RichEdit::TRichEdit>(this, TabSheet6, "RichEditAuthors", B(312, 4, 296, 366));
    RichEditAuthors->SetScrollBars(RichEdit::TScrollStyle::ssVertical);

    Place<TLabel>(this, TabSheet3, "LabelContributors", B(4, 4, 604, 28),
                  "The following individuals and organizations have contributed photographs to this project. "
                  "To see a list of all of the species to which a particular individual has contributed, click "
                  "the name to conduct a search. The results will appear in the browser.")
        ->SetWordWrap(true);
    ListBoxContributors = Place<TListBox>(this, TabSheet3, "ListBoxContributors", B(4, 38, 604, 332), "",
                                          "Click a name to find that contributor's photos");
    ListBoxContributors->SetColumns(4);
    ListBoxContributors->SetSorted(true);
    ListBoxContributors->SetItems(ContributorNames());
    ListBoxContributors->OnClick = [this](Classes::TObject* s) { ListBoxContributorsClick(s); };

    // Acknowledgements: two labels, each over its list of names.
    const std::array<std::pair<const char*, const std::vector<std::string>*>, 2> lists = {
        {{kAboutThanksLabel, &kAboutThanks}, {kAboutAdviceLabel, &kAboutAdvice}}};
    for (size_t i = 0; i < lists.size(); ++i) {
        const int left = 4 + static_cast<int>(i) * 306;
        Place<TLabel>(this, TabSheet4, i == 0 ? "LabelAcknowledgements" : "LabelAdvice", B(left, 4, 298, 13),
                      lists[i].first);
        TListBox* names = Place<TListBox>(this, TabSheet4, i == 0 ? "ListBoxThanks" : "ListBoxAdvice",
                                          B(left, 20, 298, 350));
        names->SetItems(*lists[i].second);
    }
}

}  // namespace Frm_main
