// Position edits on large items, each beside a plain loop over the host layer in the same run:
// - smoothing a run of 1e5 points of a 1e6-block item with the smoothing processor, against a
//   loop that reads the same points, computes the same five-point means and writes the shifts
//   with UpdateDataBlock; with the heap the processor's steps take (peak during the run and held
//   after it, per step), counted by the global operator new below;
// - walking an area selection over an item of 1e7 blocks of which 1% lie in the area, against a
//   plain scan of the same blocks with search mode 4.
#include "TavProcessors.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

// --- heap accounting ----------------------------------------------------------------------------
// Every allocation through operator new, the libraries' included, counted in the bytes malloc
// really hands out. Single-threaded: the benchmarks run on one thread.
namespace {
std::size_t g_live = 0;
std::size_t g_peak = 0;

void* Allocate(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    g_live += malloc_usable_size(p);
    if (g_live > g_peak)
        g_peak = g_live;
    return p;
}

void Release(void* p) noexcept {
    if (!p)
        return;
    g_live -= malloc_usable_size(p);
    std::free(p);
}
} // namespace

void* operator new(std::size_t n) {
    return Allocate(n);
}
void* operator new[](std::size_t n) {
    return Allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Release(p);
}

namespace {

using Clock = std::chrono::steady_clock;
using TavProc::TavDataProcessor;
using TavProc::TavDataSelection;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

struct Item {
    DAX::FileAccess* file = nullptr;
    CDataId id = CDataId::Device(1);
    CString name;
};

// A position item of `n` blocks at times 0, 1, ...; `place(i)` gives block i its X and Y. Built
// once per name and kept for the whole run.
template <class Place> Item& MakeItem(const std::string& name, long n, Place place) {
    static std::map<std::string, std::unique_ptr<Item>> cache;
    std::unique_ptr<Item>& slot = cache[name];
    if (slot)
        return *slot;
    slot = std::make_unique<Item>();
    slot->name = CString(("mem:bench-" + name).c_str());
    slot->file = DAX::FileManager::GetFileManager().CreateFile(slot->name);
    slot->file->DefineItem(slot->id, "track", ItemSchema::Position());
    CDataBlock block(slot->id, ItemSchema::Position(), 0);
    for (long i = 0; i < n; ++i) {
        Point p = place(i);
        block.m_time = static_cast<double>(i);
        block.SetDataAsDouble(0, p.x);
        block.SetDataAsDouble(1, p.y);
        slot->file->AddDataBlock(block);
    }
    return *slot;
}

// --- smoothing ----------------------------------------------------------------------------------

constexpr long kSmoothBlocks = 1000000;
constexpr long kSmoothRun = 100000;
constexpr double kRunStart = 450000;
constexpr double kRunEnd = kRunStart + kSmoothRun - 1;

Item& SmoothItem() {
    return MakeItem("smooth", kSmoothBlocks, [](long i) {
        double t = static_cast<double>(i);
        return Point(t, 10 * std::sin(t * 0.01) + ((i * 7919) % 13) * 0.1);
    });
}

// The plain loop: read the two points before the run, the run and the two after it, take the
// five-point mean of every point of the run, then write each shift. The shifts are kept so that
// the caller can take them back.
struct Shift {
    double t;
    double dx;
    double dy;
};

void PlainSmooth(Item& item, std::vector<Point>& points, std::vector<Shift>& shifts) {
    DAX::FileAccess& f = *item.file;
    CDataBlock block;
    unsigned short status = 0;
    points.clear();
    shifts.clear();
    auto read = [&](const CDataBlock& b) {
        double x = 0, y = 0;
        unsigned short s = 0;
        b.GetDataAsDouble(0, x, s, 1, false);
        b.GetDataAsDouble(1, y, s, 1, false);
        points.push_back(Point(x, y, b.m_time));
    };
    f.SetIncludeDeleted(item.id, false);
    double t = kRunStart;
    Point before[2];
    int nBefore = 0;
    if (f.GetDataBlock(item.id, DAX::SEARCH_BEFORE, t, block, status, false)) {
        double x = 0, y = 0;
        unsigned short s = 0;
        block.GetDataAsDouble(0, x, s, 1, false);
        block.GetDataAsDouble(1, y, s, 1, false);
        before[nBefore++] = Point(x, y, block.m_time);
        if (f.GetDataBlock(item.id, DAX::SEARCH_PREVIOUS, block, status, false)) {
            block.GetDataAsDouble(0, x, s, 1, false);
            block.GetDataAsDouble(1, y, s, 1, false);
            before[nBefore++] = Point(x, y, block.m_time);
        }
    }
    for (int i = nBefore; i-- > 0;)
        points.push_back(before[i]);
    t = kRunStart;
    for (bool ok = f.GetDataBlock(item.id, DAX::SEARCH_AT_OR_AFTER, t, block, status, false);
         ok && block.m_time <= kRunEnd;
         ok = f.GetDataBlock(item.id, DAX::SEARCH_NEXT, block, status, false))
        read(block);
    for (int i = 0; i < 2 && f.GetDataBlock(item.id, DAX::SEARCH_NEXT, block, status, false); ++i)
        read(block);

    for (std::size_t c = 2; c + 2 < points.size(); ++c) {
        double sx = 0, sy = 0;
        for (std::size_t k = c - 2; k <= c + 2; ++k) {
            sx += points[k].x;
            sy += points[k].y;
        }
        shifts.push_back(Shift{points[c].z, sx / 5 - points[c].x, sy / 5 - points[c].y});
    }
    CAttributeMap map;
    map.AppendNew(ATTR_SHIFTX, CTavDouble(0));
    map.AppendNew(ATTR_SHIFTY, CTavDouble(0));
    for (const Shift& s : shifts) {
        map.SetAttribValue(ATTR_SHIFTX, s.dx, false, 0);
        map.SetAttribValue(ATTR_SHIFTY, s.dy, false, 1);
        f.UpdateDataBlock(item.id, s.t, map);
    }
}

void UndoPlain(Item& item, const std::vector<Shift>& shifts) {
    CAttributeMap map;
    map.AppendNew(ATTR_SHIFTX, CTavDouble(0));
    map.AppendNew(ATTR_SHIFTY, CTavDouble(0));
    for (const Shift& s : shifts) {
        map.SetAttribValue(ATTR_SHIFTX, -s.dx, false, 0);
        map.SetAttribValue(ATTR_SHIFTY, -s.dy, false, 1);
        item.file->UpdateDataBlock(item.id, s.t, map);
    }
}

// Per iteration: the processor's run (the timed part), its undo, then the plain loop and its
// undo. Counters: time per smoothed point of each and their ratio; the processor's heap per step
// at its peak during the run and held after it; its undo per point.
void BM_PositionSmoothing(benchmark::State& state) {
    Item& item = SmoothItem();
    std::unique_ptr<TavDataSelection> selection(TavProc::TavDataSelectionCreator().MakeSelection(
        TavDataSelection::POINTRANGE, item.name, item.id, 0, 1, TavDataSelection::NO_ARRAY_INDEX));
    selection->SetTimeMin(kRunStart);
    selection->SetTimeMax(kRunEnd);
    std::vector<Point> points;
    std::vector<Shift> shifts;
    points.reserve(kSmoothRun + 4);
    shifts.reserve(kSmoothRun);

    double processorSeconds = 0, plainSeconds = 0, undoSeconds = 0;
    double peakPerStep = 0, heldPerStep = 0;
    for (auto _ : state) {
        std::unique_ptr<TavDataProcessor> processor(
            TavProc::TavDataProcessorCreator().MakeProcessor(11));
        processor->Init(*selection, CAttributeMap());

        const std::size_t before = g_live;
        g_peak = g_live;
        Clock::time_point t0 = Clock::now();
        bool ok = processor->DoProcessing();
        Clock::time_point t1 = Clock::now();
        const std::size_t held = g_live - before;
        const std::size_t peak = g_peak - before;
        if (!ok)
            state.SkipWithError("smoothing failed");
        processor->UndoProcessing();
        Clock::time_point t2 = Clock::now();
        processor.reset();

        Clock::time_point t3 = Clock::now();
        PlainSmooth(item, points, shifts);
        Clock::time_point t4 = Clock::now();
        UndoPlain(item, shifts);
        if (shifts.size() != static_cast<std::size_t>(kSmoothRun))
            state.SkipWithError("the plain loop did not smooth the whole run");

        state.SetIterationTime(Seconds(t0, t1));
        processorSeconds += Seconds(t0, t1);
        undoSeconds += Seconds(t1, t2);
        plainSeconds += Seconds(t3, t4);
        peakPerStep = static_cast<double>(peak) / kSmoothRun;
        heldPerStep = static_cast<double>(held) / kSmoothRun;
    }
    const double smoothed = static_cast<double>(state.iterations()) * kSmoothRun;
    state.SetItemsProcessed(static_cast<int64_t>(smoothed));
    state.counters["proc_ns_per_point"] = processorSeconds / smoothed * 1e9;
    state.counters["plain_ns_per_point"] = plainSeconds / smoothed * 1e9;
    state.counters["ratio"] = processorSeconds / plainSeconds;
    state.counters["undo_ns_per_point"] = undoSeconds / smoothed * 1e9;
    state.counters["peak_B_per_step"] = peakPerStep;
    state.counters["held_B_per_step"] = heldPerStep;
}

// --- area walk ----------------------------------------------------------------------------------

constexpr long kAreaBlocks = 10000000;

// Block i at (i mod 100, i / 100): the area 0 <= x <= 0 holds every hundredth block, the area
// 0 <= y <= 999 the first 1%; either way 1e5 of the 1e7 blocks.
Item& AreaItem() {
    return MakeItem("area", kAreaBlocks, [](long i) {
        return Point(static_cast<double>(i % 100), static_cast<double>(i / 100));
    });
}

// Per iteration: a full walk of the area selection (the timed part), then a plain scan of the
// same item with mode 4. Argument: 0 spreads the selected blocks over the item, 1 puts them in
// one stretch.
void BM_AreaWalk(benchmark::State& state) {
    Item& item = AreaItem();
    std::unique_ptr<TavDataSelection> area(TavProc::TavDataSelectionCreator().MakeSelection(
        TavDataSelection::AREA, item.name, item.id, 0, 1, TavDataSelection::NO_ARRAY_INDEX));
    if (state.range(0) == 0) {
        area->SetXmin(0);
        area->SetXmax(0);
        area->SetYmin(0);
        area->SetYmax(1e9);
    } else {
        area->SetXmin(0);
        area->SetXmax(99);
        area->SetYmin(50000);
        area->SetYmax(50999);
    }
    double walkSeconds = 0, scanSeconds = 0;
    long selected = 0, scanned = 0;
    for (auto _ : state) {
        unsigned short status = 0;
        selected = 0;
        Clock::time_point t0 = Clock::now();
        for (bool ok = area->GetFirst(status); ok; ok = area->GetNext(status))
            ++selected;
        Clock::time_point t1 = Clock::now();

        DAX::FileAccess& f = *item.file;
        CDataBlock block;
        scanned = 0;
        Clock::time_point t2 = Clock::now();
        f.SetIncludeDeleted(item.id, true);
        for (bool ok = f.GetDataBlock(item.id, DAX::SEARCH_FIRST, block, status, false); ok;
             ok = f.GetDataBlock(item.id, DAX::SEARCH_NEXT, block, status, false))
            ++scanned;
        Clock::time_point t3 = Clock::now();
        benchmark::DoNotOptimize(scanned);

        state.SetIterationTime(Seconds(t0, t1));
        walkSeconds += Seconds(t0, t1);
        scanSeconds += Seconds(t2, t3);
    }
    if (selected != kAreaBlocks / 100 || scanned != kAreaBlocks)
        state.SkipWithError("the walk or the scan did not see the expected blocks");
    const double n = static_cast<double>(state.iterations()) * kAreaBlocks;
    state.counters["walk_ns_per_block"] = walkSeconds / n * 1e9;
    state.counters["scan_ns_per_block"] = scanSeconds / n * 1e9;
    state.counters["ratio"] = walkSeconds / scanSeconds;
    state.counters["selected"] = static_cast<double>(selected);
}

BENCHMARK(BM_PositionSmoothing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_AreaWalk)
    ->ArgNames({"one_stretch"})
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

BENCHMARK_MAIN();
