// Variant: one value of a few plain kinds (null, Boolean, integer, floating, text) or an array
// of variants.  Datasets pass key values and field values in it (Locate, Lookup, a field's
// Value), so that one call can carry values of any field type.  Dates travel as floating
// values (days since 1899-12-30).  Plain value type; not thread-safe beyond that.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace Variants {

enum class TVarType { varNull, varBoolean, varInteger, varDouble, varString, varArray };

class Variant {
public:
    Variant() = default;
    Variant(bool v) : value_(v) {}
    Variant(int v) : value_(int64_t{v}) {}
    Variant(int64_t v) : value_(v) {}
    Variant(double v) : value_(v) {}
    Variant(std::string v) : value_(std::move(v)) {}
    Variant(const char* v) : value_(std::string(v ? v : "")) {}
    // An array of the given elements.
    static Variant Array(std::vector<Variant> elements);

    TVarType VarType() const;
    bool IsNull() const { return VarType() == TVarType::varNull; }
    bool IsArray() const { return VarType() == TVarType::varArray; }

    // Conversions; null gives false, 0 or an empty text.  Text converts to a number only when
    // it is one (Exceptions::EConvertError otherwise); an array converts to nothing.
    bool AsBoolean() const;
    int64_t AsInteger() const;
    double AsDouble() const;
    std::string AsString() const;

    // The elements of an array; REQUIRES: IsArray().
    const std::vector<Variant>& Elements() const;

    // Same kind and same value (an integer and a floating value of the same number are equal).
    friend bool operator==(const Variant& a, const Variant& b);

private:
    std::variant<std::monostate, bool, int64_t, double, std::string, std::vector<Variant>> value_;
};

// The null variant, for readability at call sites.
inline Variant Null() { return Variant(); }

}  // namespace Variants
