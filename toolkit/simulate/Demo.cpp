#include "toolkit/simulate/Demo.h"

#include "toolkit/common/OutputFile.h"
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/common/TimeText.h"
#include "toolkit/edit/EditPlanParser.h"
#include "toolkit/edit/EditRunner.h"
#include "toolkit/import/ImportWriter.h"
#include "toolkit/import/Importer.h"
#include "toolkit/report/CsvExporter.h"
#include "toolkit/report/InfoReport.h"
#include "toolkit/report/SvgPlot.h"
#include "toolkit/simulate/SurveySimulator.h"
#include "toolkit/survey/SeriesReader.h"
#include "toolkit/survey/SurveyStore.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace tavproc {

namespace {

std::string Seconds(double t) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", t);
    return buffer;
}

} // namespace

bool Demo::Run(const std::string& folder, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "cannot make the folder '" + folder + "': " + ec.message();
        return false;
    }
    const std::string nmeaPath = folder + "/survey-line.nmea";
    const std::string tidePath = folder + "/tide.txt";
    const std::string surveyPath = folder + "/survey-line.survey";
    const std::string csvPath = folder + "/survey-line.csv";
    const std::string trackPlot = folder + "/track.svg";
    const std::string tidePlot = folder + "/tide.svg";
    OutputRules rules;
    rules.force = m_force;
    // Every file is checked before the first is written, so that a refused demo changes
    // nothing.
    for (const std::string* path :
         {&nmeaPath, &tidePath, &surveyPath, &csvPath, &trackPlot, &tidePlot})
        if (!OutputFile::Check(*path, rules, error))
            return false;
    auto writeText = [&rules](const std::string& path, const std::string& text, std::string& why) {
        return OutputFile::WriteWhole(path, text, rules, why);
    };

    // 1. The logs a user would bring home.
    SurveySimulator simulator;
    SurveySimulator::Truth truth;
    if (!writeText(nmeaPath, simulator.MakeNmea(truth), error) ||
        !writeText(tidePath, simulator.MakeTide(), error))
        return false;
    m_out << "simulated two hours of survey lines at 1 Hz: " << nmeaPath << ", " << tidePath
          << "\n  " << truth.spikes.size() << " spikes, " << truth.ghosts.size()
          << " fixes thrown to a multipath ghost, a run of bad fixes at "
          << TimeText::FormatTimeOfDay(truth.badRunStart) << ", dropouts at "
          << TimeText::FormatTimeOfDay(truth.dropouts[0].first) << " and "
          << TimeText::FormatTimeOfDay(truth.dropouts[1].first) << "\n\n";

    // 2. Import both into one survey data file.
    ImportData track, tide;
    if (!Importer::ImportFile(nmeaPath, ImportOptions(), track, error) ||
        !Importer::ImportFile(tidePath, ImportOptions(), tide, error))
        return false;
    m_out << track.Summary() << tide.Summary() << "\n";
    for (ImportSeries& s : tide.series)
        track.series.push_back(std::move(s));

    OutputRules surveyRules = rules;
    surveyRules.Keep(nmeaPath, "the simulated log");
    surveyRules.Keep(tidePath, "the simulated tide record");
    SurveyStore store;
    if (!store.Create(surveyPath, surveyRules, error))
        return false;
    if (!ImportWriter::Write(track, *store.Access(), error)) {
        error = store.NamingTarget(error);
        store.Abort();
        return false;
    }
    DAX::FileAccess& file = *store.Access();
    CDataId position = SurveyLayout::PositionItem(file);

    // 3. The road of the edit, as a user would type it in the shell.
    const double ghostHalf = 30.0;
    std::vector<std::vector<std::string>> steps;
    steps.push_back({"delete", "area", Seconds(truth.ghostX - ghostHalf),
                     Seconds(truth.ghostY - ghostHalf), Seconds(truth.ghostX + ghostHalf),
                     Seconds(truth.ghostY + ghostHalf)});
    std::vector<std::string> points = {"delete"};
    for (double t : truth.spikes) {
        points.push_back("point");
        points.push_back(TimeText::FormatIso(t));
    }
    steps.push_back(points);
    steps.push_back({"interpolate linear", "points", TimeText::FormatIso(truth.badRunStart),
                     TimeText::FormatIso(truth.badRunEnd)});
    steps.push_back({"smooth", "points", TimeText::FormatIso(truth.start),
                     TimeText::FormatIso(truth.start + 7200.0)});
    steps.push_back({"fill-gaps", "range", TimeText::FormatIso(truth.dropouts[0].first - 10),
                     TimeText::FormatIso(truth.dropouts[1].second + 10)});

    // The history's edits hold the file open; it goes before the file is moved into place.
    auto history = std::make_unique<EditRunner>(file, surveyPath);
    EditRunner& runner = *history;
    bool edited = true;
    for (const std::vector<std::string>& step : steps) {
        EditPlan plan;
        if (!EditPlanParser::ParseProcessor(EditPlanParser::SplitWords(step[0]), plan.processor,
                                            error))
            return false;
        // The rest of the step: selections of 2 (time, point), 3 (range, points) or 5 (area)
        // words.
        for (std::size_t i = 1; i < step.size();) {
            std::size_t n = step[i] == "area"                             ? 5
                            : (step[i] == "range" || step[i] == "points") ? 3
                                                                          : 2;
            std::vector<std::string> words(step.begin() + static_cast<std::ptrdiff_t>(i),
                                           step.begin() + static_cast<std::ptrdiff_t>(i + n));
            SelectionPlan s;
            if (!EditPlanParser::ParseSelection(words, s, error))
                return false;
            plan.selections.push_back(s);
            i += n;
        }
        EditReport report;
        std::string why;
        if (runner.Apply(plan, report, why)) {
            m_out << "applied: " << report.what << "; " << report.changed << "\n";
            for (const std::string& note : report.notes)
                m_out << "  " << note << "\n";
        } else {
            m_out << "not applied: " << plan.Describe() << "\n  (" << why << ")\n";
            edited = false;
        }
    }
    // Take the last two edits back and apply them again, as the history keeps them.
    if (edited) {
        EditReport report;
        std::string why;
        for (int i = 0; i < 2; ++i)
            if (runner.Undo(report, why))
                m_out << "undone: " << report.what << "; " << report.changed << "\n";
        for (int i = 0; i < 2; ++i)
            if (runner.Redo(report, why))
                m_out << "redone: " << report.what << "; " << report.changed << "\n";
    }
    history.reset();
    std::string report;
    if (!InfoReport::Describe(file, surveyPath, report, error, 3))
        return false;
    m_out << "\n" << report << "\n";

    // 4. The files to look at.
    {
        OutputFile csv;
        if (!csv.Open(csvPath, rules, error))
            return false;
        // A write that failed is told by the commit, with its reason.
        const bool exported =
            CsvExporter::Write(file, surveyPath, ExportOptions(), csv.Stream(), error);
        if ((!exported && csv.Stream().good()) || !csv.Commit(error))
            return false;
    }
    std::vector<SvgPlot::Panel> trackPanels(2);
    trackPanels[0].title = "as recorded";
    trackPanels[1].title = "edited";
    if (!SeriesReader::ReadRecorded(file, position, trackPanels[0].series, error) ||
        !SeriesReader::Read(file, position, trackPanels[1].series, error))
        return false;
    SvgPlot::Options options;
    options.title = "survey line: as recorded and edited";
    if (!writeText(trackPlot, SvgPlot::Render(trackPanels, options), error))
        return false;
    std::string noLevel;
    CDataId level = SurveyLayout::FindItem(file, "water level", surveyPath, noLevel);
    options.title = "tide gauge";
    std::vector<SvgPlot::Panel> tidePanels(1);
    tidePanels[0].title = "water level";
    if (level.IsValid() && (!SeriesReader::Read(file, level, tidePanels[0].series, error) ||
                            !writeText(tidePlot, SvgPlot::Render(tidePanels, options), error)))
        return false;
    if (!store.Commit(error))
        return false;
    std::string where = std::filesystem::absolute(folder, ec).lexically_normal().string();
    m_out << "files in " << where << ":\n"
          << "  survey-line.survey  the survey data file, edited (SQLite)\n"
          << "  survey-line.csv     its export\n"
          << "  track.svg           the track as recorded and edited\n"
          << "  tide.svg            the tide gauge record\n"
          << "  survey-line.nmea, tide.txt  the simulated logs\n"
          << "next: tavproc info " << surveyPath << "; tavproc shell " << surveyPath << "\n";
    (void)m_err;
    (void)m_progress;
    return true;
}

} // namespace tavproc
