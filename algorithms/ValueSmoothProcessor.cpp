#include "algorithms/ValueSmoothProcessor.h"

#include "algorithms/ValueInterpolateProcessor.h"
#include "selection/TavDataSelection.h"

#include <memory>

namespace TavProc {

namespace detail {
// The attribute name under which the value smoothing's steps carry the array index.
const CString kSmoothArrayIndexName("array_index");
} // namespace detail

ValueSmoothProcessor::ValueSmoothProcessor() = default;

ValueSmoothProcessor::~ValueSmoothProcessor() = default;

bool ValueSmoothProcessor::AddToWindow(const Point& point, Point& mean, Point& centre) {
    const std::size_t width = static_cast<std::size_t>(2 * m_halfWidth + 1);
    if (!m_window.Push(point))
        return false;
    centre = m_window[static_cast<std::size_t>(m_halfWidth)];
    double sum = 0.0;
    for (const Point& p : m_window)
        sum += p.y;
    mean = Point(centre.x, sum / static_cast<double>(width), centre.z);
    return true;
}

bool ValueSmoothProcessor::AddValueShiftStep(TavDataSelection* selection, double correction) {
    return StepCompositeProcessor::AddValueShiftStep(selection, correction,
                                                     detail::kSmoothArrayIndexName);
}

bool ValueSmoothProcessor::DoProcessing() {
    if (!IsInitialised())
        return false;
    EnsureStepComposite();
    TavDataSelection& selection = *m_selection;
    m_window.Clear();
    Point mean;
    Point centre;

    // The neighbours before come nearest first: feed them oldest first. They cannot fill the
    // window on their own.
    std::vector<Point> before;
    selection.GetBefore(m_halfWidth, before);
    for (auto it = before.rbegin(); it != before.rend(); ++it)
        AddToWindow(*it, mean, centre);

    CDataBlock block;
    unsigned short status = 0;
    for (bool ok = selection.GetFirst(block, status, false); ok;
         ok = selection.GetNext(block, status, false)) {
        if (status & CDataBlock::STATUS_DELETED)
            continue;
        const double value = ValueInterpolateProcessor::ReadValue(selection, block, status);
        if (!AddToWindow(Point(block.m_time, value, block.m_time), mean, centre))
            continue;
        // A time selection reads survey data files only; a tide-station selection's steps
        // stay of its own kind, or they would change nothing.
        const TavDataSelection::TYPE kind = selection.GetType();
        AddTimeValueStep(kind == TavDataSelection::TIDETIMERANGE ? kind : TavDataSelection::TIME,
                         centre.z, mean.y - centre.y, detail::kSmoothArrayIndexName);
    }

    // The neighbours after close the last windows; their centres are still selected values.
    std::vector<Point> after;
    selection.GetAfter(m_halfWidth, after);
    for (const Point& p : after) {
        if (!AddToWindow(p, mean, centre))
            continue;
        AddTimeValueStep(selection.GetType(), centre.z, mean.y - centre.y,
                         detail::kSmoothArrayIndexName);
    }
    return RunSteps();
}

} // namespace TavProc
