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
    bool result = m_steps->DoProcessing();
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
    m_steps.reset();
    return result;
}

bool StepCompositeProcessor::AddMoveStep(TavDataSelection* selection, Point shift) {
    TavDataProcessor* step = TavDataProcessorCreator().MakeProcessor(kPositionMove);
    m_steps->AddProcessor(step);
    CAttributeMap map;
    map.AppendNew(ATTR_SHIFTX, CTavDouble(shift.x));
    map.AppendNew(ATTR_SHIFTY, CTavDouble(shift.y));
    step->Init(*selection, map);
    return true;
}

bool StepCompositeProcessor::AddValueShiftStep(TavDataSelection* selection, double correction,
                                               const CString& arrayIndexName) {
    TavDataProcessor* step = TavDataProcessorCreator().MakeProcessor(kValueMove);
    m_steps->AddProcessor(step);
    CAttributeMap map;
    map.AppendNew(ATTR_VALUESHIFT, CTavDouble(correction));
    map.AppendNew(ATTR_ELTINDEX, CTavDouble(m_selection->GetDataY()));
    map.AppendNew(arrayIndexName, CTavInt(m_selection->GetArrayIndex()));
    step->Init(*selection, map);
    return true;
}

} // namespace TavProc
