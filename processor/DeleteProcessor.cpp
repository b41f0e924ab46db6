#include "processor/DeleteProcessor.h"

#include "host/AttributeNames.h"

namespace TavProc {

namespace {
const AttributeEditProcessor::UndoRule* Rules() {
    static const AttributeEditProcessor::UndoRule rules[] = {{ATTR_SETDELETEFLAG, false, 0.0}};
    return rules;
}
} // namespace

DeleteProcessor::DeleteProcessor() : AttributeEditProcessor(Rules(), 1) {
    SetOperation(1);
}

} // namespace TavProc
