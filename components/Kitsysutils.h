// The smallest helpers of the component library: integer minimum and maximum, whole and real
// powers in extended precision, placing a rectangle inside another, releasing an object held
// in a variable, and clearing a record that carries its own size.  Plain routines without
// state; any thread.
#pragma once

#include <cstdint>

#include "components/kitClasses.h"
#include "framework/visual/Classes.h"
#include "framework/visual/Types.h"

namespace Kitsysutils {

// The 80-bit extended type of the power routines.
using Extended = long double;

// The larger of a and b (a when equal).
inline int32_t Max(int32_t a, int32_t b) { return b > a ? b : a; }
// The smaller of a and b (a when equal).
inline int32_t Min(int32_t a, int32_t b) { return b < a ? b : a; }

// base to a whole power, by squaring; throws Exceptions::EZeroDivide for a zero base and a
// negative exponent.
Extended IntPower(Extended base, int32_t exponent);
// base to a real power: 1 for exponent 0, 0 for base 0 and a positive exponent, IntPower for
// whole exponents, else exp(exponent * ln base).  Throws EInvalidOp for a negative base with a
// fractional exponent and EZeroDivide for base 0 with a negative exponent.
Extended Power(Extended base, Extended exponent);

// A rectangle of r's size placed in bounds by the alignments (r's position is not used);
// centring divides the difference by two, truncating toward zero.  Nothing is clipped.
Types::TRect kitAlignRectInRect(const Types::TRect& r, const Types::TRect& bounds, kitClasses::TkitHorzAlign horzAlign,
                                kitClasses::TkitVertAlign vertAlign);

// Releases the object held in obj after clearing the variable.
using Classes::FreeAndNil;

// Zeroes the first size bytes of rec and stores size in its first 32-bit field.
// REQUIRES: rec holds at least max(size, 4) bytes.
void kitInitRecord(void* rec, int32_t size);

}  // namespace Kitsysutils

// The unit's further routines, one file per idea.
#include "components/Kitsysutils_registry.h"
#include "components/Kitsysutils_strings.h"
#include "components/Kitsysutils_sysinfo.h"
