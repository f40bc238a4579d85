// What the general reading of a stored number gives, for checks of the quick readings: the
// value of the text (blanks and anything that is no number read 0), and for a field without
// decimals that value truncated and held to 32 bits.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "framework/runtime/text/Numbers.h"

namespace GeneralNumbers {

inline double GeneralReal(const std::string& text)
{
    double v = 0;
    return Numbers::TryParseFloat(text, v) && std::isfinite(v) ? v : 0;
}

inline int32_t GeneralInt(const std::string& text)
{
    const double v = std::trunc(GeneralReal(text));
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

}  // namespace GeneralNumbers
