#include "processor/PositionMoveProcessor.h"

#include "host/AttributeNames.h"

namespace TavProc {

namespace {
const AttributeEditProcessor::UndoRule* Rules() {
    static const AttributeEditProcessor::UndoRule rules[] = {{"Xshift", true, 0.0},
                                                             {"Yshift", true, 0.0}};
    return rules;
}
} // namespace

PositionMoveProcessor::PositionMoveProcessor() : AttributeEditProcessor(Rules(), 2) {
    SetOperation(2);
}

} // namespace TavProc
