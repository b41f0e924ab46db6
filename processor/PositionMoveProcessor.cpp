#include "processor/PositionMoveProcessor.h"

#include "host/AttributeNames.h"

namespace TavProc {

namespace {
// The attributes its undo reads: without one the undo fails before it writes anything.
const char* const kRequired[] = {"Xshift", "Yshift"};
} // namespace

PositionMoveProcessor::PositionMoveProcessor() {
    SetOperation(2);
}

const AttributeEditProcessor::Rule& PositionMoveProcessor::GetRule() const {
    static const Rule rule{kRequired, 2, true};
    return rule;
}

} // namespace TavProc
