/*
 * Checks a selection of one position block, the first at or after a given time, whether deleted or
 * not. The tests set the time and then step, query neighbours, update or copy. Neighbours and the
 * notification window pass over deleted blocks and are measured from the given time. Queries must
 * put the file position back on the point, since the position is state that later steps in the
 * same file access depend on.
 */
#include "TavProcessors.h"
#include "support/Edits.h"
#include "support/RecordingProcessor.h"
#include "support/Selections.h"
#include "support/SurveyFile.h"

#include <gtest/gtest.h>

#include <memory>

using TavProc::TavDataSelection;

namespace {

// Blocks at 10, 20 (deleted), 30, 40 and 50; block t holds X = t / 10 and Y = 100 + t / 10, so
// that a swapped element or a time in x shows.
class PointSelectionTest : public ::testing::Test {
protected:
    // The time is a lower bound and need not match a block: 25 selects the block at 30.
    std::unique_ptr<TavDataSelection> At(double time) {
        auto s = tavtest::MakeSelection(TavDataSelection::POINT, file, item);
        s->SetTimeMin(time);
        return s;
    }
    // The expected result of the point form, whose z is 0 because it carries no time.
    static Point PointOf(double t) { return Point(t / 10, 100 + t / 10, 0); }

    tavtest::SurveyFile file;
    CDataId item = file.AddPositions(
        1, {{10, 1, 101}, {20, 2, 102, true}, {30, 3, 103}, {40, 4, 104}, {50, 5, 105}});
};

TEST_F(PointSelectionTest, SelectsOnePointAndMeasuresTheWindowOverNonDeletedBlocks) {
    struct Case {
        double time;
        bool found;
        double blockTime;
        bool deleted;
        double notifyMin;
        double notifyMax;
    };
    // The window is measured from the given time and not from the block found: for 25 it ends at
    // 30, the selected block itself, and not at 40. Where one side has no block, the window ends
    // at the given time, as with 50 and 55.
    const Case cases[] = {
        {30, true, 30, false, 10, 40}, // the window passes over the deleted block at 20
        {20, true, 20, true, 10, 30},  // a deleted point is selected
        {25, true, 30, false, 10, 30}, // between two blocks: the later one
        {50, true, 50, false, 40, 50}, // nothing after: the window ends at the time
        {55, false, 0, false, 50, 55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        auto s = At(c.time);
        Point p(-1, -1, -1);
        unsigned short status = 0;
        ASSERT_EQ(s->GetFirst(p, status, false), c.found);
        // Checked before leaving the case without a block, because the window is set even when the
        // first step fails.
        EXPECT_EQ(s->GetNotifyMinTime(), c.notifyMin);
        EXPECT_EQ(s->GetNotifyMaxTime(), c.notifyMax);
        if (!c.found)
            continue;
        EXPECT_EQ(p, PointOf(c.blockTime));
        EXPECT_EQ((status & CDataBlock::STATUS_DELETED) != 0, c.deleted);
        CDataBlock block;
        // A first step can be repeated and finds the same block; the block form also gives its
        // time.
        ASSERT_TRUE(s->GetFirst(block, status, false));
        EXPECT_EQ(block.m_time, c.blockTime);

        // There is a single point, so a next step fails in each of its three forms.
        EXPECT_FALSE(s->GetNext(status));
        EXPECT_FALSE(s->GetNext(block, status, false));
        EXPECT_FALSE(s->GetNext(p, status, false));
    }
}

TEST_F(PointSelectionTest, NeighboursArePositionsWithTheirTimeNearestFirst) {
    struct Case {
        double time;
        bool before;
        int count;
        std::vector<double> times;
    };
    // From 40 backwards the order is 30, then 10. Asking for five after 40 gives the one that
    // exists and still succeeds.
    const Case cases[] = {
        {40, true, 2, {30, 10}}, // the deleted block at 20 is passed over
        {40, true, 1, {30}},     {30, false, 2, {40, 50}},
        {40, false, 5, {50}},    {20, false, 1, {30}}, // from a deleted selected point
        {10, true, 2, {}},       {50, false, 2, {}},
        {30, true, 0, {}},       {30, false, -3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.time) + (c.before ? " before " : " after ") +
                     std::to_string(c.count));
        auto s = At(c.time);
        std::vector<Point> points{Point(9, 9, 9)};
        // No first step is made before the query: unlike the range selection, this one answers
        // GetAfter without it.
        EXPECT_EQ(c.before ? s->GetBefore(c.count, points) : s->GetAfter(c.count, points),
                  !c.times.empty());
        ASSERT_EQ(tavtest::TimesOf(points), c.times);
        // The time in z gives the expected position, so the neighbour at 30 must be (3, 103, 30).
        for (const Point& p : points)
            EXPECT_EQ(p, Point(p.z / 10, 100 + p.z / 10, p.z));
    }
}

TEST_F(PointSelectionTest, NeighbourQueriesLeaveTheFilePositionOnThePoint) {
    auto s = At(30);
    std::vector<Point> points;
    // The query goes back as far as 10 and also opens the file, so the access used below is not
    // null.
    ASSERT_TRUE(s->GetBefore(2, points));
    CDataBlock next;
    unsigned short status = 0;
    // Steps straight from the file position. Had it been left on 10, the next block would not be
    // 40.
    ASSERT_TRUE(s->GetFileAccess()->GetDataBlock(item, DAX::SEARCH_NEXT, next, status, false));
    EXPECT_EQ(next.m_time, 40);
    // The step above moved the position to 40; this query has to bring it back to 30 for the check
    // that follows.
    ASSERT_TRUE(s->GetAfter(2, points));
    ASSERT_TRUE(s->GetFileAccess()->GetDataBlock(item, DAX::SEARCH_PREVIOUS, next, status, false));
    EXPECT_EQ(next.m_time, 20) << "the position is back on 30, deleted blocks counted again";
}

TEST_F(PointSelectionTest, UpdateWritesThePointAndReportsItsWindow) {
    struct Case {
        double time;
        bool refused;
        bool result;
        double notifyMin;
        double notifyMax;
    };
    // A refused write makes the result false, while selecting nothing counts as success. Both
    // still leave one record with the window.
    const Case cases[] = {
        {20, false, true, 10, 30},
        {30, true, false, 10, 50}, // the host refuses the write
        {60, false, true, 50, 60}, // nothing selected
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        // Each case has its own file, so that neither a shift nor the refusal carries over to the
        // next one.
        tavtest::SurveyFile f;
        CDataId id = f.AddPositions(1, {{10, 1, 1}, {20, 2, 2, true}, {30, 3, 3}, {50, 5, 5}});
        if (c.refused)
            f.Access().SetUpdateRefusal([](const CDataId&, double) { return true; });
        auto s = tavtest::MakeSelection(TavDataSelection::POINT, f, id);
        s->SetTimeMin(c.time);
        const CAttributeMap map = tavtest::Attributes({{"Xshift", 1}, {"Yshift", -2}});
        tavtest::RecordingProcessor processor;
        processor.Init(*s, map);

        EXPECT_EQ(processor.Selection().Update(map), c.result);
        for (double t : {10.0, 20.0, 30.0, 50.0}) {
            // True for 20 in the first case alone: the write at 30 is refused, and 60 matches no
            // block.
            bool moved = c.result && t == c.time;
            Point p = f.PositionAt(id, t);
            EXPECT_EQ(p.x, t / 10 + (moved ? 1 : 0)) << t;
            EXPECT_EQ(p.y, t / 10 - (moved ? 2 : 0)) << t;
        }
        ASSERT_EQ(processor.Records().size(), 1u);
        EXPECT_EQ(processor.Records()[0].startTime, c.notifyMin);
        EXPECT_EQ(processor.Records()[0].endTime, c.notifyMax);
    }
}

TEST_F(PointSelectionTest, CopyKeepsThePointAndOpensItsOwnFile) {
    auto s = At(40);
    unsigned short status = 0;
    // Opens the file of the original, so that the null access of the copy below means something:
    // the copy does not share the open file.
    ASSERT_TRUE(s->GetFirst(status));
    std::unique_ptr<TavDataSelection> copy(s->MakeCopy());
    EXPECT_EQ(copy->GetType(), TavDataSelection::POINT);
    EXPECT_EQ(copy->GetFileAccess(), nullptr);
    EXPECT_EQ(copy->GetDataX(), 0);
    EXPECT_EQ(copy->GetDataY(), 1);
    Point p;
    // The copy opens the file on its own first step and finds the same point, so the time was
    // copied with it.
    ASSERT_TRUE(copy->GetFirst(p, status, false));
    EXPECT_EQ(p, PointOf(40));
}

} // namespace
