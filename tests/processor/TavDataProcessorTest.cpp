// The processor base: Init's copies, change records climbing parent links, and Notify.
#include "processor/TavDataProcessor.h"
#include "host/CTavDouble.h"
#include "host/CTavInt.h"
#include "support/ListSelection.h"
#include "support/NotificationSpy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <typeinfo>
#include <vector>

using tavtest::ListSelection;
using tavtest::NotificationSpy;

namespace {

// Hands one record to its own AddNotificationInfo, then notifies.
class RecordThenNotify : public TavProc::TavDataProcessor {
public:
    explicit RecordThenNotify(double start = 1) : m_start(start) {}
    bool DoProcessing() override {
        NFData::DataUpdate r;
        r.startTime = m_start;
        r.endTime = m_start + 1;
        AddNotificationInfo(r);
        Notify();
        return true;
    }
    bool UndoProcessing() override { return false; }

private:
    double m_start;
};

TEST(TavDataProcessor, NotifySendsAlsoWithoutRecordsAndClears) {
    NotificationSpy spy;
    RecordThenNotify p;
    p.SetOperation(7);
    p.Notify();
    ASSERT_EQ(spy.Count(), 1u);
    EXPECT_EQ(spy.Last().code, 10);
    EXPECT_EQ(spy.Last().key, ProcessingSubKeys::DATARANGE_CHANGED);
    EXPECT_EQ(spy.Last().operation, 7);
    EXPECT_TRUE(spy.Last().updates.empty());

    p.DoProcessing();
    ASSERT_EQ(spy.Count(), 2u);
    ASSERT_EQ(spy.Last().updates.size(), 1u);
    EXPECT_EQ(spy.Last().updates[0].startTime, 1);
    EXPECT_TRUE(p.GetNotificationData().GetUpdates().empty());
}

TEST(TavDataProcessor, RecordsClimbToTheTopmostProcessorWhichAloneSends) {
    NotificationSpy spy;
    RecordThenNotify top, middle, leaf(5);
    top.SetOperation(3);
    middle.SetParent(&top);
    leaf.SetParent(&middle);
    leaf.DoProcessing();
    EXPECT_EQ(spy.Count(), 0u) << "a processor with a parent never sends";
    ASSERT_EQ(top.GetNotificationData().GetUpdates().size(), 1u);
    EXPECT_TRUE(middle.GetNotificationData().GetUpdates().empty());
    top.Notify();
    ASSERT_EQ(spy.Count(), 1u);
    EXPECT_EQ(spy.Last().operation, 3);
    EXPECT_EQ(spy.Last().updates[0].startTime, 5);
}

TEST(TavDataProcessor, InitTakesOwnCopiesAndASecondInitReplacesThem) {
    ListSelection selection("f", CDataId::Device(1), {1});
    CAttributeMap map;
    map.AppendNew("Xshift", CTavDouble(2));
    RecordThenNotify p;
    EXPECT_EQ(p.GetSelection(), nullptr);
    int destroyedBefore = ListSelection::s_destroyed;
    EXPECT_TRUE(p.Init(selection, map));
    const TavProc::TavDataSelection* first = p.GetSelection();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, &selection);
    EXPECT_NE(p.GetAttributes(), &map);
    EXPECT_TRUE(p.GetAttributes()->Contains("Xshift"));

    CAttributeMap other;
    other.AppendNew("Yshift", CTavDouble(1));
    EXPECT_TRUE(p.Init(selection, other));
    EXPECT_EQ(ListSelection::s_destroyed, destroyedBefore + 1) << "the first copy is deleted";
    EXPECT_FALSE(p.GetAttributes()->Contains("Xshift"));
    EXPECT_TRUE(p.GetAttributes()->Contains("Yshift"));
    EXPECT_TRUE(map.Contains("Xshift")) << "the caller's map is untouched";
}

TEST(TavDataProcessor, AddProcessorIsRefusedByTheBase) {
    RecordThenNotify p, child;
    EXPECT_FALSE(p.AddProcessor(&child));
    EXPECT_EQ(child.GetParent(), nullptr);
}

// A double with the given bits.
double Bits(std::uint64_t bits) {
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Whether two maps hold the same names, in order, with values of the same kinds and bits.
void ExpectSameRecords(const CAttributeMap& held, const CAttributeMap& given) {
    ASSERT_EQ(held.GetCount(), given.GetCount());
    for (std::size_t i = 0; i < held.GetCount(); ++i) {
        const CAttributeRec& a = held.GetRecord(i);
        const CAttributeRec& b = given.GetRecord(i);
        EXPECT_EQ(a.GetName(), b.GetName());
        const CTavType* x = a.GetValue();
        const CTavType* y = b.GetValue();
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(typeid(*x), typeid(*y));
        const double u = x->AsDouble(), v = y->AsDouble();
        EXPECT_EQ(std::memcmp(&u, &v, sizeof u), 0) << u << " vs " << v;
    }
}

// Every processor's map holds what its Init was given, for maps made one after another that
// differ only in a value's kind, its sign of zero, its NaN payload, or the order of the names;
// a later change of the caller's map reaches no copy.
TEST(TavDataProcessor, InitCopiesEveryMapAsGiven) {
    auto map = [](std::vector<std::pair<const char*, double>> doubles, bool asInt = false) {
        CAttributeMap m;
        for (const auto& [name, value] : doubles) {
            if (asInt)
                m.AppendNew(name, CTavInt(static_cast<int>(value)));
            else
                m.AppendNew(name, CTavDouble(value));
        }
        return m;
    };
    const std::vector<CAttributeMap> given = {
        map({{"Xshift", 1}, {"Yshift", 2}}),
        map({{"Xshift", 1}, {"Yshift", 2}}),
        map({{"Xshift", 1}, {"Yshift", 2}}, true),
        map({{"Yshift", 2}, {"Xshift", 1}}),
        map({{"Xshift", 0.0}}),
        map({{"Xshift", -0.0}}),
        map({{"Xshift", Bits(0x7FF8000000000001ULL)}}),
        map({{"Xshift", Bits(0x7FF8000000000002ULL)}}),
        map({{"Xshift", 1}}),
        map({{"Xshift", 1}, {"Yshift", 2}}),
        CAttributeMap(),
    };
    ListSelection selection("f", CDataId::Device(1), {1});
    std::vector<std::unique_ptr<RecordThenNotify>> processors;
    for (const CAttributeMap& m : given) {
        processors.push_back(std::make_unique<RecordThenNotify>());
        EXPECT_TRUE(processors.back()->Init(selection, m));
    }
    for (std::size_t i = 0; i < given.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSameRecords(*processors[i]->GetAttributes(), given[i]);
    }

    CAttributeMap changing = map({{"Xshift", 1}, {"Yshift", 2}});
    RecordThenNotify before;
    before.Init(selection, changing);
    changing.SetAttribValue("Xshift", 5, false, 0);
    RecordThenNotify after;
    after.Init(selection, changing);
    double x = 0;
    ASSERT_TRUE(before.GetAttributes()->GetAttribValue("Xshift", x));
    EXPECT_EQ(x, 1);
    ASSERT_TRUE(after.GetAttributes()->GetAttribValue("Xshift", x));
    EXPECT_EQ(x, 5);
    // The first copies outlive the processors made after them.
    processors.clear();
    ASSERT_TRUE(before.GetAttributes()->GetAttribValue("Yshift", x));
    EXPECT_EQ(x, 2);
}

// A processor initialised again with its own copies takes copies of them.
TEST(TavDataProcessor, InitWithItsOwnCopiesKeepsThem) {
    ListSelection selection("f", CDataId::Device(1), {1});
    CAttributeMap map;
    map.AppendNew("Xshift", CTavDouble(2));
    RecordThenNotify p;
    ASSERT_TRUE(p.Init(selection, map));
    ASSERT_TRUE(p.Init(*p.GetSelection(), *p.GetAttributes()));
    EXPECT_EQ(p.GetSelection()->GetFileName(), CString("f"));
    double x = 0;
    ASSERT_TRUE(p.GetAttributes()->GetAttribValue("Xshift", x));
    EXPECT_EQ(x, 2);
}

// Processors that notify one after another each send their own records with their own code, and
// keep none once they have sent them; records collected before a code is set carry the code.
TEST(TavDataProcessor, EachNotificationCarriesItsOwnRecordsAndCode) {
    NotificationSpy spy;
    RecordThenNotify a(1), b(10);
    a.SetOperation(4);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (RecordThenNotify* p : {&a, &b}) {
            p->DoProcessing();
            ASSERT_EQ(spy.Last().updates.size(), 1u);
            EXPECT_EQ(spy.Last().updates[0].startTime, p == &a ? 1 : 10);
            EXPECT_EQ(spy.Last().operation, p == &a ? 4 : 0);
            EXPECT_TRUE(p->GetNotificationData().GetUpdates().empty());
        }
    }
    NFData::DataUpdate r;
    r.startTime = 20;
    b.AddNotificationInfo(r);
    b.SetOperation(6);
    EXPECT_EQ(b.GetNotificationData().GetOperation(), 6);
    b.Notify();
    EXPECT_EQ(spy.Last().operation, 6);
    ASSERT_EQ(spy.Last().updates.size(), 1u);
    EXPECT_EQ(spy.Last().updates[0].startTime, 20);
    EXPECT_EQ(spy.Count(), 7u);
}

} // namespace
