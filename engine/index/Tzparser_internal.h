// The expression unit's parts shared by its source files: the compiler (Tzparser.cpp) and the
// stack machine that runs compiled code (Tzparser_Machine.cpp).  Not part of the unit's
// interface: only engine/index/Tzparser*.cpp include this header.
#pragma once

#include "engine/index/Tzparser.h"

namespace Tzparser {

// Where field reads of running expressions go (SetFieldSource).
extern FieldSource* Source;

// Runs compiled code; the result as Evaluate returns it.
const void* RunExpression(Tzndxlow::ParseBufferStruct* e);

}  // namespace Tzparser
