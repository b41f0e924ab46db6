#pragma once

#include "selection/TimeSelection.h"

namespace TavProc {

// Selects one point of a position item: the block at the time minimum, or the first block after
// it where none stands exactly there (deleted blocks included). Its point is (X value, Y value,
// 0), the values of the X and Y elements.
//
// It shares the time selection's first step: the notification window reaches from the nearest
// non-deleted block before the point to the nearest non-deleted block after it. The neighbour
// queries give the nearest non-deleted points before and after it as (X, Y, time), nearest
// first, and leave the selection on its point. Update is the base one: it writes the one block.
class PointSelection : public TimeSelection {
public:
    PointSelection(const CString& fileName, const CDataId& dataId, unsigned short dataX,
                   unsigned short dataY);
    // Takes the description of any selection (CopyMembers); holds no file and no processor.
    explicit PointSelection(const TavDataSelection& source);
    PointSelection(const PointSelection& source);
    PointSelection& operator=(const PointSelection&) = delete;
    ~PointSelection() override;

    using TimeSelection::GetFirst;
    bool GetFirst(Point& point, unsigned short& status, bool flag) override;
    bool Update(const CAttributeMap& map) override;
    TavDataSelection* MakeCopy() const override;
    TYPE GetType() override;

protected:
    // (X value, Y value, time).
    Point NeighbourPoint(const CDataBlock& block) const override;
};

} // namespace TavProc
