// Value smoothing and cubic value interpolation over a run of 1e5 blocks of a 1e6-block item,
// beside plain loops that do the same arithmetic straight on the file access and write every
// block with UpdateDataBlock. The processors run through the factories as the host runs them;
// their undo, which puts the values back for the next iteration, is not timed. At the end the
// program prints each processor's time per block and its ratio to the plain loop.
#include "TavProcessors.h"
#include "host/Matrix.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr long kItemBlocks = 1000000;
constexpr long kRunBlocks = 100000;
constexpr double kFrom = 450000.0; // the run: blocks kFrom to kFrom + kRunBlocks - 1
constexpr double kTo = kFrom + kRunBlocks - 1;

struct Fixture {
    DAX::FileAccess* file = nullptr;
    CDataId item = CDataId::Device(1);
};

Fixture& Get() {
    static std::unique_ptr<Fixture> fixture;
    if (fixture)
        return *fixture;
    fixture = std::make_unique<Fixture>();
    fixture->file = DAX::FileManager::GetFileManager().CreateFile("mem:bench-values");
    fixture->file->DefineItem(fixture->item, "depth", ItemSchema::Value("depth"));
    CDataBlock block(fixture->item, ItemSchema::Value("depth"), 0);
    for (long i = 0; i < kItemBlocks; ++i) {
        block.m_time = static_cast<double>(i);
        block.SetDataAsDouble(0, 20.0 + std::sin(i * 0.01) + 0.1 * ((i * 7919) % 13));
        fixture->file->AddDataBlock(block);
    }
    return *fixture;
}

void SetBlocksCounter(benchmark::State& state) {
    state.counters["per_block"] = benchmark::Counter(
        kRunBlocks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The processor of `type` on a time range selection of the run, as the host makes it.
void RunProcessor(benchmark::State& state, int type) {
    Fixture& f = Get();
    std::unique_ptr<TavProc::TavDataSelection> range(
        TavProc::TavDataSelectionCreator().MakeSelection(
            TavProc::TavDataSelection::TIMERANGE, "mem:bench-values", f.item, 0, 0,
            TavProc::TavDataSelection::NO_ARRAY_INDEX));
    range->SetTimeMin(kFrom);
    range->SetTimeMax(kTo);
    for (auto _ : state) {
        std::unique_ptr<TavProc::TavDataProcessor> p(
            TavProc::TavDataProcessorCreator().MakeProcessor(type));
        p->Init(*range, CAttributeMap());
        if (!p->DoProcessing())
            state.SkipWithError("processing failed");
        state.PauseTiming();
        p->UndoProcessing();
        p.reset();
        state.ResumeTiming();
    }
    SetBlocksCounter(state);
}

void BM_ValueSmooth(benchmark::State& state) {
    RunProcessor(state, 12);
}

void BM_ValueCubic(benchmark::State& state) {
    RunProcessor(state, 7);
}

CAttributeMap ShiftMap() {
    CAttributeMap map;
    map.AppendNew(ATTR_VALUESHIFT, CTavDouble(0.0));
    map.AppendNew(ATTR_ELTINDEX, CTavDouble(0.0));
    map.AppendNew(ATTR_ARRAYINDEX, CTavInt(65535));
    return map;
}

double ValueOf(const CDataBlock& block) {
    double v = 0;
    unsigned short status = 0;
    block.GetDataAsDouble(0, v, status, 1, false);
    return v;
}

// Five-point moving average over the run and its two neighbours each side, every mean from the
// values as read, each correction written with UpdateDataBlock.
void BM_PlainSmooth(benchmark::State& state) {
    Fixture& f = Get();
    CAttributeMap map = ShiftMap();
    CDataBlock block;
    unsigned short status = 0;
    for (auto _ : state) {
        f.file->SetIncludeDeleted(f.item, false);
        double time = kFrom - 2;
        double window[5] = {};
        double times[5] = {};
        int filled = 0;
        for (bool ok =
                 f.file->GetDataBlock(f.item, DAX::SEARCH_AT_OR_AFTER, time, block, status, false);
             ok && block.m_time <= kTo + 2;
             ok = f.file->GetDataBlock(f.item, DAX::SEARCH_NEXT, block, status, false)) {
            for (int i = 0; i < 4; ++i) {
                window[i] = window[i + 1];
                times[i] = times[i + 1];
            }
            window[4] = ValueOf(block);
            times[4] = block.m_time;
            if (++filled < 5)
                continue;
            double mean = (window[0] + window[1] + window[2] + window[3] + window[4]) / 5.0;
            map.SetAttribValue(ATTR_VALUESHIFT, mean - window[2], false, 0);
            benchmark::DoNotOptimize(f.file->UpdateDataBlock(f.item, times[2], map));
        }
    }
    SetBlocksCounter(state);
}

// The cubic in time through the two neighbours each side of the run, solved per block with the
// same matrix inverse, each correction written with UpdateDataBlock.
void BM_PlainCubic(benchmark::State& state) {
    Fixture& f = Get();
    CAttributeMap map = ShiftMap();
    CDataBlock block;
    unsigned short status = 0;
    for (auto _ : state) {
        f.file->SetIncludeDeleted(f.item, false);
        double t[4] = {kFrom, kFrom, kTo, kTo};
        double v[4];
        f.file->GetDataBlock(f.item, DAX::SEARCH_BEFORE, t[1], block, status, false);
        v[1] = ValueOf(block);
        f.file->GetDataBlock(f.item, DAX::SEARCH_PREVIOUS, block, status, false);
        t[0] = block.m_time;
        v[0] = ValueOf(block);
        f.file->GetDataBlock(f.item, DAX::SEARCH_AFTER, t[2], block, status, false);
        v[2] = ValueOf(block);
        f.file->GetDataBlock(f.item, DAX::SEARCH_NEXT, block, status, false);
        t[3] = block.m_time;
        v[3] = ValueOf(block);
        double time = kFrom;
        for (bool ok =
                 f.file->GetDataBlock(f.item, DAX::SEARCH_AT_OR_AFTER, time, block, status, false);
             ok && block.m_time <= kTo;
             ok = f.file->GetDataBlock(f.item, DAX::SEARCH_NEXT, block, status, false)) {
            double rows[16];
            col_vector samples(4);
            for (int i = 0; i < 4; ++i) {
                double s = t[i] - t[1];
                rows[4 * i] = 1.0;
                rows[4 * i + 1] = s;
                rows[4 * i + 2] = s * s;
                rows[4 * i + 3] = s * s * s;
                samples[i] = v[i];
            }
            col_vector k = Matrix(4, 4, rows).inv() * samples;
            double s = block.m_time - t[1];
            double correction = k[0] + k[1] * s + k[2] * s * s + k[3] * s * s * s - ValueOf(block);
            map.SetAttribValue(ATTR_VALUESHIFT, correction, false, 0);
            benchmark::DoNotOptimize(f.file->UpdateDataBlock(f.item, block.m_time, map));
        }
    }
    SetBlocksCounter(state);
}

BENCHMARK(BM_ValueSmooth)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainSmooth)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ValueCubic)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainCubic)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the time per iteration of every benchmark of the run for the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                m_seconds[run.run_name.function_name] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    void PrintRatio(const char* processor, const char* plain) const {
        auto p = m_seconds.find(processor);
        auto q = m_seconds.find(plain);
        if (p == m_seconds.end() || q == m_seconds.end())
            return;
        std::printf("%-16s %8.1f ns per block, %6.1f x %s (%.1f ns per block)\n", processor,
                    p->second / kRunBlocks * 1e9, p->second / q->second, plain,
                    q->second / kRunBlocks * 1e9);
    }

private:
    std::map<std::string, double> m_seconds;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_ValueSmooth", "BM_PlainSmooth");
    reporter.PrintRatio("BM_ValueCubic", "BM_PlainCubic");
    benchmark::Shutdown();
    return 0;
}
