#pragma once

#include "processor/AttributeEditProcessor.h"

namespace TavProc {

// Shifts the positions of the selected blocks by "Xshift" and "Yshift" of its map; its undo
// shifts them back by the negated values. Operation code 2.
class PositionMoveProcessor : public AttributeEditProcessor {
public:
    PositionMoveProcessor();
};

} // namespace TavProc
