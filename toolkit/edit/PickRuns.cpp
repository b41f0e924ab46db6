#include "toolkit/edit/PickRuns.h"

#include "selection/TavDataSelection.h"
#include "selection/TavDataSelectionCreator.h"
#include "toolkit/edit/EditRunner.h"

#include <algorithm>
#include <memory>

namespace tavproc {

bool PickRuns::Collect(DAX::FileAccess& file, const EditPlan& plan, const ResolvedPlan& r,
                       std::vector<Block>& picked, std::string& error) {
    std::vector<Block> all;
    TavProc::TavDataSelectionCreator creator;
    for (std::size_t i = 0; i < r.selections.size(); ++i) {
        const ResolvedPlan::Selection& s = r.selections[i];
        // The library's own selection of the kind walks the blocks it picks, so that a pick
        // means what the selection means (the first block at or after a time, the border of an
        // area).
        std::unique_ptr<TavProc::TavDataSelection> selection(
            creator.MakeSelection(s.type, file.GetFileName(), r.item, r.x, r.y,
                                  TavProc::TavDataSelection::NO_ARRAY_INDEX));
        if (!selection) {
            error = "the library makes no selection of type " + std::to_string(s.type);
            return false;
        }
        selection->SetTimeMin(s.timeMin);
        selection->SetTimeMax(s.timeMax);
        selection->SetXmin(s.xmin);
        selection->SetXmax(s.xmax);
        selection->SetYmin(s.ymin);
        selection->SetYmax(s.ymax);
        const bool range = s.type == TavProc::TavDataSelection::TIMERANGE ||
                           s.type == TavProc::TavDataSelection::POINTRANGE;
        const bool single =
            s.type == TavProc::TavDataSelection::TIME || s.type == TavProc::TavDataSelection::POINT;
        const std::size_t before = all.size();
        CDataBlock block;
        unsigned short status = 0;
        for (bool ok = selection->GetFirst(block, status, false); ok;
             ok = !single && selection->GetNext(block, status, false)) {
            // A point range does not compare its first block with its end: given two times
            // with no block between them it would start at the block after the end.
            if (range && block.m_time > s.timeMax)
                break;
            all.push_back({block.m_time, block.IsDeleted()});
        }
        if (all.size() == before) {
            error = "'" + plan.selections[i].Describe() + "' selects nothing in '" +
                    file.GetItemName(r.item).str() + "'";
            return false;
        }
    }
    // One range picks its blocks in time order: sorted only where it is not.
    auto earlier = [](const Block& a, const Block& b) { return a.time < b.time; };
    if (!std::is_sorted(all.begin(), all.end(), earlier))
        std::sort(all.begin(), all.end(), earlier);
    all.erase(std::unique(all.begin(), all.end(),
                          [](const Block& a, const Block& b) { return a.time == b.time; }),
              all.end());
    if (!plan.rules.empty()) {
        // The rules pick kept blocks; with selections, only those the selections pick too.
        std::vector<Block> ruled;
        if (plan.selections.empty()) {
            for (double t : r.ruled)
                ruled.push_back({t, false});
        } else {
            std::size_t k = 0;
            for (const Block& b : all) {
                while (k < r.ruled.size() && r.ruled[k] < b.time)
                    ++k;
                if (k < r.ruled.size() && r.ruled[k] == b.time)
                    ruled.push_back(b);
            }
        }
        if (ruled.empty()) {
            std::string rules;
            for (const QcRule& rule : plan.rules)
                rules += (rules.empty() ? "" : " + ") + rule.Describe();
            error = "'" + rules + "' selects nothing in '" + file.GetItemName(r.item).str() + "'" +
                    (plan.selections.empty() ? "" : " within the selections");
            return false;
        }
        all = std::move(ruled);
    }
    picked = std::move(all);
    return true;
}

std::vector<PickRuns::Run> PickRuns::Cut(DAX::FileAccess& file, const CDataId& item,
                                         const std::vector<Block>& picked, Join join) {
    std::vector<Run> runs;
    file.SetIncludeDeleted(item, true);
    std::vector<double> between;
    for (const Block& b : picked) {
        bool joined = false;
        if (!runs.empty()) {
            // The blocks after the run's last one, up to this one: walked only as far as they
            // can decide, so that long stretches between two runs are not read.
            between.clear();
            joined = true;
            std::size_t kept = 0;
            CDataBlock block;
            unsigned short status = 0;
            double t = runs.back().last;
            while (joined && file.GetDataBlock(item, DAX::SEARCH_AFTER, t, block, status, false) &&
                   t < b.time) {
                if (join == Join::Nothing)
                    joined = false;
                else if (!block.IsDeleted() &&
                         ++kept >= (join == Join::Deleted ? std::size_t{1} : std::size_t{2}))
                    joined = false;
                else
                    between.push_back(t);
            }
        }
        if (joined) {
            Run& run = runs.back();
            run.last = b.time;
            ++run.picked;
            run.others.insert(run.others.end(), between.begin(), between.end());
        } else {
            Run run;
            run.first = run.last = b.time;
            run.picked = 1;
            runs.push_back(run);
        }
    }
    return runs;
}

} // namespace tavproc
