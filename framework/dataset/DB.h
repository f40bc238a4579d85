// The framework's dataset: TDataSet (states, a window of record buffers, navigation, editing,
// bookmarks, events), its field objects (TField and one class per field type), field
// definitions, and TDataSource / TDataLink / TFieldDataLink through which data-aware controls
// follow a dataset.  A concrete dataset derives from TDataSet and implements its protected
// virtual protocol (record buffers, GetRecord, bookmarks, the Internal... operations, field
// data); docs/dataset.md is the contract between the two.  No Qt here.
// Sources: DB.cpp (errors, types, field definitions), DB_Fields.cpp (TField, TFields),
// DB_DataSet.cpp (opening, closing, buffers, navigation), DB_Editing.cpp (editing, bookmarks,
// controls, fields, searching), DB_Links.cpp (TDataSource, TDataLink, TFieldDataLink).
//
// User-interface thread only; nothing is re-entrant except through the events a caller installs.
//
// Decisions: docs/framework.md, section "Dataset base"; docs/dataset.md.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/runtime/text/DateTimes.h"
#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/core/Preconditions.h"
#include "framework/runtime/files/Streams.h"
#include "framework/runtime/text/Variants.h"

namespace DB {

using Variants::Variant;

using DateTimes::TDateTime;

class TDataSet;
class TField;
class TFields;
class TDataSource;
class TDataLink;

// ---------------------------------------------------------------------------------------------
// Errors

// Every failure this layer reports on its own (and that datasets report in its name).
class EDatabaseError : public Exceptions::Exception {
public:
    using Exceptions::Exception::Exception;
};

// Throws EDatabaseError(message).
[[noreturn]] void DatabaseError(const std::string& message);
// Throws EDatabaseError with each "%s" (or "%d") of format replaced by the next argument.
[[noreturn]] void DatabaseErrorFmt(std::string_view format, std::initializer_list<std::string_view> args);
// The formatting that DatabaseErrorFmt uses.
std::string FormatMessage(std::string_view format, std::initializer_list<std::string_view> args);

// The messages of this layer (formats take the field's display name or a value).
namespace Msg {
inline constexpr const char* FieldNotFound = "Field '%s' not found";
inline constexpr const char* FieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* FieldRequired = "Field '%s' must have a value";
inline constexpr const char* NotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* DataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* DataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* DataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* DataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* RecordNotFound = "Record not found";
inline constexpr const char* InvalidBookmark = "Invalid bookmark";
inline constexpr const char* FieldTypeMismatch = "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr const char* FieldAccess = "Field '%s' cannot be read or written as %s";
inline constexpr const char* InvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
inline constexpr const char* InvalidIntegerValue = "'%s' is not a valid integer value for field '%s'";
inline constexpr const char* InvalidFloatValue = "'%s' is not a valid floating point value for field '%s'";
inline constexpr const char* InvalidDateValue = "'%s' is not a valid date and time for field '%s'";
inline constexpr const char* FieldRangeError = "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr const char* InvalidFieldSize = "Invalid field size %s for field '%s'";
inline constexpr const char* DuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* NoBlobStreams = "Dataset '%s' does not provide blob streams (field '%s')";
inline constexpr const char* CircularDataLink = "Circular datalinks are not allowed";
}  // namespace Msg

// ---------------------------------------------------------------------------------------------
// Enumerations

enum TDataSetState : uint8_t {
    dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue,
    dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening
};

// What a dataset tells its data sources and links.  Info: the TField* for deFieldChange and
// deFocusControl, the window shift for deDataSetScroll (see TDataLink), else 0.
enum TDataEvent : uint8_t {
    deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange,
    deUpdateRecord, deUpdateState, deCheckBrowseMode, dePropertyChange, deFieldListChange,
    deFocusControl
};

enum TFieldType : uint8_t {
    ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency,
    ftDate, ftTime, ftDateTime, ftBlob, ftMemo, ftGraphic, ftFmtMemo
};

enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc };

enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TDataAction : uint8_t { daFail, daAbort, daRetry };
enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

// Sets of options, as bit masks.
enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = unsigned;
enum TResyncFlag : unsigned { rmExact = 1, rmCenter = 2 };
using TResyncMode = unsigned;

// The name of a field type ("String", "Integer", ...), for messages.
const char* FieldTypeName(TFieldType type);
// Bytes of a field's value in its native format (below), for a field of this type and size.
//   ftString: size + 1, zero-terminated;  ftSmallint, ftWord, ftBoolean: 2 (int16, uint16,
//   uint16 0/1);  ftInteger: 4 (int32);  ftFloat, ftCurrency: 8 (double);  ftDate: 4 (int32
//   day number, 1 = 0001-01-01, DateTimes::kDateDelta = 1899-12-30);  ftTime: 4 (int32 milliseconds of the day);  ftDateTime: 8
//   (double milliseconds since 0001-01-01 00:00);  blob types: 0 (contents through streams).
int FieldTypeDataSize(TFieldType type, int size);

// Native date forms (see FieldTypeDataSize) and TDateTime.
int32_t DateTimeToNativeDate(TDateTime value);
int32_t DateTimeToNativeTime(TDateTime value);
double DateTimeToNativeDateTime(TDateTime value);
TDateTime NativeDateToDateTime(int32_t days);
TDateTime NativeTimeToDateTime(int32_t msecs);
TDateTime NativeDateTimeToDateTime(double msecs);

// Text of dates and times in Numbers::FormatSettings: the short date format (d, dd, M, MM, yy,
// yyyy; "/" is the date separator), "hh:nn:ss" with the time separator, and a date-time as
// both with one blank (no time at midnight).  Parsing takes the numbers in the format's order,
// separated by the date separator, "/", "-" or "."; a two-digit year below 50 is 20yy, else
// 19yy.  It throws Exceptions::EConvertError.
std::string DateToText(TDateTime value);
std::string TimeToText(TDateTime value);
std::string DateTimeToText(TDateTime value);
TDateTime TextToDate(const std::string& text);
TDateTime TextToTime(const std::string& text);
TDateTime TextToDateTime(const std::string& text);

// ---------------------------------------------------------------------------------------------
// Events

using TDataSetNotifyEvent = std::function<void(TDataSet& dataSet)>;
// Raised by a failing Post, Edit or Delete: set action to daRetry, daAbort or leave daFail.
using TDataSetErrorEvent = std::function<void(TDataSet& dataSet, Exceptions::Exception& error, TDataAction& action)>;
using TFieldNotifyEvent = std::function<void(TField& field)>;
using TFieldGetTextEvent = std::function<void(TField& field, std::string& text, bool displayText)>;
using TFieldSetTextEvent = std::function<void(TField& field, const std::string& text)>;
using TNotifyEvent = std::function<void()>;
using TDataChangeEvent = std::function<void(TField* field)>;

// ---------------------------------------------------------------------------------------------
// Field definitions: what the record store holds (filled by InternalInitFieldDefs).

class TFieldDef {
public:
    TFieldDef(std::string name, TFieldType dataType, int size, bool required, int fieldNo)
        : Name(std::move(name)), DataType(dataType), Size(size), Required(required), FieldNo(fieldNo) {}

    std::string Name;
    TFieldType DataType;
    int Size;        // characters of a string; the store's width for types that carry one
    bool Required;
    int FieldNo;     // 1-based position among the definitions
};

class TFieldDefs {
public:
    void Clear() { items_.clear(); }
    // Appends a definition numbered after the last; returns it.
    TFieldDef& Add(const std::string& name, TFieldType dataType, int size = 0, bool required = false);
    int Count() const { return static_cast<int>(items_.size()); }
    const TFieldDef& operator[](int i) const { return items_.at(i); }
    TFieldDef& operator[](int i) { return items_.at(i); }
    // Index of the definition named name (without regard to ASCII case), or -1.
    int IndexOf(std::string_view name) const;
    // The definition named name, or nullptr.
    const TFieldDef* Find(std::string_view name) const;

    bool Updated = false;   // true once filled for the current open

private:
    std::vector<TFieldDef> items_;
};

// ---------------------------------------------------------------------------------------------
// Fields

class TField {
public:
    TField(TFieldType dataType, int size);
    virtual ~TField();
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    TDataSet* DataSet() const { return dataSet_; }
    const std::string& FieldName() const { return fieldName_; }
    // Renames the field; EDatabaseError while its dataset is open.
    void SetFieldName(const std::string& name);
    // DisplayLabel when set, else FieldName.
    std::string DisplayName() const { return DisplayLabel.empty() ? fieldName_ : DisplayLabel; }
    TFieldType DataType() const { return dataType_; }
    int Size() const { return size_; }
    // Sets the size after CheckTypeSize accepted it; EDatabaseError while the dataset is open.
    void SetSize(int size);
    // Bytes of the native value (FieldTypeDataSize).
    virtual int DataSize() const { return FieldTypeDataSize(dataType_, size_); }
    // 1-based number in the field definitions once bound; 0 for calculated and lookup fields.
    int FieldNo() const { return fieldNo_; }
    // Offset of a calculated field inside the calculated-field area of a record buffer (its
    // has-value byte; the value follows it).
    int Offset() const { return offset_; }
    // Position in the dataset's field list.
    int Index() const;
    bool Calculated() const { return FieldKind == fkCalculated; }
    virtual bool IsBlob() const { return false; }
    // Whether the field can be written now: not ReadOnly, a data or internal field of a
    // dataset that can be modified (calculated fields only while they are computed).
    bool CanModify() const;
    int DisplayWidth() const { return displayWidth_ > 0 ? displayWidth_ : DefaultDisplayWidth(); }
    void SetDisplayWidth(int w) { displayWidth_ = w; }

    // Values.  Reading a field of a closed dataset, or of an empty one, gives null.
    bool IsNull() const;
    virtual void Clear() { SetData(nullptr); }
    std::string AsString() const { return GetAsString(); }
    void SetAsString(const std::string& v) { SetAsStringValue(v); }
    int AsInteger() const { return GetAsInteger(); }
    void SetAsInteger(int v) { SetAsIntegerValue(v); }
    double AsFloat() const { return GetAsFloat(); }
    void SetAsFloat(double v) { SetAsFloatValue(v); }
    double AsCurrency() const { return GetAsFloat(); }
    void SetAsCurrency(double v) { SetAsFloatValue(v); }
    bool AsBoolean() const { return GetAsBoolean(); }
    void SetAsBoolean(bool v) { SetAsBooleanValue(v); }
    TDateTime AsDateTime() const { return GetAsDateTime(); }
    void SetAsDateTime(TDateTime v) { SetAsDateTimeValue(v); }
    Variant AsVariant() const { return GetAsVariant(); }
    void SetAsVariant(const Variant& v);
    Variant Value() const { return GetAsVariant(); }
    void SetValue(const Variant& v) { SetAsVariant(v); }
    // The text for editing, and for showing (through OnGetText when set).
    std::string Text() const;
    std::string DisplayText() const;
    // Takes edited text (through OnSetText when set).
    void SetText(const std::string& text);

    // The native value: copies it into buffer (may be null to test only) and answers whether
    // the field has one.  REQUIRES: buffer holds DataSize() bytes.
    bool GetData(void* buffer) const;
    // Stores a native value (null: no value) through the dataset.
    void SetData(const void* buffer);
    // Runs OnValidate before a value is stored; a handler rejects it by throwing.
    virtual void Validate(const void* buffer);
    // Fires OnChange (the dataset calls it when the field's value changed).
    void Change();
    // Asks the controls that show this field to take the focus.
    void FocusControl();
    // Whether size is acceptable for this field class; throws EDatabaseError if not.
    virtual void CheckTypeSize(int size) const;

    std::string DisplayLabel;
    TFieldKind FieldKind = fkData;
    bool ReadOnly = false;
    bool Required = false;
    bool Visible = true;
    TAlignment Alignment = taLeftJustify;
    TFieldNotifyEvent OnChange;
    std::function<void(TField& field, const void* buffer)> OnValidate;
    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;

protected:
    virtual std::string GetAsString() const;
    virtual void SetAsStringValue(const std::string& v);
    virtual int GetAsInteger() const;
    virtual void SetAsIntegerValue(int v);
    virtual double GetAsFloat() const;
    virtual void SetAsFloatValue(double v);
    virtual bool GetAsBoolean() const;
    virtual void SetAsBooleanValue(bool v);
    virtual TDateTime GetAsDateTime() const;
    virtual void SetAsDateTimeValue(TDateTime v);
    virtual Variant GetAsVariant() const;
    // The text for showing (displayText) or editing; default: AsString.
    virtual void GetText(std::string& text, bool displayText) const;
    // Takes text typed by a user; default: SetAsString.
    virtual void SetTextValue(const std::string& text) { SetAsStringValue(text); }
    virtual int DefaultDisplayWidth() const { return 10; }
    [[noreturn]] void AccessError(const char* typeName) const;
    // Reads the native value into a typed local; false when null.
    template <class T>
    bool GetValue(T& out) const { return GetData(&out); }

private:
    friend class TDataSet;
    friend class TFields;
    TDataSet* dataSet_ = nullptr;
    TFields* owner_ = nullptr;
    std::string fieldName_;
    TFieldType dataType_;
    int size_ = 0;
    int fieldNo_ = 0;
    int offset_ = 0;
    int displayWidth_ = 0;
};

class TStringField : public TField {
public:
    // size in characters, default 20; EDatabaseError below 1.
    explicit TStringField(int size = 20);
    void CheckTypeSize(int size) const override;

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& v) override;
    int GetAsInteger() const override;
    void SetAsIntegerValue(int v) override;
    double GetAsFloat() const override;
    void SetAsFloatValue(double v) override;
    bool GetAsBoolean() const override;
    void SetAsBooleanValue(bool v) override;
    TDateTime GetAsDateTime() const override;
    void SetAsDateTimeValue(TDateTime v) override;
    Variant GetAsVariant() const override;
    int DefaultDisplayWidth() const override { return Size(); }
};

// Base of the number fields: right-aligned.
class TNumericField : public TField {
public:
    TNumericField(TFieldType type, int size);
};

class TIntegerField : public TNumericField {
public:
    TIntegerField() : TIntegerField(ftInteger) {}
    int64_t MinValue;
    int64_t MaxValue;

protected:
    explicit TIntegerField(TFieldType type);
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& v) override;
    int GetAsInteger() const override;
    void SetAsIntegerValue(int v) override;
    double GetAsFloat() const override;
    void SetAsFloatValue(double v) override;
    // A number read as a flag: not 0; written as 1 or 0.
    bool GetAsBoolean() const override { return GetAsInteger() != 0; }
    void SetAsBooleanValue(bool v) override { WriteInteger(v ? 1 : 0); }
    Variant GetAsVariant() const override;
    void GetText(std::string& text, bool displayText) const override;
    int DefaultDisplayWidth() const override { return 11; }
    // Reads/stores the native value widened to 64 bits.
    bool ReadInteger(int64_t& v) const;
    void WriteInteger(int64_t v);
};

class TSmallintField : public TIntegerField {
public:
    TSmallintField() : TIntegerField(ftSmallint) {}
};

class TWordField : public TIntegerField {
public:
    TWordField() : TIntegerField(ftWord) {}
};

class TFloatField : public TNumericField {
public:
    TFloatField() : TFloatField(ftFloat) {}
    int Precision = 15;       // significant digits of the text
    bool Currency = false;    // text with two decimals
    // The values the field takes; both 0: any finite value.
    double MinValue = 0;
    double MaxValue = 0;

protected:
    explicit TFloatField(TFieldType type);
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& v) override;
    int GetAsInteger() const override;
    void SetAsIntegerValue(int v) override;
    double GetAsFloat() const override;
    void SetAsFloatValue(double v) override;
    Variant GetAsVariant() const override;
    void GetText(std::string& text, bool displayText) const override;
    int DefaultDisplayWidth() const override { return 10; }
};

class TCurrencyField : public TFloatField {
public:
    TCurrencyField();
};

// Logical values.  Text: DisplayValues "true text;false text" (default "True;False").
// Reading: the true or false text, empty for null.  Writing text: empty clears the field; a
// text that begins the false text (without regard to case) gives false, else one that begins
// the true text gives true, else EDatabaseError InvalidBoolValue.
class TBooleanField : public TField {
public:
    TBooleanField();
    const std::string& DisplayValues() const { return displayValues_; }
    void SetDisplayValues(const std::string& v);
    const std::string& TrueText() const { return trueText_; }
    const std::string& FalseText() const { return falseText_; }

protected:
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& v) override;
    bool GetAsBoolean() const override;
    void SetAsBooleanValue(bool v) override;
    int GetAsInteger() const override;
    void SetAsIntegerValue(int v) override;
    Variant GetAsVariant() const override;
    int DefaultDisplayWidth() const override;

private:
    std::string displayValues_;
    std::string trueText_, falseText_;
};

class TDateTimeField : public TField {
public:
    TDateTimeField() : TDateTimeField(ftDateTime) {}

protected:
    explicit TDateTimeField(TFieldType type);
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& v) override;
    double GetAsFloat() const override;
    void SetAsFloatValue(double v) override;
    TDateTime GetAsDateTime() const override;
    void SetAsDateTimeValue(TDateTime v) override;
    Variant GetAsVariant() const override;
    int DefaultDisplayWidth() const override { return 19; }
};

class TDateField : public TDateTimeField {
public:
    TDateField() : TDateTimeField(ftDate) {}

protected:
    int DefaultDisplayWidth() const override { return 10; }
};

class TTimeField : public TDateTimeField {
public:
    TTimeField() : TDateTimeField(ftTime) {}

protected:
    int DefaultDisplayWidth() const override { return 8; }
};

// Fields whose contents the dataset serves through CreateBlobStream.  A blob without bytes is
// null.  DisplayText is "(BLOB)", "(MEMO)" or "(GRAPHIC)", in lower case when null.
class TBlobField : public TField {
public:
    TBlobField() : TBlobField(ftBlob) {}
    bool IsBlob() const override { return true; }
    void Clear() override;
    // Bytes of the current record's blob.
    int64_t BlobSize() const;
    void LoadFromStream(Streams::TStream& source);
    void SaveToStream(Streams::TStream& dest) const;

protected:
    explicit TBlobField(TFieldType type);
    std::string GetAsString() const override;
    void SetAsStringValue(const std::string& v) override;
    Variant GetAsVariant() const override;
    void GetText(std::string& text, bool displayText) const override;
    virtual const char* BlobKindName() const { return "BLOB"; }
};

class TMemoField : public TBlobField {
public:
    TMemoField() : TBlobField(ftMemo) {}

protected:
    const char* BlobKindName() const override { return "MEMO"; }
};

class TGraphicField : public TBlobField {
public:
    TGraphicField() : TBlobField(ftGraphic) {}

protected:
    const char* BlobKindName() const override { return "GRAPHIC"; }
};

// The fields of a dataset, which owns them.  Lookup by name is hashed and ignores ASCII case.
class TFields {
public:
    explicit TFields(TDataSet* dataSet) : dataSet_(dataSet) {}
    ~TFields();
    TFields(const TFields&) = delete;
    TFields& operator=(const TFields&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    TField* operator[](int i) const { return items_.at(i).get(); }
    // Takes the field; throws DuplicateFieldName for a name already there.
    TField* Add(std::unique_ptr<TField> field);
    // Destroys the field; EDatabaseError while the dataset is open.
    void Remove(TField* field);
    void Clear();
    int IndexOf(const TField* field) const;
    TField* FindField(std::string_view name) const;
    // EDatabaseError "Field '%s' not found" without a field of that name.
    TField* FieldByName(std::string_view name) const;

private:
    friend class TField;
    struct CaseInsensitiveHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const;
    };
    struct CaseInsensitiveEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    void Rename(TField* field, const std::string& oldName);

    TDataSet* dataSet_;
    std::vector<std::unique_ptr<TField>> items_;
    std::unordered_map<std::string, TField*, CaseInsensitiveHash, CaseInsensitiveEqual> byName_;
};

// A field class, as a factory (what GetFieldClass answers); CreateFields sets the size after.
using TFieldClass = std::unique_ptr<TField> (*)();

// ---------------------------------------------------------------------------------------------
// The dataset

class TDataSet {
public:
    TDataSet();
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    // --- opening and state
    // Opens: BeforeOpen, OpenCursor (InternalOpen), InternalFirst and the first window of
    // records, state browse, AfterOpen, AfterScroll (also when the dataset is empty).
    void Open();
    // Closes: BeforeClose, state inactive, CloseCursor (buffers freed, InternalClose), AfterClose.
    void Close();
    bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
    void SetActive(bool value) { value ? Open() : Close(); }
    TDataSetState State() const { return state_; }
    bool Modified() const { return modified_; }
    bool CanModify() const { return GetCanModify(); }
    // No record to show (closed, or open without records and not inserting).
    bool IsEmpty() const { return recordCount_ == 0; }

    // --- navigation (each checks browse mode first: a pending edit or insert is posted when
    // modified, else cancelled)
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    // Moves up to distance records; returns how many it moved (negative backwards).
    int MoveBy(int distance);
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    int RecNo() const { return GetRecNo(); }
    void SetRecNo(int value) { SetRecNoValue(value); }
    int RecordCount() const { return GetRecordCount(); }

    // --- editing
    void Edit();
    void Insert();
    void Append();
    // Writes the record being edited or inserted (see docs/dataset.md for the order of events).
    virtual void Post();
    // Drops the edit or the new record.
    virtual void Cancel();
    void Delete();
    void Refresh();
    void CheckBrowseMode();
    // Tells the links to write their pending control values into the fields.
    // EDatabaseError outside edit, insert and set-key state.
    void UpdateRecord();
    // Re-reads the window around the store's current record (see docs/dataset.md).
    void Resync(TResyncMode mode);

    // --- bookmarks
    using TBookmark = std::vector<char>;
    // The active record's bookmark; empty when there is none (empty dataset, new record).
    TBookmark GetBookmark() const;
    // EDatabaseError for a bookmark of another size; an empty one does nothing.
    void GotoBookmark(const TBookmark& bookmark);
    virtual bool BookmarkValid(const void* bookmark);
    virtual int CompareBookmarks(const void* bookmark1, const void* bookmark2);
    int BookmarkSize() const { return bookmarkSize_; }

    // --- a batch of reads
    // A walk over many records asks a store shared with other programs to keep their writers
    // out between BeginReadBatch and EndReadBatch (pairs nest), so the records read between
    // come from one state of the store, and calls ReadBatchStep between records, where the
    // store may let a waiting writer in.  A store of this process alone has nothing to hold:
    // here they do nothing.  TReadBatch below pairs them for a scope.
    virtual void BeginReadBatch() {}
    virtual void EndReadBatch() noexcept {}
    virtual void ReadBatchStep() {}

    // --- controls
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }
    int DisableCount() const { return disableCount_; }

    // --- fields
    TFields& Fields() { return fields_; }
    const TFields& Fields() const { return fields_; }
    int FieldCount() const { return fields_.Count(); }
    TFieldDefs& FieldDefs() { return fieldDefs_; }
    TField* FindField(std::string_view name) const { return fields_.FindField(name); }
    // The field of that name (without regard to case); throws "Field '%s' not found".
    TField* FieldByName(std::string_view name) const { return fields_.FieldByName(name); }
    // Adds a field (persistent or calculated); EDatabaseError while the dataset is open.
    TField* AddField(std::unique_ptr<TField> field);
    // The values of the fields named in names (separated by ';'): one value, or an array.
    Variant FieldValues(const std::string& names) const;
    // The fields named in names (separated by ';'); throws FieldNotFound for a missing one.
    std::vector<TField*> GetFieldList(const std::string& names) const;
    bool DefaultFields() const { return defaultFields_; }

    // --- searching
    virtual bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options);
    virtual Variant Lookup(const std::string& keyFields, const Variant& keyValues, const std::string& resultFields);
    // Whether the last FindFirst/FindNext/FindPrior/FindLast found a record.
    bool Found() const { return found_; }
    bool FindFirst() { return FindRecord(true, true); }
    bool FindLast() { return FindRecord(true, false); }
    bool FindNext() { return FindRecord(false, true); }
    bool FindPrior() { return FindRecord(false, false); }

    // --- blobs
    // A stream over the field's contents in the active record: EDatabaseError for a field that
    // is no blob of this dataset, and for a write mode outside edit and insert state.  The base
    // class has none (EDatabaseError).
    virtual std::unique_ptr<Streams::TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);

    // --- filter properties (stored here; a descendant applies them)
    bool Filtered() const { return filtered_; }
    virtual void SetFiltered(bool value) { filtered_ = value; }
    const std::string& Filter() const { return filter_; }
    virtual void SetFilterText(const std::string& value) { filter_ = value; }

    // --- data links
    // The number of record buffers in the window: the largest BufferCount of the links of the
    // attached data sources, at least 1.
    int BufferCount() const { return bufferCount_; }
    // Sends an event to the fields' dataset logic and, unless the controls are disabled, to
    // every data source.
    virtual void DataEvent(TDataEvent event, intptr_t info);
    // The index of the active record in the window (links use it to draw other rows).
    int ActiveRecord() const { return activeRecord_; }
    // The number of records in the window.
    int WindowRecordCount() const { return recordCount_; }

    std::string Name;
    bool AutoCalcFields = true;

    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
    TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

protected:
    // ---- the protocol a descendant implements -------------------------------------------
    // Record buffers: one block per window row, plus a spare and a temporary buffer.
    virtual char* AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(char*& buffer) = 0;
    virtual void GetBookmarkData(const char* buffer, void* data) const = 0;
    virtual void SetBookmarkData(char* buffer, const void* data) = 0;
    virtual TBookmarkFlag GetBookmarkFlag(const char* buffer) const = 0;
    virtual void SetBookmarkFlag(char* buffer, TBookmarkFlag value) = 0;
    // Reads the current (gmCurrent), next or prior record of the store into buffer and moves
    // the store onto it; grBOF / grEOF when there is none.  Computes calculated fields
    // (GetCalcFields).  Other failures: grError, or an exception when doCheck.
    virtual TGetResult GetRecord(char* buffer, TGetMode mode, bool doCheck) = 0;
    virtual int GetRecordSize() const { return 0; }
    virtual void InternalAddRecord(const char* buffer, bool append) = 0;
    virtual void InternalClose() = 0;
    virtual void InternalDelete() = 0;
    // Before the first record / after the last.
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void InternalGotoBookmark(const void* bookmark) = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual void InternalInitRecord(char* buffer) = 0;
    // Opens the store: field definitions, fields (CreateFields when DefaultFields), BindFields,
    // BookmarkSize.
    virtual void InternalOpen() = 0;
    // Writes the active buffer: over the current record in edit state, as a new record in
    // insert state (the store is positioned as UpdateCursorPos left it).
    virtual void InternalPost() = 0;
    virtual void InternalSetToRecord(char* buffer) = 0;
    virtual bool IsCursorOpen() const = 0;
    // The value of field in the buffer the current state works on (see docs/dataset.md).
    virtual bool GetFieldData(TField* field, void* buffer) = 0;
    // Stores a native value (null: no value) for field; a descendant checks with
    // CheckFieldWrite, runs field->Validate, stores, then calls FieldDataChanged.
    virtual void SetFieldData(TField* field, const void* buffer) = 0;

    // Hooks with defaults.
    virtual void InternalEdit() {}
    virtual void InternalCancel() {}
    virtual void InternalInsert() {}
    virtual void InternalRefresh() {}
    virtual void InternalHandleException() {}
    virtual void OpenCursor(bool infoQuery);
    virtual void CloseCursor();
    virtual void ClearCalcFields(char* buffer) { (void)buffer; }
    // Prepares a new record: InternalInitRecord, ClearCalcFields, flag bfInserted.
    virtual void InitRecord(char* buffer);
    virtual void GetCalcFields(char* buffer);
    virtual void CalculateFields(char* buffer);
    virtual int GetRecordCount() const;   // -1: not known
    virtual int GetRecNo() const;         // -1: not known
    virtual void SetRecNoValue(int value) { (void)value; }
    virtual bool GetCanModify() const { return true; }
    virtual bool IsSequenced() const { return true; }
    virtual bool GetCurrentRecord(char* buffer) { (void)buffer; return false; }
    virtual bool FindRecord(bool restart, bool goForward) { (void)restart; (void)goForward; return false; }
    virtual TFieldClass GetFieldClass(TFieldType type) const;
    virtual void FreeFieldBuffers() {}

    // Events, one virtual per event so that descendants can hook in.
    virtual void DoBeforeOpen() { Fire(BeforeOpen); }
    virtual void DoAfterOpen() { Fire(AfterOpen); }
    virtual void DoBeforeClose() { Fire(BeforeClose); }
    virtual void DoAfterClose() { Fire(AfterClose); }
    virtual void DoBeforeInsert() { Fire(BeforeInsert); }
    virtual void DoAfterInsert() { Fire(AfterInsert); }
    virtual void DoBeforeEdit() { Fire(BeforeEdit); }
    virtual void DoAfterEdit() { Fire(AfterEdit); }
    virtual void DoBeforePost() { Fire(BeforePost); }
    virtual void DoAfterPost() { Fire(AfterPost); }
    virtual void DoBeforeCancel() { Fire(BeforeCancel); }
    virtual void DoAfterCancel() { Fire(AfterCancel); }
    virtual void DoBeforeDelete() { Fire(BeforeDelete); }
    virtual void DoAfterDelete() { Fire(AfterDelete); }
    virtual void DoBeforeScroll() { Fire(BeforeScroll); }
    virtual void DoAfterScroll() { Fire(AfterScroll); }
    virtual void DoBeforeRefresh() { Fire(BeforeRefresh); }
    virtual void DoAfterRefresh() { Fire(AfterRefresh); }
    virtual void DoOnCalcFields() { Fire(OnCalcFields); }
    virtual void DoOnNewRecord() { Fire(OnNewRecord); }

    // ---- services for descendants ---------------------------------------------------------
    // The buffer of the active record (meaningful when the window holds records).
    char* ActiveBuffer() const { return buffers_.empty() ? nullptr : buffers_[activeRecord_]; }
    char* CalcBuffer() const { return calcBuffer_; }
    char* TempBuffer() const { return tempBuffer_; }
    char* Buffer(int index) const { return buffers_.at(index); }
    int CurrentRecord() const { return currentRecord_; }
    int CalcFieldsSize() const { return calcFieldsSize_; }
    int BlobFieldCount() const { return blobFieldCount_; }
    void SetBookmarkSize(int size) { bookmarkSize_ = size; }
    void InitFieldDefs();
    void CreateFields();
    // Numbers the data fields from the definitions (type checked) and lays out calculated
    // fields (Offset, CalcFieldsSize); unbinds with binding false.
    void BindFields(bool binding);
    void DestroyFields();
    void SetState(TDataSetState value);
    // Switches the state without telling the controls; suspends them once and clears
    // Modified.  Returns the former state for RestoreState.
    TDataSetState SetTempState(TDataSetState value);
    // Ends a SetTempState: the state is put back and one suspension released.
    void RestoreState(TDataSetState value);
    void SetModified(bool value) { modified_ = value; }
    void SetFound(bool value) { found_ = value; }
    void CheckActive() const;
    void CheckInactive() const;
    // The two checks before a stored value changes: state (NotEditing) and ReadOnly.
    void CheckFieldWrite(TField* field) const;
    // Tells fields and links that field's value changed (not in calc, filter, new-value state).
    void FieldDataChanged(TField* field);
    // Puts the store on the active record / forgets where the store is.
    void UpdateCursorPos();
    void CursorPosChanged() { currentRecord_ = -1; }
    // Puts the store on row index of the window.  REQUIRES: 0 <= index <= BufferCount() (the
    // spare row included) while the window exists.
    void SetCurrentRecord(int index);
    void ClearBuffers();
    void ActivateBuffers();
    // True when the fields' current values equal values under options (plumbing for Locate).
    bool MatchesKeyValues(const std::vector<TField*>& fields, const Variant& values, TLocateOptions options) const;
    // Recomputes the number of buffers from the links (grows or shrinks the window).
    void UpdateBufferCount();
    // Makes row index of the window the active record.  REQUIRES: 0 <= index < BufferCount()
    // (row 0 while the window is empty); ActiveBuffer reads the row unchecked.
    void SetActiveRecord(int index)
    {
        FG_REQUIRE(index >= 0 && index < std::max(bufferCount_, 1));
        activeRecord_ = index;
    }

private:
    friend class TDataSource;
    friend class TDataLink;
    friend class TField;
    friend class TFields;

    void Fire(const TDataSetNotifyEvent& e) { if (e) e(*this); }
    void SetBufferCount(int count);
    // The largest BufferCount of the links, at least 1.
    int LinkBufferCount() const;
    void AllocateBuffers();
    void FreeBuffers();
    bool GetNextRecord();
    bool GetPriorRecord();
    int GetNextRecords();
    int GetPriorRecords();
    // Moves the buffer at from to index to, shifting those between.
    void MoveBuffer(int from, int to);
    // First (true) or Last (false): the window read from that end.
    void JumpToEnd(bool first);
    void BeginInsertAppend();
    void EndInsertAppend();
    // Runs op; on failure asks handler whether to retry, abort or fail.
    void CheckOperation(void (TDataSet::*op)(), const TDataSetErrorEvent& handler);
    void CheckRequiredFields();
    void AddDataSource(TDataSource* source);
    void RemoveDataSource(TDataSource* source);

    TDataSetState state_ = dsInactive;
    bool modified_ = false;
    bool bof_ = true, eof_ = true;
    bool defaultFields_ = false;
    bool filtered_ = false;
    bool found_ = false;
    bool destroying_ = false;
    std::string filter_;
    std::vector<char*> buffers_;   // the window, then the spare (index bufferCount_)
    int bufferCount_ = 1;          // size of the window
    int recordCount_ = 0;          // rows of the window in use
    int activeRecord_ = 0;
    int currentRecord_ = -1;       // the row the store is on; -1 unknown
    char* calcBuffer_ = nullptr;
    char* tempBuffer_ = nullptr;
    int bookmarkSize_ = 0;
    int calcFieldsSize_ = 0;
    int blobFieldCount_ = 0;
    int disableCount_ = 0;
    TDataSetState disableState_ = dsInactive;
    TDataEvent enableEvent_ = deDataSetChange;
    TFieldDefs fieldDefs_;
    TFields fields_{this};
    std::vector<TDataSource*> dataSources_;
};

// A read batch of a dataset held for a scope (TDataSet::BeginReadBatch).
class TReadBatch {
public:
    explicit TReadBatch(TDataSet& dataSet) : dataSet_(dataSet) { dataSet_.BeginReadBatch(); }
    ~TReadBatch() { dataSet_.EndReadBatch(); }
    TReadBatch(const TReadBatch&) = delete;
    TReadBatch& operator=(const TReadBatch&) = delete;
    // Between two records.
    void Step() { dataSet_.ReadBatchStep(); }

private:
    TDataSet& dataSet_;
};

// ---------------------------------------------------------------------------------------------
// Data sources and links

class TDataSource {
public:
    TDataSource() = default;
    explicit TDataSource(TDataSet* dataSet) { SetDataSet(dataSet); }
    ~TDataSource();
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);
    bool Enabled() const { return enabled_; }
    // A disabled source shows its links an inactive dataset.
    void SetEnabled(bool value);
    // The dataset's state, dsInactive without dataset or while disabled.
    TDataSetState State() const;
    // Puts the dataset into edit state when AutoEdit and it is browsing.
    void Edit();
    bool IsLinkedTo(const TDataSet* dataSet) const;
    int LinkCount() const { return static_cast<int>(links_.size()); }

    bool AutoEdit = true;
    TNotifyEvent OnStateChange;
    TDataChangeEvent OnDataChange;
    TNotifyEvent OnUpdateData;

private:
    friend class TDataSet;
    friend class TDataLink;
    void DataEvent(TDataEvent event, intptr_t info);
    void NotifyLinks(TDataEvent event, intptr_t info);
    void AddLink(TDataLink* link);
    void RemoveLink(TDataLink* link);

    TDataSet* dataSet_ = nullptr;
    bool enabled_ = true;
    TDataSetState state_ = dsInactive;
    std::vector<TDataLink*> links_;
};

// A control's view of a data source: a window of BufferCount records (a grid's visible rows)
// that slides within the dataset's window and follows the active record.
class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return dataSource_; }
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const;
    bool Active() const { return active_; }
    bool Editing() const { return editing_; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    int BufferCount() const { return bufferCount_; }
    // A count below 1 counts as 1.  The dataset's window grows to hold it.
    void SetBufferCount(int count);
    // The active record's row in this link's window.
    int ActiveRecord() const;
    // Makes row index of this window the dataset's active record (for drawing other rows);
    // put it back afterwards.  A row outside the dataset's window is ignored.
    void SetActiveRecord(int index);
    // Rows of this window holding records.
    int RecordCount() const;
    // Index of this window's first row inside the dataset's window.
    int FirstRecord() const { return firstRecord_; }
    // Puts the dataset into edit state through the source; answers Editing().
    bool Edit();
    // Writes pending control values (UpdateData) unless already doing so.
    void UpdateRecord();
    int MoveBy(int distance);

protected:
    // Notifications; the defaults pass on: LayoutChanged and DataSetScrolled to
    // DataSetChanged, DataSetChanged to RecordChanged(nullptr).
    virtual void ActiveChanged() {}
    virtual void CheckBrowseMode() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    // distance: rows this window moved through the records (positive: towards the end).
    virtual void DataSetScrolled(int distance) { (void)distance; DataSetChanged(); }
    virtual void FocusControl(TField*& field) { (void)field; }
    virtual void EditingChanged() {}
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField* field) { (void)field; }
    virtual void UpdateData() {}

private:
    friend class TDataSource;
    friend class TDataSet;
    void DataEvent(TDataEvent event, intptr_t info);
    void UpdateState();
    void UpdateRange();
    void SetActive(bool value);
    void SetEditing(bool value);

    TDataSource* dataSource_ = nullptr;
    bool active_ = false;
    bool editing_ = false;
    bool readOnly_ = false;
    bool updating_ = false;
    int bufferCount_ = 1;
    int firstRecord_ = 0;
};

// The link of a control that shows one field (an edit, a memo).
class TFieldDataLink : public TDataLink {
public:
    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(const std::string& name);
    TField* Field() const { return field_; }
    // Whether the control may write: editing possible and the field can be modified.
    bool CanModify() const;
    // Marks the control's value as changed by the user (UpdateData will be asked for it).
    void Modified() { modified_ = true; }
    bool IsModified() const { return modified_; }
    // Shows the field's value again, dropping the user's change.
    void Reset();

    TNotifyEvent OnDataChange;
    TNotifyEvent OnEditingChange;
    TNotifyEvent OnUpdateData;
    TNotifyEvent OnActiveChange;
    std::function<void()> OnFocusControl;

protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void FocusControl(TField*& field) override;
    void LayoutChanged() override;
    void RecordChanged(TField* field) override;
    void UpdateData() override;

private:
    void UpdateField();

    std::string fieldName_;
    TField* field_ = nullptr;
    bool modified_ = false;
};

}  // namespace DB
