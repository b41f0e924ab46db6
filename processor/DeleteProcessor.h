#pragma once

#include "processor/AttributeEditProcessor.h"

namespace TavProc {

// Sets the deleted mark of the selected blocks, as the host's map says ("SetDeleteFlag" 1).
// Its undo clears the mark: "SetDeleteFlag" 0 whatever the map held. Operation code 1.
class DeleteProcessor : public AttributeEditProcessor {
public:
    DeleteProcessor();
};

} // namespace TavProc
