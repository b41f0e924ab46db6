#include "toolkit/edit/PlanJob.h"

#include "toolkit/common/OutputFile.h"
#include "toolkit/edit/CommandInterpreter.h"
#include "toolkit/import/ImportWriter.h"
#include "toolkit/survey/SeriesReader.h"
#include "toolkit/survey/SurveyStore.h"

#include <cmath>
#include <map>
#include <sstream>

namespace tavproc {

namespace {

using Snapshot = std::map<CDataId, Series>;

bool Take(const DAX::FileAccess& file, Snapshot& snapshot, std::string& error) {
    snapshot.clear();
    for (const CDataId& id : file.GetItemIds())
        if (!SeriesReader::Read(file, id, snapshot[id], error))
            return false;
    return true;
}

bool Same(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Blocks that differ between two states of one item, walked in time order: a block at a time
// only one of them has counts, as does one whose values or deleted mark differ.
std::size_t CountChanged(const Series& a, const Series& b) {
    std::size_t i = 0, j = 0, changed = 0;
    while (i < a.Size() || j < b.Size()) {
        if (j == b.Size() || (i < a.Size() && a.times[i] < b.times[j])) {
            ++changed;
            ++i;
        } else if (i == a.Size() || b.times[j] < a.times[i]) {
            ++changed;
            ++j;
        } else {
            bool same = a.deleted[i] == b.deleted[j] && a.width == b.width;
            for (std::size_t e = 0; same && e < a.width; ++e)
                same = Same(a.values[i * a.width + e], b.values[j * b.width + e]);
            changed += same ? 0 : 1;
            ++i;
            ++j;
        }
    }
    return changed;
}

std::size_t CountChanged(const Snapshot& before, const Snapshot& after) {
    static const Series none;
    std::size_t changed = 0;
    for (const auto& [id, series] : after) {
        auto it = before.find(id);
        changed += CountChanged(it == before.end() ? none : it->second, series);
    }
    for (const auto& [id, series] : before)
        if (!after.count(id))
            changed += series.Size();
    return changed;
}

std::string SurveyName(const std::string& input, const std::string& folder) {
    std::size_t slash = input.rfind('/');
    std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
    std::string dir = slash == std::string::npos ? std::string() : input.substr(0, slash + 1);
    std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0)
        base = base.substr(0, dot);
    if (!folder.empty())
        dir = folder.back() == '/' ? folder : folder + "/";
    return dir + base + ".survey";
}

// Runs the plan's lines; false with the failing line's message.
bool RunLines(SurveyStore& store, const std::string& plan, const std::string& planName,
              std::size_t& edits, std::string& error) {
    std::ostringstream out, err;
    CommandInterpreter interpreter(store, out);
    interpreter.JoinTransaction(true);
    interpreter.Keep(store.Path(), "the file this plan edits");
    interpreter.Keep(planName, "the plan being run");
    std::istringstream in(plan);
    const int status = interpreter.RunScript(in, planName, err);
    if (status != 0) {
        error = err.str();
        const std::string prefix = "tavproc: ";
        if (error.compare(0, prefix.size(), prefix) == 0)
            error.erase(0, prefix.size());
        while (!error.empty() && error.back() == '\n')
            error.pop_back();
        return false;
    }
    // Each edit applied says so on a line of its own.
    std::istringstream said(out.str());
    edits = 0;
    for (std::string line; std::getline(said, line);)
        edits += line.compare(0, 9, "applied: ") == 0 ? 1 : 0;
    return true;
}

} // namespace

std::string PlanJob::OutputFor(const std::string& path, const PlanJobOptions& options) {
    return SurveyStore::IsSurveyFile(path) ? path : SurveyName(path, options.outputDir);
}

PlanJobResult PlanJob::Run(const std::string& plan, const std::string& planName,
                           const std::string& path, const PlanJobOptions& options) {
    PlanJobResult result;
    result.file = path;
    std::string& error = result.error;
    SurveyStore store;
    Snapshot before, after;
    std::size_t edits = 0;
    if (SurveyStore::IsSurveyFile(path)) {
        result.output = path;
        if (!store.Open(path, error) || !Take(*store.Access(), before, error))
            return result;
        DAX::FileAccess& file = *store.Access();
        // Every change of the plan waits in one transaction for the end.
        file.HoldCommits(true);
        bool ran = RunLines(store, plan, planName, edits, error) && Take(file, after, error);
        if (ran && !file.Commit()) {
            error = file.GetLastError().str();
            ran = false;
        }
        if (!ran)
            file.Rollback();
        file.HoldCommits(false);
        store.Close();
        if (!ran)
            return result;
    } else {
        result.output = SurveyName(path, options.outputDir);
        ImportData data;
        if (!Importer::ImportFile(path, options.import, data, error))
            return result;
        OutputRules rules;
        rules.force = options.force;
        rules.Keep(path, "the file this plan reads");
        rules.Keep(planName, "the plan being run");
        if (!store.Create(result.output, rules, error))
            return result;
        if (!ImportWriter::Write(data, *store.Access(), error) ||
            !Take(*store.Access(), before, error) ||
            !RunLines(store, plan, planName, edits, error) ||
            !Take(*store.Access(), after, error)) {
            error = store.NamingTarget(error);
            store.Abort();
            return result;
        }
        if (!store.Commit(error))
            return result;
    }
    result.ok = true;
    result.edits = edits;
    result.changed = CountChanged(before, after);
    return result;
}

} // namespace tavproc
