// Every search mode of the file access on items of 1e3, 1e5 and 1e7 blocks, also with the middle
// half deleted and include-deleted off, beside std::lower_bound over a plain vector of the same
// times in the same run.
#include "host/FileAccess.h"
#include "host/FileManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct Fixture {
    DAX::FileAccess* file = nullptr;
    CDataId item = CDataId::Device(1);
    std::vector<double> times;
    std::vector<double> probes; // random query times
    std::vector<double> sweep;  // the same times in increasing order: an edit walking a line
};

// One file per (size, middle deleted), built once and kept for the whole run.
Fixture& Get(long n, bool middleDeleted) {
    static std::map<std::pair<long, bool>, std::unique_ptr<Fixture>> cache;
    auto& slot = cache[{n, middleDeleted}];
    if (slot)
        return *slot;
    slot = std::make_unique<Fixture>();
    Fixture& f = *slot;
    std::string name = "mem:bench-search-" + std::to_string(n) + (middleDeleted ? "-d" : "");
    f.file = DAX::FileManager::GetFileManager().CreateFile(name.c_str());
    f.file->DefineItem(f.item, "track", ItemSchema::Position());
    CDataBlock block(f.item, ItemSchema::Position(), 0);
    f.times.reserve(n);
    for (long i = 0; i < n; ++i) {
        block.m_time = static_cast<double>(i);
        bool deleted = middleDeleted && i >= n / 4 && i < 3 * n / 4;
        block.SetStatus(deleted ? CDataBlock::STATUS_DELETED : 0);
        block.SetDataAsDouble(0, i);
        f.file->AddDataBlock(block);
        f.times.push_back(block.m_time);
    }
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> dist(0, static_cast<double>(n));
    f.probes.resize(1 << 16);
    for (double& p : f.probes)
        p = dist(rng);
    f.sweep = f.probes;
    std::sort(f.sweep.begin(), f.sweep.end());
    return f;
}

void BM_LowerBound(benchmark::State& state) {
    Fixture& f = Get(state.range(0), false);
    std::size_t i = 0;
    for (auto _ : state) {
        double t = f.probes[i++ & 0xFFFF];
        benchmark::DoNotOptimize(std::lower_bound(f.times.begin(), f.times.end(), t));
    }
}

// Timed searches (modes 6, 7, 9, 12) at random times.
void BM_TimedSearch(benchmark::State& state) {
    int mode = static_cast<int>(state.range(1));
    Fixture& f = Get(state.range(0), state.range(2) != 0);
    f.file->SetIncludeDeleted(f.item, false);
    CDataBlock block;
    unsigned short status = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        double t = f.probes[i++ & 0xFFFF];
        benchmark::DoNotOptimize(f.file->GetDataBlock(f.item, mode, t, block, status, false));
    }
}

// The same searches at increasing times, as a walk along the data makes them.
void BM_TimedSweep(benchmark::State& state) {
    int mode = static_cast<int>(state.range(1));
    Fixture& f = Get(state.range(0), state.range(2) != 0);
    f.file->SetIncludeDeleted(f.item, false);
    CDataBlock block;
    unsigned short status = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        double t = f.sweep[i++ & 0xFFFF];
        benchmark::DoNotOptimize(f.file->GetDataBlock(f.item, mode, t, block, status, false));
    }
}

void BM_LowerBoundSweep(benchmark::State& state) {
    Fixture& f = Get(state.range(0), false);
    std::size_t i = 0;
    for (auto _ : state) {
        double t = f.sweep[i++ & 0xFFFF];
        benchmark::DoNotOptimize(std::lower_bound(f.times.begin(), f.times.end(), t));
    }
}

// Steps (modes 4 and 5): back and forth from the last block before the deleted middle half, so
// that every other step crosses it; on a plain item, back and forth from the middle.
void BM_Step(benchmark::State& state) {
    Fixture& f = Get(state.range(0), state.range(1) != 0);
    f.file->SetIncludeDeleted(f.item, false);
    CDataBlock block;
    unsigned short status = 0;
    double start = static_cast<double>(state.range(0) / 4 - 1);
    f.file->GetDataTime(f.item, DAX::SEARCH_AT_OR_AFTER, start, true);
    bool forward = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.file->GetDataBlock(
            f.item, forward ? DAX::SEARCH_NEXT : DAX::SEARCH_PREVIOUS, block, status, false));
        forward = !forward;
    }
}

void BM_First(benchmark::State& state) {
    Fixture& f = Get(state.range(0), state.range(1) != 0);
    CDataBlock block;
    unsigned short status = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            f.file->GetDataBlock(f.item, DAX::SEARCH_FIRST, block, status, false));
}

const std::vector<long> kSizes = {1000, 100000, 10000000};

BENCHMARK(BM_LowerBound)->ArgNames({"n"})->ArgsProduct({kSizes});
BENCHMARK(BM_TimedSearch)
    ->ArgNames({"n", "mode", "middle_deleted"})
    ->ArgsProduct({kSizes, {6, 7, 9, 12}, {0, 1}});
BENCHMARK(BM_LowerBoundSweep)->ArgNames({"n"})->ArgsProduct({kSizes});
BENCHMARK(BM_TimedSweep)
    ->ArgNames({"n", "mode", "middle_deleted"})
    ->ArgsProduct({kSizes, {6, 9}, {0, 1}});
BENCHMARK(BM_Step)->ArgNames({"n", "middle_deleted"})->ArgsProduct({kSizes, {0, 1}});
BENCHMARK(BM_First)->ArgNames({"n", "middle_deleted"})->ArgsProduct({kSizes, {0, 1}});

} // namespace

BENCHMARK_MAIN();
