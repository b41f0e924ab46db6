// `tavproc qc` over a track of a million fixes (the detectors with their defaults: spikes,
// jumps, repeats, stuck values), against one plain loop computing the same measures over the
// same arrays: the running median of seven, the median of the five pair midpoints, the median
// of the ten steps around each fix, the step to the fix before, equality with it.
#include "toolkit/report/QcReport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kFixes = 1000000;

const tavproc::QcData& Track() {
    static tavproc::QcData data = [] {
        tavproc::QcData d;
        d.series.name = "position";
        d.series.position = true;
        d.series.elements = {"X", "Y"};
        d.series.width = 2;
        std::mt19937 random(7);
        std::normal_distribution<double> gauss(0.0, 0.4);
        for (std::size_t i = 0; i < kFixes; ++i) {
            d.series.times.push_back(static_cast<double>(i));
            const double spike = i % 997 == 0 ? 25.0 : 0.0;
            d.series.values.push_back(500000.0 + 2.5 * std::sin(i * 1e-3) * 100 + gauss(random) +
                                      spike);
            d.series.values.push_back(6000000.0 + 2.5 * static_cast<double>(i) + gauss(random));
            d.series.deleted.push_back(0);
        }
        d.row.assign(kFixes, tavproc::QcData::NONE);
        return d;
    }();
    return data;
}

double Median(double* v, std::size_t n) {
    std::nth_element(v, v + n / 2, v + n);
    const double upper = v[n / 2];
    return n % 2 ? upper : 0.5 * (upper + *std::max_element(v, v + n / 2));
}

void BM_QcReport(benchmark::State& state) {
    const tavproc::QcData& data = Track();
    for (auto _ : state) {
        tavproc::QcReport report;
        std::string error;
        if (!tavproc::QcReport::Make(data, tavproc::QcReport::DefaultRules(data), report, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(report.picked);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFixes));
}

void BM_PlainLoop(benchmark::State& state) {
    const tavproc::QcData& data = Track();
    const std::vector<double>& v = data.series.values;
    const std::size_t n = kFixes;
    for (auto _ : state) {
        std::vector<double> steps(n, 0.0), r(n, 0.0), mids;
        mids.reserve(n);
        for (std::size_t i = 1; i < n; ++i)
            steps[i] = std::hypot(v[2 * i] - v[2 * i - 2], v[2 * i + 1] - v[2 * i - 1]);
        std::size_t repeats = 0, jumps = 0, stuck = 0, run = 1;
        double xs[7], ys[7], st[10];
        for (std::size_t k = 0; k < n; ++k) {
            if (k > 0) {
                const bool same = steps[k] == 0.0;
                repeats += same;
                jumps += steps[k] > 25.0;
                run = same ? run + 1 : 1;
                stuck += run == 10;
            }
            const std::size_t from = k >= 3 ? k - 3 : 0, to = std::min(n - 1, k + 3);
            std::size_t w = 0;
            for (std::size_t j = from; j <= to; ++j, ++w) {
                xs[w] = v[2 * j];
                ys[w] = v[2 * j + 1];
            }
            double best = std::hypot(v[2 * k] - Median(xs, w), v[2 * k + 1] - Median(ys, w));
            const std::size_t pairs = std::min<std::size_t>({5, k, n - 1 - k});
            if (pairs >= 3) {
                for (std::size_t j = 1; j <= pairs; ++j) {
                    xs[j - 1] = 0.5 * (v[2 * (k - j)] + v[2 * (k + j)]);
                    ys[j - 1] = 0.5 * (v[2 * (k - j) + 1] + v[2 * (k + j) + 1]);
                }
                const double mid =
                    std::hypot(v[2 * k] - Median(xs, pairs), v[2 * k + 1] - Median(ys, pairs));
                best = std::min(best, mid);
                mids.push_back(mid);
            }
            std::size_t s = 0;
            for (std::size_t j = k >= 5 ? k - 4 : 1; j <= k + 5 && j < n; ++j)
                st[s++] = steps[j];
            r[k] = best + 0.0 * Median(st, s);
        }
        const double typical = Median(mids.data(), mids.size());
        std::size_t spikes = 0;
        for (std::size_t k = 0; k < n; ++k)
            spikes += r[k] > std::max(6.0 * typical, 3.0);
        benchmark::DoNotOptimize(spikes + repeats + jumps + stuck);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFixes));
}

} // namespace

BENCHMARK(BM_QcReport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
