#pragma once

#include "host/CString.h"
#include "host/HostExport.h"
#include "host/NotificationInfo.h"

// Receives the notifications it subscribed to with SubscriptionManager::Subscribe.
class TAVHOST_API Subscriber {
public:
    // Removes every subscription this subscriber still holds, so that no notification reaches
    // it once it is gone (also when it goes during a delivery).
    virtual ~Subscriber();
    // Called synchronously on the sender's thread. `info` is valid only during the call.
    virtual void OnNotification(int code, const CString& key, const NotificationInfo* info) = 0;
};
