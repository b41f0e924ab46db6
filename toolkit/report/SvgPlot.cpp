#include "toolkit/report/SvgPlot.h"

#include "toolkit/common/PrintableText.h"
#include "toolkit/common/TimeText.h"
#include "toolkit/report/InfoReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <sstream>

namespace tavproc {

namespace {

constexpr double MARGIN_LEFT = 80, MARGIN_RIGHT = 20, MARGIN_TOP = 40, MARGIN_BOTTOM = 50;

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

// Round tick steps: 1, 2 or 5 times a power of ten, about `count` over the span.
double TickStep(double span, int count) {
    if (!(span > 0.0))
        return 1.0;
    double raw = span / count;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw)
            return m * power;
    return 10.0 * power;
}

// Tick steps for time axes, in seconds.
double TimeStep(double span, int count) {
    static const double steps[] = {1,     2,     5,     10,    15,     30,    60,
                                   120,   300,   600,   900,   1800,   3600,  7200,
                                   10800, 21600, 43200, 86400, 172800, 604800};
    double raw = span / count;
    for (double s : steps)
        if (s >= raw)
            return s;
    return TickStep(span, count);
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

std::string TickLabel(double v, double step, bool time, double span) {
    if (time) {
        if (span > 2 * 86400)
            return TimeText::FormatIso(v, 0).substr(0, 10);
        std::string tod = TimeText::FormatTimeOfDay(v, 0);
        return step >= 60 ? tod.substr(0, 5) : tod;
    }
    char buffer[32];
    int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    return buffer;
}

} // namespace

std::string SvgPlot::Render(const std::vector<Panel>& panels, const Options& options) {
    const int pw = options.panelWidth, ph = options.panelHeight;
    const double titleSpace = options.title.empty() ? 0 : 30;
    const int width = pw * static_cast<int>(std::max<std::size_t>(1, panels.size()));
    const int height = ph + static_cast<int>(titleSpace);
    bool track = !panels.empty() && panels[0].series.position;

    // One pair of axes for every panel.
    Range rx, ry;
    for (const Panel& p : panels) {
        for (std::size_t i = 0; i < p.series.Size(); ++i) {
            if (track) {
                rx.Add(p.series.X(i));
                ry.Add(p.series.Y(i));
            } else {
                rx.Add(p.series.times[i]);
                ry.Add(p.series.Value(i));
            }
        }
    }
    rx.Pad();
    ry.Pad();
    const double plotW = pw - MARGIN_LEFT - MARGIN_RIGHT;
    const double plotH = ph - MARGIN_TOP - MARGIN_BOTTOM;
    if (track) {
        // Equal scale: widen the range that is short for its side.
        double sx = (rx.max - rx.min) / plotW, sy = (ry.max - ry.min) / plotH;
        double s = std::max(sx, sy);
        double cx = (rx.min + rx.max) / 2, cy = (ry.min + ry.max) / 2;
        rx.min = cx - s * plotW / 2;
        rx.max = cx + s * plotW / 2;
        ry.min = cy - s * plotH / 2;
        ry.max = cy + s * plotH / 2;
    }

    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << " " << height
        << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    if (!options.title.empty())
        svg << "<text x=\"" << width / 2 << "\" y=\"20\" text-anchor=\"middle\" font-size=\"16\">"
            << Escape(options.title) << "</text>\n";

    for (std::size_t k = 0; k < panels.size(); ++k) {
        const Panel& panel = panels[k];
        const Series& s = panel.series;
        double ox = static_cast<double>(k) * pw + MARGIN_LEFT;
        double oy = titleSpace + MARGIN_TOP;
        auto px = [&](double v) { return ox + (v - rx.min) / (rx.max - rx.min) * plotW; };
        auto py = [&](double v) { return oy + plotH - (v - ry.min) / (ry.max - ry.min) * plotH; };

        svg << "<g class=\"panel\">\n";
        svg << "<text x=\"" << F(ox + plotW / 2) << "\" y=\"" << F(oy - 12)
            << "\" text-anchor=\"middle\" font-size=\"14\">" << Escape(panel.title) << "</text>\n";
        svg << "<rect x=\"" << F(ox) << "\" y=\"" << F(oy) << "\" width=\"" << F(plotW)
            << "\" height=\"" << F(plotH) << "\" fill=\"none\" stroke=\"#444\"/>\n";

        // Axes with round ticks.
        double xs = track ? TickStep(rx.max - rx.min, 5) : TimeStep(rx.max - rx.min, 6);
        double ys = TickStep(ry.max - ry.min, 6);
        for (double v = std::ceil(rx.min / xs) * xs; v <= rx.max; v += xs) {
            svg << "<line x1=\"" << F(px(v)) << "\" y1=\"" << F(oy + plotH) << "\" x2=\""
                << F(px(v)) << "\" y2=\"" << F(oy) << "\" stroke=\"#e4e4e4\"/>\n";
            svg << "<text x=\"" << F(px(v)) << "\" y=\"" << F(oy + plotH + 16)
                << "\" text-anchor=\"middle\">" << TickLabel(v, xs, !track, rx.max - rx.min)
                << "</text>\n";
        }
        for (double v = std::ceil(ry.min / ys) * ys; v <= ry.max; v += ys) {
            svg << "<line x1=\"" << F(ox) << "\" y1=\"" << F(py(v)) << "\" x2=\"" << F(ox + plotW)
                << "\" y2=\"" << F(py(v)) << "\" stroke=\"#e4e4e4\"/>\n";
            svg << "<text x=\"" << F(ox - 6) << "\" y=\"" << F(py(v) + 4)
                << "\" text-anchor=\"end\">" << TickLabel(v, ys, false, 0) << "</text>\n";
        }
        std::string xLabel = track ? "X (m east)" : "time (UTC)";
        std::string yLabel = track ? "Y (m north)" : s.name;
        svg << "<text x=\"" << F(ox + plotW / 2) << "\" y=\"" << F(oy + plotH + 36)
            << "\" text-anchor=\"middle\">" << Escape(xLabel) << "</text>\n";
        svg << "<text transform=\"translate(" << F(ox - 62) << "," << F(oy + plotH / 2)
            << ") rotate(-90)\" text-anchor=\"middle\">" << Escape(yLabel) << "</text>\n";

        // The kept blocks as lines broken at gaps, thinned to pixels.
        InfoReport::ItemInfo info = InfoReport::Analyse(s);
        double gap = info.interval > 0 ? 1.5 * info.interval : std::numeric_limits<double>::max();
        std::string path;
        double lastX = 0, lastY = 0, lastT = 0;
        bool pen = false;
        std::set<std::pair<int, int>> dots, crosses;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < s.Size(); ++i) {
            double vx = track ? px(s.X(i)) : px(s.times[i]);
            double vy = track ? py(s.Y(i)) : py(s.Value(i));
            if (!std::isfinite(vx) || !std::isfinite(vy))
                continue;
            std::pair<int, int> pixel(static_cast<int>(vx), static_cast<int>(vy));
            if (s.deleted[i]) {
                crosses.insert(pixel);
                continue;
            }
            ++kept;
            dots.insert(pixel);
            bool broken = !pen || s.times[i] - lastT > gap;
            if (broken) {
                path += "M" + F(vx) + " " + F(vy);
            } else if (std::fabs(vx - lastX) >= 0.5 || std::fabs(vy - lastY) >= 0.5) {
                path += "L" + F(vx) + " " + F(vy);
            } else {
                lastT = s.times[i];
                continue;
            }
            lastX = vx;
            lastY = vy;
            lastT = s.times[i];
            pen = true;
        }
        if (!path.empty())
            svg << "<path class=\"kept\" d=\"" << path
                << "\" fill=\"none\" stroke=\"#1f5fa8\" stroke-width=\"1\"/>\n";
        if (dots.size() <= 20000) {
            svg << "<g class=\"dots\" fill=\"#1f5fa8\">";
            for (const auto& d : dots)
                svg << "<rect x=\"" << d.first << "\" y=\"" << d.second
                    << "\" width=\"1.5\" height=\"1.5\"/>";
            svg << "</g>\n";
        }
        svg << "<g class=\"deleted\" stroke=\"#d62728\" stroke-width=\"1.2\">";
        for (const auto& c : crosses) {
            double cx = c.first + 0.5, cy = c.second + 0.5;
            svg << "<path d=\"M" << F(cx - 3) << " " << F(cy - 3) << "L" << F(cx + 3) << " "
                << F(cy + 3) << "M" << F(cx - 3) << " " << F(cy + 3) << "L" << F(cx + 3) << " "
                << F(cy - 3) << "\"/>";
        }
        svg << "</g>\n";
        svg << "<text x=\"" << F(ox + plotW - 4) << "\" y=\"" << F(oy + 14)
            << "\" text-anchor=\"end\" fill=\"#444\">" << kept << " kept, " << s.DeletedCount()
            << " deleted</text>\n";
        svg << "</g>\n";
    }
    svg << "</svg>\n";
    return svg.str();
}

} // namespace tavproc
