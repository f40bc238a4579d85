// The program's main window TFMain: owner of everything that lives for the whole run (the
// three tables, the data paths, the browser and search state).  Its constructor does all
// loading while the splash window shows progress: data paths, tables, control defaults, the
// species trees.  One instance, FMain, made by start-up as the application's main form.
// User-interface thread.
//
// Decisions: docs/application.md, section "The field guide's start-up and windows"; docs/layout-choices.md.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/browser/BrowserPage.h"
#include "app/browser/Hetreeview.h"
#include "app/startup/MainTables.h"
#include "app/mainwindow/SpeciesSource.h"
#include "app/reference/ReferencePage.h"
#include "app/media/MediaFiles.h"
#include "app/show/PlayLists.h"
#include "app/show/SlideShowPage.h"
#include "app/quiz/QuizPage.h"
#include "app/sightings/SightingsLog.h"
#include "app/sightings/SightingsPage.h"
#include "app/search/SearchPage.h"
#include "app/search/SpeciesSearch.h"
#include "components/kitControls/kitControls.h"
#include "effects/TransEff.h"
#include "effects/teWipe.h"
#include "engine/dataset/Atzgrids.h"
#include "framework/dataset/DB.h"
#include "framework/runtime/text/StringLists.h"
#include "framework/visual/controls/Buttons.h"
#include "framework/visual/controls/ComCtrls.h"
#include "framework/visual/controls/ExtCtrls.h"
#include "framework/visual/forms/FileDialogs.h"
#include "framework/visual/forms/Forms.h"
#include "framework/visual/controls/ImgList.h"
#include "framework/visual/controls/ListControls.h"
#include "framework/visual/controls/Menus.h"
#include "framework/visual/text/RichEdit.h"
#include "framework/visual/controls/Spin.h"
#include "framework/visual/controls/StdCtrls.h"

namespace Frm_main {

// What the constructor takes from its surroundings; tests replace them before building.
struct TMainWindowSetup {
    // The program file whose folder and INI file give the data paths ("" = the running one).
    std::string ProgramFile;
    // Makes the three tables (the program makes TDbfMainTables; default: TFileCheckTables).
    std::function<std::unique_ptr<MainTables::TMainTables>()> MakeTables;
};
TMainWindowSetup& MainWindowSetup();

constexpr const char* kReadyHint = "Ready (Press F1 for Help)";
constexpr const char* kNoSpecies = "000-00";
using BrowserPage::kThumbSlots;
constexpr int kDataPathCount = 11;

// The program's own cursors, registered by the constructor under these screen numbers.
constexpr Cursors::TCursor crZoomIn = 2, crZoomThumb = 3, crHandOpen = 4, crHandClosed = 5;
constexpr int kOwnCursorCount = 4;

// The rich-text documents loaded at start: resource number and the rich edit's name.
struct TRichTextDocument {
    int Resource;
    const char* RichEdit;
};
constexpr std::array<TRichTextDocument, 6> kRichTextDocuments = {{{990, "RichEditAuthors"},
                                                                  {991, "RichEditBibliography"},
                                                                  {992, "RichEditNomenclature"},
                                                                  {993, "RichEditIDTips"},
                                                                  {994, "RichEditMystery"},
                                                                  {995, "RichEditMaps"}}};
constexpr int kTreeIconCount = 7;

using ComCtrls::TTreeNode;
using ComCtrls::TTreeView;
using Hetreeview::THETreeView;
using ListControls::TComboBox;
using ListControls::TListBox;
using ListControls::TCheckBox;
using StdCtrls::TLabel;
using StdCtrls::TButton;

class TFMain : public Forms::TForm, public SpeciesSource::TSpeciesSource {
    FG_CLASS(TFMain, TForm)
public:
    // Builds the window and loads its data, stepping the splash window.  Throws when a
    // table cannot be opened (the later tables then stay unopened).
    explicit TFMain(Classes::TComponent* owner);
    ~TFMain() override;

    // The application's hint handler: the hint under the mouse, or kReadyHint, in the status
    // bar's panel 0.
    void AppHint(Classes::TObject* sender);

    MainTables::TMainTables& Tables() { return *tables_; }
    // The three table components.  Throw Exceptions::Exception when the window was built on
    // stand-in tables that have none (tests of the frame alone).
    Utzfds::TTzDbf& TableFish() { return Table(MainTables::mtFish); }
    Utzfds::TTzDbf& TableSightingDetails() { return Table(MainTables::mtSightingDetails); }
    Utzfds::TTzDbf& TableSightingSpecies() { return Table(MainTables::mtSightingSpecies); }
    Utzfds::TTzDbf& Table(MainTables::TMainTable table);
    // The species windows' source (Frm_main_species.cpp): the record is read by key and
    // TableFish put back where it stood.
    SpeciesSource::TSpeciesRecord SpeciesRecord(const std::string& code) override;
    std::string MediaPath(const std::string& code, const std::string& kind, int index) const override;

    // Handlers of the pages.  The frame binds them; the pages' own work fills their bodies.
    void PCMainChange(Classes::TObject* sender);
    void PCPageChanging(Classes::TObject* sender, bool& allowChange);
    void FormClose(Classes::TObject* sender, Forms::TCloseAction& action);
    void AppHelp(Classes::TObject* sender);
    void ChooseSort(Classes::TObject* sender);
    void TreeBrowserChange(Classes::TObject* sender, TTreeNode* node);
    void TreeBrowserDblClick(Classes::TObject* sender);
    void ButtonBrowserFindClick(Classes::TObject* sender);
    void EditBrowserFindClick(Classes::TObject* sender);
    void EditBrowserFindChange(Classes::TObject* sender);
    void ImageThumbBigClick(Classes::TObject* sender);
    void ButtonSrchResetClick(Classes::TObject* sender);
    void ButtonSrchInitiateClick(Classes::TObject* sender);
    void BitBtnSrchBodyShapeClick(Classes::TObject* sender);
    void BitBtnSrchTailShapeClick(Classes::TObject* sender);
    void TreeGlossaryChange(Classes::TObject* sender, TTreeNode* node);
    void EditGlossaryFindClick(Classes::TObject* sender);
    void EditGlossaryFindChange(Classes::TObject* sender);
    void ImageArticleClick(Classes::TObject* sender);
    void ImageKeyTriplefinsClick(Classes::TObject* sender);
    void ImageKeyAcanthemblemariaClick(Classes::TObject* sender);
    void ButtonMapsTreeClick(Classes::TObject* sender);
    void ImageMapZoomClick(Classes::TObject* sender);
    // The print buttons of the maps, glossary, anatomy and text pages.
    void ButtonMapsPrintClick(Classes::TObject* sender);
    void ButtonGlossaryPrintClick(Classes::TObject* sender);
    void ButtonPrintAnatomyClick(Classes::TObject* sender);
    // The bibliography, nomenclature and ID-tips pages, told apart by the sender's name.
    void ButtonPrintTextualPage(Classes::TObject* sender);
    void TrackBarQuizDifficultyChange(Classes::TObject* sender);
    void TrackBarQuizNumChoicesChange(Classes::TObject* sender);
    void TrackBarQuizNumQuestionsChange(Classes::TObject* sender);
    void ButtonQuizStartClick(Classes::TObject* sender);
    void ButQuizClick(Classes::TObject* sender);
    void ButtonShowAddSearchClick(Classes::TObject* sender);
    void ButtonShowAddAllClick(Classes::TObject* sender);
    void ButtonShowRemoveAllClick(Classes::TObject* sender);
    void ButtonShowSaveClick(Classes::TObject* sender);
    void ButtonShowLoadClick(Classes::TObject* sender);
    void ButtonShowExportClick(Classes::TObject* sender);
    void ButtonShowStartClick(Classes::TObject* sender);
    void ButtonSightingSpeciesAddClick(Classes::TObject* sender);
    void ButtonSightingSpeciesDeleteClick(Classes::TObject* sender);
    void ButtonSightingAddClick(Classes::TObject* sender);
    void ButtonSightingDeleteClick(Classes::TObject* sender);
    void PrintSightings(Classes::TObject* sender);
    void SetSightingFilter(Classes::TObject* sender);
    void DBGridSightingSpeciesExit(Classes::TObject* sender);
    void TreeMapsChange(Classes::TObject* sender, TTreeNode* node);
    void AnatomyChange(Classes::TObject* sender);
    void MenuItemClearSightingsClick(Classes::TObject* sender);
    void ListBoxContributorsClick(Classes::TObject* sender);
    // The pictures and documents of the pages not shown at start are read when their page is
    // first shown.  LoadPageContent does a sheet's pending reading now (nothing when done):
    // for what reads a page that may not have been shown (printing it).  Its errors pass on.
    void LoadPageContent(ComCtrls::TTabSheet* sheet);
    // Whether the sheet has reading left for its first showing.
    bool PageContentPending(const ComCtrls::TTabSheet* sheet) const;
    // Every sheet's pending reading, done now.
    void LoadAllPageContent();
    // Gives a species tree its icons; sorts it when sort is true.
    void DecorateSpeciesTree(THETreeView* tree, bool sort);
    // Prints bitmap on the current page of the printer's running job, shrunk or stretched into
    // the box (printer pixels) with its aspect ratio kept and its top-left corner at (left,
    // top).  A bitmap that cannot be converted shows "Bitmap load error" and is left out.
    // REQUIRES: a print job runs (Printers::Printer().Printing()).
    void PrintBitmapFit(const Graphics::TBitmap& bitmap, int left, int top, int width, int height);
    // PrintBitmapFit as the printed pages take it.
    std::function<void(const Graphics::TBitmap&, int, int, int, int)> PictureOnPage();

    // The frame: six tabs, the inner page controls, the status line.
    ComCtrls::TPageControl* PCMain;
    ComCtrls::TTabSheet *TSSpeciesBrowser, *TSSearchSettings, *TSReference, *TSLearningTools, *TSOtherTools, *TSAbout;
    ComCtrls::TPageControl* PCThumbs;
    ComCtrls::TTabSheet *TSManyThumb, *TSOneThumb;
    ComCtrls::TPageControl* PCReference;
    ComCtrls::TTabSheet *TSGlossary, *TSAnatomy, *TSMaps, *TSNomenclature, *TSBibliography;
    ComCtrls::TPageControl* PCLearning;
    ComCtrls::TTabSheet *TSArticles, *TSIDTips, *TSCaseStudy, *TabSheet1, *TabSheet2;
    ComCtrls::TPageControl* PCOtherTools;
    ComCtrls::TTabSheet *TSQuiz, *TSSlideShow, *TSSightingsLog;
    ComCtrls::TPageControl* PCAuthors;
    ComCtrls::TTabSheet *TabSheet5, *TabSheet6, *TabSheet3, *TabSheet4;
    ComCtrls::TStatusBar* StatusBar;
    ComCtrls::TProgressBar* ProgressBar;
    // The sightings grids' sources (their tables come with the table component).
    DB::TDataSource DataSourceSightingSpecies, DataSourceSightingDetails;
    TransEff::TTransitionList* RSTransitions;
    TransEff::TFlickerFreeTransition* TransCut;
    teWipe::TWipeTransition* TransWipe;
    ImgList::TImageList* ImgLstTags;
    Menus::TPopupMenu* PopupMenuSightings;
    Menus::TMenuItem* MenuItemClearSightings;
    Dialogs::TSaveDialog* SDSavePlayList;
    Dialogs::TOpenDialog* OpenPlayList;
    Dialogs::TSaveDialog* SDExportPlayList;

    // BROWSER
    BrowserPage::TBrowserPage Browser;  // the page's controls and its thumbnails

    // SEARCH
    SearchPage::TSearchPage Search;  // the page's controls and what a run reads

    // REFERENCE
    ReferencePage::TReferencePage Reference;  // the reference pages' controls

    // SUPPLEMENTS
    std::array<ExtCtrls::TImage*, 8> ImageArticles;  // Image22..29
    std::array<TLabel*, 8> LabelArticleTitles, LabelArticleNotes;  // Label41..48, Label49..56
    RichEdit::TRichEdit *RichEditIDTips, *RichEditMystery;
    TButton* ButtonPrintTips;
    ExtCtrls::TImage *Image16, *ImageKeyAcanthemblemaria;

    // ABOUT
    RichEdit::TRichEdit* RichEditAuthors;
    TListBox* ListBoxContributors;

    MediaFiles::TDataPaths DataPaths;

    // Each page's own state and helpers follow in a section of its own, beside the source
    // that uses them (Frm_main_<page>.cpp).

    // --- species browser (Frm_main_browser.cpp) ---
    void TreeBrowserKeyDown(Classes::TObject* sender, uint16_t& key, Controls::TShiftState shift);
    void ThumbTopMouseUp(Classes::TObject* sender, Controls::TMouseButton button, Controls::TShiftState shift, int x,
                         int y);
    void ThumbMiddleMouseUp(Classes::TObject* sender, Controls::TMouseButton button, Controls::TShiftState shift,
                            int x, int y);
    void ThumbBottomMouseUp(Classes::TObject* sender, Controls::TMouseButton button, Controls::TShiftState shift,
                            int x, int y);
    void ImageThumbBigMouseUp(Classes::TObject* sender, Controls::TMouseButton button, Controls::TShiftState shift,
                              int x, int y);
    void EditBrowserFindKeyPress(Classes::TObject* sender, char& key);

    // The browser tree that ComboBrowseSort's item designates (nullptr for none).
    THETreeView* ChosenBrowserTree() const;
    // Fills a species tree with its stored nodes (Hetreeview::LoadStoredTree), every node
    // but the species and their media items with icon 0; those get theirs as they go in when
    // decorate is true (as DecorateSpeciesTree gives them, the species table left on the
    // last species), else none until decoration.  Throws as LoadStoredTree does.
    void LoadSpeciesTree(THETreeView* tree, bool decorate = false);
    // Leaves the tree's filling, with its icons, to its first use (THETreeView::FillOnFirstUse):
    // the nodes are then as LoadSpeciesTree(tree, true) makes them, but the species table
    // is not moved.  REQUIRES: the species media are read (SpeciesMedia), or the window has
    // no species table.
    void FillSpeciesTreeOnFirstUse(THETreeView* tree);
    // The photo count and video flag of the species code, from one pass over TableFish made
    // on first use (the species table is read only, so they hold while the window lives);
    // decorating a tree then needs no key search per node (it positions TableFish once, on
    // its last species).  A code the table does not hold, and a window built on stand-in
    // tables (no species table), count none of either.
    std::pair<int, bool> SpeciesMedia(const std::string& code);
    // --- end of species browser ---

    // --- search page (Frm_main_search.cpp) ---
    // The colour list switches to the row of the part chosen.
    void RadioSrchColourBodyClick(Classes::TObject* sender);
    void RadioSrchColourTailClick(Classes::TObject* sender);
    // Key filter of the size and depth boxes: digits and backspace pass, anything else beeps.
    void LimitNumericalInput(Classes::TObject* sender, char& key);
    // Resets the page, lets setCriterion set one criterion, runs the search and resets again,
    // so the page is neutral afterwards while the browser shows the results (also after a
    // failed run, whose error then passes on).
    void RunSearchShortcut(const std::function<void()>& setCriterion);
    // The detail window's taxonomy buttons: searches the class (rank 0), order (1), family (2)
    // or genus (3) of TableFish's current record; other ranks do nothing.
    // REQUIRES: TableFish stands on the species.
    void SearchTaxonomyRank(int rank);
    // The same for the species of that record (the detail window's, which does not move TableFish).
    void SearchTaxonomyOf(int rank, const SpeciesSource::TSpeciesRecord& species);
    // --- end of search page ---

    // --- reference pages, maps, glossary, anatomy, learning tools (Frm_main_reference.cpp) ---
    void ButtonMapsListClick(Classes::TObject* sender);
    void EditGlossaryFindKeyPress(Classes::TObject* sender, char& key);
    // The species pictures of the two key pages: list the genus in the browser.
    void ImageTriplefinClick(Classes::TObject* sender);
    void ImageAcanthemblemariaClick(Classes::TObject* sender);
    // Reads the stored term list and place trees into their trees (window build).
    void LoadReferenceTrees();
    // Gives each glossary term its icon: green when its diagram is in the Glossary folder,
    // red when it has a definition only.  REQUIRES: the data paths are read.
    void MarkGlossaryDiagrams();
    // Resets the search, sets the genus, runs the search and resets again: the browser then
    // lists the genus.
    void SearchGenus(const std::string& genus);

private:
    bool glossaryFindBusy_ = false;  // the type-ahead is replacing the find field's text

public:
    // --- end of reference pages ---

    // --- quiz (Frm_main_quiz.cpp) ---
    // The family list's height, folded and open over the quiz.
    static constexpr int kQuizFamiliesFoldedHeight = 44, kQuizFamiliesOpenHeight = 300;
    QuizPage::TQuizPage Quiz;  // the page's controls and the quiz running

    // The name a choice shows for code: its record's CNAME at the two lower difficulties,
    // else its SNAME (CNAME where the species has none).  Moves TableFish to the record; a
    // code without a record shows as the code itself.
    std::string QuizChoiceName(const std::string& code);
    // Shows question q of QuizChoices: picture, mixed choices, counters, with the wipe when
    // the effects box is ticked.  REQUIRES: a quiz is running; q below its question count.
    void ShowQuizQuestion(int q);
    // The family list opens downwards over the quiz while the mouse is on it; the page, its
    // labels and buttons fold it again.
    void ListBoxQuizFamiliesMouseMove(Classes::TObject* sender, Controls::TShiftState shift, int x, int y);
    void QuizWinMouseMove(Classes::TObject* sender, Controls::TShiftState shift, int x, int y);
    // Fills ListBoxQuizFamilies with the program's family list, in the family tree's order.
    // Throws Exceptions::Exception when the program lacks it.
    void LoadQuizFamilies();
    // --- end of quiz ---

    // --- slide-show page (Frm_main_show.cpp) ---
    SlideShowPage::TSlideShowPage SlideShow;  // the page's controls

    // Appends to the play list the item made from a media item node of TreeShowSpecies: its
    // species' text, " - " and its text as caption, its icon.
    void AddPlayListItem(TTreeNode* item);
    // The same item, inserted just before `before`; appended when before is null.
    void InsertPlayListItem(TTreeNode* item, ComCtrls::TListItem* before);
    void TreeShowPlayListDragOver(Classes::TObject* sender, Classes::TObject* source, int x, int y,
                                  ComCtrls::TDragState state, bool& accept);
    void TreeShowPlayListDragDrop(Classes::TObject* sender, Classes::TObject* source, int x, int y);
    void TreeShowSpeciesDragOver(Classes::TObject* sender, Classes::TObject* source, int x, int y,
                                 ComCtrls::TDragState state, bool& accept);
    void TreeShowSpeciesDragDrop(Classes::TObject* sender, Classes::TObject* source, int x, int y);
    void TreeShowSpeciesChange(Classes::TObject* sender, TTreeNode* node);
    void TreeShowPlayListSelectItem(Classes::TObject* sender, ComCtrls::TListItem* item, bool selected);
    // The delay and the seven options as the page shows them; setting them fills the page.
    PlayLists::TShowOptions ShowOptions() const;
    void SetShowOptions(const PlayLists::TShowOptions& options);
    // The play list's captions, first to last.
    std::vector<std::string> PlayListCaptions() const;
    // Replaces the play list by items of these captions (icons by their media kind).
    void SetPlayList(const std::vector<std::string>& captions);
    // The captions of every media item TreeShowSpecies offers, in tree order.
    std::vector<std::string> OfferedPlayListCaptions() const;
    // "Playlist (n items):" in LabelSlideNumSpecies.
    void ShowPlayListCount();

    // --- end of slide-show page ---

    // --- sightings checklist (Frm_main_sightings.cpp) ---
    SightingsPage::TSightingsPage Sightings;  // the page's controls
    // Events of the two sightings tables.
    void TableSightingSpeciesAfterScroll(DB::TDataSet& dataSet);
    void TableSightingSpeciesAfterPost(DB::TDataSet& dataSet);
    void TableSightingSpeciesNewRecord(DB::TDataSet& dataSet);
    void TableSightingDetailsNewRecord(DB::TDataSet& dataSet);
    void TableSightingDetailsAfterPost(DB::TDataSet& dataSet);
    // Binds the sightings tables' events and gives the grids' sources their tables; nothing
    // where the tables are stand-ins.  The constructor calls it before it opens the tables.
    void BindSightingTables();
    // Whether both sightings tables are there and open.
    bool SightingTablesOpen();
    // The page's operations on the two tables.  REQUIRES: SightingTablesOpen().
    SightingsLog::TSightingsTables SightingTables();
    // Enables the delete and add-sighting buttons by what the two tables hold.
    void UpdateSightingButtons();
    // Selects "All Species"; when it was not selected, runs its view as a click does.
    void SelectAllSpeciesView();
    // --- end of sightings checklist ---

private:
    // Reading a sheet does on its first showing, in order (LoadPageContent).
    std::map<const ComCtrls::TTabSheet*, std::vector<std::function<void()>>> pageContent_;
    QObject* pageShowWatch_ = nullptr;  // runs LoadPageContent when a sheet is shown
    // Adds work to the sheet's first showing.
    void OnFirstShowing(ComCtrls::TTabSheet* sheet, std::function<void()> work);
    // The picture of the built-in bitmap resource, read into image on the sheet's first showing.
    void PictureOnFirstShowing(ComCtrls::TTabSheet* sheet, ExtCtrls::TImage* image, std::string resource);
    std::map<std::string, std::pair<int, bool>, std::less<>> speciesMedia_;  // SpeciesMedia's, by code
    bool speciesMediaRead_ = false;

    void BuildFrame();
    void BuildBrowserPage();
    void BuildReferencePages();
    void BuildSupplementPages();
    void BuildToolPages();
    void BuildQuizPage();  // Frm_main_quiz.cpp
    void BuildSightingsPage();  // Frm_main_sightings.cpp
    void BuildShowPage();  // Frm_main_show.cpp
    void BuildAboutPages();
    void RegisterCursors();
    // Fits the labels outside the tab sheets now and each sheet's own when it is first shown.
    void FitLabelsOnFirstShowing();
    void LoadRichTextDocuments();
    void SetControlDefaults();
    // A text page: its title, a print button and the rich edit under them.
    RichEdit::TRichEdit* TextPage(ComCtrls::TTabSheet* sheet, const char* editName, const char* printName,
                                  TButton** printButton);

    std::unique_ptr<MainTables::TMainTables> tables_;
};

extern TFMain* FMain;

// The photo contributors named in the guide's credits (the about page's list).
std::vector<std::string> ContributorNames();

// Widens the labels under parent (at any depth) whose text does not fit: a right-aligned one
// grows to the left, the others to the right.  Our font runs a little wider than the one the
// windows' positions were made for.
void FitLabels(Controls::TWinControl* parent);
// FitLabels for the labels under parent that lie on no tab sheet inside it.
void FitLabelsOutsideSheets(Controls::TWinControl* parent);

// Sets up one of the program's small fixed windows: object name, window font, caption,
// border and its icons, centred on the screen, client size.
void PrepareDialogWindow(Forms::TForm& form, const char* name, const char* caption, Forms::TFormBorderStyle border,
                         Forms::TBorderIcons icons, int clientWidth, int clientHeight);

// The font of the program's windows ("MS Sans Serif", 11 pixels, mapped by the visual layer).
Graphics::TFont WindowFont();

// Reads a Windows cursor file (".cur") into a Qt cursor with its hot spot; throws
// Graphics::EInvalidGraphic when the bytes are no cursor.
QCursor ReadCursorFile(const std::string& resourcePath);

// Empties list and fills it with the ASX play list of form's play list and show options;
// returns the number of entries (0: nothing would play).  Moves TableFish when names are shown.
int BuildAsxPlaylist(TFMain* form, StringLists::TStrings* list);

// The path of a species' media file, from the main window's data paths.
std::string ZELPmedia(const TFMain& form, const std::string& code, const std::string& kind, int index);

}  // namespace Frm_main
