// Gap filling over a computation of 1e6 blocks, one a second, with 10 to 4000 gaps of 10
// missing blocks each spread evenly over it, and a linked device with blocks at the same times:
// the whole DoProcessing of a time range over the series. With 0 gaps it measures the walk alone.
//
// The walk runs the step composite after every gap it fills, and each run runs every fill step
// made so far, so with g gaps the steps run g(g+1)/2 times: the fills' share grows with the
// square of the gap count, the walk's share with the number of blocks.
//
// Beside it, the host calls of those step runs alone, made in a plain loop (the searches of each
// step's window and block, then per new block its add, the search that stands on it and its
// move): the floor that the library's share of a step run stands on.
#include "TavProcessors.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr long kBlocks = 1000000;
constexpr int kMissing = 10;
constexpr int kFillGap = 13;

struct Series {
    DAX::FileAccess* file = nullptr;
    std::string name;
    CDataId comp = CDataId::Computation(1);
    CDataId device = CDataId::Device(2);
    double last = 0.0;

    // kBlocks blocks a second apart, with `gaps` runs of kMissing missing blocks spread evenly.
    explicit Series(long gaps) {
        static int counter = 0;
        name = "mem:bench-fill-gaps-" + std::to_string(counter++);
        file = DAX::FileManager::GetFileManager().CreateFile(name.c_str());
        file->DefineItem(comp, "computed track", ItemSchema::Position());
        file->DefineItem(device, "GNSS", ItemSchema::Position());
        file->DefineComputation(comp, device);
        CDataBlock compBlock(comp, ItemSchema::Position());
        CDataBlock deviceBlock(device, ItemSchema::Position());
        const long every = gaps > 0 ? kBlocks / (gaps + 1) : kBlocks + 1;
        double t = 0.0;
        for (long i = 0; i < kBlocks; ++i) {
            if (i > 0 && i % every == 0 && i / every <= gaps)
                t += kMissing;
            compBlock.m_time = t;
            compBlock.SetDataAsDouble(0, 500000.0 + 0.5 * t);
            compBlock.SetDataAsDouble(1, 6100000.0 - 0.25 * t);
            file->AddDataBlock(compBlock);
            deviceBlock.m_time = t;
            deviceBlock.SetDataAsDouble(0, t);
            file->AddDataBlock(deviceBlock);
            last = t;
            t += 1.0;
        }
    }
    ~Series() { DAX::FileManager::GetFileManager().CloseFile(file); }

    // A processor of `type` on the range from the third block to the one before the last, which
    // leaves the two earlier and one later neighbours the sampling step needs.
    std::unique_ptr<TavProc::TavDataProcessor> Processor(int type) const {
        std::unique_ptr<TavProc::TavDataSelection> range(
            TavProc::TavDataSelectionCreator().MakeSelection(
                TavProc::TavDataSelection::TIMERANGE, name.c_str(), comp, 0, 1,
                TavProc::TavDataSelection::NO_ARRAY_INDEX));
        range->SetTimeMin(2.0);
        range->SetTimeMax(last - 1.0);
        std::unique_ptr<TavProc::TavDataProcessor> p(
            TavProc::TavDataProcessorCreator().MakeProcessor(type));
        p->Init(*range, CAttributeMap());
        return p;
    }
};

// Each iteration fills a fresh series; building it is not timed.
void BM_FillGaps(benchmark::State& state) {
    const long gaps = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        auto series = std::make_unique<Series>(gaps);
        auto processor = series->Processor(kFillGap);
        state.ResumeTiming();
        bool ok = processor->DoProcessing();
        state.PauseTiming();
        if (!ok || series->file->GetBlockCount(series->comp) !=
                       static_cast<std::size_t>(kBlocks + gaps * kMissing)) {
            state.SkipWithError(("the gaps were not filled: " + std::to_string(ok) + " " +
                                 std::to_string(series->file->GetBlockCount(series->comp)))
                                    .c_str());
            break;
        }
        processor.reset();
        series.reset();
        state.ResumeTiming();
    }
    state.counters["gaps"] = static_cast<double>(gaps);
    state.counters["step_runs"] = static_cast<double>(gaps * (gaps + 1) / 2);
}
BENCHMARK(BM_FillGaps)->Arg(0)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);
// The growth with the gap count, each doubling once.
BENCHMARK(BM_FillGaps)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The step runs of a fill of `gaps` gaps made as bare host calls: after gap i, the steps of gaps
// 0 to i, each from its gap start. The device copies and the walk are left out.
void BM_FillGapsBareHostCalls(benchmark::State& state) {
    const long gaps = state.range(0);
    struct Gap {
        double start;
        int count;
    };
    for (auto _ : state) {
        state.PauseTiming();
        auto series = std::make_unique<Series>(gaps);
        DAX::FileAccess& file = *series->file;
        const CDataId item = series->comp;
        std::vector<Gap> found;
        double previous = 0.0;
        bool have = false;
        file.ForEachBlock(item, [&](const CDataBlock& block) {
            if (have && block.m_time - previous > 1.5)
                found.push_back(Gap{previous, static_cast<int>(block.m_time - previous + 0.5) - 1});
            have = true;
            previous = block.m_time;
            return true;
        });
        CAttributeMap shift;
        shift.AppendNew(ATTR_SHIFTX, CTavDouble(0.0));
        shift.AppendNew(ATTR_SHIFTY, CTavDouble(0.0));
        CTavType* shiftX = const_cast<CTavType*>(shift.GetRecord(0).GetValue());
        CTavType* shiftY = const_cast<CTavType*>(shift.GetRecord(1).GetValue());
        CDataBlock block;
        std::vector<CDataId> edited;
        state.ResumeTiming();
        for (std::size_t last = 0; last < found.size(); ++last) {
            for (std::size_t g = 0; g <= last; ++g) {
                file.ClearEditIdSet();
                file.SetIncludeDeleted(item, false);
                double before = found[g].start;
                file.GetDataTime(item, DAX::SEARCH_BEFORE, before, true);
                double after = found[g].start;
                file.GetDataTime(item, DAX::SEARCH_AFTER, after, true);
                file.SetIncludeDeleted(item, true);
                double at = found[g].start;
                unsigned short status = 0;
                file.GetDataBlock(item, DAX::SEARCH_AT_OR_AFTER, at, block, status, false);
                double t = block.m_time;
                double x = 0.0;
                double y = 0.0;
                for (int k = 1; k <= found[g].count; ++k) {
                    t += 1.0;
                    x += 0.5;
                    y -= 0.25;
                    block.m_time = t;
                    block.SetStatus(0);
                    file.AddDataBlock(block);
                    shiftX->SetFromDouble(x);
                    shiftY->SetFromDouble(y);
                    double here = t;
                    file.GetDataTime(item, DAX::SEARCH_AT_OR_AFTER, here, false);
                    file.UpdateDataBlock(item, t, shift);
                }
                double start = found[g].start;
                file.GetDataTime(item, DAX::SEARCH_AT_OR_AFTER, start, false);
                edited.clear();
                file.GetEditIds(edited);
            }
        }
        state.PauseTiming();
        if (found.size() != static_cast<std::size_t>(gaps) ||
            file.GetBlockCount(item) != static_cast<std::size_t>(kBlocks + gaps * kMissing)) {
            state.SkipWithError("the gaps were not filled");
            break;
        }
        series.reset();
        state.ResumeTiming();
    }
    state.counters["gaps"] = static_cast<double>(gaps);
}
BENCHMARK(BM_FillGapsBareHostCalls)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
