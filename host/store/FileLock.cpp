#include "host/store/FileLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace DAX {

namespace {

// The files this process holds open, by device and inode: true for an editor, false for a
// reader. One file manager at a time opens a file. Never destroyed: the program's file manager, a
// static made before them, releases its locks at exit after statics made later are gone.
std::mutex& LockedMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

std::map<std::pair<dev_t, ino_t>, bool>& LockedFiles() {
    static auto* files = new std::map<std::pair<dev_t, ino_t>, bool>;
    return *files;
}

// Opens the file at `path` unless a file manager of this program holds it; the caller holds
// LockedMutex(). The messages name what the holder does, as seen by one who edits (`editing`) or
// reads. -1 with `error` telling why.
int OpenUnheld(const std::string& path, bool editing, struct stat& st, std::string& error) {
    if (::stat(path.c_str(), &st) != 0) {
        error = std::strerror(errno);
        return -1;
    }
    auto held = LockedFiles().find({st.st_dev, st.st_ino});
    if (held != LockedFiles().end()) {
        if (held->second == editing)
            error = "it is open already in another file manager of this program";
        else
            error = held->second ? "it is open for editing in another file manager of this program"
                                 : "it is open for reading in another file manager of this program";
        return -1;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        error = std::strerror(errno);
    return fd;
}

} // namespace

FileLock::~FileLock() {
    Release();
}

bool FileLock::Acquire(const std::string& path, std::string& error) {
    Release();
    std::lock_guard<std::mutex> guard(LockedMutex());
    struct stat st {};
    int fd = OpenUnheld(path, true, st, error);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            error = std::string("cannot lock it: ") + std::strerror(errno);
        } else if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
            // Only readers hold it: they keep an editor out while they read.
            error = "it is being read by another program (try again when that is done)";
        } else {
            error = "it is open for editing in another program";
        }
        ::close(fd);
        return false;
    }
    Hold(fd, st, true);
    return true;
}

bool FileLock::AcquireForReading(const std::string& path, bool& edited, std::string& error) {
    Release();
    edited = false;
    std::lock_guard<std::mutex> guard(LockedMutex());
    struct stat st {};
    int fd = OpenUnheld(path, false, st, error);
    if (fd < 0)
        return false;
    // Where the file system takes no flock (ENOLCK on some network file systems), the reader
    // reads as beside an editor, through SQLite's own locks.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
        edited = true;
    Hold(fd, st, false);
    return true;
}

void FileLock::Hold(int fd, const struct stat& st, bool editing) {
    m_fd = fd;
    m_device = st.st_dev;
    m_inode = st.st_ino;
    LockedFiles()[{m_device, m_inode}] = editing;
}

void FileLock::Release() {
    if (m_fd < 0)
        return;
    ::close(m_fd); // also gives the flock back
    m_fd = -1;
    std::lock_guard<std::mutex> guard(LockedMutex());
    LockedFiles().erase({m_device, m_inode});
}

} // namespace DAX
