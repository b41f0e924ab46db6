// The road of one edit, timed: a delete through a time selection with its undo and redo, on a
// small and a large item; and a composite of one-block position moves, run and undone, against
// the bare host calls that its steps make.
#include "TavProcessors.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

// Heap accounting for the peak memory of held steps: every allocation of the process, counted by
// its usable size. The benchmarks run on one thread.
namespace {
std::size_t g_heapNow = 0;
std::size_t g_heapPeak = 0;
} // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    g_heapNow += malloc_usable_size(p);
    if (g_heapNow > g_heapPeak)
        g_heapPeak = g_heapNow;
    return p;
}

void operator delete(void* p) noexcept {
    if (!p)
        return;
    g_heapNow -= malloc_usable_size(p);
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

using TavProc::TavDataProcessor;
using TavProc::TavDataSelection;

// A position item of `count` blocks one second apart, in a file with a name of a realistic
// length (change records copy it).
class Track {
public:
    explicit Track(std::size_t count)
        : m_name("mem:/surveys/2024/line-0042/edit-road-" + std::to_string(count) + ".survey") {
        m_file = DAX::FileManager::GetFileManager().CreateFile(m_name);
        m_file->DefineItem(m_item, "GNSS position", ItemSchema::Position());
        CDataBlock block(m_item, *m_file->GetItemSchema(m_item), 0.0);
        for (std::size_t i = 0; i < count; ++i) {
            block.m_time = static_cast<double>(i);
            block.SetDataAsDouble(0, 500000.0 + 0.5 * i);
            block.SetDataAsDouble(1, 6100000.0 - 0.25 * i);
            m_file->AddDataBlock(block);
        }
    }
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;
    ~Track() { DAX::FileManager::GetFileManager().CloseFile(m_file); }

    const CString& Name() const { return m_name; }
    const CDataId& Item() const { return m_item; }
    DAX::FileAccess& File() { return *m_file; }

    // A one-block time selection at `time`, Y element 1, owned by the caller.
    TavDataSelection* At(double time) const {
        TavDataSelection* s = TavProc::TavDataSelectionCreator().MakeSelection(
            TavDataSelection::TIME, m_name, m_item, 0, 1, TavDataSelection::NO_ARRAY_INDEX);
        s->SetTimeMin(time);
        return s;
    }

private:
    CString m_name;
    CDataId m_item = CDataId::Device(1);
    DAX::FileAccess* m_file = nullptr;
};

CAttributeMap Map(const char* name, double value) {
    CAttributeMap map;
    map.AppendNew(name, CTavDouble(value));
    return map;
}

// Spreads the picked blocks over the whole item, so that the large item is not served from a
// few hot cache lines.
std::size_t Pick(std::uint64_t& state, std::size_t count) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(state >> 33) % count;
}

// One cycle: make a time selection and a delete processor through the factories, run it, hand
// it to the history, undo, redo. The history keeps its hundred newest edits, so from the
// hundred-and-first cycle on each cycle also deletes the oldest processor. Each cycle ends by
// clearing the mark again with one direct block update, so that every cycle meets the same file.
void BM_DeleteUndoRedo(benchmark::State& state) {
    Track track(static_cast<std::size_t>(state.range(0)));
    TavProc::UndoRedoProcessing history;
    const CAttributeMap del = Map(ATTR_SETDELETEFLAG, 1.0);
    const CAttributeMap clear = Map(ATTR_SETDELETEFLAG, 0.0);
    std::uint64_t seed = 1;
    for (auto _ : state) {
        const double time =
            static_cast<double>(Pick(seed, track.File().GetBlockCount(track.Item())));
        std::unique_ptr<TavDataSelection> selection(track.At(time));
        TavDataProcessor* processor = TavProc::TavDataProcessorCreator().MakeProcessor(1);
        processor->Init(*selection, del);
        processor->DoProcessing();
        history.AddToUndoStack(processor);
        history.Undo();
        history.Redo();
        track.File().UpdateDataBlock(track.Item(), time, clear);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeleteUndoRedo)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The host calls of one step, made directly: the searches of the time selection's first step
// and one block update.
void BareStep(DAX::FileAccess& file, const CDataId& item, double time, const CAttributeMap& map,
              CDataBlock& block) {
    unsigned short status = 0;
    file.SetIncludeDeleted(item, false);
    double before = time;
    file.GetDataTime(item, DAX::SEARCH_BEFORE, before, true);
    double after = time;
    file.GetDataTime(item, DAX::SEARCH_AFTER, after, true);
    file.SetIncludeDeleted(item, true);
    double at = time;
    if (file.GetDataBlock(item, DAX::SEARCH_AT_OR_AFTER, at, block, status, false))
        file.UpdateDataBlock(item, block.m_time, map);
    benchmark::DoNotOptimize(before + after);
}

// A composite of one position move per block of a 1e5-block item, each on a one-block time
// selection, as the interpolation and smoothing processors build them. Timed: the run and the
// undo of the composite. Beside it, untimed by the framework but clocked here, the same host
// calls made directly for every step (once with the shift, once with its negation). Counters
// are per step: build (factories and Init), run, undo, bare host calls of one pass, the ratio of
// run plus undo to the two bare passes, the heap per held step once built, and the peak heap per
// held step from the start of the build to the end of the undo (the run's change records, one
// per step, are part of that peak).
void BM_MultiProcessorMoveSteps(benchmark::State& state) {
    const std::size_t steps = static_cast<std::size_t>(state.range(0));
    Track track(steps);
    CAttributeMap shift = Map("Xshift", 0.25);
    shift.AppendNew("Yshift", CTavDouble(-0.5));
    CAttributeMap back = Map("Xshift", -0.25);
    back.AppendNew("Yshift", CTavDouble(0.5));
    double build = 0, run = 0, undo = 0, bare = 0;
    std::size_t heldPerStep = 0;
    std::size_t peakPerStep = 0;
    CDataBlock block;
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t heapBefore = g_heapNow;
        g_heapPeak = g_heapNow;
        auto t0 = std::chrono::steady_clock::now();
        std::unique_ptr<TavDataProcessor> multi(
            TavProc::TavDataProcessorCreator().MakeProcessor(10));
        for (std::size_t k = 0; k < steps; ++k) {
            std::unique_ptr<TavDataSelection> selection(track.At(static_cast<double>(k)));
            TavDataProcessor* step = TavProc::TavDataProcessorCreator().MakeProcessor(3);
            step->Init(*selection, shift);
            multi->AddProcessor(step);
        }
        auto t1 = std::chrono::steady_clock::now();
        heldPerStep = (g_heapNow - heapBefore) / steps;
        state.ResumeTiming();

        multi->DoProcessing();
        auto t2 = std::chrono::steady_clock::now();
        multi->UndoProcessing();
        auto t3 = std::chrono::steady_clock::now();

        state.PauseTiming();
        peakPerStep = (g_heapPeak - heapBefore) / steps;
        multi.reset();
        auto t4 = std::chrono::steady_clock::now();
        for (std::size_t k = 0; k < steps; ++k)
            BareStep(track.File(), track.Item(), static_cast<double>(k), shift, block);
        for (std::size_t k = steps; k-- > 0;)
            BareStep(track.File(), track.Item(), static_cast<double>(k), back, block);
        auto t5 = std::chrono::steady_clock::now();
        state.ResumeTiming();

        build += Seconds(t0, t1);
        run += Seconds(t1, t2);
        undo += Seconds(t2, t3);
        bare += Seconds(t4, t5) / 2;
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(steps);
    state.counters["build_ns"] = 1e9 * build / n;
    state.counters["run_ns"] = 1e9 * run / n;
    state.counters["undo_ns"] = 1e9 * undo / n;
    state.counters["bare_ns"] = 1e9 * bare / n;
    state.counters["ratio"] = (run + undo) / (2 * bare);
    state.counters["held_B"] = static_cast<double>(heldPerStep);
    state.counters["peak_B"] = static_cast<double>(peakPerStep);
    state.SetItemsProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_MultiProcessorMoveSteps)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
