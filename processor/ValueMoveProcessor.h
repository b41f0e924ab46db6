#pragma once

#include "processor/AttributeEditProcessor.h"

namespace TavProc {

// Shifts one value of the selected blocks by ATTR_VALUESHIFT of its map (the element and array
// entry named by ATTR_ELTINDEX and "array_index", when given); its undo shifts it back.
class ValueMoveProcessor : public AttributeEditProcessor {
public:
    ValueMoveProcessor();
};

} // namespace TavProc
