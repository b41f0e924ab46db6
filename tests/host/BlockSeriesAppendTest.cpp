// Blocks appended after the last one take a path of their own (no search, the counting tree
// grown by one node per chunk). Searches that skip deleted blocks across chunks must find the
// same blocks as a plain scan, whether a series was appended or inserted out of order.
#include "host/BlockSeries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct Row {
    double time;
    bool deleted;
};

// Long deleted runs over chunk borders, single deleted blocks and live stretches.
std::vector<Row> MakeRows(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<Row> rows;
    bool deleted = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (random() % 97 == 0)
            deleted = !deleted;
        rows.push_back(Row{static_cast<double>(i), deleted || random() % 13 == 0});
    }
    return rows;
}

void Fill(BlockSeries& series, const std::vector<Row>& rows, bool shuffled) {
    std::vector<Row> order = rows;
    if (shuffled)
        std::shuffle(order.begin(), order.end(), std::mt19937(5));
    for (const Row& r : order) {
        double value = r.time * 2;
        bool inserted = false;
        series.Put(r.time, r.deleted ? 0x80 : 0, &value, CDataId(), inserted);
        ASSERT_TRUE(inserted);
    }
}

TEST(BlockSeriesAppend, SearchesSkipDeletedRunsAsAPlainScanDoes) {
    const std::vector<Row> rows = MakeRows(BlockSeries::CHUNK_CAPACITY * 37 + 11, 3);
    for (bool shuffled : {false, true}) {
        SCOPED_TRACE(shuffled ? "inserted out of order" : "appended");
        BlockSeries series(1, false);
        Fill(series, rows, shuffled);
        ASSERT_EQ(series.Size(), rows.size());
        std::size_t alive =
            std::count_if(rows.begin(), rows.end(), [](const Row& r) { return !r.deleted; });
        EXPECT_EQ(series.AliveCount(), alive);

        std::vector<double> live;
        for (const Row& r : rows)
            if (!r.deleted)
                live.push_back(r.time);
        for (std::size_t i = 0; i < rows.size(); i += 7) {
            double t = rows[i].time;
            auto next = std::lower_bound(live.begin(), live.end(), t);
            BlockSeries::Ref ref;
            ASSERT_EQ(series.AtOrAfter(t, false, ref), next != live.end()) << t;
            if (next != live.end()) {
                EXPECT_EQ(series.Time(ref), *next);
            }
            ASSERT_EQ(series.Before(t, false, ref), next != live.begin()) << t;
            if (next != live.begin()) {
                EXPECT_EQ(series.Time(ref), *(next - 1));
            }
        }

        // Undeleting a block in the middle of a long run makes it the next one found.
        const double middle = static_cast<double>(rows.size() / 2);
        BlockSeries::Ref ref;
        ASSERT_TRUE(series.Find(middle, ref));
        series.SetStatus(ref, 0);
        ASSERT_TRUE(series.AtOrAfter(middle - 0.5, false, ref));
        EXPECT_EQ(series.Time(ref), middle);
    }
}

} // namespace

namespace {

// Adds and finds with a hint, a good one, one far away and one left over from before the
// series grew, land on the same blocks as without one: the block at a time holds twice it.
TEST(BlockSeriesAppend, HintedPutsAndFindsLandOnTheBlockOfTheirTime) {
    BlockSeries series(1, false);
    BlockSeries::Ref hint;
    bool inserted = false;
    // Every other second first, then the seconds between them from the end back to the start,
    // each put hinted by the one before it: splits of full chunks move the hinted blocks.
    for (int i = 0; i < 4000; i += 2) {
        double value = 2.0 * i;
        hint = series.Put(i, 0, &value, CDataId(), inserted, &hint);
        ASSERT_TRUE(inserted);
    }
    const BlockSeries::Ref stale = hint;
    for (int i = 3999; i > 0; i -= 2) {
        double value = 2.0 * i;
        hint = series.Put(i, 0, &value, CDataId(), inserted, &hint);
        ASSERT_TRUE(inserted);
    }
    ASSERT_EQ(series.Size(), 4000u);
    for (int i = 0; i < 4000; i += 7) {
        BlockSeries::Ref near;
        ASSERT_TRUE(series.Find(i, near));
        const BlockSeries::Ref* hints[] = {&near, &stale, &hint};
        for (const BlockSeries::Ref* h : hints) {
            BlockSeries::Ref found;
            ASSERT_TRUE(series.Find(i, found, h));
            EXPECT_EQ(series.Time(found), i);
            EXPECT_EQ(series.Values(found)[0], 2.0 * i);
        }
        BlockSeries::Ref none;
        EXPECT_FALSE(series.Find(i + 0.5, none, &near));
    }
    // A hinted put of a time held replaces that block only.
    double value = -1.0;
    series.Put(10.0, 0, &value, CDataId(), inserted, &stale);
    EXPECT_FALSE(inserted);
    BlockSeries::Ref at;
    ASSERT_TRUE(series.Find(10.0, at));
    EXPECT_EQ(series.Values(at)[0], -1.0);
    EXPECT_EQ(series.Size(), 4000u);
}

} // namespace
