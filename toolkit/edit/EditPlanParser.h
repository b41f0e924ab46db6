#pragma once

#include "toolkit/edit/EditPlan.h"

#include <string>
#include <vector>

namespace tavproc {

// Reads the words of selections and processors, the same in `tavproc edit`, the shell and
// scripts:
//   time T | range T1 T2 | point T | points T1 T2 | area X1 Y1 X2 Y2
//   delete | undelete | move DX DY | move DV | interpolate [linear|cubic] | smooth |
//   fill-gaps [MAX] [max N] | revert
// Each parse gives false with a message naming the word at fault.
class EditPlanParser {
public:
    static bool ParseTime(const std::string& word, GivenTime& time, std::string& error);
    static bool ParseSelection(const std::vector<std::string>& words, SelectionPlan& selection,
                               std::string& error);
    static bool ParseProcessor(const std::vector<std::string>& words, ProcessorPlan& processor,
                               std::string& error);
    // A duration: seconds ("90", "1.5"), or a number with the unit s, min or h ("90s", "2min",
    // "1.5h"). Positive and finite.
    static bool ParseDuration(const std::string& word, double& seconds, std::string& error);
    // The words of a line: blanks separate them, double quotes keep blanks inside one, and a
    // '#' outside quotes starts a comment.
    static std::vector<std::string> SplitWords(const std::string& line);
};

} // namespace tavproc
