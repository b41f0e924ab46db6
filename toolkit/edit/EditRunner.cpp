#include "toolkit/edit/EditRunner.h"

#include "host/AttributeNames.h"
#include "host/CAttributeMap.h"
#include "host/CTavDouble.h"
#include "host/CTavInt.h"
#include "processor/TavDataProcessor.h"
#include "processor/TavDataProcessorCreator.h"
#include "selection/TavDataSelection.h"
#include "selection/TavDataSelectionCreator.h"
#include "toolkit/common/PrintableText.h"
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/common/TimeText.h"
#include "toolkit/edit/AngleEdit.h"
#include "toolkit/edit/GapFill.h"
#include "toolkit/edit/KeepBlocksProcessor.h"
#include "toolkit/edit/PickRuns.h"
#include "undo/UndoRedoProcessing.h"

#include <algorithm>
#include <cmath>

namespace tavproc {

namespace {

// The processor factory's code of the composite.
constexpr int MULTI_PROCESSOR = 10;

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

void EditRunner::ListenForAnswers() {
    m_listener->Clear();
    std::vector<CDataId> devices;
    for (const auto& link : m_file.GetComputations())
        devices.push_back(link.second);
    m_listener->KeepRecordsNaming(std::move(devices));
}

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
                                     : SurveyLayout::FindItem(m_file, plan.item, m_path, error);
    if (!item.IsValid() && !plan.item.empty())
        return false;
    // A file of one value series (a CSV of time and one value) needs no --item.
    if (!item.IsValid() && SurveyLayout::EditedItems(m_file).size() == 1)
        item = SurveyLayout::EditedItems(m_file).front();
    if (!item.IsValid()) {
        error = m_path + " has no position item (give the item: " + SurveyLayout::ItemList(m_file) +
                ")";
        return false;
    }
    if (!item.IsComputation() && !plan.recordedOk) {
        error = "'" + m_file.GetItemName(item).str() + "' (" + SurveyLayout::Describe(item) +
                ") holds the values as recorded, which edits leave alone: edit the edited item, "
                "or give --recorded-ok to change the recorded values";
        return false;
    }
    // The item's blocks are read here, so that a damaged file fails with its reason rather than
    // as an item without blocks.
    if (!m_file.ForEachBlock(item, [](const CDataBlock&) { return false; })) {
        error = m_file.GetLastError().str();
        return false;
    }
    const ItemSchema* schema = m_file.GetItemSchema(item);
    if (plan.selections.empty() && plan.rules.empty()) {
        error = "no selection given";
        return false;
    }
    if (!plan.rules.empty() && plan.processor.kind == ProcessorSpec::Kind::FillGaps) {
        error = "fill-gaps fills between the blocks of time selections, not of rules";
        return false;
    }
    ResolvedPlan r;
    r.item = item;
    r.position = schema->HasPosition();
    r.angle = !r.position && SurveyLayout::IsAngle(m_file, item);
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
        sel.type = s.TypeCodeFor(r.position);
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
    r.selectionType = plan.SelectionTypeCode();
    r.processorType = p.TypeCode(r.position);
    if (p.kind == ProcessorSpec::Kind::FillGaps && !EstimateFill(plan, r, r.fill, error))
        return false;
    if (!plan.rules.empty()) {
        // What each rule picks in the item as it is now.
        QcData data;
        if (!QcData::Read(m_file, item, data, error))
            return false;
        for (const QcRule& rule : plan.rules) {
            QcFinding finding;
            if (!QcRules::Find(data, rule, finding, error))
                return false;
            r.rulePicks.emplace_back();
            for (std::size_t i = 0; i < finding.picked.size(); ++i)
                if (finding.picked[i])
                    r.rulePicks.back().push_back(data.series.times[i]);
            r.ruled.insert(r.ruled.end(), r.rulePicks.back().begin(), r.rulePicks.back().end());
        }
        std::sort(r.ruled.begin(), r.ruled.end());
        r.ruled.erase(std::unique(r.ruled.begin(), r.ruled.end()), r.ruled.end());
    }
    resolved = r;
    return true;
}

bool EditRunner::FillSpans(const EditPlan& plan, const ResolvedPlan& r,
                           std::vector<std::pair<double, double>>& spans,
                           std::string& error) const {
    std::vector<PickRuns::Block> picked;
    if (!PickRuns::Collect(m_file, plan, r, picked, error))
        return false;
    bool single = true; // every selection a time or a point
    for (const SelectionSpec& s : plan.selections)
        single =
            single && (s.kind == SelectionSpec::Kind::Time || s.kind == SelectionSpec::Kind::Point);
    m_file.SetIncludeDeleted(r.item, true);
    for (const PickRuns::Run& run :
         PickRuns::Cut(m_file, r.item, picked, PickRuns::Join::Nothing)) {
        double first = run.first, last = run.last;
        if (single && run.picked == 1) {
            if (!m_file.GetDataTime(r.item, DAX::SEARCH_BEFORE, first, false))
                first = run.first;
            if (!m_file.GetDataTime(r.item, DAX::SEARCH_AFTER, last, false))
                last = run.last;
        }
        spans.emplace_back(first, last);
    }
    return true;
}

void EditRunner::SpanOf(const ResolvedPlan& r, double& start, double& end) const {
    start = -INFINITY;
    end = INFINITY;
    bool area = r.selections.empty();
    double first = INFINITY, last = -INFINITY;
    for (const ResolvedPlan::Selection& s : r.selections) {
        area = area || s.type == TavProc::TavDataSelection::AREA;
        first = std::min(first, s.timeMin);
        last = std::max(last, s.timeMax);
    }
    if (area)
        return;
    // Kept neighbours: a selection of one time takes the block at it or the first after it,
    // and gap filling writes up to the kept blocks around what it fills.
    m_file.SetIncludeDeleted(r.item, false);
    if (m_file.GetDataTime(r.item, DAX::SEARCH_BEFORE, first, false))
        start = first;
    if (m_file.GetDataTime(r.item, DAX::SEARCH_AFTER, last, false))
        end = last;
    m_file.SetIncludeDeleted(r.item, true);
}

bool EditRunner::EstimateFill(const EditPlan& plan, const ResolvedPlan& r, FillEstimate& fill,
                              std::string& error) const {
    fill = FillEstimate();
    std::vector<std::pair<double, double>> spans;
    if (!FillSpans(plan, r, spans, error))
        return false;
    // The fill worked out without writing, with no limit, so that the count is the whole one.
    GapFill gaps(m_file, r.item, r.position, r.x, r.y, plan.processor.maxGap);
    GapFillResult result;
    std::string ignored;
    gaps.Run(nullptr, spans, result, ignored);
    fill.blocks = result.blocks;
    fill.gaps = result.filled;
    fill.interval = result.interval;
    fill.largestStart = result.largestStart;
    fill.largestEnd = result.largestEnd;
    fill.largestBlocks = result.largestBlocks;
    return true;
}

bool EditRunner::CheckFillLimit(const EditPlan& plan, const ResolvedPlan& r, std::string& error) {
    const FillEstimate& f = r.fill;
    if (plan.processor.kind != ProcessorSpec::Kind::FillGaps || f.blocks <= plan.processor.maxFill)
        return true;
    error = "fill-gaps would add " + std::to_string(f.blocks) + " blocks in " +
            std::to_string(f.gaps) + (f.gaps == 1 ? " gap" : " gaps") + ", more than the " +
            std::to_string(plan.processor.maxFill) + " one fill may add: the gap from " +
            TimeText::FormatIso(f.largestStart) + " to " + TimeText::FormatIso(f.largestEnd) +
            " (" + TimeText::FormatDuration(f.largestEnd - f.largestStart) + ") takes " +
            std::to_string(f.largestBlocks) + " at the usual interval of " +
            TimeText::FormatDuration(f.interval) +
            "; check the time stamps around it, or give 'fill-gaps max N' to allow more";
    return false;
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

TavProc::TavDataProcessor* EditRunner::MakeEdit(const EditPlan& plan, const ResolvedPlan& r,
                                                std::string& error) const {
    error.clear();
    if (plan.processor.kind == ProcessorSpec::Kind::FillGaps) {
        // The host hands the library's fill one gap at a time (GapFill).
        std::vector<std::pair<double, double>> spans;
        if (!FillSpans(plan, r, spans, error))
            return nullptr;
        return new GapFillEdit(m_file, r.item, r.position, r.x, r.y, plan.processor.maxGap,
                               plan.processor.maxFill, std::move(spans));
    }
    std::vector<PickRuns::Block> picked;
    if (!PickRuns::Collect(m_file, plan, r, picked, error))
        return nullptr;
    using Kind = ProcessorSpec::Kind;
    const Kind kind = plan.processor.kind;
    const CString file = m_file.GetFileName();
    const CAttributeMap attributes = MakeAttributes(plan.processor, r);
    TavProc::TavDataSelectionCreator selections;
    TavProc::TavDataProcessorCreator processors;
    using Selection = std::unique_ptr<TavProc::TavDataSelection>;
    using Processor = std::unique_ptr<TavProc::TavDataProcessor>;
    auto select = [&](int type, double first, double last) {
        Selection s(selections.MakeSelection(type, file, r.item, r.x, r.y,
                                             TavProc::TavDataSelection::NO_ARRAY_INDEX));
        s->SetTimeMin(first);
        s->SetTimeMax(last);
        return s;
    };
    // A run is edited on the range from its first block to its last: a point range on a
    // position, a time range on values.
    const int rangeType =
        r.position ? TavProc::TavDataSelection::POINTRANGE : TavProc::TavDataSelection::TIMERANGE;
    auto edit = [&](const TavProc::TavDataSelection& selection) {
        // Angles are smoothed, interpolated and moved round the circle (AngleEdit).
        Processor p = r.angle ? AngleEdit::MakeProcessor(plan.processor) : nullptr;
        if (!p)
            p.reset(processors.MakeProcessor(r.processorType));
        if (p)
            p->Init(selection, attributes);
        return p;
    };

    // The picked blocks that the edit changes: a delete leaves the deleted ones, an undelete the
    // kept ones, so that its undo takes back exactly what it did.
    std::vector<PickRuns::Block> changed;
    for (const PickRuns::Block& b : picked)
        if (!(b.deleted && kind == Kind::Delete) && !(!b.deleted && kind == Kind::Undelete))
            changed.push_back(b);
    const PickRuns::Join join = kind == Kind::Interpolate ? PickRuns::Join::Deleted
                                : kind == Kind::Smooth    ? PickRuns::Join::DeletedAndOneKept
                                                          : PickRuns::Join::Nothing;
    std::vector<PickRuns::Run> runs = PickRuns::Cut(m_file, r.item, changed, join);

    std::vector<Processor> steps;
    if (kind == Kind::Interpolate && runs.size() > 1) {
        // One processor over all runs: it asks each run for its neighbours as it walks it, and
        // computes every new value before it writes one, so that no run reads another run's
        // values as this edit made them.
        Selection list(selections.MakeSelection(TavProc::TavDataSelection::MULTI, file, r.item, r.x,
                                                r.y, TavProc::TavDataSelection::NO_ARRAY_INDEX));
        for (const PickRuns::Run& run : runs)
            list->AddSelection(select(rangeType, run.first, run.last).release());
        steps.push_back(edit(*list));
    } else {
        for (const PickRuns::Run& run : runs)
            steps.push_back(edit(*select(rangeType, run.first, run.last)));
    }
    for (const Processor& p : steps)
        if (!p) {
            error = "the library makes no processor of type " + std::to_string(r.processorType);
            return nullptr;
        }
    if (steps.empty())
        return nullptr;

    // The blocks inside runs that were not picked keep what they hold.
    std::vector<CDataBlock> keep;
    m_file.SetIncludeDeleted(r.item, true);
    for (const PickRuns::Run& run : runs)
        for (double t : run.others) {
            CDataBlock block;
            unsigned short status = 0;
            double at = t;
            if (m_file.GetDataBlock(r.item, DAX::SEARCH_AT_OR_AFTER, at, block, status, false) &&
                at == t)
                keep.push_back(block);
        }
    if (steps.size() == 1 && keep.empty())
        return steps.front().release();
    Processor composite(processors.MakeProcessor(MULTI_PROCESSOR));
    for (Processor& p : steps)
        composite->AddProcessor(p.release());
    if (!keep.empty()) {
        Processor k = std::make_unique<KeepBlocksProcessor>(m_file, std::move(keep));
        k->SetOperation(composite->GetOperation());
        composite->AddProcessor(k.release());
    }
    return composite.release();
}

bool EditRunner::Apply(const EditPlan& plan, EditReport& report, std::string& error) {
    ResolvedPlan resolved;
    if (!Resolve(plan, resolved, error) || !CheckFillLimit(plan, resolved, error))
        return false;
    std::unique_ptr<TavProc::TavDataProcessor> processor(MakeEdit(plan, resolved, error));
    if (!processor && !error.empty())
        return false;
    report = EditReport();
    EditPlan named = plan;
    if (named.item.empty())
        named.item = m_file.GetItemName(resolved.item).str();
    report.what = named.Describe();
    if (!processor) {
        // The picked blocks hold nothing the edit would change.
        ListenForAnswers();
        report.changed = m_listener->Describe();
        report.kept = false;
        return true;
    }
    ChangeCount count;
    {
        double start = 0.0, end = 0.0;
        SpanOf(resolved, start, end);
        count.Take(m_file, resolved.item, start, end);
    }
    ListenForAnswers();
    if (!m_file.IsPersistent()) {
        if (!processor->DoProcessing()) {
            // Whatever the processor wrote before it failed is taken back.
            processor->UndoProcessing();
            std::size_t removed = 0;
            std::string ignored;
            GapFill::AnswerSourceChanged(m_file, m_listener->Records(), removed, ignored);
            error = "the edit failed: " + report.what;
            if (auto* fill = dynamic_cast<GapFillEdit*>(processor.get()))
                if (!fill->Error().empty())
                    error = fill->Error();
            return false;
        }
        report.count = count.Compare(m_file);
        if (m_trial)
            processor->UndoProcessing(); // the file in memory is thrown away after a trial
    } else {
        // On disk the edit is one transaction that this runner commits itself, so that an edit
        // failing half-way (its processor has sent its notification by then) leaves the file
        // exactly as it was. What was pending before belongs to earlier work and goes in first,
        // unless it is part of the caller's transaction.
        if (!m_joined && !m_file.Commit()) {
            error = m_file.GetLastError().str();
            return false;
        }
        bool held = m_file.CommitsHeld();
        const std::string before = m_file.GetLastError().str();
        m_file.HoldCommits(true);
        bool done = processor->DoProcessing();
        if (done)
            report.count = count.Compare(m_file);
        // A trial is rolled back once counted, and leaves the file as it was.
        bool committed = done && (m_trial || m_joined || m_file.Commit());
        if (committed && m_trial)
            m_file.Rollback();
        if (!committed) {
            // The file's own reason, where the failure was the file's.
            const std::string why = m_file.GetLastError().str();
            error = "the edit failed: " + report.what;
            if (why != before)
                error += " (" + why + ")";
            else if (auto* fill = dynamic_cast<GapFillEdit*>(processor.get()))
                if (!fill->Error().empty())
                    error = fill->Error();
            m_file.Rollback();
        }
        m_file.HoldCommits(held);
        if (!committed)
            return false;
    }
    report.changed = m_listener->Describe(
        report.count, PrintableText::Escape(m_file.GetItemName(resolved.item).str()));
    report.notifications = m_listener->Notifications();
    if (auto* fill = dynamic_cast<GapFillEdit*>(processor.get()))
        report.notes = fill->Result().Describe();
    if (m_trial || !m_listener->ChangedAnything()) {
        // Nothing to take back: kept off the history, so that undo takes back the edit before.
        report.kept = false;
        return true;
    }
    m_history->AddToUndoStack(processor.release());
    m_done.push_back({report.what, resolved.item, report.count.first, report.count.last});
    while (m_done.size() > TavProc::UndoRedoProcessing::MAX_DEPTH)
        m_done.pop_front();
    m_undone.clear();
    return true;
}

bool EditRunner::Try(const EditPlan& plan, EditReport& report, std::string& error) {
    // Its rollback would take the caller's earlier changes with it.
    if (m_joined && m_file.IsPersistent()) {
        error = "an edit cannot be tried inside a larger transaction";
        return false;
    }
    m_trial = true;
    const bool done = Apply(plan, report, error);
    m_trial = false;
    return done;
}

bool EditRunner::Undo(EditReport& report, std::string& error) {
    return Step(true, report, error);
}

bool EditRunner::Redo(EditReport& report, std::string& error) {
    return Step(false, report, error);
}

bool EditRunner::Step(bool undo, EditReport& report, std::string& error) {
    std::deque<Done>& from = undo ? m_done : m_undone;
    std::deque<Done>& to = undo ? m_undone : m_done;
    const char* word = undo ? "undo" : "redo";
    if ((undo ? m_history->IsUndoStackEmpty() : m_history->IsRedoStackEmpty()) || from.empty()) {
        error = std::string("nothing to ") + word;
        return false;
    }
    report = EditReport();
    report.what = from.back().what;
    ChangeCount changes;
    if (from.back().first <= from.back().last)
        changes.Take(m_file, from.back().item, from.back().first, from.back().last);
    // On disk an undo or redo is one transaction, as an edit is: committed when whole, rolled
    // back otherwise, and the history follows what the file holds.
    const bool persistent = m_file.IsPersistent();
    if (persistent && !m_joined && !m_file.Commit()) {
        error = m_file.GetLastError().str();
        return false;
    }
    const bool held = m_file.CommitsHeld();
    const std::string before = m_file.GetLastError().str();
    m_file.HoldCommits(true);
    ListenForAnswers();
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
    const bool committed = moved && answered && (!persistent || m_joined || m_file.Commit());
    if (!committed) {
        const std::string why = m_file.GetLastError().str();
        error = std::string("the ") + word + " failed: " + report.what;
        if (persistent && why != before)
            error += " (" + why + ")";
        else if (!answerError.empty())
            error += " (" + answerError + ")";
        // The file holds what it held before the step: so must the processor and the history.
        // A step that ran in memory is run back the other way first, so that the processor is
        // in the state the file holds (an interpolation's undone steps cannot be undone again,
        // its before-images are taken afresh from the same data); the rollback then drops both.
        if (moved) {
            const std::size_t ran = m_history->GetUndoCount();
            if (undo)
                m_history->Redo();
            else
                m_history->Undo();
            if (m_history->GetUndoCount() == ran) {
                if (undo)
                    m_history->ReturnToUndoStack();
                else
                    m_history->ReturnToRedoStack();
            }
        }
        if (persistent)
            m_file.Rollback();
    }
    m_file.HoldCommits(held);
    if (!committed)
        return false;
    report.count = changes.Compare(m_file);
    report.changed = m_listener->Describe(
        report.count, PrintableText::Escape(m_file.GetItemName(from.back().item).str()));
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
