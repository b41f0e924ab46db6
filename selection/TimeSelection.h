#pragma once

#include "selection/TavDataSelection.h"

namespace TavProc {

// Selects the one block of a data item that stands at the time minimum, or the first block
// after it where none stands exactly there; deleted blocks are selected like any other. Its point
// is (time stamp, Y value, 0).
//
// Every first step also sets the notification window: from the nearest non-deleted block before
// the time to the nearest non-deleted block after it (each side stays at the time when there is
// none). The neighbour queries give the nearest non-deleted blocks before and after the selected
// one as (time, Y value, time).
class TimeSelection : public TavDataSelection {
public:
    TimeSelection(const CString& fileName, const CDataId& dataId, unsigned short dataY);
    // Takes the description of any selection (CopyMembers); holds no file and no processor.
    explicit TimeSelection(const TavDataSelection& source);
    TimeSelection(const TimeSelection& source);
    TimeSelection& operator=(const TimeSelection&) = delete;
    // Gives the file access back.
    ~TimeSelection() override;

    bool GetFirst(unsigned short& status) override;
    bool GetFirst(CDataBlock& block, unsigned short& status, bool flag) override;
    bool GetFirst(Point& point, unsigned short& status, bool flag) override;
    // A time selection yields exactly one block: every next step is false.
    bool GetNext(unsigned short& status) override;
    bool GetNext(CDataBlock& block, unsigned short& status, bool flag) override;
    bool GetNext(Point& point, unsigned short& status, bool flag) override;
    using TavDataSelection::GetNext;
    bool GetBefore(int count, std::vector<Point>& points) override;
    bool GetAfter(int count, std::vector<Point>& points) override;
    // Writes `map` to the selected block, if any, and hands on one change record. True when
    // nothing is selected; the current block is not changed.
    bool Update(const CAttributeMap& map) override;
    TavDataSelection* MakeCopy() const override;
    TYPE GetType() override;

protected:
    // The first step at the time minimum, shared with the kinds that select by one time: opens
    // the file, sets the notification window from the non-deleted neighbours of the time, then
    // reads the block at or after the time, deleted blocks included, into `block` and makes it
    // the item's position. False when the file cannot be opened or no block is found.
    bool SeekTimeBlock(CDataBlock& block, unsigned short& status);
    // Walks from the selected block (mode SEARCH_PREVIOUS or SEARCH_NEXT) over non-deleted
    // blocks, appending up to `count` points made by NeighbourPoint, nearest first; then returns
    // the item's position and the current block to the selected block.
    bool WalkNeighbours(int count, int mode, std::vector<Point>& points);
    // The neighbour point of a block: (time, Y value, time).
    virtual Point NeighbourPoint(const CDataBlock& block) const;
    // The value of element `element` of `block`; 0 when it has none.
    static double ReadElement(const CDataBlock& block, unsigned short element, bool flag);
};

} // namespace TavProc
