#include "processor/UndeleteProcessor.h"

#include "host/AttributeNames.h"

namespace TavProc {

namespace {
// The attributes its undo reads: without one the undo fails before it writes anything.
const char* const kRequired[] = {ATTR_SETDELETEFLAG};
} // namespace

UndeleteProcessor::UndeleteProcessor() {}

const AttributeEditProcessor::Rule& UndeleteProcessor::GetRule() const {
    static const Rule rule{kRequired, 1, false};
    return rule;
}

} // namespace TavProc
