#include "toolkit/edit/CommandInterpreter.h"

#include "toolkit/common/OutputFile.h"
#include "toolkit/common/PrintableText.h"
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/edit/EditPlanParser.h"
#include "toolkit/edit/PickRuns.h"
#include "toolkit/edit/RulePicks.h"
#include "toolkit/report/CsvExporter.h"
#include "toolkit/report/ExportFormat.h"
#include "toolkit/report/InfoReport.h"
#include "toolkit/report/PlotQuantity.h"
#include "toolkit/report/ProgressTicker.h"
#include "toolkit/report/SvgPlot.h"
#include "toolkit/report/TrackMeasures.h"
#include "toolkit/survey/SurveyStore.h"

#include <algorithm>
#include <tuple>

namespace tavproc {

CommandInterpreter::CommandInterpreter(SurveyStore& store, std::ostream& out)
    : m_store(store), m_out(out),
      m_runner(std::make_unique<EditRunner>(*store.Access(), store.Path())) {
    AddCommands();
}

CommandInterpreter::~CommandInterpreter() = default;

void CommandInterpreter::Keep(const std::string& path, const std::string& role) {
    m_kept.KeepSurvey(path, role);
}

void CommandInterpreter::AddCommands() {
    auto count = [](const std::vector<std::string>& w, std::size_t min, std::size_t max,
                    std::string& error) {
        if (w.size() - 1 >= min && w.size() - 1 <= max)
            return true;
        error = "wrong number of arguments for '" + w[0] + "' (help " + w[0] + ")";
        return false;
    };
    m_commands.Add(
        {"item", "item [--recorded-ok] [NAME]",
         "the item edits work on (default: the position); --recorded-ok allows an "
         "item of values as recorded (device:N)",
         [this, count](const std::vector<std::string>& w, std::string& error) {
             std::vector<std::string> words = w;
             bool recordedOk = false;
             if (words.size() > 1 && words[1] == "--recorded-ok") {
                 recordedOk = true;
                 words.erase(words.begin() + 1);
             }
             if (!count(words, 0, 1, error))
                 return false;
             if (words.size() == 2) {
                 CDataId id =
                     SurveyLayout::FindItem(*m_store.Access(), words[1], m_store.Path(), error);
                 if (!id.IsValid())
                     return false;
                 if (!id.IsComputation() && !recordedOk) {
                     error = "'" + words[1] + "' (" + SurveyLayout::Describe(id) +
                             ") holds the values as recorded, which edits leave "
                             "alone: give 'item --recorded-ok " +
                             words[1] + "' to edit it anyway";
                     return false;
                 }
                 m_plan.item = words[1];
                 m_plan.recordedOk = recordedOk;
                 m_plan.selections.clear();
             }
             m_out << "item: "
                   << PrintableText::Escape(m_plan.item.empty() ? "position" : m_plan.item) << "\n";
             return true;
         }});
    m_commands.Add({"select", "select KIND ARGS",
                    "a new selection: time T, range T1 T2, point T, points T1 T2, area X1 Y1 "
                    "X2 Y2",
                    [this](const std::vector<std::string>& w, std::string& error) {
                        return Select(w, false, error);
                    }});
    m_commands.Add({"add", "add KIND ARGS", "adds a selection to the list being built",
                    [this](const std::vector<std::string>& w, std::string& error) {
                        return Select(w, true, error);
                    }});
    m_commands.Add({"clear", "clear", "drops the selection and the rule",
                    [this, count](const std::vector<std::string>& w, std::string& error) {
                        if (!count(w, 0, 0, error))
                            return false;
                        m_plan.selections.clear();
                        m_plan.rules.clear();
                        return true;
                    }});
    m_commands.Add(
        {"where", "where EXPR",
         "a rule: the blocks an expression holds for (hdop > 5 or sats < 5; "
         "quality fields, smg, cmg, interval, residual, x, y, value); with a "
         "selection, only the blocks both pick",
         [this](const std::vector<std::string>& w, std::string& error) { return Rule(w, error); }});
    m_commands.Add({"find", "find spikes [K] | jumps D | repeats | stuck N",
                    "a rule of a detector (see where); with a selection, only the blocks both "
                    "pick",
                    [this](const std::vector<std::string>& w, std::string& error) {
                        return Rule(std::vector<std::string>(w.begin() + 1, w.end()), error);
                    }});
    m_commands.Add(
        {"show", "show", "the item and the selection",
         [this, count](const std::vector<std::string>& w, std::string& error) {
             if (!count(w, 0, 0, error))
                 return false;
             m_out << "item: "
                   << PrintableText::Escape(m_plan.item.empty() ? "position" : m_plan.item) << "\n";
             if (m_plan.selections.empty() && m_plan.rules.empty())
                 m_out << "no selection\n";
             for (const SelectionPlan& s : m_plan.selections)
                 m_out << "  " << s.Describe() << "\n";
             if (!m_plan.rules.empty()) {
                 ResolvedPlan resolved;
                 if (!m_runner->Resolve(m_plan, resolved, error))
                     return false;
                 m_out << RulePicks::Describe(m_plan, resolved);
             }
             return true;
         }});
    m_commands.Add({"apply", "apply EDIT",
                    "runs an edit on the selection: delete, undelete, move DX DY, move DV, "
                    "interpolate [linear|cubic], smooth, fill-gaps [MAX] [max N] (MAX: the "
                    "longest gap to fill, as 90, 90s, 2min or 1h; N: the most blocks it may add), "
                    "revert",
                    [this](const std::vector<std::string>& w, std::string& error) {
                        return Apply(w, error);
                    }});
    m_commands.Add({"undo", "undo", "takes the last edit back",
                    [this, count](const std::vector<std::string>& w, std::string& error) {
                        EditReport report;
                        if (!count(w, 0, 0, error) || !m_runner->Undo(report, error))
                            return false;
                        m_out << "undone: " << PrintableText::Escape(report.what) << "; "
                              << report.changed << "\n";
                        return true;
                    }});
    m_commands.Add({"redo", "redo", "applies the last undone edit again",
                    [this, count](const std::vector<std::string>& w, std::string& error) {
                        EditReport report;
                        if (!count(w, 0, 0, error) || !m_runner->Redo(report, error))
                            return false;
                        m_out << "redone: " << PrintableText::Escape(report.what) << "; "
                              << report.changed << "\n";
                        return true;
                    }});
    m_commands.Add(
        {"info", "info [--gaps N|all]",
         "items, blocks, time spans, intervals, deleted blocks, gaps (the first five "
         "of each item, N, or all)",
         [this, count](const std::vector<std::string>& w, std::string& error) {
             std::string report;
             std::size_t gaps = InfoReport::GAPS_LISTED;
             if (w.size() == 3 && w[1] == "--gaps") {
                 if (!InfoReport::ParseGaps(w[2], gaps, error))
                     return false;
             } else if (!count(w, 0, 0, error)) {
                 return false;
             }
             if (!InfoReport::Describe(*m_store.Access(), m_store.Path(), report, error, gaps))
                 return false;
             m_out << report;
             return true;
         }});
    m_commands.Add(
        {"plot", "plot FILE.svg [ITEM] [before|recorded] [overlay] [from T] [to T] [--force]",
         "an SVG of the item; 'before' puts its state before this session's edits beside it, "
         "'recorded' its values as recorded; 'overlay' draws that state (as recorded without "
         "either word) under the item in one panel; 'from' and 'to' a time window; --force "
         "replaces a file that exists; FILE '-' is the output here",
         [this](const std::vector<std::string>& w, std::string& error) { return Plot(w, error); }});
    m_commands.Add({"export", "export FILE.csv|.geojson|.gpx|.kml|.gpkg [--force]",
                    "the edited items as CSV; --force replaces a file that exists; FILE '-' is "
                    "the output here",
                    [this](const std::vector<std::string>& w, std::string& error) {
                        return Export(w, error);
                    }});
    m_commands.Add({"help", "help [COMMAND]", "the commands, or one of them",
                    [this, count](const std::vector<std::string>& w, std::string& error) {
                        if (!count(w, 0, 1, error))
                            return false;
                        std::string text;
                        if (w.size() == 1) {
                            m_out << "commands:\n"
                                  << m_commands.Help()
                                  << "times: seconds since 1970, 2010-10-05T12:30:00Z, 12:30:00 "
                                     "(on the first day of the item) or +600 (after its first "
                                     "block)\n";
                        } else if (m_commands.Help(w[1], text)) {
                            m_out << text;
                        } else {
                            error = "unknown command '" + w[1] + "'";
                            return false;
                        }
                        return true;
                    }});
    m_commands.Add(
        {"quit", "quit", "ends the session", [this](const std::vector<std::string>&, std::string&) {
             m_quit = true;
             return true;
         }});
    m_commands.AddAlias("exit", "quit");
}

bool CommandInterpreter::Select(const std::vector<std::string>& words, bool add,
                                std::string& error) {
    SelectionPlan s;
    std::vector<std::string> rest(words.begin() + 1, words.end());
    if (!EditPlanParser::ParseSelection(rest, s, error))
        return false;
    if (!add)
        m_plan.selections.clear();
    m_plan.selections.push_back(s);
    m_out << (m_plan.selections.size() == 1 ? "selected: " : "added: ") << s.Describe() << "\n";
    return true;
}

bool CommandInterpreter::Rule(const std::vector<std::string>& words, std::string& error) {
    QcRule rule;
    if (!QcRules::Parse(words, rule, error))
        return false;
    EditPlan plan = m_plan;
    plan.rules = {rule};
    ResolvedPlan resolved;
    if (!m_runner->Resolve(plan, resolved, error))
        return false;
    m_plan.rules = plan.rules;
    m_out << "rule:" << RulePicks::Describe(plan, resolved).substr(1);
    return true;
}

bool CommandInterpreter::Remember(const std::string& item, std::string& error) {
    std::string key = item.empty() ? "position" : item;
    if (m_before.count(key))
        return true;
    std::string unknown;
    CDataId id = item.empty()
                     ? SurveyLayout::PositionItem(*m_store.Access())
                     : SurveyLayout::FindItem(*m_store.Access(), item, m_store.Path(), unknown);
    // An item not found is the edit's to report.
    if (!id.IsValid())
        return true;
    Series before;
    if (!SeriesReader::Read(*m_store.Access(), id, before, error))
        return false;
    m_before[key] = std::move(before);
    return true;
}

bool CommandInterpreter::Apply(const std::vector<std::string>& words, std::string& error) {
    if (m_plan.selections.empty() && m_plan.rules.empty()) {
        error = "nothing selected (select first, or give a rule)";
        return false;
    }
    EditPlan plan = m_plan;
    std::vector<std::string> rest(words.begin() + 1, words.end());
    if (!EditPlanParser::ParseProcessor(rest, plan.processor, error))
        return false;
    if (!Remember(plan.item, error))
        return false;
    EditReport report;
    bool applied = false;
    {
        ProgressTicker ticker(m_progress ? *m_progress : m_out,
                              "applying " + plan.processor.Describe(), m_progress != nullptr);
        applied = m_runner->Apply(plan, report, error);
    }
    if (!applied)
        return false;
    m_out << "applied: " << PrintableText::Escape(report.what) << "; " << report.changed
          << (report.kept ? "" : " (nothing to undo)") << "\n";
    for (const std::string& note : report.notes)
        m_out << "  " << note << "\n";
    return true;
}

bool CommandInterpreter::WriteOutput(const std::string& path, bool force, const Producer& produce,
                                     std::string& error) {
    if (OutputFile::IsStandardOutput(path))
        return produce(m_out, error);
    OutputRules rules = m_kept;
    rules.force = force;
    OutputFile file;
    if (!file.Open(path, rules, error))
        return false;
    // A write that failed is told by the commit, with its reason.
    const bool made = produce(file.Stream(), error);
    if ((!made && file.Stream().good()) || !file.Commit(error))
        return false;
    m_out << "wrote " << path << "\n";
    return true;
}

namespace {

// Takes the word --force out of a command's words; true when it was there.
bool TakeForce(std::vector<std::string>& words) {
    auto end = std::remove(words.begin() + 1, words.end(), std::string("--force"));
    bool found = end != words.end();
    words.erase(end, words.end());
    return found;
}

} // namespace

bool CommandInterpreter::Plot(const std::vector<std::string>& given, std::string& error) {
    std::vector<std::string> words = given;
    const bool force = TakeForce(words);
    const std::string usage =
        "usage: plot FILE.svg [ITEM] [before|recorded] [overlay] [from T] [to T] [--force]";
    if (words.size() < 2) {
        error = usage;
        return false;
    }
    std::string item, fromWord, toWord;
    bool before = false, recorded = false, overlay = false, named = false;
    for (std::size_t i = 2; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "before") {
            before = true;
        } else if (w == "recorded") {
            recorded = true;
        } else if (w == "overlay") {
            overlay = true;
        } else if (w == "from" || w == "to") {
            if (i + 1 >= words.size()) {
                error = "'" + w + "' needs a time (" + usage + ")";
                return false;
            }
            (w == "from" ? fromWord : toWord) = words[++i];
        } else if (!named) {
            item = w;
            named = true;
        } else {
            error = "'" + w + "' is not a word of plot (" + usage + ")";
            return false;
        }
    }
    if (before && recorded) {
        error = "plot compares with 'before' or 'recorded', not both";
        return false;
    }
    // An overlay without a word of what compares with the values as recorded.
    if (overlay && !before)
        recorded = true;
    if (item.empty())
        item = m_plan.item;
    DAX::FileAccess& file = *m_store.Access();
    std::string missing;
    CDataId id = item.empty() ? SurveyLayout::PositionItem(file)
                              : SurveyLayout::FindItem(file, item, m_store.Path(), missing);
    // A measure of the track (smg, cmg, interval, residual), computed as it is now.
    const int measure = id.IsValid() ? -1 : TrackMeasures::Find(item);
    if (!id.IsValid() && measure < 0) {
        error = item.empty() ? SurveyLayout::NoItem(file, "position", m_store.Path()) : missing;
        return false;
    }
    Series now;
    if (measure >= 0 ? !TrackMeasures::Read(file, measure, false, now, error)
                     : !SeriesReader::Read(file, id, now, error))
        return false;
    SvgPlot::Options options;
    options.title = m_store.Path() + ": " + now.name;
    options.quantity =
        measure >= 0 ? TrackMeasures::QuantityOf(measure) : PlotQuantity::Of(file, id);
    // The window's times are read as a selection's.
    for (auto [word, end, tolerance] :
         {std::make_tuple(&fromWord, &options.from, &options.fromTolerance),
          std::make_tuple(&toWord, &options.to, &options.toTolerance)}) {
        if (word->empty())
            continue;
        GivenTime given;
        if (!EditPlanParser::ParseTime(*word, given, error))
            return false;
        *end = given.Resolve(now.Size() > 0 ? now.times.front() : 0.0);
        *tolerance = given.tolerance;
    }
    if (options.from && options.to && *options.to < *options.from) {
        error = "'to " + toWord + "' is before 'from " + fromWord + "'";
        return false;
    }
    if (options.from || options.to) {
        std::string window = SvgPlot::WindowText(options);
        if (SvgPlot::CountInWindow(now, options) == 0) {
            error = "no block of '" + now.name + "' " + window;
            return false;
        }
        options.title += ", " + window;
    }
    Series other;
    std::string otherLabel;
    if (recorded) {
        if (measure >= 0 ? !TrackMeasures::Read(file, measure, true, other, error)
                         : !SeriesReader::ReadRecorded(file, id, other, error))
            return false;
        otherLabel = "as recorded";
    } else if (before) {
        if (measure >= 0) {
            auto it = m_before.find(file.GetItemName(now.id).str());
            other = it != m_before.end() ? TrackMeasures::Of(it->second, measure) : now;
        } else {
            auto it = m_before.find(item.empty() ? "position" : item);
            other = it != m_before.end() ? it->second : now;
        }
        otherLabel = "before this session's edits";
    }
    std::vector<SvgPlot::Panel> panels;
    if (overlay) {
        panels.push_back({otherLabel + " and now", now, {{otherLabel, other}}, "now"});
    } else {
        if (recorded || before)
            panels.push_back({otherLabel, other});
        panels.push_back({recorded || before ? "now" : m_store.Path(), now});
    }
    // What the selection and the rules being built pick, marked on the item they pick in.
    if (measure < 0 && (!m_plan.selections.empty() || !m_plan.rules.empty())) {
        ResolvedPlan resolved;
        std::vector<PickRuns::Block> picked;
        std::string why;
        if (m_runner->Resolve(m_plan, resolved, why) && resolved.item == now.id &&
            PickRuns::Collect(file, m_plan, resolved, picked, why))
            for (const PickRuns::Block& b : picked)
                panels.back().picked.push_back(b.time);
    }
    return WriteOutput(
        words[1], force,
        [&](std::ostream& out, std::string&) {
            out << SvgPlot::Render(panels, options);
            return true;
        },
        error);
}

bool CommandInterpreter::Export(const std::vector<std::string>& given, std::string& error) {
    std::vector<std::string> words = given;
    const bool force = TakeForce(words);
    if (words.size() != 2) {
        error = "usage: export FILE.csv|.geojson|.gpx|.kml|.gpkg [--force]";
        return false;
    }
    // The format by the extension; one the export cannot write is refused (after the rules of
    // the output, which say more where both refuse).
    if (!OutputFile::IsStandardOutput(words[1])) {
        OutputRules rules = m_kept;
        rules.force = force;
        if (!OutputFile::Check(words[1], rules, error))
            return false;
    }
    ExportFormat format = ExportFormat::Csv;
    if (!ExportFormats::ForPath(words[1], "", format, error))
        return false;
    return WriteOutput(
        words[1], force,
        [this, format](std::ostream& out, std::string& why) {
            return ExportFormats::Write(*m_store.Access(), m_store.Path(), ExportOptions(), format,
                                        out, why);
        },
        error);
}

bool CommandInterpreter::ExecuteLine(const std::string& line, std::string& error) {
    return m_commands.Execute(EditPlanParser::SplitWords(line), error);
}

int CommandInterpreter::RunScript(std::istream& in, const std::string& name, std::ostream& err) {
    std::string line;
    std::size_t number = 0;
    while (!m_quit && std::getline(in, line)) {
        ++number;
        std::string error;
        if (!ExecuteLine(line, error)) {
            err << "tavproc: " << PrintableText::Escape(name) << ":" << number << ": "
                << PrintableText::Escape(error) << "\n";
            return 1;
        }
    }
    return 0;
}

} // namespace tavproc
