#pragma once

#include "processor/AttributeEditProcessor.h"

namespace TavProc {

// Clears the deleted mark of the selected blocks, as the host's map says ("SetDeleteFlag" 0).
// Its undo sets the mark: "SetDeleteFlag" 1 whatever the map held.
class UndeleteProcessor : public AttributeEditProcessor {
public:
    UndeleteProcessor();
};

} // namespace TavProc
