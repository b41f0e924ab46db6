// tavproc's commands as a user runs them, timed whole in process (parsing the command line,
// opening, reading, editing, committing and closing the survey data file on disk):
// - import of a simulated NMEA log of about a million lines (two and a half days at 1 Hz);
// - edit: smoothing of 100 000 positions of a survey data file of a million positions;
// - info of CSV tables of a thousand to 64 000 value columns;
// - reading the million positions into columns (SeriesReader), the C++ side of
//   bench/python/numpy_access.py.
//
// `bench_tavproc_commands --make-inputs=FOLDER` only writes the inputs (survey.nmea,
// track.survey) into FOLDER, so that the same commands can be timed as whole processes:
//   /usr/bin/time -v tavproc import FOLDER/survey.nmea -o FOLDER/out.survey --force
//   /usr/bin/time -v tavproc edit FOLDER/track.survey --points +100000 +199999 smooth
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/import/ImportData.h"
#include "toolkit/import/ImportWriter.h"
#include "toolkit/simulate/SurveySimulator.h"
#include "toolkit/survey/SeriesReader.h"
#include "toolkit/survey/SurveyStore.h"
#include "tools/tavproc/ToolApp.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kTrackBlocks = 1000000;

// Runs one tavproc command; a failure stops the benchmark with its message.
bool RunCommand(benchmark::State& state, const std::vector<std::string>& args) {
    std::istringstream in;
    std::ostringstream out, err;
    tavproc::ToolApp app(in, out, err);
    if (app.Run(args) != 0) {
        state.SkipWithError(("tavproc " + args[0] + " failed: " + err.str()).c_str());
        return false;
    }
    return true;
}

// About a million lines: the simulator writes four sentences a second and a ZDA a minute.
bool WriteLog(const std::string& path, std::size_t& lines) {
    tavproc::SurveySimulator::Options options;
    options.duration = 250000.0;
    tavproc::SurveySimulator simulator(options);
    tavproc::SurveySimulator::Truth truth;
    std::string text = simulator.MakeNmea(truth);
    lines = 0;
    for (char c : text)
        lines += c == '\n';
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

// A survey data file of a million positions a second apart along parallel lines.
bool WriteTrack(const std::string& path) {
    tavproc::ImportData data;
    data.source = "bench";
    data.format = "CSV";
    tavproc::ImportSeries position;
    position.name = "position";
    position.position = true;
    position.elements = {"X", "Y"};
    for (std::size_t i = 0; i < kTrackBlocks; ++i) {
        double along = std::fmod(2.5 * static_cast<double>(i), 1500.0);
        position.times.push_back(1.7e9 + static_cast<double>(i));
        position.values.push_back(500000.0 + along);
        position.values.push_back(6000000.0 + 50.0 * static_cast<double>(i / 600) +
                                  0.4 * std::sin(static_cast<double>(i)));
    }
    data.series.push_back(std::move(position));
    std::filesystem::remove(path);
    tavproc::SurveyStore store;
    std::string error;
    if (!store.Create(path, true, error) ||
        !tavproc::ImportWriter::Write(data, *store.Access(), error) || !store.Commit(error)) {
        std::cerr << error << "\n";
        return false;
    }
    return true;
}

// A folder of this run's inputs, made once and removed at exit.
class Inputs {
public:
    static Inputs& Get() {
        static Inputs inputs;
        return inputs;
    }
    ~Inputs() { std::filesystem::remove_all(m_folder); }

    std::string Log() {
        if (m_log.empty()) {
            m_log = m_folder + "/survey.nmea";
            if (!WriteLog(m_log, m_lines))
                m_log.clear();
        }
        return m_log;
    }
    std::size_t LogLines() const { return m_lines; }
    std::string Track() {
        if (m_track.empty()) {
            m_track = m_folder + "/track.survey";
            if (!WriteTrack(m_track))
                m_track.clear();
        }
        return m_track;
    }
    std::string Path(const std::string& name) const { return m_folder + "/" + name; }

private:
    Inputs()
        : m_folder((std::filesystem::temp_directory_path() /
                    ("tavproc-bench-" + std::to_string(::getpid())))
                       .string()) {
        std::filesystem::create_directories(m_folder);
    }
    std::string m_folder, m_log, m_track;
    std::size_t m_lines = 0;
};

void BM_ImportNmeaLog(benchmark::State& state) {
    Inputs& inputs = Inputs::Get();
    const std::string log = inputs.Log();
    if (log.empty()) {
        state.SkipWithError("cannot write the log");
        return;
    }
    const std::string survey = inputs.Path("imported.survey");
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(survey);
        state.ResumeTiming();
        if (!RunCommand(state, {"import", log, "-o", survey}))
            return;
    }
    state.counters["lines"] = static_cast<double>(inputs.LogLines());
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(inputs.LogLines()) *
                                                       static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportNmeaLog)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_EditSmoothOneTenthOfAMillionPositions(benchmark::State& state) {
    Inputs& inputs = Inputs::Get();
    const std::string pristine = inputs.Track();
    if (pristine.empty()) {
        state.SkipWithError("cannot write the track");
        return;
    }
    const std::string survey = inputs.Path("edited.survey");
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(pristine, survey,
                                   std::filesystem::copy_options::overwrite_existing);
        state.ResumeTiming();
        if (!RunCommand(state, {"edit", survey, "--points", "+100000", "+199999", "smooth"}))
            return;
    }
    state.counters["positions"] = 100000;
}
BENCHMARK(BM_EditSmoothOneTenthOfAMillionPositions)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// The million positions of the track read into columns (times, X and Y, deleted marks) from a
// file open for reading: what the Python module's Survey.blocks does before it hands the
// columns to numpy.
void BM_ReadMillionPositions(benchmark::State& state) {
    const std::string track = Inputs::Get().Track();
    tavproc::SurveyStore store;
    std::string error;
    if (track.empty() || !store.OpenForReading(track, error)) {
        state.SkipWithError(("cannot open the track: " + error).c_str());
        return;
    }
    const CDataId item = tavproc::SurveyLayout::PositionItem(*store.Access());
    for (auto _ : state) {
        tavproc::Series series;
        if (!tavproc::SeriesReader::Read(*store.Access(), item, series, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(series.values.data());
    }
    state.counters["blocks"] = static_cast<double>(kTrackBlocks);
}
BENCHMARK(BM_ReadMillionPositions)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// `info` of a CSV table of state.range(0) value columns and three rows, read on the fly: the cost
// grows in proportion to the columns (each becomes two items), not with their square.
void BM_InfoOfAWideTable(benchmark::State& state) {
    const std::size_t columns = static_cast<std::size_t>(state.range(0));
    const std::string table = Inputs::Get().Path("wide-" + std::to_string(columns) + ".csv");
    {
        std::ofstream out(table, std::ios::binary);
        out << "time";
        for (std::size_t c = 0; c < columns; ++c)
            out << ",v" << c;
        out << "\n";
        for (int row = 0; row < 3; ++row) {
            out << 1.7e9 + row;
            for (std::size_t c = 0; c < columns; ++c)
                out << "," << row;
            out << "\n";
        }
    }
    for (auto _ : state)
        if (!RunCommand(state, {"info", table}))
            return;
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_InfoOfAWideTable)
    ->Unit(benchmark::kMillisecond)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Arg(64000)
    ->Complexity(benchmark::oN)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    const char* const flag = "--make-inputs=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) != 0)
            continue;
        std::string folder = argv[i] + std::strlen(flag);
        std::filesystem::create_directories(folder);
        std::size_t lines = 0;
        if (!WriteLog(folder + "/survey.nmea", lines) || !WriteTrack(folder + "/track.survey"))
            return 1;
        std::cout << "wrote " << folder << "/survey.nmea (" << lines << " lines) and " << folder
                  << "/track.survey (" << kTrackBlocks << " positions)\n";
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
