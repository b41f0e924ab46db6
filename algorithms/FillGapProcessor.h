#pragma once

#include "host/CDataId.h"
#include "host/CString.h"
#include "host/FileAccess.h"
#include "host/Point.h"
#include "processor/TavDataProcessor.h"

#include <memory>
#include <vector>

class CDataBlock;

namespace TavProc {

class FillStepBatch;

// Finds the time gaps in the blocks its selection yields and fills each with new blocks at the
// data item's usual sampling interval, on the straight line from the block before the gap to the
// block after it. Operation code: none set.
//
// The usual interval is the time between the two nearest non-deleted blocks before the
// selection. A gap is an interval between two consecutive usable blocks (blocks with neither
// 0x80 nor 0x800 set) longer than 1.5 intervals. A selection that yields a single usable block
// takes the longer of the two intervals around it (to its nearest non-deleted neighbours) as the
// gap candidate and the shorter as the interval.
//
// A gap is filled only where the data item is a computation (or a data source whose block at the
// gap start names one) that the application's DataManager knows. For each such gap:
// - the computation's linked device gets copies of its block at (or first after) the gap start,
//   one per new time, with status 0;
// - a fill step is recorded in the step composite: a position move of the computation on a
//   fill-gap time selection at the gap start, which creates the computation's new blocks (the
//   steps of one file held together in a FillStepBatch);
// - a fill record is kept for undo.
// The step composite runs after every gap, all steps made so far each time: the earlier steps add
// their blocks again at the same times, where the host replaces them, so each new block exists
// once. Each run sends its own notification with the change records of its steps.
//
// Undo marks the added device blocks with 0x800 (keeping their low six status bits), stores the
// file status "Data Source changed" as parameter block 1 and sends one notification per filled
// gap, the latest gap first. The computation's new blocks are left as they are.
class FillGapProcessor : public TavDataProcessor {
public:
    FillGapProcessor();
    FillGapProcessor(const FillGapProcessor&) = delete;
    FillGapProcessor& operator=(const FillGapProcessor&) = delete;
    ~FillGapProcessor() override;

    // Walks the selection and fills its gaps, then sends this processor's own notification (no
    // change records: those travel with the step composite's runs). False at once, without
    // notifying, when a reference is taken and the selection has fewer than two non-deleted
    // blocks before it or none after it; false when a fill step failed; false when never
    // initialised. A second run without undo adds to the steps of the first.
    bool DoProcessing() override;
    // False when there is no step composite (never run, or undone already). Otherwise marks the
    // device blocks of every fill, latest first, with one notification each, and drops the step
    // composite; true when at least one fill was undone. A run that filled no gap is undone as
    // nothing: true, with one notification without change records.
    bool UndoProcessing() override;

private:
    struct FillRecord {
        DAX::FileAccess* fileAccess; // the selection's file access; not owned
        CDataId device;
        int count;
        double step;
        double gapStart;
        double gapEnd;
        CString fileName;
    };

    // Fills the gap that starts at m_gapStart: `gap` is the vector across it (X, Y, time), `step`
    // the sampling step (only its time is used). False when nothing could be filled.
    bool FillOneGap(const Point& gap, const Point& step);
    // Records the fill step of `item`: `count` new blocks, each `increment` (X, Y, time) beyond
    // the one before, starting from the block at m_gapStart.
    bool AddFillStep(const CDataId& item, const Point& increment, int count);

    // (X element value, Y element value, time stamp) of a block, with the selection's indices.
    Point BlockPoint(const CDataBlock& block) const;
    // The point of the selected item's block at `time`, or `fallback` when there is none.
    Point BlockPointAt(double time, const Point& fallback) const;

    std::unique_ptr<TavDataProcessor> m_steps;
    // The composite's last child, which takes the next step of its file; not owned.
    FillStepBatch* m_lastBatch = nullptr;
    double m_fillStepTime = 0.0;
    double m_gapStart = 0.0;
    double m_gapEnd = 0.0;
    std::vector<FillRecord> m_fillRecords;
};

} // namespace TavProc
