/*
 * Walks a position item block by block, stopping at those whose point lies in a rectangle, and
 * tracks the time window to be notified on the way. GetFirst must come first: it opens the file,
 * rebuilds the rectangle from the bounds and sets the item to include deleted blocks, which
 * GetNext relies on. Update drives both and writes each block as it is found, between clearing and
 * storing the notification list.
 */
#include "selection/AreaSelection.h"

namespace TavProc {

AreaSelection::AreaSelection(const CString& fileName, const CDataId& dataId, unsigned short dataX,
                             unsigned short dataY)
    : PointWalkSelection(fileName, dataId, dataX, dataY) {}

AreaSelection::AreaSelection(const AreaSelection& source)
    : PointWalkSelection(), m_area(source.m_area) {
    CopyMembers(source);
}

AreaSelection::~AreaSelection() = default;

bool AreaSelection::GetFirst(CDataBlock& block, unsigned short& status, bool flag) {
    if (!OpenFile())
        return false;
    m_area.Set(GetXmin(), GetYmin(), GetXmax(), GetYmax());
    m_fileAccess->SetIncludeDeleted(m_dataId, true);
    if (!m_fileAccess->GetDataBlock(m_dataId, DAX::SEARCH_FIRST, block, status, false))
        return false;
    while (!m_area.IsPointInPage(ReadPoint(block, flag)))
        if (!m_fileAccess->GetDataBlock(m_dataId, DAX::SEARCH_NEXT, block, status, false))
            return false;

    m_notifyMin = m_notifyMax = block.m_time;
    m_inside = true;
    // The window starts at the nearest non-deleted block before this one.
    m_fileAccess->SetIncludeDeleted(m_dataId, false);
    m_fileAccess->GetDataTime(m_dataId, DAX::SEARCH_BEFORE, m_notifyMin, true);
    m_fileAccess->SetIncludeDeleted(m_dataId, true);
    // Puts the item's position back on this block, where the next step goes on.
    m_fileAccess->GetDataTime(m_dataId, DAX::SEARCH_AT_OR_AFTER, m_notifyMax, true);
    return true;
}

bool AreaSelection::GetNext(CDataBlock& block, unsigned short& status, bool flag) {
    if (!m_fileAccess)
        return false;
    // Scanned into the selection's own block, so a caller's separate block changes only when one
    // is found inside; the status is overwritten either way.
    while (m_fileAccess->GetDataBlock(m_dataId, DAX::SEARCH_NEXT, CurrentBlock(), status, false)) {
        if (m_area.IsPointInPage(ReadPoint(CurrentBlock(), flag))) {
            m_notifyMax = CurrentBlock().m_time;
            m_inside = true;
            block = CurrentBlock();
            return true;
        }
        // Outside: the window reaches up to the first non-deleted block after the area.
        if (m_inside) {
            // With blocks in the area at 20 and 30, a deleted one at 40 and undeleted ones at 50
            // and 60, the maximum goes 30, 40, 50 and stays there unless the walk enters the area
            // again.
            m_notifyMax = CurrentBlock().m_time;
            if (!(status & CDataBlock::STATUS_DELETED))
                m_inside = false;
        }
    }
    return false;
}

bool AreaSelection::Update(const CAttributeMap& map) {
    ClearNotifyList();
    bool result = true;
    unsigned short status = 0;
    CDataBlock& current = CurrentBlock();
    if (GetFirst(current, status, false)) {
        m_timeMin = current.m_time;
        do {
            if (!WriteBlock(current, map))
                result = false;
            // Taken before GetNext, which scans on past the area in this same block and would
            // leave a later time here.
            m_timeMax = current.m_time;
        } while (GetNext(current, status, false));
    }
    StoreNotifyList();
    // The walk is over: its block is not kept.
    m_current.Release();
    return result;
}

TavDataSelection* AreaSelection::MakeCopy() const {
    return new AreaSelection(*this);
}

TavDataSelection::TYPE AreaSelection::GetType() {
    return AREA;
}

} // namespace TavProc
