#include "support/Selections.h"

#include "selection/TavDataSelectionCreator.h"
#include "support/SurveyFile.h"

namespace tavtest {

std::unique_ptr<TavProc::TavDataSelection> MakeSelection(int type, const SurveyFile& file,
                                                         const CDataId& id) {
    return std::unique_ptr<TavProc::TavDataSelection>(
        TavProc::TavDataSelectionCreator().MakeSelection(
            type, file.Name(), id, 0, 1, TavProc::TavDataSelection::NO_ARRAY_INDEX));
}

std::vector<double> WalkTimes(TavProc::TavDataSelection& selection) {
    std::vector<double> times;
    CDataBlock block;
    unsigned short status = 0;
    for (bool ok = selection.GetFirst(block, status, false); ok;
         ok = selection.GetNext(block, status, false))
        times.push_back(block.m_time);
    return times;
}

std::vector<double> TimesOf(const std::vector<Point>& points) {
    std::vector<double> times;
    for (const Point& p : points)
        times.push_back(p.z);
    return times;
}

} // namespace tavtest

void PrintTo(const Point& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ", " << p.z << ")";
}
