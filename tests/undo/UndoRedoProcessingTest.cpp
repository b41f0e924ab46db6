#include "TavProcessors.h"
#include "support/CountingProcessor.h"
#include "support/Edits.h"
#include "support/NotificationSpy.h"
#include "support/SurveyFile.h"

#include <gtest/gtest.h>

#include <stdexcept>

using TavProc::UndoRedoProcessing;
using tavtest::CountingProcessor;

namespace {

class UndoRedoProcessingTest : public ::testing::Test {
protected:
    void SetUp() override {
        WaitCursor::SetHandlers([this] { log.events.push_back("cursor on"); },
                                [this] { log.events.push_back("cursor off"); });
    }
    void TearDown() override { WaitCursor::SetHandlers(nullptr, nullptr); }

    CountingProcessor* Add(UndoRedoProcessing& history, int id) {
        auto* p = new CountingProcessor(log, id);
        history.AddToUndoStack(p);
        return p;
    }

    tavtest::ProcessorLog log;
};

TEST_F(UndoRedoProcessingTest, HoldsTheHundredNewestEdits) {
    UndoRedoProcessing history;
    for (int i = 0; i <= 100; ++i)
        Add(history, i);
    EXPECT_EQ(log.Deleted(), std::vector<int>{0});

    for (int i = 0; i < 100; ++i)
        history.Undo();
    EXPECT_TRUE(history.IsUndoStackEmpty());
    EXPECT_EQ(log.Count("undo 100"), 1);
    EXPECT_EQ(log.Count("undo 1"), 1);
    const std::size_t events = log.events.size();
    history.Undo(); // nothing left: no run, no cursor
    EXPECT_EQ(log.events.size(), events);

    // Redone all, the undo stack holds 100 again and nothing was deleted on the way.
    for (int i = 0; i < 100; ++i)
        history.Redo();
    EXPECT_TRUE(history.IsRedoStackEmpty());
    EXPECT_EQ(log.Deleted(), std::vector<int>{0});
    Add(history, 101);
    EXPECT_EQ(log.Deleted(), (std::vector<int>{0, 1}));
}

TEST_F(UndoRedoProcessingTest, NewEditEndsAllRedo) {
    UndoRedoProcessing history;
    for (int i = 1; i <= 3; ++i)
        Add(history, i);
    history.Undo();
    history.Undo();
    EXPECT_FALSE(history.IsRedoStackEmpty());

    Add(history, 4);
    EXPECT_TRUE(history.IsRedoStackEmpty());
    EXPECT_EQ(log.Deleted(), (std::vector<int>{2, 3})); // the top of the redo stack first
}

TEST_F(UndoRedoProcessingTest, UndoThenRedoKeepsTheSameProcessor) {
    UndoRedoProcessing history;
    Add(history, 1);
    Add(history, 2);
    history.Undo();
    history.Redo();
    history.Undo();
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"cursor on", "undo 2", "cursor off", "cursor on", "do 2",
                                        "cursor off", "cursor on", "undo 2", "cursor off"}));
    EXPECT_TRUE(log.Deleted().empty());
}

TEST_F(UndoRedoProcessingTest, FailingStepChangesNothing) {
    UndoRedoProcessing history;
    Add(history, 1)->SetResults(false, false);
    history.Undo();
    EXPECT_FALSE(history.IsUndoStackEmpty());
    EXPECT_TRUE(history.IsRedoStackEmpty());
    history.Undo(); // the same processor is tried again
    EXPECT_EQ(log.Count("undo 1"), 2);

    // A redo that fails stays on the redo stack.
    UndoRedoProcessing other;
    CountingProcessor* p = Add(other, 2);
    other.Undo();
    p->SetResults(false, true);
    other.Redo();
    EXPECT_TRUE(other.IsUndoStackEmpty());
    EXPECT_FALSE(other.IsRedoStackEmpty());
}

TEST_F(UndoRedoProcessingTest, ThrowingStepEndsTheCursorAndLeavesTheHistory) {
    UndoRedoProcessing history;
    Add(history, 1)->SetThrowing(true);
    EXPECT_THROW(history.Undo(), std::runtime_error);
    EXPECT_EQ(log.events, (std::vector<std::string>{"cursor on", "cursor off"}));
    EXPECT_FALSE(history.IsUndoStackEmpty());
    EXPECT_TRUE(history.IsRedoStackEmpty());
}

TEST_F(UndoRedoProcessingTest, NullIsNotStored) {
    UndoRedoProcessing history;
    Add(history, 1);
    history.Undo();
    history.AddToUndoStack(nullptr);
    EXPECT_TRUE(history.IsUndoStackEmpty());
    EXPECT_FALSE(history.IsRedoStackEmpty());
}

TEST_F(UndoRedoProcessingTest, DestructionDeletesEveryProcessor) {
    {
        UndoRedoProcessing history;
        for (int i = 1; i <= 4; ++i)
            Add(history, i);
        history.Undo();
        history.Undo();
    }
    // The undo stack first, then the redo stack, each from its top.
    EXPECT_EQ(log.Deleted(), (std::vector<int>{2, 1, 3, 4}));
}

TEST_F(UndoRedoProcessingTest, NotificationRecordOwnsItsProcessorUntilDetached) {
    { UndoProcNotificationInfo info(new CountingProcessor(log, 1)); }
    EXPECT_EQ(log.Deleted(), std::vector<int>{1});

    auto* kept = new CountingProcessor(log, 2);
    {
        UndoProcNotificationInfo info(kept);
        EXPECT_EQ(info.Detach(), kept);
        EXPECT_EQ(info.Detach(), nullptr);
    }
    EXPECT_EQ(log.Deleted(), std::vector<int>{1});
    delete kept;
}

// The road of an edit through the host: a composite that deletes and then undeletes one block,
// and a delete, each run, handed to the history, undone and redone, notifying every time.
TEST(UndoRedoEndToEndTest, HistoryUndoesAndRedoesEditsWithTheirNotifications) {
    tavtest::SurveyFile file;
    CDataId item = file.AddPositions(1, {{10, 1, 1}, {20, 2, 2}, {30, 3, 3}});
    tavtest::NotificationSpy spy;
    auto deleted = [&](double t) {
        return (file.StatusAt(item, t) & CDataBlock::STATUS_DELETED) != 0;
    };
    UndoRedoProcessing history;

    auto* multi = TavProc::TavDataProcessorCreator().MakeProcessor(10);
    multi->AddProcessor(
        tavtest::MakeTimeEdit(file, item, 1, 20, tavtest::Attributes({{ATTR_SETDELETEFLAG, 1}})));
    multi->AddProcessor(
        tavtest::MakeTimeEdit(file, item, 2, 20, tavtest::Attributes({{ATTR_SETDELETEFLAG, 0}})));
    ASSERT_TRUE(multi->DoProcessing());
    history.AddToUndoStack(multi);
    auto* del =
        tavtest::MakeTimeEdit(file, item, 1, 30, tavtest::Attributes({{ATTR_SETDELETEFLAG, 1}}));
    ASSERT_TRUE(del->DoProcessing());
    history.AddToUndoStack(del);
    EXPECT_TRUE(deleted(30));
    ASSERT_EQ(spy.Count(), 2u);

    history.Undo();
    EXPECT_FALSE(deleted(30));
    ASSERT_EQ(spy.Count(), 3u);
    EXPECT_EQ(spy.Last().operation, 1);
    ASSERT_EQ(spy.Last().updates.size(), 1u);
    EXPECT_EQ(spy.Last().updates[0].startTime, 20.0);
    EXPECT_EQ(spy.Last().updates[0].endTime, 30.0);
    EXPECT_EQ(spy.Last().updates[0].fileName, CString(file.Name()));
    EXPECT_EQ(spy.Last().updates[0].dataIds, std::vector<CDataId>{item});

    history.Undo();
    EXPECT_FALSE(deleted(20));
    ASSERT_EQ(spy.Count(), 4u);
    EXPECT_EQ(spy.Last().updates.size(), 2u);
    EXPECT_EQ(spy.Last().operation, 0); // the composite takes the undelete's code

    history.Redo();
    history.Redo();
    EXPECT_FALSE(deleted(20));
    EXPECT_TRUE(deleted(30));
    EXPECT_EQ(spy.Count(), 6u);
    EXPECT_TRUE(history.IsRedoStackEmpty());
}

} // namespace

// A host that could not keep the changes of an undo or a redo takes its bookkeeping back: the
// processor returns to the stack it came from, without running, and the next undo or redo runs
// it again.
TEST_F(UndoRedoProcessingTest, ReturnsAnEditToTheStackItCameFromWithoutRunningIt) {
    UndoRedoProcessing history;
    EXPECT_FALSE(history.ReturnToUndoStack()); // both stacks empty: nothing moves
    EXPECT_FALSE(history.ReturnToRedoStack());
    Add(history, 1);
    Add(history, 2);
    EXPECT_EQ(history.GetUndoCount(), 2u);
    EXPECT_EQ(history.GetRedoCount(), 0u);

    history.Undo();
    const std::size_t events = log.events.size();
    EXPECT_TRUE(history.ReturnToUndoStack());
    EXPECT_EQ(log.events.size(), events); // nothing ran, no cursor
    EXPECT_EQ(history.GetUndoCount(), 2u);
    EXPECT_EQ(history.GetRedoCount(), 0u);
    history.Undo();
    EXPECT_EQ(log.Count("undo 2"), 2); // the same edit is undone again, not the one before

    history.Redo();
    EXPECT_TRUE(history.ReturnToRedoStack());
    EXPECT_EQ(history.GetUndoCount(), 1u);
    EXPECT_EQ(history.GetRedoCount(), 1u);
    history.Redo();
    EXPECT_EQ(log.Count("do 2"), 2);
    EXPECT_TRUE(log.Deleted().empty());
}
