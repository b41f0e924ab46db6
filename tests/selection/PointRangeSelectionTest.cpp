/*
 * Checks a selection that takes the run of blocks between a minimum and a maximum time, deleted
 * ones included. The tests set the bounds, start with a first step and go on until a step fails;
 * neighbour queries and Update build on that same walk. Deleted blocks count as members of the run
 * but are passed over when looking outside it, both for neighbours and for the notification
 * window. Several tests disturb or repeat a walk to show that the result depends on the bounds and
 * not on earlier calls.
 */
#include "TavProcessors.h"
#include "support/Edits.h"
#include "support/RecordingProcessor.h"
#include "support/Selections.h"
#include "support/SurveyFile.h"

#include <gtest/gtest.h>

#include <memory>

using TavProc::TavDataSelection;
using tavtest::TimesOf;
using tavtest::WalkTimes;

namespace {

// Blocks at 10 to 90 every 10, those at 20, 50 and 70 deleted; block t holds X = t / 10 and
// Y = 100 + t / 10.
class PointRangeSelectionTest : public ::testing::Test {
protected:
    // Sets the two bounds and nothing else. The run is not looked up until the first step, so a
    // test may still change the bounds after this.
    std::unique_ptr<TavDataSelection> Run(double from, double to) {
        auto s = tavtest::MakeSelection(TavDataSelection::POINTRANGE, file, item);
        s->SetTimeMin(from);
        s->SetTimeMax(to);
        return s;
    }

    // Must be declared before the item, whose initialiser adds the blocks to it.
    tavtest::SurveyFile file;
    CDataId item = file.AddPositions(1, {{10, 1, 101},
                                         {20, 2, 102, true},
                                         {30, 3, 103},
                                         {40, 4, 104},
                                         {50, 5, 105, true},
                                         {60, 6, 106},
                                         {70, 7, 107, true},
                                         {80, 8, 108},
                                         {90, 9, 109}});
};

TEST_F(PointRangeSelectionTest, WalkVisitsTheRunAndEndsTheWindowAtTheNextNonDeletedBlock) {
    struct Case {
        double from;
        double to;
        std::vector<double> visited;
        double notifyMin;
        double notifyMax;
    };
    // In the first case the window goes back from 30 past the deleted 20 to 10, and on from 60
    // past the deleted 70 to 80. In the last case no block is found, so just the start is
    // measured, at 90, and the end keeps its initial 0.
    const Case cases[] = {
        {30, 60, {30, 40, 50, 60}, 10, 80},   // deleted inside visited, next to it passed over
        {30, 30, {30}, 10, 40},               // one block
        {25, 45, {30, 40}, 10, 60},           // ends between blocks
        {60, 200, {60, 70, 80, 90}, 40, 200}, // the data ends inside: the window ends at the max
        {20, 20, {20}, 10, 30},               // a run of one deleted block
        {5, 10, {10}, 5, 30},                 // nothing before: the window starts at the min
        {35, 38, {40}, 30, 40},               // the first block is not compared with the max
        {95, 99, {}, 90, 0},                  // nothing at or after the min
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        // A new selection for each case, so that no window is left over from the case before.
        auto s = Run(c.from, c.to);
        EXPECT_EQ(WalkTimes(*s), c.visited);
        EXPECT_EQ(s->GetNotifyMinTime(), c.notifyMin);
        EXPECT_EQ(s->GetNotifyMaxTime(), c.notifyMax);
        // A second walk includes the deleted blocks again and gives the same.
        EXPECT_EQ(WalkTimes(*s), c.visited);
        EXPECT_EQ(s->GetNotifyMaxTime(), c.notifyMax);
    }
}

TEST_F(PointRangeSelectionTest, PointFormsGivePositionsWithoutTime) {
    auto s = Run(30, 50);
    std::vector<Point> points;
    Point p;
    unsigned short status = 0;
    std::vector<bool> deleted;
    for (bool ok = s->GetFirst(p, status, false); ok; ok = s->GetNext(p, status, false)) {
        points.push_back(p);
        // The status belongs to the step just made, so it must be read before the next one
        // overwrites it.
        deleted.push_back((status & CDataBlock::STATUS_DELETED) != 0);
    }
    // z stays 0 in the point form. The time of a block has to be taken from the block form
    // instead.
    EXPECT_EQ(points, (std::vector<Point>{{3, 103, 0}, {4, 104, 0}, {5, 105, 0}}));
    EXPECT_EQ(deleted, (std::vector<bool>{false, false, true}));
}

TEST_F(PointRangeSelectionTest, NeighboursLieBeforeTheFirstAndAfterTheLastBlockOfTheRun) {
    struct Case {
        double from;
        double to;
        bool before;
        int count;
        std::vector<double> times;
    };
    // Neighbours are counted from the ends of the run, not from the block the walk stands on.
    // Before 40 come 30 and 10, as 20 is deleted. The run 30 to 45 ends at 40, so the next
    // neighbour is 60, as 50 is deleted. Fewer blocks than asked for still count as success; none
    // at all, or a count of zero or less, gives false.
    const Case cases[] = {
        {30, 60, true, 2, {10}},      {40, 60, true, 2, {30, 10}}, {40, 60, true, 1, {30}},
        {30, 60, false, 2, {80, 90}}, {30, 45, false, 1, {60}},    {60, 200, false, 2, {}},
        {10, 30, true, 2, {}},        {30, 60, true, 0, {}},       {30, 60, false, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + (c.before ? " before " : " after ") +
                     std::to_string(c.count));
        auto s = Run(c.from, c.to);
        unsigned short status = 0;
        // GetAfter needs this first step; without it the query fails, as the test of a selection
        // not yet stepped shows.
        ASSERT_TRUE(s->GetFirst(status));
        // A leftover point that must disappear: after a first step the query replaces the contents
        // of the vector, even when it finds nothing and returns false.
        std::vector<Point> points{Point(9, 9, 9)};
        EXPECT_EQ(c.before ? s->GetBefore(c.count, points) : s->GetAfter(c.count, points),
                  !c.times.empty());
        ASSERT_EQ(TimesOf(points), c.times);
        // Here z holds the time, from which the other two can be worked out: the block at 80 must
        // come back as (8, 108, 80).
        for (const Point& p : points)
            EXPECT_EQ(p, Point(p.z / 10, 100 + p.z / 10, p.z));
    }
}

// Neighbour queries at every point of a walk, and after its end, leave the walk and its
// notification window as an undisturbed walk has them.
TEST_F(PointRangeSelectionTest, NeighbourQueryInTheMiddleOfAWalkDoesNotDisturbIt) {
    const std::vector<double> run = {30, 40, 50, 60, 70, 80};
    // Runs up to and including the size of the run, so that the last round queries after the walk
    // has ended.
    for (std::size_t k = 0; k <= run.size(); ++k) {
        SCOPED_TRACE(k);
        auto s = Run(30, 80);
        std::vector<double> visited;
        CDataBlock block;
        unsigned short status = 0;
        bool ok = s->GetFirst(block, status, false);
        for (std::size_t i = 0;; ++i) {
            // The query stands before the test of ok on purpose. With k = 6 the sixth GetNext has
            // just failed, and the query must still run before the loop is left.
            if (i == k) {
                std::vector<Point> before, after;
                ASSERT_TRUE(s->GetBefore(2, before));
                ASSERT_TRUE(s->GetAfter(2, after));
                // Two are asked for on both sides but one is there: 20 is deleted before the run,
                // and 90 is the last block after it.
                EXPECT_EQ(TimesOf(before), (std::vector<double>{10}));
                EXPECT_EQ(TimesOf(after), (std::vector<double>{90}));
            }
            if (!ok)
                break;
            visited.push_back(block.m_time);
            ok = s->GetNext(block, status, false);
        }
        EXPECT_EQ(visited, run);
        EXPECT_EQ(s->GetNotifyMinTime(), 10);
        EXPECT_EQ(s->GetNotifyMaxTime(), 90);
    }
}

TEST_F(PointRangeSelectionTest, BeforeAnyFirstStep) {
    auto s = Run(30, 60);
    CDataBlock block;
    unsigned short status = 0;
    std::vector<Point> points{Point(1, 2, 3)};
    // GetNext does not start a walk by itself; GetFirst has to come first.
    EXPECT_FALSE(s->GetNext(block, status, false));
    EXPECT_FALSE(s->GetAfter(2, points));
    // A query refused for want of a first step leaves the vector alone, while one that ran and
    // found nothing empties it.
    EXPECT_EQ(points.size(), 1u);
    // GetBefore runs the first step itself and leaves the walk where that puts it.
    ASSERT_TRUE(s->GetBefore(2, points));
    EXPECT_EQ(TimesOf(points), (std::vector<double>{10}));
    // GetBefore has put the walk on 30, so the next step gives 40 and a caller who expected 30
    // would miss it.
    ASSERT_TRUE(s->GetNext(block, status, false));
    EXPECT_EQ(block.m_time, 40);
}

TEST_F(PointRangeSelectionTest, BoundsChangedAfterAWalkTakeEffectAtTheNextFirstStep) {
    auto s = Run(30, 40);
    EXPECT_EQ(WalkTimes(*s), (std::vector<double>{30, 40}));
    // The selection still holds the old run at this point. The next GetFirst, made inside
    // WalkTimes, looks the new one up.
    s->SetTimeMin(60);
    s->SetTimeMax(90);
    EXPECT_EQ(WalkTimes(*s), (std::vector<double>{60, 70, 80, 90}));
    // Measured anew from 60: the deleted 50 is passed over and 40 starts the window.
    EXPECT_EQ(s->GetNotifyMinTime(), 40);
    std::vector<Point> points;
    // The run now reaches the last block, so nothing can follow it.
    EXPECT_FALSE(s->GetAfter(2, points));
    ASSERT_TRUE(s->GetBefore(2, points));
    EXPECT_EQ(TimesOf(points), (std::vector<double>{40, 30}));
}

TEST_F(PointRangeSelectionTest, UpdateWritesEveryBlockOfTheRunAndReportsOneRecord) {
    // The order matters for the totals checked at the end: the first round writes all four blocks,
    // the second all but 40. The file is shared by both rounds.
    for (bool refuse40 : {false, true}) {
        SCOPED_TRACE(refuse40);
        if (refuse40)
            file.Access().SetUpdateRefusal([](const CDataId&, double t) { return t == 40; });
        auto s = Run(30, 60);
        const CAttributeMap map = tavtest::Attributes({{"Xshift", 0.5}, {"Yshift", 0}});
        tavtest::RecordingProcessor processor;
        processor.Init(*s, map);
        // One refused block makes the result false, but the others are still written and the
        // record still covers the whole window.
        EXPECT_EQ(processor.Selection().Update(map), !refuse40);
        ASSERT_EQ(processor.Records().size(), 1u);
        EXPECT_EQ(processor.Records()[0].startTime, 10);
        EXPECT_EQ(processor.Records()[0].endTime, 80);
        EXPECT_EQ(processor.Records()[0].dataIds, std::vector<CDataId>{item});
    }
    // Two runs: 40 was written once, the other blocks of the run twice, the rest never.
    for (double t = 10; t <= 90; t += 10) {
        // Each write adds 0.5 to X, so 40 ends at 4.5, 50 at 6 and 70 stays at 7. Halves are exact
        // in a double, which allows the plain equality below.
        double moves = (t >= 30 && t <= 60) ? (t == 40 ? 1 : 2) : 0;
        EXPECT_EQ(file.PositionAt(item, t).x, t / 10 + 0.5 * moves) << t;
    }
}

} // namespace
