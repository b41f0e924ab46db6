#include "processor/UndeleteProcessor.h"

#include "host/AttributeNames.h"

namespace TavProc {

namespace {
const AttributeEditProcessor::UndoRule* Rules() {
    static const AttributeEditProcessor::UndoRule rules[] = {{ATTR_SETDELETEFLAG, false, 1.0}};
    return rules;
}
} // namespace

UndeleteProcessor::UndeleteProcessor() : AttributeEditProcessor(Rules(), 1) {}

} // namespace TavProc
