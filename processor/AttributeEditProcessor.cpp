#include "processor/AttributeEditProcessor.h"

#include "selection/TavDataSelection.h"

namespace TavProc {

AttributeEditProcessor::AttributeEditProcessor(const char* const* required, std::size_t count,
                                               bool moves)
    : m_required(required), m_requiredCount(count), m_moves(moves) {}

bool AttributeEditProcessor::Init(const TavDataSelection& selection, const CAttributeMap& map) {
    m_images.Clear();
    m_checked = false;
    return TavDataProcessor::Init(selection, map);
}

void AttributeEditProcessor::Adopt(std::unique_ptr<TavDataSelection> selection,
                                   std::unique_ptr<CAttributeMap> map) {
    m_images.Clear();
    m_checked = false;
    m_selection = std::move(selection);
    if (m_selection)
        m_selection->SetProcessor(this);
    m_attributes = std::move(map);
}

bool AttributeEditProcessor::Walk(BlockImages::Mode mode) {
    m_images.Begin(mode);
    m_selection->SetBlockImages(&m_images);
    bool result = m_selection->Update(*m_attributes);
    m_selection->SetBlockImages(nullptr);
    return result;
}

bool AttributeEditProcessor::CheckRun() {
    if (!IsInitialised())
        return false;
    if (m_moves) {
        Walk(BlockImages::CHECK);
        m_checked = !m_images.Refused();
    } else {
        m_checked = true;
    }
    return m_checked;
}

bool AttributeEditProcessor::DoProcessing() {
    if (!IsInitialised())
        return false;
    if (m_moves && !m_checked && !CheckRun()) {
        Notify();
        return false;
    }
    m_checked = false;
    bool result = Walk(BlockImages::CAPTURE);
    m_images.EndCapture();
    if (m_images.Refused()) {
        // A write the check did not foresee would have left a value infinite: the run is taken
        // back whole, before its notification commits it.
        m_images.PutBackAll();
        m_images.Clear();
        result = false;
    }
    Notify();
    return result;
}

bool AttributeEditProcessor::RequiredPresent() const {
    for (std::size_t i = 0; i < m_requiredCount; ++i) {
        double value = 0.0;
        unsigned int index = 0;
        if (!m_attributes->GetAttribValue(m_required[i], value, index))
            return false;
    }
    return true;
}

bool AttributeEditProcessor::UndoProcessing() {
    if (!IsInitialised() || !RequiredPresent())
        return false;
    Walk(BlockImages::RESTORE);
    // Blocks whose selection did not put them back on its walk (none, as every selection hands
    // on its record at the end of its Update).
    bool result = m_images.PutBackAll();
    Notify();
    return result;
}

} // namespace TavProc
