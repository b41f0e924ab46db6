#pragma once

#include "toolkit/report/QcRules.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tavproc {

// `tavproc qc`: what each rule finds in one item, with its first times and its worst cases.
struct QcReport {
    struct Case {
        double time = 0.0;
        double score = 0.0;
    };
    struct Entry {
        QcRule rule;
        std::size_t count = 0;
        std::vector<double> first; // the first LISTED picked times
        std::vector<Case> worst;   // the LISTED greatest scores (none for `where`)
        std::string unit;          // of the scores: "m", "blocks", ""
    };
    static constexpr std::size_t LISTED = 5;
    // The jump of the default rules: this many usual steps (the median step of the kept
    // track), and at least a metre (or unit).
    static constexpr double JUMP_STEPS = 10.0;
    static constexpr double STUCK_BLOCKS = 10.0;

    std::string path, item;
    std::size_t blocks = 0, deleted = 0;
    std::vector<Entry> entries;
    std::size_t picked = 0; // blocks any rule picks

    // The detectors with their defaults for this item: spikes, jumps of JUMP_STEPS usual
    // steps, repeats, stuck runs of STUCK_BLOCKS.
    static std::vector<QcRule> DefaultRules(const QcData& data);
    static bool Make(const QcData& data, const std::vector<QcRule>& rules, QcReport& report,
                     std::string& error);
    std::string Text() const;
    std::string Json() const;
};

} // namespace tavproc
