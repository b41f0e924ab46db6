#pragma once

#include "algorithms/StepCompositeProcessor.h"

#include <vector>

namespace TavProc {

// Smooths the positions of the selected points with a centred moving average over five points:
// each selected point moves to the mean of itself, the two points before it and the two after
// it. Inside the selection the neighbours are the selection's own non-deleted points; at its
// ends they are the neighbour queries' points. Deleted points of the selection are neither moved
// nor counted. A point without two points on each side keeps its position.
//
// Every mean is taken from the data as read before any step runs; each moved point becomes one
// position move step, run together at the end and taken back by the shared UndoProcessing. The
// attribute map given to Init is not read.
class PosSmoothProcessor : public StepCompositeProcessor {
public:
    PosSmoothProcessor();
    ~PosSmoothProcessor() override;

    // Smooths the selection and runs the steps, then notifies once more itself. True when every
    // step succeeded; false before Init.
    bool DoProcessing() override;

    // Appends `point` to the window, dropping the oldest point once it holds more than five.
    // With a full window: `mean` := the mean x and y of its points, `centre` := its middle point,
    // and true. Otherwise false, with `mean` and `centre` untouched.
    bool AddToWindow(const Point& point, Point& mean, Point& centre);

private:
    // Feeds `point` to the window and records a step for the centre of a full window.
    void Feed(const Point& point);

    const int m_halfWidth = 2;
    // The most recent points fed in, oldest first; at most 2 * m_halfWidth + 1.
    MovingWindow m_window{static_cast<std::size_t>(2 * m_halfWidth + 1)};
};

} // namespace TavProc
