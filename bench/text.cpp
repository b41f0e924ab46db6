// The tool's text in and out beside their limits on this machine, over a track of 1e6 fixes
// (time, x, y, as a CSV table of seconds and millimetres):
// - CsvImport: the CSV importer over the text in memory, against ParseLimit, a bare loop that
//   finds the lines and fields of the same text and reads every number with std::from_chars;
// - CsvExport: the CSV export of the imported file to a stream that keeps nothing, against
//   WriteLimit, a bare loop that writes the same rows with std::to_chars into one buffer.
#include "toolkit/import/ImportData.h"
#include "toolkit/import/ImportWriter.h"
#include "toolkit/import/Importer.h"
#include "toolkit/report/CsvExporter.h"
#include "toolkit/survey/SurveyStore.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

constexpr long kFixes = 1000000;

double X(long i) {
    return 650000.0 + 0.2 * static_cast<double>(i) +
           30.0 * std::sin(static_cast<double>(i) / 300.0);
}
double Y(long i) {
    return 6100000.0 + 0.1 * static_cast<double>(i) +
           20.0 * std::cos(static_cast<double>(i) / 500.0);
}

const std::string& TrackText() {
    static const std::string text = [] {
        std::string t = "time,x,y\n";
        char line[96];
        for (long i = 0; i < kFixes; ++i) {
            int n =
                std::snprintf(line, sizeof line, "%ld,%.3f,%.3f\n", 1700000000L + i, X(i), Y(i));
            t.append(line, static_cast<std::size_t>(n));
        }
        return t;
    }();
    return text;
}

void BM_ParseLimit(benchmark::State& state) {
    const std::string& text = TrackText();
    for (auto _ : state) {
        double sum = 0.0;
        const char* p = text.data() + text.find('\n') + 1;
        const char* end = text.data() + text.size();
        while (p < end) {
            for (int field = 0; field < 3; ++field) {
                double v = 0.0;
                auto r = std::from_chars(p, end, v);
                sum += v;
                p = r.ptr + 1; // over the comma or the line end
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * TrackText().size()));
}
BENCHMARK(BM_ParseLimit)->Unit(benchmark::kMillisecond);

void BM_CsvImport(benchmark::State& state) {
    const std::string& text = TrackText();
    for (auto _ : state) {
        tavproc::ImportData data;
        std::string error;
        if (!tavproc::Importer::ImportText(text, "track.csv", tavproc::ImportOptions(), data,
                                           error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(data.series.size());
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * TrackText().size()));
}
BENCHMARK(BM_CsvImport)->Unit(benchmark::kMillisecond);

void BM_WriteLimit(benchmark::State& state) {
    std::vector<double> xs(kFixes), ys(kFixes);
    for (long i = 0; i < kFixes; ++i) {
        xs[i] = X(i);
        ys[i] = Y(i);
    }
    std::string out;
    for (auto _ : state) {
        out.clear();
        out.reserve(TrackText().size() + 64);
        char cell[64];
        for (long i = 0; i < kFixes; ++i) {
            out.append(cell, std::to_chars(cell, cell + sizeof cell, 1700000000.0 + i,
                                           std::chars_format::fixed, 6)
                                 .ptr);
            out.push_back(',');
            out.append(
                cell,
                std::to_chars(cell, cell + sizeof cell, xs[i], std::chars_format::fixed, 3).ptr);
            out.push_back(',');
            out.append(
                cell,
                std::to_chars(cell, cell + sizeof cell, ys[i], std::chars_format::fixed, 3).ptr);
            out.append(",0\n");
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_WriteLimit)->Unit(benchmark::kMillisecond);

// Counts what it is given and keeps nothing.
class NullBuffer : public std::streambuf {
protected:
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    int overflow(int c) override { return c; }
};

void BM_CsvExport(benchmark::State& state) {
    tavproc::ImportData data;
    std::string error;
    tavproc::SurveyStore store;
    if (!tavproc::Importer::ImportText(TrackText(), "track.csv", tavproc::ImportOptions(), data,
                                       error) ||
        !store.CreateInMemory("bench-text", error) ||
        !tavproc::ImportWriter::Write(data, *store.Access(), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    tavproc::ExportOptions options;
    options.isoTime = false;
    for (auto _ : state) {
        NullBuffer buffer;
        std::ostream out(&buffer);
        if (!tavproc::CsvExporter::Write(*store.Access(), "track.survey", options, out, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}
BENCHMARK(BM_CsvExport)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
