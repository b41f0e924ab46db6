#include "processor/ValueMoveProcessor.h"

#include "host/AttributeNames.h"

namespace TavProc {

namespace {
const AttributeEditProcessor::UndoRule* Rules() {
    static const AttributeEditProcessor::UndoRule rules[] = {{ATTR_VALUESHIFT, true, 0.0}};
    return rules;
}
} // namespace

ValueMoveProcessor::ValueMoveProcessor() : AttributeEditProcessor(Rules(), 1) {}

} // namespace TavProc
