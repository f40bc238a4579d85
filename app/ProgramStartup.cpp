/*
 * Starts the program's units in one fixed order, with the engine first, and shuts down three of
 * them in reverse: effects, then components, then the engine.
 */
#include "app/ProgramStartup.h"

#include "app/Frm_detail.h"
#include "app/Frm_picdisp.h"
#include "app/Frm_slideshow.h"
#include "app/Frm_video.h"
#include "app/Hetreeview.h"
#include "components/ComponentsStartup.h"
#include "effects/EffectsStartup.h"
#include "engine/dataset/Ucommon.h"
#include "engine/storage/EngineStartup.h"

namespace ProgramStartup {

void StartUnits()
{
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
    // The engine may not have started, or may have ended already, so it is asked first.
    if (EngineStartup::EngineRunning())
        EngineStartup::ShutDownEngine();
}

}  // namespace ProgramStartup
