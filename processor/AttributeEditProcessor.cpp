#include "processor/AttributeEditProcessor.h"

#include "selection/TavDataSelection.h"

namespace TavProc {

AttributeEditProcessor::AttributeEditProcessor(const UndoRule* rules, std::size_t count)
    : m_rules(rules), m_ruleCount(count) {}

bool AttributeEditProcessor::Apply(const CAttributeMap& map) {
    bool result = m_selection->Update(map);
    Notify();
    return result;
}

bool AttributeEditProcessor::DoProcessing() {
    if (!IsInitialised())
        return false;
    return Apply(*m_attributes);
}

bool AttributeEditProcessor::UndoProcessing() {
    if (!IsInitialised())
        return false;
    CAttributeMap inverse(*m_attributes);
    for (std::size_t i = 0; i < m_ruleCount; ++i) {
        const UndoRule& rule = m_rules[i];
        double value = 0.0;
        unsigned int index = 0;
        if (!m_attributes->GetAttribValue(rule.name, value, index))
            return false;
        inverse.SetAttribValue(rule.name, rule.negate ? -value : rule.value, false, 0);
    }
    return Apply(inverse);
}

} // namespace TavProc
