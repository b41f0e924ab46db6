#pragma once

#include "host/CString.h"
#include "host/FileAccess.h"
#include "host/HostExport.h"
#include "host/UserInfoController.h"

#include <map>
#include <memory>

namespace DAX {

// The manager of open survey data files. Opening a name that is open already gives the same
// FileAccess and counts the open; CloseFile gives one back, and the last give-back commits the
// file's pending changes and closes it.
//
// A name starting with "mem:" names a file held in memory, which lives from CreateFile to its
// last CloseFile. Any other name is a path on disk of an SQLite survey data file
// (docs/file-format.md); two spellings of one path name the same file. A file on disk is open
// for editing in one manager and one program at a time; other programs may read it meanwhile
// (OpenFileForReading, or any SQLite client).
//
// Every manager commits the pending changes of each of its files when a data-range-changed
// notification (code 10, ProcessingSubKeys::DATARANGE_CHANGED) is sent, before it is
// delivered: one edit, one transaction (except files whose commits are held, see
// FileAccess::HoldCommits).
class TAVHOST_API FileManager {
public:
    // The program's manager, the one the library uses.
    static FileManager& GetFileManager();

    // A manager of its own, apart from the program's: tests use one to read a file afresh.
    FileManager();
    // Commits and closes every file still open.
    ~FileManager();
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // The open file of that name, or null (with GetLastError naming the file and the reason)
    // when it cannot be opened for editing: no such file, not a survey data file, truncated or
    // damaged, of a newer schema version, read-only, in a read-only folder, open for editing
    // elsewhere, or being read by a reader that holds editors off (see OpenFileForReading). A
    // file refused is left as it was. The flags and the controller are not used.
    FileAccess* OpenFile(const CString& name, bool flag, UserInfoController* user, bool flag2);
    // Host API: the file of that name open for reading only, for a program that does not edit
    // it. It needs no write permission on the file or its folder, and it opens while another
    // program edits the file: the access then shows the last commit made before the open, and
    // keeps showing that one (every item it reads comes from the same commit). Its changes fail.
    // A name open already in this manager gives that access, as OpenFile does, whatever it was
    // opened for; OpenFile of a name open for reading gives the reading access. Null (with
    // GetLastError naming the file and the reason) as for OpenFile, except for read-only files
    // and folders and for files another program edits.
    FileAccess* OpenFileForReading(const CString& name);
    // Host API: `access`, which this manager gave, opened once more, as OpenFile of its name
    // would, without looking the name up: the way a copy of what holds an access shares it.
    // Null for a pointer this manager did not give.
    FileAccess* OpenAgain(FileAccess* access);
    // Gives `access` back and sets it to null; the last give-back commits and closes the file.
    // False for a pointer this manager did not give, or when the last give-back could not
    // commit (the file then keeps its state of the last commit; GetLastError tells why).
    bool CloseFile(FileAccess*& access);

    // Host API: makes a new, empty survey data file, open once for the caller: in memory for a
    // "mem:" name, else on disk, where no file of that name may exist. Null (with GetLastError
    // telling why) when a file of that name is open already or cannot be made.
    FileAccess* CreateFile(const CString& name);

    // Commits the pending changes of every open file; false when one could not.
    bool CommitAll();

    // How many opens of the file are outstanding (0 when it is not open).
    int GetOpenCount(const CString& name) const;
    // The reason the last failed OpenFile, CloseFile or CreateFile failed, naming the file.
    const CString& GetLastError() const { return m_lastError; }

    // True for a name of a file held in memory ("mem:...").
    static bool IsMemoryName(const CString& name);

private:
    struct Entry {
        std::unique_ptr<FileAccess> access;
        int count = 0;
    };

    // OpenFile (for editing) and OpenFileForReading.
    FileAccess* Open(const CString& name, bool forReading);
    // The entry of `access` in m_files, else m_files.end().
    std::map<CString, Entry>::iterator EntryOf(const FileAccess* access);
    // The key of a name in m_files: the name itself in memory, the absolute path without "."
    // and ".." and with symbolic links resolved on disk.
    static CString KeyOf(const CString& name);
    // The key of a name: the key it was last opened or created under while that file is open
    // (the library opens a file by its name at every step of an edit, and resolving a path on
    // disk asks the system for each of its folders), else KeyOf.
    CString KeyOfOpen(const CString& name) const;

    std::map<CString, Entry> m_files;
    std::map<CString, CString> m_aliases; // names of open files as given -> their keys
    CString m_lastError;
    int m_sendHook = 0;
};

} // namespace DAX
