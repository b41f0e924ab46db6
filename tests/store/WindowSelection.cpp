/*
 * Walks one item's blocks in time order through a file opened on the first GetFirst, which must
 * come before GetNext; the time window is checked here, not by the file.
 */
#include "store/WindowSelection.h"

namespace tavtest::store {

WindowSelection::WindowSelection(const CString& file, const CDataId& item, double from, double to) {
    m_fileName = file;
    m_dataId = item;
    m_timeMin = m_notifyMin = from;
    m_timeMax = m_notifyMax = to;
}

WindowSelection::~WindowSelection() {
    CloseFileAccess();
}

bool WindowSelection::GetFirst(unsigned short& status) {
    return GetFirst(m_current, status, false);
}

bool WindowSelection::GetNext(unsigned short& status) {
    return GetNext(m_current, status, false);
}

bool WindowSelection::GetFirst(CDataBlock& block, unsigned short& status, bool) {
    if (!OpenFile())
        return false;
    // Set before the search so that deleted blocks are found too.
    m_fileAccess->SetIncludeDeleted(m_dataId, true);
    double t = m_timeMin;
    // Both ends are inclusive: for a window of 10 to 20, a block at 20 is returned and one at 21
    // gives false.
    return m_fileAccess->GetDataBlock(m_dataId, DAX::SEARCH_AT_OR_AFTER, t, block, status, false) &&
           block.m_time <= m_timeMax;
}

bool WindowSelection::GetNext(CDataBlock& block, unsigned short& status, bool) {
    // Without an open file this returns false instead of opening one.
    return m_fileAccess &&
           m_fileAccess->GetDataBlock(m_dataId, DAX::SEARCH_NEXT, block, status, false) &&
           block.m_time <= m_timeMax;
}

bool WindowSelection::GetFirst(Point&, unsigned short&, bool) {
    return false;
}

bool WindowSelection::GetNext(Point&, unsigned short&, bool) {
    return false;
}

TavProc::TavDataSelection* WindowSelection::MakeCopy() const {
    // The copy gets no file access or current block, so it needs its own GetFirst.
    return new WindowSelection(m_fileName, m_dataId, m_timeMin, m_timeMax);
}

} // namespace tavtest::store
