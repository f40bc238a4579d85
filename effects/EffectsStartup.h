// Explicit start-up and shut-down of the transition effects.  The program's start-up calls
// StartEffects before it creates any window: the cut, the wipe, the blend, the fuse and the
// transition list are then registered by class name, so that window resources can create them,
// and the renderer measures the display and fills its table of control classes.  Nothing of
// the effects runs from a static initialiser.  User-interface thread only; REQUIRES: the Qt
// application exists (the renderer asks the screen for its format).
//
// Decisions: docs/start-up.md.
#pragma once

namespace EffectsStartup {

// Starts every unit of the effects in order; calling it again while they run does nothing.
void StartEffects();
// Finalises the renderer's unit state (its registry and measurements); the class registrations
// stay, as stored forms may still be read while the program ends.
void ShutDownEffects();
bool EffectsRunning();

}  // namespace EffectsStartup
