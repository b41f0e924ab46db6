/*
 * Tests the selection of a single block, the first one at or after a given time, in a survey file
 * that also holds a deleted block. The fixture's At builds such a selection, and a first step
 * finds the block and measures the notification window in one go. Neighbour queries make that step
 * themselves, so they can be called on a new selection. For updates the selection is handed to a
 * RecordingProcessor, whose notification data shows which record was passed on. The last tests
 * cover a file that does not exist and the independence of a copy from the file and processor of
 * its source.
 */
#include "TavProcessors.h"
#include "support/RecordingProcessor.h"
#include "support/SurveyFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using TavProc::TavDataSelection;
using tavtest::RecordingProcessor;

namespace {

// Blocks at 10, 20 (deleted), 30 and 40 with values 1 to 4.
class TimeSelectionTest : public ::testing::Test {
protected:
    std::unique_ptr<TavDataSelection> At(double time, const CString& fileName) {
        std::unique_ptr<TavDataSelection> s(TavProc::TavDataSelectionCreator().MakeSelection(
            TavDataSelection::TIME, fileName, item, 0, 0, TavDataSelection::NO_ARRAY_INDEX));
        // The minimum alone decides which block is selected; the tests with At leave the maximum
        // unset, except the one on copying.
        s->SetTimeMin(time);
        return s;
    }
    std::unique_ptr<TavDataSelection> At(double time) { return At(time, file.Name()); }

    tavtest::SurveyFile file;
    // Adds its blocks to file, which therefore has to be declared first.
    CDataId item = file.AddValues(1, {{10, 1.0}, {20, 2.0, true}, {30, 3.0}, {40, 4.0}});
};

TEST_F(TimeSelectionTest, FirstStepSelectsTheBlockAtOrAfterTheTimeAndMeasuresTheWindow) {
    struct Case {
        double time;
        bool found;
        double blockTime;
        double value;
        bool deleted;
        double notifyMin;
        double notifyMax;
    };
    // The window is measured from the requested time, not from the selected block. For 25 the
    // block at 30 is selected and is also the nearest block after 25 that is not deleted, so the
    // window ends there. It starts at 10, because 20 is deleted. For 15 the deleted 20 is
    // selected, yet the window still runs on to 30.
    const Case cases[] = {
        {30, true, 30, 3.0, false, 10, 40}, // the window passes over the deleted block at 20
        {25, true, 30, 3.0, false, 10, 30}, // between two blocks: the later one
        {20, true, 20, 2.0, true, 10, 30},  // a deleted block at the time is selected
        {15, true, 20, 2.0, true, 10, 30},
        {10, true, 10, 1.0, false, 10, 30}, // nothing before: the window starts at the time
        {5, true, 10, 1.0, false, 5, 10},
        {40, true, 40, 4.0, false, 30, 40}, // nothing after: the window ends at the time
        {45, false, 0, 0, false, 40, 45},   // after the last block: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        auto s = At(c.time);
        CDataBlock block;
        // All bits start set, so for a block that is not deleted the call must clear the deleted
        // bit itself.
        unsigned short status = 0xFFFF;
        ASSERT_EQ(s->GetFirst(block, status, false), c.found);
        EXPECT_EQ(s->GetNotifyMinTime(), c.notifyMin);
        EXPECT_EQ(s->GetNotifyMaxTime(), c.notifyMax);
        EXPECT_EQ(s->GetMinTime(), c.time);
        if (!c.found)
            continue;
        EXPECT_EQ(block.m_time, c.blockTime);
        EXPECT_EQ((status & CDataBlock::STATUS_DELETED) != 0, c.deleted);

        Point p(-1, -1, -1);
        status = 0;
        ASSERT_TRUE(s->GetFirst(p, status, false));
        EXPECT_EQ(p.x, c.blockTime);
        EXPECT_EQ(p.y, c.value);
        EXPECT_EQ(p.z, 0.0);
        EXPECT_EQ((status & CDataBlock::STATUS_DELETED) != 0, c.deleted);
        // A fresh first step, so that the next steps below are tried from a valid position and are
        // not false merely for want of one.
        ASSERT_TRUE(s->GetFirst(status));

        // One block only: every next step is false right after a first step.
        EXPECT_FALSE(s->GetNext(status));
        EXPECT_FALSE(s->GetNext(block, status, false));
        EXPECT_FALSE(s->GetNext(p, status, false));
    }
}

TEST_F(TimeSelectionTest, NeighboursPassOverDeletedBlocksNearestFirst) {
    // From 40 the neighbours before are 30 and 10, with the deleted 20 skipped, and no block
    // follows, which is written as -1. From 10 the neighbours after are 30 and 40, yet the next
    // block in the file must still be the deleted 20.
    struct Case {
        double time;
        bool before;
        int count;
        std::vector<double> times;
        double nextAfterQuery; // the block after the item's position once the query is done
    };
    // clang-format off
    const Case cases[] = {
        {30, true, 2, {10}, 40},
        {30, false, 1, {40}, 40},
        {40, true, 5, {30, 10}, -1},
        {10, false, 2, {30, 40}, 20},
        {20, false, 1, {30}, 30}, // from a selected deleted block
        {20, true, 1, {10}, 30},
        {10, true, 3, {}, 20},    // nothing before the first block
        {30, false, 0, {}, 40},
        {30, false, -1, {}, 40},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.time) + (c.before ? " before " : " after ") +
                     std::to_string(c.count));
        auto s = At(c.time);
        std::vector<Point> points{Point(99, 99, 99)};
        bool ok = c.before ? s->GetBefore(c.count, points) : s->GetAfter(c.count, points);
        EXPECT_EQ(ok, !c.times.empty());
        ASSERT_EQ(points.size(), c.times.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].x, c.times[i]);
            EXPECT_EQ(points[i].y, c.times[i] / 10.0);
            EXPECT_EQ(points[i].z, c.times[i]);
        }

        // The query leaves the item's position on the selected block.
        CDataBlock next;
        unsigned short status = 0;
        // Asks the file directly for the block after the item's current position. Getting 20 for
        // the case at 10 requires that the query put back both the position and the reading of
        // deleted blocks.
        bool hasNext =
            s->GetFileAccess()->GetDataBlock(item, DAX::SEARCH_NEXT, next, status, false);
        EXPECT_EQ(hasNext ? next.m_time : -1.0, c.nextAfterQuery);
    }
}

TEST_F(TimeSelectionTest, NeighbourQueryWithNothingSelectedLeavesTheListAlone) {
    auto s = At(45);
    std::vector<Point> points{Point(1, 2, 3)};
    // Having no selected block differs from a count of zero: here the list keeps its old point,
    // while a zero count on a selected block empties it.
    EXPECT_FALSE(s->GetBefore(2, points));
    EXPECT_FALSE(s->GetAfter(2, points));
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].x, 1.0);
}

TEST_F(TimeSelectionTest, UpdateWritesTheSelectedBlockAndHandsOnOneRecord) {
    struct Case {
        double time;
        double shift;
        bool result;
        bool written;
        double notifyMin;
        double notifyMax;
    };
    // The result tells failure from having nothing to do: at 45 no block exists and the update
    // returns true, while the NaN shift at 30 is refused and returns false. The window is reported
    // in both cases, with no item listed.
    const Case cases[] = {
        {20, 0.5, true, true, 10, 30},            // a deleted block is updated too
        {45, 0.5, true, false, 40, 45},           // nothing selected: true, nothing written
        {30, std::nan(""), false, false, 10, 40}, // the host refuses the update
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        tavtest::SurveyFile f;
        CDataId values = f.AddValues(1, {{10, 1.0}, {20, 2.0, true}, {30, 3.0}, {40, 4.0}});
        std::unique_ptr<TavDataSelection> s(TavProc::TavDataSelectionCreator().MakeSelection(
            TavDataSelection::TIME, f.Name(), values, 0, 0, TavDataSelection::NO_ARRAY_INDEX));
        s->SetTimeMin(c.time);
        CAttributeMap map;
        map.AppendNew(ATTR_VALUESHIFT, CTavDouble(c.shift));
        RecordingProcessor processor;
        processor.Init(*s, map);

        // The update runs on the selection held by the processor, because the record has to arrive
        // in that processor's notification data.
        EXPECT_EQ(processor.Selection().Update(map), c.result);
        for (double t : {10.0, 20.0, 30.0, 40.0}) {
            // The shift is added only where a write is expected, which keeps the NaN of the
            // refused case out of the comparison. Block 20 becomes 2.5.
            double expected = t / 10.0 + (c.written && t == c.time ? c.shift : 0.0);
            EXPECT_EQ(f.ValueAt(values, t), expected) << t;
        }

        const auto& records = processor.GetNotificationData().GetUpdates();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].startTime, c.notifyMin);
        EXPECT_EQ(records[0].endTime, c.notifyMax);
        EXPECT_EQ(records[0].fileName, CString(f.Name()));
        EXPECT_EQ(records[0].dataIds,
                  c.written ? std::vector<CDataId>{values} : std::vector<CDataId>{});
    }
}

TEST_F(TimeSelectionTest, MissingFileSelectsNothingButStillReports) {
    auto s = At(30, "mem:no-such-file");
    unsigned short status = 0;
    std::vector<Point> points;
    EXPECT_FALSE(s->GetFirst(status));
    EXPECT_FALSE(s->GetBefore(1, points));
    EXPECT_EQ(s->GetFileAccess(), nullptr);

    RecordingProcessor processor;
    processor.Init(*s, CAttributeMap());
    EXPECT_TRUE(processor.Selection().Update(CAttributeMap()));
    // The record is handed on although no file could be opened; its empty item list says that
    // nothing was written.
    ASSERT_EQ(processor.GetNotificationData().GetUpdates().size(), 1u);
    EXPECT_TRUE(processor.GetNotificationData().GetUpdates()[0].dataIds.empty());
}

TEST_F(TimeSelectionTest, CopyTakesTheDescriptionButNeitherFileNorProcessor) {
    auto s = At(30);
    s->SetAuxiliaryData(7);
    s->SetTimeMax(35);
    RecordingProcessor processor;
    processor.Init(*s, CAttributeMap());
    TavDataSelection& held = processor.Selection();
    unsigned short status = 0;
    // This step opens the file and measures the window, so the copy below is taken from a
    // selection that has both.
    ASSERT_TRUE(held.GetFirst(status));
    const int opens = DAX::FileManager::GetFileManager().GetOpenCount(file.Name());

    std::unique_ptr<TavDataSelection> copy(held.MakeCopy());
    EXPECT_EQ(copy->GetType(), TavDataSelection::TIME);
    EXPECT_EQ(copy->GetFileAccess(), nullptr);
    EXPECT_EQ(copy->GetMinTime(), 30.0);
    EXPECT_EQ(copy->GetMaxTime(), 35.0);
    // The measured window travels with the copy: 10 was found by the step above, not by the copy,
    // which has no file yet.
    EXPECT_EQ(copy->GetNotifyMinTime(), 10.0);
    EXPECT_EQ(copy->GetAuxiliaryData(), 7);
    EXPECT_EQ(copy->GetDataId(), item);

    // It opens the file on its own first step and gives it back when it goes.
    ASSERT_TRUE(copy->GetFirst(status));
    EXPECT_NE(copy->GetFileAccess(), nullptr);
    EXPECT_EQ(DAX::FileManager::GetFileManager().GetOpenCount(file.Name()), opens + 1);
    // No processor: its update writes but reports to no one.
    EXPECT_TRUE(copy->Update(CAttributeMap()));
    EXPECT_TRUE(processor.GetNotificationData().GetUpdates().empty());
    copy.reset();
    EXPECT_EQ(DAX::FileManager::GetFileManager().GetOpenCount(file.Name()), opens);
}

} // namespace
