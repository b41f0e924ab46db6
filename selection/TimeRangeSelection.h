#pragma once

#include "selection/TavDataSelection.h"

namespace TavProc {

// Selects every block of a data item whose time stamp lies between the time minimum and the
// time maximum, both included, deleted blocks included. Its points are (time stamp, Y value, 0);
// with an array index other than NO_ARRAY_INDEX the value is that entry of the Y element.
//
// The notification window reaches from the nearest non-deleted block before the range (set by
// the first step) to the nearest non-deleted block after it (set by the next step that ends the
// range; it stays at the time maximum when the item ends inside the range). The neighbour queries
// give the nearest non-deleted blocks before and after the range as (time, value, time) and may be
// asked in the middle of a walk: the walk then goes on from the block on which it stood.
class TimeRangeSelection : public TavDataSelection {
public:
    TimeRangeSelection(const CString& fileName, const CDataId& dataId, unsigned short dataY,
                       unsigned short arrayIndex);
    // Takes the description of any selection (CopyMembers); holds no file, no processor and no
    // walk.
    explicit TimeRangeSelection(const TavDataSelection& source);
    TimeRangeSelection(const TimeRangeSelection& source);
    TimeRangeSelection& operator=(const TimeRangeSelection&) = delete;
    // Gives the file access back.
    ~TimeRangeSelection() override;

    bool GetFirst(unsigned short& status) override;
    bool GetFirst(CDataBlock& block, unsigned short& status, bool flag) override;
    bool GetFirst(Point& point, unsigned short& status, bool flag) override;
    bool GetNext(unsigned short& status) override;
    bool GetNext(CDataBlock& block, unsigned short& status, bool flag) override;
    bool GetNext(Point& point, unsigned short& status, bool flag) override;
    using TavDataSelection::GetNext;
    bool GetBefore(int count, std::vector<Point>& points) override;
    bool GetAfter(int count, std::vector<Point>& points) override;
    TavDataSelection* MakeCopy() const override;
    TYPE GetType() override;
    // Looks at the time (z) only: time minimum <= z <= time maximum. A NaN z fails.
    bool IsSelected(const Point& point) override;

private:
    // The selected value of a block: the Y element, or its entry at the array index.
    double ReadValue(const CDataBlock& block, bool flag) const;
    // From the item's position, walks over non-deleted blocks in `mode` (SEARCH_PREVIOUS or
    // SEARCH_NEXT), appending up to `count` neighbour points; then puts the walk back on the
    // block at `savedTime`.
    bool WalkNeighbours(int count, int mode, double savedTime, std::vector<Point>& points);

    // Time stamp of the block on which the walk stands; NaN before the first step.
    double m_currentTime;
};

} // namespace TavProc
