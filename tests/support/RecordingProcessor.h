#pragma once

#include "processor/TavDataProcessor.h"
#include "selection/TavDataSelection.h"

#include <vector>

namespace tavtest {

// A processor that runs nothing and keeps the change records its selection hands it, so that a
// test can run its selection copy's Update alone (after Init) and read the records.
class RecordingProcessor : public TavProc::TavDataProcessor {
public:
    bool DoProcessing() override { return false; }
    bool UndoProcessing() override { return false; }
    // The selection copy Init made; Init must have run.
    TavProc::TavDataSelection& Selection() { return *m_selection; }
    const std::vector<NFData::DataUpdate>& Records() const {
        return GetNotificationData().GetUpdates();
    }
};

} // namespace tavtest
