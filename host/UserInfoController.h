#pragma once

#include "host/HostExport.h"

// The host's user-interaction controller for file opening. The library always passes null.
class TAVHOST_API UserInfoController {
public:
    virtual ~UserInfoController();
};
