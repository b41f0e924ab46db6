#pragma once

#include "host/Point.h"
#include "processor/AttributeEditProcessor.h"
#include "processor/TavDataProcessor.h"
#include "selection/TavDataSelection.h"

#include <memory>
#include <vector>

namespace TavProc {

class StepBatch;

// The common part of the interpolation and smoothing processors. They write nothing themselves:
// for every point they change they record one move step, a position or value move processor on
// a one-block selection, in a multi processor of their own (the step composite), which runs all
// steps at the end of DoProcessing, unless one of them would make a value infinite: then none
// runs. Undo takes the steps back through the composite, the last first, each putting its block
// back exactly as it was, and throws the composite away; a redo computes every step afresh from
// the data as it then is, which after the undo is the data of the first run.
//
// The steps on one-block time and time range selections of the processor's own data item, all
// but a few, are held in batches (StepBatch): each does what its move processor on its own
// selection would do, host call for host call, without an object, a selection and a map each.
class StepCompositeProcessor : public TavDataProcessor {
public:
    ~StepCompositeProcessor() override;

    // False, with nothing done, when there is no step composite (never run, or undone already).
    // Otherwise the composite's undo (which notifies), this processor's own notification, and the
    // composite is deleted.
    bool UndoProcessing() override;

    // Appends a position move step ("Xshift", "Yshift" from shift.x, shift.y) on a copy of
    // `selection`. Always true.
    bool AddMoveStep(TavDataSelection* selection, Point shift);
    // Appends a value move step (ATTR_VALUESHIFT = correction, ATTR_ELTINDEX = the Y element
    // index and, under `arrayIndexName` ("array_index"), the array index of this processor's
    // selection) on a copy of `selection`. Always true.
    bool AddValueShiftStep(TavDataSelection* selection, double correction,
                           const CString& arrayIndexName);

protected:
    StepCompositeProcessor() = default;

    // Makes the step composite when there is none.
    void EnsureStepComposite();
    // Runs every step, then this processor's own notification; the steps' result. When a step
    // would make a value infinite, no step runs: the composite's notification goes out without
    // change records, then this processor's, the composite is dropped (nothing to undo) and the
    // result is false.
    bool RunSteps();
    // AddMoveStep on a one-block time selection of this processor's data item at `time`.
    void AddTimeMoveStep(double time, Point shift);
    // AddValueShiftStep on a one-block selection at `time` of this processor's data item: a
    // time selection (`kind` TIME), or a selection of `kind` with both times at `time`, as the
    // factory makes it for this processor's file, item and indices (none for an unknown kind).
    void AddTimeValueStep(TavDataSelection::TYPE kind, double time, double correction,
                          const CString& arrayIndexName);
    // AddMoveStep and AddValueShiftStep on `selection` itself, which the step takes over; a null
    // selection adds no step.
    bool AddMoveStep(std::unique_ptr<TavDataSelection> selection, Point shift);
    bool AddValueShiftStep(std::unique_ptr<TavDataSelection> selection, double correction,
                           const CString& arrayIndexName);

    // Appends `point` to a moving window of `width` points, oldest first, dropping the oldest
    // when it overflows; true once the window is full. The smoothing processors' windows.
    static bool PushToWindow(std::vector<Point>& window, const Point& point, std::size_t width);

    bool HasStepComposite() const { return m_steps != nullptr; }
    TavDataProcessor* GetStepComposite() const { return m_steps.get(); }

private:
    // Appends a step of the kind `type` (position or value move) to the composite, initialised
    // with `selection` and `map`, which it takes over.
    void AddStep(int type, std::unique_ptr<TavDataSelection> selection,
                 std::unique_ptr<CAttributeMap> map);
    // The batch that takes the next step of `move` at `kind` in this processor's data item: the
    // last child of the composite where it takes it, else a new one.
    StepBatch& BatchFor(int move, TavDataSelection::TYPE kind, const CString& arrayIndexName);

    // Makes room for the change records of every step where m_steps keeps them.
    void ReserveStepRecords();

    std::unique_ptr<TavDataProcessor> m_steps;
    // The children of m_steps, in the order added: a step or a batch each. Not owned.
    struct Child {
        AttributeEditProcessor* step;
        StepBatch* batch;
    };
    std::vector<Child> m_stepList;
};

} // namespace TavProc
