#pragma once

#include <string>
#include <vector>

namespace tavproc {

// A water-level record: times (seconds since 1970 UTC, rising) and levels, the records marked
// deleted left out. The level at any time is interpolated as the library's value
// interpolation does it: the cubic in time through the two records before and the two after
// the time where there are two on each side, else the straight line between the nearest
// record before and the nearest after.
struct TideRecord {
    std::string source; // what it was read from, for messages and the parameter record
    std::vector<double> times;
    std::vector<double> levels;

    enum class Status { Level, Outside, Gap };

    std::size_t Size() const { return times.size(); }
    // The level at `t`: a record at exactly t gives its level. Outside the first and last
    // record, or where the records around t lie more than `maxGap` seconds apart: no level.
    // A second neighbour farther than `maxGap` from the first does not count (the line is
    // used then), so that no level reaches across a gap.
    Status LevelAt(double t, double maxGap, double& level) const;
    // The median interval between records (0 with fewer than two).
    double UsualInterval() const;
    // The mean level.
    double Mean() const;
};

} // namespace tavproc
