/*
 * Converts column values between the data set's native bytes and strings, numbers, dates and
 * variants. Field objects hold settings but no value: getters and setters go through GetData and
 * SetData to the data set, and blobs go through its streams. Range and syntax checks come before
 * SetData, so a rejected value leaves the record unchanged. TFields owns the fields in order and
 * keeps a name index that ignores ASCII case; Add, Remove, Rename and Clear must keep list and
 * index in step.
 */
#include "framework/dataset/DB.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "framework/runtime/text/DateTexts.h"
#include "framework/runtime/text/Numbers.h"
#include "framework/runtime/text/Strings.h"

namespace DB {

namespace {

constexpr int CurrencyDecimals = 2;

// Swaps the point for the configured separator: with a comma set, 1.5 reads "1,5".
std::string GeneralText(double v, int precision)
{
    std::string s = Numbers::FormatGeneral(v, precision);
    std::replace(s.begin(), s.end(), '.', Numbers::FormatSettings.DecimalSeparator);
    return s;
}

bool ParseDouble(const std::string& text, double& out)
{
    // Text that parses to infinity or NaN is refused as well.
    return Numbers::TryStrToFloat(text, out) && std::isfinite(out);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    // The first argument is the shorter one: "t" is accepted for "True". An empty text would match
    // everything, so the caller has to rule it out.
    return prefix.size() >= text.size() && Strings::SameTextAscii(prefix.substr(0, text.size()), text);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TField

TField::TField(TFieldType dataType, int size) : dataType_(dataType), size_(size) {}

TField::~TField() = default;

// Renames while the data set is closed. The old name is kept because the index still files the
// field under it; on a duplicate, Rename puts it back and raises.
void TField::SetFieldName(const std::string& name)
{
    if (dataSet_)
        dataSet_->CheckInactive();
    std::string old = fieldName_;
    fieldName_ = name;
    if (owner_)
        owner_->Rename(this, old);
}

void TField::SetSize(int size)
{
    if (dataSet_)
        dataSet_->CheckInactive();
    // Checked before the assignment, so a refused size leaves the old one in place.
    CheckTypeSize(size);
    size_ = size;
}

void TField::CheckTypeSize(int size) const
{
    // Types without a variable length accept size 0 alone; TStringField replaces this with its own
    // rule.
    if (size != 0)
        DatabaseErrorFmt(Msg::InvalidFieldSize, {Strings::IntToStr(size), DisplayName()});
}

int TField::Index() const { return owner_ ? owner_->IndexOf(this) : -1; }

bool TField::CanModify() const
{
    if (ReadOnly || !dataSet_)
        return false;
    // Calculated and lookup fields can be written just while the data set computes them, whatever
    // its own CanModify says.
    if (FieldKind == fkCalculated || FieldKind == fkLookup)
        return dataSet_->State() == dsCalcFields;
    return dataSet_->CanModify();
}

// A null buffer asks whether a value exists without copying it, so GetFieldData must accept one. A
// closed or missing data set also reads as null.
bool TField::IsNull() const { return !GetData(nullptr); }

bool TField::GetData(void* buffer) const
{
    if (!dataSet_ || !dataSet_->Active())
        return false;
    return dataSet_->GetFieldData(const_cast<TField*>(this), buffer);
}

void TField::SetData(const void* buffer)
{
    if (!dataSet_)
        DatabaseError(Msg::DataSetClosed);
    dataSet_->CheckActive();
    dataSet_->SetFieldData(this, buffer);
}

void TField::Validate(const void* buffer)
{
    if (OnValidate)
        OnValidate(*this, buffer);
}

void TField::Change()
{
    if (OnChange)
        OnChange(*this);
}

void TField::FocusControl()
{
    if (dataSet_ && dataSet_->Active())
        dataSet_->DataEvent(deFocusControl, reinterpret_cast<intptr_t>(this));
}

void TField::AccessError(const char* typeName) const
{
    DatabaseErrorFmt(Msg::FieldAccess, {DisplayName(), typeName});
}

// These defaults stand for conversions a type does not offer: each raises with the field's name
// and the wanted type. Field classes override the ones they support.
std::string TField::GetAsString() const { AccessError("String"); }
void TField::SetAsStringValue(const std::string&) { AccessError("String"); }
int TField::GetAsInteger() const { AccessError("Integer"); }
void TField::SetAsIntegerValue(int) { AccessError("Integer"); }
double TField::GetAsFloat() const { AccessError("Float"); }
void TField::SetAsFloatValue(double) { AccessError("Float"); }
bool TField::GetAsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBooleanValue(bool) { AccessError("Boolean"); }
TDateTime TField::GetAsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTimeValue(TDateTime) { AccessError("DateTime"); }
Variant TField::GetAsVariant() const { AccessError("Variant"); }

// The variant's type picks the setter, and the field converts from there: a string given to an
// integer field is parsed by its SetAsStringValue, and null clears the field.
void TField::SetAsVariant(const Variant& v)
{
    switch (v.VarType()) {
    case Variants::TVarType::varNull: Clear(); break;
    case Variants::TVarType::varBoolean: SetAsBoolean(v.AsBoolean()); break;
    case Variants::TVarType::varInteger: SetAsInteger(static_cast<int>(v.AsInteger())); break;
    case Variants::TVarType::varDouble: SetAsFloat(v.AsDouble()); break;
    case Variants::TVarType::varString: SetAsString(v.AsString()); break;
    case Variants::TVarType::varArray: AccessError("Array");
    }
}

void TField::GetText(std::string& text, bool) const { text = GetAsString(); }

// Text and DisplayText differ in the flag they pass on, false for editing and true for display. An
// OnGetText handler replaces the field's own formatting entirely.
std::string TField::Text() const
{
    std::string text;
    if (OnGetText)
        OnGetText(const_cast<TField&>(*this), text, false);
    else
        GetText(text, false);
    return text;
}

std::string TField::DisplayText() const
{
    std::string text;
    if (OnGetText)
        OnGetText(const_cast<TField&>(*this), text, true);
    else
        GetText(text, true);
    return text;
}

void TField::SetText(const std::string& text)
{
    if (OnSetText)
        OnSetText(*this, text);
    else
        SetTextValue(text);
}

// --- TStringField

TStringField::TStringField(int size) : TField(ftString, size) { CheckTypeSize(size); }

void TStringField::CheckTypeSize(int size) const
{
    if (size < 1)
        DatabaseErrorFmt(Msg::InvalidFieldSize, {Strings::IntToStr(size), DisplayName()});
}

std::string TStringField::GetAsString() const
{
    // Most fields fit the stack buffer; the application reads dozens per record.
    constexpr int StackBytes = 256;
    char stack[StackBytes];
    std::vector<char> heap;
    char* buf = stack;
    if (DataSize() > StackBytes) {
        heap.resize(DataSize());
        buf = heap.data();
    }
    // Zero filling and strnlen limit the result to Size() bytes, so a value that fills the whole
    // width needs no terminator. Null gives an empty string.
    std::memset(buf, 0, static_cast<size_t>(DataSize()));
    if (!GetData(buf))
        return {};
    return std::string(buf, strnlen(buf, static_cast<size_t>(Size())));
}

void TStringField::SetAsStringValue(const std::string& v)
{
    // The buffer starts zeroed, so short text is padded with zeros. Longer text is cut without an
    // error: with Size 5, "abcdefg" is stored as "abcde".
    std::vector<char> buf(DataSize(), '\0');
    std::memcpy(buf.data(), v.data(), std::min<size_t>(v.size(), Size()));
    SetData(buf.data());
}

int TStringField::GetAsInteger() const
{
    std::string s = GetAsString();
    int v = 0;
    if (!Strings::TryStrToInt(s, v))
        DatabaseErrorFmt(Msg::InvalidIntegerValue, {s, DisplayName()});
    return v;
}

void TStringField::SetAsIntegerValue(int v) { SetAsStringValue(Strings::IntToStr(v)); }

double TStringField::GetAsFloat() const
{
    std::string s = GetAsString();
    double v = 0;
    if (!ParseDouble(s, v))
        DatabaseErrorFmt(Msg::InvalidFloatValue, {s, DisplayName()});
    return v;
}

void TStringField::SetAsFloatValue(double v) { SetAsStringValue(Numbers::FloatToStr(v)); }

bool TStringField::GetAsBoolean() const
{
    std::string s = GetAsString();
    // The empty test is needed because strchr also finds the terminating zero, which would turn an
    // empty text into true.
    return !s.empty() && std::strchr("TtYy", s[0]) != nullptr;
}

void TStringField::SetAsBooleanValue(bool v) { SetAsStringValue(v ? "T" : "F"); }

TDateTime TStringField::GetAsDateTime() const { return TextToDateTime(GetAsString()); }

void TStringField::SetAsDateTimeValue(TDateTime v) { SetAsStringValue(DateTimeToText(v)); }

Variant TStringField::GetAsVariant() const
{
    // Keeps null apart from an empty text, which GetAsString alone cannot do.
    if (IsNull())
        return Variant();
    return Variant(GetAsString());
}

// --- numbers

TNumericField::TNumericField(TFieldType type, int size) : TField(type, size) { Alignment = taRightJustify; }

// Sets the limits to the range of the stored type. WriteInteger depends on them when it narrows,
// so changed limits must stay inside that range.
TIntegerField::TIntegerField(TFieldType type) : TNumericField(type, 0)
{
    switch (type) {
    case ftSmallint:
        MinValue = std::numeric_limits<int16_t>::min();
        MaxValue = std::numeric_limits<int16_t>::max();
        break;
    case ftWord:
        MinValue = 0;
        MaxValue = std::numeric_limits<uint16_t>::max();
        break;
    default:
        MinValue = std::numeric_limits<int32_t>::min();
        MaxValue = std::numeric_limits<int32_t>::max();
        break;
    }
}

// Reads into a variable of the column's own width and sign, then widens it. Returns false for
// null; the read variable starts at 0.
bool TIntegerField::ReadInteger(int64_t& v) const
{
    switch (DataType()) {
    case ftSmallint: {
        int16_t x = 0;
        bool has = GetData(&x);
        v = x;
        return has;
    }
    case ftWord: {
        uint16_t x = 0;
        bool has = GetData(&x);
        v = x;
        return has;
    }
    default: {
        int32_t x = 0;
        bool has = GetData(&x);
        v = x;
        return has;
    }
    }
}

void TIntegerField::WriteInteger(int64_t v)
{
    // Checked before the narrowing casts: 40000 in a smallint field raises, where the cast alone
    // would give -25536.
    if (v < MinValue || v > MaxValue)
        DatabaseErrorFmt(Msg::FieldRangeError, {Strings::IntToStr(v), DisplayName(), Strings::IntToStr(MinValue),
                                                Strings::IntToStr(MaxValue)});
    switch (DataType()) {
    case ftSmallint: {
        int16_t x = static_cast<int16_t>(v);
        SetData(&x);
        break;
    }
    case ftWord: {
        uint16_t x = static_cast<uint16_t>(v);
        SetData(&x);
        break;
    }
    default: {
        int32_t x = static_cast<int32_t>(v);
        SetData(&x);
        break;
    }
    }
}

std::string TIntegerField::GetAsString() const
{
    int64_t v = 0;
    return ReadInteger(v) ? Strings::IntToStr(v) : std::string();
}

void TIntegerField::SetAsStringValue(const std::string& v)
{
    std::string t = Strings::Trim(v);
    // Blank text means null, not zero.
    if (t.empty()) {
        Clear();
        return;
    }
    int64_t x = 0;
    try {
        // Parsing with 64 bits lets "3000000000" reach WriteInteger and fail with a message that
        // names the limits, rather than as bad syntax.
        x = Strings::StrToInt64(t);
    } catch (const Exceptions::EConvertError&) {
        DatabaseErrorFmt(Msg::InvalidIntegerValue, {v, DisplayName()});
    }
    WriteInteger(x);
}

int TIntegerField::GetAsInteger() const
{
    int64_t v = 0;
    // The result is ignored on purpose of the plain getter: null reads as 0, so callers that must
    // tell them apart use IsNull or the variant.
    ReadInteger(v);
    return static_cast<int>(v);
}

void TIntegerField::SetAsIntegerValue(int v) { WriteInteger(v); }

double TIntegerField::GetAsFloat() const { return GetAsInteger(); }

// Rounds halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
void TIntegerField::SetAsFloatValue(double v) { WriteInteger(std::llround(v)); }

Variant TIntegerField::GetAsVariant() const
{
    int64_t v = 0;
    return ReadInteger(v) ? Variant(v) : Variant();
}

void TIntegerField::GetText(std::string& text, bool) const { text = GetAsString(); }

TFloatField::TFloatField(TFieldType type) : TNumericField(type, 0) { Currency = type == ftCurrency; }

TCurrencyField::TCurrencyField() : TFloatField(ftCurrency) {}

std::string TFloatField::GetAsString() const
{
    double v = 0;
    return GetData(&v) ? GeneralText(v, Precision) : std::string();
}

void TFloatField::SetAsStringValue(const std::string& v)
{
    if (Strings::Trim(v).empty()) {
        Clear();
        return;
    }
    double x = 0;
    // Parses first and then uses SetAsFloatValue, so typed text meets the same limits as a number
    // set in code.
    if (!ParseDouble(v, x))
        DatabaseErrorFmt(Msg::InvalidFloatValue, {v, DisplayName()});
    SetAsFloatValue(x);
}

int TFloatField::GetAsInteger() const { return static_cast<int>(std::llround(GetAsFloat())); }

void TFloatField::SetAsIntegerValue(int v) { SetAsFloatValue(v); }

double TFloatField::GetAsFloat() const
{
    double v = 0;
    GetData(&v);
    return v;
}

void TFloatField::SetAsFloatValue(double v)
{
    // NaN fails no comparison with the limits, so it has to be caught before the range check.
    if (!std::isfinite(v))
        DatabaseErrorFmt(Msg::InvalidFloatValue, {GeneralText(v, Precision), DisplayName()});
    // Both limits at 0 mean no limits. With 0 and 100, a value of -1 raises.
    if ((MinValue != 0 || MaxValue != 0) && (v < MinValue || v > MaxValue))
        DatabaseErrorFmt(Msg::FieldRangeError, {GeneralText(v, Precision), DisplayName(), GeneralText(MinValue, Precision),
                                                GeneralText(MaxValue, Precision)});
    SetData(&v);
}

Variant TFloatField::GetAsVariant() const
{
    double v = 0;
    return GetData(&v) ? Variant(v) : Variant();
}

// Currency gets a fixed count of decimals, other values the general form. Edit and display text
// are the same here.
void TFloatField::GetText(std::string& text, bool displayText) const
{
    double v = 0;
    if (!GetData(&v))
        text.clear();
    else if (Currency)
        text = Numbers::FormatFixed(v, 0, CurrencyDecimals, Numbers::FormatSettings);
    else
        text = GeneralText(v, Precision);
    (void)displayText;
}

// --- Boolean

TBooleanField::TBooleanField() : TField(ftBoolean, 0) { SetDisplayValues("True;False"); }

// Splits at the first semicolon: "True;False" gives "True" and "False". Without one, the whole
// text stands for true and the false text is empty.
void TBooleanField::SetDisplayValues(const std::string& v)
{
    displayValues_ = v;
    size_t semi = v.find(';');
    trueText_ = v.substr(0, semi);
    falseText_ = semi == std::string::npos ? std::string() : v.substr(semi + 1);
}

int TBooleanField::DefaultDisplayWidth() const
{
    return static_cast<int>(std::max(trueText_.size(), falseText_.size()));
}

std::string TBooleanField::GetAsString() const
{
    uint16_t v = 0;
    if (!GetData(&v))
        return {};
    return v ? trueText_ : falseText_;
}

// Accepts an abbreviation in either case: with "Yes;No", "n" sets false and "ye" sets true. The
// false text is tried first, so it wins when both texts begin alike. Empty text clears the field.
void TBooleanField::SetAsStringValue(const std::string& v)
{
    if (v.empty())
        Clear();
    else if (StartsWithNoCase(v, falseText_))
        SetAsBooleanValue(false);
    else if (StartsWithNoCase(v, trueText_))
        SetAsBooleanValue(true);
    else
        DatabaseErrorFmt(Msg::InvalidBoolValue, {v, DisplayName()});
}

bool TBooleanField::GetAsBoolean() const
{
    uint16_t v = 0;
    // Booleans are kept in two bytes, and a nonzero value counts as true. Null reads as false.
    return GetData(&v) && v != 0;
}

void TBooleanField::SetAsBooleanValue(bool v)
{
    uint16_t x = v ? 1 : 0;
    SetData(&x);
}

int TBooleanField::GetAsInteger() const { return GetAsBoolean() ? 1 : 0; }

void TBooleanField::SetAsIntegerValue(int v) { SetAsBooleanValue(v != 0); }

Variant TBooleanField::GetAsVariant() const
{
    uint16_t v = 0;
    return GetData(&v) ? Variant(v != 0) : Variant();
}

// --- dates and times

TDateTimeField::TDateTimeField(TFieldType type) : TField(type, 0) {}

TDateTime TDateTimeField::GetAsDateTime() const
{
    // The type decides the native form: a 32-bit integer for a date or a time, a double for both
    // together. The buffer must match it, here and in SetAsDateTimeValue. Null comes back as 0.0,
    // which is also a valid date value, so GetAsString and GetAsVariant test IsNull first.
    switch (DataType()) {
    case ftDate: {
        int32_t d = 0;
        return GetData(&d) ? NativeDateToDateTime(d) : 0.0;
    }
    case ftTime: {
        int32_t t = 0;
        return GetData(&t) ? NativeTimeToDateTime(t) : 0.0;
    }
    default: {
        double ms = 0;
        return GetData(&ms) ? NativeDateTimeToDateTime(ms) : 0.0;
    }
    }
}

void TDateTimeField::SetAsDateTimeValue(TDateTime v)
{
    // Infinity and NaN have no native date, so they are refused before conversion.
    if (!std::isfinite(v))
        DatabaseErrorFmt(Msg::InvalidDateValue, {Numbers::FloatToStr(v), DisplayName()});
    switch (DataType()) {
    case ftDate: {
        int32_t d = DateTimeToNativeDate(v);
        SetData(&d);
        break;
    }
    case ftTime: {
        int32_t t = DateTimeToNativeTime(v);
        SetData(&t);
        break;
    }
    default: {
        double ms = DateTimeToNativeDateTime(v);
        SetData(&ms);
        break;
    }
    }
}

std::string TDateTimeField::GetAsString() const
{
    if (IsNull())
        return {};
    TDateTime v = GetAsDateTime();
    switch (DataType()) {
    case ftDate: return DateToText(v);
    case ftTime: return TimeToText(v);
    default: return DateTimeToText(v);
    }
}

void TDateTimeField::SetAsStringValue(const std::string& v)
{
    if (Strings::Trim(v).empty()) {
        Clear();
        return;
    }
    TDateTime x = 0;
    try {
        switch (DataType()) {
        case ftDate: x = TextToDate(v); break;
        case ftTime: x = TextToTime(v); break;
        default: x = TextToDateTime(v); break;
        }
    } catch (const Exceptions::EConvertError&) {
        // Replaces the parser's error with one that names the field and the text typed.
        DatabaseErrorFmt(Msg::InvalidDateValue, {v, DisplayName()});
    }
    SetAsDateTimeValue(x);
}

double TDateTimeField::GetAsFloat() const { return GetAsDateTime(); }

void TDateTimeField::SetAsFloatValue(double v) { SetAsDateTimeValue(v); }

Variant TDateTimeField::GetAsVariant() const
{
    if (IsNull())
        return Variant();
    return Variant(GetAsDateTime());
}

// --- blobs

TBlobField::TBlobField(TFieldType type) : TField(type, 0) {}

// Opens a read stream just to measure it, so calls cost a stream each. Closed and empty sets give
// 0 without opening one.
int64_t TBlobField::BlobSize() const
{
    if (!DataSet() || !DataSet()->Active() || DataSet()->IsEmpty())
        return 0;
    auto s = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
    return s ? s->Size() : 0;
}

void TBlobField::Clear()
{
    if (!DataSet())
        DatabaseError(Msg::DataSetClosed);
    // A write stream that writes nothing leaves the blob empty.
    DataSet()->CreateBlobStream(this, bmWrite);
}

void TBlobField::LoadFromStream(Streams::TStream& source)
{
    if (!DataSet())
        DatabaseError(Msg::DataSetClosed);
    auto s = DataSet()->CreateBlobStream(this, bmWrite);
    // The source is copied from its start, wherever the caller left its position.
    source.SetPosition(0);
    s->CopyFrom(source, 0);
}

void TBlobField::SaveToStream(Streams::TStream& dest) const
{
    if (!DataSet() || !DataSet()->Active() || DataSet()->IsEmpty())
        return;
    auto s = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
    // An empty blob leaves the destination untouched.
    if (s->Size() > 0)
        dest.CopyFrom(*s, 0);
}

std::string TBlobField::GetAsString() const
{
    if (!DataSet() || !DataSet()->Active() || DataSet()->IsEmpty())
        return {};
    auto s = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
    return s->ReadAll();
}

void TBlobField::SetAsStringValue(const std::string& v)
{
    if (!DataSet())
        DatabaseError(Msg::DataSetClosed);
    // Opening for write starts from an empty blob, so the text replaces the old contents and an
    // empty text clears them.
    auto s = DataSet()->CreateBlobStream(this, bmWrite);
    s->WriteBuffer(v.data(), static_cast<int64_t>(v.size()));
}

Variant TBlobField::GetAsVariant() const
{
    // An empty blob and a missing one both come out as null.
    std::string s = GetAsString();
    return s.empty() ? Variant() : Variant(std::move(s));
}

void TBlobField::GetText(std::string& text, bool) const
{
    std::string kind = BlobKindName();
    // Shows the kind of blob, not its contents: the name as given when there is data, in lower
    // case when there is none.
    text = "(" + (BlobSize() > 0 ? kind : Strings::LowerCaseAscii(kind)) + ")";
}

// ---------------------------------------------------------------------------------------------
// TFields

size_t TFields::CaseInsensitiveHash::operator()(std::string_view s) const
{
    // FNV-1a over upper-cased ASCII.
    size_t h = 14695981039346656037ull;
    // Must agree with CaseInsensitiveEqual: names that compare equal need the same hash, so "id"
    // and "ID" are folded alike. Other bytes enter unchanged.
    for (unsigned char c : s) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<unsigned char>(c - 'a' + 'A');
        h = (h ^ c) * 1099511628211ull;
    }
    return h;
}

bool TFields::CaseInsensitiveEqual::operator()(std::string_view a, std::string_view b) const
{
    return Strings::SameTextAscii(a, b);
}

TFields::~TFields() { Clear(); }

// Takes ownership of the field. The duplicate test comes first, so a refused field enters neither
// list nor index. Fields without a name are listed but not indexed.
TField* TFields::Add(std::unique_ptr<TField> field)
{
    if (!field->FieldName().empty() && byName_.count(field->FieldName()))
        DatabaseErrorFmt(Msg::DuplicateFieldName, {field->FieldName()});
    TField* f = field.get();
    f->owner_ = this;
    f->dataSet_ = dataSet_;
    items_.push_back(std::move(field));
    if (!f->FieldName().empty())
        byName_.emplace(f->FieldName(), f);
    return f;
}

void TFields::Remove(TField* field)
{
    if (dataSet_)
        dataSet_->CheckInactive();   // links may hold the field while open
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].get() == field) {
            // The name entry goes first, since erasing from items_ destroys the field it points
            // to. A field that is not in the list is ignored.
            auto it = byName_.find(field->FieldName());
            if (it != byName_.end() && it->second == field)
                byName_.erase(it);
            items_.erase(items_.begin() + static_cast<long>(i));
            return;
        }
    }
}

void TFields::Clear()
{
    // Emptied before the fields are destroyed, so the index holds no dangling pointers.
    byName_.clear();
    items_.clear();
}

int TFields::IndexOf(const TField* field) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == field)
            return static_cast<int>(i);
    return -1;
}

// Returns null for an unknown name, while FieldByName raises.
TField* TFields::FindField(std::string_view name) const
{
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

TField* TFields::FieldByName(std::string_view name) const
{
    TField* f = FindField(name);
    if (!f)
        DatabaseErrorFmt(Msg::FieldNotFound, {name});
    return f;
}

// Called when the field already carries its new name. Its old entry goes first, so a change of
// case alone, "id" to "ID", does not collide with itself.
void TFields::Rename(TField* field, const std::string& oldName)
{
    auto it = byName_.find(oldName);
    if (it != byName_.end() && it->second == field)
        byName_.erase(it);
    if (!field->FieldName().empty()) {
        auto [pos, inserted] = byName_.emplace(field->FieldName(), field);
        if (!inserted && pos->second != field) {
            // If "B" is renamed to a taken "A", the field gets "B" and its entry back, and the
            // error names "A". The copy is needed because the next line overwrites the name.
            std::string taken = field->FieldName();
            field->fieldName_ = oldName;
            if (!oldName.empty())
                byName_.emplace(oldName, field);
            DatabaseErrorFmt(Msg::DuplicateFieldName, {taken});
        }
    }
}

}  // namespace DB
