// Types of the component library shared by its units: the horizontal and vertical alignments
// used to place a rectangle inside another.
#pragma once

namespace kitClasses {

enum TkitHorzAlign { haLeft = 0, haCenter = 1, haRight = 2 };
enum TkitVertAlign { vaTop = 0, vaCenter = 1, vaBottom = 2 };

}  // namespace kitClasses

// The unit's classes, one file per idea.
#include "components/kitClasses_Channel.h"
#include "components/kitClasses_FileVersionInfo.h"
#include "components/kitClasses_StringList.h"
