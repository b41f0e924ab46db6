#pragma once

#include "processor/AttributeEditProcessor.h"

namespace TavProc {

// Clears the deleted mark of the selected blocks, as the host's map says ("SetDeleteFlag" 0).
// Its undo puts the blocks it changed back as they were: a block that was not deleted stays so.
class UndeleteProcessor : public AttributeEditProcessor {
public:
    UndeleteProcessor();

private:
    const Rule& GetRule() const override;
};

} // namespace TavProc
