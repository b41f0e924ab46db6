#include "toolkit/edit/EditRunner.h"

#include "host/AttributeNames.h"
#include "host/CAttributeMap.h"
#include "host/CExTime.h"
#include "host/CTavDouble.h"
#include "host/CTavInt.h"
#include "host/FileStatus.h"
#include "host/NFData.h"
#include "host/ProcessingSubKeys.h"
#include "host/SubscriptionManager.h"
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
#include <utility>

namespace tavproc {

namespace {

// The processor factory's code of the composite.
constexpr int MULTI_PROCESSOR = 10;

// The attribute map of an edit: what the host hands the processor with Init.
CAttributeMap MakeAttributes(const ProcessorPlan& p, const ResolvedPlan& r) {
    CAttributeMap map;
    switch (p.kind) {
    case ProcessorPlan::Kind::Delete:
        map.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(1.0));
        break;
    case ProcessorPlan::Kind::Undelete:
        map.AppendNew(ATTR_SETDELETEFLAG, CTavDouble(0.0));
        break;
    case ProcessorPlan::Kind::Move:
        if (r.position) {
            map.AppendNew(ATTR_SHIFTX, CTavDouble(p.dx));
            map.AppendNew(ATTR_SHIFTY, CTavDouble(p.dy));
        } else {
            map.AppendNew(ATTR_VALUESHIFT, CTavDouble(p.dv));
            map.AppendNew(ATTR_ELTINDEX, CTavDouble(r.y));
            map.AppendNew(ATTR_ARRAYINDEX, CTavInt(TavProc::TavDataSelection::NO_ARRAY_INDEX));
        }
        break;
    case ProcessorPlan::Kind::Interpolate:
    case ProcessorPlan::Kind::Smooth:
    case ProcessorPlan::Kind::FillGaps:
    case ProcessorPlan::Kind::Revert:
        break; // these read their parameters from the data
    }
    return map;
}

} // namespace

EditRunner::EditRunner(DAX::FileAccess& file, std::string path, std::string program)
    : m_file(file), m_path(std::move(path)), m_listener(std::make_unique<ChangeListener>()),
      m_history(std::make_unique<TavProc::UndoRedoProcessing>()), m_log(file, std::move(program)) {
    m_log.Load(m_loadError);
}

bool EditRunner::HistoryLoaded(std::string& error) const {
    error = m_loadError;
    return m_loadError.empty();
}

EditRunner::~EditRunner() = default;

void EditRunner::ListenForAnswers() {
    m_listener->Clear();
    std::vector<CDataId> devices;
    for (const auto& link : m_file.GetComputations())
        devices.push_back(link.second);
    m_listener->KeepRecordsNaming(std::move(devices));
}

double EditRunner::SnapToBlock(const CDataId& item, const GivenTime& time, double first,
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
    if (!plan.rules.empty() && plan.processor.kind == ProcessorPlan::Kind::FillGaps) {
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
    for (const SelectionPlan& s : plan.selections)
        if (s.IsSpatial() && !r.position) {
            error = "'" + s.Describe() + "' needs a position item; '" + name +
                    "' holds values (select by time or range)";
            return false;
        }
    const ProcessorPlan& p = plan.processor;
    if (p.kind == ProcessorPlan::Kind::Move && p.valueMove == r.position) {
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
    for (const SelectionPlan& s : plan.selections) {
        ResolvedPlan::Selection sel;
        sel.type = s.TypeCodeFor(r.position);
        const bool range =
            s.kind == SelectionPlan::Kind::TimeRange || s.kind == SelectionPlan::Kind::PointRange;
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
    if (p.kind == ProcessorPlan::Kind::FillGaps && !EstimateFill(plan, r, r.fill, error))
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
    // One range is one span, from its first block to its last.
    double from = 0.0, to = 0.0;
    if (PickRuns::RangeEnds(m_file, plan, r, from, to, error)) {
        spans.emplace_back(from, to);
        return true;
    }
    if (!error.empty())
        return false;
    std::vector<PickRuns::Block> picked;
    bool whole = false;
    if (!PickRuns::Collect(m_file, plan, r, picked, error, &whole))
        return false;
    bool single = true; // every selection a time or a point
    for (const SelectionPlan& s : plan.selections)
        single =
            single && (s.kind == SelectionPlan::Kind::Time || s.kind == SelectionPlan::Kind::Point);
    m_file.SetIncludeDeleted(r.item, true);
    for (const PickRuns::Run& run : PickRuns::Cut(m_file, r.item, picked, PickRuns::Join::Nothing,
                                                  whole ? &picked : nullptr)) {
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
    std::vector<std::pair<double, double>>& spans = fill.spans;
    if (!FillSpans(plan, r, spans, error))
        return false;
    // The fill worked out without writing, with no limit, so that the count is the whole one.
    GapFill gaps(m_file, r.item, r.position, r.x, r.y, plan.processor.maxGap);
    GapFillResult result;
    std::string ignored;
    gaps.Run(nullptr, spans, result, ignored);
    fill.scan = gaps.LastScan();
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
    if (plan.processor.kind != ProcessorPlan::Kind::FillGaps || f.blocks <= plan.processor.maxFill)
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

bool EditRunner::PickAndCut(const EditPlan& plan, const ResolvedPlan& r,
                            std::vector<PickRuns::Run>& runs, std::string& error) const {
    using Kind = ProcessorPlan::Kind;
    const Kind kind = plan.processor.kind;
    std::vector<PickRuns::Block> picked;
    bool whole = false;
    if (!PickRuns::Collect(m_file, plan, r, picked, error, &whole))
        return false;
    m_picked = picked.size();
    m_runs = 1;
    // The picked blocks that the edit changes: a delete leaves the deleted ones, an undelete the
    // kept ones, so that its undo takes back exactly what it did.
    std::vector<PickRuns::Block> changing;
    const bool filtered = kind == Kind::Delete || kind == Kind::Undelete;
    if (filtered)
        for (const PickRuns::Block& b : picked)
            if (!(b.deleted && kind == Kind::Delete) && !(!b.deleted && kind == Kind::Undelete))
                changing.push_back(b);
    const std::vector<PickRuns::Block>& changed = filtered ? changing : picked;
    m_changing = changed.size();
    const PickRuns::Join join = kind == Kind::Interpolate ? PickRuns::Join::Deleted
                                : kind == Kind::Smooth    ? PickRuns::Join::DeletedAndOneKept
                                                          : PickRuns::Join::Nothing;
    runs = PickRuns::Cut(m_file, r.item, changed, join, whole ? &picked : nullptr);
    return true;
}

TavProc::TavDataProcessor* EditRunner::MakeEdit(const EditPlan& plan, const ResolvedPlan& r,
                                                std::string& error) const {
    error.clear();
    if (plan.processor.kind == ProcessorPlan::Kind::FillGaps) {
        // The host hands the library's fill one gap at a time (GapFill), over the spans and
        // intervals that Resolve worked out for the estimate: nothing changed the file since.
        return new GapFillEdit(m_file, r.item, r.position, r.x, r.y, plan.processor.maxGap,
                               plan.processor.maxFill, r.fill.spans, r.fill.scan);
    }
    using Kind = ProcessorPlan::Kind;
    const Kind kind = plan.processor.kind;
    m_picked = m_runs = m_changing = 0;
    // One range picks every block from its first to its last, one run however runs join: where
    // the edit changes every block it picks (any but a delete or an undelete), the ends of the
    // range and their count are all it needs.
    const bool filtered = kind == Kind::Delete || kind == Kind::Undelete;
    std::vector<PickRuns::Run> runs;
    double from = 0.0, to = 0.0;
    if (!filtered && PickRuns::RangeEnds(m_file, plan, r, from, to, error)) {
        PickRuns::Run run;
        run.first = from;
        run.last = to;
        run.picked = from == to ? 1 : PickRuns::CountBetween(m_file, r.item, from, to);
        m_picked = m_changing = run.picked;
        runs.push_back(run);
    } else if (!error.empty() || !PickAndCut(plan, r, runs, error)) {
        return nullptr;
    }
    m_runs = runs.size();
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

void EditRunner::Describe(const EditPlan& plan, const ResolvedPlan& r,
                          DAX::EditLogRecord& record) const {
    record.item = r.item;
    record.itemName = m_file.GetItemName(r.item).str();
    record.edit = plan.processor.Describe();
    record.selection.clear();
    for (std::size_t i = 0; i < plan.selections.size(); ++i)
        record.selection += (i ? " + " : "") + plan.selections[i].Describe();
    record.rules.clear();
    for (const QcRule& rule : plan.rules)
        record.rules += (record.rules.empty() ? "" : "\n") + rule.Describe();
    static const char* const kKinds[] = {"", "time", "time range", "point", "point range", "area"};
    std::string text;
    for (std::size_t i = 0; i < r.selections.size(); ++i) {
        const ResolvedPlan::Selection& s = r.selections[i];
        text += i ? " + " : "";
        text += s.type >= 1 && s.type <= 5 ? kKinds[s.type] : "type " + std::to_string(s.type);
        if (s.type == TavProc::TavDataSelection::AREA)
            text += " " + plan.selections[i].Describe().substr(5);
        else if (s.timeMax == s.timeMin)
            text += " " + TimeText::FormatIso(s.timeMin);
        else
            text += " " + TimeText::FormatIso(s.timeMin) + " to " + TimeText::FormatIso(s.timeMax);
    }
    text += "; " + std::to_string(m_picked) + (m_picked == 1 ? " block" : " blocks") + " picked, " +
            std::to_string(m_runs) + (m_runs == 1 ? " run" : " runs");
    // What each rule picked in the data as they were.
    for (std::size_t i = 0; i < plan.rules.size() && i < r.rulePicks.size(); ++i)
        text +=
            "; " + plan.rules[i].Describe() + " picked " + std::to_string(r.rulePicks[i].size());
    record.resolved = text;
}

void EditRunner::TakeWindow(DAX::EditLogRecord& record) const {
    record.changed = false;
    for (const NFData::DataUpdate& u : m_listener->Records()) {
        if (u.dataIds.empty())
            continue;
        record.changedFrom =
            record.changed ? std::min(record.changedFrom, u.startTime) : u.startTime;
        record.changedTo = record.changed ? std::max(record.changedTo, u.endTime) : u.endTime;
        record.changed = true;
    }
}

bool EditRunner::OpenEdit(const EditPlan& plan, const ResolvedPlan& resolved, EditReport& report,
                          DAX::EditLogRecord& record, std::string& error) {
    report = EditReport();
    EditPlan named = plan;
    if (named.item.empty())
        named.item = m_file.GetItemName(resolved.item).str();
    report.what = named.Describe();
    record = m_log.NewRecord("edit");
    Describe(plan, resolved, record);
    // What was pending before belongs to earlier work and goes in first.
    if (m_file.IsPersistent() && !m_trial && !m_joined && !m_file.Commit()) {
        error = m_file.GetLastError().str();
        return false;
    }
    return true;
}

bool EditRunner::Apply(const EditPlan& plan, EditReport& report, std::string& error) {
    ResolvedPlan resolved;
    if (!Resolve(plan, resolved, error) || !CheckFillLimit(plan, resolved, error))
        return false;
    if (plan.processor.kind == ProcessorPlan::Kind::Revert)
        return ApplyRevert(plan, resolved, report, error);
    std::unique_ptr<TavProc::TavDataProcessor> processor(MakeEdit(plan, resolved, error));
    if (!processor && !error.empty())
        return false;
    DAX::EditLogRecord record;
    if (!OpenEdit(plan, resolved, report, record, error))
        return false;
    const bool persistent = m_file.IsPersistent();
    ListenForAnswers();
    if (!processor) {
        // The picked blocks hold nothing the edit would change: the file stays as it was, and
        // nothing is logged.
        report.changed = m_listener->Describe();
        report.kept = false;
        return true;
    }
    // What the edit changed is told by its change journal: the span is only marked here.
    ChangeCount count;
    {
        double start = 0.0, end = 0.0;
        SpanOf(resolved, start, end);
        count.Mark(m_file, resolved.item, start, end);
    }
    ListenForAnswers();
    // The edit, its log entry and the images of its blocks are one transaction, which this
    // runner commits itself, so that an edit failing half-way (its processor has sent its
    // notification by then) leaves the file exactly as it was, and no edit is in the file
    // without its entry. A trial is rolled back once counted, and leaves the file as it was.
    const bool held = m_file.CommitsHeld();
    const std::string before = m_file.GetLastError().str();
    m_file.HoldCommits(true);
    m_file.StartJournal();
    // An edit of picked blocks changes about those (a fill adds blocks of its own).
    if (plan.processor.kind != ProcessorPlan::Kind::FillGaps)
        m_file.ReserveJournal(resolved.item, m_changing);
    const bool done = processor->DoProcessing();
    DAX::BlockImageList journal;
    m_file.TakeJournal(journal);
    // Which journaled blocks changed, found once for the count and the log.
    std::vector<std::uint8_t> differs;
    if (done)
        report.count = count.Compare(m_file, journal, &differs);
    const bool changed = done && m_listener->ChangedAnything();
    TakeWindow(record);
    std::string logError;
    // An edit that changed nothing leaves the file as it was, unlogged.
    const bool logged =
        done && (m_trial || !changed ||
                 m_log.RecordEdit(record, journal, changed, true, report.what, logError, &differs));
    const bool committed = logged && (m_trial || !persistent || m_joined || m_file.Commit());
    if (committed && m_trial) {
        if (persistent)
            m_file.Rollback();
        else
            processor->UndoProcessing(); // the file in memory is thrown away after a trial
    }
    if (!committed) {
        // The file's own reason, where the failure was the file's.
        const std::string why = logError.empty() ? m_file.GetLastError().str() : logError;
        error = "the edit failed: " + report.what;
        if (why != before && !why.empty())
            error += " (" + why + ")";
        else if (auto* fill = dynamic_cast<GapFillEdit*>(processor.get()))
            if (!fill->Error().empty())
                error = fill->Error();
        m_log.Forget();
        if (persistent) {
            m_file.Rollback();
        } else if (!done) {
            // Whatever the processor wrote before it failed is taken back.
            processor->UndoProcessing();
            std::size_t removed = 0;
            std::string ignored;
            GapFill::AnswerSourceChanged(m_file, m_listener->Records(), removed, ignored);
        }
    }
    m_file.HoldCommits(held);
    if (!committed)
        return false;
    m_log.Accept();
    report.changed = m_listener->Describe(
        report.count, PrintableText::Escape(m_file.GetItemName(resolved.item).str()));
    report.notifications = m_listener->Notifications();
    report.windowKnown = m_listener->Window(report.windowStart, report.windowEnd);
    if (auto* fill = dynamic_cast<GapFillEdit*>(processor.get()))
        report.notes = fill->Result().Describe();
    if (m_trial || !changed) {
        // Nothing to take back: kept off the history, so that undo takes back the edit before.
        report.kept = false;
        return true;
    }
    m_history->AddToUndoStack(processor.release());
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
    const char* word = undo ? "undo" : "redo";
    if (!(undo ? m_log.CanUndo() : m_log.CanRedo())) {
        error = std::string("nothing to ") + word;
        return false;
    }
    const EditLog::Step& step = m_log.Next(undo);
    const CDataId item = step.entry.item;
    // An edit of this session goes back through the library's history, which holds it on top.
    const bool library =
        step.library && !(undo ? m_history->IsUndoStackEmpty() : m_history->IsRedoStackEmpty());
    report = EditReport();
    report.what = step.what;
    // On disk an undo or redo is one transaction, as an edit is: committed when whole, rolled
    // back otherwise, and the history follows what the file holds.
    const bool persistent = m_file.IsPersistent();
    if (persistent && !m_joined && !m_file.Commit()) {
        error = m_file.GetLastError().str();
        return false;
    }
    // The blocks the step puts back, and the blocks as they stand: the images of the step back.
    DAX::BlockImageList images, standing;
    if (!m_log.ReadImages(undo, images, error))
        return false;
    standing.Reserve(images.size(), images.size() == 0 ? 0 : images.size() * images[0].count);
    bool spanned = false;
    double first = 0.0, last = 0.0;
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (!m_file.AddBlockImage(images[i].item, images[i].time, standing)) {
            error = m_file.GetLastError().str();
            return false;
        }
        if (images[i].item == item) {
            first = spanned ? std::min(first, images[i].time) : images[i].time;
            last = spanned ? std::max(last, images[i].time) : images[i].time;
            spanned = true;
        }
    }
    // A step by the images writes the blocks of its images and no other: what it changed is
    // told by those blocks as they stood against the file after it. What a step through the
    // library's history changed is read in the span before and after.
    ChangeCount changes;
    if (spanned && library)
        changes.Take(m_file, item, first, last);
    else if (spanned)
        changes.Mark(m_file, item, first, last);
    const bool held = m_file.CommitsHeld();
    const std::string before = m_file.GetLastError().str();
    m_file.HoldCommits(true);
    ListenForAnswers();
    const std::size_t count = m_history->GetUndoCount();
    bool moved = false, answered = true;
    std::string answerError;
    if (library) {
        if (undo)
            m_history->Undo();
        else
            m_history->Redo();
        // The history moves a processor only when its step succeeded.
        moved = m_history->GetUndoCount() != count;
        // The undo of a fill marks its recorded copies and says "Data Source changed": the host
        // recomputes the edited items from their recorded ones there, so the fill's new blocks
        // leave them.
        std::size_t removed = 0;
        answered =
            !moved || !undo ||
            GapFill::AnswerSourceChanged(m_file, m_listener->Records(), removed, answerError);
    } else {
        moved = true;
        NFData::DataUpdate update;
        update.fileName = m_file.GetFileName();
        for (std::size_t i = 0; i < images.size(); ++i) {
            const DAX::BlockImageList::Image& image = images[i];
            if (!m_file.PutBlockImage(images, i)) {
                moved = false;
                break;
            }
            if (update.dataIds.empty() || image.time < update.startTime)
                update.startTime = image.time;
            if (update.dataIds.empty() || image.time > update.endTime)
                update.endTime = image.time;
            if (std::find(update.dataIds.begin(), update.dataIds.end(), image.item) ==
                update.dataIds.end())
                update.dataIds.push_back(image.item);
        }
        bool marked = false;
        for (std::size_t i = 0; undo && i < images.size() && !marked; ++i)
            marked = images[i].added && images[i].present;
        if (moved && marked) {
            // As the library's undo of a fill does: the file status says that recorded blocks
            // were changed in their source.
            DAX::FileStatus status;
            status.SetTimeStamp(CExTime().GetCurTime());
            status.SetText("Data Source changed");
            moved = m_file.SetParameterBlock(1, status.GetBuffer(), false);
        }
        if (moved && !update.dataIds.empty()) {
            // As the library's steps do: the views of the data hear what changed.
            NFData data;
            data.Add(std::move(update));
            SubscriptionManager::Instance().Notify(
                NOTIFY_DATARANGE_CODE, ProcessingSubKeys::DATARANGE_CHANGED, &data, nullptr);
        }
    }
    DAX::EditLogRecord record = m_log.NewRecord(word);
    TakeWindow(record);
    std::string logError;
    std::vector<std::uint8_t> differs;
    ChangeCount::Result counted;
    if (spanned && !library && moved && answered)
        counted = changes.Count(m_file, standing, &differs);
    const bool logged =
        moved && answered && m_log.RecordStep(undo, record, images, standing, logError, &differs);
    const bool committed = logged && (!persistent || m_joined || m_file.Commit());
    if (!committed) {
        const std::string why = logError.empty() ? m_file.GetLastError().str() : logError;
        error = std::string("the ") + word + " failed: " + report.what;
        if (why != before && !why.empty())
            error += " (" + why + ")";
        else if (!answerError.empty())
            error += " (" + answerError + ")";
        m_log.Forget();
        // The file holds what it held before the step: so must the processor and the history.
        // A step of the library's that ran in memory is run back the other way first, so that
        // the processor is in the state the file holds (an interpolation's undone steps cannot
        // be undone again, its before-images are taken afresh from the same data); the
        // rollback then drops both.
        if (library && moved) {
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
        } else if (!library && !persistent) {
            // A file in memory keeps no earlier state: the blocks go back as they stood.
            for (std::size_t i = 0; i < standing.size(); ++i)
                m_file.PutBlockImage(standing, i);
        }
        if (persistent)
            m_file.Rollback();
    }
    m_file.HoldCommits(held);
    if (!committed)
        return false;
    m_log.Accept();
    if (spanned && library) {
        report.count = changes.Compare(m_file);
    } else if (spanned) {
        report.count = counted;
        changes.Leave(m_file);
    }
    report.changed =
        m_listener->Describe(report.count, PrintableText::Escape(m_file.GetItemName(item).str()));
    report.notifications = m_listener->Notifications();
    report.windowKnown = m_listener->Window(report.windowStart, report.windowEnd);
    return true;
}

bool EditRunner::CanUndo() const {
    return m_log.CanUndo();
}

bool EditRunner::CanRedo() const {
    return m_log.CanRedo();
}

} // namespace tavproc
