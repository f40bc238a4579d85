// The main window's species browser: the stored trees and their icons, the thumbnails of the
// species chosen, the quick search, and the operations that reach a species from a tree node
// or a code.  What the handlers decide lives in SpeciesBrowsing.
#include "app/mainwindow/Frm_main.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTreeWidget>

#include <algorithm>
#include <optional>
#include <vector>

#include "app/detail/Frm_picdisp.h"
#include "app/mainwindow/WindowLayout.h"
#include "app/media/ImageLoader.h"
#include "app/browser/SpeciesBrowsing.h"
#include "app/lookup/FishNames.h"
#include "app/startup/UserBoxes.h"
#include "engine/dataset/Utzfds.h"
#include "engine/storage/Dbf4.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/visual/forms/Dialogs.h"
#include "framework/visual/graphics/Colors.h"

namespace Frm_main {

using namespace SpeciesBrowsing;

namespace {

constexpr const char* kNotFoundMessage = "Search text not found.";
constexpr std::size_t kMaxKeyLength = 100;  // longest key FindExact takes
constexpr int kBigThumbSlot = 99;
constexpr char kEnterKey = '\r';
constexpr intptr_t kEnterFinds = 0, kEnterFindsNext = 1;  // Browser.EditBrowserFind's Tag

// The trees whose every node is a species, whatever its level.
constexpr const char* kFlatSpeciesTrees[] = {"TreeBrowserByAlpha", "TreeBrowserBySciAlpha"};
constexpr int kSpeciesLevel = 1, kMediaLevel = 2;

// The browser trees in the order of ComboBrowseSort's items.
std::array<THETreeView*, 5> BrowserTrees(const TFMain& form)
{
    return {form.Browser.TreeBrowserByAlpha, form.Browser.TreeBrowserBySciAlpha, form.Browser.TreeBrowserByFamily, form.Browser.TreeBrowserByGroup,
            form.Browser.TreeBrowserBySearch};
}

constexpr int kFamilyTreeItem = 2, kGroupTreeItem = 3;

std::vector<TTreeNode*> NodesInTreeOrder(TTreeView* tree)
{
    std::vector<TTreeNode*> nodes;
    for (TTreeNode* node = tree->Items()->GetFirstNode(); node; node = node->GetNext())
        nodes.push_back(node);
    return nodes;
}

bool IsFlatSpeciesTree(const THETreeView* tree)
{
    for (const char* name : kFlatSpeciesTrees)
        if (tree->Name() == name)
            return true;
    return false;
}

// The species code of a tree's selected node when it is a species node the name table knows,
// else nothing.
std::string SelectedSpeciesCode(Classes::TObject* sender)
{
    auto* tree = dynamic_cast<TTreeView*>(sender);
    TTreeNode* node = tree ? tree->Selected() : nullptr;
    if (!node || !IsSpeciesIcon(node->ImageIndex()))
        return {};
    std::string code = FishNames::SpeciesCode(node->Text());
    return code == kNoSpecies ? std::string() : code;
}

std::string Field(Utzfds::TTzDbf& table, const char* name) { return table.FieldByName(name)->AsString(); }

// Opens the detail window of code (left button) or all its photos (any other button); nothing
// for an empty slot.
void ThumbMouseUp(TFMain* form, const std::string& code, Controls::TMouseButton button)
{
    if (code == kNoSpecies)
        return;
    if (button == Controls::TMouseButton::mbLeft)
        OpenSpeciesDetail(form, code);
    else
        ShowSpeciesPicture(form, code);
}

}  // namespace

// ---- stored trees and their icons

namespace {

// Fills a species tree as LoadSpeciesTree does, leaving the species table alone; the code of
// the last species decorated, if any.
std::optional<std::string> FillSpeciesTree(TFMain& form, THETreeView* tree, bool decorate)
{
    // Each node gets its icon as it goes in: setting them afterwards told the view of a change
    // per node, thousands per tree.
    const bool flat = IsFlatSpeciesTree(tree);
    std::optional<std::string> last;
    Hetreeview::LoadStoredTree(*tree, [&](const std::string& text, int level) {
        if (!(flat || level == kSpeciesLevel || level == kMediaLevel))
            return static_cast<int>(tiNotSpecies);
        if (!decorate)
            return -1;
        if (level == kSpeciesLevel || flat) {
            last = FishNames::SpeciesCode(text);
            const auto [photos, video] = form.SpeciesMedia(*last);
            return static_cast<int>(SpeciesIcon(photos, video));
        }
        return static_cast<int>(MediaItemIcon(text));
    });
    return last;
}

}  // namespace

void TFMain::LoadSpeciesTree(THETreeView* tree, bool decorate)
{
    const std::optional<std::string> last = FillSpeciesTree(*this, tree, decorate);
    // The species table stands where decorating would have left it.
    if (last && Tables().Component(MainTables::mtFish))
        (void)FindSpeciesByCode(this, *last);
}

void TFMain::FillSpeciesTreeOnFirstUse(THETreeView* tree, bool decorate)
{
    // The fill reads the media counts made once already, never the table: it may run in the
    // middle of anything that uses the tree, and must not move the table under it.
    tree->FillOnFirstUse([this, tree, decorate] {
        (void)FillSpeciesTree(*this, tree, decorate);
        // The view lays its items out, and shows its scroll bar, when it next takes its
        // events; a tree filled as it is shown must be whole for its first paint.
        tree->TreeWidget()->doItemsLayout();
        QCoreApplication::sendPostedEvents(tree->TreeWidget(), QEvent::MetaCall);
    });
}

std::pair<int, bool> TFMain::SpeciesMedia(const std::string& code)
{
    Utzfds::TTzDbf* fish = Tables().Component(MainTables::mtFish);
    if (!fish)
        return {0, false};
    if (!speciesMediaRead_) {
        // Three fields of every record, read as stored: the dataset's moves would convert
        // all of a record's fields and keep the index in step, for nothing here.
        (void)fish->SelectThisArea("SpeciesMedia");
        const int id = Dbf4::FieldNo("ID"), images = Dbf4::FieldNo("IMAGES"), video = Dbf4::FieldNo("VIDEO");
        // The table lies in code order, so each goes in at the end; the first record of a
        // code wins, as a key search finds it.
        fish->ReadStoredRecords([&](const Dbf4::TRecordReader& record) {
            speciesMedia_.emplace_hint(speciesMedia_.end(), Strings::TrimRight(record.Text(id)),
                                       std::pair<int, bool>{record.Integer(images), record.Logical(video)});
        });
        speciesMediaRead_ = true;
    }
    const auto found = speciesMedia_.find(code);
    return found == speciesMedia_.end() ? std::pair<int, bool>{0, false} : found->second;
}

void TFMain::DecorateSpeciesTree(THETreeView* tree, bool sort)
{
    ComCtrls::TUpdateHold hold(tree->Items());
    const bool flat = IsFlatSpeciesTree(tree);
    std::optional<std::string> last;
    for (TTreeNode* node : NodesInTreeOrder(tree)) {
        const int level = node->Level();
        if (level == kSpeciesLevel || flat) {
            last = FishNames::SpeciesCode(node->Text());
            const auto [photos, video] = SpeciesMedia(*last);
            node->SetImageIndex(SpeciesIcon(photos, video));
        } else if (level == kMediaLevel) {
            node->SetImageIndex(MediaItemIcon(node->Text()));
        }
    }
    // The species table stands where a search per node would have left it: on the last one
    // (where a failed search leaves it is as good: nothing is read from it here).
    if (last && Tables().Component(MainTables::mtFish))
        (void)FindSpeciesByCode(this, *last);
    if (sort) {
        tree->HandleNeeded();  // a tree sorts only once its window exists
        tree->AlphaSort();
    }
}

// ---- reaching a species

bool FindSpeciesByCode(TFMain* form, const std::string& code)
{
    return form->TableFish().FindExact(std::string_view(code).substr(0, kMaxKeyLength));
}

void ShowThumbnail(TFMain* form, int slot, const std::string& code, const Graphics::TPicture* picture)
{
    kitControls::TkitImage* image = nullptr;
    if (slot >= 0 && slot < kThumbSlots)
        image = form->Browser.ImageThumbs[static_cast<size_t>(slot)];
    else if (slot == kBigThumbSlot)
        image = form->Browser.ImageThumbBig;
    else
        return;
    std::string path = ZELPmedia(*form, code, "jpg", 1);
    if (!FileModel::FileExists(path))
        path = ZELPmedia(*form, code, "gif", 1);
    if (slot == kBigThumbSlot)
        form->Browser.LabelBigThumbFish->SetCaption(code);
    if (picture)
        image->Picture().Assign(*picture);
    else
        ImageLoader::LoadIntoPicture(image->Picture(), path);

    // A species the table lacks (a cut or damaged table) shows empty facts, never those of
    // whatever record happens to be current.
    Utzfds::TTzDbf& fish = form->TableFish();
    const bool found = FindSpeciesByCode(form, code);
    const auto fact = [&](const char* name) { return found ? Field(fish, name) : std::string(); };
    if (slot == kBigThumbSlot) {
        form->Browser.LabelThumbCommonName->SetCaption(fact("BNAME"));
        form->Browser.LabelThumbSciName->SetCaption(fact("SNAME"));
        form->Browser.LabelThumbSize->SetCaption(fact("SIZE"));
        form->Browser.LabelThumbDepth->SetCaption(fact("DEPTH"));
        form->Browser.LabelThumbAbundance->SetCaption(fact("ABUNDANCE"));
        return;
    }
    const auto i = static_cast<size_t>(slot);
    form->Browser.LabelThumbCommonNames[i]->SetCaption("Common Name:  " + fact("CNAME"));
    form->Browser.LabelThumbSciNames[i]->SetCaption("Scientific Name:  " + fact("SNAME"));
    form->Browser.LabelThumbSizes[i]->SetCaption("Maximum Size:  " + fact("SIZE"));
    form->Browser.LabelThumbDepths[i]->SetCaption("Depth:  " + fact("DEPTH"));
    form->Browser.LabelThumbAbundances[i]->SetCaption("Abundance:  " + fact("ABUNDANCE"));
}

void ShowSpeciesPicture(TFMain* form, const std::string& code)
{
    Forms::TBusyCursor busy;
    // Read by key, so that the browser's record stays where it is.
    const std::string species = code.empty() ? Field(form->TableFish(), "ID") : code;
    SpeciesSource::TSpeciesRecord record;
    try {
        record = form->SpeciesRecord(species);
    } catch (const Exceptions::Exception&) {
        throw Exceptions::Exception("The species table has no record for " + species + "; its photos cannot be shown.");
    }
    const int photos = record.Images;
    const std::string caption = record.Text("SNAME") + " (" + record.Text("CNAME") + ")";
    const TPhotoTiles tiles = TilePhotos(photos, ScreenWorkArea());

    // A photo that cannot be read leaves its cell empty; the others still open, and the
    // user is told which ones failed once all are placed.
    std::string failures;
    for (int k = 1; k <= photos; ++k) {
        const std::string path = ZELPmedia(*form, species, "jpg", k);
        auto* window = new Frm_picdisp::TFPictureDisplay(nullptr);
        try {
            window->Image->Picture().LoadFromFile(path);
        } catch (const Exceptions::Exception& e) {
            delete window;
            failures += "\n" + std::string(e.what());
            continue;
        }
        const Types::TPoint origin = tiles.Origins[static_cast<size_t>(k - 1)];
        window->SetCaption(caption);
        // Tiles are laid out by their frames, so that captions do not overlap nor leave the screen.
        window->SetFrameBounds(origin.X, origin.Y, tiles.CellWidth, tiles.CellHeight);
        window->Show();
        // Showing fits the window to its picture; every tile keeps the cell's size.
        window->SetFrameBounds(origin.X, origin.Y, tiles.CellWidth, tiles.CellHeight);
    }
    if (!failures.empty())
        throw Exceptions::Exception("Some photos of " + caption + " cannot be shown:" + failures);
}

}  // namespace Frm_main

namespace BrowserPage {

using namespace Frm_main;

namespace {

using WindowLayout::B;
using WindowLayout::BoldOf;
using WindowLayout::Place;

constexpr const char* kSpeciesTreeHint = "Click a species once to display a thumbnail or twice to load the full description";
constexpr const char* kThumbHint = "Click to load the full description of this species";
constexpr const char* kThumbPlaceholder = "thumb-placeholder";
constexpr int kTreeChangeDelay = 50;  // ms between a change of selection and its handler

}  // namespace

// ---- the page

void TBrowserPage::Build()
{
    Controls::TWinControl* page = form_.TSSpeciesBrowser;
    LabelBrowseSort = Place<TLabel>(&form_, page, "LabelBrowseSort", B(5, 9, 45, 13), "Sort by:");
    ComboBrowseSort = Place<TComboBox>(&form_, page, "ComboBrowseSort", B(52, 5, 163, 21), "",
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
        THETreeView* tree = Place<THETreeView>(&form_, page, name, B(5, 29, 210, 345), "", kSpeciesTreeHint);
        tree->SetImages(form_.ImgLstTags);
        tree->ChangeDelay = kTreeChangeDelay;
        tree->OnChange = [this](Classes::TObject* s, TTreeNode* n) { TreeBrowserChange(s, n); };
        tree->OnDblClick = [this](Classes::TObject* s) { TreeBrowserDblClick(s); };
        tree->OnKeyDown = [this](Classes::TObject* s, uint16_t& key, Controls::TShiftState shift) {
            TreeBrowserKeyDown(s, key, shift);
        };
        *member = tree;
    }
    // The other trees are filled once the species table is open, their icons with them; the
    // results tree, holding its stored line until a search, when first used.
    form_.FillSpeciesTreeOnFirstUse(TreeBrowserBySearch, false);
    TreeBrowserBySearch->SetSortType(ComCtrls::TSortType::stText);
    ShowBrowserTree(TreeBrowserByAlpha);

    EditBrowserFind = Place<StdCtrls::TEdit>(&form_, page, "EditBrowserFind", B(5, 379, 110, 21), "Quick search...",
                                             "Text to search for in the browser tree (case insensitive)");
    EditBrowserFind->OnClick = [this](Classes::TObject* s) { EditBrowserFindClick(s); };
    EditBrowserFind->OnChange = [this](Classes::TObject* s) { EditBrowserFindChange(s); };
    EditBrowserFind->OnKeyPress = [this](Classes::TObject* s, char& key) { EditBrowserFindKeyPress(s, key); };
    ButtonBrowserFind = Place<TButton>(&form_, page, "ButtonBrowserFind", B(118, 378, 47, 23), "&Find",
                                       "Find the first name that contains the text");
    ButtonBrowserFindNext = Place<TButton>(&form_, page, "ButtonBrowserFindNext", B(168, 378, 47, 23), "&Next",
                                           "Find the next name that contains the text");
    ButtonBrowserFindNext->Tag = 1;
    ButtonBrowserFind->OnClick = [this](Classes::TObject* s) { ButtonBrowserFindClick(s); };
    ButtonBrowserFindNext->OnClick = ButtonBrowserFind->OnClick;
    BuildThumbnails();
}

void TBrowserPage::BuildThumbnails()
{
    form_.PCThumbs->SetAlign(Controls::TAlign::alNone);
    form_.PCThumbs->SetBounds(218, 2, 402, 400);

    // Three rows: a picture on a black shape, its summary in a frame to its right.
    constexpr int kRowPitch = 122, kPicW = 160, kPicH = 120;
    for (int i = 0; i < kThumbSlots; ++i) {
        const std::string n = std::to_string(i + 1);
        const int top = 2 + i * kRowPitch;
        ShapeThumbs[i] = Place<ExtCtrls::TPanel>(&form_, form_.TSManyThumb, ("ShapeThumb" + n).c_str(), B(1, top, kPicW, kPicH));
        ShapeThumbs[i]->SetBevelOuter(ExtCtrls::TPanelBevel::bvNone);
        ShapeThumbs[i]->SetColor(Colors::clBlack);
        ImageThumbs[i] = Place<kitControls::TkitImage>(&form_, ShapeThumbs[i], ("ImageThumb" + n).c_str(),
                                                        B(0, 0, kPicW, kPicH), "", kThumbHint);
        ImageThumbs[i]->SetStretch(true);
        ImageThumbs[i]->SetCenter(true);
        ImageThumbs[i]->SetProportional(true);
        ImageThumbs[i]->SetCaptionWhenEmpty(false);
        ImageThumbs[i]->SetCursor(crZoomThumb);
        using TThumbMouseUp = void (TBrowserPage::*)(Classes::TObject*, Controls::TMouseButton, Controls::TShiftState, int, int);
        constexpr std::array<TThumbMouseUp, kThumbSlots> mouseUps = {&TBrowserPage::ThumbTopMouseUp, &TBrowserPage::ThumbMiddleMouseUp,
                                                                     &TBrowserPage::ThumbBottomMouseUp};
        ImageThumbs[i]->OnMouseUp = [this, handler = mouseUps[i]](Classes::TObject* s, Controls::TMouseButton b,
                                                                  Controls::TShiftState sh, int x, int y) {
            (this->*handler)(s, b, sh, x, y);
        };
        auto* bevel = Place<ExtCtrls::TBevel>(&form_, form_.TSManyThumb, ("BevelSummary" + n).c_str(), B(163, top, 225, kPicH), "",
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
            TLabel* l = Place<TLabel>(&form_, form_.TSManyThumb, (std::string(lines[k].second) + n).c_str(),
                                      B(169, top + 8 + static_cast<int>(k) * 21, 213, 16), "", kThumbHint);
            l->SetCursor(crZoomThumb);
            if (k == 0)
                l->SetFont(BoldOf(form_.Font()));
            (*lines[k].first)[i] = l;
        }
    }

    LabelThumbCommonName = Place<TLabel>(&form_, form_.TSOneThumb, "LabelThumbCommonName", B(2, 6, 384, 16), "", kThumbHint);
    LabelThumbCommonName->SetAlignment(Controls::TAlignment::taCenter);
    LabelThumbCommonName->SetFont(BoldOf(form_.Font()));
    ShapeThumbBig = Place<ExtCtrls::TPanel>(&form_, form_.TSOneThumb, "ShapeThumbBig", B(34, 26, 320, 240));
    ShapeThumbBig->SetBevelOuter(ExtCtrls::TPanelBevel::bvNone);
    ShapeThumbBig->SetColor(Colors::clBlack);
    ImageThumbBig = Place<kitControls::TkitImage>(&form_, ShapeThumbBig, "ImageThumbBig", B(0, 0, 320, 240), "", kThumbHint);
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
        TLabel* c = Place<TLabel>(&form_, form_.TSOneThumb, nullptr, B(34, top, 100, 16), captions[k], kThumbHint);
        c->SetAlignment(Controls::TAlignment::taRightJustify);
        LabelBigThumbCaptions[k] = c;
        *values[k] = Place<TLabel>(&form_, form_.TSOneThumb, valueNames[k], B(140, top, 246, 16), "", kThumbHint);
    }
    LabelBigThumbFish = Place<TLabel>(&form_, form_.TSOneThumb, "LabelBigThumbFish", B(2, 360, 60, 13), kNoSpecies);
    LabelBigThumbFish->Hide();
    for (TLabel* l : {LabelThumbCommonName, LabelThumbSciName, LabelThumbSize, LabelThumbDepth, LabelThumbAbundance,
                      LabelBigThumbCaptions[0], LabelBigThumbCaptions[1], LabelBigThumbCaptions[2],
                      LabelBigThumbCaptions[3]}) {
        l->SetCursor(crZoomThumb);
        l->OnClick = [this](Classes::TObject* s) { ImageThumbBigClick(s); };
    }
}

// ---- the browser's handlers

THETreeView* TBrowserPage::ChosenBrowserTree() const
{
    const int item = ComboBrowseSort->ItemIndex();
    const auto trees = BrowserTrees(form_);
    return item >= 0 && item < static_cast<int>(trees.size()) ? trees[static_cast<size_t>(item)] : nullptr;
}

void TBrowserPage::ShowBrowserTree(THETreeView* tree)
{
    tree->FillNow();  // a tree not yet filled is filled before it shows
    // The others are hidden, not only covered: a hidden tree costs nothing until chosen,
    // and the keyboard cannot reach a tree the user does not see.
    for (THETreeView* other : BrowserTrees(form_))
        if (other != tree)
            other->Hide();
    tree->Show();
    tree->BringToFront();
}

void TBrowserPage::ChooseSort(Classes::TObject*)
{
    THETreeView* tree = ChosenBrowserTree();
    if (!tree)
        return;
    ShowBrowserTree(tree);
    const int item = ComboBrowseSort->ItemIndex();
    if (item == kFamilyTreeItem || item == kGroupTreeItem)
        for (TTreeNode* node : NodesInTreeOrder(tree))
            node->SetExpanded(false);
}

void TBrowserPage::TreeBrowserChange(Classes::TObject* sender, TTreeNode*)
{
    Forms::TBusyCursor busy;
    if (form_.SearchInProgress())
        return;
    const std::string code = SelectedSpeciesCode(sender);
    if (code.empty())
        return;
    const bool found = FindSpeciesByCode(&form_, code);
    const int slot = TakeThumbSlot(ThumbCodes, code, NextThumbSlot);
    const Graphics::TPicture* first = nullptr;
    if (slot != kNoSlot) {
        const auto i = static_cast<size_t>(slot);
        ThumbCodes[i] = code;
        ThumbPhotoCounts[i] = found ? form_.TableFish().FieldByName("IMAGES")->AsInteger() : 0;
        ThumbPhotoNumbers[i] = 0;
        ShowThumbnail(&form_, slot, code);
        first = &ImageThumbs[i]->Picture();
    }
    ShowThumbnail(&form_, kBigThumbSlot, code, first);
}

void TBrowserPage::TreeBrowserDblClick(Classes::TObject* sender)
{
    const std::string code = SelectedSpeciesCode(sender);
    if (!code.empty())
        OpenSpeciesDetail(&form_, code);
}

// Steps to the next photo of the selected species in its slot, and in the large thumbnail when
// that shows the same species.  A species in no slot (chosen while a search filled the tree)
// has no photo counter: nothing steps.  The key goes on to the tree either way.
void TBrowserPage::TreeBrowserKeyDown(Classes::TObject* sender, uint16_t& key, Controls::TShiftState)
{
    if (key != Controls::VK_RIGHT)
        return;
    const std::string code = SelectedSpeciesCode(sender);
    if (code.empty())
        return;
    const auto slot = static_cast<size_t>(PhotoSlotOf(ThumbCodes, code));
    if (ThumbCodes[slot] != code || ThumbPhotoCounts[slot] == 0)
        return;
    Forms::TBusyCursor busy;
    ThumbPhotoNumbers[slot] = NextPhoto(ThumbPhotoNumbers[slot], ThumbPhotoCounts[slot]);
    const std::string path = ZELPmedia(form_, code, "jpg", ThumbPhotoNumbers[slot] + 1);
    ImageLoader::LoadIntoPicture(ImageThumbs[slot]->Picture(), path);
    if (LabelBigThumbFish->Caption() == code)
        ImageLoader::LoadIntoPicture(ImageThumbBig->Picture(), path);
}

void TBrowserPage::ThumbTopMouseUp(Classes::TObject*, Controls::TMouseButton button, Controls::TShiftState, int, int)
{
    ThumbMouseUp(&form_, ThumbCodes[0], button);
}

void TBrowserPage::ThumbMiddleMouseUp(Classes::TObject*, Controls::TMouseButton button, Controls::TShiftState, int, int)
{
    ThumbMouseUp(&form_, ThumbCodes[1], button);
}

void TBrowserPage::ThumbBottomMouseUp(Classes::TObject*, Controls::TMouseButton button, Controls::TShiftState, int, int)
{
    ThumbMouseUp(&form_, ThumbCodes[2], button);
}

void TBrowserPage::ImageThumbBigMouseUp(Classes::TObject*, Controls::TMouseButton button, Controls::TShiftState, int, int)
{
    ThumbMouseUp(&form_, LabelBigThumbFish->Caption(), button);
}

void TBrowserPage::ImageThumbBigClick(Classes::TObject*)
{
    const std::string code = LabelBigThumbFish->Caption();
    if (code != kNoSpecies)
        OpenSpeciesDetail(&form_, code);
}

// ---- quick search

void TBrowserPage::ButtonBrowserFindClick(Classes::TObject* sender)
{
    THETreeView* tree = ChosenBrowserTree();
    if (!tree)
        return;
    const std::vector<TTreeNode*> nodes = NodesInTreeOrder(tree);
    const auto* button = dynamic_cast<const Classes::TComponent*>(sender);
    int found = -1;
    if (!nodes.empty()) {
        if (!tree->Selected())
            tree->SetSelected(nodes.front());
        const auto selected = std::find(nodes.begin(), nodes.end(), tree->Selected()) - nodes.begin();
        const int count = static_cast<int>(nodes.size());
        const int start = QuickSearchStart(static_cast<int>(selected), button ? static_cast<int>(button->Tag) : 0, count);
        std::vector<std::string> texts;
        texts.reserve(nodes.size());
        for (TTreeNode* node : nodes)
            texts.push_back(node->Text());
        found = FindInTexts(texts, EditBrowserFind->Text(), start);
    }
    if (found < 0) {
        UserBoxes::Message(kNotFoundMessage);
        return;
    }
    TTreeNode* node = nodes[static_cast<size_t>(found)];
    tree->SetSelected(node);
    node->MakeVisible();
}

void TBrowserPage::EditBrowserFindClick(Classes::TObject*) { EditBrowserFind->SetText(""); }

void TBrowserPage::EditBrowserFindChange(Classes::TObject*) { EditBrowserFind->Tag = kEnterFinds; }

void TBrowserPage::EditBrowserFindKeyPress(Classes::TObject*, char& key)
{
    if (key != kEnterKey)
        return;
    const bool next = EditBrowserFind->Tag == kEnterFindsNext;
    EditBrowserFind->Tag = kEnterFindsNext;
    key = 0;
    ButtonBrowserFindClick(next ? ButtonBrowserFindNext : ButtonBrowserFind);
}

}  // namespace BrowserPage

namespace Frm_main {

// ---- the frame

void TFMain::PCMainChange(Classes::TObject*)
{
    ComCtrls::TTabSheet* page = PCMain->ActivePage();
    if (page && page->CanFocus())
        page->SetFocus();
}

}  // namespace Frm_main
