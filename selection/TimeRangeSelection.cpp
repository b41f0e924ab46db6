#include "selection/TimeRangeSelection.h"

#include <cmath>
#include <limits>

namespace TavProc {

namespace {
constexpr double kNoWalk = std::numeric_limits<double>::quiet_NaN();
} // namespace

TimeRangeSelection::TimeRangeSelection(const CString& fileName, const CDataId& dataId,
                                       unsigned short dataY, unsigned short arrayIndex)
    : m_currentTime(kNoWalk) {
    m_fileName = fileName;
    m_dataId = dataId;
    m_dataY = dataY;
    m_arrayIndex = arrayIndex;
}

TimeRangeSelection::TimeRangeSelection(const TavDataSelection& source) : m_currentTime(kNoWalk) {
    CopyMembers(source);
}

TimeRangeSelection::TimeRangeSelection(const TimeRangeSelection& source)
    : TimeRangeSelection(static_cast<const TavDataSelection&>(source)) {}

TimeRangeSelection::~TimeRangeSelection() {
    CloseFileAccess();
}

double TimeRangeSelection::ReadValue(const CDataBlock& block, bool flag) const {
    double value = 0.0;
    unsigned short status = 0;
    if (m_arrayIndex == NO_ARRAY_INDEX)
        block.GetDataAsDouble(m_dataY, value, status, 1, flag);
    else
        block.GetDataAsDouble(m_dataY, m_arrayIndex, value, status, 1, flag);
    return value;
}

bool TimeRangeSelection::GetFirst(unsigned short& status) {
    return GetFirst(CurrentBlock(), status, false);
}

bool TimeRangeSelection::GetFirst(CDataBlock& block, unsigned short& status, bool) {
    if (!OpenFile())
        return false;
    // The lower end of the window is the nearest non-deleted block before the range; where
    // there is none it stays at the time minimum.
    m_fileAccess->SetIncludeDeleted(m_dataId, false);
    m_notifyMin = m_timeMin;
    m_currentTime = m_timeMin;
    m_fileAccess->GetDataTime(m_dataId, DAX::SEARCH_BEFORE, m_notifyMin, true);
    // The walk itself visits deleted blocks.
    m_fileAccess->SetIncludeDeleted(m_dataId, true);
    if (!m_fileAccess->GetDataBlock(m_dataId, DAX::SEARCH_AT_OR_AFTER, m_currentTime,
                                    CurrentBlock(), status, true))
        return false;
    block = CurrentBlock();
    // The first block at or after the time minimum may lie beyond the range.
    return m_timeMax >= m_currentTime;
}

bool TimeRangeSelection::GetFirst(Point& point, unsigned short& status, bool flag) {
    if (!GetFirst(CurrentBlock(), status, false))
        return false;
    point = Point(m_currentTime, ReadValue(CurrentBlock(), flag), 0.0);
    return true;
}

bool TimeRangeSelection::GetNext(unsigned short& status) {
    return GetNext(CurrentBlock(), status, false);
}

bool TimeRangeSelection::GetNext(CDataBlock& block, unsigned short& status, bool) {
    if (!m_fileAccess)
        return false;
    m_notifyMax = m_timeMax;
    if (!m_fileAccess->GetDataBlock(m_dataId, DAX::SEARCH_AFTER, m_currentTime, CurrentBlock(),
                                    status, false))
        return false; // the item ends inside the range: the window ends at the time maximum
    block = CurrentBlock();
    if (m_timeMax >= m_currentTime)
        return true;
    // The range has ended: the upper end of the window is the nearest non-deleted block after
    // it. The include-deleted switch stays off; the next first step sets it again.
    m_fileAccess->SetIncludeDeleted(m_dataId, false);
    m_fileAccess->GetDataTime(m_dataId, DAX::SEARCH_AFTER, m_notifyMax, true);
    return false;
}

bool TimeRangeSelection::GetNext(Point& point, unsigned short& status, bool flag) {
    if (!GetNext(CurrentBlock(), status, false))
        return false;
    point = Point(m_currentTime, ReadValue(CurrentBlock(), flag), 0.0);
    return true;
}

bool TimeRangeSelection::GetBefore(int count, std::vector<Point>& points) {
    const double saved = m_currentTime;
    unsigned short status = 0;
    // Stands the item's position on the first block of the range.
    if (!GetFirst(CurrentBlock(), status, false))
        return false;
    return WalkNeighbours(count, DAX::SEARCH_PREVIOUS, saved, points);
}

bool TimeRangeSelection::GetAfter(int count, std::vector<Point>& points) {
    if (!m_fileAccess)
        return false;
    const double saved = m_currentTime;
    // Stands the item's position on the last block of the range (deleted or not, as the walk's
    // switch is set).
    double last = m_timeMax;
    unsigned short status = 0;
    if (!m_fileAccess->GetDataBlock(m_dataId, DAX::SEARCH_AT_OR_BEFORE, last, CurrentBlock(),
                                    status, false))
        return false;
    return WalkNeighbours(count, DAX::SEARCH_NEXT, saved, points);
}

bool TimeRangeSelection::WalkNeighbours(int count, int mode, double savedTime,
                                        std::vector<Point>& points) {
    m_fileAccess->SetIncludeDeleted(m_dataId, false);
    points.clear();
    unsigned short status = 0;
    // Signed comparison: a count of 0 or less appends nothing.
    while (m_fileAccess->GetDataBlock(m_dataId, mode, CurrentBlock(), status, false) &&
           static_cast<long long>(points.size()) < count)
        points.push_back(
            Point(CurrentBlock().m_time, ReadValue(CurrentBlock(), false), CurrentBlock().m_time));
    m_fileAccess->SetIncludeDeleted(m_dataId, true);
    // Back to the block on which the walk stood. A query before any walk leaves the selection
    // standing where its first step put it.
    if (!std::isnan(savedTime))
        m_currentTime = savedTime;
    if (!std::isnan(m_currentTime))
        m_fileAccess->GetDataBlock(m_dataId, DAX::SEARCH_AT_OR_AFTER, m_currentTime, CurrentBlock(),
                                   status, false);
    return !points.empty();
}

TavDataSelection* TimeRangeSelection::MakeCopy() const {
    return new TimeRangeSelection(*this);
}

TavDataSelection::TYPE TimeRangeSelection::GetType() {
    return TIMERANGE;
}

bool TimeRangeSelection::IsSelected(const Point& point) {
    return point.z >= m_timeMin && point.z <= m_timeMax;
}

} // namespace TavProc
