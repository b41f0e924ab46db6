#include "selection/PointRangeSelection.h"

namespace TavProc {

PointRangeSelection::PointRangeSelection(const CString& fileName, const CDataId& dataId,
                                         unsigned short dataX, unsigned short dataY)
    : PointWalkSelection(fileName, dataId, dataX, dataY) {}

PointRangeSelection::PointRangeSelection(const TavDataSelection& source) {
    CopyMembers(source);
}

PointRangeSelection::PointRangeSelection(const PointRangeSelection& source)
    : PointRangeSelection(static_cast<const TavDataSelection&>(source)) {}

PointRangeSelection::~PointRangeSelection() = default;

bool PointRangeSelection::GetFirst(CDataBlock& block, unsigned short& status, bool) {
    if (!OpenFile())
        return false;
    // The window starts at the nearest non-deleted block before the run (or at the time
    // minimum when there is none).
    m_fileAccess->SetIncludeDeleted(m_dataId, false);
    m_notifyMin = m_timeMin;
    m_fileAccess->GetDataTime(m_dataId, DAX::SEARCH_BEFORE, m_notifyMin, true);
    // The run itself visits deleted blocks.
    m_fileAccess->SetIncludeDeleted(m_dataId, true);
    m_currentTime = m_timeMin;
    m_walking = m_fileAccess->GetDataBlock(m_dataId, DAX::SEARCH_AT_OR_AFTER, m_currentTime,
                                           CurrentBlock(), status, false);
    if (!m_walking)
        return false;
    block = CurrentBlock();
    return true;
}

bool PointRangeSelection::GetNext(CDataBlock& block, unsigned short& status, bool) {
    if (!m_walking)
        return false;
    m_notifyMax = m_timeMax;
    if (!m_fileAccess->GetDataBlock(m_dataId, DAX::SEARCH_AFTER, m_currentTime, CurrentBlock(),
                                    status, false))
        return false;
    block = CurrentBlock();
    // A block at exactly the time maximum still belongs to the run.
    if (!(m_timeMax < m_currentTime))
        return true;
    // Past the run: the window ends at the nearest non-deleted block after the time maximum.
    // Deleted blocks stay excluded until the next first step.
    m_fileAccess->SetIncludeDeleted(m_dataId, false);
    m_fileAccess->GetDataTime(m_dataId, DAX::SEARCH_AFTER, m_notifyMax, true);
    return false;
}

bool PointRangeSelection::GetBefore(int count, std::vector<Point>& points) {
    const bool wasWalking = m_walking;
    const double resumeTime = m_currentTime;
    unsigned short status = 0;
    // The first step puts the item's position on the first block of the run.
    if (!GetFirst(CurrentBlock(), status, false))
        return false;
    // Asked before any walk, the query leaves the selection as its first step does.
    return WalkNeighbours(count, DAX::SEARCH_PREVIOUS, wasWalking ? resumeTime : m_currentTime,
                          points);
}

bool PointRangeSelection::GetAfter(int count, std::vector<Point>& points) {
    // Like a next step, it needs a walk to come back to.
    if (!m_walking)
        return false;
    // From the last block of the run.
    double last = m_timeMax;
    unsigned short status = 0;
    if (!m_fileAccess->GetDataBlock(m_dataId, DAX::SEARCH_AT_OR_BEFORE, last, CurrentBlock(),
                                    status, false))
        return false;
    return WalkNeighbours(count, DAX::SEARCH_NEXT, m_currentTime, points);
}

bool PointRangeSelection::WalkNeighbours(int count, int mode, double resumeTime,
                                         std::vector<Point>& points) {
    unsigned short status = 0;
    m_fileAccess->SetIncludeDeleted(m_dataId, false);
    points.clear();
    // Signed comparison: a count of 0 or less appends nothing.
    while (static_cast<long long>(points.size()) < count &&
           m_fileAccess->GetDataBlock(m_dataId, mode, CurrentBlock(), status, false))
        points.push_back(NeighbourPoint(CurrentBlock()));
    m_fileAccess->SetIncludeDeleted(m_dataId, true);
    // Back on the block the walk stood on.
    m_currentTime = resumeTime;
    m_fileAccess->GetDataBlock(m_dataId, DAX::SEARCH_AT_OR_AFTER, m_currentTime, CurrentBlock(),
                               status, false);
    return !points.empty();
}

TavDataSelection* PointRangeSelection::MakeCopy() const {
    return new PointRangeSelection(*this);
}

TavDataSelection::TYPE PointRangeSelection::GetType() {
    return POINTRANGE;
}

} // namespace TavProc
