/*
 * Puts a framework dataset on top of one work area of the table engine. Values pass through two
 * places, the engine's typed record and the framework's record buffer; FromRecordBuffer and
 * ToRecordBuffer carry them across, walking the fields in table order with the sizes from
 * MapField. Engine calls act on the selected area, so the operations call SelectThisArea before
 * they touch it. The flags atBeginning_ and atEnd_ stand for the positions before the first and
 * after the last record, and the moves must keep them in step with the engine. Messages, locale
 * settings and date conversion come first and share process-wide engine variables, among them the
 * error word DBFError.
 */
#include "engine/dataset/Ucommon.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "engine/storage/Dbf4.h"
#include "engine/storage/EngineStartup.h"
#include "engine/storage/Timedate.h"
#include "engine/storage/Tzcommon.h"
#include "engine/storage/Tzutils.h"
#include "framework/runtime/text/CodePages.h"
#include "framework/runtime/text/Numbers.h"
#include "framework/runtime/core/Preconditions.h"
#include "framework/runtime/core/RuntimeHooks.h"
#include "framework/runtime/text/Strings.h"

namespace Ucommon {

using namespace DB;
using Tzdbflow::FieldRecord;

namespace {

constexpr uint16_t ecDatasetNotOpen = 1103;
// Longest Yes or No word kept, in bytes; Initialization cuts the converted words to it.
constexpr std::size_t MaxBooleanWord = 20;
constexpr std::size_t MaxDateText = 10;
constexpr std::size_t MaxLinePart = 255;
// A field line has four parts, name, type, length and decimals, so three commas. CreateTheDatabase
// refuses a line with another number of them.
constexpr int CommasPerFieldLine = 3;
constexpr int MaxByteValue = 255;
// Limits of numeric definitions and character fields in the table format.
constexpr int MaxNumericLength = 20;
constexpr int MaxNumericDecimals = 18;
// Least difference between length and decimals of a number that has decimals: one digit and the
// point.
constexpr int MinNumericIntegerPart = 2;
constexpr int MaxCharacterLength = 254;
constexpr int MemoEditWidth = 5;

// Process-wide switch for TzWarning and TzWarningFmt, which show their box only while it is smOff.
// Errors raised by TzError ignore it.
TTzSilentMode silentMode = smOff;
TBooleanWords booleanWords{_SYesWord, _SNoWord, "True", "False"};

// Counts bytes, not characters; shorter strings come back unchanged.
std::string CutTo(std::string s, std::size_t n)
{
    if (s.size() > n)
        s.resize(n);
    return s;
}

bool IsDateType(TFieldType t)
{
    return t == ftDate || t == ftTime || t == ftDateTime;
}

// Day number of the framework's date-time 0 (30 December 1899).
int32_t JulianOfDateTimeZero()
{
    // Worked out once, at the first call. Subtracting it from an engine day number gives the
    // framework's date, so 1 January 1900 becomes 2.
    static const int32_t j = Timedate::JulianFromYMD(Timedate::TDateRecord{1899, 12, 30});
    return j;
}

}  // namespace

// ---- Messages --------------------------------------------------------------------------------

const std::vector<TMessage>& MessageTable()
{
    static const std::vector<TMessage> table = {
        {65472, "_WLockFailedDefault", _WLockFailedDefault},
        {65473, "_WInvalidFldDefinition", _WInvalidFldDefinition},
        {65474, "_WFieldSizeOutOfRange", _WFieldSizeOutOfRange},
        {65475, "_STrueWord", _STrueWord},
        {65476, "_SFalseWord", _SFalseWord},
        {65477, "_SYesWord", _SYesWord},
        {65478, "_SNoWord", _SNoWord},
        {65488, "_WDbfFieldListIsNil", _WDbfFieldListIsNil},
        {65489, "_WFieldListEmpty", _WFieldListEmpty},
        {65508, "_EDbfNotOpen", _EDbfNotOpen},
        {65509, "_EFieldNotInDbf", _EFieldNotInDbf},
        {65510, "_ECallerExpectsField", _ECallerExpectsField},
        {65511, "_EBadUserBufferSize", _EBadUserBufferSize},
        {65517, "_WCouldNotCreate", _WCouldNotCreate},
    };
    return table;
}

// Returns null for an unknown id. The result points into the static table, so it stays valid for
// the whole run and is not the caller's to free.
const TMessage* FindMessage(uint16_t id)
{
    for (const TMessage& m : MessageTable())
        if (m.Id == id)
            return &m;
    return nullptr;
}

std::string tzLoadStr(std::string_view s)
{
    return Tzcommon::tzOemToAnsi(s);
}

// %s and %d are treated alike, since the arguments arrive as text. A placeholder without an
// argument left disappears, and surplus arguments are ignored. The character conversion runs last,
// over the finished text, so it covers the arguments too.
std::string tzFmtLoadStr(std::string_view fmt, std::initializer_list<TFmtArg> args)
{
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] == '%' && i + 1 < fmt.size() && (fmt[i + 1] == 's' || fmt[i + 1] == 'd')) {
            if (next != args.end())
                out += (next++)->text;
            ++i;
        } else {
            out += fmt[i];
        }
    }
    return tzLoadStr(out);
}

void TzError(std::string_view msg)
{
    throw Tzcommon::ERovevError(tzLoadStr(msg));
}

void TzErrorFmt(std::string_view fmt, std::initializer_list<TFmtArg> args)
{
    throw Tzcommon::ERovevError(tzFmtLoadStr(fmt, args));
}

void TzWarning(std::string_view msg)
{
    // smGet reads the mode without changing it.
    if (SilentMode(smGet) == smOff)
        RuntimeHooks::MessageBox(tzLoadStr(msg), "", RuntimeHooks::MB_OK);
}

void TzWarningFmt(std::string_view fmt, std::initializer_list<TFmtArg> args)
{
    if (SilentMode(smGet) == smOff)
        RuntimeHooks::MessageBox(tzFmtLoadStr(fmt, args), "", RuntimeHooks::MB_OK);
}

namespace {

// A routine's name as contexts write it: "Replace/Append/PutDbfRecord", "Set_Index_To", "USE".
bool IsRoutineName(std::string_view name)
{
    if (name.empty() || !std::isupper(static_cast<unsigned char>(name.front())))
        return false;
    return std::ranges::all_of(name, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '/'; });
}

}  // namespace

// Removes the routine contexts in square brackets that end a line of an error message, for display
// to a user. For example "Cannot open: [USE]." becomes "Cannot open": the bracket follows a space,
// ends the line apart from the full stop, and holds a routine name. Brackets that miss one of
// these conditions stay in the text.
std::string WithoutRoutineNames(std::string_view message)
{
    std::string out;
    out.reserve(message.size());
    std::size_t at = 0;
    while (at < message.size()) {
        const std::size_t open = message.find('[', at);
        if (open == std::string_view::npos) {
            out.append(message.substr(at));
            break;
        }
        // A context closes the line it is on; a full stop may follow it.
        const std::size_t close = message.find(']', open);
        // Without a closing bracket end stays npos, endsLine becomes false, and the bracket is
        // kept as ordinary text.
        std::size_t end = close == std::string_view::npos ? close : close + 1;
        if (end != std::string_view::npos && end < message.size() && message[end] == '.')
            ++end;
        const bool endsLine = end != std::string_view::npos && (end == message.size() || message[end] == '\r' || message[end] == '\n');
        const std::string_view inside =
            close == std::string_view::npos ? std::string_view() : message.substr(open + 1, close - open - 1);
        // A context follows a space: a bracket inside a word is a path's ("/home/[old]").
        const bool afterSpace = open == 0 || message[open - 1] == ' ';
        if (!endsLine || !afterSpace || !IsRoutineName(inside.substr(0, inside.find_first_of(" (,")))) {
            // The bracket itself is copied too, so the next search starts behind it. Starting at
            // the bracket would find it again and never finish.
            out.append(message.substr(at, open + 1 - at));
            at = open + 1;
            continue;
        }
        out.append(message.substr(at, open - at));
        // Drops the blanks and the colon that introduced the context, which would otherwise be
        // left hanging at the end of the line.
        while (!out.empty() && (out.back() == ' ' || out.back() == ':'))
            out.pop_back();
        at = end;
    }
    return out;
}

void TzLog(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

// Returns the mode that was in force before the call, so a caller can silence warnings and put the
// old mode back later. smGet changes nothing.
TTzSilentMode SilentMode(TTzSilentMode mode)
{
    TTzSilentMode was = silentMode;
    if (mode != smGet)
        silentMode = mode;
    return was;
}

bool SetAutoHaltOff()
{
    return Tzcommon::SetAutoHalt(false);
}

bool SetAutoHaltOn()
{
    return Tzcommon::SetAutoHalt(true);
}

void Delay(int milliseconds)
{
    // The steady clock is not disturbed when the system time is changed during the wait.
    auto start = std::chrono::steady_clock::now();
    // Messages are processed at least once, even for 0 milliseconds, and handlers run from here
    // may change the caller's data. The wait ends early once the application is terminating.
    do {
        RuntimeHooks::ProcessMessages();
    } while (!RuntimeHooks::ApplicationTerminating() &&
             std::chrono::steady_clock::now() - start < std::chrono::milliseconds(milliseconds));
}

std::string TrimALL(std::string_view s)
{
    return Tzcommon::TrimAll(s);
}

// Trims and lower-cases the name, then cuts it at the first character outside a-z, 0-9 and the
// underscore. "Cust-No" becomes "cust" and the result is false, telling the caller that something
// was lost. An empty name gives true. Accented letters are lowered as well, but they still end the
// name.
bool NormalizeName(std::string& s)
{
    s = QString::fromLocal8Bit(TrimALL(s).c_str()).toLower().toLocal8Bit().toStdString();
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (!((c >= '0' && c <= '9') || c == '_' || (c >= 'a' && c <= 'z'))) {
            s.resize(i);
            return false;
        }
    }
    return true;
}

std::string NormalizedCopy(std::string_view s)
{
    std::string copy(s);
    NormalizeName(copy);
    return copy;
}

// ---- Locale ----------------------------------------------------------------------------------

TLocaleSettings SystemLocaleSettings()
{
    QLocale locale = QLocale::system();
    TLocaleSettings s;
    s.ShortDateFormat = locale.dateFormat(QLocale::ShortFormat).toStdString();
    // Takes the first character that is not a letter, a blank or a quote: "dd.MM.yyyy" gives the
    // full stop. If there is none, the default of TLocaleSettings stays.
    for (char c : s.ShortDateFormat)
        if (!std::isalpha(static_cast<unsigned char>(c)) && c != ' ' && c != '\'') {
            s.DateSeparator = c;
            break;
        }
    // The engine and the framework hold a separator in a single char, so one that is longer or
    // outside ASCII is replaced by the fallback.
    auto single = [](const QString& text, char fallback) {
        return text.size() == 1 && text[0].unicode() < 0x80 ? static_cast<char>(text[0].unicode()) : fallback;
    };
    s.DecimalSeparator = single(locale.decimalPoint(), '.');
    s.ThousandSeparator = single(locale.groupSeparator(), ',');
    return s;
}

void TzReadEnvSettings(const TLocaleSettings& locale)
{
    Tzcommon::ThousandsSeparator = locale.ThousandSeparator;
    Tzcommon::DecimalSymbol = locale.DecimalSeparator;
    // The engine's decimal symbol and the framework's decimal separator stay equal.
    Numbers::FormatSettings.DecimalSeparator = locale.DecimalSeparator;
    Numbers::FormatSettings.ThousandSeparator = locale.ThousandSeparator;
    // A format with four year letters turns the century on. The upper-casing makes "yyyy" count as
    // well.
    Tzcommon::CenturyOn = Strings::UpperCaseAscii(locale.ShortDateFormat).find("YYYY") != std::string::npos;
    Tzcommon::DateFormat = 0;
    uint8_t style = 0;
    char first = locale.ShortDateFormat.empty() ? '\0' : locale.ShortDateFormat[0];
    // The first letter of the short date format picks the style, and the separator refines it for
    // formats that begin with the day: dd-MM-yyyy gives 3, dd.MM.yyyy gives 5, dd/MM/yyyy gives 2.
    // A year in front gives 1; anything else, such as M/d/yy, stays at 0.
    if (first == 'D' || first == 'd')
        style = locale.DateSeparator == '-' ? 3 : locale.DateSeparator == '.' ? 5 : 2;
    else if (first == 'Y' || first == 'y')
        style = 1;
    Tzcommon::Set_Date(style);
}

void TzReadEnvSettings()
{
    TzReadEnvSettings(SystemLocaleSettings());
}

const TBooleanWords& BooleanWords()
{
    return booleanWords;
}

void Initialization()
{
    FG_REQUIRE(EngineStartup::EngineRunning());  // a later start would reset the settings read here
    booleanWords.Yes = CutTo(tzLoadStr(_SYesWord), MaxBooleanWord);
    booleanWords.No = CutTo(tzLoadStr(_SNoWord), MaxBooleanWord);
    booleanWords.True = "True";
    booleanWords.False = "False";
    TzReadEnvSettings();
}

// ---- Dates -----------------------------------------------------------------------------------

TDateTime TzStrToDatePrim(std::string_view s, bool fallback)
{
    // Reads a date text in the engine's current style and returns a framework date, with 0 for no
    // date. Leading blanks go before the cut to ten characters, so they use up none of the room.
    Tzcommon::String10 d(CutTo(Tzcommon::LTrim(s), MaxDateText));
    if (Timedate::TzValidateDate(d)) {
        if (d == Tzcommon::EmptyDate(Tzcommon::DateFormat))
            return 0;
        // The engine's own day numbers read the text in the current style and century window.
        uint16_t savedError = Tzcommon::DBFError;
        // The halt is off during the conversion so that a date the engine cannot convert leads to
        // 0 here. The caller's error word is put back afterwards, so reading a date does not
        // change it.
        Tzcommon::TAutoHaltOff quiet;
        int32_t j = Timedate::JulianFromDate(d.view());
        bool ok = Tzcommon::DBFError == 0;
        Tzcommon::DBFError = savedError;
        return ok ? static_cast<TDateTime>(j - JulianOfDateTimeZero()) : 0;
    }
    // Reached when the engine rejects the text. The framework's parser then gets the whole text,
    // not the ten characters tried above. FromRecordBuffer passes false, so unreadable bytes in a
    // table become no date and never reach that parser.
    if (fallback && !s.empty())
        return TextToDate(std::string(s));
    return 0;
}

TDateTime TzStrToDate(std::string_view s)
{
    return TzStrToDatePrim(s, true);
}

// Writes a framework date as text in the engine's current style; false means there is no text to
// use. The time of day is dropped by rounding down, so 2.75 counts as 2, which is 1 January 1900,
// and -0.5 counts as -1, where cutting the fraction off would give 0.
bool TzDateToStr(TDateTime value, std::string& text)
{
    text.clear();
    double days = std::floor(value);
    if (!std::isfinite(days))
        return false;
    double j = days + JulianOfDateTimeZero();
    // Tested while the value is still a double, because converting one that does not fit into an
    // integer is undefined.
    if (j < 0 || j > Timedate::LastJulianDay)
        return false;
    uint16_t savedError = Tzcommon::DBFError;
    Tzcommon::String10 d = Timedate::DateFromJulian(static_cast<int32_t>(j));
    Tzcommon::DBFError = savedError;
    text = d.str();
    return !text.empty();
}

void TTzDateField::SetAsStringValue(const std::string& value)
{
    if (DataType() != ftDate) {
        TDateField::SetAsStringValue(value);
        return;
    }
    std::string v = CutTo(Tzcommon::Trim(value), MaxDateText);
    // An edit mask left unfilled holds just the separators, which is the engine's empty date. Both
    // sides are trimmed before the comparison, and a match clears the field instead of being read
    // as a date.
    if (v == Tzcommon::Trim(Tzcommon::EmptyDate(Tzcommon::DateFormat).view())) {
        TDateField::SetAsStringValue("");
        return;
    }
    SetAsDateTime(TzStrToDate(value));
}

// For these fields the size is the width in the table, which InternalInitFieldDefs puts into the
// definition. Widths from 0 to MaxNumericFieldSize pass; others are left to the inherited check.
void TTzFloatField::CheckTypeSize(int size) const
{
    if (size < 0 || size > MaxNumericFieldSize)
        TFloatField::CheckTypeSize(size);
}

void TTzIntegerField::CheckTypeSize(int size) const
{
    if (size < 0 || size > MaxNumericFieldSize)
        TIntegerField::CheckTypeSize(size);
}

// Gives the table type letter for a framework field, or a blank for null and for types without a
// counterpart here, such as ftTime. TTzDataLink::D3FieldType takes the blank as a sign to ask the
// dataset.
char GetDBaseType(const TField* field)
{
    if (!field)
        return ' ';
    switch (field->DataType()) {
    case ftString: return 'C';
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: return 'N';
    case ftBoolean: return 'L';
    case ftDate: return 'D';
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: return 'M';
    default: return ' ';
    }
}

// ---- TDbfFieldProps --------------------------------------------------------------------------

TDbfFieldProps::TDbfFieldProps(TTzDataSet&)
{
    FG_REQUIRE(Dbf4::SelectedArea() != nullptr);  // else every field address is null
    // Address 0 is the start of the typed record, where the deleted flag lies; fields count from
    // 1. The pointer leads into engine memory, so this object must not outlive the open work area.
    // CloseDbfPrim and OpenDbfPrim drop it for that reason.
    record_ = static_cast<uint8_t*>(Dbf4::FieldAddress(0));
    int count = Dbf4::FieldCount();
    for (int n = 1; n <= count; ++n) {
        auto* address = static_cast<uint8_t*>(Dbf4::FieldAddress(n));
        CreateDTField(Dbf4::Field(n).str(), Dbf4::FieldType(n), Dbf4::FieldLen(n), Dbf4::FieldDec(n),
                      static_cast<int>(address - record_));
    }
}

// Returns the field number counted from 1, or 0 when the name is unknown. Case is ignored for
// ASCII letters.
int TDbfFieldProps::FindDTField(std::string_view name) const
{
    std::string wanted = Strings::UpperCaseAscii(name);
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (Strings::UpperCaseAscii(fields_[i].Name) == wanted)
            return static_cast<int>(i) + 1;
    return 0;
}

void TDbfFieldProps::CreateDTField(const std::string& name, char type, int len, int dec, int offset)
{
    fields_.push_back(TDTField{name, type, static_cast<uint16_t>(len), static_cast<uint16_t>(dec),
                               static_cast<uint16_t>(offset)});
}

// ---- TTzDataSet: life cycle and selection ------------------------------------------------------

TTzDataSet::TTzDataSet() = default;

TTzDataSet::~TTzDataSet()
{
    try {
        // The close has to happen in this destructor. Once it has finished, virtual calls made by
        // the base classes no longer reach the store operations of this class.
        Close();
    } catch (...) {
        // A failing close must not escape a destructor; the engine's error word keeps it.
    }
    FreeFieldProps();
}

// Makes this dataset's area current before engine calls are made. Without an open area it marks
// the application as terminating, then reports the error. SetError may come back, so callers must
// test the result and leave on false.
bool TTzDataSet::SelectThisArea(std::string_view context)
{
    if (workArea_ == 0) {
        std::string message = tzLoadStr(_EDbfNotOpen) + " [" + Name + "." + std::string(context) + "]";
        RuntimeHooks::SetApplicationTerminating(true);
        Tzcommon::SetError(ecDatasetNotOpen, message);
        return false;
    }
    if (Dbf4::CurrentArea() != workArea_)
        Dbf4::Select(workArea_);
    // Set on every successful call, even if the area was already current: the flag belongs to the
    // whole engine, and another dataset or a changed TableLanguage may need a different value.
    Tzcommon::UseAnsiTables = TableLanguage == tlAnsi;
    return true;
}

std::string TTzDataSet::DatasetError(int)
{
    return Tzcommon::TzLastErrorMessage();
}

bool TTzDataSet::IsEmptyDbf()
{
    return s_IsEmptyDbf();
}

bool TTzDataSet::s_IsEmptyDbf()
{
    if (!SelectThisArea("s_IsEmptyDbf"))
        return true;
    // Both ends at once mean that there is no record to stand on. That is also so when the table
    // has records but all of them are hidden.
    return Dbf4::dBOF() && Dbf4::dEOF();
}

void TTzDataSet::FreeFieldProps()
{
    fieldProps_.reset();
    // Zero means "not known", so the next TziGetRecordSize works the size out again for the table
    // then open.
    recordSize_ = 0;
}

// Opens the file in the dataset's area and reads its fields. CloseDbfPrim leaves workArea_ at 0,
// so the number the engine settled on is read back after the open. The field properties come last
// because their constructor reads the selected, open area.
bool TTzDataSet::OpenDbfPrim(const std::string& fileName)
{
    FreeFieldProps();
    uint8_t previous = Dbf4::CurrentArea();
    Dbf4::Select(workArea_);
    if (Tzcommon::DBFError != 0) {
        uint16_t code = Tzcommon::DBFError;
        if (previous != 0)
            Dbf4::Select(previous);
        // Going back to the earlier area may clear the error word. The first code is then
        // restored, because TziOpenDataset returns it to its caller.
        if (Tzcommon::DBFError == 0)
            Tzcommon::DBFError = code;
        return false;
    }
    Tzcommon::UseAnsiTables = TableLanguage == tlAnsi;
    if (!OpenDbfRunTime(fileName))
        return false;
    Dbf4::SetIgnoreDel(hideDeletedRecs_);
    workArea_ = Dbf4::CurrentArea();
    fieldProps_ = std::make_unique<TDbfFieldProps>(*this);
    return true;
}

// The batch section is left while the area still exists. The area is then selected, because the
// calls below act on the current one and would otherwise close another dataset's table. A second
// call finds workArea_ at 0 and skips that part.
void TTzDataSet::CloseDbfPrim()
{
    LeaveBatchSection();
    if (workArea_ != 0) {
        Dbf4::Select(workArea_);
        CloseDbfRunTime();
        Dbf4::CloseWorkArea();
    }
    workArea_ = 0;
    FreeFieldProps();
}

int TTzDataSet::TziOpenDataset()
{
    if (dbfFileName_.empty())
        return Tzprimds::tziNoFileName;
    if (OpenDbfPrim(dbfFileName_))
        return Tzprimds::tziOk;
    // A failed open may leave the error word at 0, which Check would take for success, so a
    // general code stands in.
    return Tzcommon::DBFError != 0 ? Tzcommon::DBFError : Tzprimds::tziOpenFailed;
}

int TTzDataSet::TziCloseDataset()
{
    CloseDbfPrim();
    return Tzprimds::tziOk;
}

// ---- field definitions and the record area -----------------------------------------------------

void TTzDataSet::MapField(char type, int dec, TFieldType& fieldType, int& defSize, int& areaSize)
{
    // Fixes how a table field is laid out in the framework's buffer. The functions that walk the
    // buffer must take their sizes from here, or fields would be read at wrong places. N and F are
    // treated alike: with decimals they are floats, without them integers. An unknown type takes
    // no room.
    fieldType = ftUnknown;
    defSize = 0;
    areaSize = 0;
    switch (type) {
    case 'C': fieldType = ftString; areaSize = 1; break;   // plus the length, added by the caller
    case 'D': fieldType = ftDate; areaSize = DateAreaSize; break;
    case 'N':
    case 'F':
        fieldType = dec > 0 ? ftFloat : ftInteger;
        areaSize = dec > 0 ? FloatAreaSize : IntegerAreaSize;
        break;
    case 'L': fieldType = ftBoolean; areaSize = LogicalAreaSize; break;
    case 'M': fieldType = ftMemo; areaSize = MemoAreaSize; break;
    default: break;
    }
}

uint16_t TTzDataSet::CalculateFRecSize() const
{
    if (!fieldProps_)
        return 0;
    // Byte 0 holds the deleted flag, so the fields start at 1. A table with a character field of
    // 10, a date and a number with decimals needs 1 + 11 + DateAreaSize + FloatAreaSize; the 11
    // are the length byte and the text.
    int size = 1;
    for (int n = 1; n <= fieldProps_->FieldCount(); ++n) {
        TFieldType t;
        int defSize, area;
        MapField(fieldProps_->FieldType(n), fieldProps_->FieldDec(n), t, defSize, area);
        if (t == ftString)
            area += fieldProps_->FieldLen(n);
        size += area;
    }
    return static_cast<uint16_t>(size);
}

uint16_t TTzDataSet::TziGetRecordSize()
{
    if (recordSize_ == 0)
        recordSize_ = CalculateFRecSize();
    return recordSize_;
}

void TTzDataSet::InternalOpen()
{
    // Database errors are raised again with the file name in front. The number limits follow the
    // inherited open, since they are set on the field objects and need the table's field
    // properties.
    try {
        TTzPrimDataset::InternalOpen();
    } catch (const DB::EDatabaseError& e) {
        throw DB::EDatabaseError("Cannot open " + DbfFileName() + ": " + e.Message);
    }
    LimitNumbersToTheirWidths();
}

void TTzDataSet::LimitNumbersToTheirWidths()
{
    if (!fieldProps_)
        return;
    for (int i = 0; i < FieldCount(); ++i) {
        TField* field = Fields()[i];
        const int n = TableFieldNo(field);
        // Fields that have no table field behind them give 0 and keep their own limits.
        if (n < 1 || (fieldProps_->FieldType(n) != 'N' && fieldProps_->FieldType(n) != 'F'))
            continue;
        const NumberRange range = NumberRangeOf(fieldProps_->FieldLen(n), fieldProps_->FieldDec(n));
        if (range.Min == 0 && range.Max == 0)
            continue;
        if (auto* integer = dynamic_cast<DB::TIntegerField*>(field)) {
            // Within the field's own type first (a width of 20 passes 64 bits).
            integer->MinValue = static_cast<int64_t>(std::max(range.Min, static_cast<double>(integer->MinValue)));
            integer->MaxValue = static_cast<int64_t>(std::min(range.Max, static_cast<double>(integer->MaxValue)));
        } else if (auto* real = dynamic_cast<DB::TFloatField*>(field)) {
            real->MinValue = range.Min;
            real->MaxValue = range.Max;
        }
    }
}

// Width 8 with 2 decimals leaves 5 places before the point, so the range is -9999.99 to 99999.99,
// and both ends fill exactly 8 characters. Width 5 without decimals gives -9999 to 99999. Width 3
// with 2 decimals leaves no place, and {0, 0} then tells LimitNumbersToTheirWidths to set no
// limits.
NumberRange NumberRangeOf(int width, int decimals)
{
    // The table writes a number right-aligned in width characters, the sign and the point
    // included; one that does not fit becomes stars, which every reader takes for no value.
    const int whole = decimals > 0 ? width - decimals - 1 : width;
    const double step = std::pow(10.0, -decimals);
    // No place before the point: how such a field writes even 0.5 is the writer's guess.
    if (whole <= 0)
        return {0, 0};
    // A negative number gives one place to its sign.
    return {-(std::pow(10.0, whole - 1) - step), std::pow(10.0, whole) - step};
}

// Builds the framework's definitions and two lookup lists. fieldOffsets_ has an entry for each
// table field; defTableFields_ has one for each definition and holds its table number. They differ
// when a field gets no definition: if the second of three has an unknown type, definition 2
// belongs to table field 3.
void TTzDataSet::InternalInitFieldDefs()
{
    FieldDefs().Clear();
    fieldOffsets_.clear();
    defTableFields_.clear();
    if (!fieldProps_)
        DatabaseError(Name + ".DbfFields undefined. Set Active to TRUE");
    int size = 1;
    for (int n = 1; n <= fieldProps_->FieldCount(); ++n) {
        TFieldType t;
        int defSize, area;
        char type = fieldProps_->FieldType(n);
        MapField(type, fieldProps_->FieldDec(n), t, defSize, area);
        if (t == ftString)
            area += fieldProps_->FieldLen(n);
        if (t == ftString || t == ftFloat || t == ftInteger)
            defSize = fieldProps_->FieldLen(n);
        // A virtual file shows its memo fields as integers. The area was sized before this change,
        // so the offsets still agree with the walks that use MapField.
        if (t == ftMemo && VirtualFile())
            t = ftInteger;
        fieldOffsets_.push_back(size);
        size += area;
        if (t != ftUnknown && !fieldProps_->Field(n).empty()) {
            FieldDefs().Add(fieldProps_->Field(n), t, defSize, false);
            defTableFields_.push_back(n);
        }
    }
    recordSize_ = static_cast<uint16_t>(size);
}

// Numbers and dates get this unit's own classes: the number fields accept the table width as their
// size, and the date field reads text in the engine's style.
TFieldClass TTzDataSet::GetFieldClass(TFieldType type) const
{
    switch (type) {
    case ftInteger: return []() -> std::unique_ptr<TField> { return std::make_unique<TTzIntegerField>(); };
    case ftFloat: return []() -> std::unique_ptr<TField> { return std::make_unique<TTzFloatField>(); };
    case ftDate: return []() -> std::unique_ptr<TField> { return std::make_unique<TTzDateField>(); };
    default: return TTzPrimDataset::GetFieldClass(type);
    }
}

int TTzDataSet::TableFieldNo(const TField* field) const
{
    int def = field->FieldNo();
    if (def < 1 || def > static_cast<int>(defTableFields_.size()))
        return 0;
    return defTableFields_[static_cast<std::size_t>(def - 1)];
}

// Returns -1 for a field without a place in the buffer, which the field routines treat as nothing
// to read or write.
int TTzDataSet::AreaOffset(const TField* field) const
{
    int n = TableFieldNo(field);
    if (n < 1 || n > static_cast<int>(fieldOffsets_.size()))
        return -1;
    return fieldOffsets_[static_cast<std::size_t>(n - 1)];
}

// Copies the engine's current typed record into a framework buffer. It does not read from the
// table, so the engine must already stand on the wanted record with its contents loaded. A null
// buffer or a closed dataset is ignored.
void TTzDataSet::FromRecordBuffer(char* buffer)
{
    if (!buffer || !fieldProps_)
        return;
    const uint8_t* typed = fieldProps_->FieldAddress(0);
    buffer[0] = typed[0] ? 1 : 0;
    int pos = 1;
    for (int n = 1; n <= fieldProps_->FieldCount(); ++n) {
        const uint8_t* in = fieldProps_->FieldAddress(n);
        char* out = buffer + pos;
        int len = fieldProps_->FieldLen(n);
        int dec = fieldProps_->FieldDec(n);
        TFieldType t;
        int defSize, area;
        MapField(fieldProps_->FieldType(n), dec, t, defSize, area);
        switch (fieldProps_->FieldType(n)) {
        case 'C':
            area += len;
            std::memcpy(out, in, static_cast<std::size_t>(len) + 1);
            break;
        case 'D': {
            // The typed date is a length byte followed by text. The length is capped at ten so
            // that a bad length byte cannot make the read run into the next field.
            std::string text(reinterpret_cast<const char*>(in + 1), std::min<std::size_t>(in[0], MaxDateText));
            double v = TzStrToDatePrim(text, false);
            std::memcpy(out, &v, sizeof v);
            break;
        }
        case 'N':
        case 'F':
            if (dec > 0) {
                double v;
                std::memcpy(&v, in, sizeof v);
                // Rounded to the field's decimals, as the table stores it.
                double rounded = v;
                // The rounding goes through text: with 2 decimals, 0.30000000000000004 is
                // formatted as 0.30 and parsed back as 0.3. If the parse fails, the value is used
                // as it was.
                if (std::isfinite(v) && !Numbers::TryParseFloat(Numbers::FormatFixed(v, 0, dec), rounded))
                    rounded = v;
                std::memcpy(out, &rounded, sizeof rounded);
            } else {
                std::memcpy(out, in, IntegerAreaSize);
            }
            break;
        case 'L':
            out[0] = static_cast<char>(in[0] ? 1 : 0);
            // The second byte is cleared so that a reader that copies more than one byte gets no
            // leftover in the upper part.
            out[1] = 0;
            break;
        case 'M': std::memcpy(out, in, MemoAreaSize); break;
        default: break;
        }
        pos += area;
    }
}

// The way back: fills the typed record from a framework buffer, without writing to the table.
// fieldNo picks all fields, one field, or just the deleted flag, which is copied in each case. For
// one field the loop still runs over those before it, because their sizes give the position in the
// buffer.
void TTzDataSet::ToRecordBuffer(char* buffer, int fieldNo)
{
    if (!buffer || !fieldProps_)
        return;
    uint8_t* typed = fieldProps_->FieldAddress(0);
    typed[0] = buffer[0] ? 1 : 0;
    if (fieldNo == DeletedFlagOnly)
        return;
    int pos = 1;
    for (int n = 1; n <= fieldProps_->FieldCount(); ++n) {
        uint8_t* out = fieldProps_->FieldAddress(n);
        const char* in = buffer + pos;
        int len = fieldProps_->FieldLen(n);
        int dec = fieldProps_->FieldDec(n);
        TFieldType t;
        int defSize, area;
        MapField(fieldProps_->FieldType(n), dec, t, defSize, area);
        if (t == ftString)
            area += len;
        if (fieldNo == AllFields || fieldNo == n) {
            switch (fieldProps_->FieldType(n)) {
            case 'C': std::memcpy(out, in, static_cast<std::size_t>(len) + 1); break;
            case 'D': {
                double v;
                std::memcpy(&v, in, sizeof v);
                std::string text;
                // Zero, the value for no date, ends as the engine's empty date. So does a date
                // that cannot be written or that the engine would not read back, but in that case
                // the user is told with a message.
                Tzcommon::String10 d = Tzcommon::EmptyDate(Tzcommon::DateFormat);
                if (v != 0) {
                    Tzcommon::String10 candidate;
                    bool ok = TzDateToStr(v, text);
                    if (ok) {
                        candidate = Tzcommon::String10(Tzcommon::Trim(text));
                        ok = Timedate::TzValidateDate(candidate);
                    }
                    if (ok)
                        d = candidate;
                    else
                        RuntimeHooks::MessageBox(InvalidDateText, "", RuntimeHooks::MB_OK);
                }
                // The typed slot holds a length byte and a date text of at most ten characters.
                std::size_t size = std::min<std::size_t>(d.view().size(), MaxDateText);
                out[0] = static_cast<uint8_t>(size);
                std::memcpy(out + 1, d.view().data(), size);
                break;
            }
            case 'N':
            case 'F': std::memcpy(out, in, dec > 0 ? FloatAreaSize : IntegerAreaSize); break;
            case 'L': out[0] = in[0] ? 1 : 0; break;
            case 'M': std::memcpy(out, in, MemoAreaSize); break;
            default: break;
            }
            if (fieldNo == n)
                return;
        }
        pos += area;
    }
}

// Copies a field's value out of a buffer; false means blank. Dates are blank at 0, while a number
// of 0 or an empty text counts as a value. With a null destination it only answers the question.
bool TTzDataSet::GetFieldDataPrim(TField* field, char* recBuf, void* buffer)
{
    int off = AreaOffset(field);
    if (off < 0 || !recBuf)
        return false;
    const char* area = recBuf + off;
    TFieldType t = field->DataType();
    if (IsDateType(t)) {
        double v;
        std::memcpy(&v, area, sizeof v);
        if (v == 0)
            return false;
        if (buffer) {
            std::memset(buffer, 0, static_cast<std::size_t>(field->DataSize()));
            if (t == ftDate) {
                int32_t d = DateTimeToNativeDate(v);
                std::memcpy(buffer, &d, sizeof d);
            } else if (t == ftTime) {
                int32_t ms = DateTimeToNativeTime(v);
                std::memcpy(buffer, &ms, sizeof ms);
            } else {
                double ms = DateTimeToNativeDateTime(v);
                std::memcpy(buffer, &ms, sizeof ms);
            }
        }
        return true;
    }
    if (!buffer)
        return true;
    std::memset(buffer, 0, static_cast<std::size_t>(field->DataSize()));
    if (t == ftString) {
        std::size_t n = std::min<std::size_t>(static_cast<uint8_t>(area[0]), static_cast<std::size_t>(field->Size()));
        // area[0] is the length, so area[n] is the last character. "AB" followed by three blanks
        // starts with n at 5 and ends with 2. The buffer was zeroed above, so the copied text is
        // followed by zeros.
        while (n > 0 && area[n] == ' ')
            --n;
        std::memcpy(buffer, area + 1, n);
    } else {
        std::memcpy(buffer, area, static_cast<std::size_t>(field->DataSize()));
    }
    return true;
}

void TTzDataSet::SetFieldDataPrim(TField* field, char* recBuf, const void* buffer)
{
    int off = AreaOffset(field);
    if (off < 0 || !recBuf)
        return;
    char* area = recBuf + off;
    TFieldType t = field->DataType();
    if (buffer) {
        if (IsDateType(t)) {
            double v = 0;
            if (t == ftDate) {
                int32_t d;
                std::memcpy(&d, buffer, sizeof d);
                v = NativeDateToDateTime(d);
            } else if (t == ftTime) {
                int32_t ms;
                std::memcpy(&ms, buffer, sizeof ms);
                v = NativeTimeToDateTime(ms);
            } else {
                double ms;
                std::memcpy(&ms, buffer, sizeof ms);
                v = NativeDateTimeToDateTime(ms);
            }
            std::memcpy(area, &v, sizeof v);
        } else if (t == ftString) {
            const char* text = static_cast<const char*>(buffer);
            std::size_t n = strnlen(text, static_cast<std::size_t>(field->Size()));
            // Cleared to its full size first, so that a shorter text leaves nothing of the longer
            // one it replaces.
            std::memset(area, 0, static_cast<std::size_t>(field->Size()) + 1);
            area[0] = static_cast<char>(n);
            std::memcpy(area + 1, text, n);
        } else {
            std::memcpy(area, buffer, static_cast<std::size_t>(field->DataSize()));
        }
    } else {
        // A null source clears the field. All-zero bytes are the double 0, which is no date, or a
        // text of length 0.
        std::size_t size = IsDateType(t) ? DateAreaSize
                           : t == ftString ? static_cast<std::size_t>(field->Size()) + 1
                           : t == ftMemo ? MemoAreaSize
                                           : static_cast<std::size_t>(field->DataSize());
        std::memset(area, 0, size);
    }
    // The new value goes into the typed record at once, so engine code sees it before the record
    // is posted. Nothing is written to the table here.
    ToRecordBuffer(recBuf, TableFieldNo(field));
}

void TTzDataSet::CheckOemLetters(const TField& field, std::string_view text)
{
    // The engine stores such text in code page 437, a letter it lacks as one of the bytes left
    // over (a line-drawing character to every other reader of the table), without a word.
    std::string lacking;
    for (const char c : text) {
        const auto u = static_cast<uint8_t>(c);
        // Converts the letter to the table's code page and compares what comes back. If the two
        // stand for different characters, the code page lacks the letter; the euro sign is such a
        // case. Each lacking letter is listed once.
        if (CodePages::OemToUnicode(CodePages::AnsiToOemChar(u)) != CodePages::AnsiToUnicode(u) &&
            lacking.find(c) == std::string::npos)
            lacking += (lacking.empty() ? "" : ", ") + std::string(1, c);
    }
    if (!lacking.empty())
        DatabaseErrorFmt(OemLettersLacking, {std::string(text), field.DisplayName(), lacking});
}

int TTzDataSet::TziGetField(TField* field, char* recBuf, char* dest, bool& isBlank)
{
    // A null destination still answers whether the value is blank (a blank date is null).
    isBlank = !GetFieldDataPrim(field, recBuf, dest);
    return Tzprimds::tziOk;
}

int TTzDataSet::TziPutField(TField* field, char* recBuf, const char* source)
{
    // Checked before anything is stored, so a refused text leaves the buffer and the typed record
    // as they were.
    if (source && field->DataType() == ftString && TableLanguage == tlOem)
        CheckOemLetters(*field, std::string_view(source, strnlen(source, static_cast<std::size_t>(field->Size()))));
    SetFieldDataPrim(field, recBuf, source);
    return Tzprimds::tziOk;
}

// ---- navigation --------------------------------------------------------------------------------

namespace {

// The engine's halt off while a dataset whose errors raise reads.
class TQuietRoad {
public:
    // The halt stays off for as long as this object lives, so it must be created before the first
    // engine call of a method. For datasets whose errors do not raise it does nothing.
    explicit TQuietRoad(const TTzDataSet& ds)
    {
        if (ds.EngineErrorsRaise())
            off_.emplace();
    }

private:
    std::optional<Tzcommon::TAutoHaltOff> off_;
};

}  // namespace

int TTzDataSet::TziSetToBegin()
{
    const TQuietRoad quiet(*this);
    if (!SelectThisArea("TziSetToBegin"))
        return ecDatasetNotOpen;
    Dbf4::GoTopWhile();
    // The engine stands on the first record, but the dataset counts as being before it. The next
    // TziGetNextRecord therefore returns that record instead of stepping over it.
    atBeginning_ = true;
    atEnd_ = false;
    return Tzprimds::tziOk;
}

int TTzDataSet::TziSetToEnd()
{
    const TQuietRoad quiet(*this);
    if (!SelectThisArea("TziSetToEnd"))
        return ecDatasetNotOpen;
    Dbf4::GoBottomWhile();
    atEnd_ = true;
    atBeginning_ = false;
    return Tzprimds::tziOk;
}

int TTzDataSet::TziGetRecord(char* buffer, int& recNo)
{
    const TQuietRoad quiet(*this);
    // The flags come before the engine is asked, because it stands on a real record even when the
    // dataset is before the first or after the last one.
    if (atBeginning_)
        return Tzprimds::tziBof;
    if (atEnd_)
        return Tzprimds::tziEof;
    if (!SelectThisArea("TziGetRecord"))
        return ecDatasetNotOpen;
    if (Dbf4::dEOF() && Dbf4::dBOF())
        return Tzprimds::tziEof;
    if (buffer) {
        // Reads the current record again, so the buffer gets what the table holds now. A caller
        // that passes no buffer gets the number without this read.
        Dbf4::Skip(0);
        // Read with the halt off: a record another program took away is an error, not a row.
        if (EngineErrorsRaise() && Tzcommon::DBFError != 0)
            return Tzcommon::DBFError;
        FromRecordBuffer(buffer);
    }
    recNo = Dbf4::RecNo();
    return Tzprimds::tziOk;
}

// With three records, calls after TziSetToBegin return 1, 2 and 3. The fourth passes the end,
// steps back to record 3 and sets atEnd_. A following TziGetPriorRecord then clears the flag and
// returns 3 again without moving.
int TTzDataSet::TziGetNextRecord(char* buffer, int& recNo)
{
    const TQuietRoad quiet(*this);
    if (atEnd_)
        return Tzprimds::tziEof;
    if (!SelectThisArea("TziGetNextRecord"))
        return ecDatasetNotOpen;
    if (atBeginning_) {
        Dbf4::Skip(0);
        atBeginning_ = false;
    } else if (!Dbf4::dEOF()) {
        Dbf4::Skip(1);
    }
    if (Dbf4::dEOF()) {
        // Stepping back keeps the engine on a real record. An empty table has none, so no step is
        // tried there.
        if (!Dbf4::dBOF())
            Dbf4::Skip(-1);
        atEnd_ = true;
        return Tzprimds::tziEof;
    }
    if (buffer)
        FromRecordBuffer(buffer);
    recNo = Dbf4::RecNo();
    return Tzprimds::tziOk;
}

// Mirrors TziGetNextRecord: coming from the end it first returns the record the engine already
// stands on, and it steps back only on later calls.
int TTzDataSet::TziGetPriorRecord(char* buffer, int& recNo)
{
    const TQuietRoad quiet(*this);
    if (atBeginning_)
        return Tzprimds::tziBof;
    if (!SelectThisArea("TziGetPriorRecord"))
        return ecDatasetNotOpen;
    if (atEnd_) {
        Dbf4::Skip(0);
        atEnd_ = false;
    } else if (!Dbf4::dBOF()) {
        Dbf4::Skip(-1);
    }
    // An empty table (or one whose records are all hidden) stands on the phantom record.
    if (Dbf4::dBOF() || Dbf4::dEOF()) {
        atBeginning_ = true;
        return Tzprimds::tziBof;
    }
    if (buffer)
        FromRecordBuffer(buffer);
    recNo = Dbf4::RecNo();
    return Tzprimds::tziOk;
}

int TTzDataSet::SafeGo(int recNo)
{
    const TQuietRoad quiet(*this);
    if (!SelectThisArea("SafeGo"))
        return ecDatasetNotOpen;
    if (Dbf4::SafeGo(recNo)) {
        atBeginning_ = false;
        atEnd_ = false;
        return Tzprimds::tziOk;
    }
    // A record that cannot be reached is not reported as an error. The dataset goes to its end and
    // the caller gets the result of that move, normally success.
    return TziSetToEnd();
}

int TTzDataSet::TziSetToSeqNo(int seqNo)
{
    return SafeGo(seqNo);
}

int TTzDataSet::TziSetToBookmark(const void* bookmark)
{
    int32_t recNo;
    // A bookmark is the record number as four bytes. It is copied with memcpy because the pointer
    // may not be aligned for an integer.
    std::memcpy(&recNo, bookmark, sizeof recNo);
    return SafeGo(recNo);
}

int TTzDataSet::TziGetBookmark(char* dest)
{
    int32_t recNo = 1;
    if (SelectThisArea("TziGetBookmark"))
        recNo = Dbf4::RecNo();
    std::memcpy(dest, &recNo, sizeof recNo);
    return Tzprimds::tziOk;
}

int TTzDataSet::TziCompareBookmarks(const void* bookmark1, const void* bookmark2, int& result)
{
    int32_t a, b;
    std::memcpy(&a, bookmark1, sizeof a);
    std::memcpy(&b, bookmark2, sizeof b);
    // The order is that of record numbers, which need not be the order in which the records are
    // shown.
    result = a < b ? -1 : a > b ? 1 : 0;
    return Tzprimds::tziOk;
}

int TTzDataSet::TziGetRecordCount()
{
    const TQuietRoad quiet(*this);
    // This method returns a count, so an error code here would be read as that many records.
    if (!SelectThisArea("TziGetRecordCount"))
        return 0;
    return Dbf4::RecCount();
}

int TTzDataSet::TziForceReread()
{
    const TQuietRoad quiet(*this);
    if (!SelectThisArea("TziForceReread"))
        return ecDatasetNotOpen;
    Dbf4::Skip(0);
    return Tzprimds::tziOk;
}

// A field's value comes without the blanks that pad it in the table, so a whole-value match
// compares the value padded to the width of its character field.
Variant TTzDataSet::PaddedCharacterValues(const std::string& keyFields, const Variant& keyValues)
{
    // Field numbers, types and lengths are taken from the current area, so the caller must have
    // selected it. keyFields is split at semicolons, and names and values belong together by
    // position.
    std::vector<std::string> names;
    for (std::size_t from = 0;;) {
        std::size_t semi = keyFields.find(';', from);
        names.push_back(TrimALL(keyFields.substr(from, semi == std::string::npos ? std::string::npos : semi - from)));
        if (semi == std::string::npos)
            break;
        from = semi + 1;
    }
    auto pad = [](const std::string& name, const Variant& v) {
        // "AB" for a character field of width 5 becomes "AB" and three blanks. Values that are
        // longer, not strings, or meant for other field types pass unchanged.
        uint8_t n = Dbf4::FieldNo(name);
        if (n == 0 || Dbf4::FieldType(n) != 'C' || v.VarType() != Variants::TVarType::varString)
            return v;
        std::string text = v.AsString();
        if (text.size() < Dbf4::FieldLen(n))
            text.append(Dbf4::FieldLen(n) - text.size(), ' ');
        return Variant(text);
    };
    if (names.size() == 1 && !keyValues.IsArray())
        return pad(names[0], keyValues);
    // Several names with a single value cannot be paired, so the value is handed on as it came.
    if (!keyValues.IsArray())
        return keyValues;
    std::vector<Variant> padded = keyValues.Elements();
    for (std::size_t i = 0; i < padded.size() && i < names.size(); ++i)
        padded[i] = pad(names[i], padded[i]);
    return Variant::Array(std::move(padded));
}

bool TTzDataSet::TziLocateRecord(const std::string& keyFields, const Variant& keyValues, TLocateOptions options,
                                 bool syncCursor)
{
    if (!SelectThisArea("TziLocateRecord"))
        return false;
    // A partial key must stay unpadded: the added blanks would be compared too and would stop "AB"
    // from matching "ABC".
    const bool exact = (options & loPartialKey) == 0;
    bool found = Dbf4::LocateValid(keyFields, exact ? PaddedCharacterValues(keyFields, keyValues) : keyValues,
                                   (options & loCaseInsensitive) != 0, exact, syncCursor);
    // A search that does not move the cursor leaves the flags alone, so the dataset keeps its
    // position before the first or after the last record.
    if (found && syncCursor) {
        atBeginning_ = false;
        atEnd_ = false;
    }
    return found;
}

// ---- writing -----------------------------------------------------------------------------------

int TTzDataSet::TziInitRecord(char*)
{
    if (!SelectThisArea("TziInitRecord"))
        return ecDatasetNotOpen;
    Dbf4::ClearRecord();
    return Tzprimds::tziOk;
}

int TTzDataSet::TziAppendRecord(char* buffer)
{
    if (!SelectThisArea("TziAppendRecord"))
        return ecDatasetNotOpen;
    // A buffer copied from a deleted record would carry its flag into the new one. This has to
    // come before the copy into the typed record, which is what the append writes.
    buffer[0] = 0;
    ToRecordBuffer(buffer, AllFields);
    s_AppendWithLock();
    // The new record is now the current one, so neither end applies any more.
    atBeginning_ = false;
    atEnd_ = false;
    return Tzprimds::tziOk;
}

int TTzDataSet::TziInsertRecord(char* buffer)
{
    // New records always go to the end of the table.
    return TziAppendRecord(buffer);
}

int TTzDataSet::TziModifyRecord(char* buffer, bool)
{
    // At either end the engine still stands on the first or last record. Without these two tests
    // that record would be overwritten.
    if (atBeginning_)
        return Tzprimds::tziBof;
    if (atEnd_)
        return Tzprimds::tziEof;
    if (!SelectThisArea("TziModifyRecord"))
        return ecDatasetNotOpen;
    ToRecordBuffer(buffer, AllFields);
    s_ReplaceWithLock();
    return Tzprimds::tziOk;
}

int TTzDataSet::TziDeleteRecord()
{
    if (!SelectThisArea("TziDeleteRecord"))
        return ecDatasetNotOpen;
    s_DeleteWithLock();
    return Tzprimds::tziOk;
}

void TTzDataSet::Post()
{
    TDataSetState s = State();
    // Outside the editing states Post does nothing.
    if (s != dsEdit && s != dsInsert && s != dsSetKey)
        return;
    TTzPrimDataset::Post();
    // The posted record may leave nothing to show, for instance when it is hidden, and the
    // framework's buffers are then brought in line with the empty view.
    if (s_IsEmptyDbf())
        Resync(0);
}

void TTzDataSet::InternalCancel()
{
    InitActiveBuffer();
}

// ---- keeping in step ---------------------------------------------------------------------------

void TTzDataSet::DoSyncDbfs()
{
    // A record being inserted has no place in the table to move to, so its values are copied into
    // the typed record. In other states the engine is moved to the active record.
    if (State() == dsInsert)
        ToRecordBuffer(ActiveBuffer(), AllFields);
    else
        UpdateCursorPos();
}

// Brings the dataset in line after the engine's cursor was moved from outside. A pending engine
// error stops it, and unfinished edits are dropped without being posted.
void TTzDataSet::SyncControls()
{
    if (Tzcommon::DBFError != 0)
        return;
    TDataSetState s = State();
    if (s == dsEdit || s == dsInsert || s == dsSetKey)
        SetState(dsBrowse);
    if (!s_IsEmptyDbf()) {
        // The engine was placed on a real record, so flags left from earlier moves would be wrong
        // and would make the reads report an end.
        atBeginning_ = false;
        atEnd_ = false;
        Resync(rmExact);
    } else {
        InitActiveBuffer();
        // With both flags set, a read in either direction reports its end at once without moving
        // the engine.
        atBeginning_ = true;
        atEnd_ = true;
        Resync(0);
    }
    DoAfterScroll();
}

void TTzDataSet::SyncBuffers()
{
    // The active buffer is saved in a single slot, which SyncBuffersX restores. The two calls must
    // be paired and cannot be nested, as a second save overwrites the first.
    PushActiveBuffer();
    FromRecordBuffer(ActiveBuffer());
}

void TTzDataSet::SyncBuffersX()
{
    PopActiveBuffer();
}

// Opens a section in which code changes the engine's typed fields directly. The buffer goes into
// the typed record here, and EndRefreshingControls brings the changed values back, so values set
// in the buffer in between would be lost.
void TTzDataSet::BeginRefreshingControls()
{
    TDataSetState s = State();
    if (s != dsEdit && s != dsInsert && s != dsSetKey)
        SetState(dsEdit);
    ToRecordBuffer(ActiveBuffer(), AllFields);
}

void TTzDataSet::EndRefreshingControls()
{
    FromRecordBuffer(ActiveBuffer());
    if (!ControlsDisabled())
        DataEvent(deLayoutChange, 0);
    // The changes did not pass through the field objects, so the flag is set here to mark the
    // record as changed.
    SetModified(true);
}

// ---- properties --------------------------------------------------------------------------------

void TTzDataSet::SetDbfFileName(const std::string& name)
{
    // Remembered before the close below, so that a dataset that was open is opened again on the
    // new file. While the component is loading, it is neither closed nor reopened here.
    bool wasActive = Active();
    if (VirtualFile())
        VirtualFileModified();
    else if (!Loading)
        Close();
    std::string n = TrimALL(name);
    // A name ending in a full stop is a way to ask for a file without an extension, so nothing is
    // added to it.
    if (!n.empty() && n.back() != '.')
        n = Tzcommon::AddExt(n, "DBF").str();
    dbfFileName_ = n;
    if (!Loading && wasActive)
        Open();
}

void TTzDataSet::SetHideDeletedRecs(bool value)
{
    if (value == hideDeletedRecs_)
        return;
    // For a closed dataset storing the value is enough, as OpenDbfPrim applies it on opening.
    hideDeletedRecs_ = value;
    if (!Active())
        return;
    // The engine is first put on the record the user sees, so that the refresh under the new
    // setting starts from there.
    UpdateCursorPos();
    if (!SelectThisArea("SetHideDeletedRecs"))
        return;
    Dbf4::SetIgnoreDel(value);
    Dbf4::SpecialRefresh();
    SyncControls();
}

bool TTzDataSet::GetActiveDeleted() const
{
    char* active = ActiveBuffer();
    return Active() && active && !IsEmpty() && active[0] != 0;
}

void TTzDataSet::SetActiveDeleted(bool value)
{
    // Past this test the state is known to differ: value true means a record to delete, false one
    // to restore. Byte 0 of the active buffer holds the flag.
    if (GetActiveDeleted() == value)
        return;
    if (value) {
        if (!IsEmpty())
            Delete();
        return;
    }
    CheckActive();
    if (State() == dsInsert || State() == dsSetKey) {
        Cancel();
        return;
    }
    // Lets pending edits be settled before the engine is moved and the record restored. Afterwards
    // the buffers are read again, since they still hold the old flag.
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeRestore();
    UpdateCursorPos();
    if (!SelectThisArea("SetActiveDeleted"))
        return;
    s_RestoreWithLock();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync(0);
    DoAfterRestore();
}

void TTzDataSet::ActiveToTypedRecord()
{
    ToRecordBuffer(ActiveBuffer(), AllFields);
}

// ---- table structure ---------------------------------------------------------------------------

void TTzDataSet::CheckFieldRecord(FieldRecord& rec)
{
    const FieldRecord before = rec;
    char type = static_cast<char>(std::toupper(static_cast<unsigned char>(rec.FieldType)));
    // These types are turned into memo fields without a warning: the test for changes below
    // compares with the type after this step, not with the one given.
    if (type == 'B' || type == 'G' || type == 'P')
        type = 'M';
    const char memoMapped = type;
    int len = rec.FieldLen;
    int dec = rec.FieldDec;
    if (type == '\0' || !std::strchr("CDFLMN", type))
        type = 'C';
    // F is stored exactly as N, so it gets N's limits.
    if (type == 'N' || type == 'F') {
        if (len > MaxNumericLength)
            len = MaxNumericLength;
        if (dec > MaxNumericDecimals)
            dec = MaxNumericDecimals;
        // Keeps room for a digit and the point. Length 5 with 4 decimals is reduced to 3 decimals,
        // and length 2 with 1 decimal to none.
        if (dec != 0 && len - dec < MinNumericIntegerPart)
            dec = len > MinNumericIntegerPart ? len - MinNumericIntegerPart : 0;
    }
    if (type == 'C' && len > MaxCharacterLength) {
        len = MaxCharacterLength;
        dec = 0;
    }
    bool changed = type != memoMapped || len != before.FieldLen || dec != before.FieldDec;
    if (changed) {
        std::string name = before.Fldname.str();
        TzWarningFmt(_WInvalidFldDefinition,
                     {Name, name, std::string(1, before.FieldType), int(before.FieldLen), int(before.FieldDec), name,
                      std::string(1, type), len, dec});
    }
    rec.FieldType = type;
    rec.FieldLen = static_cast<uint8_t>(len);
    rec.FieldDec = static_cast<uint8_t>(dec);
}

TTzDataSet::TLineResult TTzDataSet::ParseFieldLine(const std::string& line, FieldRecord& rec)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (int k = 0; k <= CommasPerFieldLine; ++k) {
        // Missing parts become empty strings, so four parts exist in any case. start goes past the
        // end only when the last part has been taken; a line that ends in a comma still yields its
        // empty last part.
        if (start > line.size()) {
            parts.emplace_back();
            continue;
        }
        std::size_t comma = line.find(',', start);
        std::string part = comma == std::string::npos ? CutTo(line.substr(start), MaxLinePart)
                                                      : line.substr(start, comma - start);
        parts.push_back(TrimALL(part));
        start = comma == std::string::npos ? line.size() + 1 : comma + 1;
    }
    rec = FieldRecord{};
    rec.Fldname = Tzcommon::String10(CutTo(parts[0], Tzdbflow::Layout::MaxFieldNameLength));
    rec.FieldType = parts[1].empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(parts[1][0])));
    // A line of this type defines no field. It is passed over, while a refused line makes
    // CreateTheDatabase give up.
    if (rec.FieldType == 'X')
        return TLineResult::NoField;
    int32_t len = Tzutils::IntegerVal(parts[2]);
    int32_t dec = Tzutils::IntegerVal(parts[3]);
    // A header holds one byte for each; a larger value would silently become its low byte.
    if (len < 0 || len > MaxByteValue || dec < 0 || dec > MaxByteValue) {
        TzWarningFmt(_WFieldSizeOutOfRange, {Name, line});
        return TLineResult::Refused;
    }
    rec.FieldLen = static_cast<uint8_t>(len);
    rec.FieldDec = static_cast<uint8_t>(dec);
    rec.FieldOff = 0;
    // Virtual files hold a number in place of a memo. With no decimals it becomes an integer, as
    // in InternalInitFieldDefs.
    if (VirtualFile() && rec.FieldType == 'M') {
        rec.FieldType = 'N';
        rec.FieldLen = 10;
        rec.FieldDec = 0;
    }
    CheckFieldRecord(rec);
    return TLineResult::Field;
}

bool TTzDataSet::DefineFieldRecord(const std::string& line, FieldRecord& rec)
{
    return ParseFieldLine(line, rec) == TLineResult::Field;
}

bool TTzDataSet::CreateTheDatabase()
{
    if (dbfFields_.Count() <= 0) {
        TzWarning(_WFieldListEmpty);
        return false;
    }
    Tzdbflow::FieldArray fields;
    fields.reserve(static_cast<std::size_t>(dbfFields_.Count()));
    // All lines are parsed before the file is created, so a bad line leaves no half-made table.
    for (int i = 0; i < dbfFields_.Count(); ++i) {
        std::string line = dbfFields_[i];
        if (std::count(line.begin(), line.end(), ',') != CommasPerFieldLine)
            return false;
        FieldRecord rec;
        TLineResult r = ParseFieldLine(line, rec);
        if (r == TLineResult::Refused)
            return false;
        if (r == TLineResult::Field)
            fields.push_back(rec);
    }
    // With the halt off, a failed creation comes back through the error word and becomes the
    // result.
    Tzcommon::TAutoHaltOff quiet;
    Tzdbflow::dbfRecord table;
    Tzdbflow::CreateDbf(table, Strings::ShortString<255>(dbfFileName_), static_cast<int>(fields.size()), fields);
    return Tzcommon::DBFError == 0;
}

void TTzDataSet::GetStoredFieldList(StringLists::TStrings& list, bool sorted) const
{
    StringLists::TStringList temp;
    // Sorting is switched on before the lines are added. Collecting them in a temporary list first
    // also means the target is cleared only when the result is complete.
    temp.SetSorted(sorted);
    for (int i = 0; i < dbfFields_.Count(); ++i)
        temp.Add(dbfFields_[i]);
    list.Clear();
    list.Assign(temp);
}

void TTzDataSet::GetCurrentFieldList(StringLists::TStrings& list, bool sorted) const
{
    StringLists::TStringList temp;
    temp.SetSorted(sorted);
    if (fieldProps_)
        for (int n = 1; n <= fieldProps_->FieldCount(); ++n)
            temp.Add(Strings::LowerCaseAscii(fieldProps_->Field(n)) + ", " + std::string(1, fieldProps_->FieldType(n)) +
                     ", " + std::to_string(fieldProps_->FieldLen(n)) + ", " + std::to_string(fieldProps_->FieldDec(n)));
    list.Clear();
    list.Assign(temp);
}

uint8_t TTzDataSet::NumberOfDbfFields() const
{
    return fieldProps_ ? static_cast<uint8_t>(fieldProps_->FieldCount()) : 0;
}

int TTzDataSet::PropsFieldNo(const TField* field) const
{
    // Looks the field up by name, unlike TableFieldNo, which goes by the definition's number. The
    // result is 0 for null, for a closed dataset and for an unknown name.
    return field && fieldProps_ ? fieldProps_->FindDTField(field->FieldName()) : 0;
}

char TTzDataSet::D3FieldType(const TField* field, char defaultValue) const
{
    int n = PropsFieldNo(field);
    return n > 0 ? fieldProps_->FieldType(n) : defaultValue;
}

int TTzDataSet::D3FieldDec(const TField* field, int defaultValue) const
{
    int n = PropsFieldNo(field);
    return n > 0 ? fieldProps_->FieldDec(n) : defaultValue;
}

int TTzDataSet::D3FieldLen(const TField* field, int defaultValue) const
{
    int n = PropsFieldNo(field);
    return n > 0 ? fieldProps_->FieldLen(n) : defaultValue;
}

int TTzDataSet::D3EditLen(const TField* field, int defaultValue) const
{
    int n = PropsFieldNo(field);
    if (n == 0)
        return defaultValue;
    switch (fieldProps_->FieldType(n)) {
    case 'L': {
        const TBooleanWords& w = BooleanWords();
        // A logical field is edited as a word, so the longest of the four decides; with "False"
        // among them that is at least 5 once Initialization has run.
        return static_cast<int>(std::max({w.Yes.size(), w.No.size(), w.True.size(), w.False.size()}));
    }
    case 'M': return MemoEditWidth;
    default: return fieldProps_->FieldLen(n);
    }
}

// ---- TTzDataLink -------------------------------------------------------------------------------

TTzDataSet* TTzDataLink::TzDataSet() const
{
    // Null when the link has no dataset or one of another class. The callers then use their
    // default values.
    return dynamic_cast<TTzDataSet*>(DataSet());
}

char TTzDataLink::D3FieldType() const
{
    // The framework's own type comes first; the table is asked only when that gives a blank.
    char t = GetDBaseType(tzField_);
    if (t == ' ')
        if (TTzDataSet* ds = TzDataSet())
            t = ds->D3FieldType(tzField_, ' ');
    return t;
}

int TTzDataLink::D3FieldDec() const
{
    TTzDataSet* ds = TzDataSet();
    return ds ? ds->D3FieldDec(tzField_, 0) : 0;
}

int TTzDataLink::D3FieldLen() const
{
    // The display width serves when the dataset is of another class or does not know the field.
    int width = tzField_ ? tzField_->DisplayWidth() : 0;
    TTzDataSet* ds = TzDataSet();
    return ds ? ds->D3FieldLen(tzField_, width) : width;
}

int TTzDataLink::D3EditLen() const
{
    TTzDataSet* ds = TzDataSet();
    return ds ? ds->D3EditLen(tzField_, 0) : 0;
}

void TTzDataLink::SwitchActiveRecord(int index)
{
    if (ActiveRecord() == index)
        return;
    SetActiveRecord(index);
    // The typed record must follow the row just made active, or engine code that reads fields
    // would see the values of the previous row.
    if (TTzDataSet* ds = TzDataSet())
        ds->ActiveToTypedRecord();
}

}  // namespace Ucommon
