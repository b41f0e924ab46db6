#pragma once

#include "toolkit/tide/HarmonicConstants.h"

#include <map>
#include <utility>
#include <vector>

namespace tavproc {

// The water level predicted from harmonic constants, the standard sum of cosines
//   h(t) = Z0 + sum over the constituents of f H cos(a t + (V0 + u) - G)
// (Schureman 1958, the prediction formula; NOAA CO-OPS practice): H the amplitude, G the
// Greenwich phase lag and a the speed of a constituent, t the hours since 0 h UTC of 1 January
// of the year, V0 the equilibrium argument at that instant, f and u the node factor and nodal
// angle for the middle of the year (1 July 12 h, as NOAA's annual predictions take them).
// Z0 is the height of mean sea level above the datum wanted (0: levels about mean sea level).
class TidePrediction {
public:
    TidePrediction() = default;
    TidePrediction(HarmonicConstants constants, double z0);

    // The level at `seconds` since 1970 UTC.
    double Level(double seconds) const;
    // The level without Z0 (about mean sea level).
    double Tide(double seconds) const;

    double Z0() const { return m_z0; }
    void SetZ0(double z0) { m_z0 = z0; }
    const HarmonicConstants& Constants() const { return m_constants; }

    // 0 h UTC of 1 January of the year holding `seconds`, the year's length and the year.
    static void YearOf(double seconds, double& start, double& length, int& year);

private:
    struct Year {
        std::vector<double> argument; // V0 + u - G per entry, degrees
        std::vector<double> factor;   // f H per entry
        double start = 0.0;
    };
    const Year& YearTerms(double seconds) const;

    HarmonicConstants m_constants;
    double m_z0 = 0.0;
    mutable std::map<int, Year> m_years;
};

} // namespace tavproc
