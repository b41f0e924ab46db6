#include "host/ModuleLoader.h"

#include <dlfcn.h>

namespace {

using AttachEntry = bool (*)(void*);
using DetachEntry = void (*)();

std::string DlError() {
    const char* text = dlerror();
    return text ? text : "unknown error";
}

} // namespace

ModuleLoader::~ModuleLoader() {
    Unload();
}

bool ModuleLoader::Load(const std::string& path, const std::string& moduleName) {
    Unload();
    m_lastError.clear();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        m_lastError = "cannot open " + path + ": " + DlError();
        return false;
    }
    const std::string attachName = moduleName + "Attach";
    auto attach = reinterpret_cast<AttachEntry>(dlsym(handle, attachName.c_str()));
    if (!attach) {
        m_lastError = path + " has no start-up entry " + attachName;
        dlclose(handle);
        return false;
    }
    if (!attach(handle)) {
        m_lastError = "the start-up of " + path + " refused the load";
        dlclose(handle);
        return false;
    }
    m_handle = handle;
    m_moduleName = moduleName;
    return true;
}

void ModuleLoader::Unload() {
    if (!m_handle)
        return;
    const std::string detachName = m_moduleName + "Detach";
    if (auto detach = reinterpret_cast<DetachEntry>(dlsym(m_handle, detachName.c_str())))
        detach();
    dlclose(m_handle);
    m_handle = nullptr;
    m_moduleName.clear();
}

void* ModuleLoader::GetSymbol(const char* name) const {
    if (!m_handle || !name)
        return nullptr;
    return dlsym(m_handle, name);
}
