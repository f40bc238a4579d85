// Start-up of the library's non-visual components: registers their classes, so that window
// resources holding any of them can be read.  Called by ComponentsStartup.
#pragma once

namespace kitComponents {

void InitializeUnit();

}  // namespace kitComponents
