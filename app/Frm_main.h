// The program's main window TFMain: owner of everything that lives for the whole run (the
// three tables, the data paths, the browser and search state).  Its constructor does all
// loading while the splash window shows progress: data paths, tables, control defaults, the
// species trees.  One instance, FMain, made by start-up as the application's main form.
// User-interface thread.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "app/MainTables.h"
#include "app/MediaFiles.h"
#include "effects/TransEff.h"
#include "effects/teWipe.h"
#include "framework/dataset/DB.h"
#include "framework/visual/ComCtrls.h"
#include "framework/visual/Forms.h"
#include "framework/visual/ImgList.h"

namespace Frm_main {

// What the constructor takes from its surroundings; tests replace them before building.
struct TMainWindowSetup {
    // The program file whose folder and INI file give the data paths ("" = the running one).
    std::string ProgramFile;
    // Makes the three tables (default: TFileCheckTables).
    std::function<std::unique_ptr<MainTables::TMainTables>()> MakeTables;
};
TMainWindowSetup& MainWindowSetup();

constexpr const char* kReadyHint = "Ready (Press F1 for Help)";
constexpr const char* kNoSpecies = "000-00";
constexpr int kThumbSlots = 3;

class TFMain : public Forms::TForm {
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

    int NextThumbSlot = 0;
    std::array<std::string, kThumbSlots> ThumbCodes;
    bool SearchInProgress = false;
    MediaFiles::TDataPaths DataPaths;

private:
    void BuildFrame();

    std::unique_ptr<MainTables::TMainTables> tables_;
};

extern TFMain* FMain;

// The path of a species' media file, from the main window's data paths.
std::string ZELPmedia(const TFMain& form, const std::string& code, const std::string& kind, int index);

}  // namespace Frm_main
