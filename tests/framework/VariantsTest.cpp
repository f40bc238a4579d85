// Variant: conversions between its kinds, arrays and equality.
#include <gtest/gtest.h>

#include "framework/runtime/core/Exceptions.h"
#include "framework/runtime/text/Variants.h"

using Variants::TVarType;
using Variants::Variant;

TEST(Variant, ConvertsBetweenKindsAndRefusesTextThatIsNoNumber)
{
    EXPECT_TRUE(Variant().IsNull());
    EXPECT_EQ(Variant().AsString(), "");
    EXPECT_EQ(Variant().AsInteger(), 0);
    // Blanks around a number are ignored, but other characters are not: "4x" below throws and does
    // not give 4.
    EXPECT_EQ(Variant(" 42 ").AsInteger(), 42);
    EXPECT_EQ(Variant("2.5").AsDouble(), 2.5);
    EXPECT_EQ(Variant(2.5).AsString(), "2.5");
    // The sum is 0.30000000000000004 as a double, so the text must be rounded to fewer than 17
    // significant digits.
    EXPECT_EQ(Variant(0.1 + 0.2).AsString(), "0.3");
    EXPECT_EQ(Variant(true).AsString(), "True");
    EXPECT_TRUE(Variant("TRUE").AsBoolean());
    EXPECT_FALSE(Variant("0").AsBoolean());
    // 2 to the power of 40 does not fit in 32 bits, so this fails if the integer is narrowed on
    // the way.
    EXPECT_EQ(Variant(int64_t{1} << 40).AsString(), "1099511627776");
    EXPECT_THROW(Variant("4x").AsDouble(), Exceptions::EConvertError);
    EXPECT_THROW(Variant::Array({Variant(1)}).AsString(), Exceptions::EConvertError);
}

TEST(Variant, EqualityComparesNumbersByValueAndOtherwiseKindAndValue)
{
    EXPECT_TRUE(Variant(3) == Variant(3.0));
    // Equality does not convert text, although AsInteger would read "3" as 3. Likewise Null
    // differs from 0, even though it converts to 0.
    EXPECT_FALSE(Variant(3) == Variant("3"));
    EXPECT_TRUE(Variant() == Variant());
    EXPECT_FALSE(Variant() == Variant(0));
    Variant a = Variant::Array({Variant(1), Variant("x")});
    EXPECT_EQ(a.VarType(), TVarType::varArray);
    EXPECT_EQ(a.Elements().size(), 2u);
    // The two arrays are built separately, so they are equal by their elements and not by
    // identity.
    EXPECT_TRUE(a == Variant::Array({Variant(1), Variant("x")}));
}
