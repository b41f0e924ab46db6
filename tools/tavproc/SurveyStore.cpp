#include "tavproc/SurveyStore.h"

#include "host/FileManager.h"
#include "tavproc/ImportWriter.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tavproc {

namespace {

bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string Folder(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string TemporaryName(const std::string& path) {
    static std::atomic<int> counter{0};
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + base + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter++);
}

} // namespace

SurveyStore::~SurveyStore() {
    if (!m_temporary.empty())
        Abort();
    else
        Close();
}

bool SurveyStore::IsSurveyFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[16] = {};
    in.read(magic, sizeof magic);
    return in.gcount() == 16 && std::memcmp(magic, "SQLite format 3\0", 16) == 0;
}

void SurveyStore::RemoveTemporary(const std::string& name) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        std::remove((name + suffix).c_str());
}

bool SurveyStore::Create(const std::string& path, bool overwrite, std::string& error) {
    Close();
    if (path.empty()) {
        error = "no survey file name given";
        return false;
    }
    if (Exists(path) && !overwrite) {
        error = "'" + path + "' exists already (give --force to replace it)";
        return false;
    }
    std::string folder = Folder(path);
    if (::access(folder.c_str(), W_OK) != 0) {
        error = "cannot write into '" + folder + "': " + std::strerror(errno);
        return false;
    }
    std::string temporary = TemporaryName(path);
    m_access = DAX::FileManager::GetFileManager().CreateFile(temporary.c_str());
    if (!m_access) {
        error = DAX::FileManager::GetFileManager().GetLastError().str();
        return false;
    }
    m_path = path;
    m_temporary = temporary;
    return true;
}

bool SurveyStore::Commit(std::string& error) {
    if (m_temporary.empty() || !m_access) {
        error = "no survey file is being made";
        return false;
    }
    DAX::FileManager& manager = DAX::FileManager::GetFileManager();
    if (!manager.CloseFile(m_access)) {
        error = "cannot write survey file '" + m_path + "': " + manager.GetLastError().str();
        Abort();
        return false;
    }
    std::string temporary = m_temporary;
    // The database and its log must be one closed file before the file is moved.
    if (manager.GetOpenCount(temporary.c_str()) > 0) {
        error = "cannot write survey file '" + m_path + "': it is still open";
        return false;
    }
    m_temporary.clear();
    if (!Exists(temporary)) {
        error = "cannot write survey file '" + m_path + "': it is not on disk";
        return false;
    }
    // A file replaced (--force) may have left its log beside it; SQLite would read that log
    // into the new file.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        std::remove((m_path + suffix).c_str());
    if (std::rename(temporary.c_str(), m_path.c_str()) != 0) {
        error = "cannot write survey file '" + m_path + "': " + std::strerror(errno);
        RemoveTemporary(temporary);
        return false;
    }
    return true;
}

void SurveyStore::Abort() {
    if (m_access)
        DAX::FileManager::GetFileManager().CloseFile(m_access);
    if (!m_temporary.empty())
        RemoveTemporary(m_temporary);
    m_temporary.clear();
}

bool SurveyStore::Open(const std::string& path, std::string& error) {
    return OpenFile(path, false, error);
}

bool SurveyStore::OpenForReading(const std::string& path, std::string& error) {
    return OpenFile(path, true, error);
}

bool SurveyStore::OpenFile(const std::string& path, bool forReading, std::string& error) {
    Close();
    if (!Exists(path)) {
        error = "cannot open '" + path + "': " + std::strerror(ENOENT);
        return false;
    }
    DAX::FileManager& manager = DAX::FileManager::GetFileManager();
    m_access = forReading ? manager.OpenFileForReading(path.c_str())
                          : manager.OpenFile(path.c_str(), true, nullptr, true);
    if (!m_access || !m_access->GetFileOpenStatus()) {
        if (m_access)
            manager.CloseFile(m_access);
        error = IsSurveyFile(path) ? manager.GetLastError().str()
                                   : "'" + path + "' is not a survey data file";
        return false;
    }
    m_path = path;
    return true;
}

bool SurveyStore::OpenOrImport(const std::string& path, const ImportOptions& options,
                               bool& imported, std::string& error, LineReader::Progress progress) {
    return OpenOrImport(path, options, false, imported, error, std::move(progress));
}

bool SurveyStore::ReadOrImport(const std::string& path, const ImportOptions& options,
                               bool& imported, std::string& error, LineReader::Progress progress) {
    return OpenOrImport(path, options, true, imported, error, std::move(progress));
}

bool SurveyStore::OpenOrImport(const std::string& path, const ImportOptions& options,
                               bool forReading, bool& imported, std::string& error,
                               LineReader::Progress progress) {
    imported = false;
    if (!Exists(path)) {
        error = "cannot open '" + path + "': " + std::strerror(ENOENT);
        return false;
    }
    if (IsSurveyFile(path))
        return OpenFile(path, forReading, error);
    ImportData data;
    if (!Importer::ImportFile(path, options, data, error, std::move(progress)))
        return false;
    if (!CreateInMemory(path, error))
        return false;
    if (!ImportWriter::Write(data, *m_access, error)) {
        Close();
        return false;
    }
    m_path = path;
    imported = true;
    return true;
}

bool SurveyStore::CreateInMemory(const std::string& name, std::string& error) {
    Close();
    static std::atomic<int> counter{0};
    std::string memory = "mem:" + name + "#" + std::to_string(counter++);
    m_access = DAX::FileManager::GetFileManager().CreateFile(memory.c_str());
    if (!m_access) {
        error = DAX::FileManager::GetFileManager().GetLastError().str();
        return false;
    }
    m_path = name;
    return true;
}

void SurveyStore::Close() {
    if (m_access)
        DAX::FileManager::GetFileManager().CloseFile(m_access);
    m_access = nullptr;
}

} // namespace tavproc
