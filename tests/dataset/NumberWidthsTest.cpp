// The values a number field of a table holds by its width and decimals: a number written
// right-aligned in width characters, its sign and point included.  One place more either way
// would be written as stars, which every reader takes for no value.
#include "engine/dataset/Ucommon.h"

#include <gtest/gtest.h>

TEST(NumberWidths, AFieldHoldsWhatItsWidthWritesSignAndPointIncluded)
{
    struct Case {
        int width, decimals;
        double min, max;
    };
    const Case cases[] = {
        {1, 0, 0, 9},             // no place for a sign
        {2, 0, -9, 99},
        {5, 0, -9999, 99999},     // the log's Total #
        {4, 1, -9.9, 99.9},       // "-9.9", "99.9"
        {6, 2, -99.99, 999.99},
        {3, 2, 0, 0},             // no place before the point: no limit
        {2, 2, 0, 0},
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("N(" + std::to_string(c.width) + "," + std::to_string(c.decimals) + ")");
        const Ucommon::NumberRange r = Ucommon::NumberRangeOf(c.width, c.decimals);
        EXPECT_DOUBLE_EQ(r.Min, c.min);
        EXPECT_DOUBLE_EQ(r.Max, c.max);
    }
}
