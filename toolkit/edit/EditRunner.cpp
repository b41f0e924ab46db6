#include "toolkit/edit/EditRunner.h"

#include "host/AttributeNames.h"
#include "host/CAttributeMap.h"
#include "host/CTavDouble.h"
#include "host/CTavInt.h"
#include "processor/MultiProcessor.h"
#include "processor/TavDataProcessor.h"
#include "processor/TavDataProcessorCreator.h"
#include "selection/TavDataSelection.h"
#include "selection/TavDataSelectionCreator.h"
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/edit/GapFill.h"
#include "undo/UndoRedoProcessing.h"

#include <cmath>

namespace tavproc {

namespace {

// The attribute map of an edit: what the host hands the processor with Init.
CAttributeMap MakeAttributes(const ProcessorSpec& p, const ResolvedPlan& r) {
    CAttributeMap map;
    switch (p.kind) {
    case ProcessorSpec::Kind::Delete:
        map.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(1.0));
        break;
    case ProcessorSpec::Kind::Undelete:
        map.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(0.0));
        break;
    case ProcessorSpec::Kind::Move:
        if (r.position) {
            map.AppendNew(ATTR_SHIFTX, CTavDouble(p.dx));
            map.AppendNew(ATTR_SHIFTY, CTavDouble(p.dy));
        } else {
            map.AppendNew(ATTR_VALUESHIFT, CTavDouble(p.dv));
            map.AppendNew(ATTR_ELTINDEX, CTavDouble(r.y));
            map.AppendNew(ATTR_ARRAYINDEX, CTavInt(TavProc::TavDataSelection::NO_ARRAY_INDEX));
        }
        break;
    case ProcessorSpec::Kind::Interpolate:
    case ProcessorSpec::Kind::Smooth:
    case ProcessorSpec::Kind::FillGaps:
        break; // these read their parameters from the data
    }
    return map;
}

} // namespace

EditRunner::EditRunner(DAX::FileAccess& file, std::string path)
    : m_file(file), m_path(std::move(path)), m_listener(std::make_unique<ChangeListener>()),
      m_history(std::make_unique<TavProc::UndoRedoProcessing>()) {}

EditRunner::~EditRunner() = default;

double EditRunner::SnapToBlock(const CDataId& item, const TimeSpec& time, double first,
                               bool start) const {
    // A time written to the precision the tool prints stands for the block printed with it,
    // although the block's stored time may lie a rounding step away: the time becomes that
    // block's own, the first one within the tolerance for a start, the last one for an end.
    const double t = time.Resolve(first);
    double found = start ? t - time.tolerance : t + time.tolerance;
    if (!m_file.GetDataTime(item, start ? DAX::SEARCH_AT_OR_AFTER : DAX::SEARCH_AT_OR_BEFORE, found,
                            false))
        return t;
    return std::abs(found - t) <= time.tolerance ? found : t;
}

bool EditRunner::Resolve(const EditPlan& plan, ResolvedPlan& resolved, std::string& error) const {
    CDataId item = plan.item.empty() ? SurveyLayout::PositionItem(m_file)
                                     : SurveyLayout::FindItem(m_file, plan.item);
    // A file of one value series (a CSV of time and one value) needs no --item.
    if (!item.IsValid() && plan.item.empty() && SurveyLayout::EditedItems(m_file).size() == 1)
        item = SurveyLayout::EditedItems(m_file).front();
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
    CDataBlock block;
    unsigned short status = 0;
    m_file.SetIncludeDeleted(item, true);
    if (!m_file.GetDataBlock(item, DAX::SEARCH_FIRST, block, status, false)) {
        error = "'" + name + "' in " + m_path + " holds no blocks";
        return false;
    }
    double first = block.m_time;
    for (const SelectionSpec& s : plan.selections) {
        ResolvedPlan::Selection sel;
        sel.type = s.TypeCode();
        const bool range =
            s.kind == SelectionSpec::Kind::TimeRange || s.kind == SelectionSpec::Kind::PointRange;
        sel.timeMin = SnapToBlock(item, s.from, first, true);
        sel.timeMax = range ? SnapToBlock(item, s.to, first, false) : sel.timeMin;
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
    if (p.kind == ProcessorSpec::Kind::FillGaps)
        for (const SelectionSpec& s : plan.selections)
            if (s.kind == SelectionSpec::Kind::Area) {
                error = "fill-gaps fills the gaps between times: select them with time, range, "
                        "point or points, not '" +
                        s.Describe() + "'";
                return false;
            }
    r.selectionType = plan.SelectionTypeCode();
    r.processorType = p.TypeCode(r.position);
    resolved = r;
    return true;
}

TavProc::TavDataSelection* EditRunner::MakeSelection(const EditPlan& plan, const ResolvedPlan& r,
                                                     std::string& error) const {
    TavProc::TavDataSelectionCreator creator;
    const CString file = m_file.GetFileName();
    std::unique_ptr<TavProc::TavDataSelection> multi;
    if (r.selections.size() > 1)
        multi.reset(creator.MakeSelection(EditPlan::MULTI_SELECTION, file, r.item, r.x, r.y,
                                          TavProc::TavDataSelection::NO_ARRAY_INDEX));
    std::unique_ptr<TavProc::TavDataSelection> single;
    for (std::size_t i = 0; i < r.selections.size(); ++i) {
        const ResolvedPlan::Selection& s = r.selections[i];
        std::unique_ptr<TavProc::TavDataSelection> selection(creator.MakeSelection(
            s.type, file, r.item, r.x, r.y, TavProc::TavDataSelection::NO_ARRAY_INDEX));
        if (!selection) {
            error = "the library makes no selection of type " + std::to_string(s.type);
            return nullptr;
        }
        selection->SetTimeMin(s.timeMin);
        selection->SetTimeMax(s.timeMax);
        selection->SetXmin(s.xmin);
        selection->SetXmax(s.xmax);
        selection->SetYmin(s.ymin);
        selection->SetYmax(s.ymax);
        unsigned short status = 0;
        if (!selection->GetFirst(status)) {
            error = "'" + plan.selections[i].Describe() + "' selects nothing in '" +
                    m_file.GetItemName(r.item).str() + "'";
            return nullptr;
        }
        if (multi)
            multi->AddSelection(selection.release());
        else
            single = std::move(selection);
    }
    return multi ? multi.release() : single.release();
}

std::vector<std::pair<double, double>> EditRunner::FillSpans(const ResolvedPlan& r) const {
    std::vector<std::pair<double, double>> spans;
    m_file.SetIncludeDeleted(r.item, true);
    for (const ResolvedPlan::Selection& s : r.selections) {
        if (s.type != 1 && s.type != 3) {
            spans.emplace_back(s.timeMin, s.timeMax);
            continue;
        }
        double at = s.timeMin;
        if (!m_file.GetDataTime(r.item, DAX::SEARCH_AT_OR_AFTER, at, false))
            continue;
        double before = at, after = at;
        if (!m_file.GetDataTime(r.item, DAX::SEARCH_BEFORE, before, false))
            before = at;
        if (!m_file.GetDataTime(r.item, DAX::SEARCH_AFTER, after, false))
            after = at;
        spans.emplace_back(before, after);
    }
    return spans;
}

bool EditRunner::Apply(const EditPlan& plan, EditReport& report, std::string& error) {
    ResolvedPlan resolved;
    if (!Resolve(plan, resolved, error))
        return false;
    std::unique_ptr<TavProc::TavDataSelection> selection(MakeSelection(plan, resolved, error));
    if (!selection)
        return false;
    const bool fill = plan.processor.kind == ProcessorSpec::Kind::FillGaps;
    // A fill is the host's composite of the library's fill, gap by gap, and its own steps
    // (GapFill); every other edit is one processor of the library on the selection.
    std::unique_ptr<TavProc::TavDataProcessor> processor(
        fill ? new TavProc::MultiProcessor()
             : TavProc::TavDataProcessorCreator().MakeProcessor(resolved.processorType));
    if (!processor) {
        error = "the library makes no processor of type " + std::to_string(resolved.processorType);
        return false;
    }
    GapFillResult filled;
    std::string fillError;
    auto run = [&]() {
        if (!fill)
            return processor->DoProcessing();
        GapFill gaps(m_file, resolved.item, resolved.position, resolved.x, resolved.y,
                     plan.processor.maxGap);
        bool ok = gaps.Run(*processor, FillSpans(resolved), filled, fillError);
        processor->Notify();
        return ok;
    };
    if (!fill)
        processor->Init(*selection, MakeAttributes(plan.processor, resolved));
    report = EditReport();
    EditPlan named = plan;
    if (named.item.empty())
        named.item = m_file.GetItemName(resolved.item).str();
    report.what = named.Describe();
    m_listener->Clear();
    if (!m_file.IsPersistent()) {
        if (!run()) {
            // Whatever the processor wrote before it failed is taken back.
            processor->UndoProcessing();
            std::size_t removed = 0;
            std::string ignored;
            GapFill::AnswerSourceChanged(m_file, m_listener->Records(), removed, ignored);
            error = "the edit failed: " + report.what;
            if (!fillError.empty())
                error += " (" + fillError + ")";
            return false;
        }
    } else {
        // On disk the edit is one transaction that this runner commits itself, so that an edit
        // failing half-way (its processor has sent its notification by then) leaves the file
        // exactly as it was. What was pending before belongs to earlier work and goes in first.
        if (!m_file.Commit()) {
            error = m_file.GetLastError().str();
            return false;
        }
        bool held = m_file.CommitsHeld();
        const std::string before = m_file.GetLastError().str();
        m_file.HoldCommits(true);
        bool done = run();
        bool committed = done && m_file.Commit();
        if (!committed) {
            // The file's own reason, where the failure was the file's.
            const std::string why = m_file.GetLastError().str();
            error = "the edit failed: " + report.what;
            if (why != before)
                error += " (" + why + ")";
            else if (!fillError.empty())
                error += " (" + fillError + ")";
            m_file.Rollback();
        }
        m_file.HoldCommits(held);
        if (!committed)
            return false;
    }
    report.changed = m_listener->Describe();
    report.notifications = m_listener->Notifications();
    if (fill)
        report.notes = filled.Describe();
    if (!m_listener->ChangedAnything()) {
        // Nothing to take back: kept off the history, so that undo takes back the edit before.
        report.kept = false;
        return true;
    }
    m_history->AddToUndoStack(processor.release());
    m_done.push_back(report.what);
    while (m_done.size() > TavProc::UndoRedoProcessing::MAX_DEPTH)
        m_done.pop_front();
    m_undone.clear();
    return true;
}

bool EditRunner::Undo(EditReport& report, std::string& error) {
    return Step(true, report, error);
}

bool EditRunner::Redo(EditReport& report, std::string& error) {
    return Step(false, report, error);
}

bool EditRunner::Step(bool undo, EditReport& report, std::string& error) {
    std::deque<std::string>& from = undo ? m_done : m_undone;
    std::deque<std::string>& to = undo ? m_undone : m_done;
    const char* word = undo ? "undo" : "redo";
    if ((undo ? m_history->IsUndoStackEmpty() : m_history->IsRedoStackEmpty()) || from.empty()) {
        error = std::string("nothing to ") + word;
        return false;
    }
    report = EditReport();
    report.what = from.back();
    // On disk an undo or redo is one transaction, as an edit is: committed when whole, rolled
    // back otherwise, and the history follows what the file holds.
    const bool persistent = m_file.IsPersistent();
    if (persistent && !m_file.Commit()) {
        error = m_file.GetLastError().str();
        return false;
    }
    const bool held = m_file.CommitsHeld();
    const std::string before = m_file.GetLastError().str();
    m_file.HoldCommits(true);
    m_listener->Clear();
    const std::size_t count = m_history->GetUndoCount();
    if (undo)
        m_history->Undo();
    else
        m_history->Redo();
    // The history moves a processor only when its step succeeded.
    const bool moved = m_history->GetUndoCount() != count;
    // The undo of a fill marks its recorded copies and says "Data Source changed": the host
    // recomputes the edited items from their recorded ones there, so the fill's new blocks
    // leave them.
    std::size_t removed = 0;
    std::string answerError;
    const bool answered =
        !moved || !undo ||
        GapFill::AnswerSourceChanged(m_file, m_listener->Records(), removed, answerError);
    const bool committed = moved && answered && (!persistent || m_file.Commit());
    if (!committed) {
        const std::string why = m_file.GetLastError().str();
        error = std::string("the ") + word + " failed: " + report.what;
        if (persistent && why != before)
            error += " (" + why + ")";
        else if (!answerError.empty())
            error += " (" + answerError + ")";
        if (persistent)
            m_file.Rollback();
        // The file holds what it held before the step: so does the history.
        if (moved) {
            if (undo)
                m_history->ReturnToUndoStack();
            else
                m_history->ReturnToRedoStack();
        }
    }
    m_file.HoldCommits(held);
    if (!committed)
        return false;
    report.changed = m_listener->Describe();
    report.notifications = m_listener->Notifications();
    to.push_back(from.back());
    from.pop_back();
    return true;
}

bool EditRunner::CanUndo() const {
    return !m_history->IsUndoStackEmpty();
}

bool EditRunner::CanRedo() const {
    return !m_history->IsRedoStackEmpty();
}

} // namespace tavproc
