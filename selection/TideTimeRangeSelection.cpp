#include "selection/TideTimeRangeSelection.h"

#include "host/DataSearch.h"
#include "host/TideStationDataSource.h"
#include "host/TsdsManager.h"
#include "selection/BlockImages.h"

#include <cmath>
#include <limits>

namespace TavProc {

namespace {
constexpr double kNoWalk = std::numeric_limits<double>::quiet_NaN();
} // namespace

TideTimeRangeSelection::TideTimeRangeSelection(const CString& fileName, const CDataId& dataId,
                                               unsigned short dataY)
    : m_currentTime(kNoWalk) {
    m_fileName = fileName;
    m_dataId = dataId;
    m_dataY = dataY;
}

TideTimeRangeSelection::TideTimeRangeSelection(const TavDataSelection& source)
    : m_currentTime(kNoWalk) {
    CopyMembers(source);
}

TideTimeRangeSelection::TideTimeRangeSelection(const TideTimeRangeSelection& source)
    : TideTimeRangeSelection(static_cast<const TavDataSelection&>(source)) {}

TideTimeRangeSelection::~TideTimeRangeSelection() {
    if (m_source)
        TsdsManager::GetManager().CloseFile(m_source, true);
    m_source = nullptr;
}

Point TideTimeRangeSelection::CurrentPoint(bool flag) const {
    double value = 0.0;
    unsigned short status = 0;
    CurrentBlock().GetDataAsDouble(m_dataY, value, status, 1, flag);
    return Point(m_currentTime, value, 0.0);
}

bool TideTimeRangeSelection::GetFirst(unsigned short& status) {
    return GetFirst(CurrentBlock(), status, false);
}

bool TideTimeRangeSelection::GetFirst(CDataBlock& block, unsigned short&, bool) {
    if (!m_source) {
        m_sourceReady = false;
        m_fullPath = m_fileName;
        DataSearch::GetDataSearch().GetFullPath(DataSearch::CATEGORY_TIDE_STATION, m_fullPath);
        m_source = TsdsManager::GetManager().OpenFile(m_fullPath);
    }
    if (m_source) {
        m_source->PrepareSource();
        m_sourceReady = true;
    }
    if (!m_sourceReady)
        return false;
    m_notifyMin = m_timeMin;
    m_currentTime = m_timeMin;
    // The lower end of the window: the last record before the range, else the time minimum.
    m_source->GetDataBlock(TideStationDataSource::SEARCH_BEFORE, m_notifyMin, block);
    if (!m_source->GetDataBlock(TideStationDataSource::SEARCH_AT_OR_AFTER, m_currentTime,
                                CurrentBlock()))
        return false;
    // Not compared with the time maximum: the first record after the time minimum is selected
    // even when it lies beyond the range.
    block = CurrentBlock();
    return true;
}

bool TideTimeRangeSelection::GetFirst(Point& point, unsigned short& status, bool flag) {
    if (!GetFirst(CurrentBlock(), status, false))
        return false;
    point = CurrentPoint(flag);
    return true;
}

bool TideTimeRangeSelection::GetNext(unsigned short& status) {
    return GetNext(CurrentBlock(), status, false);
}

bool TideTimeRangeSelection::GetNext(CDataBlock& block, unsigned short&, bool) {
    if (!m_source)
        return false;
    m_notifyMax = m_timeMax;
    if (!m_source->GetDataBlock(TideStationDataSource::SEARCH_AFTER, m_currentTime, CurrentBlock()))
        return false;
    block = CurrentBlock();
    if (m_timeMax >= m_currentTime)
        return true;
    // The range has ended: the upper end of the window is the record after the time maximum.
    long index = 0;
    m_source->GetDataTime(TideStationDataSource::SEARCH_NEXT, m_notifyMax, index);
    return false;
}

bool TideTimeRangeSelection::GetNext(Point& point, unsigned short& status, bool flag) {
    if (!GetNext(CurrentBlock(), status, false))
        return false;
    point = CurrentPoint(flag);
    return true;
}

bool TideTimeRangeSelection::GetBefore(int count, std::vector<Point>& points) {
    const double saved = m_currentTime;
    unsigned short status = 0;
    if (!GetFirst(CurrentBlock(), status, false))
        return false;
    return WalkNeighbours(count, TideStationDataSource::SEARCH_PREVIOUS, saved, points);
}

bool TideTimeRangeSelection::GetAfter(int count, std::vector<Point>& points) {
    if (!m_source)
        return false;
    const double saved = m_currentTime;
    double last = m_timeMax;
    if (!m_source->GetDataBlock(TideStationDataSource::SEARCH_AT_OR_BEFORE, last, CurrentBlock()))
        return false;
    return WalkNeighbours(count, TideStationDataSource::SEARCH_NEXT, saved, points);
}

bool TideTimeRangeSelection::WalkNeighbours(int count, int mode, double savedTime,
                                            std::vector<Point>& points) {
    points.clear();
    double time = 0.0;
    // Modes 4 and 5 look from the current block's time; a count of 0 or less appends nothing.
    while (m_source->GetDataBlock(mode, time, CurrentBlock()) &&
           static_cast<long long>(points.size()) < count) {
        double value = 0.0;
        unsigned short status = 0;
        CurrentBlock().GetDataAsDouble(m_dataY, value, status, 1, false);
        points.push_back(Point(CurrentBlock().m_time, value, CurrentBlock().m_time));
    }
    // Back to the record on which the walk stood. A query before any walk leaves the selection
    // standing where its first step put it.
    if (!std::isnan(savedTime))
        m_currentTime = savedTime;
    if (!std::isnan(m_currentTime))
        m_source->GetDataBlock(TideStationDataSource::SEARCH_AT_OR_AFTER, m_currentTime,
                               CurrentBlock());
    return !points.empty();
}

bool TideTimeRangeSelection::Update(const CAttributeMap& map) {
    bool result = true;
    unsigned short status = 0;
    if (GetFirst(CurrentBlock(), status, false)) {
        while (true) {
            if (!WriteRecord(map))
                result = false;
            // Unlike the next step, the window ends at the time maximum itself.
            m_notifyMax = m_timeMax;
            if (!m_source->GetDataBlock(TideStationDataSource::SEARCH_AFTER, m_currentTime,
                                        CurrentBlock()))
                break;
            if (m_currentTime > m_timeMax)
                break;
        }
    }
    StoreNotifyList();
    // The walk is over: its block is not kept.
    m_current.Release();
    return result;
}

bool TideTimeRangeSelection::WriteRecord(const CAttributeMap& map) {
    if (m_images && m_images->GetMode() == BlockImages::CHECK) {
        if (!m_source->UpdateKeepsFinite(CurrentBlock(), map))
            m_images->Refuse();
        return true;
    }
    if (m_images && m_images->GetMode() == BlockImages::RESTORE)
        return true;
    if (!m_source->UpdateDataBlock(CurrentBlock(), map)) {
        if (m_images && !m_source->UpdateKeepsFinite(CurrentBlock(), map))
            m_images->Refuse();
        return false;
    }
    if (m_images)
        m_images->Keep(this, m_source, CurrentBlock());
    return true;
}

TavDataSelection* TideTimeRangeSelection::MakeCopy() const {
    return new TideTimeRangeSelection(*this);
}

TavDataSelection::TYPE TideTimeRangeSelection::GetType() {
    return TIDETIMERANGE;
}

bool TideTimeRangeSelection::IsSelected(const Point& point) {
    return point.z >= m_timeMin && point.z <= m_timeMax;
}

} // namespace TavProc
