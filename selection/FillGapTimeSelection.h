#pragma once

#include "selection/TimeSelection.h"

namespace TavProc {

// A time selection whose Update does not change the selected block but creates new blocks after
// it: copies of the selected block (deleted or not) at evenly stepped times, with status 0, each
// moved by an evenly growing position shift. It is the selection of a gap fill's step.
//
// Update reads from its map, each 0 when absent:
// - ATTR_SHIFTZ (double): the time step from one new block to the next (negative: the blocks
//   come before the selected one);
// - ATTR_SHIFTX, ATTR_SHIFTY (double): the position step per new block;
// - ATTR_NOPOINTS (int): the number of blocks to create.
// New block k (1 to n) stands at t + k * step and is shifted by k times the position step, the
// sums being built by adding one step at a time. The change record's window is that of the first
// step: from the nearest non-deleted block before the selected time to the nearest after it.
class FillGapTimeSelection : public TimeSelection {
public:
    FillGapTimeSelection(const CString& fileName, const CDataId& dataId, unsigned short dataY);
    FillGapTimeSelection(const FillGapTimeSelection& source);
    FillGapTimeSelection& operator=(const FillGapTimeSelection&) = delete;

    // Creates the blocks and hands on one change record. True when nothing is selected (the file
    // cannot be opened, no block at or after the time); false when a block add or its shift
    // failed, after trying every block. Under block images other than CAPTURE nothing is added.
    bool Update(const CAttributeMap& map) override;
    TavDataSelection* MakeCopy() const override;
    TYPE GetType() override;
};

} // namespace TavProc
