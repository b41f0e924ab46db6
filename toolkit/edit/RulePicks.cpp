#include "toolkit/edit/RulePicks.h"

#include "toolkit/common/TimeText.h"

namespace tavproc {

std::string RulePicks::Describe(const EditPlan& plan, const ResolvedPlan& r, std::size_t listed) {
    std::string text;
    for (std::size_t k = 0; k < plan.rules.size() && k < r.rulePicks.size(); ++k) {
        const std::vector<double>& times = r.rulePicks[k];
        text += "  " + plan.rules[k].Describe() + ": " + std::to_string(times.size()) +
                (times.size() == 1 ? " block" : " blocks");
        for (std::size_t i = 0; i < times.size() && i < listed; ++i)
            text += (i ? ", " : ": ") + TimeText::FormatIso(times[i]);
        if (times.size() > listed)
            text += ", ...";
        text += "\n";
    }
    return text;
}

std::size_t RulePicks::Runs(DAX::FileAccess& file, const CDataId& item,
                            const std::vector<double>& times) {
    std::size_t runs = 0;
    file.SetIncludeDeleted(item, true);
    for (std::size_t i = 0; i < times.size(); ++i) {
        double next = times[i - (i > 0 ? 1 : 0)];
        const bool joined =
            i > 0 && file.GetDataTime(item, DAX::SEARCH_AFTER, next, false) && next == times[i];
        runs += joined ? 0 : 1;
    }
    return runs;
}

} // namespace tavproc
