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

}  // namespace

TMainWindowSetup& MainWindowSetup()
{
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
    SplashStep(Frm_spsh::ssWindowBuilt);

    // The quiz draws from the C library's generator.
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    const TMainWindowSetup& setup = MainWindowSetup();
    DataPaths = MediaFiles::LoadDataPaths(setup.ProgramFile.empty() ? Forms::Application().ExeName()
                                                                     : setup.ProgramFile);
    Forms::Application().OnHint = [this](Classes::TObject* sender) { AppHint(sender); };

    tables_ = setup.MakeTables ? setup.MakeTables() : std::make_unique<TFileCheckTables>();
    for (TMainTable t : {mtFish, mtSightingDetails, mtSightingSpecies})
        tables_->SetDbfFileName(t, DataPaths[MediaFiles::dpDatabase] + kTableFiles[t]);
    for (TMainTable t : {mtFish, mtSightingDetails, mtSightingSpecies})
        tables_->Open(t);

    NextThumbSlot = 0;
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
    if (FMain == this)
        FMain = nullptr;
    Forms::Application().OnHint = nullptr;  // the handler points at this window
}

void TFMain::AppHint(Classes::TObject*)
{
    const std::string& hint = Forms::Application().Hint();
    statusText_ = hint.empty() ? kReadyHint : hint;
}

std::string ZELPmedia(const TFMain& form, const std::string& code, const std::string& kind, int index)
{
    return MediaFiles::ZELPmedia(form.DataPaths, code, kind, index);
}

}  // namespace Frm_main
