// The program's entry: one running copy per user, the splash window while the main window
// loads, then the message loop.  A failure during start-up is shown and ends the program
// with status 1.
#include <QApplication>

#include <exception>
#include <memory>
#include <optional>

#include "app/mainwindow/Frm_main.h"
#include "app/startup/ErrorWords.h"
#include "app/startup/MainTables.h"
#include "app/startup/ProgramEnd.h"
#include "app/startup/ProgramStartup.h"
#include "app/startup/SingleInstance.h"
#include "app/startup/TestQuery.h"
#include "app/startup/UserBoxes.h"
#include "framework/visual/forms/Forms.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitStartupFailed = 1;
constexpr const char* kTitle = "Pelorin Guide";
// A second copy's title while it hands over, so that it is never taken for the running one.
constexpr const char* kHandOverTitle = "Testing";

}  // namespace

int main(int argc, char* argv[])
{
    QApplication qtApplication(argc, argv);
    Forms::TApplication& application = Forms::Application();

    SingleInstance::TInstanceLock lock;
    if (!lock.Acquired()) {
        application.SetTitle(kHandOverTitle);
        if (!lock.Failure().empty()) {
            // Not another copy: the marker itself failed.  Say so rather than vanish.
            UserBoxes::ShowError(Exceptions::Exception(lock.Failure()));
            return kExitStartupFailed;
        }
        SingleInstance::AskRunningCopyToComeForward();
        return kExitOk;
    }

    int status = kExitOk;
    try {
        // The instance server lives while the program runs.
        std::optional<SingleInstance::TInstanceServer> server;
        // Answers the desktop tests' queries, where they ask for it.
        TestQuery::TQueryServer query;
        if (!query.Failure().empty())
            throw Exceptions::Exception(query.Failure());
        Frm_main::MainWindowSetup().MakeTables = [] { return std::make_unique<MainTables::TDbfMainTables>(); };
        ProgramStartup::StartProgram(kTitle, [&] {
            server.emplace(SingleInstance::BringApplicationForward);
            (void)server->Listen();  // without it later copies end quietly; this one runs on
            // A session's end, a stop and a lost display end the program as closing its window
            // does: through ProgramEnd::End.
            ProgramEnd::WatchSessionEnd();
        });
        if (Frm_main::FMain)
            TestQuery::OpenABoxInATransition(*Frm_main::FMain->RSTransitions);
        application.Run();
    } catch (const std::exception& e) {
        // Logged whole too: a start from a menu or a session leaves it in a log.
        ErrorWords::Show(e);
        status = kExitStartupFailed;
    }
    // A signal ends the loop without closing the window: what is typed into the sightings log is
    // stored there as a close stores it, before the tables close.
    return ProgramEnd::End(status);
}
