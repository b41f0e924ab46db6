#pragma once

#include "host/CDataId.h"
#include "host/FileAccess.h"
#include "toolkit/edit/EditPlan.h"

#include <string>
#include <vector>

namespace tavproc {

struct ResolvedPlan;

// What the selections of an edit pick in its item, and the runs in which the edit works on it.
//
// Each selection picks the blocks its kind walks in the library (the block at a time or the
// first after it; every block from one time to another; every block inside a rectangle),
// deleted blocks included. A list picks the union of its members, each block once. The picked
// blocks are then cut into runs, stretches of picked blocks in time order, and each run is
// edited through one selection from its first block to its last: a point range on a position, a
// time range on values, so that every processor reads (X, Y, time) on a position and
// (time, value, time) on values, and the neighbours of a run are the kept blocks around it.
class PickRuns {
public:
    struct Block {
        double time = 0.0;
        bool deleted = false;
    };

    struct Run {
        double first = 0.0, last = 0.0; // time stamps of its first and last picked block
        std::size_t picked = 0;         // picked blocks in it
        // Time stamps of the blocks between first and last that were not picked. The edit of the
        // run passes over them, or they are put back after it (KeepBlocksProcessor).
        std::vector<double> others;
    };

    // Which blocks lying between two picked ones leave them in one run.
    enum class Join {
        // Nothing: any block not picked ends a run. For the edits that read no neighbours and for
        // gap filling, whose gaps must hold no block.
        Nothing,
        // Deleted blocks: a run ends at a kept block that is not picked. For interpolation: the
        // neighbours of every run are then kept blocks that are not picked.
        Deleted,
        // Deleted blocks and a single kept block: a run ends at two kept blocks that are not
        // picked. For smoothing: the five-point windows of two runs never reach each other's
        // blocks, so the runs can be edited one after the other and each reads the data as it
        // was before the edit.
        DeletedAndOneKept,
    };

    // The picked blocks of every selection of the plan, in time order, each once. False, with
    // "'points 12:00:00 12:00:05' selects nothing in 'position'", when a selection picks no
    // block: a range holding none, a time after the last block, an area holding none.
    // With `whole`, it is set true where the picked blocks are every block of the item from
    // the first of them to the last (one time range and no rule), false otherwise.
    static bool Collect(DAX::FileAccess& file, const EditPlan& plan, const ResolvedPlan& resolved,
                        std::vector<Block>& picked, std::string& error, bool* whole = nullptr);

    // `picked` (in time order) cut into runs by `join`. Leaves the item as a walk of searches
    // from each picked block to the next one does (deleted blocks included), each walk as far
    // as it decides. `whole`, where given, holds every block of the item from its first to its
    // last, in time order, the picked ones among them (Collect's picks where it says so): the
    // blocks between the picked ones are read from it. Where not, and the item holds few
    // blocks more than are picked, they are read at once; else searched for.
    static std::vector<Run> Cut(DAX::FileAccess& file, const CDataId& item,
                                const std::vector<Block>& picked, Join join,
                                const std::vector<Block>* whole = nullptr);

    // For a plan of one range and no rule, whose picks are every block from the first to the
    // last (Collect's `whole`) and so one run however they are joined: the first and the last
    // picked block, found without reading the blocks between, with the item left as Collect and
    // Cut leave it. False, with Collect's reason, when the range picks nothing; false with an
    // empty error where the plan is not one range (Collect and Cut are the way then).
    static bool RangeEnds(DAX::FileAccess& file, const EditPlan& plan, const ResolvedPlan& resolved,
                          double& first, double& last, std::string& error);
    // The blocks of the item from `first` to `last`, both blocks of it, deleted ones included:
    // the item's count where they are its first and its last block, else counted. Leaves the
    // item where RangeEnds leaves it for more than one block: on `last`, deleted blocks
    // included.
    static std::size_t CountBetween(DAX::FileAccess& file, const CDataId& item, double first,
                                    double last);
};

} // namespace tavproc
