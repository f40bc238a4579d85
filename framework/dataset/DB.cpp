#include "framework/dataset/DB.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "framework/runtime/DateTexts.h"
#include "framework/runtime/Numbers.h"
#include "framework/runtime/Strings.h"

namespace DB {

namespace {

constexpr int CurrencyDecimals = 2;
constexpr int BooleanFieldDataSize = 2;

using DateTimes::kDateDelta;
using DateTimes::kMSecsPerDay;

std::string GeneralText(double v, int precision)
{
    std::string s = Numbers::FormatGeneral(v, precision);
    std::replace(s.begin(), s.end(), '.', Numbers::FormatSettings.DecimalSeparator);
    return s;
}

bool ParseDouble(const std::string& text, double& out)
{
    return Numbers::TryStrToFloat(text, out) && std::isfinite(out);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return prefix.size() >= text.size() && Strings::SameTextAscii(prefix.substr(0, text.size()), text);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Errors

std::string FormatMessage(std::string_view format, std::initializer_list<std::string_view> args)
{
    std::string out;
    auto arg = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd')) {
            if (arg != args.end())
                out += *arg++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

void DatabaseError(const std::string& message) { throw EDatabaseError(message); }

void DatabaseErrorFmt(std::string_view format, std::initializer_list<std::string_view> args)
{
    throw EDatabaseError(FormatMessage(format, args));
}

// ---------------------------------------------------------------------------------------------
// Types and dates

const char* FieldTypeName(TFieldType type)
{
    switch (type) {
    case ftUnknown: return "Unknown";
    case ftString: return "String";
    case ftSmallint: return "SmallInt";
    case ftInteger: return "Integer";
    case ftWord: return "Word";
    case ftBoolean: return "Boolean";
    case ftFloat: return "Float";
    case ftCurrency: return "Currency";
    case ftDate: return "Date";
    case ftTime: return "Time";
    case ftDateTime: return "DateTime";
    case ftBlob: return "Blob";
    case ftMemo: return "Memo";
    case ftGraphic: return "Graphic";
    case ftFmtMemo: return "FmtMemo";
    }
    return "Unknown";
}

int FieldTypeDataSize(TFieldType type, int size)
{
    switch (type) {
    case ftString: return size + 1;
    case ftSmallint: return sizeof(int16_t);
    case ftWord: return sizeof(uint16_t);
    case ftBoolean: return BooleanFieldDataSize;
    case ftInteger: return sizeof(int32_t);
    case ftFloat:
    case ftCurrency: return sizeof(double);
    case ftDate:
    case ftTime: return sizeof(int32_t);
    case ftDateTime: return sizeof(double);
    default: return 0;
    }
}

namespace {
void SplitDateTime(TDateTime value, int64_t& day, int64_t& msecs)
{
    double whole = std::trunc(value);
    day = static_cast<int64_t>(whole);
    msecs = std::llround(std::fabs(value - whole) * kMSecsPerDay);
    if (msecs >= kMSecsPerDay) {
        msecs -= kMSecsPerDay;
        day += value < 0 ? -1 : 1;
    }
}
TDateTime JoinDateTime(int64_t day, int64_t msecs)
{
    double t = static_cast<double>(msecs) / kMSecsPerDay;
    return day >= 0 ? static_cast<double>(day) + t : static_cast<double>(day) - t;
}
}  // namespace

int32_t DateTimeToNativeDate(TDateTime value)
{
    int64_t day, ms;
    SplitDateTime(value, day, ms);
    return static_cast<int32_t>(day + kDateDelta);
}

int32_t DateTimeToNativeTime(TDateTime value)
{
    int64_t day, ms;
    SplitDateTime(value, day, ms);
    return static_cast<int32_t>(ms);
}

double DateTimeToNativeDateTime(TDateTime value)
{
    int64_t day, ms;
    SplitDateTime(value, day, ms);
    return static_cast<double>(day + kDateDelta) * kMSecsPerDay + static_cast<double>(ms);
}

TDateTime NativeDateToDateTime(int32_t days) { return static_cast<double>(days - kDateDelta); }

TDateTime NativeTimeToDateTime(int32_t msecs) { return static_cast<double>(msecs) / kMSecsPerDay; }

TDateTime NativeDateTimeToDateTime(double msecs)
{
    double days = std::floor(msecs / kMSecsPerDay);
    int64_t ms = std::llround(msecs - days * kMSecsPerDay);
    return JoinDateTime(static_cast<int64_t>(days) - kDateDelta, ms);
}

std::string DateToText(TDateTime value)
{
    int y, m, d;
    if (!DateTimes::DecodeDate(value, y, m, d))
        return {};
    const std::string& format = Numbers::FormatSettings.ShortDateFormat;
    std::string out;
    for (size_t i = 0; i < format.size();) {
        char c = format[i];
        size_t n = 1;
        while (i + n < format.size() && format[i + n] == c)
            ++n;
        char buf[16];
        if (c == 'd' || c == 'D') {
            std::snprintf(buf, sizeof buf, n >= 2 ? "%02d" : "%d", d);
            out += buf;
        } else if (c == 'M' || c == 'm') {
            std::snprintf(buf, sizeof buf, n >= 2 ? "%02d" : "%d", m);
            out += buf;
        } else if (c == 'y' || c == 'Y') {
            std::snprintf(buf, sizeof buf, n <= 2 ? "%02d" : "%04d", n <= 2 ? y % 100 : y);
            out += buf;
        } else if (c == '/') {
            out.append(n, Numbers::FormatSettings.DateSeparator);
        } else {
            out.append(n, c);
        }
        i += n;
    }
    return out;
}

std::string TimeToText(TDateTime value)
{
    int h, mi, sec, ms;
    DateTimes::DecodeTime(value, h, mi, sec, ms);
    const char sep = Numbers::FormatSettings.TimeSeparator;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d%c%02d%c%02d", h, sep, mi, sep, sec);
    return buf;
}

std::string DateTimeToText(TDateTime value)
{
    int64_t day, ms;
    SplitDateTime(value, day, ms);
    std::string s = DateToText(value);
    if (ms != 0)
        s += " " + TimeToText(value);
    return s;
}

TDateTime TextToDate(const std::string& text)
{
    return DateTexts::StrToDate(text, Numbers::FormatSettings);
}

TDateTime TextToTime(const std::string& text)
{
    return DateTexts::StrToTime(text, Numbers::FormatSettings);
}

TDateTime TextToDateTime(const std::string& text)
{
    std::string t = Strings::Trim(text);
    size_t blank = t.find(' ');
    if (blank == std::string::npos)
        return t.find(Numbers::FormatSettings.TimeSeparator) != std::string::npos || t.find(':') != std::string::npos
                   ? TextToTime(t)
                   : TextToDate(t);
    TDateTime date = TextToDate(t.substr(0, blank));
    TDateTime time = TextToTime(t.substr(blank + 1));
    return date >= 0 ? date + time : date - time;
}

// ---------------------------------------------------------------------------------------------
// Field definitions

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType dataType, int size, bool required)
{
    items_.emplace_back(name, dataType, size, required, Count() + 1);
    return items_.back();
}

int TFieldDefs::IndexOf(std::string_view name) const
{
    for (int i = 0; i < Count(); ++i)
        if (Strings::SameTextAscii(items_[i].Name, name))
            return i;
    return -1;
}

const TFieldDef* TFieldDefs::Find(std::string_view name) const
{
    int i = IndexOf(name);
    return i < 0 ? nullptr : &items_[i];
}

// ---------------------------------------------------------------------------------------------
// TField

TField::TField(TFieldType dataType, int size) : dataType_(dataType), size_(size) {}

TField::~TField() = default;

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
    CheckTypeSize(size);
    size_ = size;
}

void TField::CheckTypeSize(int size) const
{
    if (size != 0)
        DatabaseErrorFmt(Msg::InvalidFieldSize, {Strings::IntToStr(size), DisplayName()});
}

int TField::Index() const { return owner_ ? owner_->IndexOf(this) : -1; }

bool TField::CanModify() const
{
    if (ReadOnly || !dataSet_)
        return false;
    if (FieldKind == fkCalculated || FieldKind == fkLookup)
        return dataSet_->State() == dsCalcFields;
    return dataSet_->CanModify();
}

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
    std::memset(buf, 0, static_cast<size_t>(DataSize()));
    if (!GetData(buf))
        return {};
    return std::string(buf, strnlen(buf, static_cast<size_t>(Size())));
}

void TStringField::SetAsStringValue(const std::string& v)
{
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
    return !s.empty() && std::strchr("TtYy", s[0]) != nullptr;
}

void TStringField::SetAsBooleanValue(bool v) { SetAsStringValue(v ? "T" : "F"); }

TDateTime TStringField::GetAsDateTime() const { return TextToDateTime(GetAsString()); }

void TStringField::SetAsDateTimeValue(TDateTime v) { SetAsStringValue(DateTimeToText(v)); }

Variant TStringField::GetAsVariant() const
{
    if (IsNull())
        return Variant();
    return Variant(GetAsString());
}

// --- numbers

TNumericField::TNumericField(TFieldType type, int size) : TField(type, size) { Alignment = taRightJustify; }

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
    if (t.empty()) {
        Clear();
        return;
    }
    int64_t x = 0;
    try {
        x = Strings::StrToInt64(t);
    } catch (const Exceptions::EConvertError&) {
        DatabaseErrorFmt(Msg::InvalidIntegerValue, {v, DisplayName()});
    }
    WriteInteger(x);
}

int TIntegerField::GetAsInteger() const
{
    int64_t v = 0;
    ReadInteger(v);
    return static_cast<int>(v);
}

void TIntegerField::SetAsIntegerValue(int v) { WriteInteger(v); }

double TIntegerField::GetAsFloat() const { return GetAsInteger(); }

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
    if (!ParseDouble(v, x))
        DatabaseErrorFmt(Msg::InvalidFloatValue, {v, DisplayName()});
    SetData(&x);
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
    if (!std::isfinite(v))
        DatabaseErrorFmt(Msg::InvalidFloatValue, {GeneralText(v, Precision), DisplayName()});
    SetData(&v);
}

Variant TFloatField::GetAsVariant() const
{
    double v = 0;
    return GetData(&v) ? Variant(v) : Variant();
}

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
    source.SetPosition(0);
    s->CopyFrom(source, 0);
}

void TBlobField::SaveToStream(Streams::TStream& dest) const
{
    if (!DataSet() || !DataSet()->Active() || DataSet()->IsEmpty())
        return;
    auto s = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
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
    auto s = DataSet()->CreateBlobStream(this, bmWrite);
    s->WriteBuffer(v.data(), static_cast<int64_t>(v.size()));
}

Variant TBlobField::GetAsVariant() const
{
    std::string s = GetAsString();
    return s.empty() ? Variant() : Variant(std::move(s));
}

void TBlobField::GetText(std::string& text, bool) const
{
    std::string kind = BlobKindName();
    text = "(" + (BlobSize() > 0 ? kind : Strings::LowerCaseAscii(kind)) + ")";
}

// ---------------------------------------------------------------------------------------------
// TFields

size_t TFields::CaseInsensitiveHash::operator()(std::string_view s) const
{
    // FNV-1a over upper-cased ASCII.
    size_t h = 14695981039346656037ull;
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

void TFields::Rename(TField* field, const std::string& oldName)
{
    auto it = byName_.find(oldName);
    if (it != byName_.end() && it->second == field)
        byName_.erase(it);
    if (!field->FieldName().empty()) {
        auto [pos, inserted] = byName_.emplace(field->FieldName(), field);
        if (!inserted && pos->second != field) {
            std::string taken = field->FieldName();
            field->fieldName_ = oldName;
            if (!oldName.empty())
                byName_.emplace(oldName, field);
            DatabaseErrorFmt(Msg::DuplicateFieldName, {taken});
        }
    }
}

// ---------------------------------------------------------------------------------------------
// TDataSet: opening, closing, buffers

namespace {

template <class T>
std::unique_ptr<TField> NewField()
{
    return std::make_unique<T>();
}

bool IsEditState(TDataSetState s) { return s == dsEdit || s == dsInsert; }

}  // namespace

TDataSet::TDataSet() = default;

TDataSet::~TDataSet()
{
    // A descendant closes in its own destructor: buffers can only be freed by it.
    destroying_ = true;
    auto sources = dataSources_;
    for (TDataSource* s : sources)
        s->SetDataSet(nullptr);
}

TFieldClass TDataSet::GetFieldClass(TFieldType type) const
{
    switch (type) {
    case ftString: return &NewField<TStringField>;
    case ftSmallint: return &NewField<TSmallintField>;
    case ftInteger: return &NewField<TIntegerField>;
    case ftWord: return &NewField<TWordField>;
    case ftBoolean: return &NewField<TBooleanField>;
    case ftFloat: return &NewField<TFloatField>;
    case ftCurrency: return &NewField<TCurrencyField>;
    case ftDate: return &NewField<TDateField>;
    case ftTime: return &NewField<TTimeField>;
    case ftDateTime: return &NewField<TDateTimeField>;
    case ftBlob: return &NewField<TBlobField>;
    case ftMemo:
    case ftFmtMemo: return &NewField<TMemoField>;
    case ftGraphic: return &NewField<TGraphicField>;
    case ftUnknown: break;
    }
    return nullptr;
}

void TDataSet::Open()
{
    if (state_ != dsInactive)
        return;
    DoBeforeOpen();
    state_ = dsOpening;
    try {
        defaultFields_ = fields_.Count() == 0;
        OpenCursor(false);
        AllocateBuffers();
        ClearBuffers();
        InternalFirst();
        GetNextRecords();
        bof_ = true;
    } catch (...) {
        state_ = dsInactive;
        try {
            if (IsCursorOpen())
                CloseCursor();
            else
                FreeBuffers();
        } catch (...) {
        }
        if (defaultFields_)
            DestroyFields();
        ClearBuffers();
        throw;
    }
    SetState(dsBrowse);
    DoAfterOpen();
    DoAfterScroll();
}

void TDataSet::Close()
{
    if (state_ == dsInactive)
        return;
    DoBeforeClose();
    SetState(dsInactive);
    CloseCursor();
    ClearBuffers();
    DoAfterClose();
}

void TDataSet::OpenCursor(bool infoQuery)
{
    if (infoQuery)
        InternalInitFieldDefs();
    else
        InternalOpen();
}

void TDataSet::CloseCursor()
{
    FreeBuffers();
    InternalClose();
}

void TDataSet::InitFieldDefs()
{
    if (!fieldDefs_.Updated) {
        InternalInitFieldDefs();
        fieldDefs_.Updated = true;
    }
}

void TDataSet::CreateFields()
{
    for (int i = 0; i < fieldDefs_.Count(); ++i) {
        const TFieldDef& def = fieldDefs_[i];
        TFieldClass cls = GetFieldClass(def.DataType);
        if (!cls)
            continue;
        std::unique_ptr<TField> f = cls();
        f->fieldName_ = def.Name;
        if (def.Size != f->Size())
            f->SetSize(def.Size);
        f->Required = def.Required;
        fields_.Add(std::move(f));
    }
}

void TDataSet::BindFields(bool binding)
{
    calcFieldsSize_ = 0;
    blobFieldCount_ = 0;
    for (int i = 0; i < fields_.Count(); ++i) {
        TField* f = fields_[i];
        if (!binding) {
            f->fieldNo_ = 0;
            continue;
        }
        if (f->FieldKind == fkData) {
            const TFieldDef* def = fieldDefs_.Find(f->FieldName());
            if (!def)
                DatabaseErrorFmt(Msg::FieldNotFound, {f->DisplayName()});
            bool sameType = def->DataType == f->DataType() ||
                            ((def->DataType == ftMemo || def->DataType == ftFmtMemo) && f->DataType() == ftMemo);
            if (!sameType)
                DatabaseErrorFmt(Msg::FieldTypeMismatch,
                                 {f->DisplayName(), FieldTypeName(f->DataType()), FieldTypeName(def->DataType)});
            f->fieldNo_ = def->FieldNo;
            f->offset_ = 0;
        } else {
            // Calculated, lookup and internal fields: a has-value byte, then the value.
            f->fieldNo_ = 0;
            f->offset_ = calcFieldsSize_;
            calcFieldsSize_ += 1 + f->DataSize();
        }
        if (f->IsBlob())
            ++blobFieldCount_;
    }
}

void TDataSet::DestroyFields() { fields_.Clear(); }

TField* TDataSet::AddField(std::unique_ptr<TField> field)
{
    CheckInactive();
    return fields_.Add(std::move(field));
}

void TDataSet::CheckActive() const
{
    if (state_ == dsInactive)
        DatabaseError(Msg::DataSetClosed);
}

void TDataSet::CheckInactive() const
{
    if (state_ != dsInactive)
        DatabaseError(Msg::DataSetOpen);
}

void TDataSet::SetState(TDataSetState value)
{
    if (state_ == value)
        return;
    state_ = value;
    modified_ = false;
    DataEvent(deUpdateState, 0);
}

TDataSetState TDataSet::SetTempState(TDataSetState value)
{
    TDataSetState old = state_;
    state_ = value;
    ++disableCount_;
    modified_ = false;
    return old;
}

void TDataSet::RestoreState(TDataSetState value)
{
    state_ = value;
    if (disableCount_ > 0)
        --disableCount_;
}

int TDataSet::GetRecordCount() const
{
    CheckActive();
    return -1;
}

int TDataSet::GetRecNo() const { return -1; }

int TDataSet::LinkBufferCount() const
{
    int count = 1;
    for (TDataSource* s : dataSources_)
        for (TDataLink* l : s->links_)
            count = std::max(count, l->bufferCount_);
    return count;
}

void TDataSet::AllocateBuffers()
{
    bufferCount_ = LinkBufferCount();
    buffers_.reserve(bufferCount_ + 1);
    while (static_cast<int>(buffers_.size()) < bufferCount_ + 1)
        buffers_.push_back(AllocRecordBuffer());
    if (!tempBuffer_)
        tempBuffer_ = AllocRecordBuffer();
}

void TDataSet::FreeBuffers()
{
    for (char*& b : buffers_)
        if (b)
            FreeRecordBuffer(b);
    buffers_.clear();
    if (tempBuffer_)
        FreeRecordBuffer(tempBuffer_);
    tempBuffer_ = nullptr;
    calcBuffer_ = nullptr;
}

void TDataSet::UpdateBufferCount()
{
    if (!destroying_)
        SetBufferCount(LinkBufferCount());
}

void TDataSet::SetBufferCount(int count)
{
    if (buffers_.empty()) {
        bufferCount_ = count;
        return;
    }
    if (count == bufferCount_)
        return;
    bool changed = false;
    if (count < bufferCount_) {
        // Keep the active record inside the smaller window: drop rows from the top first.
        int drop = activeRecord_ - (count - 1);
        if (drop > 0) {
            std::rotate(buffers_.begin(), buffers_.begin() + drop, buffers_.end());
            recordCount_ -= drop;
            activeRecord_ -= drop;
            currentRecord_ = currentRecord_ >= drop ? currentRecord_ - drop : -1;
            changed = true;
        }
        if (recordCount_ > count) {
            recordCount_ = count;
            changed = true;
            if (currentRecord_ >= count)
                currentRecord_ = -1;
        }
        while (static_cast<int>(buffers_.size()) > count + 1) {
            FreeRecordBuffer(buffers_.back());
            buffers_.pop_back();
        }
        bufferCount_ = count;
    } else {
        while (static_cast<int>(buffers_.size()) < count + 1)
            buffers_.push_back(AllocRecordBuffer());
        bufferCount_ = count;
        if (recordCount_ > 0 && state_ != dsOpening) {
            int before = recordCount_;
            GetNextRecords();
            GetPriorRecords();
            changed = recordCount_ != before;
        }
    }
    if (changed && Active())
        DataEvent(deDataSetChange, 0);
}

void TDataSet::MoveBuffer(int from, int to)
{
    if (from == to)
        return;
    char* b = buffers_[from];
    if (from < to)
        std::move(buffers_.begin() + from + 1, buffers_.begin() + to + 1, buffers_.begin() + from);
    else
        std::move_backward(buffers_.begin() + to, buffers_.begin() + from, buffers_.begin() + from + 1);
    buffers_[to] = b;
}

void TDataSet::ClearBuffers()
{
    recordCount_ = 0;
    activeRecord_ = 0;
    currentRecord_ = -1;
    bof_ = true;
    eof_ = true;
}

void TDataSet::ActivateBuffers()
{
    recordCount_ = 1;
    activeRecord_ = 0;
    currentRecord_ = 0;
    bof_ = false;
    eof_ = false;
}

void TDataSet::SetCurrentRecord(int index)
{
    if (currentRecord_ == index)
        return;
    char* b = buffers_[index];
    switch (GetBookmarkFlag(b)) {
    case bfCurrent:
    case bfInserted: InternalSetToRecord(b); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
    }
    currentRecord_ = index;
}

void TDataSet::UpdateCursorPos()
{
    if (recordCount_ > 0)
        SetCurrentRecord(activeRecord_);
}

bool TDataSet::GetNextRecord()
{
    TGetMode mode = gmNext;
    if (recordCount_ > 0) {
        SetCurrentRecord(recordCount_ - 1);
        // The store stands on the record a new row was inserted before: that record follows it.
        if (state_ == dsInsert && currentRecord_ == activeRecord_ && GetBookmarkFlag(ActiveBuffer()) == bfInserted)
            mode = gmCurrent;
    }
    bool ok = GetRecord(buffers_[recordCount_], mode, true) == grOK;
    if (ok) {
        if (recordCount_ == 0)
            ActivateBuffers();
        else if (recordCount_ < bufferCount_)
            ++recordCount_;
        else
            MoveBuffer(0, recordCount_);
        currentRecord_ = recordCount_ - 1;
    } else {
        CursorPosChanged();
    }
    return ok;
}

bool TDataSet::GetPriorRecord()
{
    if (recordCount_ > 0)
        SetCurrentRecord(0);
    bool ok = GetRecord(buffers_[recordCount_], gmPrior, true) == grOK;
    if (ok) {
        if (recordCount_ == 0) {
            ActivateBuffers();
        } else {
            MoveBuffer(recordCount_, 0);
            if (recordCount_ < bufferCount_) {
                ++recordCount_;
                ++activeRecord_;
            }
        }
        currentRecord_ = 0;
    } else {
        CursorPosChanged();
    }
    return ok;
}

int TDataSet::GetNextRecords()
{
    int n = 0;
    while (recordCount_ < bufferCount_ && GetNextRecord())
        ++n;
    return n;
}

int TDataSet::GetPriorRecords()
{
    int n = 0;
    while (recordCount_ < bufferCount_ && GetPriorRecord())
        ++n;
    return n;
}

// ---------------------------------------------------------------------------------------------
// TDataSet: navigation

void TDataSet::First() { JumpToEnd(true); }

void TDataSet::Last() { JumpToEnd(false); }

void TDataSet::JumpToEnd(bool first)
{
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    try {
        if (first) {
            InternalFirst();
            GetNextRecords();
        } else {
            InternalLast();
            GetPriorRecords();
        }
    } catch (...) {
        (first ? bof_ : eof_) = true;
        DataEvent(deDataSetChange, 0);
        throw;
    }
    (first ? bof_ : eof_) = true;
    DataEvent(deDataSetChange, 0);
    DoAfterScroll();
}

int TDataSet::MoveBy(int distance)
{
    CheckBrowseMode();
    int moved = 0;
    if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
        bof_ = false;
        eof_ = false;
        int shift = 0;   // rows the window's records moved up (+) or down (-)
        DoBeforeScroll();
        try {
            while (distance > 0) {
                if (activeRecord_ < recordCount_ - 1) {
                    ++activeRecord_;
                } else {
                    bool full = recordCount_ >= bufferCount_;
                    if (!GetNextRecord()) {
                        eof_ = true;
                        break;
                    }
                    if (full)
                        ++shift;
                    else
                        ++activeRecord_;
                }
                --distance;
                ++moved;
            }
            while (distance < 0) {
                if (activeRecord_ > 0) {
                    --activeRecord_;
                } else {
                    if (!GetPriorRecord()) {
                        bof_ = true;
                        break;
                    }
                    --shift;
                    activeRecord_ = 0;
                }
                ++distance;
                --moved;
            }
        } catch (...) {
            DataEvent(deDataSetScroll, shift);
            throw;
        }
        DataEvent(deDataSetScroll, shift);
        DoAfterScroll();
    }
    return moved;
}

void TDataSet::Resync(TResyncMode mode)
{
    CheckActive();
    char* spare = buffers_[recordCount_];
    if (mode & rmExact) {
        CursorPosChanged();
        if (GetRecord(spare, gmCurrent, true) != grOK)
            DatabaseError(Msg::RecordNotFound);
    } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
               GetRecord(spare, gmPrior, false) != grOK) {
        ClearBuffers();
        DataEvent(deDataSetChange, 0);
        return;
    }
    int before = (mode & rmCenter) ? (bufferCount_ - 1) / 2 : std::min(activeRecord_, bufferCount_ - 1);
    MoveBuffer(recordCount_, 0);
    ActivateBuffers();
    try {
        while (before > 0 && GetPriorRecord())
            --before;
        GetNextRecords();
        GetPriorRecords();
    } catch (...) {
        DataEvent(deDataSetChange, 0);
        throw;
    }
    DataEvent(deDataSetChange, 0);
}

// ---------------------------------------------------------------------------------------------
// TDataSet: editing

void TDataSet::CheckOperation(void (TDataSet::*op)(), const TDataSetErrorEvent& handler)
{
    for (;;) {
        try {
            (this->*op)();
            return;
        } catch (const Exceptions::EAbort&) {
            throw;
        } catch (Exceptions::Exception& e) {
            TDataAction action = daFail;
            if (handler)
                handler(*this, e, action);
            if (action == daFail)
                throw;
            if (action == daAbort)
                Exceptions::Abort();
        }
    }
}

void TDataSet::Edit()
{
    if (IsEditState(state_))
        return;
    if (recordCount_ == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    if (!CanModify())
        DatabaseError(Msg::DataSetReadOnly);
    DoBeforeEdit();
    UpdateCursorPos();
    CheckOperation(&TDataSet::InternalEdit, OnEditError);
    GetCalcFields(ActiveBuffer());
    SetState(dsEdit);
    DataEvent(deRecordChange, 0);
    DoAfterEdit();
}

void TDataSet::BeginInsertAppend()
{
    CheckBrowseMode();
    if (!CanModify())
        DatabaseError(Msg::DataSetReadOnly);
    DoBeforeInsert();
    DoBeforeScroll();
}

void TDataSet::EndInsertAppend()
{
    SetState(dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {
        UpdateCursorPos();
        FreeFieldBuffers();
        SetState(dsBrowse);
        Resync(0);
        throw;
    }
    modified_ = false;
    DataEvent(deDataSetChange, 0);
    DoAfterInsert();
    DoAfterScroll();
}

void TDataSet::InitRecord(char* buffer)
{
    InternalInitRecord(buffer);
    ClearCalcFields(buffer);
    SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::Insert()
{
    BeginInsertAppend();
    std::vector<char> before;
    bool hadRecord = recordCount_ > 0;
    if (hadRecord) {
        before.resize(std::max(bookmarkSize_, 1));
        GetBookmarkData(ActiveBuffer(), before.data());
    }
    MoveBuffer(recordCount_, activeRecord_);
    char* buffer = ActiveBuffer();
    InitRecord(buffer);
    if (hadRecord)
        SetBookmarkData(buffer, before.data());
    else
        SetBookmarkFlag(buffer, bfBOF);
    if (recordCount_ < bufferCount_)
        ++recordCount_;
    CursorPosChanged();
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Append()
{
    BeginInsertAppend();
    ClearBuffers();
    char* buffer = buffers_[0];
    InitRecord(buffer);
    SetBookmarkFlag(buffer, bfEOF);
    recordCount_ = 1;
    bof_ = false;
    GetPriorRecords();
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::CheckRequiredFields()
{
    for (int i = 0; i < fields_.Count(); ++i) {
        TField* f = fields_[i];
        if (f->Required && !f->ReadOnly && f->FieldKind == fkData && f->IsNull()) {
            f->FocusControl();
            DatabaseErrorFmt(Msg::FieldRequired, {f->DisplayName()});
        }
    }
}

void TDataSet::UpdateRecord()
{
    if (!IsEditState(state_) && state_ != dsSetKey)
        DatabaseError(Msg::NotEditing);
    DataEvent(deUpdateRecord, 0);
}

void TDataSet::Post()
{
    UpdateRecord();
    if (!IsEditState(state_))
        return;
    DataEvent(deCheckBrowseMode, 0);
    DoBeforePost();
    CheckRequiredFields();
    UpdateCursorPos();
    CheckOperation(&TDataSet::InternalPost, OnPostError);
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync(0);
    DoAfterPost();
}

void TDataSet::Cancel()
{
    if (!IsEditState(state_))
        return;
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeCancel();
    bool scroll = state_ == dsInsert;
    if (scroll)
        DoBeforeScroll();
    UpdateCursorPos();
    InternalCancel();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync(0);
    DoAfterCancel();
    if (scroll)
        DoAfterScroll();
}

void TDataSet::Delete()
{
    CheckActive();
    if (state_ == dsInsert || state_ == dsSetKey) {
        Cancel();
        return;
    }
    if (recordCount_ == 0)
        DatabaseError(Msg::DataSetEmpty);
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeDelete();
    DoBeforeScroll();
    UpdateCursorPos();
    CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync(0);
    DoAfterDelete();
    DoAfterScroll();
}

void TDataSet::Refresh()
{
    DoBeforeRefresh();
    CheckBrowseMode();
    UpdateCursorPos();
    try {
        InternalRefresh();
    } catch (...) {
        Resync(0);
        throw;
    }
    Resync(0);
    DoAfterRefresh();
}

void TDataSet::CheckBrowseMode()
{
    CheckActive();
    DataEvent(deCheckBrowseMode, 0);
    if (IsEditState(state_)) {
        UpdateRecord();
        if (modified_)
            Post();
        else
            Cancel();
    }
}

void TDataSet::CheckFieldWrite(TField* field) const
{
    switch (state_) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc: break;
    default: DatabaseError(Msg::NotEditing);
    }
    if (field->FieldKind == fkData) {
        if (state_ == dsCalcFields)
            DatabaseError(Msg::NotEditing);
        if (field->ReadOnly && state_ != dsSetKey && state_ != dsFilter)
            DatabaseErrorFmt(Msg::FieldReadOnly, {field->DisplayName()});
    }
}

void TDataSet::FieldDataChanged(TField* field)
{
    if (state_ != dsCalcFields && state_ != dsFilter && state_ != dsNewValue)
        DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

void TDataSet::GetCalcFields(char* buffer)
{
    if (calcFieldsSize_ > 0)
        CalculateFields(buffer);
}

void TDataSet::CalculateFields(char* buffer)
{
    char* savedCalc = calcBuffer_;
    bool savedModified = modified_;
    calcBuffer_ = buffer;
    TDataSetState saved = SetTempState(dsCalcFields);
    try {
        ClearCalcFields(buffer);
        DoOnCalcFields();
    } catch (...) {
        RestoreState(saved);
        calcBuffer_ = savedCalc;
        modified_ = savedModified;
        throw;
    }
    RestoreState(saved);
    calcBuffer_ = savedCalc;
    modified_ = savedModified;
}

// ---------------------------------------------------------------------------------------------
// TDataSet: bookmarks, controls, fields, searching

TDataSet::TBookmark TDataSet::GetBookmark() const
{
    TBookmark bm;
    if (Active() && recordCount_ > 0 && bookmarkSize_ > 0 && (state_ == dsBrowse || IsEditState(state_)) &&
        GetBookmarkFlag(ActiveBuffer()) == bfCurrent) {
        bm.resize(bookmarkSize_);
        GetBookmarkData(ActiveBuffer(), bm.data());
    }
    return bm;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark)
{
    if (bookmark.empty())
        return;
    if (static_cast<int>(bookmark.size()) != bookmarkSize_)
        DatabaseError(Msg::InvalidBookmark);
    CheckBrowseMode();
    DoBeforeScroll();
    InternalGotoBookmark(bookmark.data());
    Resync(rmExact | rmCenter);
    DoAfterScroll();
}

bool TDataSet::BookmarkValid(const void*) { return false; }

int TDataSet::CompareBookmarks(const void*, const void*) { return 0; }

void TDataSet::DisableControls()
{
    if (disableCount_ == 0) {
        disableState_ = state_;
        enableEvent_ = deDataSetChange;
    }
    ++disableCount_;
}

void TDataSet::EnableControls()
{
    if (disableCount_ == 0)
        return;
    if (--disableCount_ == 0) {
        if (disableState_ != state_)
            DataEvent(deUpdateState, 0);
        if (disableState_ != dsInactive && state_ != dsInactive)
            DataEvent(enableEvent_, 0);
    }
}

void TDataSet::DataEvent(TDataEvent event, intptr_t info)
{
    if (event == deFieldChange) {
        TField* f = reinterpret_cast<TField*>(info);
        if (f->FieldKind == fkData || f->FieldKind == fkInternalCalc)
            modified_ = true;
        if (f->FieldKind == fkData && AutoCalcFields && calcFieldsSize_ > 0 && IsEditState(state_))
            CalculateFields(ActiveBuffer());
        f->Change();
    }
    if (disableCount_ == 0) {
        auto sources = dataSources_;
        for (TDataSource* s : sources)
            if (std::find(dataSources_.begin(), dataSources_.end(), s) != dataSources_.end())
                s->DataEvent(event, info);
    } else if ((event == deUpdateState && state_ == dsInactive) || event == deLayoutChange) {
        enableEvent_ = deLayoutChange;
    }
}

void TDataSet::AddDataSource(TDataSource* source)
{
    dataSources_.push_back(source);
    UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source)
{
    dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), source), dataSources_.end());
    UpdateBufferCount();
}

std::vector<TField*> TDataSet::GetFieldList(const std::string& names) const
{
    std::vector<TField*> list;
    size_t start = 0;
    while (start <= names.size()) {
        size_t semi = names.find(';', start);
        std::string name = Strings::Trim(names.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (!name.empty())
            list.push_back(FieldByName(name));
        if (semi == std::string::npos)
            break;
        start = semi + 1;
    }
    return list;
}

Variant TDataSet::FieldValues(const std::string& names) const
{
    std::vector<TField*> list = GetFieldList(names);
    if (list.size() == 1)
        return list[0]->AsVariant();
    std::vector<Variant> values;
    for (TField* f : list)
        values.push_back(f->AsVariant());
    return Variant::Array(std::move(values));
}

bool TDataSet::MatchesKeyValues(const std::vector<TField*>& fields, const Variant& values, TLocateOptions options) const
{
    if (fields.empty())
        return false;
    if (fields.size() > 1 && (!values.IsArray() || values.Elements().size() != fields.size()))
        return false;
    for (size_t i = 0; i < fields.size(); ++i) {
        TField* f = fields[i];
        const Variant& want = fields.size() == 1 && !values.IsArray() ? values : values.Elements().at(i);
        bool haveNull = f->IsNull();
        if (want.IsNull() || haveNull) {
            if (want.IsNull() != haveNull)
                return false;
            continue;
        }
        try {
            switch (f->DataType()) {
            case ftString:
            case ftMemo:
            case ftFmtMemo: {
                std::string have = f->AsString();
                std::string key = want.AsString();
                if (options & loPartialKey)
                    have = have.substr(0, key.size());
                bool same = (options & loCaseInsensitive) ? Strings::SameTextAscii(have, key) : have == key;
                if (!same)
                    return false;
                break;
            }
            case ftBoolean:
                if (f->AsBoolean() != want.AsBoolean())
                    return false;
                break;
            default:
                if (f->AsFloat() != want.AsDouble())
                    return false;
                break;
            }
        } catch (const Exceptions::EConvertError&) {
            return false;
        }
    }
    return true;
}

bool TDataSet::Locate(const std::string&, const Variant&, TLocateOptions)
{
    CheckBrowseMode();
    return false;
}

Variant TDataSet::Lookup(const std::string&, const Variant&, const std::string&)
{
    CheckBrowseMode();
    return Variant();
}

std::unique_ptr<Streams::TStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode)
{
    DatabaseErrorFmt(Msg::NoBlobStreams, {Name, field ? field->DisplayName() : std::string()});
}

// ---------------------------------------------------------------------------------------------
// TDataSource

TDataSource::~TDataSource()
{
    SetDataSet(nullptr);
    auto links = links_;
    for (TDataLink* l : links)
        l->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataSet)
{
    if (dataSet == dataSet_)
        return;
    if (dataSet_)
        dataSet_->RemoveDataSource(this);
    dataSet_ = dataSet;
    if (dataSet_)
        dataSet_->AddDataSource(this);
    DataEvent(deUpdateState, 0);
}

void TDataSource::SetEnabled(bool value)
{
    if (enabled_ == value)
        return;
    enabled_ = value;
    DataEvent(deUpdateState, 0);
}

TDataSetState TDataSource::State() const
{
    if (!dataSet_ || !enabled_)
        return dsInactive;
    TDataSetState s = dataSet_->State();
    return s == dsOpening ? dsInactive : s;
}

void TDataSource::Edit()
{
    if (AutoEdit && State() == dsBrowse)
        dataSet_->Edit();
}

bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const { return dataSet && dataSet_ == dataSet; }

void TDataSource::NotifyLinks(TDataEvent event, intptr_t info)
{
    auto links = links_;
    for (TDataLink* l : links)
        if (std::find(links_.begin(), links_.end(), l) != links_.end())
            l->DataEvent(event, info);
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info)
{
    if (event == deUpdateState) {
        TDataSetState s = State();
        if (s == state_)
            return;
        state_ = s;
        NotifyLinks(deUpdateState, 0);
        if (OnStateChange)
            OnStateChange();
        return;
    }
    if (!enabled_)
        return;
    NotifyLinks(event, info);
    switch (event) {
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
        if (OnDataChange)
            OnDataChange(event == deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
        break;
    case deUpdateRecord:
        if (OnUpdateData)
            OnUpdateData();
        break;
    default: break;
    }
}

void TDataSource::AddLink(TDataLink* link)
{
    links_.push_back(link);
    if (dataSet_)
        dataSet_->UpdateBufferCount();
}

void TDataSource::RemoveLink(TDataLink* link)
{
    links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
    if (dataSet_)
        dataSet_->UpdateBufferCount();
}

// ---------------------------------------------------------------------------------------------
// TDataLink

TDataLink::~TDataLink()
{
    if (dataSource_)
        dataSource_->RemoveLink(this);
    dataSource_ = nullptr;
}

void TDataLink::SetDataSource(TDataSource* source)
{
    if (source == dataSource_)
        return;
    if (dataSource_)
        dataSource_->RemoveLink(this);
    dataSource_ = source;
    if (dataSource_)
        dataSource_->AddLink(this);
    UpdateState();
}

TDataSet* TDataLink::DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }

void TDataLink::SetReadOnly(bool value)
{
    if (readOnly_ == value)
        return;
    readOnly_ = value;
    UpdateState();
}

void TDataLink::SetBufferCount(int count)
{
    count = std::max(count, 1);
    if (count == bufferCount_)
        return;
    bufferCount_ = count;
    if (TDataSet* ds = DataSet())
        ds->UpdateBufferCount();
    if (active_)
        UpdateRange();
}

int TDataLink::ActiveRecord() const
{
    if (!active_)
        return 0;
    return DataSet()->activeRecord_ - firstRecord_;
}

void TDataLink::SetActiveRecord(int index)
{
    if (!active_)
        return;
    TDataSet* ds = DataSet();
    int row = index + firstRecord_;
    if (row >= 0 && row < std::max(ds->recordCount_, 1))
        ds->activeRecord_ = row;
}

int TDataLink::RecordCount() const
{
    if (!active_)
        return 0;
    int n = DataSet()->recordCount_ - firstRecord_;
    return std::clamp(n, 0, bufferCount_);
}

bool TDataLink::Edit()
{
    if (!readOnly_ && dataSource_)
        dataSource_->Edit();
    return editing_;
}

void TDataLink::UpdateRecord()
{
    if (updating_)
        return;
    updating_ = true;
    try {
        UpdateData();
    } catch (...) {
        updating_ = false;
        throw;
    }
    updating_ = false;
}

int TDataLink::MoveBy(int distance)
{
    TDataSet* ds = DataSet();
    return ds ? ds->MoveBy(distance) : 0;
}

void TDataLink::UpdateState()
{
    TDataSetState s = dataSource_ ? dataSource_->State() : dsInactive;
    SetActive(s != dsInactive);
    SetEditing(active_ && !readOnly_ && (s == dsEdit || s == dsInsert || s == dsSetKey));
}

void TDataLink::SetActive(bool value)
{
    if (active_ == value)
        return;
    active_ = value;
    if (value) {
        firstRecord_ = 0;
        UpdateRange();
    }
    ActiveChanged();
}

void TDataLink::SetEditing(bool value)
{
    if (editing_ == value)
        return;
    editing_ = value;
    EditingChanged();
}

void TDataLink::UpdateRange()
{
    TDataSet* ds = DataSet();
    if (!ds)
        return;
    int active = ds->activeRecord_;
    int count = ds->recordCount_;
    if (firstRecord_ > 0 && firstRecord_ + bufferCount_ > count)
        firstRecord_ = std::max(0, count - bufferCount_);
    firstRecord_ = std::max(firstRecord_, active - (bufferCount_ - 1));
    firstRecord_ = std::min(firstRecord_, active);
    firstRecord_ = std::max(firstRecord_, 0);
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info)
{
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    if (!active_)
        return;
    switch (event) {
    case deFieldChange:
    case deRecordChange:
        if (!updating_)
            RecordChanged(reinterpret_cast<TField*>(info));
        break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
        if (event == deDataSetScroll)
            firstRecord_ -= static_cast<int>(info);
        int before = firstRecord_;
        UpdateRange();
        if (event == deDataSetScroll)
            DataSetScrolled(firstRecord_ - before);
        else if (event == deLayoutChange)
            LayoutChanged();
        else
            DataSetChanged();
        break;
    }
    case deUpdateRecord: UpdateRecord(); break;
    case deCheckBrowseMode: CheckBrowseMode(); break;
    case deFocusControl: {
        TField* f = reinterpret_cast<TField*>(info);
        FocusControl(f);
        break;
    }
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// TFieldDataLink

void TFieldDataLink::SetFieldName(const std::string& name)
{
    if (name == fieldName_)
        return;
    fieldName_ = name;
    UpdateField();
}

bool TFieldDataLink::CanModify() const { return !ReadOnly() && field_ && field_->CanModify(); }

void TFieldDataLink::Reset() { RecordChanged(nullptr); }

void TFieldDataLink::UpdateField()
{
    TField* f = nullptr;
    if (Active() && !fieldName_.empty())
        f = DataSet()->FieldByName(fieldName_);
    if (f != field_) {
        field_ = f;
        EditingChanged();
        RecordChanged(nullptr);
    }
}

void TFieldDataLink::ActiveChanged()
{
    UpdateField();
    if (OnActiveChange)
        OnActiveChange();
}

void TFieldDataLink::EditingChanged()
{
    if (OnEditingChange)
        OnEditingChange();
}

void TFieldDataLink::FocusControl(TField*& field)
{
    if (field && field == field_ && OnFocusControl) {
        OnFocusControl();
        field = nullptr;
    }
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(TField* field)
{
    if (field == nullptr || field == field_) {
        if (OnDataChange)
            OnDataChange();
        modified_ = false;
    }
}

void TFieldDataLink::UpdateData()
{
    if (modified_) {
        if (field_ && OnUpdateData)
            OnUpdateData();
        modified_ = false;
    }
}

}  // namespace DB
