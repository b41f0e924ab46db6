#include "processor/DeleteProcessor.h"

#include "host/AttributeNames.h"

namespace TavProc {

namespace {
// The attributes its undo reads: without one the undo fails before it writes anything.
const char* const* Required() {
    static const char* const names[] = {ATTR_SETDELETEFLAG};
    return names;
}
} // namespace

DeleteProcessor::DeleteProcessor() : AttributeEditProcessor(Required(), 1, false) {
    SetOperation(1);
}

} // namespace TavProc
