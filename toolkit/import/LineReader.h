#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tavproc {

// The lines of a text file held in memory, with their numbers. A line ends at '\n'; a '\r'
// before it is dropped. Bytes of any value pass through: binary content mixed into a log comes
// back as (parts of) lines for the importer to judge.
class LineReader {
public:
    // Called now and then while reading with the part of the text read so far (0..1).
    using Progress = std::function<void(double)>;

    // Reads the whole file; false with a reason naming the file when it cannot be read.
    bool Open(const std::string& path, std::string& error);
    // Takes text directly (tests, simulated logs).
    void SetText(std::string text);

    // The next line, or false at the end.
    bool Next(std::string_view& line);
    // Number of the line given last (1-based; 0 before the first).
    std::size_t LineNumber() const { return m_lineNumber; }
    // Starts again from the first line.
    void Rewind();

    const std::string& Text() const { return m_text; }
    void SetProgress(Progress progress) { m_progress = std::move(progress); }

private:
    std::string m_text;
    std::size_t m_pos = 0;
    std::size_t m_lineNumber = 0;
    Progress m_progress;
};

} // namespace tavproc
