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
#include <cstdint>
#include <limits>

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

// The median of the intervals between consecutive kept blocks (the element in the middle of
// them sorted, the later of the two middle ones for an even count); 0 with fewer than two kept
// blocks. Regular data hold a few distinct intervals only: they are counted by value while they
// are few, so that the million intervals of a long series need no array of their own.
double MedianKeptInterval(const std::vector<double>& times,
                          const std::vector<std::uint16_t>& statuses) {
    constexpr std::size_t kFewValues = 64;
    std::vector<std::pair<double, std::size_t>> counts; // distinct interval, how often
    std::size_t last = 0;                               // the entry counted last
    std::size_t total = 0;
    bool few = true;
    bool have = false;
    double previous = 0.0;
    const std::size_t n = times.size();
    for (std::size_t i = 0; i < n && few; ++i) {
        if (statuses[i] & CDataBlock::STATUS_DELETED)
            continue;
        if (have) {
            const double d = times[i] - previous;
            ++total;
            if (last < counts.size() && counts[last].first == d) {
                ++counts[last].second;
            } else {
                last = 0;
                while (last < counts.size() && !(counts[last].first == d))
                    ++last;
                if (last < counts.size())
                    ++counts[last].second;
                else if (counts.size() < kFewValues)
                    counts.emplace_back(d, 1);
                else
                    few = false;
            }
        }
        have = true;
        previous = times[i];
    }
    if (few) {
        if (total == 0)
            return 0.0;
        std::sort(counts.begin(), counts.end());
        std::size_t below = 0; // intervals shorter than the entry
        for (const auto& c : counts) {
            if (total / 2 < below + c.second)
                return c.first;
            below += c.second;
        }
    }
    std::vector<double> gaps;
    gaps.reserve(n);
    have = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (statuses[i] & CDataBlock::STATUS_DELETED)
            continue;
        if (have)
            gaps.push_back(times[i] - previous);
        have = true;
        previous = times[i];
    }
    if (gaps.empty())
        return 0.0;
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    return gaps[gaps.size() / 2];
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

std::shared_ptr<const GapScan> GapFill::Scan(const std::vector<std::pair<double, double>>& spans) {
    auto scan = std::make_shared<GapScan>();
    scan->file = &m_file;
    scan->item = m_item;
    scan->spans = spans;
    // The spans in time order, overlapping ones joined, so that each gap is looked at once. A
    // span that holds no time (its first time after its last) has no interval.
    std::vector<std::pair<double, double>> joined = spans;
    std::sort(joined.begin(), joined.end());
    std::vector<std::pair<double, double>> walked;
    for (const auto& s : joined) {
        if (!walked.empty() && s.first <= walked.back().second)
            walked.back().second = std::max(walked.back().second, s.second);
        else
            walked.push_back(s);
    }
    walked.erase(
        std::remove_if(walked.begin(), walked.end(),
                       [](const std::pair<double, double>& s) { return !(s.first <= s.second); }),
        walked.end());
    // The item's blocks read once, deleted ones included: the usual interval is the median
    // interval between its kept blocks.
    std::vector<double> times;
    std::vector<std::uint16_t> statuses;
    m_file.SetIncludeDeleted(m_item, true);
    m_file.ReadBlocks(m_item, -std::numeric_limits<double>::infinity(),
                      std::numeric_limits<double>::infinity(), times, statuses);
    const std::size_t n = times.size();
    scan->usual = MedianKeptInterval(times, statuses);
    // The intervals between consecutive blocks of each span. One no longer than 1.5 usual
    // intervals is no gap in any pass (Judge tells it by the usual interval alone), so only the
    // others are kept.
    const double usual = scan->usual;
    for (const auto& span : walked) {
        std::size_t i = static_cast<std::size_t>(
            std::lower_bound(times.begin(), times.end(), span.first) - times.begin());
        for (; i + 1 < n && times[i + 1] <= span.second; ++i) {
            const double length = times[i + 1] - times[i];
            if (usual > 0.0 && length <= kGapFactor * usual)
                continue;
            scan->intervals.push_back(
                GapScan::Interval{times[i], times[i + 1], statuses[i], statuses[i + 1]});
        }
    }
    return scan;
}

bool GapFill::Run(TavProc::TavDataProcessor* composite,
                  const std::vector<std::pair<double, double>>& spans, GapFillResult& result,
                  std::string& error) {
    result = GapFillResult();
    m_dry.clear();
    if (!m_scan || m_scan->file != &m_file || m_scan->item != m_item || m_scan->spans != spans)
        m_scan = Scan(spans);
    // Of the intervals, the ones filled or never to be are marked as the passes go.
    std::vector<Interval> intervals;
    intervals.reserve(m_scan->intervals.size());
    for (const GapScan::Interval& i : m_scan->intervals)
        intervals.push_back(Interval{i.start, i.end, i.startStatus, i.endStatus});
    m_usual = m_scan->usual;
    std::vector<GapSpan> failed; // gaps the fill added nothing to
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
    // A fill changed the data the scan was made of.
    if (composite)
        m_scan.reset();
    if (!ok)
        error = "a step of the fill failed";
    return ok;
}

GapFillEdit::GapFillEdit(DAX::FileAccess& file, const CDataId& item, bool position,
                         unsigned short x, unsigned short y, double maxGap, std::size_t maxFill,
                         std::vector<std::pair<double, double>> spans,
                         std::shared_ptr<const GapScan> scan)
    : m_fill(file, item, position, x, y, maxGap, maxFill), m_spans(std::move(spans)) {
    m_fill.UseScan(std::move(scan));
}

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
