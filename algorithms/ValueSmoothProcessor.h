#pragma once

#include "algorithms/StepCompositeProcessor.h"

#include <vector>

namespace TavProc {

// Smooths the selected values of a value item with a centred moving average over five points:
// each selected value becomes the mean of itself and the two values before and after it in the
// sequence (neighbours before the selection, its non-deleted values, neighbours after it).
// Deleted blocks inside the selection are neither changed nor counted; a value without two
// points on each side keeps its value. Every mean uses the values as read before any step runs.
class ValueSmoothProcessor : public StepCompositeProcessor {
public:
    ValueSmoothProcessor();
    ~ValueSmoothProcessor() override;

    // True when every step succeeded. False, with nothing done, when never initialised.
    bool DoProcessing() override;

    // Feeds a value point (time, value, time) to the window, dropping its oldest point when it
    // overflows. Once the window is full: `centre` := its middle point, `mean` := the centre with
    // the mean value of the window, and true; otherwise false and neither is touched.
    bool AddToWindow(const Point& point, Point& mean, Point& centre);
    // A value move step of `correction` on a copy of `selection` ("array_index" as the name of
    // the array index). Always true.
    bool AddValueShiftStep(TavDataSelection* selection, double correction);

private:
    int m_halfWidth = 2;
    // The most recent points fed in, oldest first; at most 2 * m_halfWidth + 1.
    MovingWindow m_window{static_cast<std::size_t>(2 * m_halfWidth + 1)};
};

} // namespace TavProc
