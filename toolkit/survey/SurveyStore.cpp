#include "toolkit/survey/SurveyStore.h"

#include "host/FileManager.h"
#include "toolkit/import/ImportWriter.h"

#include <atomic>
#include <cerrno>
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

} // namespace

SurveyStore::~SurveyStore() {
    if (m_output)
        Abort();
    else
        Close();
}

bool SurveyStore::IsSurveyFile(const std::string& path) {
    // Only a regular file can be a database; a stream (a FIFO, a pipe) must not lose the bytes
    // a look would take from it.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    std::ifstream in(path, std::ios::binary);
    char magic[16] = {};
    in.read(magic, sizeof magic);
    return in.gcount() == 16 && std::memcmp(magic, "SQLite format 3\0", 16) == 0;
}

bool SurveyStore::Create(const std::string& path, bool overwrite, std::string& error) {
    OutputRules rules;
    rules.force = overwrite;
    return Create(path, rules, error);
}

bool SurveyStore::Create(const std::string& path, const OutputRules& rules, std::string& error) {
    Close();
    m_output.reset();
    if (path.empty()) {
        error = "no survey file name given";
        return false;
    }
    auto output = std::make_unique<OutputFile>();
    if (!output->Reserve(path, rules, error))
        return false;
    DAX::FileManager& manager = DAX::FileManager::GetFileManager();
    m_access = manager.CreateFile(output->Temporary().c_str());
    m_output = std::move(output);
    m_path = path;
    if (!m_access) {
        error = NamingTarget(manager.GetLastError().str());
        Abort();
        return false;
    }
    // A file replaced keeps its mode; SQLite gives its logs the mode of the file.
    if (!m_output->SetMode(error)) {
        Abort();
        return false;
    }
    return true;
}

std::string SurveyStore::NamingTarget(std::string message) const {
    if (!m_output || m_output->Temporary().empty())
        return message;
    const std::string& temporary = m_output->Temporary();
    for (std::size_t at = message.find(temporary); at != std::string::npos;
         at = message.find(temporary, at + m_path.size()))
        message.replace(at, temporary.size(), m_path);
    return message;
}

bool SurveyStore::Commit(std::string& error) {
    if (!m_output || !m_access) {
        error = "no survey file is being made";
        return false;
    }
    DAX::FileManager& manager = DAX::FileManager::GetFileManager();
    const std::string temporary = m_output->Temporary();
    DAX::FileAccess* access = m_access;
    m_access = nullptr;
    if (!manager.CloseFile(access)) {
        error = NamingTarget(manager.GetLastError().str());
        Abort();
        return false;
    }
    // The database and its log must be one closed file before the file is moved.
    if (manager.GetOpenCount(temporary.c_str()) > 0) {
        error = "cannot write survey file '" + m_path + "': it is still open";
        Abort();
        return false;
    }
    bool moved = m_output->Commit(error);
    m_output.reset();
    return moved;
}

void SurveyStore::Abort() {
    if (m_access)
        DAX::FileManager::GetFileManager().CloseFile(m_access);
    m_access = nullptr;
    if (m_output)
        m_output->Abort();
    m_output.reset();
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
    if (path != "-" && !Exists(path)) {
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
