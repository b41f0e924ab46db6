#include "processor/ValueMoveProcessor.h"

#include "host/AttributeNames.h"

namespace TavProc {

namespace {
// The attributes its undo reads: without one the undo fails before it writes anything.
const char* const kRequired[] = {ATTR_VALUESHIFT};
} // namespace

ValueMoveProcessor::ValueMoveProcessor() {}

const AttributeEditProcessor::Rule& ValueMoveProcessor::GetRule() const {
    static const Rule rule{kRequired, 1, true};
    return rule;
}

} // namespace TavProc
