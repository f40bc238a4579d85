// The slide-show page of the main window over the sample data: the play list filled from the
// show index by its buttons and by drag and drop, moved and emptied, the preview of tree nodes
// and play-list items, the show options' fixed indexes, and saving and loading play lists.
#include "tests/app/ShowPageFixture.h"

#include "app/media/ImageLoader.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/visual/forms/FileDialogs.h"
#include "tests/common/ScopedEnv.h"

#include <QFile>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

// The file's own namespace: compiled in one batch with other test files, its helpers keep
// their names.
namespace ShowPageTestSource {

using namespace Frm_main;
using ComCtrls::TDragState;
using ComCtrls::TListItem;

namespace {

using ShowPage = ShowPageOnSampleData;

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST_F(ShowPage, AllAddsEveryMediaItemInTreeOrderOnce)
{
    EXPECT_EQ(form_->SlideShow().LabelSlideNumSpecies->Caption(), "Playlist (0 items):");
    for (int run = 0; run < 2; ++run) {  // a second run gives the same list, not twice as much
        form_->SlideShow().ButtonShowAddAllClick(form_->SlideShow().ButtonShowAddAll);
        EXPECT_EQ(form_->SlideShow().PlayListCaptions(), AllCaptions());
        EXPECT_EQ(form_->SlideShow().LabelSlideNumSpecies->Caption(), "Playlist (11 items):");
        EXPECT_EQ(form_->ProgressBar->Position(), 0);
    }
    EXPECT_EQ(Icons(), (std::vector<int>{6, 5, 4, 6, 4, 5, 4, 6, 6, 6, 4}));
    form_->SlideShow().ButtonShowRemoveAllClick(form_->SlideShow().ButtonShowRemoveAll);
    EXPECT_TRUE(form_->SlideShow().PlayListCaptions().empty());
    EXPECT_EQ(form_->SlideShow().LabelSlideNumSpecies->Caption(), "Playlist (0 items):");
}

TEST_F(ShowPage, SearchResultsAddThePerfectMatchesMediaOnly)
{
    // Before any search the result groups are empty: the list is emptied and stays so.
    form_->SlideShow().ButtonShowAddAllClick(form_->SlideShow().ButtonShowAddAll);
    form_->SlideShow().ButtonShowAddSearchClick(form_->SlideShow().ButtonShowAddSearch);
    EXPECT_TRUE(form_->SlideShow().PlayListCaptions().empty());
    EXPECT_EQ(form_->SlideShow().LabelSlideNumSpecies->Caption(), "Playlist (0 items):");

    // Cobia is also a family's name: its species' items come, not nothing.  A result that the
    // show index does not carry adds nothing; close matches (group B) are never added.
    SetSearchResults({"Cobia", "Name Nobody Knows", "Hogfish"}, {"Doctorfish"});
    form_->SlideShow().ButtonShowAddSearchClick(form_->SlideShow().ButtonShowAddSearch);
    EXPECT_EQ(form_->SlideShow().PlayListCaptions(),
              (std::vector<std::string>{"Cobia - Sketch", "Hogfish - Plate 01", "Hogfish - Plate 02",
                                        "Hogfish - Plate 03", "Hogfish - Sketch"}));
    EXPECT_EQ(form_->SlideShow().LabelSlideNumSpecies->Caption(), "Playlist (5 items):");
    EXPECT_EQ(form_->ProgressBar->Position(), 0);
}

TEST_F(ShowPage, DragsAreAcceptedFromTheIndexAndThePlayListOnly)
{
    THETreeView otherTree(nullptr);
    otherTree.SetName("TreeBrowserByAlpha");
    THETreeView impostor(nullptr);  // the right name on the wrong class
    impostor.SetName("TreeShowPlayList");
    struct Case {
        Classes::TObject* source;
        bool overPlayList, overIndex;
    };
    for (const Case& c : {Case{form_->SlideShow().TreeShowSpecies, true, false}, Case{form_->SlideShow().TreeShowPlayList, true, true},
                          Case{&otherTree, false, false}, Case{&impostor, false, false},
                          Case{form_->Browser.TreeBrowserBySearch, false, false}, Case{nullptr, false, false}}) {
        bool accept = !c.overPlayList;
        form_->SlideShow().TreeShowPlayListDragOver(form_->SlideShow().TreeShowPlayList, c.source, 5, 5, TDragState::dsDragMove, accept);
        EXPECT_EQ(accept, c.overPlayList);
        accept = !c.overIndex;
        form_->SlideShow().TreeShowSpeciesDragOver(form_->SlideShow().TreeShowSpecies, c.source, 5, 5, TDragState::dsDragMove, accept);
        EXPECT_EQ(accept, c.overIndex);
    }
}

TEST_F(ShowPage, DroppedIndexNodesGoJustBeforeTheItemUnderTheDrop)
{
    // A family dropped below the last item: all its species' items at the end, in tree order.
    DropFromIndex(Node("Surgeonfishes"), -1);
    const std::vector<std::string> surgeonfishes = {"Doctorfish - Plate 01", "Doctorfish - Sketch",
                                                    "Doctorfish - Video", "Surgeonfish, Ocean - Sketch"};
    EXPECT_EQ(form_->SlideShow().PlayListCaptions(), surgeonfishes);
    EXPECT_EQ(form_->SlideShow().LabelSlideNumSpecies->Caption(), "Playlist (4 items):");

    // A species dropped onto the third item: its items between the second and the third.
    DropFromIndex(Node("Barracuda, Great"), 2);
    EXPECT_EQ(form_->SlideShow().PlayListCaptions(),
              (std::vector<std::string>{"Doctorfish - Plate 01", "Doctorfish - Sketch", "Barracuda, Great - Plate 01",
                                        "Barracuda, Great - Video", "Doctorfish - Video",
                                        "Surgeonfish, Ocean - Sketch"}));
    EXPECT_EQ(form_->SlideShow().TreeShowPlayList->Items()->Item(3)->ImageIndex(), PlayLists::kVideoIcon);

    // One item, twice: it stands there twice.
    form_->SlideShow().ButtonShowRemoveAllClick(nullptr);
    DropFromIndex(Node("Hogfish", "Plate 02"), -1);
    DropFromIndex(Node("Hogfish", "Plate 02"), 0);
    EXPECT_EQ(form_->SlideShow().PlayListCaptions(), (std::vector<std::string>{"Hogfish - Plate 02", "Hogfish - Plate 02"}));

    // The family of the same name as its species is a family: its species' items come.
    DropFromIndex(Node("Cobia"), -1);
    EXPECT_EQ(form_->SlideShow().PlayListCaptions().back(), "Cobia - Sketch");

    // Nothing selected in the index: nothing to drop.
    form_->SlideShow().TreeShowSpecies->SetSelected(nullptr);
    form_->SlideShow().TreeShowPlayListDragDrop(form_->SlideShow().TreeShowPlayList, form_->SlideShow().TreeShowSpecies, 5, 500);
    EXPECT_EQ(form_->SlideShow().PlayListCaptions().size(), 3u);
}

TEST_F(ShowPage, SelectedItemsMoveTogetherBeforeTheDropTarget)
{
    SetPlayListByNumbers(7);  // items "1" .. "7"
    // Items 5 and 2 dropped onto item 1: 2, 5, 1, ...
    Select({5, 2});
    DropFromPlayList(1);
    EXPECT_EQ(Numbers(), (std::vector<int>{2, 5, 1, 3, 4, 6, 7}));
    EXPECT_EQ(form_->SlideShow().TreeShowPlayList->SelCount(), 0);  // the moved items lose their selection
    EXPECT_EQ(form_->SlideShow().LabelSlideNumSpecies->Caption(), "Playlist (7 items):");

    // Dropped onto one of themselves: nothing moves.
    Select({2, 6});
    DropFromPlayList(6);
    EXPECT_EQ(Numbers(), (std::vector<int>{2, 5, 1, 3, 4, 6, 7}));

    // Moving down: before the target, which moves up as they leave.
    Select({2, 5});
    DropFromPlayList(7);
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 3, 4, 6, 2, 5, 7}));

    // Dropped below the last item (no target): nothing moves.
    Select({1});
    form_->SlideShow().TreeShowPlayListDragDrop(form_->SlideShow().TreeShowPlayList, form_->SlideShow().TreeShowPlayList, 5, BelowLastItem());
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 3, 4, 6, 2, 5, 7}));
}

TEST_F(ShowPage, PlayListItemsDroppedOnTheIndexLeaveTheList)
{
    SetPlayListByNumbers(5);
    Select({4, 2});
    form_->SlideShow().TreeShowSpeciesDragDrop(form_->SlideShow().TreeShowSpecies, form_->SlideShow().TreeShowPlayList, 10, 10);
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(form_->SlideShow().LabelSlideNumSpecies->Caption(), "Playlist (3 items):");
    // From anything else the index takes nothing.
    Select({1});
    form_->SlideShow().TreeShowSpeciesDragDrop(form_->SlideShow().TreeShowSpecies, form_->SlideShow().TreeShowSpecies, 10, 10);
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 3, 5}));
}

TEST_F(ShowPage, PreviewFollowsOnePictureItemAndKeepsItOtherwise)
{
    // The third plate of Hogfish shows photo number 3 of that species.
    Preview(Node("Hogfish", "Plate 03"));
    EXPECT_EQ(form_->SlideShow().LabelShowPreview->Caption(), "Hogfish (Plate 03)");
    EXPECT_TRUE(PreviewShows(Photo("020-01", 3)));
    // A video, a species or a family keeps what was shown.
    for (TTreeNode* n : {Node("Doctorfish", "Video"), Node("Doctorfish"), Node("Surgeonfishes")}) {
        Preview(n);
        EXPECT_EQ(form_->SlideShow().LabelShowPreview->Caption(), "Hogfish (Plate 03)") << n->Text();
        EXPECT_TRUE(PreviewShows(Photo("020-01", 3)));
    }
    Preview(Node("Surgeonfish, Ocean", "Sketch"));
    EXPECT_EQ(form_->SlideShow().LabelShowPreview->Caption(), "Surgeonfish, Ocean (Sketch)");
    EXPECT_TRUE(PreviewShows(form_->DataPaths[MediaFiles::dpSketch] + "001-02-00.gif"));

    // In the play list: one selected item is previewed; a second selected keeps the first's.
    form_->SlideShow().ButtonShowAddAllClick(nullptr);
    ComCtrls::TListItems& items = *form_->SlideShow().TreeShowPlayList->Items();
    const int doctorPlate = IndexOf("Doctorfish - Plate 01"), hogfishPlate = IndexOf("Hogfish - Plate 02");
    items[doctorPlate]->SetSelected(true);
    EXPECT_EQ(form_->SlideShow().LabelShowPreview->Caption(), "Doctorfish (Plate 01)");
    EXPECT_TRUE(PreviewShows(Photo("001-01", 1)));
    items[hogfishPlate]->SetSelected(true);
    EXPECT_EQ(form_->SlideShow().LabelShowPreview->Caption(), "Doctorfish (Plate 01)");
    items[doctorPlate]->SetSelected(false);  // one left: it is shown
    EXPECT_EQ(form_->SlideShow().LabelShowPreview->Caption(), "Hogfish (Plate 02)");
    EXPECT_TRUE(PreviewShows(Photo("020-01", 2)));
    items[hogfishPlate]->SetSelected(false);
    items[IndexOf("Doctorfish - Video")]->SetSelected(true);  // a video keeps the picture
    EXPECT_EQ(form_->SlideShow().LabelShowPreview->Caption(), "Hogfish (Plate 02)");
}

TEST_F(ShowPage, OptionsKeepTheirFixedIndexes)
{
    EXPECT_EQ(form_->SlideShow().ChkLstShowOptions->Items(),
              std::vector<std::string>(PlayLists::kShowOptionCaptions.begin(), PlayLists::kShowOptionCaptions.end()));
    EXPECT_EQ(form_->SlideShow().ShowOptions(), PlayLists::TShowOptions{});  // delay 5, nothing checked
    form_->SlideShow().ChkLstShowOptions->SetChecked(3, true);
    form_->SlideShow().SpinShowDelay->SetValue(12);
    PlayLists::TShowOptions expected;
    expected.Delay = 12;
    expected.Checked[PlayLists::soHideNames] = true;
    EXPECT_EQ(form_->SlideShow().ShowOptions(), expected);
    form_->SlideShow().SpinShowDelay->SetValue(601);  // set in code: brought into range
    EXPECT_EQ(form_->SlideShow().ShowOptions().Delay, 600);
    form_->SlideShow().SpinShowDelay->SetValue(-1);
    EXPECT_EQ(form_->SlideShow().ShowOptions().Delay, 0);
}

TEST_F(ShowPage, SavedShowLoadsBackWithItsOptionsOrderAndIcons)
{
    RuntimeHooks::ScriptedMessageBoxes boxes;
    const std::string path = dir_ / "show.ply";
    // An empty play list with the default options: exactly the thirteen lines.
    {
        Dialogs::ScriptedFileDialogs dialogs({dir_ / "empty"});
        form_->SlideShow().ButtonShowSaveClick(form_->SlideShow().ButtonShowSave);
        EXPECT_EQ(ReadBytes(dir_ / "empty.ply"),
                  "KORVANE ZELP PLAYLIST\r\n\r\nDelayTime=5\r\nShuffle=0\r\nLoop=0\r\nNoMusic=0\r\nHideNames=0\r\n"
                  "HidePhotos=0\r\nHideSketches=0\r\nHideVideos=0\r\n\r\nMedia List:\r\n\r\n");
    }
    DropFromIndex(Node("Doctorfish"), -1);
    DropFromIndex(Node("Cobia", "Sketch"), 1);
    const std::vector<std::string> saved = form_->SlideShow().PlayListCaptions();
    PlayLists::TShowOptions options;
    options.Delay = 42;
    options.Checked[PlayLists::soShuffle] = options.Checked[PlayLists::soHideSketches] = true;
    form_->SlideShow().SetShowOptions(options);
    {
        Dialogs::ScriptedFileDialogs dialogs({path});
        form_->SlideShow().ButtonShowSaveClick(form_->SlideShow().ButtonShowSave);
    }
    form_->SlideShow().SetShowOptions({});
    form_->SlideShow().ButtonShowRemoveAllClick(nullptr);
    {
        Dialogs::ScriptedFileDialogs dialogs({path});
        form_->SlideShow().ButtonShowLoadClick(form_->SlideShow().ButtonShowLoad);
    }
    EXPECT_EQ(form_->SlideShow().PlayListCaptions(), saved);
    EXPECT_EQ(Icons(), (std::vector<int>{6, 4, 4, 5}));
    EXPECT_EQ(form_->SlideShow().ShowOptions(), options);
    EXPECT_EQ(form_->SlideShow().LabelSlideNumSpecies->Caption(), "Playlist (4 items):");
    EXPECT_TRUE(boxes.Log().empty());

    // Cancelled dialogs change nothing.
    form_->SlideShow().ButtonShowLoadClick(form_->SlideShow().ButtonShowLoad);
    form_->SlideShow().ButtonShowSaveClick(form_->SlideShow().ButtonShowSave);
    EXPECT_EQ(form_->SlideShow().PlayListCaptions(), saved);
    EXPECT_TRUE(boxes.Log().empty());
}

TEST_F(ShowPage, LoadedItemsTheIndexNoLongerOffersArePurged)
{
    RuntimeHooks::ScriptedMessageBoxes boxes;
    const std::string path = dir_ / "old-items.ply";
    std::ofstream(path, std::ios::binary) << "KORVANE ZELP PLAYLIST\r\nDelayTime=9\r\nMedia List:\r\n\r\n"
                                             "hogfish - plate 01\r\nHogfish - Plate 09\r\n\r\nWrasses - Hogfish\r\n"
                                             "Cobia - Sketch\r\n";
    Dialogs::ScriptedFileDialogs dialogs({path});
    form_->SlideShow().ButtonShowLoadClick(form_->SlideShow().ButtonShowLoad);
    // An item in other letter case stays, spelled as the index offers it, so that it plays.
    EXPECT_EQ(form_->SlideShow().PlayListCaptions(), (std::vector<std::string>{"Hogfish - Plate 01", "Cobia - Sketch"}));
    EXPECT_EQ(form_->SlideShow().ShowOptions().Delay, 9);
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_EQ(boxes.Log()[0].text,
              "At least one playlist item is no longer available. Unavailable items have been purged from the list.");
}

TEST_F(ShowPage, EarlierSeriesFilesLoadAfterAWarning)
{
    RuntimeHooks::ScriptedMessageBoxes boxes;
    const std::string path = dir_ / "earlier.ply";
    std::ofstream(path, std::ios::binary) << "Tolmane: Vol. 1 - 2nd Ed. Playlist\r\nDelayTime=9\r\nLoop=1\r\n"
                                             "Media List:\r\n\r\nCobia - Sketch\r\n";
    Dialogs::ScriptedFileDialogs dialogs({path});
    form_->SlideShow().ButtonShowLoadClick(form_->SlideShow().ButtonShowLoad);
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_EQ(boxes.Log()[0].text, "The available display options have changed since this playlist was created. "
                                   "You may need to reselect some options.");
    EXPECT_EQ(form_->SlideShow().PlayListCaptions(), std::vector<std::string>{"Cobia - Sketch"});
    EXPECT_TRUE(form_->SlideShow().ChkLstShowOptions->Checked(PlayLists::soLoop));
}

// A file that is refused changes neither the options nor the play list, however far into the
// file its fault lies.
TEST_F(ShowPage, RefusedFilesChangeNothing)
{
    DropFromIndex(Node("Hogfish"), -1);
    form_->SlideShow().ChkLstShowOptions->SetChecked(PlayLists::soNoMusic, true);
    const std::vector<std::string> before = form_->SlideShow().PlayListCaptions();
    const PlayLists::TShowOptions optionsBefore = form_->SlideShow().ShowOptions();
    struct Case {
        const char* name;
        std::string text;
        bool oldFormatMessage;
    };
    const std::string h = "KORVANE ZELP PLAYLIST\r\n";
    for (const Case& c : {Case{"old.ply", "PLAYLIST 1.0\r\nCobia - Sketch\r\n", true},
                          Case{"empty.ply", "", false},
                          Case{"delay.ply", h + "DelayTime=x\r\nMedia List:\r\n\r\nCobia - Sketch\r\n", false},
                          Case{"option.ply", h + "DelayTime=3\r\nShuffle=1\r\nLoop=1\r\nHideVideos=on\r\nMedia List:\r\n\r\n", false},
                          Case{"nolist.ply", h + "DelayTime=3\r\nShuffle=1\r\n\r\nCobia - Sketch\r\n", false}}) {
        SCOPED_TRACE(c.name);
        RuntimeHooks::ScriptedMessageBoxes boxes;
        std::ofstream(dir_ / c.name, std::ios::binary) << c.text;
        Dialogs::ScriptedFileDialogs dialogs({dir_ / c.name});
        if (c.oldFormatMessage) {
            form_->SlideShow().ButtonShowLoadClick(form_->SlideShow().ButtonShowLoad);
            ASSERT_EQ(boxes.Log().size(), 1u);
            EXPECT_EQ(boxes.Log()[0].text, PlayLists::kOldFormatMessage);
        } else {
            EXPECT_THROW(form_->SlideShow().ButtonShowLoadClick(form_->SlideShow().ButtonShowLoad), PlayLists::EPlayListError);
        }
        EXPECT_EQ(form_->SlideShow().PlayListCaptions(), before);
        EXPECT_EQ(form_->SlideShow().ShowOptions(), optionsBefore);
        EXPECT_EQ(form_->SlideShow().LabelSlideNumSpecies->Caption(), "Playlist (4 items):");
    }
}

TEST_F(ShowPage, ThePreviewStartsWithItsStoredPictureAndNoName)
{
    QFile file(":/bitmaps/show-preview.bmp");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QImage stored = QImage::fromData(file.readAll(), "BMP").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(stored.size(), QSize(220, 165));
    const Graphics::TGraphic* shown = form_->SlideShow().ImageShowPreview->Picture().Graphic();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->ToImage().convertToFormat(QImage::Format_RGB32), stored);
    EXPECT_EQ(form_->SlideShow().LabelShowPreview->Caption(), "");
    // On the page it fills the preview, pixel for pixel.
    form_->PCMain->SetActivePage(form_->TSOtherTools);
    form_->PCOtherTools->SetActivePage(form_->TSSlideShow);
    const QImage shot = Shoot("show-page-at-start");
    const QRect area = PictureChecks::AreaIn(form_->SlideShow().ImageShowPreview, form_);
    ASSERT_EQ(area.size(), stored.size());
    EXPECT_EQ(shot.copy(area).convertToFormat(QImage::Format_RGB32), stored);
}

TEST_F(ShowPage, RenderedPageShowsTheListPreviewAndOptions)
{
    form_->PCMain->SetActivePage(form_->TSOtherTools);
    form_->PCOtherTools->SetActivePage(form_->TSSlideShow);
    form_->SlideShow().TreeShowSpecies->Items()->GetFirstNode()->Expand(true);
    form_->SlideShow().ButtonShowAddAllClick(nullptr);
    form_->SlideShow().TreeShowPlayList->Items()->Item(IndexOf("Hogfish - Plate 01"))->SetSelected(true);
    form_->SlideShow().ChkLstShowOptions->SetChecked(PlayLists::soLoop, true);
    const QImage shot = Shoot("show-page");
    // The play list's rows, the selected photo in the preview, the options with their boxes.
    EXPECT_GT(PictureChecks::Ink(shot, PictureChecks::InsideOf(form_->SlideShow().TreeShowPlayList, form_)), 500);
    EXPECT_GT(PictureChecks::Colours(shot, form_->SlideShow().ImageShowPreview, form_), 50);
    EXPECT_GT(PictureChecks::Ink(shot, PictureChecks::InsideOf(form_->SlideShow().ChkLstShowOptions, form_)), 200);
}

TEST_F(ShowPage, ExportWritesTheAsxOfTheListAndOptions)
{
    RuntimeHooks::ScriptedMessageBoxes boxes;
    const std::string savedTitle = Forms::Application().Title();
    Forms::Application().SetTitle("Pelorin Guide");
    DropFromIndex(Node("Barracuda, Great"), -1);
    DropFromIndex(Node("Cobia", "Sketch"), -1);
    form_->SlideShow().ChkLstShowOptions->SetChecked(PlayLists::soHideNames, true);
    form_->SlideShow().SpinShowDelay->SetValue(0);
    {
        Dialogs::ScriptedFileDialogs dialogs({dir_ / "show"});
        form_->SlideShow().ButtonShowExportClick(form_->SlideShow().ButtonShowExport);
    }
    const MediaFiles::TDataPaths& paths = form_->DataPaths;
    EXPECT_EQ(ReadBytes(dir_ / "show.asx"),
              "<ASX VERSION = \"3.0\" >\r\n\t<PARAM NAME = \"AllowShuffle\" VALUE = \"yes\" />\r\n"
              "\t<TITLE>Pelorin Guide</TITLE>\r\n"
              "\t<ENTRY>\r\n\t\t<TITLE>Pelorin Guide</TITLE>\r\n\t\t<REF HREF = \"" + paths[MediaFiles::dpPhoto] +
                  "042-01-01.jpg\" />\r\n\t\t<DURATION VALUE = \"360000\" />\r\n\t</ENTRY>\r\n"
              "\t<ENTRY>\r\n\t\t<TITLE>Pelorin Guide</TITLE>\r\n\t\t<REF HREF = \"" + paths[MediaFiles::dpVideo] +
                  "042-01.mpg\" />\r\n\t</ENTRY>\r\n"
              "\t<ENTRY>\r\n\t\t<TITLE>Pelorin Guide</TITLE>\r\n\t\t<REF HREF = \"" + paths[MediaFiles::dpSketch] +
                  "055-01-00.gif\" />\r\n\t\t<DURATION VALUE = \"360000\" />\r\n\t</ENTRY>\r\n</ASX>\r\n");
    EXPECT_TRUE(boxes.Log().empty());
    EXPECT_EQ(form_->ProgressBar->Position(), 0);

    // Nothing that would play: the dialog comes first, then the message, and no file.
    for (int option : {PlayLists::soHidePhotos, PlayLists::soHideSketches, PlayLists::soHideVideos})
        form_->SlideShow().ChkLstShowOptions->SetChecked(option, true);
    {
        Dialogs::ScriptedFileDialogs dialogs({dir_ / "none"});
        form_->SlideShow().ButtonShowExportClick(form_->SlideShow().ButtonShowExport);
        EXPECT_EQ(dialogs.Log().size(), 1u);
    }
    ASSERT_EQ(boxes.Log().size(), 1u);
    EXPECT_EQ(boxes.Log()[0].text, "The current playlist and options do not include any items!");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "none.asx"));
    // Cancelled: nothing at all.
    form_->SlideShow().ButtonShowExportClick(form_->SlideShow().ButtonShowExport);
    EXPECT_EQ(boxes.Log().size(), 1u);
    Forms::Application().SetTitle(savedTitle);
}

// Every file dialog of the program opens in the user's Documents folder at first, never in the
// folder the program was started from, and then where the user last chose a file.
TEST_F(ShowPage, EveryFileDialogOpensInDocumentsThenInTheFolderLastUsed)
{
    const TestEnv::ScopedHomeWithDocuments home(dir_.path());
    const std::string& documents = home.Documents();
    const std::string chosen = dir_ / "shows";
    std::filesystem::create_directories(chosen);
    SlideShowPage::TSlideShowPage& show = form_->SlideShow();
    struct Dialog {
        const char* title;
        std::function<void()> click;
    };
    const std::vector<Dialog> dialogs = {
        {"Save Playlist...", [&] { show.ButtonShowSaveClick(show.ButtonShowSave); }},
        {"Open Current Play List", [&] { show.ButtonShowLoadClick(show.ButtonShowLoad); }},
        {"Export to ASX...", [&] { show.ButtonShowExportClick(show.ButtonShowExport); }},
    };
    RuntimeHooks::ScriptedMessageBoxes boxes;
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.title);
        Dialogs::ScriptedFileDialogs cancel({std::nullopt});
        d.click();
        ASSERT_EQ(cancel.Log().size(), 1u);
        EXPECT_EQ(cancel.Log()[0].Title, d.title);
        EXPECT_EQ(cancel.Log()[0].InitialDir, documents);
    }
    // A show saved elsewhere: every dialog opens there next.
    DropFromIndex(Node("Doctorfish"), -1);
    {
        Dialogs::ScriptedFileDialogs save({chosen + "/reef.ply"});
        show.ButtonShowSaveClick(show.ButtonShowSave);
        ASSERT_TRUE(std::filesystem::exists(chosen + "/reef.ply"));
        for (const Dialog& d : dialogs) {
            SCOPED_TRACE(d.title);
            save.Push(std::nullopt);
            d.click();
            EXPECT_EQ(save.Log().back().InitialDir, chosen);
        }
    }
    EXPECT_TRUE(boxes.Log().empty()) << boxes.Log().front().text;
}

}  // namespace ShowPageTestSource
