#pragma once

#include "host/CString.h"
#include "host/HostExport.h"

#include <map>
#include <vector>

// The application's data search paths: for each category of data file, the folders in which a
// file given by name alone is looked for, in order.
//
// Category 35 holds the tide-station files. Its folders start as those of the environment
// variable TAVPROC_TIDE_PATH (folders separated by ':', as in PATH); a host sets them with
// SetSearchFolders.
class TAVHOST_API DataSearch {
public:
    static constexpr int CATEGORY_TIDE_STATION = 35;
    static constexpr const char* TIDE_PATH_VARIABLE = "TAVPROC_TIDE_PATH";

    static DataSearch& GetDataSearch();

    DataSearch(const DataSearch&) = delete;
    DataSearch& operator=(const DataSearch&) = delete;

    // Turns `path` into the full path of an existing regular file of the category. An absolute
    // path is kept and must name such a file. A relative one is tried in each search folder of
    // the category in order; the first that holds it gives the full path. False, with `path`
    // unchanged, when none does (the working folder is searched only when listed, as ".").
    bool GetFullPath(int category, CString& path) const;

    void SetSearchFolders(int category, const std::vector<CString>& folders);
    std::vector<CString> GetSearchFolders(int category) const;
    // Sets the tide-station folders from TAVPROC_TIDE_PATH again (none when it is not set).
    void ReadEnvironment();

private:
    DataSearch();
    ~DataSearch();

    std::map<int, std::vector<CString>> m_folders;
};
