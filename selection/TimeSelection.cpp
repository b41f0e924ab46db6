#include "selection/TimeSelection.h"

#include "selection/BlockImages.h"

namespace TavProc {

TimeSelection::TimeSelection(const CString& fileName, const CDataId& dataId, unsigned short dataY) {
    m_fileName = fileName;
    m_dataId = dataId;
    m_dataY = dataY;
}

TimeSelection::TimeSelection(const TavDataSelection& source) {
    CopyMembers(source);
}

TimeSelection::TimeSelection(const TimeSelection& source)
    : TimeSelection(static_cast<const TavDataSelection&>(source)) {}

TimeSelection::~TimeSelection() {
    CloseFileAccess();
}

bool TimeSelection::SeekTimeBlock(CDataBlock& block, unsigned short& status) {
    if (!OpenFile())
        return false;
    // The window is measured between non-deleted blocks; where a search finds nothing the
    // time stays as it was, that is at the time minimum.
    m_fileAccess->SetIncludeDeleted(m_dataId, false);
    m_notifyMin = m_timeMin;
    m_fileAccess->GetDataTime(m_dataId, DAX::SEARCH_BEFORE, m_notifyMin, true);
    m_notifyMax = m_timeMin;
    m_fileAccess->GetDataTime(m_dataId, DAX::SEARCH_AFTER, m_notifyMax, true);
    // The block itself may be a deleted one.
    m_fileAccess->SetIncludeDeleted(m_dataId, true);
    double time = m_timeMin;
    return m_fileAccess->GetDataBlock(m_dataId, DAX::SEARCH_AT_OR_AFTER, time, block, status,
                                      false);
}

bool TimeSelection::GetFirst(unsigned short& status) {
    return GetFirst(CurrentBlock(), status, false);
}

bool TimeSelection::GetFirst(CDataBlock& block, unsigned short& status, bool) {
    return SeekTimeBlock(block, status);
}

bool TimeSelection::GetFirst(Point& point, unsigned short& status, bool flag) {
    if (!GetFirst(CurrentBlock(), status, false))
        return false;
    point.x = CurrentBlock().m_time;
    unsigned short elementStatus = 0;
    CurrentBlock().GetDataAsDouble(m_dataY, point.y, elementStatus, 1, flag);
    point.z = 0.0;
    return true;
}

bool TimeSelection::GetNext(unsigned short&) {
    return false;
}

bool TimeSelection::GetNext(CDataBlock&, unsigned short&, bool) {
    return false;
}

bool TimeSelection::GetNext(Point&, unsigned short&, bool) {
    return false;
}

bool TimeSelection::GetBefore(int count, std::vector<Point>& points) {
    return WalkNeighbours(count, DAX::SEARCH_PREVIOUS, points);
}

bool TimeSelection::GetAfter(int count, std::vector<Point>& points) {
    return WalkNeighbours(count, DAX::SEARCH_NEXT, points);
}

bool TimeSelection::WalkNeighbours(int count, int mode, std::vector<Point>& points) {
    unsigned short status = 0;
    if (!GetFirst(CurrentBlock(), status, false))
        return false;
    m_fileAccess->SetIncludeDeleted(m_dataId, false);
    points.clear();
    // Signed comparison: a count of 0 or less appends nothing.
    while (m_fileAccess->GetDataBlock(m_dataId, mode, CurrentBlock(), status, false) &&
           static_cast<long long>(points.size()) < count)
        points.push_back(NeighbourPoint(CurrentBlock()));
    m_fileAccess->SetIncludeDeleted(m_dataId, true);
    // Back to the selected block: the file's position and the current block.
    GetFirst(CurrentBlock(), status, false);
    return !points.empty();
}

Point TimeSelection::NeighbourPoint(const CDataBlock& block) const {
    return Point(block.m_time, ReadElement(block, m_dataY, false), block.m_time);
}

double TimeSelection::ReadElement(const CDataBlock& block, unsigned short element, bool flag) {
    double value = 0.0;
    unsigned short status = 0;
    block.GetDataAsDouble(element, value, status, 1, flag);
    return value;
}

bool TimeSelection::Update(const CAttributeMap& map) {
    CDataBlock block;
    unsigned short status = 0;
    if (m_images && m_images->GetMode() == BlockImages::CHECK) {
        // A look before a move needs the block alone, not the notification window: the many
        // one-block steps of the interpolation and smoothing processors are checked this way.
        double time = m_timeMin;
        if (OpenFile() && m_fileAccess->SetIncludeDeleted(m_dataId, true) &&
            m_fileAccess->GetDataBlock(m_dataId, DAX::SEARCH_AT_OR_AFTER, time, block, status,
                                       false))
            WriteBlock(block, map);
        return true;
    }
    ClearNotifyList();
    bool result = true;
    if (GetFirst(block, status, false))
        result = WriteBlock(block, map);
    StoreNotifyList();
    return result;
}

TavDataSelection* TimeSelection::MakeCopy() const {
    return new TimeSelection(*this);
}

TavDataSelection::TYPE TimeSelection::GetType() {
    return TIME;
}

} // namespace TavProc
