/*
 * Logs the runs and the deletion of a processor as text events and returns the results set for it.
 * The log is held by reference and written even by the destructor, so it must outlive its
 * processors.
 */
#include "support/CountingProcessor.h"

#include <algorithm>
#include <stdexcept>

namespace tavtest {

int ProcessorLog::Count(const std::string& event) const {
    return static_cast<int>(std::count(events.begin(), events.end(), event));
}

std::vector<int> ProcessorLog::Deleted() const {
    const std::string prefix = "delete ";
    std::vector<int> ids;
    // The prefix includes the space, so "delete 12" leaves "12" to convert.
    for (const std::string& e : events)
        if (e.compare(0, prefix.size(), prefix) == 0)
            ids.push_back(std::stoi(e.substr(prefix.size())));
    return ids;
}

CountingProcessor::CountingProcessor(ProcessorLog& log, int id, int operation)
    : m_log(log), m_id(id) {
    SetOperation(operation);
}

CountingProcessor::~CountingProcessor() {
    m_log.events.push_back("delete " + std::to_string(m_id));
}

bool CountingProcessor::DoProcessing() {
    // A throwing run leaves no event in the log, while one that returns false does.
    if (m_throwing)
        throw std::runtime_error("do failed");
    m_log.events.push_back("do " + std::to_string(m_id));
    return m_doResult;
}

bool CountingProcessor::UndoProcessing() {
    if (m_throwing)
        throw std::runtime_error("undo failed");
    m_log.events.push_back("undo " + std::to_string(m_id));
    return m_undoResult;
}

void CountingProcessor::SetResults(bool doResult, bool undoResult) {
    m_doResult = doResult;
    m_undoResult = undoResult;
}

} // namespace tavtest
