#include "toolkit/report/SvgPlot.h"

#include "toolkit/common/PrintableText.h"
#include "toolkit/common/TimeText.h"
#include "toolkit/report/InfoReport.h"
#include "toolkit/report/PlotAxis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <sstream>

namespace tavproc {

namespace {

constexpr double MARGIN_LEFT = 88, MARGIN_RIGHT = 36, MARGIN_TOP = 54, MARGIN_BOTTOM = 62;
// Pixels per tick step: a time label needs more room than a number, a plan view's grid is of
// squares.
constexpr double PIXELS_PER_STEP_X = 90, PIXELS_PER_STEP_Y = 60, PIXELS_PER_STEP_PLAN = 70;
// About the width of a letter of the 12 pixel font, and the least room between two labels.
constexpr double LETTER_WIDTH = 6.8, LABEL_GAP = 24;
// An angle axis spans the whole circle when the values spread over more than this.
constexpr double ANGLE_FULL_CIRCLE_SPREAD = 90.0;

const char* const EDITED_COLOUR = "#1f5fa8";
const char* const LAYER_COLOURS[] = {"#f28e2b", "#59a14f", "#b07aa1"};
const char* const DELETED_COLOUR = "#d62728";
const char* const PICKED_COLOUR = "#9467bd";
const char* const HALO = " paint-order=\"stroke\" stroke=\"white\" stroke-width=\"3\"";

// Text for the picture: control characters escaped (XML allows none of them), then the XML
// escapes.
std::string Escape(const std::string& raw) {
    std::string out;
    for (char c : PrintableText::Escape(raw)) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string F(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", v);
    return buffer;
}

struct Range {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    void Add(double v) {
        if (std::isfinite(v)) {
            min = std::min(min, v);
            max = std::max(max, v);
        }
    }
    bool Valid() const { return min <= max; }
    void Pad() {
        if (!Valid()) {
            min = 0;
            max = 1;
        }
        double span = max - min;
        double pad = span > 0 ? span * 0.04 : (std::fabs(min) > 0 ? std::fabs(min) * 0.01 : 1.0);
        min -= pad;
        max += pad;
    }
};

// Where a panel draws: the plot area and the axes' ranges.
struct Frame {
    double ox = 0, oy = 0, w = 0, h = 0;
    Range rx, ry;
    bool downward = false; // values grow downwards (a depth)

    double X(double v) const { return ox + (v - rx.min) / (rx.max - rx.min) * w; }
    double Y(double v) const {
        double f = (v - ry.min) / (ry.max - ry.min);
        return downward ? oy + f * h : oy + h - f * h;
    }
};

// An angle's circle: values on [lo, lo + 360).
struct Wrap {
    bool on = false;
    double lo = 0.0, hi = 360.0;
};

// One series as the picture draws it.
struct Trace {
    std::string path;
    std::set<std::pair<int, int>> dots, crosses;
    std::size_t kept = 0, deleted = 0;
    bool any = false; // a kept block drawn
    double firstX = 0, firstY = 0, lastX = 0, lastY = 0;
};

Trace MakeTrace(const Series& s, bool track, const Frame& frame, const Wrap& wrap,
                const SvgPlot::Options& options) {
    Trace trace;
    InfoReport::ItemInfo info = InfoReport::Analyse(s);
    const double gap = info.interval > 0 ? 1.5 * info.interval : std::numeric_limits<double>::max();
    double drawnX = 0, drawnY = 0; // the path's last point, in pixels
    double prevT = 0, prevV = 0;   // the last kept block, in data
    bool pen = false;
    auto moveTo = [&](double x, double y) {
        trace.path += "M" + F(x) + " " + F(y);
        drawnX = x;
        drawnY = y;
    };
    // Points closer than half a pixel to the last one drawn are left out, unless `always`.
    auto lineTo = [&](double x, double y, bool always) {
        if (!always && std::fabs(x - drawnX) < 0.5 && std::fabs(y - drawnY) < 0.5)
            return;
        trace.path += "L" + F(x) + " " + F(y);
        drawnX = x;
        drawnY = y;
    };
    for (std::size_t i = 0; i < s.Size(); ++i) {
        const double t = s.times[i];
        if (!SvgPlot::InWindow(t, options))
            continue;
        ++(s.deleted[i] ? trace.deleted : trace.kept);
        const double v = track ? s.Y(i) : s.Value(i);
        const double vx = track ? frame.X(s.X(i)) : frame.X(t);
        const double vy = frame.Y(v);
        if (!std::isfinite(vx) || !std::isfinite(vy))
            continue;
        std::pair<int, int> pixel(static_cast<int>(std::floor(vx)),
                                  static_cast<int>(std::floor(vy)));
        if (s.deleted[i]) {
            trace.crosses.insert(pixel);
            continue;
        }
        trace.dots.insert(pixel);
        if (!trace.any) {
            trace.firstX = vx;
            trace.firstY = vy;
        }
        trace.any = true;
        trace.lastX = vx;
        trace.lastY = vy;
        if (!pen || t - prevT > gap) {
            moveTo(vx, vy);
        } else if (wrap.on && std::fabs(v - prevV) > 180.0) {
            // The short way round crosses the circle's ends: draw to one edge, go on from the
            // other, at the time the straight line in angle reaches them.
            double d = v - prevV;
            bool down = d > 0; // e.g. 2 to 355: down through lo
            d += down ? -360.0 : 360.0;
            double frac = down ? (prevV - wrap.lo) / -d : (wrap.hi - prevV) / d;
            frac = std::clamp(frac, 0.0, 1.0);
            const double tc = prevT + frac * (t - prevT);
            lineTo(frame.X(tc), frame.Y(down ? wrap.lo : wrap.hi), true);
            moveTo(frame.X(tc), frame.Y(down ? wrap.hi : wrap.lo));
            lineTo(vx, vy, true);
        } else {
            lineTo(vx, vy, false);
        }
        prevT = t;
        prevV = v;
        pen = true;
    }
    return trace;
}

void DrawDots(std::ostringstream& svg, const Trace& trace, const char* colour, double size) {
    if (trace.dots.size() > 20000)
        return;
    svg << "<g class=\"dots\" fill=\"" << colour << "\">";
    for (const auto& d : trace.dots)
        svg << "<rect x=\"" << d.first << "\" y=\"" << d.second << "\" width=\"" << size
            << "\" height=\"" << size << "\"/>";
    svg << "</g>\n";
}

} // namespace

bool SvgPlot::InWindow(double time, const Options& options) {
    return (!options.from || time >= *options.from - options.fromTolerance) &&
           (!options.to || time <= *options.to + options.toTolerance);
}

std::size_t SvgPlot::CountInWindow(const Series& series, const Options& options) {
    std::size_t n = 0;
    for (double t : series.times)
        n += InWindow(t, options) ? 1 : 0;
    return n;
}

std::string SvgPlot::WindowText(const Options& options) {
    auto text = [](double t) {
        long long ms = std::llround(t * 1000.0);
        int decimals = ms % 1000 == 0 ? 0 : ms % 100 == 0 ? 1 : ms % 10 == 0 ? 2 : 3;
        return TimeText::FormatIso(t, decimals);
    };
    std::string window;
    if (options.from)
        window = "from " + text(*options.from);
    if (options.to)
        window += (window.empty() ? "to " : " to ") + text(*options.to);
    return window;
}

std::string SvgPlot::Render(const std::vector<Panel>& panels, const Options& options) {
    const int pw = options.panelWidth, ph = options.panelHeight;
    const double titleSpace = options.title.empty() ? 0 : 30;
    const int width = pw * static_cast<int>(std::max<std::size_t>(1, panels.size()));
    const int height = ph + static_cast<int>(titleSpace);
    const bool track = !panels.empty() && panels[0].series.position;
    Quantity quantity = options.quantity ? *options.quantity
                        : panels.empty() ? Quantity()
                                         : PlotQuantity::FromName(panels[0].series.name);
    if (track)
        quantity.angle = quantity.downward = false;

    // One pair of axes for every panel and layer: what the window shows.
    Frame frame;
    frame.w = pw - MARGIN_LEFT - MARGIN_RIGHT;
    frame.h = ph - MARGIN_TOP - MARGIN_BOTTOM;
    frame.downward = quantity.downward;
    auto addRanges = [&](const Series& s) {
        for (std::size_t i = 0; i < s.Size(); ++i) {
            if (!InWindow(s.times[i], options))
                continue;
            frame.rx.Add(track ? s.X(i) : s.times[i]);
            frame.ry.Add(track ? s.Y(i) : s.Value(i));
        }
    };
    for (const Panel& p : panels) {
        addRanges(p.series);
        for (const Layer& layer : p.under)
            addRanges(layer.series);
    }
    Wrap wrap;
    bool fullCircle = false;
    if (quantity.angle && frame.ry.Valid()) {
        wrap.on = true;
        wrap.lo = frame.ry.min < 0 ? -180.0 : 0.0;
        wrap.hi = wrap.lo + 360.0;
        if (frame.ry.max - frame.ry.min > ANGLE_FULL_CIRCLE_SPREAD) {
            fullCircle = true;
            frame.ry.min = wrap.lo;
            frame.ry.max = wrap.hi;
        }
    }
    frame.rx.Pad();
    frame.ry.Pad();
    if (!track) {
        if (options.from)
            frame.rx.min = *options.from;
        if (options.to)
            frame.rx.max = *options.to;
        if (!(frame.rx.max > frame.rx.min)) {
            double centre = frame.rx.min;
            frame.rx.min = centre - 1;
            frame.rx.max = centre + 1;
        }
    }
    if (track) {
        // Equal scale: widen the range that is short for its side.
        double sx = (frame.rx.max - frame.rx.min) / frame.w;
        double sy = (frame.ry.max - frame.ry.min) / frame.h;
        double s = std::max(sx, sy);
        double cx = (frame.rx.min + frame.rx.max) / 2, cy = (frame.ry.min + frame.ry.max) / 2;
        frame.rx.min = cx - s * frame.w / 2;
        frame.rx.max = cx + s * frame.w / 2;
        frame.ry.min = cy - s * frame.h / 2;
        frame.ry.max = cy + s * frame.h / 2;
    }
    auto steps = [](double pixels, double perStep) {
        return std::max(2, static_cast<int>(pixels / perStep + 0.5));
    };
    std::vector<PlotAxis::Tick> xTicks, yTicks;
    if (track) {
        // One step both ways, so that the grid is of squares.
        double step = std::max(
            PlotAxis::ValueStep(frame.rx.max - frame.rx.min, steps(frame.w, PIXELS_PER_STEP_PLAN)),
            PlotAxis::ValueStep(frame.ry.max - frame.ry.min, steps(frame.h, PIXELS_PER_STEP_PLAN)));
        xTicks = PlotAxis::StepTicks(frame.rx.min, frame.rx.max, step);
        yTicks = PlotAxis::StepTicks(frame.ry.min, frame.ry.max, step);
    } else {
        // Fewer steps where the labels would not fit between the ticks (long labels of
        // seconds and their fractions).
        for (int n = steps(frame.w, PIXELS_PER_STEP_X);; --n) {
            xTicks = PlotAxis::TimeTicks(frame.rx.min, frame.rx.max, n);
            std::size_t widest = 0;
            for (const PlotAxis::Tick& t : xTicks)
                widest = std::max(widest, t.label.size());
            double room =
                xTicks.size() > 1 ? frame.X(xTicks[1].value) - frame.X(xTicks[0].value) : frame.w;
            if (n <= 2 || room >= LETTER_WIDTH * static_cast<double>(widest) + LABEL_GAP)
                break;
        }
        yTicks = fullCircle ? PlotAxis::StepTicks(frame.ry.min, frame.ry.max, 90.0)
                            : PlotAxis::ValueTicks(frame.ry.min, frame.ry.max,
                                                   steps(frame.h, PIXELS_PER_STEP_Y));
    }
    const std::string xLabel = track ? "X (m east)" : "time (UTC)";
    const std::string yLabel = track ? "Y (m north)" : quantity.AxisLabel();

    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << " " << height
        << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    if (!options.title.empty()) {
        // Smaller for a long title, so that it fits the picture (a letter is about 0.55 em).
        double size = std::clamp((width - 20) / (0.55 * static_cast<double>(options.title.size())),
                                 9.0, 16.0);
        svg << "<text x=\"" << width / 2 << "\" y=\"20\" text-anchor=\"middle\" font-size=\""
            << F(size) << "\">" << Escape(options.title) << "</text>\n";
    }

    for (std::size_t k = 0; k < panels.size(); ++k) {
        const Panel& panel = panels[k];
        const Series& s = panel.series;
        frame.ox = static_cast<double>(k) * pw + MARGIN_LEFT;
        frame.oy = titleSpace + MARGIN_TOP;
        const double ox = frame.ox, oy = frame.oy, plotW = frame.w, plotH = frame.h;

        svg << "<g class=\"panel\">\n";
        svg << "<clipPath id=\"area" << k << "\"><rect x=\"" << F(ox) << "\" y=\"" << F(oy)
            << "\" width=\"" << F(plotW) << "\" height=\"" << F(plotH) << "\"/></clipPath>\n";
        svg << "<text x=\"" << F(ox + plotW / 2) << "\" y=\"" << F(oy - 28)
            << "\" text-anchor=\"middle\" font-size=\"14\">" << Escape(panel.title) << "</text>\n";
        svg << "<rect x=\"" << F(ox) << "\" y=\"" << F(oy) << "\" width=\"" << F(plotW)
            << "\" height=\"" << F(plotH) << "\" fill=\"none\" stroke=\"#444\"/>\n";

        // Grid lines and tick labels.
        for (const PlotAxis::Tick& tick : xTicks) {
            double x = frame.X(tick.value);
            svg << "<line x1=\"" << F(x) << "\" y1=\"" << F(oy + plotH) << "\" x2=\"" << F(x)
                << "\" y2=\"" << F(oy) << "\" stroke=\"#e4e4e4\"/>\n";
            svg << "<text class=\"xtick\" x=\"" << F(x) << "\" y=\"" << F(oy + plotH + 16)
                << "\" text-anchor=\"middle\">" << Escape(tick.label) << "</text>\n";
            if (!tick.date.empty())
                svg << "<text class=\"xdate\" x=\"" << F(x) << "\" y=\"" << F(oy + plotH + 30)
                    << "\" text-anchor=\"middle\" fill=\"#444\">" << Escape(tick.date)
                    << "</text>\n";
        }
        for (const PlotAxis::Tick& tick : yTicks) {
            double y = frame.Y(tick.value);
            svg << "<line x1=\"" << F(ox) << "\" y1=\"" << F(y) << "\" x2=\"" << F(ox + plotW)
                << "\" y2=\"" << F(y) << "\" stroke=\"#e4e4e4\"/>\n";
            svg << "<text class=\"ytick\" x=\"" << F(ox - 6) << "\" y=\"" << F(y + 4)
                << "\" text-anchor=\"end\">" << Escape(tick.label) << "</text>\n";
        }
        svg << "<text class=\"xlabel\" x=\"" << F(ox + plotW / 2) << "\" y=\"" << F(oy + plotH + 50)
            << "\" text-anchor=\"middle\">" << Escape(xLabel) << "</text>\n";
        svg << "<text class=\"ylabel\" transform=\"translate(" << F(ox - 70) << ","
            << F(oy + plotH / 2) << ") rotate(-90)\" text-anchor=\"middle\">" << Escape(yLabel)
            << "</text>\n";

        // The layers beneath, then the panel's own series on top.
        svg << "<g clip-path=\"url(#area" << k << ")\">\n";
        std::vector<std::size_t> layerCounts;
        for (std::size_t l = 0; l < panel.under.size(); ++l) {
            const char* colour = LAYER_COLOURS[l % 3];
            Trace trace = MakeTrace(panel.under[l].series, track, frame, wrap, options);
            layerCounts.push_back(trace.kept + trace.deleted);
            if (!trace.path.empty())
                svg << "<path class=\"layer\" d=\"" << trace.path << "\" fill=\"none\" stroke=\""
                    << colour << "\" stroke-width=\"2.5\" stroke-opacity=\"0.75\"/>\n";
            DrawDots(svg, trace, colour, 2.0);
        }
        Trace trace = MakeTrace(s, track, frame, wrap, options);
        // The picked blocks: rings over the blocks, one a pixel.
        std::size_t pickedShown = 0;
        if (!panel.picked.empty()) {
            std::set<std::pair<int, int>> rings;
            for (double t : panel.picked) {
                auto at = std::lower_bound(s.times.begin(), s.times.end(), t);
                if (at == s.times.end() || *at != t || !SvgPlot::InWindow(t, options))
                    continue;
                const std::size_t i = static_cast<std::size_t>(at - s.times.begin());
                const double vx = track ? frame.X(s.X(i)) : frame.X(t);
                const double vy = frame.Y(track ? s.Y(i) : s.Value(i));
                if (!std::isfinite(vx) || !std::isfinite(vy))
                    continue;
                ++pickedShown;
                rings.insert({static_cast<int>(std::floor(vx)), static_cast<int>(std::floor(vy))});
            }
            svg << "<g class=\"picked\" fill=\"none\" stroke=\"" << PICKED_COLOUR
                << "\" stroke-width=\"1.5\">";
            for (const auto& r : rings)
                svg << "<circle cx=\"" << F(r.first + 0.5) << "\" cy=\"" << F(r.second + 0.5)
                    << "\" r=\"4.5\"/>";
            svg << "</g>\n";
        }
        if (!trace.path.empty())
            svg << "<path class=\"kept\" d=\"" << trace.path << "\" fill=\"none\" stroke=\""
                << EDITED_COLOUR << "\" stroke-width=\"1\"/>\n";
        DrawDots(svg, trace, EDITED_COLOUR, 1.5);
        svg << "<g class=\"deleted\" stroke=\"" << DELETED_COLOUR << "\" stroke-width=\"1.2\">";
        for (const auto& c : trace.crosses) {
            double cx = c.first + 0.5, cy = c.second + 0.5;
            svg << "<path d=\"M" << F(cx - 3) << " " << F(cy - 3) << "L" << F(cx + 3) << " "
                << F(cy + 3) << "M" << F(cx - 3) << " " << F(cy + 3) << "L" << F(cx + 3) << " "
                << F(cy - 3) << "\"/>";
        }
        svg << "</g>\n";
        svg << "</g>\n";
        if (track && trace.any) {
            svg << "<circle class=\"start\" cx=\"" << F(trace.firstX) << "\" cy=\""
                << F(trace.firstY)
                << "\" r=\"5\" fill=\"#2ca02c\" stroke=\"white\" stroke-width=\"1\"/>\n";
            svg << "<rect class=\"end\" x=\"" << F(trace.lastX - 4.5) << "\" y=\""
                << F(trace.lastY - 4.5)
                << "\" width=\"9\" height=\"9\" fill=\"#222\" stroke=\"white\" "
                   "stroke-width=\"1\"/>\n";
            // One label above its marker, the other below, the lower end's below: close ends
            // stay readable. Centred on the marker, kept inside the plot area.
            const bool endAbove = trace.lastY < trace.firstY;
            auto label = [&](double x, double y, bool above, const char* colour, const char* text) {
                x = std::clamp(x, ox + 20, ox + plotW - 20);
                svg << "<text x=\"" << F(x) << "\" y=\"" << F(above ? y - 9 : y + 19)
                    << "\" text-anchor=\"middle\" fill=\"" << colour << "\"" << HALO << ">" << text
                    << "</text>\n";
            };
            label(trace.firstX, trace.firstY, !endAbove, "#2ca02c", "start");
            label(trace.lastX, trace.lastY, endAbove, "#222", "end");
        }

        // Above the plot area, so that it hides no data: the counts, or with layers a legend
        // in one row that holds them.
        const std::string counts =
            std::to_string(trace.kept) + " kept, " + std::to_string(trace.deleted) + " deleted" +
            (panel.picked.empty() ? std::string() : ", " + std::to_string(pickedShown) + " picked");
        const double row = oy - 8;
        if (!panel.under.empty()) {
            svg << "<g class=\"legend\">";
            double x = ox;
            auto entry = [&](const char* colour, double strokeWidth, const std::string& text) {
                svg << "<line x1=\"" << F(x) << "\" y1=\"" << F(row - 4) << "\" x2=\"" << F(x + 22)
                    << "\" y2=\"" << F(row - 4) << "\" stroke=\"" << colour << "\" stroke-width=\""
                    << strokeWidth << "\"/><text x=\"" << F(x + 27) << "\" y=\"" << F(row) << "\">"
                    << Escape(text) << "</text>";
                // About 0.55 em a letter, then a gap.
                x += 27 + 6.6 * static_cast<double>(text.size()) + 16;
            };
            for (std::size_t l = 0; l < panel.under.size(); ++l)
                entry(LAYER_COLOURS[l % 3], 2.5,
                      panel.under[l].label + ": " + std::to_string(layerCounts[l]) + " blocks");
            entry(EDITED_COLOUR, 1.5, panel.label + ": " + counts);
            svg << "</g>\n";
        } else {
            svg << "<text x=\"" << F(ox + plotW) << "\" y=\"" << F(row)
                << "\" text-anchor=\"end\" fill=\"#444\">" << counts << "</text>\n";
        }
        svg << "</g>\n";
    }
    svg << "</svg>\n";
    return svg.str();
}

} // namespace tavproc
