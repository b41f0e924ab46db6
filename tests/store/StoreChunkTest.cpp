// The blocks of a file of schema version 3 lie in chunks of consecutive blocks of one item. The
// store holds the chunks an open transaction changes in memory and writes each changed one as
// one row; what it writes is checked here against a model of the blocks kept in the test and
// against the file read with plain SQLite and decoded in the test. Files of versions 1 and 2
// (one row per block in table blocks), made here with the SQL of their schema, are read as they
// are and converted in the transaction of their first change.
#include "store/GoodFile.h"
#include "store/SqliteProbe.h"
#include "support/TempFolder.h"

#include "host/BlockSeries.h"
#include "host/ItemSchema.h"
#include "host/store/SqliteStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using DAX::SqliteStore;
using tavtest::TempFolder;
using tavtest::store::MakeOldFile;
using tavtest::store::SqliteProbe;

constexpr std::size_t kSlots = 2;

struct Block {
    std::uint16_t status = 0;
    std::vector<double> values;
    std::int64_t originKind = 0;
    std::int64_t originNumber = 0;

    friend bool operator==(const Block& a, const Block& b) {
        return a.status == b.status && a.values == b.values && a.originKind == b.originKind &&
               a.originNumber == b.originNumber;
    }
};
// An item's blocks by time, as they should be.
using Model = std::map<double, Block>;

// The model of `key` as the rows of the file must show it.
std::vector<tavtest::BlockRow> Rows(std::int64_t key, const Model& model) {
    std::vector<tavtest::BlockRow> rows;
    for (const auto& b : model)
        rows.push_back(tavtest::BlockRow{key, b.first, b.second.status, b.second.originKind,
                                         b.second.originNumber,
                                         tavtest::DoubleBytes(b.second.values)});
    return rows;
}

// The blocks the store reads for `key`, as a model.
Model Loaded(SqliteStore& store, std::int64_t key, bool withOrigins) {
    BlockSeries series(kSlots, withOrigins);
    EXPECT_TRUE(store.LoadBlocks(key, kSlots, withOrigins, series)) << store.GetLastError();
    Model model;
    BlockSeries::Ref r;
    for (bool ok = series.First(true, r); ok; ok = series.Next(r, true, r)) {
        Block b;
        b.status = series.Status(r);
        b.values.assign(series.Values(r), series.Values(r) + kSlots);
        if (withOrigins && series.Origin(r).IsValid()) {
            b.originKind = static_cast<std::int64_t>(series.Origin(r).GetKind());
            b.originNumber = series.Origin(r).GetNumber();
        }
        model[series.Time(r)] = b;
    }
    return model;
}

// The chunk size and the limit of held values as the case sets them, and back to the defaults.
class Tuning {
public:
    Tuning(std::size_t chunk, std::size_t held) {
        SqliteStore::SetChunkBlocks(chunk);
        SqliteStore::SetHeldLimit(held);
    }
    ~Tuning() {
        SqliteStore::SetChunkBlocks(0);
        SqliteStore::SetHeldLimit(0);
    }
};

struct RandomCase {
    const char* name;
    std::size_t chunk;
    std::size_t held; // values held before a write ahead of the commit; 0: the default
    unsigned seed;
    // The items' blocks also kept in series the store takes changed chunks from, each change
    // going to the series after the store, or before it for some puts of new blocks and some
    // updates, as the file access keeps them.
    bool keep = false;
};

void PrintTo(const RandomCase& c, std::ostream* out) {
    *out << c.name;
}

class StoreChunksRandom : public ::testing::TestWithParam<RandomCase> {};

// Random adds (one and many at once), replaces, updates, removals, commits and rollbacks on a
// device item and a data source's item (whose blocks name origins), over times that cross the
// chunks' bounds again and again, checked against the model after every few steps through the
// store and at the end through plain SQLite.
TEST_P(StoreChunksRandom, ChangesMatchAModelOfTheBlocks) {
    const RandomCase& c = GetParam();
    Tuning tuning(c.chunk, c.held);
    TempFolder folder;
    const std::string path = folder.File("random.survey");
    std::string error;
    std::unique_ptr<SqliteStore> store = SqliteStore::Create(path, error);
    ASSERT_NE(store, nullptr) << error;
    std::int64_t keys[2] = {0, 0};
    ASSERT_TRUE(store->InsertItem(CDataId::Device(1), "track", ItemSchema::Position(), keys[0]));
    ASSERT_TRUE(
        store->InsertItem(CDataId::DataSource(2), "source", ItemSchema::Position(), keys[1]));
    ASSERT_TRUE(store->Commit());

    std::unique_ptr<BlockSeries> series[2] = {std::make_unique<BlockSeries>(kSlots, false),
                                              std::make_unique<BlockSeries>(kSlots, true)};
    auto keep = [&](int i) {
        if (c.keep) {
            *series[i] = BlockSeries(kSlots, i == 1);
            ASSERT_TRUE(store->LoadBlocks(keys[i], kSlots, i == 1, *series[i], true));
        }
    };
    keep(0);
    keep(1);
    auto keptPut = [&](int i, double t, const Block& b, const CDataId& origin) {
        bool inserted = false;
        series[i]->Put(t, b.status, b.values.data(), origin, inserted);
    };
    auto keptUpdate = [&](int i, double t, std::uint16_t status, const double* values) {
        BlockSeries::Ref r;
        ASSERT_TRUE(series[i]->Find(t, r));
        series[i]->SetStatus(r, status);
        if (values)
            std::copy(values, values + kSlots, series[i]->MutableValues(r));
    };

    Model committed[2], now[2];
    std::mt19937 random(c.seed);
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Times on a grid of halves from -20 to 180, so that puts meet blocks there and gaps.
    auto someTime = [&]() { return (pick(400) - 40) * 0.5; };
    auto someValues = [&]() { return std::vector<double>{pick(1000) * 0.25, -pick(1000) * 0.125}; };
    auto someTimeIn = [&](const Model& m, double& time) {
        if (m.empty())
            return false;
        auto it = m.begin();
        std::advance(it, pick(static_cast<int>(m.size())));
        time = it->first;
        return true;
    };
    for (int step = 0; step < 4000; ++step) {
        const int i = pick(2);
        const std::int64_t key = keys[i];
        Model& m = now[i];
        const int op = pick(100);
        SCOPED_TRACE("step " + std::to_string(step) + ", operation " + std::to_string(op));
        if (op < 30) {
            Block b{static_cast<std::uint16_t>(pick(3) * 0x80), someValues(), 0, 0};
            CDataId origin;
            if (i == 1 && pick(2)) {
                origin = CDataId::Computation(1 + pick(5));
                b.originKind = 2;
                b.originNumber = origin.GetNumber();
            }
            const double t = someTime();
            const bool ahead = c.keep && m.count(t) == 0 && pick(2);
            if (ahead)
                keptPut(i, t, b, origin);
            ASSERT_TRUE(store->PutBlock(key, t, b.status, b.values.data(), kSlots, origin))
                << store->GetLastError();
            if (c.keep && !ahead)
                keptPut(i, t, b, origin);
            m[t] = b;
        } else if (op < 38 && i == 0) {
            // A run at once: rising from some time (beyond the last block, or across blocks
            // there already), or in no order.
            const int n = 1 + pick(40);
            const bool rising = pick(3) != 0;
            double t = pick(2) && !m.empty() ? m.rbegin()->first + 0.5 : someTime();
            std::vector<double> times, values;
            std::vector<std::uint16_t> statuses;
            for (int k = 0; k < n; ++k) {
                times.push_back(rising ? t : someTime());
                t += 0.5 * (1 + pick(3));
                statuses.push_back(static_cast<std::uint16_t>(pick(2) * 0x20));
                const std::vector<double> v = someValues();
                values.insert(values.end(), v.begin(), v.end());
            }
            ASSERT_TRUE(store->PutBlocks(key, times.size(), times.data(), statuses.data(),
                                         values.data(), kSlots))
                << store->GetLastError();
            if (c.keep)
                series[i]->Append(times.size(), times.data(), statuses.data(), values.data(),
                                  nullptr);
            for (std::size_t k = 0; k < times.size(); ++k)
                m[times[k]] = Block{
                    statuses[k],
                    std::vector<double>(values.begin() + 2 * k, values.begin() + 2 * k + 2), 0, 0};
        } else if (op < 55) {
            double t = 0;
            if (!someTimeIn(m, t))
                continue;
            const std::vector<double> v = someValues();
            const std::uint16_t status = static_cast<std::uint16_t>(pick(4) * 0x80);
            const bool withValues = pick(2) != 0;
            const bool ahead = c.keep && pick(2);
            if (ahead)
                keptUpdate(i, t, status, withValues ? v.data() : nullptr);
            if (withValues) {
                ASSERT_TRUE(store->UpdateBlock(key, t, status, v.data(), kSlots));
                m[t].values = v;
            } else {
                ASSERT_TRUE(store->UpdateStatus(key, t, status));
            }
            if (c.keep && !ahead)
                keptUpdate(i, t, status, withValues ? v.data() : nullptr);
            m[t].status = status;
        } else if (op < 75) {
            // Removes a block there or, one time in three, a time without one.
            double t = someTime();
            if (pick(3) != 0 && !someTimeIn(m, t))
                continue;
            ASSERT_TRUE(store->RemoveBlock(key, t));
            BlockSeries::Ref r;
            if (c.keep && series[i]->Find(t, r))
                series[i]->Remove(r);
            m.erase(t);
        } else if (op < 76) {
            ASSERT_TRUE(store->RemoveBlocks(key));
            if (c.keep)
                *series[i] = BlockSeries(kSlots, i == 1);
            m.clear();
        } else if (op < 84) {
            ASSERT_TRUE(store->Commit()) << store->GetLastError();
            committed[0] = now[0];
            committed[1] = now[1];
        } else if (op < 88) {
            ASSERT_TRUE(store->Rollback());
            now[0] = committed[0];
            now[1] = committed[1];
            // Memory read again, as the file access reads it after a rollback.
            keep(0);
            keep(1);
        } else {
            // A read writes the held chunks first; the transaction goes on after it.
            ASSERT_TRUE(Loaded(*store, key, i == 1) == m);
        }
        ASSERT_FALSE(store->TakeLostTransaction());
    }
    EXPECT_TRUE(Loaded(*store, keys[0], false) == now[0]);
    EXPECT_TRUE(Loaded(*store, keys[1], true) == now[1]);
    ASSERT_TRUE(store->Commit());
    store.reset();

    // The file as another program reads it: every block, and chunks within the size.
    std::vector<tavtest::BlockRow> expected = Rows(keys[0], now[0]);
    const std::vector<tavtest::BlockRow> source = Rows(keys[1], now[1]);
    expected.insert(expected.end(), source.begin(), source.end());
    EXPECT_TRUE(SqliteProbe::ReadBlocks(path) == expected);
    const std::size_t size = c.chunk ? c.chunk : SqliteStore::CHUNK_BLOCKS;
    EXPECT_EQ(SqliteProbe::Query(path, "SELECT count(*) FROM chunks WHERE blocks > " +
                                           std::to_string(size) + " OR blocks < 1"),
              "0");
    EXPECT_EQ(SqliteProbe::IntegrityCheck(path), "ok");
}

const RandomCase kRandomCases[] = {
    {"chunks_of_two", 2, 0, 1},
    {"chunks_of_three_written_every_few_steps", 3, 24, 2},
    {"chunks_of_seven", 7, 0, 3},
    {"chunks_of_sixteen_written_every_few_steps", 16, 100, 4},
    {"chunks_of_the_default_size", 0, 0, 5},
    {"chunks_of_two_taken_from_kept_series", 2, 0, 6, true},
    {"chunks_of_three_from_kept_series_written_every_few_steps", 3, 24, 7, true},
    {"chunks_of_sixteen_from_kept_series_written_every_few_steps", 16, 100, 8, true},
};

INSTANTIATE_TEST_SUITE_P(Sizes, StoreChunksRandom, ::testing::ValuesIn(kRandomCases),
                         [](const ::testing::TestParamInfo<RandomCase>& info) {
                             return std::string(info.param.name);
                         });

// The chunks of a file, as first time, last time and count, one line each.
std::string ChunkTable(const std::string& path) {
    std::string out;
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT first_time, last_time, blocks FROM chunks ORDER BY first_time",
                       -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        std::ostringstream line;
        line << sqlite3_column_double(s, 0) << "-" << sqlite3_column_double(s, 1) << ":"
             << sqlite3_column_int(s, 2) << " ";
        out += line.str();
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

// How chunks grow, split and go: appends fill chunks to the size, a block added in the middle
// of a full chunk halves it, one before the first block joins the first chunk, a replace keeps
// the count, and a chunk emptied goes.
TEST(StoreChunks, SplitAndGoAsTheyFillAndEmpty) {
    Tuning tuning(4, 0);
    TempFolder folder;
    const std::string path = folder.File("split.survey");
    std::string error;
    std::unique_ptr<SqliteStore> store = SqliteStore::Create(path, error);
    ASSERT_NE(store, nullptr) << error;
    std::int64_t key = 0;
    ASSERT_TRUE(store->InsertItem(CDataId::Device(1), "track", ItemSchema::Position(), key));
    const double v[2] = {1, 2};
    auto put = [&](double t) {
        ASSERT_TRUE(store->PutBlock(key, t, 0, v, 2, CDataId())) << store->GetLastError();
    };
    auto commit = [&]() { ASSERT_TRUE(store->Commit()) << store->GetLastError(); };

    for (int t = 10; t < 20; ++t)
        put(t);
    commit();
    EXPECT_EQ(ChunkTable(path), "10-13:4 14-17:4 18-19:2 ");
    put(15.5); // into a full chunk: halved
    commit();
    EXPECT_EQ(ChunkTable(path), "10-13:4 14-15:2 15.5-17:3 18-19:2 ");
    put(5); // before the first block: the first chunk takes it and is halved
    commit();
    EXPECT_EQ(ChunkTable(path), "5-10:2 11-13:3 14-15:2 15.5-17:3 18-19:2 ");
    put(12); // a replace
    ASSERT_TRUE(store->RemoveBlock(key, 18));
    ASSERT_TRUE(store->RemoveBlock(key, 19)); // the chunk empties
    ASSERT_TRUE(store->RemoveBlock(key, 14)); // a chunk's first block
    ASSERT_TRUE(store->RemoveBlock(key, 99)); // none there
    commit();
    EXPECT_EQ(ChunkTable(path), "5-10:2 11-13:3 15-15:1 15.5-17:3 ");
    put(14); // before the chunk that began at 14: the chunk before it takes it
    put(30); // after the last: the last takes it
    commit();
    EXPECT_EQ(ChunkTable(path), "5-10:2 11-14:4 15-15:1 15.5-30:4 ");
}

// Runs added at once to the end of items, one item after the other and in slices that do not
// meet the chunks' bounds, as an import adds them: chunks filled from the front, each item's
// rows whole, blocks read back in the transaction (from rows written before the commit and
// from held ones) and changed there; a rollback leaves none of them.
TEST(StoreChunks, BulkAddsFillChunksItemAfterItem) {
    Tuning tuning(4, 0);
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        TempFolder folder;
        const std::string path = folder.File("bulk.survey");
        std::string error;
        std::unique_ptr<SqliteStore> store = SqliteStore::Create(path, error);
        ASSERT_NE(store, nullptr) << error;
        std::int64_t keys[2] = {0, 0};
        ASSERT_TRUE(store->InsertItem(CDataId::Device(1), "a", ItemSchema::Position(), keys[0]));
        ASSERT_TRUE(store->InsertItem(CDataId::Device(2), "b", ItemSchema::Position(), keys[1]));
        ASSERT_TRUE(store->Commit());
        Model model[2];
        // Item a in slices of 3, item b in slices of 9 and 1: times 10 to 19.
        const std::size_t slices[2][4] = {{3, 3, 3, 1}, {9, 1, 0, 0}};
        for (int i = 0; i < 2; ++i) {
            double t = 10;
            for (std::size_t n : slices[i]) {
                std::vector<double> times, values;
                std::vector<std::uint16_t> statuses;
                for (std::size_t k = 0; k < n; ++k, ++t) {
                    times.push_back(t);
                    statuses.push_back(static_cast<std::uint16_t>(t == 12 ? 0x80 : 0));
                    values.insert(values.end(), {t * 2 + i, -t});
                    model[i][t] = Block{statuses.back(), {t * 2 + i, -t}, 0, 0};
                }
                ASSERT_TRUE(store->PutBlocks(keys[i], n, times.data(), statuses.data(),
                                             values.data(), kSlots))
                    << store->GetLastError();
            }
        }
        EXPECT_TRUE(Loaded(*store, keys[0], false) == model[0]);
        const double w[2] = {7, 8};
        ASSERT_TRUE(store->UpdateBlock(keys[0], 11, 0x80, w, kSlots));
        model[0][11] = Block{0x80, {7, 8}, 0, 0};
        EXPECT_TRUE(Loaded(*store, keys[1], false) == model[1]);
        ASSERT_TRUE(commit ? store->Commit() : store->Rollback()) << store->GetLastError();
        EXPECT_FALSE(store->TakeLostTransaction());
        store.reset();
        std::vector<tavtest::BlockRow> expected;
        if (commit) {
            expected = Rows(keys[0], model[0]);
            const std::vector<tavtest::BlockRow> b = Rows(keys[1], model[1]);
            expected.insert(expected.end(), b.begin(), b.end());
        }
        EXPECT_TRUE(SqliteProbe::ReadBlocks(path) == expected);
        EXPECT_EQ(ChunkTable(path),
                  commit ? "10-13:4 10-13:4 14-17:4 14-17:4 18-19:2 18-19:2 " : "");
        EXPECT_EQ(SqliteProbe::IntegrityCheck(path), "ok");
    }
}

// An update of a block the file does not hold (another program removed it) is taken as the
// others are and fails the write of the held chunks: the transaction goes whole and the file
// keeps its last commit.
TEST(StoreChunks, AnUpdateOfAMissingBlockFailsTheTransactionWhole) {
    TempFolder folder;
    const std::string path = folder.File("missing.survey");
    std::string error;
    std::unique_ptr<SqliteStore> store = SqliteStore::Create(path, error);
    ASSERT_NE(store, nullptr) << error;
    std::int64_t key = 0;
    ASSERT_TRUE(store->InsertItem(CDataId::Device(1), "track", ItemSchema::Position(), key));
    const double v[2] = {1, 2};
    for (int t = 0; t < 10; ++t)
        ASSERT_TRUE(store->PutBlock(key, t, 0, v, 2, CDataId()));
    ASSERT_TRUE(store->Commit());
    const std::vector<tavtest::BlockRow> before = SqliteProbe::ReadBlocks(path);
    ASSERT_EQ(before.size(), 10u);

    struct Case {
        const char* name;
        bool valuesToo;
        bool thenRead; // the failure comes at the next read instead of the commit
    } const cases[] = {{"status", false, false}, {"values", true, false}, {"read", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(store->UpdateStatus(key, 3, 0x80));
        const double w[2] = {5, 6};
        EXPECT_TRUE(c.valuesToo ? store->UpdateBlock(key, 4.5, 0, w, 2)
                                : store->UpdateStatus(key, 4.5, 0x80));
        EXPECT_FALSE(store->TakeLostTransaction());
        if (c.thenRead) {
            BlockSeries series(2, false);
            EXPECT_FALSE(store->LoadBlocks(key, 2, false, series));
        } else {
            EXPECT_FALSE(store->Commit());
        }
        EXPECT_EQ(store->GetLastError(), "a block to change is missing in the file");
        EXPECT_TRUE(store->TakeLostTransaction());
        EXPECT_FALSE(store->InTransaction());
        EXPECT_TRUE(SqliteProbe::ReadBlocks(path) == before);
    }
}

// Changes that walk along the blocks, as an edit of a time range does: the store reads each
// chunk once on its first change, a walk in time order stepping from one chunk's row to the
// next. Each case walks two items of 40 blocks (times 0 to 39, chunks of four) in one
// transaction, some changing the chunks on the way (a chunk emptied ahead, one split, the held
// chunks written half-way); the file, decoded with plain SQL, must hold the model's blocks.
TEST(StoreChunks, WalksAlongTheBlocksChangeWhatTheyPass) {
    struct Case {
        const char* name;
        std::size_t held; // values held before a write ahead of the commit; 0: the default
        // The walk's steps, given a block's time and the item (0 or 1), in order: one step per
        // block of the first item from time 0 to 39 unless `order` says otherwise.
        enum Order { kForward, kBackward, kEveryTenth, kItemsInTurn } order;
        bool emptyAhead;  // removes the blocks of the chunk 12-15 at the start
        bool splitAhead;  // adds a block at 21.5 into the full chunk 20-23 at the start
        bool readHalfWay; // reads the item half-way (the held chunks are written first)
        bool valuesToo;
    } const cases[] = {
        {"statuses_forward", 0, Case::kForward, false, false, false, false},
        {"values_forward", 0, Case::kForward, false, false, false, true},
        {"backward", 0, Case::kBackward, false, false, false, true},
        {"every_tenth_block", 0, Case::kEveryTenth, false, false, false, true},
        {"two_items_in_turn", 0, Case::kItemsInTurn, false, false, false, true},
        {"over_a_chunk_emptied_ahead", 0, Case::kForward, true, false, false, true},
        {"over_a_chunk_split_ahead", 0, Case::kForward, false, true, false, true},
        {"with_the_chunks_written_every_few_steps", 20, Case::kForward, true, true, false, true},
        {"with_a_read_half_way", 0, Case::kItemsInTurn, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tuning tuning(4, c.held);
        TempFolder folder;
        const std::string path = folder.File("walk.survey");
        std::string error;
        std::unique_ptr<SqliteStore> store = SqliteStore::Create(path, error);
        ASSERT_NE(store, nullptr) << error;
        std::int64_t keys[2] = {0, 0};
        ASSERT_TRUE(
            store->InsertItem(CDataId::Device(1), "track", ItemSchema::Position(), keys[0]));
        ASSERT_TRUE(store->InsertItem(CDataId::Device(2), "boat", ItemSchema::Position(), keys[1]));
        Model model[2];
        for (int i = 0; i < 2; ++i)
            for (int t = 0; t < 40; ++t) {
                const std::vector<double> v{t + 100.0 * i, -t - 0.5};
                ASSERT_TRUE(store->PutBlock(keys[i], t, 0, v.data(), kSlots, CDataId()));
                model[i][t] = Block{0, v, 0, 0};
            }
        ASSERT_TRUE(store->Commit());
        ASSERT_EQ(ChunkTable(path).substr(0, 18), "0-3:4 0-3:4 4-7:4 ");

        if (c.emptyAhead)
            for (int t = 12; t < 16; ++t) {
                ASSERT_TRUE(store->RemoveBlock(keys[0], t));
                model[0].erase(t);
            }
        if (c.splitAhead) {
            const std::vector<double> v{21.5, 7};
            ASSERT_TRUE(store->PutBlock(keys[0], 21.5, 0x20, v.data(), kSlots, CDataId()));
            model[0][21.5] = Block{0x20, v, 0, 0};
        }
        // The steps: (item, time) in the case's order.
        std::vector<std::pair<int, double>> steps;
        for (int t = 0; t < 40; ++t) {
            if (c.order == Case::kEveryTenth && t % 10 != 3)
                continue;
            const int at = c.order == Case::kBackward ? 39 - t : t;
            steps.emplace_back(0, at);
            if (c.order == Case::kItemsInTurn)
                steps.emplace_back(1, at);
        }
        if (c.splitAhead)
            steps.insert(steps.begin() + 22 * (c.order == Case::kItemsInTurn ? 2 : 1),
                         std::make_pair(0, 21.5));
        for (std::size_t k = 0; k < steps.size(); ++k) {
            const int i = steps[k].first;
            const double t = steps[k].second;
            Model& m = model[i];
            if (m.count(t) == 0)
                continue;
            const std::uint16_t status = static_cast<std::uint16_t>(0x80 | k);
            if (c.valuesToo) {
                const std::vector<double> v{t * 3 + i, static_cast<double>(k)};
                ASSERT_TRUE(store->UpdateBlock(keys[i], t, status, v.data(), kSlots));
                m[t].values = v;
            } else {
                ASSERT_TRUE(store->UpdateStatus(keys[i], t, status));
            }
            m[t].status = status;
            if (c.readHalfWay && k == steps.size() / 2) {
                ASSERT_TRUE(Loaded(*store, keys[i], false) == m);
            }
        }
        ASSERT_TRUE(store->Commit()) << store->GetLastError();
        EXPECT_FALSE(store->TakeLostTransaction());
        store.reset();

        std::vector<tavtest::BlockRow> expected = Rows(keys[0], model[0]);
        const std::vector<tavtest::BlockRow> second = Rows(keys[1], model[1]);
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_TRUE(SqliteProbe::ReadBlocks(path) == expected);
        EXPECT_EQ(SqliteProbe::IntegrityCheck(path), "ok");
    }
}

class StoreOldFile : public ::testing::TestWithParam<int> {};

TEST_P(StoreOldFile, IsReadAsItIsAndConvertedByItsFirstChangeOnly) {
    Tuning tuning(16, 0);
    TempFolder folder;
    const std::string path = folder.File("old.survey");
    MakeOldFile(path, GetParam(), 100);
    const std::vector<tavtest::BlockRow> rows = SqliteProbe::ReadBlocks(path);
    ASSERT_EQ(rows.size(), 105u);
    const std::string bytes = SqliteProbe::ReadBytes(path);
    std::vector<tavtest::BlockRow> track(rows.begin(), rows.begin() + 100);
    std::vector<tavtest::BlockRow> source(rows.begin() + 100, rows.end());
    auto loaded = [](SqliteStore& store, std::int64_t key, bool withOrigins) {
        Model m = Loaded(store, key, withOrigins);
        return Rows(key, m);
    };

    // Read, for reading and for editing, and a change rolled back: the file as it was.
    for (bool forReading : {true, false}) {
        SCOPED_TRACE(forReading ? "for reading" : "for editing");
        std::string error;
        std::unique_ptr<SqliteStore> store =
            forReading ? SqliteStore::OpenForReading(path, error) : SqliteStore::Open(path, error);
        ASSERT_NE(store, nullptr) << error;
        EXPECT_EQ(store->SchemaVersion(), GetParam());
        SqliteStore::Catalogue catalogue;
        ASSERT_TRUE(store->ReadCatalogue(catalogue));
        ASSERT_EQ(catalogue.items.size(), 2u);
        EXPECT_TRUE(loaded(*store, 1, false) == track);
        EXPECT_TRUE(loaded(*store, 2, true) == source);
        if (!forReading) {
            ASSERT_TRUE(store->UpdateStatus(1, 5, 0x80)) << store->GetLastError();
            EXPECT_TRUE(store->HasLog());
            std::vector<tavtest::BlockRow> changed = track;
            changed[5].status = 0x80;
            EXPECT_TRUE(loaded(*store, 1, false) == changed);
            ASSERT_TRUE(store->Rollback());
            EXPECT_EQ(store->SchemaVersion(), GetParam());
            EXPECT_TRUE(loaded(*store, 1, false) == track);
        }
    }
    EXPECT_EQ(SqliteProbe::ReadBytes(path), bytes);

    // The first change committed converts the file with it.
    {
        std::string error;
        std::unique_ptr<SqliteStore> store = SqliteStore::Open(path, error);
        ASSERT_NE(store, nullptr) << error;
        const double v[2] = {42, 43};
        ASSERT_TRUE(store->UpdateBlock(1, 7, 0x20, v, 2)) << store->GetLastError();
        ASSERT_TRUE(store->PutBlock(2, 9.5, 0, v, 2, CDataId::Computation(3)));
        ASSERT_TRUE(store->Commit()) << store->GetLastError();
        EXPECT_EQ(store->SchemaVersion(), SqliteStore::SCHEMA_VERSION);
    }
    track[7].status = 0x20;
    track[7].data = tavtest::DoubleBytes({42, 43});
    source.push_back(tavtest::BlockRow{2, 9.5, 0, 2, 3, tavtest::DoubleBytes({42, 43})});
    std::vector<tavtest::BlockRow> expected = track;
    expected.insert(expected.end(), source.begin(), source.end());
    EXPECT_TRUE(SqliteProbe::ReadBlocks(path) == expected);
    EXPECT_EQ(SqliteProbe::Query(path, "PRAGMA user_version"), "3");
    EXPECT_EQ(SqliteProbe::Query(path, "SELECT count(*) FROM sqlite_master WHERE name = 'blocks'"),
              "0");
    EXPECT_EQ(
        SqliteProbe::Query(path, "SELECT count(*) FROM sqlite_master WHERE name = 'edit_log'"),
        "1");
    // In chunks of the size, the source's without a origin column where none has one.
    EXPECT_EQ(SqliteProbe::Query(path, "SELECT group_concat(blocks) FROM chunks"),
              "16,16,16,16,16,16,4,6");
    EXPECT_EQ(SqliteProbe::Query(path, "SELECT count(*) FROM chunks WHERE origins IS NULL"), "7");
    // The pages table blocks took are given back after the commit.
    EXPECT_EQ(SqliteProbe::Query(path, "PRAGMA freelist_count"), "0");
    EXPECT_EQ(SqliteProbe::IntegrityCheck(path), "ok");
    EXPECT_EQ(SqliteProbe::Query(path, "SELECT text FROM parameters WHERE idx = 1"),
              "2024-06-11T08:00:00Z imported");
    EXPECT_EQ(SqliteProbe::IntegrityCheck(path), "ok");

    // And reads back through the store.
    std::string error;
    std::unique_ptr<SqliteStore> store = SqliteStore::OpenForReading(path, error);
    ASSERT_NE(store, nullptr) << error;
    EXPECT_TRUE(loaded(*store, 1, false) == track);
    EXPECT_TRUE(loaded(*store, 2, true) == source);
}

INSTANTIATE_TEST_SUITE_P(Versions, StoreOldFile, ::testing::Values(1, 2));

// A block of an old file whose values are not as long as its item's: the file still reads
// (the item fails as before), and a change fails, converting nothing.
TEST(StoreOldFileDamaged, AChangeFailsNamingTheBlockAndLeavesTheFile) {
    TempFolder folder;
    const std::string path = folder.File("old.survey");
    MakeOldFile(path, 2, 20);
    ASSERT_EQ(
        SqliteProbe::Query(path, "UPDATE blocks SET data = x'00' WHERE item = 2 AND time = 3.5"),
        "");
    const std::string bytes = SqliteProbe::ReadBytes(path);
    std::string error;
    std::unique_ptr<SqliteStore> store = SqliteStore::Open(path, error);
    ASSERT_NE(store, nullptr) << error;
    EXPECT_FALSE(store->UpdateStatus(1, 5, 0x80));
    EXPECT_EQ(store->GetLastError(),
              "cannot bring it to schema version 3: it is damaged (its block at time 3.5 holds 1 "
              "byte of values where the item has 16)");
    EXPECT_FALSE(store->InTransaction());
    EXPECT_EQ(store->SchemaVersion(), 2);
    store.reset();
    EXPECT_EQ(SqliteProbe::ReadBytes(path), bytes);
}

} // namespace
