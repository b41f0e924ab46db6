#pragma once

#include <string>
#include <sys/types.h>

namespace DAX {

// Keeps one program at a time editing a survey data file: an exclusive flock(2) on the file,
// held while the file is open. SQLite locks with fcntl(2), which flock does not touch, so other
// programs can still read the file with any SQLite client.
//
// fcntl locks of a process on a file fall when the process closes any descriptor of that file.
// The lock's descriptor is therefore opened once, never closed before the SQLite connection is,
// and a second lock on the same file within this process is refused before any descriptor is
// opened.
class FileLock {
public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // Takes the lock on the file at `path`. False with `error` telling why.
    bool Acquire(const std::string& path, std::string& error);
    // Gives the lock back and closes the descriptor.
    void Release();

    // The descriptor, open for reading, while the lock is held (else -1).
    int Descriptor() const { return m_fd; }

private:
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

} // namespace DAX
