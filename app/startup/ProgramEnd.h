// The program's one end.  Every way a run ends passes here: the main window closed (also
// "Close anyway" after a change the disk refused), a session's end or a user's stop (SIGTERM,
// SIGHUP, SIGINT, one after another or together, in any order) and the display connection
// breaking (Qt's X platform then calls exit from inside the event loop).  The end stores what
// is typed into the sightings log, or drops it with its reason on the standard error, closes
// the tables with the engine's halt off (a full disk may refuse their last header write: that
// is told, never a halt), shuts the units down and gives the status.  Nothing else in the
// program installs signal handlers or calls exit: tools/check-one-end fails on a way
// around this unit.  User-interface thread only.
//
// Decisions: docs/crash-safety.md, section "Signals".
#pragma once

namespace ProgramEnd {

// Installs the ways in: the signal handlers (they end the event loop as closing the window
// does) and the hook that catches an exit the display's platform calls.  Once, after the
// application object exists.
void WatchSessionEnd();

// The end itself, once the event loop is left (or was never entered): stores or drops the
// pending edits, closes the tables, destroys the application and shuts the units down.
// Returns status (a second call does nothing more).  Signals that come meanwhile are ignored.
[[nodiscard]] int End(int status);

// What an exit behind the program's back (the display's connection broken) does: the end
// above without the windows (their display is gone), then the process ends with status 0.
// Called by the hook WatchSessionEnd installs; a test seam besides.
[[noreturn]] void EndWithoutDisplay();

}  // namespace ProgramEnd
