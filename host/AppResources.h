#pragma once

#include "host/HostExport.h"

namespace TAVMAIN {

// Makes the application's resources available to the module opened as `module`. The host layer
// has no resource library of its own, so this only counts the request; false for a null module.
TAVHOST_API bool LoadAPPResourceDLL(void* module);

// How many successful LoadAPPResourceDLL calls the process has made.
TAVHOST_API int GetAPPResourceRequestCount();

} // namespace TAVMAIN
