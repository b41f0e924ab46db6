#pragma once

#include "host/FileAccess.h"
#include "toolkit/survey/SeriesReader.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tavproc {

// What `tavproc info` tells about a survey data file: per item the blocks, the deleted ones,
// the time span, the usual sampling interval and the gaps.
class InfoReport {
public:
    struct Gap {
        double start = 0.0; // the last block before the gap
        double end = 0.0;   // the first block after it
    };

    struct ItemInfo {
        std::size_t blocks = 0;
        std::size_t deleted = 0;
        double first = 0.0, last = 0.0; // time span of all blocks
        // Median interval between consecutive non-deleted blocks; 0 with fewer than two.
        double interval = 0.0;
        // Intervals between consecutive non-deleted blocks longer than 1.5 usual intervals.
        std::vector<Gap> gaps;
        double missing = 0.0; // sum of the gaps' lengths
    };

    static ItemInfo Analyse(const Series& series);
    // The gaps listed per item unless told otherwise.
    static constexpr std::size_t GAPS_LISTED = 5;
    // The value of --gaps: a number, or "all" (SIZE_MAX). False, with a reason, for others.
    static bool ParseGaps(const std::string& text, std::size_t& gaps, std::string& error);
    // The whole report: the file, its projection and import record, then each item with the
    // first `gapsListed` of its gaps (SIZE_MAX: every one); names are printed with their control
    // characters escaped. False, with `error` naming the item and the damage, when an item
    // cannot be read. Its cost grows with the file's items and blocks, not with their square.
    static bool Describe(const DAX::FileAccess& file, const std::string& path, std::string& report,
                         std::string& error, std::size_t gapsListed = GAPS_LISTED);
};

} // namespace tavproc
