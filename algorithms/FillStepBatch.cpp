#include "algorithms/FillStepBatch.h"

#include "host/AttributeNames.h"
#include "host/CTavDouble.h"
#include "host/FileAccess.h"
#include "host/FileManager.h"
#include "selection/TavDataSelection.h"

#include <algorithm>

namespace TavProc {

namespace {
// The operation code of a position move processor, which the fill steps are.
constexpr int kPositionMoveOperation = 2;
} // namespace

FillStepBatch::FillStepBatch(const CString& fileName, TavDataSelection& source)
    : m_fileName(fileName) {
    static const CString shiftX(ATTR_SHIFTX);
    static const CString shiftY(ATTR_SHIFTY);
    m_shift.AppendNew(shiftX, CTavDouble(0.0));
    m_shift.AppendNew(shiftY, CTavDouble(0.0));
    // The map is this batch's own and not const: its values are rewritten per block.
    m_shiftX = const_cast<CTavType*>(m_shift.GetRecord(0).GetValue());
    m_shiftY = const_cast<CTavType*>(m_shift.GetRecord(1).GetValue());
    SetOperation(kPositionMoveOperation);
    DAX::FileAccess* held = source.GetFileAccess();
    if (held && source.GetFileName() == fileName)
        m_access = DAX::FileManager::GetFileManager().OpenAgain(held);
    m_record.fileName = m_fileName;
}

FillStepBatch::~FillStepBatch() {
    if (m_access)
        DAX::FileManager::GetFileManager().CloseFile(m_access);
}

void FillStepBatch::Add(const CDataId& item, double gapStart, double dx, double dy, double dz,
                        int count) {
    Step step;
    step.item = item;
    step.gapStart = gapStart;
    step.dx = dx;
    step.dy = dy;
    step.dz = dz;
    step.count = count;
    m_steps.push_back(step);
}

bool FillStepBatch::Open(Step& step) {
    if (step.opened)
        return true;
    if (!m_access) {
        m_access = DAX::FileManager::GetFileManager().OpenFile(m_fileName, true, nullptr, true);
        if (!m_access)
            return false;
    }
    // A selection gives back a file that reports itself not open, and tries again next time.
    step.opened = m_access->GetFileOpenStatus();
    return step.opened;
}

void FillStepBatch::TakeBackMoves(const CDataId& item) {
    // Every move of the run was made on a copy of the block read at the gap start, with status
    // 0: putting a copy back is the block read, at the copy's time. A time met twice (a time
    // step too small to move the sum on) is put back once, as first kept.
    const bool rising = std::adjacent_find(m_moved.begin(), m_moved.end(), [](double a, double b) {
                            return !(a < b);
                        }) == m_moved.end();
    for (std::size_t i = 0; i < m_moved.size(); ++i) {
        const double t = m_moved[i];
        if (!rising && std::find(m_moved.begin(), m_moved.begin() + static_cast<std::ptrdiff_t>(i),
                                 t) != m_moved.begin() + static_cast<std::ptrdiff_t>(i))
            continue;
        m_block.m_time = t;
        m_block.SetStatus(0);
        m_access->RestoreDataBlock(item, m_block);
    }
}

bool FillStepBatch::RunStep(Step& step) {
    bool result = true;
    // As the selection's Update: the edit-id set cleared where the file opens, then its first
    // step, which tries once more to open a file that did not open.
    if (Open(step))
        m_access->ClearEditIdSet();
    const bool open = Open(step);
    bool refused = false;
    m_moved.clear();
    if (open) {
        DAX::FileAccess& file = *m_access;
        const CDataId& item = step.item;
        // The window is measured between non-deleted blocks; the block itself may be deleted.
        file.SetIncludeDeleted(item, false);
        step.notifyMin = step.gapStart;
        file.GetDataTime(item, DAX::SEARCH_BEFORE, step.notifyMin, true);
        step.notifyMax = step.gapStart;
        file.GetDataTime(item, DAX::SEARCH_AFTER, step.notifyMax, true);
        file.SetIncludeDeleted(item, true);
        double at = step.gapStart;
        unsigned short status = 0;
        if (file.GetDataBlock(item, DAX::SEARCH_AT_OR_AFTER, at, m_block, status, false)) {
            // Running sums, one step added at a time, as every caller that steps from the same
            // start does.
            const double found = m_block.m_time;
            double t = found;
            double x = 0.0;
            double y = 0.0;
            for (int k = 1; k <= step.count; ++k) {
                t += step.dz;
                x += step.dx;
                y += step.dy;
                m_block.m_time = t;
                m_block.SetStatus(0);
                if (!file.AddDataBlock(m_block))
                    result = false;
                m_shiftX->SetFromDouble(x);
                m_shiftY->SetFromDouble(y);
                // The file's position on the copy just added, where the move's search then
                // finds it at once (else it searches from the gap start's block).
                double here = t;
                file.GetDataTime(item, DAX::SEARCH_AT_OR_AFTER, here, false);
                if (file.UpdateDataBlock(item, t, m_shift)) {
                    m_moved.push_back(t);
                } else {
                    // The look that tells (and leaves the file's reason for) a move that would
                    // not stay finite.
                    if (!file.UpdateKeepsFinite(item, t, m_shift))
                        refused = true;
                    result = false;
                }
            }
            // The position back on the block at the gap start, where the selection's read left
            // it (a walk that steps from the item's position goes on from there).
            if (step.count > 0) {
                double start = found;
                file.GetDataTime(item, DAX::SEARCH_AT_OR_AFTER, start, false);
            }
        }
    }
    m_record.startTime = step.notifyMin;
    m_record.endTime = step.notifyMax;
    m_record.dataIds.clear();
    if (step.opened)
        m_access->GetEditIds(m_record.dataIds);
    AddNotificationInfo(m_record);
    if (refused) {
        // A move the file refused as not finite: the run of this step is taken back whole.
        TakeBackMoves(step.item);
        result = false;
    }
    return result;
}

bool FillStepBatch::DoProcessing() {
    bool result = true;
    for (Step& step : m_steps)
        if (!RunStep(step))
            result = false;
    Notify();
    return result;
}

bool FillStepBatch::UndoProcessing() {
    Notify();
    return false;
}

} // namespace TavProc
