#pragma once

#include "host/CDataId.h"
#include "host/FileAccess.h"
#include "host/NFData.h"
#include "processor/MultiProcessor.h"

#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace TavProc {
class TavDataProcessor;
} // namespace TavProc

namespace tavproc {

// A time gap the fill looked at: the blocks around it and, for one it left open, why.
struct GapSpan {
    double start = 0.0; // the block before the gap
    double end = 0.0;   // the block after it
    std::string reason; // empty for a gap that was filled
};

// What one fill did.
struct GapFillResult {
    std::size_t filled = 0; // gaps filled
    std::size_t blocks = 0; // blocks added to the edited item
    std::size_t passes = 0; // passes over the selection, the last of which found nothing to fill
    std::vector<GapSpan> open;
    double interval = 0.0; // the sampling interval of the gap filled last
    // The gap that took the most blocks.
    double largestStart = 0.0, largestEnd = 0.0;
    std::size_t largestBlocks = 0;
    bool tooMany = false; // stopped: the fill would have added more blocks than allowed

    // "filled 3 gaps with 25 blocks", then one line per gap left open.
    std::vector<std::string> Describe() const;
};

// What a fill looks at, from one read of the item's blocks before it: the item's usual interval
// (the median interval between its kept blocks, 0 without two of them) and, of the intervals
// between consecutive blocks of the spans, those that can be gaps at that interval. A fill
// worked out without writing and the fill that follows it on the unchanged file share one.
struct GapScan {
    // An interval between two consecutive blocks of a span, deleted ones included.
    struct Interval {
        double start, end;
        unsigned short startStatus, endStatus;
    };
    const DAX::FileAccess* file = nullptr;
    CDataId item;
    std::vector<std::pair<double, double>> spans; // as given to the fill
    double usual = 0.0;
    // In time order; intervals no longer than 1.5 usual intervals left out.
    std::vector<Interval> intervals;
};

// Gap filling as a host hands it to the library. The host finds the time gaps itself: the
// intervals between consecutive blocks, deleted ones included, longer than 1.5 usual intervals of
// the item (the median interval between its kept blocks, the gaps `info` lists), and gives the
// library's gap-filling processor one gap at a time, on a selection of the two blocks around it (a
// point range for a position, a time range for a value). So the fill adds blocks only where no
// block exists, and never writes over a deleted block or a recorded one. After each fill:
// - on a value item, a linear value interpolation of the new blocks between the blocks around
//   the gap (the library's fill copies the value at the gap start);
// - the new blocks of the edited item and of its recorded item get SurveyLayout::STATUS_FILLED.
// Passes over the selection repeat until one fills nothing, so that a gap whose sampling interval
// could only be taken once the gap before it was filled is filled too. Only the intervals between
// the blocks that were there before the fill are looked at: the blocks a fill adds are spaced at
// the sampling interval it took, and measuring them again with another interval would fill
// between them ever more finely. Everything is one edit:
// the steps are children of one composite processor, which the history undoes and redoes whole.
//
// A gap stays open (and is listed) when a block beside it is deleted, when it is longer than the
// longest gap asked for, when there are not two kept blocks before it to give the sampling
// interval, when the library's sampling interval there (the interval between the two kept
// blocks before it) is too long for the fill to see a gap, or when no kept block follows it.
// Measuring gaps by the usual interval rather than by the interval just before each gap keeps a
// fill of a short step from making every later interval look like a gap.
class GapFill {
public:
    // `spans`: the time spans of the selection, each [first, last] (both ends belong to it); the
    // gaps filled are those between consecutive blocks of one span. `maxGap`: the longest gap to
    // fill, in seconds (0: no limit), measured between the blocks around it. `maxFill`: the most
    // blocks the fill may add.
    GapFill(DAX::FileAccess& file, const CDataId& item, bool position, unsigned short x,
            unsigned short y, double maxGap,
            std::size_t maxFill = std::numeric_limits<std::size_t>::max());

    // Runs the fill; `composite` (a multi processor) receives every step, already run. True when
    // every step succeeded; false, with nothing more filled, when the fill would add more than
    // `maxFill` blocks. Without a composite nothing is written: the fill is worked out on the
    // data as it would be, for an estimate of what it adds.
    bool Run(TavProc::TavDataProcessor* composite,
             const std::vector<std::pair<double, double>>& spans, GapFillResult& result,
             std::string& error);

    // The host's answer to "Data Source changed" (the file status the undo of a fill writes into
    // parameter block 1): every computation is recomputed from its device where the device's
    // block carries 0x800, that is, the computation's block at that time leaves it. Only the
    // time windows of `records` (the undo's change records) are looked at. False, with the
    // reason, when the file refuses a change.
    // The scan the last Run made or used; null after a Run that wrote (the data have changed).
    std::shared_ptr<const GapScan> LastScan() const { return m_scan; }
    // A scan to take instead of reading the blocks again, where it was made of this file and
    // item for the same spans: the caller's word that the data have not changed since.
    void UseScan(std::shared_ptr<const GapScan> scan) { m_scan = std::move(scan); }

    static bool AnswerSourceChanged(DAX::FileAccess& file,
                                    const std::vector<NFData::DataUpdate>& records,
                                    std::size_t& removed, std::string& error);

private:
    // An interval of the scan, as the passes mark it.
    struct Interval {
        double start, end;
        unsigned short startStatus, endStatus;
        bool filled = false;
    };
    struct Candidate {
        double start, end;
        bool gap = false;      // longer than 1.5 sampling intervals
        bool fillable = false; // a gap the fill can be given
        std::string reason;    // why a gap stays open
    };
    // The sampling interval before `time`: the interval between the two kept blocks before it.
    bool SamplingStep(double time, double& step);
    // Whether an interval is a gap as the data now are, and whether it can be filled.
    Candidate Judge(const Interval& interval);
    // Fills one gap; false when a step failed. `added` is the number of new blocks.
    bool FillOne(TavProc::TavDataProcessor& composite, const Candidate& gap, std::size_t& added);
    // Times of the blocks strictly between `start` and `end`.
    std::vector<double> TimesBetween(double start, double end);
    // Reads the item's blocks for the intervals of `spans`.
    std::shared_ptr<const GapScan> Scan(const std::vector<std::pair<double, double>>& spans);

    DAX::FileAccess& m_file;
    CDataId m_item;
    CDataId m_device;
    bool m_position;
    unsigned short m_x, m_y;
    double m_maxGap;
    std::size_t m_maxFill;
    double m_usual = 0.0;   // the item's usual interval before the fill
    std::set<double> m_dry; // without a composite: the blocks the fill would have added
    std::shared_ptr<const GapScan> m_scan;
};

// A fill as one edit on the history: the first run works the fill out and runs its steps (the
// library's fill of each gap, the line of a value item, the fill marks), kept as children; a redo
// runs them again in order, an undo takes them back last to first.
class GapFillEdit : public TavProc::MultiProcessor {
public:
    GapFillEdit(DAX::FileAccess& file, const CDataId& item, bool position, unsigned short x,
                unsigned short y, double maxGap, std::size_t maxFill,
                std::vector<std::pair<double, double>> spans,
                std::shared_ptr<const GapScan> scan = nullptr);
    bool DoProcessing() override;
    const GapFillResult& Result() const { return m_result; }
    const std::string& Error() const { return m_error; }

private:
    GapFill m_fill;
    std::vector<std::pair<double, double>> m_spans;
    bool m_built = false;
    GapFillResult m_result;
    std::string m_error;
};

} // namespace tavproc
