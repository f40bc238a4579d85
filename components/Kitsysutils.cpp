/*
 * Computes powers in extended precision, positions rectangles and clears records that carry their
 * size. Power settles the special cases, then hands whole exponents that fit 32 bits to IntPower,
 * which needs no logarithm and so takes negative bases too. The rectangle and record helpers stand
 * alone.
 */
#include "components/Kitsysutils.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "framework/runtime/Exceptions.h"

namespace Kitsysutils {

static_assert(std::numeric_limits<Extended>::digits == 64, "Extended must be the 80-bit x87 type");

Extended IntPower(Extended base, int32_t exponent)
{
    Extended result = 1;
    if (exponent == 0)
        return result;
    // Negating as unsigned keeps exponent -2147483648 defined: it becomes 2147483648, which
    // int32_t cannot hold.
    uint32_t n = exponent < 0 ? 0u - static_cast<uint32_t>(exponent) : static_cast<uint32_t>(exponent);
    Extended p = base;
    for (;;) {
        if (n & 1)
            result *= p;
        n >>= 1;
        if (n == 0)
            break;
        p *= p;
    }
    if (exponent < 0) {
        if (result == 0)
            throw Exceptions::EZeroDivide();
        return 1 / result;
    }
    return result;
}

Extended Power(Extended base, Extended exponent)
{
    constexpr Extended kMaxWholeExponent = 2147483647.0L;
    if (exponent == 0)
        return 1;
    if (base == 0 && exponent > 0)
        return 0;
    // The range test keeps the cast to int32_t defined; a larger whole exponent goes on to the
    // logarithm below.
    if (std::trunc(exponent) == exponent && std::fabs(exponent) <= kMaxWholeExponent)
        return IntPower(base, static_cast<int32_t>(exponent));
    if (base < 0)
        throw Exceptions::EInvalidOp();
    if (base == 0)
        throw Exceptions::EZeroDivide();
    return std::exp(exponent * (std::numbers::ln2_v<Extended> * std::log2(base)));
}

Types::TRect kitAlignRectInRect(const Types::TRect& r, const Types::TRect& bounds, kitClasses::TkitHorzAlign horzAlign,
                                kitClasses::TkitVertAlign vertAlign)
{
    const int32_t w = r.Right - r.Left, h = r.Bottom - r.Top;
    Types::TRect out;
    switch (horzAlign) {
    case kitClasses::haLeft: out.Left = bounds.Left; break;
    // A rectangle wider than bounds sticks out on both sides: width 15 in 0..10 gives Left = -5 /
    // 2 = -2 and Right = 13.
    case kitClasses::haCenter: out.Left = bounds.Left + (bounds.Width() - w) / 2; break;
    case kitClasses::haRight: out.Left = bounds.Right - w; break;
    }
    switch (vertAlign) {
    case kitClasses::vaTop: out.Top = bounds.Top; break;
    case kitClasses::vaCenter: out.Top = bounds.Top + (bounds.Height() - h) / 2; break;
    case kitClasses::vaBottom: out.Top = bounds.Bottom - h; break;
    }
    out.Right = out.Left + w;
    out.Bottom = out.Top + h;
    return out;
}

void kitInitRecord(void* rec, int32_t size)
{
    if (size > 0)
        std::memset(rec, 0, static_cast<size_t>(size));
    // The size is written after the clearing, which would otherwise wipe it.
    std::memcpy(rec, &size, sizeof size);
}

}  // namespace Kitsysutils
