// The dataset layer's common unit: its message table and reporting routines (errors, warnings
// under a process-wide silent mode), the copy of the user's locale into the engine, name
// helpers, and TTzDataSet, the framework dataset over one engine work area: field mapping in
// both directions between the work area's typed record and the framework's record buffer,
// navigation flags that keep the engine off its end-of-file phantom record, hidden deleted
// records, the typed date, float and integer fields, and the table structure lists
// (DbfFields lines, table creation, field properties for data controls).
//
// The table components derive from TTzDataSet and supply the file opening and the locked
// writes.  Call Initialization() once after EngineStartup::StartEngine.  User-interface thread
// only; not re-entrant.  Several datasets share the engine's single selected area, so every
// operation selects its own area first.
//
// Sources: Ucommon.cpp, Ucommon_ReadBatch.cpp (a batch of reads under one read section).
//
// Decisions: docs/engine.md, section "The dataset layer".
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dataset/Atzgrids.h"
#include "engine/dataset/Tzprimds.h"
#include "engine/storage/Tzdbflow.h"
#include "framework/dataset/DB.h"
#include "framework/runtime/text/StringLists.h"

namespace Dbf4 {
class TRecordReader;
}

namespace Ucommon {

// ---- Messages --------------------------------------------------------------------------------

// One text of the message table; Id is its stable string identifier.
struct TMessage {
    uint16_t Id;
    const char* Name;
    const char* Text;
};

inline constexpr const char* _EDbfNotOpen = "Database is not open";
inline constexpr const char* _EFieldNotInDbf = "Field \"%s\" not in \"%s\"";
inline constexpr const char* _ECallerExpectsField =
    "\"%s()\" expects field \"%s\" to be of type:\r\n\"%s\".\"%s\" actually is: \"%s\"";
inline constexpr const char* _EBadUserBufferSize = "User buffer size doesn\"t match internal DBF buffer size";
inline constexpr const char* _WCouldNotCreate = "Could not create \"%s\"";
inline constexpr const char* _WDbfFieldListIsNil = "DbfFieldList is Nil trying to create a database";
inline constexpr const char* _WFieldListEmpty = "FieldList.Count is <= 0 trying to create a database";
inline constexpr const char* _WLockFailedDefault = "Lock failed [%s]";
inline constexpr const char* _WInvalidFldDefinition =
    "Invalid field definition for %s: %s,%s,%d,%d. Will use corrected definition: %s,%s,%d,%d";
// A length or decimals that a table header cannot hold (one byte each): the line is refused.
inline constexpr const char* _WFieldSizeOutOfRange =
    "Invalid field definition for %s: \"%s\". Length and decimals must be 0 to 255; no table created";
inline constexpr const char* _STrueWord = "true";
inline constexpr const char* _SFalseWord = "false";
inline constexpr const char* _SYesWord = "yes";
inline constexpr const char* _SNoWord = "no";
inline constexpr const char* InvalidDateText = "        Invalid date       ";

// The message table in identifier order; FindMessage answers nullptr for an unknown id.
const std::vector<TMessage>& MessageTable();
const TMessage* FindMessage(uint16_t id);

// An argument of the formatted messages: text or a number.
struct TFmtArg {
    TFmtArg(std::string_view s) : text(s) {}
    TFmtArg(const char* s) : text(s) {}
    TFmtArg(const std::string& s) : text(s) {}
    TFmtArg(char c) : text(1, c) {}
    TFmtArg(int n) : text(std::to_string(n)) {}
    std::string text;
};

enum TTzSilentMode : uint8_t { smGet, smOn, smOff };
enum TTzTableLanguage : uint8_t { tlOem, tlAnsi };

// S converted from the OEM to the ANSI character set: every text passes here before it shows.
std::string tzLoadStr(std::string_view s);
// Each %s or %d of fmt replaced by the next argument, then converted as tzLoadStr.
std::string tzFmtLoadStr(std::string_view fmt, std::initializer_list<TFmtArg> args);
// Raise the engine's exception (Tzcommon::ERovevError) with the text.
[[noreturn]] void TzError(std::string_view msg);
[[noreturn]] void TzErrorFmt(std::string_view fmt, std::initializer_list<TFmtArg> args);
// Show the text in a simple message box while the silent mode is off; otherwise nothing.
void TzWarning(std::string_view msg);
void TzWarningFmt(std::string_view fmt, std::initializer_list<TFmtArg> args);
// An engine message without the routine names its contexts carry in square brackets at the end
// of a line ("Cannot lock x.dbf [Replace/Append/PutDbfRecord]" gives "Cannot lock x.dbf"), for a
// text shown to a user.  A context is a bracket after a space that ends its line and begins
// with a capital letter; a bracket of the user's own (a path, a place) stays.
std::string WithoutRoutineNames(std::string_view message);
// Writes a line to the program's log, its standard error (a start from a menu or a session
// keeps it): the details a box leaves out, such as the routine an engine error came from.
void TzLog(const std::string& text);
// Answers the setting as it was; any mode but smGet replaces it.  Starts as smOff.
TTzSilentMode SilentMode(TTzSilentMode mode);
// Set the engine's AutoHalt and answer its previous value.
bool SetAutoHaltOff();
bool SetAutoHaltOn();
inline bool Set_AutoHalt_OFF() { return SetAutoHaltOff(); }
inline bool Set_AutoHalt_ON() { return SetAutoHaltOn(); }
// Keeps the event pump turning until at least milliseconds passed or the application is
// terminating; pumps at least once.
void Delay(int milliseconds);
// Without leading and trailing characters of code 32 or below.
std::string TrimALL(std::string_view s);
// s trimmed, in lower case, cut before its first character that is not a digit, an
// underscore or a letter a to z; false when a cut happened.
bool NormalizeName(std::string& s);
std::string NormalizedCopy(std::string_view s);

// ---- Locale ----------------------------------------------------------------------------------

// What the engine takes from the user's locale.
struct TLocaleSettings {
    std::string ShortDateFormat;   // letters d, M, y and a separator ("dd.MM.yyyy")
    char DateSeparator = '/';
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
};
// The settings of the system locale (Qt's).
TLocaleSettings SystemLocaleSettings();
// Copies locale settings into the engine: separators, century, date style.
void TzReadEnvSettings(const TLocaleSettings& locale);
void TzReadEnvSettings();

// The yes and no words and the framework's "True" and "False", loaded by Initialization.
struct TBooleanWords {
    std::string Yes, No, True, False;
};
const TBooleanWords& BooleanWords();
// The unit's start: loads the Boolean words, then TzReadEnvSettings().  REQUIRES: the engine
// is running.
void Initialization();

// ---- Field properties of the open table --------------------------------------------------------

class TTzDataSet;

// One field of the table as the dataset sees it.
class TDTField {
public:
    std::string Name;
    char Type = 'C';
    uint16_t Len = 0;
    uint16_t Dec = 0;
    uint16_t Offset = 0;   // in the typed record; the deleted flag is at 0
};

// The dataset's view of the table's fields and of the work area's typed record.
class TDbfFieldProps {
public:
    // REQUIRES: the dataset's table is open in the selected area.
    explicit TDbfFieldProps(TTzDataSet& dataSet);
    TDbfFieldProps(const TDbfFieldProps&) = delete;
    TDbfFieldProps& operator=(const TDbfFieldProps&) = delete;

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    // Field numbers are 1-based.
    const std::string& Field(int n) const { return fields_.at(n - 1).Name; }
    char FieldType(int n) const { return fields_.at(n - 1).Type; }
    int FieldLen(int n) const { return fields_.at(n - 1).Len; }
    int FieldDec(int n) const { return fields_.at(n - 1).Dec; }
    int FieldOff(int n) const { return fields_.at(n - 1).Offset; }
    // The typed record plus field n's offset; 0 gives the record's start.
    uint8_t* FieldAddress(int n) const { return n == 0 ? record_ : record_ + FieldOff(n); }
    // The field's number (case ignored), 0 when none.
    int FindDTField(std::string_view name) const;
    void CreateDTField(const std::string& name, char type, int len, int dec, int offset);

private:
    uint8_t* record_ = nullptr;   // the work area's typed record
    std::vector<TDTField> fields_;
};

// ---- Field classes -----------------------------------------------------------------------------

// Dates read and written through the engine's date texts.
class TTzDateField : public DB::TDateField {
protected:
    void SetAsStringValue(const std::string& value) override;
};

// Float and integer fields carry the table's field width (0 to 20) as their size.
constexpr int MaxNumericFieldSize = 20;
class TTzFloatField : public DB::TFloatField {
public:
    void CheckTypeSize(int size) const override;
};
class TTzIntegerField : public DB::TIntegerField {
public:
    void CheckTypeSize(int size) const override;
};

// Dates from text in the engine's current style and century: 0 for a blank or invalid date;
// with fallback, a text the engine cannot read goes to the framework's date reading (which
// raises Exceptions::EConvertError for nonsense).
DB::TDateTime TzStrToDatePrim(std::string_view s, bool fallback);
DB::TDateTime TzStrToDate(std::string_view s);
// The date text in the current style of a date-time; false (text blank) outside the engine's
// calendar.
bool TzDateToStr(DB::TDateTime value, std::string& text);

// The table's type letter of a framework field; a blank for types without one.
char GetDBaseType(const DB::TField* field);
// The smallest and largest values a number field of the table's width and decimals holds
// (both 0, no limit, for a width that leaves no place before the point).
// The refusal of text with letters an OEM table cannot hold: the text, the field, the letters.
inline constexpr const char* OemLettersLacking =
    "'%s' cannot be stored in field '%s': its table holds the letters of code page 437, which has no %s";
struct NumberRange {
    double Min = 0, Max = 0;
};
NumberRange NumberRangeOf(int width, int decimals);

// ---- The work-area dataset -----------------------------------------------------------------------

// Record-area sizes of the table's field types.
constexpr int DateAreaSize = 8;      // double, days
constexpr int FloatAreaSize = 8;     // double
constexpr int IntegerAreaSize = 4;   // int32
constexpr int LogicalAreaSize = 2;   // 1 or 0, then 0
constexpr int MemoAreaSize = 4;      // int32 block number
constexpr int AllFields = -1;        // ToRecordBuffer: every field
constexpr int DeletedFlagOnly = 0;

// The engine grid asks it (as a TDeletedRecordSource) whether a row is marked deleted.
class TTzDataSet : public Tzprimds::TTzPrimDataset, public Atzgrids::TDeletedRecordSource {
public:
    TTzDataSet();
    ~TTzDataSet() override;

    // ---- properties
    const std::string& DbfFileName() const { return dbfFileName_; }
    // Closes, stores the trimmed name with the extension DBF added when it has none (a name
    // ending in "." keeps none), and reopens when it was open.
    void SetDbfFileName(const std::string& name);
    bool HideDeletedRecs() const { return hideDeletedRecs_; }
    void SetHideDeletedRecs(bool value);
    StringLists::TStringList& DbfFields() { return dbfFields_; }
    const StringLists::TStringList& DbfFields() const { return dbfFields_; }
    bool ShowProgress = true;
    TTzTableLanguage TableLanguage = tlOem;
    // Set while a form resource streams the properties in: setters then neither close nor open.
    bool Loading = false;
    DB::TDataSetNotifyEvent BeforeRestore, AfterRestore;
    uint8_t WorkAreaNo() const { return workArea_; }
    TDbfFieldProps* FieldProps() const { return fieldProps_.get(); }

    // ---- selecting the work area
    // Selects the dataset's area.  A closed dataset records error 1103 ("Database is not open
    // [Name.context]"), asks the application to terminate and answers false: the caller stops.
    virtual bool SelectThisArea(std::string_view context);

    // ---- the active record
    bool GetActiveDeleted() const override;
    void SetActiveDeleted(bool value);
    bool s_IsEmptyDbf();
    // Typed record -> record area, and back (fieldNo: AllFields, DeletedFlagOnly or one field).
    void FromRecordBuffer(char* buffer);
    void ToRecordBuffer(char* buffer, int fieldNo);
    // Go to a record number; beyond the table the dataset stands at its end.
    int SafeGo(int recNo);
    uint16_t CalculateFRecSize() const;

    // ---- keeping the dataset in step with the work area
    void SyncControls();
    // Whether the engine's failures on this dataset's roads come back as the dataset's
    // exceptions (its reads run with the engine's halt off) rather than the halt: so for the
    // file dataset whose writes raise (Utzfds::TTzFileDataSet::WritesRaise), where another
    // program's pack or zap is a refresh, never the end of the program.
    virtual bool EngineErrorsRaise() const { return false; }
    void SyncBuffers();
    void SyncBuffersX();
    void BeginRefreshingControls();
    void EndRefreshingControls();
    // Passes the active buffer to the typed record (a control drawing another row).
    void ActiveToTypedRecord();

    void Post() override;

    // ---- a batch of reads (DB::TReadBatch)
    // From the first BeginReadBatch to the last EndReadBatch the table's read section of its
    // shared index is held, so the records read between come from one state of the table and
    // its index, and each move's own section costs nothing (it nests).  Once the section was
    // held ReadBatchHoldMs, ReadBatchStep gives it up and takes it again, staying out long
    // enough for a writer of another program that waits for the readers to get in
    // (kWriterTurnMs; only when other programs use the table).  Nothing is held for a table
    // without an index, opened exclusive, or when the section cannot be had (each move then
    // takes its own, and reports its own failure).  Closing gives the section up.
    static constexpr int kReadBatchHoldMs = 50;
    static constexpr int kWriterTurnMs = 25;  // two of a waiting writer's looks, and a margin
    int ReadBatchHoldMs = kReadBatchHoldMs;
    void BeginReadBatch() override;
    void EndReadBatch() noexcept override;
    void ReadBatchStep() override;
    // Whether a batch holds the read section now.
    bool HoldsReadSection() const { return readSectionHeld_; }

    // ---- every record read as stored
    // Hands each record the area accepts (deleted ones left out when hidden, the filter
    // applied; a while range belongs to an index order and does not apply) to each, in
    // natural order, through a reader of the record's fields as stored: for a caller that
    // wants a few fields of every record once, without what the dataset's moves cost (the
    // index keys, every field converted into a record buffer).  The dataset does not move:
    // its record, buffers and controls stay, and the area is back on its record afterwards.
    // Under one read batch.  A record that cannot be read (a table cut short) ends the walk
    // with the engine's error word set, as a move there would; the records before were
    // handed over.  The count of records handed over.
    int ReadStoredRecords(const std::function<void(const Dbf4::TRecordReader&)>& each);

    // ---- table structure
    // Corrects a definition the table format cannot hold, with a warning.
    void CheckFieldRecord(Tzdbflow::FieldRecord& rec);
    // Fills rec from a "name, type, length, decimals" line; false for a type X line (no field)
    // and for a refused one (see LineRefused).
    bool DefineFieldRecord(const std::string& line, Tzdbflow::FieldRecord& rec);
    // Creates DbfFileName from the DbfFields lines; true when the table was written.
    bool CreateTheDatabase();
    // Design-time refresh of DbfFields from the open table; nothing at run time.
    void UpdateStoredFieldList() {}
    void GetStoredFieldList(StringLists::TStrings& list, bool sorted) const;
    void GetCurrentFieldList(StringLists::TStrings& list, bool sorted) const;
    uint8_t NumberOfDbfFields() const;
    char D3FieldType(const DB::TField* field, char defaultValue) const;
    int D3FieldDec(const DB::TField* field, int defaultValue) const;
    int D3FieldLen(const DB::TField* field, int defaultValue) const;
    int D3EditLen(const DB::TField* field, int defaultValue) const;

protected:
    virtual void DoBeforeRestore() { if (BeforeRestore) BeforeRestore(*this); }
    virtual void DoAfterRestore() { if (AfterRestore) AfterRestore(*this); }
    virtual void DoSyncDbfs();
    virtual bool VirtualFile() { return false; }
    virtual void VirtualFileModified() {}
    virtual void CloseDbfRunTime() {}
    // Opens the table in the selected work area; true on success.
    virtual bool OpenDbfRunTime(const std::string& fileName) = 0;
    // The locked writes of the current typed record.
    virtual void s_AppendWithLock() = 0;
    virtual void s_DeleteWithLock() = 0;
    virtual void s_RestoreWithLock() = 0;
    virtual void s_ReplaceWithLock() = 0;

    bool OpenDbfPrim(const std::string& fileName);
    void CloseDbfPrim();
    void FreeFieldProps();
    // The offset of a data field's value in a record buffer, -1 for a field without one.
    int RecordAreaOffset(const DB::TField* field) const { return AreaOffset(field); }
    bool GetFieldDataPrim(DB::TField* field, char* recBuf, void* buffer);
    void SetFieldDataPrim(DB::TField* field, char* recBuf, const void* buffer);

    // ---- Tzi operations and framework overrides
    std::string DatasetError(int code) override;
    bool IsEmptyDbf() override;
    int TziSetToBegin() override;
    int TziSetToEnd() override;
    int TziOpenDataset() override;
    int TziCloseDataset() override;
    int TziGetRecordCount() override;
    int TziForceReread() override;
    int TziAppendRecord(char* buffer) override;
    int TziInsertRecord(char* buffer) override;
    int TziDeleteRecord() override;
    int TziInitRecord(char* buffer) override;
    int TziModifyRecord(char* buffer, bool flag) override;
    uint16_t TziGetRecordSize() override;
    Tzprimds::TziOpenType TziOpenMode() override { return Tzprimds::tziReadWrite; }
    int TziGetRecord(char* buffer, int& recNo) override;
    int TziGetNextRecord(char* buffer, int& recNo) override;
    int TziGetPriorRecord(char* buffer, int& recNo) override;
    int TziGetField(DB::TField* field, char* recBuf, char* dest, bool& isBlank) override;
    int TziPutField(DB::TField* field, char* recBuf, const char* source) override;
    int TziSetToSeqNo(int seqNo) override;
    bool TziLocateRecord(const std::string& keyFields, const DB::Variant& keyValues, DB::TLocateOptions options,
                         bool syncCursor) override;
    uint16_t TziGetBookmarkSize() override { return sizeof(int32_t); }
    int TziSetToBookmark(const void* bookmark) override;
    int TziGetBookmark(char* dest) override;
    int TziCompareBookmarks(const void* bookmark1, const void* bookmark2, int& result) override;

    DB::TFieldClass GetFieldClass(DB::TFieldType type) const override;
    void InternalCancel() override;
    void InternalInitFieldDefs() override;
    // The open of the framework's side; a field it cannot hold (a width of 0 in the file) is
    // reported with the table's file name.
    void InternalOpen() override;
    // Sets each number field's range to what its width and decimals can hold, so that a value
    // too wide is refused with the field's name instead of stored as stars.
    void LimitNumbersToTheirWidths();
    // Refuses (EDatabaseError naming the field and the letters) text that an OEM table's code
    // page cannot hold.
    static void CheckOemLetters(const DB::TField& field, std::string_view text);

private:
    enum class TLineResult { Field, NoField, Refused };
    TLineResult ParseFieldLine(const std::string& line, Tzdbflow::FieldRecord& rec);
    // The area-size and framework type of a table field.
    static void MapField(char type, int dec, DB::TFieldType& fieldType, int& defSize, int& areaSize);
    // The key values with each character field's value padded to the field's width.
    static DB::Variant PaddedCharacterValues(const std::string& keyFields, const DB::Variant& keyValues);
    // The table's number of a data field (0 for none), and its record-area offset (-1 for none).
    int TableFieldNo(const DB::TField* field) const;
    int AreaOffset(const DB::TField* field) const;
    // The field properties' number of a field with the same name (case ignored), 0 for none.
    int PropsFieldNo(const DB::TField* field) const;
    // The batch's read section taken and given up (Ucommon_ReadBatch.cpp).
    void EnterBatchSection();
    void LeaveBatchSection() noexcept;

    uint8_t workArea_ = 0;
    int readBatchDepth_ = 0;
    bool readSectionHeld_ = false;
    std::chrono::steady_clock::time_point readSectionSince_;
    uint16_t recordSize_ = 0;
    bool atBeginning_ = false;
    bool atEnd_ = false;
    StringLists::TStringList dbfFields_;
    std::string dbfFileName_;
    bool hideDeletedRecs_ = false;
    std::unique_ptr<TDbfFieldProps> fieldProps_;
    std::vector<int> fieldOffsets_;     // entry n-1: table field n's position in the record area
    std::vector<int> defTableFields_;   // entry d-1: the table field of field definition d
};

// A data link that knows the framework field it serves and asks a TTzDataSet for the table's
// own view of it.
class TTzDataLink : public DB::TDataLink {
public:
    DB::TField* GetTzField() const { return tzField_; }
    virtual void SetTzField(DB::TField* field) { tzField_ = field; }
    char D3FieldType() const;
    int D3FieldDec() const;
    int D3FieldLen() const;
    int D3EditLen() const;
    // Makes row index the active record and passes its buffer to the typed record.
    void SwitchActiveRecord(int index);

private:
    TTzDataSet* TzDataSet() const;
    DB::TField* tzField_ = nullptr;
};

}  // namespace Ucommon
