// Replacing attribute values: the record keeps its kind where the kind holds the new value, and
// becomes a double where it would not (found by fuzzing: undoing a move by an int shift of the
// smallest int wrote the largest int back, one short).
#include "host/CAttributeMap.h"
#include "host/CTavDouble.h"
#include "host/CTavInt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(CAttributeMap, SetAttribValueKeepsTheValueWhateverTheKind) {
    const double intMin = std::numeric_limits<int>::min();
    struct Case {
        double value;
        bool staysInt;
    } cases[] = {{5, true},        {-7, true},     {0.5, false},
                 {-intMin, false}, {intMin, true}, {std::nan(""), false},
                 {1e300, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CAttributeMap map;
        map.AppendNew("n", CTavInt(1));
        map.AppendNew("n", CTavInt(2));
        ASSERT_TRUE(map.SetAttribValue("n", c.value, false, 0));
        double got = 0;
        ASSERT_TRUE(map.GetAttribValue("n", got));
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(got));
        else
            EXPECT_EQ(got, c.value);
        EXPECT_EQ(dynamic_cast<const CTavInt*>(map.GetRecord(0).GetValue()) != nullptr, c.staysInt);
        // Only the first record of the name is replaced.
        EXPECT_EQ(map.GetRecord(1).GetValue()->AsDouble(), 2);
    }
}

} // namespace
