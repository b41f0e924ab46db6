#include "processor/TavDataProcessor.h"

#include "host/ProcessingSubKeys.h"
#include "host/SubscriptionManager.h"
#include "selection/TavDataSelection.h"

#include <mutex>

namespace TavProc {

namespace {
// The copy that the last Share made, while a processor holds it, for the next Share to find;
// a copy's last holder clears it before giving the copy back.
std::mutex g_lastMutex;
const void* g_last = nullptr;

// Notification data emptied by a notification, kept for the next processor that collects
// records: a processor run on its own then neither makes nor gives back one each run. Only data
// of a few records is kept, so that a composite's many records are given back.
constexpr std::size_t kSpareRecords = 16;
std::atomic<NFData*> g_spareData{nullptr};
struct SpareData {
    ~SpareData() { delete g_spareData.exchange(nullptr); }
} g_spareDataRelease;
} // namespace

TavDataProcessor::MapCopy::~MapCopy() {
    reset();
}

void TavDataProcessor::MapCopy::reset() {
    if (m_shared && m_shared->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        {
            std::lock_guard<std::mutex> lock(g_lastMutex);
            if (g_last == m_shared)
                g_last = nullptr;
        }
        delete m_shared;
    }
    m_shared = nullptr;
}

void TavDataProcessor::MapCopy::Share(const CAttributeMap& map) {
    // The copy is found or made before the one held goes: `map` may be that one.
    Shared* next = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_lastMutex);
        auto* last = static_cast<Shared*>(const_cast<void*>(g_last));
        if (last && last->map.SameAs(map)) {
            // Taken only while some processor still holds it: a copy whose holders are gone
            // is being given back.
            long holders = last->holders.load(std::memory_order_relaxed);
            while (holders > 0 && !last->holders.compare_exchange_weak(holders, holders + 1,
                                                                       std::memory_order_acq_rel))
                ;
            if (holders > 0)
                next = last;
        }
        if (!next) {
            next = new Shared(map);
            g_last = next;
        }
    }
    reset();
    m_shared = next;
}

void TavDataProcessor::MapCopy::Take(std::unique_ptr<CAttributeMap> map) {
    reset();
    if (map)
        m_shared = new Shared(std::move(*map));
}

TavDataProcessor::TavDataProcessor() = default;

TavDataProcessor::~TavDataProcessor() = default;

bool TavDataProcessor::AddProcessor(TavDataProcessor*) {
    return false;
}

bool TavDataProcessor::Init(const TavDataSelection& selection, const CAttributeMap& map) {
    // Each copy is made before the one it replaces goes, so that a processor may be given its
    // own selection or map again.
    std::unique_ptr<TavDataSelection> copy(selection.MakeCopy());
    m_selection = std::move(copy);
    if (m_selection)
        m_selection->SetProcessor(this);
    m_attributes.Share(map);
    return true;
}

void TavDataProcessor::SetOperation(int operation) {
    m_operation = operation;
    if (m_notifyData)
        m_notifyData->SetOperation(operation);
}

const NFData& TavDataProcessor::GetNotificationData() const {
    if (!m_notifyData) {
        NFData* spare = g_spareData.exchange(nullptr, std::memory_order_acquire);
        m_notifyData.reset(spare ? spare : new NFData());
        m_notifyData->SetOperation(m_operation);
    }
    return *m_notifyData;
}

NFData& TavDataProcessor::Records() {
    GetNotificationData();
    return *m_notifyData;
}

void TavDataProcessor::AddNotificationInfo(const NFData::DataUpdate& record) {
    if (m_parent)
        m_parent->AddNotificationInfo(record);
    else
        Records().Add(record);
}

void TavDataProcessor::ReserveNotificationInfo(std::size_t count) {
    if (m_parent)
        m_parent->ReserveNotificationInfo(count);
    else {
        NFData& records = Records();
        records.Reserve(records.GetUpdates().size() + count);
    }
}

void TavDataProcessor::Notify() {
    if (m_parent)
        return;
    // A run that collected no records sends data of its own, with the operation code.
    NFData none;
    none.SetOperation(m_operation);
    const NFData* sent = m_notifyData ? m_notifyData.get() : &none;
    SubscriptionManager::Instance().NotifySend(NOTIFY_DATARANGE_CODE,
                                               ProcessingSubKeys::DATARANGE_CHANGED, sent, nullptr);
    // Cleared, and the storage of the records given back with them.
    if (m_notifyData && m_notifyData->GetUpdates().capacity() <= kSpareRecords) {
        m_notifyData->Clear();
        delete g_spareData.exchange(m_notifyData.release(), std::memory_order_acq_rel);
    }
    m_notifyData.reset();
}

} // namespace TavProc
