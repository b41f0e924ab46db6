#pragma once

#include "processor/TavDataProcessor.h"
#include "selection/TavDataSelection.h"

#include <vector>

namespace tavtest {

// A processor that only keeps the change records its selection hands it, so that a test can run
// a selection's Update alone (through the held copy) and read the record.
class RecordingProcessor : public TavProc::TavDataProcessor {
public:
    bool DoProcessing() override { return false; }
    bool UndoProcessing() override { return false; }
    // The selection copy made by Init.
    TavProc::TavDataSelection& Selection() { return *m_selection; }
    const std::vector<NFData::DataUpdate>& Records() const { return m_notifyData.GetUpdates(); }
};

} // namespace tavtest
