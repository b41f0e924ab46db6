// Survey data files on disk against plain SQLite reading and writing the same bytes (the rows
// of table chunks), in the same run; the goal is at most 1.5x each:
//  - opening a file of 1e6 blocks and loading its item (through the file access, and through
//    the store alone), against stepping a SELECT over its chunks' rows and touching every
//    array (and against the same SELECT keeping a copy of every array, as a reader of the
//    blocks must);
//  - a time-range delete over 1e6 blocks, committed (UpdateDataBlock per block as the time
//    range selection does, then the notification; and the store's status updates alone),
//    against an UPDATE of every chunk's statuses to the same bytes in one transaction, on a
//    copy of the same file;
//  - 1e6 blocks added at once to a new file and committed (AddDataBlocks, as an import adds
//    them), against inserting the same chunk rows into a new file in one transaction.
// The ratios of the medians are printed after the table.
#include "host/AttributeNames.h"
#include "host/BlockSeries.h"
#include "host/CTavDouble.h"
#include "host/FileManager.h"
#include "host/NFData.h"
#include "host/ProcessingSubKeys.h"
#include "host/SubscriptionManager.h"
#include "host/store/SqliteStore.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kBlocks = 1000000;
// The plain SQLite side opens its connection as the store does: one thread, no mutex.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
const CDataId kTrack = CDataId::Device(1);

// The scratch folder and the file of kBlocks position blocks, made once.
class Files {
public:
    static Files& Get() {
        static Files files;
        return files;
    }
    const std::string& Base() const { return m_base; }
    std::string Work() const { return m_folder + "/work.survey"; }
    // A fresh copy of the base file as the work file.
    std::string FreshWork() const {
        std::filesystem::copy_file(m_base, Work(),
                                   std::filesystem::copy_options::overwrite_existing);
        return Work();
    }
    ~Files() { std::filesystem::remove_all(m_folder); }

private:
    Files() {
        m_folder = (std::filesystem::temp_directory_path() /
                    ("tavproc-bench-store-" + std::to_string(::getpid())))
                       .string();
        std::filesystem::create_directories(m_folder);
        m_base = m_folder + "/base.survey";
        DAX::FileManager fm;
        DAX::FileAccess* f = fm.CreateFile(m_base.c_str());
        if (!f) {
            std::fprintf(stderr, "%s\n", fm.GetLastError().str().c_str());
            std::exit(1);
        }
        f->DefineItem(kTrack, "track", ItemSchema::Position());
        CDataBlock b(kTrack, *f->GetItemSchema(kTrack));
        for (int i = 0; i < kBlocks; ++i) {
            b.m_time = 1.7e9 + i * 0.1;
            b.SetDataAsDouble(0, 500000.0 + i * 0.01);
            b.SetDataAsDouble(1, 6100000.0 - i * 0.02);
            f->AddDataBlock(b);
        }
        fm.CloseFile(f);
    }

    std::string m_folder;
    std::string m_base;
};

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void OpenAndLoad(benchmark::State& state) {
    const std::string& path = Files::Get().Base();
    for (auto _ : state) {
        DAX::FileManager fm;
        DAX::FileAccess* f = fm.OpenFile(path.c_str(), true, nullptr, true);
        if (!f || f->GetBlockCount(kTrack) != static_cast<std::size_t>(kBlocks)) {
            state.SkipWithError("the file did not load");
            break;
        }
        fm.CloseFile(f);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

// The store alone: its item's blocks read into a series, without the file access around it.
void StoreLoad(benchmark::State& state) {
    const std::string& path = Files::Get().Base();
    for (auto _ : state) {
        std::string error;
        std::unique_ptr<DAX::SqliteStore> store = DAX::SqliteStore::OpenForReading(path, error);
        BlockSeries series(2, false);
        if (!store || !store->LoadBlocks(1, 2, false, series) ||
            series.Size() != static_cast<std::size_t>(kBlocks)) {
            state.SkipWithError("the store did not load");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

// Opens the file at `path` and prepares the bare SELECT of item 1's chunk rows in time order,
// as the store reads them.
sqlite3_stmt* SelectChunks(const std::string& path, sqlite3*& db) {
    sqlite3_open_v2(path.c_str(), &db, kOpenFlags, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT blocks, times, statuses, data FROM chunks WHERE item = ?1 "
                       "ORDER BY first_time",
                       -1, &s, nullptr);
    sqlite3_bind_int64(s, 1, 1);
    return s;
}

void StepSelect(benchmark::State& state) {
    const std::string& path = Files::Get().Base();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_stmt* s = SelectChunks(path, db);
        long rows = 0;
        double sum = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            rows += sqlite3_column_int(s, 0);
            for (int c = 1; c <= 3; ++c) {
                const unsigned char* bytes =
                    static_cast<const unsigned char*>(sqlite3_column_blob(s, c));
                const int size = sqlite3_column_bytes(s, c);
                sum += bytes[0] + bytes[size - 1];
            }
        }
        benchmark::DoNotOptimize(sum);
        sqlite3_finalize(s);
        sqlite3_close(db);
        if (rows != kBlocks) {
            state.SkipWithError("wrong row count");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

// The same SELECT keeping a copy of every array in memory until the file is closed, as a
// program that reads the blocks to work on them must: the plain SELECT touches two bytes of a
// row and keeps nothing, so that memory taken for the blocks (and given back) is not in it.
void StepSelectKeep(benchmark::State& state) {
    const std::string& path = Files::Get().Base();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_stmt* s = SelectChunks(path, db);
        long rows = 0;
        std::vector<std::vector<unsigned char>> kept;
        while (sqlite3_step(s) == SQLITE_ROW) {
            rows += sqlite3_column_int(s, 0);
            for (int c = 1; c <= 3; ++c) {
                const unsigned char* bytes =
                    static_cast<const unsigned char*>(sqlite3_column_blob(s, c));
                kept.emplace_back(bytes, bytes + sqlite3_column_bytes(s, c));
            }
        }
        benchmark::DoNotOptimize(kept.data());
        sqlite3_finalize(s);
        sqlite3_close(db);
        if (rows != kBlocks) {
            state.SkipWithError("wrong row count");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

// Times the delete and its commit only; copying, opening, loading and closing are not timed.
void TimeRangeDelete(benchmark::State& state) {
    CAttributeMap map;
    map.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(1.0));
    NFData data;
    for (auto _ : state) {
        const std::string path = Files::Get().FreshWork();
        DAX::FileManager& fm = DAX::FileManager::GetFileManager();
        DAX::FileAccess* f = fm.OpenFile(path.c_str(), true, nullptr, true);
        if (!f || f->GetBlockCount(kTrack) != static_cast<std::size_t>(kBlocks)) {
            state.SkipWithError("the file did not load");
            break;
        }
        auto start = std::chrono::steady_clock::now();
        f->SetIncludeDeleted(kTrack, true);
        CDataBlock block;
        unsigned short status = 0;
        double t = 1.7e9;
        const double end = 1.7e9 + kBlocks;
        long updated = 0;
        for (bool ok = f->GetDataBlock(kTrack, DAX::SEARCH_AT_OR_AFTER, t, block, status, false);
             ok && block.m_time <= end;
             ok = f->GetDataBlock(kTrack, DAX::SEARCH_NEXT, block, status, false))
            updated += f->UpdateDataBlock(kTrack, block.m_time, map);
        SubscriptionManager::Instance().NotifySend(
            NOTIFY_DATARANGE_CODE, ProcessingSubKeys::DATARANGE_CHANGED, &data, nullptr);
        state.SetIterationTime(Seconds(start));
        if (updated != kBlocks || f->HasUncommittedChanges()) {
            state.SkipWithError("the delete failed");
            break;
        }
        fm.CloseFile(f);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

// The store alone: the delete's status updates of every block, then the commit.
void StoreUpdate(benchmark::State& state) {
    for (auto _ : state) {
        const std::string path = Files::Get().FreshWork();
        std::string error;
        std::unique_ptr<DAX::SqliteStore> store = DAX::SqliteStore::Open(path, error);
        if (!store) {
            state.SkipWithError("the store did not open");
            break;
        }
        auto start = std::chrono::steady_clock::now();
        bool ok = true;
        for (int i = 0; ok && i < kBlocks; ++i)
            ok = store->UpdateStatus(1, 1.7e9 + i * 0.1, 0x80);
        ok = ok && store->Commit();
        state.SetIterationTime(Seconds(start));
        if (!ok) {
            state.SkipWithError("the update failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

// The chunk rows of the base file: key and arrays, as another program would write them.
struct ChunkRow {
    std::int64_t item;
    double first, last;
    std::int64_t blocks;
    std::string times, statuses, data;
};

std::vector<ChunkRow> ReadChunkRows(const std::string& path) {
    std::vector<ChunkRow> rows;
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT item, first_time, last_time, blocks, times, statuses, data FROM "
                       "chunks ORDER BY item, first_time",
                       -1, &s, nullptr);
    auto blob = [&s](int c) {
        return std::string(static_cast<const char*>(sqlite3_column_blob(s, c)),
                           static_cast<std::size_t>(sqlite3_column_bytes(s, c)));
    };
    while (sqlite3_step(s) == SQLITE_ROW)
        rows.push_back(ChunkRow{sqlite3_column_int64(s, 0), sqlite3_column_double(s, 1),
                                sqlite3_column_double(s, 2), sqlite3_column_int64(s, 3), blob(4),
                                blob(5), blob(6)});
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}

// Opens `path` with the store's settings.
sqlite3* OpenAsTheStore(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    sqlite3_exec(db,
                 "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA cache_size = "
                 "-65536",
                 nullptr, nullptr, nullptr);
    return db;
}

// Every chunk's statuses written again as the delete writes them (0x80 each), in one
// transaction with the store's durability settings.
void UpdateStatement(benchmark::State& state) {
    std::vector<ChunkRow> rows = ReadChunkRows(Files::Get().Base());
    for (ChunkRow& r : rows)
        for (std::size_t i = 0; i < r.statuses.size(); i += 2) {
            r.statuses[i] = static_cast<char>(0x80);
            r.statuses[i + 1] = 0;
        }
    for (auto _ : state) {
        const std::string path = Files::Get().FreshWork();
        sqlite3* db = OpenAsTheStore(path, kOpenFlags);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db,
                           "UPDATE chunks SET statuses = ?3 WHERE item = ?1 AND first_time = ?2",
                           -1, &s, nullptr);
        auto start = std::chrono::steady_clock::now();
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        std::int64_t changed = 0;
        for (const ChunkRow& r : rows) {
            sqlite3_bind_int64(s, 1, r.item);
            sqlite3_bind_double(s, 2, r.first);
            sqlite3_bind_blob(s, 3, r.statuses.data(), static_cast<int>(r.statuses.size()),
                              SQLITE_STATIC);
            if (sqlite3_step(s) == SQLITE_DONE)
                changed += r.blocks * sqlite3_changes(db);
            sqlite3_reset(s);
        }
        int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.SetIterationTime(Seconds(start));
        sqlite3_finalize(s);
        sqlite3_close(db);
        if (rc != SQLITE_OK || changed != kBlocks) {
            state.SkipWithError("the update failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

// 1e6 position blocks added at once to a new file and committed, as an import adds them.
void BulkPut(benchmark::State& state) {
    std::vector<double> times(kBlocks), values(2 * kBlocks);
    std::vector<std::uint16_t> statuses(kBlocks, 0);
    for (int i = 0; i < kBlocks; ++i) {
        times[i] = 1.7e9 + i * 0.1;
        values[2 * i] = 500000.0 + i * 0.01;
        values[2 * i + 1] = 6100000.0 - i * 0.02;
    }
    for (auto _ : state) {
        const std::string path = Files::Get().Work();
        std::filesystem::remove(path);
        auto start = std::chrono::steady_clock::now();
        DAX::FileManager fm;
        DAX::FileAccess* f = fm.CreateFile(path.c_str());
        bool ok = f && f->DefineItem(kTrack, "track", ItemSchema::Position()) &&
                  f->AddDataBlocks(kTrack, kBlocks, times.data(), statuses.data(), values.data()) &&
                  f->Commit();
        state.SetIterationTime(Seconds(start));
        if (f)
            fm.CloseFile(f);
        if (!ok) {
            state.SkipWithError("the put failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

// The same chunk rows inserted into a new file of the same table and page size in one
// transaction.
void BulkInsert(benchmark::State& state) {
    const std::vector<ChunkRow> rows = ReadChunkRows(Files::Get().Base());
    // The new file gets the page size of the store's files.
    std::string pageSize = "PRAGMA page_size = ";
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(Files::Get().Base().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &s, nullptr);
        pageSize += sqlite3_step(s) == SQLITE_ROW ? std::to_string(sqlite3_column_int(s, 0))
                                                  : std::string("4096");
        sqlite3_finalize(s);
        sqlite3_close(db);
    }
    for (auto _ : state) {
        const std::string path = Files::Get().Work();
        std::filesystem::remove(path);
        auto start = std::chrono::steady_clock::now();
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, kOpenFlags | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_exec(db, pageSize.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        db = OpenAsTheStore(path, kOpenFlags);
        sqlite3_exec(db,
                     "BEGIN IMMEDIATE; CREATE TABLE chunks (item INTEGER NOT NULL, first_time "
                     "REAL NOT NULL, last_time REAL NOT NULL, blocks INTEGER NOT NULL, times BLOB "
                     "NOT NULL, statuses BLOB NOT NULL, data BLOB NOT NULL, origins BLOB, "
                     "PRIMARY KEY (item, first_time)) WITHOUT ROWID",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO chunks VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL)", -1,
                           &s, nullptr);
        std::int64_t added = 0;
        for (const ChunkRow& r : rows) {
            sqlite3_bind_int64(s, 1, r.item);
            sqlite3_bind_double(s, 2, r.first);
            sqlite3_bind_double(s, 3, r.last);
            sqlite3_bind_int64(s, 4, r.blocks);
            sqlite3_bind_blob(s, 5, r.times.data(), static_cast<int>(r.times.size()),
                              SQLITE_STATIC);
            sqlite3_bind_blob(s, 6, r.statuses.data(), static_cast<int>(r.statuses.size()),
                              SQLITE_STATIC);
            sqlite3_bind_blob(s, 7, r.data.data(), static_cast<int>(r.data.size()), SQLITE_STATIC);
            if (sqlite3_step(s) == SQLITE_DONE)
                added += r.blocks;
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        state.SetIterationTime(Seconds(start));
        if (rc != SQLITE_OK || added != kBlocks) {
            state.SkipWithError("the insert failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

// The machine may be shared: every pair runs several times and the ratios compare medians.
BENCHMARK(OpenAndLoad)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);
BENCHMARK(StoreLoad)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);
BENCHMARK(StepSelect)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);
BENCHMARK(StepSelectKeep)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);
BENCHMARK(TimeRangeDelete)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(StoreUpdate)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(UpdateStatement)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BulkPut)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BulkInsert)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5);

// Prints the table as usual and keeps the medians for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_medians[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    void Ratio(const char* what, const std::string& ours, const std::string& plain,
               double target) const {
        auto a = m_medians.find(ours);
        auto b = m_medians.find(plain);
        if (a == m_medians.end() || b == m_medians.end() || b->second <= 0)
            return;
        double ratio = a->second / b->second;
        std::printf("%-44s %7.1f ms / %7.1f ms = %5.2fx (target at most %.1fx) %s\n", what,
                    a->second, b->second, ratio, target, ratio <= target ? "met" : "MISSED");
    }

private:
    std::map<std::string, double> m_medians;
};

} // namespace

int main(int argc, char** argv) {
    // BENCH_CHUNK_BLOCKS=n measures files written in chunks of n blocks.
    if (const char* chunk = std::getenv("BENCH_CHUNK_BLOCKS"))
        DAX::SqliteStore::SetChunkBlocks(std::strtoul(chunk, nullptr, 10));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Files::Get();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Ratio("open and load 1e6 blocks / step SELECT", "OpenAndLoad", "StepSelect", 1.5);
    reporter.Ratio("the store's load alone / step SELECT", "StoreLoad", "StepSelect", 1.5);
    reporter.Ratio("the store's load alone / SELECT kept", "StoreLoad", "StepSelectKeep", 1.5);
    reporter.Ratio("time-range delete 1e6 blocks / UPDATE chunks", "TimeRangeDelete",
                   "UpdateStatement", 1.5);
    reporter.Ratio("the store's updates alone / UPDATE chunks", "StoreUpdate", "UpdateStatement",
                   1.5);
    reporter.Ratio("bulk put 1e6 blocks / INSERT chunks", "BulkPut", "BulkInsert", 1.5);
    benchmark::Shutdown();
    return 0;
}
