#include "TavProcessors.h"
#include "support/CountingProcessor.h"
#include "support/Edits.h"
#include "support/NotificationSpy.h"
#include "support/SurveyFile.h"

#include <gtest/gtest.h>

#include <memory>

using TavProc::MultiProcessor;
using TavProc::TavDataProcessor;
using TavProc::TavDataSelection;
using tavtest::CountingProcessor;

namespace {

TavDataProcessor* MakeEdit(const tavtest::SurveyFile& f, const CDataId& id, int type, double time,
                           const CAttributeMap& map) {
    return tavtest::MakeTimeEdit(f, id, type, time, map);
}

bool IsDeleted(const tavtest::SurveyFile& f, const CDataId& id, double t) {
    return (f.StatusAt(id, t) & CDataBlock::STATUS_DELETED) != 0;
}

class MultiProcessorTest : public ::testing::Test {
protected:
    tavtest::SurveyFile file;
    CDataId item = file.AddPositions(1, {{10, 1, 1}, {20, 2, 2}, {30, 3, 3}});
    tavtest::NotificationSpy spy;
    tavtest::ProcessorLog log;
};

// Edits that do not commute: undone last to first, the block ends as it was before the run.
TEST_F(MultiProcessorTest, UndoRestoresABlockDeletedAndUndeletedInOneRun) {
    MultiProcessor multi;
    multi.AddProcessor(MakeEdit(file, item, 1, 20, tavtest::Attributes({{ATTR_SETDELETEFLAG, 1}})));
    multi.AddProcessor(MakeEdit(file, item, 2, 20, tavtest::Attributes({{ATTR_SETDELETEFLAG, 0}})));

    ASSERT_TRUE(multi.DoProcessing());
    EXPECT_FALSE(IsDeleted(file, item, 20));
    ASSERT_TRUE(multi.UndoProcessing());
    EXPECT_FALSE(IsDeleted(file, item, 20));
}

TEST_F(MultiProcessorTest, OneNotificationCarriesEveryChildsRecordWithTheLastChildsCode) {
    MultiProcessor multi;
    multi.AddProcessor(MakeEdit(file, item, 1, 10, tavtest::Attributes({{ATTR_SETDELETEFLAG, 1}})));
    multi.AddProcessor(
        MakeEdit(file, item, 3, 30, tavtest::Attributes({{"Xshift", 1}, {"Yshift", 0}})));
    EXPECT_EQ(multi.GetOperation(), 2);

    ASSERT_TRUE(multi.DoProcessing());
    ASSERT_EQ(spy.Count(), 1u);
    EXPECT_EQ(spy.Last().operation, 2);
    ASSERT_EQ(spy.Last().updates.size(), 2u);
    EXPECT_EQ(spy.Last().updates[0].startTime, 10.0); // the delete at 10: window 10 to 20
    EXPECT_EQ(spy.Last().updates[1].startTime, 20.0); // the move at 30, after the delete
    EXPECT_EQ(spy.Last().updates[1].endTime, 30.0);

    // The undo runs the move first, then the delete.
    spy.Reset();
    ASSERT_TRUE(multi.UndoProcessing());
    ASSERT_EQ(spy.Count(), 1u);
    ASSERT_EQ(spy.Last().updates.size(), 2u);
    EXPECT_EQ(spy.Last().updates[0].endTime, 30.0);
    EXPECT_EQ(spy.Last().updates[1].startTime, 10.0);
    EXPECT_FALSE(IsDeleted(file, item, 10));
    EXPECT_DOUBLE_EQ(file.PositionAt(item, 30).x, 3.0);
}

TEST_F(MultiProcessorTest, EmptyCompositeSucceedsAndNotifiesOnce) {
    MultiProcessor multi;
    EXPECT_TRUE(multi.DoProcessing());
    EXPECT_TRUE(multi.UndoProcessing());
    ASSERT_EQ(spy.Count(), 2u);
    EXPECT_TRUE(spy.Last().updates.empty());
}

TEST_F(MultiProcessorTest, NullChildIsRefused) {
    MultiProcessor multi;
    multi.AddProcessor(new CountingProcessor(log, 1, 7));
    EXPECT_FALSE(multi.AddProcessor(nullptr));
    EXPECT_EQ(multi.GetOperation(), 7);
    EXPECT_EQ(multi.NumProcessors(), 1);
}

TEST_F(MultiProcessorTest, NumProcessorsCountsLeaves) {
    MultiProcessor multi;
    for (int i = 0; i < 3; ++i)
        multi.AddProcessor(new CountingProcessor(log, i));
    auto* nested = new MultiProcessor();
    nested->AddProcessor(new CountingProcessor(log, 3));
    nested->AddProcessor(new CountingProcessor(log, 4));
    multi.AddProcessor(nested);
    multi.AddProcessor(new MultiProcessor()); // an empty composite counts 0
    EXPECT_EQ(multi.NumProcessors(), 5);
}

TEST_F(MultiProcessorTest, FailingChildDoesNotStopTheOthers) {
    MultiProcessor multi;
    auto* failing = new CountingProcessor(log, 2);
    failing->SetResults(false, false);
    multi.AddProcessor(new CountingProcessor(log, 1));
    multi.AddProcessor(failing);
    multi.AddProcessor(new CountingProcessor(log, 3));

    EXPECT_FALSE(multi.DoProcessing());
    EXPECT_FALSE(multi.UndoProcessing());
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"do 1", "do 2", "do 3", "undo 3", "undo 2", "undo 1"}));
    EXPECT_EQ(spy.Count(), 2u);
}

TEST_F(MultiProcessorTest, NestedCompositeSendsNothingItsRecordsReachTheTop) {
    MultiProcessor top;
    auto* nested = new MultiProcessor();
    nested->AddProcessor(
        MakeEdit(file, item, 1, 20, tavtest::Attributes({{ATTR_SETDELETEFLAG, 1}})));
    top.AddProcessor(nested);

    EXPECT_TRUE(nested->DoProcessing());
    EXPECT_EQ(spy.Count(), 0u);
    EXPECT_TRUE(top.DoProcessing());
    ASSERT_EQ(spy.Count(), 1u);
    // Both runs' records waited at the top and leave in its one notification.
    ASSERT_EQ(spy.Last().updates.size(), 2u);
    EXPECT_EQ(spy.Last().updates[0].dataIds, std::vector<CDataId>{item});
    EXPECT_EQ(spy.Last().operation, 1);
}

TEST_F(MultiProcessorTest, DestructionDeletesTheChildrenLastFirst) {
    {
        MultiProcessor multi;
        for (int i = 1; i <= 3; ++i)
            multi.AddProcessor(new CountingProcessor(log, i));
    }
    EXPECT_EQ(log.Deleted(), (std::vector<int>{3, 2, 1}));
}

} // namespace
