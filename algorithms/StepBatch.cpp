#include "algorithms/StepBatch.h"

#include "host/AttributeNames.h"
#include "host/CTavDouble.h"
#include "host/CTavInt.h"
#include "host/FileAccess.h"
#include "host/FileManager.h"

namespace TavProc {

namespace {
// The operation code of a position move processor, which its batches carry.
constexpr int kPositionMoveOperation = 2;
} // namespace

StepBatch::StepBatch(Move move, TavDataSelection::TYPE kind, const CString& fileName,
                     const CDataId& item, const TavDataSelection& source, unsigned short element,
                     unsigned short arrayIndex, const CString& arrayIndexName)
    : m_move(move), m_kind(kind), m_fileName(fileName), m_item(item), m_element(element),
      m_arrayIndex(arrayIndex) {
    // The names are made once; every batch's map shares their texts.
    static const CString shiftX(ATTR_SHIFTX);
    static const CString shiftY(ATTR_SHIFTY);
    static const CString valueShift(ATTR_VALUESHIFT);
    static const CString elementIndex(ATTR_ELTINDEX);
    if (move == POSITION_MOVE) {
        m_map.AppendNew(shiftX, CTavDouble(0.0));
        m_map.AppendNew(shiftY, CTavDouble(0.0));
        SetOperation(kPositionMoveOperation);
    } else {
        m_map.AppendNew(valueShift, CTavDouble(0.0));
        m_map.AppendNew(elementIndex, CTavDouble(element));
        m_map.AppendNew(arrayIndexName, CTavInt(arrayIndex));
    }
    // The map is this batch's own and not const: its shift values are rewritten per step.
    m_shiftA = const_cast<CTavType*>(m_map.GetRecord(0).GetValue());
    if (move == POSITION_MOVE)
        m_shiftB = const_cast<CTavType*>(m_map.GetRecord(1).GetValue());
    DAX::FileAccess* held = const_cast<TavDataSelection&>(source).GetFileAccess();
    if (held && source.GetFileName() == fileName)
        m_access = DAX::FileManager::GetFileManager().OpenAgain(held);
    m_record.fileName = m_fileName;
}

StepBatch::~StepBatch() {
    if (m_access)
        DAX::FileManager::GetFileManager().CloseFile(m_access);
}

bool StepBatch::Open() {
    if (m_access)
        return true;
    m_access = DAX::FileManager::GetFileManager().OpenFile(m_fileName, true, nullptr, true);
    if (!m_access)
        return false;
    if (!m_access->GetFileOpenStatus()) {
        DAX::FileManager::GetFileManager().CloseFile(m_access);
        return false;
    }
    return true;
}

void StepBatch::SetShift(std::size_t step) {
    if (m_shiftB) {
        m_shiftA->SetFromDouble(m_shifts[2 * step]);
        m_shiftB->SetFromDouble(m_shifts[2 * step + 1]);
    } else {
        m_shiftA->SetFromDouble(m_shifts[step]);
    }
}

bool StepBatch::Seek(double time, double& notifyMin, double& notifyMax, unsigned short& status) {
    if (!Open())
        return false;
    DAX::FileAccess& file = *m_access;
    // The window is measured between non-deleted blocks; the block itself may be deleted.
    file.SetIncludeDeleted(m_item, false);
    notifyMin = time;
    file.GetDataTime(m_item, DAX::SEARCH_BEFORE, notifyMin, true);
    if (m_kind == TavDataSelection::TIME) {
        notifyMax = time;
        file.GetDataTime(m_item, DAX::SEARCH_AFTER, notifyMax, true);
        file.SetIncludeDeleted(m_item, true);
        double at = time;
        return file.GetDataBlock(m_item, DAX::SEARCH_AT_OR_AFTER, at, m_block, status, false);
    }
    // A time range from the step's time to the same time: its block stands exactly there.
    file.SetIncludeDeleted(m_item, true);
    double at = time;
    if (!file.GetDataBlock(m_item, DAX::SEARCH_AT_OR_AFTER, at, m_block, status, true))
        return false;
    return time >= at;
}

void StepBatch::SeekAfter(double time, double& notifyMax) {
    notifyMax = time;
    double at = time;
    unsigned short status = 0;
    if (!m_access->GetDataBlock(m_item, DAX::SEARCH_AFTER, at, m_scratch, status, false))
        return; // the item ends at the block: the window ends at the time
    m_access->SetIncludeDeleted(m_item, false);
    m_access->GetDataTime(m_item, DAX::SEARCH_AFTER, notifyMax, true);
}

void StepBatch::StoreRecord(double notifyMin, double notifyMax) {
    m_record.startTime = notifyMin;
    m_record.endTime = notifyMax;
    m_record.dataIds.clear();
    if (m_access)
        m_access->GetEditIds(m_record.dataIds);
    AddNotificationInfo(m_record);
}

bool StepBatch::CheckStep(std::size_t step) {
    // A refused step ends the run before it starts; the file is left as that step's selection
    // leaves it.
    const double time = m_times[step];
    unsigned short status = 0;
    SetShift(step);
    if (m_kind == TavDataSelection::TIME) {
        double at = time;
        if (Open() && m_access->SetIncludeDeleted(m_item, true) &&
            m_access->GetDataBlock(m_item, DAX::SEARCH_AT_OR_AFTER, at, m_block, status, false))
            return m_access->UpdateKeepsFinite(m_item, m_block.m_time, m_map);
        return true;
    }
    if (Open())
        m_access->ClearEditIdSet();
    double notifyMin = 0.0;
    bool finite = true;
    if (Seek(time, notifyMin, m_notifyMax[step], status)) {
        finite = m_access->UpdateKeepsFinite(m_item, m_block.m_time, m_map);
        SeekAfter(time, m_notifyMax[step]);
    }
    return finite;
}

bool StepBatch::CheckRun() {
    m_checked = false;
    if (m_ran)
        return false;
    // Without the file nothing is found, and nothing looked at.
    if (Open())
        for (std::size_t step = 0; step < m_times.size(); ++step) {
            // The step's block stands at its time (the walk that made the step read it there):
            // the look at that time is the selection's look.
            SetShift(step);
            if (!m_access->UpdateKeepsFinite(m_item, m_times[step], m_map) && !CheckStep(step))
                return false;
        }
    m_checked = true;
    return true;
}

bool StepBatch::RunStep(std::size_t step) {
    const double time = m_times[step];
    const bool range = m_kind == TavDataSelection::TIMERANGE;
    if (Open())
        m_access->ClearEditIdSet();
    double notifyMin = 0.0;
    double notifyMax = range ? m_notifyMax[step] : 0.0;
    unsigned short status = 0;
    bool result = true;
    Image& image = m_images[step];
    image.kept = false;
    image.restored = false;
    if (Seek(time, notifyMin, notifyMax, status)) {
        SetShift(step);
        if (m_access->UpdateDataBlock(m_item, m_block.m_time, m_map)) {
            const std::vector<double>& values = m_block.GetValues();
            if (!m_schema) {
                m_schema = m_block.GetSchema();
                m_stride = values.size();
                m_values.resize(m_times.size() * m_stride);
            }
            // Blocks of one item follow its one schema; one that did not could not be put back,
            // and the undo says so.
            if (m_block.GetSchema() == m_schema && values.size() == m_stride) {
                image.time = m_block.m_time;
                image.status = m_block.GetStatus();
                image.kept = true;
                std::copy(values.begin(), values.end(),
                          m_values.begin() + static_cast<std::ptrdiff_t>(step * m_stride));
            } else {
                m_lost = true;
            }
        } else {
            // As the move processor does after a write that failed: the look that tells (and
            // leaves the file's reason for) a value the write would have made infinite.
            m_access->UpdateKeepsFinite(m_item, m_block.m_time, m_map);
            result = false;
        }
        if (range)
            SeekAfter(time, notifyMax);
    }
    if (range)
        m_notifyMax[step] = notifyMax;
    StoreRecord(notifyMin, notifyMax);
    return result;
}

bool StepBatch::DoProcessing() {
    if (m_ran || (!m_checked && !CheckRun())) {
        Notify();
        return false;
    }
    m_checked = false;
    m_ran = true;
    m_images.assign(m_times.size(), Image{0.0, 0, false, false});
    bool result = true;
    for (std::size_t step = 0; step < m_times.size(); ++step)
        if (!RunStep(step))
            result = false;
    // A redo computes its steps afresh: the shifts are not needed again.
    std::vector<double>().swap(m_shifts);
    Notify();
    return result;
}

bool StepBatch::Restore(std::size_t step) {
    Image& image = m_images[step];
    m_scratch.m_time = image.time;
    m_scratch.SetStatus(image.status);
    m_scratch.Assign(m_schema, m_values.data() + step * m_stride);
    image.restored = m_access && m_access->RestoreDataBlock(m_item, m_scratch);
    return image.restored;
}

bool StepBatch::UndoStep(std::size_t step) {
    const double time = m_times[step];
    const bool range = m_kind == TavDataSelection::TIMERANGE;
    if (Open())
        m_access->ClearEditIdSet();
    double notifyMin = 0.0;
    double notifyMax = range ? m_notifyMax[step] : 0.0;
    unsigned short status = 0;
    if (Seek(time, notifyMin, notifyMax, status) && range)
        SeekAfter(time, notifyMax);
    if (range)
        m_notifyMax[step] = notifyMax;
    // The block goes back before the record is made, so that the record names what was written;
    // one that could not be put back is tried once more after it, as the move processor does.
    Image& image = m_images[step];
    image.restored = false;
    if (image.kept)
        Restore(step);
    StoreRecord(notifyMin, notifyMax);
    return !image.kept || image.restored || Restore(step);
}

bool StepBatch::UndoProcessing() {
    bool result = !m_lost;
    if (m_ran)
        for (std::size_t step = m_times.size(); step-- > 0;)
            if (!UndoStep(step))
                result = false;
    Notify();
    return result;
}

} // namespace TavProc
