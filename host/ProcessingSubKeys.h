#pragma once

#include "host/HostExport.h"

// Keys of the notifications that edits send.
namespace ProcessingSubKeys {
// Key of notification code 10: a time window of survey data changed.
extern TAVHOST_API const char* const DATARANGE_CHANGED;
} // namespace ProcessingSubKeys

// The notification code that goes with DATARANGE_CHANGED.
constexpr int NOTIFY_DATARANGE_CODE = 10;
