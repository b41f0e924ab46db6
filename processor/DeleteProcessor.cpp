#include "processor/DeleteProcessor.h"

#include "host/AttributeNames.h"

namespace TavProc {

namespace {
// The attributes its undo reads: without one the undo fails before it writes anything.
const char* const kRequired[] = {ATTR_SETDELETEFLAG};
} // namespace

DeleteProcessor::DeleteProcessor() {
    SetOperation(1);
}

const AttributeEditProcessor::Rule& DeleteProcessor::GetRule() const {
    static const Rule rule{kRequired, 1, false};
    return rule;
}

} // namespace TavProc
