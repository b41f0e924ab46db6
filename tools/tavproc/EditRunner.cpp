#include "tavproc/EditRunner.h"

#include "tavproc/SurveyLayout.h"

namespace tavproc {

namespace {
const char* const NOT_BUILT =
    "edits are not available in this build: the selection and processor factories and the "
    "undo history are not part of the library yet";
} // namespace

EditRunner::EditRunner(DAX::FileAccess& file, std::string path)
    : m_file(file), m_path(std::move(path)) {}

EditRunner::~EditRunner() = default;

bool EditRunner::Available() {
    return false;
}

bool EditRunner::Resolve(const EditPlan& plan, ResolvedPlan& resolved, std::string& error) const {
    CDataId item = plan.item.empty() ? SurveyLayout::PositionItem(m_file)
                                     : SurveyLayout::FindItem(m_file, plan.item);
    if (!item.IsValid()) {
        error = plan.item.empty() ? m_path + " has no position item (give the item)"
                                  : "no item '" + plan.item + "' in " + m_path;
        return false;
    }
    const ItemSchema* schema = m_file.GetItemSchema(item);
    if (plan.selections.empty()) {
        error = "no selection given";
        return false;
    }
    ResolvedPlan r;
    r.item = item;
    r.position = schema->HasPosition();
    if (r.position) {
        r.x = schema->GetX();
        r.y = schema->GetY();
    } else {
        unsigned short v = schema->GetValueElement();
        r.x = r.y = v == ItemSchema::NO_ELEMENT ? 0 : v;
    }
    std::string name = m_file.GetItemName(item).str();
    for (const SelectionSpec& s : plan.selections)
        if (s.IsSpatial() && !r.position) {
            error = "'" + s.Describe() + "' needs a position item; '" + name +
                    "' holds values (select by time or range)";
            return false;
        }
    const ProcessorSpec& p = plan.processor;
    if (p.kind == ProcessorSpec::Kind::Move && p.valueMove == r.position) {
        error = r.position ? "a move of the position '" + name + "' takes DX and DY"
                           : "a move of the values '" + name + "' takes one amount DV";
        return false;
    }
    double first = 0.0;
    CDataBlock block;
    unsigned short status = 0;
    m_file.SetIncludeDeleted(item, true);
    if (!m_file.GetDataBlock(item, DAX::SEARCH_FIRST, block, status, false)) {
        error = "'" + name + "' in " + m_path + " holds no blocks";
        return false;
    }
    first = block.m_time;
    for (const SelectionSpec& s : plan.selections) {
        ResolvedPlan::Selection sel;
        sel.type = s.TypeCode();
        sel.timeMin = s.from.Resolve(first);
        sel.timeMax =
            s.kind == SelectionSpec::Kind::TimeRange || s.kind == SelectionSpec::Kind::PointRange
                ? s.to.Resolve(first)
                : sel.timeMin;
        if (sel.timeMax < sel.timeMin) {
            error = "'" + s.Describe() + "' ends before it starts";
            return false;
        }
        sel.xmin = s.xmin;
        sel.ymin = s.ymin;
        sel.xmax = s.xmax;
        sel.ymax = s.ymax;
        r.selections.push_back(sel);
    }
    r.selectionType = plan.SelectionTypeCode();
    r.processorType = p.TypeCode(r.position);
    resolved = r;
    return true;
}

bool EditRunner::Apply(const EditPlan& plan, EditReport& report, std::string& error) {
    ResolvedPlan resolved;
    if (!Resolve(plan, resolved, error))
        return false;
    report.what = plan.Describe();
    error = NOT_BUILT;
    return false;
}

bool EditRunner::Undo(EditReport&, std::string& error) {
    error = NOT_BUILT;
    return false;
}

bool EditRunner::Redo(EditReport&, std::string& error) {
    error = NOT_BUILT;
    return false;
}

bool EditRunner::CanUndo() const {
    return false;
}

bool EditRunner::CanRedo() const {
    return false;
}

} // namespace tavproc
