#pragma once

#include "selection/TavDataSelection.h"

namespace TavProc {

// Common part of the spatial kinds that walk several blocks (point range, area): their points
// are (X value, Y value, 0), the common and point forms run the kind's block form on the
// selection's own current block, and the destructor gives the file access back. The kinds give
// the block form's first and next steps.
class PointWalkSelection : public TavDataSelection {
public:
    PointWalkSelection(const PointWalkSelection&) = delete;
    PointWalkSelection& operator=(const PointWalkSelection&) = delete;
    // Gives the file access back.
    ~PointWalkSelection() override;

    using TavDataSelection::GetFirst;
    using TavDataSelection::GetNext;
    bool GetFirst(unsigned short& status) override;
    bool GetFirst(Point& point, unsigned short& status, bool flag) override;
    bool GetNext(unsigned short& status) override;
    bool GetNext(Point& point, unsigned short& status, bool flag) override;

protected:
    PointWalkSelection() = default;
    PointWalkSelection(const CString& fileName, const CDataId& dataId, unsigned short dataX,
                       unsigned short dataY);

    // (X value, Y value, 0) of `block`, the values read with `flag`; 0 for a missing element.
    Point ReadPoint(const CDataBlock& block, bool flag) const;
    // (X value, Y value, time) of `block`: a neighbour point.
    Point NeighbourPoint(const CDataBlock& block) const;
};

} // namespace TavProc
