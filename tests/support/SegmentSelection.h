#pragma once

#include "selection/TavDataSelection.h"

#include <string>
#include <utility>
#include <vector>

namespace tavtest {

// A test-only selection that walks the blocks of one or more segments in order, each segment
// the blocks of one item of one file inside a time window (both ends included, deleted blocks
// included), as a time range does, or a composite of time ranges over several files. While the
// walk stands in a segment, GetFileName, GetDataId and GetFileAccess name that segment's file and
// item. Points are (time, Y value, 0); the neighbour queries give (time, Y value, time) of the
// nearest non-deleted blocks before the first segment and after the last.
class SegmentSelection : public TavProc::TavDataSelection {
public:
    struct Segment {
        std::string file;
        CDataId item;
        double from;
        double to;
    };

    explicit SegmentSelection(std::vector<Segment> segments);
    SegmentSelection(const SegmentSelection& other);
    ~SegmentSelection() override;

    bool GetFirst(unsigned short& status) override;
    bool GetFirst(CDataBlock& block, unsigned short& status, bool flag) override;
    bool GetFirst(Point& point, unsigned short& status, bool flag) override;
    bool GetNext(unsigned short& status) override;
    bool GetNext(CDataBlock& block, unsigned short& status, bool flag) override;
    bool GetNext(Point& point, unsigned short& status, bool flag) override;
    using TavDataSelection::GetNext;
    bool GetBefore(int count, std::vector<Point>& points) override;
    bool GetAfter(int count, std::vector<Point>& points) override;
    TavDataSelection* MakeCopy() const override;
    TYPE GetType() override { return TIMERANGE; }

private:
    bool OpenAll();
    bool Visit(std::size_t index, CDataBlock& block, unsigned short& status);
    void Enter(std::size_t segment);
    Point MakePoint(const CDataBlock& block, double z) const;

    std::vector<Segment> m_segments;
    std::vector<DAX::FileAccess*> m_accesses;
    // The walk's blocks, found by the first step: (segment, time stamp).
    std::vector<std::pair<std::size_t, double>> m_walk;
    std::size_t m_index = 0;
};

} // namespace tavtest
