/*
 * Answers false to run and undo alike, touching no data.
 */
#include "processor/FilterProcessor.h"

namespace TavProc {

bool FilterProcessor::DoProcessing() {
    return false;
}

bool FilterProcessor::UndoProcessing() {
    return false;
}

} // namespace TavProc
