#pragma once

#include "processor/AttributeEditProcessor.h"

namespace TavProc {

// Shifts one value of the selected blocks by ATTR_VALUESHIFT of its map (the element and array
// entry named by ATTR_ELTINDEX and "array_index", when given), unless a shift would make a value
// infinite; its undo writes back the values they had, exactly.
class ValueMoveProcessor : public AttributeEditProcessor {
public:
    ValueMoveProcessor();

private:
    const Rule& GetRule() const override;
};

} // namespace TavProc
