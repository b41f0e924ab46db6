#pragma once

#include "processor/TavDataProcessor.h"

#include <cstddef>

namespace TavProc {

// Common part of the processors whose whole edit is one attribute update through their
// selection (delete, undelete, position move, value move). A run writes the processor's map to
// the selected blocks; an undo writes a copy of the map in which the kind's undo rules have
// replaced some values. The processor's own map never changes, so a redo applies the edit as
// first given.
class AttributeEditProcessor : public TavDataProcessor {
public:
    // Update with the processor's map, then Notify whatever the result. False, with nothing done,
    // before Init.
    bool DoProcessing() override;
    // Every rule's attribute must be in the map: a missing one gives false at once, with nothing
    // written and no notification. Otherwise Update with the changed copy, Notify, and the
    // result of the update.
    bool UndoProcessing() override;

    // How an undo writes one attribute: its negated value, or a fixed value.
    struct UndoRule {
        const char* name;
        bool negate;
        double value;
    };

protected:
    // `rules` is the kind's table, in the order the attributes are read; it must outlive the
    // processor (the kinds pass static tables).
    AttributeEditProcessor(const UndoRule* rules, std::size_t count);

private:
    bool Apply(const CAttributeMap& map);

    const UndoRule* m_rules;
    std::size_t m_ruleCount;
};

} // namespace TavProc
