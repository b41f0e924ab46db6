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
#include <set>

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
                 unsigned short y, double maxGap)
    : m_file(file), m_item(item), m_position(position), m_x(x), m_y(y), m_maxGap(maxGap) {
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
    m_file.SetIncludeDeleted(m_item, false);
    double a = time;
    bool found = m_file.GetDataTime(m_item, DAX::SEARCH_BEFORE, a, false);
    double b = a;
    found = found && m_file.GetDataTime(m_item, DAX::SEARCH_BEFORE, b, false);
    m_file.SetIncludeDeleted(m_item, true);
    if (!found)
        return false;
    step = a - b;
    return step > 0.0;
}

void GapFill::FindGaps(double first, double last, std::vector<Candidate>& gaps) {
    // Every block of the span, deleted ones included, with its status.
    struct Seen {
        double time;
        unsigned short status;
    };
    std::vector<Seen> blocks;
    m_file.SetIncludeDeleted(m_item, true);
    CDataBlock block;
    unsigned short status = 0;
    double t = first;
    for (bool ok = m_file.GetDataBlock(m_item, DAX::SEARCH_AT_OR_AFTER, t, block, status, false);
         ok && t <= last;
         ok = m_file.GetDataBlock(m_item, DAX::SEARCH_AFTER, t, block, status, false))
        blocks.push_back({t, status});
    if (blocks.size() < 2)
        return;
    // The two kept blocks before the block a gap starts at, carried along the walk.
    double k0 = 0.0, k1 = 0.0;
    int kept = 0;
    {
        m_file.SetIncludeDeleted(m_item, false);
        double a = blocks.front().time;
        if (m_file.GetDataTime(m_item, DAX::SEARCH_BEFORE, a, false)) {
            k1 = a;
            kept = 1;
            double b = a;
            if (m_file.GetDataTime(m_item, DAX::SEARCH_BEFORE, b, false)) {
                k0 = b;
                kept = 2;
            }
        }
        m_file.SetIncludeDeleted(m_item, true);
    }
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
        const Seen& a = blocks[i];
        const Seen& b = blocks[i + 1];
        const double interval = b.time - a.time;
        bool haveStep = kept == 2;
        double step = haveStep ? k1 - k0 : 0.0;
        if (!haveStep) {
            // Only to tell whether this is a gap at all: the interval after it.
            double after = b.time;
            if (m_file.GetDataTime(m_item, DAX::SEARCH_AFTER, after, false))
                step = after - b.time;
        }
        if (!(a.status & kUnusable)) {
            k0 = k1;
            k1 = a.time;
            kept = std::min(kept + 1, 2);
        }
        if (!(step > 0.0) || interval <= kGapFactor * step)
            continue;
        Candidate gap{a.time, b.time, false, std::string()};
        if (a.status & kUnusable)
            gap.reason = "the block at " + TimeText::FormatIso(a.time) + " before it is deleted";
        else if (b.status & kUnusable)
            gap.reason = "the block at " + TimeText::FormatIso(b.time) + " after it is deleted";
        else if (m_maxGap > 0.0 && interval > m_maxGap)
            gap.reason =
                "longer than the longest gap to fill (" + TimeText::FormatDuration(m_maxGap) + ")";
        else if (!haveStep)
            gap.reason = "not two kept blocks before it to take the sampling interval from";
        else {
            m_file.SetIncludeDeleted(m_item, false);
            double after = b.time;
            bool followed = m_file.GetDataTime(m_item, DAX::SEARCH_AFTER, after, false);
            m_file.SetIncludeDeleted(m_item, true);
            if (!followed)
                gap.reason = "no kept block after it";
            else
                gap.fillable = true;
        }
        gaps.push_back(gap);
    }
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

bool GapFill::Run(TavProc::TavDataProcessor& composite,
                  const std::vector<std::pair<double, double>>& spans, GapFillResult& result,
                  std::string& error) {
    result = GapFillResult();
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
    std::set<double> failed; // gaps the fill added nothing to: left open
    bool ok = true;
    std::vector<GapSpan> open;
    for (std::size_t pass = 0; pass < kMaxPasses; ++pass) {
        ++result.passes;
        std::size_t filledNow = 0;
        open.clear();
        for (const auto& span : merged) {
            std::vector<Candidate> gaps;
            FindGaps(span.first, span.second, gaps);
            for (const Candidate& gap : gaps) {
                if (!gap.fillable || failed.count(gap.start)) {
                    open.push_back({gap.start, gap.end,
                                    gap.fillable ? "the fill added nothing to it" : gap.reason});
                    continue;
                }
                // An earlier fill of this pass may have changed its sampling interval.
                double step = 0.0;
                if (!SamplingStep(gap.start, step) || gap.end - gap.start <= kGapFactor * step)
                    continue;
                std::size_t added = 0;
                if (!FillOne(composite, gap, added))
                    ok = false;
                if (added == 0) {
                    failed.insert(gap.start);
                    continue;
                }
                ++filledNow;
                ++result.filled;
                result.blocks += added;
            }
        }
        if (filledNow == 0 || !ok)
            break;
    }
    result.open = open;
    if (!ok)
        error = "a step of the fill failed";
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
