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

enum class Fill { APPENDED, SHUFFLED, IN_RUNS };

void FillSeries(BlockSeries& series, const std::vector<Row>& rows, Fill how) {
    std::vector<Row> order = rows;
    if (how == Fill::SHUFFLED)
        std::shuffle(order.begin(), order.end(), std::mt19937(5));
    if (how == Fill::IN_RUNS) {
        // Runs of random lengths at once, as a file's chunks are read.
        std::mt19937 random(9);
        for (std::size_t i = 0; i < order.size();) {
            const std::size_t n = std::min<std::size_t>(1 + random() % 700, order.size() - i);
            std::vector<double> times, values;
            std::vector<std::uint16_t> statuses;
            for (std::size_t k = i; k < i + n; ++k) {
                times.push_back(order[k].time);
                values.push_back(order[k].time * 2);
                statuses.push_back(order[k].deleted ? 0x80 : 0);
            }
            series.Append(n, times.data(), statuses.data(), values.data(), nullptr);
            i += n;
        }
        return;
    }
    for (const Row& r : order) {
        double value = r.time * 2;
        bool inserted = false;
        series.Put(r.time, r.deleted ? 0x80 : 0, &value, CDataId(), inserted);
        ASSERT_TRUE(inserted);
    }
}

TEST(BlockSeriesAppend, SearchesSkipDeletedRunsAsAPlainScanDoes) {
    const std::vector<Row> rows = MakeRows(BlockSeries::CHUNK_CAPACITY * 37 + 11, 3);
    for (Fill how : {Fill::APPENDED, Fill::SHUFFLED, Fill::IN_RUNS}) {
        SCOPED_TRACE(how == Fill::SHUFFLED  ? "inserted out of order"
                     : how == Fill::IN_RUNS ? "appended in runs"
                                            : "appended");
        BlockSeries series(1, false);
        FillSeries(series, rows, how);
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

// The timed searches from a hint at the block sought, at its neighbours, at the first and last
// block of a chunk and far away find what a plain scan of the rows finds, for times at blocks,
// between them and outside the series, with deleted blocks skipped or not.
TEST(BlockSeriesAppend, HintedTimedSearchesFindWhatAScanFinds) {
    // Every other second, so that half-seconds lie between blocks; deleted runs over chunk
    // borders.
    std::vector<Row> rows = MakeRows(3 * BlockSeries::CHUNK_CAPACITY + 17, 3);
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].time = 2.0 * static_cast<double>(i);
    BlockSeries series(1, false);
    FillSeries(series, rows, Fill::APPENDED);
    enum Mode { AT_OR_AFTER, AFTER, BEFORE, AT_OR_BEFORE };
    // The row a scan finds: the first at or after (after) the time, or the last before (at or
    // before) it; -1 for none.
    auto scan = [&](Mode mode, double time, bool includeDeleted) {
        long found = -1;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!includeDeleted && rows[i].deleted)
                continue;
            const double t = rows[i].time;
            const bool takes = mode == AT_OR_AFTER ? t >= time
                               : mode == AFTER     ? t > time
                               : mode == BEFORE    ? t < time
                                                   : t <= time;
            if (takes && (mode == AT_OR_AFTER || mode == AFTER)) {
                if (found < 0)
                    found = static_cast<long>(i);
            } else if (takes) {
                found = static_cast<long>(i);
            }
        }
        return found;
    };
    auto search = [&](Mode mode, double time, bool includeDeleted, BlockSeries::Ref& out,
                      const BlockSeries::Ref* hint) {
        switch (mode) {
        case AT_OR_AFTER:
            return series.AtOrAfter(time, includeDeleted, out, hint);
        case AFTER:
            return series.After(time, includeDeleted, out, hint);
        case BEFORE:
            return series.Before(time, includeDeleted, out, hint);
        default:
            return series.AtOrBefore(time, includeDeleted, out, hint);
        }
    };
    const std::size_t capacity = BlockSeries::CHUNK_CAPACITY;
    const std::size_t sought[] = {0,
                                  1,
                                  capacity - 1,
                                  capacity,
                                  capacity + 1,
                                  2 * capacity,
                                  rows.size() / 2,
                                  rows.size() - 2,
                                  rows.size() - 1};
    for (std::size_t at : sought) {
        BlockSeries::Ref here;
        ASSERT_TRUE(series.Find(rows[at].time, here));
        std::vector<BlockSeries::Ref> hints = {here};
        for (std::size_t other :
             {at - 2, at - 1, at + 1, at + 2, std::size_t(0), rows.size() - 1}) {
            BlockSeries::Ref r;
            if (other < rows.size() && series.Find(rows[other].time, r))
                hints.push_back(r);
        }
        for (double offset : {-2.5, -2.0, -1.0, -0.5, 0.0, 0.5, 1.0, 2.0, 2.5}) {
            const double time = rows[at].time + offset;
            for (Mode mode : {AT_OR_AFTER, AFTER, BEFORE, AT_OR_BEFORE}) {
                for (bool includeDeleted : {true, false}) {
                    const long expected = scan(mode, time, includeDeleted);
                    for (const BlockSeries::Ref& hint : hints) {
                        BlockSeries::Ref found;
                        const bool ok = search(mode, time, includeDeleted, found, &hint);
                        ASSERT_EQ(ok, expected >= 0)
                            << "mode " << mode << " at " << time << " hint " << hint.chunk << "/"
                            << hint.offset;
                        if (ok) {
                            EXPECT_EQ(series.Time(found), rows[expected].time)
                                << "mode " << mode << " at " << time << " hint " << hint.chunk
                                << "/" << hint.offset;
                        }
                    }
                }
            }
        }
    }
}

} // namespace

namespace {

// Blocks added in runs take what Put one after the other would make of them: a run that does
// not follow the last block, or whose times fall back, goes block by block, replaces included;
// origins are kept.
TEST(BlockSeriesAppend, RunsGiveWhatPutsOneByOneGive) {
    struct Case {
        const char* name;
        std::vector<double> before; // the series' blocks first
        std::vector<double> run;
    } const cases[] = {
        {"into an empty series", {}, {1, 2, 3, 4}},
        {"after the last block", {1, 2}, {3, 4, 5}},
        {"over blocks there", {1, 2, 3}, {2, 2.5, 3, 4}},
        {"falling back inside the run", {}, {5, 6, 1, 7, 7, 8}},
        {"longer than a chunk", {0.5}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> run = c.run;
        if (run.empty())
            for (int i = 1; i <= 3 * static_cast<int>(BlockSeries::CHUNK_CAPACITY) + 5; ++i)
                run.push_back(i);
        BlockSeries appended(2, true), put(2, true), rising(2, true);
        bool inserted = false;
        for (double t : c.before) {
            const double v[2] = {t, -1};
            appended.Put(t, 0, v, CDataId(), inserted);
            put.Put(t, 0, v, CDataId(), inserted);
            rising.Put(t, 0, v, CDataId(), inserted);
        }
        std::vector<double> values;
        std::vector<std::uint16_t> statuses;
        std::vector<CDataId> origins;
        for (std::size_t i = 0; i < run.size(); ++i) {
            values.push_back(run[i]);
            values.push_back(static_cast<double>(i));
            statuses.push_back(i % 3 == 0 ? 0x80 : 0);
            origins.push_back(i % 2 ? CDataId::Computation(static_cast<int>(i)) : CDataId());
            put.Put(run[i], statuses[i], values.data() + 2 * i, origins[i], inserted);
        }
        appended.Append(run.size(), run.data(), statuses.data(), values.data(), origins.data());
        // A run whose times rise, taken as known to: the same blocks (and where it does not
        // start after the last block, as Append takes it).
        const bool rises = std::is_sorted(run.begin(), run.end()) &&
                           std::adjacent_find(run.begin(), run.end()) == run.end();
        if (rises) {
            rising.AppendRising(run.size(), run.data(), statuses.data(), values.data(),
                                origins.data());
            ASSERT_EQ(rising.Size(), put.Size());
            BlockSeries::Ref r, p;
            bool more = rising.First(true, r) && put.First(true, p);
            for (; more; more = rising.Next(r, true, r) && put.Next(p, true, p)) {
                ASSERT_EQ(rising.Time(r), put.Time(p));
                EXPECT_EQ(rising.Status(r), put.Status(p));
                EXPECT_EQ(rising.Values(r)[1], put.Values(p)[1]);
                EXPECT_TRUE(rising.Origin(r) == put.Origin(p));
            }
            EXPECT_EQ(rising.AliveCount(), put.AliveCount());
        }
        ASSERT_EQ(appended.Size(), put.Size());
        EXPECT_EQ(appended.AliveCount(), put.AliveCount());
        BlockSeries::Ref a, p;
        bool more = appended.First(true, a) && put.First(true, p);
        for (; more; more = appended.Next(a, true, a) && put.Next(p, true, p)) {
            ASSERT_EQ(appended.Time(a), put.Time(p));
            EXPECT_EQ(appended.Status(a), put.Status(p));
            EXPECT_EQ(appended.Values(a)[0], put.Values(p)[0]);
            EXPECT_EQ(appended.Values(a)[1], put.Values(p)[1]);
            EXPECT_TRUE(appended.Origin(a) == put.Origin(p));
        }
        // The searches that skip deleted blocks count on the alive bits of each chunk.
        BlockSeries::Ref first, firstPut;
        ASSERT_EQ(appended.First(false, first), put.First(false, firstPut));
        EXPECT_EQ(appended.Time(first), put.Time(firstPut));
        BlockSeries::Ref last, lastPut;
        ASSERT_EQ(appended.Last(false, last), put.Last(false, lastPut));
        EXPECT_EQ(appended.Time(last), put.Time(lastPut));
    }
}

// Series live side by side and one after another (whose chunks' memory the next ones take
// again): each keeps its own blocks through appends in runs, inserts that split full chunks and
// removals, checked against the values each block was given.
TEST(BlockSeriesAppend, SeriesOneAfterAnotherKeepTheirOwnBlocks) {
    const std::size_t chunk = BlockSeries::CHUNK_CAPACITY;
    auto value = [](int series, double t) { return series * 1e7 + t; };
    auto appendRuns = [&](BlockSeries& s, int id, double from, std::size_t count) {
        std::vector<double> times, values;
        std::vector<std::uint16_t> statuses;
        for (std::size_t i = 0; i < count; ++i) {
            const double t = from + static_cast<double>(i);
            times.push_back(t);
            values.insert(values.end(), {value(id, t), -value(id, t)});
            statuses.push_back(static_cast<std::uint16_t>(i % 5 == 0 ? 0x80 : 0));
        }
        s.Append(count, times.data(), statuses.data(), values.data(), nullptr);
    };
    // The times each series must hold, with the check of its blocks.
    auto check = [&](const BlockSeries& s, int id, const std::vector<double>& times) {
        ASSERT_EQ(s.Size(), times.size());
        BlockSeries::Ref r;
        std::size_t i = 0;
        for (bool ok = s.First(true, r); ok; ok = s.Next(r, true, r), ++i) {
            ASSERT_EQ(s.Time(r), times[i]);
            ASSERT_EQ(s.Values(r)[0], value(id, times[i]));
            ASSERT_EQ(s.Values(r)[1], -value(id, times[i]));
        }
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        BlockSeries b(2, false), c(2, false);
        std::vector<double> bTimes, cTimes;
        double at = 0;
        // Runs of both series in turn, of lengths that end inside chunks and across them.
        for (std::size_t n : {chunk / 3, 2 * chunk + 7, chunk, 5 * chunk + 1}) {
            appendRuns(b, 1, at, n);
            appendRuns(c, 2, at, n);
            for (std::size_t i = 0; i < n; ++i) {
                bTimes.push_back(at + static_cast<double>(i));
                cTimes.push_back(at + static_cast<double>(i));
            }
            at += static_cast<double>(n);
        }
        // Blocks put between others, into full chunks, and some removed.
        bool inserted = false;
        for (double t : {chunk + 0.5, 3 * chunk + 0.25, 3 * chunk + 0.75}) {
            const double v[2] = {value(1, t), -value(1, t)};
            b.Put(t, 0, v, CDataId(), inserted);
            bTimes.insert(std::upper_bound(bTimes.begin(), bTimes.end(), t), t);
        }
        for (double t : {2.0, 2.0 * chunk, 4.0 * chunk + 3}) {
            BlockSeries::Ref r;
            ASSERT_TRUE(c.Find(t, r));
            c.Remove(r);
            cTimes.erase(std::find(cTimes.begin(), cTimes.end(), t));
        }
        check(b, 1, bTimes);
        check(c, 2, cTimes);
    }
}

} // namespace

namespace {

// Many puts that split full chunks (read as full chunks first), replacements, deletions and
// undeletions, and removals down to empty chunks, checked against a plain sorted vector: every
// walk, both ways, with deleted blocks and without, and every timed search with and without a
// hint, finds the block the vector holds at that place.
TEST(BlockSeriesAppend, SplitsAndRemovalsKeepWhatASortedVectorHolds) {
    struct Block {
        double time;
        std::uint16_t status;
        double value;
    };
    const std::size_t chunk = BlockSeries::CHUNK_CAPACITY;
    std::mt19937 random(17);
    std::vector<Block> model;
    BlockSeries series(1, false);
    {
        // Whole chunks at even seconds, some deleted, as a file's blocks are read.
        std::vector<double> times, values;
        std::vector<std::uint16_t> statuses;
        for (std::size_t i = 0; i < 40 * chunk; ++i) {
            const double t = 2.0 * static_cast<double>(i);
            const std::uint16_t status = random() % 11 == 0 ? 0x80 : 0;
            times.push_back(t);
            statuses.push_back(status);
            values.push_back(t + 0.125);
            model.push_back(Block{t, status, t + 0.125});
        }
        series.AppendRising(times.size(), times.data(), statuses.data(), values.data(), nullptr);
    }
    auto placeOf = [&](double t) {
        return std::lower_bound(model.begin(), model.end(), t,
                                [](const Block& b, double v) { return b.time < v; });
    };
    auto alive = [](const Block& b) { return (b.status & 0x80) == 0; };
    const double span = 2.0 * static_cast<double>(40 * chunk);

    enum Mode { AT_OR_AFTER, AFTER, BEFORE, AT_OR_BEFORE };
    // The block a timed search must find in the model, or null.
    auto expected = [&](Mode mode, double t, bool includeDeleted) -> const Block* {
        auto ok = [&](const Block& b) { return includeDeleted || alive(b); };
        // The first block at or after `t`, then a plain walk from there.
        auto at = placeOf(t);
        if (mode == AFTER && at != model.end() && at->time == t)
            ++at;
        if (mode == AT_OR_BEFORE && at != model.end() && at->time == t)
            ++at;
        if (mode == AT_OR_AFTER || mode == AFTER) {
            for (; at != model.end(); ++at)
                if (ok(*at))
                    return &*at;
            return nullptr;
        }
        while (at != model.begin())
            if (ok(*--at))
                return &*at;
        return nullptr;
    };
    auto check = [&]() {
        ASSERT_EQ(series.Size(), model.size());
        ASSERT_EQ(series.AliveCount(),
                  static_cast<std::size_t>(std::count_if(model.begin(), model.end(), alive)));
        for (bool includeDeleted : {true, false}) {
            std::vector<const Block*> kept;
            for (const Block& b : model)
                if (includeDeleted || alive(b))
                    kept.push_back(&b);
            BlockSeries::Ref r;
            std::size_t i = 0;
            for (bool ok = series.First(includeDeleted, r); ok;
                 ok = series.Next(r, includeDeleted, r), ++i) {
                ASSERT_LT(i, kept.size());
                ASSERT_EQ(series.Time(r), kept[i]->time);
                ASSERT_EQ(series.Status(r), kept[i]->status);
                ASSERT_EQ(series.Values(r)[0], kept[i]->value);
            }
            ASSERT_EQ(i, kept.size());
            for (bool ok = series.Last(includeDeleted, r); ok;
                 ok = series.Prev(r, includeDeleted, r)) {
                ASSERT_GT(i, 0u);
                ASSERT_EQ(series.Time(r), kept[--i]->time);
            }
            ASSERT_EQ(i, 0u);
        }
        for (int k = 0; k < 300; ++k) {
            // At a block, between two, and outside the series.
            const double t = static_cast<double>(random() % static_cast<unsigned>(span + 40)) -
                             20.0 + (random() % 2 ? 0.5 : 0.0);
            BlockSeries::Ref near;
            const bool haveNear = series.AtOrAfter(t - 3.0, true, near);
            for (Mode mode : {AT_OR_AFTER, AFTER, BEFORE, AT_OR_BEFORE}) {
                for (bool includeDeleted : {true, false}) {
                    const Block* want = expected(mode, t, includeDeleted);
                    for (const BlockSeries::Ref* hint :
                         {static_cast<BlockSeries::Ref*>(nullptr), haveNear ? &near : nullptr}) {
                        BlockSeries::Ref r;
                        const bool found =
                            mode == AT_OR_AFTER ? series.AtOrAfter(t, includeDeleted, r, hint)
                            : mode == AFTER     ? series.After(t, includeDeleted, r, hint)
                            : mode == BEFORE    ? series.Before(t, includeDeleted, r, hint)
                                                : series.AtOrBefore(t, includeDeleted, r, hint);
                        ASSERT_EQ(found, want != nullptr) << t << " mode " << mode;
                        if (found) {
                            ASSERT_EQ(series.Time(r), want->time) << t << " mode " << mode;
                        }
                    }
                }
            }
            BlockSeries::Ref r;
            auto at = placeOf(t);
            const bool held = at != model.end() && at->time == t;
            ASSERT_EQ(series.Find(t, r), held) << t;
            if (held) {
                ASSERT_EQ(series.Values(r)[0], at->value);
            }
        }
    };

    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // New blocks between others (the first in each full chunk splits it), and puts of times
        // held, which replace those blocks.
        for (int k = 0; k < 150; ++k) {
            const double t = static_cast<double>(random() % static_cast<unsigned>(span)) +
                             (random() % 4 == 0 ? 0.0 : 0.5);
            const std::uint16_t status = random() % 7 == 0 ? 0x80 : 0;
            const double value = t * 3 + round;
            bool inserted = false;
            series.Put(t, status, &value, CDataId(), inserted);
            auto at = placeOf(t);
            const bool held = at != model.end() && at->time == t;
            ASSERT_EQ(inserted, !held) << t;
            if (held)
                *at = Block{t, status, value};
            else
                model.insert(at, Block{t, status, value});
        }
        // Deleted blocks back and live ones deleted.
        for (int k = 0; k < 100; ++k) {
            Block& b = model[random() % model.size()];
            BlockSeries::Ref r;
            ASSERT_TRUE(series.Find(b.time, r));
            b.status = static_cast<std::uint16_t>(b.status ^ 0x80);
            series.SetStatus(r, b.status);
        }
        // Single blocks removed, and a run of more than two chunks, which empties one at least.
        for (int k = 0; k < 60; ++k) {
            const std::size_t i = random() % model.size();
            BlockSeries::Ref r;
            ASSERT_TRUE(series.Find(model[i].time, r));
            series.Remove(r);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
        }
        const std::size_t from = random() % (model.size() - 3 * chunk);
        for (std::size_t k = 0; k < 2 * chunk + 40; ++k) {
            BlockSeries::Ref r;
            ASSERT_TRUE(series.Find(model[from].time, r));
            series.Remove(r);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(from));
        }
        check();
    }
    // Down to nothing and up again.
    while (!model.empty()) {
        BlockSeries::Ref r;
        ASSERT_TRUE(series.Last(true, r));
        series.Remove(r);
        model.pop_back();
    }
    BlockSeries::Ref none;
    EXPECT_FALSE(series.First(true, none));
    for (double t : {5.0, 1.0, 3.0}) {
        bool inserted = false;
        const double value = t;
        series.Put(t, 0, &value, CDataId(), inserted);
        model.insert(placeOf(t), Block{t, 0, t});
    }
    check();
}

} // namespace
