/*
 * Collects the move steps of a smoothing or interpolation run in one multi processor and runs or
 * undoes them together. EnsureStepComposite has to come first, since the code that adds steps uses
 * m_steps without a null test. Single-block time and time range steps go through BatchFor into a
 * StepBatch, while other steps become a processor with its own selection and map. m_stepList
 * mirrors the composite's children in order, so that RunSteps can check each child before the
 * first write and the record count can be taken. Undo, or a refused check, empties both.
 */
#include "algorithms/StepCompositeProcessor.h"

#include "algorithms/StepBatch.h"
#include "host/AttributeNames.h"
#include "host/CTavDouble.h"
#include "host/CTavInt.h"
#include "processor/TavDataProcessorCreator.h"
#include "selection/AreaSelection.h"
#include "selection/FillGapTimeSelection.h"
#include "selection/PointRangeSelection.h"
#include "selection/PointSelection.h"
#include "selection/TavDataSelection.h"
#include "selection/TavDataSelectionCreator.h"
#include "selection/TideTimeRangeSelection.h"
#include "selection/TimeRangeSelection.h"
#include "selection/TimeSelection.h"

#include <typeinfo>

namespace TavProc {

namespace {
// These numbers select what the factory makes; the first two also key the batch lookup. They are
// not operation codes: a position move is 3 here, while its batch carries operation code 2.
constexpr int kPositionMove = 3;
constexpr int kValueMove = 4;
constexpr int kMultiProcessor = 10;
} // namespace

StepCompositeProcessor::~StepCompositeProcessor() = default;

void StepCompositeProcessor::EnsureStepComposite() {
    if (!m_steps)
        m_steps.reset(TavDataProcessorCreator().MakeProcessor(kMultiProcessor));
    // A run starts: its selection is the one held now.
    m_lastBatch = nullptr;
    // Worked out again for each run, because the selection may have been replaced since the last
    // one.
    m_oneTarget = NamesOneTarget();
}

bool StepCompositeProcessor::NamesOneTarget() const {
    if (!m_selection)
        return false;
    // The exact kinds, not kinds derived from them, which may answer otherwise.
    const TavDataSelection& selection = *m_selection;
    // typeid on a reference gives the object's dynamic type, which is why the null test has to
    // come before it.
    const std::type_info& kind = typeid(selection);
    return kind == typeid(TimeSelection) || kind == typeid(TimeRangeSelection) ||
           kind == typeid(PointSelection) || kind == typeid(PointRangeSelection) ||
           kind == typeid(AreaSelection) || kind == typeid(TideTimeRangeSelection) ||
           kind == typeid(FillGapTimeSelection);
}

void StepCompositeProcessor::ReserveStepRecords() {
    // A change record per step: room for all of them at once, so that their storage is not
    // moved while they come.
    std::size_t records = 0;
    // A batch of 400 steps followed by two single steps reserves 402 records.
    for (const Child& child : m_stepList)
        records += child.batch ? child.batch->Count() : 1;
    m_steps->ReserveNotificationInfo(records);
}

bool StepCompositeProcessor::RunSteps() {
    m_lastBatch = nullptr; // a batch that ran takes no more steps
    // Every step is looked at before any runs, so that a refused run writes nothing.
    bool finite = true;
    // A batch remembers a passed check, so its DoProcessing does not look at its steps a second
    // time.
    for (const Child& child : m_stepList)
        if (!(child.step ? child.step->CheckRun() : child.batch->CheckRun())) {
            finite = false;
            break;
        }
    bool result = false;
    if (finite) {
        ReserveStepRecords();
        // On a failed write the composite is kept, so UndoProcessing can still take back the steps
        // that succeeded.
        result = m_steps->DoProcessing();
    } else {
        // Nothing ran: the processor is left as before the run, with nothing to take back.
        m_steps->Notify();
        // The list holds bare pointers to the composite's children, so it must not outlive the
        // composite.
        m_stepList.clear();
        m_lastBatch = nullptr;
        m_steps.reset();
    }
    Notify();
    return result;
}

bool StepCompositeProcessor::UndoProcessing() {
    if (!m_steps)
        return false;
    // The undo produces change records again, one for each batched step. The count comes from
    // m_stepList, so this has to precede the clear.
    ReserveStepRecords();
    bool result = m_steps->UndoProcessing();
    Notify();
    m_stepList.clear();
    m_lastBatch = nullptr;
    // Dropped even when a step could not be put back: a second call returns false at the top.
    m_steps.reset();
    return result;
}

void StepCompositeProcessor::AddStep(int type, std::unique_ptr<TavDataSelection> selection,
                                     std::unique_ptr<CAttributeMap> map) {
    // Both step kinds are attribute edits.
    auto* step =
        static_cast<AttributeEditProcessor*>(TavDataProcessorCreator().MakeProcessor(type));
    m_steps->AddProcessor(step);
    m_stepList.push_back(Child{step, nullptr});
    step->Adopt(std::move(selection), std::move(map));
}

StepBatch& StepCompositeProcessor::BatchFor(int move, TavDataSelection::TYPE kind,
                                            const CString& arrayIndexName) {
    // The selection's answers are those the last batch was made or found for.
    if (m_lastBatch && move == m_lastMove && kind == m_lastKind &&
        m_stepList.back().batch == m_lastBatch)
        return *m_lastBatch;
    // Reached also when a single step was added since: the last child is then no batch, and
    // reusing the earlier one would run steps out of order.
    StepBatch& batch = FindBatch(move, kind, arrayIndexName);
    // Without a single target m_lastBatch stays null, so each step asks the selection afresh.
    if (m_oneTarget) {
        m_lastBatch = &batch;
        m_lastMove = move;
        m_lastKind = kind;
    }
    return batch;
}

StepBatch& StepCompositeProcessor::FindBatch(int move, TavDataSelection::TYPE kind,
                                             const CString& arrayIndexName) {
    TavDataSelection& s = *m_selection;
    const StepBatch::Move batchMove =
        move == kPositionMove ? StepBatch::POSITION_MOVE : StepBatch::VALUE_SHIFT;
    const CString fileName = s.GetFileName();
    const CDataId item = s.GetDataId();
    const unsigned short element = s.GetDataY();
    const unsigned short arrayIndex = s.GetArrayIndex();
    // Only the last child is tried, to keep the order of recording. Steps of kind TIME, TIMERANGE,
    // TIME therefore make three batches.
    if (!m_stepList.empty() && m_stepList.back().batch &&
        m_stepList.back().batch->Takes(batchMove, kind, fileName, item, element, arrayIndex))
        return *m_stepList.back().batch;
    auto* batch =
        new StepBatch(batchMove, kind, fileName, item, s, element, arrayIndex, arrayIndexName);
    m_steps->AddProcessor(batch);
    m_stepList.push_back(Child{nullptr, batch});
    return *batch;
}

void StepCompositeProcessor::AddTimeMoveStep(double time, Point shift) {
    // The name may be empty because a position batch puts no array index in its map.
    BatchFor(kPositionMove, TavDataSelection::TIME, CString()).Add(time, shift.x, shift.y);
}

void StepCompositeProcessor::AddTimeValueStep(TavDataSelection::TYPE kind, double time,
                                              double correction, const CString& arrayIndexName) {
    if (kind == TavDataSelection::TIME || kind == TavDataSelection::TIMERANGE) {
        // The third argument is ignored for a value shift, which stores one number per step.
        BatchFor(kValueMove, kind, arrayIndexName).Add(time, correction, 0.0);
        return;
    }
    const TavDataSelection& s = *m_selection;
    std::unique_ptr<TavDataSelection> step(TavDataSelectionCreator().MakeSelection(
        kind, s.GetFileName(), s.GetDataId(), s.GetDataX(), s.GetDataY(), s.GetArrayIndex()));
    // When the factory makes no selection, the null is passed on and no step is added.
    if (step) {
        step->SetTimeMin(time);
        step->SetTimeMax(time);
    }
    AddValueShiftStep(std::move(step), correction, arrayIndexName);
}

bool StepCompositeProcessor::AddMoveStep(TavDataSelection* selection, Point shift) {
    // The caller keeps its own selection, which must not be null here.
    return AddMoveStep(std::unique_ptr<TavDataSelection>(selection->MakeCopy()), shift);
}

bool StepCompositeProcessor::AddMoveStep(std::unique_ptr<TavDataSelection> selection, Point shift) {
    if (!selection)
        return true;
    // The names are made once; every step's map shares their texts.
    static const CString shiftX(ATTR_SHIFTX);
    static const CString shiftY(ATTR_SHIFTY);
    auto map = std::make_unique<CAttributeMap>();
    map->AppendNew(shiftX, CTavDouble(shift.x));
    map->AppendNew(shiftY, CTavDouble(shift.y));
    AddStep(kPositionMove, std::move(selection), std::move(map));
    return true;
}

bool StepCompositeProcessor::AddValueShiftStep(TavDataSelection* selection, double correction,
                                               const CString& arrayIndexName) {
    return AddValueShiftStep(std::unique_ptr<TavDataSelection>(selection->MakeCopy()), correction,
                             arrayIndexName);
}

bool StepCompositeProcessor::AddValueShiftStep(std::unique_ptr<TavDataSelection> selection,
                                               double correction, const CString& arrayIndexName) {
    if (!selection)
        return true;
    static const CString valueShift(ATTR_VALUESHIFT);
    static const CString elementIndex(ATTR_ELTINDEX);
    auto map = std::make_unique<CAttributeMap>();
    map->AppendNew(valueShift, CTavDouble(correction));
    // Element and array index come from this processor's selection, not from the step's, so
    // m_selection must be set.
    map->AppendNew(elementIndex, CTavDouble(m_selection->GetDataY()));
    map->AppendNew(arrayIndexName, CTavInt(m_selection->GetArrayIndex()));
    AddStep(kValueMove, std::move(selection), std::move(map));
    return true;
}

} // namespace TavProc
