#pragma once

#include "host/CDataId.h"
#include "host/FileAccess.h"
#include "toolkit/edit/PickRuns.h"

#include <string>
#include <vector>

namespace tavproc {

// The host's revert, an edit the library has no processor for: the picked blocks of an edited
// item go back to what its recorded item (the linked device) holds at their times, projected as
// the import projected them (SeriesReader::ReadRecorded), with the deleted marks as imported
// (SurveyLayout::IMPORTED_DELETED). A picked block without a recorded block at its time is left
// as it is. Writes through PutBlockImage, so that the change journal sees every block.
class RevertEdit {
public:
    struct Result {
        std::size_t changed = 0;        // blocks written or removed
        std::size_t removed = 0;        // blocks a fill added, removed with their recorded copies
        std::size_t unrecorded = 0;     // picked blocks without a recorded block at their time
        double first = 0.0, last = 0.0; // times of the first and last block written
    };

    // False, with a reason, when `item` has no recorded item to go back to, or its recorded
    // positions cannot be projected (no projection in the file).
    static bool Check(const DAX::FileAccess& file, const CDataId& item, std::string& error);
    static bool Run(DAX::FileAccess& file, const CDataId& item,
                    const std::vector<PickRuns::Block>& picked, Result& result, std::string& error);
};

} // namespace tavproc
