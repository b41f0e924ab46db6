#include "selection/PointWalkSelection.h"

namespace TavProc {

namespace {
double ReadElement(const CDataBlock& block, unsigned short element, bool flag) {
    double value = 0.0;
    unsigned short status = 0;
    block.GetDataAsDouble(element, value, status, 1, flag);
    return value;
}
} // namespace

PointWalkSelection::PointWalkSelection(const CString& fileName, const CDataId& dataId,
                                       unsigned short dataX, unsigned short dataY) {
    m_fileName = fileName;
    m_dataId = dataId;
    m_dataX = dataX;
    m_dataY = dataY;
}

PointWalkSelection::~PointWalkSelection() {
    CloseFileAccess();
}

bool PointWalkSelection::GetFirst(unsigned short& status) {
    return GetFirst(CurrentBlock(), status, false);
}

bool PointWalkSelection::GetNext(unsigned short& status) {
    return GetNext(CurrentBlock(), status, false);
}

bool PointWalkSelection::GetFirst(Point& point, unsigned short& status, bool flag) {
    if (!GetFirst(CurrentBlock(), status, false))
        return false;
    point = ReadPoint(CurrentBlock(), flag);
    return true;
}

bool PointWalkSelection::GetNext(Point& point, unsigned short& status, bool flag) {
    if (!GetNext(CurrentBlock(), status, false))
        return false;
    point = ReadPoint(CurrentBlock(), flag);
    return true;
}

Point PointWalkSelection::ReadPoint(const CDataBlock& block, bool flag) const {
    return Point(ReadElement(block, m_dataX, flag), ReadElement(block, m_dataY, flag), 0.0);
}

Point PointWalkSelection::NeighbourPoint(const CDataBlock& block) const {
    Point p = ReadPoint(block, false);
    p.z = block.m_time;
    return p;
}

} // namespace TavProc
