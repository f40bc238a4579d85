// Number text read from tables and typed by users: parsing never crashes, what parses
// writes back to the same value, fixed output has the promised shape, and the code-page
// conversion of the same bytes round-trips.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/runtime/text/CodePages.h"
#include "framework/runtime/text/Numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    int width = data[0] % 40;
    int decimals = data[1] % 25;
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    double v = 0;
    int code = 0;
    Numbers::Val(text, v, code);
    if (code < 0 || code > static_cast<int>(text.size()) + 1)
        std::abort();
    (void)Numbers::LeadingFloat(text, ',');
    if (Numbers::TryParseFloat(text, v)) {
        double back = 0;
        if (!Numbers::TryParseFloat(Numbers::FormatGeneral(v, 17), back) || back != v)
            std::abort();
        std::string fixed = Numbers::FormatFixed(v, width, decimals);
        if (static_cast<int>(fixed.size()) < width)
            std::abort();
        double fixedBack = 0;
        if (!Numbers::TryParseFloat(fixed, fixedBack) ||
            std::fabs(fixedBack - v) > 0.5 * std::pow(10.0, -decimals) * (1 + 1e-9) + std::fabs(v) * 1e-15)
            std::abort();
    }
    if (CodePages::OemToAnsi(CodePages::AnsiToOem(text)) != text)
        std::abort();
    return 0;
}
