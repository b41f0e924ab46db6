#include "host/NotificationInfo.h"

NotificationInfo::~NotificationInfo() = default;
