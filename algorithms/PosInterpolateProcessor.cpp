/*
 * Moves each selected point onto a path bridging its neighbours in time. The walk asks the
 * selection for the neighbours of each block, computes a target position and records the
 * difference from the current position as a step; the steps run together once the walk has ended.
 * Because nothing moves during the walk, every target is computed from the positions as they were
 * before the run. The cubic of the last neighbour set is kept between calls, so a run of points
 * that shares its neighbours solves the 4 by 4 system once.
 */
#include "algorithms/PosInterpolateProcessor.h"

#include "host/Line.h"
#include "host/Matrix.h"
#include "selection/TavDataSelection.h"

#include <memory>

namespace TavProc {

namespace {
// Two per side give the four samples that fix a cubic; a side with only one leaves the straight
// line.
constexpr int kNeighbours = 2;
} // namespace

PosInterpolateProcessor::PosInterpolateProcessor(bool linearOnly) : m_linearOnly(linearOnly) {}

PosInterpolateProcessor::~PosInterpolateProcessor() = default;

bool PosInterpolateProcessor::DoProcessing() {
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
        // A selection without neighbour queries, or a point at an end of the data, gets no step.
        if (!selection.GetBefore(kNeighbours, before) || !selection.GetAfter(kNeighbours, after))
            continue;
        // The element indices are asked at every block: a multi selection answers with those
        // of the child the walk stands on.
        Point current(0.0, 0.0, block.m_time);
        block.GetDataAsDouble(selection.GetDataX(), current.x, status, 1, false);
        block.GetDataAsDouble(selection.GetDataY(), current.y, status, 1, false);
        Point target = InterpolatePosition(current, before, after);
        AddTimeMoveStep(block.m_time, target - current);
    }
    return RunSteps();
}

Point PosInterpolateProcessor::InterpolatePosition(const Point& current,
                                                   const std::vector<Point>& before,
                                                   const std::vector<Point>& after) const {
    const Point& b0 = before[0];
    const Point& a0 = after[0];
    const double span = a0.z - b0.z;
    // With b0 at time 10, a0 at 14 and the point at 11, u is 0.25. Equal times would divide by
    // zero, so u = 1 then picks a0.
    const double u = span == 0.0 ? 1.0 : (current.z - b0.z) / span;
    Point result = b0 + (a0 - b0) * u;
    if (m_linearOnly || before.size() < 2 || after.size() < 2)
        return result;

    const Point& b1 = before[1];
    const Point& a1 = after[1];
    Cubic& c = m_cubic;
    if (!m_cubicOf.Same(b1, b0, a0, a1)) {
        c.len = Line(b0, a0).Length(false);
        c.singular = false;
        if (c.len != 0.0) {
            // Unit normal (e1, e2) of the chord b0-a0; d(q) is the signed distance of q from it.
            c.e1 = (a0.y - b0.y) / c.len;
            c.e2 = (b0.x - a0.x) / c.len;
            const double f = -(b0.x * c.e1 + b0.y * c.e2);
            auto distance = [&](const Point& q) { return c.e1 * q.x + c.e2 * q.y + f; };

            // The cubic D(s) through the cross-track distances at the times since b0.
            const Point* samples[4] = {&b1, &b0, &a0, &a1};
            double vandermonde[16];
            col_vector distances(4);
            for (int i = 0; i < 4; ++i) {
                // Counting time from b0 makes k[0] the distance at b0, which is zero because b0
                // lies on the chord.
                const double s = samples[i]->z - b0.z;
                vandermonde[i * 4 + 0] = 1.0;
                vandermonde[i * 4 + 1] = s;
                vandermonde[i * 4 + 2] = s * s;
                vandermonde[i * 4 + 3] = s * s * s;
                distances[i] = distance(*samples[i]);
            }
            const Matrix inverse = Matrix(4, 4, vandermonde).inv();
            c.singular = inverse == Matrix::NULL_MATRIX;
            if (!c.singular) {
                const col_vector k = inverse * distances;
                for (int i = 0; i < 4; ++i)
                    c.k[i] = k[i];
            }
        }
    }
    // Equal times of b0 and a0 give two equal rows and so a singular matrix, which means the
    // division by span below is not reached with zero.
    if (c.len == 0.0 || c.singular)
        return current;
    const double len = c.len;
    const double e1 = c.e1;
    const double e2 = c.e2;
    const double* k = c.k;

    const double s = current.z - b0.z;
    const double across = k[0] + s * (k[1] + s * (k[2] + s * k[3]));
    const double along = s / span * len;
    // The chord's direction is (-e2, e1). For b0 (0, 0) and a0 (10, 0) the normal is (0, -1), so
    // along 2.5 and across 1 give (2.5, -1). The time in z stays as the linear result set it.
    result.x = b0.x + across * e1 - along * e2;
    result.y = b0.y + across * e2 + along * e1;
    return result;
}

} // namespace TavProc
