#pragma once

#include "host/CDataBlock.h"
#include "host/FileAccess.h"
#include "processor/TavDataProcessor.h"

#include <vector>

namespace tavproc {

// The host's last step of an edit whose runs span blocks the user did not pick (PickRuns): it
// puts those blocks back exactly as they were when the edit was made, so that the library's
// processor of a run, which works on every block from the run's first to its last, changes only
// the picked ones. Its undo puts back what the run had made of them, before the run's own undo
// takes the run back; a redo puts them back again.
class KeepBlocksProcessor : public TavProc::TavDataProcessor {
public:
    // `blocks`: the blocks to keep, as read from `file` before the edit.
    KeepBlocksProcessor(DAX::FileAccess& file, std::vector<CDataBlock> blocks);

    // Writes back every block to keep that the edit has changed; false when the file refuses
    // one (the others are still written).
    bool DoProcessing() override;
    // Writes back the blocks as the edit had left them.
    bool UndoProcessing() override;

private:
    DAX::FileAccess& m_file;
    std::vector<CDataBlock> m_kept;
    std::vector<CDataBlock> m_edited; // as the edit left them, for the undo
};

} // namespace tavproc
