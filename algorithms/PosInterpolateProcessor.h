#pragma once

#include "algorithms/StepCompositeProcessor.h"

#include <vector>

namespace TavProc {

// Replaces the positions of the selected points by positions interpolated from the two nearest
// non-deleted points before the selection and the two nearest after it (the selection's
// neighbour queries). Along the track a point moves at a uniform rate in time between the
// nearest neighbours b0 and a0; across it, unless the processor is linear only, it follows the
// cubic through the cross-track distances of all four neighbours from the chord b0-a0. With
// fewer than two neighbours on a side, or when linear only, it is plain linear interpolation in
// time between b0 and a0.
//
// For a run of points every point gets the same neighbour lists, so the new positions of the
// run lie on one curve that bridges it. Each point becomes one position move step; the steps run
// together at the end of DoProcessing and are taken back by the shared UndoProcessing.
// The attribute map given to Init is not read.
class PosInterpolateProcessor : public StepCompositeProcessor {
public:
    explicit PosInterpolateProcessor(bool linearOnly);
    ~PosInterpolateProcessor() override;

    // Records one step per selected point that has a neighbour on both sides (deleted points of
    // the selection included), runs them all, then notifies once more itself. True when every
    // step succeeded; false before Init.
    bool DoProcessing() override;

    // The new position of `current` (x, y and its time in z) from the neighbour lists, nearest
    // first, each point carrying its time in z; both lists hold at least one point. A zero-length
    // chord or a singular cubic (two equal neighbour times) gives `current` unchanged.
    Point InterpolatePosition(const Point& current, const std::vector<Point>& before,
                              const std::vector<Point>& after) const;

private:
    // The cross-track cubic of four neighbours: the chord's unit normal (e1, e2), its length
    // and the cubic's coefficients k0 to k3; `singular` where the cubic could not be built.
    struct Cubic {
        double e1 = 0.0;
        double e2 = 0.0;
        double len = 0.0;
        bool singular = false;
        double k[4] = {};
    };

    const bool m_linearOnly;
    // The last cubic built, and its neighbours.
    mutable CubicNeighbours m_cubicOf;
    mutable Cubic m_cubic;
};

} // namespace TavProc
