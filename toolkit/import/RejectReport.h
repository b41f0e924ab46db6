#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace tavproc {

// Why an import dropped a line or an epoch.
enum class RejectReason : int {
    NoFix = 0,      // a position sentence or record that says it has no fix
    BadChecksum,    // an NMEA checksum that does not match the sentence
    Garbled,        // a field that cannot be read, or a damaged line
    TimeBackwards,  // a time stamp before (or, for records, equal to) the one before it
    TimeOutOfRange, // a time stamp outside the years the import accepts (TimeSpan)
    Count
};

// The lines an import rejected: per reason the count and the first line numbers.
class RejectReport {
public:
    static constexpr std::size_t FIRST_LINES = 10;

    void Add(RejectReason reason, std::size_t line);

    std::size_t Count(RejectReason reason) const;
    std::size_t Total() const;
    // The first FIRST_LINES line numbers of that reason, in the order met.
    const std::vector<std::size_t>& FirstLines(RejectReason reason) const;

    // "no fix", "bad checksum", "garbled", "time backwards", "time out of range".
    static const char* Name(RejectReason reason);
    // One line per reason that occurred: "  no fix: 12 (lines 3, 5, 9, ...)".
    std::string Describe() const;

private:
    struct Entry {
        std::size_t count = 0;
        std::vector<std::size_t> lines;
    };
    std::array<Entry, static_cast<std::size_t>(RejectReason::Count)> m_entries;
};

} // namespace tavproc
