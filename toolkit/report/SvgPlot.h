#pragma once

#include "toolkit/report/PlotQuantity.h"
#include "toolkit/survey/SeriesReader.h"

#include <optional>
#include <string>
#include <vector>

namespace tavproc {

// SVG pictures of series: a plan view of a track (X east, Y north, one metre the same length
// both ways, the first and last kept block marked "start" and "end") or a value against time
// (date and time on the time axis, the value's unit where it is known, a depth growing
// downwards, an angle on 0 to 360 whose line breaks where it wraps round). Kept blocks are
// joined by a line that breaks at gaps of more than 1.5 usual intervals and drawn as dots;
// deleted blocks are red crosses. Several panels stand side by side on the same axes, for a
// before-and-after comparison; a panel can also draw other series beneath its own on the same
// axes (an overlay of the values as recorded under the edited ones). Long series are thinned to
// what the picture can show: at most one dot and one cross per pixel.
class SvgPlot {
public:
    // A series drawn beneath a panel's own, in a lighter colour, without deleted marks.
    struct Layer {
        std::string label;
        Series series;
    };

    struct Panel {
        std::string title;
        Series series;
        std::vector<Layer> under = {}; // drawn first; with any, the panel has a legend
        std::string label = "edited";  // `series` in that legend
        // Times of blocks of `series` to mark as picked (a selection or a rule not yet
        // applied): each drawn with an orange ring, counted above the panel.
        std::vector<double> picked = {};
    };

    struct Options {
        int panelWidth = 640;
        int panelHeight = 520;
        std::string title; // above all panels
        // The value axis's quantity; without one, PlotQuantity::FromName of the first panel's
        // series (angle and depth by name, no unit).
        std::optional<Quantity> quantity;
        // A time window: only blocks from `from` to `to` are drawn; a value plot's time axis then
        // spans the window. Both ends belong to it, and so does a block within the end's
        // tolerance of it (by default half a millisecond: a block printed to the millisecond
        // with an end is inside).
        std::optional<double> from, to;
        double fromTolerance = 0.0005, toTolerance = 0.0005;
    };

    static std::string Render(const std::vector<Panel>& panels, const Options& options);
    static std::string Render(const std::vector<Panel>& panels) {
        return Render(panels, Options());
    }
    // True when a block at `time` is drawn with these options.
    static bool InWindow(double time, const Options& options);
    // The blocks of `series` inside the options' window.
    static std::size_t CountInWindow(const Series& series, const Options& options);
    // "from 2010-10-06T00:00:00Z to 2010-10-06T06:00:00.5Z", "to ...": the window in words
    // (seconds with as many digits as they need, up to milliseconds); empty without one.
    static std::string WindowText(const Options& options);
};

} // namespace tavproc
