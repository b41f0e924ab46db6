#pragma once

#include "processor/AttributeEditProcessor.h"

namespace TavProc {

// Sets the deleted mark of the selected blocks, as the host's map says ("SetDeleteFlag" 1).
// Its undo puts the blocks it changed back as they were: a block deleted before stays deleted.
// Operation code 1.
class DeleteProcessor : public AttributeEditProcessor {
public:
    DeleteProcessor();

private:
    const Rule& GetRule() const override;
};

} // namespace TavProc
