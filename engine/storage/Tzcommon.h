// The table engine's common base: the error word and the error policy, the registry through
// which engine units reach each other's optional parts, the process-wide settings (date style,
// century window, country, separators, safety, multi-user, file-mode override), the date-text
// conversions between the current style and month-first order, and the file-name helpers.
//
// Every engine unit uses it.  Everything here runs on the user-interface thread and is not
// re-entrant; the globals are one copy per process, reset by Initialization() (which
// EngineStartup::StartEngine calls) so that tests can start the engine afresh.
//
// Decisions: docs/engine.md, section "The engine's base".
#pragma once

#include <bitset>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/text/Strings.h"

namespace FileModel {
enum class TLinks : uint8_t;
}

namespace Tzcommon {

// ---------------------------------------------------------------------------------------------
// Shared short-string and record types.

using String2 = Strings::ShortString<2>;
using String4 = Strings::ShortString<4>;
using String8 = Strings::ShortString<8>;
using String10 = Strings::ShortString<10>;
using String80 = Strings::ShortString<80>;
using String255 = Strings::ShortString<255>;
using NameStr = Strings::ShortString<64>;
using ExtStr = Strings::ShortString<64>;
using TAliasStr = Strings::ShortString<64>;
using tzPathStr = Strings::ShortString<255>;
using tzDirStr = Strings::ShortString<255>;

struct TTzDateTime {
    uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0;
    friend bool operator==(const TTzDateTime&, const TTzDateTime&) = default;
};

enum class TTzStreamMode : uint8_t { smNone, smRead, smWrite };

// A set of single-byte characters (Pascal's "set of char").
class TCharSet {
public:
    TCharSet() = default;
    TCharSet(std::initializer_list<unsigned char> chars)
    {
        for (unsigned char c : chars)
            bits_.set(c);
    }
    bool Has(char c) const { return bits_.test(static_cast<unsigned char>(c)); }
    void Add(char c) { bits_.set(static_cast<unsigned char>(c)); }
    friend bool operator==(const TCharSet&, const TCharSet&) = default;

private:
    std::bitset<256> bits_;
};

// ---------------------------------------------------------------------------------------------
// The error word.

// Error codes that the engine's own units raise.
constexpr uint16_t ecMemoryBlockInvalid = 9;
constexpr uint16_t ecDiskWrite = 101;
constexpr uint16_t ecNotDbf = 210;
constexpr uint16_t ecRequestBeyondRange = 212;
constexpr uint16_t ecNoDatabase = 215;
constexpr uint16_t ecInsufficientMemory = 217;
constexpr uint16_t ecInvalidParameter = 220;
constexpr uint16_t ecVirtualFileAbsent = 1101;

// The selected work area (1 at start-up); nearly every table routine acts on it.
extern uint8_t Selected;

// Code of the most recent engine error, 0 when none.  Engine entry points clear it.
extern uint16_t DBFError;
// Context of the most recent error ("Record not locked [RecallRec]").
extern std::string ErrorMessage;
// When true, SetError applies the error policy at once.
extern bool AutoHalt;

// The engine's exception (policy with SetTzException(true)); carries the halt text.
class ERovevError : public Exceptions::Exception {
public:
    using Exception::Exception;
};

using TErrorHandler = std::function<void()>;

// "Error # 215 (No database in use)"; empty for 0, "Undefined error" for unlisted codes.
std::string ErrorCodeText(int code);
// Records an error (low 16 bits of code, and its context) and, with AutoHalt on, applies the
// policy: the installed handler, else ERovevError when exceptions are on, else the halt box.
void SetError(int code, std::string_view context);
// Stores a code and its context (empty in the first form) straight into the error word without
// applying the policy, keeping TzLastErrorMessage in step.  For routines whose caller tests DBFError.
void StoreError(int code);
void StoreError(int code, std::string_view context);
// For a context: ": " and why a file the engine makes or opens in a data folder was refused
// (a link planted there, a file of another user's: FileModel::RefusalReason) when code is 5
// and something of the kind is to be seen; empty otherwise.  The first form for the files
// opened through Tzutils::OpenDataFile and its kin (FileModel::TLinks::Trusted), the second
// for those opened with the links rule given.
std::string RefusedBecause(int code, const std::string& path);
std::string RefusedBecause(int code, const std::string& path, FileModel::TLinks links);
// Applies the error policy to the current DBFError and ErrorMessage.  Runs at most once per
// recorded error, so a routine may call it after SetError without a second handler call.
void OnErrorHalt();
// Returns ErrorMessage and empties it; the last error is then considered read.
std::string Message();
// The last recorded error as "Error # n (text)" CR LF context, then cleared; empty when none.
std::string TzLastErrorMessage();
// Set a switch and return its previous value.
bool SetAutoHalt(bool on);
bool SetTzException(bool on);
// Installs the handler that the policy calls instead of halting; an empty one removes it.
void Set_ErrorHandler_To(TErrorHandler handler);
// Throws ERovevError with msg.
[[noreturn]] void RovevXError(const std::string& msg);
// Shows a message box; returns the button code.
uint16_t WDialogBox(std::string_view text, std::string_view caption, uint16_t flags);
// Guarded heap block: GetMem of 0 gives nullptr; FreeMem of nullptr is error 9.
void GetMem(void*& p, uint16_t size);
void FreeMem(void*& p, uint16_t size);

// Restores a process-wide switch when the scope ends, also when an engine error unwinds it.
template <class T>
class TSwitchRestorer {
public:
    explicit TSwitchRestorer(T& sw) : sw_(sw), saved_(sw) {}
    TSwitchRestorer(T& sw, T value) : sw_(sw), saved_(sw) { sw_ = value; }
    ~TSwitchRestorer() { sw_ = saved_; }
    TSwitchRestorer(const TSwitchRestorer&) = delete;
    TSwitchRestorer& operator=(const TSwitchRestorer&) = delete;

private:
    T& sw_;
    T saved_;
};

// A guarded call: AutoHalt off for the scope, the previous value back afterwards.
class TAutoHaltOff : public TSwitchRestorer<bool> {
public:
    TAutoHaltOff() : TSwitchRestorer<bool>(AutoHalt, false) {}
};

// ---------------------------------------------------------------------------------------------
// Routine records: the optional parts of engine units, registered at start-up.

// Base of every unit's routine interface (each unit derives its own with its operations).
class TUnitRoutines {
public:
    virtual ~TUnitRoutines() = default;
};

enum class TRoutineRecord : uint8_t { Index, Parser, Memo, LL, Count };

// Context texts of an absent unit, as the callers print them before their bracketed name.
constexpr std::string_view ParserAbsentText = "TZParser unit not linked in. ";
constexpr std::string_view MemoAbsentText = "Memo unit MEMO.TPU not linked into program. ";

// Registers (or, with nullptr, removes) a unit's routines; sets its presence flag.  The
// registry does not own them.
void RegisterRoutines(TRoutineRecord record, TUnitRoutines* routines);
TUnitRoutines* Routines(TRoutineRecord record);
// The registered routines of a record as T, or nullptr after recording error 220 (1101 for
// the virtual-file record) with context.
template <class T>
T* RoutinesOrError(TRoutineRecord record, std::string_view context)
{
    if (auto* r = dynamic_cast<T*>(Routines(record)))
        return r;
    SetError(record == TRoutineRecord::LL ? ecVirtualFileAbsent : ecInvalidParameter, context);
    return nullptr;
}

// The index unit's operations that the table unit calls (record TRoutineRecord::Index).  The
// active tag is the one of the selected work area; record numbers count from 1, and "record
// count + 1" means the order holds no further record.
class TIndexRoutines : public TUnitRoutines {
public:
    virtual bool IndexOpen() = 0;           // an active tag exists
    virtual void Sync() = 0;                // put the active tag on the current record
    virtual int32_t NextKey() = 0;          // the same number again when there is none
    virtual int32_t PriorKey() = 0;
    virtual int32_t FirstKey() = 0;
    virtual int32_t LastKey() = 0;
    virtual bool AtEof() = 0;
    virtual bool AtBof() = 0;
    virtual void AppendKeys() = 0;          // add the current record's keys to every tag
    virtual void RefreshKey() = 0;          // remake the active tag's current key
    virtual void SyncAll() = 0;
    virtual void UpdateKeys() = 0;          // replace the keys of a changed record
    virtual void SetBof() = 0;
    virtual void SetEof() = 0;
    virtual bool* Found() = 0;              // the unit's result flag of the last positioning
    virtual void Reindex() = 0;
    virtual void CloseIndexes() = 0;
    virtual void ReadSection(bool enter) = 0;   // enter (true) or leave a read section
    virtual void WriteSection(bool enter) = 0;  // enter (true) or leave a write section
    // Marks the open index to be rebuilt at its next open (before a pack changes the table);
    // false when the mark could not be written.
    virtual bool MarkForRebuild() { return true; }
};

// The registered Index record (nullptr when none, or not of this type); the table unit asks
// for it on every move, so it is cast once, at registration (RegisterRoutines sets the slot).
extern TIndexRoutines* IndexSlot;
inline TIndexRoutines* IndexRoutines() { return IndexSlot; }

// Presence flags; the table unit sets DBF4Present, RegisterRoutines the others.
extern bool DBF4Present;
extern bool INDEX4Present;
extern bool TzPARSERPresent;
extern bool EditorPresent;

// ---------------------------------------------------------------------------------------------
// Settings.

constexpr uint8_t MaxDateFormat = 8;
constexpr uint8_t MaxCountry = 8;
constexpr uint16_t NoFileModeOverride = 65535;
constexpr int32_t MaxMemory = 2147483647;

extern uint8_t DateFormat;       // date style 0..8
extern bool CenturyOn;           // four-digit years in date texts
extern uint16_t Epoch;           // first year of the window for two-digit years
extern uint8_t Country;          // 0..8
extern char DecimalSymbol;
extern char ThousandsSeparator;
extern char TimeSymbol;
extern TCharSet TrueSet;
extern TCharSet FalseSet;
extern TCharSet BooleanSet;
extern char BooleanSaySet[2];    // letter written for false, for true
extern TCharSet NumberSet;
extern bool Safety_On;
extern int32_t DOSError;         // result of the last tzFindFirst/tzFindNext
extern uint8_t NumberOfFloppyDrives;
extern int32_t TotalMemory;      // KB
extern Strings::ShortString<7> SDosVersion;
extern bool DisableMaxAvail;
extern bool MultiUser;
// Shared writes (a table opened shared for writing) on a file system whose locks stay on this
// computer while other computers can open the file (FileModel::WhyLocksStayLocal): refused at
// the open unless this is true (false at start).
extern bool AllowSharedWritesWithLocalLocks;
extern bool Indexing;             // a tag is being built
extern uint16_t FileModeOverride;  // NoFileModeOverride, else its low byte is the open mode
extern bool UseAnsiTables;
extern TCharSet dBASEValidTypes;
extern uint16_t MemoWordWrapWidth;
extern uint8_t DefaultTZMemoType;
extern uint16_t DefaultTZMemoBlockSize;

// Sets DateFormat (above 8 becomes 0) and the short date format and date separator of
// Numbers::FormatSettings.
void Set_Date(uint8_t style);
void Set_Century_On();
void Set_Century_Off();
void Set_Epoch_To(uint16_t year);
// Century of a two-digit year under the Epoch window (1900 or 2000 for Epoch 1956).
uint16_t ThisCentury(std::string_view yy);
String2 DefaultCentury(std::string_view yy);
// Blank date text of a style ("  /  /  ").
String10 EmptyDate(uint8_t style);
// Convert a date text in place between the current style and month-first mm/dd/yy.
void Convert2American(String10& d);
void ConvertFromAmerican(String10& d);
// Sets the country, its separators, letter sets and date style (and the separators of
// Numbers::FormatSettings).
void Set_Country_To(uint8_t country);
// Country of a POSIX locale name ("de_DE.UTF-8" gives 5).
uint8_t CountryFromLocaleName(std::string_view name);

// Strings.
std::string tzAnsiToOem(std::string_view s);
std::string tzOemToAnsi(std::string_view s);
// Without trailing / leading / both characters of code 32 or below.
std::string Trim(std::string_view s);
std::string LTrim(std::string_view s);
std::string TrimAll(std::string_view s);

// File names.  Both "/" and "\" separate folders; results longer than 255 are cut.
void FSplit(std::string_view path, tzPathStr& dir, NameStr& name, ExtStr& ext);
tzPathStr RemoveExt(std::string_view name);
// Adds "." ext when name has no extension (ext without its dot).
tzPathStr AddExt(std::string_view name, std::string_view ext);
tzPathStr ReplaceExt(std::string_view name, std::string_view ext);
// The absolute, lexically normalised Linux path of name ("\" read as "/").
tzPathStr FExpand(std::string_view name);

// Attributes of the directory search.
constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faVolumeID = 0x08;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faAnyFile = 0x3F;
// Results of the directory search.
constexpr int ecFileNotFound = 2;
constexpr int ecPathNotFound = 3;
constexpr int ecNoMoreFiles = 18;

// One entry of a directory search.
struct TSearchRec {
    int32_t Time = 0;     // packed date-time of the last change
    int64_t Size = 0;
    int Attr = 0;
    std::string Name;
    // Search state.
    std::string Folder;
    std::string Pattern;
    int ExcludeAttr = 0;
    std::shared_ptr<std::vector<std::string>> Entries;
    std::size_t Next = 0;
};
// Directory search with "*" and "?" (case-insensitive, "*.*" matches every name); the result
// (0 found, 18 no more, 2 or 3 not found) is also stored in DOSError.
int tzFindFirst(std::string_view path, int attr, TSearchRec& f);
int tzFindNext(TSearchRec& f);
void tzFindClose(TSearchRec& f);

// Environment.
// Today's date from the runtime's clock (DateTimes::Now); dayOfWeek 1 = Sunday .. 7 = Saturday.
void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek);
// Packed file date-time (DOS form) to and from its fields; PackTime throws EConvertError for
// an impossible date or time.
void UnpackTime(int32_t p, TTzDateTime& dt);
void PackTime(const TTzDateTime& dt, int32_t& p);
// Kernel version, major in the low byte and minor in the high byte.
uint16_t DosVersion();
// Value of an environment variable in a static 128-byte buffer (cut to 127), nullptr if unset.
const char* GetEnvVar(const char* name);
int32_t MemAvail();
int32_t MaxAvail();
int32_t StackAvail();
// Free bytes on a drive (0 = the current folder's volume), at most 2147483647; -1 when there
// is no such drive (Linux has no drive letters).
int32_t SecureDiskFree(uint8_t drive);

// ---------------------------------------------------------------------------------------------
// Life cycle (called by EngineStartup).

// Resets the error word, the switches, the registry and the settings; the start-up country
// comes from LC_ALL, LC_MESSAGES or LANG.
void Initialization();
void Finalization();

}  // namespace Tzcommon
