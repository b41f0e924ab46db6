#include "ToolTestSupport.h"

#include "host/CDataBlock.h"
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/report/InfoReport.h"
#include "toolkit/survey/SeriesReader.h"
#include "toolkit/survey/SurveyStore.h"

#include <algorithm>
#include <cmath>
#include <sstream>

using tavproc::ImportData;
using tavproc::RejectReason;

namespace {

// The day's log of a research vessel's navigation receiver.
const std::string DAY_LOG = "r2r_nav03_NMEA-Serial_20101005-122347.Raw";

struct LogCase {
    const char* file;
    std::size_t fixes, noFix, badChecksum, garbled, backwards;
};

// Counts of the real recordings, checked against the sentences of each log (distinct fix
// times of GGA, RMC and GLL with a fix; no-fix epochs as the receivers report them).
const LogCase LOGS[] = {
    {"r2r_nav03_NMEA-Serial_20101005-122347.Raw", 10903, 0, 0, 1, 0},
    {"gpsd/ais-nmea.log", 164, 0, 0, 0, 0},
    {"gpsd/bt451.log", 9, 4, 0, 0, 20},
    {"gpsd/bundg_zeus_9.log", 149, 0, 0, 0, 0}, // two epochs come again after a doubled VTG
    {"gpsd/garmin-10x.log", 9, 5, 0, 0, 0},
    {"gpsd/haicom-305N.log", 68, 6, 0, 0, 0},
    {"gpsd/hemi.log", 21, 194, 0, 0, 0},
    {"gpsd/meinberg-gps164.log", 70, 20, 0, 0, 0},
    {"gpsd/nl2008u.log", 9, 0, 0, 0, 0},
    {"gpsd/nmea-rtk.log", 122, 0, 0, 0, 0},
    {"gpsd/quectel-eg25-g.log", 23, 37, 0, 0, 0},
    {"gpsd/quectel.log", 34, 8, 0, 0, 0},
    {"gpsd/sirfstarv-nmea.log", 59, 0, 0, 0, 0},
    {"gpsd/telit-he910.log", 186, 37, 0, 0, 3},
    {"gpsd/ublox-lea-4h.log", 9, 5, 0, 0, 0},
    {"gpsd/ublox-zed-f9p_hpg1.11.log", 655, 0, 0, 0, 0},
};

ImportData ImportReal(const std::string& name) {
    ImportData data;
    std::string error;
    EXPECT_TRUE(tavproc::Importer::ImportFile(tooltest::RealData() + "/" + name,
                                              tavproc::ImportOptions(), data, error))
        << error;
    return data;
}

// The day's log imported into a survey data file by the tool; the tool's status.
int ImportDayLog(const std::string& file) {
    return tooltest::RunTool({"import", tooltest::RealData() + "/" + DAY_LOG, "-o", file}).status;
}

} // namespace

TEST(RealData, NmeaLogsGiveTheirFixesAndRejects) {
    if (tooltest::RealData().empty())
        GTEST_SKIP() << "TAVPROC_REALDATA not set";
    for (const LogCase& c : LOGS) {
        ImportData data = ImportReal(c.file);
        EXPECT_EQ(data.format, "NMEA 0183") << c.file;
        EXPECT_EQ(data.Fixes(), c.fixes) << c.file;
        EXPECT_EQ(data.rejects.Count(RejectReason::NoFix), c.noFix) << c.file;
        EXPECT_EQ(data.rejects.Count(RejectReason::BadChecksum), c.badChecksum) << c.file;
        EXPECT_EQ(data.rejects.Count(RejectReason::Garbled), c.garbled) << c.file;
        EXPECT_EQ(data.rejects.Count(RejectReason::TimeBackwards), c.backwards) << c.file;
    }
}

TEST(RealData, LoggerLogIsTimedOnTheReceiverClockWithoutGoingBack) {
    if (tooltest::RealData().empty())
        GTEST_SKIP() << "TAVPROC_REALDATA not set";
    ImportData data = ImportReal("r2r_nav03_NMEA-Serial_20101005-122347.Raw");
    EXPECT_EQ(tooltest::Lines(data, RejectReason::Garbled), std::vector<std::size_t>{20});
    const tavproc::ImportSeries& p = data.series[0];
    ASSERT_EQ(p.rawElements[0], "latitude");
    // The GGA of line 234 carries 13:01:47 on 2010-10-05; the logger says 13:02:28.703.
    double gga = 1286283707.0;
    bool found = false;
    for (std::size_t i = 0; i < p.Size(); ++i)
        found = found || p.times[i] == gga;
    EXPECT_TRUE(found);
    for (std::size_t i = 1; i < p.Size(); ++i)
        ASSERT_GT(p.times[i], p.times[i - 1]) << i;
    EXPECT_EQ(data.Find("speed")->Size(), 7743u); // 7742 VTG and one RMC
    EXPECT_EQ(data.projection->Zone(), 15);
}

TEST(RealData, SounderDepthComesWithTheChartplotterLog) {
    if (tooltest::RealData().empty())
        GTEST_SKIP() << "TAVPROC_REALDATA not set";
    ImportData data = ImportReal("gpsd/bundg_zeus_9.log");
    ASSERT_NE(data.Find("depth"), nullptr);
    EXPECT_EQ(data.Find("depth")->Size(), 147u);
}

TEST(RealData, TideRecordsGiveTheirLevelsAndGaps) {
    if (tooltest::RealData().empty())
        GTEST_SKIP() << "TAVPROC_REALDATA not set";
    struct TideCase {
        const char* file;
        const char* format;
        const char* item;
        std::size_t records, gaps;
    };
    const TideCase cases[] = {
        {"tide_mayport_8720220_hourly_2000.txt", "tide gauge records", "water level", 743, 1},
        {"tide_tridentpier_8721604_hourly_2000.txt", "tide gauge records", "water level", 2208, 0},
        {"tide_8720218_tests.csv", "CSV", "hourly_height", 8784, 0},
    };
    for (const TideCase& c : cases) {
        tavproc::SurveyStore store;
        bool imported = false;
        std::string error;
        ASSERT_TRUE(store.OpenOrImport(tooltest::RealData() + "/" + c.file,
                                       tavproc::ImportOptions(), imported, error))
            << error;
        EXPECT_TRUE(imported);
        CDataId id = tooltest::FindItem(*store.Access(), c.item);
        ASSERT_TRUE(id.IsValid()) << c.file;
        tavproc::Series s = tooltest::ReadSeries(*store.Access(), id);
        EXPECT_EQ(s.Size(), c.records) << c.file;
        tavproc::InfoReport::ItemInfo info = tavproc::InfoReport::Analyse(s);
        EXPECT_DOUBLE_EQ(info.interval, 3600.0) << c.file;
        EXPECT_EQ(info.gaps.size(), c.gaps) << c.file;
    }
}

// The real day's log through the commands on disk: the import's counts, edits and their undo
// through a script, and exports read back. The smoothing of a range and the interpolation of
// another give, at every block, what the manual says: the centred five-point mean of the kept
// blocks, the straight line in time between the kept blocks around the range.
TEST(RealData, DayLogThroughImportRunAndExport) {
    if (tooltest::RealData().empty())
        GTEST_SKIP() << "TAVPROC_REALDATA not set";
    tooltest::TempFolder folder;
    const std::string file = folder / "day.survey";
    tooltest::Result i = tooltest::RunTool(
        {"import", tooltest::RealData() + "/r2r_nav03_NMEA-Serial_20101005-122347.Raw", "-o",
         file});
    ASSERT_EQ(i.status, 0) << i.err;
    EXPECT_NE(i.out.find("position: 10903 fixes"), std::string::npos) << i.out;
    EXPECT_NE(i.out.find("rejected: 1\n  garbled: 1 (line 20)"), std::string::npos) << i.out;

    auto exported = [&](const std::string& name) {
        tooltest::Result e = tooltest::RunTool(
            {"export", file, "--item", "position", "--time", "seconds", "-o", folder / name});
        EXPECT_EQ(e.status, 0) << e.err;
        return tooltest::Import(tooltest::ReadFile(folder / name), "csv");
    };
    ImportData before = exported("before.csv");
    tooltest::WriteFile(folder / "script", "select range 12:30:00 12:40:00\napply smooth\n"
                                           "export " +
                                               folder / "smoothed.csv" +
                                               "\nundo\n"
                                               "select range 12:35:00 12:36:00\n"
                                               "apply interpolate linear\nexport " +
                                               folder / "interpolated.csv" + "\nundo\n");
    tooltest::Result r = tooltest::RunTool({"run", file, folder / "script"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("applied: smooth on position at range 12:30:00 12:40:00; changed 60 "
                         "blocks of 'position', 2010-10-05T12:30:06.813Z to "
                         "2010-10-05T12:39:56.766Z (9 min 50 s; window 2010-10-05T12:29:56.766Z "
                         "to 2010-10-05T12:40:06.656Z)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("undone: smooth"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("undone: interpolate linear"), std::string::npos) << r.out;

    ImportData after = exported("after.csv");
    ASSERT_EQ(before.series.at(0).Size(), 10903u);
    ASSERT_EQ(after.series.at(0).Size(), 10903u);
    for (std::size_t k = 0; k < before.series[0].values.size(); ++k)
        EXPECT_NEAR(after.series[0].values[k], before.series[0].values[k], 1e-6) << k;

    // The log has no deleted fixes: every block is kept. Times of day are on 2010-10-05.
    const tavproc::ImportSeries& p = before.series[0];
    ASSERT_EQ(p.Width(), 2u);
    const double day = 1286236800.0;
    auto check = [&](const std::string& name, double from, double to, const char* edit) {
        ImportData edited = tooltest::Import(tooltest::ReadFile(folder / name), "csv");
        const tavproc::ImportSeries& e = edited.series.at(0);
        ASSERT_EQ(e.Size(), p.Size()) << edit;
        std::size_t changed = 0, first = p.Size(), last = 0;
        for (std::size_t k = 0; k < p.Size(); ++k)
            if (p.times[k] >= from && p.times[k] <= to) {
                first = std::min(first, k);
                last = k;
            }
        ASSERT_LT(first, last) << edit;
        ASSERT_GE(first, 2u);
        ASSERT_LT(last + 2, p.Size());
        for (std::size_t k = 0; k < p.Size(); ++k) {
            for (std::size_t d = 0; d < 2; ++d) {
                double want = p.values[2 * k + d];
                if (k >= first && k <= last && std::string(edit) == "smooth") {
                    want = 0.0;
                    for (std::size_t q = k - 2; q <= k + 2; ++q)
                        want += p.values[2 * q + d] / 5.0;
                } else if (k >= first && k <= last) {
                    const std::size_t b = first - 1, a = last + 1;
                    const double u = (p.times[k] - p.times[b]) / (p.times[a] - p.times[b]);
                    want = p.values[2 * b + d] + u * (p.values[2 * a + d] - p.values[2 * b + d]);
                }
                // Both the values read and the values written are rounded to the millimetre.
                ASSERT_NEAR(e.values[2 * k + d], want, 1.1e-3) << edit << " at " << k;
                changed += std::abs(e.values[2 * k + d] - p.values[2 * k + d]) > 1e-3;
            }
            // X stays where the vessel was, about 576 km east, not at the epoch seconds.
            if (k >= first && k <= last) {
                ASSERT_NEAR(e.values[2 * k], 577000.0, 2000.0) << edit << " at " << k;
            }
        }
        EXPECT_GT(changed, last - first) << edit;
    };
    check("smoothed.csv", day + 12.5 * 3600, day + 12 * 3600 + 40 * 60, "smooth");
    check("interpolated.csv", day + 12 * 3600 + 35 * 60, day + 12 * 3600 + 36 * 60,
          "interpolate linear");
}

// The vessel's course turns through north (52, 41, 16, 348, 323, 303): smoothed as angles, 16
// and 348 stay near themselves (as plain numbers they became 156 and 206), every value is the
// circular mean of its five, and the undo gives back the export before byte for byte.
TEST(RealData, DayLogCourseSmoothedThroughNorth) {
    if (tooltest::RealData().empty())
        GTEST_SKIP() << "TAVPROC_REALDATA not set";
    tooltest::TempFolder folder;
    const std::string file = folder / "day.survey";
    ASSERT_EQ(ImportDayLog(file), 0);
    auto exported = [&]() {
        tooltest::Result e =
            tooltest::RunTool({"export", file, "--item", "course", "--time", "seconds"});
        EXPECT_EQ(e.status, 0) << e.err;
        return e.out;
    };
    // (time as written, course) of each row that has a course.
    auto rows = [](const std::string& csv) {
        std::vector<std::pair<std::string, double>> r;
        std::istringstream in(csv);
        std::string line;
        std::size_t column = 0;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            std::vector<std::string> cells(1);
            for (char ch : line)
                if (ch == ',')
                    cells.emplace_back();
                else
                    cells.back().push_back(ch);
            if (line.rfind("time", 0) == 0) {
                while (column < cells.size() && cells[column] != "course")
                    ++column;
                continue;
            }
            if (column < cells.size() && !cells[column].empty())
                r.emplace_back(cells[0], std::stod(cells[column]));
        }
        return r;
    };
    const std::string before = exported();
    const auto v = rows(before);
    std::size_t at = 0;
    while (at + 1 < v.size() && !(v[at].second == 16.0 && v[at + 1].second == 348.0))
        ++at;
    ASSERT_LT(at + 4, v.size()) << "no turn from 16 to 348 in the log";
    ASSERT_GE(at, 4u);
    const std::size_t first = at - 2, last = at + 3;
    tooltest::WriteFile(folder / "script", "item course\nselect range " + v[first].first + " " +
                                               v[last].first + "\napply smooth\nexport " +
                                               folder / "after.csv" + "\nundo\n");
    tooltest::Result r = tooltest::RunTool({"run", file, folder / "script"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("changed 6 blocks of 'course'"), std::string::npos) << r.out;
    const auto after = rows(tooltest::ReadFile(folder / "after.csv"));
    ASSERT_EQ(after.size(), v.size());
    const double pi = 3.14159265358979323846;
    for (std::size_t i = first; i <= last; ++i) {
        double s = 0.0, c = 0.0;
        for (std::size_t k = i - 2; k <= i + 2; ++k) {
            s += std::sin(v[k].second * pi / 180.0);
            c += std::cos(v[k].second * pi / 180.0);
        }
        double mean = std::atan2(s, c) * 180.0 / pi;
        mean = mean < 0.0 ? mean + 360.0 : mean;
        EXPECT_NEAR(after[i].second, mean, 1e-6) << v[i].first;
    }
    auto apart = [](double a, double b) {
        double d = std::fmod(std::fabs(a - b), 360.0);
        return d > 180.0 ? 360.0 - d : d;
    };
    EXPECT_LT(apart(after[at].second, 16.0), 25.0) << after[at].second;
    EXPECT_LT(apart(after[at + 1].second, 348.0), 25.0) << after[at + 1].second;
    EXPECT_EQ(exported(), before);
}

namespace {

struct Fix {
    double t, x, y;
    unsigned short status;
};

// Every block of an item, with its status.
std::vector<Fix> Blocks(const std::string& file, const std::string& item) {
    tavproc::SurveyStore store;
    std::string error;
    EXPECT_TRUE(store.Open(file, error)) << error;
    std::vector<Fix> fixes;
    if (!store.Access())
        return fixes;
    store.Access()->ForEachBlock(tooltest::FindItem(*store.Access(), item),
                                 [&](const CDataBlock& b) {
                                     Fix f{b.m_time, 0.0, 0.0, b.GetStatus()};
                                     unsigned short s = 0;
                                     b.GetDataAsDouble(0, f.x, s, 1, false);
                                     b.GetDataAsDouble(1, f.y, s, 1, false);
                                     fixes.push_back(f);
                                     return true;
                                 });
    return fixes;
}

} // namespace

// One fill over the whole day's log: every gap longer than 1.5 usual intervals is closed (but the
// last, which no fix follows), each new fix on the straight line between the fixes around its
// gap, no recorded or edited fix changes, and undo and redo give the exports back.
TEST(RealData, DayLogFillClosesEveryGapAndKeepsEveryFix) {
    if (tooltest::RealData().empty())
        GTEST_SKIP() << "TAVPROC_REALDATA not set";
    tooltest::TempFolder folder;
    const std::string file = folder / "day.survey";
    ASSERT_EQ(ImportDayLog(file), 0);
    const std::vector<Fix> edited = Blocks(file, "position");
    const std::vector<Fix> recorded = Blocks(file, "device:1");
    ASSERT_EQ(edited.size(), 10903u);

    // The gaps as the manual counts them: intervals longer than 1.5 times the median interval.
    std::vector<double> intervals;
    for (std::size_t i = 1; i < edited.size(); ++i)
        intervals.push_back(edited[i].t - edited[i - 1].t);
    std::vector<double> sorted = intervals;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double usual = sorted[sorted.size() / 2];
    std::size_t gaps = 0;
    for (double d : intervals)
        gaps += d > 1.5 * usual;
    ASSERT_GT(intervals.back(), 1.5 * usual); // the last gap: no fix after it

    tooltest::WriteFile(folder / "script", "export " + folder / "before.csv" +
                                               "\nselect range +0 +200000\n" +
                                               "apply fill-gaps\nexport " + folder / "after.csv" +
                                               "\nundo\nexport " + folder / "undone.csv" +
                                               "\nredo\nexport " + folder / "redone.csv" + "\n");
    tooltest::Result r = tooltest::RunTool({"run", file, folder / "script"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("filled " + std::to_string(gaps - 1) + " gaps with "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("1 gap left open:\n    2010-10-07T17:04:16.781Z to "
                         "2010-10-07T17:04:37.000Z (20.2 s): no kept block after it"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(tooltest::ReadFile(folder / "undone.csv") ==
                tooltest::ReadFile(folder / "before.csv"));
    EXPECT_TRUE(tooltest::ReadFile(folder / "redone.csv") ==
                tooltest::ReadFile(folder / "after.csv"));

    // Every fix kept as it was, every new one inside a gap and on the line across it.
    const std::vector<Fix> filled = Blocks(file, "position");
    std::size_t k = 0, added = 0;
    for (const Fix& f : filled) {
        while (k < edited.size() && edited[k].t < f.t)
            ++k;
        if (k < edited.size() && edited[k].t == f.t) {
            EXPECT_EQ(f.x, edited[k].x);
            EXPECT_EQ(f.y, edited[k].y);
            EXPECT_EQ(f.status, edited[k].status);
            continue;
        }
        ++added;
        ASSERT_GT(k, 0u);
        ASSERT_LT(k, edited.size());
        const Fix& a = edited[k - 1];
        const Fix& b = edited[k];
        EXPECT_GT(b.t - a.t, 1.5 * usual) << f.t;
        const double w = (f.t - a.t) / (b.t - a.t);
        EXPECT_NEAR(f.x, a.x + w * (b.x - a.x), 1e-6) << f.t;
        EXPECT_NEAR(f.y, a.y + w * (b.y - a.y), 1e-6) << f.t;
        EXPECT_EQ(f.status, tavproc::SurveyLayout::STATUS_FILLED) << f.t;
    }
    EXPECT_GT(added, gaps);
    // The recorded fixes: the same, and a marked copy for every new fix.
    const std::vector<Fix> after = Blocks(file, "device:1");
    ASSERT_EQ(after.size(), recorded.size() + added);
    std::size_t same = 0, copies = 0;
    k = 0;
    for (const Fix& f : after) {
        while (k < recorded.size() && recorded[k].t < f.t)
            ++k;
        if (k < recorded.size() && recorded[k].t == f.t) {
            same += f.x == recorded[k].x && f.y == recorded[k].y && f.status == recorded[k].status;
        } else {
            copies += f.status == tavproc::SurveyLayout::STATUS_FILLED;
        }
    }
    EXPECT_EQ(same, recorded.size());
    EXPECT_EQ(copies, added);

    // With a longest gap of 20 minutes the dropouts longer than that stay open and are listed.
    const std::string fresh = folder / "limited.survey";
    ASSERT_EQ(ImportDayLog(fresh), 0);
    tooltest::Result limited = tooltest::RunTool(
        {"edit", fresh, "--max-gap", "20min", "--range", "+0", "+200000", "fill-gaps"});
    EXPECT_EQ(limited.status, 0) << limited.err;
    std::size_t longer = 0;
    for (double d : intervals)
        longer += d > 1200.0;
    EXPECT_EQ(longer, 2u);
    EXPECT_NE(
        limited.out.find("2010-10-05T18:56:06.828Z to 2010-10-05T19:16:47.000Z (20 min 40 s): "
                         "longer than the longest gap to fill (20 min 00 s)"),
        std::string::npos)
        << limited.out;
    std::size_t listed = 0;
    for (std::size_t at = limited.out.find("longer than the longest gap"); at != std::string::npos;
         at = limited.out.find("longer than the longest gap", at + 1))
        ++listed;
    EXPECT_EQ(listed, longer);
}

// The Mayport record's three-hour hole: the level of the new records on the straight line in
// time between the records around it.
TEST(RealData, TideFillDrawsTheLevelOnTheLine) {
    if (tooltest::RealData().empty())
        GTEST_SKIP() << "TAVPROC_REALDATA not set";
    tooltest::TempFolder folder;
    const std::string file = folder / "tide.survey";
    ASSERT_EQ(
        tooltest::RunTool(
            {"import", tooltest::RealData() + "/tide_mayport_8720220_hourly_2000.txt", "-o", file})
            .status,
        0);
    tavproc::Series before = tooltest::ReadItem(file, "water level");
    tooltest::Result r = tooltest::RunTool(
        {"edit", file, "--item", "water level", "--range", "+0", "+99999999", "fill-gaps"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("filled 1 gap with 2 new blocks"), std::string::npos) << r.out;
    tavproc::Series after = tooltest::ReadItem(file, "water level");
    ASSERT_EQ(after.Size(), before.Size() + 2);
    std::size_t gap = 0;
    while (gap + 1 < before.Size() && before.times[gap + 1] - before.times[gap] <= 5400.0)
        ++gap;
    ASSERT_LT(gap + 1, before.Size());
    const double t0 = before.times[gap], t1 = before.times[gap + 1];
    const double v0 = before.Value(gap), v1 = before.Value(gap + 1);
    for (std::size_t i = 1; i <= 2; ++i) {
        EXPECT_EQ(after.times[gap + i], t0 + 3600.0 * static_cast<double>(i));
        EXPECT_NEAR(after.Value(gap + i), v0 + (v1 - v0) * (after.times[gap + i] - t0) / (t1 - t0),
                    1e-9);
        EXPECT_EQ(after.filled[gap + i], 1);
    }
    EXPECT_EQ(after.Value(gap + 3), v1);
}
