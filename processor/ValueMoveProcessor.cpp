#include "processor/ValueMoveProcessor.h"

#include "host/AttributeNames.h"

namespace TavProc {

namespace {
// The attributes its undo reads: without one the undo fails before it writes anything.
const char* const* Required() {
    static const char* const names[] = {ATTR_VALUESHIFT};
    return names;
}
} // namespace

ValueMoveProcessor::ValueMoveProcessor() : AttributeEditProcessor(Required(), 1, true) {}

} // namespace TavProc
