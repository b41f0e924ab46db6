// The road of one edit, timed: a delete through a time selection with its undo and redo, on a
// small and a large item; a composite of one-block position moves, run and undone, against the
// bare host calls that its steps make; the smoothing of 1e6 values, run and undone, against the
// bare host calls of its steps and a plain loop; and the memory an edit keeps for its undo per
// block it changed, for smoothing, interpolation and delete over 1e6 values.
#include "TavProcessors.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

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
// run plus undo to the two bare passes, the heap per held step once built and once run (what an
// undo history holds of the composite: the steps and the images of their blocks), and the peak
// heap per held step from the start of the build to the end of the undo (the run's change
// records, one per step, are part of that peak).
void BM_MultiProcessorMoveSteps(benchmark::State& state) {
    const std::size_t steps = static_cast<std::size_t>(state.range(0));
    Track track(steps);
    CAttributeMap shift = Map("Xshift", 0.25);
    shift.AppendNew("Yshift", CTavDouble(-0.5));
    CAttributeMap back = Map("Xshift", -0.25);
    back.AppendNew("Yshift", CTavDouble(0.5));
    double build = 0, run = 0, undo = 0, bare = 0;
    std::size_t heldPerStep = 0;
    std::size_t ranPerStep = 0;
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
        state.PauseTiming();
        ranPerStep = (g_heapNow - heapBefore) / steps;
        state.ResumeTiming();
        auto t2b = std::chrono::steady_clock::now();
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
        undo += Seconds(t2b, t3);
        bare += Seconds(t4, t5) / 2;
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(steps);
    state.counters["build_ns"] = 1e9 * build / n;
    state.counters["run_ns"] = 1e9 * run / n;
    state.counters["undo_ns"] = 1e9 * undo / n;
    state.counters["bare_ns"] = 1e9 * bare / n;
    state.counters["ratio"] = (run + undo) / (2 * bare);
    state.counters["held_B"] = static_cast<double>(heldPerStep);
    state.counters["held_run_B"] = static_cast<double>(ranPerStep);
    state.counters["peak_B"] = static_cast<double>(peakPerStep);
    state.SetItemsProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_MultiProcessorMoveSteps)->Arg(100000)->Unit(benchmark::kMillisecond);

// A value item of `count` blocks one second apart, in memory.
class Series {
public:
    explicit Series(std::size_t count)
        : m_name("mem:/surveys/2024/line-0042/depth-" + std::to_string(count) + ".survey") {
        m_file = DAX::FileManager::GetFileManager().CreateFile(m_name);
        m_file->DefineItem(m_item, "depth", ItemSchema::Value("depth"));
        CDataBlock block(m_item, *m_file->GetItemSchema(m_item), 0.0);
        for (std::size_t i = 0; i < count; ++i) {
            block.m_time = static_cast<double>(i);
            block.SetDataAsDouble(0, 20.0 + 0.001 * static_cast<double>((i * 7919) % 1013));
            m_file->AddDataBlock(block);
        }
    }
    Series(const Series&) = delete;
    Series& operator=(const Series&) = delete;
    ~Series() { DAX::FileManager::GetFileManager().CloseFile(m_file); }

    DAX::FileAccess& File() { return *m_file; }
    const CDataId& Item() const { return m_item; }
    const CString& Name() const { return m_name; }

    // A time range selection from `from` to `to`, owned by the caller.
    TavDataSelection* Range(double from, double to) const {
        TavDataSelection* s = TavProc::TavDataSelectionCreator().MakeSelection(
            TavDataSelection::TIMERANGE, m_name, m_item, 0, 0, TavDataSelection::NO_ARRAY_INDEX);
        s->SetTimeMin(from);
        s->SetTimeMax(to);
        return s;
    }

private:
    CString m_name;
    CDataId m_item = CDataId::Device(2);
    DAX::FileAccess* m_file = nullptr;
};

// The host calls a smoothing step makes to find its neighbours and its block: true with `block`
// read where the block is there.
bool FindLikeAStep(DAX::FileAccess& file, const CDataId& item, double time, CDataBlock& block) {
    unsigned short status = 0;
    file.ClearEditIdSet();
    file.SetIncludeDeleted(item, false);
    double before = time;
    file.GetDataTime(item, DAX::SEARCH_BEFORE, before, true);
    double after = time;
    file.GetDataTime(item, DAX::SEARCH_AFTER, after, true);
    benchmark::DoNotOptimize(before + after);
    file.SetIncludeDeleted(item, true);
    double at = time;
    return file.GetDataBlock(item, DAX::SEARCH_AT_OR_AFTER, at, block, status, false);
}

CAttributeMap ValueShift(double shift) {
    CAttributeMap map = Map(ATTR_VALUESHIFT, shift);
    map.AppendNew(ATTR_ELTINDEX, CTavDouble(0.0));
    map.AppendNew(ATTR_ARRAYINDEX, CTavInt(65535));
    return map;
}

double ValueOf(const CDataBlock& block) {
    double v = 0.0;
    unsigned short status = 0;
    block.GetDataAsDouble(0, v, status, 1, false);
    return v;
}

// Value smoothing of every block of a 1e6-block item but the two at each end (which keep their
// values), through a time range selection, as the host runs it: run and undo timed. Clocked
// beside it, untimed by the framework: the bare host calls its steps make (per changed block the
// searches of a one-block selection's first step, then the block update, or in the undo the
// block put back), and a plain loop that walks the item, keeps the last five values and writes
// each mean with one block update. Counters per changed block: run, undo, bare (one pass),
// plain, the ratio of run plus undo to the two bare passes, the heap the processor holds after
// its run (what the undo history keeps) and the peak heap from the start of the run to the end
// of the undo.
void BM_SmoothMillionValues(benchmark::State& state) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    Series series(count);
    DAX::FileAccess& file = series.File();
    const CDataId& item = series.Item();
    std::unique_ptr<TavDataSelection> range(series.Range(0.0, static_cast<double>(count - 1)));
    const std::size_t changed = count - 4;
    double run = 0, undo = 0, bare = 0, plain = 0;
    std::size_t held = 0;
    std::size_t peak = 0;
    CAttributeMap shift = ValueShift(0.0);
    CDataBlock block;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<TavDataProcessor> smooth(
            TavProc::TavDataProcessorCreator().MakeProcessor(12));
        smooth->Init(*range, CAttributeMap());
        const std::size_t heapBefore = g_heapNow;
        g_heapPeak = g_heapNow;
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        smooth->DoProcessing();
        auto t1 = std::chrono::steady_clock::now();
        state.PauseTiming();
        held = g_heapNow - heapBefore;
        state.ResumeTiming();
        auto t2 = std::chrono::steady_clock::now();
        smooth->UndoProcessing();
        auto t3 = std::chrono::steady_clock::now();
        state.PauseTiming();
        peak = g_heapPeak - heapBefore;
        smooth.reset();

        // The bare host calls of the steps: a shift of zero and a put back of the block as read
        // leave the values as they are.
        auto t4 = std::chrono::steady_clock::now();
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t k = 2; k < count - 2; ++k) {
                if (FindLikeAStep(file, item, static_cast<double>(k), block)) {
                    if (pass == 0)
                        file.UpdateDataBlock(item, block.m_time, shift);
                    else
                        file.RestoreDataBlock(item, block);
                }
            }
        auto t5 = std::chrono::steady_clock::now();
        // The plain loop; its shifts are taken back by the one after it, untimed.
        std::vector<double> values;
        values.reserve(count);
        file.ForEachBlock(item, [&](const CDataBlock& b) {
            values.push_back(ValueOf(b));
            return true;
        });
        auto t6 = std::chrono::steady_clock::now();
        {
            file.SetIncludeDeleted(item, false);
            double window[5] = {};
            double times[5] = {};
            std::size_t filled = 0;
            unsigned short status = 0;
            double time = 0.0;
            for (bool ok =
                     file.GetDataBlock(item, DAX::SEARCH_AT_OR_AFTER, time, block, status, false);
                 ok; ok = file.GetDataBlock(item, DAX::SEARCH_NEXT, block, status, false)) {
                for (int i = 0; i < 4; ++i) {
                    window[i] = window[i + 1];
                    times[i] = times[i + 1];
                }
                window[4] = ValueOf(block);
                times[4] = block.m_time;
                if (++filled < 5)
                    continue;
                const double mean = (window[0] + window[1] + window[2] + window[3] + window[4]) / 5;
                shift.SetAttribValue(ATTR_VALUESHIFT, mean - window[2], false, 0);
                file.UpdateDataBlock(item, times[2], shift);
            }
        }
        auto t7 = std::chrono::steady_clock::now();
        for (std::size_t k = 0; k < count; ++k) {
            CDataBlock back(item, *file.GetItemSchema(item), static_cast<double>(k));
            back.SetDataAsDouble(0, values[k]);
            file.RestoreDataBlock(item, back);
        }
        shift.SetAttribValue(ATTR_VALUESHIFT, 0.0, false, 0);
        state.ResumeTiming();

        run += Seconds(t0, t1);
        undo += Seconds(t2, t3);
        bare += Seconds(t4, t5) / 2;
        plain += Seconds(t6, t7);
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(changed);
    state.counters["run_ns"] = 1e9 * run / n;
    state.counters["undo_ns"] = 1e9 * undo / n;
    state.counters["bare_ns"] = 1e9 * bare / n;
    state.counters["plain_ns"] = 1e9 * plain / n;
    state.counters["ratio"] = (run + undo) / (2 * bare);
    state.counters["held_B"] = static_cast<double>(held) / static_cast<double>(changed);
    state.counters["peak_B"] = static_cast<double>(peak) / static_cast<double>(changed);
    state.SetItemsProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_SmoothMillionValues)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The smoothing run of BM_SmoothMillionValues beside its parts that are not the library's own
// work, each made directly on the same item: host_run, every host call of the run's steps (the
// look at every step before any runs, then per step the searches, the update and the edited
// items of its change record); records, the change records, one per step, kept as the
// composite keeps them until its notification and given back; walk, the selection's walk that
// reads the values. Counters per changed block: run (timed), the three parts, and own, what
// the run takes beyond them: the library's own work.
void BM_SmoothRunParts(benchmark::State& state) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    Series series(count);
    DAX::FileAccess& file = series.File();
    const CDataId& item = series.Item();
    std::unique_ptr<TavDataSelection> range(series.Range(0.0, static_cast<double>(count - 1)));
    const std::size_t changed = count - 4;
    // A shift of zero leaves the values as they are.
    const CAttributeMap shift = ValueShift(0.0);
    double run = 0, hostRun = 0, records = 0, walk = 0;
    CDataBlock block;
    std::vector<CDataId> ids;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<TavDataProcessor> smooth(
            TavProc::TavDataProcessorCreator().MakeProcessor(12));
        smooth->Init(*range, CAttributeMap());
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        smooth->DoProcessing();
        auto t1 = std::chrono::steady_clock::now();
        state.PauseTiming();
        smooth->UndoProcessing();
        smooth.reset();

        auto t2 = std::chrono::steady_clock::now();
        for (std::size_t k = 2; k < count - 2; ++k)
            file.UpdateKeepsFinite(item, static_cast<double>(k), shift);
        for (std::size_t k = 2; k < count - 2; ++k) {
            if (FindLikeAStep(file, item, static_cast<double>(k), block))
                file.UpdateDataBlock(item, block.m_time, shift);
            ids.clear();
            file.GetEditIds(ids);
        }
        auto t3 = std::chrono::steady_clock::now();
        {
            NFData kept;
            kept.Reserve(changed);
            NFData::DataUpdate record;
            record.fileName = series.Name();
            record.dataIds.push_back(item);
            for (std::size_t k = 2; k < count - 2; ++k) {
                record.startTime = static_cast<double>(k - 1);
                record.endTime = static_cast<double>(k + 1);
                kept.Add(record);
            }
        }
        auto t4 = std::chrono::steady_clock::now();
        {
            std::unique_ptr<TavDataSelection> walker(range->MakeCopy());
            unsigned short status = 0;
            double sum = 0.0;
            for (bool ok = walker->GetFirst(block, status, false); ok;
                 ok = walker->GetNext(block, status, false))
                sum += ValueOf(block);
            benchmark::DoNotOptimize(sum);
        }
        auto t5 = std::chrono::steady_clock::now();
        state.ResumeTiming();

        run += Seconds(t0, t1);
        hostRun += Seconds(t2, t3);
        records += Seconds(t3, t4);
        walk += Seconds(t4, t5);
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(changed);
    state.counters["run_ns"] = 1e9 * run / n;
    state.counters["host_run_ns"] = 1e9 * hostRun / n;
    state.counters["records_ns"] = 1e9 * records / n;
    state.counters["walk_ns"] = 1e9 * walk / n;
    state.counters["own_ns"] = 1e9 * (run - hostRun - records - walk) / n;
    state.SetItemsProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_SmoothRunParts)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The heap an edit keeps for its undo, per block it changed, once it has run: what the undo
// history holds of it. Processor type 12 (value smoothing), 8 (linear value interpolation), 7
// (cubic value interpolation) or 1 (delete) over a time range selection of a 1e6-block value
// item that leaves two blocks at each end as neighbours. Timed: the run; the undo, untimed,
// puts the item back for the next iteration. Counters: held and peak heap per changed block.
void BM_HeldPerChangedBlock(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const std::size_t count = 1000000;
    Series series(count);
    std::unique_ptr<TavDataSelection> range(series.Range(2.0, static_cast<double>(count - 3)));
    const CAttributeMap del = Map(ATTR_SETDELETEFLAG, 1.0);
    const std::size_t changed = count - 4;
    std::size_t held = 0;
    std::size_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<TavDataProcessor> p(TavProc::TavDataProcessorCreator().MakeProcessor(type));
        p->Init(*range, type == 1 ? del : CAttributeMap());
        const std::size_t heapBefore = g_heapNow;
        g_heapPeak = g_heapNow;
        state.ResumeTiming();
        p->DoProcessing();
        state.PauseTiming();
        held = g_heapNow - heapBefore;
        peak = g_heapPeak - heapBefore;
        p->UndoProcessing();
        p.reset();
        state.ResumeTiming();
    }
    state.counters["held_B"] = static_cast<double>(held) / static_cast<double>(changed);
    state.counters["peak_B"] = static_cast<double>(peak) / static_cast<double>(changed);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(changed));
}
BENCHMARK(BM_HeldPerChangedBlock)
    ->ArgName("type")
    ->Arg(12)
    ->Arg(8)
    ->Arg(7)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

BENCHMARK_MAIN();
