#include "selection/TavDataSelection.h"

#include "host/FileManager.h"
#include "host/NFData.h"
#include "processor/TavDataProcessor.h"
#include "selection/BlockImages.h"

#include <cmath>

namespace TavProc {

namespace {
const CDataBlock kNoBlock;
} // namespace

const CDataBlock& TavDataSelection::WalkBlock::Get() const {
    return m_block ? *m_block : kNoBlock;
}

TavDataSelection::TavDataSelection() = default;

TavDataSelection::~TavDataSelection() = default;

bool TavDataSelection::GetNext(Point&, std::vector<Point>&, std::vector<Point>&, int,
                               TavDataSelection*&) {
    return false;
}

bool TavDataSelection::GetBefore(int, std::vector<Point>&) {
    return false;
}

bool TavDataSelection::GetAfter(int, std::vector<Point>&) {
    return false;
}

bool TavDataSelection::AddSelection(TavDataSelection*) {
    return false;
}

void TavDataSelection::SetProcessor(TavDataProcessor* processor) {
    m_processor = processor;
}

CString TavDataSelection::GetFileName() const {
    return m_fileName;
}

CDataId TavDataSelection::GetDataId() const {
    return m_dataId;
}

DAX::FileAccess* TavDataSelection::GetFileAccess() {
    return m_fileAccess;
}

unsigned short TavDataSelection::GetDataX() const {
    return m_dataX;
}

unsigned short TavDataSelection::GetDataY() const {
    return m_dataY;
}

namespace {
// Whether `v` is the initial value 0 itself (not -0, not NaN).
bool IsPlainZero(double v) {
    return v == 0.0 && !std::signbit(v);
}
} // namespace

TavDataSelection::Rare* TavDataSelection::RareFor(bool initial) {
    if (!m_rare && !initial)
        m_rare = std::make_unique<Rare>();
    return m_rare.get();
}

bool TavDataSelection::SetXmin(double v) {
    if (Rare* rare = RareFor(IsPlainZero(v)))
        rare->xmin = v;
    return true;
}
bool TavDataSelection::SetXmax(double v) {
    if (Rare* rare = RareFor(IsPlainZero(v)))
        rare->xmax = v;
    return true;
}
bool TavDataSelection::SetYmin(double v) {
    if (Rare* rare = RareFor(IsPlainZero(v)))
        rare->ymin = v;
    return true;
}
bool TavDataSelection::SetYmax(double v) {
    if (Rare* rare = RareFor(IsPlainZero(v)))
        rare->ymax = v;
    return true;
}
void TavDataSelection::SetAuxiliaryData(int data) {
    if (Rare* rare = RareFor(data == -1))
        rare->auxiliaryData = data;
}
bool TavDataSelection::SetTimeMin(double v) {
    m_timeMin = v;
    return true;
}
bool TavDataSelection::SetTimeMax(double v) {
    m_timeMax = v;
    return true;
}
bool TavDataSelection::SetNotifyTimeMin(double v) {
    m_notifyMin = v;
    return true;
}
bool TavDataSelection::SetNotifyTimeMax(double v) {
    m_notifyMax = v;
    return true;
}

bool TavDataSelection::OpenFile() {
    if (m_fileAccess)
        return true;
    m_fileAccess = DAX::FileManager::GetFileManager().OpenFile(m_fileName, true, nullptr, true);
    if (!m_fileAccess)
        return false;
    if (!m_fileAccess->GetFileOpenStatus()) {
        // Keeping an access that is not open would make every later call report success.
        CloseFileAccess();
        return false;
    }
    return true;
}

void TavDataSelection::CloseFileAccess() {
    if (m_fileAccess)
        DAX::FileManager::GetFileManager().CloseFile(m_fileAccess);
    m_fileAccess = nullptr;
}

void TavDataSelection::CopyMembers(const TavDataSelection& source) {
    m_fileName = source.GetFileName();
    m_dataId = source.GetDataId();
    m_dataX = source.GetDataX();
    m_dataY = source.GetDataY();
    m_arrayIndex = source.m_arrayIndex;
    if (source.m_rare)
        m_rare = std::make_unique<Rare>(*source.m_rare);
    else
        m_rare.reset();
    m_timeMin = source.m_timeMin;
    m_timeMax = source.m_timeMax;
    m_notifyMin = source.m_notifyMin;
    m_notifyMax = source.m_notifyMax;
}

void TavDataSelection::ClearNotifyList() {
    if (!m_fileAccess && !OpenFile())
        return;
    m_fileAccess->ClearEditIdSet();
}

bool TavDataSelection::StoreNotifyList() {
    if (m_images && m_images->GetMode() == BlockImages::CHECK)
        return true;
    // Put back before the edited items are read, so that the record names what the undo wrote.
    if (m_images && m_images->GetMode() == BlockImages::RESTORE)
        m_images->PutBack(this);
    if (!m_processor)
        return false;
    // The record is copied where it is kept; one per thread is filled again for every update,
    // so that the many one-block updates of a composite make no list of their own. A processor
    // whose AddNotificationInfo runs another update meanwhile gets a record of its own there.
    thread_local NFData::DataUpdate scratch;
    thread_local bool scratchInUse = false;
    NFData::DataUpdate own;
    NFData::DataUpdate& record = scratchInUse ? own : scratch;
    struct InUse {
        bool& flag;
        bool was;
        ~InUse() { flag = was; }
    } inUse{scratchInUse, scratchInUse};
    scratchInUse = true;
    record.startTime = m_notifyMin;
    record.endTime = m_notifyMax;
    record.fileName = m_fileName;
    record.dataIds.clear();
    if (m_fileAccess)
        m_fileAccess->GetEditIds(record.dataIds);
    m_processor->AddNotificationInfo(record);
    record.fileName = CString();
    return true;
}

bool TavDataSelection::Update(const CAttributeMap& map) {
    bool result = true;
    if (m_fileAccess)
        m_fileAccess->ClearEditIdSet();
    else if (OpenFile())
        m_fileAccess->ClearEditIdSet();

    unsigned short status = 0;
    CDataBlock& current = CurrentBlock();
    for (bool ok = GetFirst(current, status, false); ok; ok = GetNext(current, status, false)) {
        if (!WriteBlock(current, map))
            result = false;
    }
    StoreNotifyList();
    // The walk is over: its block is not kept.
    m_current.Release();
    return result;
}

bool TavDataSelection::WriteBlock(const CDataBlock& block, const CAttributeMap& map) {
    if (!m_fileAccess)
        return false;
    if (m_images && m_images->GetMode() == BlockImages::CHECK) {
        if (!m_fileAccess->UpdateKeepsFinite(m_dataId, block.m_time, map))
            m_images->Refuse();
        return true;
    }
    if (m_images && m_images->GetMode() == BlockImages::RESTORE)
        return true;
    if (!m_fileAccess->UpdateDataBlock(m_dataId, block.m_time, map)) {
        // A block the check before the run did not see (one a multi selection's earlier child
        // moved into an area).
        if (m_images && !m_fileAccess->UpdateKeepsFinite(m_dataId, block.m_time, map))
            m_images->Refuse();
        return false;
    }
    if (m_images)
        m_images->Keep(this, m_fileAccess, m_dataId, block);
    return true;
}

bool TavDataSelection::IsSelected(const Point& p) {
    // Positive tests, so that a NaN coordinate fails.
    const double xmin = GetXmin(), xmax = GetXmax(), ymin = GetYmin(), ymax = GetYmax();
    return p.x >= xmin && p.x <= xmax && p.y >= ymin && p.y <= ymax && p.z >= m_timeMin &&
           p.z <= m_timeMax;
}

} // namespace TavProc
