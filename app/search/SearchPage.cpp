// The search page's controls, built from the page's control list (positions Left, Top, Width,
// Height in the parent's client coordinates) and bound to the page's handlers.
#include "app/search/SearchPage.h"

#include <utility>
#include <vector>

#include "app/mainwindow/Frm_main.h"
#include "app/mainwindow/WindowLayout.h"
#include "app/search/Frm_bodyshp.h"
#include "app/search/Frm_tailshp.h"
#include "app/search/SearchVocabulary.h"
#include "framework/visual/graphics/Colors.h"

namespace SearchPage {

namespace {

using Controls::TWinControl;
using Frm_main::TFMain;
using ListControls::TCheckBox;
using ListControls::TListBox;
using StdCtrls::TButton;
using StdCtrls::TLabel;
using Types::TRect;
using WindowLayout::B;
using WindowLayout::BoldOf;
using WindowLayout::LoadGlyph;
using WindowLayout::Names;
using WindowLayout::Place;
using WindowLayout::WithUnknown;

constexpr Colors::TColor kInstructionRed = Colors::RGB(204, 0, 0);
// The pickers number their glyphs base + Tag, and Tag 0 is "Unknown", so the base itself is the
// picture for no choice: 650 for the tail, with 651 to 658 for its eight shapes.
constexpr int kUnknownBodyGlyph = Frm_bodyshp::kBodyGlyphBase, kUnknownTailGlyph = Frm_tailshp::kTailGlyphBase;
constexpr int kShapeButtonSpacing = 8;
// Fixes the height of a trait list: ten items of 16 take 160 of the list's 163. An eleventh would
// need 176 and no longer fit, and the lists show no scroll bars.
constexpr int kCheckListItemHeight = 16;

// These strings are built during static initialization and passed by reference, so Build must not
// be run from another file's static initializer. Several serve both a caption and the control
// beside it, so a change shows in both places.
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

// A caption of the page itself, in bold.
TLabel* BoldLabel(TFMain& form, TWinControl* parent, const char* name, TRect r, const char* caption,
                  const std::string& hint)
{
    TLabel* l = Place<TLabel>(&form, parent, name, r, caption, hint);
    // Starts from the form's font and changes only what BoldOf changes, so page captions keep the
    // form's typeface.
    l->SetFont(BoldOf(form.Font()));
    return l;
}

// A caption inside a group box: plain, right-aligned against its control.
TLabel* PlainLabel(TFMain& form, TWinControl* parent, const char* name, TRect r, const char* caption,
                   const std::string& hint)
{
    // The font is set explicitly because the group boxes around these labels carry a bold font for
    // their own titles.
    TLabel* l = Place<TLabel>(&form, parent, name, r, caption, hint);
    l->SetAlignment(Controls::TAlignment::taRightJustify);
    l->SetFont(form.Font());
    return l;
}

// A choice list of items behind "Unknown", which it shows.
TComboBox* ChoiceList(TFMain& form, TWinControl* parent, const char* name, TRect r, std::vector<std::string> items,
                      const std::string& hint, int help)
{
    // The items must be in place before index 0 is selected. The names passed in start at index 1:
    // for the mouth types, 0 is "Unknown", 1 "Inferior", 2 "Superior" and 3 "Terminal". Code that
    // works with item indexes has to allow for this shift.
    TComboBox* c = Place<TComboBox>(&form, parent, name, r, "", hint, help);
    c->SetItems(WithUnknown(std::move(items)));
    c->SetItemIndex(0);
    return c;
}

}  // namespace

// Fills the control pointers, which are null until then, so no handler or reader of the page may
// use them earlier. Each builder places its own part directly on the sheet and binds the handlers
// for it; none reads a control made by another.
void TSearchPage::Build()
{
    TFMain& form = form_;
    TWinControl* page = form_.TSSearchSettings;
    page->HelpContext = 200;
    BuildShapeButtons(form, page);
    BuildGeneralInformation(form, page);
    BuildClassification(form, page);
    BuildDistinctiveFeatures(form, page);
    BuildRunControls(form, page);
    BuildTraitLists(form, page);
}

// Both buttons start out showing the "Unknown" choice, with the caption and glyph that belong to
// Tag 0. A pick in the tail-shape dialog later replaces glyph, caption and Tag together, so the
// starting state here has to agree with that dialog's entry 0.
void TSearchPage::BuildShapeButtons(TFMain& form, TWinControl* page)
{
    BoldLabel(form, page, "LabelSrchBodyShape", B(25, 2, 73, 13), "Body Shape:", bodyHint);
    BoldLabel(form, page, "LabelSrchTailShape", B(156, 2, 66, 13), "Tail Shape:", tailHint);
    TLabel* instructions = BoldLabel(form, page, "LabelSrchInstructions", B(255, 2, 366, 13),
                                     "-- ENTER ONLY THE INFORMATION YOU ARE SURE ABOUT --", "");
    // SetFont replaces the whole font, so the red one is derived from the bold font again;
    // starting from the form's plain font would lose the weight BoldLabel has just given.
    Graphics::TFont red = BoldOf(form.Font());
    red.Color = kInstructionRed;
    instructions->SetFont(red);

    BitBtnSrchBodyShape = Place<Buttons::TSpeedButton>(&form, page, "BitBtnSrchBodyShape", B(2, 20, 122, 103), "Unknown", bodyHint);
    BitBtnSrchTailShape = Place<Buttons::TSpeedButton>(&form, page, "BitBtnSrchTailShape", B(130, 20, 122, 103), "Unknown", tailHint);
    // The pairs copy the button pointers, so both buttons must have been placed before this loop.
    for (auto [button, glyph] : {std::pair{BitBtnSrchBodyShape, kUnknownBodyGlyph}, std::pair{BitBtnSrchTailShape, kUnknownTailGlyph}}) {
        button->Flat = true;
        button->SetLayout(Buttons::TButtonLayout::blGlyphTop);
        button->Spacing = kShapeButtonSpacing;
        LoadGlyph(button->Glyph(), glyph);
    }
    // The handlers capture this page while the form owns the buttons, so the page object has to
    // live as long as they can be clicked. Copying TSearchPage is disabled, which also keeps the
    // captured address from being confused with that of a copy.
    BitBtnSrchBodyShape->OnClick = [this](Classes::TObject* s) { BitBtnSrchBodyShapeClick(s); };
    BitBtnSrchTailShape->OnClick = [this](Classes::TObject* s) { BitBtnSrchTailShapeClick(s); };
}

// Places every control of the box under one parent, except the three size units, which get a panel
// of their own. The box is given a bold font for its title first, and the loop at the end gives
// the controls inside the plain one.
void TSearchPage::BuildGeneralInformation(TFMain& form, TWinControl* page)
{
    GBoxGeneralInformation = Place<ListControls::TGroupBox>(&form, page, "GBoxGeneralInformation", B(2, 128, 252, 168),
                                                            "General Information:", "", 202);
    GBoxGeneralInformation->SetFont(BoldOf(form.Font()));
    TWinControl* g = GBoxGeneralInformation;
    PlainLabel(form, g, "Label39", B(9, 22, 46, 13), "ID Group:", familyHint);
    ComboSrchGroup = ChoiceList(form, g, "ComboSrchGroup", B(57, 18, 187, 21),
                          {"Disks & Ovals/Colorful", "Silvery", "Sloping Head/Tapering Body", "Small Ovals",
                           "Heavy Body/Large Lips", "Swim with Pectoral Fins/Obvious Scales", "Reddish/Big Eyes",
                           "Small, Elongated Bottom-Dwellers", "Odd-Shaped Bottom Dwellers", "Odd-Shaped Swimmers", "Eels",
                           "Sharks & Rays"},
                          familyHint, 202);
    PlainLabel(form, g, "LabelSrchCommonName", B(20, 46, 75, 13), "Common Name:", nameHint);
    EditSrchCommonName = Place<StdCtrls::TEdit>(&form, g, "EditSrchCommonName", B(97, 42, 147, 21), "", nameHint, 202);
    PlainLabel(form, g, "LabelSrchFamily", B(63, 70, 32, 13), "Family:", familyHint);
    // These are the common names (field CFAMILY). The other box captioned "Family:", in the
    // classification group, lists the scientific names (field FAMILY), so the two lists are not
    // interchangeable.
    ComboSrchFamily = ChoiceList(form, g, "ComboSrchFamily", B(97, 66, 147, 21), Names(SearchVocabulary::kCommonFamilies),
                           familyHint, 202);
    PlainLabel(form, g, "LabelSrchSize", B(10, 94, 85, 13), "Size of Specimen:",
               "Enter the approximate size of the specimen here, and choose the appropriate units");
    EditSrchSize = Place<StdCtrls::TEdit>(&form, g, "EditSrchSize", B(97, 90, 36, 21), "", sizeHint, 202);
    // The key filter judges characters, not how many there are; the length is limited here, and
    // equally for the depth box.
    EditSrchSize->SetMaxLength(SpeciesSearch::kMeasureLength);
    // Radio buttons exclude each other within one parent. The panel keeps in., ft. and cm apart
    // from the depth units, which sit directly in the group box; without it, checking a depth unit
    // would clear the size unit. Positions inside are relative to the panel: "ft." at 36 appears
    // at 136 + 36 = 172 in the box.
    auto* sizeUnits = Place<ExtCtrls::TPanel>(&form, g, "PanelSrchSizeGroup", B(136, 91, 112, 20));
    sizeUnits->SetBevelOuter(ExtCtrls::TPanelBevel::bvNone);
    RadioSrchSize_in = Place<ListControls::TRadioButton>(&form, sizeUnits, "RadioSrchSize_in", B(1, 1, 33, 17), "in.", sizeHint, 202);
    RadioSrchSize_ft = Place<ListControls::TRadioButton>(&form, sizeUnits, "RadioSrchSize_ft", B(36, 1, 31, 17), "ft.", sizeHint, 202);
    RadioSrchSize_cm = Place<ListControls::TRadioButton>(&form, sizeUnits, "RadioSrchSize_cm", B(70, 1, 35, 17), "cm", sizeHint, 202);
    // One unit is checked from the start, so a number typed without touching the buttons already
    // has a unit. The depth pair does the same with feet.
    RadioSrchSize_in->SetChecked(true);
    // The key arrives by reference, which lets LimitNumericalInput change it and so refuse it.
    EditSrchSize->OnKeyPress = [this](Classes::TObject* s, char& key) { LimitNumericalInput(s, key); };
    // The panel above ends at 91 + 20 = 111, exactly where this line starts, so it divides the
    // size units from the depth units, which begin at 116.
    auto* bevel5 = Place<ExtCtrls::TBevel>(&form, g, "BevelSrch5", B(136, 111, 109, 2));
    bevel5->Shape = ExtCtrls::TBevelShape::bsBottomLine;
    PlainLabel(form, g, "LabelSrchDepth", B(22, 117, 73, 13), "Sighting Depth:",
               "Enter the approximate depth at which you saw the specimen, and choose the appropriate units");
    EditSrchDepth = Place<StdCtrls::TEdit>(&form, g, "EditSrchDepth", B(97, 114, 36, 21), "", depthHint, 202);
    EditSrchDepth->SetMaxLength(SpeciesSearch::kMeasureLength);
    RadioSrchDepth_ft = Place<ListControls::TRadioButton>(&form, g, "RadioSrchDepth_ft", B(138, 116, 33, 17), "ft.", depthHint, 202);
    RadioSrchDepth_m = Place<ListControls::TRadioButton>(&form, g, "RadioSrchDepth_m", B(173, 116, 31, 17), "m", depthHint, 202);
    RadioSrchDepth_ft->SetChecked(true);
    // Shares the size box's filter, so it must follow the assignment to EditSrchSize->OnKeyPress.
    // The sender argument is what tells the two boxes apart.
    EditSrchDepth->OnKeyPress = EditSrchSize->OnKeyPress;
    PlainLabel(form, g, "LabelSrchHabitat", B(58, 142, 37, 13), "Habitat:", habitatHint);
    ComboSrchHabitat = ChoiceList(form, g, "ComboSrchHabitat", B(97, 138, 147, 21),
                            {"Swim about the reef", "Swim near the surface", "Keep to mid-water", "Rest on bottom",
                             "Perch on rock or coral", "Swim near the surf line", "In a tide pool", "Has a burrow in sand",
                             "Partially buried in sand", "Hole in coral or rock", "Cave, crevice or ledge",
                             "In a clump of sargassum", "Sand, grass, or coral rubble", "Attached to larger creature",
                             "-- Not Listed --"},
                            habitatHint, 202);
    // With "Unknown" the list has sixteen entries; where the style honours this limit, ten show at
    // a time and the rest are reached by scrolling.
    ComboSrchHabitat->Combo()->setMaxVisibleItems(10);
    // Undoes the bold title font for the controls inside, so it has to stay after the last Place
    // into this box. Only direct children are visited: the panel is skipped, and the unit buttons
    // in it are not reached by this loop.
    for (int i = 0; i < g->ControlCount(); ++i)
        if (g->Controls(i) != sizeUnits)
            g->Controls(i)->SetFont(form.Font());
}

// Unlike the other choice lists of the page, these four can be typed into. Labels and boxes set
// their own plain font as they are made, so no closing loop over the children is needed here.
void TSearchPage::BuildClassification(TFMain& form, TWinControl* page)
{
    GBoxSrchScientificClassification = Place<ListControls::TGroupBox>(
        &form, page, "GBoxSrchScientificClassification", B(2, 303, 252, 97), "Scientific Classification:", "", 203);
    GBoxSrchScientificClassification->SetFont(BoldOf(form.Font()));
    TWinControl* g = GBoxSrchScientificClassification;
    PlainLabel(form, g, "LabelSrchSciClassOrder", B(5, 22, 65, 13), "Class/Order:", taxonomyHint);
    PlainLabel(form, g, "LabelSrchSciFamily", B(5, 46, 65, 13), "Family:", taxonomyHint);
    PlainLabel(form, g, "LabelSrchSciGenus", B(5, 70, 65, 13), "Genus:", taxonomyHint);
    // Makes the box with an empty list first, so that it holds just "Unknown" while its style and
    // font change, and fills it afterwards. The genus box shows the gain: one entry is measured
    // during the changes instead of 334.
    auto editable = [&](const char* name, TRect r, std::vector<std::string> items) {
        // Font and style first: a combo box made editable or given a font measures all of its
        // items again (hundreds of genera).
        TComboBox* c = ChoiceList(form, g, name, r, {}, taxonomyHint, 203);
        c->Style = ListControls::TComboBoxStyle::csDropDown;
        c->Combo()->setEditable(true);
        c->SetFont(form.Font());
        // Replaces the one-entry list from ChoiceList, so "Unknown" must be put in front again and
        // index 0 selected anew.
        c->SetItems(WithUnknown(std::move(items)));
        c->SetItemIndex(0);
        return c;
    };
    ComboSrchSciClass = editable("ComboSrchSciClass", B(72, 19, 84, 21), {"Actinopterygii", "Chondrichthyes"});
    ComboSrchSciOrder = editable("ComboSrchSciOrder", B(160, 19, 84, 21), Names(SearchVocabulary::kSciOrders));
    ComboSrchSciFamily = editable("ComboSrchSciFamily", B(72, 43, 172, 21), Names(SearchVocabulary::kSciFamilies));
    ComboSrchSciGenus = editable("ComboSrchSciGenus", B(72, 67, 172, 21), Names(SearchVocabulary::kSciGenera));
}

// Driven by a table: each row describes one caption and its choice list, and the loop below builds
// both. A feature is added by a row here and a pointer in the class.
void TSearchPage::BuildDistinctiveFeatures(TFMain& form, TWinControl* page)
{
    GBoxSrchDistinctiveFeatures = Place<ListControls::TGroupBox>(&form, page, "GBoxSrchDistinctiveFeatures",
                                                                 B(257, 19, 196, 191), "Distinctive Features:", "", 204);
    GBoxSrchDistinctiveFeatures->SetFont(BoldOf(form.Font()));
    TWinControl* g = GBoxSrchDistinctiveFeatures;
    struct Feature {
        const char *label, *combo, *caption;
        TRect labelBounds, comboBounds;
        // Address of the page's field that receives the new box; the loop writes through it, and a
        // row pointing at the wrong field would leave the right one null.
        TComboBox** member;
        std::vector<std::string> items;
    };
    // The rows hold addresses of this object's fields, so the table must stay local and not become
    // static. Rows are 24 apart: the last list starts at 162 and ends at 183 in a box 191 high.
    // Another row would start at 186 and end at 207, so the box would have to grow.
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
    // The table is const, so each list gets a copy of its items. The font is set after creation
    // because the surrounding box is bold.
    for (const Feature& f : features) {
        PlainLabel(form, g, f.label, f.labelBounds, f.caption, featureHint);
        *f.member = ChoiceList(form, g, f.combo, f.comboBounds, f.items, featureHint, 204);
        (*f.member)->SetFont(form.Font());
    }
}

// Places the buttons that start and clear a search, the photo, video and keyword filters, and the
// colour list, which serves two parts of the fish through one control.
void TSearchPage::BuildRunControls(TFMain& form, TWinControl* page)
{
    ButtonSrchReset = Place<TButton>(&form, page, "ButtonSrchReset", B(462, 24, 75, 28), "&Reset", "Clears all search fields", 200);
    ButtonSrchInitiate = Place<TButton>(&form, page, "ButtonSrchInitiate", B(543, 24, 75, 28), "&Search",
                                        "Begins searching the database", 200);
    ButtonSrchInitiate->SetFont(BoldOf(form.Font()));
    // Lets the Enter key start a search as a click on this button does.
    ButtonSrchInitiate->SetDefault(true);
    ButtonSrchReset->OnClick = [this](Classes::TObject* s) { ButtonSrchResetClick(s); };
    ButtonSrchInitiate->OnClick = [this](Classes::TObject* s) { ButtonSrchInitiateClick(s); };
    BoldLabel(form, page, "LabelSrchPhotoVideo", B(459, 62, 53, 13), "Includes:", keywordHint);
    CheckSrchPhoto = Place<TCheckBox>(&form, page, "CheckSrchPhoto", B(517, 61, 55, 17), "Photo",
                                      "When checked, only species with one or more photos are selected", 209);
    CheckSrchVideo = Place<TCheckBox>(&form, page, "CheckSrchVideo", B(573, 61, 54, 17), "Video",
                                      "When checked, only species with video clips are selected", 209);
    BoldLabel(form, page, "LabelSrchKeywords", B(459, 84, 110, 13), "Includes keywords:", keywordHint);
    EditSrchKeywords = Place<StdCtrls::TEdit>(&form, page, "EditSrchKeywords", B(458, 99, 163, 21), "", keywordHint, 209);
    EditSrchKeywords->SetMaxLength(60);
    TLabel* colour = BoldLabel(form, page, "LabelSrchColour", B(459, 126, 41, 13), "Colour:",
                               "Choose the colour(s) of the fish here. Ctrl-Click adds to the current selection");
    // BoldLabel leaves the alignment alone, so this caption, which stands against the Body button,
    // sets its own.
    colour->SetAlignment(Controls::TAlignment::taRightJustify);
    const std::string colourHint = "Choose the colour(s) of the fish here. Ctrl-Click selects multiple colours";
    // These are the only radio buttons placed directly on the sheet, so they exclude just each
    // other. They choose which row of SearchColours the single colour list shows.
    RadioSrchColourBody = Place<ListControls::TRadioButton>(&form, page, "RadioSrchColourBody", B(514, 125, 50, 17), "Body", colourHint, 208);
    RadioSrchColourTail = Place<ListControls::TRadioButton>(&form, page, "RadioSrchColourTail", B(570, 125, 50, 17), "Tail", colourHint, 208);
    // OnClick is still unbound here, so checking the button cannot run its handler while
    // ListBoxSrchColour is null. Keep this order, and check neither button between the binding and
    // the creation of the list.
    RadioSrchColourBody->SetChecked(true);
    RadioSrchColourBody->OnClick = [this](Classes::TObject* s) { RadioSrchColourBodyClick(s); };
    RadioSrchColourTail->OnClick = [this](Classes::TObject* s) { RadioSrchColourTailClick(s); };
    ListBoxSrchColour = Place<TListBox>(&form, page, "ListBoxSrchColour", B(458, 142, 163, 69), "", colourHint, 208);
    // A fish may have several colours, so the selection is a set. It belongs to the part checked
    // above and is stored in that part's row of SearchColours by CountSearchCriteria.
    ListBoxSrchColour->SetMultiSelect(true);
    ListBoxSrchColour->SetItems(WithUnknown({"Green", "Red / Pink", "Blue / Purple", "Yellow / Orange", "Tan / Brown", "White",
                                             "Black / Very Dark", "Gray", "Silvery / Shiny", "Clear / Colourless"}));
}

// Builds three check lists side by side from a table, in the same way as the distinctive features,
// and draws the lines between them.
void TSearchPage::BuildTraitLists(TFMain& form, TWinControl* page)
{
    auto* bevel2 = Place<ExtCtrls::TBevel>(&form, page, "BevelSrch2", B(258, 216, 364, 2));
    bevel2->Shape = ExtCtrls::TBevelShape::bsBottomLine;
    // The lines stand in the gaps between the lists: the first list ends at 258 + 126 = 384 and
    // the second starts at 391, with a line at 385; the second ends at 487 and the third starts at
    // 497, with a line at 491. Moving a list means moving its line.
    for (auto [name, left] : {std::pair{"BevelSrch3", 385}, std::pair{"BevelSrch4", 491}}) {
        auto* b = Place<ExtCtrls::TBevel>(&form, page, name, B(left, 218, 2, 184));
        b->Shape = ExtCtrls::TBevelShape::bsLeftLine;
    }
    struct Traits {
        const char *label, *list, *caption;
        TRect labelBounds, listBounds;
        ListControls::TCheckListBox** member;
        int help;
        std::vector<std::string> items;
    };
    // As above, the rows point at fields of this object and cannot be shared between pages. Each
    // list has ten items, the number that fits its height.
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
        BoldLabel(form, page, t.label, t.labelBounds, t.caption, traitHint);
        auto* l = Place<ListControls::TCheckListBox>(&form, page, t.list, t.listBounds, "", traitHint, t.help);
        // No "Unknown" is added: an unchecked box already says nothing about the trait, so item 0
        // is a real trait here, unlike in the choice lists.
        l->SetItems(t.items);
        l->SetColor(Colors::clBtnFace);
        // Without frame and scroll bars, and in the button-face colour, the list blends into the
        // page. This works only while all its items fit, since no bar would show that there are
        // more.
        l->List()->setFrameShape(QFrame::NoFrame);
        l->List()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        l->List()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The lists are narrower than our font's longest items: its narrow cut fits them.
        Graphics::TFont narrow = form.Font();
        // Only the typeface name changes, so the size and style stay those of the form's font.
        narrow.Name = Frm_main::kNarrowFontName;
        l->SetFont(narrow);
        // A text that is still too wide is cut at the edge instead of being shortened with an
        // ellipsis.
        l->List()->setTextElideMode(Qt::ElideNone);
        // The size belongs to the individual item, so this has to follow SetItems; filling the
        // list again later would need the sizes set again.
        for (int i = 0; i < l->Count(); ++i)
            l->List()->item(i)->setSizeHint(QSize(t.listBounds.Width(), kCheckListItemHeight));
        *t.member = l;
    }
}

}  // namespace SearchPage
