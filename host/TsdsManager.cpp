#include "host/TsdsManager.h"

TsdsManager& TsdsManager::GetManager() {
    static TsdsManager manager;
    return manager;
}

TsdsManager::~TsdsManager() = default;

TideStationDataSource* TsdsManager::OpenFile(const CString& path) {
    auto it = m_sources.find(path);
    if (it != m_sources.end()) {
        Entry& entry = it->second;
        // A source kept after its last close may have been changed on disk since.
        if (entry.count == 0 && !entry.source->PrepareSource()) {
            m_sources.erase(it);
        } else {
            ++entry.count;
            return entry.source.get();
        }
    }
    CString error;
    std::unique_ptr<TideStationDataSource> source = TideStationDataSource::Load(path, error);
    if (!source) {
        m_lastError = error;
        return nullptr;
    }
    Entry& entry = m_sources[path];
    entry.source = std::move(source);
    entry.count = 1;
    return entry.source.get();
}

bool TsdsManager::CloseFile(TideStationDataSource* source, bool unload) {
    if (!source)
        return false;
    auto it = m_sources.find(source->GetPath());
    if (it == m_sources.end() || it->second.source.get() != source || it->second.count == 0)
        return false;
    if (--it->second.count == 0 && unload)
        m_sources.erase(it);
    return true;
}

int TsdsManager::GetOpenCount(const CString& path) const {
    auto it = m_sources.find(path);
    return it == m_sources.end() ? 0 : it->second.count;
}
