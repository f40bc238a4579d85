// The program's main window TFMain: owner of everything that lives for the whole run (the
// three tables, the data paths, the pages, each in a class of its own).  Its constructor loads
// while the splash window shows progress: data paths, tables, the browser and its species
// tree; the other pages are built when first shown or reached.  One instance, FMain, made by start-up as the application's main form.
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
#include "app/startup/MainTables.h"
#include "app/mainwindow/MainWindowParts.h"
#include "app/mainwindow/SpeciesSource.h"
#include "app/mainwindow/WindowLook.h"
#include "app/reference/AboutPage.h"
#include "app/reference/ReferencePage.h"
#include "app/reference/SupplementPage.h"
#include "app/media/MediaFiles.h"
#include "app/show/SlideShowPage.h"
#include "app/quiz/QuizPage.h"
#include "app/sightings/SightingsPage.h"
#include "app/search/SearchPage.h"
#include "components/kitControls/kitControls.h"
#include "effects/TransEff.h"
#include "effects/teWipe.h"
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
#include "framework/visual/controls/StdCtrls.h"

namespace Frm_main {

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
    // Whether the constructor has made the tables (it may have failed before).
    bool HasTables() const { return tables_ != nullptr; }
    // Whether the sightings log was opened for reading only (its folder or files cannot be
    // written): its page then shows it and changes nothing.
    bool SightingsLogReadOnly() const;
    // What the start has to tell the user once the window shows (a read-only sightings log);
    // shown in a box each, and on the standard error, at the window's first showing.
    const std::vector<std::string>& StartNotices() const { return startNotices_; }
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

    // The frame's handlers.
    void PCMainChange(Classes::TObject* sender);
    void PCPageChanging(Classes::TObject* sender, bool& allowChange);
    void FormClose(Classes::TObject* sender, Forms::TCloseAction& action);
    // Stores what is typed into the sightings log and not yet posted, as closing the window
    // does, but asks nobody: the program is ending (a signal, a session's end).  What cannot be
    // stored is dropped, with its reason on the standard error.  Nothing when nothing waits.
    void StorePendingEditsAtEnd();
    // Closes the three tables with the engine's halt off, each whatever the others do; what
    // fails is told on the standard error.  Part of the program's end (ProgramEnd).
    void CloseTablesAtEnd();
    void AppHelp(Classes::TObject* sender);
    // The print buttons the pages bind (Frm_main_printing.cpp): maps, glossary, anatomy, text pages.
    void ButtonMapsPrintClick(Classes::TObject* sender);
    void ButtonGlossaryPrintClick(Classes::TObject* sender);
    void ButtonPrintAnatomyClick(Classes::TObject* sender);
    // The bibliography, nomenclature and ID-tips pages, told apart by the sender's name.
    void ButtonPrintTextualPage(Classes::TObject* sender);
    void PrintSightings(Classes::TObject* sender);
    // The pictures and documents of the pages not shown at start are read when their page is
    // first shown.  LoadPageContent does a sheet's pending reading now (nothing when done):
    // for what reads a page that may not have been shown (printing it).  Its errors pass on.
    void LoadPageContent(ComCtrls::TTabSheet* sheet);
    // Whether the sheet has reading left for its first showing.
    bool PageContentPending(const ComCtrls::TTabSheet* sheet) const;
    // Every page built and every sheet's pending reading done, now.
    void LoadAllPageContent();
    // The species trees (Frm_main_browser.cpp).  LoadSpeciesTree fills one with its stored
    // nodes (Hetreeview::LoadStoredTree), every node but the species and their media items
    // with icon 0; those get theirs as they go in when decorate is true (as DecorateSpeciesTree
    // gives them, the species table left on the last species), else none until decoration.
    // Throws as LoadStoredTree does.
    void LoadSpeciesTree(THETreeView* tree, bool decorate = false);
    // Leaves the tree's filling to its first use (THETreeView::FillOnFirstUse), as
    // LoadSpeciesTree(tree, decorate) makes it but without moving the species table.  Needs
    // the species media read (SpeciesMedia) first, or a window without species table.
    void FillSpeciesTreeOnFirstUse(THETreeView* tree, bool decorate = true);
    // Gives a species tree its icons; sorts it when sort is true.
    void DecorateSpeciesTree(THETreeView* tree, bool sort);
    // The photo count and video flag of the species code, from one pass over TableFish made
    // on first use (the species table is read only, so they hold while the window lives);
    // decorating a tree then needs no key search per node (it positions TableFish once, on
    // its last species).  A code the table does not hold, and a window built on stand-in
    // tables (no species table), count none of either.
    std::pair<int, bool> SpeciesMedia(const std::string& code);
    // Prints bitmap on the current page of the printer's running job, shrunk or stretched into
    // the box (printer pixels) with its aspect ratio kept and its top-left corner at (left,
    // top).  A bitmap that cannot be converted shows "Bitmap load error" and is left out.
    // Printers::EPrinter when no print job runs.
    void PrintBitmapFit(const Graphics::TBitmap& bitmap, int left, int top, int width, int height);
    // PrintBitmapFit as the printed pages take it.
    std::function<void(const Graphics::TBitmap&, int, int, int, int)> PictureOnPage();
    // For the pages' builders: the picture of the built-in bitmap resource, read into image
    // on the sheet's first showing; a text page (its title, a print button, the rich edit).
    void PictureOnFirstShowing(ComCtrls::TTabSheet* sheet, ExtCtrls::TImage* image, std::string resource);
    RichEdit::TRichEdit* TextPage(ComCtrls::TTabSheet* sheet, const char* editName, const char* printName,
                                  TButton** printButton);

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

    MediaFiles::TDataPaths DataPaths;
    // The folder of the sightings log's two tables: the Database folder, or this user's own
    // for an installed copy (UserLog::SightingsLogFolder).
    std::string SightingsLogFolder;

    // The pages, each with its controls, its state and its handlers, built and handled in its
    // feature's folder (app/<feature>/Frm_main_<page>.cpp).  The browser, which the start
    // shows, is built with the window.
    BrowserPage::TBrowserPage Browser;  // with its thumbnails
    // The other pages are built when their sheet is first shown, before it paints: they are
    // most of the start's work and most runs open few of them.  Everything outside a page
    // reaches it through its accessor, which builds it first.
    enum class TPage { Search, Reference, Supplements, About, Quiz, SlideShow, Sightings };
    static constexpr int kDeferredPageCount = 7;
    SearchPage::TSearchPage& Search() { return Built(search_, TPage::Search); }  // with what a run reads
    // Glossary, anatomy, maps, the two text pages.
    ReferencePage::TReferencePage& Reference() { return Built(reference_, TPage::Reference); }
    SupplementPage::TSupplementPages& Supplements() { return Built(supplements_, TPage::Supplements); }
    AboutPage::TAboutPages& About() { return Built(about_, TPage::About); }
    QuizPage::TQuizPage& Quiz() { return Built(quiz_, TPage::Quiz); }  // with the quiz running
    SlideShowPage::TSlideShowPage& SlideShow() { return Built(slideShow_, TPage::SlideShow); }
    // With the sightings tables' events, bound at start whether the page is built or not.
    SightingsPage::TSightingsPage& Sightings() { return Built(sightings_, TPage::Sightings); }
    bool PageBuilt(TPage page) const { return pageBuilt_[static_cast<size_t>(page)]; }
    // Builds the page's controls now with what the start gave them (nothing when built); its
    // pictures and documents are still read on its first showing (LoadPageContent).  Errors
    // pass on; the page then counts as built, without what failed.
    void BuildPage(TPage page);
    // Every page built now (what reads or checks them all).
    void BuildAllPages();
    // Whether a search runs now (no search runs before its page is built).
    bool SearchInProgress() const { return PageBuilt(TPage::Search) && search_.SearchInProgress; }

private:
    SearchPage::TSearchPage search_;
    ReferencePage::TReferencePage reference_;
    SupplementPage::TSupplementPages supplements_;
    AboutPage::TAboutPages about_;
    QuizPage::TQuizPage quiz_;
    SlideShowPage::TSlideShowPage slideShow_;
    SightingsPage::TSightingsPage sightings_;
    std::array<bool, kDeferredPageCount> pageBuilt_{};
    std::array<bool, kRichTextDocuments.size()> documentBound_{};  // its page's first showing reads it

    template <class Page>
    Page& Built(Page& page, TPage which)
    {
        if (!PageBuilt(which))
            BuildPage(which);
        return page;
    }
    // What each page gets once built, beyond its controls: its defaults, its documents.
    void SetPageDefaults(TPage page);
    void ReadDocumentsOnFirstShowing();
    // Reading a sheet does on its first showing, in order (LoadPageContent).
    std::map<const ComCtrls::TTabSheet*, std::vector<std::function<void()>>> pageContent_;
    QObject* pageShowWatch_ = nullptr;  // runs LoadPageContent when a sheet is shown
    // Adds work to the sheet's first showing.
    void OnFirstShowing(ComCtrls::TTabSheet* sheet, std::function<void()> work);
    std::map<std::string, std::pair<int, bool>, std::less<>> speciesMedia_;  // SpeciesMedia's, by code
    bool speciesMediaRead_ = false;

    void BuildFrame();
    // Each page but the browser built on the first showing of any of its sheets.
    void BuildPagesOnFirstShowing();
    void RegisterCursors();
    // Fits the texts outside the tab sheets now and each sheet's own when it is first shown.
    void FitTextsOnFirstShowing();
    void CheckRichTextDocuments();
    void SetControlDefaults();

    // The notice of a sightings log opened read-only, naming its folder.
    std::string ReadOnlyLogNotice() const;
    void ShowStartNotices();

    std::unique_ptr<MainTables::TMainTables> tables_;
    std::vector<std::string> startNotices_;
    bool noticesShown_ = false;
};

extern TFMain* FMain;

}  // namespace Frm_main
