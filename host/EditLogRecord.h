#pragma once

#include "host/CDataId.h"

#include <cstdint>
#include <string>
#include <vector>

namespace DAX {

// One entry of a survey data file's edit log (docs/file-format.md, table edit_log): an edit, or
// the undo or redo of one.
struct EditLogRecord {
    // Where an edit stands on the undo history.
    enum State : int {
        DONE = 0,   // done: the next undo takes it back (its images are the undo's)
        UNDONE = 1, // undone: a redo applies it again (its images are the redo's)
        OFF = 2     // neither any more (too old, dropped by a later edit, or an undo or redo)
    };

    std::int64_t id = 0; // counts from 1 in the order the entries were written
    double when = 0.0;   // seconds since 1970-01-01 UTC
    std::string program; // the program that wrote the entry, with its version
    std::string user;    // the user name from the environment
    std::string action;  // "edit", "undo" or "redo"
    CDataId item;        // the edited item
    std::string itemName;
    std::string selection; // the selection as given ("range 12:30:00 12:40:00")
    std::string rules;     // the rules of a rule edit ("where hdop > 5"), one a line
    std::string resolved;  // the selection as resolved against the data (kinds, times, counts)
    std::string edit;      // the edit and its parameters ("move 1.5 -2")
    bool changed = false;  // whether the change notifications named a time window
    double changedFrom = 0.0, changedTo = 0.0;
    std::int64_t blocks = 0; // blocks whose status or values changed (added blocks included)
    std::int64_t target = 0; // an undo or redo: the entry of its edit; else 0
    int state = OFF;
};

// One block as it stands, or its absence: what an undo or redo puts back. `values` holds the
// item's slots.
struct BlockImage {
    CDataId item;
    double time = 0.0;
    bool present = false;
    std::uint16_t status = 0;
    std::vector<double> values;
    // In the edit log: a block its edit added (a gap fill's), whose undo leaves the recorded
    // item's copy marked as changed in its source and the edited item without it.
    bool added = false;
};

// What the change journal (FileAccess::StartJournal) found of one block: the block as it was
// before its first change since the journal started, or, for a block the journal saw added,
// the block as it was added (`added`).
struct JournalImage {
    BlockImage before;
    bool added = false;
};

} // namespace DAX
