#pragma once

#include "toolkit/import/Importer.h"

#include <cstddef>
#include <string>

namespace tavproc {

struct PlanJobOptions {
    // Where the survey data file made from an input file goes; empty: beside the input. A
    // survey data file given is edited where it is.
    std::string outputDir;
    bool force = false; // replace a survey data file made by an earlier run
    ImportOptions import;
};

// What one file's plan did.
struct PlanJobResult {
    std::string file;   // the file as given
    std::string output; // the survey data file that holds the result
    bool ok = false;
    std::string error;       // why not, naming the file and, for a line of the plan, "PLAN:LINE"
    std::size_t edits = 0;   // edits applied, undos and redos not counted
    std::size_t changed = 0; // blocks whose time, values or deleted mark differ afterwards,
                             // added and removed ones included, over every item
};

// One edit plan (a script of the command language) run on one file as one transaction: all of
// it or none of it. A survey data file is edited in place: every edit, undo and redo of the plan
// joins one transaction, committed when the whole plan has run and rolled back when a line
// fails, so that the file is left as it was. An input file (an NMEA log, a CSV table, tide
// records) is imported into a new survey data file first (NAME.survey), which is moved to its
// place only when the plan has run whole; on failure nothing is written.
class PlanJob {
public:
    static PlanJobResult Run(const std::string& plan, const std::string& planName,
                             const std::string& path, const PlanJobOptions& options);
    // The survey data file that holds the result for `path`: the file itself for a survey
    // data file, else NAME.survey beside it or in the output folder.
    static std::string OutputFor(const std::string& path, const PlanJobOptions& options);
};

} // namespace tavproc
