#pragma once

#include "host/Point.h"
#include "processor/TavDataProcessor.h"
#include "toolkit/edit/EditPlan.h"

#include <memory>
#include <vector>

namespace tavproc {

// Arithmetic of angles in degrees on the circle.
struct Angle {
    // `degrees` in [0, 360).
    static double Wrap(double degrees);
    // The signed difference `to` - `from` the short way round, in [-180, 180).
    static double Difference(double to, double from);
    // The circular mean: the direction of the sum of the unit vectors, in [0, 360). False when
    // the directions cancel (their vectors sum to almost nothing) and there is no mean.
    static bool Mean(const std::vector<double>& degrees, double& mean);
    // The shift that takes `value` to `target` (in [0, 360)) such that value + shift, as the
    // file adds it, lies in [0, 360).
    static double ShiftTo(double value, double target);
};

// An edit of an item whose values are angles in degrees (a course, a heading): the library's
// value smoothing, interpolation or move done round the circle. It mirrors the library's value
// processors (the same selection queries, the same windows and neighbours, every new value
// computed from the data as read before any is written) and writes through the library: one
// value move step (processor type 4 on a one-block time selection) per changed block, all in a
// step composite (type 10) run at the end. Only the arithmetic differs:
//   smooth       the circular mean of the five values (a value whose five directions cancel
//                keeps its value);
//   interpolate  the neighbours unwrapped the short way round, each from the one before it in
//                time, the line (or cubic) through them, the result wrapped;
//   move DV      the value plus DV, wrapped.
// Every result lies in [0, 360). Undo takes the steps back through the composite and throws it
// away; a redo computes them afresh, as the library's processors do.
class AngleEditProcessor : public TavProc::TavDataProcessor {
public:
    enum class Kind { Smooth, InterpolateLinear, InterpolateCubic, Move };

    explicit AngleEditProcessor(Kind kind, double amount = 0.0);
    ~AngleEditProcessor() override;

    bool DoProcessing() override;
    bool UndoProcessing() override;

    // The new value of a block at `time` between the neighbour lists (time, value; nearest
    // first), as the interpolation computes it; false without a neighbour on either side.
    static bool Interpolate(double time, const std::vector<Point>& before,
                            const std::vector<Point>& after, bool linear, double& value);

private:
    void AddStep(double time, double shift);
    void Smooth();
    void InterpolateAll();
    void MoveAll();

    Kind m_kind;
    double m_amount;
    std::unique_ptr<TavProc::TavDataProcessor> m_steps;
};

struct AngleEdit {
    // The processor of `edit` for an angle item, not initialised; null for the edits that do no
    // arithmetic on values (delete, undelete, fill-gaps), which the library's processors do.
    static std::unique_ptr<TavProc::TavDataProcessor> MakeProcessor(const ProcessorPlan& edit);
};

} // namespace tavproc
