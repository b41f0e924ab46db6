#pragma once

#include "processor/TavDataProcessor.h"

#include <string>
#include <vector>

namespace tavtest {

// What counting processors did, in order: "do 3", "undo 3", "delete 3" for the processor with
// id 3.
struct ProcessorLog {
    std::vector<std::string> events;

    // How many events equal `event`.
    int Count(const std::string& event) const;
    // Ids of the deleted processors, in the order they were deleted.
    std::vector<int> Deleted() const;
};

// A processor that edits nothing and logs its runs and its deletion; its results can be set,
// and its undo can be made to throw.
class CountingProcessor : public TavProc::TavDataProcessor {
public:
    CountingProcessor(ProcessorLog& log, int id, int operation = 0);
    ~CountingProcessor() override;

    bool DoProcessing() override;
    bool UndoProcessing() override;

    void SetResults(bool doResult, bool undoResult);
    void SetThrowing(bool throwing) { m_throwing = throwing; }
    int Id() const { return m_id; }

private:
    ProcessorLog& m_log;
    int m_id;
    bool m_doResult = true;
    bool m_undoResult = true;
    bool m_throwing = false;
};

} // namespace tavtest
