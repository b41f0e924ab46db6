#pragma once

#include "toolkit/edit/EditPlan.h"
#include "toolkit/edit/EditRunner.h"

#include <cstddef>
#include <string>

namespace tavproc {

// What the rules of a resolved plan pick, in lines for a dry run and the shell's `show`: per
// rule "  spikes 6: 48 blocks in 48 runs, from 2024-06-11T08:03:10Z: T, T, ..." (the first
// `listed` times).
class RulePicks {
public:
    static std::string Describe(const EditPlan& plan, const ResolvedPlan& resolved,
                                std::size_t listed = 5);
    // Runs of consecutive picked blocks among `times` of the item (every block in between was
    // picked too): counted against the item's blocks, deleted ones included.
    static std::size_t Runs(DAX::FileAccess& file, const CDataId& item,
                            const std::vector<double>& times);
};

} // namespace tavproc
