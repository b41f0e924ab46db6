#pragma once

#include "processor/TavDataProcessor.h"

namespace tavtest::store {

// A processor, made on the exported base class, whose edit is its attribute map written
// through its selection; it notifies after every run like the library's edit processors.
// Undo is not needed by the store's tests and fails.
class MapProcessor : public TavProc::TavDataProcessor {
public:
    bool DoProcessing() override;
    bool UndoProcessing() override { return false; }
};

} // namespace tavtest::store
