#include "host/FileManager.h"

#include "host/ProcessingSubKeys.h"
#include "host/SubscriptionManager.h"
#include "host/store/SqliteStore.h"

#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>

namespace DAX {

namespace {
const char* const kMemoryPrefix = "mem:";

CString Message(const char* action, const CString& name, const std::string& reason) {
    return CString(std::string("cannot ") + action + " survey data file '" + name.str() +
                   "': " + reason);
}
} // namespace

FileManager& FileManager::GetFileManager() {
    static FileManager manager;
    return manager;
}

FileManager::FileManager() {
    m_sendHook = SubscriptionManager::Instance().AddSendHook(
        [this](int code, const CString& key, const NotificationInfo*) {
            if (code != NOTIFY_DATARANGE_CODE || key != ProcessingSubKeys::DATARANGE_CHANGED)
                return;
            for (auto& file : m_files)
                if (!file.second.access->CommitsHeld())
                    file.second.access->Commit();
        });
}

FileManager::~FileManager() {
    SubscriptionManager::Instance().RemoveSendHook(m_sendHook);
    CommitAll();
}

bool FileManager::IsMemoryName(const CString& name) {
    return name.str().compare(0, std::char_traits<char>::length(kMemoryPrefix), kMemoryPrefix) == 0;
}

CString FileManager::KeyOf(const CString& name) {
    if (IsMemoryName(name) || name.IsEmpty())
        return name;
    std::error_code ec;
    std::filesystem::path path = std::filesystem::weakly_canonical(
        std::filesystem::absolute(std::filesystem::path(name.str()), ec), ec);
    return ec ? name : CString(path.string());
}

CString FileManager::KeyOfOpen(const CString& name) const {
    auto alias = m_aliases.find(name);
    return alias != m_aliases.end() ? alias->second : KeyOf(name);
}

FileAccess* FileManager::OpenFile(const CString& name, bool, UserInfoController*, bool) {
    return Open(name, false);
}

FileAccess* FileManager::OpenFileForReading(const CString& name) {
    return Open(name, true);
}

FileAccess* FileManager::Open(const CString& name, bool forReading) {
    CString key = KeyOfOpen(name);
    auto it = m_files.find(key);
    if (it != m_files.end()) {
        ++it->second.count;
        m_aliases[name] = key;
        return it->second.access.get();
    }
    if (IsMemoryName(name) || name.IsEmpty()) {
        m_lastError = Message("open", name, "no such file");
        return nullptr;
    }
    std::string reason;
    std::unique_ptr<SqliteStore> store = forReading ? SqliteStore::OpenForReading(key.str(), reason)
                                                    : SqliteStore::Open(key.str(), reason);
    std::unique_ptr<FileAccess> access;
    if (store) {
        access.reset(new FileAccess(name));
        if (!access->AttachStore(std::move(store), reason))
            access.reset();
    }
    if (!access) {
        m_lastError = Message(forReading ? "read" : "open", name, reason);
        return nullptr;
    }
    Entry& entry = m_files[key];
    entry.access = std::move(access);
    entry.count = 1;
    m_aliases[name] = key;
    return entry.access.get();
}

FileAccess* FileManager::OpenAgain(FileAccess* access) {
    auto it = EntryOf(access);
    if (it == m_files.end())
        return nullptr;
    ++it->second.count;
    return access;
}

bool FileManager::CloseFile(FileAccess*& access) {
    auto it = EntryOf(access);
    if (it == m_files.end())
        return false;
    access = nullptr;
    if (--it->second.count > 0)
        return true;
    bool committed = it->second.access->Commit();
    if (!committed)
        m_lastError = it->second.access->GetLastError();
    for (auto alias = m_aliases.begin(); alias != m_aliases.end();)
        alias = alias->second == it->first ? m_aliases.erase(alias) : std::next(alias);
    m_files.erase(it);
    return committed;
}

std::map<CString, FileManager::Entry>::iterator FileManager::EntryOf(const FileAccess* access) {
    if (!access)
        return m_files.end();
    auto it = m_files.begin();
    while (it != m_files.end() && it->second.access.get() != access)
        ++it;
    return it;
}

FileAccess* FileManager::CreateFile(const CString& name) {
    if (name.IsEmpty()) {
        m_lastError = CString("cannot create a survey data file without a name");
        return nullptr;
    }
    CString key = KeyOf(name);
    if (m_files.count(key)) {
        m_lastError = Message("create", name, "it is open");
        return nullptr;
    }
    std::unique_ptr<FileAccess> access(new FileAccess(name));
    if (!IsMemoryName(name)) {
        std::string reason;
        std::unique_ptr<SqliteStore> store = SqliteStore::Create(key.str(), reason);
        if (!store || !access->AttachStore(std::move(store), reason)) {
            m_lastError = Message("create", name, reason);
            return nullptr;
        }
    }
    Entry& entry = m_files[key];
    entry.access = std::move(access);
    entry.count = 1;
    m_aliases[name] = key;
    return entry.access.get();
}

bool FileManager::CommitAll() {
    bool all = true;
    for (auto& file : m_files)
        all = file.second.access->Commit() && all;
    return all;
}

int FileManager::GetOpenCount(const CString& name) const {
    auto it = m_files.find(KeyOfOpen(name));
    return it == m_files.end() ? 0 : it->second.count;
}

} // namespace DAX
