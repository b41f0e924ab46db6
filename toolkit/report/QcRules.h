#pragma once

#include "host/CDataId.h"
#include "host/FileAccess.h"
#include "toolkit/report/TrackMeasures.h"
#include "toolkit/survey/SeriesReader.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tavproc {

// A rule that picks blocks of an item by what they hold rather than by where or when they lie:
//   where EXPR   comparisons of the receiver's quality fields (FixQuality: hdop, satellites,
//                quality, ...), the measures of the track (TrackMeasures: smg, cmg, interval,
//                residual), the item's own x, y or value, and `filled` (1 for a block a gap
//                fill added, 0 for a measured one) with numbers, joined by `and` and `or`
//                (`and` binds first), `not` and brackets: "hdop > 5 or sats < 5". A filled
//                block's quality is a copy of a real fix's and reads as missing;
//   spikes [K]   a block far from where the blocks around it put it: its distance from the
//                running median of seven (itself and three kept blocks each side, the median X
//                and the median Y; a value: the median value), and from the median of the
//                midpoints of the pairs of kept blocks one to five before and after it; the
//                smaller of the two exceeds K times the noise of the item (the median of the
//                second distance over the item), SPIKE_FLOOR (metres, or the value's unit), and
//                SPIKE_STEPS usual steps (the median of the ten steps around the block; more
//                near the ends, where the window is not centred). K is SPIKE_K by default;
//   jumps D      a block more than D away from the kept block before it;
//   repeats      a block equal to the kept block before it (X and Y, or the value);
//   stuck N      every block of a run of N or more kept blocks holding the same value (or
//                position).
// Rules look at kept blocks only: a deleted block is never picked, and the measures and
// neighbours are those of the kept track.
struct QcRule {
    enum class Kind { Where, Spikes, Jumps, Repeats, Stuck };
    static constexpr double SPIKE_K = 6.0;
    static constexpr double SPIKE_FLOOR = 3.0;
    static constexpr double SPIKE_STEPS = 1.5;

    Kind kind = Kind::Where;
    std::string expression; // Where
    double amount = 0.0;    // Spikes: K; Jumps: D; Stuck: N

    // "where hdop > 5", "spikes 8", "jumps 50", "repeats", "stuck 10".
    std::string Describe() const;
    // The detector's name ("spikes"), or "where".
    const char* Name() const;
};

// What a rule picked in an item: per block (the item's blocks in time order, deleted ones
// included) whether it is picked and how far it is from passing (the distance, the step, the
// length of the run; for `where` 1).
struct QcFinding {
    std::vector<unsigned char> picked;
    std::vector<double> score;
    std::size_t Count() const;
};

// An expression of `where`, read once and evaluated per block.
class QcExpression {
public:
    QcExpression();
    ~QcExpression();
    QcExpression(QcExpression&&) noexcept;
    QcExpression& operator=(QcExpression&&) noexcept;

    // Reads `text`. False with a message naming the position (counted from 1) and what was
    // expected there: "at 8: a number or a name after '>'".
    bool Parse(const std::string& text, std::string& error);
    // The names the expression reads.
    const std::vector<std::string>& Names() const { return m_names; }
    // The value of the expression given the value of each of Names() (NaN where a block has
    // none: every comparison with a missing value is false).
    bool Evaluate(const double* values) const;

    struct Node;

private:
    std::unique_ptr<Node> m_root;
    std::vector<std::string> m_names;
};

// The data the rules read of one item: its blocks, the quality recorded with them, and, for a
// position, the measures of its kept track.
struct QcData {
    Series series;
    Series recorded;              // the linked device item, when it holds quality fields
    std::vector<std::size_t> row; // per block of `series` its row in `recorded`, or NONE
    TrackMeasures measures;       // for a position
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

    // Reads the item. False with the reader's error.
    static bool Read(const DAX::FileAccess& file, const CDataId& item, QcData& data,
                     std::string& error);
    // The value of a name at block i (NaN where there is none), or false for a name the rules
    // do not know.
    bool Lookup(const std::string& name, int& slot) const;
    double Value(int slot, std::size_t block) const;
};

class QcRules {
public:
    // The words of a rule: "where" and the words of the expression, "spikes" [K], "jumps" D,
    // "repeats", "stuck" N. False with a message naming the word at fault.
    static bool Parse(const std::vector<std::string>& words, QcRule& rule, std::string& error);
    // What the rule picks in the item.
    static bool Find(const QcData& data, const QcRule& rule, QcFinding& finding,
                     std::string& error);
};

} // namespace tavproc
