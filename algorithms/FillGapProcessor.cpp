#include "algorithms/FillGapProcessor.h"

#include "algorithms/FillStepBatch.h"

#include "host/AttributeNames.h"
#include "host/CDataBlock.h"
#include "host/CExTime.h"
#include "host/Compform.h"
#include "host/DataManager.h"
#include "host/FileStatus.h"
#include "host/NFData.h"
#include "host/ProcessingSubKeys.h"
#include "host/SubscriptionManager.h"
#include "processor/TavDataProcessorCreator.h"
#include "selection/TavDataSelection.h"

namespace TavProc {

namespace {
constexpr int kMultiProcessor = 10;
// Blocks with either bit are not used to measure gaps: deleted ones, and device copies that an
// earlier fill's undo marked.
constexpr unsigned short kSkipped = CDataBlock::STATUS_DELETED | CDataBlock::STATUS_SOURCE_CHANGED;
// An interval longer than this many sampling steps is a gap.
constexpr double kGapFactor = 1.5;
const char* const kSourceChanged = "Data Source changed";
} // namespace

FillGapProcessor::FillGapProcessor() = default;

FillGapProcessor::~FillGapProcessor() = default;

Point FillGapProcessor::BlockPoint(const CDataBlock& block) const {
    Point p(0.0, 0.0, block.m_time);
    unsigned short status = 0;
    block.GetDataAsDouble(m_selection->GetDataX(), p.x, status, 1, false);
    block.GetDataAsDouble(m_selection->GetDataY(), p.y, status, 1, false);
    return p;
}

Point FillGapProcessor::BlockPointAt(double time, const Point& fallback) const {
    DAX::FileAccess* access = m_selection->GetFileAccess();
    CDataBlock block;
    unsigned short status = 0;
    double at = time;
    if (!access ||
        !access->GetDataBlock(m_selection->GetDataId(), DAX::SEARCH_AT_OR_AFTER, at, block, status,
                              false) ||
        block.m_time != time)
        return fallback;
    return BlockPoint(block);
}

bool FillGapProcessor::DoProcessing() {
    if (!IsInitialised())
        return false;
    if (!m_steps) {
        m_steps.reset(TavDataProcessorCreator().MakeProcessor(kMultiProcessor));
        m_lastBatch = nullptr;
    }
    TavDataSelection& selection = *m_selection;

    // `current` is the block the walk stands on, `previous` the last usable block before it.
    CDataBlock previous;
    CDataBlock current;
    std::vector<Point> earlier;
    std::vector<Point> later;
    Point step;
    DAX::FileAccess* reference = nullptr;
    unsigned short status = 0;
    bool result = true;
    bool referenceHeld = false;
    bool lone = true;

    for (bool ok = selection.GetFirst(current, status, false); ok;
         ok = selection.GetNext(current, status, false)) {
        if (status & kSkipped)
            continue;
        if (!referenceHeld) {
            // Take the sampling step from the two non-deleted blocks before the selection. The
            // block the walk stands on starts the next interval, whether this is the walk's first
            // usable block or the first after a gap.
            earlier.clear();
            later.clear();
            selection.GetBefore(2, earlier);
            selection.GetAfter(1, later);
            if (earlier.size() < 2 || later.empty())
                return false;
            referenceHeld = true;
            step = earlier[0] - earlier[1];
            reference = selection.GetFileAccess();
            previous = current;
            continue;
        }
        lone = false;
        // An interval of exactly 1.5 steps is no gap.
        if (current.m_time - previous.m_time <= kGapFactor * step.z) {
            previous = current;
            continue;
        }
        // A composite selection that moved on to another file: no gap is filled across files;
        // the walk takes a new reference at the next usable block.
        if (selection.GetFileAccess() != reference) {
            referenceHeld = false;
            continue;
        }
        m_gapStart = previous.m_time;
        FillOneGap(BlockPoint(current) - BlockPoint(previous), step);
        // Once a run has failed the composite is not run again in this walk.
        if (result)
            result = m_steps->DoProcessing();
        // Start afresh at the next usable block: the interval after the block that closed the
        // gap is not examined.
        referenceHeld = false;
    }

    if (lone && !earlier.empty() && !later.empty()) {
        // A single usable block: the longer interval around it is the gap candidate, the shorter
        // one the sampling step. The neighbours are read as points of their blocks, as the block
        // itself is (the time-based selections' neighbour lists carry the time in x).
        Point a = BlockPoint(previous);
        Point e = BlockPointAt(earlier[0].z, earlier[0]);
        Point l = BlockPointAt(later[0].z, later[0]);
        m_gapStart = a.z;
        Point gap = l - a;
        Point sampling = a - e;
        if ((a - e).z > (l - a).z) {
            gap = a - e;
            sampling = l - a;
            m_gapStart = e.z;
        }
        FillOneGap(gap, sampling);
        result = m_steps->DoProcessing();
    }

    Notify();
    return result;
}

bool FillGapProcessor::FillOneGap(const Point& gap, const Point& step) {
    // The number of sampling steps across the gap, rounded, less the block that closes it. The
    // range test also turns away a zero or negative step and counts beyond an int.
    double steps = gap.z / step.z + 0.5;
    if (!(steps >= 2.0 && steps < 2147483648.0))
        return false;
    int count = static_cast<int>(steps) - 1;

    CDataId item = m_selection->GetDataId();
    // Its time is the sampling interval, its x and y the position change per new block.
    Point increment = (gap * step.z) / gap.z;
    DAX::FileAccess* access = m_selection->GetFileAccess();
    if (!access)
        return false;

    CDataBlock block;
    unsigned short status = 0;
    if (item.IsDataSource()) {
        // A data source's blocks name the computation they come from.
        double at = m_gapStart;
        if (access->GetDataBlock(item, DAX::SEARCH_AT_OR_AFTER, at, block, status, false))
            item = block.GetDataId();
    }
    if (!item.IsComputation())
        return false;
    CDataId foundItem = item;
    DataManager* manager = access->GetDataManager();
    Compform* computation = manager ? manager->FindComputation(item) : nullptr;
    if (!computation)
        return false;
    CDataId computationId;
    computation->GetCompId(computationId);
    if (computationId.IsComputation())
        item = computationId;
    CDataId device = computation->GetLinkedDevice();

    // Without a device block at or after the gap start there is nothing to copy, and a fill of
    // the computation alone would leave its new blocks without device input and give the undo
    // no copies to mark: the gap is left as it is.
    CDataBlock deviceBlock;
    double at = m_gapStart;
    if (!access->GetDataBlock(device, DAX::SEARCH_AT_OR_AFTER, at, deviceBlock, status, false))
        return false;
    // The copies belong to the device, also where its block names another item.
    deviceBlock.SetDataId(device);
    double t = m_gapStart;
    for (int k = 0; k < count; ++k) {
        t += increment.z;
        deviceBlock.m_time = t;
        deviceBlock.SetStatus(0);
        access->AddDataBlock(deviceBlock);
    }

    bool ok = AddFillStep(item, increment, count);
    m_fillRecords.push_back(FillRecord{access, device, count, m_fillStepTime, m_gapStart, m_gapEnd,
                                       m_selection->GetFileName()});

    const FillRecord& record = m_fillRecords.back();
    NFData::DataUpdate update;
    update.startTime = record.gapStart + record.step;
    update.endTime = record.gapEnd;
    update.fileName = record.fileName;
    update.dataIds = {device, foundItem, item, m_selection->GetDataId()};
    m_steps->AddNotificationInfo(update);
    return ok;
}

bool FillGapProcessor::AddFillStep(const CDataId& item, const Point& increment, int count) {
    // The step is a position move of `item` by the increment per new block on a fill-gap time
    // selection at the gap start; the steps of one file are held together in a batch, the last
    // child of the composite, which runs them as those processors would run.
    TavDataSelection& s = *m_selection;
    const CString fileName = s.GetFileName();
    if (!m_lastBatch || !m_lastBatch->Takes(fileName)) {
        m_lastBatch = new FillStepBatch(fileName, s);
        m_steps->AddProcessor(m_lastBatch);
    }
    m_lastBatch->Add(item, m_gapStart, increment.x, increment.y, increment.z, count);

    m_fillStepTime = increment.z;
    m_gapEnd = increment.z * count + m_gapStart;
    return true;
}

bool FillGapProcessor::UndoProcessing() {
    if (!m_steps)
        return false;
    if (m_fillRecords.empty()) {
        // A run that filled no gap changed nothing: it is undone as nothing, so that it does not
        // stand in the history's way. One notification, without change records, as every other
        // undo sends at least one.
        m_steps.reset();
        m_lastBatch = nullptr;
        Notify();
        return true;
    }
    bool result = false;
    // The most recently filled gap first.
    while (!m_fillRecords.empty()) {
        const FillRecord& record = m_fillRecords.back();
        if (DAX::FileAccess* access = record.fileAccess) {
            // The copies stand where the fill put them: stepping from the gap start in the same
            // way gives the same times.
            CDataBlock block;
            unsigned short status = 0;
            double t = record.gapStart;
            for (int k = 0; k < record.count; ++k) {
                t += record.step;
                double at = t;
                access->GetDataBlock(record.device, DAX::SEARCH_AT_OR_BEFORE, at, block, status,
                                     false);
                access->UpdateDataStatus(
                    record.device, static_cast<unsigned short>((block.GetStatus() & 0x3F) |
                                                               CDataBlock::STATUS_SOURCE_CHANGED));
            }

            DAX::FileStatus fileStatus;
            fileStatus.SetTimeStamp(CExTime().GetCurTime());
            fileStatus.SetText(kSourceChanged);
            access->SetParameterBlock(1, fileStatus.GetBuffer(), false);

            NFData::DataUpdate update;
            update.startTime = record.gapStart + record.step;
            update.endTime = record.gapEnd;
            update.fileName = record.fileName;
            access->GetEditIds(update.dataIds);
            NFData data;
            data.Add(update);
            SubscriptionManager::Instance().Notify(
                NOTIFY_DATARANGE_CODE, ProcessingSubKeys::DATARANGE_CHANGED, &data, nullptr);
            result = true;
        }
        m_fillRecords.pop_back();
    }
    m_steps.reset();
    m_lastBatch = nullptr;
    return result;
}

} // namespace TavProc
