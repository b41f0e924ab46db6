#pragma once

#include "host/HostExport.h"

// Base of every notification payload.
class TAVHOST_API NotificationInfo {
public:
    NotificationInfo() = default;
    NotificationInfo(const NotificationInfo&) = default;
    NotificationInfo& operator=(const NotificationInfo&) = default;
    virtual ~NotificationInfo();
};
