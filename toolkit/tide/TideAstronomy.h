#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavproc {

// The astronomical arguments of the tide and the node corrections of the constituents, after
// Schureman, Manual of Harmonic Analysis and Prediction of Tides (US Coast and Geodetic Survey
// Special Publication 98, 1958), the practice of NOAA's predictions.
//
// Angles are degrees, times seconds since 1970-01-01 UTC (taken as mean solar time at
// Greenwich; the difference from UT1 is below a second).
class TideAstronomy {
public:
    // The mean longitudes of Schureman's Table 1: s of the moon, h of the sun, p of the lunar
    // perigee, N of the moon's ascending node, p1 of the solar perigee, in [0, 360).
    struct Arguments {
        double s = 0.0, h = 0.0, p = 0.0, N = 0.0, p1 = 0.0;
    };
    static Arguments At(double seconds);

    // The node correction of one constituent: the node factor f and the nodal angle u.
    struct Node {
        double f = 1.0;
        double u = 0.0;
    };

    // One constituent known to the prediction: its equilibrium argument
    //   V = a_T T + a_s s + a_h h + a_p p + a_p1 p1 + c
    // with T = 180 + 15 t the hour angle of the mean sun (t the hours since midnight UTC), and
    // the node correction as a product of powers of Schureman's basic factors.
    struct Constituent {
        std::string name;
        int T, s, h, p, p1;
        double c;
        // f = product of basic[k]^power[k], u = sum of power[k] * u(basic[k]).
        std::vector<std::pair<int, int>> node; // (basic factor, power)
        // The speed in degrees per mean solar hour, from the coefficients.
        double Speed() const;
    };
    // The constituent of a NOAA name (M2, K1, RHO, LAM2, ...; case is ignored); null when the
    // prediction does not know it.
    static const Constituent* Find(std::string_view name);
    static const std::vector<Constituent>& All();

    // V (not reduced to [0, 360)) of the constituent at `seconds`.
    static double EquilibriumArgument(const Constituent& c, double seconds);
    // f and u of the constituent for the moon's node and perigee at `seconds`.
    static Node NodeCorrection(const Constituent& c, double seconds);
    // The same for a longitude N of the moon's node and p of its perigee (degrees).
    static Node NodeCorrectionFor(const Constituent& c, double N, double p);
    // Schureman's intermediate angles for the node longitude N (degrees): the inclination I of
    // the moon's orbit to the equator, nu and xi.
    static void Inclination(double N, double& I, double& nu, double& xi);
};

} // namespace tavproc
