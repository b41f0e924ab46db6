/*
 * Runs the attribute update and notifies even when it fails, unless not initialised.
 */
#include "store/MapProcessor.h"

#include "selection/TavDataSelection.h"

namespace tavtest::store {

bool MapProcessor::DoProcessing() {
    if (!IsInitialised())
        return false;
    bool ok = m_selection->Update(*m_attributes);
    Notify();
    return ok;
}

} // namespace tavtest::store
