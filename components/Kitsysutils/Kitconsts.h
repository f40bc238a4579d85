// The component library's constant texts: the names of the two Boolean values.
//
// Decisions: docs/linux-platform.md, section "The library's texts".
#pragma once

#include <string_view>

namespace Kitconsts {

// "False" for false, "True" for true.
inline constexpr std::string_view CkitBooleanValues[2] = {"False", "True"};

inline constexpr std::string_view BooleanText(bool value) { return CkitBooleanValues[value ? 1 : 0]; }

}  // namespace Kitconsts
