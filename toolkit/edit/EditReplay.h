#pragma once

#include "host/EditLogRecord.h"
#include "host/FileAccess.h"
#include "toolkit/edit/EditPlan.h"

#include <string>
#include <vector>

namespace tavproc {

// Applies the logged edits of one survey data file to another, an import of the same log, so
// that a processing run can be repeated on a re-import: each edit, undo and redo in the order
// logged, an edit's selections by the times they resolved to (not as given: "+600" or a time of
// day would resolve against the other file's data), its rules found again in the other file's
// data, its item by name. What cannot be replayed
// (an item the other file lacks, a selection that selects nothing there, an edit that fails) is
// told and left out, with the undo and redo of it; the rest is applied, each step committed as
// the shell commits it.
class EditReplay {
public:
    struct Outcome {
        std::size_t replayed = 0;
        std::vector<std::string> skipped; // "#4 edit (smooth on depth ...): the reason"
    };

    // The plan of a logged edit, from its item, resolved selections and edit. False with the
    // reason when the entry holds nothing this program can replay.
    static bool PlanOf(const DAX::EditLogRecord& entry, EditPlan& plan, std::string& error);

    // Replays `entries` (a file's log in the order written) on `file` at `path`.
    static Outcome Run(const std::vector<DAX::EditLogRecord>& entries, DAX::FileAccess& file,
                       const std::string& path);
};

} // namespace tavproc
