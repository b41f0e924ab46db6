#pragma once

#include "processor/AttributeEditProcessor.h"

namespace TavProc {

// Shifts the positions of the selected blocks by "Xshift" and "Yshift" of its map, unless a
// shift would make a position infinite; its undo writes back the positions they had, exactly.
// Operation code 2.
class PositionMoveProcessor : public AttributeEditProcessor {
public:
    PositionMoveProcessor();

private:
    const Rule& GetRule() const override;
};

} // namespace TavProc
