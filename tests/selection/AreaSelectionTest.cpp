/*
 * Exercises the area selection, which visits the blocks of one item whose positions lie inside a
 * rectangle, on small tracks held by a test file. A walk yields the times or points inside and, as
 * a by-product, the notify window, which reaches out to the neighbouring blocks. Update goes over
 * the same blocks, writes the attributes to them and hands one change record with that window to
 * the processor holding the selection. The tests therefore walk or update first and read times,
 * records and file contents afterwards.
 */
#include "TavProcessors.h"
#include "support/Edits.h"
#include "support/RecordingProcessor.h"
#include "support/Selections.h"
#include "support/SurveyFile.h"

#include <gtest/gtest.h>

#include <memory>

using TavProc::TavDataSelection;
using tavtest::PositionRow;
using tavtest::WalkTimes;

namespace {

struct Area {
    double xmin, ymin, xmax, ymax;
};

// The bounds are passed on unsorted, so a test can hand over a rectangle with its corners swapped.
std::unique_ptr<TavDataSelection> MakeArea(const tavtest::SurveyFile& file, const CDataId& item,
                                           const Area& a) {
    auto s = tavtest::MakeSelection(TavDataSelection::AREA, file, item);
    s->SetXmin(a.xmin);
    s->SetYmin(a.ymin);
    s->SetXmax(a.xmax);
    s->SetYmax(a.ymax);
    return s;
}

const Area kBox{4, 4, 10, 10};

TEST(AreaSelectionTest, WalkVisitsThePointsInTheAreaAndMeasuresTheWindow) {
    struct Case {
        const char* name;
        std::vector<PositionRow> rows;
        Area area;
        std::vector<double> visited;
        // Time of the nearest non-deleted point before the first visited one, or the first visited
        // time itself if there is none. In the first case the walk starts at 20, so this is 10.
        double notifyMin;
        // Time of the first non-deleted point after the last visited one: with 10 visited, 20 and
        // 30 deleted and 40 not, it is 40. If only deleted points follow, it is the time of the
        // last point, and if none follow, the last visited time. With nothing inside, both ends
        // are 0.
        double notifyMax;
    };
    const Case cases[] = {
        {"in and out, deleted inside and outside",
         {{10, 0, 0},
          {20, 5, 5},
          {30, 6, 5, true},
          {40, 7, 5},
          {50, 20, 5, true},
          {60, 21, 5},
          {70, 6, 6},
          {80, 30, 30}},
         kBox,
         {20, 30, 40, 70},
         10,
         80},
        {"the data ends inside", {{10, 0, 0}, {20, 5, 5}, {30, 6, 6}}, kBox, {20, 30}, 10, 30},
        {"deleted points outside, then a non-deleted one",
         {{10, 5, 5}, {20, 0, 0, true}, {30, 0, 0, true}, {40, 0, 0}, {50, 0, 0}},
         kBox,
         {10},
         10,
         40},
        {"only deleted points follow", {{10, 5, 5}, {20, 0, 0, true}}, kBox, {10}, 10, 20},
        {"a deleted point just before is passed over",
         {{10, 0, 0}, {20, 0, 0, true}, {30, 5, 5}},
         kBox,
         {30},
         10,
         30},
        {"borders are inside", {{10, 4, 10}, {20, 10, 4}, {30, 10.5, 4}}, kBox, {10, 20}, 10, 30},
        {"bounds given the wrong way round",
         {{10, 0, 0}, {20, 5, 5}},
         {10, 10, 4, 4},
         {20},
         10,
         20},
        {"nothing inside", {{10, 0, 0}, {20, 50, 5}}, kBox, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tavtest::SurveyFile file;
        CDataId item = file.AddPositions(1, c.rows);
        auto s = MakeArea(file, item, c.area);
        // The walk measures the window as it goes, so it has to run to its end before the two
        // times are read.
        EXPECT_EQ(WalkTimes(*s), c.visited);
        EXPECT_EQ(s->GetNotifyMinTime(), c.notifyMin);
        EXPECT_EQ(s->GetNotifyMaxTime(), c.notifyMax);
        // A second walk starts again from the item's first block.
        EXPECT_EQ(WalkTimes(*s), c.visited);
        EXPECT_EQ(s->GetNotifyMaxTime(), c.notifyMax);
    }
}

// One track for the tests below. With kBox the blocks at 20, 30 and 50 are inside, 30 being
// deleted; 40 interrupts the run, and 10 and 60 are the outside neighbours that bound the window.
class AreaSelectionItemTest : public ::testing::Test {
protected:
    // Must stay declared before item, whose initialiser calls it.
    tavtest::SurveyFile file;
    CDataId item = file.AddPositions(
        1, {{10, 0, 0}, {20, 5, 5}, {30, 6, 5, true}, {40, 20, 20}, {50, 7, 7}, {60, 0, 0}});
};

TEST_F(AreaSelectionItemTest, PointFormsAndNoNeighbours) {
    auto s = MakeArea(file, item, kBox);
    std::vector<Point> points;
    std::vector<bool> deleted;
    Point p;
    unsigned short status = 0;
    for (bool ok = s->GetFirst(p, status, false); ok; ok = s->GetNext(p, status, false)) {
        points.push_back(p);
        deleted.push_back((status & CDataBlock::STATUS_DELETED) != 0);
    }
    // Here z is 0, not the block's time. The deleted point at 30 is delivered too, marked through
    // its status.
    EXPECT_EQ(points, (std::vector<Point>{{5, 5, 0}, {6, 5, 0}, {7, 7, 0}}));
    EXPECT_EQ(deleted, (std::vector<bool>{false, true, false}));
    // Starts with one entry to show that the refused neighbour calls leave the caller's list as it
    // was.
    std::vector<Point> list{Point(1, 1, 1)};
    EXPECT_FALSE(s->GetBefore(2, list));
    EXPECT_FALSE(s->GetAfter(2, list));
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(AreaSelectionItemTest, NextStepBeforeAnyFirstStepFindsNothing) {
    auto s = MakeArea(file, item, kBox);
    unsigned short status = 0;
    EXPECT_FALSE(s->GetNext(status));
}

TEST_F(AreaSelectionItemTest, BoundsChangedAfterConstructionTakeEffectAtTheNextFirstStep) {
    auto s = MakeArea(file, item, kBox);
    std::unique_ptr<TavDataSelection> copy(s->MakeCopy());
    EXPECT_EQ(WalkTimes(*s), (std::vector<double>{20, 30, 50}));
    s->SetXmin(-1);
    s->SetYmin(-1);
    s->SetXmax(1);
    s->SetYmax(1);
    EXPECT_EQ(WalkTimes(*s), (std::vector<double>{10, 60}));
    // The blocks at 10 and 60 are now the visited ones and also the ends of the track, so the
    // window cannot reach further.
    EXPECT_EQ(s->GetNotifyMinTime(), 10);
    EXPECT_EQ(s->GetNotifyMaxTime(), 60);
    // The copy keeps the bounds it was made with.
    EXPECT_EQ(copy->GetType(), TavDataSelection::AREA);
    // The copy starts without file access, yet the walk below still finds its blocks.
    EXPECT_EQ(copy->GetFileAccess(), nullptr);
    EXPECT_EQ(WalkTimes(*copy), (std::vector<double>{20, 30, 50}));
}

TEST_F(AreaSelectionItemTest, UpdateWritesTheAreaRecordsItsSpanAndIsRepeatable) {
    auto s = MakeArea(file, item, kBox);
    const CAttributeMap map = tavtest::Attributes({{ATTR_SETDELETEFLAG, 1}});
    tavtest::RecordingProcessor processor;
    processor.Init(*s, map);
    // Init gives the processor its own copy, so the update runs on that copy and not on s.
    TavDataSelection& held = processor.Selection();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_TRUE(held.Update(map));
        for (double t : {20.0, 30.0, 50.0})
            EXPECT_NE(file.StatusAt(item, t) & CDataBlock::STATUS_DELETED, 0) << t;
        // Block 40 lies within the updated time span but outside the rectangle, so it stays
        // untouched.
        EXPECT_EQ(file.StatusAt(item, 40), 0);
        // The selection's own times span the blocks written, 20 to 50, whereas the record carries
        // the wider window from 10 to 60.
        EXPECT_EQ(held.GetMinTime(), 20);
        EXPECT_EQ(held.GetMaxTime(), 50);
        // The deleted blocks are still in the area: the second run (as the undo of a delete
        // makes it) finds the same blocks and reports the same window.
        ASSERT_EQ(processor.Records().size(), static_cast<std::size_t>(run + 1));
        EXPECT_EQ(processor.Records()[run].startTime, 10);
        EXPECT_EQ(processor.Records()[run].endTime, 60);
        // Three blocks were written, but their item is listed once.
        EXPECT_EQ(processor.Records()[run].dataIds, std::vector<CDataId>{item});
    }
}

TEST_F(AreaSelectionItemTest, UpdateTriesEveryBlockAndReportsARefusedWrite) {
    // Refuses the write of the first block in the area, so the later ones show whether the loop
    // goes on.
    file.Access().SetUpdateRefusal([](const CDataId&, double t) { return t == 20; });
    auto s = MakeArea(file, item, kBox);
    const CAttributeMap map = tavtest::Attributes({{"Xshift", 0.25}, {"Yshift", 0}});
    tavtest::RecordingProcessor processor;
    processor.Init(*s, map);
    EXPECT_FALSE(processor.Selection().Update(map));
    EXPECT_EQ(file.PositionAt(item, 20).x, 5);
    // The shift is added to the old position, 6 + 0.25, and reaches this block although it is
    // deleted.
    EXPECT_EQ(file.PositionAt(item, 30).x, 6.25);
    EXPECT_EQ(file.PositionAt(item, 50).x, 7.25);
    EXPECT_EQ(processor.Records().size(), 1u);
}

TEST_F(AreaSelectionItemTest, UpdateWithNothingInTheAreaStillReports) {
    auto s = MakeArea(file, item, {100, 100, 200, 200});
    // Times set beforehand show that an update finding no block leaves them as they were.
    s->SetTimeMin(1);
    s->SetTimeMax(2);
    tavtest::RecordingProcessor processor;
    processor.Init(*s, CAttributeMap());
    EXPECT_TRUE(processor.Selection().Update(tavtest::Attributes({{"Xshift", 1}})));
    EXPECT_EQ(processor.Selection().GetMinTime(), 1);
    EXPECT_EQ(processor.Selection().GetMaxTime(), 2);
    ASSERT_EQ(processor.Records().size(), 1u);
    // A record is sent even so, but it names no item because nothing was written.
    EXPECT_TRUE(processor.Records()[0].dataIds.empty());
    EXPECT_EQ(file.PositionAt(item, 20).x, 5);
}

} // namespace
