// Explicit start-up and shut-down of the component library.  The program's start-up calls
// StartComponents before it creates any window: the library's units then fill the program
// folder and the log-file name, register the thirty extra colour names with the stored-form
// colour mapping, and register their classes so that window resources can create them by
// name.  Nothing of the library runs from a static initialiser.  This is the library's one
// start-up: each unit's part of it is the InitializeUnit (and FinalizeUnit) of its main source,
// and a unit with a start-up of its own adds one line to the list in ComponentsStartup.cpp.
// User-interface thread only.
//
// Decisions: docs/start-up.md; docs/component-utilities.md, section "Start-up of the non-visual components".
#pragma once

namespace ComponentsStartup {

// Starts every unit of the library, in the list's order.  Calling it again while the library
// runs does nothing.
void StartComponents();
// Finalises the units in reverse order; StartComponents may then run again.
void ShutDownComponents();
bool ComponentsRunning();

}  // namespace ComponentsStartup
