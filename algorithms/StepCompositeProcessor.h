#pragma once

#include "host/Point.h"
#include "processor/AttributeEditProcessor.h"
#include "processor/TavDataProcessor.h"
#include "selection/TavDataSelection.h"

#include <cstring>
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

    // The smoothing processors' moving window: the last `width` points fed in (at most
    // kMaxWidth), oldest first, contiguous. The points sit in a row of twice the largest width;
    // when the row is full the window's newest width - 1 points move back to its start, so that
    // a push costs no more than a copy of one point and the window's order is always the order
    // fed in.
    class MovingWindow {
    public:
        static constexpr std::size_t kMaxWidth = 16;

        explicit MovingWindow(std::size_t width) : m_width(width) {}
        void Clear() { m_begin = m_end = 0; }
        // Appends `point`, dropping the oldest once the window holds more than its width; true
        // once the window is full.
        bool Push(const Point& point) {
            if (m_end == kCapacity) {
                const std::size_t keep = m_width - 1;
                for (std::size_t i = 0; i < keep; ++i)
                    m_points[i] = m_points[kCapacity - keep + i];
                m_begin = 0;
                m_end = keep;
            }
            m_points[m_end++] = point;
            if (m_end - m_begin > m_width)
                ++m_begin;
            return m_end - m_begin == m_width;
        }
        std::size_t Size() const { return m_end - m_begin; }
        // Point `i` of the window, oldest first.
        const Point& operator[](std::size_t i) const { return m_points[m_begin + i]; }
        const Point* begin() const { return m_points + m_begin; }
        const Point* end() const { return m_points + m_end; }

    private:
        static constexpr std::size_t kCapacity = 2 * kMaxWidth;
        std::size_t m_width;
        std::size_t m_begin = 0;
        std::size_t m_end = 0;
        Point m_points[kCapacity];
    };

    // The four neighbours an interpolation's cubic is built from, b1, b0, a0 and a1, as they
    // were last: the blocks of a run share their neighbours, and with them their cubic, which
    // is then built once. Compared bit for bit, so that a cubic is reused only where building
    // it again would give the very same numbers.
    class CubicNeighbours {
    public:
        // Whether the four are those last given; takes them as the last otherwise.
        bool Same(const Point& b1, const Point& b0, const Point& a0, const Point& a1) {
            const Point now[4] = {b1, b0, a0, a1};
            if (m_held && std::memcmp(now, m_points, sizeof now) == 0)
                return true;
            std::memcpy(m_points, now, sizeof now);
            m_held = true;
            return false;
        }

    private:
        bool m_held = false;
        Point m_points[4];
    };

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
    // The same, asking the selection.
    StepBatch& FindBatch(int move, TavDataSelection::TYPE kind, const CString& arrayIndexName);

    // Makes room for the change records of every step where m_steps keeps them.
    void ReserveStepRecords();

    // Whether this processor's selection names one file, item, element and array index
    // whatever block its walk stands on: a kind of the library's own that answers those from
    // its fields (a multi selection answers for its current child, a host's kind as it likes).
    bool NamesOneTarget() const;

    std::unique_ptr<TavDataProcessor> m_steps;
    // The batch the last time or time range step went into, while the selection names one
    // target: the next step of the same move and kind goes there too without the selection
    // being asked again. Forgotten when a composite is made.
    StepBatch* m_lastBatch = nullptr;
    int m_lastMove = 0;
    TavDataSelection::TYPE m_lastKind = TavDataSelection::TIME;
    bool m_oneTarget = false;
    // The children of m_steps, in the order added: a step or a batch each. Not owned.
    struct Child {
        AttributeEditProcessor* step;
        StepBatch* batch;
    };
    std::vector<Child> m_stepList;
};

} // namespace TavProc
