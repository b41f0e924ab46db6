#include "algorithms/ValueInterpolateProcessor.h"

#include "host/Line.h"
#include "host/Matrix.h"
#include "selection/TavDataSelection.h"
#include "selection/TavDataSelectionCreator.h"

#include <memory>

namespace TavProc {

namespace detail {
// The attribute name under which the value interpolation's steps carry the array index.
const CString kInterpolateArrayIndexName("array_index");
} // namespace detail

ValueInterpolateProcessor::ValueInterpolateProcessor(bool linearOnly) : m_linearOnly(linearOnly) {}

ValueInterpolateProcessor::~ValueInterpolateProcessor() = default;

double ValueInterpolateProcessor::ReadValue(const TavDataSelection& selection,
                                            const CDataBlock& block, unsigned short status) {
    double value = 0.0;
    if (selection.GetArrayIndex() == TavDataSelection::NO_ARRAY_INDEX)
        block.GetDataAsDouble(selection.GetDataY(), value, status, 1, false);
    else
        block.GetDataAsDouble(selection.GetDataY(), selection.GetArrayIndex(), value, status, 1,
                              false);
    return value;
}

bool ValueInterpolateProcessor::DoProcessing() {
    if (!IsInitialised())
        return false;
    EnsureStepComposite();
    TavDataSelection& selection = *m_selection;
    std::vector<Point> before;
    std::vector<Point> after;
    CDataBlock block;
    unsigned short status = 0;
    for (bool ok = selection.GetFirst(block, status, false); ok;
         ok = selection.GetNext(block, status, false)) {
        // For a run of blocks the lists are the same at every block: the points either side of
        // the run, so that the run is bridged by one curve.
        selection.GetBefore(2, before);
        selection.GetAfter(2, after);
        if (before.empty() || after.empty())
            continue;
        Point current(block.m_time, ReadValue(selection, block, status), block.m_time);
        double correction = InterpolateValue(current, before, after);
        AddTimeValueStep(selection.GetType(), block.m_time, correction,
                         detail::kInterpolateArrayIndexName);
    }
    return RunSteps();
}

double ValueInterpolateProcessor::InterpolateValue(Point current, const std::vector<Point>& before,
                                                   const std::vector<Point>& after) const {
    const double t = current.x;
    const double v = current.y;
    const Point& b0 = before[0];
    const Point& a0 = after[0];

    // The chord between the nearest neighbours, read at the current time.
    Line upright(current, Point(t, v + 10.0, 0.0));
    Line chord(b0, a0);
    Point crossing;
    long code = 0;
    if (!Intersect(chord, upright, crossing, code))
        return 0.0; // b0 and a0 at one time
    const double linear = crossing.y - v;
    if (m_linearOnly || before.size() < 2 || after.size() < 2)
        return linear;
    if (a0.x - b0.x == 0.0)
        return 0.0;

    // The cubic through the four neighbours, in time since b0: D(s) = k0 + k1 s + k2 s² + k3 s³.
    const Point& b1 = before[1];
    const Point& a1 = after[1];
    if (!m_cubicOf.Same(b1, b0, a0, a1)) {
        const double times[4] = {b1.x - b0.x, 0.0, a0.x - b0.x, a1.x - b0.x};
        const double values[4] = {b1.y, b0.y, a0.y, a1.y};
        double rows[16];
        col_vector samples(4);
        for (int i = 0; i < 4; ++i) {
            const double s = times[i];
            rows[4 * i] = 1.0;
            rows[4 * i + 1] = s;
            rows[4 * i + 2] = s * s;
            rows[4 * i + 3] = s * s * s;
            samples[i] = values[i];
        }
        Matrix inverse = Matrix(4, 4, rows).inv();
        m_cubicSingular = inverse == Matrix::NULL_MATRIX;
        if (!m_cubicSingular) {
            col_vector k = inverse * samples;
            for (int i = 0; i < 4; ++i)
                m_cubic[i] = k[i];
        }
    }
    if (m_cubicSingular)
        return 0.0; // two neighbours at one time
    const double* k = m_cubic;
    const double s = t - b0.x;
    return k[0] + k[1] * s + k[2] * s * s + k[3] * s * s * s - v;
}

bool ValueInterpolateProcessor::AddValueShiftStep(TavDataSelection* selection, double correction) {
    return StepCompositeProcessor::AddValueShiftStep(selection, correction,
                                                     detail::kInterpolateArrayIndexName);
}

} // namespace TavProc
