// The program's start-up of its units, in the order they build on each other: the table
// engine and its dataset layer, the component library (program folder, log-file name, colour
// names, its classes), the transition effects (their classes, the renderer), then the field
// guide's own classes that window resources create by name.  main calls StartUnits before it
// creates the first window and ShutDownUnits after the last one is gone; tests that need the
// program's state call the same pair.  User-interface thread only; REQUIRES: the Qt application
// exists.
//
// Decisions: docs/start-up.md.
#pragma once

#include <functional>
#include <string>

namespace ProgramStartup {

// Starts every unit (the engine afresh, the libraries once).
void StartUnits();
// Undoes StartUnits in reverse order; StartUnits may run again.
void ShutDownUnits();

// The program's start from its units to its windows, as main runs it (and the start's
// benchmark with it, so that what is measured is what the program does): StartUnits, the
// splash window shown, the application initialised under title, splashShown run (main starts
// its instance server there), the main window made from Frm_main::MainWindowSetup() (filled by
// the caller), the other windows made, the splash window removed.  Throws what the windows'
// constructors throw, with the splash window gone.
void StartProgram(const std::string& title, const std::function<void()>& splashShown);

}  // namespace ProgramStartup
