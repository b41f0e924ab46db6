#include "toolkit/import/RejectReport.h"

namespace tavproc {

void RejectReport::Add(RejectReason reason, std::size_t line) {
    Entry& e = m_entries[static_cast<std::size_t>(reason)];
    ++e.count;
    if (e.lines.size() < FIRST_LINES)
        e.lines.push_back(line);
}

std::size_t RejectReport::Count(RejectReason reason) const {
    return m_entries[static_cast<std::size_t>(reason)].count;
}

std::size_t RejectReport::Total() const {
    std::size_t total = 0;
    for (const Entry& e : m_entries)
        total += e.count;
    return total;
}

const std::vector<std::size_t>& RejectReport::FirstLines(RejectReason reason) const {
    return m_entries[static_cast<std::size_t>(reason)].lines;
}

const char* RejectReport::Name(RejectReason reason) {
    switch (reason) {
    case RejectReason::NoFix:
        return "no fix";
    case RejectReason::BadChecksum:
        return "bad checksum";
    case RejectReason::Garbled:
        return "garbled";
    case RejectReason::TimeBackwards:
        return "time backwards";
    case RejectReason::TimeOutOfRange:
        return "time out of range";
    case RejectReason::Count:
        break;
    }
    return "?";
}

std::string RejectReport::Describe() const {
    std::string text;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        if (e.count == 0)
            continue;
        text += "  ";
        text += Name(static_cast<RejectReason>(i));
        text += ": " + std::to_string(e.count) + (e.lines.size() == 1 ? " (line " : " (lines ");
        for (std::size_t k = 0; k < e.lines.size(); ++k)
            text += (k ? ", " : "") + std::to_string(e.lines[k]);
        if (e.count > e.lines.size())
            text += ", ...";
        text += ")\n";
    }
    return text;
}

} // namespace tavproc
