#pragma once

#include "toolkit/survey/SeriesReader.h"

#include <string>
#include <vector>

namespace tavproc {

// SVG pictures of series: a plan view of a track (X east, Y north, one metre the same length
// both ways) or a value against time. Kept blocks are joined by a line that breaks at gaps of
// more than 1.5 usual intervals and drawn as dots; deleted blocks are red crosses. Several
// panels stand side by side on the same axes, for a before-and-after comparison. Long series
// are thinned to what the picture can show: at most one dot and one cross per pixel.
class SvgPlot {
public:
    struct Panel {
        std::string title;
        Series series;
    };

    struct Options {
        int panelWidth = 640;
        int panelHeight = 520;
        std::string title; // above all panels
    };

    static std::string Render(const std::vector<Panel>& panels, const Options& options);
    static std::string Render(const std::vector<Panel>& panels) {
        return Render(panels, Options());
    }
};

} // namespace tavproc
