#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace DAX {

// Keeps one program at a time editing a survey data file: an exclusive flock(2) on the file,
// held while the file is open for editing. SQLite locks with fcntl(2), which flock does not
// touch, so other programs can still read the file with any SQLite client.
//
// A reader takes a shared flock instead where no program edits the file, and holds it while it
// reads, so that no editor starts (and rewrites the file) under it; where a program edits the
// file, the reader holds no flock and reads through SQLite's own locks.
//
// fcntl locks of a process on a file fall when the process closes any descriptor of that file.
// The lock's descriptor is therefore opened once, never closed before the SQLite connection is,
// and a second open of the same file within this process is refused before any descriptor is
// opened.
class FileLock {
public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // Takes the lock of an editor on the file at `path`. False with `error` telling why.
    bool Acquire(const std::string& path, std::string& error);
    // Opens the file at `path` for a reader: takes the shared lock unless another program edits
    // the file; `edited` tells whether one does, or whether the file system takes no lock (then
    // no lock is held). False with `error` telling why.
    bool AcquireForReading(const std::string& path, bool& edited, std::string& error);
    // Gives the lock back and closes the descriptor.
    void Release();

    // The descriptor, open for reading, while the lock is held (else -1).
    int Descriptor() const { return m_fd; }

private:
    // Keeps `fd`, open on the file `st` describes, and lists the file as held; the caller holds
    // the list's mutex.
    void Hold(int fd, const struct stat& st, bool editing);

    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

} // namespace DAX
