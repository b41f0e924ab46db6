#include "ToolTestSupport.h"
#include "host/DataSearch.h"
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/common/TimeText.h"
#include "toolkit/survey/SeriesReader.h"
#include "toolkit/survey/SurveyStore.h"
#include "toolkit/tide/HarmonicConstants.h"
#include "toolkit/tide/TideAstronomy.h"
#include "toolkit/tide/TidePrediction.h"
#include "toolkit/tide/TideReduction.h"
#include "toolkit/tide/TideSource.h"

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>

using namespace tavproc;
using tooltest::RunTool;
using tooltest::TempFolder;

namespace {

constexpr double PI = 3.14159265358979323846;

double Wrap(double degrees) {
    double r = std::fmod(degrees, 360.0);
    if (r > 180.0)
        r -= 360.0;
    if (r <= -180.0)
        r += 360.0;
    return r;
}

HarmonicConstants ParseText(const std::string& text, const std::string& meridian = "") {
    std::istringstream in(text);
    HarmonicConstants hc;
    std::string error;
    EXPECT_TRUE(HarmonicConstants::Parse(in, "inline", meridian, hc, error)) << error;
    return hc;
}

} // namespace

// Reference values: the mean elements of the moon and the sun at J2000.0 (2000-01-01 12:00 TT)
// from Meeus, Astronomical Algorithms, 2nd ed. (1998): the moon's mean longitude L' =
// 218.3164477 (47.1), its mean anomaly M' = 134.9633964 (47.4), so the perigee L' - M' =
// 83.3530513, the node Omega = 125.0445479 (47.7); the sun's mean longitude L0 = 280.46646
// (25.2) and mean anomaly M = 357.52911 (25.3), so its perigee 282.93735. Schureman's older
// polynomials agree to about a hundredth of a degree.
TEST(TideAstronomy, ArgumentsAtJ2000AgreeWithMeeus) {
    const TideAstronomy::Arguments a = TideAstronomy::At(946728000.0);
    EXPECT_NEAR(Wrap(a.s - 218.3164477), 0.0, 0.02);
    EXPECT_NEAR(Wrap(a.h - 280.46646), 0.0, 0.01);
    EXPECT_NEAR(Wrap(a.p - 83.3530513), 0.0, 0.01);
    EXPECT_NEAR(Wrap(a.N - 125.0445479), 0.0, 0.01);
    EXPECT_NEAR(Wrap(a.p1 - 282.93735), 0.0, 0.01);
}

// The equilibrium arguments at 2000-01-01 00:00 UTC from Meeus's mean elements, half a day
// before J2000.0 (the moon's longitude less 13.176396 / 2, the sun's less 0.985647 / 2, the
// node plus 0.052954 / 2), with the arguments of Schureman's Table 2 (T = 180 at midnight).
TEST(TideAstronomy, EquilibriumArgumentsAtTheStartOf2000) {
    const double s = 218.3164477 - 13.1763966 / 2.0, h = 280.46646 - 0.9856474 / 2.0;
    const double p = 83.3530513 - 0.1114040 / 2.0;
    const double t = 946684800.0;
    struct Case {
        const char* name;
        double expected;
    } cases[] = {
        {"M2", 360.0 - 2.0 * s + 2.0 * h},
        {"S2", 0.0},
        {"N2", 360.0 - 3.0 * s + 2.0 * h + p},
        {"K1", 180.0 + h - 90.0},
        {"O1", 180.0 - 2.0 * s + h + 90.0},
        {"P1", 180.0 - h + 90.0},
        {"Q1", 180.0 - 3.0 * s + h + p + 90.0},
        {"MF", 2.0 * s},
        {"MM", s - p},
        {"SA", h},
    };
    for (const Case& c : cases) {
        const TideAstronomy::Constituent* k = TideAstronomy::Find(c.name);
        ASSERT_NE(k, nullptr) << c.name;
        EXPECT_NEAR(Wrap(TideAstronomy::EquilibriumArgument(*k, t) - c.expected), 0.0, 0.05)
            << c.name;
    }
}

// Reference values: the node factors at the two ends of the nodal cycle, the moon's node at
// the vernal equinox (N = 0, the largest inclination of the moon's orbit to the equator, as in
// 2006) and opposite it (N = 180, as in 1997): the range of the factors printed in the tide
// manuals (Schureman 1958, the node factor tables; Pugh, Tides, Surges and Mean Sea-Level,
// 1987, Table 4.3):
// M2 0.963 and 1.038, O1 1.183 and 0.806, K1 1.113 and 0.882. u is 0 at both ends.
TEST(TideAstronomy, NodeFactorsAtTheEndsOfTheNodalCycle) {
    struct Case {
        const char* name;
        double N, f;
    } cases[] = {
        {"M2", 0.0, 0.963},   {"M2", 180.0, 1.038}, {"O1", 0.0, 1.183},
        {"O1", 180.0, 0.806}, {"K1", 0.0, 1.113},   {"K1", 180.0, 0.882},
    };
    for (const Case& c : cases) {
        const TideAstronomy::Node n =
            TideAstronomy::NodeCorrectionFor(*TideAstronomy::Find(c.name), c.N, 0.0);
        EXPECT_NEAR(n.f, c.f, 0.0015) << c.name << " at N = " << c.N;
        EXPECT_NEAR(n.u, 0.0, 1e-9) << c.name << " at N = " << c.N;
    }
    // Compounds: f multiplies whatever the sign of the part, u adds with it.
    const auto m2 = TideAstronomy::NodeCorrectionFor(*TideAstronomy::Find("M2"), 90.0, 0.0);
    const auto k1 = TideAstronomy::NodeCorrectionFor(*TideAstronomy::Find("K1"), 90.0, 0.0);
    const auto mk = TideAstronomy::NodeCorrectionFor(*TideAstronomy::Find("2MK3"), 90.0, 0.0);
    EXPECT_NEAR(mk.f, m2.f * m2.f * k1.f, 1e-12);
    EXPECT_NEAR(mk.u, 2.0 * m2.u - k1.u, 1e-12);
}

TEST(TideAstronomy, SpeedsAreNoaas) {
    // NOAA's speeds in degrees per hour (the Mayport table).
    struct Case {
        const char* name;
        double speed;
    } cases[] = {{"M2", 28.9841042}, {"K1", 15.0410686},   {"O1", 13.9430356},
                 {"L2", 29.5284789}, {"M1", 14.4966939},   {"SA", 0.0410686},
                 {"T2", 29.9589333}, {"2MK3", 42.9271398}, {"MSF", 1.0158958}};
    for (const Case& c : cases)
        EXPECT_NEAR(TideAstronomy::Find(c.name)->Speed(), c.speed, 2e-6) << c.name;
}

// The Mayport constants (NOAA, phases for Greenwich) against the observed hourly heights of
// January 2000, Z0 taken as the mean of the record less the predicted tide. The residual is
// the weather and the river: a fit of the month's own seven largest constituents leaves
// 0.127 m; the prediction leaves 0.157 m RMS and 0.448 m at most.
TEST(TidePrediction, MayportAgainstTheObservedRecordOfJanuary2000) {
    const std::string data = tooltest::RealData();
    if (data.empty())
        GTEST_SKIP() << "TAVPROC_REALDATA not set";
    std::string error;
    HarmonicConstants hc;
    ASSERT_TRUE(HarmonicConstants::Read(data + "/tide_mayport_8720220_constituents_noaa.txt", "GMT",
                                        hc, error))
        << error;
    EXPECT_EQ(hc.entries.size(), 37u);
    SurveyStore store;
    bool imported = false;
    ASSERT_TRUE(
        store.ReadOrImport(data + "/tide_mayport_8720220_hourly_2000.txt", {}, imported, error))
        << error;
    TideRecord observed;
    ASSERT_TRUE(TideSource::FromItem(*store.Access(), "water level", "Mayport", observed, error))
        << error;
    ASSERT_EQ(observed.Size(), 743u);
    EXPECT_EQ(observed.times.front(), 946684800.0); // 1 January 2000 00:00 UTC, day first
    TidePrediction prediction(hc, 0.0);
    double sum = 0.0;
    for (std::size_t i = 0; i < observed.Size(); ++i)
        sum += observed.levels[i] - prediction.Tide(observed.times[i]);
    prediction.SetZ0(sum / static_cast<double>(observed.Size()));
    double squares = 0.0, worst = 0.0;
    for (std::size_t i = 0; i < observed.Size(); ++i) {
        const double d = observed.levels[i] - prediction.Level(observed.times[i]);
        squares += d * d;
        worst = std::max(worst, std::fabs(d));
    }
    const double rms = std::sqrt(squares / static_cast<double>(observed.Size()));
    EXPECT_LT(rms, 0.18) << "RMS " << rms;
    EXPECT_LT(worst, 0.50) << "max " << worst;
    EXPECT_NEAR(prediction.Z0(), 0.796, 0.01); // mean sea level above the record's datum
    // The same phases read as those of 75 W (Eastern Standard Time) miss by far.
    HarmonicConstants local;
    ASSERT_TRUE(HarmonicConstants::Read(data + "/tide_mayport_8720220_constituents_noaa.txt", "75W",
                                        local, error));
    TidePrediction wrong(local, prediction.Z0());
    double wrongSquares = 0.0;
    for (std::size_t i = 0; i < observed.Size(); ++i) {
        const double d = observed.levels[i] - wrong.Level(observed.times[i]);
        wrongSquares += d * d;
    }
    EXPECT_GT(std::sqrt(wrongSquares / static_cast<double>(observed.Size())), 3.0 * rms);
}

// Phases for a local meridian S degrees west are the Greenwich ones less a S / 15: a table
// written so predicts what the Greenwich table predicts.
TEST(TidePrediction, LocalMeridianPhasesConvertToGreenwich) {
    struct Row {
        const char* name;
        double amplitude, greenwich, speed;
    } rows[] = {{"M2", 0.662, 28.1, 28.9841042},
                {"K1", 0.082, 203.9, 15.0410686},
                {"O1", 0.060, 212.2, 13.9430356},
                {"SA", 0.115, 190.2, 0.0410686}};
    std::ostringstream gmt, local;
    gmt << "Time meridian: GMT\nNo Name Ampl Epoch Speed\n";
    local << "Station X\nTime meridian: 75W\n  No Name   Ampl Epoch Speed\n";
    int n = 0;
    for (const Row& r : rows) {
        double k = std::fmod(r.greenwich - r.speed * 75.0 / 15.0, 360.0);
        k = k < 0.0 ? k + 360.0 : k;
        gmt << std::setprecision(12) << ++n << " " << r.name << " " << r.amplitude << " "
            << r.greenwich << " " << r.speed << "\n";
        local << std::setprecision(12) << n << " " << r.name << " " << r.amplitude << " " << k
              << " " << r.speed << "\n";
    }
    HarmonicConstants a = ParseText(gmt.str()), b = ParseText(local.str());
    EXPECT_EQ(b.meridianWest, 75.0);
    EXPECT_EQ(b.meridianFrom, "the file");
    TidePrediction pa(a, 0.5), pb(b, 0.5);
    for (double t = 946684800.0; t < 946684800.0 + 3 * 86400.0; t += 3637.0) {
        EXPECT_NEAR(pa.Level(t), pb.Level(t), 1e-9);
        // The sum of cosines itself, written out for this table.
        double expected = 0.5;
        for (const HarmonicConstants::Entry& e : a.entries) {
            const TideAstronomy::Node nd =
                TideAstronomy::NodeCorrection(*e.constituent, 946684800.0 + 366.0 * 86400.0 / 2.0);
            const double v0 = TideAstronomy::EquilibriumArgument(*e.constituent, 946684800.0);
            const double hours = (t - 946684800.0) / 3600.0;
            expected +=
                nd.f * e.amplitude * std::cos((e.speed * hours + v0 + nd.u - e.phase) * PI / 180);
        }
        EXPECT_NEAR(pa.Level(t), expected, 1e-9);
    }
}

TEST(HarmonicConstants, BadFilesGiveTheLineAndTheReason) {
    const std::string head = "Time meridian: GMT\nNo Name Ampl Epoch Speed\n";
    struct Case {
        std::string text, meridian, message;
    } cases[] = {
        {"Constituents\n1 M2 0.6 28.1 28.9841042\n", "GMT",
         "inline: no table of constituents (a header line 'No Name Ampl Epoch Speed')"},
        {head, "", "inline: the table holds no constituent"},
        {head + "1 M2 0.6 28.1 28.9841042\n2 XY7 0.1 3.0 12.0\n", "",
         "inline:4: unknown constituent 'XY7'"},
        {head + "1 M2 0.6 28.1 28.97\n", "",
         "inline:3: the speed of M2 is 28.97 degrees per hour; M2 runs at 28.984104"},
        {head + "1 M2 0.6 28.1 28.9841\n2 O1 0.1 20 13.9440\n", "",
         "inline:4: the speed of O1 is 13.9440 degrees per hour; O1 runs at 13.943036"},
        {head + "1 M2 0.6x 28.1 28.9841042\n", "",
         "inline:3: the amplitude of M2 '0.6x' is not a number"},
        {head + "1 M2 -0.6 28.1 28.9841042\n", "",
         "inline:3: the amplitude of M2 is negative (-0.6)"},
        {head + "1 M2 0.6 400 28.9841042\n", "",
         "inline:3: the phase of M2 is not between 0 and 360 degrees (400)"},
        {head + "\n1 M2 0.6 28.1\n", "",
         "inline:4: a constituent line needs five fields (number, name, amplitude, phase, "
         "speed); it has 4"},
        {head + "1 M2 0.6 28.1 28.9841042 x\n", "",
         "inline:3: more than five fields ('x' follows the speed)"},
        {head + "1 M2 0.6 28.1 28.9841042\n7 m2 0.6 28.1 28.9841042\n", "",
         "inline:4: m2 is given twice (also on line 3)"},
        {"No Name Ampl Epoch Speed\n1 M2 0.6 28.1 28.9841042\n", "",
         "inline: the file does not say the time meridian of its phases"},
        {"Time meridian: somewhere\n", "", "inline:1: 'somewhere' is not a time meridian"},
        {"No Name Ampl Epoch Speed\n1 M2 0.6 28.1 28.9841042\n", "ZULU",
         "inline: 'ZULU' is not a time meridian"},
        {head + "1 M2 0.6 28.1 28.9841042\n", "75W",
         "inline:1: the file gives its phases for another meridian than the one given (75W)"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        HarmonicConstants hc;
        std::string error;
        EXPECT_FALSE(HarmonicConstants::Parse(in, "inline", c.meridian, hc, error)) << c.text;
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
}

TEST(HarmonicConstants, MeridianTexts) {
    struct Case {
        const char* text;
        double west;
    } cases[] = {{"GMT", 0.0},     {"utc", 0.0},  {"75W", 75.0},         {"75 W", 75.0},
                 {"120E", -120.0}, {"-75", 75.0}, {"75\xC2\xB0W", 75.0}, {"0", 0.0}};
    for (const Case& c : cases) {
        double west = 99.0;
        EXPECT_TRUE(HarmonicConstants::ParseMeridian(c.text, west)) << c.text;
        EXPECT_EQ(west, c.west) << c.text;
    }
    double west = 0.0;
    EXPECT_FALSE(HarmonicConstants::ParseMeridian("200W", west));
    EXPECT_FALSE(HarmonicConstants::ParseMeridian("", west));
}

namespace {

// The synthetic survey of the reduction tests: soundings every 10 minutes from an hour before
// the tide record to six hours after it; tide records every hour for a day, none from 10:00 to
// 13:00 (a gap of five hours, from 09:00 to 14:00).
constexpr double T0 = 1718064000.0; // 2024-06-11T00:00:00Z

// The recorded level, in millimetres as a gauge writes it.
double TrueTide(double t) {
    return std::round(1000.0 * (1.0 + 0.9 * std::cos(2.0 * PI * (t - T0) / 44714.0) +
                                0.2 * std::sin(2.0 * PI * (t - T0) / 86164.0))) /
           1000.0;
}

std::vector<double> TideTimes() {
    std::vector<double> times;
    for (int h = 0; h <= 24; ++h)
        if (h < 10 || h > 13)
            times.push_back(T0 + 3600.0 * h);
    return times;
}

double Sounding(std::size_t k) {
    return 20.0 + 0.37 * std::sin(0.1 * static_cast<double>(k));
}

// The level the reduction must use, written out: the record at the time; else the cubic
// through two records on each side (Lagrange's form) where both second neighbours lie within
// the limit of the first; else the line between the nearest; none outside or across a gap.
bool ExpectedLevel(const std::vector<double>& x, double t, double maxGap, double& level) {
    std::size_t a = 0;
    while (a < x.size() && x[a] < t)
        ++a;
    if (a < x.size() && x[a] == t) {
        level = TrueTide(t);
        return true;
    }
    if (a == 0 || a == x.size() || x[a] - x[a - 1] > maxGap)
        return false;
    const std::size_t b = a - 1;
    if (b >= 1 && a + 1 < x.size() && x[b] - x[b - 1] <= maxGap && x[a + 1] - x[a] <= maxGap) {
        const double px[4] = {x[b - 1], x[b], x[a], x[a + 1]};
        level = 0.0;
        for (int i = 0; i < 4; ++i) {
            double w = 1.0;
            for (int j = 0; j < 4; ++j)
                if (j != i)
                    w *= (t - px[j]) / (px[i] - px[j]);
            level += w * TrueTide(px[i]);
        }
        return true;
    }
    level = TrueTide(x[b]) + (TrueTide(x[a]) - TrueTide(x[b])) * (t - x[b]) / (x[a] - x[b]);
    return true;
}

std::string Num(double v) {
    std::ostringstream s;
    s << std::setprecision(17) << v;
    return s.str();
}

} // namespace

// Every reduced value against the formula; soundings outside the record and in the gap have no
// reduced block and are counted; the same from each kind of tide source.
TEST(TideReduction, SyntheticSurveyFromEverySource) {
    TempFolder folder;
    const std::vector<double> tideTimes = TideTimes();
    // The soundings, with the water level beside them in the same table (item "level").
    std::ostringstream csv, gauge, noaa, station;
    csv << "time,depth,level\n";
    gauge << "# water level, metres\n";
    noaa << "Station Date       Time      WL    Sigma I L\n";
    station << "# tide-station file\n";
    std::vector<double> soundings;
    for (double t = T0 - 3600.0; t <= T0 + 30 * 3600.0; t += 600.0)
        soundings.push_back(t);
    std::size_t k = 0, r = 0;
    while (k < soundings.size() || r < tideTimes.size()) {
        const double ts = k < soundings.size() ? soundings[k] : 1e300;
        const double tr = r < tideTimes.size() ? tideTimes[r] : 1e300;
        const double t = std::min(ts, tr);
        csv << Num(t) << "," << (ts == t ? Num(Sounding(k)) : "") << ","
            << (tr == t ? Num(TrueTide(tr)) : "") << "\n";
        if (tr == t) {
            gauge << Num(tr) << " " << Num(TrueTide(tr)) << "\n";
            int y = 0, m = 0, d = 0;
            TimeText::CivilFromDays(static_cast<long long>(std::floor(tr / 86400.0)), y, m, d);
            char row[96];
            std::snprintf(row, sizeof row, "9999999 %02d/%02d/%04d %s %7.3f   0.004 0 0\n", m, d, y,
                          TimeText::FormatTimeOfDay(tr).substr(0, 5).c_str(), TrueTide(tr));
            noaa << row;
            station << TimeText::FormatIso(tr, 0) << "," << Num(TrueTide(tr)) << "\n";
        }
        k += ts == t ? 1 : 0;
        r += tr == t ? 1 : 0;
    }
    folder.Write("survey.csv", csv.str());
    folder.Write("gauge.txt", gauge.str());
    folder.Write("noaa.txt", noaa.str());
    folder.Write("mooring-7.tide", station.str());
    DataSearch::GetDataSearch().SetSearchFolders(DataSearch::CATEGORY_TIDE_STATION,
                                                 {CString(folder.Path().string().c_str())});
    const double maxGap = 7200.0, draft = 0.4;
    std::size_t outside = 0, gap = 0;
    std::vector<double> expected(soundings.size(), NAN);
    for (std::size_t i = 0; i < soundings.size(); ++i) {
        double level = 0.0;
        if (ExpectedLevel(tideTimes, soundings[i], maxGap, level))
            expected[i] = Sounding(i) + draft - level;
        else if (soundings[i] < tideTimes.front() || soundings[i] > tideTimes.back())
            ++outside;
        else
            ++gap;
    }
    ASSERT_EQ(outside, 6u + 36u); // 23:00 to 23:50 before, 24:10 to 30:00 after
    ASSERT_EQ(gap, 29u);          // 09:10 to 13:50

    // The same levels from every kind of source: an item of the file itself, a NOAA gauge log
    // (imported on the fly, month first), a tide-station file by path, by name through the
    // search folders and as a path that is not there, another survey file.
    const std::vector<std::vector<std::string>> sources = {
        {"item:level"},         {folder / "noaa.txt", "--date-order", "mdy"},
        {folder / "gauge.txt"}, {"station:mooring-7.tide"},
        {"mooring-7.tide"},     {folder / "other.survey", "--tide-item", "level"}};
    ASSERT_EQ(RunTool({"import", folder / "survey.csv", "-o", folder / "other.survey"}).status, 0);
    for (const std::vector<std::string>& source : sources) {
        SCOPED_TRACE(source.front());
        const std::string survey = folder / "survey.survey";
        std::filesystem::remove(survey);
        ASSERT_EQ(RunTool({"import", folder / "survey.csv", "-o", survey}).status, 0);
        std::vector<std::string> args = {"tide", survey,    "--from", source.front(), "--max-gap",
                                         "7200", "--draft", "0.4",    "--datum",      "MLLW"};
        args.insert(args.end(), source.begin() + 1, source.end());
        auto run = RunTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("not reduced: 42 outside the tide record (the first at "
                               "2024-06-10T23:00:00.000Z)"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("not reduced: 29 across tide gaps longer than 2 h"),
                  std::string::npos)
            << run.out;
        SurveyStore store;
        std::string error;
        ASSERT_TRUE(store.Open(survey, error)) << error;
        const CDataId id = SurveyLayout::FindItem(*store.Access(), "depth reduced", survey, error);
        ASSERT_TRUE(id.IsValid()) << error;
        Series reduced;
        ASSERT_TRUE(SeriesReader::Read(*store.Access(), id, reduced, error)) << error;
        std::size_t at = 0;
        for (std::size_t i = 0; i < soundings.size(); ++i) {
            if (std::isnan(expected[i]))
                continue;
            ASSERT_LT(at, reduced.Size());
            EXPECT_EQ(reduced.times[at], soundings[i]);
            EXPECT_NEAR(reduced.Value(at), expected[i], 1e-9) << TimeText::FormatIso(soundings[i]);
            ++at;
        }
        EXPECT_EQ(at, reduced.Size()); // no block where none is expected
        Series recorded;
        ASSERT_TRUE(SeriesReader::ReadRecorded(*store.Access(), id, recorded, error)) << error;
        EXPECT_EQ(recorded.values, reduced.values);
        CString record;
        ASSERT_TRUE(store.Access()->GetParameterBlock(TideReduction::PARAMETER_BLOCK, record));
        EXPECT_NE(record.str().find("datum=MLLW"), std::string::npos) << record.str();
        EXPECT_NE(record.str().find("outside=42; gaps=29"), std::string::npos) << record.str();
    }
}

// A rerun after an edit of the tide follows the edit, replacing the reduced item; a deleted
// sounding stays deleted in it; the predicted tide fills the gap and the ends.
TEST(TideReduction, RerunFillAndMarks) {
    TempFolder folder;
    std::ostringstream csv;
    csv << "time,depth,depth_deleted,level\n";
    // Records at 0, 1, 2, 3 h; soundings at 0.5 h (deleted), 1.5 h, 2.5 h and 5 h (outside).
    const double level[] = {1.0, 1.5, 1.2, 0.7};
    for (int h = 0; h < 4; ++h)
        csv << Num(T0 + 3600.0 * h) << ",,," << level[h] << "\n"
            << Num(T0 + 3600.0 * h + 1800.0) << "," << 10 + h << "," << (h == 0 ? 1 : 0) << ",\n";
    csv << Num(T0 + 5 * 3600.0) << ",14,0,\n";
    const std::string survey = folder.Write("s.csv", csv.str());
    ASSERT_EQ(RunTool({"import", survey, "-o", folder / "s.survey"}).status, 0);
    auto read = [&](std::vector<double>& values, std::vector<unsigned char>& deleted) {
        SurveyStore store;
        std::string error;
        ASSERT_TRUE(store.Open(folder / "s.survey", error)) << error;
        Series s;
        ASSERT_TRUE(SeriesReader::Read(
            *store.Access(), SurveyLayout::FindItem(*store.Access(), "sea", "s.survey", error), s,
            error))
            << error;
        values = s.values;
        deleted = s.deleted;
    };
    auto run = RunTool({"tide", folder / "s.survey", "--from", "item:level", "--name", "sea"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<double> v;
    std::vector<unsigned char> d;
    read(v, d);
    // Cubic through 0..3 h at 1.5 h (Lagrange weights -1/16, 9/16, 9/16, -1/16); the line at
    // 0.5 h and 2.5 h (one record only on one side).
    const double mid = (-level[0] + 9.0 * level[1] + 9.0 * level[2] - level[3]) / 16.0;
    ASSERT_EQ(v.size(), 3u);
    EXPECT_NEAR(v[0], 10.0 - (level[0] + level[1]) / 2.0, 1e-12);
    EXPECT_NEAR(v[1], 11.0 - mid, 1e-12);
    EXPECT_NEAR(v[2], 12.0 - (level[2] + level[3]) / 2.0, 1e-12);
    EXPECT_EQ(d, (std::vector<unsigned char>{1, 0, 0}));

    // An edit of the tide, then the reduction again.
    ASSERT_EQ(
        RunTool({"edit", folder / "s.survey", "--item", "level", "--time", "+3600", "move", "0.25"})
            .status,
        0);
    run = RunTool({"tide", folder / "s.survey", "--from", "item:level", "--name", "sea"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("replacing the earlier reduction"), std::string::npos) << run.out;
    read(v, d);
    const double edited = (-level[0] + 9.0 * (level[1] + 0.25) + 9.0 * level[2] - level[3]) / 16.0;
    ASSERT_EQ(v.size(), 3u);
    EXPECT_NEAR(v[0], 10.0 - (level[0] + level[1] + 0.25) / 2.0, 1e-12);
    EXPECT_NEAR(v[1], 11.0 - edited, 1e-12);

    // The prediction fills what the record does not reach, Z0 from --z0.
    TempFolder constants;
    const std::string file = constants.Write(
        "c.txt", "Time meridian: GMT\nNo Name Ampl Epoch Speed\n1 M2 0.5 10.0 28.9841042\n");
    run = RunTool({"tide", folder / "s.survey", "--from", "item:level", "--name", "sea", "--fill",
                   "predict:" + file, "--z0", "1.1"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("filled: 2 reduced with the predicted tide"), std::string::npos)
        << run.out;
    read(v, d);
    ASSERT_EQ(v.size(), 5u);
    HarmonicConstants hc;
    std::string error;
    ASSERT_TRUE(HarmonicConstants::Read(file, "", hc, error));
    // The one constituent written out: f H cos(a t + V0 + u - G) + Z0, f and u for mid-2024.
    const TideAstronomy::Constituent& m2 = *TideAstronomy::Find("M2");
    const double year = 1704067200.0; // 2024-01-01
    const TideAstronomy::Node n = TideAstronomy::NodeCorrection(m2, year + 366.0 * 86400.0 / 2.0);
    for (int i : {3, 4}) {
        const double t = i == 3 ? T0 + 3.5 * 3600.0 : T0 + 5.0 * 3600.0;
        const double arg = 28.9841042 * (t - year) / 3600.0 +
                           TideAstronomy::EquilibriumArgument(m2, year) + n.u - 10.0;
        EXPECT_NEAR(v[i], 10.0 + i - (1.1 + n.f * 0.5 * std::cos(arg * PI / 180.0)), 1e-9);
    }
}

TEST(TideReduction, RefusalsLeaveTheFileAlone) {
    TempFolder folder;
    folder.Write("s.csv", "time,depth\n1718064000,10\n1718064600,11\n");
    ASSERT_EQ(RunTool({"import", folder / "s.csv", "-o", folder / "s.survey"}).status, 0);
    const std::string before = folder.Read("s.survey");
    folder.Write("late.txt", "2030-01-01T00:00Z 1.0\n2030-01-01T01:00Z 1.2\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"--from", "item:nothing"}, 1, "no item 'nothing' in"},
        {{"--from", folder / "late.txt"}, 1, "no sounding of 'depth' has a tide level"},
        {{"--from", "nowhere.tide"}, 1, "cannot find the tide 'nowhere.tide'"},
        {{"--from", "predict:" + folder / "s.csv"}, 1, "no table of constituents"},
        {{"--from", "item:depth", "--z0", "1"}, 2, "--z0 and --z0-from belong to a prediction"},
        {{"--from", "item:depth", "--name", "depth"}, 2, "needs a name of its own"},
        {{"--from", "item:depth", "--item", "speed"}, 1, "no item 'speed'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"tide", folder / "s.survey"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto run = RunTool(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(folder.Read("s.survey"), before);
    }
}

TEST(TidePrediction, PredictCommand) {
    TempFolder folder;
    const std::string file = folder.Write(
        "c.txt", "No Name Ampl Epoch Speed\n1 M2 0.5 10.0 28.9841042\n2 K1 0.1 200 15.0410686\n");
    auto run =
        RunTool({"predict", file, "--from", "2024-06-11T00:00:00Z", "--to", "2024-06-11T06:00:00Z",
                 "--step", "1800", "--meridian", "GMT", "--z0", "1.25"});
    ASSERT_EQ(run.status, 0) << run.err;
    HarmonicConstants hc;
    std::string error;
    ASSERT_TRUE(HarmonicConstants::Read(file, "GMT", hc, error)) << error;
    const TidePrediction p(hc, 1.25);
    std::ostringstream expected;
    expected << "# levels predicted from " << file << "; z0=1.25\ntime,level\n";
    for (int i = 0; i <= 12; ++i) {
        const double t = T0 + 1800.0 * i;
        expected << TimeText::FormatIso(t, 0) << "," << std::fixed << std::setprecision(4)
                 << p.Level(t) << "\n";
    }
    EXPECT_EQ(run.out, expected.str());
    EXPECT_EQ(RunTool({"predict", file, "--from", "2024-06-11T00:00:00Z"}).status, 1);
    EXPECT_EQ(RunTool({"predict", file, "--meridian", "GMT"}).status, 2);

    const std::string data = tooltest::RealData();
    if (data.empty())
        GTEST_SKIP() << "TAVPROC_REALDATA not set";
    run = RunTool({"predict", data + "/tide_mayport_8720220_constituents_noaa.txt", "--meridian",
                   "GMT", "--compare", data + "/tide_mayport_8720220_hourly_2000.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("743 levels"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("RMS difference: 0.15"), std::string::npos) << run.out;
}
