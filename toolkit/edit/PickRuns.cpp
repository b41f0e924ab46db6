#include "toolkit/edit/PickRuns.h"

#include "selection/TavDataSelection.h"
#include "selection/TavDataSelectionCreator.h"
#include "toolkit/edit/EditRunner.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace tavproc {

namespace {

// The blocks the library's time range selection walks, from `first` to `last` (deleted ones
// included), read flat; the item is left as that walk leaves it: its include-deleted switch and
// position where the walk's last search put them (off and on the first kept block after the
// range where the range ends before the item, else on and on the range's last block).
void PickTimeRange(DAX::FileAccess& file, const CDataId& item, double first, double last,
                   std::vector<PickRuns::Block>& all) {
    // The walk's first step: the window's lower end, then the first block of the range.
    file.SetIncludeDeleted(item, false);
    double t = first;
    file.GetDataTime(item, DAX::SEARCH_BEFORE, t, true);
    file.SetIncludeDeleted(item, true);
    t = first;
    if (!file.GetDataTime(item, DAX::SEARCH_AT_OR_AFTER, t, true) || !(last >= t))
        return;
    std::vector<double> times;
    std::vector<std::uint16_t> statuses;
    file.ReadBlocks(item, first, last, times, statuses);
    all.reserve(all.size() + times.size());
    for (std::size_t i = 0; i < times.size(); ++i)
        all.push_back({times[i], (statuses[i] & CDataBlock::STATUS_DELETED) != 0});
    // The walk's last step: the block after the range, and then the window's upper end.
    t = times.empty() ? first : times.back();
    if (file.GetDataTime(item, DAX::SEARCH_AFTER, t, false)) {
        file.SetIncludeDeleted(item, false);
        t = last;
        file.GetDataTime(item, DAX::SEARCH_AFTER, t, true);
    } else if (!times.empty()) {
        t = times.back();
        file.GetDataTime(item, DAX::SEARCH_AT_OR_AFTER, t, true);
    }
}

// Whether the selection picks every block from its minimum to its maximum, as a walk of the
// library's time range selection does: a time range, and a point range (on a position), whose
// walk makes the same searches. (A point range walks on past a maximum that is not a number.)
bool IsRange(const ResolvedPlan::Selection& s) {
    return s.type == TavProc::TavDataSelection::TIMERANGE ||
           (s.type == TavProc::TavDataSelection::POINTRANGE && !std::isnan(s.timeMax));
}

} // namespace

bool PickRuns::Collect(DAX::FileAccess& file, const EditPlan& plan, const ResolvedPlan& r,
                       std::vector<Block>& picked, std::string& error, bool* whole) {
    if (whole)
        *whole = false;
    std::vector<Block> all;
    TavProc::TavDataSelectionCreator creator;
    for (std::size_t i = 0; i < r.selections.size(); ++i) {
        const ResolvedPlan::Selection& s = r.selections[i];
        const std::size_t before = all.size();
        if (IsRange(s)) {
            // A time range picks every block from its minimum to its maximum: read at once.
            PickTimeRange(file, r.item, s.timeMin, s.timeMax, all);
        } else {
            // The library's own selection of the kind walks the blocks it picks, so that a pick
            // means what the selection means (the first block at or after a time, the border of
            // an area).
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
            const bool range = s.type == TavProc::TavDataSelection::POINTRANGE;
            const bool single = s.type == TavProc::TavDataSelection::TIME ||
                                s.type == TavProc::TavDataSelection::POINT;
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
    // One range picks every block from its minimum to its maximum.
    if (whole)
        *whole = plan.rules.empty() && r.selections.size() == 1 && IsRange(r.selections.front());
    return true;
}

bool PickRuns::RangeEnds(DAX::FileAccess& file, const EditPlan& plan, const ResolvedPlan& r,
                         double& first, double& last, std::string& error) {
    error.clear();
    if (!plan.rules.empty() || r.selections.size() != 1 || !IsRange(r.selections.front()))
        return false;
    const ResolvedPlan::Selection& s = r.selections.front();
    // The searches of PickTimeRange, the last picked block found instead of read to.
    file.SetIncludeDeleted(r.item, false);
    double t = s.timeMin;
    file.GetDataTime(r.item, DAX::SEARCH_BEFORE, t, true);
    file.SetIncludeDeleted(r.item, true);
    first = s.timeMin;
    last = s.timeMax;
    if (!file.GetDataTime(r.item, DAX::SEARCH_AT_OR_AFTER, first, true) || !(s.timeMax >= first) ||
        !file.GetDataTime(r.item, DAX::SEARCH_AT_OR_BEFORE, last, false)) {
        error = "'" + plan.selections.front().Describe() + "' selects nothing in '" +
                file.GetItemName(r.item).str() + "'";
        return false;
    }
    t = last;
    if (file.GetDataTime(r.item, DAX::SEARCH_AFTER, t, false)) {
        file.SetIncludeDeleted(r.item, false);
        t = s.timeMax;
        file.GetDataTime(r.item, DAX::SEARCH_AFTER, t, true);
    } else {
        t = last;
        file.GetDataTime(r.item, DAX::SEARCH_AT_OR_AFTER, t, true);
    }
    // Cut's: deleted blocks included, and where more than one block is picked, the position on
    // the last one, where its walk to it ends.
    file.SetIncludeDeleted(r.item, true);
    if (last != first) {
        t = last;
        file.GetDataTime(r.item, DAX::SEARCH_AT_OR_AFTER, t, false);
    }
    return true;
}

std::size_t PickRuns::CountBetween(DAX::FileAccess& file, const CDataId& item, double first,
                                   double last) {
    file.SetIncludeDeleted(item, true);
    double start = -INFINITY, end = INFINITY;
    std::size_t count = 0;
    if (file.GetDataTime(item, DAX::SEARCH_AT_OR_AFTER, start, false) && start == first &&
        file.GetDataTime(item, DAX::SEARCH_AT_OR_BEFORE, end, false) && end == last) {
        count = file.GetBlockCount(item);
    } else {
        std::vector<double> times;
        std::vector<std::uint16_t> statuses;
        file.ReadBlocks(item, first, last, times, statuses);
        count = times.size();
    }
    double t = last;
    file.GetDataTime(item, DAX::SEARCH_AT_OR_AFTER, t, false);
    return count;
}

std::vector<PickRuns::Run> PickRuns::Cut(DAX::FileAccess& file, const CDataId& item,
                                         const std::vector<Block>& picked, Join join,
                                         const std::vector<Block>* whole) {
    std::vector<Run> runs;
    file.SetIncludeDeleted(item, true);
    // The blocks of the item from the first picked one to the last: given, or read at once
    // where the item holds not many more than are picked (a walk costs a search a block).
    std::vector<Block> read;
    if (!whole && picked.size() > 1 && file.GetBlockCount(item) <= 4 * picked.size()) {
        std::vector<double> times;
        std::vector<std::uint16_t> statuses;
        if (file.ReadBlocks(item, picked.front().time, picked.back().time, times, statuses)) {
            read.reserve(times.size());
            for (std::size_t i = 0; i < times.size(); ++i)
                read.push_back({times[i], (statuses[i] & CDataBlock::STATUS_DELETED) != 0});
            whole = &read;
        }
    }
    const std::size_t needed = join == Join::DeletedAndOneKept ? 2 : 1;
    std::vector<double> between;
    std::size_t next = 0; // in `whole`: the first block after the run's last one
    double found = 0.0;   // the block the last walk found last
    bool walked = false;  // whether a walk found any
    for (const Block& b : picked) {
        bool joined = false;
        if (!runs.empty()) {
            // The blocks after the run's last one, up to this one: walked only as far as they
            // can decide, so that long stretches between two runs are not read.
            between.clear();
            joined = true;
            std::size_t kept = 0;
            if (whole) {
                const std::vector<Block>& all = *whole;
                std::size_t k = next;
                for (; k < all.size() && all[k].time < b.time; ++k) {
                    found = all[k].time;
                    walked = true;
                    if (join == Join::Nothing || (!all[k].deleted && ++kept >= needed)) {
                        joined = false;
                        break;
                    }
                    between.push_back(all[k].time);
                }
                // The walk ends on the block it stops at: this one, where it got so far.
                if (joined && k < all.size()) {
                    found = all[k].time;
                    walked = true;
                }
                while (k < all.size() && all[k].time <= b.time)
                    ++k;
                next = k;
            } else {
                CDataBlock block;
                unsigned short status = 0;
                double t = runs.back().last;
                while (joined &&
                       file.GetDataBlock(item, DAX::SEARCH_AFTER, t, block, status, false) &&
                       t < b.time) {
                    if (join == Join::Nothing)
                        joined = false;
                    else if (!block.IsDeleted() && ++kept >= needed)
                        joined = false;
                    else
                        between.push_back(t);
                }
            }
        } else if (whole) {
            while (next < whole->size() && (*whole)[next].time <= b.time)
                ++next;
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
    // Where the walks were read instead, the item's position is put where the last one left
    // it: on the block it found last.
    if (whole && walked)
        file.GetDataTime(item, DAX::SEARCH_AT_OR_AFTER, found, false);
    return runs;
}

} // namespace tavproc
