#include "processor/TavDataProcessor.h"

#include "host/ProcessingSubKeys.h"
#include "host/SubscriptionManager.h"
#include "selection/TavDataSelection.h"

#include <new>

namespace TavProc {

TavDataProcessor::TavDataProcessor() = default;

TavDataProcessor::~TavDataProcessor() = default;

bool TavDataProcessor::AddProcessor(TavDataProcessor*) {
    return false;
}

bool TavDataProcessor::Init(const TavDataSelection& selection, const CAttributeMap& map) {
    m_selection.reset();
    m_selection.reset(selection.MakeCopy());
    if (m_selection)
        m_selection->SetProcessor(this);
    m_attributes.reset();
    m_attributes = std::make_unique<CAttributeMap>(map);
    return true;
}

void TavDataProcessor::AddNotificationInfo(const NFData::DataUpdate& record) {
    if (m_parent)
        m_parent->AddNotificationInfo(record);
    else
        m_notifyData.Add(record);
}

void TavDataProcessor::Notify() {
    if (m_parent)
        return;
    SubscriptionManager::Instance().NotifySend(
        NOTIFY_DATARANGE_CODE, ProcessingSubKeys::DATARANGE_CHANGED, &m_notifyData, nullptr);
    // Cleared, and the storage of the records given back (Clear keeps it, and an assignment
    // too): the data is made anew in its place, with the operation code it had.
    const int operation = m_notifyData.GetOperation();
    m_notifyData.~NFData();
    ::new (static_cast<void*>(&m_notifyData)) NFData();
    m_notifyData.SetOperation(operation);
}

} // namespace TavProc
