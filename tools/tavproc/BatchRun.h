#pragma once

#include "toolkit/edit/PlanJob.h"

#include <ostream>
#include <string>
#include <vector>

namespace tavproc {

// `tavproc batch`: one edit plan run on many files, each file's plan in a process of its own
// (PlanJob: all of it or none of it), at most `jobs` at once. Processes rather than threads: a
// file manager commits every file it holds open at a change notification, so threads sharing
// one would commit each other's edits half-done. The others go on when one fails; a summary
// table at the end says per file ok or the error, the edits and the blocks changed.
class BatchRun {
public:
    BatchRun(std::ostream& out, std::ostream& err, bool progress);

    // 0 when every file's plan ran whole, 1 when one or more failed.
    int Run(const std::string& plan, const std::string& planName,
            const std::vector<std::string>& files, const PlanJobOptions& options, unsigned jobs);

    // The summary table of the results, in the order of the files.
    static std::string Table(const std::vector<PlanJobResult>& results);

    // The machine's processors (at least 1).
    static unsigned Cores();

private:
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_progress;
};

} // namespace tavproc
