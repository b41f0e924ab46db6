#include "ToolTestSupport.h"

#include "toolkit/report/QcRules.h"
#include "toolkit/simulate/SurveySimulator.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <set>

using tavproc::QcData;
using tavproc::QcFinding;
using tavproc::QcRule;
using tavproc::QcRules;

namespace {

struct Score {
    std::size_t truePositives = 0, falsePositives = 0, falseNegatives = 0;
    double Precision() const {
        const std::size_t picked = truePositives + falsePositives;
        return picked ? static_cast<double>(truePositives) / static_cast<double>(picked) : 1.0;
    }
    double Recall() const {
        const std::size_t bad = truePositives + falseNegatives;
        return bad ? static_cast<double>(truePositives) / static_cast<double>(bad) : 1.0;
    }
};

Score Compare(const QcData& data, const QcFinding& f, const std::set<long long>& bad) {
    Score s;
    for (std::size_t i = 0; i < data.series.Size(); ++i) {
        const bool isBad = bad.count(std::llround(data.series.times[i] * 1000)) > 0;
        if (f.picked[i] && isBad)
            ++s.truePositives;
        else if (f.picked[i])
            ++s.falsePositives;
        else if (isBad)
            ++s.falseNegatives;
    }
    return s;
}

QcData TrackData(const std::vector<double>& times, const std::vector<double>& xy) {
    QcData d;
    d.series.name = "position";
    d.series.position = true;
    d.series.elements = {"X", "Y"};
    d.series.width = 2;
    d.series.times = times;
    d.series.values = xy;
    d.series.deleted.assign(times.size(), 0);
    d.row.assign(times.size(), QcData::NONE);
    return d;
}

// How the spike rule's finding on `data` meets the `bad` blocks (times in ms).
Score SpikesFound(const QcData& data, const std::set<long long>& bad) {
    QcRule rule;
    std::string error;
    EXPECT_TRUE(QcRules::Parse({"spikes"}, rule, error)) << error;
    QcFinding f;
    EXPECT_TRUE(QcRules::Find(data, rule, f, error)) << error;
    return Compare(data, f, bad);
}

// The demonstration's simulated survey: its single spikes and multipath fixes are the bad ones;
// its lines, turns and the run of offset fixes are not spikes.
Score SimulatedSurvey(unsigned seed, double noise) {
    tavproc::SurveySimulator::Options o;
    o.seed = seed;
    o.noise = noise;
    tavproc::SurveySimulator::Truth truth;
    const std::string log = tavproc::SurveySimulator(o).MakeNmea(truth);
    tavproc::ImportData imported = tooltest::Import(log, "nmea");
    const tavproc::ImportSeries& p = imported.series[0];
    QcData data = TrackData(p.times, p.values);
    std::set<long long> bad;
    for (double t : truth.spikes)
        bad.insert(std::llround(t * 1000));
    for (double t : truth.ghosts)
        bad.insert(std::llround(t * 1000));
    return SpikesFound(data, bad);
}

// A harder track of its own: station keeping, a start, speed changes from 0.5 to 6 m/s, sharp
// turns of 90 and 150 degrees, with spikes of 15 to 40 m at random fixes.
Score HarbourTrack(unsigned seed, double noise) {
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> times, xy;
    double x = 400000, y = 6000000, heading = 0.0;
    std::set<long long> bad;
    for (int i = 0; i < 4000; ++i) {
        double speed = i < 600    ? 0.0
                       : i < 700  ? (i - 600) * 0.05
                       : i < 1500 ? 5.0
                       : i < 2500 ? 0.5
                                  : 6.0;
        // Sharp turns at 15 degrees a second: 90 degrees to starboard, 150 to port.
        const double rate = 15.0 * M_PI / 180.0;
        if ((i >= 1000 && i < 1006) || (i >= 1200 && i < 1206) || (i >= 3000 && i < 3006))
            heading += rate;
        if ((i >= 2000 && i < 2010) || (i >= 3500 && i < 3510))
            heading -= rate;
        x += speed * std::sin(heading);
        y += speed * std::cos(heading);
        double fx = x + noise * gauss(random), fy = y + noise * gauss(random);
        if (i > 5 && i % 97 == 0) {
            const double a = uniform(random) * 2 * M_PI, r = 15.0 + 25.0 * uniform(random);
            fx += r * std::cos(a);
            fy += r * std::sin(a);
            bad.insert(i * 1000LL);
        }
        times.push_back(i);
        xy.push_back(fx);
        xy.push_back(fy);
    }
    QcData data = TrackData(times, xy);
    return SpikesFound(data, bad);
}

} // namespace

TEST(QcSpikes, FindTheSimulatedSpikesAndMultipathFixes) {
    for (unsigned seed : {20240611u, 1u, 7u, 99u})
        for (double noise : {0.2, 0.4, 0.8, 1.2}) {
            Score s = SimulatedSurvey(seed, noise);
            std::printf(
                "survey seed %u noise %.1f: tp %zu fp %zu fn %zu precision %.3f recall %.3f\n",
                seed, noise, s.truePositives, s.falsePositives, s.falseNegatives, s.Precision(),
                s.Recall());
            EXPECT_EQ(s.Precision(), 1.0) << seed << " " << noise;
            EXPECT_EQ(s.Recall(), 1.0) << seed << " " << noise;
        }
}

// Nothing of the track is taken for a spike; of the spikes, one lying along the track at 6 m/s
// (15 m ahead, two and a half steps: the track could have been there) may pass.
TEST(QcSpikes, LeaveStationKeepingTurnsAndSpeedChangesAlone) {
    for (unsigned seed : {1u, 2u, 3u})
        for (double noise : {0.2, 0.5, 1.0}) {
            Score s = HarbourTrack(seed, noise);
            std::printf(
                "harbour seed %u noise %.1f: tp %zu fp %zu fn %zu precision %.3f recall %.3f\n",
                seed, noise, s.truePositives, s.falsePositives, s.falseNegatives, s.Precision(),
                s.Recall());
            EXPECT_EQ(s.Precision(), 1.0) << seed << " " << noise;
            EXPECT_GE(s.Recall(), 40.0 / 41.0) << seed << " " << noise;
        }
}
