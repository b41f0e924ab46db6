#include "toolkit/simulate/SurveySimulator.h"

#include "toolkit/common/TimeText.h"
#include "toolkit/common/UtmProjection.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>

namespace tavproc {

namespace {

constexpr double PI = 3.14159265358979323846;

std::string WithChecksum(const std::string& body) {
    unsigned char sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X", sum);
    return "$" + body + tail;
}

std::string Angle(double deg, bool latitude) {
    double a = std::fabs(deg);
    int whole = static_cast<int>(a);
    double minutes = (a - whole) * 60.0;
    char buffer[32];
    if (latitude)
        std::snprintf(buffer, sizeof buffer, "%02d%09.6f,%c", whole, minutes, deg < 0 ? 'S' : 'N');
    else
        std::snprintf(buffer, sizeof buffer, "%03d%09.6f,%c", whole, minutes, deg < 0 ? 'W' : 'E');
    return buffer;
}

std::string Tod(double t) {
    std::string s = TimeText::FormatTimeOfDay(t, 2);
    std::string out;
    for (char c : s)
        if (c != ':')
            out += c;
    return out;
}

} // namespace

std::string SurveySimulator::MakeNmea(Truth& truth) const {
    const Options& o = m_options;
    std::mt19937 random(o.seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);

    UtmProjection utm = UtmProjection::ForFix(o.latitude, o.longitude, std::nullopt, std::nullopt);
    double x0 = 0.0, y0 = 0.0;
    utm.Forward(o.latitude, o.longitude, x0, y0);
    double start = static_cast<double>(TimeText::DaysFromCivil(o.year, o.month, o.day)) * 86400.0 +
                   o.hour * 3600.0;
    truth = Truth();
    truth.start = start;

    // Lines run east and west, one spacing further north each time, joined by half-circle turns.
    const double lineTime = o.lineLength / o.speed;
    const double turnRadius = o.lineSpacing / 2.0;
    const double turnTime = PI * turnRadius / o.speed;
    auto track = [&](double s, double& x, double& y, double& course) {
        double cycle = lineTime + turnTime;
        int k = static_cast<int>(s / cycle);
        double u = s - k * cycle;
        bool east = k % 2 == 0;
        double base = y0 + k * o.lineSpacing;
        if (u < lineTime) {
            double along = u * o.speed;
            x = east ? x0 + along : x0 + o.lineLength - along;
            y = base;
            course = east ? 90.0 : 270.0;
        } else {
            double a = (u - lineTime) / turnTime * PI; // 0..pi around the turn
            double cx = east ? x0 + o.lineLength : x0;
            double cy = base + turnRadius;
            double side = east ? 1.0 : -1.0;
            x = cx + side * turnRadius * std::sin(a);
            y = cy - turnRadius * std::cos(a);
            course = std::fmod((east ? 90.0 : 270.0) - side * a * 180.0 / PI + 360.0, 360.0);
        }
    };

    const int epochs = static_cast<int>(o.duration);
    // Where the faults go: a run of bad fixes, two dropouts, single spikes and a ghost cluster.
    const int badRun0 = epochs * 3 / 10, badRunLength = 12;
    const int drop1 = epochs / 2, drop1Length = 45;       // the receiver reports no fix
    const int drop2 = epochs * 8 / 10, drop2Length = 120; // the receiver is silent
    std::set<int> reserved;
    for (int i = badRun0 - 5; i < badRun0 + badRunLength + 5; ++i)
        reserved.insert(i);
    for (int i = drop1 - 5; i < drop1 + drop1Length + 5; ++i)
        reserved.insert(i);
    for (int i = drop2 - 5; i < drop2 + drop2Length + 5; ++i)
        reserved.insert(i);
    std::set<int> spikes, ghosts;
    while (static_cast<int>(spikes.size()) < o.spikes) {
        int i = 10 + static_cast<int>(uniform(random) * (epochs - 20));
        if (!reserved.count(i) && !reserved.count(i - 1) && !reserved.count(i + 1)) {
            spikes.insert(i);
            reserved.insert(i);
        }
    }
    while (ghosts.size() < 12) {
        int i = 10 + static_cast<int>(uniform(random) * (epochs - 20));
        if (!reserved.count(i)) {
            ghosts.insert(i);
            reserved.insert(i);
        }
    }
    // The ghost: a multipath position off the east end of the lines, near a quay wall.
    truth.ghostX = x0 + o.lineLength + 180.0;
    truth.ghostY = y0 + 2.5 * o.lineSpacing;

    std::string log;
    log.reserve(static_cast<std::size_t>(epochs) * 200);
    double walkX = 0.0, walkY = 0.0;
    for (int i = 0; i < epochs; ++i) {
        double t = start + i;
        double x = 0, y = 0, course = 0;
        track(i, x, y, course);
        walkX = 0.98 * walkX + 0.1 * gauss(random);
        walkY = 0.98 * walkY + 0.1 * gauss(random);
        double fx = x + walkX + o.noise * gauss(random);
        double fy = y + walkY + o.noise * gauss(random);
        if (spikes.count(i)) {
            double a = uniform(random) * 2 * PI, r = 15.0 + 25.0 * uniform(random);
            fx += r * std::cos(a);
            fy += r * std::sin(a);
            truth.spikes.push_back(t);
        }
        if (ghosts.count(i)) {
            fx = truth.ghostX + 3.0 * gauss(random);
            fy = truth.ghostY + 3.0 * gauss(random);
            truth.ghosts.push_back(t);
        }
        if (i >= badRun0 && i < badRun0 + badRunLength) {
            fx += 6.0 + 0.5 * gauss(random);
            fy -= 8.0 + 0.5 * gauss(random);
        }
        if (i == badRun0)
            truth.badRunStart = t;
        if (i == badRun0 + badRunLength - 1)
            truth.badRunEnd = t;
        if (i == drop1 - 1 || i == drop2 - 1)
            truth.dropouts.emplace_back(t, 0.0);
        if (i == drop1 + drop1Length || i == drop2 + drop2Length)
            truth.dropouts[truth.dropouts.size() - 1].second = t;
        if (i >= drop2 && i < drop2 + drop2Length)
            continue;

        double lat = 0, lon = 0;
        utm.Reverse(fx, fy, lat, lon);
        std::string tod = Tod(t);
        int yy = 0, mm = 0, dd = 0;
        TimeText::CivilFromDays(static_cast<long long>(std::floor(t / 86400.0)), yy, mm, dd);
        char date[16];
        std::snprintf(date, sizeof date, "%02d%02d%02d", dd, mm, yy % 100);
        char speed[64];
        double knots = o.speed / (1852.0 / 3600.0);
        std::snprintf(speed, sizeof speed, "%.2f,%.1f", knots + 0.05 * gauss(random), course);
        char depth[32];
        double seabed = 18.0 + 4.0 * std::sin((x - x0) / 300.0) + 0.02 * (y - y0) / o.lineSpacing;
        std::snprintf(depth, sizeof depth, "%.2f,0.5", seabed + 0.05 * gauss(random));

        bool noFix = i >= drop1 && i < drop1 + drop1Length;
        std::string gga, rmc;
        if (noFix) {
            gga = "GPGGA," + tod + ",,,,,0,00,99.9,,M,,M,,";
            rmc = "GPRMC," + tod + ",V,,,,,,," + date + ",,,N";
            ++truth.noFix;
        } else {
            gga = "GPGGA," + tod + "," + Angle(lat, true) + "," + Angle(lon, false) +
                  ",1,12,0.8,12.3,M,38.1,M,,";
            rmc = "GPRMC," + tod + ",A," + Angle(lat, true) + "," + Angle(lon, false) + "," +
                  speed + "," + date + ",,,A";
        }
        std::string knotsText(speed, std::strchr(speed, ','));
        std::string courseText(std::strchr(speed, ',') + 1);
        std::string vtg = noFix ? "GPVTG,,T,,M,,N,,K,N"
                                : "GPVTG," + courseText + ",T,,M," + knotsText + ",N,,K,A";
        std::string lines[] = {WithChecksum(gga), WithChecksum(rmc), WithChecksum(vtg),
                               WithChecksum("SDDPT," + std::string(depth))};
        // A few lines damaged on the way: a flipped character keeps its old checksum.
        if (i % 1500 == 700) {
            lines[0][20] = lines[0][20] == '5' ? '6' : '5';
            ++truth.checksumErrors;
        }
        if (i % 2500 == 1300 && !noFix) {
            // A receiver without checksums and a damaged latitude.
            std::string& g = lines[0];
            g = g.substr(0, g.find('*'));
            g[20] = 'x';
            ++truth.garbled;
        }
        for (const std::string& l : lines)
            log += l + "\r\n";
        if (i % 60 == 0) {
            char zda[64];
            std::snprintf(zda, sizeof zda, "GPZDA,%s,%02d,%02d,%04d,00,00", tod.c_str(), dd, mm,
                          yy);
            log += WithChecksum(zda) + "\r\n";
        }
    }
    return log;
}

std::string SurveySimulator::MakeTide() const {
    const Options& o = m_options;
    std::mt19937 random(o.seed + 1);
    std::normal_distribution<double> gauss(0.0, 1.0);
    double start = static_cast<double>(TimeText::DaysFromCivil(o.year, o.month, o.day)) * 86400.0 +
                   o.hour * 3600.0;
    std::string text = "# tide gauge, water level in metres above chart datum, UTC\n";
    for (double t = start - 3600.0; t <= start + o.duration + 3600.0; t += 360.0) {
        double hours = (t - start) / 3600.0;
        double level = 0.9 + 0.45 * std::cos(2 * PI * hours / 12.42 + 0.7) +
                       0.12 * std::cos(2 * PI * hours / 12.0 + 1.9) + 0.01 * gauss(random);
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, " %.3f\n", level);
        std::string iso = TimeText::FormatIso(t, 0);
        text += iso.substr(0, 10) + " " + iso.substr(11, 8) + buffer;
    }
    return text;
}

} // namespace tavproc
