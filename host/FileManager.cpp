#include "host/FileManager.h"

namespace DAX {

FileManager& FileManager::GetFileManager() {
    static FileManager manager;
    return manager;
}

FileManager::~FileManager() = default;

FileAccess* FileManager::OpenFile(const CString& name, bool, UserInfoController*, bool) {
    auto it = m_files.find(name);
    if (it == m_files.end()) {
        m_lastError = CString("cannot open survey data file '" + name.str() + "': no such file");
        return nullptr;
    }
    ++it->second.count;
    return it->second.access.get();
}

bool FileManager::CloseFile(FileAccess*& access) {
    if (!access)
        return false;
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        if (it->second.access.get() != access)
            continue;
        access = nullptr;
        if (--it->second.count == 0)
            m_files.erase(it);
        return true;
    }
    return false;
}

FileAccess* FileManager::CreateFile(const CString& name) {
    if (name.IsEmpty()) {
        m_lastError = CString("cannot create a survey data file without a name");
        return nullptr;
    }
    if (m_files.count(name)) {
        m_lastError = CString("cannot create survey data file '" + name.str() + "': it is open");
        return nullptr;
    }
    Entry& entry = m_files[name];
    entry.access.reset(new FileAccess(name));
    entry.count = 1;
    return entry.access.get();
}

int FileManager::GetOpenCount(const CString& name) const {
    auto it = m_files.find(name);
    return it == m_files.end() ? 0 : it->second.count;
}

} // namespace DAX
