// The main window's reference pages: the glossary, the anatomy plates, the maps and the two
// text pages, built control by control (positions Left, Top, Width, Height in the parent's client
// coordinates), and their handlers.  What they decide lives in ReferencePages.
#include "app/mainwindow/Frm_main.h"

#include "app/detail/Frm_picdisp.h"
#include "app/mainwindow/WindowLayout.h"
#include "app/media/ImageLoader.h"
#include "app/reference/ReferencePages.h"
#include "app/lookup/DivePlaces.h"
#include "app/lookup/GlossaryTerms.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/visual/graphics/Colors.h"
#include "framework/visual/forms/ShellApi.h"

namespace ReferencePage {

using namespace Frm_main;

namespace {

using WindowLayout::B;
using WindowLayout::BoldOf;
using WindowLayout::Place;

constexpr char kBackspace = 8;
constexpr const char* kPlaceTreeHint = "Select a location to view the corresponding map";
constexpr int kTreeChangeDelay = 50;  // ms between a change of selection and its handler
// The red part is the low byte of the colour: 204 is hexadecimal CC, with green and blue at zero.
constexpr Colors::TColor kMapFrameRed = 204;  // the zoom map's dark red frame
// The zoom picture's Tag until a place is chosen, so that a click on it has a map number from the
// start.
constexpr int kFirstZoomMap = 5;

}  // namespace

// Builds one sheet after another and fills the three trees last, when their images, sorting and
// handlers are set. The handlers use the controls without checking them, so this must run first.
// MarkGlossaryDiagrams is a separate step and finds terms only after the glossary tree is filled
// here.
void TReferencePage::Build()
{
    // Glossary: the term list with its find field on the left, the diagram and the definition
    // to its right.
    EditGlossaryFind = Place<StdCtrls::TEdit>(&form_, form_.TSGlossary, "EditGlossaryFind", B(4, 4, 150, 21),
                                              "Type here to find a term...", "Type the first letters of a term");
    EditGlossaryFind->OnClick = [this](Classes::TObject* s) { EditGlossaryFindClick(s); };
    // Bound after Place has put the prompt into the field. Otherwise the prompt could pass for
    // typing and start a search while TreeGlossary is still null.
    EditGlossaryFind->OnChange = [this](Classes::TObject* s) { EditGlossaryFindChange(s); };
    EditGlossaryFind->OnKeyPress = [this](Classes::TObject* s, char& key) { EditGlossaryFindKeyPress(s, key); };
    TreeGlossary = Place<TTreeView>(&form_, form_.TSGlossary, "TreeGlossary", B(4, 28, 150, 278), "",
                                    "GREEN = includes diagram   RED = text only");
    // The list supplies the green and red marks; MarkGlossaryDiagrams picks one for each term.
    TreeGlossary->SetImages(form_.ImgLstTags);
    TreeGlossary->SetSortType(ComCtrls::TSortType::stText);
    // Qt then draws no expand marks beside the top-level entries, so the terms look like a plain
    // list.
    TreeGlossary->TreeWidget()->setRootIsDecorated(false);
    TreeGlossary->OnChange = [this](Classes::TObject* s, TTreeNode* n) { TreeGlossaryChange(s, n); };
    ImageGlossary = Place<ExtCtrls::TImage>(&form_, form_.TSGlossary, "ImageGlossary", B(160, 4, 400, 300));
    ImageGlossary->SetCenter(true);
    RichEditGlossary = Place<RichEdit::TRichEdit>(&form_, form_.TSGlossary, "RichEditGlossary", B(4, 312, 544, 48));
    RichEditGlossary->SetScrollBars(RichEdit::TScrollStyle::ssVertical);
    ButtonGlossaryPrint = Place<TButton>(&form_, form_.TSGlossary, "ButtonGlossaryPrint", B(554, 312, 56, 25), "Print",
                                         "Prints the term, its diagram and its definition");
    // Printing is the form's work: the print buttons on these pages call its handlers, while the
    // other controls call this object's.
    ButtonGlossaryPrint->OnClick = [this](Classes::TObject* s) { form_.ButtonGlossaryPrintClick(s); };

    // Anatomy: the plate, and its six buttons under their headings on the right.
    ImageAnatomy = Place<ExtCtrls::TImage>(&form_, form_.TSAnatomy, "ImageAnatomy", B(4, 4, 489, 366));
    struct Plate {
        const char* heading;  // shown above the first button of a group
        const char* caption;
        int top;
    };
    // The order of the rows matters. A row's index becomes its button's Tag, from which
    // AnatomyChange gets the plate, and its slot in SpeedButAnats. Row 2, the shark's anatomy,
    // gives the button SpeedButAnat02 with Tag 2. A new row also needs a slot in that array.
    const std::array<Plate, 6> plates = {{{"BONY FISH", "Anatomy", 22},
                                          {nullptr, "Dimensions", 46},
                                          {"SHARK", "Anatomy", 96},
                                          {nullptr, "Dimensions", 120},
                                          {"RAY", "Anatomy", 170},
                                          {"PIPEFISH", "Anatomy", 220}}};
    for (size_t i = 0; i < plates.size(); ++i) {
        if (plates[i].heading) {
            // The heading sits 16 above its button and is 13 high, which leaves 3 between them:
            // the first runs from 6 to 19 and its button starts at 22.
            TLabel* h = Place<TLabel>(&form_, form_.TSAnatomy, nullptr, B(500, plates[i].top - 16, 110, 13), plates[i].heading);
            h->SetFont(BoldOf(form_.Font()));
        }
        const std::string name = "SpeedButAnat0" + std::to_string(i);
        auto* b = Place<Buttons::TSpeedButton>(&form_, form_.TSAnatomy, name.c_str(), B(500, plates[i].top, 108, 22),
                                               plates[i].caption, "Click to show this anatomical drawing");
        // Speed buttons that share a group number other than zero release one another, so the
        // button that is down marks the plate on view.
        b->GroupIndex = 1;
        b->Tag = static_cast<intptr_t>(i);
        b->OnClick = [this](Classes::TObject* s) { AnatomyChange(s); };
        SpeedButAnats[i] = b;
    }
    // This only marks the first button as pressed; loading a plate into ImageAnatomy is the work
    // of AnatomyChange.
    SpeedButAnats[0]->SetDown(true);
    ButtonPrintAnatomy = Place<TButton>(&form_, form_.TSAnatomy, "ButtonPrintAnatomy", B(500, 340, 108, 25), "Print",
                                        "Prints the drawing shown");
    ButtonPrintAnatomy->OnClick = [this](Classes::TObject* s) { form_.ButtonPrintAnatomyClick(s); };

    // Maps, as their list places them.
    ImageMapFixed = Place<ExtCtrls::TImage>(&form_, form_.TSMaps, "ImageMapFixed", B(5, 5, 280, 210));
    ImageMapFixed->SetStretch(true);
    // The overview comes from the program's own resources, unlike the zoom maps, which are read
    // from the data folders by number.
    ImageMapFixed->Picture().Bitmap().LoadFromResourceName("overview-map");
    // Placed after the overview map so that it lies on top of it. The position is provisional:
    // ShowPlaceMap moves the dot before showing it.
    ShapeMapDot = Place<ExtCtrls::TShape>(&form_, form_.TSMaps, "ShapeMapDot", B(5, 5, 9, 9));
    ShapeMapDot->SetShape(ExtCtrls::TShapeType::stCircle);
    ShapeMapDot->Pen().Color = Colors::clRed;
    ShapeMapDot->Brush().Color = Colors::clRed;
    ShapeMapDot->Hide();
    ImageMapLines = Place<ExtCtrls::TImage>(&form_, form_.TSMaps, "ImageMapLines", B(292, 5, 32, 209));
    ImageMapLines->SetStretch(true);
    ImageMapLines->Picture().Bitmap().LoadFromResourceName("map-lines");
    // The frame is a filled rectangle reaching 3 beyond the zoom map on each side (328 against
    // 331, and 286 wide against 280). It must be placed before the map, or it would cover it.
    ShapeMapBackRed = Place<ExtCtrls::TShape>(&form_, form_.TSMaps, "ShapeMapBackRed", B(328, 2, 286, 216));
    ShapeMapBackRed->Brush().Color = kMapFrameRed;
    ShapeMapBackRed->Pen().Color = kMapFrameRed;
    ImageMapZoom = Place<ExtCtrls::TImage>(&form_, form_.TSMaps, "ImageMapZoom", B(331, 5, 280, 210), "",
                                           "Click to view the selected map full-size");
    ImageMapZoom->SetStretch(true);
    ImageMapZoom->Tag = kFirstZoomMap;
    ImageMapZoom->SetCursor(crZoomIn);
    ImageMapZoom->OnClick = [this](Classes::TObject* s) { ImageMapZoomClick(s); };
    TreeMapsByAlpha = Place<THETreeView>(&form_, form_.TSMaps, "TreeMapsByAlpha", B(369, 228, 241, 142), "", kPlaceTreeHint);
    // Both trees fill the same rectangle. This one is placed last and so lies in front, which
    // agrees with ButtonMapsTree being down at the start.
    TreeMapsByRegion = Place<THETreeView>(&form_, form_.TSMaps, "TreeMapsByRegion", B(369, 228, 241, 142), "", kPlaceTreeHint);
    for (THETreeView* t : {TreeMapsByRegion, TreeMapsByAlpha}) {
        // The short wait lets a quick run through the list pass without loading a map for each
        // place on the way.
        t->ChangeDelay = kTreeChangeDelay;
        t->SetSortType(ComCtrls::TSortType::stText);
        t->OnChange = [this](Classes::TObject* s, TTreeNode* n) { TreeMapsChange(s, n); };
    }
    ButtonMapsTree = Place<Buttons::TSpeedButton>(&form_, form_.TSMaps, "ButtonMapsTree", B(328, 224, 38, 22), "Tree",
                                                  "Sort the location list in tree form");
    ButtonMapsList = Place<Buttons::TSpeedButton>(&form_, form_.TSMaps, "ButtonMapsList", B(328, 248, 38, 22), "List",
                                                  "Sort the location list in alphabetical order");
    for (Buttons::TSpeedButton* b : {ButtonMapsTree, ButtonMapsList})
        b->GroupIndex = 1;
    ButtonMapsTree->OnClick = [this](Classes::TObject* s) { ButtonMapsTreeClick(s); };
    ButtonMapsList->OnClick = [this](Classes::TObject* s) { ButtonMapsListClick(s); };
    ButtonMapsTree->SetDown(true);
    ButtonMapsPrint = Place<TButton>(&form_, form_.TSMaps, "ButtonMapsPrint", B(328, 280, 38, 25), "Print", "Prints the current map");
    // There is no chosen map to print yet; ShowPlaceMap enables the button with the first place it
    // finds.
    ButtonMapsPrint->SetEnabled(false);
    ButtonMapsPrint->OnClick = [this](Classes::TObject* s) { form_.ButtonMapsPrintClick(s); };
    RichEditMaps = Place<RichEdit::TRichEdit>(&form_, form_.TSMaps, "RichEditMaps", B(6, 228, 277, 142));
    RichEditMaps->SetScrollBars(RichEdit::TScrollStyle::ssVertical);

    // The text pages: a title, a print button, the text.
    RichEditNomenclature = form_.TextPage(form_.TSNomenclature, "RichEditNomenclature", "ButtonPrintNomenclature",
                                    &ButtonPrintNomenclature);
    RichEditBibliography = form_.TextPage(form_.TSBibliography, "RichEditBibliography", "ButtonPrintBibliography",
                                    &ButtonPrintBibliography);
    // Both map trees and the glossary tree load their stored entries the same way. A change event
    // raised meanwhile finds its handler's controls built, and the handlers ignore a null node.
    for (TTreeView* tree : std::initializer_list<TTreeView*>{TreeGlossary, TreeMapsByRegion, TreeMapsByAlpha})
        Hetreeview::LoadStoredTree(*tree);
}

// ---- maps ----

void TReferencePage::TreeMapsChange(Classes::TObject*, TTreeNode* node)
{
    // A change may arrive without a node, and then there is no text to look up.
    if (!node)
        return;
    Forms::TBusyCursor busy;
    int x = 0, y = 0, map = 0;
    // The place is found by the node's text alone, so one handler serves both trees, and an entry
    // must be spelled as the table of places has it. The lookup comes before the transition so
    // that an entry without a map causes no screen effect.
    DivePlaces::LocatePlace(node->Text(), x, y, map);
    if (map == 0)
        return;  // not a place of the table: the maps stay as they are
    // The cut holds the old look on screen while dot and zoom map change beneath it.
    form_.TransCut->Prepare(form_.TSMaps, form_.TSMaps->ClientRect());
    // Loading the map file can fail after Prepare has taken hold of the sheet. The catch releases
    // the sheet and passes the error on, so every Prepare is followed by either Execute or
    // UnPrepare.
    try {
        ShowPlaceMap(node);
    } catch (...) {
        form_.TransCut->UnPrepare();
        throw;
    }
    form_.TransCut->Execute();
}

// Looks the place up itself instead of taking the numbers from TreeMapsChange, so it can be called
// on its own, without the transition. A null node or an unknown place leaves map at 0 and changes
// nothing.
void TReferencePage::ShowPlaceMap(TTreeNode* node)
{
    int x = 0, y = 0, map = 0;
    if (node)
        DivePlaces::LocatePlace(node->Text(), x, y, map);
    if (map == 0)
        return;
    ButtonMapsPrint->SetEnabled(true);
    ImageMapZoom->SetEnabled(true);
    // The Tag carries the map number to ImageMapZoomClick, so the full-size window shows the same
    // map as the small one.
    ImageMapZoom->Tag = map;
    // The dot is a child of the sheet, not of the overview map, so the map's own corner has to
    // enter into the position.
    const Types::TPoint dot = ReferencePages::MapDotTopLeft(ImageMapFixed->Left(), ImageMapFixed->Top(), x, y);
    ShapeMapDot->SetBounds(dot.X, dot.Y, ReferencePages::kMapDotSize, ReferencePages::kMapDotSize);
    ShapeMapDot->Show();
    ImageLoader::LoadIntoPicture(ImageMapZoom->Picture(), ReferencePages::ZoomMapPath(form_.DataPaths, map));
}

void TReferencePage::ImageMapZoomClick(Classes::TObject*)
{
    Forms::TBusyCursor busy;
    // The window may come back null, in which case nothing is shown. The cast loses nothing, as
    // the Tag is only given int map numbers here.
    if (auto* window = Frm_picdisp::NewPictureWindowFor(
            ReferencePages::ZoomMapPath(form_.DataPaths, static_cast<int>(ImageMapZoom->Tag)),
            ReferencePages::kMapWindowCaption))
        window->Show();
}

// Switching views only changes which tree is in front. Both stay loaded with their own selection,
// and dot and zoom map remain as they are.
void TReferencePage::ButtonMapsTreeClick(Classes::TObject*) { TreeMapsByRegion->BringToFront(); }

void TReferencePage::ButtonMapsListClick(Classes::TObject*) { TreeMapsByAlpha->BringToFront(); }

// ---- glossary ----

void TReferencePage::MarkGlossaryDiagrams()
{
    // Tests the disk once for each entry, so the marks reflect the diagram files present when this
    // runs; a file added later shows only after another run.
    for (TTreeNode* node = TreeGlossary->Items()->GetFirstNode(); node; node = node->GetNext()) {
        const std::string code = GlossaryTerms::GlossaryCode(node->Text());
        const bool diagram = FileModel::FileExists(ReferencePages::GlossaryDiagramPath(form_.DataPaths, code));
        node->SetImageIndex(diagram ? ReferencePages::kGlossaryDiagramIcon : ReferencePages::kGlossaryTextOnlyIcon);
    }
}

// Shows the picture first and the definition after it. Only a failure to read the definition is
// turned into a message in the text field; an error thrown while loading the picture goes on to
// the caller.
void TReferencePage::TreeGlossaryChange(Classes::TObject*, TTreeNode* node)
{
    if (!node)
        return;
    Forms::TBusyCursor busy;
    const std::string code = GlossaryTerms::GlossaryCode(node->Text());
    ImageLoader::LoadIntoPicture(ImageGlossary->Picture(), ReferencePages::GlossaryPicturePath(form_.DataPaths, code));
    const std::string text = ReferencePages::GlossaryTextPath(form_.DataPaths, code);
    try {
        RichEditGlossary->Lines().LoadFromFile(text);
    } catch (const Exceptions::Exception& e) {
        // The old definition must not stand beside the new term's picture.
        RichEditGlossary->Clear();
        RichEditGlossary->Lines().Add("The definition of \"" + node->Text() + "\" cannot be shown: " + e.Message);
    }
}

// Removes the prompt, and equally any term found before, so that typing starts in an empty field.
void TReferencePage::EditGlossaryFindClick(Classes::TObject*) { EditGlossaryFind->SetText(""); }

// Completes the entry while the user types. With "do" typed the caret is at 2; if "dorsal" is the
// first match, the field becomes "dorsal" and the caret returns to 2. Typing "r" then gives
// "dorrsal" with the caret at 3, and the caret tells the letters typed, "dor", from the old
// completion behind them.
void TReferencePage::EditGlossaryFindChange(Classes::TObject*)
{
    if (glossaryFindBusy_)
        return;  // our own completion of the field, not typing
    std::vector<std::string> terms;
    // Collected in the tree's own order, because the index of the match is used below both in this
    // vector and in the tree's items.
    for (TTreeNode* node = TreeGlossary->Items()->GetFirstNode(); node; node = node->GetNext())
        terms.push_back(node->Text());
    // Read before the text is replaced, since setting the text can move the caret.
    const int caret = EditGlossaryFind->SelStart();
    const int match = ReferencePages::FirstTermWithPrefix(terms, EditGlossaryFind->Text(), caret);
    // Without a match the typed letters and the selected term stay as they are.
    if (match < 0)
        return;
    // The new selection brings up the term's picture and definition through TreeGlossaryChange.
    TreeGlossary->SetSelected(TreeGlossary->Items()->Item(match));
    // Setting the text raises OnChange again. The flag makes that inner call return at once, so
    // the completion is not searched for in its turn.
    glossaryFindBusy_ = true;
    EditGlossaryFind->SetText(terms[static_cast<std::size_t>(match)]);
    glossaryFindBusy_ = false;
    EditGlossaryFind->SetSelStart(caret);
}

void TReferencePage::EditGlossaryFindKeyPress(Classes::TObject*, char& key)
{
    // One Backspace clears the whole entry; the key then acts on the empty field.
    if (key == kBackspace)
        EditGlossaryFind->SetText("");
}

// ---- anatomy ----

void TReferencePage::AnatomyChange(Classes::TObject* sender)
{
    // The Tag belongs to TControl, so a sender that is null or of another kind has no plate to
    // offer and is ignored.
    const auto* button = dynamic_cast<Controls::TControl*>(sender);
    if (!button)
        return;
    Forms::TBusyCursor busy;
    ImageAnatomy->Picture().Bitmap().LoadFromResourceName(ReferencePages::AnatomyPlateResource(button->Tag));
}

}  // namespace ReferencePage

namespace Frm_main {

// A member of the main window itself, so it uses the window's own DataPaths, the same paths the
// pages reach through form_.
void TFMain::AppHelp(Classes::TObject*) { ShellApi::OpenDocument(ReferencePages::UserManualPath(DataPaths)); }

}  // namespace Frm_main
