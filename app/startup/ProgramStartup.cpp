/*
 * Brings the program's units up and down and creates its windows in between. StartProgram runs
 * StartUnits first, then keeps the splash window in the global FSplash while the forms are
 * created. A throw on the way removes only the splash; the units stay started until ShutDownUnits,
 * which ProgramEnd::End calls.
 */
#include "app/startup/ProgramStartup.h"

#include <QApplication>

#include "app/detail/Frm_detail.h"
#include "app/mainwindow/Frm_main.h"
#include "app/printing/Frm_printer.h"
#include "app/startup/Frm_spsh.h"
#include "app/printing/PrnUtils.h"
#include "app/detail/Frm_picdisp.h"
#include "app/show/Frm_slideshow.h"
#include "app/detail/Frm_video.h"
#include "app/browser/Hetreeview.h"
#include "components/ComponentsStartup.h"
#include "effects/EffectsStartup.h"
#include "engine/dataset/Ucommon.h"
#include "engine/storage/EngineStartup.h"
#include "framework/runtime/core/Preconditions.h"
#include "framework/runtime/core/Threads.h"
#include "framework/visual/forms/Forms.h"

namespace ProgramStartup {

void StartUnits()
{
    FG_REQUIRE(Threads::IsMainThread());
    // The cast gives null for no application object and for a plain QCoreApplication, so both are
    // refused.
    FG_REQUIRE(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr);
    EngineStartup::StartEngine();
    Ucommon::Initialization();
    ComponentsStartup::StartComponents();
    EffectsStartup::StartEffects();
    Hetreeview::InitializeUnit();
    Frm_picdisp::InitializeUnit();
    Frm_slideshow::InitializeUnit();
    Frm_detail::InitializeUnit();
    Frm_video::InitializeUnit();
}

void ShutDownUnits()
{
    EffectsStartup::ShutDownEffects();
    ComponentsStartup::ShutDownComponents();
    // The engine may be stopped already or never started, so it is asked first.
    if (EngineStartup::EngineRunning())
        EngineStartup::ShutDownEngine();
}

void StartProgram(const std::string& title, const std::function<void()>& splashShown)
{
    StartUnits();
    Forms::TApplication& application = Forms::Application();
    using Frm_spsh::FSplash;
    FSplash = new Frm_spsh::TFSplash(nullptr);
    // The splash window goes however the start ends: it must not stay on top of an error.
    struct SplashGone {
        // Runs on a normal return and on a throw alike; the pointer is cleared so that nobody
        // reaches the deleted window.
        ~SplashGone()
        {
            delete FSplash;
            FSplash = nullptr;
        }
    } splashGone;
    FSplash->Show();
    FSplash->Update();
    application.Initialize();
    application.SetTitle(title);
    // Calling an empty std::function would throw, so a caller may pass none.
    if (splashShown)
        splashShown();
    application.CreateForm(Frm_main::FMain);
    application.CreateForm(Frm_printer::FPrinter);
    application.CreateForm(PrnUtils::AbortDialog);
    // The last stage adds 10, which brings the bar to 15 + 15 + 7 × 10 = 100; its null caption
    // leaves the previous one standing.
    Frm_spsh::SplashStep(Frm_spsh::ssFormsCreated);
}

}  // namespace ProgramStartup
