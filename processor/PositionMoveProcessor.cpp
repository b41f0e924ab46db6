#include "processor/PositionMoveProcessor.h"

#include "host/AttributeNames.h"

namespace TavProc {

namespace {
// The attributes its undo reads: without one the undo fails before it writes anything.
const char* const* Required() {
    static const char* const names[] = {"Xshift", "Yshift"};
    return names;
}
} // namespace

PositionMoveProcessor::PositionMoveProcessor() : AttributeEditProcessor(Required(), 2, true) {
    SetOperation(2);
}

} // namespace TavProc
