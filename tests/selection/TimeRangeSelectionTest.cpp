/*
 * Tests a time-range selection over the blocks of one item in a survey file, where deleted blocks
 * count as part of the range but not as its neighbours. MakeRange builds the selection, Walk
 * drives it from first step to last, and Times reduces neighbour lists to their times. A walk and
 * the neighbour queries share the item's position in the file, so several tests mix the two and
 * check that neither disturbs the other. The remaining tests follow array entries, updates sent
 * through a processor, copies with their file openings, and a file that does not exist.
 */
#include "TavProcessors.h"
#include "support/NotificationSpy.h"
#include "support/SurveyFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using TavProc::TavDataSelection;

namespace {

constexpr unsigned short kNoIndex = TavDataSelection::NO_ARRAY_INDEX;

std::unique_ptr<TavDataSelection> MakeRange(const CString& fileName, const CDataId& item,
                                            double from, double to, unsigned short dataY = 0,
                                            unsigned short arrayIndex = kNoIndex) {
    std::unique_ptr<TavDataSelection> s(TavProc::TavDataSelectionCreator().MakeSelection(
        TavDataSelection::TIMERANGE, fileName, item, 0, dataY, arrayIndex));
    s->SetTimeMin(from);
    s->SetTimeMax(to);
    return s;
}

// Times of the blocks a block-form walk visits.
std::vector<double> Walk(TavDataSelection& s) {
    std::vector<double> times;
    CDataBlock block;
    unsigned short status = 0;
    for (bool ok = s.GetFirst(block, status, false); ok; ok = s.GetNext(block, status, false))
        times.push_back(block.m_time);
    return times;
}

// Neighbour points carry the block time in both x and z, and this checks that they agree. Points
// from a walk differ: they have the time in x and 0 in z.
std::vector<double> Times(const std::vector<Point>& points) {
    std::vector<double> times;
    for (const Point& p : points) {
        EXPECT_EQ(p.x, p.z);
        times.push_back(p.z);
    }
    return times;
}

// Blocks at 10 to 80 every 10; 20, 40 and 60 deleted; block t has the value t / 10.
class TimeRangeSelectionTest : public ::testing::Test {
protected:
    std::unique_ptr<TavDataSelection> Range(double from, double to) {
        return MakeRange(file.Name(), item, from, to);
    }

    tavtest::SurveyFile file;
    // This initialiser adds blocks to file, so file must stay declared before it. A third value of
    // true marks a block as deleted.
    CDataId item = file.AddValues(
        1,
        {{10, 1}, {20, 2, true}, {30, 3}, {40, 4, true}, {50, 5}, {60, 6, true}, {70, 7}, {80, 8}});
};

TEST_F(TimeRangeSelectionTest, WalkVisitsEveryBlockInTheRangeAndMeasuresTheWindow) {
    struct Case {
        const char* what;
        double from;
        double to;
        std::vector<double> times;
        double notifyMin;
        double notifyMax; // 0: not touched
    };
    // The window reaches to the nearest blocks outside the range that are not deleted. For 20 to
    // 50 that is 10 and, past the deleted 60, 70. Where no such block exists the range's own end
    // is used, as with 0 and 200 in the last case. A range between two blocks selects nothing, so
    // 52 to 58 sets the minimum to 50 and leaves the maximum at 0.
    const Case cases[] = {
        {"one block, both ends on it", 30, 30, {30}, 10, 50},
        {"both ends inclusive, deleted blocks inside", 20, 50, {20, 30, 40, 50}, 10, 70},
        {"ends between blocks", 15, 45, {20, 30, 40}, 10, 50},
        {"a deleted block alone", 35, 40, {40}, 30, 50},
        {"wholly between two blocks", 52, 58, {}, 50, 0},
        {"before the first block", 0, 5, {}, 0, 0},
        {"after the last block", 85, 90, {}, 80, 0},
        {"the item ends inside the range", 65, 200, {70, 80}, 50, 200},
        {"everything", 0, 200, {10, 20, 30, 40, 50, 60, 70, 80}, 0, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = Range(c.from, c.to);
        // The window is checked after a complete walk because its upper end depends on what
        // follows the last block of the range.
        EXPECT_EQ(Walk(*s), c.times);
        EXPECT_EQ(s->GetNotifyMinTime(), c.notifyMin);
        EXPECT_EQ(s->GetNotifyMaxTime(), c.notifyMax);
        EXPECT_EQ(s->GetMinTime(), c.from);
        EXPECT_EQ(s->GetMaxTime(), c.to);

        // The point and common forms walk the same blocks.
        std::vector<double> pointTimes;
        Point p;
        unsigned short status = 0;
        for (bool ok = s->GetFirst(p, status, false); ok; ok = s->GetNext(p, status, false)) {
            EXPECT_EQ(p.y, p.x / 10.0);
            EXPECT_EQ(p.z, 0.0);
            // Multiples of 20 below 70 are the deleted blocks 20, 40 and 60. The second condition
            // keeps 80 out, which is a multiple of 20 but not deleted.
            EXPECT_EQ((status & CDataBlock::STATUS_DELETED) != 0,
                      std::fmod(p.x, 20.0) == 0.0 && p.x < 70);
            pointTimes.push_back(p.x);
        }
        EXPECT_EQ(pointTimes, c.times);
        std::size_t n = 0;
        for (bool ok = s->GetFirst(status); ok; ok = s->GetNext(status))
            ++n;
        EXPECT_EQ(n, c.times.size());
    }
}

TEST_F(TimeRangeSelectionTest, NeighboursPassOverDeletedBlocksNextToTheRange) {
    struct Case {
        double from;
        double to;
        bool before;
        int count;
        std::vector<double> times;
    };
    // Before 70 to 80 the deleted 60, 40 and 20 are skipped, which leaves 50, 30 and 10, nearest
    // first. The count is an upper limit: asking for five after 45 to 55 yields just 70 and 80. A
    // count of zero or below gives an empty list.
    const Case cases[] = {
        {30, 50, true, 2, {10}},         {30, 50, false, 2, {70, 80}}, {30, 50, false, 1, {70}},
        {70, 80, true, 3, {50, 30, 10}}, {70, 80, false, 2, {}},       {10, 30, true, 2, {}},
        {45, 55, true, 1, {30}},         {45, 55, false, 5, {70, 80}}, {30, 50, true, 0, {}},
        {30, 50, false, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + (c.before ? " before " : " after ") +
                     std::to_string(c.count));
        auto s = Range(c.from, c.to);
        unsigned short status = 0;
        // The query after the range needs the file that this first step opens.
        ASSERT_TRUE(s->GetFirst(status));
        // The stale point must be gone afterwards, also when no neighbour is found and the query
        // returns false.
        std::vector<Point> points{Point(99, 99, 99)};
        bool ok = c.before ? s->GetBefore(c.count, points) : s->GetAfter(c.count, points);
        EXPECT_EQ(ok, !c.times.empty());
        EXPECT_EQ(Times(points), c.times);
        for (const Point& p : points)
            EXPECT_EQ(p.y, p.z / 10.0);
    }
}

TEST_F(TimeRangeSelectionTest, NeighbourQueryInTheMiddleOfAWalkKeepsItsPlace) {
    for (bool before : {true, false}) {
        SCOPED_TRACE(before ? "before" : "after");
        auto s = Range(20, 60);
        CDataBlock block;
        unsigned short status = 0;
        ASSERT_TRUE(s->GetFirst(block, status, false));
        ASSERT_TRUE(s->GetNext(block, status, false));
        ASSERT_EQ(block.m_time, 30.0);
        std::vector<Point> points;
        // The walk stands on 30, but the neighbours are those of the whole range 20 to 60. Finding
        // them moves through the file and passes over deleted blocks, so the query has to restore
        // both the position and the reading of deleted blocks. Otherwise the steps below would
        // miss 40 or 60, or start from the wrong block.
        ASSERT_TRUE(before ? s->GetBefore(2, points) : s->GetAfter(2, points));
        EXPECT_EQ(Times(points), (before ? std::vector<double>{10} : std::vector<double>{70, 80}));
        // The walk goes on with the block after the one it stood on, deleted blocks included.
        std::vector<double> rest;
        while (s->GetNext(block, status, false))
            rest.push_back(block.m_time);
        EXPECT_EQ(rest, (std::vector<double>{40, 50, 60}));
        EXPECT_EQ(s->GetNotifyMaxTime(), 70.0);
    }
}

TEST_F(TimeRangeSelectionTest, NeighbourQueriesAfterAFinishedWalkAndBeforeAnyWalk) {
    auto s = Range(30, 50);
    std::vector<Point> points{Point(1, 2, 3)};
    // No file yet: the query after the range refuses; the list is left alone.
    EXPECT_FALSE(s->GetAfter(2, points));
    ASSERT_EQ(points.size(), 1u);
    // The query before the range runs the first step itself and leaves the walk standing on
    // the first block of the range.
    ASSERT_TRUE(s->GetBefore(2, points));
    EXPECT_EQ(Times(points), std::vector<double>{10});
    CDataBlock block;
    unsigned short status = 0;
    // Block 40 is deleted, so getting it here shows that the first step run by the query left
    // deleted blocks switched on for the walk.
    ASSERT_TRUE(s->GetNext(block, status, false));
    EXPECT_EQ(block.m_time, 40.0);

    // A finished walk has switched deleted blocks off; the queries still give the same lists.
    EXPECT_EQ(Walk(*s), (std::vector<double>{30, 40, 50}));
    ASSERT_TRUE(s->GetAfter(2, points));
    EXPECT_EQ(Times(points), (std::vector<double>{70, 80}));
    ASSERT_TRUE(s->GetBefore(2, points));
    EXPECT_EQ(Times(points), std::vector<double>{10});
}

TEST(TimeRangeSelectionArrayTest, ReadsTheArrayEntryInPointsAndNeighbours) {
    tavtest::SurveyFile file;
    CDataId item = CDataId::Device(3);
    ItemSchema schema;
    schema.AddElement("depth");
    schema.AddElement("beams", 4);
    // The item's value element is the depth, so beam values are reached by asking for element 1
    // explicitly. Entry e of block t holds t + e, while the depth holds -t, so a value shows which
    // element and entry it was read from.
    schema.SetValueElement(0);
    ASSERT_TRUE(file.Access().DefineItem(item, "beams", schema));
    for (double t : {10.0, 20.0, 30.0, 40.0}) {
        CDataBlock block(item, schema, t);
        block.SetDataAsDouble(0, -t);
        for (unsigned short e = 0; e < 4; ++e)
            block.SetDataAsDouble(1, e, t + e);
        ASSERT_TRUE(file.Access().AddDataBlock(block));
    }
    struct Case {
        unsigned short dataY;
        unsigned short arrayIndex;
        double offset; // the value of block t is t + offset, or -t for the depth element
    };
    // With entry 2, block 20 reads 22 and block 30 reads 32, and the neighbours read 12 and 42.
    // Giving no index for an array element yields the same values as entry 0.
    for (const Case& c : {Case{1, 2, 2.0}, Case{1, 0, 0.0}, Case{1, kNoIndex, 0.0}}) {
        SCOPED_TRACE(c.arrayIndex);
        auto s = MakeRange(file.Name(), item, 20, 30, c.dataY, c.arrayIndex);
        EXPECT_EQ(s->GetArrayIndex(), c.arrayIndex);
        Point p;
        unsigned short status = 0;
        ASSERT_TRUE(s->GetFirst(p, status, false));
        EXPECT_EQ(p.y, 20 + c.offset);
        ASSERT_TRUE(s->GetNext(p, status, false));
        EXPECT_EQ(p.y, 30 + c.offset);
        std::vector<Point> points;
        ASSERT_TRUE(s->GetBefore(1, points));
        EXPECT_EQ(points[0].y, 10 + c.offset);
        ASSERT_TRUE(s->GetAfter(1, points));
        EXPECT_EQ(points[0].y, 40 + c.offset);
    }
    // Element 0 is no array and is read without an index. The negative sign tells it apart from
    // the beams, which would give 20.
    auto depth = MakeRange(file.Name(), item, 20, 30, 0, kNoIndex);
    Point p;
    unsigned short status = 0;
    ASSERT_TRUE(depth->GetFirst(p, status, false));
    EXPECT_EQ(p.y, -20.0);
}

TEST_F(TimeRangeSelectionTest, IsSelectedLooksAtTheTimeOnly) {
    auto s = Range(30, 50);
    struct Case {
        Point p;
        bool selected;
    };
    // The point with x and y at 30 is refused because its z is 29.999, just under the minimum.
    // Both limits belong to the range, and a NaN time lies outside it.
    const Case cases[] = {
        {Point(-1e9, 1e9, 30), true}, {Point(0, 0, 50), true},
        {Point(0, 0, 40), true},      {Point(30, 30, 29.999), false},
        {Point(0, 0, 50.001), false}, {Point(0, 0, std::nan("")), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s->IsSelected(c.p), c.selected) << c.p.z;
}

// The base update through a value move processor: every block of the range is written, deleted
// ones too, and the record carries the window between the non-deleted neighbours.
TEST_F(TimeRangeSelectionTest, UpdateWritesEveryBlockOfTheRange) {
    tavtest::NotificationSpy spy;
    struct Case {
        double from;
        double to;
        std::vector<double> written;
        double notifyMin;
        double notifyMax;
    };
    const Case cases[] = {
        {20, 50, {20, 30, 40, 50}, 10, 70},
        {52, 58, {}, 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        // Each case gets a new file, since an update changes the values that the next case would
        // start from.
        tavtest::SurveyFile f;
        CDataId values = f.AddValues(
            1, {{10, 1}, {20, 2, true}, {30, 3}, {40, 4, true}, {50, 5}, {60, 6, true}, {70, 7}});
        auto s = MakeRange(f.Name(), values, c.from, c.to);
        CAttributeMap map;
        map.AppendNew(ATTR_VALUESHIFT, CTavDouble(0.5));
        std::unique_ptr<TavProc::TavDataProcessor> move(
            TavProc::TavDataProcessorCreator().MakeProcessor(4));
        move->Init(*s, map);
        spy.Reset();
        ASSERT_TRUE(move->DoProcessing());
        for (double t : f.Times(values)) {
            bool written = std::find(c.written.begin(), c.written.end(), t) != c.written.end();
            // The shift applies to the blocks in the range: block 40 goes from 4 to 4.5 although
            // it is deleted, while block 10 keeps 1.
            EXPECT_EQ(f.ValueAt(values, t), t / 10 + (written ? 0.5 : 0.0)) << t;
        }
        ASSERT_EQ(spy.Count(), 1u);
        ASSERT_EQ(spy.Last().updates.size(), 1u);
        const NFData::DataUpdate& r = spy.Last().updates[0];
        EXPECT_EQ(r.startTime, c.notifyMin);
        EXPECT_EQ(r.endTime, c.notifyMax);
        // The item is listed only when a block was written. An empty selection still sends a
        // record with its window, but without items.
        EXPECT_EQ(r.dataIds,
                  c.written.empty() ? std::vector<CDataId>{} : std::vector<CDataId>{values});
    }
}

TEST_F(TimeRangeSelectionTest, CopyTakesTheRangeButNeitherFileNorWalk) {
    auto s = Range(30, 50);
    s->SetAuxiliaryData(4);
    unsigned short status = 0;
    ASSERT_TRUE(s->GetFirst(status));
    ASSERT_TRUE(s->GetNext(status));
    // Counted while s has the file open, so that the opening made by the copy can be told apart as
    // one more.
    const int opens = DAX::FileManager::GetFileManager().GetOpenCount(file.Name());

    std::unique_ptr<TavDataSelection> copy(s->MakeCopy());
    EXPECT_EQ(copy->GetType(), TavDataSelection::TIMERANGE);
    EXPECT_EQ(copy->GetFileAccess(), nullptr);
    EXPECT_EQ(copy->GetMinTime(), 30.0);
    EXPECT_EQ(copy->GetMaxTime(), 50.0);
    EXPECT_EQ(copy->GetAuxiliaryData(), 4);
    EXPECT_FALSE(copy->GetNext(status)); // no walk, no file
    // The original stands on 40 by now; the copy begins at 30, so it did not inherit that
    // position.
    EXPECT_EQ(Walk(*copy), (std::vector<double>{30, 40, 50}));
    EXPECT_EQ(DAX::FileManager::GetFileManager().GetOpenCount(file.Name()), opens + 1);
    copy.reset();
    EXPECT_EQ(DAX::FileManager::GetFileManager().GetOpenCount(file.Name()), opens);
}

TEST(TimeRangeSelectionFileTest, MissingFileSelectsNothing) {
    auto s = MakeRange("mem:no-such-file", CDataId::Device(1), 0, 100);
    unsigned short status = 0;
    std::vector<Point> points;
    EXPECT_FALSE(s->GetFirst(status));
    EXPECT_FALSE(s->GetNext(status));
    // This query tries a first step of its own, which fails here as well, so it returns false like
    // the others. The update returns true, since having nothing to write is not a failure.
    EXPECT_FALSE(s->GetBefore(1, points));
    EXPECT_FALSE(s->GetAfter(1, points));
    EXPECT_TRUE(s->Update(CAttributeMap()));
    EXPECT_EQ(s->GetFileAccess(), nullptr);
}

} // namespace
