#include "toolkit/import/LineReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace tavproc {

namespace {

constexpr long PIPEFS_MAGIC = 0x50495045; // statfs type of pipes made by pipe(2)

// How many bytes of `text` are LF and how many CR, eight bytes at a time: a byte equal to the
// one looked for is a zero byte of the word XOR its pattern, and the zero bytes of a word are
// found exactly (no carries between bytes) and summed per byte lane.
void CountLineEnds(std::string_view text, std::size_t& lf, std::size_t& cr) {
    constexpr std::uint64_t ONES = 0x0101010101010101ull;
    constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full;
    auto zeros = [](std::uint64_t v) { // 1 in the low bit of each zero byte of v
        return (~(((v & LOW7) + LOW7) | v | LOW7)) >> 7;
    };
    auto lanes = [](std::uint64_t sums) { // the sum of the eight byte lanes (each < 256)
        std::uint64_t pairs =
            (sums & 0x00FF00FF00FF00FFull) + ((sums >> 8) & 0x00FF00FF00FF00FFull);
        return static_cast<std::size_t>((pairs * 0x0001000100010001ull) >> 48);
    };
    lf = cr = 0;
    const char* p = text.data();
    std::size_t words = text.size() / 8;
    while (words > 0) {
        // At most 255 words per round, so that no byte lane of the sums overflows.
        std::size_t round = std::min<std::size_t>(words, 255);
        words -= round;
        std::uint64_t lfs = 0, crs = 0;
        for (std::size_t i = 0; i < round; ++i, p += 8) {
            std::uint64_t w = 0;
            std::memcpy(&w, p, 8);
            lfs += zeros(w ^ (ONES * '\n'));
            crs += zeros(w ^ (ONES * '\r'));
        }
        lf += lanes(lfs);
        cr += lanes(crs);
    }
    for (const char* end = text.data() + text.size(); p < end; ++p) {
        lf += *p == '\n';
        cr += *p == '\r';
    }
}

// Reads `fd` to its end, appending to `text`, `chunk` bytes at first. False with errno set on a
// read error.
bool ReadToEnd(int fd, std::string& text, std::size_t chunk) {
    for (;;) {
        std::size_t used = text.size();
        text.resize(used + chunk);
        ssize_t n = ::read(fd, text.data() + used, chunk);
        text.resize(used + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n == 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
        // A file's size made the first chunk; more than that comes in small steps.
        chunk = 1 << 16;
    }
}

int OpenBlocking(const std::string& path) {
    int fd = -1;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens a FIFO without waiting for a writer in the open. When no program writes to it yet, tells
// `waiting` and waits, as `cat` does, until one has written or come and gone. `text` receives
// what was read on the way.
int OpenFifo(const std::string& path, std::string& text, const LineReader::Waiting& waiting) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    auto failed = [fd]() {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    };
    char buffer[1 << 16];
    ssize_t n = -1;
    do
        n = ::read(fd, buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        return failed();
    if (n > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    // A pipe without a name (/dev/stdin of a pipeline) has no writer to wait for once its own
    // has closed: its end is the end of the input.
    struct statfs fs {};
    bool named = !(::fstatfs(fd, &fs) == 0 && fs.f_type == PIPEFS_MAGIC);
    if (n == 0 && named) {
        // No writer: a read of a FIFO opened this way ends at once. Its poll reports data, or
        // the hang-up of a writer that opened since, and nothing before.
        if (waiting)
            waiting();
        pollfd p{fd, POLLIN, 0};
        int ready = 0;
        do
            ready = ::poll(&p, 1, -1);
        while (ready < 0 && errno == EINTR);
        if (ready < 0)
            return failed();
    }
    // A writer is or was there: read on, waiting for its data as a blocking read does.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
        return failed();
    return fd;
}

} // namespace

LineReader::LineReader(std::string_view text) {
    Take(text);
}

std::string LineReader::InputName(const std::string& path) {
    return path == "-" ? "standard input" : "'" + path + "'";
}

bool LineReader::Open(const std::string& path, std::string& error, const Waiting& waiting) {
    auto fail = [&](const std::string& why) {
        error = "cannot read " + InputName(path) + ": " + why;
        return false;
    };
    std::string text;
    int fd = STDIN_FILENO;
    std::size_t chunk = 1 << 16;
    if (path != "-") {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0)
            return fail(std::strerror(errno));
        if (S_ISDIR(info.st_mode))
            return fail("it is a directory");
        // Only a regular file's size says how much it holds; streams are read to their end.
        if (S_ISREG(info.st_mode))
            chunk = static_cast<std::size_t>(info.st_size) + 1;
        fd = S_ISFIFO(info.st_mode) ? OpenFifo(path, text, waiting) : OpenBlocking(path);
        if (fd < 0)
            return fail(std::strerror(errno));
    }
    // A regular file is read into memory of its size (and a byte more, to see its end), which
    // the read fills without the zeros a string would first write; one that has grown since
    // its size was taken is read on to its end.
    std::unique_ptr<char[]> buffer;
    std::size_t used = 0;
    bool read = true;
    if (chunk > 1 << 16) {
        buffer.reset(new char[chunk]);
        while (used < chunk) {
            ssize_t n = ::read(fd, buffer.get() + used, chunk - used);
            if (n == 0)
                break;
            if (n < 0 && errno != EINTR) {
                read = false;
                break;
            }
            used += static_cast<std::size_t>(std::max<ssize_t>(n, 0));
        }
        if (read && used == chunk) {
            text.assign(buffer.get(), used);
            buffer.reset();
        }
    }
    if (read && !buffer)
        read = ReadToEnd(fd, text, chunk);
    int saved = errno;
    if (fd != STDIN_FILENO)
        ::close(fd);
    if (!read)
        return fail(std::strerror(saved));
    if (buffer) {
        // A NUL after the text, as a string keeps one.
        buffer[used] = '\0';
        m_storage.clear();
        m_buffer = std::move(buffer);
        Take(std::string_view(m_buffer.get(), used));
    } else {
        SetText(std::move(text));
    }
    return true;
}

void LineReader::SetText(std::string text) {
    m_buffer.reset();
    m_storage = std::move(text);
    Take(m_storage);
}

void LineReader::Take(std::string_view text) {
    m_text = text;
    m_finished = false;
    // More lone CRs than LFs: a text whose lines end with CR. A text without any CR (the usual
    // one) needs no counts at all.
    m_crLines = false;
    std::size_t lf = 0, cr = 0;
    if (!text.empty() && std::memchr(text.data(), '\r', text.size()) != nullptr)
        CountLineEnds(text, lf, cr);
    if (cr > lf) {
        std::size_t crlf = 0;
        for (std::size_t at = text.find("\r\n"); at != std::string_view::npos;
             at = text.find("\r\n", at + 2))
            ++crlf;
        m_crLines = cr - crlf > lf;
    }
    Rewind();
}

void LineReader::Rewind() {
    m_pos = 0;
    m_lineNumber = 0;
}

bool LineReader::NextLine(std::string_view& line) {
    if (m_pos >= m_text.size()) {
        if (m_progress && !m_finished) {
            m_finished = true;
            m_progress(1.0);
        }
        return false;
    }
    std::size_t end = m_crLines ? m_text.find_first_of("\r\n", m_pos) : m_text.find('\n', m_pos);
    if (end == std::string_view::npos)
        end = m_text.size();
    std::size_t stop = end;
    std::size_t next = end + 1;
    if (!m_crLines && stop > m_pos && m_text[stop - 1] == '\r')
        --stop;
    else if (m_crLines && end + 1 < m_text.size() && m_text[end] == '\r' && m_text[end + 1] == '\n')
        next = end + 2;
    line = m_text.substr(m_pos, stop - m_pos);
    m_pos = std::min(next, m_text.size());
    ++m_lineNumber;
    if (m_progress && (m_lineNumber & 0x3FFF) == 0)
        m_progress(static_cast<double>(m_pos) / static_cast<double>(m_text.size()));
    return true;
}

} // namespace tavproc
