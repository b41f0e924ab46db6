#include "ToolTestSupport.h"

#include "toolkit/common/FixQuality.h"

#include <cmath>
#include <limits>
#include <map>

using tavproc::FixQuality;
using tavproc::ImportData;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::vector<std::string> Fields(const std::string& sentence) {
    std::string body = sentence.substr(1, sentence.find('*') - 1);
    std::vector<std::string> f;
    std::size_t at = 0;
    for (;;) {
        std::size_t comma = body.find(',', at);
        f.push_back(body.substr(at, comma - at));
        if (comma == std::string::npos)
            return f;
        at = comma + 1;
    }
}

double Number(const std::string& field) {
    return field.empty() ? NaN : std::stod(field);
}

// The time of day of an hhmmss.sss field in milliseconds.
long long Millis(const std::string& field) {
    double h = std::stod(field.substr(0, 2)), m = std::stod(field.substr(2, 2)),
           s = std::stod(field.substr(4));
    return std::llround(((h * 60 + m) * 60 + s) * 1000);
}

struct Expected {
    double q[FixQuality::Count];
    Expected() {
        for (double& v : q)
            v = NaN;
    }
};

// What the log itself says of each fix, read straight from its sentences: GGA gives quality,
// satellites, HDOP and age of corrections; GNS gives them where no GGA does; the first GSA
// after a timed sentence gives PDOP, VDOP and the fix mode of that epoch (and the HDOP when no
// GGA or GNS did); RMC, else GNS, gives the mode letter.
std::map<long long, Expected> FromLog(const std::string& text) {
    std::map<long long, Expected> epochs;
    std::map<long long, bool> gsaSeen, ggaSeen;
    long long current = -1;
    std::istringstream in(text);
    std::string line;
    auto mode = [](const std::string& letters) {
        for (char c : letters)
            if (c != 'N')
                return static_cast<double>(std::string("NADPRFEMS").find(c));
        return 0.0;
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() < 7 || line[0] != '$')
            continue;
        std::vector<std::string> f = Fields(line);
        std::string type = f[0].substr(2);
        if ((type == "GGA" || type == "RMC" || type == "GNS") && !f[1].empty())
            current = Millis(f[1]);
        if (current < 0)
            continue;
        Expected& e = epochs[current];
        if (type == "GGA" && !f[6].empty() && f[6] != "0") {
            ggaSeen[current] = true;
            e.q[FixQuality::Quality] = Number(f[6]);
            e.q[FixQuality::Satellites] = Number(f[7]);
            e.q[FixQuality::Hdop] = Number(f[8]);
            e.q[FixQuality::DiffAge] = Number(f[13]);
        } else if (type == "GNS" && f[6].find_first_not_of("N") != std::string::npos) {
            if (!ggaSeen[current]) {
                e.q[FixQuality::Satellites] = Number(f[7]);
                e.q[FixQuality::Hdop] = Number(f[8]);
                e.q[FixQuality::DiffAge] = Number(f[11]);
            }
            if (std::isnan(e.q[FixQuality::Mode]))
                e.q[FixQuality::Mode] = mode(f[6]);
        } else if (type == "RMC" && f.size() > 12 && (f[2] == "A" || f[2] == "D")) {
            e.q[FixQuality::Mode] = mode(f[12]);
        } else if (type == "GSA" && !gsaSeen[current]) {
            gsaSeen[current] = true;
            e.q[FixQuality::FixMode] = Number(f[2]);
            e.q[FixQuality::Pdop] = Number(f[15]);
            e.q[FixQuality::Vdop] = Number(f[17]);
            if (std::isnan(e.q[FixQuality::Hdop]))
                e.q[FixQuality::Hdop] = Number(f[16]);
        }
    }
    return epochs;
}

bool Same(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

} // namespace

TEST(FixQuality, RealLogsGiveTheReceiversOwnFields) {
    if (tooltest::RealData().empty())
        GTEST_SKIP() << "TAVPROC_REALDATA not set";
    // GGA with GSA every few epochs; GNS, GGA and two GSA an epoch; differential fixes with the
    // age of their corrections.
    for (const char* name :
         {"gpsd/haicom-305N.log", "gpsd/quectel-eg25-g.log", "gpsd/nmea-rtk.log"}) {
        const std::string path = tooltest::RealData() + "/" + name;
        ImportData data;
        std::string error;
        ASSERT_TRUE(tavproc::Importer::ImportFile(path, {}, data, error)) << error;
        const tavproc::ImportSeries& p = data.series[0];
        ASSERT_EQ(p.rawElements.size(), 2u + FixQuality::Count);
        std::map<long long, Expected> log = FromLog(tooltest::ReadFile(path));
        std::size_t width = p.rawElements.size();
        for (std::size_t i = 0; i < p.Size(); ++i) {
            long long tod = std::llround(std::fmod(p.times[i], 86400.0) * 1000);
            ASSERT_TRUE(log.count(tod)) << name << " fix " << i;
            const Expected& e = log[tod];
            for (int f = 0; f < FixQuality::Count; ++f)
                EXPECT_TRUE(Same(p.raw[i * width + 2 + f], e.q[f]))
                    << name << " fix " << i << " " << FixQuality::Name(f) << ": "
                    << p.raw[i * width + 2 + f] << " against " << e.q[f];
        }
    }
}

TEST(FixQuality, HdopOverFiveFindsTheStartUpFixes) {
    if (tooltest::RealData().empty())
        GTEST_SKIP() << "TAVPROC_REALDATA not set";
    ImportData data;
    std::string error;
    ASSERT_TRUE(tavproc::Importer::ImportFile(tooltest::RealData() + "/gpsd/haicom-305N.log", {},
                                              data, error));
    const tavproc::ImportSeries& p = data.series[0];
    std::size_t over = 0;
    for (std::size_t i = 0; i < p.Size(); ++i)
        over += p.raw[i * p.rawElements.size() + 2 + FixQuality::Hdop] > 5 ? 1 : 0;
    // The start-up fixes with HDOP 7.5 to 21.1: GPSBabel's discard,hdop=5 keeps 37 of 68.
    EXPECT_EQ(p.Size(), 68u);
    EXPECT_EQ(over, 31u);
}

TEST(FixQuality, GstGivesTheErrorEstimatesOfItsEpoch) {
    ImportData data = tooltest::Import(
        "$GPGGA,120000.00,5400.0000,N,01000.0000,E,4,12,0.7,10.0,M,40.0,M,1.2,0001*77\n"
        "$GPGST,120000.00,0.9,1.5,1.1,35.0,0.012,0.015,0.031*6A\n"
        "$GPRMC,120000.00,A,5400.0000,N,01000.0000,E,0.1,0.0,010124,,,R*49\n",
        "nmea");
    ASSERT_EQ(data.Fixes(), 1u);
    const tavproc::ImportSeries& p = data.series[0];
    const double* q = &p.raw[2];
    EXPECT_EQ(q[FixQuality::Quality], 4);
    EXPECT_EQ(q[FixQuality::Satellites], 12);
    EXPECT_EQ(q[FixQuality::Hdop], 0.7);
    EXPECT_EQ(q[FixQuality::DiffAge], 1.2);
    EXPECT_EQ(q[FixQuality::Mode], 4); // R: RTK fixed, numbered as GGA's 4
    EXPECT_EQ(q[FixQuality::Rms], 0.9);
    EXPECT_EQ(q[FixQuality::SigmaLat], 0.012);
    EXPECT_EQ(q[FixQuality::SigmaLon], 0.015);
    EXPECT_EQ(q[FixQuality::SigmaAlt], 0.031);
    EXPECT_TRUE(std::isnan(q[FixQuality::Pdop])); // no GSA
}

TEST(FixQuality, ExportGivesTheFieldsAndTheCsvImportReadsThemBack) {
    if (tooltest::RealData().empty())
        GTEST_SKIP() << "TAVPROC_REALDATA not set";
    tooltest::TempFolder dir;
    const std::string log = tooltest::RealData() + "/gpsd/quectel-eg25-g.log";
    const std::string csv = (dir.Path() / "track.csv").string();
    tooltest::Result r = tooltest::RunTool({"export", log, "-o", csv});
    ASSERT_EQ(r.status, 0) << r.err;
    ImportData nmea, table;
    std::string error;
    ASSERT_TRUE(tavproc::Importer::ImportFile(log, {}, nmea, error)) << error;
    ASSERT_TRUE(tavproc::Importer::ImportFile(csv, {}, table, error)) << error;
    const tavproc::ImportSeries& a = nmea.series[0];
    const tavproc::ImportSeries& b = table.series[0];
    ASSERT_EQ(b.rawElements.size(), a.rawElements.size());
    EXPECT_EQ(b.rawElements[0], "x");
    for (std::size_t e = 2; e < a.rawElements.size(); ++e)
        EXPECT_EQ(b.rawElements[e], a.rawElements[e]);
    ASSERT_EQ(b.Size(), a.Size());
    const std::size_t width = a.rawElements.size();
    std::size_t compared = 0;
    for (std::size_t i = 0; i < a.Size(); ++i)
        for (std::size_t e = 2; e < width; ++e) {
            EXPECT_TRUE(Same(a.raw[i * width + e], b.raw[i * width + e])) << i << " " << e;
            compared += std::isnan(a.raw[i * width + e]) ? 0 : 1;
        }
    EXPECT_GT(compared, 5 * a.Size());
    // The info report tells the spread of each field.
    r = tooltest::RunTool({"info", csv});
    EXPECT_NE(r.out.find("    hdop: 23 fixes,"), std::string::npos) << r.out;
}
