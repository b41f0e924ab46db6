#include "ToolTestSupport.h"

#include "toolkit/report/TrackMeasures.h"

#include <cmath>

using tavproc::Series;
using tavproc::TrackMeasures;

namespace {

Series Track(const std::vector<std::array<double, 4>>& blocks) {
    Series s;
    s.name = "position";
    s.position = true;
    s.elements = {"X", "Y"};
    s.width = 2;
    for (const auto& b : blocks) {
        s.times.push_back(b[0]);
        s.values.push_back(b[1]);
        s.values.push_back(b[2]);
        s.deleted.push_back(b[3] != 0 ? 1 : 0);
    }
    return s;
}

} // namespace

TEST(TrackMeasures, StepsBetweenKeptBlocks) {
    // North 10 m in 1 s; a deleted block; 6 m east and 8 m north in 2 s (a 3-4-5 step of 10 m);
    // a repeat; north 10 m in 1 s.
    Series s = Track(
        {{0, 0, 0, 0}, {1, 0, 10, 0}, {2, 10, 10, 1}, {3, 6, 18, 0}, {4, 6, 18, 0}, {5, 6, 28, 0}});
    TrackMeasures m = TrackMeasures::Compute(s);
    const double NaN = std::nan("");
    const double courseOfStep = std::atan(6.0 / 8.0) * 180.0 / M_PI; // 36.87 degrees
    struct Row {
        int measure;
        std::vector<double> expected;
    } rows[] = {
        {TrackMeasures::Smg, {NaN, 10, NaN, 5, 0, 10}},
        {TrackMeasures::Cmg, {NaN, 0, NaN, courseOfStep, NaN, 0}},
        {TrackMeasures::Interval, {NaN, 1, NaN, 2, 1, 1}},
        // Each kept block against the median X and Y of up to two kept blocks each side:
        // 0 s: (0,10), (6,18) give (3,14); 1 s: (0,0), (6,18), (6,18) give (6,18); 3 s: X
        // 0,0,6,6 and Y 0,10,18,28 give (3,14); 4 s: (0,10), (6,18), (6,28) give (6,18); 5 s:
        // (6,18) twice.
        {TrackMeasures::Residual, {std::sqrt(3.0 * 3 + 14 * 14), 10, NaN, 5, 0, 10}},
    };
    for (const Row& r : rows)
        for (std::size_t i = 0; i < s.Size(); ++i) {
            const double got = m.values[r.measure][i], want = r.expected[i];
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(got)) << TrackMeasures::Name(r.measure) << " " << i;
            else
                EXPECT_NEAR(got, want, 1e-9) << TrackMeasures::Name(r.measure) << " " << i;
        }
}

TEST(TrackMeasures, CourseRunsClockwiseFromNorth) {
    struct Case {
        double dx, dy, course;
    } cases[] = {{0, 5, 0}, {5, 0, 90}, {0, -5, 180}, {-5, 0, 270}, {-5, 5, 315}};
    for (const Case& c : cases) {
        Series s = Track({{0, 100, 100, 0}, {1, 100 + c.dx, 100 + c.dy, 0}});
        EXPECT_NEAR(TrackMeasures::Compute(s).values[TrackMeasures::Cmg][1], c.course, 1e-9)
            << c.dx << " " << c.dy;
    }
}

TEST(TrackMeasures, FollowTheEditsInExportPlotAndInfo) {
    tooltest::TempFolder dir;
    const std::string csv = (dir.Path() / "track.csv").string();
    const std::string file = (dir.Path() / "track.survey").string();
    tooltest::WriteFile(csv, "time,x,y\n0,500000,6000000\n1,500000,6000010\n2,500030,6000010\n"
                             "3,500000,6000030\n4,500000,6000040\n");
    ASSERT_EQ(tooltest::RunTool({"import", csv, "-o", file}).status, 0);
    tooltest::Result r = tooltest::RunTool({"export", file, "--item", "smg", "--time", "seconds"});
    ASSERT_EQ(r.status, 0) << r.err;
    // 10 m in 1 s, 30 m, hypot(30, 20) = 36.06 m, 10 m.
    EXPECT_NE(r.out.find("1.000000,10,0\n2.000000,30,0\n3.000000,36.05551275,0\n"
                         "4.000000,10,0\n"),
              std::string::npos)
        << r.out;
    ASSERT_EQ(tooltest::RunTool({"edit", file, "--point", "+2", "delete"}).status, 0);
    r = tooltest::RunTool(
        {"export", file, "--item", "smg", "--item", "interval", "--time", "seconds"});
    // The step over the deleted block: 20 m in 2 s.
    EXPECT_NE(r.out.find("time,smg,smg_deleted,interval,interval_deleted\n"
                         "1.000000,10,0,1,0\n3.000000,10,0,2,0\n4.000000,10,0,1,0\n"),
              std::string::npos)
        << r.out;
    r = tooltest::RunTool({"plot", file, "--item", "smg", "-o", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("speed made good (m/s)"), std::string::npos);
    r = tooltest::RunTool({"info", file});
    EXPECT_NE(r.out.find("    smg: median 10 m/s, greatest 10 m/s"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    interval: median 1 s, greatest 2 s at 1970-01-01T00:00:03"),
              std::string::npos)
        << r.out;
}

TEST(TrackMeasures, NeedATrack) {
    tooltest::TempFolder dir;
    const std::string csv = (dir.Path() / "level.csv").string();
    tooltest::WriteFile(csv, "time,level\n0,1.5\n1,1.6\n");
    tooltest::Result r = tooltest::RunTool({"plot", csv, "--item", "smg", "-o", "-"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("'smg' is a measure of a track: the file has no position"),
              std::string::npos)
        << r.err;
}
