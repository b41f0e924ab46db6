#include "host/store/FileLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace DAX {

namespace {

// The files this process holds a lock on, by device and inode. Never destroyed: the program's
// file manager, a static made before them, releases its locks at exit after statics made
// later are gone.
std::mutex& LockedMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

std::set<std::pair<dev_t, ino_t>>& LockedFiles() {
    static auto* files = new std::set<std::pair<dev_t, ino_t>>;
    return *files;
}

} // namespace

FileLock::~FileLock() {
    Release();
}

bool FileLock::Acquire(const std::string& path, std::string& error) {
    Release();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    std::lock_guard<std::mutex> guard(LockedMutex());
    if (LockedFiles().count({st.st_dev, st.st_ino})) {
        error = "it is open already in another file manager of this program";
        return false;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? "it is open for editing in another program"
                                     : std::string("cannot lock it: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_device = st.st_dev;
    m_inode = st.st_ino;
    LockedFiles().insert({m_device, m_inode});
    return true;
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
