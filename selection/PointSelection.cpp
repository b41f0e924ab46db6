#include "selection/PointSelection.h"

namespace TavProc {

PointSelection::PointSelection(const CString& fileName, const CDataId& dataId, unsigned short dataX,
                               unsigned short dataY)
    : TimeSelection(fileName, dataId, dataY) {
    m_dataX = dataX;
}

PointSelection::PointSelection(const TavDataSelection& source) : TimeSelection(source) {}

PointSelection::PointSelection(const PointSelection& source)
    : PointSelection(static_cast<const TavDataSelection&>(source)) {}

PointSelection::~PointSelection() = default;

bool PointSelection::GetFirst(Point& point, unsigned short& status, bool flag) {
    if (!GetFirst(CurrentBlock(), status, false))
        return false;
    point = Point(ReadElement(CurrentBlock(), m_dataX, flag),
                  ReadElement(CurrentBlock(), m_dataY, flag), 0.0);
    return true;
}

Point PointSelection::NeighbourPoint(const CDataBlock& block) const {
    return Point(ReadElement(block, m_dataX, false), ReadElement(block, m_dataY, false),
                 block.m_time);
}

bool PointSelection::Update(const CAttributeMap& map) {
    // The walk of the base writes the one block the first step finds.
    return TavDataSelection::Update(map);
}

TavDataSelection* PointSelection::MakeCopy() const {
    return new PointSelection(*this);
}

TavDataSelection::TYPE PointSelection::GetType() {
    return POINT;
}

} // namespace TavProc
