#include "host/DataSearch.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {
bool IsFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}
} // namespace

DataSearch& DataSearch::GetDataSearch() {
    static DataSearch search;
    return search;
}

DataSearch::DataSearch() {
    ReadEnvironment();
}

DataSearch::~DataSearch() = default;

void DataSearch::ReadEnvironment() {
    std::vector<CString> folders;
    if (const char* value = std::getenv(TIDE_PATH_VARIABLE)) {
        std::string list(value);
        std::size_t start = 0;
        while (start <= list.size()) {
            std::size_t end = list.find(':', start);
            if (end == std::string::npos)
                end = list.size();
            if (end > start)
                folders.emplace_back(list.substr(start, end - start));
            start = end + 1;
        }
    }
    SetSearchFolders(CATEGORY_TIDE_STATION, folders);
}

void DataSearch::SetSearchFolders(int category, const std::vector<CString>& folders) {
    m_folders[category] = folders;
}

std::vector<CString> DataSearch::GetSearchFolders(int category) const {
    auto it = m_folders.find(category);
    return it == m_folders.end() ? std::vector<CString>{} : it->second;
}

bool DataSearch::GetFullPath(int category, CString& path) const {
    if (path.IsEmpty())
        return false;
    const fs::path name(path.str());
    if (name.is_absolute())
        return IsFile(name);
    auto it = m_folders.find(category);
    if (it == m_folders.end())
        return false;
    for (const CString& folder : it->second) {
        fs::path candidate = fs::path(folder.str()) / name;
        if (IsFile(candidate)) {
            std::error_code ec;
            fs::path full = fs::absolute(candidate, ec);
            path = CString((ec ? candidate : full).lexically_normal().string());
            return true;
        }
    }
    return false;
}
