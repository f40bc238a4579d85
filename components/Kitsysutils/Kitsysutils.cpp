/*
 * Supplies the power, rectangle and record helpers, and holds the program folder and log-file name
 * as shared globals. At start-up InitializeUnit finds the running executable, passes its path to
 * kitSetProgramFile, which fills both strings, then probes the version; FinalizeUnit empties them.
 * Class registration works apart from these strings and passes over null, duplicate and failing
 * entries, so one bad entry does not stop a list.
 */
#include "components/Kitsysutils/Kitsysutils.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <unistd.h>

#include "framework/runtime/core/Exceptions.h"

namespace Kitsysutils {

static_assert(std::numeric_limits<Extended>::digits == 64, "Extended must be the 80-bit x87 type");

Extended IntPower(Extended base, int32_t exponent)
{
    Extended result = 1;
    if (exponent == 0)
        return result;
    uint32_t n = exponent < 0 ? 0u - static_cast<uint32_t>(exponent) : static_cast<uint32_t>(exponent);
    Extended p = base;
    // Each pass takes one bit of n, lowest first, while p runs through base, base^2, base^4. For
    // exponent 5 (binary 101) result takes base, skips base^2 and takes base^4. Leaving before the
    // squaring spares p a last step that could overflow for nothing.
    for (;;) {
        if (n & 1)
            result *= p;
        n >>= 1;
        if (n == 0)
            break;
        p *= p;
    }
    if (exponent < 0) {
        // Zero comes from a zero base, or from a tiny base whose power underflowed.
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
    // A negative size cast to size_t would become a huge length, so clearing is skipped for it;
    // the size field is still written.
    if (size > 0)
        std::memset(rec, 0, static_cast<size_t>(size));
    std::memcpy(rec, &size, sizeof size);
}

// ---- start-up, tracing and class registration ----

std::string SAppPath;
std::string kitLogFileName;

namespace {

constexpr const char* kProgramLink = "/proc/self/exe";
constexpr const char* kLogExtension = ".log";
// Stored paths may come from the other platform; both separators and a drive colon end a folder.
constexpr const char* kFolderEnds = "/\\:";

}  // namespace

void kitTrace(const std::string&) {}
void kitTraceEx(const std::string&, int32_t) {}
void kitTraceError(const std::string&) {}

void kitRegisterClass(const Classes::TClassInfo* cls)
{
    if (!cls)
        return;
    try {
        if (!Classes::GetClass(cls->Name))
            Classes::RegisterClass(*cls);
    } catch (const std::exception&) {
        // A name that cannot be registered leaves the class out; the others still register.
    }
}

void kitRegisterClasses(std::initializer_list<const Classes::TClassInfo*> classes)
{
    for (const Classes::TClassInfo* cls : classes)
        kitRegisterClass(cls);
}

std::string kitProgramFileName()
{
    std::string path(PATH_MAX, '\0');
    const ssize_t n = readlink(kProgramLink, path.data(), path.size());
    // readlink adds no terminator and cuts long paths silently, so a count that fills the buffer
    // may mean a truncated path and gives an empty result, as an error (-1) does.
    if (n <= 0 || static_cast<size_t>(n) >= path.size())
        return std::string();
    path.resize(static_cast<size_t>(n));
    return path;
}

void kitSetProgramFile(const std::string& programFile)
{
    const size_t folderEnd = programFile.find_last_of(kFolderEnds);
    const size_t nameStart = folderEnd == std::string::npos ? 0 : folderEnd + 1;
    SAppPath = programFile.substr(0, nameStart);
    // Without this exit an empty path would give the log name ".log".
    if (programFile.empty()) {
        kitLogFileName.clear();
        return;
    }
    const size_t dot = programFile.find_last_of('.');
    // A dot before nameStart belongs to a folder: in "/opt/app.d/prog" the dot at 8 lies before
    // 11, so the result is "/opt/app.d/prog.log", while "/opt/prog.bin" gives "/opt/prog.log".
    const size_t stemEnd = dot == std::string::npos || dot < nameStart ? programFile.size() : dot;
    kitLogFileName = programFile.substr(0, stemEnd) + kLogExtension;
}

void InitializeUnit()
{
    kitSetProgramFile(kitProgramFileName());
    kitGetWindowsVersion();  // the version flags, which the library's controls read
}

void FinalizeUnit()
{
    kitLogFileName.clear();
    SAppPath.clear();
}

}  // namespace Kitsysutils
