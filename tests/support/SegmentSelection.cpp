/*
 * Walks the blocks of several time ranges, possibly in different files, as one selection. GetFirst
 * opens a file access for each segment and lists the matching blocks in m_walk; Visit then follows
 * that list, with Enter switching the inherited file name, item and access to the block's segment.
 * GetBefore and GetAfter look outside the ranges, ahead of the first segment and past the last.
 */
#include "support/SegmentSelection.h"

#include "host/FileManager.h"

namespace tavtest {

SegmentSelection::SegmentSelection(std::vector<Segment> segments)
    : m_segments(std::move(segments)) {
    m_dataX = 0;
    m_dataY = 1;
    if (!m_segments.empty())
        Enter(0);
}

// m_accesses is left empty, so the copy opens its own files and the two destructors do not close
// the same access. Enter(0) then sets m_fileAccess to null.
SegmentSelection::SegmentSelection(const SegmentSelection& other)
    : TavDataSelection(), m_segments(other.m_segments) {
    CopyMembers(other);
    if (!m_segments.empty())
        Enter(0);
}

SegmentSelection::~SegmentSelection() {
    for (DAX::FileAccess*& access : m_accesses)
        if (access)
            DAX::FileManager::GetFileManager().CloseFile(access);
    // This was an alias of an entry closed above, so it must not reach the base destructor.
    m_fileAccess = nullptr;
}

void SegmentSelection::Enter(std::size_t segment) {
    m_fileName = m_segments[segment].file.c_str();
    m_dataId = m_segments[segment].item;
    m_fileAccess = segment < m_accesses.size() ? m_accesses[segment] : nullptr;
}

bool SegmentSelection::OpenAll() {
    if (!m_accesses.empty())
        return true;
    for (const Segment& s : m_segments) {
        DAX::FileAccess* access =
            DAX::FileManager::GetFileManager().OpenFile(s.file.c_str(), true, nullptr, true);
        // Pushed in segment order, so m_accesses[i] belongs to m_segments[i].
        m_accesses.push_back(access);
        if (!access)
            return false;
    }
    return !m_segments.empty();
}

bool SegmentSelection::Visit(std::size_t index, CDataBlock& block, unsigned short& status) {
    if (index >= m_walk.size())
        return false;
    m_index = index;
    Enter(m_walk[index].first);
    double t = m_walk[index].second;
    m_fileAccess->SetIncludeDeleted(m_dataId, true);
    if (!m_fileAccess->GetDataBlock(m_dataId, DAX::SEARCH_AT_OR_AFTER, t, block, status, false))
        return false;
    return true;
}

bool SegmentSelection::GetFirst(CDataBlock& block, unsigned short& status, bool) {
    if (!OpenAll())
        return false;
    // The list is made before the first visit, so edits during the walk do not change which blocks
    // come next.
    m_walk.clear();
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        const Segment& s = m_segments[i];
        m_accesses[i]->ForEachBlock(s.item, [&](const CDataBlock& b) {
            if (b.m_time >= s.from && b.m_time <= s.to)
                m_walk.emplace_back(i, b.m_time);
            // Stops at the first block past the range: for 2 to 5 and blocks at 1, 3, 5, 6 and 7,
            // it lists 3 and 5 and ends at 6.
            return b.m_time <= s.to;
        });
    }
    return Visit(0, block, status);
}

bool SegmentSelection::GetNext(CDataBlock& block, unsigned short& status, bool) {
    return !m_walk.empty() && Visit(m_index + 1, block, status);
}

bool SegmentSelection::GetFirst(unsigned short& status) {
    return GetFirst(m_current, status, false);
}

bool SegmentSelection::GetNext(unsigned short& status) {
    return GetNext(m_current, status, false);
}

Point SegmentSelection::MakePoint(const CDataBlock& block, double z) const {
    double y = 0.0;
    unsigned short s = 0;
    block.GetDataAsDouble(m_dataY, y, s, 1, false);
    // The first coordinate is the block's time, not its m_dataX value.
    return Point(block.m_time, y, z);
}

bool SegmentSelection::GetFirst(Point& point, unsigned short& status, bool) {
    if (!GetFirst(m_current, status, false))
        return false;
    point = MakePoint(m_current, 0.0);
    return true;
}

bool SegmentSelection::GetNext(Point& point, unsigned short& status, bool) {
    if (!GetNext(m_current, status, false))
        return false;
    point = MakePoint(m_current, 0.0);
    return true;
}

bool SegmentSelection::GetBefore(int count, std::vector<Point>& points) {
    if (!OpenAll())
        return false;
    const Segment& s = m_segments.front();
    std::vector<Point> all;
    m_accesses.front()->ForEachBlock(s.item, [&](const CDataBlock& b) {
        if (b.m_time < s.from && !b.IsDeleted())
            all.push_back(MakePoint(b, b.m_time));
        return b.m_time < s.from;
    });
    points.clear();
    // Blocks were gathered in ascending time, so reading backwards gives the nearest first: times
    // 1, 2 and 3 with a count of 2 give 3 and 2.
    for (auto it = all.rbegin(); it != all.rend() && static_cast<int>(points.size()) < count; ++it)
        points.push_back(*it);
    return !points.empty();
}

bool SegmentSelection::GetAfter(int count, std::vector<Point>& points) {
    if (!OpenAll())
        return false;
    const Segment& s = m_segments.back();
    points.clear();
    // Needed because the callback adds a point before it tests the count, so a count of 0 could
    // still yield one.
    if (count <= 0)
        return false;
    m_accesses.back()->ForEachBlock(s.item, [&](const CDataBlock& b) {
        // Deleted blocks are skipped and do not use up the count.
        if (b.m_time > s.to && !b.IsDeleted())
            points.push_back(MakePoint(b, b.m_time));
        return static_cast<int>(points.size()) < count;
    });
    return !points.empty();
}

TavProc::TavDataSelection* SegmentSelection::MakeCopy() const {
    return new SegmentSelection(*this);
}

} // namespace tavtest
