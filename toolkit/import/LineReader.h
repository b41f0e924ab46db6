#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tavproc {

// The lines of a text held in memory, with their numbers. Bytes of any value pass through:
// binary content mixed into a log comes back as (parts of) lines for the importer to judge.
//
// A line ends at LF or CRLF. A text that ends its lines with CR alone (more lone CRs than LFs)
// is read with CR, CRLF and LF as line ends; elsewhere a lone CR (a byte of binary content, say)
// stays inside its line, so that line numbers agree with those of other tools.
class LineReader {
public:
    // Called now and then while reading with the part of the text read so far (0..1), and with
    // 1 once the last line has been given.
    using Progress = std::function<void(double)>;
    // Called when opening the input has to wait: a FIFO that nothing writes to yet.
    using Waiting = std::function<void()>;

    LineReader() = default;
    // A reader over text that another owns and keeps (a second pass over a reader's text).
    explicit LineReader(std::string_view text);
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Reads the whole input: a file, or a stream (a FIFO, a pipe such as /dev/stdin, a device)
    // up to its end; "-" is the standard input. A FIFO without a writer is waited for, as `cat`
    // waits (after telling `waiting`). False with a reason naming the input when it cannot be
    // read.
    bool Open(const std::string& path, std::string& error, const Waiting& waiting = nullptr);
    // Takes text directly (tests, simulated logs).
    void SetText(std::string text);

    // The next line, or false at the end.
    bool Next(std::string_view& line) {
        // The usual line, here: one that ends with LF (or CRLF) in a text that does not end its
        // lines with CR alone, and after which the progress hears nothing.
        if (!m_crLines && m_pos < m_text.size() && (m_lineNumber & 0x3FFF) != 0x3FFF) {
            const char* start = m_text.data() + m_pos;
            const void* lf = std::memchr(start, '\n', m_text.size() - m_pos);
            if (lf) {
                std::size_t length = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
                m_pos += length + 1;
                if (length > 0 && start[length - 1] == '\r')
                    --length;
                line = std::string_view(start, length);
                ++m_lineNumber;
                return true;
            }
        }
        return NextLine(line);
    }
    // Number of the line given last (1-based; 0 before the first).
    std::size_t LineNumber() const { return m_lineNumber; }
    // Bytes of the text before the next line.
    std::size_t Offset() const { return m_pos; }
    // Starts again from the first line.
    void Rewind();

    std::string_view Text() const { return m_text; }

    // For a reader that finds the ends of lines itself. True when every line ends at LF (or
    // CRLF), not at a lone CR.
    bool LfLines() const { return !m_crLines; }
    // The text from the next line on.
    std::string_view Rest() const { return m_text.substr(m_pos); }
    // Goes past the next line, which is `length` bytes long with its LF, as Next would.
    void Skip(std::size_t length) {
        m_pos += length;
        ++m_lineNumber;
        if (m_progress && (m_lineNumber & 0x3FFF) == 0)
            m_progress(static_cast<double>(m_pos) / static_cast<double>(m_text.size()));
    }
    void SetProgress(Progress progress) { m_progress = std::move(progress); }

    // The name an input path has in messages: "standard input" for "-".
    static std::string InputName(const std::string& path);

private:
    // Next for every line.
    bool NextLine(std::string_view& line);
    void Take(std::string_view text);

    std::string m_storage;            // the text, when this reader owns it
    std::unique_ptr<char[]> m_buffer; // or here: the text of a regular file read whole
    std::string_view m_text;
    bool m_crLines = false; // lone CRs end lines
    std::size_t m_pos = 0;
    std::size_t m_lineNumber = 0;
    bool m_finished = false; // the end was reported to the progress
    Progress m_progress;
};

} // namespace tavproc
