#include "toolkit/edit/EditReplay.h"

#include "toolkit/edit/EditPlanParser.h"
#include "toolkit/edit/EditRunner.h"
#include "toolkit/report/QcRules.h"

#include <map>
#include <set>

namespace tavproc {

namespace {

// `text` cut at every `separator`.
std::vector<std::string> Split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(separator, from)) != std::string::npos;
         from = at + separator.size())
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    return parts;
}

bool StartsWith(const std::string& text, const std::string& head) {
    return text.compare(0, head.size(), head) == 0;
}

// One member of a resolved selection ("point range A to B", "time A", "area X1 Y1 X2 Y2") in
// the words of the shell.
bool WordsOf(const std::string& member, std::vector<std::string>& words) {
    struct Kind {
        const char* resolved;
        const char* word;
        bool range;
    };
    static const Kind kinds[] = {{"point range ", "points", true},
                                 {"time range ", "range", true},
                                 {"point ", "point", false},
                                 {"time ", "time", false},
                                 {"area ", "area", false}};
    for (const Kind& k : kinds) {
        if (!StartsWith(member, k.resolved))
            continue;
        const std::string rest = member.substr(std::string(k.resolved).size());
        words = {k.word};
        if (k.range) {
            const std::vector<std::string> ends = Split(rest, " to ");
            if (ends.size() != 2)
                return false;
            words.insert(words.end(), ends.begin(), ends.end());
        } else {
            const std::vector<std::string> more = EditPlanParser::SplitWords(rest);
            words.insert(words.end(), more.begin(), more.end());
        }
        return true;
    }
    return false;
}

} // namespace

bool EditReplay::PlanOf(const DAX::EditLogRecord& entry, EditPlan& plan, std::string& error) {
    plan = EditPlan();
    plan.item = entry.itemName;
    plan.recordedOk = !entry.item.IsComputation();
    const std::size_t counts = entry.resolved.find("; ");
    const std::string members =
        counts == std::string::npos ? entry.resolved : entry.resolved.substr(0, counts);
    for (const std::string& member : Split(members, " + ")) {
        if (member.empty() && entry.selection.empty())
            break; // an edit by rules alone
        std::vector<std::string> words;
        SelectionPlan selection;
        if (!WordsOf(member, words)) {
            error = "its selection '" + member + "' cannot be read";
            return false;
        }
        if (!EditPlanParser::ParseSelection(words, selection, error))
            return false;
        plan.selections.push_back(selection);
    }
    // Rules pick by what the data hold: they are found again in the other file.
    for (const std::string& text : Split(entry.rules, "\n")) {
        if (text.empty())
            continue;
        QcRule rule;
        if (!QcRules::Parse(EditPlanParser::SplitWords(text), rule, error))
            return false;
        plan.rules.push_back(rule);
    }
    return EditPlanParser::ParseProcessor(EditPlanParser::SplitWords(entry.edit), plan.processor,
                                          error);
}

EditReplay::Outcome EditReplay::Run(const std::vector<DAX::EditLogRecord>& entries,
                                    DAX::FileAccess& file, const std::string& path) {
    Outcome outcome;
    EditRunner runner(file, path);
    std::set<std::int64_t> replayed; // the edits applied here
    for (const DAX::EditLogRecord& entry : entries) {
        const std::string what = "#" + std::to_string(entry.id) + " " + entry.action + " (" +
                                 entry.edit + " on " + entry.itemName + " at " + entry.selection +
                                 (entry.rules.empty() ? "" : " and rules") + ")";
        std::string error;
        EditReport report;
        bool done = false;
        if (entry.action == "edit") {
            EditPlan plan;
            done = PlanOf(entry, plan, error) && runner.Apply(plan, report, error);
            if (done)
                replayed.insert(entry.id);
        } else if (entry.action == "undo" || entry.action == "redo") {
            if (!replayed.count(entry.target))
                error = "its edit #" + std::to_string(entry.target) + " was not replayed";
            else
                done = entry.action == "undo" ? runner.Undo(report, error)
                                              : runner.Redo(report, error);
        } else {
            error = "unknown action";
        }
        if (done)
            ++outcome.replayed;
        else
            outcome.skipped.push_back(what + ": " + error);
    }
    return outcome;
}

} // namespace tavproc
