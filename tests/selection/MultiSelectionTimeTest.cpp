// The multi selection over time selections made by the factory, edited through the host's road.
#include "TavProcessors.h"
#include "support/Edits.h"
#include "support/NotificationSpy.h"
#include "support/RecordingProcessor.h"
#include "support/SurveyFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using TavProc::TavDataSelection;

namespace {

// The code handed to MakeProcessor to get the processor that sets and, on undo, clears the delete
// flag.
enum ProcessorType { DELETE = 1 };

// Two value items: "first" with blocks at 10 to 50 (values 1 to 5), "second" at 15 to 55
// (values 10 to 50).
class MultiSelectionTimeTest : public ::testing::Test {
protected:
    // Returns a raw pointer that the caller owns until AddSelection takes it. Just the minimum
    // time is set: the selection finds the first block at or after it, so a time past the last
    // block, such as 60 in "first", selects nothing.
    TavDataSelection* TimeAt(const CDataId& item, double time) {
        TavDataSelection* s = TavProc::TavDataSelectionCreator().MakeSelection(
            TavDataSelection::TIME, file.Name(), item, 0, 0, TavDataSelection::NO_ARRAY_INDEX);
        s->SetTimeMin(time);
        return s;
    }
    // The multi selection takes the children over and deletes them with itself, which the open
    // counts in the copy test show, so a child must not be freed here or put into a second multi
    // selection. The adds are checked with EXPECT because an ASSERT cannot stand in a function
    // that returns a value.
    std::unique_ptr<TavDataSelection> Multi(std::vector<TavDataSelection*> children) {
        std::unique_ptr<TavDataSelection> multi(TavProc::TavDataSelectionCreator().MakeSelection(
            TavDataSelection::MULTI, "", CDataId(), 0, 0, TavDataSelection::NO_ARRAY_INDEX));
        for (TavDataSelection* child : children)
            EXPECT_TRUE(multi->AddSelection(child));
        return multi;
    }
    // The block times a walk visits and the type the selection gave at each.
    static void Walk(TavDataSelection& s, std::vector<double>& times, std::vector<int>& types) {
        CDataBlock block;
        unsigned short status = 0;
        // The type has to be read between the steps: while the walk runs it is the current
        // child's, and once the last step has failed it is MULTI again.
        for (bool ok = s.GetFirst(block, status, false); ok; ok = s.GetNext(block, status, false)) {
            times.push_back(block.m_time);
            types.push_back(s.GetType());
        }
    }
    static std::vector<double> Times(TavDataSelection& s) {
        std::vector<double> times;
        std::vector<int> types;
        Walk(s, times, types);
        return times;
    }

    // Must stay declared before the two items, since their initialisers call it and members are
    // initialised in order of declaration.
    tavtest::SurveyFile file;
    // The two items share no block time, so a time in an expectation also tells which child it
    // came from: tens belong to "first", fives to "second".
    CDataId first = file.AddValues(1, {{10, 1}, {20, 2}, {30, 3}, {40, 4}, {50, 5}});
    CDataId second = file.AddValues(2, {{15, 10}, {25, 20}, {35, 30}, {45, 40}, {55, 50}});
};

TEST_F(MultiSelectionTimeTest, WalkVisitsEachTimeSelectionInTurn) {
    auto multi = Multi({TimeAt(first, 30), TimeAt(second, 15)});
    std::vector<double> times;
    std::vector<int> types;
    Walk(*multi, times, types);
    EXPECT_EQ(times, (std::vector<double>{30, 15}));
    // Both steps report TIME, the children's type, although the object walked is the multi
    // selection.
    EXPECT_EQ(types, (std::vector<int>{TavDataSelection::TIME, TavDataSelection::TIME}));
    EXPECT_EQ(multi->GetType(), TavDataSelection::MULTI);

    // The point form gives each child's (time, value, 0).
    Point point;
    unsigned short status = 0;
    ASSERT_TRUE(multi->GetFirst(point, status, false));
    // For value items the time is in x and the value in y, so the block {30, 3} comes back as (30,
    // 3, 0).
    EXPECT_EQ(point.x, 30);
    EXPECT_EQ(point.y, 3);
    EXPECT_EQ(multi->GetDataId(), first);
    ASSERT_TRUE(multi->GetNext(point, status, false));
    EXPECT_EQ(point.x, 15);
    EXPECT_EQ(point.y, 10);
    EXPECT_EQ(multi->GetDataId(), second);
    // Each child selects one block, so two children give two steps and the third fails.
    EXPECT_FALSE(multi->GetNext(point, status, false));
}

TEST_F(MultiSelectionTimeTest, FirstChildWithoutABlockEndsTheWalk) {
    // Nothing stands at or after 60 in "first"; "second" has a block at 15.
    auto multi = Multi({TimeAt(first, 60), TimeAt(second, 15)});
    // The walk does not skip a child without a block. GetFirst fails on the first child, the loop
    // ends there, and the block at 15 is not reached although it exists.
    EXPECT_TRUE(Times(*multi).empty());
    EXPECT_EQ(multi->GetDataId(), first);
}

TEST_F(MultiSelectionTimeTest, NeighboursAfterTheWalkAreTheFirstChilds) {
    // A neighbour query is answered by the current child, so the same call gives different blocks
    // during the walk and after it.
    auto multi = Multi({TimeAt(first, 30), TimeAt(second, 25)});
    std::vector<Point> after;

    // During the walk: the second child's neighbours after 25.
    CDataBlock block;
    unsigned short status = 0;
    ASSERT_TRUE(multi->GetFirst(block, status, false));
    // This step makes the second child current, with its block at 25.
    ASSERT_TRUE(multi->GetNext(block, status, false));
    ASSERT_TRUE(multi->GetAfter(1, after));
    ASSERT_EQ(after.size(), 1u);
    // Neighbours carry their time in z, unlike the point form of the walk, which has it in x.
    EXPECT_EQ(after[0].z, 35);

    // After it: the first child's, which stays the current child.
    EXPECT_FALSE(multi->GetNext(block, status, false));
    // Emptied so that the size checked below counts this query's points alone.
    after.clear();
    // Now counted from the first child's time of 30: 40 and 50 follow, nearest first, with the
    // value 4 at 40.
    ASSERT_TRUE(multi->GetAfter(2, after));
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].z, 40);
    EXPECT_EQ(after[0].y, 4);
    EXPECT_EQ(after[1].z, 50);
    // A walk alone ends with type MULTI. The query after it makes the first child current again,
    // so the type is now TIME.
    EXPECT_EQ(multi->GetType(), TavDataSelection::TIME);
    EXPECT_EQ(multi->GetDataId(), first);
}

TEST_F(MultiSelectionTimeTest, CopyOfThreeChildrenIsDeepAndOpensItsOwnFiles) {
    DAX::FileManager& files = DAX::FileManager::GetFileManager();
    // The baseline takes in opens that exist already, such as the fixture file's own, so the test
    // counts just what the selections add.
    const int opensBefore = files.GetOpenCount(file.Name());
    // Two of the children select from the same item, which still makes three opens: they are
    // counted per child, not per item.
    auto multi = Multi({TimeAt(first, 20), TimeAt(second, 35), TimeAt(first, 50)});
    // The walk has to come before the count, because a child opens its file on its first step and
    // not when it is made.
    ASSERT_EQ(Times(*multi), (std::vector<double>{20, 35, 50}));
    // Each child opened the file for itself.
    EXPECT_EQ(files.GetOpenCount(file.Name()), opensBefore + 3);

    std::unique_ptr<TavDataSelection> copy(multi->MakeCopy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetType(), TavDataSelection::MULTI);
    // Copying opens nothing. The count rises by another three only after the copy has been walked
    // on the next line.
    EXPECT_EQ(files.GetOpenCount(file.Name()), opensBefore + 3);
    EXPECT_EQ(Times(*copy), (std::vector<double>{20, 35, 50}));
    EXPECT_EQ(files.GetOpenCount(file.Name()), opensBefore + 6);

    // Deleting the copy gives back only its children's opens; the originals still walk.
    copy.reset();
    EXPECT_EQ(files.GetOpenCount(file.Name()), opensBefore + 3);
    EXPECT_EQ(Times(*multi), (std::vector<double>{20, 35, 50}));
    // Deleting the multi selection deletes its children, and their three opens go with them.
    multi.reset();
    EXPECT_EQ(files.GetOpenCount(file.Name()), opensBefore);
}

TEST_F(MultiSelectionTimeTest, UpdateGivesTheProcessorOneRecordPerChild) {
    auto multi = Multi({TimeAt(first, 30), TimeAt(second, 45)});
    // Init copies the selection and gives the copy's children the processor.
    tavtest::RecordingProcessor processor;
    processor.Init(*multi, CAttributeMap());

    // Update must be called on the processor's own copy. The original has no processor, so it
    // would write the blocks but leave no record.
    EXPECT_TRUE(processor.Selection().Update(tavtest::Attributes({{"SetDeleteFlag", 1}})));
    EXPECT_TRUE(file.StatusAt(first, 30) & CDataBlock::STATUS_DELETED);
    EXPECT_TRUE(file.StatusAt(second, 45) & CDataBlock::STATUS_DELETED);
    const std::vector<NFData::DataUpdate>& records = processor.GetNotificationData().GetUpdates();
    // Stops the test here if a record is missing, as the lines below index both.
    ASSERT_EQ(records.size(), 2u);
    // Each child's notification window runs between its time's neighbours.
    EXPECT_EQ(records[0].startTime, 20);
    EXPECT_EQ(records[0].endTime, 40);
    EXPECT_EQ(records[0].dataIds, std::vector<CDataId>{first});
    EXPECT_EQ(records[1].startTime, 35);
    EXPECT_EQ(records[1].endTime, 55);
    EXPECT_EQ(records[1].dataIds, std::vector<CDataId>{second});
}

TEST_F(MultiSelectionTimeTest, DeleteProcessorEditsEveryChildInOneNotification) {
    auto multi = Multi({TimeAt(first, 20), TimeAt(second, 25)});
    std::unique_ptr<TavProc::TavDataProcessor> processor(
        TavProc::TavDataProcessorCreator().MakeProcessor(DELETE));
    ASSERT_NE(processor, nullptr);
    processor->Init(*multi, tavtest::Attributes({{"SetDeleteFlag", 1}}));
    // Has to exist before DoProcessing so that it sees the notification.
    tavtest::NotificationSpy spy;

    ASSERT_TRUE(processor->DoProcessing());
    EXPECT_TRUE(file.StatusAt(first, 20) & CDataBlock::STATUS_DELETED);
    EXPECT_TRUE(file.StatusAt(second, 25) & CDataBlock::STATUS_DELETED);
    // Both children's records travel in a single notification, so a listener is told once, with
    // two updates, and not once per child.
    ASSERT_EQ(spy.Count(), 1u);
    EXPECT_EQ(spy.Last().updates.size(), 2u);

    // Clears the count from the first run, so that the one expected below belongs to the undo
    // alone.
    spy.Reset();
    // Undo works through both children too: the flags are gone from 20 and 25, and again one
    // notification carries two updates.
    ASSERT_TRUE(processor->UndoProcessing());
    EXPECT_FALSE(file.StatusAt(first, 20) & CDataBlock::STATUS_DELETED);
    EXPECT_FALSE(file.StatusAt(second, 25) & CDataBlock::STATUS_DELETED);
    ASSERT_EQ(spy.Count(), 1u);
    EXPECT_EQ(spy.Last().updates.size(), 2u);
}

} // namespace
