// Replacing attribute values: the record keeps its kind where the kind holds the new value, and
// becomes a double where it would not (found by fuzzing: undoing a move by an int shift of the
// smallest int wrote the largest int back, one short).
#include "host/CAttributeMap.h"
#include "host/CTavDouble.h"
#include "host/CTavInt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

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

namespace {

// A kind too large to be held inside a record.
class CTavTriple : public CTavType {
public:
    explicit CTavTriple(double v) : m_values{v, v, v} {}
    std::unique_ptr<CTavType> Clone() const override { return std::make_unique<CTavTriple>(*this); }
    double AsDouble() const override { return m_values[0] + m_values[1] + m_values[2]; }
    int AsInt() const override { return static_cast<int>(AsDouble()); }
    void SetFromDouble(double value) override {
        m_values[0] = m_values[1] = m_values[2] = value / 3;
    }

private:
    double m_values[3];
};

// Values held inside the records and on the heap survive copies, assignments and a map that
// grows; each copy is a value of its own.
TEST(CAttributeMap, CopiesHoldTheirOwnValuesOfEveryKind) {
    CAttributeMap map;
    map.AppendNew("d", CTavDouble(2.5));
    map.AppendNew(CString("i"), CTavInt(-7));
    map.AppendNew("t", CTavTriple(1.5));
    map.AppendNew(CString("a name longer than fifteen letters"), CTavDouble(0.25));
    CAttributeRec moved("u", std::make_unique<CTavInt>(9));
    EXPECT_EQ(moved.GetValue()->AsInt(), 9);
    for (int i = 0; i < 40; ++i)
        map.AppendNew(CString("n" + std::to_string(i)), CTavDouble(i));

    CAttributeMap copy(map);
    CAttributeMap assigned;
    assigned = map;
    ASSERT_TRUE(map.SetAttribValue("d", -1.0, false, 0));
    ASSERT_TRUE(map.SetAttribValue("t", 30.0, false, 0));
    ASSERT_TRUE(map.SetAttribValue("i", 0.5, false, 0)); // an int cannot hold it: a double now
    for (const CAttributeMap* m : {&copy, &assigned}) {
        double v = 0.0;
        int k = 0;
        unsigned int index = 0;
        ASSERT_TRUE(m->GetAttribValue("d", v));
        EXPECT_EQ(v, 2.5);
        ASSERT_TRUE(m->GetAttribValue("i", k, index));
        EXPECT_EQ(k, -7);
        EXPECT_EQ(index, 1u);
        ASSERT_TRUE(m->GetAttribValue("t", v));
        EXPECT_EQ(v, 4.5);
        ASSERT_TRUE(m->GetAttribValue(CString("a name longer than fifteen letters"), v));
        EXPECT_EQ(v, 0.25);
        ASSERT_TRUE(m->GetAttribValue("n39", v));
        EXPECT_EQ(v, 39.0);
        EXPECT_FALSE(m->Contains("n40"));
        EXPECT_FALSE(m->Contains(""));
    }
    double v = 0.0;
    ASSERT_TRUE(map.GetAttribValue("t", v));
    EXPECT_EQ(v, 30.0);
    ASSERT_TRUE(map.GetAttribValue("i", v));
    EXPECT_EQ(v, 0.5);
}

// Whether two maps hold the same records: names in order, kinds and values bit for bit; a kind
// that cannot tell (CTavTriple) is never the same, not even as itself.
TEST(CAttributeMap, SameAsComparesNamesKindsAndBits) {
    auto bits = [](std::uint64_t b) {
        double v = 0;
        std::memcpy(&v, &b, sizeof v);
        return v;
    };
    auto make = [](std::initializer_list<std::pair<const char*, const CTavType*>> records) {
        CAttributeMap m;
        for (const auto& [name, value] : records)
            m.AppendNew(name, *value);
        return m;
    };
    const CTavDouble one(1), two(2), zero(0.0), minusZero(-0.0);
    const CTavDouble nanA(bits(0x7FF8000000000001ULL)), nanB(bits(0x7FF8000000000002ULL));
    const CTavInt intOne(1);
    const CTavTriple triple(1);
    struct Case {
        const char* name;
        CAttributeMap a;
        CAttributeMap b;
        bool same;
    };
    const Case cases[] = {
        {"empty", CAttributeMap(), CAttributeMap(), true},
        {"equal", make({{"x", &one}, {"y", &two}}), make({{"x", &one}, {"y", &two}}), true},
        {"a value", make({{"x", &one}}), make({{"x", &two}}), false},
        {"a name", make({{"x", &one}}), make({{"X", &one}}), false},
        {"the order", make({{"x", &one}, {"y", &two}}), make({{"y", &two}, {"x", &one}}), false},
        {"a record more", make({{"x", &one}}), make({{"x", &one}, {"y", &two}}), false},
        {"the kind", make({{"x", &one}}), make({{"x", &intOne}}), false},
        {"ints", make({{"x", &intOne}}), make({{"x", &intOne}}), true},
        {"the sign of zero", make({{"x", &zero}}), make({{"x", &minusZero}}), false},
        {"the same NaN", make({{"x", &nanA}}), make({{"x", &nanA}}), true},
        {"another NaN", make({{"x", &nanA}}), make({{"x", &nanB}}), false},
        {"a kind that cannot tell", make({{"t", &triple}}), make({{"t", &triple}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.SameAs(c.b), c.same);
        EXPECT_EQ(c.b.SameAs(c.a), c.same);
    }
}

// A map made from another that goes takes its records, values held on the heap among them.
TEST(CAttributeMap, AMovedMapTakesTheRecords) {
    CAttributeMap source;
    source.AppendNew("d", CTavDouble(2.5));
    source.AppendNew("t", CTavTriple(1.5));
    CAttributeMap moved(std::move(source));
    ASSERT_EQ(moved.GetCount(), 2u);
    double v = 0;
    ASSERT_TRUE(moved.GetAttribValue("d", v));
    EXPECT_EQ(v, 2.5);
    ASSERT_TRUE(moved.GetAttribValue("t", v));
    EXPECT_EQ(v, 4.5);
}

// Texts long and short compare by their letters, however they were made and copied.
TEST(CString, LongAndShortTextsCompareByTheirLetters) {
    const std::string long1 = "/a/folder/deep/enough/survey.survey";
    CString a(long1), b(long1.c_str()), c = a, shortText("mem:x"), empty, null(nullptr);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == c);
    EXPECT_TRUE(a == long1.c_str());
    EXPECT_FALSE(a == shortText);
    EXPECT_TRUE(a != CString(long1 + "x"));
    EXPECT_TRUE(empty == null);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(a.GetLength(), static_cast<int>(long1.size()));
    EXPECT_EQ(std::string(static_cast<const char*>(c)), long1);
    EXPECT_TRUE(a < shortText); // '/' before 'm'
    EXPECT_FALSE(shortText < a);
    EXPECT_EQ(std::hash<CString>()(a), std::hash<CString>()(b));
}

} // namespace
