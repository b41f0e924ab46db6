/*
 * Builds the attribute maps and time-selected processors that tests use to make edits.
 */
#include "support/Edits.h"

#include "host/CTavDouble.h"
#include "processor/TavDataProcessorCreator.h"
#include "selection/TavDataSelectionCreator.h"
#include "support/SurveyFile.h"

#include <memory>

namespace tavtest {

CAttributeMap Attributes(std::initializer_list<std::pair<const char*, double>> values) {
    CAttributeMap map;
    for (const auto& v : values)
        map.AppendNew(v.first, CTavDouble(v.second));
    return map;
}

TavProc::TavDataProcessor* MakeTimeEdit(const SurveyFile& file, const CDataId& id, int type,
                                        double time, const CAttributeMap& map) {
    using TavProc::TavDataSelection;
    std::unique_ptr<TavDataSelection> selection(TavProc::TavDataSelectionCreator().MakeSelection(
        TavDataSelection::TIME, file.Name(), id, 0, 1, TavDataSelection::NO_ARRAY_INDEX));
    selection->SetTimeMin(time);
    // The factory may return null for `type`, and the caller then gets null. The local selection
    // is destroyed on return, so the processor must rely on the copy that Init makes.
    TavProc::TavDataProcessor* processor = TavProc::TavDataProcessorCreator().MakeProcessor(type);
    if (processor)
        processor->Init(*selection, map);
    return processor;
}

} // namespace tavtest
