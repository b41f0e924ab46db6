#pragma once

#include "algorithms/StepCompositeProcessor.h"
#include "host/CDataBlock.h"

#include <vector>

namespace TavProc {

// Replaces the selected values of a value item by values interpolated in time from the two
// nearest non-deleted points before and after the selection, as the selection's neighbour queries
// give them. For every selected block (deleted ones too) it records one value move step of the
// correction, new value minus old, on a one-block selection of the processor's own selection
// kind; the step composite runs them all at the end.
//
// Linear only (type code 8): the straight line in time through the nearest neighbour on each
// side. Otherwise (type code 7): the cubic in time through the two neighbours on each side where
// both sides have two, else the straight line.
class ValueInterpolateProcessor : public StepCompositeProcessor {
public:
    explicit ValueInterpolateProcessor(bool linearOnly);
    ~ValueInterpolateProcessor() override;

    // True when every step succeeded. False, with nothing done, when never initialised.
    bool DoProcessing() override;

    // The correction to add to the value of `current` (time in x, value in y), given the
    // neighbour lists nearest first (time in x, value in y), each holding at least one point.
    // 0 where the model cannot be built: nearest neighbours at one time, or a singular cubic.
    double InterpolateValue(Point current, const std::vector<Point>& before,
                            const std::vector<Point>& after) const;
    // A value move step of `correction` on a copy of `selection`, carrying this processor's
    // Y element and array index ("array_index"). Always true.
    bool AddValueShiftStep(TavDataSelection* selection, double correction);

    // The selected value of `block`: the selection's Y element, or its entry at the selection's
    // array index. 0 when the block has no such value.
    static double ReadValue(const TavDataSelection& selection, const CDataBlock& block,
                            unsigned short status);

private:
    bool m_linearOnly;
    // The last cubic built: its neighbours, whether its matrix was singular, and its
    // coefficients k0 to k3.
    mutable CubicNeighbours m_cubicOf;
    mutable bool m_cubicSingular = false;
    mutable double m_cubic[4] = {};
};

} // namespace TavProc
