// Survey data files on disk against plain SQLite on the same rows, in the same run:
//  - opening a file of 1e6 blocks and loading its item, against stepping a SELECT over the
//    same rows (target: at most 2x);
//  - a time-range delete over 1e6 blocks, committed (UpdateDataBlock per block as the time
//    range selection does, then the notification), against one UPDATE statement on a copy of
//    the same file (target: at most 5x).
// The ratios of the medians are printed after the table.
#include "host/AttributeNames.h"
#include "host/CTavDouble.h"
#include "host/FileManager.h"
#include "host/NFData.h"
#include "host/ProcessingSubKeys.h"
#include "host/SubscriptionManager.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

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

void StepSelect(benchmark::State& state) {
    const std::string& path = Files::Get().Base();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, kOpenFlags, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT time, status, data FROM blocks WHERE item = ?1 ORDER BY time",
                           -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, 1);
        long rows = 0;
        double sum = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            sum += sqlite3_column_double(s, 0) + sqlite3_column_int(s, 1);
            benchmark::DoNotOptimize(sqlite3_column_blob(s, 2));
            benchmark::DoNotOptimize(sqlite3_column_bytes(s, 2));
            ++rows;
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

// One UPDATE in its own (autocommitted) transaction, with the store's durability settings.
void UpdateStatement(benchmark::State& state) {
    for (auto _ : state) {
        const std::string path = Files::Get().FreshWork();
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, kOpenFlags, nullptr);
        sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL", nullptr, nullptr,
                     nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db,
                           "UPDATE blocks SET status = status | 128 "
                           "WHERE item = ?1 AND time BETWEEN ?2 AND ?3",
                           -1, &s, nullptr);
        auto start = std::chrono::steady_clock::now();
        sqlite3_bind_int64(s, 1, 1);
        sqlite3_bind_double(s, 2, 1.7e9);
        sqlite3_bind_double(s, 3, 1.7e9 + kBlocks);
        int rc = sqlite3_step(s);
        state.SetIterationTime(Seconds(start));
        int changed = sqlite3_changes(db);
        sqlite3_finalize(s);
        sqlite3_close(db);
        if (rc != SQLITE_DONE || changed != kBlocks) {
            state.SkipWithError("the update failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

// The machine may be shared: every pair runs several times and the ratios compare medians.
BENCHMARK(OpenAndLoad)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);
BENCHMARK(StepSelect)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5);
BENCHMARK(TimeRangeDelete)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(UpdateStatement)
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
        std::printf("%-44s %7.1f ms / %7.1f ms = %5.2fx (target at most %.0fx) %s\n", what,
                    a->second, b->second, ratio, target, ratio <= target ? "met" : "MISSED");
    }

private:
    std::map<std::string, double> m_medians;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Files::Get();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Ratio("open and load 1e6 blocks / step SELECT", "OpenAndLoad", "StepSelect", 2);
    reporter.Ratio("time-range delete 1e6 blocks / one UPDATE", "TimeRangeDelete",
                   "UpdateStatement", 5);
    benchmark::Shutdown();
    return 0;
}
