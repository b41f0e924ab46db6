// Every search mode of the file access, with the include-deleted switch on and off, at the ends of
// an item, across runs of deleted blocks and where nothing is found.
#include "host/FileAccess.h"
#include "support/SurveyFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using tavtest::SurveyFile;

namespace {

constexpr double NONE = -1.0;

// Blocks at 10..70; 20, 40, 50 (a run) and 70 (the last) are deleted.
std::vector<tavtest::PositionRow> Fixture() {
    return {{10, 1, 1},       {20, 2, 2, true}, {30, 3, 3},      {40, 4, 4, true},
            {50, 5, 5, true}, {60, 6, 6},       {70, 7, 7, true}};
}

struct SearchCase {
    const char* name;
    int mode;
    bool includeDeleted;
    double position; // time of the block the item stands on before the search, or NONE
    double time;     // the time given to the search
    double expected; // time of the block found, or NONE
};

class SearchModes : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchModes, FindsTheExpectedBlock) {
    const SearchCase& c = GetParam();
    SurveyFile file;
    CDataId item = file.AddPositions(1, Fixture());
    DAX::FileAccess& fa = file.Access();
    CDataBlock block;
    unsigned short status = 0;
    if (c.position != NONE) {
        double t = c.position;
        fa.SetIncludeDeleted(item, true);
        ASSERT_TRUE(fa.GetDataBlock(item, DAX::SEARCH_AT_OR_AFTER, t, block, status, false));
        ASSERT_EQ(t, c.position);
    }
    fa.SetIncludeDeleted(item, c.includeDeleted);

    double t = c.time;
    CDataBlock found;
    found.m_time = -99;
    bool ok = fa.GetDataBlock(item, c.mode, t, found, status, false);
    double tOnly = c.time;
    // GetDataTime answers the same; run it on a second file access state afterwards so that
    // both see the same position: put the position back first.
    if (c.position != NONE) {
        double p = c.position;
        fa.SetIncludeDeleted(item, true);
        fa.GetDataTime(item, DAX::SEARCH_AT_OR_AFTER, p, true);
        fa.SetIncludeDeleted(item, c.includeDeleted);
    }
    bool okTime = fa.GetDataTime(item, c.mode, tOnly, true);

    if (c.expected == NONE) {
        EXPECT_FALSE(ok);
        EXPECT_FALSE(okTime);
        EXPECT_EQ(t, c.time) << "the time must stay unchanged when nothing is found";
        EXPECT_EQ(tOnly, c.time);
        EXPECT_EQ(found.m_time, -99) << "the block must stay unchanged when nothing is found";
    } else {
        ASSERT_TRUE(ok);
        ASSERT_TRUE(okTime);
        EXPECT_EQ(found.m_time, c.expected);
        EXPECT_EQ(t, c.expected);
        EXPECT_EQ(tOnly, c.expected);
        EXPECT_EQ(status, found.GetStatus());
        EXPECT_EQ(found.GetDataId(), item);
        double x = 0;
        unsigned short s = 0;
        ASSERT_TRUE(found.GetDataAsDouble(0, x, s, 1, false));
        EXPECT_EQ(x, c.expected / 10);
    }
}

const SearchCase kCases[] = {
    {"first_off", DAX::SEARCH_FIRST, false, NONE, 0, 10},
    {"first_on", DAX::SEARCH_FIRST, true, NONE, 0, 10},
    {"at_or_after_deleted_off", DAX::SEARCH_AT_OR_AFTER, false, NONE, 20, 30},
    {"at_or_after_deleted_on", DAX::SEARCH_AT_OR_AFTER, true, NONE, 20, 20},
    {"at_or_after_across_run_off", DAX::SEARCH_AT_OR_AFTER, false, NONE, 35, 60},
    {"at_or_after_across_run_on", DAX::SEARCH_AT_OR_AFTER, true, NONE, 35, 40},
    {"at_or_after_deleted_last_off", DAX::SEARCH_AT_OR_AFTER, false, NONE, 65, NONE},
    {"at_or_after_deleted_last_on", DAX::SEARCH_AT_OR_AFTER, true, NONE, 65, 70},
    {"at_or_after_past_end", DAX::SEARCH_AT_OR_AFTER, true, NONE, 75, NONE},
    {"at_or_after_before_start", DAX::SEARCH_AT_OR_AFTER, false, NONE, -5, 10},
    {"after_exact_off", DAX::SEARCH_AFTER, false, NONE, 30, 60},
    {"after_exact_on", DAX::SEARCH_AFTER, true, NONE, 30, 40},
    {"after_first_off", DAX::SEARCH_AFTER, false, NONE, 10, 30},
    {"after_first_on", DAX::SEARCH_AFTER, true, NONE, 10, 20},
    {"after_last", DAX::SEARCH_AFTER, true, NONE, 70, NONE},
    {"before_exact_off", DAX::SEARCH_BEFORE, false, NONE, 30, 10},
    {"before_exact_on", DAX::SEARCH_BEFORE, true, NONE, 30, 20},
    {"before_first", DAX::SEARCH_BEFORE, true, NONE, 10, NONE},
    {"before_past_end_off", DAX::SEARCH_BEFORE, false, NONE, 100, 60},
    {"before_past_end_on", DAX::SEARCH_BEFORE, true, NONE, 100, 70},
    {"before_across_run_off", DAX::SEARCH_BEFORE, false, NONE, 55, 30},
    {"at_or_before_deleted_off", DAX::SEARCH_AT_OR_BEFORE, false, NONE, 50, 30},
    {"at_or_before_deleted_on", DAX::SEARCH_AT_OR_BEFORE, true, NONE, 50, 50},
    {"at_or_before_exact", DAX::SEARCH_AT_OR_BEFORE, false, NONE, 60, 60},
    {"at_or_before_before_start", DAX::SEARCH_AT_OR_BEFORE, true, NONE, 5, NONE},
    {"at_or_before_past_end_off", DAX::SEARCH_AT_OR_BEFORE, false, NONE, 100, 60},
    {"next_across_run_off", DAX::SEARCH_NEXT, false, 30, 0, 60},
    {"next_across_run_on", DAX::SEARCH_NEXT, true, 30, 0, 40},
    {"next_from_deleted_off", DAX::SEARCH_NEXT, false, 40, 0, 60},
    {"next_at_end_off", DAX::SEARCH_NEXT, false, 60, 0, NONE},
    {"next_at_end_on", DAX::SEARCH_NEXT, true, 60, 0, 70},
    {"next_after_last", DAX::SEARCH_NEXT, true, 70, 0, NONE},
    {"next_without_position", DAX::SEARCH_NEXT, true, NONE, 0, NONE},
    {"previous_across_run_off", DAX::SEARCH_PREVIOUS, false, 60, 0, 30},
    {"previous_across_run_on", DAX::SEARCH_PREVIOUS, true, 60, 0, 50},
    {"previous_at_start", DAX::SEARCH_PREVIOUS, true, 10, 0, NONE},
    {"previous_to_first_off", DAX::SEARCH_PREVIOUS, false, 30, 0, 10},
    {"unknown_mode", 3, true, NONE, 30, NONE},
};

INSTANTIATE_TEST_SUITE_P(AllModes, SearchModes, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileAccessSearch, FailedSearchKeepsThePosition) {
    SurveyFile file;
    CDataId item = file.AddPositions(1, Fixture());
    DAX::FileAccess& fa = file.Access();
    CDataBlock block;
    unsigned short status = 0;
    double t = 60;
    ASSERT_TRUE(fa.GetDataBlock(item, DAX::SEARCH_AT_OR_AFTER, t, block, status, false));
    t = 1000;
    EXPECT_FALSE(fa.GetDataBlock(item, DAX::SEARCH_AT_OR_AFTER, t, block, status, false));
    ASSERT_TRUE(fa.GetDataBlock(item, DAX::SEARCH_PREVIOUS, block, status, false));
    EXPECT_EQ(block.m_time, 30);
}

TEST(FileAccessSearch, EveryBlockDeletedFindsNothingWithTheSwitchOff) {
    SurveyFile file;
    CDataId item = file.AddPositions(1, {{1, 0, 0, true}, {2, 0, 0, true}});
    DAX::FileAccess& fa = file.Access();
    CDataBlock block;
    unsigned short status = 0;
    double t = 0;
    EXPECT_FALSE(fa.GetDataBlock(item, DAX::SEARCH_FIRST, block, status, false));
    EXPECT_FALSE(fa.GetDataTime(item, DAX::SEARCH_AT_OR_AFTER, t, true));
    EXPECT_EQ(t, 0);
    fa.SetIncludeDeleted(item, true);
    EXPECT_TRUE(fa.GetDataTime(item, DAX::SEARCH_AT_OR_AFTER, t, true));
    EXPECT_EQ(t, 1);
}

TEST(FileAccessSearch, UnknownItemFindsNothing) {
    SurveyFile file;
    file.AddPositions(1, Fixture());
    double t = 10;
    EXPECT_FALSE(file.Access().GetDataTime(CDataId::Device(9), DAX::SEARCH_AT_OR_AFTER, t, true));
    EXPECT_FALSE(file.Access().SetIncludeDeleted(CDataId::Device(9), true));
}

// A NaN time lies at, before and after no block (found by fuzzing: the bounds placed it before
// every block, so that mode 6 gave the first block).
TEST(FileAccessSearch, NaNTimeFindsNothing) {
    SurveyFile file;
    CDataId item = file.AddPositions(1, Fixture());
    DAX::FileAccess& fa = file.Access();
    fa.SetIncludeDeleted(item, true);
    for (int mode : {DAX::SEARCH_AT_OR_AFTER, DAX::SEARCH_AFTER, DAX::SEARCH_BEFORE,
                     DAX::SEARCH_AT_OR_BEFORE}) {
        SCOPED_TRACE(mode);
        double t = std::nan("");
        EXPECT_FALSE(fa.GetDataTime(item, mode, t, true));
        EXPECT_TRUE(std::isnan(t));
        CDataBlock block;
        unsigned short status = 0;
        EXPECT_FALSE(fa.GetDataBlock(item, mode, t, block, status, false));
    }
}

// The chunked store against a plain sorted vector: random insertion order (so that chunks split
// in the middle), random deleted marks, and every mode from many places.
TEST(FileAccessSearch, AgreesWithAPlainModelAcrossChunkSplits) {
    std::mt19937 rng(12345);
    const int n = 3000;
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<bool> deleted(n);
    for (int i = 0; i < n; ++i)
        deleted[i] = (i / 300) % 2 == 1 ? true : rng() % 4 == 0; // long runs and scattered ones

    SurveyFile file;
    CDataId item = file.AddPositions(1, {});
    for (int i : order)
        file.AddBlock(item, i, i, 0, deleted[i]);
    DAX::FileAccess& fa = file.Access();
    ASSERT_EQ(fa.GetBlockCount(item), static_cast<size_t>(n));

    auto model = [&](int mode, bool inc, double t) -> double {
        auto usable = [&](int i) { return inc || !deleted[i]; };
        switch (mode) {
        case DAX::SEARCH_AT_OR_AFTER:
            for (int i = 0; i < n; ++i)
                if (i >= t && usable(i))
                    return i;
            return NONE;
        case DAX::SEARCH_AFTER:
            for (int i = 0; i < n; ++i)
                if (i > t && usable(i))
                    return i;
            return NONE;
        case DAX::SEARCH_BEFORE:
            for (int i = n - 1; i >= 0; --i)
                if (i < t && usable(i))
                    return i;
            return NONE;
        case DAX::SEARCH_AT_OR_BEFORE:
            for (int i = n - 1; i >= 0; --i)
                if (i <= t && usable(i))
                    return i;
            return NONE;
        }
        return NONE;
    };
    const int modes[] = {DAX::SEARCH_AT_OR_AFTER, DAX::SEARCH_AFTER, DAX::SEARCH_BEFORE,
                         DAX::SEARCH_AT_OR_BEFORE};
    for (int probe = 0; probe < 2000; ++probe) {
        double t = static_cast<double>(rng() % (n + 20)) - 10 + (rng() % 2 ? 0.5 : 0.0);
        bool inc = rng() % 2;
        int mode = modes[rng() % 4];
        fa.SetIncludeDeleted(item, inc);
        double got = t;
        bool ok = fa.GetDataTime(item, mode, got, true);
        double want = model(mode, inc, t);
        ASSERT_EQ(ok ? got : NONE, want) << "mode " << mode << " inc " << inc << " t " << t;
        if (ok) {
            // From the found block, a step forward and back agree with the model too.
            CDataBlock b;
            unsigned short s;
            double next = model(DAX::SEARCH_AFTER, inc, got);
            ASSERT_EQ(fa.GetDataBlock(item, DAX::SEARCH_NEXT, b, s, false) ? b.m_time : NONE, next);
        }
    }
}

} // namespace

// ReadBlocks gives every block of a span, both ends included and deleted ones too, flat and
// after what the vectors held; it moves neither the position nor the include-deleted switch.
TEST(FileAccessSearch, ReadBlocksGivesASpanFlat) {
    SurveyFile file;
    const std::vector<tavtest::PositionRow> rows = Fixture();
    CDataId item = file.AddPositions(1, rows);
    DAX::FileAccess& fa = file.Access();
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    struct Case {
        const char* name;
        double start, end;
    };
    const Case cases[] = {
        {"inside", 20, 50},         {"between blocks", 25, 45},
        {"everything", -inf, inf},  {"one deleted block", 70, 70},
        {"after the last", 71, 90}, {"before the first", 0, 9},
        {"reversed", 50, 20},       {"NaN start", nan, 50},
        {"NaN end", 20, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> wantTimes, wantValues, times = {-5}, values = {-6, -7}, bare = {-8};
        std::vector<std::uint16_t> wantStatuses, statuses = {9}, bareStatuses;
        for (const tavtest::PositionRow& r : rows)
            if (r.t >= c.start && r.t <= c.end) {
                wantTimes.push_back(r.t);
                wantStatuses.push_back(r.deleted ? CDataBlock::STATUS_DELETED : 0);
                wantValues.push_back(r.x);
                wantValues.push_back(r.y);
            }
        // The item stands on 30 with deleted blocks skipped.
        fa.SetIncludeDeleted(item, false);
        double at = 30;
        ASSERT_TRUE(fa.GetDataTime(item, DAX::SEARCH_AT_OR_AFTER, at, true));
        ASSERT_TRUE(fa.ReadBlocks(item, c.start, c.end, times, statuses, values));
        ASSERT_TRUE(fa.ReadBlocks(item, c.start, c.end, bare, bareStatuses));
        wantTimes.insert(wantTimes.begin(), -5);
        wantStatuses.insert(wantStatuses.begin(), 9);
        wantValues.insert(wantValues.begin(), {-6, -7});
        EXPECT_EQ(times, wantTimes);
        EXPECT_EQ(statuses, wantStatuses);
        EXPECT_EQ(values, wantValues);
        wantTimes.front() = -8;
        wantStatuses.erase(wantStatuses.begin());
        EXPECT_EQ(bare, wantTimes);
        EXPECT_EQ(bareStatuses, wantStatuses);
        // Still on 30, deleted blocks still skipped: the next block is 60.
        CDataBlock block;
        unsigned short status = 0;
        ASSERT_TRUE(fa.GetDataBlock(item, DAX::SEARCH_NEXT, block, status, true));
        EXPECT_EQ(block.m_time, 60);
    }
    std::vector<double> times, values;
    std::vector<std::uint16_t> statuses;
    EXPECT_FALSE(fa.ReadBlocks(CDataId::Device(9), -inf, inf, times, statuses, values));
    EXPECT_TRUE(times.empty() && statuses.empty() && values.empty());
}

// ReadBlocks over an item of many chunks, every seventh block deleted: spans of a few blocks,
// of most of the item, reaching one end or both, each read after the last into the same
// vectors, give the blocks a filter of the rows gives.
TEST(FileAccessSearch, ReadBlocksGivesSpansOfALongItem) {
    SurveyFile file;
    std::vector<tavtest::ValueRow> rows;
    for (int i = 0; i < 2000; ++i)
        rows.push_back({0.5 * i, 100.0 + i, i % 7 == 3});
    CDataId item = file.AddValues(1, rows);
    DAX::FileAccess& fa = file.Access();
    struct Span {
        double start, end;
    };
    const Span spans[] = {{-1, 2000},   {0, 999.5},     {0.5, 999},      {2.5, 995},
                          {500, 503.5}, {0, 5},         {995.5, 5000},   {250, 750},
                          {-10, 1.5},   {999.5, 999.5}, {10.25, 10.75},  {400, 399},
                          {1.5, 998.5}, {0, 0},         {900.25, 999.25}};
    std::vector<double> times, values, wantTimes, wantValues;
    std::vector<std::uint16_t> statuses, wantStatuses;
    for (const Span& s : spans) {
        SCOPED_TRACE(testing::Message() << s.start << " to " << s.end);
        for (const tavtest::ValueRow& r : rows)
            if (r.t >= s.start && r.t <= s.end) {
                wantTimes.push_back(r.t);
                wantStatuses.push_back(r.deleted ? CDataBlock::STATUS_DELETED : 0);
                wantValues.push_back(r.v);
            }
        ASSERT_TRUE(fa.ReadBlocks(item, s.start, s.end, times, statuses, values));
        ASSERT_EQ(times, wantTimes);
        EXPECT_EQ(statuses, wantStatuses);
        EXPECT_EQ(values, wantValues);
    }
}
