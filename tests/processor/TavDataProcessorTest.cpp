// The processor base: Init's copies, change records climbing parent links, and Notify.
#include "processor/TavDataProcessor.h"
#include "host/CTavDouble.h"
#include "support/ListSelection.h"
#include "support/NotificationSpy.h"

#include <gtest/gtest.h>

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

} // namespace
