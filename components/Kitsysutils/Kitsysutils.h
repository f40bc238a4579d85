// The smallest helpers of the component library: integer minimum and maximum, whole and real
// powers in extended precision, placing a rectangle inside another, releasing an object held
// in a variable, and clearing a record that carries its own size (plain routines without
// state; any thread).  Also the unit's start-up, which ComponentsStartup runs first: the program
// folder and the log-file name filled from the running program's file; the tracing hooks; and
// the class registration through which the library's units make their classes known to stored
// forms (user-interface thread, at program start).
//
// Sources: Kitsysutils.cpp (these helpers and the start-up).  Parts with a header of their own:
// Kitsysutils_AutoExec (automatic start), Kitsysutils_Conversions, Kitsysutils_Copy (copying
// files, starting programs), Kitsysutils_FileInfo, Kitsysutils_Ide, Kitsysutils_Paths,
// Kitsysutils_Registry, Kitsysutils_Strings, Kitsysutils_SysInfo and Kitsysutils_Xdg (the XDG
// folders and Desktop Entry escaping); Kitconsts.h holds the unit's constant texts.
//
// Decisions: docs/start-up.md, section "The component library's start-up".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "components/kitClasses/kitClasses.h"
#include "framework/visual/core/Classes.h"
#include "framework/visual/core/Types.h"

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

// ---- start-up, tracing and class registration ----

// The folder of the program file, ending in its separator ("/opt/pelorin/"); empty before
// start-up and after shut-down.
extern std::string SAppPath;
// The program file's full path with its extension replaced by ".log" (added when it has none);
// empty when the program path is unknown.  Offered to the program; the library never writes it.
extern std::string kitLogFileName;

// The library's tracing hooks: they accept any text and do nothing.
void kitTrace(const std::string& msg);
void kitTraceEx(const std::string& msg, int32_t level);
void kitTraceError(const std::string& msg);

// Makes cls creatable by name from stored forms, unless cls is null or a class of that name is
// registered already (then nothing happens).  A failure to register is dropped.
void kitRegisterClass(const Classes::TClassInfo* cls);
// kitRegisterClass on each entry, first to last.
void kitRegisterClasses(std::initializer_list<const Classes::TClassInfo*> classes);

// The running program's file as the system reports it (/proc/self/exe); empty when unknown.
std::string kitProgramFileName();
// Fills SAppPath and kitLogFileName from programFile.  The folder part runs up to the last "/",
// "\" or ":" inclusive; the extension is what follows the last "." after it.
void kitSetProgramFile(const std::string& programFile);

// Unit start-up: fills SAppPath and kitLogFileName from the running program and runs the
// version probe (again on every call).  FinalizeUnit clears the two names.
void InitializeUnit();
void FinalizeUnit();

}  // namespace Kitsysutils

// The unit's further routines, one file per idea.
#include "components/Kitsysutils/Kitsysutils_Registry.h"
#include "components/Kitsysutils/Kitsysutils_Strings.h"
#include "components/Kitsysutils/Kitsysutils_SysInfo.h"
#include "components/Kitsysutils/Kitsysutils_Paths.h"
#include "components/Kitsysutils/Kitsysutils_AutoExec.h"
#include "components/Kitsysutils/Kitsysutils_Xdg.h"
#include "components/Kitsysutils/Kitsysutils_Conversions.h"
#include "components/Kitsysutils/Kitsysutils_Ide.h"
#include "components/Kitsysutils/Kitsysutils_Copy.h"
#include "components/Kitsysutils/Kitsysutils_FileInfo.h"
