/*
 * Records each notification it receives between its construction and its destruction, when it
 * unsubscribes.
 */
#include "support/NotificationSpy.h"

#include "host/SubscriptionManager.h"

namespace tavtest {

NotificationSpy::NotificationSpy() {
    SubscriptionManager::Instance().Subscribe(NOTIFY_DATARANGE_CODE,
                                              ProcessingSubKeys::DATARANGE_CHANGED, this);
}

NotificationSpy::~NotificationSpy() {
    SubscriptionManager::Instance().Unsubscribe(this);
}

void NotificationSpy::OnNotification(int code, const CString& key, const NotificationInfo* info) {
    Received r{code, key, 0, {}};
    // A payload of another type, or none, is still recorded, with operation 0 and no updates.
    if (const NFData* data = dynamic_cast<const NFData*>(info)) {
        r.operation = data->GetOperation();
        r.updates = data->GetUpdates();
    }
    m_received.push_back(r);
}

} // namespace tavtest
