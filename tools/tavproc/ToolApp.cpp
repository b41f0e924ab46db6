#include "tools/tavproc/ToolApp.h"
#include "toolkit/common/Wording.h"

#include "host/CExTime.h"
#include "toolkit/common/MapProjection.h"
#include "toolkit/common/OutputFile.h"
#include "toolkit/common/PrintableText.h"
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/common/TimeText.h"
#include "toolkit/edit/EditLog.h"
#include "toolkit/edit/EditPlanParser.h"
#include "toolkit/edit/EditReplay.h"
#include "toolkit/edit/PickRuns.h"
#include "toolkit/edit/RulePicks.h"
#include "toolkit/import/ImportWriter.h"
#include "toolkit/import/Importer.h"
#include "toolkit/report/CsvExporter.h"
#include "toolkit/report/ExportFormat.h"
#include "toolkit/report/InfoReport.h"
#include "toolkit/report/PlotQuantity.h"
#include "toolkit/report/ProgressBar.h"
#include "toolkit/report/ProgressTicker.h"
#include "toolkit/report/QcReport.h"
#include "toolkit/report/QcRules.h"
#include "toolkit/report/SvgPlot.h"
#include "toolkit/report/TrackMeasures.h"
#include "toolkit/simulate/Demo.h"
#include "toolkit/survey/SeriesReader.h"
#include "toolkit/survey/SurveyStore.h"
#include "toolkit/tide/HarmonicConstants.h"
#include "toolkit/tide/TidePrediction.h"
#include "toolkit/tide/TideReduction.h"
#include "toolkit/tide/TideSource.h"
#include "tools/serve/EditServer.h"
#include "tools/tavproc/BatchRun.h"
#include "tools/tavproc/ShellSession.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include <pthread.h>

namespace tavproc {

namespace {

// The options of the rules, shared by edit and qc.
struct RuleOptions {
    std::vector<std::string> where;
    std::string spikes, jumps, stuck;
    bool repeats = false;

    void AddTo(CLI::App& app) {
        app.add_option("--where", where,
                       "the blocks an expression holds for, e.g. \"hdop > 5 or sats < 5\"")
            ->expected(1)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        app.add_option("--spikes", spikes,
                       "[K] blocks far from the running medians around them (K times the "
                       "noise, default " +
                           Wording::Short(QcRule::SPIKE_K) + ")");
        app.add_option("--jumps", jumps, "D: blocks more than D away from the kept one before");
        app.add_flag("--repeats", repeats, "blocks equal to the kept one before");
        app.add_option("--stuck", stuck, "N: runs of N or more equal kept blocks");
    }
    // The rules given, in a fixed order: where, spikes, jumps, repeats, stuck.
    bool Make(std::vector<QcRule>& rules, std::string& error) const {
        std::vector<std::vector<std::string>> words;
        for (const std::string& e : where)
            words.push_back({"where", e});
        if (!spikes.empty())
            words.push_back({"spikes", spikes});
        if (!jumps.empty())
            words.push_back({"jumps", jumps});
        if (repeats)
            words.push_back({"repeats"});
        if (!stuck.empty())
            words.push_back({"stuck", stuck});
        for (const std::vector<std::string>& w : words) {
            QcRule rule;
            if (!QcRules::Parse(w, rule, error)) {
                if (w[0] == "where")
                    error = "--where: " + error;
                return false;
            }
            rules.push_back(rule);
        }
        return true;
    }
};

// Options that say how an input is read; import and the reading commands share them.
struct InputOptions {
    std::string format, zone, crs, date, dateOrder;
    CLI::Option* crsOption = nullptr;
    bool loggerClock = false;

    // `formatOption` names the option of the input format (the export's --format is its output's).
    void AddTo(CLI::App& app, const std::string& formatOption = "--format") {
        app.add_option(formatOption, format, "input format (found from the content when not given)")
            ->check(CLI::IsMember({"nmea", "csv", "tide", "gpx"}));
        app.add_option("--zone", zone, "UTM zone, e.g. 15N (default: the zone of the first fix)");
        crsOption = app.add_option("--crs", crs,
                                   "project positions to this CRS instead of UTM: an EPSG code "
                                   "(EPSG:25832) or a PROJ string");
        app.add_option("--date", date, "date of a log that carries none, YYYY-MM-DD");
        app.add_flag("--logger-clock", loggerClock,
                     "NMEA with logger time stamps: take times from the logger");
        app.add_option("--date-order", dateOrder, "tide records: dates a/b/yyyy as dmy or mdy")
            ->check(CLI::IsMember({"dmy", "mdy"}));
    }

    bool Make(ImportOptions& options, std::string& error) const {
        options.format = format;
        options.loggerClock = loggerClock;
        options.dateOrder = dateOrder;
        if (!crs.empty() && !zone.empty()) {
            error = "give --zone or --crs, not both";
            return false;
        }
        if (!crs.empty() || (crsOption && crsOption->count() > 0)) {
            if (!MapProjection::CheckCrs(crs, error))
                return false;
            options.crs = crs;
        }
        if (!zone.empty()) {
            int z = 0;
            std::optional<bool> north;
            if (!UtmProjection::ParseZone(zone, z, north)) {
                error = "--zone '" + zone + "' is not a UTM zone (1 to 60, then N or S)";
                return false;
            }
            options.zone = z;
            options.north = north;
        }
        if (!date.empty()) {
            double t = 0.0;
            if (date.size() != 10 || !TimeText::ParseIso(date, t)) {
                error = "--date '" + date + "' is not a date YYYY-MM-DD";
                return false;
            }
            options.date = static_cast<long long>(t / 86400.0);
        }
        return true;
    }
};

std::string DefaultOutput(const std::string& input, const std::string& extension) {
    std::size_t slash = input.rfind('/');
    std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
    std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0)
        base = base.substr(0, dot);
    return base + extension;
}

// Where export --log writes the log: beside the CSV, its extension replaced by .log.
std::string LogBeside(const std::string& csv) {
    const std::size_t slash = csv.rfind('/');
    const std::size_t dot = csv.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1))
        return csv.substr(0, dot) + ".log";
    return csv + ".log";
}

} // namespace

ToolApp::ToolApp(std::istream& in, std::ostream& out, std::ostream& err)
    : m_in(in), m_out(out), m_err(err) {}

int ToolApp::Run(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return Run(args);
}

int ToolApp::Run(const std::vector<std::string>& args) {
    CLI::App app{"tavproc: import, inspect, edit and export recorded survey data", "tavproc"};
    app.require_subcommand(1);
    app.fallthrough(false);

    // import
    InputOptions importInput;
    std::string importPath, importOutput;
    bool importForce = false, importCheck = false;
    CLI::App* import = app.add_subcommand("import", "read an NMEA log, a CSV table or tide gauge "
                                                    "records into a survey data file");
    import->add_option("input", importPath, "the file to read ('-': standard input)")->required();
    import->add_option("-o,--output", importOutput,
                       "survey data file to write (default: the input's name with .survey; "
                       "needed for standard input)");
    import->add_flag("--force", importForce, "replace an existing output file");
    import->add_flag("--check", importCheck, "only read and report; write nothing");
    importInput.AddTo(*import);

    // info
    InputOptions infoInput;
    std::string infoPath, infoGaps;
    CLI::App* info = app.add_subcommand("info", "items, blocks, time spans, intervals, deleted "
                                                "blocks and gaps of a file");
    info->add_option("file", infoPath, "survey data file (or an input file, read on the fly)")
        ->required();
    info->add_option("--gaps", infoGaps,
                     "how many gaps to list per item: a number or 'all' (default 5)");
    infoInput.AddTo(*info);

    // export
    InputOptions exportInput;
    std::string exportPath, exportOutput, exportTime = "iso";
    std::vector<std::string> exportItems;
    bool exportSkipDeleted = false, exportForce = false, exportLog = false;
    std::string exportFormat;
    CLI::App* exportCmd = app.add_subcommand(
        "export", "write the edited items as CSV, or the track as GeoJSON, GPX, KML or GeoPackage");
    exportCmd->add_option("file", exportPath, "survey data file (or an input file)")->required();
    exportCmd->add_option("-o,--output", exportOutput,
                          "file to write, its format by its extension: .csv, .geojson (.json), "
                          ".gpx, .kml, .gpkg (default and '-': standard output)");
    exportCmd->add_option("--format", exportFormat, "the output format, whatever the extension")
        ->check(CLI::IsMember({"csv", "geojson", "gpx", "kml", "gpkg"}));
    exportCmd->add_flag("--force", exportForce, "replace an existing output file");
    exportCmd->add_option("--item", exportItems, "items to write (default: all)");
    exportCmd->add_option("--time", exportTime, "time column: iso or seconds")
        ->check(CLI::IsMember({"iso", "seconds"}));
    exportCmd->add_flag("--skip-deleted", exportSkipDeleted, "leave deleted blocks out");
    exportCmd->add_flag("--log", exportLog,
                        "also write the file's edit log beside the output (NAME.log, as 'log' "
                        "prints it)");
    exportInput.AddTo(*exportCmd, "--input-format");

    // plot
    InputOptions plotInput;
    std::string plotPath, plotOutput, plotItem, plotFrom, plotTo;
    bool plotRecorded = false, plotOverlay = false, plotForce = false;
    int plotWidth = 640, plotHeight = 520;
    CLI::App* plot = app.add_subcommand("plot", "an SVG of the track (plan view) or of a value "
                                                "series against time");
    plot->add_option("file", plotPath, "survey data file (or an input file)")->required();
    plot->add_option("-o,--output", plotOutput,
                     "SVG file to write (default: FILE.svg; '-': standard output)");
    plot->add_flag("--force", plotForce, "replace an existing output file");
    plot->add_option("--item", plotItem, "the item (default: the position)");
    plot->add_flag("--recorded", plotRecorded,
                   "put the values as recorded (before any edit) beside the edited ones");
    plot->add_flag("--overlay", plotOverlay,
                   "draw the values as recorded under the edited ones in one panel");
    plot->add_option("--from", plotFrom, "draw only blocks from this time on (as edits take it)");
    plot->add_option("--to", plotTo, "draw only blocks up to this time");
    plot->add_option("--width", plotWidth, "panel width in pixels")->check(CLI::Range(200, 4000));
    plot->add_option("--height", plotHeight, "panel height in pixels")
        ->check(CLI::Range(200, 4000));
    plotInput.AddTo(*plot);

    // edit
    std::string editPath, editItem;
    std::vector<std::string> editWords, selTime, selRange, selPoint, selPoints, selArea;
    CLI::App* edit = app.add_subcommand("edit", "one edit: selections and an edit "
                                                "(delete, undelete, move, interpolate, smooth, "
                                                "fill-gaps, revert)");
    edit->add_option("file", editPath, "survey data file")->required();
    edit->add_option("edit", editWords,
                     "the edit: delete | undelete | move DX DY | move DV | interpolate "
                     "[linear|cubic] | smooth | fill-gaps [MAX] [max N] | revert")
        ->required()
        ->expected(1, 5);
    edit->add_option("--item", editItem, "the item (default: the position)");
    bool editDryRun = false, editRecordedOk = false;
    std::string editMaxGap;
    edit->add_option("--max-gap", editMaxGap,
                     "fill-gaps: the longest gap to fill (90, 90s, 2min, 1h); longer ones stay "
                     "open and are listed");
    edit->add_flag("--dry-run", editDryRun,
                   "only show the edit, what its times resolve to and, for fill-gaps, how many "
                   "blocks it adds; change nothing");
    edit->add_flag("--recorded-ok", editRecordedOk,
                   "allow editing an item that holds the values as recorded (device:N)");
    CLI::Option* oTime = edit->add_option("--time", selTime, "the block at a time T")
                             ->expected(1)
                             ->allow_extra_args(false)
                             ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    CLI::Option* oRange = edit->add_option("--range", selRange, "the blocks from T1 to T2")
                              ->expected(2)
                              ->allow_extra_args(false)
                              ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    CLI::Option* oPoint = edit->add_option("--point", selPoint, "the point at a time T")
                              ->expected(1)
                              ->allow_extra_args(false)
                              ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    CLI::Option* oPoints = edit->add_option("--points", selPoints, "the points from T1 to T2")
                               ->expected(2)
                               ->allow_extra_args(false)
                               ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    CLI::Option* oArea = edit->add_option("--area", selArea, "the points inside X1 Y1 X2 Y2")
                             ->expected(4)
                             ->allow_extra_args(false)
                             ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // Rules that pick blocks by what they hold; with selections, the edit takes what both pick.
    RuleOptions editRules;
    editRules.AddTo(*edit);

    // qc
    std::string qcPath, qcItem;
    std::vector<std::string> qcApply;
    bool qcJson = false;
    RuleOptions qcRules;
    InputOptions qcInput;
    CLI::App* qc = app.add_subcommand(
        "qc", "what the detectors (spikes, jumps, repeats, stuck values) or the rules given find: "
              "counts, first times, worst cases");
    qc->add_option("file", qcPath, "survey data file (or an input file, read on the fly)")
        ->required();
    qc->add_option("--item", qcItem, "the item (default: the position)");
    qc->add_option("--apply", qcApply,
                   "EDIT: apply one edit to everything found (delete, interpolate, ...), as one "
                   "edit")
        ->expected(1, 3)
        ->allow_extra_args(false);
    qc->add_flag("--json", qcJson, "the report as JSON");
    qcRules.AddTo(*qc);
    qcInput.AddTo(*qc);

    // shell, run
    std::string shellPath, runPath, runScript;
    CLI::App* shell = app.add_subcommand("shell", "an interactive editing session with undo");
    shell->add_option("file", shellPath, "survey data file")->required();
    CLI::App* run = app.add_subcommand("run", "run the shell's commands from a script");
    run->add_option("file", runPath, "survey data file")->required();
    run->add_option("script", runScript, "the commands, one a line")->required();
    InputOptions shellInput;
    shellInput.AddTo(*shell);
    shellInput.AddTo(*run);

    // serve
    std::string servePath;
    int servePort = 0;
    CLI::App* serve = app.add_subcommand(
        "serve", "the editor in the browser: a page on 127.0.0.1 over one file open for editing");
    serve
        ->add_option("file", servePath,
                     "survey data file (or an input file, imported into "
                     "memory)")
        ->required();
    serve->add_option("--port", servePort, "the port (default: a free one)")
        ->check(CLI::Range(0, 65535));
    InputOptions serveInput;
    serveInput.AddTo(*serve);

    // log, undo, redo
    std::string logPath;
    bool logJson = false;
    CLI::App* logCmd = app.add_subcommand("log", "the file's edit log: every edit, undo and redo, "
                                                 "when, by whom, on what");
    logCmd->add_option("file", logPath, "survey data file")->required();
    logCmd->add_flag("--json", logJson, "as JSON, an array of entries");
    std::string undoPath, redoPath;
    CLI::App* undoCmd = app.add_subcommand("undo", "take the file's last edit back (also one of an "
                                                   "earlier session)");
    undoCmd->add_option("file", undoPath, "survey data file")->required();
    CLI::App* redoCmd = app.add_subcommand("redo", "apply the file's last undone edit again");
    redoCmd->add_option("file", redoPath, "survey data file")->required();
    std::string replayPath, replayTo;
    CLI::App* replayCmd = app.add_subcommand(
        "replay", "apply the logged edits of a file to another import of the same log");
    replayCmd->add_option("file", replayPath, "survey data file whose log is replayed")->required();
    replayCmd->add_option("--to", replayTo, "survey data file the edits are applied to")
        ->required();

    // batch
    std::string batchPlan, batchOutputDir;
    std::vector<std::string> batchFiles;
    unsigned batchJobs = 0;
    bool batchForce = false;
    InputOptions batchInput;
    CLI::App* batch = app.add_subcommand(
        "batch", "run one plan of the shell's commands on many files in parallel processes, "
                 "each file's plan all or nothing");
    batch->add_option("plan", batchPlan, "the commands, one a line")->required();
    batch
        ->add_option("files", batchFiles,
                     "survey data files (edited in place) or input files (imported into "
                     "NAME.survey first)")
        ->required();
    batch->add_option("-j,--jobs", batchJobs, "processes at once (default: the machine's cores)")
        ->check(CLI::Range(1u, 4096u));
    batch->add_option("-o,--output-dir", batchOutputDir,
                      "folder for the survey data files made from input files (default: beside "
                      "each input)");
    batch->add_flag("--force", batchForce,
                    "replace the survey data files an earlier batch made from input files");
    batchInput.AddTo(*batch);

    // demo
    std::string demoFolder = "tavproc-demo";
    CLI::App* demo = app.add_subcommand("demo", "simulate a survey line, edit it and write the "
                                                "survey file, a CSV and plots");
    demo->add_option("-o,--output,--out", demoFolder,
                     "folder for the files (default: tavproc-demo)");
    bool demoForce = false;
    demo->add_flag("--force", demoForce, "replace the files of an earlier demo in the folder");

    // tide
    InputOptions tideInput;
    std::string tidePath, tideFrom, tideItem = "depth", tideName, tideDatum, tideFill, tideZ0From,
                                    tideMeridian, tideLevelItem = "water level";
    std::optional<double> tideMaxGap, tideZ0;
    double tideDraft = 0.0;
    CLI::App* tide = app.add_subcommand("tide", "reduce soundings to a datum with the tide "
                                                "(observed or predicted)");
    tide->add_option("file", tidePath, "survey data file")->required();
    tide->add_option("--from", tideFrom,
                     "the tide: item:NAME (of this file), another survey file, a tide gauge log, "
                     "a tide-station file (station:NAME through TAVPROC_TIDE_PATH) or "
                     "predict:CONSTANTS (NOAA harmonic constants)")
        ->required();
    tide->add_option("--item", tideItem, "the soundings (default: depth)");
    tide->add_option("--name", tideName,
                     "the reduced item (default: the item's name + ' reduced')");
    tide->add_option("--tide-item", tideLevelItem,
                     "the water-level item of a survey file given as the tide (default: water "
                     "level)");
    tide->add_option("--max-gap", tideMaxGap,
                     "seconds: no level across a longer gap between tide records (default: 1.5 "
                     "usual intervals)")
        ->check(CLI::PositiveNumber);
    tide->add_option("--draft", tideDraft, "metres from the water surface down to the transducer");
    tide->add_option("--datum", tideDatum,
                     "the name of the datum of the tide's levels (MLLW, ...)");
    tide->add_option("--fill", tideFill,
                     "predict:CONSTANTS: the predicted tide where the observed one has no level");
    tide->add_option("--z0", tideZ0, "metres: mean sea level above the datum, for predictions");
    tide->add_option("--z0-from", tideZ0From,
                     "a tide record whose mean difference from the prediction gives Z0");
    tide->add_option("--meridian", tideMeridian,
                     "time meridian of the constants' phases when the file does not say it "
                     "(GMT, 75W, ...)");
    tideInput.AddTo(*tide);
    // predict
    std::string predictPath, predictFrom, predictTo, predictMeridian, predictCompare;
    std::optional<double> predictZ0;
    double predictStep = 3600.0;
    CLI::App* predict = app.add_subcommand("predict", "the water level predicted from harmonic "
                                                      "constants, as CSV, or compared with a "
                                                      "record");
    predict->add_option("constants", predictPath, "NOAA harmonic constants")->required();
    predict->add_option("--from", predictFrom, "first time (seconds since 1970 or ISO 8601)");
    predict->add_option("--to", predictTo, "last time");
    predict->add_option("--step", predictStep, "seconds between levels (default 3600)")
        ->check(CLI::PositiveNumber);
    predict->add_option("--z0", predictZ0, "metres: mean sea level above the datum (default 0)");
    predict->add_option("--meridian", predictMeridian,
                        "time meridian of the phases when the file does not say it");
    predict->add_option("--compare", predictCompare,
                        "a tide record (as tide --from): the prediction at its times, Z0 from "
                        "its mean unless --z0, and the RMS and largest difference");

    bool known = false;
    for (const CLI::App* sub : app.get_subcommands({}))
        known = known || (!args.empty() && sub->get_name() == args[0]);
    if (!args.empty() && !args[0].empty() && args[0][0] != '-' && !known) {
        m_err << "tavproc: unknown command '" << args[0]
              << "' (import, info, export, plot, edit, qc, tide, predict, shell, run, serve, "
                 "batch, log, undo, redo, replay or demo)\n";
        return 2;
    }
    // `--spikes` takes its factor only where one follows: `edit FILE --spikes delete` reads
    // `delete` as the edit. The option is given to the parser with its value attached.
    std::vector<std::string> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        double number = 0.0;
        if (args[i] != "--spikes" || args.empty() || (args[0] != "edit" && args[0] != "qc")) {
            given.push_back(args[i]);
        } else if (i + 1 < args.size() && TimeText::ParseNumber(args[i + 1], number)) {
            given.push_back("--spikes=" + args[++i]);
        } else {
            given.push_back("--spikes=" + Wording::Short(QcRule::SPIKE_K));
        }
    }
    try {
        std::vector<std::string> reversed(given.rbegin(), given.rend());
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        m_out << app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            m_out << app.help();
            return 0;
        }
        std::string what = e.what();
        m_err << "tavproc: " << what << " (tavproc --help)\n";
        return 2;
    }

    std::string error;
    // Messages may hold names from the files (and paths): their control characters are escaped,
    // so that a message stays one line and the terminal takes no commands from a file.
    auto fail = [&](const std::string& message) {
        m_err << "tavproc: " << PrintableText::Escape(message) << "\n";
        return 1;
    };
    auto bad = [&](const std::string& message) {
        m_err << "tavproc: " << PrintableText::Escape(message) << "\n";
        return 2;
    };
    // Opens the file of a command, importing an input file on the fly: for reading only
    // (info, export, plot, a dry run), or for editing (shell, run).
    auto openInput = [&](SurveyStore& store, const std::string& path, const InputOptions& input,
                         bool& imported, bool forEditing) {
        ImportOptions options;
        if (!input.Make(options, error))
            return false;
        ProgressBar bar(m_err, "reading " + path, m_progress);
        auto progress = [&bar](double f) { bar.Update(f); };
        return forEditing ? store.OpenOrImport(path, options, imported, error, progress)
                          : store.ReadOrImport(path, options, imported, error, progress);
    };
    auto openForReading = [&](SurveyStore& store, const std::string& path,
                              const InputOptions& input, bool& imported) {
        return openInput(store, path, input, imported, false);
    };
    bool imported = false;

    if (import->parsed()) {
        ImportOptions options;
        if (!importInput.Make(options, error))
            return bad(error);
        if (importPath == "-" && importOutput.empty() && !importCheck)
            return bad("import of standard input ('-') needs the survey file to write: -o FILE");
        // The output is checked before the input is read, so that a refusal comes at once.
        std::string output =
            importOutput.empty() ? DefaultOutput(importPath, ".survey") : importOutput;
        OutputRules rules;
        rules.force = importForce;
        rules.Keep(importPath, "the file this import reads");
        if (!importCheck) {
            if (OutputFile::IsStandardOutput(output))
                return bad("a survey data file cannot go to standard output (-o names the file)");
            if (!OutputFile::Check(output, rules, error))
                return fail(error);
        }
        ImportData data;
        bool ok = false;
        {
            ProgressBar bar(m_err, "reading " + importPath, m_progress);
            // A FIFO that nothing writes to yet is waited for; on a terminal, say so.
            auto waiting = [&]() {
                if (m_progress)
                    m_err << "tavproc: waiting for a program to write to '" << importPath
                          << "' (a FIFO); Ctrl-C stops\n"
                          << std::flush;
            };
            ok = Importer::ImportFile(
                importPath, options, data, error, [&bar](double f) { bar.Update(f); }, waiting);
        }
        if (!ok)
            return fail(error);
        m_out << data.Summary();
        if (importCheck)
            return 0;
        SurveyStore store;
        if (!store.Create(output, rules, error))
            return fail(error);
        bool written = false;
        {
            ProgressBar bar(m_err, "writing " + output, m_progress);
            written = ImportWriter::Write(data, *store.Access(), error,
                                          [&bar](double f) { bar.Update(f); });
        }
        if (!written) {
            error = store.NamingTarget(error);
            store.Abort();
            return fail(error);
        }
        if (!store.Commit(error))
            return fail(error);
        m_out << "wrote " << output << "\n";
        return 0;
    }

    if (info->parsed()) {
        std::size_t gapsListed = InfoReport::GAPS_LISTED;
        if (!infoGaps.empty() && !InfoReport::ParseGaps(infoGaps, gapsListed, error))
            return bad(error);
        SurveyStore store;
        if (!openForReading(store, infoPath, infoInput, imported))
            return fail(error);
        std::string report;
        if (!InfoReport::Describe(*store.Access(), infoPath, report, error, gapsListed))
            return fail(error);
        m_out << report;
        return 0;
    }

    if (exportCmd->parsed()) {
        // The output and its format are checked before the input is read, so that a refusal
        // comes at once; the rules of the output first, as they say more where both refuse.
        OutputRules rules;
        rules.force = exportForce;
        rules.KeepSurvey(exportPath, "the file this command reads");
        if (!exportOutput.empty() && !OutputFile::IsStandardOutput(exportOutput) &&
            !OutputFile::Check(exportOutput, rules, error))
            return fail(error);
        ExportFormat format = ExportFormat::Csv;
        if (!ExportFormats::ForPath(exportOutput.empty() ? "-" : exportOutput, exportFormat, format,
                                    error))
            return bad(error);
        SurveyStore store;
        if (!openForReading(store, exportPath, exportInput, imported))
            return fail(error);
        std::vector<DAX::EditLogRecord> log;
        if (exportLog) {
            if (exportOutput.empty() || OutputFile::IsStandardOutput(exportOutput))
                return bad("export --log writes the log beside the CSV: give the CSV file (-o)");
            if (!store.Access()->ReadLog(log, false))
                return fail(store.Access()->GetLastError().str());
        }
        ExportOptions options;
        options.items = exportItems;
        options.isoTime = exportTime == "iso";
        options.skipDeleted = exportSkipDeleted;
        if (exportOutput.empty() || OutputFile::IsStandardOutput(exportOutput)) {
            if (!ExportFormats::Write(*store.Access(), exportPath, options, format, m_out, error))
                return fail(error);
            return m_out.flush() ? 0 : fail("cannot write the export to standard output");
        }
        OutputFile file;
        if (!file.Open(exportOutput, rules, error))
            return fail(error);
        // A write that failed is told by the commit, with its reason.
        const bool exported = ExportFormats::Write(*store.Access(), exportPath, options, format,
                                                   file.Stream(), error);
        if (!exported && file.Stream().good())
            return fail(error);
        if (!file.Commit(error))
            return fail(error);
        m_out << "wrote " << exportOutput << "\n";
        if (exportLog) {
            const std::string logOutput = LogBeside(exportOutput);
            rules.Keep(exportOutput, "the CSV this export wrote");
            if (!OutputFile::WriteWhole(logOutput, EditLog::Text(log), rules, error))
                return fail(error);
            m_out << "wrote " << logOutput << "\n";
        }
        return 0;
    }

    if (logCmd->parsed()) {
        SurveyStore store;
        if (!store.OpenForReading(logPath, error))
            return fail(error);
        std::vector<DAX::EditLogRecord> log;
        if (!store.Access()->ReadLog(log, false))
            return fail(store.Access()->GetLastError().str());
        m_out << (logJson ? EditLog::Json(log) : EditLog::Text(log));
        return m_out.flush() ? 0 : fail("cannot write the log to standard output");
    }

    if (replayCmd->parsed()) {
        std::error_code same;
        if (std::filesystem::equivalent(replayPath, replayTo, same))
            return bad("replay takes the log of one file to another: --to names " + replayPath +
                       " itself");
        std::vector<DAX::EditLogRecord> log;
        {
            SurveyStore source;
            if (!source.OpenForReading(replayPath, error))
                return fail(error);
            if (!source.Access()->ReadLog(log, false))
                return fail(source.Access()->GetLastError().str());
        }
        SurveyStore target;
        if (!target.Open(replayTo, error))
            return fail(error);
        const EditReplay::Outcome outcome = EditReplay::Run(log, *target.Access(), replayTo);
        m_out << "replayed " << outcome.replayed << " of " << log.size()
              << (log.size() == 1 ? " entry" : " entries") << " of " << replayPath << " on "
              << replayTo << "\n";
        for (const std::string& skipped : outcome.skipped)
            m_out << "not replayed: " << PrintableText::Escape(skipped) << "\n";
        if (outcome.skipped.empty())
            return 0;
        return fail(std::to_string(outcome.skipped.size()) + " of " + std::to_string(log.size()) +
                    " entries could not be replayed (the others are in " + replayTo + ")");
    }

    if (undoCmd->parsed() || redoCmd->parsed()) {
        const bool undo = undoCmd->parsed();
        const std::string& path = undo ? undoPath : redoPath;
        SurveyStore store;
        if (!store.Open(path, error))
            return fail(error);
        EditRunner runner(*store.Access(), path);
        if (!runner.HistoryLoaded(error))
            return fail(error);
        EditReport report;
        if (!(undo ? runner.Undo(report, error) : runner.Redo(report, error)))
            return fail(error);
        m_out << (undo ? "undone: " : "redone: ") << PrintableText::Escape(report.what) << "; "
              << report.changed << "\n";
        return 0;
    }

    if (plot->parsed()) {
        SurveyStore store;
        if (!openForReading(store, plotPath, plotInput, imported))
            return fail(error);
        DAX::FileAccess& file = *store.Access();
        std::string missing;
        CDataId id = plotItem.empty() ? SurveyLayout::PositionItem(file)
                                      : SurveyLayout::FindItem(file, plotItem, plotPath, missing);
        // A measure of the track (smg, cmg, interval, residual), computed as it is now.
        const int measure = id.IsValid() || plotItem.empty() ? -1 : TrackMeasures::Find(plotItem);
        if (!id.IsValid() && !plotItem.empty() && measure < 0)
            return fail(missing);
        if (!id.IsValid() && plotItem.empty()) {
            std::vector<CDataId> items = SurveyLayout::EditedItems(file);
            if (!items.empty())
                id = items.front();
            if (!id.IsValid())
                return fail(SurveyLayout::NoItem(file, "position", plotPath));
        }
        Series now;
        if (measure >= 0 ? !TrackMeasures::Read(file, measure, false, now, error)
                         : !SeriesReader::Read(file, id, now, error))
            return fail(error);
        SvgPlot::Options options;
        options.panelWidth = plotWidth;
        options.panelHeight = plotHeight;
        options.title = plotPath + ": " + now.name;
        options.quantity =
            measure >= 0 ? TrackMeasures::QuantityOf(measure) : PlotQuantity::Of(file, id);
        // The window's times are read as an edit's selection reads them.
        for (auto [word, option, end, tolerance] :
             {std::make_tuple(&plotFrom, "--from", &options.from, &options.fromTolerance),
              std::make_tuple(&plotTo, "--to", &options.to, &options.toTolerance)}) {
            if (word->empty())
                continue;
            GivenTime given;
            if (!EditPlanParser::ParseTime(*word, given, error))
                return bad(std::string(option) + ": " + error);
            *end = given.Resolve(now.Size() > 0 ? now.times.front() : 0.0);
            *tolerance = given.tolerance;
        }
        if (options.from && options.to && *options.to < *options.from)
            return bad("--to " + plotTo + " is before --from " + plotFrom);
        if (options.from || options.to) {
            std::string window = SvgPlot::WindowText(options);
            if (SvgPlot::CountInWindow(now, options) == 0)
                return fail("no block of '" + now.name + "' " + window + " in " + plotPath);
            options.title += ", " + window;
        }
        std::vector<SvgPlot::Panel> panels;
        if (plotRecorded || plotOverlay) {
            Series recorded;
            if (measure >= 0 ? !TrackMeasures::Read(file, measure, true, recorded, error)
                             : !SeriesReader::ReadRecorded(file, id, recorded, error))
                return fail(error);
            if (plotOverlay)
                panels.push_back({"as recorded and edited", now, {{"as recorded", recorded}}});
            else
                panels.push_back({"as recorded", recorded});
        }
        if (!plotOverlay)
            panels.push_back({plotRecorded ? "edited" : now.name, now});
        std::string output = plotOutput.empty() ? DefaultOutput(plotPath, ".svg") : plotOutput;
        if (OutputFile::IsStandardOutput(output)) {
            m_out << SvgPlot::Render(panels, options);
            return m_out.flush() ? 0 : fail("cannot write the plot to standard output");
        }
        OutputRules rules;
        rules.force = plotForce;
        rules.KeepSurvey(plotPath, "the file this command reads");
        if (!OutputFile::WriteWhole(output, SvgPlot::Render(panels, options), rules, error))
            return fail(error);
        m_out << "wrote " << output << "\n";
        return 0;
    }

    if (qc->parsed()) {
        SurveyStore store;
        if (!qcApply.empty()) {
            if (!store.Open(qcPath, error))
                return fail(error);
        } else if (!openForReading(store, qcPath, qcInput, imported)) {
            return fail(error);
        }
        EditPlan plan;
        plan.item = qcItem;
        if (!qcRules.Make(plan.rules, error))
            return bad(error);
        if (!qcApply.empty() && !EditPlanParser::ParseProcessor(qcApply, plan.processor, error))
            return bad("--apply: " + error);
        DAX::FileAccess& file = *store.Access();
        CDataId id = qcItem.empty() ? SurveyLayout::PositionItem(file)
                                    : SurveyLayout::FindItem(file, qcItem, qcPath, error);
        if (!id.IsValid() && qcItem.empty() && SurveyLayout::EditedItems(file).size() == 1)
            id = SurveyLayout::EditedItems(file).front();
        if (!id.IsValid())
            return fail(qcItem.empty() ? qcPath + " has no position item (give --item)" : error);
        QcData data;
        if (!QcData::Read(file, id, data, error))
            return fail(error);
        if (plan.rules.empty())
            plan.rules = QcReport::DefaultRules(data);
        QcReport report;
        report.path = qcPath;
        if (!QcReport::Make(data, plan.rules, report, error))
            return fail(error);
        std::string applied;
        if (!qcApply.empty()) {
            if (report.picked == 0) {
                applied = "nothing found: nothing to apply";
            } else {
                // Every rule's picks in one edit: one transaction, one step of the history.
                EditRunner runner(file, qcPath);
                EditReport done;
                if (!runner.Apply(plan, done, error))
                    return fail(error);
                applied = "applied: " + done.what + "; " + done.changed;
            }
        }
        if (qcJson) {
            std::string json = report.Json();
            if (!applied.empty()) {
                json.pop_back(); // the line end
                json.pop_back(); // the closing brace
                std::string quoted;
                for (char c : applied)
                    quoted += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
                json += ", \"applied\": \"" + quoted + "\"}\n";
            }
            m_out << json;
        } else {
            m_out << report.Text();
            if (!applied.empty())
                m_out << PrintableText::Escape(applied) << "\n";
        }
        return 0;
    }

    if (edit->parsed()) {
        EditPlan plan;
        plan.item = editItem;
        plan.recordedOk = editRecordedOk;
        // The selections in the order given on the command line.
        std::map<const CLI::Option*, std::size_t> used;
        struct Kind {
            const char* word;
            std::size_t width;
            const std::vector<std::string>* values;
        };
        const std::map<const CLI::Option*, Kind> kinds = {{oTime, {"time", 1, &selTime}},
                                                          {oRange, {"range", 2, &selRange}},
                                                          {oPoint, {"point", 1, &selPoint}},
                                                          {oPoints, {"points", 2, &selPoints}},
                                                          {oArea, {"area", 4, &selArea}}};
        for (const CLI::Option* option : edit->parse_order()) {
            auto kind = kinds.find(option);
            if (kind == kinds.end())
                continue;
            // CLI11 lists an option once per value it took: an occurrence starts every
            // `width` entries.
            std::size_t at = used[option]++;
            if (at % kind->second.width != 0)
                continue;
            std::vector<std::string> words = {kind->second.word};
            for (std::size_t i = at; i < at + kind->second.width && i < kind->second.values->size();
                 ++i)
                words.push_back((*kind->second.values)[i]);
            SelectionPlan s;
            if (!EditPlanParser::ParseSelection(words, s, error))
                return bad(error);
            plan.selections.push_back(s);
        }
        if (!editRules.Make(plan.rules, error))
            return bad(error);
        if (plan.selections.empty() && plan.rules.empty())
            return bad("edit needs a selection (--time, --range, --point, --points or --area) "
                       "or a rule (--where, --spikes, --jumps, --repeats or --stuck)");
        if (!editMaxGap.empty()) {
            if (editWords.empty() || editWords[0] != "fill-gaps")
                return bad("--max-gap goes with fill-gaps");
            if (editWords.size() > 1 && editWords[1] != "max")
                return bad("give the longest gap once: --max-gap " + editMaxGap + " or fill-gaps " +
                           editWords[1]);
            editWords.insert(editWords.begin() + 1, editMaxGap);
        }
        if (!EditPlanParser::ParseProcessor(editWords, plan.processor, error))
            return bad(error);
        SurveyStore store;
        if (editDryRun) {
            // The edit is run and rolled back, so that what it would change is counted, not
            // guessed; the file stays as it was.
            if (SurveyStore::IsSurveyFile(editPath)
                    ? !store.Open(editPath, error)
                    : !openForReading(store, editPath, InputOptions(), imported))
                return fail(error);
            EditRunner runner(*store.Access(), editPath);
            ResolvedPlan resolved;
            if (!runner.Resolve(plan, resolved, error))
                return fail(error);
            EditPlan named = plan;
            const std::string item = store.Access()->GetItemName(resolved.item).str();
            named.item = plan.item.empty() ? item : plan.item;
            m_out << "would apply: " << PrintableText::Escape(named.Describe())
                  << "\n  processor type " << resolved.processorType
                  << (resolved.angle ? " (as angles)" : "") << " on "
                  << SurveyLayout::Describe(resolved.item) << ", selection type "
                  << resolved.selectionType << "\n";
            for (std::size_t i = 0; i < resolved.selections.size(); ++i) {
                const ResolvedPlan::Selection& sel = resolved.selections[i];
                m_out << "  " << plan.selections[i].Describe() << ": type " << sel.type << ", "
                      << TimeText::FormatIso(sel.timeMin) << " to "
                      << TimeText::FormatIso(sel.timeMax) << "\n";
            }
            if (!plan.rules.empty()) {
                m_out << RulePicks::Describe(plan, resolved);
                std::vector<PickRuns::Block> picked;
                if (!PickRuns::Collect(*store.Access(), plan, resolved, picked, error))
                    return fail(error);
                m_out << "  the edit takes " << picked.size()
                      << (picked.size() == 1 ? " block\n" : " blocks\n");
            }
            if (plan.processor.kind == ProcessorPlan::Kind::FillGaps) {
                const FillEstimate& fill = resolved.fill;
                m_out << "  would add " << fill.blocks << (fill.blocks == 1 ? " block" : " blocks")
                      << " in " << fill.gaps << (fill.gaps == 1 ? " gap" : " gaps");
                if (fill.gaps > 0)
                    m_out << " at the usual interval of "
                          << TimeText::FormatDuration(fill.interval);
                m_out << " (at most " << plan.processor.maxFill << ")\n";
                if (!EditRunner::CheckFillLimit(plan, resolved, error))
                    return fail(error);
            }
            EditReport report;
            if (!runner.Try(plan, report, error)) {
                m_out << "  would fail: " << PrintableText::Escape(error) << "\n";
                return fail(error);
            }
            m_out << "  would change "
                  << ChangeCount::Describe(report.count, PrintableText::Escape(item)) << "\n";
            return 0;
        }
        if (!store.Open(editPath, error))
            return fail(error);
        EditRunner runner(*store.Access(), editPath);
        EditReport report;
        bool applied = false;
        {
            ProgressTicker ticker(m_err, "editing " + editPath, m_progress);
            applied = runner.Apply(plan, report, error);
        }
        if (!applied)
            return fail(error);
        m_out << "applied: " << PrintableText::Escape(report.what) << "; " << report.changed
              << "\n";
        for (const std::string& note : report.notes)
            m_out << "  " << note << "\n";
        return 0;
    }

    if (tide->parsed()) {
        if (tideZ0 && !tideZ0From.empty())
            return bad("give Z0 either with --z0 or with --z0-from, not both");
        if (!std::isfinite(tideDraft) || (tideZ0 && !std::isfinite(*tideZ0)))
            return bad("--draft and --z0 take numbers");
        const bool predicted = tideFrom.rfind("predict:", 0) == 0;
        if (!tideFill.empty() && tideFill.rfind("predict:", 0) != 0)
            return bad("--fill takes predict:CONSTANTS");
        if (predicted && !tideFill.empty())
            return bad("--fill fills the gaps of an observed tide; --from is a prediction");
        if ((tideZ0 || !tideZ0From.empty()) && !predicted && tideFill.empty())
            return bad("--z0 and --z0-from belong to a prediction (--from or --fill predict:...)");
        ImportOptions import;
        if (!tideInput.Make(import, error))
            return bad(error);
        SurveyStore store;
        if (!store.Open(tidePath, error))
            return fail(error);
        DAX::FileAccess& file = *store.Access();
        const CDataId depthId = SurveyLayout::FindItem(file, tideItem, tidePath, error);
        if (!depthId.IsValid())
            return fail(error);
        Series depth;
        if (!SeriesReader::Read(file, depthId, depth, error))
            return fail(error);
        const std::string name = tideName.empty() ? depth.name + " reduced" : tideName;
        if (name == depth.name)
            return bad("the reduced item needs a name of its own (--name)");

        TideRecord observed;
        if (!predicted &&
            !TideSource::Load(tideFrom, file, tidePath, tideLevelItem, import, observed, error))
            return fail(error);
        std::optional<TidePrediction> prediction;
        std::string z0Text;
        if (predicted || !tideFill.empty()) {
            const std::string constants = (predicted ? tideFrom : tideFill).substr(8);
            HarmonicConstants hc;
            if (!HarmonicConstants::Read(constants, tideMeridian, hc, error))
                return fail(error);
            prediction.emplace(hc, 0.0);
            // Z0: given, or the mean of an observed record less the tide predicted at its times.
            TideRecord z0Record;
            const TideRecord* reference = nullptr;
            if (!tideZ0From.empty()) {
                if (!TideSource::Load(tideZ0From, file, tidePath, tideLevelItem, import, z0Record,
                                      error))
                    return fail(error);
                reference = &z0Record;
            } else if (!predicted && !tideZ0) {
                reference = &observed;
            }
            if (tideZ0) {
                prediction->SetZ0(*tideZ0);
                z0Text = "z0=" + std::to_string(*tideZ0) + " (--z0)";
            } else if (reference) {
                double sum = 0.0;
                for (std::size_t i = 0; i < reference->Size(); ++i)
                    sum += reference->levels[i] - prediction->Tide(reference->times[i]);
                prediction->SetZ0(sum / static_cast<double>(reference->Size()));
                z0Text = "z0=" + std::to_string(prediction->Z0()) + " (the mean of " +
                         reference->source + " less the predicted tide)";
            } else {
                z0Text = "z0=0 (levels about mean sea level)";
            }
            m_out << "prediction: " << hc.entries.size() << " constituents of "
                  << PrintableText::Escape(constants) << ", phases for " << hc.meridianWest
                  << " degrees west (from " << hc.meridianFrom << "); " << z0Text << "\n";
        }
        ReductionOptions options;
        options.draft = tideDraft;
        options.maxGap = tideMaxGap.value_or(0.0);
        options.record = predicted ? nullptr : &observed;
        options.predicted = prediction ? &*prediction : nullptr;
        ReductionResult result;
        if (!TideReduction::Reduce(depth, options, result, error))
            return fail(error);
        const std::string tideSource =
            predicted ? "prediction from " + tideFrom.substr(8) : observed.source;
        if (!predicted)
            m_out << "tide: " << PrintableText::Escape(observed.source) << ", " << observed.Size()
                  << " levels, usual "
                  << "interval " << TimeText::FormatDuration(observed.UsualInterval())
                  << "; max gap " << TimeText::FormatDuration(result.maxGap) << "\n";
        std::string datum = tideDatum;
        if (datum.empty())
            datum = predicted && !tideZ0 && tideZ0From.empty()
                        ? "mean sea level"
                        : "unnamed (the zero of " +
                              (predicted ? std::string("Z0") : observed.source) + ")";
        m_out << PrintableText::Escape(depth.name) << ": " << depth.Size() << " soundings; "
              << result.times.size() << " reduced to " << PrintableText::Escape(datum) << "\n";
        if (result.outside)
            m_out << "not reduced: " << result.outside << " outside the tide record (the first at "
                  << TimeText::FormatIso(depth.times[result.firstOutside]) << ")\n";
        if (result.gap)
            m_out << "not reduced: " << result.gap << " across tide gaps longer than "
                  << TimeText::FormatDuration(result.maxGap) << " (the first at "
                  << TimeText::FormatIso(depth.times[result.firstGap]) << ")\n";
        if (result.filled)
            m_out << "filled: " << result.filled << " reduced with the predicted tide\n";
        if (result.keelOffsets)
            m_out << "note: " << result.keelOffsets
                  << " soundings carry a negative (keel) offset, which is not applied\n";
        if (result.times.empty())
            return fail("no sounding of '" + depth.name + "' has a tide level; nothing written");
        std::ostringstream record;
        record << "reduced=" << name << "; depth=" << depth.name << "; tide=" << tideSource
               << "; datum=" << datum;
        if (prediction)
            record << "; " << z0Text << "; fill=" << (predicted ? "none" : tideFill.substr(8));
        record << "; draft=" << tideDraft << "; max-gap=" << result.maxGap
               << "; soundings=" << depth.Size() << "; reduced-blocks=" << result.times.size()
               << "; outside=" << result.outside << "; gaps=" << result.gap
               << "; filled=" << result.filled
               << "; made=" << TimeText::FormatIso(CExTime().GetCurTime().GetSeconds(), 0);
        bool replaced = false;
        if (!TideReduction::Write(file, name, result, record.str(), replaced, error))
            return fail(error);
        m_out << "wrote '" << PrintableText::Escape(name) << "' in "
              << PrintableText::Escape(tidePath)
              << (replaced ? " (replacing the earlier reduction and any edits of it)" : "") << "\n";
        return 0;
    }

    if (predict->parsed()) {
        HarmonicConstants hc;
        if (!HarmonicConstants::Read(predictPath, predictMeridian, hc, error))
            return fail(error);
        TidePrediction prediction(hc, predictZ0.value_or(0.0));
        if (!predictCompare.empty()) {
            if (!predictFrom.empty() || !predictTo.empty())
                return bad("--compare predicts at the record's times; leave out --from and --to");
            SurveyStore scratch;
            if (!scratch.CreateInMemory("predict", error))
                return fail(error);
            TideRecord observed;
            if (!TideSource::Load(predictCompare, *scratch.Access(), "", "water level",
                                  ImportOptions(), observed, error))
                return fail(error);
            if (!predictZ0) {
                double sum = 0.0;
                for (std::size_t i = 0; i < observed.Size(); ++i)
                    sum += observed.levels[i] - prediction.Tide(observed.times[i]);
                prediction.SetZ0(sum / static_cast<double>(observed.Size()));
            }
            double squares = 0.0, worst = 0.0, worstAt = 0.0;
            for (std::size_t i = 0; i < observed.Size(); ++i) {
                const double d = observed.levels[i] - prediction.Level(observed.times[i]);
                squares += d * d;
                if (std::fabs(d) > worst) {
                    worst = std::fabs(d);
                    worstAt = observed.times[i];
                }
            }
            m_out << "prediction: " << hc.entries.size() << " constituents, phases for "
                  << hc.meridianWest << " degrees west (from " << hc.meridianFrom << ")\n"
                  << "compared with " << PrintableText::Escape(observed.source) << ": "
                  << observed.Size() << " levels\n  z0: " << prediction.Z0()
                  << (predictZ0 ? " (--z0)" : " (the record's mean less the predicted tide)")
                  << "\n  RMS difference: "
                  << std::sqrt(squares / static_cast<double>(observed.Size()))
                  << "\n  largest difference: " << worst << " at "
                  << TimeText::FormatIso(worstAt, 0) << "\n";
            return 0;
        }
        double from = 0.0, to = 0.0;
        if (predictFrom.empty() || !TimeText::ParseTime(predictFrom, from))
            return bad("predict needs --from T (seconds since 1970 or ISO 8601), or --compare");
        if (predictTo.empty())
            to = from + 86400.0;
        else if (!TimeText::ParseTime(predictTo, to))
            return bad("--to '" + predictTo + "' is not a time");
        if (to < from)
            return bad("--to is before --from");
        if ((to - from) / predictStep > 1e7)
            return bad("more than ten million levels; give a longer --step");
        m_out << "# levels predicted from " << PrintableText::Escape(predictPath)
              << "; z0=" << prediction.Z0() << "\n"
              << "time,level\n";
        for (double t = from; t <= to + 1e-6; t += predictStep) {
            std::ostringstream line;
            line.precision(4);
            line << std::fixed << prediction.Level(t);
            m_out << TimeText::FormatIso(t, 0) << "," << line.str() << "\n";
        }
        return m_out.flush() ? 0 : fail("cannot write the levels to standard output");
    }

    if (shell->parsed() || run->parsed()) {
        const std::string& path = shell->parsed() ? shellPath : runPath;
        SurveyStore store;
        bool imported = false;
        if (!openInput(store, path, shellInput, imported, true))
            return fail(error);
        if (imported)
            m_out << "note: " << path
                  << " is not a survey data file; it was imported into memory and edits to it "
                     "are not kept (export them, or import it first)\n";
        ShellSession session(store, m_out);
        session.Keep(path, shell->parsed() ? "the file this session edits"
                                           : "the file this script edits");
        if (run->parsed())
            session.Keep(runScript, "the script being run");
        if (m_progress)
            session.SetProgress(&m_err);
        if (shell->parsed()) {
            if (m_interactive)
                m_out << "tavproc shell on " << path << " (help lists the commands)\n";
            return session.RunInteractive(m_in, m_err, m_interactive);
        }
        std::ifstream script(runScript);
        if (!script)
            return fail("cannot read script '" + runScript + "'");
        return session.RunScript(script, runScript, m_err);
    }

    if (serve->parsed()) {
        SurveyStore store;
        bool imported = false;
        if (!openInput(store, servePath, serveInput, imported, true))
            return fail(error);
        if (imported)
            m_out << "note: " << servePath
                  << " is not a survey data file; it was imported into memory and edits to it "
                     "are not kept (export them, or import it first)\n";
        // The server's threads start with SIGINT and SIGTERM blocked, so that this thread alone
        // takes them and closes the file.
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGINT);
        sigaddset(&stop, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stop, nullptr);
        int code = 0;
        {
            EditServer server(store);
            if (!server.Start(servePort, error)) {
                pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
                return fail(error);
            }
            m_out << "tavproc serve on " << servePath << ": open " << server.Url()
                  << "\n(Ctrl-C ends the session; every edit is kept as it is done)" << std::endl;
            int signal = 0;
            sigwait(&stop, &signal);
            server.Stop();
        }
        pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
        store.Close();
        return code;
    }

    if (batch->parsed()) {
        std::ifstream in(batchPlan);
        std::ostringstream planText;
        if (!in || !(planText << in.rdbuf()))
            return fail("cannot read plan '" + batchPlan + "'");
        PlanJobOptions options;
        if (!batchInput.Make(options.import, error))
            return bad(error);
        options.outputDir = batchOutputDir;
        options.force = batchForce;
        // Two jobs on one file, or two inputs making one survey data file, would meet.
        std::set<std::string> seen, outputs;
        for (const std::string& file : batchFiles) {
            char* real = ::realpath(file.c_str(), nullptr);
            std::string key = real ? real : file;
            std::free(real);
            if (!seen.insert(key).second)
                return bad("'" + file + "' is given twice");
            const std::string output = PlanJob::OutputFor(file, options);
            char* folder = ::realpath(
                (output.find('/') == std::string::npos ? "." : output.substr(0, output.rfind('/')))
                    .c_str(),
                nullptr);
            std::string where = (folder ? std::string(folder) : std::string()) + "/" +
                                output.substr(output.rfind('/') + 1);
            std::free(folder);
            if (!outputs.insert(where).second)
                return bad("two of the files would make '" + output + "'");
        }
        BatchRun runner(m_out, m_err, m_progress);
        return runner.Run(planText.str(), batchPlan, batchFiles, options,
                          batchJobs ? batchJobs : BatchRun::Cores());
    }

    if (demo->parsed()) {
        Demo road(m_out, m_err, m_progress);
        road.SetForce(demoForce);
        return road.Run(demoFolder, error) ? 0 : fail(error);
    }
    return bad("no command given (tavproc --help)");
}

} // namespace tavproc
