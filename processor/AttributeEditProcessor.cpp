#include "processor/AttributeEditProcessor.h"

#include "selection/TavDataSelection.h"

namespace TavProc {

AttributeEditProcessor::~AttributeEditProcessor() {
    Images().Clear();
}

bool AttributeEditProcessor::Init(const TavDataSelection& selection, const CAttributeMap& map) {
    Images().Clear();
    m_checked = false;
    return TavDataProcessor::Init(selection, map);
}

void AttributeEditProcessor::Adopt(std::unique_ptr<TavDataSelection> selection,
                                   std::unique_ptr<CAttributeMap> map) {
    Images().Clear();
    m_checked = false;
    m_selection = std::move(selection);
    if (m_selection)
        m_selection->SetProcessor(this);
    m_attributes.Take(std::move(map));
}

bool AttributeEditProcessor::Walk(BlockImages& images, BlockImages::Mode mode) {
    images.Begin(mode);
    m_selection->SetBlockImages(&images);
    bool result = m_selection->Update(*m_attributes);
    m_selection->SetBlockImages(nullptr);
    return result;
}

bool AttributeEditProcessor::Check(BlockImages& images) {
    if (GetRule().moves) {
        Walk(images, BlockImages::CHECK);
        m_checked = !images.Refused();
    } else {
        m_checked = true;
    }
    return m_checked;
}

bool AttributeEditProcessor::CheckRun() {
    if (!IsInitialised())
        return false;
    BlockImages images = Images();
    return Check(images);
}

bool AttributeEditProcessor::DoProcessing() {
    if (!IsInitialised())
        return false;
    BlockImages images = Images();
    if (GetRule().moves && !m_checked && !Check(images)) {
        Notify();
        return false;
    }
    m_checked = false;
    bool result = Walk(images, BlockImages::CAPTURE);
    images.EndCapture();
    if (images.Refused()) {
        // A write the check did not foresee would have left a value infinite: the run is taken
        // back whole, before its notification commits it.
        images.PutBackAll();
        images.Clear();
        result = false;
    }
    Notify();
    return result;
}

bool AttributeEditProcessor::RequiredPresent() const {
    const Rule& rule = GetRule();
    for (std::size_t i = 0; i < rule.count; ++i) {
        double value = 0.0;
        unsigned int index = 0;
        if (!m_attributes->GetAttribValue(rule.required[i], value, index))
            return false;
    }
    return true;
}

bool AttributeEditProcessor::UndoProcessing() {
    if (!IsInitialised() || !RequiredPresent())
        return false;
    BlockImages images = Images();
    Walk(images, BlockImages::RESTORE);
    // Blocks whose selection did not put them back on its walk (none, as every selection hands
    // on its record at the end of its Update).
    bool result = images.PutBackAll();
    Notify();
    return result;
}

} // namespace TavProc
