/*
 * Builds the main window and loads its data in one constructor run, and ties the window to the
 * application's hint event. The frame comes first, because the hint handler writes to its status
 * bar; the data paths follow, and the table file names are made from them before a table is
 * opened. SplashStep is called between these stages to report progress. The surroundings are read
 * from MainWindowSetup during construction, so changes made there later do not affect a window
 * already built.
 */
#include "app/Frm_main.h"

#include <cstdlib>
#include <ctime>

#include "app/Frm_spsh.h"

namespace Frm_main {

TFMain* FMain = nullptr;

namespace {

constexpr int kClientWidth = 632, kClientHeight = 453;
constexpr const char* kCaption = "Pelorin Guide";
constexpr int kMainHelpContext = 1;
// Negative, as in VCL and Windows fonts: the 11 pixels measure the characters without the internal
// leading above them.
constexpr int kFontHeight = -11;
constexpr const char* kFontName = "Liberation Sans";
// The status line lies over the bottom edge of the page control.
constexpr int kStatusLeft = 5, kStatusTop = 429, kStatusWidth = 622, kStatusHeight = 19;
constexpr int kStatusPanelWidth = 600;
constexpr int kProgressTop = 433, kProgressHeight = 13;
// The progress bar covers the right end of the status line, as wide as the browser's
// summary frame.
constexpr int kSummaryBevelWidth = 225;
constexpr int kProgressInset = 4;
constexpr int kWipeMilliseconds = 1000;

// The form owns the control, while parent only decides where it is shown; an inner page control is
// therefore owned by the form but shown in a tab sheet.
ComCtrls::TPageControl* NewPageControl(TFMain* form, Controls::TWinControl* parent, const char* name)
{
    auto* pc = new ComCtrls::TPageControl(form);
    pc->setObjectName(name);
    pc->SetParent(parent);
    pc->SetAlign(Controls::TAlign::alClient);
    return pc;
}

ComCtrls::TTabSheet* NewSheet(TFMain* form, ComCtrls::TPageControl* pc, const char* name, const char* caption)
{
    auto* sheet = new ComCtrls::TTabSheet(form);
    sheet->setObjectName(name);
    sheet->SetCaption(caption);
    // Joining the page control also places the sheet in it, and tabs stand in the order of
    // joining, so the order of calls in BuildFrame is the order on screen.
    sheet->SetPageControl(pc);
    return sheet;
}

}  // namespace

TMainWindowSetup& MainWindowSetup()
{
    // Made on the first call and shared from then on, so the reference returned can be used to
    // change what the next window reads.
    static TMainWindowSetup setup;
    return setup;
}

TFMain::TFMain(Classes::TComponent* owner) : TForm(owner)
{
    using Frm_spsh::SplashStep;
    using namespace MainTables;
    setObjectName("FMain");
    SetClientWidth(kClientWidth);
    SetClientHeight(kClientHeight);
    SetBorderStyle(Forms::TFormBorderStyle::bsSingle);
    SetBorderIcons(Forms::biSystemMenu | Forms::biMinimize);
    Position = Forms::TPosition::poScreenCenter;
    SetCaption(kCaption);
    HelpContext = kMainHelpContext;
    BuildFrame();
    SplashStep(Frm_spsh::ssWindowBuilt);

    // The quiz draws from the C library's generator.
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    const TMainWindowSetup& setup = MainWindowSetup();
    DataPaths = MediaFiles::LoadDataPaths(setup.ProgramFile.empty() ? Forms::Application().ExeName()
                                                                     : setup.ProgramFile);
    Forms::Application().OnHint = [this](Classes::TObject* sender) { AppHint(sender); };

    tables_ = setup.MakeTables ? setup.MakeTables() : std::make_unique<TFileCheckTables>();
    // Folder and file name are joined with nothing between them, so the folder has to end in a
    // separator: /data/ gives /data/fishdata.dbf.
    for (TMainTable t : {mtFish, mtSightingDetails, mtSightingSpecies})
        tables_->SetDbfFileName(t, DataPaths[MediaFiles::dpDatabase] + kTableFiles[t]);
    // A separate loop, so that all three names are set before the first Open can throw.
    for (TMainTable t : {mtFish, mtSightingDetails, mtSightingSpecies})
        tables_->Open(t);

    NextThumbSlot = 0;
    // Marks every slot as holding no species; a new array would hold empty strings, which differ
    // from kNoSpecies.
    ThumbCodes.fill(kNoSpecies);
    SearchInProgress = false;
    SplashStep(Frm_spsh::ssDataLoaded);

    SplashStep(Frm_spsh::ssOptionsSet);
    for (auto stage : {Frm_spsh::ssCommonNames, Frm_spsh::ssScientificNames, Frm_spsh::ssFamilies,
                       Frm_spsh::ssGroups, Frm_spsh::ssShowIndex})
        SplashStep(stage);
}

TFMain::~TFMain()
{
    // The pointer may name another window, which must not be forgotten when this one ends.
    if (FMain == this)
        FMain = nullptr;
    Forms::Application().OnHint = nullptr;  // the handler points at this window
}

void TFMain::BuildFrame()
{
    Graphics::TFont font;
    font.Name = kFontName;
    font.Height = kFontHeight;
    SetFont(font);

    PCMain = NewPageControl(this, this, "PCMain");
    TSSpeciesBrowser = NewSheet(this, PCMain, "TSSpeciesBrowser", "BROWSER");
    TSSearchSettings = NewSheet(this, PCMain, "TSSearchSettings", "SEARCH");
    TSReference = NewSheet(this, PCMain, "TSReference", "REFERENCE");
    TSLearningTools = NewSheet(this, PCMain, "TSLearningTools", "SUPPLEMENTS");
    TSOtherTools = NewSheet(this, PCMain, "TSOtherTools", "TOOLS");
    TSAbout = NewSheet(this, PCMain, "TSAbout", "ABOUT THIS SOFTWARE");

    // From here on each inner page control takes a sheet made above as its parent, so the outer
    // sheets have to exist first.
    PCThumbs = NewPageControl(this, TSSpeciesBrowser, "PCThumbs");
    TSManyThumb = NewSheet(this, PCThumbs, "TSManyThumb", "Multiple Thumbnails");
    TSOneThumb = NewSheet(this, PCThumbs, "TSOneThumb", "Single Thumbnail");

    PCReference = NewPageControl(this, TSReference, "PCReference");
    TSGlossary = NewSheet(this, PCReference, "TSGlossary", "Glossary of Terms and Definitions");
    TSAnatomy = NewSheet(this, PCReference, "TSAnatomy", "Anatomical Drawings");
    TSMaps = NewSheet(this, PCReference, "TSMaps", "Regional Maps");
    TSNomenclature = NewSheet(this, PCReference, "TSNomenclature", "Nomenclature");
    TSBibliography = NewSheet(this, PCReference, "TSBibliography", "Bibliography");

    PCLearning = NewPageControl(this, TSLearningTools, "PCLearning");
    TSArticles = NewSheet(this, PCLearning, "TSArticles", "Articles");
    TSIDTips = NewSheet(this, PCLearning, "TSIDTips", "Fish ID Tips");
    TSCaseStudy = NewSheet(this, PCLearning, "TSCaseStudy", "Case Study: A Mystery Eel");
    TabSheet1 = NewSheet(this, PCLearning, "TabSheet1", "Key: Triplefins");
    TabSheet2 = NewSheet(this, PCLearning, "TabSheet2", "Key: West Atlantic Acanthemblemaria");

    PCOtherTools = NewPageControl(this, TSOtherTools, "PCOtherTools");
    TSQuiz = NewSheet(this, PCOtherTools, "TSQuiz", "Fish Quiz");
    TSSlideShow = NewSheet(this, PCOtherTools, "TSSlideShow", "Multimedia Show");
    TSSightingsLog = NewSheet(this, PCOtherTools, "TSSightingsLog", "Sighting Log");

    PCAuthors = NewPageControl(this, TSAbout, "PCAuthors");
    PCAuthors->MultiLine = true;
    TabSheet5 = NewSheet(this, PCAuthors, "TabSheet5", "Version Information");
    TabSheet6 = NewSheet(this, PCAuthors, "TabSheet6", "The Korvane Team");
    TabSheet3 = NewSheet(this, PCAuthors, "TabSheet3", "Contributing Photographers");
    TabSheet4 = NewSheet(this, PCAuthors, "TabSheet4", "Acknowledgements");

    PCMain->SetActivePage(TSSpeciesBrowser);

    StatusBar = new ComCtrls::TStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->SetParent(this);
    StatusBar->SetBounds(kStatusLeft, kStatusTop, kStatusWidth, kStatusHeight);
    StatusBar->SizeGrip = false;
    StatusBar->Panels().push_back({kReadyHint, kStatusPanelWidth});
    // The page control fills the whole client area, so the line has to be raised to be seen over
    // its bottom edge.
    StatusBar->BringToFront();

    ProgressBar = new ComCtrls::TProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->SetParent(this);
    // Left is 5 + 622 - 225 = 402 and the width is 225 - 4 = 221, so the bar ends at 623, four
    // pixels short of the status line's end at 627. The status bar's bounds are read here and must
    // be set by then.
    ProgressBar->SetBounds(StatusBar->Left() + StatusBar->Width() - kSummaryBevelWidth, kProgressTop,
                           kSummaryBevelWidth - kProgressInset, kProgressHeight);
    // Raised after the status bar, since the last one raised lies on top.
    ProgressBar->BringToFront();

    RSTransitions = new TransEff::TTransitionList(this);
    TransCut = new TransEff::TFlickerFreeTransition(this);
    TransCut->SetTransitionList(RSTransitions);
    TransWipe = new teWipe::TWipeTransition(this);
    TransWipe->Milliseconds = kWipeMilliseconds;
    TransWipe->SetDirection(TransEff::TTEEffectDirection::tedDown);
    TransWipe->SetTransitionList(RSTransitions);

    ImgLstTags = new ImgList::TImageList(this);
    ImgLstTags->DrawingStyle = ImgList::TDrawingStyle::dsTransparent;
}

void TFMain::AppHint(Classes::TObject*)
{
    const std::string& hint = Forms::Application().Hint();
    StatusBar->SetPanelText(0, hint.empty() ? kReadyHint : hint);
}

std::string ZELPmedia(const TFMain& form, const std::string& code, const std::string& kind, int index)
{
    return MediaFiles::ZELPmedia(form.DataPaths, code, kind, index);
}

}  // namespace Frm_main
