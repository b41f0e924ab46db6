#pragma once

#include "processor/TavDataProcessor.h"

namespace TavProc {

// An edit that changes nothing: both runs return false, with no update and no notification.
class FilterProcessor : public TavDataProcessor {
public:
    bool DoProcessing() override;
    bool UndoProcessing() override;
};

} // namespace TavProc
