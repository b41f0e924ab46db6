#pragma once

#include "host/FileAccess.h"
#include "toolkit/report/PlotQuantity.h"
#include "toolkit/survey/SeriesReader.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tavproc {

// Measures of a track computed from its kept blocks whenever they are asked for, so that they
// always follow the edits; they are never stored. Per block of the series (NaN for a deleted
// block, and where a measure needs a kept block before it that there is not):
//   smg       speed made good: the distance from the kept block before to this one over the
//             time between them, m/s
//   cmg       course made good of that step, degrees clockwise from grid north, 0 to 360
//             (NaN for a step of no length)
//   interval  the time since the kept block before, s
//   residual  the distance from the median of the neighbours: of the NEIGHBOURS kept blocks
//             before and the NEIGHBOURS after (fewer at the ends), the median X and the median
//             Y, m
class TrackMeasures {
public:
    enum Measure { Smg, Cmg, Interval, Residual, Count };
    static constexpr std::size_t NEIGHBOURS = 2;

    std::vector<double> values[Count];

    static TrackMeasures Compute(const Series& track, std::size_t neighbours = NEIGHBOURS);

    static const char* Name(int measure);
    // The measure of a name ("smg", "cmg", "interval", "residual"); -1 for none.
    static int Find(const std::string& name);
    // Its unit and axis, for plots.
    static Quantity QuantityOf(int measure);
    // One measure of `track` as a series of its own, named after the measure, with the blocks
    // where it has a value.
    static Series Of(const Series& track, int measure);
    // The measure of the first position item as a series of its own, named after the measure,
    // with the blocks where it has a value (of the edited track, or, with `recorded`, of the
    // track as recorded). False with `error` when the file has no position.
    static bool Read(const DAX::FileAccess& file, int measure, bool recorded, Series& series,
                     std::string& error);
};

} // namespace tavproc
