#pragma once

#include "toolkit/survey/SeriesReader.h"

#include <cstddef>
#include <vector>

namespace tavproc {

// What a panel of the page can show of a series: per pixel column the lowest and the highest
// kept value (each with its time, in time order), the line broken where the blocks leave a gap
// (an interval over 1.5 usual intervals, as the info report counts gaps), and the deleted blocks
// as marks, decimated the same way. Once the window holds no more blocks than two per column,
// every block is sent as it is.
struct PanelData {
    struct Point {
        double t = 0.0, a = 0.0, b = 0.0; // time and value (time panels) or X and Y (plan)
        bool gap = false;                 // a break in the line before this point
    };
    std::vector<Point> kept, deleted;
    bool full = false; // every block of the window is there
    // The plan view of a track too dense for lines at the scale: the side of the square cells
    // the points stand for (each at the middle of a cell the track covers, with the time of its
    // first block there), in metres; 0 for lines.
    double cell = 0.0;

    // A time panel: `values` per block of `series` (NaN where there is none), blocks with
    // from <= t <= to, plus the kept block on either side so that the line reaches the edges.
    static PanelData ForTime(const Series& series, const std::vector<double>& values,
                             double interval, double from, double to, std::size_t columns);
    // The plan view: the blocks with from <= t <= to in a grid of `columns` cells across the
    // box (xmin, ymin, xmax, ymax), so that it sends at most eight points a column in all; a
    // point is sent when the track enters another cell (and the last one before a gap). Points
    // outside the box go to cells eight times as large. Where lines would need cells of more
    // than four pixels, the cells the track covers instead (`cell`), as coarse as that bound
    // needs.
    static PanelData ForPlan(const Series& track, double interval, double from, double to,
                             double xmin, double ymin, double xmax, double ymax,
                             std::size_t columns);

private:
    static void Cover(const Series& track, std::size_t begin, std::size_t end, double xmin,
                      double ymin, double cell, PanelData& data);
};

} // namespace tavproc
