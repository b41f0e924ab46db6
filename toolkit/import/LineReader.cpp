#include "toolkit/import/LineReader.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace tavproc {

bool LineReader::Open(const std::string& path, std::string& error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = "cannot read '" + path + "': it is a directory";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    std::string text;
    text.resize(static_cast<std::size_t>(info.st_size));
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) {
        error = "cannot read '" + path + "': read error";
        return false;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    SetText(std::move(text));
    return true;
}

void LineReader::SetText(std::string text) {
    m_text = std::move(text);
    Rewind();
}

void LineReader::Rewind() {
    m_pos = 0;
    m_lineNumber = 0;
}

bool LineReader::Next(std::string_view& line) {
    if (m_pos >= m_text.size())
        return false;
    std::size_t end = m_text.find('\n', m_pos);
    if (end == std::string::npos)
        end = m_text.size();
    std::size_t stop = end;
    if (stop > m_pos && m_text[stop - 1] == '\r')
        --stop;
    line = std::string_view(m_text.data() + m_pos, stop - m_pos);
    m_pos = end + 1;
    ++m_lineNumber;
    if (m_progress && (m_lineNumber & 0x3FFF) == 0)
        m_progress(static_cast<double>(m_pos) / static_cast<double>(m_text.size()));
    return true;
}

} // namespace tavproc
