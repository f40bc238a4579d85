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
#include "app/media/ImageLoader.h"
#include "app/browser/SpeciesBrowsing.h"
#include "app/lookup/FishNames.h"
#include "engine/dataset/Utzfds.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/visual/forms/Dialogs.h"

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

void TFMain::FillSpeciesTreeOnFirstUse(THETreeView* tree)
{
    // The fill reads the media counts made once already, never the table: it may run in the
    // middle of anything that uses the tree, and must not move the table under it.
    tree->FillOnFirstUse([this, tree] {
        (void)FillSpeciesTree(*this, tree, true);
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
        DB::TField* id = fish->FieldByName("ID");
        DB::TField* images = fish->FieldByName("IMAGES");
        DB::TField* video = fish->FieldByName("VIDEO");
        for (fish->First(); !fish->Eof(); fish->Next())
            speciesMedia_[id->AsString()] = {images->AsInteger(), video->AsBoolean()};
        fish->First();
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

// ---- the browser's handlers

THETreeView* TFMain::ChosenBrowserTree() const
{
    const int item = Browser.ComboBrowseSort->ItemIndex();
    const auto trees = BrowserTrees(*this);
    return item >= 0 && item < static_cast<int>(trees.size()) ? trees[static_cast<size_t>(item)] : nullptr;
}

void TFMain::ChooseSort(Classes::TObject*)
{
    THETreeView* tree = ChosenBrowserTree();
    if (!tree)
        return;
    tree->FillNow();  // a tree not yet filled is filled before it shows
    tree->BringToFront();
    const int item = Browser.ComboBrowseSort->ItemIndex();
    if (item == kFamilyTreeItem || item == kGroupTreeItem)
        for (TTreeNode* node : NodesInTreeOrder(tree))
            node->SetExpanded(false);
}

void TFMain::TreeBrowserChange(Classes::TObject* sender, TTreeNode*)
{
    Forms::TBusyCursor busy;
    if (Search.SearchInProgress)
        return;
    const std::string code = SelectedSpeciesCode(sender);
    if (code.empty())
        return;
    const bool found = FindSpeciesByCode(this, code);
    const int slot = TakeThumbSlot(Browser.ThumbCodes, code, Browser.NextThumbSlot);
    const Graphics::TPicture* first = nullptr;
    if (slot != kNoSlot) {
        const auto i = static_cast<size_t>(slot);
        Browser.ThumbCodes[i] = code;
        Browser.ThumbPhotoCounts[i] = found ? TableFish().FieldByName("IMAGES")->AsInteger() : 0;
        Browser.ThumbPhotoNumbers[i] = 0;
        ShowThumbnail(this, slot, code);
        first = &Browser.ImageThumbs[i]->Picture();
    }
    ShowThumbnail(this, kBigThumbSlot, code, first);
}

void TFMain::TreeBrowserDblClick(Classes::TObject* sender)
{
    const std::string code = SelectedSpeciesCode(sender);
    if (!code.empty())
        OpenSpeciesDetail(this, code);
}

// Steps to the next photo of the selected species in its slot, and in the large thumbnail when
// that shows the same species.  A species in no slot (chosen while a search filled the tree)
// has no photo counter: nothing steps.  The key goes on to the tree either way.
void TFMain::TreeBrowserKeyDown(Classes::TObject* sender, uint16_t& key, Controls::TShiftState)
{
    if (key != Controls::VK_RIGHT)
        return;
    const std::string code = SelectedSpeciesCode(sender);
    if (code.empty())
        return;
    const auto slot = static_cast<size_t>(PhotoSlotOf(Browser.ThumbCodes, code));
    if (Browser.ThumbCodes[slot] != code || Browser.ThumbPhotoCounts[slot] == 0)
        return;
    Forms::TBusyCursor busy;
    Browser.ThumbPhotoNumbers[slot] = NextPhoto(Browser.ThumbPhotoNumbers[slot], Browser.ThumbPhotoCounts[slot]);
    const std::string path = ZELPmedia(*this, code, "jpg", Browser.ThumbPhotoNumbers[slot] + 1);
    ImageLoader::LoadIntoPicture(Browser.ImageThumbs[slot]->Picture(), path);
    if (Browser.LabelBigThumbFish->Caption() == code)
        ImageLoader::LoadIntoPicture(Browser.ImageThumbBig->Picture(), path);
}

void TFMain::ThumbTopMouseUp(Classes::TObject*, Controls::TMouseButton button, Controls::TShiftState, int, int)
{
    ThumbMouseUp(this, Browser.ThumbCodes[0], button);
}

void TFMain::ThumbMiddleMouseUp(Classes::TObject*, Controls::TMouseButton button, Controls::TShiftState, int, int)
{
    ThumbMouseUp(this, Browser.ThumbCodes[1], button);
}

void TFMain::ThumbBottomMouseUp(Classes::TObject*, Controls::TMouseButton button, Controls::TShiftState, int, int)
{
    ThumbMouseUp(this, Browser.ThumbCodes[2], button);
}

void TFMain::ImageThumbBigMouseUp(Classes::TObject*, Controls::TMouseButton button, Controls::TShiftState, int, int)
{
    ThumbMouseUp(this, Browser.LabelBigThumbFish->Caption(), button);
}

void TFMain::ImageThumbBigClick(Classes::TObject*)
{
    const std::string code = Browser.LabelBigThumbFish->Caption();
    if (code != kNoSpecies)
        OpenSpeciesDetail(this, code);
}

// ---- quick search

void TFMain::ButtonBrowserFindClick(Classes::TObject* sender)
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
        found = FindInTexts(texts, Browser.EditBrowserFind->Text(), start);
    }
    if (found < 0) {
        Dialogs::ShowMessage(kNotFoundMessage);
        return;
    }
    TTreeNode* node = nodes[static_cast<size_t>(found)];
    tree->SetSelected(node);
    node->MakeVisible();
}

void TFMain::EditBrowserFindClick(Classes::TObject*) { Browser.EditBrowserFind->SetText(""); }

void TFMain::EditBrowserFindChange(Classes::TObject*) { Browser.EditBrowserFind->Tag = kEnterFinds; }

void TFMain::EditBrowserFindKeyPress(Classes::TObject*, char& key)
{
    if (key != kEnterKey)
        return;
    const bool next = Browser.EditBrowserFind->Tag == kEnterFindsNext;
    Browser.EditBrowserFind->Tag = kEnterFindsNext;
    key = 0;
    ButtonBrowserFindClick(next ? Browser.ButtonBrowserFindNext : Browser.ButtonBrowserFind);
}

// ---- the frame

void TFMain::PCMainChange(Classes::TObject*)
{
    ComCtrls::TTabSheet* page = PCMain->ActivePage();
    if (page && page->CanFocus())
        page->SetFocus();
}

}  // namespace Frm_main
