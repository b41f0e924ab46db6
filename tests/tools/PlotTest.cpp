// The plots a person reads to judge an edit: the tick rules of the axes, the units, a depth
// growing downwards, angles breaking where they wrap, start and end of a track, a time window
// and an overlay, each checked on the SVG text.
#include "ToolTestSupport.h"

#include "toolkit/report/PlotAxis.h"
#include "toolkit/report/SvgPlot.h"

#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>

using tavproc::PlotAxis;
using tavproc::Series;
using tavproc::SvgPlot;
using tooltest::ReadFile;
using tooltest::Result;
using tooltest::RunTool;
using tooltest::WriteFile;

namespace {

// 2024-06-11T08:00:00Z: 19885 days after 1970-01-01, plus eight hours.
const double T0 = 19885 * 86400.0 + 8 * 3600.0;

// ---- a small reader of the SVG text ----

struct Element {
    std::string tag;
    std::map<std::string, std::string> attributes;
    std::string text; // of a <text>
    double Number(const std::string& name) const { return std::stod(attributes.at(name)); }
    bool Is(const std::string& t, const std::string& cls) const {
        auto c = attributes.find("class");
        return tag == t && c != attributes.end() && c->second == cls;
    }
};

// Every start tag with its attributes (name="value"), and the text after a <text> tag.
std::vector<Element> Parse(const std::string& svg) {
    std::vector<Element> elements;
    auto nameChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == ':';
    };
    for (std::size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
        std::size_t i = at + 1;
        if (i >= svg.size() || !std::isalpha(static_cast<unsigned char>(svg[i])))
            continue; // a closing tag, a declaration
        Element e;
        while (i < svg.size() && nameChar(svg[i]))
            e.tag += svg[i++];
        std::size_t close = svg.find('>', i);
        while (i < close) {
            while (i < close && !nameChar(svg[i]))
                ++i;
            std::string name;
            while (i < close && nameChar(svg[i]))
                name += svg[i++];
            if (name.empty() || svg.compare(i, 2, "=\"") != 0)
                break;
            std::size_t end = svg.find('"', i + 2);
            e.attributes[name] = svg.substr(i + 2, end - i - 2);
            i = end + 1;
        }
        if (e.tag == "text")
            e.text = svg.substr(close + 1, svg.find('<', close) - close - 1);
        elements.push_back(e);
    }
    return elements;
}

std::vector<Element> WithClass(const std::vector<Element>& all, const std::string& tag,
                               const std::string& cls) {
    std::vector<Element> found;
    for (const Element& e : all)
        if (e.Is(tag, cls))
            found.push_back(e);
    return found;
}

std::vector<std::string> Labels(const std::vector<Element>& all, const std::string& cls) {
    std::vector<std::string> labels;
    for (const Element& e : WithClass(all, "text", cls))
        labels.push_back(e.text);
    return labels;
}

struct Point {
    char command; // 'M' or 'L'
    double x, y;
};

// The points of a path of M and L steps ("M10.0 20.0L11.0 21.0").
std::vector<Point> PathPoints(const std::string& d) {
    std::vector<Point> points;
    std::istringstream in(d);
    char command = 0;
    double x = 0, y = 0;
    while (in >> command >> x >> y)
        points.push_back({command, x, y});
    EXPECT_TRUE(in.eof()) << d;
    return points;
}

// The plot area of the first panel: the rectangle its clip path holds.
struct Area {
    double x = 0, y = 0, w = 0, h = 0;
};

Area PlotArea(const std::vector<Element>& all) {
    for (std::size_t i = 0; i + 1 < all.size(); ++i)
        if (all[i].tag == "clipPath" && all[i + 1].tag == "rect")
            return {all[i + 1].Number("x"), all[i + 1].Number("y"), all[i + 1].Number("width"),
                    all[i + 1].Number("height")};
    ADD_FAILURE() << "no plot area";
    return {};
}

// A straight map from values to pixels read from two tick labels of an axis: for a value axis
// the labels are numbers; for a time axis the caller gives the tick times.
struct AxisMap {
    double v0 = 0, p0 = 0, scale = 0;
    double operator()(double v) const { return p0 + (v - v0) * scale; }
};

AxisMap MapFrom(double v0, double p0, double v1, double p1) {
    return {v0, p0, (p1 - p0) / (v1 - v0)};
}

// The y of a value tick label is its baseline, 4 pixels below the grid line.
AxisMap ValueAxisY(const std::vector<Element>& all) {
    std::vector<Element> ticks = WithClass(all, "text", "ytick");
    EXPECT_GE(ticks.size(), 2u);
    return MapFrom(std::stod(ticks.front().text), ticks.front().Number("y") - 4,
                   std::stod(ticks.back().text), ticks.back().Number("y") - 4);
}

// ---- series built in the test ----

Series ValueSeries(const std::string& name, const std::vector<double>& times,
                   const std::vector<double>& values) {
    Series s;
    s.name = name;
    s.elements = {name};
    s.width = 1;
    s.times = times;
    s.values = values;
    s.deleted.assign(times.size(), 0);
    return s;
}

Series Track(const std::vector<double>& times, const std::vector<double>& xs,
             const std::vector<double>& ys) {
    Series s;
    s.name = "position";
    s.position = true;
    s.elements = {"X", "Y"};
    s.width = 2;
    s.x = 0;
    s.y = 1;
    s.times = times;
    for (std::size_t i = 0; i < times.size(); ++i) {
        s.values.push_back(xs[i]);
        s.values.push_back(ys[i]);
    }
    s.deleted.assign(times.size(), 0);
    return s;
}

std::vector<double> Seconds(double from, int count) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i)
        times.push_back(from + i);
    return times;
}

// "-0", "-0.0", "-0.00": a zero written with a sign.
bool IsNegativeZero(const std::string& label) {
    return label.size() >= 2 && label[0] == '-' &&
           label.find_first_not_of("0.", 1) == std::string::npos;
}

} // namespace

// ---- tick rules ----

TEST(PlotAxis, TimeTicksTakeRoundStepsWithDateAndTime) {
    const double day = 86400.0;
    struct Case {
        const char* what;
        double min, max;
        double step; // between the ticks, in seconds (0: calendar months or years)
        std::vector<std::string> labels;
        std::vector<std::string> dates; // under each tick ("" for none)
    };
    const std::vector<Case> cases = {
        {"90 s: every 15 s, hh:mm:ss",
         T0,
         T0 + 90,
         15,
         {"08:00:00", "08:00:15", "08:00:30", "08:00:45", "08:01:00", "08:01:15", "08:01:30"},
         {"2024-06-11", "", "", "", "", "", ""}},
        {"90 s from an odd second: ticks on multiples of 15 s",
         T0 + 7,
         T0 + 97,
         15,
         {"08:00:15", "08:00:30", "08:00:45", "08:01:00", "08:01:15", "08:01:30"},
         {"2024-06-11", "", "", "", "", ""}},
        {"half a second: tenths",
         T0 + 0.25,
         T0 + 0.75,
         0.1,
         {"08:00:00.3", "08:00:00.4", "08:00:00.5", "08:00:00.6", "08:00:00.7"},
         {"2024-06-11", "", "", "", ""}},
        {"two hours: half hours, hh:mm",
         T0,
         T0 + 7200,
         1800,
         {"08:00", "08:30", "09:00", "09:30", "10:00"},
         {"2024-06-11", "", "", "", ""}},
        {"22 hours over midnight: 6 h, the new day's date at midnight",
         T0 + 2 * 3600,
         T0 + 24 * 3600,
         21600,
         {"12:00", "18:00", "00:00", "06:00"},
         {"2024-06-11", "", "2024-06-12", ""}},
        {"3 days: date ticks",
         T0,
         T0 + 3 * day,
         day,
         {"2024-06-12", "2024-06-13", "2024-06-14"},
         {"", "", ""}},
        // 2000-01-03 was a Monday.
        {"a month: weeks from Mondays",
         10957 * day,
         10957 * day + 30 * day,
         7 * day,
         {"2000-01-03", "2000-01-10", "2000-01-17", "2000-01-24", "2000-01-31"},
         {"", "", "", "", ""}},
        {"a year: every second month",
         17167 * day, // 2017-01-01
         17532 * day, // 2018-01-01
         0,
         {"2017-01", "2017-03", "2017-05", "2017-07", "2017-09", "2017-11", "2018-01"},
         {"", "", "", "", "", "", ""}},
        {"ten years: every second year",
         14610 * day, // 2010-01-01
         18262 * day, // 2020-01-01
         0,
         {"2010", "2012", "2014", "2016", "2018", "2020"},
         {"", "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PlotAxis::Tick> ticks = PlotAxis::TimeTicks(c.min, c.max, 6);
        std::vector<std::string> labels, dates;
        for (const PlotAxis::Tick& t : ticks) {
            labels.push_back(t.label);
            dates.push_back(t.date);
        }
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(dates, c.dates);
        for (std::size_t i = 1; c.step > 0 && i < ticks.size(); ++i)
            EXPECT_NEAR(ticks[i].value - ticks[i - 1].value, c.step, 1e-6);
    }
}

TEST(PlotAxis, ValueTicksAreRoundAndNeverMinusZero) {
    struct Case {
        double min, max;
        int intervals;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases = {
        // The first multiple of 0.1 above -0.05 is zero, reached from below.
        {-0.05, 0.55, 6, {"0.0", "0.1", "0.2", "0.3", "0.4", "0.5"}},
        // A course axis padded below zero: steps of 100 from zero.
        {-14.4, 374.4, 6, {"0", "100", "200", "300"}},
        {-1.6, 1.6, 7, {"-1.5", "-1.0", "-0.5", "0.0", "0.5", "1.0", "1.5"}},
        // 15 / 6 = 2.5: a step of 2.5 labels one decimal.
        {0, 15, 6, {"0.0", "2.5", "5.0", "7.5", "10.0", "12.5", "15.0"}},
        {6034000, 6035000, 6, {"6034000", "6034200", "6034400", "6034600", "6034800", "6035000"}},
        {-0.003, 0.0021, 6, {"-0.003", "-0.002", "-0.001", "0.000", "0.001", "0.002"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.min) + " to " + std::to_string(c.max));
        std::vector<std::string> labels;
        for (const PlotAxis::Tick& t : PlotAxis::ValueTicks(c.min, c.max, c.intervals))
            labels.push_back(t.label);
        EXPECT_EQ(labels, c.labels);
    }
    EXPECT_EQ(PlotAxis::Number(-0.0, 0), "0");
    EXPECT_EQ(PlotAxis::Number(-0.00001, 2), "0.00");
    EXPECT_EQ(PlotAxis::Number(-0.5, 1), "-0.5");
    EXPECT_EQ(PlotAxis::Number(-10.0, 0), "-10");
}

TEST(SvgPlot, NoTickLabelIsMinusZero) {
    // Values that straddle zero and an angle whose padded axis starts below zero.
    std::vector<double> times = Seconds(T0, 5);
    for (const Series& s : {ValueSeries("offset", times, {-0.04, 0.1, 0.3, 0.5, 0.52}),
                            ValueSeries("course", times, {1, 2, 3, 2, 1}),
                            ValueSeries("course", times, {10, 90, 180, 270, 359})}) {
        std::vector<Element> svg = Parse(SvgPlot::Render({{"p", s}}));
        std::vector<std::string> labels = Labels(svg, "ytick");
        EXPECT_GE(labels.size(), 2u);
        for (const std::string& label : labels)
            EXPECT_FALSE(IsNegativeZero(label)) << s.name << ": " << label;
    }
}

// ---- axes ----

TEST(SvgPlot, ADepthAxisPointsDown) {
    struct Case {
        const char* name;
        bool downward;
    };
    const std::vector<Case> cases = {
        {"depth", true}, {"water depth", true}, {"speed", false}, {"water level", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Series s = ValueSeries(c.name, Seconds(T0, 4), {10, 12, 14, 20});
        std::vector<Element> svg = Parse(SvgPlot::Render({{"p", s}}));
        std::vector<Element> ticks = WithClass(svg, "text", "ytick");
        ASSERT_GE(ticks.size(), 2u);
        for (std::size_t i = 1; i < ticks.size(); ++i) {
            ASSERT_GT(std::stod(ticks[i].text), std::stod(ticks[i - 1].text));
            // Larger values lower on the page (y grows downwards in SVG) for a depth.
            EXPECT_EQ(ticks[i].Number("y") > ticks[i - 1].Number("y"), c.downward);
        }
        // The deepest block drawn lowest.
        std::vector<Point> path = PathPoints(WithClass(svg, "path", "kept").at(0).attributes["d"]);
        ASSERT_EQ(path.size(), 4u);
        EXPECT_EQ(path[3].y > path[0].y, c.downward);
    }
}

TEST(SvgPlot, ValueAxesNameTheUnitTheImportKnows) {
    // An NMEA log: speed from RMC in knots, course, altitude and depth in metres.
    std::string log;
    for (int i = 0; i < 4; ++i) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "$GPGGA,0800%02d.00,5427.00%d0,N,01015.0000,E,1,12,0.8,12.3,M,38.1,M,,\n"
                      "$GPRMC,0800%02d.00,A,5427.00%d0,N,01015.0000,E,4.9,%d.0,110624,,,A\n"
                      "$SDDPT,%d.5,0.5\n",
                      i, i, i, i, 350 + 5 * i, 18 + i);
        log += line;
    }
    tooltest::TempFolder folder;
    WriteFile(folder / "day.nmea", log);
    WriteFile(folder / "table.csv", "time,level:m,x,y\n" + std::to_string(T0) + ",1.5,0,0\n" +
                                        std::to_string(T0 + 60) + ",1.7,10,0\n");
    struct Case {
        std::string file, item;
        std::string xLabel, yLabel;
    };
    const std::vector<Case> cases = {
        {"day.nmea", "speed", "time (UTC)", "speed (m/s)"},
        {"day.nmea", "course", "time (UTC)", "course (°)"},
        {"day.nmea", "altitude", "time (UTC)", "altitude (m)"},
        {"day.nmea", "depth", "time (UTC)", "depth (m)"},
        {"day.nmea", "position", "X (m east)", "Y (m north)"},
        // The CSV import records no unit: none is made up.
        {"table.csv", "level", "time (UTC)", "level"},
        {"table.csv", "position", "X (m east)", "Y (m north)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.item);
        Result r =
            RunTool({"plot", folder / c.file, "--item", c.item, "-o", folder / "p.svg", "--force"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<Element> svg = Parse(ReadFile(folder / "p.svg"));
        EXPECT_EQ(Labels(svg, "xlabel"), std::vector<std::string>{c.xLabel});
        EXPECT_EQ(Labels(svg, "ylabel"), std::vector<std::string>{c.yLabel});
    }
}

// ---- angles ----

TEST(SvgPlot, AnAngleBreaksWhereItWrapsInsteadOfCrossingThePanel) {
    struct Case {
        const char* what;
        std::vector<double> values;
        std::size_t wrapAfter; // the wrap lies between this block and the next
        double leave, enter;   // the edge the line leaves by and the one it comes back at
    };
    const std::vector<Case> cases = {
        {"up through north", {350, 355, 2, 8}, 1, 360, 0},
        {"down through north", {10, 5, 358, 350}, 1, 0, 360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> times = Seconds(T0, 4);
        std::vector<Element> svg =
            Parse(SvgPlot::Render({{"p", ValueSeries("course", times, c.values)}}));
        Area area = PlotArea(svg);
        std::vector<Point> path = PathPoints(WithClass(svg, "path", "kept").at(0).attributes["d"]);
        // No segment drawn across the panel.
        for (std::size_t i = 1; i < path.size(); ++i)
            if (path[i].command == 'L') {
                EXPECT_LT(std::fabs(path[i].y - path[i - 1].y), area.h / 2);
            }
        // Two pieces: to one edge, on from the other, at the time the short way reaches it.
        ASSERT_EQ(path.size(), 6u);
        EXPECT_EQ(path[0].command, 'M');
        EXPECT_EQ(path[3].command, 'M');
        double a = c.values[c.wrapAfter], b = c.values[c.wrapAfter + 1];
        double distance = c.leave == 360 ? (360 - a) + b : a + (360 - b);
        double crossing = times[c.wrapAfter] + std::fabs(c.leave - a) / distance;
        std::vector<Element> xTicks = WithClass(svg, "text", "xtick");
        ASSERT_GE(xTicks.size(), 2u);
        // Ticks every second from 08:00:00 (a 3 s span).
        AxisMap x = MapFrom(T0, xTicks[0].Number("x"), T0 + 1, xTicks[1].Number("x"));
        AxisMap y = ValueAxisY(svg);
        EXPECT_NEAR(path[2].x, x(crossing), 0.1);
        EXPECT_NEAR(path[2].y, y(c.leave), 0.1);
        EXPECT_NEAR(path[3].x, x(crossing), 0.1);
        EXPECT_NEAR(path[3].y, y(c.enter), 0.1);
        EXPECT_EQ(Labels(svg, "ytick"), (std::vector<std::string>{"0", "90", "180", "270", "360"}));
    }
    // A value that is no angle is drawn straight through.
    std::vector<Element> svg =
        Parse(SvgPlot::Render({{"p", ValueSeries("speed", Seconds(T0, 4), {350, 355, 2, 8})}}));
    std::vector<Point> path = PathPoints(WithClass(svg, "path", "kept").at(0).attributes["d"]);
    ASSERT_EQ(path.size(), 4u);
    EXPECT_EQ(path[2].command, 'L');
}

// ---- the track ----

TEST(SvgPlot, TheTrackMarksStartAndEndAtEqualScale) {
    // An L-shaped track; its first block deleted, so the start is the second.
    std::vector<double> xs = {500, 1000, 1200, 1400, 1400}, ys = {0, 0, 0, 0, 300};
    Series track = Track(Seconds(T0, 5), xs, ys);
    track.deleted[0] = 1;
    std::vector<Element> svg = Parse(SvgPlot::Render({{"p", track}}));
    std::vector<Element> xTicks = WithClass(svg, "text", "xtick"),
                         yTicks = WithClass(svg, "text", "ytick");
    ASSERT_GE(xTicks.size(), 2u);
    ASSERT_GE(yTicks.size(), 2u);
    AxisMap x = MapFrom(std::stod(xTicks.front().text), xTicks.front().Number("x"),
                        std::stod(xTicks.back().text), xTicks.back().Number("x"));
    AxisMap y = ValueAxisY(svg);
    // One metre as long east as north (north up).
    EXPECT_NEAR(x.scale, -y.scale, 1e-3 * x.scale);
    // The same step both ways: a grid of squares.
    EXPECT_NEAR(std::stod(xTicks[1].text) - std::stod(xTicks[0].text),
                std::stod(yTicks[1].text) - std::stod(yTicks[0].text), 1e-9);
    std::vector<Element> start = WithClass(svg, "circle", "start"),
                         end = WithClass(svg, "rect", "end");
    ASSERT_EQ(start.size(), 1u);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_NEAR(start[0].Number("cx"), x(1000), 0.2);
    EXPECT_NEAR(start[0].Number("cy"), y(0), 0.2);
    EXPECT_NEAR(end[0].Number("x") + end[0].Number("width") / 2, x(1400), 0.2);
    EXPECT_NEAR(end[0].Number("y") + end[0].Number("height") / 2, y(300), 0.2);
    // A value series has no ends marked.
    std::vector<Element> value =
        Parse(SvgPlot::Render({{"p", ValueSeries("speed", Seconds(T0, 3), {1, 2, 3})}}));
    EXPECT_TRUE(WithClass(value, "circle", "start").empty());
}

// ---- the time window ----

TEST(SvgPlot, ATimeWindowDrawsOnlyTheBlocksInsideIt) {
    std::vector<double> times = Seconds(T0, 10);
    // Stored a little below its whole second, as a time read from a log can be.
    times[5] = T0 + 5 - 2.4e-7;
    std::vector<double> values = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case {
        const char* what;
        std::optional<double> from, to;
        std::vector<double> drawn; // the values of the blocks drawn
    };
    const std::vector<Case> cases = {
        {"both ends belong to it", T0 + 3, T0 + 6, {3, 4, 5, 6}},
        {"from only", T0 + 7, std::nullopt, {7, 8, 9}},
        {"to only", std::nullopt, T0 + 1, {0, 1}},
        {"one block, given as printed", T0 + 5, T0 + 5, {5}},
        {"between blocks", T0 + 2.5, T0 + 4.5, {3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SvgPlot::Options options;
        options.from = c.from;
        options.to = c.to;
        Series s = ValueSeries("level", times, values);
        EXPECT_EQ(SvgPlot::CountInWindow(s, options), c.drawn.size());
        std::vector<Element> svg = Parse(SvgPlot::Render({{"p", s}}, options));
        std::vector<Point> path = PathPoints(WithClass(svg, "path", "kept").at(0).attributes["d"]);
        ASSERT_EQ(path.size(), c.drawn.size());
        std::size_t dots = 0;
        for (const Element& e : svg)
            dots +=
                e.tag == "rect" && e.attributes.count("width") && e.attributes.at("width") == "1.5";
        EXPECT_EQ(dots, c.drawn.size());
        if (c.drawn.size() >= 2) {
            AxisMap y = ValueAxisY(svg);
            for (std::size_t i = 0; i < path.size(); ++i)
                EXPECT_NEAR(path[i].y, y(c.drawn[i]), 0.1);
        }
        Area area = PlotArea(svg);
        for (const Point& p : path) {
            EXPECT_GE(p.x, area.x - 0.1);
            EXPECT_LE(p.x, area.x + area.w + 0.1);
        }
    }
}

TEST(ToolApp, PlotTakesATimeWindowAndAnOverlay) {
    tooltest::TempFolder folder;
    std::string csv = "time,x,y,depth\n";
    for (int i = 0; i < 10; ++i)
        csv += std::to_string(T0 + i) + "," + std::to_string(1000 + 100 * i) + ",2000," +
               std::to_string(10 + i) + "\n";
    WriteFile(folder / "line.csv", csv);
    const std::string file = folder / "line.survey";
    ASSERT_EQ(RunTool({"import", folder / "line.csv", "-o", file}).status, 0);
    // The fourth fix moved 300 m north: the overlay shows it both as recorded and edited.
    Result edit = RunTool({"edit", file, "--point", "+3", "move", "0", "300"});
    ASSERT_EQ(edit.status, 0) << edit.err;

    const std::string out = folder / "p.svg";
    Result r = RunTool({"plot", file, "--overlay", "--from", "08:00:02", "--to", "+6", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Element> svg = Parse(ReadFile(out));
    EXPECT_EQ(WithClass(svg, "g", "panel").size(), 1u);
    std::vector<Element> layers = WithClass(svg, "path", "layer"),
                         kept = WithClass(svg, "path", "kept");
    ASSERT_EQ(layers.size(), 1u);
    ASSERT_EQ(kept.size(), 1u);
    std::vector<Point> recorded = PathPoints(layers[0].attributes["d"]),
                       edited = PathPoints(kept[0].attributes["d"]);
    // Blocks 2 to 6 in the window; only the fourth differs, 300 m up.
    ASSERT_EQ(recorded.size(), 5u);
    ASSERT_EQ(edited.size(), 5u);
    AxisMap y = ValueAxisY(svg);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(recorded[i].y, y(2000), 0.1);
        EXPECT_NEAR(edited[i].y, y(i == 1 ? 2300 : 2000), 0.1);
        EXPECT_NEAR(recorded[i].x, edited[i].x, 0.05);
    }
    std::vector<std::string> legend;
    for (const Element& e : svg)
        if (e.tag == "text" &&
            (e.text.rfind("as recorded:", 0) == 0 || e.text.rfind("edited:", 0) == 0))
            legend.push_back(e.text);
    EXPECT_EQ(legend,
              (std::vector<std::string>{"as recorded: 5 blocks", "edited: 5 kept, 0 deleted"}));

    // A value item's window: the time axis spans it.
    r = RunTool(
        {"plot", file, "--item", "depth", "--from", "+2", "--to", "+8", "-o", out, "--force"});
    ASSERT_EQ(r.status, 0) << r.err;
    svg = Parse(ReadFile(out));
    EXPECT_EQ(PathPoints(WithClass(svg, "path", "kept").at(0).attributes["d"]).size(), 7u);
    // Six seconds: a tick every second, the first and last at the window's ends.
    std::vector<std::string> ticks = Labels(svg, "xtick");
    ASSERT_EQ(ticks.size(), 7u);
    EXPECT_EQ(ticks.front(), "08:00:02");
    EXPECT_EQ(ticks.back(), "08:00:08");
    Area area = PlotArea(svg);
    std::vector<Element> tickTexts = WithClass(svg, "text", "xtick");
    EXPECT_NEAR(tickTexts.front().Number("x"), area.x, 0.1);
    EXPECT_NEAR(tickTexts.back().Number("x"), area.x + area.w, 0.1);

    struct Bad {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::vector<Bad> bad = {
        {{"--from", "noon"}, 2, "'noon' is not a time"},
        {{"--from", "+5", "--to", "+2"}, 2, "is before --from"},
        {{"--from", "09:00:00"}, 1, "no block of 'position' from 2024-06-11T09:00:00Z"},
    };
    for (const Bad& b : bad) {
        std::vector<std::string> args = {"plot", file, "-o", folder / "bad.svg"};
        args.insert(args.end(), b.args.begin(), b.args.end());
        Result e = RunTool(args);
        EXPECT_EQ(e.status, b.status) << b.message;
        EXPECT_NE(e.err.find(b.message), std::string::npos) << e.err;
        EXPECT_FALSE(std::filesystem::exists(folder / "bad.svg"));
    }
}

TEST(ToolApp, TheShellPlotsBesideOrOverlaidInAWindow) {
    tooltest::TempFolder folder;
    std::string csv = "time,x,y\n";
    for (int i = 0; i < 10; ++i)
        csv += std::to_string(T0 + i) + "," + std::to_string(1000 + 100 * i) + ",2000\n";
    WriteFile(folder / "line.csv", csv);
    const std::string file = folder / "line.survey";
    ASSERT_EQ(RunTool({"import", folder / "line.csv", "-o", file}).status, 0);
    WriteFile(folder / "script", "select point +3\napply move 0 300\n"
                                 "plot " +
                                     (folder / "over.svg") +
                                     " overlay from +1 to +4\n"
                                     "plot " +
                                     (folder / "before.svg") +
                                     " before overlay\n"
                                     "plot " +
                                     (folder / "beside.svg") + " recorded\n");
    Result r = RunTool({"run", file, folder / "script"});
    ASSERT_EQ(r.status, 0) << r.err;
    struct Case {
        std::string svg;
        std::size_t panels, layers, recordedPoints;
    };
    for (const Case& c : std::vector<Case>{
             {"over.svg", 1, 1, 4}, {"before.svg", 1, 1, 10}, {"beside.svg", 2, 0, 0}}) {
        SCOPED_TRACE(c.svg);
        std::vector<Element> svg = Parse(ReadFile(folder / c.svg));
        EXPECT_EQ(WithClass(svg, "g", "panel").size(), c.panels);
        std::vector<Element> layers = WithClass(svg, "path", "layer");
        ASSERT_EQ(layers.size(), c.layers);
        if (c.layers) {
            EXPECT_EQ(PathPoints(layers[0].attributes["d"]).size(), c.recordedPoints);
        }
    }
    WriteFile(folder / "bad", "plot " + (folder / "x.svg") + " before recorded\n");
    Result bad = RunTool({"run", file, folder / "bad"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("not both"), std::string::npos) << bad.err;
}
