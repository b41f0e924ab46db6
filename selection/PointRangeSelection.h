#pragma once

#include "selection/PointWalkSelection.h"

namespace TavProc {

// Selects a run of consecutive points of a position item: every block from the block at the
// time minimum (or the first after it) up to the last block not later than the time maximum,
// deleted blocks included. Points are (X value, Y value, 0).
//
// The notification window reaches from the nearest non-deleted block before the run (set by the
// first step) to the nearest non-deleted block after it (set by the next step that ends the
// run); it stays at the time maximum when the data ends inside the run. The neighbour queries
// give the non-deleted points before the first block and after the last block of the run as
// (X, Y, time), nearest first; they may be asked in the middle of a walk, which then goes on
// from where it stood.
class PointRangeSelection : public PointWalkSelection {
public:
    PointRangeSelection(const CString& fileName, const CDataId& dataId, unsigned short dataX,
                        unsigned short dataY);
    // Takes the description of any selection (CopyMembers); holds no file and no processor.
    explicit PointRangeSelection(const TavDataSelection& source);
    PointRangeSelection(const PointRangeSelection& source);
    ~PointRangeSelection() override;

    using PointWalkSelection::GetFirst;
    using PointWalkSelection::GetNext;
    bool GetFirst(CDataBlock& block, unsigned short& status, bool flag) override;
    bool GetNext(CDataBlock& block, unsigned short& status, bool flag) override;
    bool GetBefore(int count, std::vector<Point>& points) override;
    bool GetAfter(int count, std::vector<Point>& points) override;
    TavDataSelection* MakeCopy() const override;
    TYPE GetType() override;

private:
    // Walks from the item's position (mode SEARCH_PREVIOUS or SEARCH_NEXT) over non-deleted
    // blocks, appending up to `count` neighbour points, then puts the walk back on the block at
    // `resumeTime`.
    bool WalkNeighbours(int count, int mode, double resumeTime, std::vector<Point>& points);

    // The time of the block the walk stands on, valid while m_walking: from a first step that
    // found a block until the next first step that finds none. A walk needs an open file, so
    // m_walking also stands for "a file access is held" in the next step and GetAfter.
    double m_currentTime = 0.0;
    bool m_walking = false;
};

} // namespace TavProc
