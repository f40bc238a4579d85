/*
 * Turns the value a variant holds into the kind a caller asks for; the held value itself stays as
 * it is. Each conversion switches on VarType, answers null with false, zero or empty text, and
 * lets an array drop out of the switch into CannotConvert. Text that has to become a number goes
 * through TextToDouble, so unreadable text and arrays both reach the caller as
 * Exceptions::EConvertError.
 */
#include "framework/runtime/text/Variants.h"

#include <cmath>

#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/text/Numbers.h"
#include "framework/runtime/text/Strings.h"
#include "framework/runtime/core/Preconditions.h"

namespace Variants {

namespace {

// A decimal text of up to 15 significant digits survives the trip into a double and back, which 16
// digits would not guarantee.
constexpr int RoundTripDigits = 15;

// Arrays are the one kind that breaks out of the conversion switches, so the message can name
// Array outright.
[[noreturn]] void CannotConvert(const char* what)
{
    throw Exceptions::EConvertError(std::string("Could not convert variant of type (Array) into type (") + what + ")");
}

// Locale-free: a variant's text uses "." whatever the user's conventions.
double TextToDouble(const std::string& text)
{
    double v = 0;
    if (!Numbers::TryParseFloat(text, v))
        throw Exceptions::EConvertError("'" + text + "' is not a valid floating point value");
    return v;
}

}  // namespace

Variant Variant::Array(std::vector<Variant> elements)
{
    Variant v;
    v.value_ = std::move(elements);
    return v;
}

TVarType Variant::VarType() const
{
    // The index of the alternative held is the kind, so TVarType must list its values in the order
    // of value_'s alternatives: int64_t is alternative 2 and varInteger is 2. Adding or moving one
    // without the other mislabels values.
    return static_cast<TVarType>(value_.index());
}

bool Variant::AsBoolean() const
{
    switch (VarType()) {
    case TVarType::varNull: return false;
    case TVarType::varBoolean: return std::get<bool>(value_);
    case TVarType::varInteger: return std::get<int64_t>(value_) != 0;
    case TVarType::varDouble: return std::get<double>(value_) != 0.0;
    case TVarType::varString: {
        const std::string& s = std::get<std::string>(value_);
        // The two words are tried first, in any letter case; other text must be a number, so "2"
        // gives true and "0" gives false.
        if (Strings::SameTextAscii(s, "true"))
            return true;
        if (Strings::SameTextAscii(s, "false"))
            return false;
        return TextToDouble(s) != 0.0;
    }
    case TVarType::varArray: break;
    }
    CannotConvert("Boolean");
}

int64_t Variant::AsInteger() const
{
    switch (VarType()) {
    case TVarType::varNull: return 0;
    case TVarType::varBoolean: return std::get<bool>(value_) ? 1 : 0;
    case TVarType::varInteger: return std::get<int64_t>(value_);
    // llround takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    case TVarType::varDouble: return static_cast<int64_t>(std::llround(std::get<double>(value_)));
    case TVarType::varString: {
        const std::string& s = std::get<std::string>(value_);
        int64_t v = 0;
        // Whole numbers are read as integers first because a double holds them exactly only up to
        // 2^53; 9007199254740993 would lose its last digit. Text such as "2.5" fails here and is
        // rounded to 3 instead.
        try {
            v = Strings::StrToInt64(s);
        } catch (const Exceptions::EConvertError&) {
            v = static_cast<int64_t>(std::llround(TextToDouble(s)));
        }
        return v;
    }
    case TVarType::varArray: break;
    }
    CannotConvert("Integer");
}

double Variant::AsDouble() const
{
    switch (VarType()) {
    case TVarType::varNull: return 0.0;
    case TVarType::varBoolean: return std::get<bool>(value_) ? 1.0 : 0.0;
    case TVarType::varInteger: return static_cast<double>(std::get<int64_t>(value_));
    case TVarType::varDouble: return std::get<double>(value_);
    case TVarType::varString: return TextToDouble(std::get<std::string>(value_));
    case TVarType::varArray: break;
    }
    CannotConvert("Double");
}

std::string Variant::AsString() const
{
    switch (VarType()) {
    case TVarType::varNull: return {};
    case TVarType::varBoolean: return std::get<bool>(value_) ? "True" : "False";
    case TVarType::varInteger: return Strings::IntToStr(std::get<int64_t>(value_));
    case TVarType::varDouble: return Numbers::FormatGeneral(std::get<double>(value_), RoundTripDigits);
    case TVarType::varString: return std::get<std::string>(value_);
    case TVarType::varArray: break;
    }
    CannotConvert("String");
}

const std::vector<Variant>& Variant::Elements() const
{
    FG_REQUIRE(IsArray());
    return std::get<std::vector<Variant>>(value_);
}

bool operator==(const Variant& a, const Variant& b)
{
    TVarType ta = a.VarType(), tb = b.VarType();
    auto numeric = [](TVarType t) { return t == TVarType::varInteger || t == TVarType::varDouble; };
    // Only an integer paired with a floating value is widened; two integers compare exactly.
    // Otherwise the kinds must match, so true does not equal 1. Arrays compare element by element
    // through this operator, so an array of 1 equals an array of 1.0.
    if (numeric(ta) && numeric(tb) && ta != tb)
        return a.AsDouble() == b.AsDouble();
    return a.value_ == b.value_;
}

}  // namespace Variants
