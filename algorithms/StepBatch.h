#pragma once

#include "host/CAttributeMap.h"
#include "host/CDataBlock.h"
#include "host/CDataId.h"
#include "host/CString.h"
#include "host/NFData.h"
#include "processor/TavDataProcessor.h"
#include "selection/TavDataSelection.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace DAX {
class FileAccess;
}

namespace TavProc {

// A run of one-block move steps of one data item, held as plain numbers instead of one move
// processor on its own one-block selection each: the interpolation and smoothing processors
// record hundreds of thousands of them. Each step does, block for block, host call for host call,
// what a position or value move processor does through a one-block time selection (or a time
// range selection from the step's time to the same time) of the item: the run writes the shift
// and keeps the block as it was, the undo puts it back, and each hands on one change record with
// the window that selection kind reports. Its operation code is the move processor's.
//
// Before the run a step is its time and its shift (16 bytes, 24 for a position move). The run
// forgets the shifts (a redo computes the steps afresh) and keeps, per step, its time and the image
// of the block it changed: the block's time and status (24 bytes with the step's time), its values
// (8 bytes each) and, for a time range, the window end its selection would keep (8 bytes). The
// steps of one batch share one attribute map, rewritten per step, and one open file.
class StepBatch : public TavDataProcessor {
public:
    enum Move { POSITION_MOVE, VALUE_SHIFT };

    // Steps of `move` through one-block selections of `kind` (TIME or TIMERANGE) of `item` in
    // `fileName`. A value shift carries `element` in ATTR_ELTINDEX and `arrayIndex` under
    // `arrayIndexName`. The file is taken from `source` where it holds that file open, else
    // opened by name when first needed.
    StepBatch(Move move, TavDataSelection::TYPE kind, const CString& fileName, const CDataId& item,
              const TavDataSelection& source, unsigned short element, unsigned short arrayIndex,
              const CString& arrayIndexName);
    StepBatch(const StepBatch&) = delete;
    StepBatch& operator=(const StepBatch&) = delete;
    // Gives the file back.
    ~StepBatch() override;

    // Whether a step of these would go into this batch (the same move, kind, file, item and map).
    bool Takes(Move move, TavDataSelection::TYPE kind, const CString& fileName, const CDataId& item,
               unsigned short element, unsigned short arrayIndex) const {
        return !m_ran && move == m_move && kind == m_kind && item == m_item &&
               (move == POSITION_MOVE || (element == m_element && arrayIndex == m_arrayIndex)) &&
               fileName == m_fileName;
    }
    // Appends a step at `time`: a position move by (a, b), or a value shift by a.
    void Add(double time, double a, double b) {
        m_times.push_back(time);
        m_shifts.push_back(a);
        if (m_move == POSITION_MOVE)
            m_shifts.push_back(b);
        if (m_kind == TavDataSelection::TIMERANGE)
            m_notifyMax.push_back(0.0); // a new selection's window
    }
    std::size_t Count() const { return m_times.size(); }

    // Whether every step would keep the values finite, looked at without writing; stops at the
    // first that would not. A true answer stands for the next DoProcessing.
    bool CheckRun();
    // Every step, first to last; false when one failed (the others still run). The shifts are
    // forgotten afterwards. Before a run that is not checked, every step is looked at first:
    // one that would make a value infinite stops the run before anything is written.
    bool DoProcessing() override;
    // Every step of the last run, last to first, puts its block back; false when one could not.
    bool UndoProcessing() override;

private:
    // What a step's run changed, for its undo.
    struct Image {
        double time; // of the block the run changed
        std::uint16_t status;
        bool kept;     // the run changed a block, whose values start at index * stride
        bool restored; // put back by the undo under way
    };

    bool Open();
    // The step's shift into the shared map.
    void SetShift(std::size_t step);
    // The selection kind's walk at `time` as a run (capture) or an undo (restore) makes it;
    // false when a write failed.
    bool RunStep(std::size_t step);
    bool UndoStep(std::size_t step);
    // The first step of the kind at `time`: the window's lower end, and for a time selection its
    // upper end too; the block found into m_block. True when the walk selects it.
    bool Seek(double time, double& notifyMin, double& notifyMax, unsigned short& status);
    // A time range's next step after its one block: the window's upper end.
    void SeekAfter(double time, double& notifyMax);
    // Hands on the change record of one step's update.
    void StoreRecord(double notifyMin, double notifyMax);
    bool Restore(std::size_t step);
    // The check of one step made exactly as the step's selection makes it (used where the quick
    // look refuses, so that the file is left as that check leaves it).
    bool CheckStep(std::size_t step);

    Move m_move;
    TavDataSelection::TYPE m_kind;
    CString m_fileName;
    CDataId m_item;
    unsigned short m_element;
    unsigned short m_arrayIndex;
    DAX::FileAccess* m_access = nullptr;
    bool m_checked = false;
    bool m_ran = false;
    bool m_lost = false; // the run changed a block it could not keep
    CAttributeMap m_map;
    CTavType* m_shiftA = nullptr;
    CTavType* m_shiftB = nullptr;

    // Per step: its time; before the run its shift (x and y, or the value's), after the run its
    // image.
    std::vector<double> m_times;
    std::vector<double> m_shifts;
    std::vector<Image> m_images;
    std::vector<double> m_values;
    // A time range's window end as the step's selection would hold it from its last walk: kept
    // where a walk finds no block, and set where it does.
    std::vector<double> m_notifyMax;
    const ItemSchema* m_schema = nullptr;
    std::size_t m_stride = 0;

    CDataBlock m_block;
    CDataBlock m_scratch;
    NFData::DataUpdate m_record;
};

} // namespace TavProc
