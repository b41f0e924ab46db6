#pragma once

#include "host/HostExport.h"

#include <string>

// Loads a module (a shared library built for the host) the way the host loads its extension
// modules: opens the library, runs its start-up entry, and gives the library back when the
// start-up refuses.
//
// A module named N exports `extern "C" bool NAttach(void* handle)`, its start-up, which the
// loader calls with the handle it opened the library with, and may export
// `extern "C" void NDetach()`, which the loader calls before it closes the library.
class TAVHOST_API ModuleLoader {
public:
    ModuleLoader() = default;
    ModuleLoader(const ModuleLoader&) = delete;
    ModuleLoader& operator=(const ModuleLoader&) = delete;
    // Unloads the module it holds.
    ~ModuleLoader();

    // Opens the library at `path` and runs the start-up entry of module `moduleName`. False,
    // with the library closed again and GetLastError() telling why, when the library cannot be
    // opened, has no start-up entry or its start-up refuses. A module held already is unloaded
    // first.
    bool Load(const std::string& path, const std::string& moduleName);
    // Runs the module's detach entry, if it has one, and closes the library.
    void Unload();

    bool IsLoaded() const { return m_handle != nullptr; }
    // The address of an exported symbol of the loaded module, or null.
    void* GetSymbol(const char* name) const;
    const std::string& GetLastError() const { return m_lastError; }

private:
    void* m_handle = nullptr;
    std::string m_moduleName;
    std::string m_lastError;
};
