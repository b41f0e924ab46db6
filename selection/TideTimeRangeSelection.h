#pragma once

#include "selection/TavDataSelection.h"

class TideStationDataSource;

namespace TavProc {

// Selects the records of a tide-station file whose time stamps lie between the time minimum and
// the time maximum. It never opens a survey data file: it finds the tide file through the data
// search folders (category 35), opens it with the tide-station source manager, walks its records
// as blocks and writes changes through the source. GetFileAccess() stays null, so its change
// records list no edited items.
//
// Its points, neighbour queries and window follow the time range selection, except that every
// record counts (tide records have no deleted mark) and that the first step selects the first
// record at or after the time minimum even when it lies after the time maximum.
class TideTimeRangeSelection : public TavDataSelection {
public:
    TideTimeRangeSelection(const CString& fileName, const CDataId& dataId, unsigned short dataY);
    // Takes the description of any selection (CopyMembers); holds no source, no processor and
    // no walk.
    explicit TideTimeRangeSelection(const TavDataSelection& source);
    TideTimeRangeSelection(const TideTimeRangeSelection& source);
    TideTimeRangeSelection& operator=(const TideTimeRangeSelection&) = delete;
    // Gives the tide source back.
    ~TideTimeRangeSelection() override;

    bool GetFirst(unsigned short& status) override;
    bool GetFirst(CDataBlock& block, unsigned short& status, bool flag) override;
    bool GetFirst(Point& point, unsigned short& status, bool flag) override;
    bool GetNext(unsigned short& status) override;
    bool GetNext(CDataBlock& block, unsigned short& status, bool flag) override;
    bool GetNext(Point& point, unsigned short& status, bool flag) override;
    using TavDataSelection::GetNext;
    bool GetBefore(int count, std::vector<Point>& points) override;
    bool GetAfter(int count, std::vector<Point>& points) override;
    // Writes `map` to every selected record through the tide source, then hands on one change
    // record whose window ends at the time maximum. False when a record write failed (every
    // record is tried); true when nothing is selected.
    bool Update(const CAttributeMap& map) override;
    TavDataSelection* MakeCopy() const override;
    TYPE GetType() override;
    // Looks at the time (z) only: time minimum <= z <= time maximum.
    bool IsSelected(const Point& point) override;

private:
    // The point of the current record: (current time, Y value, 0).
    Point CurrentPoint(bool flag) const;
    // Walks from the current record in `mode` (previous or next), appending up to `count`
    // neighbour points; then puts the walk back on the record at `savedTime`.
    bool WalkNeighbours(int count, int mode, double savedTime, std::vector<Point>& points);
    // The write of the current record by Update, as WriteBlock does it for a survey data file.
    bool WriteRecord(const CAttributeMap& map);

    TideStationDataSource* m_source = nullptr;
    bool m_sourceReady = false;
    CString m_fullPath;
    // Time stamp of the record on which the walk stands; NaN before the first step.
    double m_currentTime;
};

} // namespace TavProc
