#include "algorithms/PosSmoothProcessor.h"

#include "selection/TavDataSelection.h"

#include <memory>

namespace TavProc {

PosSmoothProcessor::PosSmoothProcessor() = default;

PosSmoothProcessor::~PosSmoothProcessor() = default;

bool PosSmoothProcessor::AddToWindow(const Point& point, Point& mean, Point& centre) {
    const std::size_t width = static_cast<std::size_t>(2 * m_halfWidth + 1);
    if (!m_window.Push(point))
        return false;
    double sumX = 0.0;
    double sumY = 0.0;
    for (const Point& p : m_window) {
        sumX += p.x;
        sumY += p.y;
    }
    mean.x = sumX / static_cast<double>(width);
    mean.y = sumY / static_cast<double>(width);
    centre = m_window[static_cast<std::size_t>(m_halfWidth)];
    return true;
}

void PosSmoothProcessor::Feed(const Point& point) {
    Point mean;
    Point centre;
    if (!AddToWindow(point, mean, centre))
        return;
    AddTimeMoveStep(centre.z, Point(mean.x - centre.x, mean.y - centre.y));
}

bool PosSmoothProcessor::DoProcessing() {
    if (!IsInitialised())
        return false;
    EnsureStepComposite();
    m_window.Clear();
    TavDataSelection& selection = *m_selection;

    // The points before the selection come nearest first: feed them oldest first. At most
    // m_halfWidth of them, so the window cannot fill yet.
    std::vector<Point> neighbours;
    if (selection.GetBefore(m_halfWidth, neighbours))
        for (auto it = neighbours.rbegin(); it != neighbours.rend(); ++it)
            Feed(*it);

    CDataBlock block;
    unsigned short status = 0;
    for (bool ok = selection.GetFirst(block, status, false); ok;
         ok = selection.GetNext(block, status, false)) {
        if (status & CDataBlock::STATUS_DELETED)
            continue;
        // Asked at every block: a multi selection answers for the child the walk stands on.
        Point point(0.0, 0.0, block.m_time);
        block.GetDataAsDouble(selection.GetDataX(), point.x, status, 1, false);
        block.GetDataAsDouble(selection.GetDataY(), point.y, status, 1, false);
        Feed(point);
    }

    if (selection.GetAfter(m_halfWidth, neighbours))
        for (const Point& p : neighbours)
            Feed(p);
    return RunSteps();
}

} // namespace TavProc
