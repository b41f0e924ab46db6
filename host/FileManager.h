#pragma once

#include "host/CString.h"
#include "host/FileAccess.h"
#include "host/HostExport.h"
#include "host/UserInfoController.h"

#include <map>
#include <memory>

namespace DAX {

// The one manager of open survey data files. Opening a name that is open already gives the same
// FileAccess and counts the open; CloseFile gives one back, and the last give-back closes it.
class TAVHOST_API FileManager {
public:
    static FileManager& GetFileManager();

    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // The open file of that name, or null when no survey data file of that name exists.
    FileAccess* OpenFile(const CString& name, bool flag, UserInfoController* user, bool flag2);
    // Gives `access` back and sets it to null. False for a pointer this manager did not give.
    bool CloseFile(FileAccess*& access);

    // Host API: makes a new, empty survey data file held in memory, open once for the caller.
    // Null (with GetLastError telling why) when a file of that name is open already.
    FileAccess* CreateFile(const CString& name);

    // How many opens of the file are outstanding (0 when it is not open).
    int GetOpenCount(const CString& name) const;
    // The reason the last failed OpenFile or CreateFile failed, naming the file.
    const CString& GetLastError() const { return m_lastError; }

private:
    FileManager() = default;
    ~FileManager();

    struct Entry {
        std::unique_ptr<FileAccess> access;
        int count = 0;
    };

    std::map<CString, Entry> m_files;
    CString m_lastError;
};

} // namespace DAX
