#pragma once

#include "host/CAttributeMap.h"
#include "host/CDataBlock.h"
#include "host/CDataId.h"
#include "host/CString.h"
#include "host/NFData.h"
#include "processor/TavDataProcessor.h"

#include <cstddef>
#include <vector>

namespace DAX {
class FileAccess;
}

namespace TavProc {

class TavDataSelection;

// The fill steps of a gap filling processor in one file, held as plain numbers instead of one
// position move processor on its own fill-gap time selection each. Gap filling runs all its steps
// again after every gap it fills, so with g gaps a step runs up to g times: the run of a step makes
// the host calls of the step's Update, without an object, a selection, a map and block images
// each, and without the look before the move, which for a fill step reads the block at the gap
// start and looks at nothing (the blocks to move are not there yet). Besides, it stands the file's
// position on each copy before moving it, so that the move finds the block without a search, and
// at the end back on the block at the gap start, where the Update leaves it.
//
// A step's run, from its gap start t0 with the time step dz, the position step (dx, dy) and the
// count n: the edit-id set cleared; the window from the non-deleted blocks before and after t0;
// the block at or after t0 (deleted ones included) read; for k = 1 to n a copy of it added at
// t0 + dz + ... + dz (k terms) with status 0 and moved by the running sums of dx and dy; one change
// record with that window and the file's edited items. A move the file refuses as not finite takes
// back the moves of that step's run that were made (the copies stay where they were added) and
// makes the result false, as the move processor does. A step whose file does not open hands on
// its record with the window of its last run (0 to 0 before any) and no items.
//
// Its operation code is the move processor's. The steps' own undo is never asked for (gap
// filling undoes by marking the device copies and drops its steps); it does nothing and says so.
class FillStepBatch : public TavDataProcessor {
public:
    // Steps of files named `fileName`; the file is taken from `source` where it holds that file
    // open, else opened by name when a step first needs it.
    FillStepBatch(const CString& fileName, TavDataSelection& source);
    FillStepBatch(const FillStepBatch&) = delete;
    FillStepBatch& operator=(const FillStepBatch&) = delete;
    // Gives the file back.
    ~FillStepBatch() override;

    // Whether the steps of `fileName` go into this batch.
    bool Takes(const CString& fileName) const { return fileName == m_fileName; }
    // Appends the step that fills from the block of `item` at or after `gapStart`: `count` new
    // blocks, each (dx, dy) and dz beyond the one before.
    void Add(const CDataId& item, double gapStart, double dx, double dy, double dz, int count);
    std::size_t Count() const { return m_steps.size(); }

    // Every step, first to last; false when one failed (the others still run).
    bool DoProcessing() override;
    // Notifies (through the parent: nothing) and returns false: nothing is undone step by step.
    bool UndoProcessing() override;

private:
    struct Step {
        CDataId item;
        double gapStart;
        double dx, dy, dz;
        int count;
        // The window of the step's last run that found its file.
        double notifyMin = 0.0;
        double notifyMax = 0.0;
        bool opened = false; // the step has the file, as its selection would hold it
    };

    // The file for `step`, opened as its selection would open it: a step that has it keeps it;
    // one that has not yet takes it only while the file reports itself open.
    bool Open(Step& step);
    bool RunStep(Step& step);
    // Puts back the unmoved copies of the moves kept in this step's run (first of each time).
    void TakeBackMoves(const CDataId& item);

    CString m_fileName;
    DAX::FileAccess* m_access = nullptr;
    std::vector<Step> m_steps;

    // Shared by every step's run: the shift map, its two values rewritten per block; the block
    // read at the gap start and copied; the times of the moves one run made; the record.
    CAttributeMap m_shift;
    CTavType* m_shiftX = nullptr;
    CTavType* m_shiftY = nullptr;
    CDataBlock m_block;
    std::vector<double> m_moved;
    NFData::DataUpdate m_record;
};

} // namespace TavProc
