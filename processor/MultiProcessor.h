#pragma once

#include "TavProcExport.h"
#include "processor/TavDataProcessor.h"

#include <memory>
#include <vector>

namespace TavProc {

// Runs a list of processors as one edit and sends one notification for all of them: the
// children's change records climb to the composite through their parent links. The composite
// owns its children. Its operation code is that of the child added last.
//
// A run goes from the first child to the last; an undo from the last to the first, so that
// children whose edits do not commute (a delete, then an undelete of the same block) are undone
// in the reverse of the order they were done and the undo restores what the run changed.
class TAVPROC_API MultiProcessor : public TavDataProcessor {
public:
    MultiProcessor();
    MultiProcessor(const MultiProcessor&) = delete;
    MultiProcessor& operator=(const MultiProcessor&) = delete;
    // Deletes the children, the last first.
    ~MultiProcessor() override;

    // Takes ownership of `processor`, makes itself its parent and takes its operation code.
    // False, with nothing changed, for null. The child is not initialised here.
    bool AddProcessor(TavDataProcessor* processor) override;
    // Every child's DoProcessing, first to last; a failing child does not stop the others. Then
    // one notification. False when any child failed. Needs no Init of its own.
    bool DoProcessing() override;
    // Every child's UndoProcessing, last to first, then one notification; false when any failed.
    bool UndoProcessing() override;

    // The number of leaf processors: nested composites count their own leaves (an empty one 0).
    int NumProcessors();

private:
    void DeleteProcessors();

    std::vector<std::unique_ptr<TavDataProcessor>> m_processors;
};

} // namespace TavProc
