#pragma once

#include "TavProcExport.h"

// The entries of libTavProcessorsR.so that a host's module loader (ModuleLoader, module name
// "TavProcessorsModule") and the host look up by name.
extern "C" {

// Start-up: attaches the module opened as `handle` and runs its application's InitInstance,
// which makes the version handshake. False when the host refuses this build; the loader then
// closes the library again.
TAVPROC_API bool TavProcessorsModuleAttach(void* handle);
// Shut-down before the library is closed.
TAVPROC_API void TavProcessorsModuleDetach();

// The module's version, one byte per part from the top (0x0400000A).
TAVPROC_API unsigned int TavProcessorsModuleVersion();
// A text of the version resource by its name: "FileVersion", "ProductVersion",
// "FileDescription", "InternalName", "OriginalFilename" or "ProductName"; null for any other.
TAVPROC_API const char* TavProcessorsModuleVersionText(const char* name);
}
