// Start-up of the library's non-visual components: registers their classes, so that window
// resources holding any of them can be read, and the "TaskbarCreated" message, which the tray
// icon listens for.  Called by ComponentsStartup.
//
// Decisions: docs/component-utilities.md, section "Start-up of the non-visual components".
#pragma once

#include <cstdint>

namespace kitComponents {

// The registered message number of "TaskbarCreated"; 0 before start-up and after shut-down.
extern uint32_t WM_TASKBARCREATED;

void InitializeUnit();
// Forgets the message number; the classes stay registered, as every library's do.
void FinalizeUnit();

}  // namespace kitComponents
