#include "toolkit/edit/GapFill.h"

#include "host/CAttributeMap.h"
#include "host/CDataBlock.h"
#include "processor/TavDataProcessor.h"
#include "processor/TavDataProcessorCreator.h"
#include "selection/TavDataSelection.h"
#include "selection/TavDataSelectionCreator.h"
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/common/TimeText.h"

#include <algorithm>
#include <cmath>

namespace tavproc {

namespace {

constexpr int kFillGaps = 13;
constexpr int kValueInterpolateLinear = 8;
// An interval longer than this many sampling intervals is a gap, as the library's fill counts.
constexpr double kGapFactor = 1.5;
// A block with either bit is not one the fill measures from.
constexpr unsigned short kUnusable = CDataBlock::STATUS_DELETED | CDataBlock::STATUS_SOURCE_CHANGED;
const char* const kSourceChanged = "Data Source changed";
// Passes over the selection at most; each pass but the last fills at least one gap.
constexpr std::size_t kMaxPasses = 1000;

// Marks the blocks a fill added, in the edited item and in its recorded item. A step of the
// fill's composite, so that a redo marks them again. Its undo leaves the marks: the edited
// item's new blocks leave it when the host answers the fill's undo, and the recorded copies
// keep the mark beside the 0x800 of the undo, which tells a fill taken back.
class FillMark : public TavProc::TavDataProcessor {
public:
    FillMark(DAX::FileAccess& file, std::vector<CDataId> items, double start, double end)
        : m_file(file), m_items(std::move(items)), m_start(start), m_end(end) {}

    bool DoProcessing() override {
        bool ok = true;
        for (const CDataId& item : m_items) {
            m_file.SetIncludeDeleted(item, true);
            double t = m_start;
            CDataBlock block;
            unsigned short status = 0;
            while (m_file.GetDataBlock(item, DAX::SEARCH_AFTER, t, block, status, false) &&
                   t < m_end) {
                if (!(status & SurveyLayout::STATUS_FILLED) &&
                    !m_file.UpdateDataStatus(
                        item, static_cast<unsigned short>(status | SurveyLayout::STATUS_FILLED)))
                    ok = false;
            }
        }
        return ok;
    }
    bool UndoProcessing() override { return true; }

private:
    DAX::FileAccess& m_file;
    std::vector<CDataId> m_items;
    double m_start, m_end;
};

std::string Plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

std::vector<std::string> GapFillResult::Describe() const {
    std::vector<std::string> lines;
    std::string head = filled == 0 ? std::string("no gap filled")
                                   : "filled " + Plural(filled, "gap", "gaps") + " with " +
                                         Plural(blocks, "new block", "new blocks");
    if (!open.empty())
        head += "; " + Plural(open.size(), "gap", "gaps") + " left open:";
    lines.push_back(head);
    for (const GapSpan& g : open)
        lines.push_back("  " + TimeText::FormatIso(g.start) + " to " + TimeText::FormatIso(g.end) +
                        " (" + TimeText::FormatDuration(g.end - g.start) + "): " + g.reason);
    return lines;
}

GapFill::GapFill(DAX::FileAccess& file, const CDataId& item, bool position, unsigned short x,
                 unsigned short y, double maxGap, std::size_t maxFill)
    : m_file(file), m_item(item), m_position(position), m_x(x), m_y(y), m_maxGap(maxGap),
      m_maxFill(maxFill) {
    m_file.GetLinkedDevice(item, m_device);
}

std::vector<double> GapFill::TimesBetween(double start, double end) {
    std::vector<double> times;
    m_file.SetIncludeDeleted(m_item, true);
    double t = start;
    while (m_file.GetDataTime(m_item, DAX::SEARCH_AFTER, t, false) && t < end)
        times.push_back(t);
    return times;
}

bool GapFill::SamplingStep(double time, double& step) {
    // The two kept blocks before the time; without a composite, the blocks the fill would have
    // added count among them.
    std::vector<double> nearest;
    m_file.SetIncludeDeleted(m_item, false);
    double t = time;
    for (int k = 0; k < 2 && m_file.GetDataTime(m_item, DAX::SEARCH_BEFORE, t, false); ++k)
        nearest.push_back(t);
    m_file.SetIncludeDeleted(m_item, true);
    auto it = m_dry.lower_bound(time);
    for (int k = 0; k < 2 && it != m_dry.begin(); ++k)
        nearest.push_back(*--it);
    std::sort(nearest.begin(), nearest.end());
    if (nearest.size() < 2)
        return false;
    step = nearest[nearest.size() - 1] - nearest[nearest.size() - 2];
    return step > 0.0;
}

GapFill::Candidate GapFill::Judge(const Interval& interval) {
    Candidate gap;
    gap.start = interval.start;
    gap.end = interval.end;
    const double length = interval.end - interval.start;
    // Most intervals are no gap at the usual interval: told without looking for neighbours.
    if (m_usual > 0.0 && length <= kGapFactor * m_usual)
        return gap;
    double step = 0.0;
    const bool haveStep = SamplingStep(interval.start, step);
    if (!haveStep) {
        // Only to tell whether this is a gap at all: the interval after it.
        double after = interval.end;
        if (m_file.GetDataTime(m_item, DAX::SEARCH_AFTER, after, false))
            step = after - interval.end;
    }
    const double measure = m_usual > 0.0 ? m_usual : step;
    if (!(measure > 0.0) || length <= kGapFactor * measure)
        return gap;
    gap.gap = true;
    if (interval.startStatus & kUnusable)
        gap.reason =
            "the block at " + TimeText::FormatIso(interval.start) + " before it is deleted";
    else if (interval.endStatus & kUnusable)
        gap.reason = "the block at " + TimeText::FormatIso(interval.end) + " after it is deleted";
    else if (m_maxGap > 0.0 && length > m_maxGap)
        gap.reason =
            "longer than the longest gap to fill (" + TimeText::FormatDuration(m_maxGap) + ")";
    else if (!haveStep)
        gap.reason = "not two kept blocks before it to take the sampling interval from";
    else if (length <= kGapFactor * step)
        gap.reason = "the interval between the two kept blocks before it (" +
                     TimeText::FormatDuration(step) + ") is too long to fill it at";
    else {
        m_file.SetIncludeDeleted(m_item, false);
        double after = interval.end;
        const bool followed = m_file.GetDataTime(m_item, DAX::SEARCH_AFTER, after, false);
        m_file.SetIncludeDeleted(m_item, true);
        if (!followed)
            gap.reason = "no kept block after it";
        else
            gap.fillable = true;
    }
    return gap;
}

bool GapFill::FillOne(TavProc::TavDataProcessor& composite, const Candidate& gap,
                      std::size_t& added) {
    added = 0;
    TavProc::TavDataSelectionCreator selections;
    TavProc::TavDataProcessorCreator processors;
    const CString file = m_file.GetFileName();
    // The two blocks around the gap: the fill's walk finds the one gap between them and takes the
    // sampling interval from the two kept blocks before the first.
    std::unique_ptr<TavProc::TavDataSelection> around(selections.MakeSelection(
        m_position ? TavProc::TavDataSelection::POINTRANGE : TavProc::TavDataSelection::TIMERANGE,
        file, m_item, m_x, m_y, TavProc::TavDataSelection::NO_ARRAY_INDEX));
    TavProc::TavDataProcessor* fill = processors.MakeProcessor(kFillGaps);
    if (!around || !fill) {
        delete fill;
        return false;
    }
    around->SetTimeMin(gap.start);
    around->SetTimeMax(gap.end);
    fill->Init(*around, CAttributeMap());
    composite.AddProcessor(fill);
    bool ok = fill->DoProcessing();
    const std::vector<double> times = TimesBetween(gap.start, gap.end);
    added = times.size();
    if (added == 0)
        return ok;
    if (!m_position) {
        // The fill copied the value at the gap start; the straight line in time between the
        // blocks around the gap replaces it.
        std::unique_ptr<TavProc::TavDataSelection> fresh(
            selections.MakeSelection(TavProc::TavDataSelection::TIMERANGE, file, m_item, m_x, m_y,
                                     TavProc::TavDataSelection::NO_ARRAY_INDEX));
        TavProc::TavDataProcessor* line = processors.MakeProcessor(kValueInterpolateLinear);
        if (!fresh || !line) {
            delete line;
            return false;
        }
        fresh->SetTimeMin(times.front());
        fresh->SetTimeMax(times.back());
        line->Init(*fresh, CAttributeMap());
        composite.AddProcessor(line);
        ok = line->DoProcessing() && ok;
    }
    std::vector<CDataId> marked = {m_item};
    if (m_device.IsValid())
        marked.push_back(m_device);
    TavProc::TavDataProcessor* mark = new FillMark(m_file, marked, gap.start, gap.end);
    composite.AddProcessor(mark);
    ok = mark->DoProcessing() && ok;
    if (m_device.IsValid())
        m_file.SetIncludeDeleted(m_device, false);
    return ok;
}

bool GapFill::Run(TavProc::TavDataProcessor* composite,
                  const std::vector<std::pair<double, double>>& spans, GapFillResult& result,
                  std::string& error) {
    result = GapFillResult();
    m_dry.clear();
    // The spans in time order, overlapping ones joined, so that each gap is looked at once.
    std::vector<std::pair<double, double>> joined = spans;
    std::sort(joined.begin(), joined.end());
    std::vector<std::pair<double, double>> merged;
    for (const auto& s : joined) {
        if (!merged.empty() && s.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, s.second);
        else
            merged.push_back(s);
    }
    // One pass over the item's blocks: the usual interval (the median interval between its kept
    // blocks) and the intervals between consecutive blocks of each span, deleted ones included.
    // A span that holds no time (its first time after its last) has none.
    std::vector<std::pair<double, double>> walked;
    for (const auto& span : merged)
        if (span.first <= span.second)
            walked.push_back(span);
    std::vector<GapSpan> failed; // gaps the fill added nothing to
    std::vector<Interval> intervals;
    {
        std::vector<double> gaps;
        bool have = false;
        double last = 0.0;
        std::size_t span = 0;
        bool inSpan = false; // a block of the current span was met
        double previous = 0.0;
        unsigned short previousStatus = 0;
        m_file.SetIncludeDeleted(m_item, true);
        m_file.ForEachBlock(m_item, [&](const CDataBlock& block) {
            const double t = block.m_time;
            while (span < walked.size() && t > walked[span].second) {
                ++span;
                inSpan = false;
            }
            if (span < walked.size() && t >= walked[span].first) {
                if (inSpan)
                    intervals.push_back(Interval{previous, t, previousStatus, block.GetStatus()});
                inSpan = true;
                previous = t;
                previousStatus = block.GetStatus();
            }
            if (block.IsDeleted())
                return true;
            if (have)
                gaps.push_back(t - last);
            have = true;
            last = t;
            return true;
        });
        if (!gaps.empty()) {
            std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
            m_usual = gaps[gaps.size() / 2];
        }
    }
    bool ok = true;
    std::vector<GapSpan> open;
    for (std::size_t pass = 0; pass < kMaxPasses; ++pass) {
        ++result.passes;
        std::size_t filledNow = 0;
        open.clear();
        for (Interval& interval : intervals) {
            if (interval.filled)
                continue;
            const Candidate gap = Judge(interval);
            if (!gap.gap)
                continue;
            if (!gap.fillable) {
                open.push_back({gap.start, gap.end, gap.reason});
                continue;
            }
            // The library's count: the sampling intervals across the gap, rounded, less the block
            // that closes it.
            double step = 0.0;
            SamplingStep(gap.start, step);
            const std::size_t count =
                static_cast<std::size_t>(std::floor((gap.end - gap.start) / step + 0.5)) - 1;
            if (result.blocks + count > m_maxFill) {
                result.tooMany = true;
                result.largestStart = gap.start;
                result.largestEnd = gap.end;
                result.largestBlocks = count;
                result.interval = step;
                error = "fill-gaps would add more than the " + std::to_string(m_maxFill) +
                        " blocks one fill may add: the gap from " + TimeText::FormatIso(gap.start) +
                        " to " + TimeText::FormatIso(gap.end) + " (" +
                        TimeText::FormatDuration(gap.end - gap.start) + ") takes " +
                        std::to_string(count) + " at the sampling interval of " +
                        TimeText::FormatDuration(step) +
                        "; check the time stamps around it, or give 'fill-gaps max N' to allow "
                        "more";
                return false;
            }
            std::size_t added = 0;
            if (composite) {
                if (!FillOne(*composite, gap, added))
                    ok = false;
            } else {
                // Only the last two new blocks can be the kept blocks before a later gap: the
                // intervals between new blocks are never looked at.
                for (std::size_t k = count > 2 ? count - 1 : 1; k <= count; ++k)
                    m_dry.insert(gap.start + static_cast<double>(k) * step);
                added = count;
            }
            if (added > result.largestBlocks) {
                result.largestBlocks = added;
                result.largestStart = gap.start;
                result.largestEnd = gap.end;
            }
            if (added > 0)
                result.interval = step;
            // Filled, or never to be: a fill that added nothing is not tried again.
            interval.filled = true;
            if (added == 0) {
                failed.push_back({gap.start, gap.end, "the fill added nothing to it"});
                continue;
            }
            ++filledNow;
            ++result.filled;
            result.blocks += added;
        }
        if (filledNow == 0 || !ok)
            break;
    }
    open.insert(open.end(), failed.begin(), failed.end());
    std::sort(open.begin(), open.end(),
              [](const GapSpan& a, const GapSpan& b) { return a.start < b.start; });
    result.open = open;
    m_dry.clear();
    if (!ok)
        error = "a step of the fill failed";
    return ok;
}

GapFillEdit::GapFillEdit(DAX::FileAccess& file, const CDataId& item, bool position,
                         unsigned short x, unsigned short y, double maxGap, std::size_t maxFill,
                         std::vector<std::pair<double, double>> spans)
    : m_fill(file, item, position, x, y, maxGap, maxFill), m_spans(std::move(spans)) {}

bool GapFillEdit::DoProcessing() {
    if (m_built)
        return MultiProcessor::DoProcessing();
    m_built = true;
    const bool ok = m_fill.Run(this, m_spans, m_result, m_error);
    Notify();
    return ok;
}

bool GapFill::AnswerSourceChanged(DAX::FileAccess& file,
                                  const std::vector<NFData::DataUpdate>& records,
                                  std::size_t& removed, std::string& error) {
    removed = 0;
    CString status;
    if (!file.GetParameterBlock(1, status))
        return true;
    const std::string text = status.str();
    const std::string tail = kSourceChanged;
    if (text.size() < tail.size() || text.compare(text.size() - tail.size(), tail.size(), tail))
        return true;
    // A window a little wider than the record's: the fill steps its times by running sums,
    // the record's end is a product, and the two may differ in the last bits.
    constexpr double kMargin = 1e-3;
    for (const auto& link : file.GetComputations()) {
        const CDataId& computation = link.first;
        const CDataId& device = link.second;
        for (const NFData::DataUpdate& record : records) {
            if (std::find(record.dataIds.begin(), record.dataIds.end(), device) ==
                record.dataIds.end())
                continue;
            std::vector<double> withdrawn;
            file.SetIncludeDeleted(device, true);
            double t = record.startTime - kMargin;
            CDataBlock block;
            unsigned short s = 0;
            bool found = file.GetDataBlock(device, DAX::SEARCH_AT_OR_AFTER, t, block, s, false);
            for (; found && t <= record.endTime + kMargin;
                 found = file.GetDataBlock(device, DAX::SEARCH_AFTER, t, block, s, false))
                if (s & CDataBlock::STATUS_SOURCE_CHANGED)
                    withdrawn.push_back(t);
            file.SetIncludeDeleted(device, false);
            for (double at : withdrawn) {
                double here = at;
                file.SetIncludeDeleted(computation, true);
                if (!file.GetDataTime(computation, DAX::SEARCH_AT_OR_AFTER, here, false) ||
                    here != at)
                    continue;
                if (!file.RemoveDataBlock(computation, at)) {
                    error = file.GetLastError().str();
                    if (error.empty())
                        error = "cannot remove the block at " + TimeText::FormatIso(at) + " of '" +
                                file.GetItemName(computation).str() + "'";
                    return false;
                }
                ++removed;
            }
        }
    }
    return true;
}

} // namespace tavproc
