#include "algorithms/StepCompositeProcessor.h"

#include "host/AttributeNames.h"
#include "host/CTavDouble.h"
#include "host/CTavInt.h"
#include "processor/TavDataProcessorCreator.h"
#include "selection/TavDataSelection.h"
#include "selection/TavDataSelectionCreator.h"

namespace TavProc {

namespace {
constexpr int kPositionMove = 3;
constexpr int kValueMove = 4;
constexpr int kMultiProcessor = 10;
} // namespace

StepCompositeProcessor::~StepCompositeProcessor() = default;

void StepCompositeProcessor::EnsureStepComposite() {
    if (!m_steps)
        m_steps.reset(TavDataProcessorCreator().MakeProcessor(kMultiProcessor));
}

bool StepCompositeProcessor::RunSteps() {
    // Every step is looked at before any runs, so that a refused run writes nothing.
    bool finite = true;
    for (AttributeEditProcessor* step : m_stepList)
        if (!step->CheckRun()) {
            finite = false;
            break;
        }
    bool result = false;
    if (finite) {
        result = m_steps->DoProcessing();
    } else {
        // Nothing ran: the processor is left as before the run, with nothing to take back.
        m_steps->Notify();
        m_stepList.clear();
        m_steps.reset();
    }
    Notify();
    return result;
}

TavDataSelection* StepCompositeProcessor::MakeStepSelection(double time) const {
    const TavDataSelection& s = *m_selection;
    TavDataSelection* step = TavDataSelectionCreator().MakeSelection(
        TavDataSelection::TIME, s.GetFileName(), s.GetDataId(), s.GetDataX(), s.GetDataY(), 0xFFFF);
    if (step)
        step->SetTimeMin(time);
    return step;
}

bool StepCompositeProcessor::PushToWindow(std::vector<Point>& window, const Point& point,
                                          std::size_t width) {
    window.push_back(point);
    if (window.size() > width)
        window.erase(window.begin());
    return window.size() == width;
}

bool StepCompositeProcessor::UndoProcessing() {
    if (!m_steps)
        return false;
    bool result = m_steps->UndoProcessing();
    Notify();
    m_stepList.clear();
    m_steps.reset();
    return result;
}

void StepCompositeProcessor::AddStep(int type, TavDataSelection* selection,
                                     const CAttributeMap& map) {
    // Both step kinds are attribute edits.
    auto* step =
        static_cast<AttributeEditProcessor*>(TavDataProcessorCreator().MakeProcessor(type));
    m_steps->AddProcessor(step);
    m_stepList.push_back(step);
    step->Init(*selection, map);
}

bool StepCompositeProcessor::AddMoveStep(TavDataSelection* selection, Point shift) {
    CAttributeMap map;
    map.AppendNew(ATTR_SHIFTX, CTavDouble(shift.x));
    map.AppendNew(ATTR_SHIFTY, CTavDouble(shift.y));
    AddStep(kPositionMove, selection, map);
    return true;
}

bool StepCompositeProcessor::AddValueShiftStep(TavDataSelection* selection, double correction,
                                               const CString& arrayIndexName) {
    CAttributeMap map;
    map.AppendNew(ATTR_VALUESHIFT, CTavDouble(correction));
    map.AppendNew(ATTR_ELTINDEX, CTavDouble(m_selection->GetDataY()));
    map.AppendNew(arrayIndexName, CTavInt(m_selection->GetArrayIndex()));
    AddStep(kValueMove, selection, map);
    return true;
}

} // namespace TavProc
