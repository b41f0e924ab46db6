/*
 * Walks a fixed list of times and fetches the block of one item at each. The overloads without a
 * block argument read into m_current through the block overloads, which lead to Visit, where
 * m_index is set. GetFirst must come first, as it opens the file and starts at index 0.
 */
#include "support/ListSelection.h"

namespace tavtest {

int ListSelection::s_destroyed = 0;

ListSelection::ListSelection(const CString& file, const CDataId& item, std::vector<double> times)
    : m_times(std::move(times)) {
    m_fileName = file;
    m_dataId = item;
    m_dataX = 0;
    m_dataY = 1;
}

ListSelection::ListSelection(const ListSelection& other)
    : TavDataSelection(), m_times(other.m_times) {
    // m_index is not copied, so a copy starts its own walk with GetFirst.
    CopyMembers(other);
}

ListSelection::~ListSelection() {
    ++s_destroyed;
    CloseFileAccess();
}

bool ListSelection::Visit(std::size_t index, CDataBlock& block, unsigned short& status) {
    if (index >= m_times.size())
        return false;
    m_index = index;
    double t = m_times[index];
    m_fileAccess->SetIncludeDeleted(m_dataId, true);
    // The search may land on a later block, so the time must match exactly. With blocks at 4 and
    // 6, a listed time of 5 finds 6 and yields an empty block stamped 5.
    if (!m_fileAccess->GetDataBlock(m_dataId, DAX::SEARCH_AT_OR_AFTER, t, block, status, false) ||
        block.m_time != m_times[index]) {
        block = CDataBlock();
        block.m_time = m_times[index];
        status = 0;
    }
    return true;
}

bool ListSelection::GetFirst(CDataBlock& block, unsigned short& status, bool) {
    if (!OpenFile() || m_times.empty())
        return false;
    // The window covers the whole list only if the times ascend.
    m_notifyMin = m_times.front();
    m_notifyMax = m_times.back();
    return Visit(0, block, status);
}

bool ListSelection::GetNext(CDataBlock& block, unsigned short& status, bool) {
    return m_fileAccess && Visit(m_index + 1, block, status);
}

bool ListSelection::GetFirst(unsigned short& status) {
    return GetFirst(m_current, status, false);
}

bool ListSelection::GetNext(unsigned short& status) {
    return GetNext(m_current, status, false);
}

Point ListSelection::CurrentPoint(bool flag) const {
    Point point;
    unsigned short s = 0;
    m_current.GetDataAsDouble(m_dataX, point.x, s, 1, flag);
    m_current.GetDataAsDouble(m_dataY, point.y, s, 1, flag);
    return point;
}

bool ListSelection::GetFirst(Point& point, unsigned short& status, bool flag) {
    if (!GetFirst(m_current, status, false))
        return false;
    point = CurrentPoint(flag);
    return true;
}

bool ListSelection::GetNext(Point& point, unsigned short& status, bool flag) {
    if (!GetNext(m_current, status, false))
        return false;
    point = CurrentPoint(flag);
    return true;
}

TavProc::TavDataSelection* ListSelection::MakeCopy() const {
    return new ListSelection(*this);
}

} // namespace tavtest
