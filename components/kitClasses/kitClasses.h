// Types of the component library shared by its units: the horizontal and vertical alignments
// used to place a rectangle inside another, and the run-time state of a control.
//
// The unit's classes come one idea per part, each with its header: kitClasses_Channel,
// kitClasses_CopyThreads, kitClasses_FileVersionInfo, kitClasses_Monitors,
// kitClasses_StringList and kitClasses_Threads.
#pragma once

#include <cstdint>

namespace kitClasses {

enum TkitHorzAlign { haLeft = 0, haCenter = 1, haRight = 2 };
enum TkitVertAlign { vaTop = 0, vaCenter = 1, vaBottom = 2 };

// The visual state a control is in, which picks the value of a state-dependent descriptor.
enum TkitRunTimeState : uint8_t { rtsNormal = 0, rtsSelected = 1, rtsActive = 2, rtsDisabled = 3 };

}  // namespace kitClasses

// The unit's classes, one file per idea.
#include "components/kitClasses/kitClasses_Channel.h"
#include "components/kitClasses/kitClasses_CopyThreads.h"
#include "components/kitClasses/kitClasses_FileVersionInfo.h"
#include "components/kitClasses/kitClasses_StringList.h"
