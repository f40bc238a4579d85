// The main window's slide-show page: the play list built from the show index (buttons and
// drag and drop), the preview, the show options, and saving and loading play-list files.
// What goes into a file and what a file may bring in is PlayLists' affair.
#include "app/mainwindow/Frm_main.h"

#include "app/show/AsxPlaylists.h"
#include "app/show/Frm_slideshow.h"
#include "app/mainwindow/WindowLayout.h"
#include "app/media/ImageLoader.h"
#include "app/lookup/FishNames.h"
#include "app/startup/UserBoxes.h"
#include "engine/dataset/Utzfds.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/visual/forms/Dialogs.h"

namespace SlideShowPage {

using namespace Frm_main;

namespace {

using ComCtrls::TListItem;
using PlayLists::TShowOptions;

constexpr const char* kShowPreviewPicture = "show-preview";
constexpr int kTreeChangeDelay = 50;  // ms between a change of selection and its handler
constexpr int kShowDelayMax = 600, kShowDelayDefault = 5;
constexpr int kShowStartHeight = -16;
constexpr int kHelpShowIndex = 101, kHelpShowAllButtons = 701, kHelpShowOptions = 702, kHelpShowFiles = 703,
              kHelpShowStart = 704;

constexpr int kSpeciesLevel = 1, kItemLevel = 2;
constexpr int kPercent = 100;
constexpr const char* kEarlierSeriesMessage =
    "The available display options have changed since this playlist was created. You may need to reselect some "
    "options.";
constexpr const char* kPurgedMessage =
    "At least one playlist item is no longer available. Unavailable items have been purged from the list.";
constexpr const char* kNothingToPlayMessage = "The current playlist and options do not include any items!";

// Whether source is the control of this class and name (drags are told apart by both).
bool IsControl(const Classes::TObject* source, const char* className, const char* name)
{
    const auto* component = dynamic_cast<const Classes::TComponent*>(source);
    return component && component->ClassName() == className && component->Name() == name;
}
bool IsShowIndex(const Classes::TObject* source) { return IsControl(source, "THETreeView", "TreeShowSpecies"); }
bool IsPlayList(const Classes::TObject* source) { return IsControl(source, "TListView", "TreeShowPlayList"); }

// The media items a node stands for, in tree order: a family's items species by species, a
// species' items, or the item itself.
std::vector<TTreeNode*> MediaItemsOf(TTreeNode* node)
{
    std::vector<TTreeNode*> items;
    if (!node)
        return items;
    switch (node->Level()) {
    case 0:
        for (int s = 0; s < node->Count(); ++s)
            for (int i = 0; i < node->Item(s)->Count(); ++i)
                items.push_back(node->Item(s)->Item(i));
        break;
    case kSpeciesLevel:
        for (int i = 0; i < node->Count(); ++i)
            items.push_back(node->Item(i));
        break;
    case kItemLevel: items.push_back(node); break;
    default: break;
    }
    return items;
}

// The first species node of the show index whose text is name (families are not compared:
// one family shares its name with a species), or nullptr.
TTreeNode* FindShowSpecies(THETreeView* tree, const std::string& name)
{
    for (TTreeNode* family = tree->Items()->GetFirstNode(); family; family = family->GetNextSibling())
        for (int s = 0; s < family->Count(); ++s)
            if (family->Item(s)->Text() == name)
                return family->Item(s);
    return nullptr;
}

// Holds back the play list's repainting and selection event while the list changes, and
// brings the count label up to date afterwards.
class PlayListUpdate {
public:
    explicit PlayListUpdate(SlideShowPage::TSlideShowPage* page) : page_(page)
    {
        page_->TreeShowPlayList->Items()->BeginUpdate();
    }
    ~PlayListUpdate()
    {
        page_->TreeShowPlayList->Items()->EndUpdate();
        page_->ShowPlayListCount();
    }
    PlayListUpdate(const PlayListUpdate&) = delete;
    PlayListUpdate& operator=(const PlayListUpdate&) = delete;

private:
    SlideShowPage::TSlideShowPage* page_;
};

}  // namespace

void TSlideShowPage::Build()
{
    using WindowLayout::B;
    using WindowLayout::Place;
    Graphics::TFont bold = form_.Font();
    bold.Style |= Graphics::fsBold;
    // The index on the left, the play list and the preview in the middle, the options and the
    // commands on the right.
    Controls::TWinControl* show = form_.TSSlideShow;
    LabelShowSpecies = Place<TLabel>(&form_, show, "LabelShowSpecies", B(4, 6, 60, 13), "Content:");
    ButtonShowAddSearch = Place<TButton>(&form_, show, "ButtonShowAddSearch", B(4, 22, 112, 23), "Search Results >>",
                                         "Sets the playlist to the results of the last search");
    ButtonShowAddAll = Place<TButton>(&form_, show, "ButtonShowAddAll", B(120, 22, 70, 23), "ALL >>",
                                      "Move ALL media to the playlist");
    TreeShowSpecies = Place<THETreeView>(&form_, show, "TreeShowSpecies", B(4, 48, 186, 322), "",
                                         "Drag and drop items from here to the playlist");
    TreeShowSpecies->SetImages(form_.ImgLstTags);  // filled once the species table is open
    TreeShowSpecies->ChangeDelay = kTreeChangeDelay;
    TreeShowSpecies->SetDragMode(ComCtrls::TDragMode::dmAutomatic);
    LabelSlideNumSpecies = Place<TLabel>(&form_, show, "LabelSlideNumSpecies", B(196, 6, 150, 13), "Playlist (0 items):");
    ButtonShowRemoveAll = Place<TButton>(&form_, show, "ButtonShowRemoveAll", B(350, 22, 70, 23), "CLEAR", "Clear the playlist");
    TreeShowPlayList = Place<ComCtrls::TListView>(&form_, show, "TreeShowPlayList", B(196, 48, 224, 136), "",
                                                  "Items in this list will be played during the multimedia show");
    TreeShowPlayList->SetMultiSelect(true);
    TreeShowPlayList->SetSmallImages(form_.ImgLstTags);
    TreeShowPlayList->SetDragMode(ComCtrls::TDragMode::dmAutomatic);
    ImageShowPreview = Place<kitControls::TkitImage>(&form_, show, "ImageShowPreview", B(198, 188, 220, 165));
    ImageShowPreview->SetStretch(true);
    ImageShowPreview->SetCenter(true);
    ImageShowPreview->SetProportional(true);
    ImageShowPreview->SetCaptionWhenEmpty(false);
    // Until an item is chosen the preview shows its stored picture.
    ImageShowPreview->Picture().Bitmap().LoadFromResourceName(kShowPreviewPicture);
    LabelShowPreview = Place<TLabel>(&form_, show, "LabelShowPreview", B(196, 356, 224, 13));
    LabelShowPreview->SetAlignment(Controls::TAlignment::taCenter);
    LabelShowPreview->SetTransparent(true);
    const std::string optionsHint = "For descriptions of these options see Help (press F1)";
    Label20 = Place<TLabel>(&form_, show, "Label20", B(428, 6, 180, 13), "Display Options:");
    Label20->SetFont(bold);
    SpinShowDelay = Place<Spin::TSpinEdit>(&form_, show, "SpinShowDelay", B(428, 22, 52, 22), "", optionsHint);
    SpinShowDelay->SetRange(0, kShowDelayMax);
    SpinShowDelay->SetValue(kShowDelayDefault);
    LabelSlideDelay = Place<TLabel>(&form_, show, "LabelSlideDelay", B(486, 26, 120, 13), "sec. per image", optionsHint);
    ChkLstShowOptions = Place<ListControls::TCheckListBox>(&form_, show, "ChkLstShowOptions", B(428, 48, 180, 120), "",
                                                           optionsHint);
    ChkLstShowOptions->SetItems({"Shuffle", "Loop", "Don't play music", "Don't show names", "Don't show photos",
                                 "Don't show sketches", "Don't show videos"});
    Label5 = Place<TLabel>(&form_, show, "Label5", B(428, 174, 180, 13), "In-show shortcuts:");
    Label5->SetFont(bold);
    const std::array<std::pair<const char*, const char*>, 6> keys = {{{"Label7", "ESC = Quit"},
                                                                     {"Label8", "> = Next"},
                                                                     {"Label9", "< = Prev"},
                                                                     {"Label10", "P = Pause"},
                                                                     {"Label32", "M = Mute"},
                                                                     {"Label33", "H = Hide bar"}}};
    for (size_t i = 0; i < keys.size(); ++i)
        Place<TLabel>(&form_, show, keys[i].first,
                      B(432 + static_cast<int>(i % 2) * 90, 190 + static_cast<int>(i / 2) * 15, 86, 13), keys[i].second);
    ButtonShowSave = Place<TButton>(&form_, show, "ButtonShowSave", B(428, 244, 88, 25), "SAVE",
                                    "Store the current show for later retrieval");
    ButtonShowLoad = Place<TButton>(&form_, show, "ButtonShowLoad", B(520, 244, 88, 25), "LOAD", "Load a previously saved show");
    ButtonShowExport = Place<TButton>(&form_, show, "ButtonShowExport", B(428, 274, 180, 25), "Export to ASX...",
                                      "Export the show as a Windows Media ASX playlist");
    ButtonShowStart = Place<TButton>(&form_, show, "ButtonShowStart", B(428, 308, 180, 40), "START",
                                     "Begin playing the current playlist");
    Graphics::TFont start = bold;
    start.Height = kShowStartHeight;
    ButtonShowStart->SetFont(start);
    ButtonShowStart->SetDefault(true);
    ButtonShowAddSearch->OnClick = [this](Classes::TObject* s) { ButtonShowAddSearchClick(s); };
    ButtonShowAddAll->OnClick = [this](Classes::TObject* s) { ButtonShowAddAllClick(s); };
    ButtonShowRemoveAll->OnClick = [this](Classes::TObject* s) { ButtonShowRemoveAllClick(s); };
    ButtonShowSave->OnClick = [this](Classes::TObject* s) { ButtonShowSaveClick(s); };
    ButtonShowLoad->OnClick = [this](Classes::TObject* s) { ButtonShowLoadClick(s); };
    ButtonShowExport->OnClick = [this](Classes::TObject* s) { ButtonShowExportClick(s); };
    ButtonShowStart->OnClick = [this](Classes::TObject* s) { ButtonShowStartClick(s); };
    ButtonShowAddAll->HelpContext = ButtonShowRemoveAll->HelpContext = kHelpShowAllButtons;
    SpinShowDelay->HelpContext = ChkLstShowOptions->HelpContext = kHelpShowOptions;
    ButtonShowSave->HelpContext = ButtonShowLoad->HelpContext = kHelpShowFiles;
    ButtonShowStart->HelpContext = kHelpShowStart;
    TreeShowSpecies->HelpContext = kHelpShowIndex;
    TreeShowSpecies->OnChange = [this](Classes::TObject* s, TTreeNode* n) { TreeShowSpeciesChange(s, n); };
    TreeShowSpecies->OnDragOver = [this](Classes::TObject* s, Classes::TObject* src, int x, int y,
                                         ComCtrls::TDragState st, bool& a) { TreeShowSpeciesDragOver(s, src, x, y, st, a); };
    TreeShowSpecies->OnDragDrop = [this](Classes::TObject* s, Classes::TObject* src, int x, int y) {
        TreeShowSpeciesDragDrop(s, src, x, y);
    };
    TreeShowPlayList->OnDragOver = [this](Classes::TObject* s, Classes::TObject* src, int x, int y,
                                          ComCtrls::TDragState st, bool& a) { TreeShowPlayListDragOver(s, src, x, y, st, a); };
    TreeShowPlayList->OnDragDrop = [this](Classes::TObject* s, Classes::TObject* src, int x, int y) {
        TreeShowPlayListDragDrop(s, src, x, y);
    };
    TreeShowPlayList->OnSelectItem = [this](Classes::TObject* s, ComCtrls::TListItem* i, bool sel) {
        TreeShowPlayListSelectItem(s, i, sel);
    };
}

void TSlideShowPage::ShowPlayListCount()
{
    LabelSlideNumSpecies->SetCaption("Playlist (" + std::to_string(TreeShowPlayList->Items()->Count()) + " items):");
}

void TSlideShowPage::AddPlayListItem(TTreeNode* item) { InsertPlayListItem(item, nullptr); }

void TSlideShowPage::InsertPlayListItem(TTreeNode* item, TListItem* before)
{
    ComCtrls::TListItems& items = *TreeShowPlayList->Items();
    TListItem* entry = items.Insert(before ? before->Index() : items.Count());
    entry->SetCaption(PlayLists::MakeCaption(item->Parent() ? item->Parent()->Text() : "", item->Text()));
    entry->SetImageIndex(item->ImageIndex());
}

void TSlideShowPage::ButtonShowAddSearchClick(Classes::TObject*)
{
    Forms::TBusyCursor busy;
    PlayListUpdate update(this);
    TreeShowPlayList->Items()->Clear();
    TTreeNode* perfect = form_.Browser.TreeBrowserBySearch->Items()->GetFirstNode();
    const int n = perfect ? perfect->Count() : 0;
    for (int i = 0; i < n; ++i) {
        // A result the show index does not carry adds nothing.
        if (TTreeNode* species = FindShowSpecies(TreeShowSpecies, perfect->Item(i)->Text()))
            for (TTreeNode* item : MediaItemsOf(species))
                AddPlayListItem(item);
        form_.ProgressBar->SetPosition(i * kPercent / n);
    }
    form_.ProgressBar->SetPosition(0);
}

void TSlideShowPage::ButtonShowAddAllClick(Classes::TObject*)
{
    Forms::TBusyCursor busy;
    PlayListUpdate update(this);
    TreeShowPlayList->Items()->Clear();
    const int total = TreeShowSpecies->Items()->Count();
    int i = 0;
    for (TTreeNode* node = TreeShowSpecies->Items()->GetFirstNode(); node; node = node->GetNext(), ++i) {
        if (node->Level() == kItemLevel)
            AddPlayListItem(node);
        form_.ProgressBar->SetPosition(i * kPercent / total);
    }
    form_.ProgressBar->SetPosition(0);
}

void TSlideShowPage::ButtonShowRemoveAllClick(Classes::TObject*)
{
    Forms::TBusyCursor busy;
    PlayListUpdate update(this);
    TreeShowPlayList->Items()->Clear();
}

void TSlideShowPage::TreeShowPlayListDragOver(Classes::TObject*, Classes::TObject* source, int, int, ComCtrls::TDragState,
                                      bool& accept)
{
    accept = IsShowIndex(source) || IsPlayList(source);
}

void TSlideShowPage::TreeShowSpeciesDragOver(Classes::TObject*, Classes::TObject* source, int, int, ComCtrls::TDragState,
                                     bool& accept)
{
    accept = IsPlayList(source);
}

void TSlideShowPage::TreeShowPlayListDragDrop(Classes::TObject*, Classes::TObject* source, int x, int y)
{
    Forms::TBusyCursor busy;
    TListItem* target = TreeShowPlayList->GetItemAt(x, y);
    PlayListUpdate update(this);
    if (IsShowIndex(source)) {
        // Without a selected node there is nothing to drop.
        for (TTreeNode* item : MediaItemsOf(TreeShowSpecies->Selected()))
            InsertPlayListItem(item, target);
    } else if (IsPlayList(source) && target && !target->Selected()) {
        // The selected items move, in their order, to just before the target.
        for (TListItem* moving : TreeShowPlayList->SelectedItems()) {
            TListItem* moved = TreeShowPlayList->Items()->Insert(target->Index());
            moved->SetCaption(moving->Caption());
            moved->SetImageIndex(moving->ImageIndex());
            moving->Delete();
        }
    }
}

void TSlideShowPage::TreeShowSpeciesDragDrop(Classes::TObject*, Classes::TObject* source, int, int)
{
    if (!IsPlayList(source))
        return;
    Forms::TBusyCursor busy;
    PlayListUpdate update(this);
    for (TListItem* item : TreeShowPlayList->SelectedItems())
        item->Delete();
}

void TSlideShowPage::TreeShowSpeciesChange(Classes::TObject*, TTreeNode*)
{
    TTreeNode* node = TreeShowSpecies->Selected();
    if (!node || node->Level() != kItemLevel)
        return;
    Forms::TBusyCursor busy;
    ShowPreview(node->Parent()->Text(), node->Text());
}

void TSlideShowPage::TreeShowPlayListSelectItem(Classes::TObject*, TListItem*, bool)
{
    if (TreeShowPlayList->SelCount() != 1)
        return;
    Forms::TBusyCursor busy;
    const PlayLists::TCaptionParts parts = PlayLists::SplitCaption(TreeShowPlayList->Selected()->Caption());
    ShowPreview(parts.Species, parts.Item);
}

TShowOptions TSlideShowPage::ShowOptions() const
{
    TShowOptions options;
    options.Delay = SpinShowDelay->Value();
    for (int i = 0; i < PlayLists::kShowOptionCount; ++i)
        options.Checked[static_cast<std::size_t>(i)] = ChkLstShowOptions->Checked(i);
    return options;
}

void TSlideShowPage::SetShowOptions(const TShowOptions& options)
{
    SpinShowDelay->SetValue(options.Delay);
    for (int i = 0; i < PlayLists::kShowOptionCount; ++i)
        ChkLstShowOptions->SetChecked(i, options.Checked[static_cast<std::size_t>(i)]);
}

std::vector<std::string> TSlideShowPage::PlayListCaptions() const
{
    std::vector<std::string> captions;
    const ComCtrls::TListItems& items = *TreeShowPlayList->Items();
    captions.reserve(static_cast<std::size_t>(items.Count()));
    for (int i = 0; i < items.Count(); ++i)
        captions.push_back(items[i]->Caption());
    return captions;
}

void TSlideShowPage::SetPlayList(const std::vector<std::string>& captions)
{
    PlayListUpdate update(this);
    TreeShowPlayList->Items()->Clear();
    for (const std::string& caption : captions) {
        TListItem* item = TreeShowPlayList->Items()->Add();
        item->SetCaption(caption);
        item->SetImageIndex(PlayLists::MediaIconOf(caption));
    }
}

std::vector<std::string> TSlideShowPage::OfferedPlayListCaptions() const
{
    std::vector<std::string> offered;
    for (TTreeNode* node = TreeShowSpecies->Items()->GetFirstNode(); node; node = node->GetNext())
        if (node->Level() == kItemLevel)
            offered.push_back(PlayLists::MakeCaption(node->Parent()->Text(), node->Text()));
    return offered;
}

void TSlideShowPage::ButtonShowSaveClick(Classes::TObject*)
{
    if (!form_.SDSavePlayList->Execute())
        return;
    Forms::TBusyCursor busy;
    PlayLists::WritePlayListFile(form_.SDSavePlayList->FileName, ShowOptions(), PlayListCaptions());
}

void TSlideShowPage::ButtonShowLoadClick(Classes::TObject*)
{
    if (!form_.OpenPlayList->Execute())
        return;
    Forms::TBusyCursor busy;
    PlayLists::TPlayListFile file;
    try {
        file = PlayLists::ReadPlayListFile(form_.OpenPlayList->FileName);
    } catch (const PlayLists::EPlayListError& e) {
        if (e.Problem != PlayLists::TPlayListProblem::ppOldFormat)
            throw;
        UserBoxes::Message(e.Message);
        return;
    }
    if (file.EarlierSeries)
        UserBoxes::Message(kEarlierSeriesMessage);
    const PlayLists::TOfferedItems kept = PlayLists::KeepOffered(file.Captions, OfferedPlayListCaptions());
    SetShowOptions(file.Options);
    SetPlayList(kept.Captions);
    if (kept.Purged)
        UserBoxes::Message(kPurgedMessage);
}


void TSlideShowPage::ButtonShowExportClick(Classes::TObject*)
{
    if (!form_.SDExportPlayList->Execute())
        return;
    StringLists::TStringList list;
    if (BuildAsxPlaylist(&form_, &list) == 0) {
        UserBoxes::Message(kNothingToPlayMessage);
        return;
    }
    const std::string& path = form_.SDExportPlayList->FileName;
    if (int rc = FileModel::WriteWholeFile(path, list.Text()); rc != FileModel::ioOk)
        throw Exceptions::EInOutError("Cannot export the playlist to " + path + ": " + FileModel::ResultText(rc) + ".",
                                      rc);
}

void TSlideShowPage::ButtonShowStartClick(Classes::TObject*)
{
    StringLists::TStringList list;
    if (BuildAsxPlaylist(&form_, &list) == 0) {
        UserBoxes::Message(kNothingToPlayMessage);
        return;
    }
    // Goes with its private folder however the show ends, also when it cannot start.
    const Frm_slideshow::TShowPlaylistFile playlist(list.Text());
    auto* show = new Frm_slideshow::TFSlideShow(nullptr);
    show->Shuffle = ChkLstShowOptions->Checked(PlayLists::soShuffle);
    show->Loop = ChkLstShowOptions->Checked(PlayLists::soLoop);
    show->NoMusic = ChkLstShowOptions->Checked(PlayLists::soNoMusic);
    show->PlaylistFile = playlist.Path();
    show->MusicFolder = form_.DataPaths[MediaFiles::dpMusic];
    // The window frees itself when it closes.
    show->ShowModal();
}

void TSlideShowPage::ShowPreview(const std::string& species, const std::string& item)
{
    const PlayLists::TMediaKind kind = PlayLists::PreviewKindOf(item);
    if (kind == PlayLists::TMediaKind::mkNone)
        return;
    LabelShowPreview->SetCaption(species + " (" + item + ")");
    const std::string code = FishNames::SpeciesCode(species);
    ImageLoader::LoadIntoPicture(ImageShowPreview->Picture(),
                                 PlayLists::MediaFileOf(form_.DataPaths, code, kind, item));
}

}  // namespace SlideShowPage

namespace Frm_main {

int BuildAsxPlaylist(TFMain* form, StringLists::TStrings* list)
{
    Forms::TBusyCursor busy;
    AsxPlaylists::TAsxSources sources;
    sources.Title = Forms::Application().Title();
    sources.MediaFile = [form](const std::string& code, PlayLists::TMediaKind kind, const std::string& item) {
        return PlayLists::MediaFileOf(form->DataPaths, code, kind, item);
    };
    sources.FileExists = [](const std::string& path) { return FileModel::FileExists(path); };
    sources.SpeciesNames = [form](const std::string& code) {
        if (!FindSpeciesByCode(form, code))
            return AsxPlaylists::TSpeciesNames{};  // no other species' names
        Utzfds::TTzDbf& fish = form->TableFish();
        return AsxPlaylists::TSpeciesNames{fish.FieldByName("CNAME")->AsString(), fish.FieldByName("SNAME")->AsString()};
    };
    sources.Progress = [form](int percent) { form->ProgressBar->SetPosition(percent); };
    const int entries =
        AsxPlaylists::BuildAsx(form->SlideShow().PlayListCaptions(), form->SlideShow().ShowOptions(), sources, *list);
    form->ProgressBar->SetPosition(0);
    return entries;
}

}  // namespace Frm_main
