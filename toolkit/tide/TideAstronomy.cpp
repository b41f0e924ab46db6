#include "toolkit/tide/TideAstronomy.h"

#include <cctype>
#include <cmath>

namespace tavproc {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double RAD = PI / 180.0;

double Reduce(double degrees) {
    double r = std::fmod(degrees, 360.0);
    return r < 0.0 ? r + 360.0 : r;
}

// Schureman's Table 1 gives the longitudes in Julian centuries from Greenwich mean noon of
// 1899 December 31 (Julian day 2415020.0), which is -2208988800 - 43200 seconds since 1970.
constexpr double EPOCH_1900 = -2209032000.0;
constexpr double SECONDS_PER_CENTURY = 36525.0 * 86400.0;

// Degrees per century of each longitude (the linear terms of Table 1), for the speeds.
constexpr double RATE_S = 481267.892;
constexpr double RATE_H = 36000.768925;
constexpr double RATE_P = 4069.032206;
constexpr double RATE_P1 = 1.719175;
constexpr double HOURS_PER_CENTURY = 36525.0 * 24.0;

// The basic node corrections of Schureman, by the constituent whose formula they are.
enum Basic { M2 = 1, O1, K1, K2, J1, OO1, MM, MF, M1, L2, M3 };

// Schureman's obliquity of the ecliptic and inclination of the moon's orbit to it (degrees).
constexpr double OBLIQUITY = 23.452294;
constexpr double MOON_INCLINATION = 5.145376;

TideAstronomy::Node Basic(int basic, double N, double p) {
    double I = 0.0, nu = 0.0, xi = 0.0;
    TideAstronomy::Inclination(N, I, nu, xi);
    const double i = I * RAD;
    const double half = i / 2.0;
    const double sinI = std::sin(i), cosI = std::cos(i);
    const double cosHalf2 = std::cos(half) * std::cos(half);
    const double sinHalf2 = std::sin(half) * std::sin(half);
    TideAstronomy::Node n;
    switch (basic) {
    case M2: // equations 78 (f) and Table 2 (u)
        n.f = cosHalf2 * cosHalf2 / 0.9154;
        n.u = 2.0 * xi - 2.0 * nu;
        break;
    case O1: // equation 75
        n.f = sinI * cosHalf2 / 0.3800;
        n.u = 2.0 * xi - nu;
        break;
    case K1: { // equations 224 (nu') and 227 (f)
        const double sin2I = std::sin(2.0 * i);
        const double nuP =
            std::atan2(sin2I * std::sin(nu * RAD), sin2I * std::cos(nu * RAD) + 0.3347) / RAD;
        n.f = std::sqrt(0.8965 * sin2I * sin2I + 0.6001 * sin2I * std::cos(nu * RAD) + 0.1006);
        n.u = -nuP;
        break;
    }
    case K2: { // equations 232 (2 nu'') and 235 (f)
        const double sin2 = sinI * sinI;
        const double twoNuPP =
            std::atan2(sin2 * std::sin(2.0 * nu * RAD), sin2 * std::cos(2.0 * nu * RAD) + 0.0727) /
            RAD;
        n.f = std::sqrt(19.0444 * sin2 * sin2 + 2.7702 * sin2 * std::cos(2.0 * nu * RAD) + 0.0981);
        n.u = -twoNuPP;
        break;
    }
    case J1: // equation 76
        n.f = std::sin(2.0 * i) / 0.7214;
        n.u = -nu;
        break;
    case OO1: // equation 77
        n.f = sinI * sinHalf2 / 0.0164;
        n.u = -2.0 * xi - nu;
        break;
    case MM: // equation 73
        n.f = (2.0 / 3.0 - sinI * sinI) / 0.5021;
        n.u = 0.0;
        break;
    case MF: // equation 74
        n.f = sinI * sinI / 0.1578;
        n.u = -2.0 * xi;
        break;
    case M1: { // equations 197 (1/Qa), 203 (Q), 206 and 207
        const double P = (p - xi) * RAD;
        const double Q =
            std::atan2((5.0 * cosI - 1.0) * std::sin(P), (7.0 * cosI + 1.0) * std::cos(P)) / RAD;
        const double invQa = std::sqrt(0.25 + 1.5 * cosI * std::cos(2.0 * P) / cosHalf2 +
                                       2.25 * cosI * cosI / (cosHalf2 * cosHalf2));
        n.f = sinI * cosHalf2 / 0.3800 * invQa;
        n.u = xi - nu + Q;
        break;
    }
    case L2: { // equations 213 (1/Ra), 214 (R) and 215
        const double P = (p - xi) * RAD;
        const double tanHalf2 = std::tan(half) * std::tan(half);
        const double invRa =
            std::sqrt(1.0 - 12.0 * tanHalf2 * std::cos(2.0 * P) + 36.0 * tanHalf2 * tanHalf2);
        const double R =
            std::atan2(std::sin(2.0 * P), 1.0 / (6.0 * tanHalf2) - std::cos(2.0 * P)) / RAD;
        n.f = cosHalf2 * cosHalf2 / 0.9154 * invRa;
        n.u = 2.0 * xi - 2.0 * nu - R;
        break;
    }
    case M3: // equation 149
        n.f = cosHalf2 * cosHalf2 * cosHalf2 / 0.8758;
        n.u = 3.0 * xi - 3.0 * nu;
        break;
    default:
        break;
    }
    return n;
}

// The constituents of NOAA's harmonic constants, with Schureman's arguments (Table 2, and the
// compound tides as sums of their parts). For a compound the node factors multiply whatever the
// sign of the part; the nodal angles add with it.
const std::vector<TideAstronomy::Constituent>& Table() {
    static const std::vector<TideAstronomy::Constituent> table = {
        {"M2", 2, -2, 2, 0, 0, 0.0, {{M2, 1}}},
        {"S2", 2, 0, 0, 0, 0, 0.0, {}},
        {"N2", 2, -3, 2, 1, 0, 0.0, {{M2, 1}}},
        {"K1", 1, 0, 1, 0, 0, -90.0, {{K1, 1}}},
        {"M4", 4, -4, 4, 0, 0, 0.0, {{M2, 2}}},
        {"O1", 1, -2, 1, 0, 0, 90.0, {{O1, 1}}},
        {"M6", 6, -6, 6, 0, 0, 0.0, {{M2, 3}}},
        {"MK3", 3, -2, 3, 0, 0, -90.0, {{M2, 1}, {K1, 1}}},
        {"S4", 4, 0, 0, 0, 0, 0.0, {}},
        {"MN4", 4, -5, 4, 1, 0, 0.0, {{M2, 2}}},
        {"NU2", 2, -3, 4, -1, 0, 0.0, {{M2, 1}}},
        {"S6", 6, 0, 0, 0, 0, 0.0, {}},
        {"MU2", 2, -4, 4, 0, 0, 0.0, {{M2, 1}}},
        {"2N2", 2, -4, 2, 2, 0, 0.0, {{M2, 1}}},
        {"OO1", 1, 2, 1, 0, 0, -90.0, {{OO1, 1}}},
        {"LAM2", 2, -1, 0, 1, 0, 180.0, {{M2, 1}}},
        {"S1", 1, 0, 0, 0, 0, 0.0, {}},
        {"M1", 1, -1, 1, 1, 0, -90.0, {{M1, 1}}},
        {"J1", 1, 1, 1, -1, 0, -90.0, {{J1, 1}}},
        {"MM", 0, 1, 0, -1, 0, 0.0, {{MM, 1}}},
        {"SSA", 0, 0, 2, 0, 0, 0.0, {}},
        {"SA", 0, 0, 1, 0, 0, 0.0, {}},
        {"MSF", 0, 2, -2, 0, 0, 0.0, {{M2, -1}}},
        {"MF", 0, 2, 0, 0, 0, 0.0, {{MF, 1}}},
        {"RHO", 1, -3, 3, -1, 0, 90.0, {{O1, 1}}},
        {"Q1", 1, -3, 1, 1, 0, 90.0, {{O1, 1}}},
        {"T2", 2, 0, -1, 0, 1, 0.0, {}},
        {"R2", 2, 0, 1, 0, -1, 180.0, {}},
        {"2Q1", 1, -4, 1, 2, 0, 90.0, {{O1, 1}}},
        {"P1", 1, 0, -1, 0, 0, 90.0, {}},
        {"2SM2", 2, 2, -2, 0, 0, 0.0, {{M2, -1}}},
        {"M3", 3, -3, 3, 0, 0, 0.0, {{M3, 1}}},
        {"L2", 2, -1, 2, -1, 0, 180.0, {{L2, 1}}},
        {"2MK3", 3, -4, 3, 0, 0, 90.0, {{M2, 2}, {K1, -1}}},
        {"K2", 2, 0, 2, 0, 0, 0.0, {{K2, 1}}},
        {"M8", 8, -8, 8, 0, 0, 0.0, {{M2, 4}}},
        {"MS4", 4, -2, 2, 0, 0, 0.0, {{M2, 1}}},
    };
    return table;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

TideAstronomy::Arguments TideAstronomy::At(double seconds) {
    const double T = (seconds - EPOCH_1900) / SECONDS_PER_CENTURY;
    const double T2 = T * T, T3 = T2 * T;
    Arguments a;
    a.s = Reduce(270.434164 + RATE_S * T + 0.0025250 * T2 + 0.0000019 * T3);
    a.h = Reduce(279.696678 + RATE_H * T + 0.0003025 * T2);
    a.p = Reduce(334.329353 + RATE_P * T - 0.0103444 * T2 - 0.0000125 * T3);
    a.N = Reduce(259.182533 - 1934.142397 * T + 0.0021056 * T2 + 0.0000022 * T3);
    a.p1 = Reduce(281.220833 + RATE_P1 * T + 0.0004528 * T2 + 0.0000033 * T3);
    return a;
}

double TideAstronomy::Constituent::Speed() const {
    return 15.0 * T + (s * RATE_S + h * RATE_H + p * RATE_P + p1 * RATE_P1) / HOURS_PER_CENTURY;
}

const TideAstronomy::Constituent* TideAstronomy::Find(std::string_view name) {
    for (const Constituent& c : Table())
        if (SameName(c.name, name))
            return &c;
    return nullptr;
}

const std::vector<TideAstronomy::Constituent>& TideAstronomy::All() {
    return Table();
}

double TideAstronomy::EquilibriumArgument(const Constituent& c, double seconds) {
    const Arguments a = At(seconds);
    const double day = std::fmod(seconds, 86400.0);
    const double hours = (day < 0.0 ? day + 86400.0 : day) / 3600.0;
    const double T = 180.0 + 15.0 * hours;
    return c.T * T + c.s * a.s + c.h * a.h + c.p * a.p + c.p1 * a.p1 + c.c;
}

TideAstronomy::Node TideAstronomy::NodeCorrection(const Constituent& c, double seconds) {
    const Arguments a = At(seconds);
    return NodeCorrectionFor(c, a.N, a.p);
}

TideAstronomy::Node TideAstronomy::NodeCorrectionFor(const Constituent& c, double N, double p) {
    Node n;
    for (const auto& [basic, power] : c.node) {
        const Node b = Basic(basic, N, p);
        n.f *= std::pow(b.f, std::abs(power));
        n.u += power * b.u;
    }
    return n;
}

void TideAstronomy::Inclination(double N, double& I, double& nu, double& xi) {
    const double w = OBLIQUITY * RAD, i = MOON_INCLINATION * RAD;
    double n = std::fmod(N, 360.0);
    if (n > 180.0)
        n -= 360.0;
    if (n <= -180.0)
        n += 360.0;
    const double nr = n * RAD;
    I = std::acos(std::cos(i) * std::cos(w) - std::sin(i) * std::sin(w) * std::cos(nr)) / RAD;
    // Schureman, equations 12 and 13: tan((N - xi + nu)/2) and tan((N - xi - nu)/2).
    const double half = nr / 2.0;
    const double A = std::atan2(std::cos((w - i) / 2.0) * std::sin(half),
                                std::cos((w + i) / 2.0) * std::cos(half));
    const double B = std::atan2(std::sin((w - i) / 2.0) * std::sin(half),
                                std::sin((w + i) / 2.0) * std::cos(half));
    nu = (A - B) / RAD;
    xi = n - (A + B) / RAD;
}

} // namespace tavproc
