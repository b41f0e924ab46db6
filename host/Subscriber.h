#pragma once

#include "host/CString.h"
#include "host/HostExport.h"
#include "host/NotificationInfo.h"

// Receives the notifications it subscribed to with SubscriptionManager::Subscribe.
class TAVHOST_API Subscriber {
public:
    virtual ~Subscriber();
    // Called synchronously on the sender's thread. `info` is valid only during the call.
    virtual void OnNotification(int code, const CString& key, const NotificationInfo* info) = 0;
};
