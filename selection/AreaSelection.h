#pragma once

#include "host/Page.h"
#include "selection/PointWalkSelection.h"

namespace TavProc {

// Selects every block of a position item whose point (X value, Y value) lies inside the
// rectangle of the X and Y bounds, in time order from the item's first block to its last,
// deleted blocks included. There is no spatial index: a walk scans every block.
//
// The notification window reaches from the nearest non-deleted block before the first block in
// the area to the first non-deleted block after the last one (or to the item's last block when
// only deleted blocks follow). It gives no neighbour lists. Its Update also leaves the time span
// of the changed blocks in the time minimum and maximum.
class AreaSelection : public PointWalkSelection {
public:
    AreaSelection(const CString& fileName, const CDataId& dataId, unsigned short dataX,
                  unsigned short dataY);
    // Holds no file and no processor; the area is rebuilt from the bounds by every first step.
    AreaSelection(const AreaSelection& source);
    ~AreaSelection() override;

    using PointWalkSelection::GetFirst;
    using PointWalkSelection::GetNext;
    // Scans from the item's first block to the first block in the area; the flag reaches the
    // value reads of the containment test.
    bool GetFirst(CDataBlock& block, unsigned short& status, bool flag) override;
    // Scans on to the next block in the area.
    bool GetNext(CDataBlock& block, unsigned short& status, bool flag) override;
    // Writes `map` to every block in the area and hands on one change record. Afterwards the
    // time minimum and maximum are the times of the first and last block written. False when a
    // block write failed; every block is tried.
    bool Update(const CAttributeMap& map) override;
    TavDataSelection* MakeCopy() const override;
    TYPE GetType() override;

private:
    Page m_area;
    // True while the walk stands in the area or has left it only over deleted blocks: the
    // notification maximum then follows the walk.
    bool m_inside = true;
};

} // namespace TavProc
