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

constexpr Colors::TColor kInstructionRed = Colors::RGB(204, 0, 0);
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
constexpr int kUnknownBodyGlyph = 600, kUnknownTailGlyph = 650;
constexpr int kShapeButtonSpacing = 8;
constexpr int kCheckListItemHeight = 16;
constexpr const char* kNarrowFontName = "Liberation Sans Narrow";
constexpr Colors::TColor kMapFrameRed = 204;   // the zoom map's dark red frame
constexpr Colors::TColor kTitleRed = Colors::RGB(128, 0, 0);  // the text pages' titles
constexpr int kFirstZoomMap = 5;
constexpr int kPageTitleHeight = -16;

using WindowLayout::Place;
using WindowLayout::B;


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

namespace {

Graphics::TFont BoldOf(const Graphics::TFont& font)
{
    Graphics::TFont bold = font;
    bold.Style |= Graphics::fsBold;
    return bold;
}

std::vector<std::string> WithUnknown(std::vector<std::string> items)
{
    items.insert(items.begin(), "Unknown");
    return items;
}

template <size_t N>
std::vector<std::string> Names(const std::array<const char*, N>& names)
{
    return std::vector<std::string>(names.begin(), names.end());
}

void LoadGlyph(Graphics::TBitmap& glyph, int resource) { glyph.LoadFromResourceName("bitmap-" + std::to_string(resource)); }

}  // namespace

void TFMain::BuildBrowserPage()
{
    TWinControl* page = TSSpeciesBrowser;
    LabelBrowseSort = Place<TLabel>(this, page, "LabelBrowseSort", B(5, 9, 45, 13), "Sort by:");
    ComboBrowseSort = Place<TComboBox>(this, page, "ComboBrowseSort", B(52, 5, 163, 21), "",
                                       "Choose the order in which the species are listed");
    ComboBrowseSort->SetItems({"Common name", "Scientific name", "Family name", "Identification group",
                               "Last search results"});
    ComboBrowseSort->OnChange = [this](Classes::TObject* s) { ChooseSort(s); };

    const std::array<std::pair<THETreeView**, const char*>, 5> trees = {{{&TreeBrowserByAlpha, "TreeBrowserByAlpha"},
                                                                       {&TreeBrowserBySciAlpha, "TreeBrowserBySciAlpha"},
                                                                       {&TreeBrowserByFamily, "TreeBrowserByFamily"},
                                                                       {&TreeBrowserByGroup, "TreeBrowserByGroup"},
                                                                       {&TreeBrowserBySearch, "TreeBrowserBySearch"}}};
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
    LoadSpeciesTree(TreeBrowserBySearch);
    TreeBrowserBySearch->SetSortType(ComCtrls::TSortType::stText);
    TreeBrowserByAlpha->BringToFront();

    EditBrowserFind = Place<StdCtrls::TEdit>(this, page, "EditBrowserFind", B(5, 379, 110, 21), "Quick search...",
                                             "Text to search for in the browser tree (case insensitive)");
    EditBrowserFind->OnClick = [this](Classes::TObject* s) { EditBrowserFindClick(s); };
    EditBrowserFind->OnChange = [this](Classes::TObject* s) { EditBrowserFindChange(s); };
    EditBrowserFind->OnKeyPress = [this](Classes::TObject* s, char& key) { EditBrowserFindKeyPress(s, key); };
    ButtonBrowserFind = Place<TButton>(this, page, "ButtonBrowserFind", B(118, 378, 47, 23), "&Find",
                                       "Find the first name that contains the text");
    ButtonBrowserFindNext = Place<TButton>(this, page, "ButtonBrowserFindNext", B(168, 378, 47, 23), "&Next",
                                           "Find the next name that contains the text");
    ButtonBrowserFindNext->Tag = 1;
    ButtonBrowserFind->OnClick = [this](Classes::TObject* s) { ButtonBrowserFindClick(s); };
    ButtonBrowserFindNext->OnClick = ButtonBrowserFind->OnClick;

    PCThumbs->SetAlign(Controls::TAlign::alNone);
    PCThumbs->SetBounds(218, 2, 402, 400);

    // Three rows: a picture on a black shape, its summary in a frame to its right.
    constexpr int kRowPitch = 122, kPicW = 160, kPicH = 120;
    for (int i = 0; i < kThumbSlots; ++i) {
        const std::string n = std::to_string(i + 1);
        const int top = 2 + i * kRowPitch;
        ShapeThumbs[i] = Place<ExtCtrls::TPanel>(this, TSManyThumb, ("ShapeThumb" + n).c_str(), B(1, top, kPicW, kPicH));
        ShapeThumbs[i]->SetBevelOuter(ExtCtrls::TPanelBevel::bvNone);
        ShapeThumbs[i]->SetColor(Colors::clBlack);
        ImageThumbs[i] = Place<kitControls::TkitImage>(this, ShapeThumbs[i], ("ImageThumb" + n).c_str(),
                                                        B(0, 0, kPicW, kPicH), "", kThumbHint);
        ImageThumbs[i]->SetStretch(true);
        ImageThumbs[i]->SetCenter(true);
        ImageThumbs[i]->SetProportional(true);
        ImageThumbs[i]->SetCaptionWhenEmpty(false);
        ImageThumbs[i]->SetCursor(crZoomThumb);
        using TThumbMouseUp = void (TFMain::*)(Classes::TObject*, Controls::TMouseButton, Controls::TShiftState, int, int);
        constexpr std::array<TThumbMouseUp, kThumbSlots> mouseUps = {&TFMain::ThumbTopMouseUp, &TFMain::ThumbMiddleMouseUp,
                                                                     &TFMain::ThumbBottomMouseUp};
        ImageThumbs[i]->OnMouseUp = [this, handler = mouseUps[i]](Classes::TObject* s, Controls::TMouseButton b,
                                                                  Controls::TShiftState sh, int x, int y) {
            (this->*handler)(s, b, sh, x, y);
        };
        auto* bevel = Place<ExtCtrls::TBevel>(this, TSManyThumb, ("BevelSummary" + n).c_str(), B(163, top, 225, kPicH), "",
                                              kThumbHint);
        bevel->SetCursor(crZoomThumb);
        if (i == 0)
            BevelSummary1 = bevel;
        const std::array<std::pair<std::array<TLabel*, kThumbSlots>*, const char*>, 5> lines = {
            {{&LabelThumbCommonNames, "LabelThumbCommonName"},
             {&LabelThumbSciNames, "LabelThumbSciName"},
             {&LabelThumbSizes, "LabelThumbSize"},
             {&LabelThumbDepths, "LabelThumbDepth"},
             {&LabelThumbAbundances, "LabelThumbAbundance"}}};
        for (size_t k = 0; k < lines.size(); ++k) {
            TLabel* l = Place<TLabel>(this, TSManyThumb, (std::string(lines[k].second) + n).c_str(),
                                      B(169, top + 8 + static_cast<int>(k) * 21, 213, 16), "", kThumbHint);
            l->SetCursor(crZoomThumb);
            if (k == 0)
                l->SetFont(BoldOf(Font()));
            (*lines[k].first)[i] = l;
        }
    }

    LabelThumbCommonName = Place<TLabel>(this, TSOneThumb, "LabelThumbCommonName", B(2, 6, 384, 16), "", kThumbHint);
    LabelThumbCommonName->SetAlignment(Controls::TAlignment::taCenter);
    LabelThumbCommonName->SetFont(BoldOf(Font()));
    ShapeThumbBig = Place<ExtCtrls::TPanel>(this, TSOneThumb, "ShapeThumbBig", B(34, 26, 320, 240));
    ShapeThumbBig->SetBevelOuter(ExtCtrls::TPanelBevel::bvNone);
    ShapeThumbBig->SetColor(Colors::clBlack);
    ImageThumbBig = Place<kitControls::TkitImage>(this, ShapeThumbBig, "ImageThumbBig", B(0, 0, 320, 240), "", kThumbHint);
    ImageThumbBig->SetStretch(true);
    ImageThumbBig->SetCenter(true);
    ImageThumbBig->SetProportional(true);
    ImageThumbBig->SetCaptionWhenEmpty(false);
    ImageThumbBig->SetCursor(crZoomThumb);
    // Until a species is chosen every thumbnail shows the placeholder.
    for (kitControls::TkitImage* image : {ImageThumbs[0], ImageThumbs[1], ImageThumbs[2], ImageThumbBig})
        image->Picture().Bitmap().LoadFromResourceName(kThumbPlaceholder);
    ImageThumbBig->OnMouseUp = [this](Classes::TObject* s, Controls::TMouseButton b, Controls::TShiftState sh, int x,
                                      int y) { ImageThumbBigMouseUp(s, b, sh, x, y); };
    const std::array<const char*, 4> captions = {"Scientific Name:", "Maximum Size:", "Depth:", "Abundance:"};
    const std::array<TLabel**, 4> values = {&LabelThumbSciName, &LabelThumbSize, &LabelThumbDepth, &LabelThumbAbundance};
    const std::array<const char*, 4> valueNames = {"LabelThumbSciName", "LabelThumbSize", "LabelThumbDepth",
                                                   "LabelThumbAbundance"};
    for (size_t k = 0; k < captions.size(); ++k) {
        const int top = 276 + static_cast<int>(k) * 18;
        TLabel* c = Place<TLabel>(this, TSOneThumb, nullptr, B(34, top, 100, 16), captions[k], kThumbHint);
        c->SetAlignment(Controls::TAlignment::taRightJustify);
        LabelBigThumbCaptions[k] = c;
        *values[k] = Place<TLabel>(this, TSOneThumb, valueNames[k], B(140, top, 246, 16), "", kThumbHint);
    }
    LabelBigThumbFish = Place<TLabel>(this, TSOneThumb, "LabelBigThumbFish", B(2, 360, 60, 13), kNoSpecies);
    LabelBigThumbFish->Hide();
    for (TLabel* l : {LabelThumbCommonName, LabelThumbSciName, LabelThumbSize, LabelThumbDepth, LabelThumbAbundance,
                      LabelBigThumbCaptions[0], LabelBigThumbCaptions[1], LabelBigThumbCaptions[2],
                      LabelBigThumbCaptions[3]}) {
        l->SetCursor(crZoomThumb);
        l->OnClick = [this](Classes::TObject* s) { ImageThumbBigClick(s); };
    }
}

void TFMain::BuildSearchPage()
{
    TWinControl* page = TSSearchSettings;
    TSSearchSettings->HelpContext = 200;
    const Graphics::TFont bold = BoldOf(Font());
    const std::string bodyHint = "Click to select the body shape of the fish";
    const std::string tailHint = "Click to select the tail shape of the fish";
    const std::string familyHint = "If you know the family to which the fish belongs, select it from this list";
    const std::string nameHint = "If you know the name of the fish, enter it here (eg., \"French angelfish\")";
    const std::string sizeHint = "Enter the approximate size of the specimen here, and the unit type";
    const std::string depthHint = "Enter the approximate depth at which you saw the specimen, and the unit type";
    const std::string habitatHint = "Choose the habitat that best matches the location of the sighting";
    const std::string taxonomyHint = "You may narrow the search by specifying one or more taxonomic keys";
    const std::string featureHint = "Click the down arrow for a list of choices";
    const std::string keywordHint = "The full text of the database is searched for keywords entered here";
    const std::string traitHint = "Click a check box if you distinctly remember a particular feature";

    auto boldLabel = [&](TWinControl* parent, const char* name, TRect r, const char* caption, const std::string& hint) {
        TLabel* l = Place<TLabel>(this, parent, name, r, caption, hint);
        l->SetFont(bold);
        return l;
    };
    auto innerLabel = [&](TWinControl* parent, const char* name, TRect r, const char* caption, const std::string& hint) {
        TLabel* l = Place<TLabel>(this, parent, name, r, caption, hint);
        l->SetAlignment(Controls::TAlignment::taRightJustify);
        return l;
    };
    auto list = [&](TWinControl* parent, const char* name, TRect r, std::vector<std::string> items,
                    const std::string& hint, int help) {
        TComboBox* c = Place<TComboBox>(this, parent, name, r, "", hint, help);
        c->SetItems(WithUnknown(std::move(items)));
        c->SetItemIndex(0);
        return c;
    };

    boldLabel(page, "LabelSrchBodyShape", B(25, 2, 73, 13), "Body Shape:", bodyHint);
    boldLabel(page, "LabelSrchTailShape", B(156, 2, 66, 13), "Tail Shape:", tailHint);
    TLabel* instructions = boldLabel(page, "LabelSrchInstructions", B(255, 2, 366, 13),
                                     "-- ENTER ONLY THE INFORMATION YOU ARE SURE ABOUT --", "");
    Graphics::TFont red = bold;
    red.Color = kInstructionRed;
    instructions->SetFont(red);

    BitBtnSrchBodyShape = Place<Buttons::TSpeedButton>(this, page, "BitBtnSrchBodyShape", B(2, 20, 122, 103), "Unknown", bodyHint);
    BitBtnSrchTailShape = Place<Buttons::TSpeedButton>(this, page, "BitBtnSrchTailShape", B(130, 20, 122, 103), "Unknown", tailHint);
    for (auto [button, glyph] : {std::pair{BitBtnSrchBodyShape, kUnknownBodyGlyph}, std::pair{BitBtnSrchTailShape, kUnknownTailGlyph}}) {
        button->Flat = true;
        button->SetLayout(Buttons::TButtonLayout::blGlyphTop);
        button->Spacing = kShapeButtonSpacing;
        LoadGlyph(button->Glyph(), glyph);
    }
    BitBtnSrchBodyShape->OnClick = [this](Classes::TObject* s) { BitBtnSrchBodyShapeClick(s); };
    BitBtnSrchTailShape->OnClick = [this](Classes::TObject* s) { BitBtnSrchTailShapeClick(s); };

    GBoxGeneralInformation = Place<ListControls::TGroupBox>(this, page, "GBoxGeneralInformation", B(2, 128, 252, 168),
                                                            "General Information:", "", 202);
    GBoxGeneralInformation->SetFont(bold);
    TWinControl* g = GBoxGeneralInformation;
    const Graphics::TFont plain = Font();
    auto plainLabel = [&](const char* name, TRect r, const char* caption, const std::string& hint) {
        TLabel* l = innerLabel(g, name, r, caption, hint);
        l->SetFont(plain);
        return l;
    };
    plainLabel("Label39", B(9, 22, 46, 13), "ID Group:", familyHint);
    ComboSrchGroup = list(g, "ComboSrchGroup", B(57, 18, 187, 21),
                          {"Disks & Ovals/Colorful", "Silvery", "Sloping Head/Tapering Body", "Small Ovals",
                           "Heavy Body/Large Lips", "Swim with Pectoral Fins/Obvious Scales", "Reddish/Big Eyes",
                           "Small, Elongated Bottom-Dwellers", "Odd-Shaped Bottom Dwellers", "Odd-Shaped Swimmers", "Eels",
                           "Sharks & Rays"},
                          familyHint, 202);
    plainLabel("LabelSrchCommonName", B(20, 46, 75, 13), "Common Name:", nameHint);
    EditSrchCommonName = Place<StdCtrls::TEdit>(this, g, "EditSrchCommonName", B(97, 42, 147, 21), "", nameHint, 202);
    plainLabel("LabelSrchFamily", B(63, 70, 32, 13), "Family:", familyHint);
    ComboSrchFamily = list(g, "ComboSrchFamily", B(97, 66, 147, 21), Names(SearchVocabulary::kCommonFamilies),
                           familyHint, 202);
    plainLabel("LabelSrchSize", B(10, 94, 85, 13), "Size of Specimen:",
               "Enter the approximate size of the specimen here, and choose the appropriate units");
    EditSrchSize = Place<StdCtrls::TEdit>(this, g, "EditSrchSize", B(97, 90, 36, 21), "", sizeHint, 202);
    EditSrchSize->SetMaxLength(3);
    auto* sizeUnits = Place<ExtCtrls::TPanel>(this, g, "PanelSrchSizeGroup", B(136, 91, 112, 20));
    sizeUnits->SetBevelOuter(ExtCtrls::TPanelBevel::bvNone);
    RadioSrchSize_in = Place<ListControls::TRadioButton>(this, sizeUnits, "RadioSrchSize_in", B(1, 1, 33, 17), "in.", sizeHint, 202);
    RadioSrchSize_ft = Place<ListControls::TRadioButton>(this, sizeUnits, "RadioSrchSize_ft", B(36, 1, 31, 17), "ft.", sizeHint, 202);
    RadioSrchSize_cm = Place<ListControls::TRadioButton>(this, sizeUnits, "RadioSrchSize_cm", B(70, 1, 35, 17), "cm", sizeHint, 202);
    RadioSrchSize_in->SetChecked(true);
    EditSrchSize->OnKeyPress = [this](Classes::TObject* s, char& key) { LimitNumericalInput(s, key); };
    auto* bevel5 = Place<ExtCtrls::TBevel>(this, g, "BevelSrch5", B(136, 111, 109, 2));
    bevel5->Shape = ExtCtrls::TBevelShape::bsBottomLine;
    plainLabel("LabelSrchDepth", B(22, 117, 73, 13), "Sighting Depth:",
               "Enter the approximate depth at which you saw the specimen, and choose the appropriate units");
    EditSrchDepth = Place<StdCtrls::TEdit>(this, g, "EditSrchDepth", B(97, 114, 36, 21), "", depthHint, 202);
    EditSrchDepth->SetMaxLength(3);
    RadioSrchDepth_ft = Place<ListControls::TRadioButton>(this, g, "RadioSrchDepth_ft", B(138, 116, 33, 17), "ft.", depthHint, 202);
    RadioSrchDepth_m = Place<ListControls::TRadioButton>(this, g, "RadioSrchDepth_m", B(173, 116, 31, 17), "m", depthHint, 202);
    RadioSrchDepth_ft->SetChecked(true);
    EditSrchDepth->OnKeyPress = EditSrchSize->OnKeyPress;
    plainLabel("LabelSrchHabitat", B(58, 142, 37, 13), "Habitat:", habitatHint);
    ComboSrchHabitat = list(g, "ComboSrchHabitat", B(97, 138, 147, 21),
                            {"Swim about the reef", "Swim near the surface", "Keep to mid-water", "Rest on bottom",
                             "Perch on rock or coral", "Swim near the surf line", "In a tide pool", "Has a burrow in sand",
                             "Partially buried in sand", "Hole in coral or rock", "Cave, crevice or ledge",
                             "In a clump of sargassum", "Sand, grass, or coral rubble", "Attached to larger creature",
                             "-- Not Listed --"},
                            habitatHint, 202);
    ComboSrchHabitat->Combo()->setMaxVisibleItems(10);
    for (int i = 0; i < g->ControlCount(); ++i)
        if (g->Controls(i) != sizeUnits)
            g->Controls(i)->SetFont(plain);

    GBoxSrchScientificClassification = Place<ListControls::TGroupBox>(
        this, page, "GBoxSrchScientificClassification", B(2, 303, 252, 97), "Scientific Classification:", "", 203);
    GBoxSrchScientificClassification->SetFont(bold);
    g = GBoxSrchScientificClassification;
    plainLabel("LabelSrchSciClassOrder", B(5, 22, 65, 13), "Class/Order:", taxonomyHint);
    plainLabel("LabelSrchSciFamily", B(5, 46, 65, 13), "Family:", taxonomyHint);
    plainLabel("LabelSrchSciGenus", B(5, 70, 65, 13), "Genus:", taxonomyHint);
    auto editable = [&](const char* name, TRect r, std::vector<std::string> items) {
        // Font and style first: a combo box made editable or given a font measures all of its
        // items again (hundreds of genera).
        TComboBox* c = list(g, name, r, {}, taxonomyHint, 203);
        c->Style = ListControls::TComboBoxStyle::csDropDown;
        c->Combo()->setEditable(true);
        c->SetFont(plain);
        c->SetItems(WithUnknown(std::move(items)));
        c->SetItemIndex(0);
        return c;
    };
    ComboSrchSciClass = editable("ComboSrchSciClass", B(72, 19, 84, 21), {"Actinopterygii", "Chondrichthyes"});
    ComboSrchSciOrder = editable("ComboSrchSciOrder", B(160, 19, 84, 21), Names(SearchVocabulary::kSciOrders));
    ComboSrchSciFamily = editable("ComboSrchSciFamily", B(72, 43, 172, 21), Names(SearchVocabulary::kSciFamilies));
    ComboSrchSciGenus = editable("ComboSrchSciGenus", B(72, 67, 172, 21), Names(SearchVocabulary::kSciGenera));

    GBoxSrchDistinctiveFeatures = Place<ListControls::TGroupBox>(this, page, "GBoxSrchDistinctiveFeatures",
                                                                 B(257, 19, 196, 191), "Distinctive Features:", "", 204);
    GBoxSrchDistinctiveFeatures->SetFont(bold);
    g = GBoxSrchDistinctiveFeatures;
    struct Feature {
        const char *label, *combo, *caption;
        TRect labelBounds, comboBounds;
        TComboBox** member;
        std::vector<std::string> items;
    };
    const std::vector<Feature> features = {
        {"LabelSrchMouthType", "ComboSrchMouthType", "Mouth Type:", B(26, 22, 60, 13), B(88, 18, 101, 21), &ComboSrchMouthType,
         {"Inferior", "Superior", "Terminal"}},
        {"LabelSrchSnoutShape", "ComboSrchSnoutShape", "Snout Shape:", B(21, 46, 65, 13), B(88, 42, 101, 21),
         &ComboSrchSnoutShape, {"Typical", "Tubular", "Needle-like", "Other"}},
        {"LabelSrchEyeSize", "ComboSrchEyePlace", "Eye Placement:", B(12, 70, 74, 13), B(88, 66, 101, 21), &ComboSrchEyePlace,
         {"Lateral", "Top-set"}},
        {"LabelSrchBodyThickness", "ComboSrchBodyXSect", "Body X-Sect.:", B(21, 94, 65, 13), B(88, 90, 101, 21),
         &ComboSrchBodyXSect, {"Compressed", "Depressed", "Triangular", "Oval / Terete"}},
        {"LabelSrchNumDorsals", "ComboSrchNumDorsals", "# of Dorsal Fins:", B(9, 118, 77, 13), B(88, 114, 101, 21),
         &ComboSrchNumDorsals, {"None", "One", "Two", "Three or More"}},
        {"LabelSrchDorsalType", "ComboSrchDorsalType", "Dorsal Fin Type:", B(9, 142, 77, 13), B(88, 138, 101, 21),
         &ComboSrchDorsalType, {"Highly Elevated", "Deeply Indented", "Trailing Filaments", "Other"}},
        {"LabelSrchSchooling", "ComboSrchSchooling", "Schooling:", B(36, 166, 50, 13), B(88, 162, 101, 21),
         &ComboSrchSchooling, {"Solitary / Paired", "Small Groups", "Schools"}},
    };
    for (const Feature& f : features) {
        plainLabel(f.label, f.labelBounds, f.caption, featureHint);
        *f.member = list(g, f.combo, f.comboBounds, f.items, featureHint, 204);
        (*f.member)->SetFont(plain);
    }

    ButtonSrchReset = Place<TButton>(this, page, "ButtonSrchReset", B(462, 24, 75, 28), "&Reset", "Clears all search fields", 200);
    ButtonSrchInitiate = Place<TButton>(this, page, "ButtonSrchInitiate", B(543, 24, 75, 28), "&Search",
                                        "Begins searching the database", 200);
    ButtonSrchInitiate->SetFont(bold);
    ButtonSrchInitiate->SetDefault(true);
    ButtonSrchReset->OnClick = [this](Classes::TObject* s) { ButtonSrchResetClick(s); };
    ButtonSrchInitiate->OnClick = [this](Classes::TObject* s) { ButtonSrchInitiateClick(s); };
    boldLabel(page, "LabelSrchPhotoVideo", B(459, 62, 53, 13), "Includes:", keywordHint);
    CheckSrchPhoto = Place<TCheckBox>(this, page, "CheckSrchPhoto", B(517, 61, 55, 17), "Photo",
                                      "When checked, only species with one or more photos are selected", 209);
    CheckSrchVideo = Place<TCheckBox>(this, page, "CheckSrchVideo", B(573, 61, 54, 17), "Video",
                                      "When checked, only species with video clips are selected", 209);
    boldLabel(page, "LabelSrchKeywords", B(459, 84, 110, 13), "Includes keywords:", keywordHint);
    EditSrchKeywords = Place<StdCtrls::TEdit>(this, page, "EditSrchKeywords", B(458, 99, 163, 21), "", keywordHint, 209);
    EditSrchKeywords->SetMaxLength(60);
    TLabel* colour = boldLabel(page, "LabelSrchColour", B(459, 126, 41, 13), "Colour:",
                               "Choose the colour(s) of the fish here. Ctrl-Click adds to the current selection");
    colour->SetAlignment(Controls::TAlignment::taRightJustify);
    const std::string colourHint = "Choose the colour(s) of the fish here. Ctrl-Click selects multiple colours";
    RadioSrchColourBody = Place<ListControls::TRadioButton>(this, page, "RadioSrchColourBody", B(514, 125, 50, 17), "Body", colourHint, 208);
    RadioSrchColourTail = Place<ListControls::TRadioButton>(this, page, "RadioSrchColourTail", B(570, 125, 50, 17), "Tail", colourHint, 208);
    RadioSrchColourBody->SetChecked(true);
    RadioSrchColourBody->OnClick = [this](Classes::TObject* s) { RadioSrchColourBodyClick(s); };
    RadioSrchColourTail->OnClick = [this](Classes::TObject* s) { RadioSrchColourTailClick(s); };
    ListBoxSrchColour = Place<TListBox>(this, page, "ListBoxSrchColour", B(458, 142, 163, 69), "", colourHint, 208);
    ListBoxSrchColour->SetMultiSelect(true);
    ListBoxSrchColour->SetItems(WithUnknown({"Green", "Red / Pink", "Blue / Purple", "Yellow / Orange", "Tan / Brown", "White",
                                             "Black / Very Dark", "Gray", "Silvery / Shiny", "Clear / Colourless"}));

    auto* bevel2 = Place<ExtCtrls::TBevel>(this, page, "BevelSrch2", B(258, 216, 364, 2));
    bevel2->Shape = ExtCtrls::TBevelShape::bsBottomLine;
    for (auto [name, left] : {std::pair{"BevelSrch3", 385}, std::pair{"BevelSrch4", 491}}) {
        auto* b = Place<ExtCtrls::TBevel>(this, page, name, B(left, 218, 2, 184));
        b->Shape = ExtCtrls::TBevelShape::bsLeftLine;
    }
    struct Traits {
        const char *label, *list, *caption;
        TRect labelBounds, listBounds;
        ListControls::TCheckListBox** member;
        int help;
        std::vector<std::string> items;
    };
    const std::vector<Traits> traits = {
        {"LabelSrchDistinctMarkings", "ChkLstSrchMarkings", "Distinctive Markings:", B(259, 222, 120, 13),
         B(258, 240, 126, 163), &ChkLstSrchMarkings, 205,
         {"Stripe(s) (horizontal)", "Band(s) (diagonal)", "Bar(s) (vertical)", "Spot(s) / Speckle(s)", "Ocellated Spot(s)",
          "Patch(es) / Blotch(es)", "Saddle(s)", "Distinct Lateral Line", "Prominent Eye", "Translucent Body"}},
        {"LabelSrchAnatomy", "ChkLstSrchAnatomy", "Anatomy:", B(392, 222, 53, 13), B(391, 240, 96, 163), &ChkLstSrchAnatomy,
         206,
         {"Horns / Rostrum", "Tubercles", "Cirri ('hairs')", "Distinct Spine(s)", "Scutes", "Barbels", "Long Filament(s)",
          "Lateral Keel(s)", "Pectoral 'wings'", "Protrusible Jaw"}},
        {"LabelSrchHabitatBehaviour", "ChkLstSrchHabBehav", "Behaviour:", B(497, 222, 62, 13), B(497, 240, 124, 163),
         &ChkLstSrchHabBehav, 207,
         {"Rapid Colour Change", "Good Camouflage", "Body Inflation", "Drift Oddly / Inverted", "Hop / Walk on Bottom",
          "Twitch Body at Rest", "Leap from Surface", "Dig / Wiggle in Sand", "Eat Parasites off Fish",
          "Live w/ Invertebrate"}},
    };
    for (const Traits& t : traits) {
        boldLabel(page, t.label, t.labelBounds, t.caption, traitHint);
        auto* l = Place<ListControls::TCheckListBox>(this, page, t.list, t.listBounds, "", traitHint, t.help);
        l->SetItems(t.items);
        l->SetColor(Colors::clBtnFace);
        l->List()->setFrameShape(QFrame::NoFrame);
        l->List()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        l->List()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The lists are narrower than our font's longest items: its narrow cut fits them.
        Graphics::TFont narrow = Font();
        narrow.Name = kNarrowFontName;
        l->SetFont(narrow);
        l->List()->setTextElideMode(Qt::ElideNone);
        for (int i = 0; i < l->Count(); ++i)
            l->List()->item(i)->setSizeHint(QSize(t.listBounds.Width(), kCheckListItemHeight));
        *t.member = l;
    }
}

void TFMain::BuildReferencePages()
{
    // Glossary: the term list with its find field on the left, the diagram and the definition
    // to its right.
    EditGlossaryFind = Place<StdCtrls::TEdit>(this, TSGlossary, "EditGlossaryFind", B(4, 4, 150, 21),
                                              "Type here to find a term...", "Type the first letters of a term");
    EditGlossaryFind->OnClick = [this](Classes::TObject* s) { EditGlossaryFindClick(s); };
    EditGlossaryFind->OnChange = [this](Classes::TObject* s) { EditGlossaryFindChange(s); };
    EditGlossaryFind->OnKeyPress = [this](Classes::TObject* s, char& key) { EditGlossaryFindKeyPress(s, key); };
    TreeGlossary = Place<TTreeView>(this, TSGlossary, "TreeGlossary", B(4, 28, 150, 278), "",
                                    "GREEN = includes diagram   RED = text only");
    TreeGlossary->SetImages(ImgLstTags);
    TreeGlossary->SetSortType(ComCtrls::TSortType::stText);
    TreeGlossary->TreeWidget()->setRootIsDecorated(false);
    TreeGlossary->OnChange = [this](Classes::TObject* s, TTreeNode* n) { TreeGlossaryChange(s, n); };
    ImageGlossary = Place<ExtCtrls::TImage>(this, TSGlossary, "ImageGlossary", B(160, 4, 400, 300));
    ImageGlossary->SetCenter(true);
    RichEditGlossary = Place<RichEdit::TRichEdit>(this, TSGlossary, "RichEditGlossary", B(4, 312, 544, 48));
    RichEditGlossary->SetScrollBars(RichEdit::TScrollStyle::ssVertical);
    ButtonGlossaryPrint = Place<TButton>(this, TSGlossary, "ButtonGlossaryPrint", B(554, 312, 56, 25), "Print",
                                         "Prints the term, its diagram and its definition");
    ButtonGlossaryPrint->OnClick = [this](Classes::TObject* s) { ButtonGlossaryPrintClick(s); };

    // Anatomy: the plate, and its six buttons under their headings on the right.
    ImageAnatomy = Place<ExtCtrls::TImage>(this, TSAnatomy, "ImageAnatomy", B(4, 4, 489, 366));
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
        SpeedButAnats[i] = b;
    }
    SpeedButAnats[0]->SetDown(true);
    ButtonPrintAnatomy = Place<TButton>(this, TSAnatomy, "ButtonPrintAnatomy", B(500, 340, 108, 25), "Print",
                                        "Prints the drawing shown");
    ButtonPrintAnatomy->OnClick = [this](Classes::TObject* s) { ButtonPrintAnatomyClick(s); };

    // Maps, as their list places them.
    ImageMapFixed = Place<ExtCtrls::TImage>(this, TSMaps, "ImageMapFixed", B(5, 5, 280, 210));
    ImageMapFixed->SetStretch(true);
    ImageMapFixed->Picture().Bitmap().LoadFromResourceName("overview-map");
    ShapeMapDot = Place<ExtCtrls::TShape>(this, TSMaps, "ShapeMapDot", B(5, 5, 9, 9));
    ShapeMapDot->SetShape(ExtCtrls::TShapeType::stCircle);
    ShapeMapDot->Pen().Color = Colors::clRed;
    ShapeMapDot->Brush().Color = Colors::clRed;
    ShapeMapDot->Hide();
    ImageMapLines = Place<ExtCtrls::TImage>(this, TSMaps, "ImageMapLines", B(292, 5, 32, 209));
    ImageMapLines->SetStretch(true);
    ImageMapLines->Picture().Bitmap().LoadFromResourceName("map-lines");
    ShapeMapBackRed = Place<ExtCtrls::TShape>(this, TSMaps, "ShapeMapBackRed", B(328, 2, 286, 216));
    ShapeMapBackRed->Brush().Color = kMapFrameRed;
    ShapeMapBackRed->Pen().Color = kMapFrameRed;
    ImageMapZoom = Place<ExtCtrls::TImage>(this, TSMaps, "ImageMapZoom", B(331, 5, 280, 210), "",
                                           "Click to view the selected map full-size");
    ImageMapZoom->SetStretch(true);
    ImageMapZoom->Tag = kFirstZoomMap;
    ImageMapZoom->SetCursor(crZoomIn);
    ImageMapZoom->OnClick = [this](Classes::TObject* s) { ImageMapZoomClick(s); };
    TreeMapsByAlpha = Place<THETreeView>(this, TSMaps, "TreeMapsByAlpha", B(369, 228, 241, 142), "", kPlaceTreeHint);
    TreeMapsByRegion = Place<THETreeView>(this, TSMaps, "TreeMapsByRegion", B(369, 228, 241, 142), "", kPlaceTreeHint);
    for (THETreeView* t : {TreeMapsByRegion, TreeMapsByAlpha}) {
        t->ChangeDelay = kTreeChangeDelay;
        t->SetSortType(ComCtrls::TSortType::stText);
        t->OnChange = [this](Classes::TObject* s, TTreeNode* n) { TreeMapsChange(s, n); };
    }
    ButtonMapsTree = Place<Buttons::TSpeedButton>(this, TSMaps, "ButtonMapsTree", B(328, 224, 38, 22), "Tree",
                                                  "Sort the location list in tree form");
    ButtonMapsList = Place<Buttons::TSpeedButton>(this, TSMaps, "ButtonMapsList", B(328, 248, 38, 22), "List",
                                                  "Sort the location list in alphabetical order");
    for (Buttons::TSpeedButton* b : {ButtonMapsTree, ButtonMapsList})
        b->GroupIndex = 1;
    ButtonMapsTree->OnClick = [this](Classes::TObject* s) { ButtonMapsTreeClick(s); };
    ButtonMapsList->OnClick = [this](Classes::TObject* s) { ButtonMapsListClick(s); };
    ButtonMapsTree->SetDown(true);
    ButtonMapsPrint = Place<TButton>(this, TSMaps, "ButtonMapsPrint", B(328, 280, 38, 25), "Print", "Prints the current map");
    ButtonMapsPrint->SetEnabled(false);
    ButtonMapsPrint->OnClick = [this](Classes::TObject* s) { ButtonMapsPrintClick(s); };
    RichEditMaps = Place<RichEdit::TRichEdit>(this, TSMaps, "RichEditMaps", B(6, 228, 277, 142));
    RichEditMaps->SetScrollBars(RichEdit::TScrollStyle::ssVertical);

    // The text pages: a title, a print button, the text.
    RichEditNomenclature = TextPage(TSNomenclature, "RichEditNomenclature", "ButtonPrintNomenclature",
                                    &ButtonPrintNomenclature);
    RichEditBibliography = TextPage(TSBibliography, "RichEditBibliography", "ButtonPrintBibliography",
                                    &ButtonPrintBibliography);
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
