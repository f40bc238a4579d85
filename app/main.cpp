// The program's entry: one running copy per user, the splash window while the main window
// loads, then the message loop.  A failure during start-up is shown and ends the program
// with status 1.
#include <QApplication>

#include <exception>

#include "app/Frm_bodyshp.h"
#include "app/Frm_main.h"
#include "app/MainTables.h"
#include "app/Frm_printer.h"
#include "app/Frm_spsh.h"
#include "app/Frm_tailshp.h"
#include "app/PrnUtils.h"
#include "app/ProgramStartup.h"
#include "app/SingleInstance.h"
#include "framework/visual/Forms.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitStartupFailed = 1;
constexpr const char* kTitle = "Pelorin Guide";
// A second copy's title while it hands over, so that it is never taken for the running one.
constexpr const char* kHandOverTitle = "Testing";

}  // namespace

int main(int argc, char* argv[])
{
    Forms::PrepareQtEnvironment();
    QApplication qtApplication(argc, argv);
    Forms::TApplication& application = Forms::Application();

    SingleInstance::TInstanceLock lock;
    if (!lock.Acquired()) {
        application.SetTitle(kHandOverTitle);
        if (!lock.Failure().empty()) {
            // Not another copy: the marker itself failed.  Say so rather than vanish.
            application.ShowException(Exceptions::Exception(lock.Failure()));
            return kExitStartupFailed;
        }
        SingleInstance::AskRunningCopyToComeForward();
        return kExitOk;
    }

    int status = kExitOk;
    try {
        // The libraries register their classes before any window is read.
        ProgramStartup::StartUnits();
        using Frm_spsh::FSplash;
        FSplash = new Frm_spsh::TFSplash(nullptr);
        FSplash->Show();
        FSplash->Update();
        application.Initialize();
        application.SetTitle(kTitle);
        SingleInstance::TInstanceServer server(SingleInstance::BringApplicationForward);
        (void)server.Listen();  // without it later copies end quietly; this one runs on

        Frm_main::MainWindowSetup().MakeTables = [] { return std::make_unique<MainTables::TDbfMainTables>(); };
        application.CreateForm(Frm_main::FMain);
        application.CreateForm(Frm_tailshp::FTailShapes);
        application.CreateForm(Frm_bodyshp::FBodyShapes);
        application.CreateForm(Frm_printer::FPrinter);
        application.CreateForm(PrnUtils::AbortDialog);
        Frm_spsh::SplashStep(Frm_spsh::ssFormsCreated);
        delete FSplash;
        FSplash = nullptr;
        application.Run();
    } catch (const std::exception& e) {
        application.ShowException(e);
        status = kExitStartupFailed;
    }
    Forms::DestroyApplication();
    ProgramStartup::ShutDownUnits();
    return status;
}
