/*
 * Tests a time-range selection whose records come from a tide-station text file, found by bare
 * name through the search folders. The fixture writes that file, points the shared search object
 * at two temporary folders and restores the old folder list afterwards. Range builds the
 * selection; the tests then step through it, ask for neighbours outside the range, copy it or
 * update it, directly or through a processor. The first step obtains the source, so next steps and
 * neighbour queries give nothing before it. Outcomes are read from the notification window, from
 * heights reloaded from disk and from the open counts in TsdsManager.
 */
#include "TavProcessors.h"
#include "host/DataSearch.h"
#include "host/TideStationDataSource.h"
#include "host/TsdsManager.h"
#include "support/NotificationSpy.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using TavProc::TavDataProcessor;
using TavProc::TavDataSelection;

namespace {

// Records at 10 to 80 every 10, record t with height t / 10, in "station.txt" of a temporary
// folder that is the second of the tide-station search folders.
class TideTimeRangeSelectionTest : public ::testing::Test {
protected:
    // Finding station.txt means going on past the first folder, which does not hold it.
    void SetUp() override {
        WriteStation();
        search.SetSearchFolders(DataSearch::CATEGORY_TIDE_STATION,
                                {other.Path().string().c_str(), folder.Path().string().c_str()});
    }
    // The search object outlives the test; without this, later tests would look in temporary
    // folders that belonged to this one.
    void TearDown() override { search.SetSearchFolders(DataSearch::CATEGORY_TIDE_STATION, saved); }

    // A record becomes a line of time and height, such as "30 3". Calling this again puts the
    // original heights back, which the update test relies on between its cases.
    void WriteStation() {
        std::string text = "# test station\n";
        for (int t = 10; t <= 80; t += 10)
            text += std::to_string(t) + " " + std::to_string(t / 10) + "\n";
        path = folder.Write("station.txt", text);
    }

    std::unique_ptr<TavDataSelection> Range(double from, double to,
                                            const char* name = "station.txt") {
        std::unique_ptr<TavDataSelection> s(TavProc::TavDataSelectionCreator().MakeSelection(
            TavDataSelection::TIDETIMERANGE, name, CDataId::Device(1), 0, 0,
            TavDataSelection::NO_ARRAY_INDEX));
        s->SetTimeMin(from);
        s->SetTimeMax(to);
        return s;
    }

    // The heights of the file as a new source reads them from disk.
    std::vector<double> HeightsOnDisk() const {
        // Loading by path bypasses the selection under test, so a height changed in memory but not
        // written shows up as a mismatch. A failed load gives an empty list.
        CString error;
        auto source = TideStationDataSource::Load(path.c_str(), error);
        std::vector<double> heights;
        double t = 0, h = 0;
        for (std::size_t i = 0; source && source->GetRecord(i, t, h); ++i)
            heights.push_back(h);
        return heights;
    }

    tavtest::TempFolder folder;
    tavtest::TempFolder other;
    std::string path;
    DataSearch& search = DataSearch::GetDataSearch();
    // Initialised from search, so it must stay declared after it. Members are built before SetUp
    // runs, so this holds the folders as they were before the test.
    std::vector<CString> saved = search.GetSearchFolders(DataSearch::CATEGORY_TIDE_STATION);
};

TEST_F(TideTimeRangeSelectionTest, WalkFindsTheFileThroughTheSearchFolders) {
    struct Case {
        const char* what;
        double from;
        double to;
        std::vector<double> times;
        double notifyMin;
        double notifyMax; // after the walk; 0: not touched
    };
    // For 30 to 50 the window is 20 to 60, the records on either side. Where no such record
    // exists, the range's own end stands in: 5 to 15 starts at 5, and 75 to 200 ends at 200. For
    // 35 to 38 the record at 40 is selected although it lies past the maximum, and the window ends
    // at 40, not at 50.
    const Case cases[] = {
        {"a run; the window comes from the records either side", 30, 50, {30, 40, 50}, 20, 60},
        {"one record, both ends on it", 30, 30, {30}, 20, 40},
        {"the first record after the minimum even past the maximum", 35, 38, {40}, 30, 40},
        {"nothing before the range", 5, 15, {10}, 5, 20},
        {"the file ends inside the range", 75, 200, {80}, 70, 200},
        {"after the last record", 85, 90, {}, 80, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = Range(c.from, c.to);
        std::vector<double> times;
        Point p;
        unsigned short status = 0;
        for (bool ok = s->GetFirst(p, status, false); ok; ok = s->GetNext(p, status, false)) {
            EXPECT_EQ(p.y, p.x / 10);
            EXPECT_EQ(p.z, 0.0);
            times.push_back(p.x);
        }
        EXPECT_EQ(times, c.times);
        EXPECT_EQ(s->GetNotifyMinTime(), c.notifyMin);
        EXPECT_EQ(s->GetNotifyMaxTime(), c.notifyMax);
        EXPECT_EQ(s->GetFileAccess(), nullptr);

        std::size_t n = 0;
        CDataBlock block;
        for (bool ok = s->GetFirst(block, status, false); ok; ok = s->GetNext(block, status, false))
            EXPECT_EQ(block.m_time, c.times[n++]);
        EXPECT_EQ(n, c.times.size());
    }
}

TEST_F(TideTimeRangeSelectionTest, NeighboursCountEveryRecordAndKeepTheWalksPlace) {
    auto s = Range(30, 50);
    // The dummy point shows that a refused query leaves the list as it was; asking for zero
    // records, further down, empties it instead.
    std::vector<Point> points{Point(1, 2, 3)};
    EXPECT_FALSE(s->GetAfter(2, points)); // no source before a first step
    ASSERT_EQ(points.size(), 1u);

    CDataBlock block;
    unsigned short status = 0;
    ASSERT_TRUE(s->GetFirst(block, status, false));
    ASSERT_TRUE(s->GetNext(block, status, false));
    // The walk stands on 40 here, yet neighbours are counted from the ends of the range: 20 and 10
    // lie before it, nearest first, so a request for three yields two.
    ASSERT_TRUE(s->GetBefore(3, points));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].x, 20.0);
    EXPECT_EQ(points[0].y, 2.0);
    EXPECT_EQ(points[0].z, 20.0);
    EXPECT_EQ(points[1].z, 10.0);
    ASSERT_TRUE(s->GetAfter(2, points));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].z, 60.0);
    EXPECT_EQ(points[1].z, 70.0);
    EXPECT_EQ(points[1].y, 7.0);
    EXPECT_FALSE(s->GetAfter(0, points));
    EXPECT_TRUE(points.empty());
    // The walk goes on after the record on which it stood.
    ASSERT_TRUE(s->GetNext(block, status, false));
    EXPECT_EQ(block.m_time, 50.0);
    EXPECT_FALSE(s->GetNext(block, status, false));
}

// The update through a value move processor: written to the file on disk, read back after
// reopening; its change record ends at the time maximum and lists no edited items.
TEST_F(TideTimeRangeSelectionTest, UpdateWritesTheRecordsToTheFile) {
    struct Case {
        double from;
        double to;
        std::vector<double> heights;
        double notifyMin;
        double notifyMax;
    };
    const Case cases[] = {
        {30, 50, {1, 2, 3.5, 4.5, 5.5, 6, 7, 8}, 20, 50},
        {35, 38, {1, 2, 3, 4.5, 5, 6, 7, 8}, 30, 38}, // the record past the maximum is written
        {85, 90, {1, 2, 3, 4, 5, 6, 7, 8}, 80, 0},    // nothing selected: the maximum untouched
    };
    tavtest::NotificationSpy spy;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        WriteStation();
        auto s = Range(c.from, c.to);
        CAttributeMap map;
        map.AppendNew(ATTR_VALUESHIFT, CTavDouble(0.5));
        std::unique_ptr<TavDataProcessor> move(TavProc::TavDataProcessorCreator().MakeProcessor(4));
        move->Init(*s, map);
        spy.Reset();
        ASSERT_TRUE(move->DoProcessing());
        EXPECT_EQ(HeightsOnDisk(), c.heights);
        // One notification with one record is expected even when nothing was selected.
        ASSERT_EQ(spy.Count(), 1u);
        ASSERT_EQ(spy.Last().updates.size(), 1u);
        const NFData::DataUpdate& r = spy.Last().updates[0];
        EXPECT_EQ(r.startTime, c.notifyMin);
        EXPECT_EQ(r.endTime, c.notifyMax);
        EXPECT_EQ(r.fileName, CString("station.txt"));
        EXPECT_TRUE(r.dataIds.empty());

        // Undone through the same source; a new source reads the original heights.
        ASSERT_TRUE(move->UndoProcessing());
        EXPECT_EQ(HeightsOnDisk(), (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
        // The processor has to go before the count is read, because its source stays in use for
        // the undo. The selection s is still alive, so a count of 0 also shows that s holds no
        // source itself.
        move.reset();
        EXPECT_EQ(TsdsManager::GetManager().GetOpenCount(path.c_str()), 0);
    }
}

TEST_F(TideTimeRangeSelectionTest, UpdateTriesEveryRecordAndReportsAFailedWrite) {
    path = folder.Write("station.txt", "10 1\n20 2\n30 1e308\n40 4\n50 5\n");
    auto s = Range(20, 40);
    CAttributeMap map;
    // At 30 the sum would be 2e308, beyond the largest double of about 1.8e308, so that height
    // stays 1e308. The records at 20 and 40 still change, which shows that the update carries on
    // after a failure and reports it through its result.
    map.AppendNew(ATTR_VALUESHIFT, CTavDouble(1e308)); // overflows the record at 30 only
    EXPECT_FALSE(s->Update(map));
    EXPECT_EQ(HeightsOnDisk(), (std::vector<double>{1, 1e308 + 2, 1e308, 1e308 + 4, 5}));
}

TEST_F(TideTimeRangeSelectionTest, MissingFileSelectsNothingUntilItAppears) {
    auto s = Range(10, 20, "later.txt");
    unsigned short status = 0;
    std::vector<Point> points;
    EXPECT_FALSE(s->GetFirst(status));
    EXPECT_FALSE(s->GetNext(status));
    EXPECT_FALSE(s->GetBefore(1, points));
    EXPECT_TRUE(s->Update(CAttributeMap()));
    // The next first step tries again.
    other.Write("later.txt", "10 1\n");
    EXPECT_TRUE(s->GetFirst(status));

    // A file that is no tide-station file gives no source either.
    folder.Write("garbage.txt", "\x01\x02\x03\n");
    EXPECT_FALSE(Range(0, 100, "garbage.txt")->GetFirst(status));
}

TEST_F(TideTimeRangeSelectionTest, PreparationSeesAChangeMadeOnDiskBetweenWalks) {
    auto s = Range(0, 100);
    unsigned short status = 0;
    ASSERT_TRUE(s->GetFirst(status));
    // The selection already holds a source with eight records. Seeing 5 first and stopping after
    // two records proves that the first step reads the file anew.
    folder.Write("station.txt", "5 0.5\n10 1\n");
    Point p;
    ASSERT_TRUE(s->GetFirst(p, status, false));
    EXPECT_EQ(p.x, 5.0);
    ASSERT_TRUE(s->GetNext(p, status, false));
    EXPECT_FALSE(s->GetNext(p, status, false));
}

TEST_F(TideTimeRangeSelectionTest, CopyTypeAndTimeTest) {
    auto s = Range(30, 50);
    s->SetAuxiliaryData(9);
    unsigned short status = 0;
    ASSERT_TRUE(s->GetFirst(status));
    EXPECT_EQ(TsdsManager::GetManager().GetOpenCount((folder.Path() / "station.txt").c_str()), 1);
    std::unique_ptr<TavDataSelection> copy(s->MakeCopy());
    EXPECT_EQ(copy->GetType(), TavDataSelection::TIDETIMERANGE);
    EXPECT_EQ(copy->GetFileName(), CString("station.txt"));
    EXPECT_EQ(copy->GetAuxiliaryData(), 9);
    EXPECT_EQ(copy->GetMaxTime(), 50.0);
    EXPECT_FALSE(copy->GetNext(status)); // holds no source yet
    EXPECT_TRUE(copy->GetFirst(status));
    // Original and copy each count as an opening, so the count returns to 0 when both are gone.
    EXPECT_EQ(TsdsManager::GetManager().GetOpenCount((folder.Path() / "station.txt").c_str()), 2);
    copy.reset();
    s.reset();
    EXPECT_EQ(TsdsManager::GetManager().GetOpenCount((folder.Path() / "station.txt").c_str()), 0);

    auto t = Range(30, 50);
    EXPECT_TRUE(t->IsSelected(Point(-5, 1e9, 30)));
    EXPECT_TRUE(t->IsSelected(Point(0, 0, 50)));
    EXPECT_FALSE(t->IsSelected(Point(40, 40, 50.5)));
    // NaN compares false with both limits, so a check that merely rejects times below or above the
    // range would let it through.
    EXPECT_FALSE(t->IsSelected(Point(0, 0, std::nan(""))));
}

} // namespace
