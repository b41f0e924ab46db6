#include "toolkit/common/OutputFile.h"

#include "host/store/FileLock.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <streambuf>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavproc {

namespace {

const char* const COMPANIONS[] = {"-wal", "-shm", "-journal"};

// The temporary files of this process, removed by a signal that ends it. Fixed storage, so that
// the handler reads it without allocating; a slot is filled before it is marked used.
constexpr int SLOTS = 16;
constexpr std::size_t LONGEST = PATH_MAX;

struct Slot {
    std::atomic<bool> used{false};
    bool companions = false;
    char path[LONGEST] = {};
};

Slot g_slots[SLOTS];
std::mutex g_slotMutex;

const int HANDLED[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[3];

void RemoveWithCompanions(const char* path, bool companions) {
    ::unlink(path);
    if (!companions)
        return;
    char name[LONGEST + 16];
    std::size_t n = std::strlen(path);
    for (const char* suffix : COMPANIONS) {
        std::size_t m = std::strlen(suffix);
        std::memcpy(name, path, n);
        std::memcpy(name + n, suffix, m + 1);
        ::unlink(name);
    }
}

void OnSignal(int signal) {
    for (Slot& slot : g_slots)
        if (slot.used.load(std::memory_order_acquire))
            RemoveWithCompanions(slot.path, slot.companions);
    // Then the signal does what it did before: by default it ends the program.
    for (std::size_t i = 0; i < sizeof HANDLED / sizeof HANDLED[0]; ++i)
        if (HANDLED[i] == signal)
            ::sigaction(signal, &g_previous[i], nullptr);
    ::raise(signal);
}

// Signals that would end the program are caught; one that is ignored or handled by someone else
// (or already by this) is left alone. Called with the slots' mutex held.
void InstallHandlers() {
    for (std::size_t i = 0; i < sizeof HANDLED / sizeof HANDLED[0]; ++i) {
        struct sigaction previous {};
        if (::sigaction(HANDLED[i], nullptr, &previous) != 0)
            continue;
        if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL)
            continue;
        g_previous[i] = previous;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        for (int other : HANDLED)
            sigaddset(&action.sa_mask, other);
        ::sigaction(HANDLED[i], &action, nullptr);
    }
}

int Register(const std::string& path, bool companions) {
    if (path.size() + 1 > LONGEST)
        return -1;
    std::lock_guard<std::mutex> guard(g_slotMutex);
    InstallHandlers();
    for (int i = 0; i < SLOTS; ++i) {
        Slot& slot = g_slots[i];
        if (slot.used.load(std::memory_order_relaxed))
            continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.companions = companions;
        slot.used.store(true, std::memory_order_release);
        return i;
    }
    return -1;
}

void Unregister(int& slot) {
    if (slot < 0)
        return;
    std::lock_guard<std::mutex> guard(g_slotMutex);
    g_slots[slot].used.store(false, std::memory_order_release);
    slot = -1;
}

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd))
        return path;
    return std::string(cwd) + "/" + path;
}

std::string TemporaryPrefix(const std::string& final) {
    return "." + BaseOf(final) + ".tmp-";
}

// ".NAME.tmp-PID-" and twelve letters or digits no one can guess.
std::string TemporaryName(const std::string& final) {
    static const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mutex mutex;
    static std::random_device device;
    std::string token(12, 'x');
    {
        std::lock_guard<std::mutex> guard(mutex);
        std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof LETTERS) - 2);
        for (char& c : token)
            c = LETTERS[pick(device)];
    }
    std::string folder = FolderOf(Absolute(final));
    return (folder == "/" ? "" : folder) + "/" + TemporaryPrefix(final) +
           std::to_string(::getpid()) + "-" + token;
}

// Removes the temporary files beside `final` whose process has ended: what an output killed
// before it could clean up (SIGKILL, a power cut) left.
void RemoveStale(const std::string& final) {
    const std::string folder = FolderOf(final);
    const std::string prefix = TemporaryPrefix(final);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::size_t at = prefix.size(), digits = 0;
        long pid = 0;
        while (at < name.size() && name[at] >= '0' && name[at] <= '9' && digits < 10) {
            pid = pid * 10 + (name[at++] - '0');
            ++digits;
        }
        if (digits == 0 || digits >= 10 || at >= name.size() || name[at++] != '-')
            continue;
        std::size_t token = at;
        while (at < name.size() && std::isalnum(static_cast<unsigned char>(name[at])))
            ++at;
        std::string suffix = name.substr(at);
        if (at == token ||
            !(suffix.empty() || suffix == "-wal" || suffix == "-shm" || suffix == "-journal"))
            continue;
        if (pid == static_cast<long>(::getpid()))
            continue;
        // Only a process that does not exist is known to be gone; one of another user exists.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        stale.push_back(folder + "/" + name);
    }
    ::closedir(dir);
    for (const std::string& path : stale) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(path.c_str());
    }
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

// What is at an output's path, and whether it may be written there.
struct Inspection {
    std::string final; // where the file goes
    bool exists = false;
    struct stat st {};
};

bool Inspect(const std::string& path, const OutputRules& rules, Inspection& found,
             std::string& error) {
    std::string base = BaseOf(path);
    if (base.empty() || base == "." || base == "..") {
        error = "cannot write '" + path + "': it names a folder, not a file";
        return false;
    }
    const std::string refuse = "refusing to write over '" + path + "': ";
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            error = "cannot write '" + path + "': " + std::strerror(errno);
            return false;
        }
        found.final = path;
        found.exists = false;
        return true;
    }
    const bool link = S_ISLNK(st.st_mode);
    if (link && ::stat(path.c_str(), &st) != 0) {
        error = refuse + (errno == ENOENT ? std::string("it is a symbolic link to nothing")
                                          : std::strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = refuse + "it is " + (link ? "a symbolic link to " : "") + KindOf(st.st_mode) +
                ", not a regular file";
        return false;
    }
    for (const OutputRules::Kept& kept : rules.kept)
        if (kept.device == st.st_dev && kept.inode == st.st_ino) {
            error = refuse + "it is " + kept.role;
            return false;
        }
    if (!rules.force) {
        error = "'" + path + "' exists already (give --force to replace it)";
        return false;
    }
    found.final = path;
    if (link) {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved) {
            error = "cannot write '" + path + "': " + std::strerror(errno);
            return false;
        }
        found.final = resolved;
        std::free(resolved);
    }
    found.exists = true;
    found.st = st;
    // A file open for editing would go on being edited unseen by anyone; it is refused now,
    // before the output is made, and again when it is replaced.
    DAX::FileLock lock;
    std::string why;
    if (!lock.Acquire(found.final, why)) {
        error = "refusing to replace '" + path + "': " + why;
        return false;
    }
    return true;
}

} // namespace

void OutputRules::Keep(const std::string& path, const std::string& role) {
    // "-" reads standard input, which may be a file redirected there.
    const std::string file = path == "-" ? "/dev/stdin" : path;
    struct stat st {};
    if (file.empty() || ::stat(file.c_str(), &st) != 0)
        return;
    kept.push_back({st.st_dev, st.st_ino, role});
}

void OutputRules::KeepSurvey(const std::string& path, const std::string& role) {
    Keep(path, role);
    for (const char* suffix : COMPANIONS)
        Keep(path + suffix, role);
}

// Writes to a descriptor through a buffer, checking every write; the first failure is kept.
// Pieces at least as large as the buffer go to the descriptor as they are. The file's pages are
// handed to the disk as they fill (a hint; Commit's fsync still makes them durable), so that
// the sync at the end finds little left to write.
class OutputFile::Buffer : public std::streambuf {
public:
    explicit Buffer(int fd) : m_fd(fd), m_data(1 << 16) {
        setp(m_data.data(), m_data.data() + m_data.size());
    }
    int Error() const { return m_error; }

protected:
    int_type overflow(int_type c) override {
        if (!Drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const std::size_t size = static_cast<std::size_t>(n);
        if (size < m_data.size())
            return std::streambuf::xsputn(s, n);
        // Nothing written when a write fails: the stream takes it as a failure.
        return Drain() && WriteAll(s, size) ? n : 0;
    }
    int sync() override { return Drain() ? 0 : -1; }

private:
    bool Drain() {
        if (!WriteAll(pbase(), static_cast<std::size_t>(pptr() - pbase())))
            return false;
        setp(m_data.data(), m_data.data() + m_data.size());
        return true;
    }
    bool WriteAll(const char* at, std::size_t left) {
        if (m_error != 0)
            return false;
        while (left > 0) {
            ssize_t n = ::write(m_fd, at, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_error = n < 0 ? errno : EIO;
                return false;
            }
            at += n;
            left -= static_cast<std::size_t>(n);
            m_written += static_cast<std::size_t>(n);
        }
        StartWriteback();
        return true;
    }
    // Starts the disk writes of what was written since the last start, every 4 MiB.
    // Its failure is no failure of the output: the sync reports what truly fails.
    void StartWriteback() {
#ifdef __linux__
        constexpr std::size_t STEP = std::size_t(4) << 20;
        if (m_written - m_handed < STEP)
            return;
        ::sync_file_range(m_fd, static_cast<off_t>(m_handed),
                          static_cast<off_t>(m_written - m_handed), SYNC_FILE_RANGE_WRITE);
        m_handed = m_written;
#endif
    }

    int m_fd;
    std::vector<char> m_data;
    int m_error = 0;
    std::size_t m_written = 0; // bytes written to the descriptor
    std::size_t m_handed = 0;  // of them, the ones whose disk writes have been started
};

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
    Abort();
}

bool OutputFile::Check(const std::string& path, const OutputRules& rules, std::string& error) {
    Inspection found;
    return Inspect(path, rules, found, error);
}

bool OutputFile::Prepare(const std::string& path, const OutputRules& rules, bool companions,
                         std::string& error) {
    Abort();
    Inspection found;
    if (!Inspect(path, rules, found, error))
        return false;
    m_path = path;
    m_final = found.final;
    m_existed = found.exists;
    m_device = found.st.st_dev;
    m_inode = found.st.st_ino;
    m_mode = found.st.st_mode & 07777;
    m_companions = companions;
    RemoveStale(m_final);
    return true;
}

std::string OutputFile::Failure(const std::string& why) const {
    return "cannot write '" + m_path + "': " + why;
}

bool OutputFile::Open(const std::string& path, const OutputRules& rules, std::string& error) {
    if (!Prepare(path, rules, false, error))
        return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryName(m_final);
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            error = Failure(std::strerror(errno));
            return false;
        }
        m_fd = fd;
        m_temporary = name;
        m_slot = Register(m_temporary, false);
        break;
    }
    if (m_fd < 0) {
        error = Failure("no free temporary name beside it");
        return false;
    }
    if (m_existed && ::fchmod(m_fd, m_mode) != 0) {
        error = Failure(std::strerror(errno));
        Abort();
        return false;
    }
    m_buffer = std::make_unique<Buffer>(m_fd);
    m_stream = std::make_unique<std::ostream>(m_buffer.get());
    return true;
}

std::ostream& OutputFile::Stream() {
    if (!m_stream) {
        // Not open: a stream that takes nothing.
        m_stream = std::make_unique<std::ostream>(nullptr);
    }
    return *m_stream;
}

bool OutputFile::Reserve(const std::string& path, const OutputRules& rules, std::string& error) {
    if (!Prepare(path, rules, true, error))
        return false;
    m_temporary = TemporaryName(m_final);
    m_slot = Register(m_temporary, true);
    return true;
}

bool OutputFile::SetMode(std::string& error) {
    if (m_existed && !m_temporary.empty() && ::chmod(m_temporary.c_str(), m_mode) != 0) {
        error = Failure(std::strerror(errno));
        return false;
    }
    return true;
}

bool OutputFile::Commit(std::string& error) {
    if (m_temporary.empty()) {
        error = "cannot write '" + m_path + "': nothing is being written";
        return false;
    }
    auto fail = [&](const std::string& why) {
        error = Failure(why);
        Abort();
        return false;
    };
    if (m_fd >= 0) {
        m_stream->flush();
        if (m_buffer->Error() != 0)
            return fail(std::strerror(m_buffer->Error()));
        if (!*m_stream)
            return fail("the output could not be made");
        if (::fsync(m_fd) != 0)
            return fail(std::strerror(errno));
        int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            return fail(std::strerror(errno));
    } else {
        // Made by another writer, which has closed it.
        int fd = ::open(m_temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return fail(std::strerror(errno));
        bool synced = ::fsync(fd) == 0;
        int why = errno;
        ::close(fd);
        if (!synced)
            return fail(std::strerror(why));
    }

    // The target is held locked from the last look at it until it is replaced.
    DAX::FileLock lock;
    if (m_existed) {
        struct stat st {};
        if (::lstat(m_final.c_str(), &st) != 0 || st.st_dev != m_device || st.st_ino != m_inode)
            return fail("it was replaced by another program while this one wrote it");
        std::string why;
        if (!lock.Acquire(m_final, why)) {
            Abort();
            error = "refusing to replace '" + m_path + "': " + why;
            return false;
        }
    }
    // Logs left beside a survey data file replaced would be read into the new file.
    if (m_companions)
        for (const char* suffix : COMPANIONS)
            ::unlink((m_final + suffix).c_str());
    if (m_existed) {
        if (::rename(m_temporary.c_str(), m_final.c_str()) != 0)
            return fail(std::strerror(errno));
    } else {
        // A file made at the path meanwhile is not replaced without --force.
        int rc =
            ::renameat2(AT_FDCWD, m_temporary.c_str(), AT_FDCWD, m_final.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system that cannot rename without replacing: link, which never replaces.
            rc = ::link(m_temporary.c_str(), m_final.c_str());
            if (rc == 0)
                ::unlink(m_temporary.c_str());
        }
        if (rc != 0)
            return fail(errno == EEXIST ? "a file of that name was made while this one was written"
                                        : std::strerror(errno));
    }
    Unregister(m_slot);
    m_temporary.clear();
    lock.Release();
    // The rename reaches the disk with its folder.
    int folder = ::open(FolderOf(m_final).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

void OutputFile::Abort() {
    m_stream.reset();
    m_buffer.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty())
        RemoveWithCompanions(m_temporary.c_str(), m_companions);
    Unregister(m_slot);
    m_temporary.clear();
}

bool OutputFile::WriteWhole(const std::string& path, const std::string& text,
                            const OutputRules& rules, std::string& error) {
    OutputFile file;
    if (!file.Open(path, rules, error))
        return false;
    file.Stream() << text;
    return file.Commit(error);
}

} // namespace tavproc
