#pragma once

#include "processor/TavDataProcessor.h"
#include "selection/TavDataSelection.h"

namespace tavtest {

// A processor that edits nothing and keeps the change records its selection hands it, so that a
// test can run a selection's Update alone (through Selection()) and read the records.
class RecordingProcessor : public TavProc::TavDataProcessor {
public:
    bool DoProcessing() override { return false; }
    bool UndoProcessing() override { return false; }
    TavProc::TavDataSelection& Selection() { return *m_selection; }
};

} // namespace tavtest
