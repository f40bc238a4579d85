/*
 * Holds the engine's shared state and common helpers: the error word, regional settings, date text
 * conversion, file names, directory search and environment queries. SetError and StoreError record
 * a code with its context, and OnErrorHalt then applies the policy once per recorded error: a
 * handler, an exception, or a message box and a halt. Date texts are converted in place between
 * the month-first form and DateFormat, steered by CenturyOn and Epoch. All of it lives in plain
 * globals without locking. Initialization fills them from the locale and the clock and drops
 * earlier registrations, so it has to run before units register or settings are changed.
 */
#include "engine/storage/Tzcommon.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <utility>

#include "framework/runtime/text/CodePages.h"
#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/files/FileMasks.h"
#include "framework/runtime/files/FileModel.h"
#include "framework/runtime/text/Numbers.h"
#include "framework/runtime/core/RuntimeHooks.h"

namespace Tzcommon {

// ---------------------------------------------------------------------------------------------
// Error word and policy.

uint16_t DBFError = 0;
std::string ErrorMessage;
// While this is false SetError only records, and the caller has to look at DBFError or call
// OnErrorHalt itself.
bool AutoHalt = true;

namespace {

// The code whose text has not been fetched yet. Message() zeroes it, while DBFError keeps its
// value for callers that test it later.
uint16_t LastErrorCode = 0;
bool RaiseTzException = false;
// Set just before the halt and cleared only by Initialization, so errors recorded during the
// shutdown cannot open a second box.
bool HaltInProgress = false;
TErrorHandler UserErrorHandler;

// Each recorded error gets a serial number; the policy remembers the last one it ran for, so
// that a routine calling OnErrorHalt after SetError does not apply the policy twice.
uint64_t ErrorSerial = 0;
uint64_t HandledSerial = 0;
uint16_t HandledCode = 0;
bool HandlerRunning = false;

constexpr uint16_t HaltBoxFlags = 16;  // stop icon, one OK button
// Limit for the message box only; an exception carries the whole text.
constexpr std::size_t HaltBoxMaxText = 255;
constexpr const char* HaltCaption = "Program halted.";
constexpr const char* CrLf = "\r\n";

// One row of the error table. The table is scanned from the top, so its order does not matter for
// the result.
struct CodeText {
    uint16_t code;
    const char* text;
};

// Operating-system, runtime, engine, memo, virtual-file, locking and format codes.
constexpr CodeText ErrorTexts[] = {
    {1, "Invalid DOS function code"}, {2, "File not found"}, {3, "Path not found"},
    {4, "Too many open files"}, {5, "File access denied"}, {6, "Invalid file handle"},
    {8, "Not enough memory"}, {9, "Memory block address invalid"}, {10, "Environment invalid"},
    {11, "Format invalid"}, {12, "Invalid file access code"}, {13, "Data invalid"},
    {14, "Unknown unit"}, {15, "Invalid drive number"}, {16, "Cannot remove current directory"},
    {17, "Cannot rename across drives"}, {18, "Too many open files"},
    {19, "Disk write-protected"}, {20, "Unknown unit"}, {21, "Drive not ready"},
    {22, "Unknown command"}, {23, "CRC error in data"},
    {24, "Bad drive request structure length"}, {25, "Disk seek error"},
    {26, "Unknown media type"}, {27, "Disk sector not found"}, {28, "Printer out of paper"},
    {29, "Device write fault"}, {30, "Device read fault"}, {31, "General failure"},
    {32, "File sharing violation"}, {33, "File lock violation"}, {34, "Disk change invalid"},
    {35, "File Control Block unavailable"}, {36, "File sharing buffer overflow"},
    {50, "Unsupported network request"}, {51, "Remote machine not listening"},
    {52, "Duplicate name on network"}, {53, "Network name not found"}, {54, "Network busy"},
    {55, "Device no longer exists on network"}, {56, "Net-Bios command limit exceeded"},
    {57, "Error in network adapter hardware"}, {58, "Incorrect response from network"},
    {59, "Unexpected network error"}, {60, "Remote adapter incompatible"},
    {100, "Disk read error"}, {101, "Disk write error (probable cause: Disk Full)."},
    {102, "File not assigned"}, {103, "File not open"}, {104, "File not open for input"},
    {105, "File not open for output"}, {106, "Invalid numeric format"},
    {200, "Division by zero error"}, {201, "Range check error"}, {202, "Stack overflow error"},
    {203, "Heap overflow error"}, {204, "Invalid pointer operation"},
    {205, "Floating point overflow"}, {206, "Floating point underflow"},
    {207, "Invalid floating point operation"}, {208, "Overlay-manager not installed"},
    {209, "Overlay file read error"}, {210, "Not a dBASE data file"},
    {211, "Invalid database field type encountered"}, {212, "Request beyond range"},
    {213, "End of file found unexpectedly"}, {214, "File already in use"},
    {215, "No database in use"}, {216, "GP Fault"}, {217, "Insufficient memory"},
    {218, "Invalid pointer specified"}, {219, "Cannot duplicate file handle"},
    {220, "Invalid parameter"}, {221, "Index file not open"}, {222, "Corrupted index file"},
    {223, "Index version mismatch"}, {224, "Cyclical relationship detected"},
    {225, "Exclusive Use() required"}, {226, "BROWSE not active"},
    {227, "Insufficient disk space "}, {228, "Unbalanced Push/Pop operation "},
    {229, "dBASE IV memo files not supported"}, {230, "No dBASE memory variables loaded"},
    {231, "Screen library not open"}, {239, "Missing colon in time"},
    {240, "Non-numeric character in time"}, {241, "Invalid time specified"},
    {242, "Negative time specified"}, {243, "TimeDiff result negative"},
    {254, "Rovev internal error"}, {266, "Invalid size"}, {1003, "Invalid memo address"},
    {1004, "Disk full"}, {1005, "Memo file write error"}, {1007, "Memo file is already open"},
    {1012, "Insufficient disk space to pack memo file"}, {1017, "Cannot lock memo file"},
    {1018, "Cannot unlock memo file"},
    {1019, "Invalid memo operation: database not open or no memo field in database"},
    {1100, "Not a valid operation on Linked List"},
    {1101, "Virtual File Manager Unit not Linked in"},
    {1102, "Virtual File Memory Management Error"}, {1103, "Invalid Operation "},
    {1200, "Record not locked"}, {1201, "File not locked"},
    {1202, "Semaphore file error. Possible solutions: log into network or load SHARE.EXE before "
           "running Windows"},
    {1300, "File format not supported"},
};

// Codes 150..161 repeat the texts of 19..30, and 162 that of 32.
constexpr int RepeatedBandFirst = 150;
constexpr int RepeatedBandLast = 161;
constexpr int RepeatedBandSource = 19;
constexpr int RepeatedSharing = 162;
constexpr int SharingViolation = 32;
constexpr int NetworkBandFirst = 1203;
constexpr int NetworkBandLast = 1299;

// Remaps the repeated codes first, then scans the table. Code 155 becomes 155 - 150 + 19 = 24,
// "Bad drive request structure length"; 162 becomes 32; 1203 to 1299 share one text. The pointer
// returned is to a literal and must not be freed.
const char* TableText(int code)
{
    if (code >= RepeatedBandFirst && code <= RepeatedBandLast)
        code = code - RepeatedBandFirst + RepeatedBandSource;
    else if (code == RepeatedSharing)
        code = SharingViolation;
    else if (code >= NetworkBandFirst && code <= NetworkBandLast)
        return "Network Error";
    for (const CodeText& e : ErrorTexts)
        if (e.code == code)
            return e.text;
    return "Undefined error";
}

// Keeps the low 16 bits of the code. The serial moves on even when the code is the same as before,
// so that two failures with code 2 in a row count as two errors for OnErrorHalt.
void RecordCode(int code)
{
    DBFError = static_cast<uint16_t>(code);
    LastErrorCode = DBFError;
    ++ErrorSerial;
}

}  // namespace

// Code 0 means no error and gives an empty text. Code 2 gives "Error # 2 (File not found)".
std::string ErrorCodeText(int code)
{
    if (code == 0)
        return {};
    return "Error # " + std::to_string(code) + " (" + TableText(code) + ")";
}

// The context is stored before the policy runs, because the handler, the exception and the box all
// take it from ErrorMessage. With AutoHalt on, this call may throw ERovevError or end in the halt,
// so callers must leave their data consistent before making it.
void SetError(int code, std::string_view context)
{
    RecordCode(code);
    ErrorMessage.assign(context);
    if (AutoHalt)
        OnErrorHalt();
}

// Records without applying the policy, whatever AutoHalt says. The new serial leaves the error
// pending, so a later OnErrorHalt still acts on it.
void StoreError(int code)
{
    // The old context described an older error.
    RecordCode(code);
    ErrorMessage.clear();
}

void StoreError(int code, std::string_view context)
{
    RecordCode(code);
    ErrorMessage.assign(context);
}

std::string RefusedBecause(int code, const std::string& path)
{
    return RefusedBecause(code, path, FileModel::TLinks::Trusted);
}

// Gives a suffix that can be appended to an error context without a test: ": " and the reason, or
// an empty text when the code is not ioAccessDenied or no reason is found.
std::string RefusedBecause(int code, const std::string& path, FileModel::TLinks links)
{
    if (code != FileModel::ioAccessDenied)
        return {};
    const std::string why = FileModel::RefusalReason(path, links);
    return why.empty() ? why : ": " + why;
}

// Applies the policy in a fixed order: the user's handler if there is one, else the exception if
// that is switched on, else the box and the halt. With nothing recorded since Initialization the
// serials and codes are equal, and the call returns at once.
void OnErrorHalt()
{
    if (HaltInProgress)
        return;
    // Once per error: a second call for the same recorded error does nothing.  A code written
    // into DBFError by hand since then counts as a new error.
    if (ErrorSerial == HandledSerial && DBFError == HandledCode)
        return;
    // Marked as handled before anything runs, so that a nested call for the same error, from the
    // handler for instance, returns at the test above.
    HandledSerial = ErrorSerial;
    HandledCode = DBFError;
    LastErrorCode = DBFError;
    if (UserErrorHandler) {
        // An error that the handler itself records is kept, but does not call it again.
        if (HandlerRunning)
            return;
        // Raised while the handler runs. Without it a handler that causes an error of its own
        // would be entered again, possibly without end.
        TSwitchRestorer<bool> running(HandlerRunning, true);
        TErrorHandler handler = UserErrorHandler;  // the handler may replace itself
        handler();
        return;
    }
    // Code 0 gets here when StoreError(0) recorded it or DBFError was cleared by hand; there is
    // nothing to report.
    if (DBFError == 0)
        return;
    // Message() empties ErrorMessage and LastErrorCode, so whoever catches the exception finds the
    // text in the exception and no longer through TzLastErrorMessage. DBFError still holds the
    // code.
    std::string msg = ErrorCodeText(DBFError) + CrLf + Message();
    if (RaiseTzException)
        RovevXError(msg);
    if (msg.size() > HaltBoxMaxText)
        msg.resize(HaltBoxMaxText);
    WDialogBox(msg, HaltCaption, HaltBoxFlags);
    // Must be set before the halt, since code run during the shutdown may record errors and come
    // back to this function.
    HaltInProgress = true;
    RuntimeHooks::Halt(DBFError);
}

// Hands the context over once: a second call returns an empty text. It also clears LastErrorCode,
// so TzLastErrorMessage has nothing left to say afterwards.
std::string Message()
{
    std::string m = std::move(ErrorMessage);
    // A string that was moved from has no specified content, so it is emptied explicitly.
    ErrorMessage.clear();
    LastErrorCode = 0;
    return m;
}

std::string TzLastErrorMessage()
{
    if (LastErrorCode == 0)
        return {};
    // The code's text has to be built before Message() is called, because that call zeroes
    // LastErrorCode.
    std::string text = ErrorCodeText(LastErrorCode);
    text += CrLf;
    text += Message();
    return text;
}

// Returns the previous setting, so that a caller can switch the policy off for a stretch of code
// and put the old value back.
bool SetAutoHalt(bool on) { return std::exchange(AutoHalt, on); }
bool SetTzException(bool on) { return std::exchange(RaiseTzException, on); }
void Set_ErrorHandler_To(TErrorHandler handler) { UserErrorHandler = std::move(handler); }

void RovevXError(const std::string& msg) { throw ERovevError(msg); }

uint16_t WDialogBox(std::string_view text, std::string_view caption, uint16_t flags)
{
    return static_cast<uint16_t>(RuntimeHooks::MessageBox(std::string(text), std::string(caption), flags));
}

// Size 0 yields a null pointer, and passing that on to FreeMem records an error. A failed
// allocation throws std::bad_alloc and does not touch the error word.
void GetMem(void*& p, uint16_t size)
{
    if (size == 0) {
        p = nullptr;
        return;
    }
    p = ::operator new(size);
}

// The size is ignored. The pointer is passed by reference and set to null, so a second FreeMem on
// the same variable is reported as an error instead of freeing the block twice.
void FreeMem(void*& p, uint16_t /*size*/)
{
    if (!p) {
        SetError(ecMemoryBlockInvalid, "Attempt to free NIL pointer [FreeMem()]");
        return;
    }
    ::operator delete(p);
    p = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Routine records.

uint8_t Selected = 1;
bool DBF4Present = false;
bool INDEX4Present = false;
bool TzPARSERPresent = false;
bool EditorPresent = false;

namespace {
// One slot per TRoutineRecord value, null while nothing is registered. The records are not owned:
// they are dropped here without being deleted, so each must outlive its registration.
std::array<TUnitRoutines*, static_cast<std::size_t>(TRoutineRecord::Count)> RoutineSlots{};
}
// The Index slot already cast to its own type, which saves users of the index routines a cast.
// RegisterRoutines keeps it in step with the slot.
TIndexRoutines* IndexSlot = nullptr;

// Passing null withdraws a registration and clears the matching presence flag. The record value is
// used as an array index unchecked, so it must be below Count.
void RegisterRoutines(TRoutineRecord record, TUnitRoutines* routines)
{
    RoutineSlots[static_cast<std::size_t>(record)] = routines;
    switch (record) {
    case TRoutineRecord::Index:
        INDEX4Present = routines != nullptr;
        // The cast gives null for a null record and also for one that is not a TIndexRoutines.
        // INDEX4Present tells only that something was registered, so test IndexSlot itself before
        // using it.
        IndexSlot = dynamic_cast<TIndexRoutines*>(routines);
        break;
    case TRoutineRecord::Parser: TzPARSERPresent = routines != nullptr; break;
    default: break;
    }
}

TUnitRoutines* Routines(TRoutineRecord record) { return RoutineSlots[static_cast<std::size_t>(record)]; }

// ---------------------------------------------------------------------------------------------
// Settings.

uint8_t DateFormat = 0;
// Change it through Set_Century_On and Set_Century_Off: they also rebuild the short date format,
// which a plain assignment would leave with the old year width.
bool CenturyOn = false;
// First year of the hundred-year window for two-digit years. With 1956 the years 56 to 99 mean
// 1956 to 1999, and 00 to 55 mean 2000 to 2055. Initialization replaces this value by one derived
// from today's date.
uint16_t Epoch = 1956;
uint8_t Country = 0;
char DecimalSymbol = '.';
char ThousandsSeparator = ',';
char TimeSymbol = ':';
TCharSet TrueSet;
TCharSet FalseSet;
TCharSet BooleanSet;
// Indexed by the logical value: element 0 is the letter for false, element 1 the letter for true.
char BooleanSaySet[2] = {'N', 'Y'};
TCharSet NumberSet;
bool Safety_On = false;
// Result of the last directory search call, 0 when it found an entry.
int32_t DOSError = 0;
uint8_t NumberOfFloppyDrives = 0;
int32_t TotalMemory = 0;
Strings::ShortString<7> SDosVersion;
bool DisableMaxAvail = false;
bool MultiUser = true;
bool AllowSharedWritesWithLocalLocks = false;
bool Indexing = false;
uint16_t FileModeOverride = NoFileModeOverride;
bool UseAnsiTables = false;
TCharSet dBASEValidTypes;
uint16_t MemoWordWrapWidth = 78;
uint8_t DefaultTZMemoType = 0x8B;
uint16_t DefaultTZMemoBlockSize = 512;

namespace {

constexpr int YearsBeforeToday = 70;  // Epoch's distance from the current year at start-up

// Control characters count as blanks. The cast to unsigned matters where char is signed: without
// it letters from 0x80 up, such as the Cyrillic ones, would compare as negative and be trimmed
// away.
std::string_view TrimView(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

// Left-pads with '0' to at least n characters.
void ZeroPadTo(String10& s, std::size_t n)
{
    if (s.size() >= n)
        return;
    String10 out;
    for (std::size_t i = s.size(); i < n; ++i)
        out += '0';
    out += s.view();
    s = out;
}

// Leaves the year alone while CenturyOn is false, even one of four digits. Otherwise two digits
// get their century and other lengths are padded with zeros to four: with Epoch 1956 "24" becomes
// "2024", and "987" becomes "0987". Callers pad a single digit to two first, so that "5" is read
// as "05".
String10 ExpandYear(std::string_view year)
{
    String10 y(year);
    if (!CenturyOn)
        return y;
    if (y.size() == 2) {
        String10 full(DefaultCentury(y.view()).view());
        full += y.view();
        y = full;
    }
    ZeroPadTo(y, 4);
    return y;
}

// Splits a date text at sep into three parts (first, second, rest), each trimmed and cut to 4.
void SplitDate(std::string_view d, char sep, String4& a, String4& b, String4& c)
{
    // Whatever follows a NUL byte is not part of the date.
    if (auto z = d.find('\0'); z != std::string_view::npos)
        d = d.substr(0, z);
    std::string_view first, second, rest;
    auto p1 = d.find(sep);
    if (p1 == std::string_view::npos) {
        // A text without a separator goes wholly into the third part, and with one separator the
        // second part stays empty: "3/2024" gives "3", "" and "2024". A third separator is not
        // split at; it stays in the last part.
        rest = d;
    } else {
        first = d.substr(0, p1);
        std::string_view tail = d.substr(p1 + 1);
        auto p2 = tail.find(sep);
        if (p2 == std::string_view::npos) {
            rest = tail;
        } else {
            second = tail.substr(0, p2);
            rest = tail.substr(p2 + 1);
        }
    }
    a = TrimView(first);
    b = TrimView(second);
    c = TrimView(rest);
}

// An empty part becomes "00", so a missing month or day stays visible in the result instead of
// shifting the other parts.
String10 Padded(const String4& part)
{
    String10 s(part.view());
    ZeroPadTo(s, 2);
    return s;
}

// The parts come from String4 values or expanded years and hold at most 4 characters each, so with
// two separators the text needs at most 14 of the 16 places. The cut to 10 happens when it is
// stored in out.
void Assemble(String10& out, std::string_view a, char sep1, std::string_view b, char sep2, std::string_view c)
{
    Strings::ShortString<16> t;
    t += a;
    t += sep1;
    t += b;
    t += sep2;
    t += c;
    out = t.view();  // cut to 10
}

}  // namespace

// An unknown style falls back to 0. Besides DateFormat it rewrites the date pattern and separator
// in Numbers::FormatSettings, so that formatting done through them follows the same style and year
// width.
void Set_Date(uint8_t style)
{
    if (style > MaxDateFormat)
        style = 0;
    DateFormat = style;
    std::string year = CenturyOn ? "yyyy" : "yy";
    Numbers::TFormatSettings& f = Numbers::FormatSettings;
    switch (style) {
    case 0: f.ShortDateFormat = "MM/dd/" + year; f.DateSeparator = '/'; break;
    case 1: f.ShortDateFormat = year + ".MM.dd"; f.DateSeparator = '.'; break;
    case 2: f.ShortDateFormat = "dd/MM/" + year; f.DateSeparator = '/'; break;
    case 3: f.ShortDateFormat = "dd-MM-" + year; f.DateSeparator = '-'; break;
    // Covers style 4 and the styles above it, which share the day-first form with dots.
    default: f.ShortDateFormat = "dd.MM." + year; f.DateSeparator = '.'; break;
    }
}

void Set_Century_On()
{
    CenturyOn = true;
    // Setting the same style again rebuilds the pattern with the new year width.
    Set_Date(DateFormat);
}

void Set_Century_Off()
{
    CenturyOn = false;
    Set_Date(DateFormat);
}

void Set_Epoch_To(uint16_t year) { Epoch = year; }

// With Epoch 1956 the base is 1900 and the limit 56, so "30" gives 2000 and "56" gives 1900. An
// Epoch that is a multiple of 100 puts all years into its own century. A text without leading
// digits counts as year 00.
uint16_t ThisCentury(std::string_view yy)
{
    // Read as an unsigned byte: leading blanks skipped, the leading digits' value.
    std::size_t i = 0;
    while (i < yy.size() && yy[i] == ' ')
        ++i;
    unsigned n = 0;
    // The mask keeps the value within a byte at each step, so longer input wraps: "300" ends as
    // 300 - 256 = 44.
    for (; i < yy.size() && yy[i] >= '0' && yy[i] <= '9'; ++i)
        n = (n * 10 + static_cast<unsigned>(yy[i] - '0')) & 0xFFu;
    unsigned base = (Epoch / 100u) * 100u;
    return static_cast<uint16_t>(n < Epoch % 100u ? base + 100u : base);
}

String2 DefaultCentury(std::string_view yy)
{
    // The first two digits of the century's decimal text.
    unsigned c = ThisCentury(yy);
    // Finds the power of ten that leaves fewer than three digits: for 2000 the divisor grows to
    // 100 and the lead is 20.
    unsigned div = 1;
    while (c / div >= 100)
        div *= 10;
    unsigned lead = c / div;
    char buf[2];
    if (lead >= 10) {
        buf[0] = static_cast<char>('0' + lead / 10);
        buf[1] = static_cast<char>('0' + lead % 10);
        return String2(std::string_view(buf, 2));
    }
    // Reached only when the century is 0, which needs an Epoch below 100. The result is then the
    // single character "0", and the callers add the missing zero.
    buf[0] = static_cast<char>('0' + lead);
    return String2(std::string_view(buf, 1));
}

// The blank date keeps its separators and is as long as a filled one, 8 or 10 characters depending
// on CenturyOn. Style 1 has the year first, so its blanks stand in front there.
String10 EmptyDate(uint8_t style)
{
    std::string_view yearBlank = CenturyOn ? "    " : "  ";
    String10 s;
    switch (style) {
    case 1: s = yearBlank; s += ".  .  "; break;
    case 3: s = "  -  -"; s += yearBlank; break;
    case 4: case 5: case 6: case 7: case 8: s = "  .  ."; s += yearBlank; break;
    default: s = "  /  /"; s += yearBlank; break;
    }
    return s;
}

namespace {

// Fast paths for texts already in their normal form (two-digit month and day, a year of two or
// four digits): the general split-trim-pad route gives the same result, more slowly.  These
// run for every date field of every record.

bool AllDigits(const char* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] < '0' || p[i] > '9')
            return false;
    return true;
}

// Writes the year (expanded by the century window when CenturyOn) at out; returns its length.
std::size_t PutYear(char* out, const char* year, std::size_t len)
{
    // Only a two-digit year is expanded, as in ExpandYear; the caller's buffer needs room for four
    // characters. The padding loop adds a zero when the century has a single digit.
    if (CenturyOn && len == 2) {
        String2 c = DefaultCentury(std::string_view(year, 2));
        std::size_t n = 0;
        for (std::size_t i = c.size(); i < 2; ++i)
            out[n++] = '0';
        std::memcpy(out + n, c.data(), c.size());
        n += c.size();
        out[n++] = year[0];
        out[n++] = year[1];
        return n;
    }
    std::memcpy(out, year, len);
    return len;
}

// Returns false with d unchanged when the text is not in normal form, so that the general route
// still sees the original. With style 2, CenturyOn and Epoch 1956, "03/15/24" becomes
// "15/03/2024".
bool FastFromAmerican(String10& d)
{
    std::size_t n = d.size();
    const char* p = d.data();
    // The length is tested first, which keeps the fixed positions that follow within the text.
    if ((n != 8 && n != 10) || p[2] != '/' || p[5] != '/' || !AllDigits(p, 2) || !AllDigits(p + 3, 2) ||
        !AllDigits(p + 6, n - 6))
        return false;
    // A separate buffer is needed because p still points into d while the parts change places; d
    // is overwritten only at the end.
    char out[16];
    std::size_t k = 0;
    auto put2 = [&](const char* s, char sep) {
        out[k++] = s[0];
        out[k++] = s[1];
        // A separator of 0 marks the last part, which has none after it.
        if (sep)
            out[k++] = sep;
    };
    switch (DateFormat) {
    case 1: k = PutYear(out, p + 6, n - 6); out[k++] = '.'; put2(p, '.'); put2(p + 3, 0); break;
    case 2: put2(p + 3, '/'); put2(p, '/'); k += PutYear(out + k, p + 6, n - 6); break;
    case 3: put2(p + 3, '-'); put2(p, '-'); k += PutYear(out + k, p + 6, n - 6); break;
    case 4: case 5: case 6: case 7: case 8:
        put2(p + 3, '.'); put2(p, '.'); k += PutYear(out + k, p + 6, n - 6); break;
    default: put2(p, '/'); put2(p + 3, '/'); k += PutYear(out + k, p + 6, n - 6); break;
    }
    d = std::string_view(out, k);
    return true;
}

// The reverse of FastFromAmerican, with the same promise: false means that d was not touched. In
// style 4 "15.03.2024" becomes "03/15/2024".
bool FastToAmerican(String10& d)
{
    std::size_t n = d.size();
    const char* p = d.data();
    if (n != 8 && n != 10)
        return false;
    const char *month, *day, *year;
    // Two separators and the two-digit month and day take 6 characters, so the year has 2 digits
    // in a text of 8 and 4 in a text of 10.
    std::size_t yearLen = n - 6;
    if (DateFormat == 1) {
        // yy.mm.dd or yyyy.mm.dd
        if (p[yearLen] != '.' || p[yearLen + 3] != '.' || std::memchr(p, '/', n) || std::memchr(p, '-', n))
            return false;
        year = p;
        month = p + yearLen + 1;
        day = p + yearLen + 4;
    } else {
        char sep = DateFormat == 0 || DateFormat == 2 ? '/' : DateFormat == 3 ? '-' : '.';
        if (p[2] != sep || p[5] != sep)
            return false;
        // The general route looks for "/" first, then "-", then ".".
        if (sep != '/' && std::memchr(p, '/', n))
            return false;
        if (sep == '.' && std::memchr(p, '-', n))
            return false;
        // Style 0 has the month first; the other styles that reach this branch have the day first.
        month = DateFormat == 0 ? p : p + 3;
        day = DateFormat == 0 ? p + 3 : p;
        year = p + 6;
    }
    if (!AllDigits(month, 2) || !AllDigits(day, 2) || !AllDigits(year, yearLen))
        return false;
    char out[16] = {month[0], month[1], '/', day[0], day[1], '/'};
    std::size_t k = 6 + PutYear(out + 6, year, yearLen);
    d = std::string_view(out, k);
    return true;
}

}  // namespace

// Rewrites a month-first text in the current style without checking that the date exists. In style
// 2 with CenturyOn false "3/5/24" becomes "05/03/24". An empty text, or one with nothing but
// blanks and slashes, becomes the blank date of the style.
void ConvertFromAmerican(String10& d)
{
    if (FastFromAmerican(d))
        return;
    String4 m, dd, y;
    SplitDate(d.view(), '/', m, dd, y);
    if (m.empty() && dd.empty() && y.empty()) {
        d = EmptyDate(DateFormat);
        return;
    }
    String10 M = Padded(m), D = Padded(dd), Y = Padded(y);
    Y = ExpandYear(Y.view());
    switch (DateFormat) {
    case 1: Assemble(d, Y, '.', M, '.', D); break;
    case 2: Assemble(d, D, '/', M, '/', Y); break;
    case 3: Assemble(d, D, '-', M, '-', Y); break;
    case 4: case 5: case 6: case 7: case 8: Assemble(d, D, '.', M, '.', Y); break;
    default: Assemble(d, M, '/', D, '/', Y); break;
    }
}

// The separator is taken from the text itself, but the order of the parts from DateFormat: in
// style 3 "5/3/24" is read day first and gives "03/05/24". A text without any separator, the empty
// one included, stays as it is, unlike in ConvertFromAmerican.
void Convert2American(String10& d)
{
    if (FastToAmerican(d))
        return;
    std::string_view v = d.view();
    char sep;
    if (v.find('/') != std::string_view::npos)
        sep = '/';
    else if (v.find('-') != std::string_view::npos)
        sep = '-';
    else if (v.find('.') != std::string_view::npos)
        sep = '.';
    else
        return;
    String4 a, b, c;
    SplitDate(v, sep, a, b, c);
    if (a.empty() && b.empty() && c.empty()) {
        // The result is a month-first text, so the blank must be that of style 0 and not of the
        // current style.
        d = EmptyDate(0);
        return;
    }
    String10 A = Padded(a), B = Padded(b), C = Padded(c);
    switch (DateFormat) {
    case 0: Assemble(d, A, '/', B, '/', ExpandYear(C.view())); break;
    // Style 1 has the year first, so A is the year, B the month and C the day.
    case 1: Assemble(d, B, '/', C, '/', ExpandYear(A.view())); break;
    default: Assemble(d, B, '/', A, '/', ExpandYear(C.view())); break;
    }
}

namespace {

constexpr unsigned char OemCyrA = 0x84;   // "Д" of code page 866 ("Да")
constexpr unsigned char OemCyrN = 0x8D;   // "Н" ("Нет")
constexpr unsigned char OemCyrSmallD = 0xA4;
constexpr unsigned char OemCyrSmallN = 0xAD;

// The symbols and logical letters of one country, in the order in which RowOf lists them.
struct CountryRow {
    char decimal, thousands;
    TCharSet trueSet, falseSet, booleanSet;
    char sayFalse, sayTrue;
};

// The true and false sets hold capitals, while booleanSet holds both cases of the letters. The
// blank is in each false set, but in booleanSet only for country 8. Unknown numbers get the
// default row.
CountryRow RowOf(uint8_t country)
{
    switch (country) {
    case 2: return {'.', ',', {'T', 'Y'}, {' ', 'F', 'N'}, {'F', 'N', 'T', 'Y', 'f', 'n', 't', 'y'}, 'N', 'Y'};
    case 3: return {',', '.', {'S', 'V'}, {' ', 'I', 'N'}, {'I', 'N', 'S', 'V', 'i', 'n', 's', 'v'}, 'N', 'S'};
    case 4:
    case 7: return {',', '.', {'O', 'V'}, {' ', 'I', 'N'}, {'I', 'N', 'O', 'V', 'i', 'n', 'o', 'v'}, 'N', 'O'};
    case 5: return {',', '.', {'J', 'R'}, {' ', 'F', 'N'}, {'F', 'J', 'N', 'R', 'f', 'j', 'n', 'r'}, 'N', 'J'};
    case 6: return {',', '.', {'S', 'V'}, {' ', 'F', 'N'}, {'F', 'N', 'S', 'V', 'f', 'n', 's', 'v'}, 'N', 'S'};
    case 8:
        return {'.', ' ', {'X', OemCyrA}, {' ', OemCyrN},
                {' ', 'X', 'x', OemCyrA, OemCyrN, OemCyrSmallD, OemCyrSmallN},
                static_cast<char>(OemCyrN), static_cast<char>(OemCyrA)};
    default: return {'.', ',', {'T', 'Y'}, {' ', 'F', 'N'}, {'F', 'N', 'T', 'Y', 'f', 'n', 't', 'y'}, 'N', 'Y'};
    }
}

}  // namespace

// Also selects the date style of the same number, so a style chosen earlier is lost; call Set_Date
// after this to combine a country with another style.
void Set_Country_To(uint8_t country)
{
    // Number 1 exists only as a date style. Letting it through would switch the dates to year
    // first through Set_Date below.
    if (country == 1 || country > MaxCountry)
        country = 0;
    Country = country;
    CountryRow r = RowOf(country);
    DecimalSymbol = r.decimal;
    ThousandsSeparator = r.thousands;
    TrueSet = r.trueSet;
    FalseSet = r.falseSet;
    BooleanSet = r.booleanSet;
    BooleanSaySet[0] = r.sayFalse;
    BooleanSaySet[1] = r.sayTrue;
    Set_Date(country);
    Numbers::FormatSettings.DecimalSeparator = DecimalSymbol;
    Numbers::FormatSettings.ThousandSeparator = ThousandsSeparator;
}

// "fr_CA.UTF-8" is cut to "fr_CA", language "fr" and territory "CA", which gives 7; any other
// French locale gives 4. English without a territory counts as US. Names not listed, such as "C",
// give 0.
uint8_t CountryFromLocaleName(std::string_view name)
{
    // language[_TERRITORY][.codeset][@modifier]
    auto cut = name.find_first_of(".@");
    if (cut != std::string_view::npos)
        name = name.substr(0, cut);
    std::string_view lang = name.substr(0, name.find('_'));
    std::string_view territory;
    if (auto u = name.find('_'); u != std::string_view::npos)
        territory = name.substr(u + 1);
    if (lang == "de")
        return 5;
    if (lang == "en")
        return territory == "US" || territory.empty() ? 0 : 2;
    if (lang == "es")
        return 6;
    if (lang == "fr")
        return territory == "CA" ? 7 : 4;
    if (lang == "it")
        return 3;
    if (lang == "ru")
        return 8;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Strings.

std::string tzAnsiToOem(std::string_view s) { return CodePages::AnsiToOem(s); }
std::string tzOemToAnsi(std::string_view s) { return CodePages::OemToAnsi(s); }

// Removes blanks and control characters at the end only. Leading ones stay, as they do not for
// LTrim and TrimAll.
std::string Trim(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return std::string(s);
}

std::string LTrim(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    return std::string(s);
}

std::string TrimAll(std::string_view s) { return std::string(TrimView(s)); }

// ---------------------------------------------------------------------------------------------
// File names.

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Accepts both kinds of slash. The index is tested before it is lowered, because an unsigned
// counter cannot go below zero.
std::size_t LastSeparator(std::string_view s)
{
    for (std::size_t i = s.size(); i-- > 0;)
        if (IsSeparator(s[i]))
            return i;
    return std::string_view::npos;
}

// Position of the extension's dot in s, or npos.
std::size_t ExtensionDot(std::string_view s)
{
    // A dot in front of the last separator belongs to a folder: "data.old/cust" has no extension.
    // A dot at the end of the name does count as one.
    std::size_t sep = LastSeparator(s);
    std::size_t dot = s.rfind('.');
    if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep))
        return std::string_view::npos;
    return dot;
}

}  // namespace

// The folder is split off first, so dots in it are not looked at. dir keeps its trailing separator
// and ext its dot: "data/cust.dbf" gives "data/", "cust" and ".dbf". A name such as ".profile"
// gives an empty name and the whole of it as ext.
void FSplit(std::string_view path, tzPathStr& dir, NameStr& name, ExtStr& ext)
{
    std::size_t sep = LastSeparator(path);
    std::string_view d = sep == std::string_view::npos ? std::string_view() : path.substr(0, sep + 1);
    std::string_view file = path.substr(d.size());
    std::size_t dot = file.rfind('.');
    dir = d;
    if (dot == std::string_view::npos) {
        name = file;
        ext = std::string_view();
    } else {
        name = file.substr(0, dot);
        ext = file.substr(dot);
    }
}

tzPathStr RemoveExt(std::string_view name)
{
    std::size_t dot = ExtensionDot(name);
    return tzPathStr(dot == std::string_view::npos ? name : name.substr(0, dot));
}

// A name that already has an extension comes back unchanged. Pass ext without its dot, which is
// added here.
tzPathStr AddExt(std::string_view name, std::string_view ext)
{
    if (ExtensionDot(name) != std::string_view::npos)
        return tzPathStr(name);
    std::size_t sep = LastSeparator(name);
    std::size_t fileStart = sep == std::string_view::npos ? 0 : sep + 1;
    std::string_view file = name.substr(fileStart);
    // Blanks at the end of a fixed-width name would otherwise land in front of the dot: "CUST  "
    // with "DBF" must give "CUST.DBF".
    while (!file.empty() && file.back() == ' ')
        file.remove_suffix(1);
    std::string out(name.substr(0, fileStart));
    out += file;
    out += '.';
    out += ext;
    return tzPathStr(out);
}

// Works for names with or without an extension; ext is passed without its dot.
tzPathStr ReplaceExt(std::string_view name, std::string_view ext)
{
    std::string out(RemoveExt(name).view());
    out += '.';
    out += ext;
    return tzPathStr(out);
}

// Works on the text alone: nothing has to exist and links are not followed. From /home/app the
// name "..\data\" becomes "/home/data/". An empty name gives the current folder.
tzPathStr FExpand(std::string_view name)
{
    std::string p(name);
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.empty() || p[0] != '/') {
        char cwd[4096];
        std::string base = getcwd(cwd, sizeof cwd) ? cwd : "/";
        p = base + "/" + p;
    }
    // Lexical normalisation: no ".", "..", or doubled "/".
    std::vector<std::string_view> parts;
    // The parts are views into p, so p must not change until the result has been put together.
    std::string_view v(p);
    std::size_t i = 0;
    while (i <= v.size()) {
        std::size_t j = v.find('/', i);
        if (j == std::string_view::npos)
            j = v.size();
        std::string_view c = v.substr(i, j - i);
        if (c == "..") {
            // A ".." at the root has nothing to remove and is dropped.
            if (!parts.empty())
                parts.pop_back();
        } else if (!c.empty() && c != ".") {
            parts.push_back(c);
        }
        i = j + 1;
    }
    std::string out;
    for (std::string_view c : parts) {
        out += '/';
        out += c;
    }
    if (out.empty() || (!name.empty() && IsSeparator(name.back())))
        out.push_back('/');  // the root, or a folder named with its trailing separator
    return tzPathStr(out);
}

// ---------------------------------------------------------------------------------------------
// Directory search.

namespace {

// Maps a Linux entry to DOS-style attributes. Read-only looks at the owner's write bit alone, not
// at whether this process may write; hidden means a leading dot.
int AttributesOf(const struct stat& st, const std::string& name)
{
    int a = 0;
    if (S_ISDIR(st.st_mode))
        a |= faDirectory;
    else
        a |= faArchive;
    if (!(st.st_mode & S_IWUSR))
        a |= faReadOnly;
    if (!name.empty() && name[0] == '.')
        a |= faHidden;
    return a;
}

// Goes on from f.Next through the list read by tzFindFirst, so entries created since then are not
// found. After tzFindClose the list is gone and the answer is ecNoMoreFiles.
int FindMatch(TSearchRec& f)
{
    while (f.Entries && f.Next < f.Entries->size()) {
        const std::string& n = (*f.Entries)[f.Next++];
        if (!FileMasks::MatchesMask(n, f.Pattern, {.IgnoreCase = true}))
            continue;
        struct stat st;
        std::string full = f.Folder.empty() ? n : f.Folder + "/" + n;
        // Skips entries deleted since the list was read, and links whose target is missing.
        if (stat(full.c_str(), &st) != 0)
            continue;
        int attr = AttributesOf(st, n);
        // Directories and hidden entries only when asked for, as the system's search does.
        if ((attr & (faDirectory | faHidden)) & f.ExcludeAttr)
            continue;
        f.Name = n;
        f.Attr = attr;
        f.Size = st.st_size;
        try {
            f.Time = DateTimes::DateTimeToFileDate(DateTimes::UnixToLocal(st.st_mtime));
        } catch (const Exceptions::EConvertError&) {
            f.Time = 0;  // a stamp outside the DOS years
        }
        return 0;
    }
    return ecNoMoreFiles;
}

}  // namespace

int tzFindFirst(std::string_view path, int attr, TSearchRec& f)
{
    f = TSearchRec{};
    std::string p(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    auto slash = p.rfind('/');
    // A bare pattern leaves Folder empty, which is searched as the current folder. A slash in
    // first place is kept, as the root would otherwise be mistaken for that case.
    f.Folder = slash == std::string::npos ? "" : (slash == 0 ? "/" : p.substr(0, slash));
    f.Pattern = slash == std::string::npos ? p : p.substr(slash + 1);
    // attr adds kinds to the search instead of narrowing it: with 0 both folders and hidden
    // entries are left out, and with faDirectory folders are returned along with the ordinary
    // files.
    f.ExcludeAttr = ~attr & (faDirectory | faHidden);
    f.Entries = std::make_shared<std::vector<std::string>>();
    DIR* d = opendir(f.Folder.empty() ? "." : f.Folder.c_str());
    if (!d) {
        DOSError = ecPathNotFound;
        return DOSError;
    }
    while (dirent* e = readdir(d)) {
        std::string_view n = e->d_name;
        if (n != "." && n != "..")
            f.Entries->emplace_back(n);
    }
    closedir(d);
    // readdir promises no order; sorting by bytes makes the sequence repeatable.
    std::sort(f.Entries->begin(), f.Entries->end());
    DOSError = FindMatch(f);
    // An empty first search is reported as ecFileNotFound, while tzFindNext reports the end of the
    // list as ecNoMoreFiles. Callers can tell the two apart.
    if (DOSError == ecNoMoreFiles)
        DOSError = ecFileNotFound;
    return DOSError;
}

int tzFindNext(TSearchRec& f)
{
    DOSError = FindMatch(f);
    return DOSError;
}

void tzFindClose(TSearchRec& f) { f.Entries.reset(); }

// ---------------------------------------------------------------------------------------------
// Environment.

void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek)
{
    // The clock is read once, so the date and the weekday agree even when the call falls on
    // midnight.
    DateTimes::TDateTime now = DateTimes::Now();
    int y = 0, m = 0, d = 0;
    DateTimes::DecodeDate(now, y, m, d);
    year = static_cast<uint16_t>(y);
    month = static_cast<uint16_t>(m);
    day = static_cast<uint16_t>(d);
    dayOfWeek = static_cast<uint16_t>(DateTimes::DayOfWeek(now));
}

void UnpackTime(int32_t p, TTzDateTime& dt)
{
    DateTimes::TDosDateTime d = DateTimes::UnpackDosDateTime(p);
    dt = TTzDateTime{d.Year, d.Month, d.Day, d.Hour, d.Min, d.Sec};
}

void PackTime(const TTzDateTime& dt, int32_t& p)
{
    p = DateTimes::PackDosDateTime(DateTimes::TDosDateTime{dt.Year, dt.Month, dt.Day, dt.Hour, dt.Min, dt.Sec});
}

// The major number is in the low byte and the minor in the high byte: kernel 5.15 gives 5 + 15 *
// 256 = 3845. Without a readable release the result stands for 7.0.
uint16_t DosVersion()
{
    struct utsname u;
    unsigned major = 7, minor = 0;
    if (uname(&u) == 0)
        std::sscanf(u.release, "%u.%u", &major, &minor);
    return static_cast<uint16_t>((major & 0xFF) | ((minor & 0xFF) << 8));
}

// Returns a static buffer that the next successful call overwrites, so copy the value at once.
// Values longer than 127 characters are cut; a null name or an unset variable gives null.
const char* GetEnvVar(const char* name)
{
    static constexpr std::size_t EnvBufferSize = 128;
    static char buffer[EnvBufferSize];
    const char* v = name ? std::getenv(name) : nullptr;
    if (!v)
        return nullptr;
    std::size_t n = std::min(std::strlen(v), EnvBufferSize - 1);
    std::memcpy(buffer, v, n);
    buffer[n] = '\0';
    return buffer;
}

int32_t MemAvail() { return MaxMemory; }
int32_t MaxAvail() { return MaxMemory; }
int32_t StackAvail() { return 0; }

// Only drive 0, the file system of the current folder, is known; other numbers and failures give
// -1. The size is computed in 64 bits and capped at MaxMemory, so a large disk cannot turn
// negative in the 32-bit result.
int32_t SecureDiskFree(uint8_t drive)
{
    if (drive != 0)
        return -1;
    struct statvfs s;
    if (statvfs(".", &s) != 0)
        return -1;
    unsigned long long bytes = static_cast<unsigned long long>(s.f_bavail) * s.f_frsize;
    return static_cast<int32_t>(std::min<unsigned long long>(bytes, static_cast<unsigned long long>(MaxMemory)));
}

// ---------------------------------------------------------------------------------------------
// Life cycle.

namespace {

uint8_t StartupCountry()
{
    // The first variable that is set and not empty decides, even if its locale is unknown:
    // LC_ALL=C gives country 0 although LANG names a German one.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v)
            return CountryFromLocaleName(v);
    }
    return 0;
}

// Sets only the country, the date style and the two number symbols. The logical letters stay as
// Initialization set them, and Numbers::FormatSettings is not written, until Set_Country_To is
// called.
void InitCountry()
{
    uint8_t c = StartupCountry();
    Country = c;
    DateFormat = c;
    if (c >= 3 && c <= 6) {
        DecimalSymbol = ',';
        ThousandsSeparator = '.';
    } else if (c == 8) {
        DecimalSymbol = '.';
        ThousandsSeparator = ' ';
    } else {
        DecimalSymbol = '.';
        ThousandsSeparator = ',';
    }
}

int32_t PhysicalMemoryKb()
{
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || size <= 0)
        return 0;
    // Computed in floating point so that pages times page size cannot overflow, then rounded to
    // the nearest KB and capped to fit the result. 2097152 pages of 4096 bytes give 8388608.
    long double kb = static_cast<long double>(pages) * size / 1024.0L + 0.5L;
    return static_cast<int32_t>(std::min<long double>(kb, MaxMemory));
}

}  // namespace

// Puts the error state, the registrations and the settings back to their starting values. Routine
// records and an error handler installed earlier are dropped, so units have to register after this
// call.
void Initialization()
{
    DBFError = 0;
    ErrorMessage.clear();
    LastErrorCode = 0;
    AutoHalt = true;
    RaiseTzException = false;
    HaltInProgress = false;
    UserErrorHandler = nullptr;
    // Equal serials together with code 0 mean that no error is pending for OnErrorHalt.
    ErrorSerial = HandledSerial = 0;
    HandledCode = 0;
    HandlerRunning = false;
    RoutineSlots.fill(nullptr);
    IndexSlot = nullptr;
    DBF4Present = INDEX4Present = TzPARSERPresent = EditorPresent = false;
    Selected = 1;

    CenturyOn = false;
    TimeSymbol = ':';
    TrueSet = {'T', 'Y'};
    FalseSet = {' ', 'F', 'N'};
    BooleanSet = {'F', 'N', 'T', 'Y', 'f', 'n', 't', 'y'};
    BooleanSaySet[0] = 'N';
    BooleanSaySet[1] = 'Y';
    NumberSet = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    Safety_On = false;
    DOSError = 0;
    DisableMaxAvail = false;
    MultiUser = true;
    AllowSharedWritesWithLocalLocks = false;
    Indexing = false;
    FileModeOverride = NoFileModeOverride;
    UseAnsiTables = false;
    dBASEValidTypes = {'C', 'D', 'F', 'L', 'M', 'N'};
    MemoWordWrapWidth = 78;
    DefaultTZMemoType = 0x8B;
    DefaultTZMemoBlockSize = 512;
    FileModel::FileMode = FileModel::fmReadWriteExclusive;  // for files opened by the default mode

    InitCountry();
    NumberOfFloppyDrives = 0;  // no removable A: or B: on Linux
    TotalMemory = PhysicalMemoryKb();
    uint16_t v = DosVersion();
    SDosVersion = std::to_string(v & 0xFF) + "." + std::to_string(v >> 8);
    uint16_t y, m, d, w;
    GetDate(y, m, d, w);
    // The window of two-digit years starts 70 years back and so reaches 29 years ahead: in 2030 it
    // covers 1960 to 2059.
    Epoch = static_cast<uint16_t>(y - YearsBeforeToday);
}

// Lets go of the handler and the routine records without deleting the records, which belong to the
// units that registered them.
void Finalization()
{
    ErrorMessage.clear();
    ErrorMessage.shrink_to_fit();
    UserErrorHandler = nullptr;
    RoutineSlots.fill(nullptr);
    IndexSlot = nullptr;
}

}  // namespace Tzcommon
